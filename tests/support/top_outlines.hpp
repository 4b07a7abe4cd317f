#pragma once
// Outlines of the flat tops of a fixture model, read without the model module: the loops of
// the upward faces at one height as polygons with holes, and the canonical form (centroid at
// the origin, unit characteristic width) the roof builders work in.

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "support/stl.hpp"

namespace brilled::test {

// A face of normal +Z.
inline bool flat_up(const Mesh& mesh, const Tri& t) {
  const Vec3 n = vec_cross(vec_sub(mesh.vertices[t[1]], mesh.vertices[t[0]]),
                           vec_sub(mesh.vertices[t[2]], mesh.vertices[t[0]]));
  return n[2] > 0 && std::hypot(n[0], n[1]) < 1e-9 * n[2];
}

// Polygons bounded by the faces of normal +Z at height z: the loops of their edges used once,
// each exterior with the holes it contains.
inline std::vector<Geometry> top_outlines(const Mesh& mesh, double z) {
  Mesh top;
  top.vertices = mesh.vertices;
  for (const Tri& t : mesh.faces) {
    bool flat = flat_up(mesh, t);
    for (int k = 0; k < 3; ++k) flat &= std::fabs(mesh.vertices[t[k]][2] - z) < 1e-9;
    if (flat) top.faces.push_back(t);
  }
  const EdgeUses uses = unique_edges(top);
  std::multimap<std::int32_t, std::int32_t> next;  // directed boundary sides
  for (std::size_t f = 0; f < top.faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      if (uses.counts[uses.side_edge[3 * f + k]] == 1) {
        next.emplace(top.faces[f][k], top.faces[f][(k + 1) % 3]);
      }
    }
  }
  std::vector<Ring> outers, holes;
  while (!next.empty()) {
    Ring ring;
    auto it = next.begin();
    const std::int32_t first = it->first;
    std::int32_t at = first;
    do {
      it = next.find(at);
      if (it == next.end()) break;
      ring.push_back({mesh.vertices[at][0], mesh.vertices[at][1]});
      at = it->second;
      next.erase(it);
    } while (at != first);
    (ring_signed_area(ring) > 0 ? outers : holes).push_back(ring);
  }
  std::vector<Geometry> out;
  for (const Ring& o : outers) {
    const Geometry shell = polygon(o);
    std::vector<Ring> inside;
    for (const Ring& h : holes) {
      if (contains(shell, polygon(h))) inside.push_back(h);
    }
    out.push_back(polygon(o, inside));
  }
  return out;
}

// Characteristic width of an outline: 2 area / perimeter.
inline double characteristic_width(const Geometry& g) {
  return 2 * area(g) / length(g);
}

// The outline moved to its centroid and scaled to its characteristic width.
inline Geometry canonical_outline(const Geometry& g) {
  const Point2 c = point_xy(centroid(g));
  const double unit = characteristic_width(g);
  return scale(translate(g, -c.x, -c.y), 1 / unit, 1 / unit, {0, 0});
}

}  // namespace brilled::test
