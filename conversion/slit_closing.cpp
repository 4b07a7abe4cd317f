// Slit closing and the junction-search switch.
#include "conversion/roof_variants.hpp"
#include "primitives/junction_search_fast.hpp"

namespace brilled {

JunctionSearch use_fast_junctions(bool enabled) {
  if (enabled) return junction_search_fast::search();
  return JunctionSearch(&brilled::solve_junctions);
}

bool fast_junctions_available() {
  return true;
}

Polygon closed_slits(const Polygon& poly, double width) {
  const double half = width / 2.0;
  const Geometry closed = mitre_buffer(mitre_buffer(poly, half, 1e6), -half, 1e6);
  std::vector<Geometry> slits;
  for (const Geometry& part : polygon_parts(difference(closed, poly))) {
    const double perimeter = length(part);
    // Perimeter first: a zero-perimeter part has no mean width. A part wider on average than
    // the closing is no slit: where a corner turns back on itself (two points a rounding
    // apart) its mitre reaches far across the outline, and the closing fills a whole hole.
    if (perimeter == 0.0) continue;
    const double mean_width = 2.0 * area(part) / perimeter;
    if (mean_width >= SLIT_WIDTH && mean_width <= width) slits.push_back(part);
  }
  if (slits.empty()) return poly;
  slits.insert(slits.begin(), poly);
  const Geometry filled = unary_union(slits);
  if (filled.type() == GeometryType::Polygon && is_valid(filled)) return filled;
  return poly;
}

}  // namespace brilled
