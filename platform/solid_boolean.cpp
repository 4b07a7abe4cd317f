// Booleans of solids: exact corefinement on the solids' doubles, our own selection of faces
// over a corefinement where the library refuses a result that touches itself, and retries on
// inputs snapped to a grid; batch unions exact from end to end (a balanced pairwise tree where
// that fails), and trims by a plane. Every result is rounded to doubles, settled and checked for
// crossing faces.

#include <CGAL/AABB_face_graph_triangle_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Polygon_mesh_processing/Non_manifold_feature_map.h>
#include <CGAL/Polygon_mesh_processing/connected_components.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/boost/graph/helpers.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <new>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "platform/errors.hpp"
#include "platform/interrupt.hpp"
#include "platform/solid_cgal.hpp"
#include "platform/solid_guard.hpp"
#include "platform/solid_repair.hpp"

namespace brilled {

namespace PMP = CGAL::Polygon_mesh_processing;
using solid_detail::Check;
using solid_detail::Failure;
using solid_detail::Formed;

namespace {

// How much the volume may change when a surface whose faces cross is untangled: by slivers
// as wide as a rounding, relative to the whole.
constexpr double SELF_UNION_VOLUME_CHANGE = 1e-4;

// A boolean's result that rounding made cross is untangled by the library only up to this many
// faces. Beyond it the untangling has not been seen to answer (none of those met on 2 000 soak
// plates, from 22 000 to 101 000 faces, each 3 to 25 s spent before the next try), while the
// results it mended held at most 1 500 faces.
constexpr std::size_t SELF_UNION_MAX_FACES = 20000;

// Up to this many layers of members whose boxes are apart, a batch union corefines layer after
// layer; beyond, it goes by halves of space.
constexpr std::size_t UNION_LAYERS = 4;

// Exact coordinates longer than this many bits (numerator and denominator) are rounded to
// doubles before a union goes on with them. One corefinement of doubles gives some 400; a
// sign's unions stay under 750, while a chain of overlapping pieces six levels deep reaches
// thousands, where a single step takes minutes.
constexpr std::size_t SETTLE_BITS = 1024;

enum class Op { Union = 0, Difference = 1, Intersection = 2 };

// The box that holds both.
Box3 joined(const Box3& a, const Box3& b) {
  Box3 out;
  for (int i = 0; i < 3; ++i) {
    out.min[i] = std::min(a.min[i], b.min[i]);
    out.max[i] = std::max(a.max[i], b.max[i]);
  }
  return out;
}

// Solids whose boxes are apart: their union is both meshes side by side.
Solid gathered(const std::vector<Solid>& parts) {
  auto state = std::make_shared<Solid::State>();
  const double inf = std::numeric_limits<double>::infinity();
  state->box = {{inf, inf, inf}, {-inf, -inf, -inf}};
  bool clear = true;
  for (const Solid& part : parts) {
    const Solid::State& s = part.state();
    const auto offset = static_cast<std::int32_t>(state->rounded.vertices.size());
    state->rounded.vertices.insert(state->rounded.vertices.end(), s.rounded.vertices.begin(),
                                   s.rounded.vertices.end());
    for (const Tri& t : s.rounded.faces) {
      state->rounded.faces.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
    }
    state->box = joined(state->box, s.box);
    state->volume += s.volume;
    state->tolerance = std::max(state->tolerance, s.tolerance);
    state->fallbacks += s.fallbacks;
    state->corefinements += s.corefinements;
    state->retries += s.retries;
    clear = clear && (part.is_empty() || s.crossing.get() == CrossingCheck::Clear);
  }
  if (clear) state->crossing.set(CrossingCheck::Clear);
  // Parts may touch each other (bodies of one solid put back together).
  std::vector<Vec3> sorted = state->rounded.vertices;
  std::sort(sorted.begin(), sorted.end());
  state->touching = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  return Solid(state);
}

Solid with_bookkeeping(const Solid& solid, double tolerance, std::size_t fallbacks) {
  if (solid.tolerance() >= tolerance && solid.fallback_count() == fallbacks) return solid;
  auto state = std::make_shared<Solid::State>(solid.state());
  state->tolerance = std::max(state->tolerance, tolerance);
  state->fallbacks = fallbacks;
  return Solid(state);
}

// Lets a long corefinement answer the user's break between its steps.
struct InterruptibleVisitor : PMP::Corefinement::Default_visitor<ExactMesh> {
  void progress_filtering_intersections(double) const { throw_if_interrupted(); }
  void edge_face_intersections_step() const { throw_if_interrupted(); }
  void intersection_of_coplanar_faces_step() const { throw_if_interrupted(); }
  void triangulating_faces_step() const { throw_if_interrupted(); }
};

template <class NP1, class NP2>
bool corefined(Op op, ExactMesh& a, ExactMesh& b, ExactMesh& out, const NP1& np1, const NP2& np2) {
  switch (op) {
    case Op::Union:
      return PMP::corefine_and_compute_union(a, b, out, np1, np2);
    case Op::Difference:
      return PMP::corefine_and_compute_difference(a, b, out, np1, np2);
    case Op::Intersection:
      return PMP::corefine_and_compute_intersection(a, b, out, np1, np2);
  }
  return false;
}

bool corefined(Op op, ExactMesh& a, ExactMesh& b, ExactMesh& out) {
  InterruptibleVisitor visitor;
  return corefined(op, a, b, out, CGAL::parameters::visitor(visitor),
                   CGAL::parameters::default_values());
}

// A mesh as bytes for the way back from a child process, and back again.
std::string mesh_bytes(const Mesh& mesh) {
  std::string out;
  const std::uint64_t n = mesh.vertices.size(), m = mesh.faces.size();
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out.append(reinterpret_cast<const char*>(&m), sizeof m);
  out.append(reinterpret_cast<const char*>(mesh.vertices.data()), n * sizeof(Vec3));
  out.append(reinterpret_cast<const char*>(mesh.faces.data()), m * sizeof(Tri));
  return out;
}

std::optional<Mesh> mesh_of_bytes(const std::string& bytes) {
  std::uint64_t n = 0, m = 0;
  if (bytes.size() < sizeof n + sizeof m) return std::nullopt;
  std::memcpy(&n, bytes.data(), sizeof n);
  std::memcpy(&m, bytes.data() + sizeof n, sizeof m);
  if (bytes.size() != sizeof n + sizeof m + n * sizeof(Vec3) + m * sizeof(Tri)) return std::nullopt;
  Mesh mesh;
  mesh.vertices.resize(n);
  mesh.faces.resize(m);
  std::memcpy(mesh.vertices.data(), bytes.data() + sizeof n + sizeof m, n * sizeof(Vec3));
  std::memcpy(mesh.faces.data(), bytes.data() + sizeof n + sizeof m + n * sizeof(Vec3),
              m * sizeof(Tri));
  for (const Tri& t : mesh.faces) {
    for (std::int32_t v : t) {
      if (v < 0 || static_cast<std::uint64_t>(v) >= n) return std::nullopt;
    }
  }
  return mesh;
}

// Appends and reads plain values and strings for the way back from a child process.
template <class T>
void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
bool take(const std::string& in, std::size_t& at, T& value) {
  if (in.size() < at + sizeof value) return false;
  std::memcpy(&value, in.data() + at, sizeof value);
  at += sizeof value;
  return true;
}

// The solid `make` forms, formed in a child process: a crash of the library there becomes a
// failure that the snapped retries take up, not the end of the engine. A Failure thrown there
// comes back as the same Failure.
Solid solid_in_child(const std::function<Solid()>& make, std::size_t faces) {
  const auto form = [&]() -> std::string {
    std::string out;
    try {
      const Solid solid = make();
      const Solid::State& s = solid.state();
      out.push_back('S');
      put(out, s.tolerance);
      put(out, static_cast<std::uint64_t>(s.fallbacks));
      put(out, static_cast<std::uint64_t>(s.corefinements));
      put(out, static_cast<std::uint64_t>(s.retries));
      out += mesh_bytes(s.rounded);
    } catch (const Failure& failure) {
      out.push_back('F');
      put(out, static_cast<std::uint8_t>(failure.rounding));
      put(out, static_cast<std::uint64_t>(failure.reason.size()));
      out += failure.reason;
      if (failure.crossing) out += mesh_bytes(*failure.crossing);
    }
    return out;
  };
  const long budget = solid_detail::child_cpu_seconds(faces);
  const solid_detail::ChildAnswer answer = solid_detail::in_child(form, budget);
  // A try that spends a small budget has met a step of the library that never ends (seen on a
  // few hundred faces), which a snapped try may not meet. One that spends a large budget may
  // only need longer: the tries after it, on the same surfaces snapped or clustered, would each
  // spend it again, so the boolean ends there; a batch union may still pair its members
  // otherwise, but not after the capped budget.
  if (answer.over_budget && budget >= solid_detail::CHILD_FINAL_SECONDS) {
    Failure failure{"the geometry library did not finish within its processor time for " +
                        std::to_string(faces) + " faces.",
                    budget < solid_detail::CHILD_CPU_SECONDS};
    failure.spent = true;
    throw failure;
  }
  if (!answer.bytes || answer.bytes->empty()) {
    Failure failure{"the geometry library stopped while forming the result.", true};
    if (answer.over_budget) failure.stopped_seconds = budget;
    throw failure;
  }
  const std::string& in = *answer.bytes;
  std::size_t at = 1;
  if (in[0] == 'S') {
    Formed formed;
    std::uint64_t fallbacks = 0, corefinements = 0, retries = 0;
    if (take(in, at, formed.tolerance) && take(in, at, fallbacks) && take(in, at, corefinements) &&
        take(in, at, retries)) {
      if (const std::optional<Mesh> mesh = mesh_of_bytes(in.substr(at))) {
        formed.fallbacks = fallbacks;
        formed.paths = {corefinements, retries};
        formed.check = Check::Trusted;
        return solid_detail::solid_of_doubles(mesh->vertices, mesh->faces, formed);
      }
    }
  } else if (in[0] == 'F') {
    std::uint8_t rounding = 0;
    std::uint64_t length = 0;
    if (take(in, at, rounding) && take(in, at, length) && in.size() >= at + length) {
      Failure failure{in.substr(at, length), rounding != 0};
      at += length;
      if (at < in.size()) {
        if (std::optional<Mesh> mesh = mesh_of_bytes(in.substr(at))) {
          failure.crossing = std::make_shared<const Mesh>(std::move(*mesh));
        }
      }
      throw failure;
    }
  }
  throw Failure{"the geometry library stopped while forming the result.", true};
}

// A surface whose faces cross, rounded to doubles, as the surface of its union with itself:
// the crossings become curves of the surface and the patches inside go. The library's step
// for it is experimental and can crash on tangled input, so it runs in a child process.
// nullopt when it cannot untangle the surface, or the rounding of its answer crosses again;
// with `rounding_only` (a boolean's result that rounding spoiled) also when the answer's volume
// is not the surface's own.
std::optional<Solid> self_united(const Mesh& surface, const Formed& formed, bool rounding_only) {
  const auto untangle = [&]() -> std::string {
    ExactMesh mesh;
    mesh.reserve(surface.vertices.size(), surface.faces.size() * 3 / 2, surface.faces.size());
    for (const Vec3& p : surface.vertices) mesh.add_vertex(ExactPoint(p[0], p[1], p[2]));
    for (const Tri& t : surface.faces) {
      if (mesh.add_face(ExactMesh::Vertex_index(t[0]), ExactMesh::Vertex_index(t[1]),
                        ExactMesh::Vertex_index(t[2])) == ExactMesh::null_face()) {
        return {};
      }
    }
    if (!PMP::experimental::autorefine_and_remove_self_intersections(mesh)) return {};
    if (mesh.has_garbage()) mesh.collect_garbage();
    if (!CGAL::is_closed(mesh)) return {};
    Mesh rounded;
    solid_detail::read_out(mesh, rounded.vertices, rounded.faces,
                           [](const ExactPoint& p) { return solid_detail::nearest_doubles(p); });
    return mesh_bytes(rounded);
  };
  const std::optional<std::string> answer =
      solid_detail::in_child(untangle, solid_detail::child_cpu_seconds(surface.faces.size())).bytes;
  if (!answer) return std::nullopt;
  const std::optional<Mesh> united = mesh_of_bytes(*answer);
  if (!united) return std::nullopt;
  std::optional<Solid> solid;
  try {
    solid = solid_detail::solid_of_doubles(united->vertices, united->faces, formed);
  } catch (const Failure&) {
    return std::nullopt;
  }
  // Untangling faces that only rounding made cross changes the volume by slivers. The library's
  // step has been seen to answer such a surface with a closed scrap of almost nothing: that
  // answer is no answer. (A model whose shells overlap loses their overlap, rightly.)
  if (!rounding_only) return solid;
  const double before = solid_detail::mesh_volume(surface), after = solid->volume();
  if (!(std::abs(after - before) <=
        SELF_UNION_VOLUME_CHANGE * std::max(std::abs(before), std::abs(after)))) {
    return std::nullopt;
  }
  return solid;
}

// The solid with its vertices within its tolerance of the plane dot(normal, p) = d moved onto
// it (exactly, for a plane across an axis); the solid itself when none is, or when the move
// would make faces cross.
Solid flattened(const Solid& solid, const Vec3& normal, double d) {
  const Solid::State& s = solid.state();
  const double nn = vec_dot(normal, normal);
  const double reach = s.tolerance * std::sqrt(nn);
  int axis = -1;
  for (int i = 0; i < 3; ++i) {
    if (normal[(i + 1) % 3] == 0.0 && normal[(i + 2) % 3] == 0.0) axis = i;
  }
  std::vector<Vec3> points = s.rounded.vertices;
  std::vector<char> moved(points.size(), 0);
  bool any = false;
  for (std::size_t v = 0; v < points.size(); ++v) {
    Vec3& p = points[v];
    const double gap = vec_dot(normal, p) - d;
    if (gap == 0.0 || !(std::abs(gap) <= reach)) continue;
    if (axis >= 0) {
      p[axis] = d / normal[axis];
    } else {
      p = vec_sub(p, vec_scale(normal, gap / nn));
    }
    moved[v] = 1;
    any = true;
  }
  if (!any) return solid;
  try {
    Formed formed{s.tolerance, s.fallbacks, {s.corefinements, s.retries}, Check::Moved};
    return solid_detail::solid_of_doubles(points, s.rounded.faces, formed, std::move(moved));
  } catch (const Failure&) {
    return solid;
  }
}

// The solid as a boolean may take it: as it is when no faces cross (checked once per solid),
// else mended as a formed result is. Models written with few digits cross themselves by more
// than a rounding's width, so inputs snap apart by up to 1e-5 of their size. Raises the
// sentence of an input whose faces truly cross.
Solid usable(const Solid& solid) {
  const Solid::State& s = solid.state();
  if (s.crossing.get() == CrossingCheck::Unknown) {
    const bool crossing =
        !solid_detail::crossing_faces(s.rounded.vertices, s.rounded.faces, {}).empty();
    s.crossing.set(crossing ? CrossingCheck::Crossing : CrossingCheck::Clear);
  }
  if (s.crossing.get() == CrossingCheck::Clear) return solid;
  try {
    double scale = 0.0;
    for (int i = 0; i < 3; ++i) {
      scale = std::max({scale, std::abs(s.box.min[i]), std::abs(s.box.max[i])});
    }
    // Snaps first stay within what the float32 output can tell apart, so that a corner of
    // the source (a plate's rim under a feature's flush wall) keeps its place as written.
    // Slivers thinner than that (a corner of a T-junction a rounding past the edge it meets,
    // left where a feature's wall stands flush with the plate's side) give their longest edge
    // to the neighbour across it, which is split at their third corner. Only then do corners
    // snap apart by up to 1e-5 of the size.
    const double thinnest = std::max(s.tolerance, 16.0 * float32_spacing(scale));
    const std::optional<std::vector<Tri>> flipped =
        solid_detail::collapse_degenerate_faces(s.rounded.vertices, s.rounded.faces, thinnest);
    for (const double limit : {thinnest, std::max(s.tolerance, 1e-5 * scale)}) {
      Formed formed{s.tolerance, s.fallbacks, {s.corefinements, s.retries}, Check::All};
      formed.snap_limit = limit;
      try {
        return solid_detail::solid_of_doubles(s.rounded.vertices, s.rounded.faces, formed);
      } catch (const Failure&) {
      }
      if (flipped) {
        try {
          return solid_detail::solid_of_doubles(s.rounded.vertices, *flipped, formed);
        } catch (const Failure&) {
        }
      }
    }
  } catch (const Failure&) {
  }
  // Faces that cross by more: the input is its union with itself.
  Formed formed{s.tolerance, s.fallbacks, {s.corefinements, s.retries}, Check::All};
  try {
    if (std::optional<Solid> united = self_united(s.rounded, formed, false)) return *united;
  } catch (const Failure&) {
  }
  throw Failure{"an input solid intersects itself."};
}

// The bodies (edge-connected parts) of a solid, each a solid of its own.
std::vector<Solid> bodies_of(const Solid& solid) {
  const Solid::State& s = solid.state();
  const std::vector<Tri>& faces = s.rounded.faces;
  const std::vector<std::vector<int>> groups = solid_detail::edge_bodies(faces);
  if (groups.size() <= 1) return {solid};
  std::vector<Solid> bodies;
  std::vector<int> id(s.rounded.vertices.size(), -1);
  const bool clear = s.crossing.get() == CrossingCheck::Clear;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<Vec3> points;
    std::vector<Tri> body_faces;
    for (int f : groups[g]) {
      Tri t{};
      for (int k = 0; k < 3; ++k) {
        const int v = faces[f][k];
        if (id[v] < 0) {
          id[v] = static_cast<int>(points.size());
          points.push_back(s.rounded.vertices[v]);
        }
        t[k] = id[v];
      }
      body_faces.push_back(t);
    }
    for (int f : groups[g]) {
      for (int v : faces[f]) id[v] = -1;
    }
    bodies.push_back(solid_detail::solid_of_doubles(
        points, std::move(body_faces),
        {s.tolerance, g == 0 ? s.fallbacks : 0, {}, clear ? Check::Trusted : Check::None}));
  }
  return bodies;
}

solid_detail::PathCounts paths_of(const Solid& a, const Solid& b) {
  return {a.state().corefinements + b.state().corefinements, a.state().retries + b.state().retries};
}

// Which try of a boolean this is: on the inputs as they are, on snapped inputs, then on both
// again with the corners that cross once rounded allowed to meet (`Formed::cluster`), and last
// with the result's vertices welded within a few roundings only (`Formed::fine_weld`).
enum class Attempt { First, Snapped, Clustered, FineWeld };

Formed formed_of(const Solid& a, const Solid& b, Attempt attempt, std::size_t extra_fallbacks) {
  Formed formed;
  formed.tolerance = std::max(a.tolerance(), b.tolerance());
  formed.fallbacks = a.fallback_count() + b.fallback_count() + extra_fallbacks;
  formed.paths = paths_of(a, b);
  ++formed.paths.corefinements;
  if (attempt != Attempt::First) ++formed.paths.retries;
  formed.cluster = attempt == Attempt::Clustered || attempt == Attempt::FineWeld;
  formed.fine_weld = attempt == Attempt::FineWeld;
  return formed;
}

using CutMap = ExactMesh::Property_map<ExactMesh::Edge_index, bool>;

Solid selection_of(const Solid& a, const Solid& b, ExactMesh& ma, CutMap ca, ExactMesh& mb,
                   CutMap cb, Op op, Attempt attempt);

// The boolean by the library's corefinement. Where the library refuses the result (one that
// would touch itself along an edge or at a vertex), our own selection of faces over the
// surfaces it corefined.
Solid corefined_solid(const Solid& a, const Solid& b, Op op, Attempt attempt) {
  ExactMesh ma = solid_detail::surface_mesh(a.state());
  ExactMesh mb = solid_detail::surface_mesh(b.state());
  auto ca = ma.add_property_map<ExactMesh::Edge_index, bool>("e:cut", false).first;
  auto cb = mb.add_property_map<ExactMesh::Edge_index, bool>("e:cut", false).first;
  ExactMesh out;
  InterruptibleVisitor visitor;
  // Corefinement can report success with a broken mesh where the result pinches at a
  // vertex; such a result goes the other way too.
  const bool formed =
      corefined(op, ma, mb, out, CGAL::parameters::visitor(visitor).edge_is_constrained_map(ca),
                CGAL::parameters::edge_is_constrained_map(cb));
  if (formed && CGAL::is_valid_polygon_mesh(out)) {
    if (out.has_garbage()) out.collect_garbage();
    if (CGAL::is_closed(out)) {
      // Vertices the splits left inside flat faces would only be rounded into slivers.
      if (std::optional<ExactMesh> merged = solid_detail::merged_flat_regions(out)) {
        out = std::move(*merged);
      }
      return solid_detail::solid_of_mesh(out, formed_of(a, b, attempt, 0));
    }
  }
  // As in a child process, a stop of the library in the selection is a failure the retries
  // take up.
  try {
    return selection_of(a, b, ma, ca, mb, cb, op, attempt);
  } catch (const CGAL::Failure_exception&) {
    throw Failure{"the geometry library stopped while forming the result.", true};
  }
}

// The solid with the sheets that touch each other (vertices at one point) moved apart, each
// copy of a shared point a few roundings into its own umbrella: corefinement cannot take
// surfaces that touch themselves. The weld of the result puts them back together.
Solid separated(const Solid& solid) {
  const Solid::State& s = solid.state();
  if (!s.touching) return solid;
  const std::vector<Vec3>& v = s.rounded.vertices;
  std::vector<std::size_t> order(v.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t i, std::size_t j) { return v[i] != v[j] ? v[i] < v[j] : i < j; });
  std::vector<char> shared(v.size(), 0);
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (v[order[k]] == v[order[k - 1]]) shared[order[k]] = shared[order[k - 1]] = 1;
  }
  // Into the umbrella: against the area-weighted normal of the faces round the copy.
  std::vector<Vec3> normal(v.size(), Vec3{0.0, 0.0, 0.0});
  for (const Tri& t : s.rounded.faces) {
    const Vec3 n = vec_cross(vec_sub(v[t[1]], v[t[0]]), vec_sub(v[t[2]], v[t[0]]));
    for (std::int32_t c : t) {
      if (shared[c]) normal[c] = vec_add(normal[c], n);
    }
  }
  double scale = 0.0;
  for (int i = 0; i < 3; ++i) {
    scale = std::max({scale, std::abs(s.box.min[i]), std::abs(s.box.max[i])});
  }
  const double step = 0.25e-12 * std::max(scale, 1e-300);
  std::vector<Vec3> points = v;
  std::vector<char> moved(v.size(), 0);
  for (std::size_t c = 0; c < v.size(); ++c) {
    const double length = std::sqrt(vec_dot(normal[c], normal[c]));
    if (!shared[c] || !(length > 0.0)) continue;
    points[c] = vec_sub(points[c], vec_scale(normal[c], step / length));
    moved[c] = 1;
  }
  // Checked where it moved; a crossing there leaves the solid as it was.
  std::vector<char> suspect(s.rounded.faces.size(), 0);
  for (std::size_t f = 0; f < suspect.size(); ++f) {
    for (std::int32_t c : s.rounded.faces[f]) suspect[f] = suspect[f] || moved[c];
  }
  if (!solid_detail::crossing_faces(points, s.rounded.faces, suspect).empty()) return solid;
  Formed formed{s.tolerance, s.fallbacks, {s.corefinements, s.retries}, Check::Trusted};
  return solid_detail::solid_of_doubles(points, s.rounded.faces, formed);
}

// The boolean by our own selection of faces over a corefinement of the two surfaces (see
// `selection_of`), for inputs whose sheets touch.
Solid selected_solid(const Solid& touching_a, const Solid& touching_b, Op op, Attempt attempt,
                     bool separate) {
  const Solid a = separate ? separated(touching_a) : touching_a;
  const Solid b = separate ? separated(touching_b) : touching_b;
  ExactMesh ma = solid_detail::surface_mesh(a.state());
  ExactMesh mb = solid_detail::surface_mesh(b.state());
  auto ca = ma.add_property_map<ExactMesh::Edge_index, bool>("e:cut", false).first;
  auto cb = mb.add_property_map<ExactMesh::Edge_index, bool>("e:cut", false).first;
  InterruptibleVisitor visitor;
  // Sheets of one input that touch (vertices at one point) are known to corefinement, so that
  // a curve through such a point cuts every sheet there alike.
  const PMP::Non_manifold_feature_map<ExactMesh> touch_a(ma, ma.points());
  const PMP::Non_manifold_feature_map<ExactMesh> touch_b(mb, mb.points());
  PMP::corefine(
      ma, mb,
      CGAL::parameters::edge_is_constrained_map(ca).visitor(visitor).non_manifold_feature_map(
          touch_a),
      CGAL::parameters::edge_is_constrained_map(cb).non_manifold_feature_map(touch_b));
  return selection_of(a, b, ma, ca, mb, cb, op, attempt);
}

// The faces of two corefined surfaces that bound the boolean, `ca` and `cb` marking the edges
// on their intersection curves: faces come in patches bounded by the curves, and each patch
// lies wholly inside, outside or on the other surface. The selection may touch itself; the
// soup is split where it does.
Solid selection_of(const Solid& a, const Solid& b, ExactMesh& ma, CutMap ca, ExactMesh& mb,
                   CutMap cb, Op op, Attempt attempt) {
  using Face = ExactMesh::Face_index;
  using Edge = ExactMesh::Edge_index;
  using Primitive = CGAL::AABB_face_graph_triangle_primitive<ExactMesh>;
  using Tree = CGAL::AABB_tree<CGAL::AABB_traits<ExactKernel, Primitive>>;
  // Copies of an edge where sheets of one input touch are all on the curve when one is.
  const auto mark_copies = [](const ExactMesh& mesh, auto& cut) {
    using Key = std::pair<ExactPoint, ExactPoint>;
    const auto less = [](const Key& x, const Key& y) {
      const CGAL::Comparison_result c = CGAL::compare_xyz(x.first, y.first);
      if (c != CGAL::EQUAL) return c == CGAL::SMALLER;
      return CGAL::compare_xyz(x.second, y.second) == CGAL::SMALLER;
    };
    const auto key = [&](Edge e) {
      ExactPoint p = mesh.point(mesh.vertex(e, 0)), q = mesh.point(mesh.vertex(e, 1));
      if (CGAL::compare_xyz(q, p) == CGAL::SMALLER) std::swap(p, q);
      return Key(p, q);
    };
    std::set<Key, decltype(less)> on(less);
    for (Edge e : mesh.edges()) {
      if (cut[e]) on.insert(key(e));
    }
    if (on.empty()) return;
    for (Edge e : mesh.edges()) {
      if (!cut[e] && on.count(key(e))) cut[e] = true;
    }
  };
  if (a.state().touching) mark_copies(ma, ca);
  if (b.state().touching) mark_copies(mb, cb);
  // Each patch's place against the other surface: inside, outside, or on it with the same or
  // the opposite orientation.
  enum Place { Inside, Outside, Same, Opposite };
  const auto places = [&](ExactMesh& mesh, const auto& cut, const ExactMesh& other) {
    std::vector<Place> out;
    auto map = mesh.add_property_map<Face, std::size_t>("f:patch", 0).first;
    const std::size_t count =
        PMP::connected_components(mesh, map, CGAL::parameters::edge_is_constrained_map(cut));
    Tree tree(faces(other).first, faces(other).second, other);
    const CGAL::Side_of_triangle_mesh<ExactMesh, ExactKernel> side(tree);
    out.assign(count, Outside);
    // Each patch is asked about one of its faces, all of which lie alike: the one with most
    // corners that are the inputs' own doubles, as the exact tests on a point the corefinement
    // made cost many times more.
    const auto plain_corners = [&](Face f) {
      int plain = 0;
      for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
        const auto& approx = mesh.point(v).approx();
        bool exact = true;
        for (int i = 0; i < 3; ++i) exact = exact && approx[i].inf() == approx[i].sup();
        plain += exact ? 1 : 0;
      }
      return plain;
    };
    std::vector<Face> asked(count);
    std::vector<int> found(count, -1);  // the asked face's plain corners; -1: none yet
    for (Face f : mesh.faces()) {
      const std::size_t p = map[f];
      if (found[p] == 3) continue;
      const int plain = plain_corners(f);
      if (plain > found[p]) {
        asked[p] = f;
        found[p] = plain;
      }
    }
    for (std::size_t p = 0; p < count; ++p) {
      if (found[p] < 0) continue;
      throw_if_interrupted();
      const auto h = mesh.halfedge(asked[p]);
      const ExactPoint& p0 = mesh.point(mesh.source(h));
      const ExactPoint& p1 = mesh.point(mesh.target(h));
      const ExactPoint& p2 = mesh.point(mesh.target(mesh.next(h)));
      const ExactPoint centre = CGAL::centroid(p0, p1, p2);
      // On the other surface (a face there holds the centre): the orientations tell. The ray
      // cast of the side test is not asked about points on the surface.
      const ExactKernel::Vector_3 n = CGAL::cross_product(p1 - p0, p2 - p0);
      // A face there that holds the centre itself: a point query, exact but cheap.
      std::optional<Place> on;
      if (const auto g = tree.any_intersected_primitive(centre)) {
        const auto k = other.halfedge(*g);
        const ExactPoint& q0 = other.point(other.source(k));
        const ExactPoint& q1 = other.point(other.target(k));
        const ExactPoint& q2 = other.point(other.target(other.next(k)));
        on = CGAL::is_positive(n * CGAL::cross_product(q1 - q0, q2 - q0)) ? Same : Opposite;
      }
      if (on) {
        out[p] = *on;
        continue;
      }
      const CGAL::Bounded_side where = side(centre);
      if (where == CGAL::ON_BOUNDARY) {
        throw Failure{"a face lies on the other surface but no face there holds it."};
      }
      out[p] = where == CGAL::ON_BOUNDED_SIDE ? Inside : Outside;
    }
    return std::make_pair(out, map);
  };
  const auto [place_a, patch_a] = places(ma, ca, mb);
  const auto [place_b, patch_b] = places(mb, cb, ma);
  const auto keep_a = [&](Place p) {
    switch (op) {
      case Op::Union:
        return p == Outside || p == Same;
      case Op::Intersection:
        return p == Inside || p == Same;
      case Op::Difference:
        return p == Outside || p == Opposite;
    }
    return false;
  };
  // B's faces on A's surface are never kept: A's copy stands for them where one is kept.
  const auto keep_b = [&](Place p) {
    switch (op) {
      case Op::Union:
        return p == Outside;
      case Op::Intersection:
        return p == Inside;
      case Op::Difference:
        return p == Inside;
    }
    return false;
  };
  // The kept faces as one soup, welded by exact position: the curves are shared by both
  // surfaces, and sheets that touch meet there too; the split that forms the solid parts the
  // sheets again.
  std::vector<ExactPoint> points;
  std::vector<Tri> out;
  std::map<ExactPoint, int, decltype([](const ExactPoint& x, const ExactPoint& y) {
             return CGAL::compare_xyz(x, y) == CGAL::SMALLER;
           })>
      welded;
  const auto add = [&](const ExactMesh& mesh, Face f, bool reverse) {
    Tri t{};
    int k = 0;
    for (auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
      const auto [it, inserted] = welded.emplace(mesh.point(v), static_cast<int>(points.size()));
      if (inserted) points.push_back(mesh.point(v));
      t[k++] = it->second;
    }
    if (reverse) std::swap(t[1], t[2]);
    out.push_back(t);
  };
  for (Face f : ma.faces()) {
    if (keep_a(place_a[patch_a[f]])) add(ma, f, false);
  }
  for (Face f : mb.faces()) {
    if (keep_b(place_b[patch_b[f]])) add(mb, f, op == Op::Difference);
  }
  return solid_detail::solid_of_arrays(points, std::move(out), formed_of(a, b, attempt, 1));
}

// The solid with its vertices on the grid of spacing `grid`, settled and checked: near-
// coincident points and faces of two inputs become coincident, which corefinement handles
// exactly. With `cluster`, corners that snapping made cross may meet (see `Formed::cluster`).
Solid snapped(const Solid& solid, double grid, bool cluster = false) {
  const Solid::State& s = solid.state();
  std::vector<Vec3> points = s.rounded.vertices;
  solid_detail::snap_to_grid(points, s.rounded.faces, grid);
  Formed formed;
  formed.tolerance = s.tolerance;
  formed.fallbacks = s.fallbacks;
  formed.paths = {s.corefinements, s.retries};
  formed.cluster = cluster;
  return solid_detail::solid_of_doubles(points, s.rounded.faces, formed);
}

const char* const LOST_VOLUME =
    "the result does not hold the volume its solids give, or lies outside them.";

// Whether a result's volume is one its operands allow: a union holds at least the larger and at
// most both, a difference at least the first less the second and at most the first, an
// intersection at most the smaller. A result that a rounding or a library fault emptied fails.
bool plausible_volume(double result, double a, double b, Op op) {
  const double slack = 1e-6 * (std::abs(a) + std::abs(b)) + 1e-12;
  switch (op) {
    case Op::Union:
      return result >= std::max(a, b) - slack && result <= a + b + slack;
    case Op::Difference:
      return result >= a - b - slack && result <= a + slack;
    case Op::Intersection:
      return result >= -slack && result <= std::min(a, b) + slack;
  }
  return false;
}

// Whether a result lies within the box its operands allow it (a union within both boxes, a
// difference within the first, an intersection within their overlap), `slack` wider on every
// side: a result that reaches out of it is the library's mistake, not geometry.
bool plausible_box(const Solid& result, const Box3& a, const Box3& b, Op op, double slack) {
  if (result.is_empty()) return true;
  Box3 allowed = a;
  for (int i = 0; i < 3; ++i) {
    if (op == Op::Union) {
      allowed.min[i] = std::min(a.min[i], b.min[i]);
      allowed.max[i] = std::max(a.max[i], b.max[i]);
    } else if (op == Op::Intersection) {
      allowed.min[i] = std::max(a.min[i], b.min[i]);
      allowed.max[i] = std::min(a.max[i], b.max[i]);
    }
  }
  const Box3 box = result.bounding_box();
  for (int i = 0; i < 3; ++i) {
    if (box.min[i] < allowed.min[i] - slack || box.max[i] > allowed.max[i] + slack) return false;
  }
  return true;
}

// How far the repairs of a rounded result may move a corner from where its operands put it:
// twice the larger of the tolerance and 16 float32 steps at the boxes' scale (the coarsest
// grid the repairs snap to).
double repair_reach(double tolerance, std::initializer_list<Box3> boxes) {
  double scale = 0.0;
  for (const Box3& box : boxes) {
    for (int i = 0; i < 3; ++i)
      scale = std::max({scale, std::abs(box.min[i]), std::abs(box.max[i])});
  }
  return 2.0 * std::max(tolerance, 16.0 * float32_spacing(scale));
}

// The union of members that holds their volumes' share: at least the largest, at most all.
bool plausible_union(const Solid& united, const std::vector<Solid>& members) {
  double largest = 0.0, sum = 0.0;
  for (const Solid& m : members) {
    largest = std::max(largest, m.volume());
    sum += m.volume();
  }
  const double slack = 1e-6 * sum + 1e-12;
  return united.volume() >= largest - slack && united.volume() <= sum + slack;
}

// One boolean of two inputs free of crossing faces: corefinement, else our own selection of
// faces. A result that rounding to doubles spoils, or whose volume its operands do not allow,
// comes back as its Failure instead.
std::variant<Solid, Failure> formed_boolean(const Solid& a, const Solid& b, Op op,
                                            Attempt attempt) {
  const auto checked = [&](const Solid& result) -> std::variant<Solid, Failure> {
    const double slack =
        repair_reach(std::max(a.tolerance(), b.tolerance()), {a.bounding_box(), b.bounding_box()});
    if (plausible_volume(result.volume(), a.volume(), b.volume(), op) &&
        plausible_box(result, a.bounding_box(), b.bounding_box(), op, slack))
      return result;
    return Failure{LOST_VOLUME, true};
  };
  const std::size_t faces = a.num_triangles() + b.num_triangles();
  try {
    if (!a.state().touching && !b.state().touching) {
      return checked(corefined_solid(a, b, op, attempt));
    }
    // The library's corefinement of surfaces that touch themselves can crash: guarded, and
    // tried once more with the touching sheets moved apart.
    try {
      return checked(
          solid_in_child([&] { return selected_solid(a, b, op, attempt, false); }, faces));
    } catch (const Failure& failure) {
      if (!failure.rounding || failure.spent || (!a.state().touching && !b.state().touching)) throw;
      try {
        return checked(
            solid_in_child([&] { return selected_solid(a, b, op, attempt, true); }, faces));
      } catch (Failure& again) {
        again.stopped_seconds += failure.stopped_seconds;
        throw;
      }
    }
  } catch (const Failure& failure) {
    if (!failure.rounding) throw;
    if (failure.crossing && failure.crossing->faces.size() <= SELF_UNION_MAX_FACES) {
      if (std::optional<Solid> united =
              self_united(*failure.crossing, formed_of(a, b, attempt, 0), true)) {
        return checked(*united);
      }
    }
    return failure;
  }
}

Solid mended_boolean(const Solid& a, const Solid& b, Op op);

// One boolean of two solids; throws Failure with the reason when it cannot be formed.
Solid exact_boolean(const Solid& a, const Solid& b, Op op) {
  const double tolerance = std::max(a.tolerance(), b.tolerance());
  const std::size_t fallbacks = a.fallback_count() + b.fallback_count();
  switch (op) {
    case Op::Union:
      if (a.is_empty()) return with_bookkeeping(b, tolerance, fallbacks);
      if (b.is_empty()) return with_bookkeeping(a, tolerance, fallbacks);
      if (!solid_detail::boxes_overlap(a.bounding_box(), b.bounding_box())) {
        return gathered({a, b});
      }
      break;
    case Op::Difference:
      if (a.is_empty() || b.is_empty() ||
          !solid_detail::boxes_overlap(a.bounding_box(), b.bounding_box())) {
        return with_bookkeeping(a, tolerance, fallbacks);
      }
      break;
    case Op::Intersection:
      if (a.is_empty() || b.is_empty() ||
          !solid_detail::boxes_overlap(a.bounding_box(), b.bounding_box())) {
        return with_bookkeeping(Solid(), tolerance, fallbacks);
      }
      break;
  }
  return mended_boolean(usable(a), usable(b), op);
}

// One boolean of two inputs free of crossing faces.
Solid mended_boolean(const Solid& a, const Solid& b, Op op) {
  const double tolerance = std::max(a.tolerance(), b.tolerance());
  std::variant<Solid, Failure> result = formed_boolean(a, b, op, Attempt::First);
  if (const Solid* solid = std::get_if<Solid>(&result)) return *solid;
  Failure first = std::get<Failure>(result);
  // The tries end once the children stopped for their processor time have spent a large
  // budget between them: each further try meets the same slow step of the library, and a
  // union of a few thousand faces would spend minutes on its tries (two children of 8 s on
  // each of fifteen).
  long stopped = 0;
  const auto end_if_spent = [&](const Failure& failure) {
    if (failure.spent) throw failure;
    stopped += failure.stopped_seconds;
    if (stopped < solid_detail::CHILD_FINAL_SECONDS) return;
    first.spent = true;
    throw first;
  };
  end_if_spent(first);
  // Exact crossings a hair apart round to faces that cross or vanish; on inputs snapped to a
  // grid of the tolerance the near-coincident points and faces coincide, which corefinement
  // handles exactly.
  const double hair = std::max(solid_detail::default_tolerance(a.bounding_box()),
                               solid_detail::default_tolerance(b.bounding_box()));
  std::vector<double> grids = {hair};
  if (64.0 * hair < tolerance) grids.push_back(64.0 * hair);
  if (tolerance > hair) grids.push_back(tolerance);
  // Last, a grid of what the float32 output itself tells apart: features closer than that are
  // one feature in the file anyway, and on it they coincide exactly.
  double scale = 0.0;
  for (const Box3& box : {a.bounding_box(), b.bounding_box()}) {
    for (int i = 0; i < 3; ++i)
      scale = std::max({scale, std::abs(box.min[i]), std::abs(box.max[i])});
  }
  const double coarse = 4.0 * float32_spacing(scale);
  if (coarse > grids.back()) grids.push_back(coarse);
  // The inputs on each grid, plain and clustered, snapped once: the last two tries share the
  // clustered ones.
  struct OnGrid {
    bool tried = false;
    std::optional<std::pair<Solid, Solid>> inputs;  // none where snapping made them cross
  };
  std::array<std::vector<OnGrid>, 2> on_grid{std::vector<OnGrid>(grids.size()),
                                             std::vector<OnGrid>(grids.size())};
  const auto inputs_on = [&](std::size_t g, bool cluster) {
    OnGrid& at = on_grid[cluster ? 1 : 0][g];
    if (!at.tried) {
      at.tried = true;
      try {
        at.inputs.emplace(snapped(a, grids[g], cluster), snapped(b, grids[g], cluster));
      } catch (const Failure&) {
      }
    }
    return at.inputs;
  };
  // Then the same tries again, where the corners that still cross once rounded may meet where
  // they lie close together; last, with the result welded within a few roundings only.
  for (const Attempt attempt : {Attempt::Snapped, Attempt::Clustered, Attempt::FineWeld}) {
    if (attempt != Attempt::Snapped) {
      result = formed_boolean(a, b, op, attempt);
      if (const Solid* solid = std::get_if<Solid>(&result)) return *solid;
      end_if_spent(std::get<Failure>(result));
    }
    for (std::size_t g = 0; g < grids.size(); ++g) {
      const std::optional<std::pair<Solid, Solid>> inputs =
          inputs_on(g, attempt != Attempt::Snapped);
      if (!inputs) continue;  // snapping made the inputs cross: a coarser grid may not
      result = formed_boolean(inputs->first, inputs->second, op, attempt);
      if (const Solid* solid = std::get_if<Solid>(&result)) return *solid;
      end_if_spent(std::get<Failure>(result));
    }
  }
  throw first;
}

// Runs `body`, turning every failure into a RuntimeError that names the operation.
template <class Body>
Solid guarded(const std::string& operation, Body&& body) {
  try {
    return body();
  } catch (const Interrupted&) {
    throw;
  } catch (const Error&) {
    throw;
  } catch (const Failure& failure) {
    throw RuntimeError(operation + " failed: " + failure.reason);
  } catch (const std::bad_alloc&) {
    throw MemoryError(operation + " failed: out of memory.");
  } catch (const CGAL::Failure_exception& error) {
    throw RuntimeError(operation + " failed: the geometry library stopped at " +
                       error.expression() + ".");
  } catch (const std::exception& error) {
    std::string what = error.what();
    what = what.substr(0, what.find('\n'));
    throw RuntimeError(operation + " failed: the geometry library stopped (" + what + ").");
  }
}

// Unites `solid` with every piece it overlaps.
void absorb(std::vector<Solid>& solids, Solid solid) {
  for (std::size_t i = 0; i < solids.size(); ++i) {
    if (!solid_detail::boxes_overlap(solids[i].bounding_box(), solid.bounding_box())) continue;
    solid = exact_boolean(solids[i], solid, Op::Union);
    solids.erase(solids.begin() + static_cast<std::ptrdiff_t>(i));
    i = static_cast<std::size_t>(-1);  // the grown solid may now overlap earlier pieces
  }
  // A solid apart from every piece joins the first one as it is.
  if (solids.empty()) {
    solids.push_back(std::move(solid));
  } else {
    solids.front() = gathered({solids.front(), std::move(solid)});
  }
}

// Balanced pairwise tree over one group of overlapping boxes; each level's pieces have
// pairwise apart boxes (each may hold many bodies).
Solid tree_union(std::vector<Solid> members) {
  std::vector<std::vector<Solid>> level;
  for (Solid& m : members) level.push_back({std::move(m)});
  while (level.size() > 1) {
    std::vector<std::vector<Solid>> next;
    next.reserve((level.size() + 1) / 2);
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      std::vector<Solid> merged = std::move(level[i]);
      for (Solid& piece : level[i + 1]) absorb(merged, std::move(piece));
      next.push_back(std::move(merged));
    }
    if (level.size() % 2 == 1) next.push_back(std::move(level.back()));
    level = std::move(next);
  }
  if (level.empty()) return Solid();
  return level.front().size() == 1 ? level.front().front() : gathered(level.front());
}

// `from` added to `into` as more components of one mesh.
void append(ExactMesh& into, const ExactMesh& from) {
  const std::size_t base = into.number_of_vertices();
  for (const auto v : from.vertices()) into.add_vertex(from.point(v));
  for (const auto f : from.faces()) {
    std::array<ExactMesh::Vertex_index, 3> corners;
    int k = 0;
    for (const auto v : CGAL::vertices_around_face(from.halfedge(f), from)) {
      corners[k++] = ExactMesh::Vertex_index(static_cast<std::uint32_t>(base + v.idx()));
    }
    into.add_face(corners[0], corners[1], corners[2]);
  }
}

// One exact piece of a union in the making, and the box that holds it.
struct ExactPiece {
  ExactMesh mesh;
  Box3 box{};
};

// The exact union of two pieces; nullopt where the library refuses it. The flat regions the
// corefinement split are triangulated afresh, so that splits never pile up.
std::optional<ExactPiece> united_pieces(ExactPiece a, ExactPiece b, std::size_t& corefinements) {
  const Box3 box = joined(a.box, b.box);
  if (!solid_detail::boxes_overlap(a.box, b.box)) {
    append(a.mesh, b.mesh);
    return ExactPiece{std::move(a.mesh), box};
  }
  ExactMesh out;
  if (!corefined(Op::Union, a.mesh, b.mesh, out) || !CGAL::is_valid_polygon_mesh(out)) {
    return std::nullopt;
  }
  if (out.has_garbage()) out.collect_garbage();
  if (!CGAL::is_closed(out)) return std::nullopt;
  ++corefinements;
  // The exact coordinates are worked out now, so the next step does not carry this one's
  // construction history.
  for (const auto v : out.vertices()) CGAL::exact(out.point(v));
  if (std::optional<ExactMesh> merged = solid_detail::merged_flat_regions(out)) {
    out = std::move(*merged);
  }
  return ExactPiece{std::move(out), box};
}

// The longest exact coordinate of a piece, in bits of numerator and denominator together.
std::size_t longest_coordinate_bits(const ExactMesh& mesh) {
  const auto bits = [](const auto& q) -> std::size_t {
    if constexpr (requires { q.get_mpq_t(); }) {
      return mpz_sizeinbase(mpq_numref(q.get_mpq_t()), 2) +
             mpz_sizeinbase(mpq_denref(q.get_mpq_t()), 2);
    } else {
      return mpz_sizeinbase(mpq_numref(q.mpq()), 2) + mpz_sizeinbase(mpq_denref(q.mpq()), 2);
    }
  };
  std::size_t longest = 0;
  for (const auto v : mesh.vertices()) {
    const auto& p = CGAL::exact(mesh.point(v));
    longest = std::max({longest, bits(p.x()), bits(p.y()), bits(p.z())});
  }
  return longest;
}

// A piece whose exact coordinates have grown past SETTLE_BITS, rounded to doubles and mended
// as a finished union would be; nullopt where its rounding cannot be mended.
std::optional<ExactPiece> settled(ExactPiece piece, const Formed& formed) {
  if (longest_coordinate_bits(piece.mesh) <= SETTLE_BITS) return piece;
  try {
    const Solid solid = solid_detail::solid_of_mesh(piece.mesh, formed);
    return ExactPiece{solid_detail::surface_mesh(solid.state()), solid.bounding_box()};
  } catch (const Failure& failure) {
    if (!failure.rounding) throw;
    return std::nullopt;
  }
}

// Members split in halves along the longest side of their box, each half united the same way:
// neighbours meet early, and each step is as large as the shape it makes. A half whose exact
// coordinates have grown long (each level of corefinement multiplies their length, and with it
// the cost of every predicate on them) is settled in doubles before it goes on.
std::optional<ExactPiece> tree_of_pieces(const std::vector<Solid>& members,
                                         std::vector<std::size_t> ids, const Formed& formed,
                                         std::size_t& corefinements) {
  if (ids.size() == 1) {
    return ExactPiece{solid_detail::surface_mesh(members[ids[0]].state()),
                      members[ids[0]].bounding_box()};
  }
  Box3 box = members[ids[0]].bounding_box();
  for (const std::size_t m : ids) box = joined(box, members[m].bounding_box());
  int axis = 0;
  for (int i = 1; i < 3; ++i) {
    if (box.max[i] - box.min[i] > box.max[axis] - box.min[axis]) axis = i;
  }
  const auto centre = [&](std::size_t m) {
    const Box3 b = members[m].bounding_box();
    return b.min[axis] + b.max[axis];
  };
  std::stable_sort(ids.begin(), ids.end(),
                   [&](std::size_t i, std::size_t j) { return centre(i) < centre(j); });
  const auto half = static_cast<std::ptrdiff_t>(ids.size() / 2);
  const auto united_half = [&](std::vector<std::size_t> part) -> std::optional<ExactPiece> {
    const bool single = part.size() == 1;
    std::optional<ExactPiece> piece =
        tree_of_pieces(members, std::move(part), formed, corefinements);
    if (!piece || single) return piece;
    return settled(std::move(*piece), formed);
  };
  std::optional<ExactPiece> a =
      united_half(std::vector<std::size_t>(ids.begin(), ids.begin() + half));
  if (!a) return std::nullopt;
  std::optional<ExactPiece> b =
      united_half(std::vector<std::size_t>(ids.begin() + half, ids.end()));
  if (!b) return std::nullopt;
  return united_pieces(std::move(*a), std::move(*b), corefinements);
}

// Members in layers, largest box first: each layer holds members whose boxes are apart, one
// mesh of many components. A backing with roofs standing apart on it is two layers.
std::vector<std::vector<std::size_t>> layers_of(const std::vector<Solid>& members) {
  std::vector<std::size_t> order(members.size());
  std::iota(order.begin(), order.end(), 0);
  auto volume_of = [](const Box3& b) {
    return (b.max[0] - b.min[0]) * (b.max[1] - b.min[1]) * (b.max[2] - b.min[2]);
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    return volume_of(members[i].bounding_box()) > volume_of(members[j].bounding_box());
  });
  std::vector<std::vector<std::size_t>> layers;
  for (const std::size_t m : order) {
    const Box3 box = members[m].bounding_box();
    auto apart = [&](const std::vector<std::size_t>& layer) {
      return std::none_of(layer.begin(), layer.end(), [&](std::size_t other) {
        return solid_detail::boxes_overlap(box, members[other].bounding_box());
      });
    };
    const auto fit = std::find_if(layers.begin(), layers.end(), apart);
    if (fit == layers.end()) {
      layers.push_back({m});
    } else {
      fit->push_back(m);
    }
  }
  return layers;
}

// The union of one group exact from end to end, and rounded to doubles once. Members that stand
// mostly apart go in a few layers, corefined one after another. Members that overlap in chains
// (the segments of a curved stroke) would make many layers, each step as large as all before
// it: they go by halves of space instead. nullopt where the library refuses a step (a result
// that would touch itself); the caller then unites pair by pair, mending every step. With
// `cluster`, corners that cross once rounded may meet (see `Formed::cluster`).
std::optional<Solid> exact_union(const std::vector<Solid>& members, bool cluster = false) {
  Formed formed;
  formed.cluster = cluster;
  for (const Solid& m : members) {
    formed.tolerance = std::max(formed.tolerance, m.tolerance());
    formed.fallbacks += m.fallback_count();
    formed.paths.corefinements += m.state().corefinements;
    formed.paths.retries += m.state().retries;
  }
  std::size_t& count = formed.paths.corefinements;
  const std::vector<std::vector<std::size_t>> layers = layers_of(members);
  std::optional<ExactPiece> done;
  if (layers.size() <= UNION_LAYERS) {
    for (std::size_t l = 0; l < layers.size(); ++l) {
      ExactPiece layer{ExactMesh(), members[layers[l].front()].bounding_box()};
      for (const std::size_t m : layers[l]) {
        append(layer.mesh, solid_detail::surface_mesh(members[m].state()));
        layer.box = joined(layer.box, members[m].bounding_box());
      }
      done = done ? united_pieces(std::move(*done), std::move(layer), count)
                  : std::optional<ExactPiece>(std::move(layer));
      if (!done) return std::nullopt;
    }
  } else {
    std::vector<std::size_t> all(members.size());
    std::iota(all.begin(), all.end(), 0);
    done = tree_of_pieces(members, all, formed, count);
    if (!done) return std::nullopt;
  }
  try {
    Solid united = solid_detail::solid_of_mesh(done->mesh, formed);
    if (!plausible_union(united, members)) return std::nullopt;
    return united;
  } catch (const Failure& failure) {
    if (!failure.rounding) throw;
    return std::nullopt;
  }
}

// The exact union of members snapped to a fine grid, for when rounding spoils the union as it
// is. Corners that should coincide but were worked out along different paths in doubles lie an
// ulp or two apart; the faces between such near twins are slivers whose rounding crosses. On a
// grid a little coarser than that they coincide, and the union rounds cleanly. nullopt when it
// still does not.
std::optional<Solid> snapped_exact_union(const std::vector<Solid>& members) {
  double hair = 0.0;
  for (const Solid& m : members)
    hair = std::max(hair, solid_detail::default_tolerance(m.bounding_box()));
  for (const double grid : {hair, 64.0 * hair}) {
    std::vector<Solid> on_grid;
    try {
      for (const Solid& m : members) on_grid.push_back(snapped(m, grid));
    } catch (const Failure&) {
      continue;  // snapping made a member cross itself
    }
    if (std::optional<Solid> united = exact_union(on_grid)) return united;
  }
  return std::nullopt;
}

// The union of solids body by body, the last try where no tree of them forms: their bodies
// (edge-connected parts, so solids that touch themselves where outlines met at a corner come
// apart there), each an ordinary solid, are united pair by pair, each with the first one it
// overlaps; bodies that only touch stay side by side, as bodies of one solid. Corefinement
// never sees a surface that touches itself, where a union of touching solids as they are has
// to move their sheets apart.
Solid united_bodies(std::span<const Solid> solids) {
  struct Body {
    Solid solid;
    std::size_t id;
  };
  std::vector<Body> bodies;
  std::size_t next_id = 0;
  for (const Solid& s : solids) {
    if (s.is_empty()) continue;
    for (Solid& body : bodies_of(s)) bodies.push_back({usable(body), next_id++});
  }
  if (bodies.empty()) return Solid();
  // Pairs (by id) that only touch or lie apart. A pair whose union fails ends the try: which
  // other order would form it is not known, and each failure costs every retry of a boolean.
  std::set<std::pair<std::size_t, std::size_t>> apart;
  const auto merge_one = [&] {
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      for (std::size_t j = i + 1; j < bodies.size(); ++j) {
        const auto key = std::minmax(bodies[i].id, bodies[j].id);
        if (apart.count(key)) continue;
        if (!solid_detail::boxes_overlap(bodies[i].solid.bounding_box(),
                                         bodies[j].solid.bounding_box())) {
          apart.insert(key);
          continue;
        }
        const Solid united = exact_boolean(bodies[i].solid, bodies[j].solid, Op::Union);
        std::vector<Solid> split = bodies_of(united);
        if (split.size() > 1) {
          // They only touch. The union's own two bodies go on in their places: settled together,
          // their faces are known not to cross, which the two as they were are not.
          if (split.size() != 2) throw Failure{LOST_VOLUME, true};
          const auto off = [](const Box3& a, const Box3& b) {
            double d = 0.0;
            for (int k = 0; k < 3; ++k)
              d += std::abs(a.min[k] - b.min[k]) + std::abs(a.max[k] - b.max[k]);
            return d;
          };
          const Box3 box_i = bodies[i].solid.bounding_box();
          if (off(split[1].bounding_box(), box_i) < off(split[0].bounding_box(), box_i))
            std::swap(split[0], split[1]);
          bodies[i].solid = split[0];
          bodies[j].solid = split[1];
          apart.insert(key);
          continue;
        }
        bodies[i] = {united, next_id++};
        bodies.erase(bodies.begin() + static_cast<std::ptrdiff_t>(j));
        return true;
      }
    }
    return false;
  };
  while (merge_one()) {
  }
  std::vector<Solid> parts;
  for (Body& b : bodies) parts.push_back(std::move(b.solid));
  if (parts.size() == 1) return parts.front();
  // Bodies side by side were settled in different steps: they must not cross one another.
  const Solid side_by_side = gathered(parts);
  const Solid::State& s = side_by_side.state();
  if (!solid_detail::crossing_faces(s.rounded.vertices, s.rounded.faces, {}).empty())
    throw Failure{"the result has faces that cross once its points are rounded to doubles.", true};
  return side_by_side;
}

// Union of any number of solids: groups of overlapping boxes, each a balanced pairwise tree;
// the groups are gathered.
// With `apart_last`, a group that no other way unites is tried once more without its last
// member, that member then united with the rest.
Solid union_all(std::span<const Solid> solids, bool apart_last = true) {
  std::vector<Solid> parts;
  for (const Solid& s : solids) {
    if (s.is_empty()) continue;
    // Bodies that touch go in one by one, as ordinary solids for corefinement.
    if (s.state().touching) {
      for (Solid& body : bodies_of(s)) parts.push_back(std::move(body));
    } else {
      parts.push_back(s);
    }
  }
  if (parts.empty()) {
    double tolerance = 0.0;
    for (const Solid& s : solids) tolerance = std::max(tolerance, s.tolerance());
    return with_bookkeeping(Solid(), tolerance, 0);
  }
  for (Solid& part : parts) part = usable(part);
  // Groups of overlapping boxes, found by a sweep along x.
  std::vector<int> order(parts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int i, int j) {
    return parts[i].bounding_box().min[0] < parts[j].bounding_box().min[0];
  });
  std::vector<int> group(parts.size());
  std::iota(group.begin(), group.end(), 0);
  auto find = [&](int x) {
    while (group[x] != x) x = group[x] = group[group[x]];
    return x;
  };
  for (std::size_t a = 0; a < order.size(); ++a) {
    const Box3 box_a = parts[order[a]].bounding_box();
    for (std::size_t b = a + 1; b < order.size(); ++b) {
      const Box3 box_b = parts[order[b]].bounding_box();
      if (box_b.min[0] > box_a.max[0] + 1e-9 * std::max(1.0, std::abs(box_a.max[0]))) break;
      if (solid_detail::boxes_overlap(box_a, box_b)) group[find(order[a])] = find(order[b]);
    }
  }
  std::vector<std::vector<Solid>> members;
  std::vector<int> slot(parts.size(), -1);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const int root = find(static_cast<int>(i));
    if (slot[root] < 0) {
      slot[root] = static_cast<int>(members.size());
      members.emplace_back();
    }
    members[slot[root]].push_back(parts[i]);
  }
  std::vector<Solid> results;
  results.reserve(members.size());
  for (auto& m : members) {
    const bool touching =
        std::any_of(m.begin(), m.end(), [](const Solid& part) { return part.state().touching; });
    std::optional<Solid> united;
    if (m.size() > 1 && !touching) united = exact_union(m);
    if (united) {
      results.push_back(*united);
      continue;
    }
    try {
      results.push_back(tree_union(m));
    } catch (const Failure& failure) {
      if (!failure.rounding || m.size() < 2) throw;
      // Every pairwise step mends its own rounding; when one still cannot, the whole group
      // snapped to a fine grid may unite exactly and round cleanly.
      if (!touching) {
        united = snapped_exact_union(m);
        if (!united) united = exact_union(m, true);
      }
      // Last, the tree the other way round: its steps pair other members, and the step that
      // failed is not taken.
      if (!united) {
        std::reverse(m.begin(), m.end());
        try {
          united = tree_union(m);
        } catch (const Failure&) {
        }
      }
      // Then the members' bodies pair by pair.
      if (!united) {
        try {
          united = united_bodies(m);
        } catch (const Failure&) {
        }
      }
      // Last, the group without its last member, united as a group of its own (its exact
      // union has one step fewer), and that member with it.
      if (!united && apart_last && m.size() > 2) {
        try {
          const std::vector<Solid> rest(m.begin(), m.end() - 1);
          united = exact_boolean(union_all(rest, false), m.back(), Op::Union);
        } catch (const Failure&) {
        }
      }
      if (!united) throw failure;
      results.push_back(*united);
    }
  }
  return results.size() == 1 ? results.front() : gathered(results);
}

std::string solids_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " solid" : " solids");
}

}  // namespace

namespace solid_detail {

double snapped_offset(const Solid::State& state, const Vec3& normal, double offset) {
  const double length =
      std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  const double reach = state.tolerance * length;
  int nearest = -1;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < state.rounded.vertices.size(); ++i) {
    const Vec3& p = state.rounded.vertices[i];
    const double gap = std::abs(normal[0] * p[0] + normal[1] * p[1] + normal[2] * p[2] - offset);
    if (gap <= reach && gap < best) {
      best = gap;
      nearest = static_cast<int>(i);
    }
  }
  if (nearest < 0) return offset;
  const Vec3& p = state.rounded.vertices[nearest];
  // Along an axis the vertex's own coordinate is the plane exactly.
  for (int i = 0; i < 3; ++i) {
    if (normal[(i + 1) % 3] == 0.0 && normal[(i + 2) % 3] == 0.0) return p[i] * normal[i];
  }
  return normal[0] * p[0] + normal[1] * p[1] + normal[2] * p[2];
}

ExactMesh half_space_box(const Vec3& normal, double offset, const Box3& box) {
  using FT = ExactKernel::FT;
  using V = ExactKernel::Vector_3;
  const V n(normal[0], normal[1], normal[2]);
  const double ax = std::abs(normal[0]), ay = std::abs(normal[1]), az = std::abs(normal[2]);
  // u is exactly perpendicular to n, and w = n x u, so (u, w, n) is right-handed.
  const V u = ax <= ay && ax <= az ? V(0, -n.z(), n.y())
              : ay <= az           ? V(-n.z(), 0, n.x())
                                   : V(-n.y(), n.x(), 0);
  const V w = CGAL::cross_product(n, u);
  double diagonal = 0.0;
  for (int i = 0; i < 3; ++i) diagonal += (box.max[i] - box.min[i]) * (box.max[i] - box.min[i]);
  const double reach = 2.0 * (std::sqrt(diagonal) + 1.0);
  const ExactPoint q((box.min[0] + box.max[0]) / 2, (box.min[1] + box.max[1]) / 2,
                     (box.min[2] + box.max[2]) / 2);
  // c lies exactly on the plane, as do the four corners built from it along u and w.
  const ExactPoint c = q + ((FT(offset) - (q - CGAL::ORIGIN) * n) / (n * n)) * n;
  const FT su = reach / std::sqrt(CGAL::to_double(u * u));
  const FT sw = reach / std::sqrt(CGAL::to_double(w * w));
  const FT sn = reach / std::sqrt(CGAL::to_double(n * n));
  const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  ExactMesh mesh;
  std::vector<ExactMesh::Vertex_index> v;
  for (const auto& corner : corners) {
    v.push_back(mesh.add_vertex(c + corner[0] * su * u + corner[1] * sw * w));
  }
  for (int i = 0; i < 4; ++i) v.push_back(mesh.add_vertex(mesh.point(v[i]) + sn * n));
  const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  for (const auto& f : faces) mesh.add_face(v[f[0]], v[f[1]], v[f[2]]);
  return mesh;
}

}  // namespace solid_detail

Solid Solid::union_with(const Solid& other) const {
  return guarded("Union of 2 solids", [&] {
    try {
      return exact_boolean(*this, other, Op::Union);
    } catch (const Failure& failure) {
      if (!failure.rounding || (!state().touching && !other.state().touching)) throw;
      const std::array<Solid, 2> pair{*this, other};
      try {
        return united_bodies(pair);
      } catch (const Failure&) {
        throw failure;
      }
    }
  });
}

Solid Solid::difference(const Solid& other) const {
  return guarded("Difference of 2 solids",
                 [&] { return exact_boolean(*this, other, Op::Difference); });
}

Solid Solid::intersection(const Solid& other) const {
  return guarded("Intersection of 2 solids",
                 [&] { return exact_boolean(*this, other, Op::Intersection); });
}

Solid Solid::batch_union(std::span<const Solid> solids) {
  return guarded("Union of " + solids_text(solids.size()), [&] { return union_all(solids); });
}

Solid Solid::union_on_floor(const Solid& base, std::span<const Solid> parts, double floor_z) {
  return guarded("Union of " + solids_text(parts.size() + 1), [&] {
    std::vector<Solid> all = {base};
    all.insert(all.end(), parts.begin(), parts.end());
    if (base.is_empty() || !std::isfinite(floor_z)) return union_all(all);
    std::vector<Solid> usable_parts;
    for (const Solid& p : parts)
      if (!p.is_empty()) usable_parts.push_back(usable(p));
    const Solid floor = usable(base);
    solid_detail::FloorJoin join;
    try {
      join = solid_detail::joined_on_floor(floor, usable_parts, floor_z);
    } catch (const Failure&) {
      return union_all(all);
    }
    if (!join.joined) return union_all(all);
    std::vector<Solid> joined = {floor};
    std::vector<bool> left(usable_parts.size(), false);
    for (const std::size_t r : join.rest) left[r] = true;
    for (std::size_t p = 0; p < usable_parts.size(); ++p)
      if (!left[p]) joined.push_back(usable_parts[p]);
    if (!plausible_union(*join.joined, joined)) return union_all(all);
    if (join.rest.empty()) return *join.joined;
    std::vector<Solid> rest = {*join.joined};
    for (const std::size_t r : join.rest) rest.push_back(usable_parts[r]);
    try {
      return union_all(rest);
    } catch (const Failure&) {
      return union_all(all);
    }
  });
}

Solid Solid::trim_by_plane(const Vec3& normal, double offset) const {
  return guarded("Trim of a solid by a plane", [&]() -> Solid {
    if (!std::isfinite(normal[0]) || !std::isfinite(normal[1]) || !std::isfinite(normal[2]) ||
        !std::isfinite(offset) || (normal[0] == 0.0 && normal[1] == 0.0 && normal[2] == 0.0)) {
      throw Failure{"the plane is not finite or has no normal."};
    }
    if (is_empty()) return *this;
    // A plane within the tolerance of vertices cuts through them, leaving no sliver.
    const double d = solid_detail::snapped_offset(*state_, normal, offset);
    // Vertices a tolerance off the plane go onto it, so that the cut leaves no sliver between
    // them and it (a roof cut before at a height an ulp off this one).
    const Solid flat = flattened(*this, normal, d);
    const State& st = flat.state();
    // Sides of the plane by interval arithmetic first; exact numbers only where the
    // intervals cannot tell.
    const ExactKernel::Vector_3 n(normal[0], normal[1], normal[2]);
    bool all_above = true, all_below = true;
    for (const Vec3& p : st.rounded.vertices) {
      if (!all_above && !all_below) break;
      std::optional<CGAL::Comparison_result> side;
      {
        const CGAL::Protect_FPU_rounding<true> rounding;
        using I = CGAL::Interval_nt<false>;
        const I along = I(p[0]) * normal[0] + I(p[1]) * normal[1] + I(p[2]) * normal[2];
        const CGAL::Uncertain<CGAL::Comparison_result> c = CGAL::compare(along, I(d));
        if (CGAL::is_certain(c)) side = CGAL::get_certain(c);
      }
      if (!side) {
        side = CGAL::compare((ExactPoint(p[0], p[1], p[2]) - CGAL::ORIGIN) * n, ExactKernel::FT(d));
      }
      if (*side == CGAL::SMALLER) all_above = false;
      if (*side == CGAL::LARGER) all_below = false;
    }
    if (all_above) return flat;
    if (all_below) return with_bookkeeping(Solid(), st.tolerance, st.fallbacks);
    const Solid self = usable(flat);
    const Solid::State& mine = self.state();
    // What is kept lies within the solid, holds no more than it, and is not empty: corners lie
    // on the kept side, and a solid has volume beside each of its corners.
    const double reach = repair_reach(mine.tolerance, {mine.box});
    const auto plausible_cut = [&](const Solid& cut) {
      return cut.volume() > 0.0 && cut.volume() <= self.volume() * (1.0 + 1e-6) + 1e-12 &&
             plausible_box(cut, mine.box, mine.box, Op::Difference, reach);
    };
    // A plane across an axis that no face crosses (a plate cut at its own floor) is cut in
    // doubles.
    for (int axis = 0; axis < 3; ++axis) {
      const double s = normal[axis];
      if ((s != 1.0 && s != -1.0) || normal[(axis + 1) % 3] != 0.0 ||
          normal[(axis + 2) % 3] != 0.0) {
        continue;
      }
      try {
        std::optional<Solid> cut = solid_detail::plane_cut(mine, axis, s, d);
        if (cut && plausible_cut(*cut)) return *cut;
      } catch (const Failure&) {
      }
    }
    // The half-space is exact: its face lies on the plane. It is an operand only, never a
    // solid of its own. Corefinement takes the operand at the lower address first and clips
    // each coplanar face of the first by those of the second: the solid goes first, so that its
    // faces on the plane need new points only where the box's diagonal crosses them, rather
    // than the box's two faces gaining exact points at every face of the solid on the plane.
    std::array<ExactMesh, 2> operands{solid_detail::surface_mesh(mine),
                                      solid_detail::half_space_box(normal, d, mine.box)};
    ExactMesh& surface = operands[0];
    ExactMesh& keep = operands[1];
    ExactMesh out;
    Formed formed;
    formed.tolerance = mine.tolerance;
    formed.fallbacks = mine.fallbacks;
    formed.paths = {mine.corefinements + 1, mine.retries};
    try {
      if (!mine.touching && corefined(Op::Intersection, surface, keep, out) &&
          CGAL::is_valid_polygon_mesh(out)) {
        if (out.has_garbage()) out.collect_garbage();
        if (CGAL::is_closed(out)) {
          Solid cut = solid_detail::solid_of_mesh(out, formed);
          if (plausible_cut(cut)) return cut;
        }
      }
    } catch (const Failure& failure) {
      if (!failure.rounding) throw;
    }
    // Else as any boolean, with the half-space as a box of doubles around the plane's side.
    std::vector<ExactPoint> points;
    std::vector<Tri> faces;
    solid_detail::arrays_of(solid_detail::half_space_box(normal, d, mine.box), points, faces);
    const Solid half =
        solid_detail::solid_of_arrays(points, std::move(faces), {0.0, 0, {}, Check::Trusted});
    Solid cut = mended_boolean(self, half, Op::Intersection);
    if (!plausible_cut(cut)) throw Failure{LOST_VOLUME};
    return cut;
  });
}

}  // namespace brilled
