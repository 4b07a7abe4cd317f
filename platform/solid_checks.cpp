// Checks on triangle meshes that need the mesh library's exact predicates but no solid.

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "platform/solid.hpp"

namespace brilled {

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<K::Point_3>;

}  // namespace

bool self_intersects(const Mesh& mesh) {
  const auto n = static_cast<std::int64_t>(mesh.vertices.size());
  SurfaceMesh sm;
  std::vector<K::Point_3> points;
  points.reserve(mesh.vertices.size());
  for (const Vec3& v : mesh.vertices) {
    points.emplace_back(v[0], v[1], v[2]);
    sm.add_vertex(points.back());
  }
  for (const Tri& t : mesh.faces) {
    for (const std::int32_t i : t) {
      if (i < 0 || i >= n) {
        throw ValueError("A self-intersection test got a triangle naming vertex " +
                         std::to_string(i) + " of a mesh with " + std::to_string(n) + " vertices.");
      }
    }
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    if (CGAL::collinear(points[t[0]], points[t[1]], points[t[2]])) continue;
    const SurfaceMesh::Vertex_index a(t[0]), b(t[1]), c(t[2]);
    if (sm.add_face(a, b, c) != SurfaceMesh::null_face()) continue;
    // The face does not fit the surface built so far (a third face on an edge, or a second
    // face running an edge the same way): it goes in on vertices of its own.
    const auto a2 = sm.add_vertex(points[t[0]]);
    const auto b2 = sm.add_vertex(points[t[1]]);
    const auto c2 = sm.add_vertex(points[t[2]]);
    sm.add_face(a2, b2, c2);
  }
  return CGAL::Polygon_mesh_processing::does_self_intersect(sm);
}

}  // namespace brilled
