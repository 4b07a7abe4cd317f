#pragma once
// The roof kernel: one feature outline in, one closed roof solid out. `build_roof` moves the
// outline into its canonical frame (centroid at the origin, characteristic width 1, reference
// edge along +x, floor at BASE), roofs it by the first strategy that succeeds (single apex,
// analytic primitive envelope, straight-skeleton boundary roof), applies the tangent rules,
// changes the slope, clips to the outline, caps at the original relief heights and returns the
// roof in world coordinates with its statistics.
//
// Inside the canonical frame every length is in width units. Roof builders fail with
// RuntimeError; the fallbacks here catch those (and the value errors noted per step). Nothing
// keeps state between calls.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/skeleton_extrusion.hpp"
#include "platform/solid.hpp"
#include "primitives/brill_v2.hpp"
#include "primitives/junction_continuity.hpp"
#include "primitives/records.hpp"
#include "roofs/continuity_records.hpp"

namespace brilled {

// One original relief level of a feature: its region in world XY and its height above the
// feature's floor (model units).
struct RoofHeightRegion {
  Polygon region;
  double height = 0.0;
};

// ---------------------------------------------------------------------------------------------
// Boundary roof

// The solvers `boundary_roof` runs, held as callables so that each fallback can be exercised.
// Every one fails with RuntimeError (the extrusion also with ValueError) when it cannot build.
struct BoundarySolvers {
  // The natural 45-degree roof on its slab (canonical frame).
  std::function<Solid(const Polygon& clean, bool complete_faces)> natural_skeleton;
  // The plain straight-skeleton extrusion at 45 degrees on z = 0, with its crease lines.
  std::function<SkeletonRoofMesh(const SkeletonExtrusionInput& input)> extrusion;
  // The junction hierarchy's skeleton roof on its skirt.
  std::function<Solid(const Polygon& clean)> skeleton_roof;
  // The fixed ridge-height roof at BASE + height; with models and a report it repairs ridges
  // onto the models and fills the report (its "_sites" list included).
  std::function<Solid(const Polygon& clean, double height, const std::vector<PathModel>& models,
                      ContinuityReport* report, bool curve_only)>
      fixed_skeleton;
  // The ridge continuity check of a roof mesh along the sites, its top within `z_tolerance`
  // of `peak_z`.
  std::function<ContinuityCheck(const Mesh& mesh, const std::vector<PathModel>& models,
                                const std::vector<ContinuitySite>& sites, double peak_z,
                                double z_tolerance)>
      check_mesh;
};

// The engine's own solvers.
BoundarySolvers default_boundary_solvers();

struct BoundaryRoof {
  Solid roof;                         // closed, canonical frame, floor at BASE
  int roof_edges = 0;                 // crease lines of a completed plain extrusion, else 0
  std::optional<std::string> reason;  // why the alternate natural roof had to take over
};

// The straight-skeleton roof of a clean canonical outline. Without `fixed_peak_height`: the
// natural roof; on its RuntimeError the plain extrusion of an oriented copy on a 0.05 slab;
// when that fails, the natural roof again, the skeleton roof, then the natural roof with open
// faces completed. With a height (width units): the fixed-height roof along `models`, a
// curve-only retry, a guard against flat roof area and a plain last resort whose reason goes
// into `report`. Uncaught failures of the last solver reach the caller.
BoundaryRoof boundary_roof(const Polygon& clean, std::optional<double> fixed_peak_height = {},
                           const std::vector<PathModel>& continuity_models = {},
                           ContinuityReport* continuity_report = nullptr,
                           const BoundarySolvers& solvers = default_boundary_solvers());

// ---------------------------------------------------------------------------------------------
// Operations around the roof builders (canonical frame)

// Every height above BASE scaled by tan(slope); the base slab stays. RuntimeError "Roof
// triangles cross the floor plane; cannot change slope exactly" when a triangle reaches both
// below BASE - 1e-12 and above BASE + 1e-12.
Solid steepen(const Solid& roof, double slope_degrees);

// The footprint of a solid in XY: the shadow's polygons united (an island in a hole is kept).
// Empty solid: empty geometry.
Polygon projected_polygon(const Solid& solid);

// Whether the solid's shadow in XY certainly lies in `poly` (boundary included): every vertex
// and every edge seen from above is covered by it, and no hole of it lies under a face. False
// whenever that cannot be shown, so that a caller measures the shadow instead; a cheap test in
// front of `projected_polygon`. The empty solid lies in any polygon.
bool shadow_within(const Solid& solid, const Polygon& poly);

// Whether a world roof keeps a closed surface above its floor once written as float32: tried
// with coordinates rounded to 5 decimals, then unrounded; true when every edge of use other
// than 2 lies at or below base_z + 1e-05.
bool roof_survives_float32(const Solid& solid, double base_z);

// The canonical outline without edges of at most 0.01 (the neighbouring edge lines meet
// instead), accepted within 0.011 Hausdorff, then the boundary clean-up and a 0.003
// topology-preserving simplification. Raises nothing of its own.
Polygon clean_outline(const Polygon& poly);
// One ring (no closing point) of that clean-up.
Ring clean_outline_ring(const Ring& ring);

// A wide stroke capped where it runs into a mitred corner of narrower strokes; keys in this
// order in its JSON form.
struct SecondaryHeightLimit {
  int primitive = 0;
  LineEnd endpoint = LineEnd::Start;
  std::array<int, 2> parent_pair{};
  double height = 0.0;           // corner width / 2 (width units; model units once reported)
  double original_height = 0.0;  // the capped line's width / 2
  std::string treatment = "continue_parent_outer_roof_planes";
  Point2 tip;  // the moved end point
};
Json to_json(const SecondaryHeightLimit& row);

struct Envelope {
  Solid result;                              // union of every stroke solid, small holes plugged
  std::vector<Solid> rings;                  // the ring solids, in record order
  std::vector<SecondaryHeightLimit> capped;  // in record order
  Polygon footprint;                         // projected_polygon(result), measured once
};

// The analytic roof of the primitive records over the canonical outline `poly`. The records
// are not changed. Errors of the solid builders pass through.
Envelope envelope(const std::vector<PrimitiveRecord>& records, const Polygon& poly);

// ---------------------------------------------------------------------------------------------
// Roof kernel entry

// The arguments of `build_roof` under its parameter names.
struct RoofOptions {
  double base_z = 0.0;  // world z of the floor
  bool use_primitives = true;
  // Original relief heights; empty: none given.
  std::vector<RoofHeightRegion> source_height_regions;
  std::optional<double> fixed_peak_height;  // model units; absent: variable-height roofs
  bool preserve_source_boundary = false;
  double slope_degrees = 45.0;
  bool height_cap = true;
  double height_offset = 0.0;
  std::optional<double> cap_height;
  // The junction search that primitive construction runs.
  JunctionSearch solve_junctions = &brilled::solve_junctions;
  // The boundary roof's solvers.
  BoundarySolvers solvers = default_boundary_solvers();
  // Path models of the fixed ridge-height mode (canonical outline, records, discovery data);
  // empty: the engine's own.
  std::function<std::vector<PathModel>(const Polygon&, const std::vector<PrimitiveRecord>&,
                                       const SourceGeometry&)>
      path_models;
  // Fixed ridge-height solid of the records at `height` width units; empty: the engine's own.
  std::function<Solid(const std::vector<PrimitiveRecord>&, double height)> fixed_primitives;
  // Skips a speculative step when a cheap test shows it cannot change the roof or its stats;
  // false runs every step in full (tests compare the two).
  bool gated_steps = true;
};

// RoofStats: ordered JSON whose keys keep the place of their first setting: "method",
// "characteristic_width", "boundary_fit_error", "secondary_height_limits",
// "primitive_envelope_accepted", then as reached "fixed_peak_height",
// "source_precision_conditioning", "region_classification", "feature_kind",
// "primitive_discovery", "centerline_count", "roof_planes", "filled_apex_reference",
// "primitive_fit", "primitive_fit_rejected", "corner_cleanup_rejected", "roof_edges",
// "validated_solver_fallback", "junction_continuity", "continuity_reference", "tangent_rules",
// "variable_profile", "source_boundary_clip_area", "original_height_limit".
using RoofStats = Json;

struct RoofResult {
  Solid roof;  // world coordinates, floor at options.base_z
  RoofStats stats;
};

// The roof over one world outline. ValueError for an invalid or empty outline ("A valid
// nonempty polygon with its holes is required"), a slope outside (0, 90), a bad fixed peak
// height, slope or cap options given with a fixed height, or a cap at or below the floor;
// RuntimeError when the outline cannot be conditioned to 1e-8, when the slope cannot change
// exactly, or "Invalid reconstructed solid".
RoofResult build_roof(const Polygon& poly, const RoofOptions& options = {});

}  // namespace brilled
