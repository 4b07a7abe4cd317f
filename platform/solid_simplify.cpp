// Simplification within a tolerance: half-edge collapses that move no surface by more than
// the tolerance and fold no face over.

#include <CGAL/Surface_mesh_simplification/edge_collapse.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "platform/errors.hpp"
#include "platform/solid_cgal.hpp"
#include "platform/solid_repair.hpp"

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

// Whether some half-edge collapse of the mesh as it stands passes `WithinTolerance`: the same
// faces and the same arithmetic, over plain arrays. When none does, the collapse would change
// nothing, since each collapse is judged on the mesh as the ones before it left it.
bool any_collapse_within(const Mesh& mesh, double tolerance) {
  const std::vector<Vec3>& v = mesh.vertices;
  const std::vector<Tri>& f = mesh.faces;
  // Faces around each vertex, as a compressed table.
  std::vector<std::int32_t> start(v.size() + 1, 0);
  for (const Tri& t : f)
    for (std::int32_t c : t) ++start[c + 1];
  for (std::size_t i = 0; i < v.size(); ++i) start[i + 1] += start[i];
  std::vector<std::int32_t> around(start.back());
  std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < f.size(); ++i)
    for (std::int32_t c : f[i]) around[fill[c]++] = static_cast<std::int32_t>(i);

  const auto point = [&](std::int32_t i) { return FastPoint(v[i][0], v[i][1], v[i][2]); };
  std::vector<FastKernel::Vector_3> normal(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) {
    const FastPoint a = point(f[i][0]), b = point(f[i][1]), c = point(f[i][2]);
    normal[i] = CGAL::cross_product(b - a, c - a);
  }
  // `WithinTolerance::deviation` for moving `moved` onto `kept`.
  const auto within = [&](std::int32_t moved, std::int32_t kept) {
    const FastPoint from = point(moved), to = point(kept);
    for (std::int32_t k = start[moved]; k < start[moved + 1]; ++k) {
      const Tri& t = f[around[k]];
      if (t[0] == kept || t[1] == kept || t[2] == kept) continue;
      const FastPoint a1 = t[0] == moved ? to : point(t[0]);
      const FastPoint b1 = t[1] == moved ? to : point(t[1]);
      const FastPoint c1 = t[2] == moved ? to : point(t[2]);
      const auto& before = normal[around[k]];
      const auto after = CGAL::cross_product(b1 - a1, c1 - a1);
      if (after.squared_length() == 0.0) return false;
      if (before.squared_length() > 0.0 && before * after <= 0.0) return false;
      if (!(std::abs(after * (from - a1)) / std::sqrt(after.squared_length()) <= tolerance)) {
        return false;
      }
    }
    return true;
  };
  // Each edge of a closed surface runs both ways: take it once, from its lower end.
  for (const Tri& t : f) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = t[k], b = t[(k + 1) % 3];
      if (a < b && (within(a, b) || within(b, a))) return true;
    }
  }
  return false;
}

bool vertices_in_first_use_order(const Mesh& mesh) {
  std::int32_t next = 0;
  for (const Tri& t : mesh.faces) {
    for (std::int32_t c : t) {
      if (c == next) {
        ++next;
      } else if (c > next) {
        return false;
      }
    }
  }
  return static_cast<std::size_t>(next) == mesh.vertices.size();
}

}  // namespace

Solid Solid::simplify(double tolerance) const {
  if (is_empty() || !(tolerance >= 0.0)) return *this;
  const Mesh& rounded = state_->rounded;
  if (!any_collapse_within(rounded, tolerance)) {
    // Nothing to collapse: the result is the solid of its own doubles. When those are its
    // exact points already, no face is degenerate and the faces use the vertices in order (as
    // a rebuilt solid numbers them), that is this solid with its path counts cleared.
    if (state_->doubles && vertices_in_first_use_order(rounded) &&
        !solid_detail::has_degenerate_face(rounded.vertices, rounded.faces)) {
      auto state = std::make_shared<State>(*state_);
      state->corefinements = 0;
      state->retries = 0;
      return Solid(state);
    }
    try {
      return solid_detail::solid_of_doubles(rounded.vertices, rounded.faces, state_->tolerance,
                                            state_->fallbacks);
    } catch (const solid_detail::Failure& failure) {
      throw RuntimeError("Simplification of a solid failed: " + failure.reason);
    }
  }
  try {
    FastMesh mesh;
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
