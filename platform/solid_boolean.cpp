// Booleans of solids: exact corefinement, with Nef polyhedra where corefinement cannot
// represent the result, batch unions as a balanced tree, and trims by a plane.

#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/boost/graph/helpers.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/errors.hpp"
#include "platform/solid_cgal.hpp"

namespace brilled {

namespace PMP = CGAL::Polygon_mesh_processing;
using solid_detail::Failure;

namespace {

enum class Op { Union = 0, Difference = 1, Intersection = 2 };

// Solids whose boxes are apart: their union is both meshes side by side.
Solid gathered(const std::vector<Solid>& parts) {
  auto state = std::make_shared<Solid::State>();
  const double inf = std::numeric_limits<double>::infinity();
  state->box = {{inf, inf, inf}, {-inf, -inf, -inf}};
  for (const Solid& part : parts) {
    const Solid::State& s = part.state();
    const auto offset = static_cast<std::int32_t>(state->points.size());
    state->points.insert(state->points.end(), s.points.begin(), s.points.end());
    state->rounded.vertices.insert(state->rounded.vertices.end(), s.rounded.vertices.begin(),
                                   s.rounded.vertices.end());
    for (const Tri& t : s.rounded.faces) {
      state->rounded.faces.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
    }
    for (int i = 0; i < 3; ++i) {
      state->box.min[i] = std::min(state->box.min[i], s.box.min[i]);
      state->box.max[i] = std::max(state->box.max[i], s.box.max[i]);
    }
    state->volume += s.volume;
    state->tolerance = std::max(state->tolerance, s.tolerance);
    state->fallbacks += s.fallbacks;
    state->corefinements += s.corefinements;
    state->retries += s.retries;
  }
  state->doubles = std::all_of(parts.begin(), parts.end(),
                               [](const Solid& part) { return part.state().doubles; });
  auto mesh = std::make_shared<ExactMesh>();
  for (const Solid& part : parts) {
    if (!part.is_empty()) mesh->join(solid_detail::surface_mesh(part.state()));
  }
  state->mesh.set(std::move(mesh));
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

// The bodies (edge-connected parts) of a solid, each a solid of its own.
std::vector<Solid> bodies_of(const Solid& solid) {
  const Solid::State& s = solid.state();
  const std::vector<Tri>& faces = s.rounded.faces;
  const std::vector<std::vector<int>> groups = solid_detail::edge_bodies(faces);
  if (groups.size() <= 1) return {solid};
  std::vector<Solid> bodies;
  std::vector<int> id(s.points.size(), -1);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<ExactPoint> points;
    std::vector<Tri> body_faces;
    for (int f : groups[g]) {
      Tri t{};
      for (int k = 0; k < 3; ++k) {
        const int v = faces[f][k];
        if (id[v] < 0) {
          id[v] = static_cast<int>(points.size());
          points.push_back(s.points[v]);
        }
        t[k] = id[v];
      }
      body_faces.push_back(t);
    }
    for (int f : groups[g]) {
      for (int v : faces[f]) id[v] = -1;
    }
    bodies.push_back(solid_detail::solid_of_arrays(std::move(points), std::move(body_faces),
                                                   s.tolerance, g == 0 ? s.fallbacks : 0));
  }
  return bodies;
}

Solid union_all(std::span<const Solid> solids);
Solid exact_boolean(const Solid& a, const Solid& b, Op op);

// A boolean with an input whose bodies touch, body by body: each body is an ordinary closed
// solid, so corefinement can form most of the work; nullopt when neither input splits.
std::optional<Solid> by_bodies(const Solid& a, const Solid& b, Op op) {
  const std::vector<Solid> ba = a.state().touching ? bodies_of(a) : std::vector<Solid>{a};
  const std::vector<Solid> bb = b.state().touching ? bodies_of(b) : std::vector<Solid>{b};
  if (ba.size() == 1 && bb.size() == 1) return std::nullopt;
  std::vector<Solid> parts;
  switch (op) {
    case Op::Union:
      parts = ba;
      parts.insert(parts.end(), bb.begin(), bb.end());
      return union_all(parts);
    case Op::Difference:
      for (const Solid& body : ba) {
        Solid rest = body;
        for (const Solid& cut : bb) rest = exact_boolean(rest, cut, Op::Difference);
        parts.push_back(std::move(rest));
      }
      break;
    case Op::Intersection:
      for (const Solid& x : ba) {
        for (const Solid& y : bb) parts.push_back(exact_boolean(x, y, Op::Intersection));
      }
      break;
  }
  // The bodies' interiors are apart, so their parts only need to be put side by side.
  return gathered(parts);
}

solid_detail::PathCounts paths_of(const Solid& a, const Solid& b) {
  return {a.state().corefinements + b.state().corefinements, a.state().retries + b.state().retries};
}

// The solid rebuilt from its coordinates rounded to doubles, with the faces that rounding
// flattens collapsed: what a refused corefinement is tried again on.
Solid cleaned(const Solid& solid) {
  const Solid::State& s = solid.state();
  if (s.doubles) return solid;
  return solid_detail::solid_of_doubles(s.rounded.vertices, s.rounded.faces, s.tolerance,
                                        s.fallbacks, {s.corefinements, s.retries});
}

// The boolean by corefinement alone, for inputs whose sheets do not touch; nullopt when
// corefinement cannot represent the result. `retry` counts it as a retry on cleaned inputs.
std::optional<Solid> corefined_solid(const Solid& a, const Solid& b, Op op, bool retry = false) {
  ExactMesh ma = solid_detail::surface_mesh(a.state());
  ExactMesh mb = solid_detail::surface_mesh(b.state());
  ExactMesh out;
  bool ok = false;
  try {
    ok = corefined(op, ma, mb, out, CGAL::parameters::throw_on_self_intersection(true),
                   CGAL::parameters::default_values());
  } catch (const PMP::Corefinement::Self_intersection_exception&) {
    throw Failure{"an input solid intersects itself."};
  }
  // Corefinement can report success with a broken mesh where the result pinches at a
  // vertex; such a result goes to the fallback too.
  if (!ok || !CGAL::is_valid_polygon_mesh(out)) return std::nullopt;
  solid_detail::PathCounts paths = paths_of(a, b);
  ++paths.corefinements;
  if (retry) ++paths.retries;
  try {
    return solid_detail::solid_of_mesh(std::move(out), std::max(a.tolerance(), b.tolerance()),
                                       a.fallback_count() + b.fallback_count(), paths);
  } catch (const Failure&) {
    return std::nullopt;  // not closed after all: the fallback forms it
  }
}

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
  Solid left = a, right = b;
  if (!a.state().touching && !b.state().touching) {
    bool crossing = false;  // corefinement found an input that intersects itself
    try {
      if (std::optional<Solid> result = corefined_solid(a, b, op)) return *result;
    } catch (const Failure&) {
      crossing = true;
    }
    // Exact points a hair apart (a cut just beside a face) leave slivers that corefinement
    // refuses or takes for crossings; rebuilt from their doubles they collapse, so try once more.
    if (!a.state().doubles || !b.state().doubles) {
      left = cleaned(a);
      right = cleaned(b);
      crossing = false;
      if (!left.state().touching && !right.state().touching) {
        try {
          if (std::optional<Solid> result = corefined_solid(left, right, op, true)) {
            return *result;
          }
        } catch (const Failure&) {
          crossing = true;
        }
      }
    }
    if (crossing) throw Failure{"an input solid intersects itself."};
  } else if (std::optional<Solid> result = by_bodies(a, b, op)) {
    return *result;
  }
  // Corefinement refuses results with non-manifold edges or vertices, and inputs whose sheets
  // touch; Nef polyhedra hold both, and the split of the soup parts the sheets again. They run
  // on doubles: on deep exact constructions they take minutes.
  left = cleaned(left);
  right = cleaned(right);
  std::vector<ExactPoint> points;
  std::vector<Tri> faces;
  solid_detail::nef_boolean(left.state(), right.state(), static_cast<int>(op), points, faces);
  return solid_detail::solid_of_arrays(std::move(points), std::move(faces), tolerance,
                                       fallbacks + 1, paths_of(left, right));
}

// Runs `body`, turning every failure into a RuntimeError that names the operation.
template <class Body>
Solid guarded(const std::string& operation, Body&& body) {
  try {
    return body();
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

// The partial union of one subtree: `solids` have pairwise apart boxes (each may hold many
// bodies); `waiting` are solids whose union with them corefinement refused (it would have had
// a non-manifold edge or vertex). They are tried again once the whole group is in, when the
// neighbours that complete such an edge are there.
struct Pieces {
  std::vector<Solid> solids;
  std::vector<Solid> waiting;
};

// Unites `solid` with every piece it overlaps; true when it found its place.
bool absorb(std::vector<Solid>& solids, Solid solid, bool wait_on_refusal,
            std::vector<Solid>& waiting) {
  for (std::size_t i = 0; i < solids.size(); ++i) {
    if (!solid_detail::boxes_overlap(solids[i].bounding_box(), solid.bounding_box())) continue;
    std::optional<Solid> united;
    // A refusal here is mostly an edge that the rest of the group completes; the solids wait
    // for it instead of being tried again on their doubles. A crossing found in inputs that
    // are not doubles may be a rounding sliver: that one is tried again.
    if (!solids[i].state().touching && !solid.state().touching) {
      try {
        united = corefined_solid(solids[i], solid, Op::Union);
      } catch (const Failure&) {
        if (solids[i].state().doubles && solid.state().doubles) throw;
        const Solid left = cleaned(solids[i]), right = cleaned(solid);
        if (left.state().touching || right.state().touching) throw;
        united = corefined_solid(left, right, Op::Union, true);
      }
    }
    if (!united) {
      if (!wait_on_refusal) return false;
      waiting.push_back(std::move(solid));
      return true;
    }
    solid = std::move(*united);
    solids.erase(solids.begin() + static_cast<std::ptrdiff_t>(i));
    i = static_cast<std::size_t>(-1);  // the grown solid may now overlap earlier pieces
  }
  // A solid apart from every piece joins the first one as it is.
  if (solids.empty()) {
    solids.push_back(std::move(solid));
  } else {
    solids.front() = gathered({solids.front(), std::move(solid)});
  }
  return true;
}

// Balanced pairwise tree over one group of overlapping boxes.
Solid tree_union(std::vector<Solid> members) {
  std::vector<Pieces> level;
  for (Solid& m : members) level.push_back({{std::move(m)}, {}});
  while (level.size() > 1) {
    std::vector<Pieces> next;
    next.reserve((level.size() + 1) / 2);
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
      Pieces merged = std::move(level[i]);
      for (Solid& piece : level[i + 1].solids) {
        absorb(merged.solids, std::move(piece), true, merged.waiting);
      }
      for (Solid& piece : level[i + 1].waiting) merged.waiting.push_back(std::move(piece));
      next.push_back(std::move(merged));
    }
    if (level.size() % 2 == 1) next.push_back(std::move(level.back()));
    level = std::move(next);
  }
  if (level.empty()) return Solid();
  Pieces& pieces = level.front();
  // Retry the waiting solids until none unites any more.
  for (bool progress = true; progress && !pieces.waiting.empty();) {
    progress = false;
    std::vector<Solid> still;
    for (Solid& w : pieces.waiting) {
      std::vector<Solid> unused;
      std::vector<Solid> saved = pieces.solids;
      if (absorb(pieces.solids, w, false, unused)) {
        progress = true;
      } else {
        pieces.solids = std::move(saved);
        still.push_back(std::move(w));
      }
    }
    pieces.waiting = std::move(still);
  }
  if (pieces.waiting.empty() && pieces.solids.size() == 1) return pieces.solids.front();
  if (pieces.waiting.empty()) return gathered(pieces.solids);
  double tolerance = 0.0;
  std::size_t fallbacks = 1;
  solid_detail::PathCounts paths;
  std::vector<Solid> inputs;  // rebuilt from doubles: the fallback is far faster on them
  for (const std::vector<Solid>* list : {&pieces.solids, &pieces.waiting}) {
    for (const Solid& piece : *list) {
      tolerance = std::max(tolerance, piece.tolerance());
      fallbacks += piece.fallback_count();
      paths.corefinements += piece.state().corefinements;
      paths.retries += piece.state().retries;
      inputs.push_back(cleaned(piece));
    }
  }
  std::vector<const Solid::State*> states;
  for (const Solid& input : inputs) states.push_back(&input.state());
  std::vector<ExactPoint> points;
  std::vector<Tri> faces;
  solid_detail::nef_union(states, points, faces);
  return solid_detail::solid_of_arrays(std::move(points), std::move(faces), tolerance, fallbacks,
                                       paths);
}

// Union of any number of solids: groups of overlapping boxes, each a balanced pairwise tree;
// the groups are gathered.
Solid union_all(std::span<const Solid> solids) {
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
  // Groups of overlapping boxes, found by a sweep along x.
  std::vector<int> order(parts.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int i, int j) {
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
  for (auto& m : members) results.push_back(tree_union(std::move(m)));
  return results.size() == 1 ? results.front() : gathered(results);
}

std::string solids_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " solid" : " solids");
}

}  // namespace

namespace solid_detail {

ExactKernel::FT snapped_offset(const Solid::State& state, const Vec3& normal, double offset) {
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
  if (nearest < 0) return ExactKernel::FT(offset);
  const ExactKernel::Vector_3 n(normal[0], normal[1], normal[2]);
  return (state.points[nearest] - CGAL::ORIGIN) * n;
}

void half_space_box(const Vec3& normal, const ExactKernel::FT& offset, const Box3& box,
                    std::vector<ExactPoint>& points, std::vector<Tri>& faces) {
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
  const ExactPoint c = q + ((offset - (q - CGAL::ORIGIN) * n) / (n * n)) * n;
  const FT su = reach / std::sqrt(CGAL::to_double(u * u));
  const FT sw = reach / std::sqrt(CGAL::to_double(w * w));
  const FT sn = reach / std::sqrt(CGAL::to_double(n * n));
  const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  points.clear();
  for (const auto& corner : corners) points.push_back(c + corner[0] * su * u + corner[1] * sw * w);
  for (int i = 0; i < 4; ++i) points.push_back(points[i] + sn * n);
  faces = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}};
  for (std::int32_t i = 0; i < 4; ++i) {
    const std::int32_t j = (i + 1) % 4;
    faces.push_back({i, j, j + 4});
    faces.push_back({i, j + 4, i + 4});
  }
}

}  // namespace solid_detail

Solid Solid::union_with(const Solid& other) const {
  return guarded("Union of 2 solids", [&] { return exact_boolean(*this, other, Op::Union); });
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

Solid Solid::trim_by_plane(const Vec3& normal, double offset) const {
  return guarded("Trim of a solid by a plane", [&]() -> Solid {
    if (!std::isfinite(normal[0]) || !std::isfinite(normal[1]) || !std::isfinite(normal[2]) ||
        !std::isfinite(offset) || (normal[0] == 0.0 && normal[1] == 0.0 && normal[2] == 0.0)) {
      throw Failure{"the plane is not finite or has no normal."};
    }
    if (is_empty()) return *this;
    const ExactKernel::Vector_3 n(normal[0], normal[1], normal[2]);
    // A plane within the tolerance of vertices cuts through them, leaving no sliver.
    const ExactKernel::FT d = solid_detail::snapped_offset(*state_, normal, offset);
    // Sides of the plane by interval arithmetic first; the exact numbers only where the
    // intervals cannot tell.
    bool all_above = true, all_below = true;
    std::vector<std::size_t> unsure;
    {
      const CGAL::Protect_FPU_rounding<true> rounding;
      const auto plane = CGAL::approx(d);
      for (std::size_t i = 0; i < state_->points.size() && (all_above || all_below); ++i) {
        const auto& a = CGAL::approx(state_->points[i]);
        const auto along = a.x() * normal[0] + a.y() * normal[1] + a.z() * normal[2];
        const CGAL::Uncertain<CGAL::Comparison_result> side = CGAL::compare(along, plane);
        if (!CGAL::is_certain(side)) {
          unsure.push_back(i);
        } else if (CGAL::get_certain(side) == CGAL::SMALLER) {
          all_above = false;
        } else if (CGAL::get_certain(side) == CGAL::LARGER) {
          all_below = false;
        }
      }
    }
    for (std::size_t i : unsure) {
      if (!all_above && !all_below) break;
      const CGAL::Comparison_result side = CGAL::compare((state_->points[i] - CGAL::ORIGIN) * n, d);
      if (side == CGAL::SMALLER) all_above = false;
      if (side == CGAL::LARGER) all_below = false;
    }
    if (all_above) return *this;
    if (all_below) return with_bookkeeping(Solid(), state_->tolerance, state_->fallbacks);
    std::vector<ExactPoint> points;
    std::vector<Tri> faces;
    solid_detail::half_space_box(normal, d, state_->box, points, faces);
    const Solid keep = solid_detail::solid_of_arrays(std::move(points), std::move(faces), 0.0, 0);
    return exact_boolean(*this, keep, Op::Intersection);
  });
}

}  // namespace brilled
