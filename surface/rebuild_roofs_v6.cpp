// The 1e-5 export grid.
#include "surface/rebuild_roofs_v6.hpp"

#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace brilled {
namespace {

constexpr double GRID = 100000.0;

struct KeyHash {
  std::size_t operator()(const std::array<std::int64_t, 3>& k) const {
    std::uint64_t h = 1469598103934665603ull;
    for (std::int64_t v : k) {
      h ^= static_cast<std::uint64_t>(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return static_cast<std::size_t>(h);
  }
};

}  // namespace

Mesh& quantize(Mesh& mesh) {
  // Round half to even in the current (default) rounding mode, product and quotient in double.
  for (Vec3& v : mesh.vertices) {
    for (double& c : v) c = std::nearbyint(c * GRID) / GRID;
  }
  // Merge on the integer grid keys of the used vertices; survivors keep their order.
  std::vector<bool> used(mesh.vertices.size(), false);
  for (const Tri& t : mesh.faces) {
    for (std::int32_t i : t) used.at(static_cast<std::size_t>(i)) = true;
  }
  std::unordered_map<std::array<std::int64_t, 3>, std::int32_t, KeyHash> first;
  first.reserve(mesh.vertices.size());
  std::vector<std::int32_t> remap(mesh.vertices.size(), -1);
  Mesh merged;
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    if (!used[i]) continue;
    const Vec3& v = mesh.vertices[i];
    const std::array<std::int64_t, 3> key{std::llrint(v[0] * GRID), std::llrint(v[1] * GRID),
                                          std::llrint(v[2] * GRID)};
    const auto [it, fresh] =
        first.try_emplace(key, static_cast<std::int32_t>(merged.vertices.size()));
    if (fresh) merged.vertices.push_back(v);
    remap[i] = it->second;
  }
  merged.faces.reserve(mesh.faces.size());
  for (const Tri& t : mesh.faces) merged.faces.push_back({remap[t[0]], remap[t[1]], remap[t[2]]});
  mesh = remove_unused_vertices(remove_duplicate_faces(remove_repeated_vertex_faces(merged)));
  return mesh;
}

}  // namespace brilled
