// Point-contact conditioning: feature parts that touch each other, themselves or (on the
// hole-contact retry) a hole of the floor and tops are shrunk by a hair so that every feature
// outline is a separate, simple polygon.

#include <algorithm>

#include "conversion/build_general_v7.hpp"
#include "platform/errors.hpp"

namespace brilled {
namespace {

// One filled polygon per hole of every polygon of floor and tops together.
Polygon hole_set(const Polygon& source_floor, const Polygon& top_footprint) {
  std::vector<Geometry> holes;
  for (const Geometry& part : polygon_parts(unary_union({source_floor, top_footprint}))) {
    if (part.is_empty()) continue;
    for (const Geometry& ring : interior_rings(part)) holes.push_back(polygon(ring, {}));
  }
  return holes.empty() ? empty_polygon() : unary_union(holes);
}

}  // namespace

double contact_grid(double tolerance, const PlanBounds& bounds) {
  return std::max(0.05 * tolerance, 4.0 * plan_float32_spacing(bounds));
}

ConditionedOutline condition_point_contacts(const Polygon& raw_footprint, double tolerance,
                                            const PlanBounds& bounds, const Polygon& source_floor,
                                            const Polygon& top_footprint, bool hole_contact) {
  ConditionedOutline out;
  out.contact_grid = contact_grid(tolerance, bounds);
  const double grid = out.contact_grid;

  const std::vector<Geometry> raw = polygon_parts(raw_footprint);
  const GeometryTree tree(raw);
  const Polygon holes = hole_contact ? hole_set(source_floor, top_footprint) : empty_polygon();

  std::vector<Geometry> contact_parts;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const Geometry& part = raw[i];
    bool touches_other = false;
    for (std::size_t j : tree.query(part, TreePredicate::Intersects)) touches_other |= j != i;
    const bool touches_hole = !holes.is_empty() && distance(part, holes) <= grid;
    const bool self_contact = !part.is_empty() && !is_simple(boundary(part));
    Geometry kept = part;
    if (self_contact || touches_other || touches_hole) {
      kept = mitre_buffer(part, -grid, 5.0);
      ++out.contacts_resolved;
    }
    for (const Geometry& p : polygon_parts(kept)) contact_parts.push_back(p);
  }

  Polygon footprint = unary_union(contact_parts);
  if (out.contacts_resolved > 0) {
    // Snap to a quarter grid, then drop the grid so later overlays are not snapped.
    footprint =
        set_precision(set_precision(footprint, grid / 4.0, PrecisionMode::ValidOutput), 0.0);
  }
  const double raw_area = area(raw_footprint);
  if (raw_area - area(footprint) > std::max(1e-5, 0.0005 * raw_area)) {
    throw RuntimeError("Point-contact conditioning exceeded the source-area budget",
                       origin::BUILD_GENERAL);
  }
  out.footprint = footprint;
  out.polygons = polygon_parts(footprint);
  return out;
}

}  // namespace brilled
