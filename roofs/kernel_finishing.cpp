// Operations on finished roof solids: the slope change, the footprint and the float32 check.

#include <cmath>
#include <numbers>

#include "platform/errors.hpp"
#include "primitives/tangent_roofs.hpp"
#include "roofs/brilled_kernel.hpp"

namespace brilled {

Solid steepen(const Solid& roof, double slope_degrees) {
  const double k = std::tan(slope_degrees * std::numbers::pi / 180.0);
  const Mesh mesh = roof.to_mesh();
  for (const Tri& t : mesh.faces) {
    const double z0 = mesh.vertices[t[0]][2], z1 = mesh.vertices[t[1]][2],
                 z2 = mesh.vertices[t[2]][2];
    // Only the part above the floor would be scaled: such a triangle would bend.
    if (std::min({z0, z1, z2}) < BASE - 1e-12 && std::max({z0, z1, z2}) > BASE + 1e-12) {
      throw RuntimeError("Roof triangles cross the floor plane; cannot change slope exactly");
    }
  }
  return roof.warp([k](std::vector<Vec3>& vertices) {
    for (Vec3& v : vertices) {
      if (v[2] > BASE) v[2] = BASE + (v[2] - BASE) * k;
    }
  });
}

Polygon projected_polygon(const Solid& solid) {
  return projected(solid);
}

bool roof_survives_float32(const Solid& solid, double base_z) {
  const Mesh exported = solid.to_mesh();
  for (const bool rounded : {true, false}) {
    Mesh m = exported;
    for (Vec3& v : m.vertices) {
      for (double& c : v) {
        // Half to even under the default rounding mode.
        if (rounded) c = std::nearbyint(c * 1e5) / 1e5;
        c = float32_round(c);
      }
    }
    m = merge_vertices(m, 8);
    m = remove_repeated_vertex_faces(m);
    m = remove_duplicate_faces(m);
    m = remove_unused_vertices(m);
    // Writing and re-reading a binary STL changes nothing more: the coordinates are float32
    // already and equal vertices were merged above.
    const EdgeUses uses = unique_edges(m);
    bool survives = true;
    for (std::size_t e = 0; e < uses.edges.size() && survives; ++e) {
      if (uses.counts[e] == 2) continue;
      for (std::int32_t i : uses.edges[e]) {
        if (m.vertices[i][2] > base_z + 1e-05) survives = false;
      }
    }
    if (survives) return true;
  }
  return false;
}

}  // namespace brilled
