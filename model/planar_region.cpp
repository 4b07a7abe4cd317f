// The coplanar region around a picked face and its refitted normal.
#include <cmath>
#include <numbers>
#include <string>

#include "model/model_convert.hpp"
#include "platform/errors.hpp"

namespace brilled {

// Grows the region in three rounds. Each round tests every face against the current plane, keeps
// those joined to the picked face, and refits normal and origin from them for the next round, so a
// slightly skewed picked triangle does not fix the final direction.
PlanarRegion planar_region(const Mesh& mesh, std::int64_t face, double snap_limit) {
  const auto face_count = static_cast<std::int64_t>(mesh.faces.size());
  if (face < 0 || face >= face_count) {
    throw ValueError("Face index " + std::to_string(face) + " is outside the mesh",
                     origin::ORIENTATION);
  }
  const auto picked = static_cast<std::int32_t>(face);
  const std::vector<Vec3> normals = face_normals(mesh);
  const std::vector<Vec3> centres = face_centroids(mesh);
  const std::vector<double> areas = face_areas(mesh);
  const std::vector<FacePair> adjacency = face_adjacency(mesh);
  // cos 1° is about 0.99985; a larger dot product of unit normals means a smaller angle.
  const double parallel = std::cos(PARALLEL_DEGREES * std::numbers::pi / 180.0);

  Vec3 normal = normals[picked];
  Vec3 origin = centres[picked];
  PlanarRegion region{{picked}, normal};
  std::vector<bool> candidate(mesh.faces.size());
  for (int round = 0; round < 3; ++round) {
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
      bool on_plane = vec_dot(normals[f], normal) > parallel;
      // All three corners must be near the plane, because the angle test alone lets long faces
      // drift: at 0.5° a face 100 units long climbs about 0.87.
      for (int k = 0; k < 3 && on_plane; ++k) {
        const double d = vec_dot(vec_sub(mesh.vertices[mesh.faces[f][k]], origin), normal);
        on_plane = std::abs(d) <= snap_limit;
      }
      candidate[f] = on_plane;
    }
    // The refitted plane may miss the picked face itself; forcing it in keeps its links, so the
    // component looked up below is still the one around it.
    candidate[picked] = true;
    // Only pairs with both faces on the plane are linked, so a coplanar face across a step or gap
    // gets another label and stays out.
    std::vector<Edge> links;
    for (const FacePair& pair : adjacency) {
      if (candidate[pair.face_a] && candidate[pair.face_b]) {
        links.push_back({pair.face_a, pair.face_b});
      }
    }
    const Components components =
        connected_components(static_cast<std::int32_t>(mesh.faces.size()), links);
    region.faces.clear();
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
      if (components.labels[f] == components.labels[picked]) {
        region.faces.push_back(static_cast<std::int32_t>(f));
      }
    }
    normal = area_normal(mesh, region.faces);
    // A region of zero area has no plane: say so instead of handing on a NaN direction.
    if (!(std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2]))) {
      throw ValueError("The face " + std::to_string(face) +
                           " and the flat region around it have no area, so their direction "
                           "is not defined; pick another face or give the normal.",
                       origin::ORIENTATION);
    }
    Vec3 weighted{0.0, 0.0, 0.0};
    double total = 0.0;
    for (std::int32_t f : region.faces) {
      // The tiny addend vanishes in any ordinary area and keeps the divisor above zero.
      const double w = areas[f] + 1e-300;
      weighted = vec_add(weighted, vec_scale(centres[f], w));
      total += w;
    }
    origin = vec_scale(weighted, 1.0 / total);
    region.normal = normal;
  }
  return region;
}

}  // namespace brilled
