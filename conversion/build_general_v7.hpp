#pragma once
// Source analysis of a conversion: from the processed mesh (picked face at +Z) to its levels,
// base plane, raised height regions, floor and one outline per raised feature, with outlines
// read at the features' tops or at their foot; the complexity guard; the view of a mesh
// without its kept relief; per-feature height regions; and the prisms of kept relief and of
// the columns of converted features.
//
// Lengths are model units, every z is in the processed frame, plan geometry lies in its XY
// plane. Nothing here keeps state or changes its arguments. User-facing failures carry the
// origin `origin::BUILD_GENERAL`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/plan_geometry.hpp"
#include "platform/json.hpp"

namespace brilled {

// The most outline points (all rings, closing points counted) of one feature that a roof is
// built for.
inline constexpr int MAX_OUTLINE_POINTS = 10000;

// Plan box: smallest x, smallest y, largest x, largest y.
using PlanBounds = std::array<double, 4>;

// ---------------------------------------------------------------------------------------------
// Records

// One horizontal up-facing level of the mesh.
struct HorizontalLevel {
  double z = 0.0;     // area-weighted mean of the centre z of its faces
  double area = 0.0;  // summed area of its faces, square model units
};

// A region of the original relief with its level's height above the base plane.
struct HeightRegion {
  Polygon region;       // plan union of the up-facing faces of one raised level
  double height = 0.0;  // level z minus base_z
};

// Figures of the extraction; the driver reports them as `feature_extraction`.
struct FeatureExtraction {
  std::string method;  // "original_horizontal_face_masks" (top) or "base_outline_at_floor"
  bool source_mesh_watertight = false;
  double original_top_area = 0.0;             // area of top_footprint
  double original_floor_area = 0.0;           // area of source_floor
  double ambiguous_top_floor_overlap = 0.0;   // area of top_footprint n source_floor
  double raised_footprint_area = 0.0;         // area of footprint
  std::int64_t point_contact_components = 0;  // raw parts shrunk by the conditioning
  double point_contact_offset = 0.0;          // contact grid when a part was shrunk, else 0
  double point_contact_snap_grid = 0.0;       // a quarter of it when a part was shrunk, else 0
  double point_contact_area_reduction = 0.0;  // area of raw_footprint minus area of footprint
};

// Everything the analysis finds, in the order of the report.
struct SourceAnalysis {
  double tolerance = 0.0;                           // max(bounding-box diagonal x 1e-6, 1e-8)
  std::vector<HorizontalLevel> levels;              // every up-facing level, ascending
  double base_z = 0.0;                              // the backing plane
  std::vector<double> heights;                      // raised level z minus base_z, ascending
  double step = 0.0;                                // max(10 x tolerance, 0.001 x smallest height)
  std::vector<HeightRegion> source_height_regions;  // one per raised level, ascending
  Polygon source_floor;                             // plan of the up-facing faces at base_z
  Polygon top_footprint;                            // union of all height regions
  Polygon footprint;                                // conditioned outline of all features
  FeatureExtraction extraction;
  std::vector<Polygon> polygons;  // one outline per feature; the index is its number
  Polygon backing;                // plan of the backing surface
  std::string outline;            // "top" or "base"
  Polygon raw_footprint;          // the outline before conditioning
};

Json to_json(const HorizontalLevel& level);
Json to_json(const FeatureExtraction& extraction);

// ---------------------------------------------------------------------------------------------
// Tolerances

// XY box of every vertex of the mesh (zeros for an empty mesh).
PlanBounds plan_bounds(const Mesh& mesh);
// The largest float32 spacing at the four plan bounds.
double plan_float32_spacing(const PlanBounds& bounds);
// The tolerance of selection, relief and columns: max(2 x tolerance, 8 x the largest float32
// spacing at the four plan bounds). The driver and the feature preview use this one helper.
double selection_tolerance(double tolerance, const PlanBounds& bounds);
double selection_tolerance(const Mesh& mesh);

// ---------------------------------------------------------------------------------------------
// Source extraction

// The analysis of `source` (processed frame). `base_z` fixes the backing plane (snapped to a
// level within 10 tolerances); absent infers it as the largest level below the top, which
// must hold at least tolerance x sqrt(area of the levels above it): a smaller one is a rounding
// sliver, not a floor, and the backing cannot be inferred. `outline`
// is "top" or "base" (ValueError "outline must be 'top' or 'base'" otherwise). `hole_contact`
// also shrinks feature parts that come close to a hole of the floor and tops. `threads`: how
// many of the independent plan unions and overlays run at once (1 or less: one after another,
// on the calling thread); the analysis and the failure raised do not depend on it.
// Fails with RuntimeError "Cannot infer backing surface; specify --base-z", "No raised
// horizontal top faces above the backing", "Invalid raised top-face footprint", or the
// conditioning's and the base outline's errors; ValueError when no face points up.
SourceAnalysis extract(const Mesh& source, std::optional<double> base_z = std::nullopt,
                       std::string_view outline = "top", bool hole_contact = false,
                       int threads = 1);

// ---------------------------------------------------------------------------------------------
// Point-contact conditioning

struct ConditionedOutline {
  Polygon footprint;              // the conditioned outline of all features
  std::vector<Polygon> polygons;  // its polygons: the feature outlines
  std::int64_t contacts_resolved = 0;
  double contact_grid = 0.0;
};

// max(0.05 x tolerance, 4 x the largest float32 spacing at the plan bounds).
double contact_grid(double tolerance, const PlanBounds& bounds);

// Shrinks by the contact grid every raw part that touches another part, touches itself, or
// (with `hole_contact`) comes within the grid of a hole of floor and tops; snaps the result to
// a quarter grid when anything shrank. RuntimeError "Point-contact conditioning exceeded the
// source-area budget" when more than max(1e-5, 0.0005 x raw area) is lost.
ConditionedOutline condition_point_contacts(const Polygon& raw_footprint, double tolerance,
                                            const PlanBounds& bounds, const Polygon& source_floor,
                                            const Polygon& top_footprint, bool hole_contact);

// ---------------------------------------------------------------------------------------------
// Base outlines

struct BaseOutline {
  Polygon outline;
  bool unchanged = false;  // true when `outline` is the top outline as given
};

// The outline of the raised features at their foot, read from the cuts one step above and
// below the base plane; every top part stays whole, and a foot is added where it reaches more
// than 25 steps beyond its top. ValueError "Feature outlines from the base need a closed
// (watertight) model" first; RuntimeError "No raised feature outline at the base" or the cut's
// "No cross section at the requested feature elevation".
BaseOutline base_outline(const Mesh& source, const Polygon& source_floor,
                         const Polygon& top_outline, double base_z, double step, double tolerance);

// ---------------------------------------------------------------------------------------------
// Complexity guard

// Absent when the counted features (all, or those whose `roofed` flag is set) have at most
// MAX_OUTLINE_POINTS outline points; otherwise the message for the user (no full stop).
std::optional<std::string> too_detailed(const SourceAnalysis& x,
                                        const std::optional<std::vector<bool>>& roofed = {});

// ---------------------------------------------------------------------------------------------
// Roofed view

// The faces of `mesh` whose centre does not lie strictly inside `kept_mask` in plan, in order,
// with only the vertices they use (renumbered in ascending old order); nothing is merged.
Mesh roofed_view(const Mesh& mesh, const Polygon& kept_mask);

// ---------------------------------------------------------------------------------------------
// Feature height regions

// The height regions of one feature outline: the model's regions clipped to `poly` and grown
// over the part no region covers, so that they cover it without gap. Returns the model's list
// unchanged when nothing overlaps, and one whole-outline entry when one height overlaps.
std::vector<HeightRegion> outline_height_regions(
    const Polygon& poly, const std::vector<HeightRegion>& source_height_regions, double tolerance);

// ---------------------------------------------------------------------------------------------
// Relief and column prisms

// The original stepped relief over `feature`: prisms from base_z - 10 x step to base_z +
// height over each part of feature n region with area above tolerance^2, united. Empty solid
// when nothing qualifies.
Solid original_relief(const Polygon& feature,
                      const std::vector<HeightRegion>& source_height_regions, double base_z,
                      double step, double tolerance);

struct FeatureColumns {
  Solid solid;                   // all columns united
  std::int64_t conditioned = 0;  // columns taken from the conditioned outline
};

// The columns of the features in `indices` to cut out of the source solid: each stands on
// base_z and rises 10 analysis tolerances above the highest level meeting its footprint.
FeatureColumns feature_columns(const std::vector<int>& indices,
                               const std::vector<Polygon>& polygons, const SourceAnalysis& x,
                               double tolerance);

}  // namespace brilled
