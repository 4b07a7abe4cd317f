#include "roofs/native_mesh_conformity.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/kdtree.hpp"

namespace brilled {
namespace {

std::uint64_t pair_key(std::int32_t a, std::int32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

bool closed(const Mesh& mesh) {
  const EdgeUses uses = unique_edges(mesh);
  if (uses.edges.empty()) return false;
  return std::all_of(uses.counts.begin(), uses.counts.end(), [](std::int32_t c) { return c == 2; });
}

}  // namespace

Mesh conform_edges(const Mesh& mesh, double tolerance) {
  const EdgeUses uses = unique_edges(mesh);
  std::vector<Edge> boundary;
  for (std::size_t e = 0; e < uses.edges.size(); ++e) {
    if (uses.counts[e] == 1) boundary.push_back(uses.edges[e]);
  }
  if (boundary.empty()) return mesh;

  std::vector<std::int32_t> ids;
  for (const Edge& e : boundary) ids.insert(ids.end(), e.begin(), e.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<Vec3> open_points;
  open_points.reserve(ids.size());
  for (std::int32_t id : ids) open_points.push_back(mesh.vertices[id]);
  const KdTree tree(open_points);

  const std::vector<Vec3>& P = mesh.vertices;
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> splits;
  for (const Edge& e : boundary) {
    const std::int32_t a = e[0], b = e[1];
    const Vec3 delta = vec_sub(P[b], P[a]);
    const double length = vec_norm(delta);
    if (length <= 2.0 * tolerance) continue;
    const Vec3 mid = vec_scale(vec_add(P[a], P[b]), 0.5);
    // Every vertex on the edge within `tolerance` lies in this ball; the exact tests follow.
    std::vector<std::pair<double, std::int32_t>> found;
    for (const std::int64_t slot : tree.within(mid, length / 2.0 + tolerance)) {
      const std::int32_t c = ids[slot];
      if (c == a || c == b) continue;
      const Vec3 offset = vec_sub(P[c], P[a]);
      const double t = vec_dot(offset, delta) / (length * length);
      if (!(tolerance / length < t && t < 1.0 - tolerance / length)) continue;
      if (vec_norm(vec_sub(offset, vec_scale(delta, t))) <= tolerance) found.emplace_back(t, c);
    }
    if (found.empty()) continue;
    std::sort(found.begin(), found.end());
    std::vector<std::int32_t>& list = splits[pair_key(a, b)];
    for (const auto& [t, c] : found) list.push_back(c);
  }
  if (splits.empty()) return mesh;

  Mesh fanned;
  fanned.vertices = mesh.vertices;
  fanned.faces.reserve(mesh.faces.size() + 2 * splits.size());
  std::vector<Tri> pieces, fan;
  for (const Tri& face : mesh.faces) {
    pieces.assign(1, face);
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = face[k], b = face[(k + 1) % 3];
      const auto found = splits.find(pair_key(a, b));
      if (found == splits.end()) continue;
      std::vector<std::int32_t> middle = found->second;
      if (a > b) std::reverse(middle.begin(), middle.end());
      const auto holder = std::find_if(pieces.begin(), pieces.end(), [&](const Tri& t) {
        return std::find(t.begin(), t.end(), a) != t.end() &&
               std::find(t.begin(), t.end(), b) != t.end();
      });
      if (holder == pieces.end()) continue;
      const auto other = std::find_if(holder->begin(), holder->end(),
                                      [&](std::int32_t v) { return v != a && v != b; });
      // A piece made only of the edge's two ends has no apex to fan from: leave it whole.
      if (other == holder->end()) continue;
      std::vector<std::int32_t> chain{a};
      chain.insert(chain.end(), middle.begin(), middle.end());
      chain.push_back(b);
      fan.clear();
      for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        fan.push_back({chain[i], chain[i + 1], *other});
      const auto at = holder - pieces.begin();
      pieces.erase(pieces.begin() + at);
      pieces.insert(pieces.begin() + at, fan.begin(), fan.end());
    }
    fanned.faces.insert(fanned.faces.end(), pieces.begin(), pieces.end());
  }
  return remove_unused_vertices(remove_duplicate_faces(merge_vertices(fanned)));
}

MeshRepair conform_flat_triangles(const Mesh& mesh, double tolerance) {
  const std::vector<Vec3> cross = face_cross_products(mesh);
  std::vector<bool> keep(mesh.faces.size());
  std::int64_t flat = 0;
  for (std::size_t f = 0; f < cross.size(); ++f) {
    keep[f] = !(vec_norm(cross[f]) <= 2e-12);
    flat += !keep[f];
  }
  if (flat == 0) return {mesh, 0};
  Mesh result = conform_edges(remove_unused_vertices(select_faces(mesh, keep)), tolerance);
  if (!closed(result)) return {mesh, 0};
  return {std::move(result), flat};
}

MeshRepair remove_open_fins(const Mesh& mesh) {
  MeshRepair out{mesh, 0};
  for (int pass = 0; pass < 8; ++pass) {
    const EdgeUses uses = unique_edges(out.mesh);
    std::vector<bool> keep(out.mesh.faces.size(), true);
    std::int64_t fins = 0;
    for (std::size_t f = 0; f < out.mesh.faces.size(); ++f) {
      int open = 0, shared = 0;
      for (int k = 0; k < 3; ++k) {
        const std::int32_t c = uses.counts[uses.side_edge[3 * f + k]];
        open += c == 1;
        shared += c > 2;
      }
      if (open == 2 && shared >= 1) {
        keep[f] = false;
        ++fins;
      }
    }
    if (fins == 0) break;
    out.removed += fins;
    out.mesh = remove_unused_vertices(select_faces(out.mesh, keep));
  }
  return out;
}

}  // namespace brilled
