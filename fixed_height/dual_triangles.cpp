/*
 * Turns an oriented outline into one indexed triangle list with a table of its sides, and computes
 * incentres for triangles. Each polygon is triangulated separately, but all share one coordinate
 * lookup, so polygons touching at a corner use the same point. The side table is built once every
 * polygon is in, and triangles naming the same two points meet in one entry.
 */
#include "fixed_height/dual_triangles.hpp"

#include <cmath>
#include <unordered_map>

#include "platform/triangulation.hpp"

namespace brilled::fixed_height_detail {

OutlineTriangles outline_triangles(const Polygon& oriented) {
  OutlineTriangles out;
  std::map<std::pair<double, double>, std::int32_t> lookup;
  for (const PolygonRings& rings : polygons_rings(oriented)) {
    if (rings.exterior.size() < 3) continue;
    const PlanarTriangulation t = triangulate_polygon(rings);
    // Each of the triangulator's vertices looked up once; equal coordinates share an index.
    std::vector<std::int32_t> remap(t.vertices.size(), -1);
    auto index_of = [&](std::int32_t v) {
      // Numbers are given on first use by a triangle, so a triangulator vertex that no triangle
      // names never enters `points`.
      if (remap[v] < 0) {
        const Point2 p = t.vertices[v];
        const auto [it, fresh] =
            lookup.try_emplace({p.x, p.y}, static_cast<std::int32_t>(out.points.size()));
        if (fresh) out.points.push_back(p);
        remap[v] = it->second;
      }
      return remap[v];
    };
    for (const auto& corners : t.triangles) {
      Tri tri{index_of(corners[0]), index_of(corners[1]), index_of(corners[2])};
      const Point2 A = out.points[tri[0]], B = out.points[tri[1]], C = out.points[tri[2]];
      // A negative cross product means clockwise, and swapping two corners turns the triangle
      // round. One of zero area is kept as it came.
      if ((B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x) < 0) std::swap(tri[1], tri[2]);
      out.triangles.push_back(tri);
    }
  }
  std::unordered_map<Edge, std::int32_t, EdgeHash> slot;
  slot.reserve(out.triangles.size() * 2);
  out.side_edges.resize(out.triangles.size());
  for (std::size_t i = 0; i < out.triangles.size(); ++i) {
    const Tri& tri = out.triangles[i];
    for (int k = 0; k < 3; ++k) {
      // Neighbours run along a shared side in opposite directions; the ordered key lets both find
      // the same entry.
      const Edge key = edge_key(tri[k], tri[(k + 1) % 3]);
      const auto [it, fresh] =
          slot.try_emplace(key, static_cast<std::int32_t>(out.edge_faces.size()));
      if (fresh) out.edge_faces.push_back({key, 0});
      ++out.edge_faces[it->second].second;
      out.side_edges[i][k] = it->second;
    }
  }
  return out;
}

// The three points must not all coincide, or the weights sum to 0. For (0,0), (4,0), (0,3) the
// weights are 5, 3 and 4, which gives (12/12, 12/12) = (1, 1).
Point2 incentre(Point2 p1, Point2 p2, Point2 p3) {
  const double w1 = std::hypot(p2.x - p3.x, p2.y - p3.y);
  const double w2 = std::hypot(p3.x - p1.x, p3.y - p1.y);
  const double w3 = std::hypot(p1.x - p2.x, p1.y - p2.y);
  const double w = w1 + w2 + w3;
  return {(w1 * p1.x + w2 * p2.x + w3 * p3.x) / w, (w1 * p1.y + w2 * p2.y + w3 * p3.y) / w};
}

}  // namespace brilled::fixed_height_detail
