// Feature outlines at the foot of the features, read from two cuts around the base plane.

#include <optional>
#include <set>

#include "conversion/build_general_v7.hpp"
#include "platform/errors.hpp"
#include "platform/section.hpp"
#include "platform/solid.hpp"

namespace brilled {
namespace {

// Farthest distance of any vertex of `piece` from `top` (0 for a piece without vertices).
double farthest_vertex(const Geometry& piece, const Geometry& top) {
  double d = 0.0;
  for (const Point2& p : coordinates(piece)) d = std::max(d, distance(point(p), top));
  return d;
}

}  // namespace

BaseOutline base_outline(const Mesh& source, const Polygon& source_floor,
                         const Polygon& top_outline, double base_z, double step, double tolerance) {
  // A model whose bodies touch along edges (a rim whose outer wall goes on from the plate's) is
  // closed once its sheets are parted there.
  std::optional<Mesh> parted;
  if (!mesh_validation(source).watertight) {
    parted = parted_sheets(source);
    if (!parted) {
      throw ValueError("Feature outlines from the base need a closed (watertight) model",
                       origin::BUILD_GENERAL);
    }
  }
  const Mesh& closed = parted ? *parted : source;
  const Polygon above = section(closed, base_z + step);
  const Polygon below = section(closed, base_z - step);
  const Polygon grown =
      intersection(difference(mitre_buffer(above, 20.0 * step, 5.0), source_floor), below);

  const std::vector<Geometry> tops = polygon_parts(top_outline);
  const GeometryTree tree(tops);
  std::vector<Geometry> parts;
  std::size_t same = 0;
  std::set<std::size_t> used;
  for (const Geometry& part : polygon_parts(grown)) {
    const std::vector<std::size_t> hits = tree.query(part, TreePredicate::Intersects);
    if (hits.empty() || area(part) <= tolerance * tolerance) continue;
    used.insert(hits.begin(), hits.end());
    std::vector<Geometry> inside;
    for (std::size_t i : hits) inside.push_back(tops[i]);
    const Geometry top = unary_union(inside);
    std::vector<Geometry> real;
    for (const Geometry& piece : polygon_parts(difference(part, top))) {
      if (farthest_vertex(piece, top) > 25.0 * step) real.push_back(piece);
    }
    if (!real.empty()) {
      real.insert(real.begin(), top);
      parts.push_back(unary_union(real));
    } else {
      parts.push_back(top);
      same += inside.size();
    }
  }
  for (std::size_t i = 0; i < tops.size(); ++i) {
    if (!used.count(i)) {
      parts.push_back(tops[i]);
      ++same;
    }
  }
  if (parts.empty()) {
    throw RuntimeError("No raised feature outline at the base", origin::BUILD_GENERAL);
  }
  if (same == tops.size() && parts.size() == tops.size()) return {top_outline, true};
  return {unary_union(parts), false};
}

}  // namespace brilled
