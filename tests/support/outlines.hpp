#pragma once
// Feature outlines of the shared fixture plates, read without the model module: the loops of
// the flat tops above the plate, and the stroke records that primitive construction builds for
// them before any junction search.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/brill_v2.hpp"
#include "support/stl.hpp"

namespace brilled::test {

inline bool flat_up(const Mesh& mesh, const Tri& t) {
  const Vec3 n = vec_cross(vec_sub(mesh.vertices[t[1]], mesh.vertices[t[0]]),
                           vec_sub(mesh.vertices[t[2]], mesh.vertices[t[0]]));
  return n[2] > 0 && std::hypot(n[0], n[1]) < 1e-9 * n[2];
}

// Polygons with holes bounded by the faces of normal +Z at height z: the loops of their edges
// used once, exteriors counter-clockwise and holes clockwise.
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
    double a = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Point2 p = ring[i], q = ring[(i + 1) % ring.size()];
      a += p.x * q.y - q.x * p.y;
    }
    (a > 0 ? outers : holes).push_back(ring);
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

// The outline moved to its centroid and scaled to its characteristic width 2 area / perimeter.
inline Geometry canonical_outline(const Geometry& g) {
  const Point2 c = point_xy(centroid(g));
  const double unit = 2 * area(g) / length(g);
  return scale(translate(g, -c.x, -c.y), 1 / unit, 1 / unit, {0, 0});
}

// The canonical outlines of every flat top above the lowest one (the plate's top).
inline std::vector<Geometry> fixture_outlines(const std::string& path) {
  const Mesh mesh = read_stl(path);
  std::set<double> levels;
  for (const Tri& t : mesh.faces) {
    if (flat_up(mesh, t)) levels.insert(mesh.vertices[t[0]][2]);
  }
  std::vector<Geometry> out;
  for (auto it = levels.begin(); it != levels.end(); ++it) {
    if (it == levels.begin()) continue;
    for (const Geometry& g : top_outlines(mesh, *it)) out.push_back(canonical_outline(g));
  }
  return out;
}

// Per outline, the records as primitive construction hands them to its junction search.
inline std::vector<std::vector<PrimitiveRecord>> fixture_records(const std::string& path) {
  std::vector<std::vector<PrimitiveRecord>> out;
  for (const Geometry& g : fixture_outlines(path)) {
    ConstructOptions options;
    options.solve_junctions = [&](std::vector<PrimitiveRecord>& r, const Polygon&) {
      out.push_back(r);
    };
    construct_primitives(g, discover(g).candidates, options);
  }
  return out;
}

}  // namespace brilled::test
