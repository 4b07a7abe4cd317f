#pragma once
// Flat joins at peak height: the flat patches of an exported fixed ridge-height roof that are
// accepted as level joins between two ridge paths, because the source's relief is so close to
// two stroke paths there that the ridges could not part. World frame, model units.

#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "primitives/junction_continuity.hpp"

namespace brilled {

// One accepted patch. JSON keys in this order.
struct LevelJoinRegion {
  double area = 0.0;                   // model units squared
  std::vector<int> models;             // indices of the paths nearest at some sample, ascending
  double maximum_spacing_ratio = 0.0;  // largest (d0 + d1) / limit over the patch's samples
};
Json to_json(const LevelJoinRegion& region);

// What the driver stores as "qualified_level_joins". JSON keys: regions, count, area, rule.
struct LevelJoinReport {
  std::vector<LevelJoinRegion> regions;  // in patch order
  int count = 0;
  double area = 0.0;  // sum of the regions' areas
};
inline constexpr const char* LEVEL_JOIN_RULE =
    "Two source-supported paths; sum of distances <= original local relief height / sqrt(2); "
    "wholly inside source top; unchanged shared peak Z";
Json to_json(const LevelJoinReport& report);

struct LevelJoins {
  Polygon region;  // union of the accepted patches; empty when none is accepted
  LevelJoinReport report;
};

// The flat faces of `mesh` at `peak_z` (normal z above 0.99999999, centroid within `tolerance`)
// united in XY into patches; a patch is accepted when `footprint` grown by `tolerance` covers
// it and at every sample of its outer ring (corners, an inner point, points along the edges at
// most max(tolerance, h / 4) apart, h the smallest half width) some source height region
// (region, relief height above the base plane) grown by `tolerance` covers the point and the
// two nearest in-domain paths lie within (lowest relief height) / sqrt(2) + tolerance together.
// ValueError for a face naming a missing vertex; polygon and path errors pass through.
LevelJoins qualified_level_joins(const Mesh& mesh, const std::vector<PathModel>& models,
                                 const std::vector<std::pair<Polygon, double>>& height_regions,
                                 const Polygon& footprint, double peak_z, double tolerance);

}  // namespace brilled
