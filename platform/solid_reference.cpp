// Raw corefinement for the benchmarks: the same exact meshes and operations as the facade,
// without its checks, clusters or fallback.

#include "platform/solid_reference.hpp"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Surface_mesh.h>

namespace brilled {

namespace PMP = CGAL::Polygon_mesh_processing;
using ExactSurface = CGAL::Surface_mesh<CGAL::Exact_predicates_exact_constructions_kernel::Point_3>;

// Converts the meshes once and keeps them as exact surfaces, then runs corefinement on copies of
// them. Single pairs go straight to `run`, while unions of many go through `tree`, which calls
// `run` round by round. The stored surfaces stay unchanged, so calls can be repeated in any order.
struct ReferenceMeshes::Impl {
  std::vector<ExactSurface> meshes;
};

namespace {

// Changes `a` and `b` as it works, so callers pass surfaces they can give up. With `check` set, a
// self-intersection leaves as an exception, not as false.
bool run(ExactSurface& a, ExactSurface& b, ExactSurface& out, int op, bool check = false) {
  const auto np = CGAL::parameters::throw_on_self_intersection(check);
  switch (op) {
    case 0:
      return PMP::corefine_and_compute_union(a, b, out, np);
    case 1:
      return PMP::corefine_and_compute_difference(a, b, out, np);
    default:
      return PMP::corefine_and_compute_intersection(a, b, out, np);
  }
}

// Five meshes go 5, 3, 2, 1: pairs 0-1 and 2-3 merge while 4 passes through unpaired. `refused` is
// added to, never reset, so the caller sets its start.
ExactSurface tree(std::vector<ExactSurface> level, std::size_t& refused, bool check) {
  while (level.size() > 1) {
    std::vector<ExactSurface> next;
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      ExactSurface out;
      if (run(level[i], level[i + 1], out, 0, check)) {
        next.push_back(std::move(out));
      } else {
        ++refused;
        // The right operand is dropped here, so the final union lacks it.
        next.push_back(std::move(level[i]));
      }
    }
    if (level.size() % 2 == 1) next.push_back(std::move(level.back()));
    level = std::move(next);
  }
  return level.empty() ? ExactSurface() : std::move(level.front());
}

}  // namespace

ReferenceMeshes::ReferenceMeshes(const std::vector<Mesh>& meshes) : impl_(new Impl) {
  for (const Mesh& mesh : meshes) {
    ExactSurface surface;
    // A new surface numbers vertices from 0 in the order added, so the mesh's corner indices hold
    // below.
    for (const Vec3& p : mesh.vertices) surface.add_vertex({p[0], p[1], p[2]});
    for (const Tri& t : mesh.faces) {
      surface.add_face(ExactSurface::Vertex_index(t[0]), ExactSurface::Vertex_index(t[1]),
                       ExactSurface::Vertex_index(t[2]));
    }
    impl_->meshes.push_back(std::move(surface));
  }
}

// Defined here because `unique_ptr` needs the complete `Impl` to delete it.
ReferenceMeshes::~ReferenceMeshes() = default;

std::size_t ReferenceMeshes::boolean(std::size_t i, std::size_t j, int op, bool check) const {
  ExactSurface a = impl_->meshes[i];
  ExactSurface b = impl_->meshes[j];
  ExactSurface out;
  return run(a, b, out, op, check) ? out.num_faces() : 0;
}

std::size_t ReferenceMeshes::tree_union(std::size_t& refused, bool check) const {
  return tree(impl_->meshes, refused, check).num_faces();
}

std::size_t ReferenceMeshes::difference_of_rest(std::size_t& refused, bool check) const {
  ExactSurface first = impl_->meshes.front();
  // With a single mesh this range is empty and `tree` returns an empty surface.
  ExactSurface rest = tree(
      std::vector<ExactSurface>(impl_->meshes.begin() + 1, impl_->meshes.end()), refused, check);
  ExactSurface out;
  // A refused difference joins the same count as the refused unions.
  if (!run(first, rest, out, 1, check)) ++refused;
  return out.num_faces();
}

}  // namespace brilled
