// The 1e-5 export grid.
#include "surface/rebuild_roofs_v6.hpp"

#include <cmath>
#include <cstdint>

namespace brilled {
namespace {

constexpr double GRID = 100000.0;
constexpr int DECIMALS = 5;

}  // namespace

Mesh& quantize(Mesh& mesh) {
  // Round half to even in the current (default) rounding mode, product and quotient in double.
  for (Vec3& v : mesh.vertices) {
    for (double& c : v) c = std::nearbyint(c * GRID) / GRID;
  }
  // Merge the used vertices on their integer 1e-5 grid keys: the first of each group in vertex
  // order stays, survivors keep their order.
  std::vector<bool> used(mesh.vertices.size(), false);
  for (const Tri& t : mesh.faces) {
    for (std::int32_t i : t) used.at(static_cast<std::size_t>(i)) = true;
  }
  std::vector<Vec3> points;
  points.reserve(mesh.vertices.size());
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    if (used[i]) points.push_back(mesh.vertices[i]);
  }
  GridMerger merger(points.size(), DECIMALS);
  std::vector<std::int32_t> index(points.size());
  merger.add(points.data(), points.size(), index.data());
  std::vector<std::int32_t> remap(mesh.vertices.size(), -1);
  for (std::size_t i = 0, k = 0; i < mesh.vertices.size(); ++i) {
    if (used[i]) remap[i] = index[k++];
  }
  Mesh merged;
  merged.vertices = merger.take_vertices();
  merged.faces.reserve(mesh.faces.size());
  // Faces that now repeat a vertex go here already (a sliver of three distinct ones stays).
  for (const Tri& t : mesh.faces) {
    const Tri r{remap[t[0]], remap[t[1]], remap[t[2]]};
    if (r[0] != r[1] && r[1] != r[2] && r[2] != r[0]) merged.faces.push_back(r);
  }
  const std::size_t faces_before = mesh.faces.size();
  mesh = remove_duplicate_faces(merged);
  // Every merged vertex is still in use unless a face has gone.
  if (mesh.faces.size() != faces_before) mesh = remove_unused_vertices(mesh);
  return mesh;
}

}  // namespace brilled
