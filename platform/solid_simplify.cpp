// Simplification within a tolerance: half-edge collapses that move no surface by more than
// the tolerance and fold no face over.

#include <CGAL/Surface_mesh_simplification/edge_collapse.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "platform/errors.hpp"
#include "platform/solid_cgal.hpp"

namespace brilled {

namespace {

namespace SMS = CGAL::Surface_mesh_simplification;
using FastPoint = FastKernel::Point_3;
using FastMesh = CGAL::Surface_mesh<FastPoint>;

struct NeverStop {
  template <class F, class Profile>
  bool operator()(const F&, const Profile&, std::size_t, std::size_t) const {
    return false;
  }
};

struct ShortestFirst {
  template <class Profile, class T>
  boost::optional<typename Profile::FT> operator()(const Profile& profile, const T&) const {
    return CGAL::squared_distance(profile.p0(), profile.p1());
  }
};

// Keeps one end of the edge where it is and moves the other onto it, if the faces around the
// moved end stay within the tolerance of where it was and keep their facing.
struct WithinTolerance {
  double tolerance;

  template <class Profile>
  double deviation(const Profile& profile, bool move_first) const {
    const auto moved = move_first ? profile.v0() : profile.v1();
    const auto kept = move_first ? profile.v1() : profile.v0();
    const FastPoint from = move_first ? profile.p0() : profile.p1();
    const FastPoint to = move_first ? profile.p1() : profile.p0();
    double worst = 0.0;
    for (const auto& t : profile.triangles()) {
      const bool has_moved = t.v0 == moved || t.v1 == moved || t.v2 == moved;
      const bool has_kept = t.v0 == kept || t.v1 == kept || t.v2 == kept;
      if (!has_moved || has_kept) continue;
      const auto vpm = profile.vertex_point_map();
      auto at = [&](auto v, bool after) { return after && v == moved ? to : get(vpm, v); };
      const FastPoint a0 = at(t.v0, false), b0 = at(t.v1, false), c0 = at(t.v2, false);
      const FastPoint a1 = at(t.v0, true), b1 = at(t.v1, true), c1 = at(t.v2, true);
      const auto before = CGAL::cross_product(b0 - a0, c0 - a0);
      const auto after = CGAL::cross_product(b1 - a1, c1 - a1);
      if (after.squared_length() == 0.0) return std::numeric_limits<double>::infinity();
      if (before.squared_length() > 0.0 && before * after <= 0.0) {
        return std::numeric_limits<double>::infinity();
      }
      // How far the moved end lies off the plane of each new face: zero for a vertex inside a
      // flat region or on a straight crease.
      worst = std::max(worst, std::abs(after * (from - a1)) / std::sqrt(after.squared_length()));
    }
    return worst;
  }

  template <class Profile>
  boost::optional<typename Profile::Point> operator()(const Profile& profile) const {
    const double first = deviation(profile, true);
    const double second = deviation(profile, false);
    if (!(std::min(first, second) <= tolerance)) return boost::none;
    return first <= second ? profile.p1() : profile.p0();
  }
};

}  // namespace

Solid Solid::simplify(double tolerance) const {
  if (is_empty() || !(tolerance >= 0.0)) return *this;
  try {
    FastMesh mesh;
    const Mesh& rounded = state_->rounded;
    for (const Vec3& p : rounded.vertices) mesh.add_vertex(FastPoint(p[0], p[1], p[2]));
    for (const Tri& t : rounded.faces) {
      const auto f = mesh.add_face(FastMesh::Vertex_index(t[0]), FastMesh::Vertex_index(t[1]),
                                   FastMesh::Vertex_index(t[2]));
      if (f == FastMesh::null_face()) return *this;  // rounding merged nothing: cannot happen
    }
    SMS::edge_collapse(
        mesh, NeverStop(),
        CGAL::parameters::get_cost(ShortestFirst()).get_placement(WithinTolerance{tolerance}));
    std::vector<Vec3> points;
    std::vector<Tri> faces;
    solid_detail::read_out(mesh, points, faces, [](const FastPoint& p) {
      return Vec3{p.x(), p.y(), p.z()};
    });
    return solid_detail::solid_of_doubles(points, std::move(faces), state_->tolerance,
                                          state_->fallbacks);
  } catch (const Error&) {
    throw;
  } catch (const solid_detail::Failure& failure) {
    throw RuntimeError("Simplification of a solid failed: " + failure.reason);
  } catch (const std::bad_alloc&) {
    throw MemoryError("Simplification of a solid failed: out of memory.");
  } catch (const std::exception& error) {
    std::string what = error.what();
    throw RuntimeError("Simplification of a solid failed: the geometry library stopped (" +
                       what.substr(0, what.find('\n')) + ").");
  }
}

}  // namespace brilled
