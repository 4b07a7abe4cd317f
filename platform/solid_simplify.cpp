// Simplification within a tolerance: half-edge collapses, shortest edge first, that move no
// surface by more than the tolerance, fold no face over and keep the surface a closed manifold.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <queue>
#include <span>
#include <string>
#include <tuple>
#include <unordered_set>

#include "platform/errors.hpp"
#include "platform/mesh.hpp"
#include "platform/solid_cgal.hpp"
#include "platform/solid_repair.hpp"

namespace brilled {

namespace {

bool holds(const Tri& t, std::int32_t v) {
  return t[0] == v || t[1] == v || t[2] == v;
}

// A closed, consistently wound triangle surface under half-edge collapses: faces keep their
// slots (dead ones flagged), each vertex lists the live faces round it.
struct Surface {
  std::vector<Vec3> points;
  std::vector<Tri> faces;
  std::vector<char> face_alive;
  std::vector<std::vector<std::int32_t>> around;
  std::vector<char> vertex_alive;
  std::vector<std::int32_t> mark;  // scratch: `stamp` on the neighbours of one vertex
  std::int32_t stamp = 0;

  explicit Surface(const Mesh& mesh)
      : points(mesh.vertices),
        faces(mesh.faces),
        face_alive(mesh.faces.size(), 1),
        around(mesh.vertices.size()),
        vertex_alive(mesh.vertices.size(), 1),
        mark(mesh.vertices.size(), 0) {
    for (std::size_t f = 0; f < faces.size(); ++f)
      for (std::int32_t c : faces[f]) around[c].push_back(static_cast<std::int32_t>(f));
  }
};

// How far `moved` lies off the planes of the faces round it (`around`) once it sits on `kept`
// (the faces holding both vanish), or infinity when one of them would fold over or lose its area.
// Stops as soon as the answer exceeds `limit`.
double deviation(const std::vector<Vec3>& points, const std::vector<Tri>& faces,
                 std::span<const std::int32_t> around, std::int32_t moved, std::int32_t kept,
                 double limit, const std::vector<Vec3>* normals = nullptr) {
  const double inf = std::numeric_limits<double>::infinity();
  const Vec3& from = points[moved];
  const Vec3& to = points[kept];
  double worst = 0.0;
  for (std::int32_t f : around) {
    const Tri& t = faces[f];
    if (holds(t, kept)) continue;
    const Vec3 &a0 = points[t[0]], &b0 = points[t[1]], &c0 = points[t[2]];
    const Vec3& a1 = t[0] == moved ? to : a0;
    const Vec3& b1 = t[1] == moved ? to : b0;
    const Vec3& c1 = t[2] == moved ? to : c0;
    const Vec3 before = normals ? (*normals)[f] : vec_cross(vec_sub(b0, a0), vec_sub(c0, a0));
    const Vec3 after = vec_cross(vec_sub(b1, a1), vec_sub(c1, a1));
    const double length = vec_dot(after, after);
    if (length == 0.0) return inf;
    if (vec_dot(before, before) > 0.0 && vec_dot(before, after) <= 0.0) return inf;
    // Zero for a vertex inside a flat region or on a straight crease.
    worst = std::max(worst, std::abs(vec_dot(after, vec_sub(from, a1))) / std::sqrt(length));
    if (!(worst <= limit)) return worst;
  }
  return worst;
}

// Whether some collapse passes the tolerance on the mesh as it stands. When none does, none
// ever will: each collapse is judged on the surface the ones before it left.
bool any_collapse_within(const Mesh& mesh, double tolerance) {
  const std::vector<Vec3>& v = mesh.vertices;
  const std::vector<Tri>& f = mesh.faces;
  // Faces round each vertex, as a compressed table.
  std::vector<std::int32_t> start(v.size() + 1, 0);
  for (const Tri& t : f)
    for (std::int32_t c : t) ++start[c + 1];
  for (std::size_t i = 0; i < v.size(); ++i) start[i + 1] += start[i];
  std::vector<std::int32_t> around(static_cast<std::size_t>(start.back()));
  std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < f.size(); ++i)
    for (std::int32_t c : f[i]) around[fill[c]++] = static_cast<std::int32_t>(i);
  std::vector<Vec3> normals(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) {
    const Vec3 &a = v[f[i][0]], &b = v[f[i][1]], &c = v[f[i][2]];
    normals[i] = vec_cross(vec_sub(b, a), vec_sub(c, a));
  }
  const auto round = [&](std::int32_t c) {
    return std::span<const std::int32_t>(around.data() + start[c], around.data() + start[c + 1]);
  };
  for (const Tri& t : f) {
    for (int k = 0; k < 3; ++k) {
      // Each edge of a closed surface runs both ways: take it once, from its lower end.
      const std::int32_t a = t[k], b = t[(k + 1) % 3];
      if (a < b && (deviation(v, f, round(a), a, b, tolerance, &normals) <= tolerance ||
                    deviation(v, f, round(b), b, a, tolerance, &normals) <= tolerance)) {
        return true;
      }
    }
  }
  return false;
}

// The two faces on edge moved-kept, when moving `moved` onto `kept` keeps the surface a closed
// manifold: those two are the only faces holding both ends, their third corners the only
// common neighbours of the ends, and the third corners do not span a face with each end (the
// surface would fold flat, as a tetrahedron does).
bool collapsible(Surface& s, std::int32_t moved, std::int32_t kept, std::int32_t& f1,
                 std::int32_t& f2) {
  f1 = f2 = -1;
  std::int32_t a = -1, b = -1;
  for (std::int32_t f : s.around[moved]) {
    const Tri& t = s.faces[f];
    if (!holds(t, kept)) continue;
    const std::int32_t third = t[0] != moved && t[0] != kept   ? t[0]
                               : t[1] != moved && t[1] != kept ? t[1]
                                                               : t[2];
    if (f1 < 0) {
      f1 = f, a = third;
    } else if (f2 < 0) {
      f2 = f, b = third;
    } else {
      return false;
    }
  }
  if (f2 < 0 || a == b) return false;
  ++s.stamp;
  for (std::int32_t f : s.around[kept])
    for (std::int32_t c : s.faces[f]) s.mark[c] = s.stamp;
  bool ab_by_moved = false;
  for (std::int32_t f : s.around[moved]) {
    const Tri& t = s.faces[f];
    for (std::int32_t c : t)
      if (c != moved && c != kept && s.mark[c] == s.stamp && c != a && c != b) return false;
    ab_by_moved = ab_by_moved || (holds(t, a) && holds(t, b));
  }
  if (!ab_by_moved) return true;
  for (std::int32_t f : s.around[kept]) {
    const Tri& t = s.faces[f];
    if (holds(t, a) && holds(t, b) && !holds(t, moved)) return false;
  }
  return true;
}

void drop_face(Surface& s, std::int32_t f, std::int32_t skip) {
  s.face_alive[f] = 0;
  for (std::int32_t c : s.faces[f]) {
    if (c == skip) continue;
    auto& list = s.around[c];
    const auto it = std::find(list.begin(), list.end(), f);
    if (it != list.end()) {
      *it = list.back();
      list.pop_back();
    }
  }
}

// Moves `moved` onto `kept`: the two faces on their edge go, the others round `moved` take
// `kept` instead.
void collapse(Surface& s, std::int32_t moved, std::int32_t kept, std::int32_t f1, std::int32_t f2) {
  drop_face(s, f1, moved);
  drop_face(s, f2, moved);
  for (std::int32_t f : s.around[moved]) {
    if (!s.face_alive[f]) continue;
    for (std::int32_t& c : s.faces[f])
      if (c == moved) c = kept;
    s.around[kept].push_back(f);
  }
  s.around[moved].clear();
  s.vertex_alive[moved] = 0;
}

// Greedy collapses, shortest edge first (collapses move no vertex, so lengths stay). An edge
// is judged when it comes up, and queued again when the faces round either end change. Only
// edges shorter than `longest` are considered; vertices whose faces change are flagged in
// `changed` when it is given.
void simplify_surface(Surface& s, double tolerance,
                      double longest = std::numeric_limits<double>::infinity(),
                      std::vector<char>* changed = nullptr) {
  using Entry = std::tuple<double, std::int32_t, std::int32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  std::unordered_set<std::uint64_t> queued;
  const auto push = [&](std::int32_t a, std::int32_t b) {
    if (a > b) std::swap(a, b);
    const std::uint64_t key = (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint32_t>(b);
    if (!queued.insert(key).second) return;
    const Vec3 d = vec_sub(s.points[a], s.points[b]);
    const double length = vec_dot(d, d);
    if (!(length < longest * longest)) return;
    queue.emplace(length, a, b);
  };
  queued.reserve(s.faces.size() * 2);
  for (const Tri& t : s.faces)
    for (int k = 0; k < 3; ++k)
      if (t[k] < t[(k + 1) % 3]) push(t[k], t[(k + 1) % 3]);
  std::vector<std::int32_t> touched;
  while (!queue.empty()) {
    const auto [length, a, b] = queue.top();
    queue.pop();
    queued.erase((static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint32_t>(b));
    // An edge only goes with one of its ends.
    if (!s.vertex_alive[a] || !s.vertex_alive[b]) continue;
    const double move_a = deviation(s.points, s.faces, s.around[a], a, b, tolerance);
    const double move_b = deviation(s.points, s.faces, s.around[b], b, a, tolerance);
    if (!(std::min(move_a, move_b) <= tolerance)) continue;
    const std::int32_t moved = move_a <= move_b ? a : b, kept = moved == a ? b : a;
    std::int32_t f1 = -1, f2 = -1;
    if (!collapsible(s, moved, kept, f1, f2)) continue;
    // Every vertex whose faces change: the kept end and the neighbours of the moved one.
    touched.clear();
    for (std::int32_t f : s.around[moved])
      for (std::int32_t c : s.faces[f])
        if (c != moved) touched.push_back(c);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    collapse(s, moved, kept, f1, f2);
    if (changed) {
      for (std::int32_t v : touched) (*changed)[v] = 1;
    }
    for (std::int32_t v : touched)
      for (std::int32_t f : s.around[v])
        for (std::int32_t c : s.faces[f])
          if (c != v) push(v, c);
  }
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

namespace solid_detail {

std::vector<Tri> collapse_short_edges(const std::vector<Vec3>& coords,
                                      const std::vector<Tri>& faces, double tolerance,
                                      std::vector<char>& changed) {
  if (!(tolerance > 0.0)) return faces;
  // Most results have no such edge: look before building anything.
  const bool any = std::any_of(faces.begin(), faces.end(), [&](const Tri& t) {
    for (int k = 0; k < 3; ++k) {
      const Vec3 d = vec_sub(coords[t[k]], coords[t[(k + 1) % 3]]);
      if (vec_dot(d, d) < tolerance * tolerance) return true;
    }
    return false;
  });
  if (!any) return faces;
  Surface surface(Mesh{coords, faces});
  simplify_surface(surface, tolerance, tolerance, &changed);
  std::vector<Tri> out;
  out.reserve(faces.size());
  for (std::size_t f = 0; f < surface.faces.size(); ++f) {
    if (surface.face_alive[f]) out.push_back(surface.faces[f]);
  }
  return out;
}

}  // namespace solid_detail

Solid Solid::simplify(double tolerance) const {
  if (is_empty() || !(tolerance >= 0.0)) return *this;
  const Mesh& rounded = state_->rounded;
  try {
    if (!any_collapse_within(rounded, tolerance)) {
      // Nothing to collapse: the result is this solid. When its faces use the vertices in order
      // (as a rebuilt solid numbers them), that is this solid with its path counts cleared.
      if (vertices_in_first_use_order(rounded) &&
          !solid_detail::has_degenerate_face(rounded.vertices, rounded.faces)) {
        auto state = std::make_shared<State>(*state_);
        state->corefinements = 0;
        state->retries = 0;
        return Solid(state);
      }
      return solid_detail::solid_of_doubles(
          rounded.vertices, rounded.faces,
          {state_->tolerance, state_->fallbacks, {}, solid_detail::Check::Trusted});
    }
    Surface surface(rounded);
    std::vector<char> changed(surface.points.size(), 0);
    simplify_surface(surface, tolerance, std::numeric_limits<double>::infinity(), &changed);
    std::vector<std::int32_t> id(surface.points.size(), -1);
    std::vector<Vec3> points;
    std::vector<char> moved;
    for (std::size_t v = 0; v < surface.points.size(); ++v) {
      if (!surface.vertex_alive[v]) continue;
      id[v] = static_cast<std::int32_t>(points.size());
      points.push_back(surface.points[v]);
      moved.push_back(changed[v]);
    }
    std::vector<Tri> faces;
    for (std::size_t f = 0; f < surface.faces.size(); ++f) {
      if (!surface.face_alive[f]) continue;
      const Tri& t = surface.faces[f];
      faces.push_back({id[t[0]], id[t[1]], id[t[2]]});
    }
    try {
      // Faces that kept their corners kept their places: where this solid's faces were found
      // apart, only the faces round a collapse can cross.
      const bool clear = state_->crossing.get() == CrossingCheck::Clear;
      return solid_detail::solid_of_doubles(
          points, std::move(faces),
          {state_->tolerance,
           state_->fallbacks,
           {},
           clear ? solid_detail::Check::Moved : solid_detail::Check::All},
          clear ? std::move(moved) : std::vector<char>{});
    } catch (const solid_detail::Failure&) {
      // A collapse that lets faces cross elsewhere is not a simplification: keep the solid.
      auto state = std::make_shared<State>(*state_);
      state->corefinements = 0;
      state->retries = 0;
      return Solid(state);
    }
  } catch (const solid_detail::Failure& failure) {
    throw RuntimeError("Simplification of a solid failed: " + failure.reason);
  } catch (const std::bad_alloc&) {
    throw MemoryError("Simplification of a solid failed: out of memory.");
  }
}

}  // namespace brilled
