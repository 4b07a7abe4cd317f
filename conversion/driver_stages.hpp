#pragma once
// The working values one conversion hands from stage to stage, and the stages themselves.
// Private to the driver's translation units.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conversion/conversion_driver.hpp"
#include "conversion/feature_selection.hpp"

namespace brilled::driver {

struct Conversion {
  const ConvertOptions* options = nullptr;
  const DriverSettings* settings = nullptr;

  Mesh source;
  SourceAnalysis x;
  double requested_pedestal = 0.0;
  double pedestal = 0.0;
  double selection_tolerance = 0.0;
  std::set<int> locked;
  std::optional<SelectionPlan> selection;
  std::vector<std::optional<Polygon>> excluded;
  std::vector<bool> roofed;

  std::vector<std::optional<Solid>> roofs;
  std::vector<Json> details;
  std::map<int, Polygon> feet;
  std::vector<Polygon> slits;  // slits of floor that roofs closed over, in feature order
  std::map<int, Solid> rims;
  std::map<int, Solid> carves;
  std::optional<Json> selection_report;
  std::optional<Json> fdm_report;
  std::optional<Geometry> fdm_added;

  Solid base;
  Json backing_repair;                         // null when the closed source was cut at the floor
  std::optional<double> unexplained_fraction;  // set when the closed source was cut
  // With it: the volume the cut removed that no feature's relief accounts for, and the source's
  // volume (model units cubed).
  double unexplained_volume = 0.0;
  double source_volume = 0.0;
  struct RoofSolid {
    int component = 0;
    std::string operation;  // "join" or "cut"
    Solid solid;
  };
  std::vector<RoofSolid> roof_solids;

  Solid result;
  Json validation;
  Mesh winner_mesh;
  std::string blob;

  // Fixed ridge-height mode.
  double target = 0.0;                      // the shared peak height above base_z
  std::optional<Json> fixed_height_report;  // FixedHeightReport
  std::vector<PathModel> reference_models;  // of every roof's continuity reference, in order
  std::vector<ContinuitySite> reference_sites;
  std::optional<PreparedGeometry> kept_mask;  // the relief kept as original, grown
};

void progress(const Conversion& c, const std::string& line);

// A roof standing on the pedestal in force (unchanged without one); with `clip` (a downward
// chamfer) first cut to the prisms over its foot, the section one tolerance above the floor.
Solid on_pedestal(const Conversion& c, const Solid& roof, bool clip);

// Stages, in driver order.
void analyse(Conversion& c);
// With more than one thread, `beside` (which must not throw, nor read what the roof loop
// writes) runs on a thread of its own while the roofs are built; it may not start at all.
void roof_loop(Conversion& c, const std::function<void()>& beside = {});
void kept_relief(Conversion& c);
// The backing: the plate under the floor (`plate_backing`, which reads only what the analysis
// made), then the list of roof solids for the roofs file.
void backing(Conversion& c);
void plate_backing(Conversion& c);
void listed_roof_solids(Conversion& c);
void assemble_and_export(Conversion& c);
void audit(Conversion& c);
Json report(const Conversion& c);
Json roofs_file(const Conversion& c);
void write_outputs(const Conversion& c, const Json& report, const std::optional<Json>& roofs);

// Refuses carvings (roofs above the floor, before they are mirrored below it) that reach as
// deep as the plate under the floor is thick, less one step: ValueError naming the depth and
// the thickness.
void refuse_carving_through(const Conversion& c, const std::map<int, Solid>& carves);

// The union of base and roofs with the carves cut out, at the solid tolerance of the model.
Solid assemble(const Conversion& c, const Solid& base);
// The rebuilt backing from the source's lower part and a floor strip.
Solid floor_strip_backing(const Conversion& c);
// A region cut into triangles of its own vertices under a tree of their boxes, so that the area
// a small shape shares with it costs a few triangle tests, and an overlay only where the two
// share more than a boundary: the floor checks stay linear in the floor's size.
class TiledRegion {
 public:
  explicit TiledRegion(const Polygon& region);
  // Area of the triangle inside the region (model units squared); either winding, finite
  // corners.
  double shared_area(const Triangle2& triangle) const;
  // Number of tiles: triangles, and whole parts that the triangulation refused.
  std::size_t tiles() const;
  // The same tiles for another thread: the triangles are shared (plain values), the whole
  // parts copied, so that no geometry is read by two threads at once.
  TiledRegion own_copy() const;

 private:
  struct Tiles;
  TiledRegion(std::shared_ptr<const Tiles> tiles, std::vector<PreparedGeometry> wholes);
  std::shared_ptr<const Tiles> tiles_;
  std::vector<PreparedGeometry> wholes_;  // the parts the triangulation refused, in order
};

// A mesh from a solid's arrays, merged on the 8-decimal grid.
Mesh solid_export_mesh(const Solid& solid);

// The fixed ridge-height mode (driver_fixed_height.cpp), in driver order: the shared peak
// height and one fixed-peak roof per converted feature, in place of `roof_loop`; the
// continuity references of the roofs with the kept mask; a candidate's depression fill after
// its float32 rounding; the flat-roof, level-join and continuity checks of a candidate that
// passed the mesh checks (false when its flat area fails it; `continuity` is its exported
// ridge continuity record); and the winner's flat-roof figures and exported peak.
void fixed_roof_loop(Conversion& c);
void fixed_references(Conversion& c);
Json filled_candidate(const Conversion& c, Mesh& mesh);
bool judged_candidate(const Conversion& c, CandidateResult& r, Json& continuity);
void final_fixed_figures(Conversion& c);

}  // namespace brilled::driver
