// The fallback of the booleans over Nef polyhedra, for results that corefinement cannot
// represent (non-manifold edges and vertices) and for inputs whose sheets touch. Kept in its
// own unit: Nef is slow to compile.

#include <CGAL/Nef_polyhedron_3.h>
#include <CGAL/boost/graph/convert_nef_polyhedron_to_polygon_mesh.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <unordered_map>

#include "platform/solid_cgal.hpp"

namespace brilled::solid_detail {

namespace {

using Nef = CGAL::Nef_polyhedron_3<ExactKernel>;

// The fallback's limits: refused up front past the face count, stopped between its steps past
// the time (one Nef step cannot be interrupted, so the time is checked where steps meet).
class Budget {
 public:
  explicit Budget(std::size_t faces) : start_(std::chrono::steady_clock::now()) {
    if (faces > NEF_FACE_LIMIT) {
      throw Failure{"the fallback over Nef polyhedra would take too long (" +
                    std::to_string(faces) + " triangles, at most " +
                    std::to_string(NEF_FACE_LIMIT) + ")."};
    }
  }
  void check() const {
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start_;
    if (spent.count() > NEF_SECONDS_LIMIT) {
      throw Failure{"the fallback over Nef polyhedra took too long (more than " +
                    std::to_string(static_cast<int>(NEF_SECONDS_LIMIT)) + " s)."};
    }
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

Nef tetrahedron(const ExactPoint& p0, const ExactPoint& p1, const ExactPoint& p2,
                const ExactPoint& p3) {
  ExactMesh mesh;
  const auto v0 = mesh.add_vertex(p0), v1 = mesh.add_vertex(p1), v2 = mesh.add_vertex(p2),
             v3 = mesh.add_vertex(p3);
  mesh.add_face(v0, v2, v1);
  mesh.add_face(v0, v1, v3);
  mesh.add_face(v1, v2, v3);
  mesh.add_face(v0, v3, v2);
  return Nef(mesh);
}

// A body whose surface touches itself cannot become a Nef polyhedron directly. Its inside is
// where the surface winds once around a point, which is where an odd number of the
// tetrahedra from one of its vertices to its triangles cover it: their symmetric difference.
Nef nef_of_touching(const Solid::State& state, const std::vector<int>& members,
                    const Budget& budget) {
  const std::vector<Tri>& faces = state.rounded.faces;
  const auto point = [&](int v) {
    const Vec3& p = state.rounded.vertices[v];
    return ExactPoint(p[0], p[1], p[2]);
  };
  const ExactPoint apex = point(faces[members.front()][0]);
  std::vector<Nef> level;
  for (int f : members) {
    const ExactPoint a = point(faces[f][0]);
    const ExactPoint b = point(faces[f][1]);
    const ExactPoint c = point(faces[f][2]);
    switch (CGAL::orientation(apex, a, b, c)) {
      case CGAL::POSITIVE:
        level.push_back(tetrahedron(apex, a, b, c));
        break;
      case CGAL::NEGATIVE:
        level.push_back(tetrahedron(apex, b, a, c));
        break;
      default:
        break;  // flat: it covers nothing
    }
  }
  while (level.size() > 1) {
    std::vector<Nef> next;
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      budget.check();
      next.push_back(level[i].symmetric_difference(level[i + 1]));
    }
    if (level.size() % 2 == 1) next.push_back(level.back());
    level = std::move(next);
  }
  return level.empty() ? Nef() : level.front().regularization();
}

// Each body (edge-connected part) is a closed manifold surface on its own, even where bodies
// touch: build them one by one and unite them inside Nef, which holds the touching features.
Nef nef_of(const Solid::State& state, const Budget& budget) {
  const std::vector<Tri>& faces = state.rounded.faces;
  std::vector<Nef> parts;
  for (const std::vector<int>& members : edge_bodies(faces)) {
    // Nef polyhedra cannot be built from a surface that touches itself (two vertices at one
    // point): refuse it rather than let the construction fail inside the library.
    std::vector<Vec3> corners;
    for (int f : members) {
      for (int v : faces[f]) corners.push_back(state.rounded.vertices[v]);
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    std::unordered_map<int, char> seen;
    for (int f : members) {
      for (int v : faces[f]) seen[v] = 1;
    }
    if (corners.size() != seen.size()) {
      parts.push_back(nef_of_touching(state, members, budget));
      continue;
    }
    ExactMesh mesh;
    std::unordered_map<int, ExactMesh::Vertex_index> id;
    for (int f : members) {
      ExactMesh::Vertex_index v[3];
      for (int k = 0; k < 3; ++k) {
        const int old = faces[f][k];
        auto it = id.find(old);
        if (it == id.end()) {
          const Vec3& p = state.rounded.vertices[old];
          it = id.emplace(old, mesh.add_vertex(ExactPoint(p[0], p[1], p[2]))).first;
        }
        v[k] = it->second;
      }
      if (mesh.add_face(v[0], v[1], v[2]) == ExactMesh::null_face()) {
        throw Failure{"an input solid is not a closed surface."};
      }
    }
    budget.check();
    parts.emplace_back(mesh);
  }
  while (parts.size() > 1) {
    std::vector<Nef> next;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
      budget.check();
      next.push_back(parts[i] + parts[i + 1]);
    }
    if (parts.size() % 2 == 1) next.push_back(parts.back());
    parts = std::move(next);
  }
  return parts.empty() ? Nef() : parts.front();
}

void soup_of(const Nef& nef, std::vector<ExactPoint>& points, std::vector<Tri>& faces) {
  // Touching inputs leave faces, edges or points of no volume behind; drop them.
  const Nef regular = nef.regularization();
  points.clear();
  faces.clear();
  std::vector<std::vector<std::size_t>> polygons;
  CGAL::convert_nef_polyhedron_to_polygon_soup(regular, points, polygons, true);
  faces.reserve(polygons.size());
  for (const auto& polygon : polygons) {
    // Faces come triangulated; a polygon left over is fanned (it is convex when planar).
    for (std::size_t k = 1; k + 1 < polygon.size(); ++k) {
      faces.push_back({static_cast<std::int32_t>(polygon[0]), static_cast<std::int32_t>(polygon[k]),
                       static_cast<std::int32_t>(polygon[k + 1])});
    }
  }
}

}  // namespace

void nef_boolean(const Solid::State& a, const Solid::State& b, int op,
                 std::vector<ExactPoint>& points, std::vector<Tri>& faces) {
  const Budget budget(a.rounded.faces.size() + b.rounded.faces.size());
  const Nef na = nef_of(a, budget);
  const Nef nb = nef_of(b, budget);
  budget.check();
  soup_of(op == 0 ? na + nb : op == 1 ? na - nb : na * nb, points, faces);
}

void nef_union(const std::vector<const Solid::State*>& parts, std::vector<ExactPoint>& points,
               std::vector<Tri>& faces) {
  std::size_t total = 0;
  for (const Solid::State* part : parts) total += part->rounded.faces.size();
  const Budget budget(total);
  std::vector<Nef> level;
  for (const Solid::State* part : parts) level.push_back(nef_of(*part, budget));
  while (level.size() > 1) {
    std::vector<Nef> next;
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      budget.check();
      next.push_back(level[i] + level[i + 1]);
    }
    if (level.size() % 2 == 1) next.push_back(level.back());
    level = std::move(next);
  }
  soup_of(level.empty() ? Nef() : level.front(), points, faces);
}

}  // namespace brilled::solid_detail
