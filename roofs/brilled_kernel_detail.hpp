#pragma once
// The small operations of the roof kernel that read its frame or its records: the canonical
// frame of an outline and the way back to world coordinates, plain report values, float32
// spacings, plateau prisms, and the mitre lookups and heights of the primitive envelope.
// Private to roofs/ and its tests.

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "platform/json.hpp"
#include "platform/polygons.hpp"
#include "platform/solid.hpp"
#include "primitives/records.hpp"
#include "roofs/brilled_kernel.hpp"

namespace brilled::kernel {

// Origin at the outline's centroid, `unit` its characteristic width 2 area / perimeter (holes
// included), `theta` (degrees) the direction of the reference edge.
struct CanonicalFrame {
  Point2 center;
  double unit = 1.0;
  double theta = 0.0;
};

// The frame of a valid world outline: the reference edge is the first edge (exterior, then
// holes in order) whose length in the scaled outline is at least the greatest less 1e-07.
CanonicalFrame canonical_frame(const Polygon& poly);
// World XY into the frame (translate, scale, rotate by -theta), optionally rounded to 8
// decimals per coordinate (halves to even).
Polygon to_canonical(const Polygon& poly, const CanonicalFrame& frame, bool rounded);
// Every coordinate rounded to 8 decimals (halves to even).
Polygon rounded_polygon(const Polygon& poly);
// The rounded canonical outline; when rounding made it invalid, the unrounded one snapped to
// a 1e-8 grid with the record of that ("grid_in_width_units", "source_holes",
// "retained_holes", "symmetric_difference_area" in model units squared). RuntimeError when
// the snap splits the outline or moves more than numerical noise.
struct ConditionedOutline {
  Polygon canonical;
  std::optional<Json> record;
};
ConditionedOutline conditioned_outline(const Polygon& original, double unit);

// A canonical point back in world XY: center + unit R(theta) p.
Point2 world(const CanonicalFrame& frame, Point2 p);
// A canonical solid back in world coordinates: z - BASE, rotation by theta, scaling by unit on
// all axes, translation to (center, base_z).
Solid world_solid(const Solid& roof, const CanonicalFrame& frame, double base_z);

// The original relief height (width units) at a canonical point: that of the region nearest
// to its world point (0 inside), the first listed among equally near ones.
double height_at(const CanonicalFrame& frame, const std::vector<RoofHeightRegion>& regions,
                 Point2 p);

// A copy of a value tree without the keys that begin with "_", at any depth.
Json plain(const Json& value);

// The float32 spacing at each bound (min x, min y, max x, max y), as positive doubles.
std::array<double, 4> bound_spacings(const Bounds& bounds);

// One prism per part from BASE - 0.1 up to BASE + height / unit (height in model units).
std::vector<Solid> plateau_prisms(const std::vector<Polygon>& parts, double height, double unit);

// A canonical-frame roof capped at each world region's own height (model units): trimmed at
// `highest`, less the room above each lower cap over its region grown by a hair of the frame,
// so that the cut's walls keep off the roof's own where the region ends at its outline.
Solid capped_by_regions(const Solid& roof, const std::vector<std::pair<Polygon, double>>& regions,
                        const CanonicalFrame& frame, double highest);

// The end of `parent` whose mitre names `partner` (start first); absent when neither does.
std::optional<LineEnd> partner_miter_end(const PrimitiveRecord& parent, int partner);
// The end of `parent` whose mitre names one of `parent_ids` (start first).
std::optional<LineEnd> pair_miter_end(const PrimitiveRecord& parent,
                                      const std::array<int, 2>& parent_ids);
// Each record's tent height at `xy`, limited by its entry in `cap_heights` (none: no limit).
std::vector<double> primitive_heights_at(const std::vector<PrimitiveRecord>& records,
                                         const std::map<int, double>& cap_heights, Point2 xy);

}  // namespace brilled::kernel
