#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "roofs/native_mesh_conformity.hpp"
#include "roofs/plane_fit.hpp"

namespace brilled {
namespace {

using Key2 = std::pair<double, double>;

// x, y on the 1e-12 grid, halves to even; adding 0.0 makes -0.0 the same key as 0.0.
Key2 key_of(double x, double y) {
  return {std::nearbyint(x * 1e12) + 0.0, std::nearbyint(y * 1e12) + 0.0};
}

// One cycle per non-tree edge of a breadth-first spanning forest of the open-edge graph, each
// as its vertices in order round it.
std::vector<std::vector<std::int32_t>> cycle_basis(const std::vector<Edge>& edges) {
  std::map<std::int32_t, std::vector<std::int32_t>> adjacent;
  for (const Edge& e : edges) {
    if (e[0] == e[1]) continue;  // a one-vertex loop caps nothing
    adjacent[e[0]].push_back(e[1]);
    adjacent[e[1]].push_back(e[0]);
  }
  std::map<std::int32_t, std::int32_t> parent;
  std::map<std::int32_t, std::int32_t> depth;
  std::set<Edge> tree;
  for (const auto& [start, unused] : adjacent) {
    if (parent.count(start)) continue;
    parent[start] = -1;
    depth[start] = 0;
    std::deque<std::int32_t> queue{start};
    while (!queue.empty()) {
      const std::int32_t u = queue.front();
      queue.pop_front();
      for (std::int32_t v : adjacent[u]) {
        if (parent.count(v)) continue;
        parent[v] = u;
        depth[v] = depth[u] + 1;
        tree.insert({std::min(u, v), std::max(u, v)});
        queue.push_back(v);
      }
    }
  }
  std::vector<std::vector<std::int32_t>> cycles;
  for (const Edge& e : edges) {
    if (e[0] == e[1] || tree.count(e)) continue;
    // Walk both ends up to their lowest common ancestor.
    std::vector<std::int32_t> left{e[0]};
    std::vector<std::int32_t> right{e[1]};
    std::int32_t u = e[0];
    std::int32_t v = e[1];
    while (depth[u] > depth[v]) left.push_back(u = parent[u]);
    while (depth[v] > depth[u]) right.push_back(v = parent[v]);
    while (u != v) {
      left.push_back(u = parent[u]);
      right.push_back(v = parent[v]);
    }
    right.pop_back();  // the common ancestor is already the last of `left`
    std::vector<std::int32_t> cycle = left;
    cycle.insert(cycle.end(), right.rbegin(), right.rend());
    cycles.push_back(std::move(cycle));
  }
  return cycles;
}

struct Loop {
  std::vector<std::int32_t> ids;
  Polygon shape;
  PlaneFit plane;
  bool ccw = false;
};

std::vector<Vec3> loop_points(const Mesh& mesh, const std::vector<std::int32_t>& ids) {
  std::vector<Vec3> points;
  points.reserve(ids.size());
  for (std::int32_t v : ids) points.push_back(mesh.vertices[v]);
  return points;
}

bool on_plane(const Mesh& mesh, const Loop& loop, const PlaneFit& plane, double tolerance) {
  for (std::int32_t v : loop.ids) {
    const Vec3& p = mesh.vertices[v];
    if (std::abs(plane.at(p[0], p[1]) - p[2]) > tolerance) return false;
  }
  return true;
}

// The cap triangles of one region (a loop minus the loops nested in it), corners looked up among
// the loops' own vertices; empty when a corner is not one of them.
std::vector<Tri> cap(const Mesh& mesh, const Loop& outer, const std::vector<const Loop*>& inner,
                     const Polygon& region) {
  std::map<Key2, std::int32_t> lookup;
  auto enter = [&](const Loop& loop) {
    for (std::int32_t v : loop.ids) lookup[key_of(mesh.vertices[v][0], mesh.vertices[v][1])] = v;
  };
  enter(outer);
  for (const Loop* loop : inner) enter(*loop);
  std::vector<Tri> proposed;
  for (const Triangle2& t : constrained_delaunay_triangles(region)) {
    Tri tri{};
    for (int k = 0; k < 3; ++k) {
      const auto found = lookup.find(key_of(t[k].x, t[k].y));
      if (found == lookup.end()) return {};
      tri[k] = found->second;
    }
    const Vec3& q0 = mesh.vertices[tri[0]];
    const Vec3& q1 = mesh.vertices[tri[1]];
    const Vec3& q2 = mesh.vertices[tri[2]];
    const double cross = (q1[0] - q0[0]) * (q2[1] - q0[1]) - (q1[1] - q0[1]) * (q2[0] - q0[0]);
    if ((cross > 0) != outer.ccw) std::swap(tri[0], tri[2]);
    proposed.push_back(tri);
  }
  return proposed;
}

}  // namespace

Mesh close_planar_native_faces(const Mesh& mesh, const Polygon& footprint, double tolerance) {
  const EdgeUses uses = unique_edges(mesh);
  std::vector<Edge> open;
  for (std::size_t e = 0; e < uses.edges.size(); ++e) {
    if (uses.counts[e] == 1) open.push_back(uses.edges[e]);
  }
  std::set<std::pair<std::int32_t, std::int32_t>> directed;
  for (const Tri& f : mesh.faces) {
    for (int k = 0; k < 3; ++k) directed.insert({f[k], f[(k + 1) % 3]});
  }
  Mesh out = mesh;
  const Polygon envelope = buffer(footprint, tolerance);

  // The loops that are flat and simple in projection; nesting and the footprint come after.
  std::vector<Loop> loops;
  for (std::vector<std::int32_t>& ids : cycle_basis(open)) {
    if (ids.size() < 3) continue;
    if (directed.count({ids[0], ids[1]})) std::reverse(ids.begin(), ids.end());
    Ring ring;
    for (std::int32_t v : ids) ring.push_back({mesh.vertices[v][0], mesh.vertices[v][1]});
    Loop loop{ids, polygon(ring), {}, false};
    if (!is_valid(loop.shape) || !(area(loop.shape) >= 1e-18)) continue;
    loop.plane = plane_fit(loop_points(mesh, ids));
    if (loop.plane.residual > tolerance) continue;
    loop.ccw = is_ccw(loop.shape);
    loops.push_back(std::move(loop));
  }

  // A loop inside another on the same plane is a hole of that one's cap, never a cap of its
  // own: otherwise the inner area would be covered twice.
  const std::size_t n = loops.size();
  std::vector<std::vector<bool>> inside(n, std::vector<bool>(n, false));  // [i][j]: i in j
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      inside[i][j] = i != j && on_plane(mesh, loops[i], loops[j].plane, tolerance) &&
                     contains(loops[j].shape, loops[i].shape);
    }
  }
  std::vector<int> depth(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) depth[i] += inside[i][j] ? 1 : 0;
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (depth[j] % 2 == 1) continue;
    std::vector<const Loop*> holes;
    std::vector<Geometry> hole_shapes;
    for (std::size_t i = 0; i < n; ++i) {
      if (inside[i][j] && depth[i] == depth[j] + 1) {
        holes.push_back(&loops[i]);
        hole_shapes.push_back(loops[i].shape);
      }
    }
    const Polygon region =
        holes.empty() ? loops[j].shape : difference(loops[j].shape, unary_union(hole_shapes));
    if (!covers(envelope, region)) continue;
    const std::vector<Tri> proposed = cap(mesh, loops[j], holes, region);
    out.faces.insert(out.faces.end(), proposed.begin(), proposed.end());
  }

  return remove_unused_vertices(remove_duplicate_faces(merge_vertices(out)));
}

}  // namespace brilled
