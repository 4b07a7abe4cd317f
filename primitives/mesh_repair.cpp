/*
 * Groups the triangles of a mesh into bodies by walking from face to face over edges with exactly
 * two uses, turning neighbours on the way, then reverses the bodies whose summed volume is
 * negative. An edge with one use or more than two stops the walk, so pieces that meet only there
 * are judged separately. Vertices and face order stay as they were; only the corner order within
 * faces changes.
 */
#include "primitives/mesh_repair.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace brilled {

Mesh outward_wound(const Mesh& mesh) {
  Mesh out = mesh;
  const std::size_t m = out.faces.size();
  if (m == 0) return out;
  const EdgeUses uses = unique_edges(out);
  // Faces of each edge used exactly twice.
  std::vector<std::array<std::int32_t, 2>> edge_faces(uses.edges.size(), {-1, -1});
  // Side s belongs to face s / 3, so side 7 is side 1 of face 2. Slots are read later only for
  // edges with two uses.
  for (std::size_t s = 0; s < uses.side_edge.size(); ++s) {
    auto& slot = edge_faces[uses.side_edge[s]];
    (slot[0] < 0 ? slot[0] : slot[1]) = static_cast<std::int32_t>(s / 3);
  }
  // True when face f runs the side from a to b.
  const auto runs = [&](std::size_t f, std::int32_t a, std::int32_t b) {
    const Tri& t = out.faces[f];
    for (int k = 0; k < 3; ++k) {
      if (t[k] == a && t[(k + 1) % 3] == b) return true;
    }
    return false;
  };
  std::vector<std::int32_t> body(m, -1);
  std::int32_t bodies = 0;
  for (std::size_t seed = 0; seed < m; ++seed) {
    if (body[seed] >= 0) continue;
    std::vector<std::size_t> stack{seed};
    body[seed] = bodies;
    while (!stack.empty()) {
      const std::size_t f = stack.back();
      stack.pop_back();
      for (int k = 0; k < 3; ++k) {
        const std::size_t e = uses.side_edge[3 * f + k];
        if (uses.counts[e] != 2) continue;
        const auto [f0, f1] = edge_faces[e];
        const std::size_t g = static_cast<std::size_t>(f0) == f ? f1 : f0;
        if (g == f || body[g] >= 0) continue;
        const Tri& t = out.faces[f];
        const std::int32_t a = t[k], b = t[(k + 1) % 3];
        // A consistent neighbour runs the shared side the other way.
        if (runs(g, a, b)) std::swap(out.faces[g][1], out.faces[g][2]);
        body[g] = bodies;
        stack.push_back(g);
      }
    }
    ++bodies;
  }
  std::vector<double> volume(bodies, 0.0);
  for (std::size_t f = 0; f < m; ++f) {
    const Tri& t = out.faces[f];
    // Adds six times the signed volume of the tetrahedron from the coordinate origin to the face;
    // only the sign is used.
    volume[body[f]] +=
        vec_dot(out.vertices[t[0]], vec_cross(out.vertices[t[1]], out.vertices[t[2]]));
  }
  for (std::size_t f = 0; f < m; ++f) {
    if (volume[body[f]] < 0.0) std::swap(out.faces[f][1], out.faces[f][2]);
  }
  return out;
}

}  // namespace brilled
