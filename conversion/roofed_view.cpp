// The view of a mesh without the faces of the relief that a conversion keeps.

#include "conversion/build_general_v7.hpp"

namespace brilled {

Mesh roofed_view(const Mesh& mesh, const Polygon& kept_mask) {
  std::vector<Point2> centres;
  centres.reserve(mesh.faces.size());
  for (const Vec3& c : face_centroids(mesh)) centres.push_back({c[0], c[1]});
  std::vector<bool> keep(mesh.faces.size(), true);
  if (!kept_mask.is_empty() && !centres.empty()) {
    const std::vector<bool> inside = PreparedGeometry(kept_mask).contains(centres);
    for (std::size_t f = 0; f < keep.size(); ++f) keep[f] = !inside[f];
  }
  return remove_unused_vertices(select_faces(mesh, keep));
}

}  // namespace brilled
