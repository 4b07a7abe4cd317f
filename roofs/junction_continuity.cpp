/*
 * Joins raised skeleton nodes linked by short face edges, using a union-find over vertex indices.
 * Group means are computed next, faces are rewritten on the group roots, and the surviving
 * vertices are renumbered last, once it is known which of them the kept faces use.
 */
#include "roofs/junction_continuity.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace brilled {

PolygonFaces collapse_short_events(const PolygonFaces& extrusion, double tolerance) {
  const std::vector<Vec3>& vertices = extrusion.vertices;
  const auto k = static_cast<std::int32_t>(vertices.size());
  std::vector<std::int32_t> parent(k);
  for (std::int32_t i = 0; i < k; ++i) parent[i] = i;
  // Path halving keeps every lookup near constant time.
  auto root = [&parent](std::int32_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };

  for (const auto& face : extrusion.faces) {
    const std::size_t n = face.size();
    for (std::size_t e = 0; e < n; ++e) {
      const std::int32_t a = face[e];
      const std::int32_t b = face[(e + 1) % n];
      // One end on the outline is enough to skip the edge, however short it is.
      if (std::min(vertices[a][2], vertices[b][2]) <= 1e-9) continue;
      if (std::hypot(vertices[a][0] - vertices[b][0], vertices[a][1] - vertices[b][1]) <=
          tolerance) {
        const std::int32_t ra = root(a);
        const std::int32_t rb = root(b);
        // Merging is transitive: at tolerance 0.002, three nodes in a row 0.0015 apart form one
        // group although its ends are 0.003 apart.
        parent[rb] = ra;
      }
    }
  }

  // Groups keyed by root; the mean goes to the root's row.
  std::vector<Vec3> sums(k, Vec3{0.0, 0.0, 0.0});
  std::vector<std::int32_t> members(k, 0);
  std::vector<std::int32_t> root_of(k);
  for (std::int32_t i = 0; i < k; ++i) {
    root_of[i] = root(i);
    sums[root_of[i]] = vec_add(sums[root_of[i]], vertices[i]);
    ++members[root_of[i]];
  }
  std::vector<Vec3> moved = vertices;
  for (std::int32_t i = 0; i < k; ++i) {
    // Counts above one occur only at roots; single vertices keep their exact coordinates.
    if (members[i] > 1) moved[i] = vec_scale(sums[i], 1.0 / members[i]);
  }

  std::vector<std::vector<std::int32_t>> kept;
  kept.reserve(extrusion.faces.size());
  std::vector<bool> used(k, false);
  for (const auto& face : extrusion.faces) {
    std::vector<std::int32_t> out;
    out.reserve(face.size());
    for (std::int32_t v : face) {
      const std::int32_t r = root_of[v];
      if (out.empty() || out.back() != r) out.push_back(r);
    }
    if (out.size() > 1 && out.front() == out.back()) out.pop_back();
    if (out.size() < 3) continue;
    for (std::int32_t v : out) used[v] = true;
    kept.push_back(std::move(out));
  }

  PolygonFaces result;
  // Kept faces refer only to used vertices, so the -1 of a dropped vertex is not read below.
  std::vector<std::int32_t> index(k, -1);
  for (std::int32_t i = 0; i < k; ++i) {
    if (!used[i]) continue;
    index[i] = static_cast<std::int32_t>(result.vertices.size());
    result.vertices.push_back(moved[i]);
  }
  for (auto& face : kept) {
    for (std::int32_t& v : face) v = index[v];
  }
  result.faces = std::move(kept);
  return result;
}

}  // namespace brilled
