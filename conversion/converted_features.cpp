// Features that an earlier conversion already roofed: their raised flat top meets vertical
// walls along less than half of its boundary (an unconverted feature's top meets them all
// round).

#include <cmath>

#include "conversion/feature_selection.hpp"

namespace brilled {

std::set<int> converted_features(const Mesh& mesh, const std::vector<Polygon>& polygons,
                                 double base_z, double tolerance) {
  const std::vector<Vec3> normals = face_normals(mesh);
  const std::vector<Vec3> centres = face_centroids(mesh);
  std::vector<std::size_t> top;
  std::vector<Point2> top_xy;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (normals[f][2] > 0.999999 && centres[f][2] > base_z + 10.0 * tolerance) {
      top.push_back(f);
      top_xy.push_back({centres[f][0], centres[f][1]});
    }
  }
  std::vector<int> owner(mesh.faces.size(), -1);
  if (!top.empty() && !polygons.empty()) {
    // Hits come by point, then outline: the lowest outline number owns a shared centre.
    for (const TreeHit& hit : GeometryTree(polygons).query(top_xy, TreePredicate::Within)) {
      int& o = owner[top[hit.query]];
      if (o < 0) o = static_cast<int>(hit.item);
    }
  }
  std::vector<double> total(polygons.size(), 0.0), vertical(polygons.size(), 0.0);
  for (const FacePair& pair : face_adjacency(mesh)) {
    const double len = vec_norm(vec_sub(mesh.vertices[pair.edge[0]], mesh.vertices[pair.edge[1]]));
    for (int dir = 0; dir < 2; ++dir) {
      const std::int32_t own = dir == 0 ? pair.face_a : pair.face_b;
      const std::int32_t other = dir == 0 ? pair.face_b : pair.face_a;
      const int m = owner[own];
      if (m < 0 || owner[other] == m) continue;
      total[m] += len;
      // A zero-area face (a filler at the top's edge) has the zero normal and counts as wall.
      if (std::fabs(normals[other][2]) < 0.001) vertical[m] += len;
    }
  }
  std::set<int> out;
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    if (total[i] > 0.0 && vertical[i] < 0.5 * total[i]) out.insert(static_cast<int>(i));
  }
  return out;
}

}  // namespace brilled
