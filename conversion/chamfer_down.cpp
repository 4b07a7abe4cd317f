// Downward chamfer: flat tops kept at their heights, sides flared down and outward to the
// floor, the flare cut off where the backing ends.
#include <charconv>
#include <cmath>
#include <numbers>

#include "conversion/roof_variants.hpp"
#include "platform/section.hpp"
#include "primitives/brill_primitives.hpp"

namespace brilled {

namespace {

// Shortest round-trip form, as the user wrote the number.
std::string number_text(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// The natural roof of a region. Where the skeleton's faces do not close up (seen on corners a
// few micrometres apart, where two outlines met), the region on a grid of 1e-9 is tried once
// more: on the unit scale of the flare that moves no point by more than a billionth of the
// flare's width.
Solid natural_roof_of(const Polygon& region) {
  try {
    return boundary_roof(region).roof;
  } catch (const RuntimeError&) {
    const Geometry on_grid = set_precision(set_precision(region, 1e-9), 0.0);
    const std::vector<Geometry> parts = polygon_parts(on_grid);
    if (parts.size() != 1 || parts[0].is_empty() || equals_exact(parts[0], region, 0.0)) throw;
    return boundary_roof(parts[0]).roof;
  }
}

// The polygons made valid: a ring that folds back on itself (a spike a rounding wide, left
// where two outlines met, or made by the move to the unit scale) makes a flare's region
// invalid, and no roof can be raised on it; made valid, its parts can.
std::vector<Geometry> valid_parts(const std::vector<Geometry>& regions) {
  std::vector<Geometry> out;
  for (const Geometry& region : regions) {
    if (is_valid(region)) {
      out.push_back(region);
      continue;
    }
    for (const Geometry& part : polygon_parts(make_valid(region))) {
      if (area(part) > 0.0) out.push_back(part);
    }
  }
  return out;
}

// The section of the chamfer at height z. Where the solid's own cut there cannot be formed (a
// solid touching itself that the library's corefinement stops on), the plain section of its
// triangles stands in: the foot is a footprint, not geometry that is written.
std::vector<PolygonRings> foot_rings(const Solid& solid, double z) {
  try {
    return solid.slice(z);
  } catch (const RuntimeError&) {
    return polygons_rings(section(merge_vertices(solid.to_mesh(), 8), z));
  }
}

// The parts of the backing that hold material, without slivers thinner than the tolerance
// (parts and holes alike, left where the floor and the tops' faces meet a rounding apart): a
// prism over such a sliver is a flat flap or touches itself along an edge, and a thin hole
// would open into a slot once the backing is inset.
std::vector<Geometry> backing_body(const Polygon& backing, double tolerance) {
  const auto thick = [&](const Geometry& g) { return area(g) > tolerance * length(g); };
  std::vector<Geometry> out;
  for (const Geometry& part : polygon_parts(backing)) {
    if (!thick(part)) continue;
    std::vector<Geometry> holes;
    for (const Geometry& hole : interior_rings(part))
      if (thick(polygon(hole, {}))) holes.push_back(hole);
    out.push_back(polygon(exterior_ring(part), holes));
  }
  return out;
}

// The unit roof of a flare turned down and laid over the top: scaled by the flare's width
// and the top's height, mirrored through the floor, moved over the top's centre. Where those
// steps round a tiny roof face into one that crosses its neighbour, the roof simplified within
// a billionth of its unit width (vertices in its flat faces and along its straight edges go)
// is moved in one step instead.
Solid flare_cut(const Solid& unit_roof, double d, double height, Point2 c, double base_z) {
  try {
    return unit_roof.translate({0.0, 0.0, -BASE})
        .scale({d, d, height})
        .mirror({0.0, 0.0, 1.0})
        .translate({c.x, c.y, base_z + height});
  } catch (const RuntimeError&) {
    return unit_roof.simplify(1e-9).transform(
        {d, 0.0, 0.0, c.x, 0.0, d, 0.0, c.y, 0.0, 0.0, -height, base_z + height + height * BASE});
  }
}

}  // namespace

ChamferDown chamfer_down(int index, const std::vector<ChamferTop>& tops, double base_z,
                         double slope, double step, const Polygon& backing, double tolerance,
                         const NaturalRoof& natural_roof) {
  const std::string feature = "Feature " + std::to_string(index);
  if (tops.empty())
    throw ValueError(feature + " has no flat top large enough to chamfer downward",
                     origin::BUILD_GENERAL);
  if (!(slope > 0.0 && slope < 90.0))
    throw ValueError("Slope must be strictly between 0 and 90 degrees", origin::BUILD_GENERAL);
  for (const ChamferTop& t : tops)
    if (!(t.height > 0.0) || !std::isfinite(t.height))
      throw ValueError("A downward chamfer needs every top above the floor; feature " +
                           std::to_string(index) + " has one at " + number_text(t.height) + " mm",
                       origin::BUILD_GENERAL);
  const NaturalRoof roof_of = natural_roof ? natural_roof : NaturalRoof(natural_roof_of);
  const double k = std::tan(slope * std::numbers::pi / 180.0);
  const double small = tolerance * tolerance;
  const Geometry backing_reach = buffer(backing, tolerance);

  std::vector<Solid> parts;
  bool clipped = false;
  double top_height = 0.0;
  double flare = 0.0;
  Json heights = Json::array();
  for (const ChamferTop& t : tops) {
    heights.push_back(t.height);
    const double height = t.height;
    top_height = std::max(top_height, height);
    const double d = height / k;
    for (const Geometry& q : valid_parts(polygon_parts(t.top))) {
      if (area(q) <= small) continue;
      const Point2 c = point_xy(centroid(q));
      // On the unit scale the flare is one unit wide, as the natural roof rises one per unit.
      const Geometry unit = scale(translate(q, -c.x, -c.y), 1.0 / d, 1.0 / d, {0.0, 0.0});
      std::vector<Geometry> regions = {
          polygon(exterior_ring(mitre_buffer(envelope(unit), 3.0, 5.0)), {exterior_ring(unit)})};
      for (const Geometry& hole : interior_rings(unit)) regions.push_back(polygon(hole, {}));
      // A hole thinner than the tolerance (a sliver where two outlines met) has no flare of its
      // own (no roof stands on so thin a region): the top stays whole over it.
      const double thin = tolerance / d;
      std::vector<Solid> cut;
      for (const Geometry& region : valid_parts(regions))
        if (area(region) > thin * length(region))
          cut.push_back(flare_cut(roof_of(region), d, height, c, base_z));
      const Geometry reach = buffer(q, 1.5 * d);
      if (!within(buffer(q, 0.999 * d), backing_reach)) clipped = true;
      if (!intersects(reach, backing)) continue;
      const Solid block = poly_solid(reach, base_z - 10.0 * step, base_z + height);
      // Where a hip of the cut crosses a vertical edge of the block, the exact crossing can round
      // to two vertices an ulp apart whose faces cross in doubles: collapse such slivers.
      parts.push_back((block - Solid::batch_union(cut)).as_original());
      flare = parts.size() == 1 ? d : std::max(flare, d);
    }
  }
  if (parts.empty())
    throw ValueError(feature + " has no flat top large enough to chamfer downward",
                     origin::BUILD_GENERAL);
  // The flares are cut off where the backing ends once, by one prism over the backing: cut one
  // by one, the walls of neighbouring flares along the backing's edge would each round their own
  // way and meet a rounding apart. The prism stands a few tolerances inside the backing's edge:
  // flush with it, the flare's cut side would lie within a rounding of the plate's own side (a
  // float32 model's corners sit a rounding off its faces' planes), and their union would fold.
  std::vector<Solid> backing_prisms;
  for (const Geometry& b : backing_body(backing, tolerance))
    for (const Geometry& inset :
         polygon_parts(buffer(b, -EDGE_CLEARANCE * tolerance, {JoinStyle::Mitre})))
      if (area(inset) > small)
        backing_prisms.push_back(
            poly_solid(inset, base_z - 20.0 * step, base_z + top_height + 1.0));
  if (backing_prisms.empty())
    throw ValueError(feature + " has no backing under it to chamfer downward onto",
                     origin::BUILD_GENERAL);
  const Solid within_backing = Solid::batch_union(backing_prisms);
  ChamferDown out;
  out.solid = Solid::batch_union(parts).intersection(within_backing);
  // The foot is the section one tolerance below the floor, inside the columns: it holds the
  // whole flare down to where it meets the floor, which one above would leave out as a band as
  // wide as a tolerance over the slope's tangent, and a floor that a float32 model's tilt left a
  // rounding low. The section's polygons come nested (islands in holes are their own polygons):
  // folding them by symmetric difference gives the footprint whatever their orientation.
  Geometry foot = empty_polygon();
  const double foot_z = base_z - std::min(tolerance, 5.0 * step);
  for (const PolygonRings& rings : foot_rings(out.solid, foot_z))
    if (rings.exterior.size() >= 3) foot = symmetric_difference(foot, buffer(polygon(rings), 0.0));
  out.foot = foot;
  out.stats = {{"component", index},
               {"method", "chamfer_down"},
               {"flare_width", flare},
               {"clipped_at_base_edge", clipped},
               {"variable_profile", {{"slope_degrees", slope}}},
               {"tops", heights}};
  return out;
}

}  // namespace brilled
