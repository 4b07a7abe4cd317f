#include "roofs/native_mesh_conformity.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/kdtree.hpp"
#include "platform/solid.hpp"

namespace brilled {
namespace {

std::uint64_t pair_key(std::int32_t a, std::int32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

bool closed(const Mesh& mesh) {
  const EdgeUses uses = unique_edges(mesh);
  if (uses.edges.empty()) return false;
  return std::all_of(uses.counts.begin(), uses.counts.end(), [](std::int32_t c) { return c == 2; });
}

}  // namespace

Mesh conform_edges(const Mesh& mesh, double tolerance) {
  const EdgeUses uses = unique_edges(mesh);
  std::vector<Edge> boundary;
  for (std::size_t e = 0; e < uses.edges.size(); ++e) {
    if (uses.counts[e] == 1) boundary.push_back(uses.edges[e]);
  }
  if (boundary.empty()) return mesh;

  std::vector<std::int32_t> ids;
  for (const Edge& e : boundary) ids.insert(ids.end(), e.begin(), e.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<Vec3> open_points;
  open_points.reserve(ids.size());
  for (std::int32_t id : ids) open_points.push_back(mesh.vertices[id]);
  const KdTree tree(open_points);

  const std::vector<Vec3>& P = mesh.vertices;
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> splits;
  for (const Edge& e : boundary) {
    const std::int32_t a = e[0], b = e[1];
    const Vec3 delta = vec_sub(P[b], P[a]);
    const double length = vec_norm(delta);
    if (length <= 2.0 * tolerance) continue;
    const Vec3 mid = vec_scale(vec_add(P[a], P[b]), 0.5);
    // Every vertex on the edge within `tolerance` lies in this ball; the exact tests follow.
    std::vector<std::pair<double, std::int32_t>> found;
    for (const std::int64_t slot : tree.within(mid, length / 2.0 + tolerance)) {
      const std::int32_t c = ids[slot];
      if (c == a || c == b) continue;
      const Vec3 offset = vec_sub(P[c], P[a]);
      const double t = vec_dot(offset, delta) / (length * length);
      if (!(tolerance / length < t && t < 1.0 - tolerance / length)) continue;
      if (vec_norm(vec_sub(offset, vec_scale(delta, t))) <= tolerance) found.emplace_back(t, c);
    }
    if (found.empty()) continue;
    std::sort(found.begin(), found.end());
    std::vector<std::int32_t>& list = splits[pair_key(a, b)];
    for (const auto& [t, c] : found) list.push_back(c);
  }
  if (splits.empty()) return mesh;

  Mesh fanned;
  fanned.vertices = mesh.vertices;
  fanned.faces.reserve(mesh.faces.size() + 2 * splits.size());
  std::vector<Tri> pieces, fan;
  for (const Tri& face : mesh.faces) {
    pieces.assign(1, face);
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = face[k], b = face[(k + 1) % 3];
      const auto found = splits.find(pair_key(a, b));
      if (found == splits.end()) continue;
      std::vector<std::int32_t> middle = found->second;
      if (a > b) std::reverse(middle.begin(), middle.end());
      const auto holder = std::find_if(pieces.begin(), pieces.end(), [&](const Tri& t) {
        return std::find(t.begin(), t.end(), a) != t.end() &&
               std::find(t.begin(), t.end(), b) != t.end();
      });
      if (holder == pieces.end()) continue;
      const auto other = std::find_if(holder->begin(), holder->end(),
                                      [&](std::int32_t v) { return v != a && v != b; });
      // A piece made only of the edge's two ends has no apex to fan from: leave it whole.
      if (other == holder->end()) continue;
      std::vector<std::int32_t> chain{a};
      chain.insert(chain.end(), middle.begin(), middle.end());
      chain.push_back(b);
      fan.clear();
      for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        fan.push_back({chain[i], chain[i + 1], *other});
      const auto at = holder - pieces.begin();
      pieces.erase(pieces.begin() + at);
      pieces.insert(pieces.begin() + at, fan.begin(), fan.end());
    }
    fanned.faces.insert(fanned.faces.end(), pieces.begin(), pieces.end());
  }
  return remove_unused_vertices(remove_duplicate_faces(merge_vertices(fanned)));
}

MeshRepair conform_flat_triangles(const Mesh& mesh, double tolerance) {
  const std::vector<Vec3> cross = face_cross_products(mesh);
  std::vector<bool> keep(mesh.faces.size());
  std::int64_t flat = 0;
  for (std::size_t f = 0; f < cross.size(); ++f) {
    keep[f] = !(vec_norm(cross[f]) <= 2e-12);
    flat += !keep[f];
  }
  if (flat == 0) return {mesh, 0};
  Mesh result = conform_edges(remove_unused_vertices(select_faces(mesh, keep)), tolerance);
  if (!closed(result)) return {mesh, 0};
  return {std::move(result), flat};
}

namespace {

// Edge flips of `repair_zero_area_faces`, in up to 8 passes; returns the number made.
std::int64_t flip_flat_faces(Mesh& mesh) {
  std::int64_t made = 0;
  std::vector<Tri>& faces = mesh.faces;
  const std::vector<Vec3>& P = mesh.vertices;
  const auto length2 = [&](std::int32_t a, std::int32_t b) {
    const Vec3 d = vec_sub(P[b], P[a]);
    return vec_dot(d, d);
  };
  for (int pass = 0; pass < 8; ++pass) {
    // Faces by undirected edge; only edges used exactly twice take part in a flip.
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> edge_faces;
    std::vector<std::int32_t> flat;
    for (std::size_t f = 0; f < faces.size(); ++f) {
      const Tri& t = faces[f];
      for (int k = 0; k < 3; ++k)
        edge_faces[pair_key(t[k], t[(k + 1) % 3])].push_back(static_cast<std::int32_t>(f));
      if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2] && zero_area_in_float32(mesh, t))
        flat.push_back(static_cast<std::int32_t>(f));
    }
    if (flat.empty()) break;
    std::vector<bool> touched(faces.size(), false);
    std::int64_t flips = 0;
    for (const std::int32_t f : flat) {
      if (touched[f]) continue;
      // Rotate the face so that its longest side (a, b) comes first; c lies between a and b.
      Tri t = faces[f];
      int longest = 0;
      for (int k = 1; k < 3; ++k) {
        if (length2(t[k], t[(k + 1) % 3]) > length2(t[longest], t[(longest + 1) % 3])) longest = k;
      }
      std::rotate(t.begin(), t.begin() + longest, t.end());
      const std::int32_t a = t[0], b = t[1], c = t[2];
      const auto& across = edge_faces[pair_key(a, b)];
      if (across.size() != 2) continue;
      const std::int32_t g = across[0] == f ? across[1] : across[0];
      if (g == f || touched[g]) continue;
      const Tri& u = faces[g];
      std::int32_t d = -1;
      bool opposite_run = false;
      for (int k = 0; k < 3; ++k) {
        if (u[k] != a && u[k] != b) d = u[k];
        if (u[k] == b && u[(k + 1) % 3] == a) opposite_run = true;
      }
      if (d < 0 || d == c || !opposite_run) continue;
      if (edge_faces.count(pair_key(c, d))) continue;
      const Tri first{c, a, d}, second{d, b, c};
      if (zero_area_in_float32(mesh, first) || zero_area_in_float32(mesh, second)) continue;
      faces[f] = first;
      faces[g] = second;
      touched[f] = touched[g] = true;
      edge_faces[pair_key(c, d)] = {f, g};
      ++flips;
    }
    if (flips == 0) break;
    made += flips;
  }
  return made;
}

std::vector<std::int32_t> flat_faces(const Mesh& mesh) {
  std::vector<std::int32_t> out;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (zero_area_in_float32(mesh, mesh.faces[f])) out.push_back(static_cast<std::int32_t>(f));
  }
  return out;
}

// The mesh with vertex `gone` moved onto `kept` and the faces that then have no area removed,
// when it stays closed and wound with no face turned over, no more bodies or repeated faces, and
// fewer flat faces than `before` (the mesh's own validation).
std::optional<Mesh> collapsed_onto(const Mesh& mesh, const MeshValidation& before,
                                   std::int32_t kept, std::int32_t gone) {
  Mesh next;
  next.vertices = mesh.vertices;
  next.faces.reserve(mesh.faces.size());
  for (const Tri& face : mesh.faces) {
    Tri moved = face;
    bool touches = false;
    for (std::int32_t& i : moved) {
      if (i == gone) i = kept, touches = true;
    }
    if (moved[0] == moved[1] || moved[1] == moved[2] || moved[0] == moved[2]) continue;
    if (touches && !zero_area_in_float32(mesh, face)) {
      // The face keeps its side: the collapse moves a vertex along a line, it must not fold a
      // face.
      const auto normal = [&](const Tri& x) {
        return vec_cross(vec_sub(mesh.vertices[x[1]], mesh.vertices[x[0]]),
                         vec_sub(mesh.vertices[x[2]], mesh.vertices[x[0]]));
      };
      if (!(vec_dot(normal(face), normal(moved)) > 0.0)) return std::nullopt;
    }
    next.faces.push_back(moved);
  }
  next = remove_unused_vertices(next);  // the vertex is gone: alone it would count as a body
  const MeshValidation after = mesh_validation(next);
  if (after.watertight != before.watertight || !after.winding_consistent ||
      after.body_count > before.body_count || after.repeated_faces > before.repeated_faces ||
      after.degenerate_faces >= before.degenerate_faces)
    return std::nullopt;
  return next;
}

// Collapses a side (u, v) of flat face f at most `limit` long: v onto u, else u onto v (a corner
// with few faces round it goes where one with many would fold them). The shortest side, or
// with `longer` the other two, shorter first; true when one was made.
bool collapse_flat_face(Mesh& mesh, std::int32_t f, double limit, bool longer) {
  const Tri t = mesh.faces[f];
  std::array<std::pair<double, int>, 3> sides;
  for (int i = 0; i < 3; ++i) {
    sides[i] = {vec_norm(vec_sub(mesh.vertices[t[(i + 1) % 3]], mesh.vertices[t[i]])), i};
  }
  std::stable_sort(sides.begin(), sides.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::optional<MeshValidation> before;
  for (int s = longer ? 1 : 0; s < (longer ? 3 : 1); ++s) {
    const auto [length, k] = sides[s];
    if (!(length <= limit)) return false;
    if (!before) before = mesh_validation(mesh);
    const std::int32_t u = t[k], v = t[(k + 1) % 3];
    std::optional<Mesh> next = collapsed_onto(mesh, *before, u, v);
    if (!next) next = collapsed_onto(mesh, *before, v, u);
    if (next) {
      mesh = std::move(*next);
      return true;
    }
  }
  return false;
}

}  // namespace

MeshRepair repair_zero_area_faces(const Mesh& mesh, double collapse_limit) {
  MeshRepair out{mesh, 0};
  for (int round = 0; round < 8; ++round) {
    out.removed += flip_flat_faces(out.mesh);
    const std::vector<std::int32_t> left = flat_faces(out.mesh);
    if (left.empty() || collapse_limit <= 0.0) break;
    // A collapse renumbers the faces: one per round, then flip again. A face's longer sides
    // are tried only where no face's shortest side can go (a needle inside a folded patch,
    // whose shortest side would leave a face twice).
    bool collapsed = false;
    for (const bool longer : {false, true}) {
      for (const std::int32_t f : left) {
        if (collapse_flat_face(out.mesh, f, collapse_limit, longer)) {
          collapsed = true;
          ++out.removed;
          break;
        }
      }
      if (collapsed) break;
    }
    if (!collapsed) break;
  }
  return out;
}

namespace {

// The faces of a mesh round each vertex, for welds and flips that change a few faces at a time.
class CornerWelder {
 public:
  CornerWelder(const Mesh& mesh, double distance)
      : mesh_(mesh),
        distance_(distance),
        alive_(mesh.faces.size(), 1),
        around_(mesh.vertices.size()) {
    for (std::size_t t = 0; t < mesh_.faces.size(); ++t) {
      const Tri& f = mesh_.faces[t];
      if (f[0] == f[1] || f[1] == f[2] || f[2] == f[0]) {
        alive_[t] = 0;
        continue;
      }
      for (const std::int32_t i : f) around_[i].push_back(static_cast<std::int32_t>(t));
    }
  }

  bool gone(std::int32_t v) const { return live(v).empty(); }

  // The sides at most the distance long as (length, low, high), shortest first.
  std::vector<std::tuple<double, std::int32_t, std::int32_t>> short_sides() const {
    std::vector<std::tuple<double, std::int32_t, std::int32_t>> sides;
    for (std::size_t t = 0; t < mesh_.faces.size(); ++t) {
      if (!alive_[t]) continue;
      for (int k = 0; k < 3; ++k) {
        const std::int32_t a = mesh_.faces[t][k], b = mesh_.faces[t][(k + 1) % 3];
        const double length = vec_norm(vec_sub(mesh_.vertices[b], mesh_.vertices[a]));
        if (length <= distance_) sides.emplace_back(length, std::min(a, b), std::max(a, b));
      }
    }
    std::sort(sides.begin(), sides.end());
    sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
    return sides;
  }

  // The faces whose area is under SLIVER_AREA.
  std::vector<std::int32_t> tiny_faces() const {
    std::vector<std::int32_t> out;
    for (std::size_t t = 0; t < mesh_.faces.size(); ++t) {
      if (alive_[t] && vec_norm(twice_area(mesh_.faces[t])) < 2.0 * SLIVER_AREA)
        out.push_back(static_cast<std::int32_t>(t));
    }
    return out;
  }

  // Moves corner v onto u when that folds no face. Where only needles round v would turn over
  // (faces whose middle corner lies within the distance of their longest side), their longest
  // sides go to the faces across them first, and back again when the weld still cannot be made.
  bool weld(std::int32_t u, std::int32_t v) {
    std::vector<std::int32_t> turned;
    if (welded(u, v, turned)) return true;
    if (turned.empty()) return false;
    const std::size_t mark = log_.size();
    for (const std::int32_t t : turned) {
      if (!needle(t) || !flip(t)) {
        undo(mark);
        return false;
      }
    }
    std::vector<std::int32_t> again;
    if (welded(u, v, again)) return true;
    undo(mark);
    return false;
  }

  // Gives the longest side of face t to the face across it (see `weld`); true when made.
  bool flip(std::int32_t t) {
    Tri f = mesh_.faces[t];
    int longest = 0;
    for (int k = 1; k < 3; ++k) {
      if (side(f, k) > side(f, longest)) longest = k;
    }
    std::rotate(f.begin(), f.begin() + longest, f.end());
    const std::int32_t a = f[0], b = f[1], c = f[2];
    const std::vector<std::int32_t> across = faces_on(a, b);
    if (across.size() != 2) return false;
    const std::int32_t g = across[0] == t ? across[1] : across[0];
    const Tri& h = mesh_.faces[g];
    std::int32_t d = -1;
    bool opposite = false;
    for (int k = 0; k < 3; ++k) {
      if (h[k] != a && h[k] != b) d = h[k];
      if (h[k] == b && h[(k + 1) % 3] == a) opposite = true;
    }
    if (d < 0 || d == c || !opposite || !faces_on(c, d).empty()) return false;
    const Tri first{c, a, d}, second{d, b, c};
    const Vec3 n = twice_area(h);
    for (const Tri& x : {first, second}) {
      const Vec3 m = twice_area(x);
      if (!(vec_dot(m, n) > 0.0) || !(vec_norm(m) >= 2.0 * SLIVER_AREA)) return false;
    }
    set(t, first);
    set(g, second);
    return true;
  }

  Mesh result() const {
    Mesh out;
    out.vertices = mesh_.vertices;
    for (std::size_t t = 0; t < mesh_.faces.size(); ++t) {
      if (alive_[t]) out.faces.push_back(mesh_.faces[t]);
    }
    return out;
  }

 private:
  struct Change {
    std::int32_t face;
    Tri corners;
    char alive;
  };

  static Tri sorted(Tri f) {
    std::sort(f.begin(), f.end());
    return f;
  }
  static bool same_turn(const Tri& a, const Tri& b) {
    return a == b || a == Tri{b[1], b[2], b[0]} || a == Tri{b[2], b[0], b[1]};
  }
  static bool has(const Tri& f, std::int32_t v) {
    return std::find(f.begin(), f.end(), v) != f.end();
  }
  Vec3 twice_area(const Tri& f) const {
    const std::vector<Vec3>& P = mesh_.vertices;
    return vec_cross(vec_sub(P[f[1]], P[f[0]]), vec_sub(P[f[2]], P[f[0]]));
  }
  double side(const Tri& f, int k) const {
    return vec_norm(vec_sub(mesh_.vertices[f[(k + 1) % 3]], mesh_.vertices[f[k]]));
  }
  bool needle(std::int32_t t) const {
    const Tri& f = mesh_.faces[t];
    const double longest = std::max({side(f, 0), side(f, 1), side(f, 2)});
    return longest > 0.0 && vec_norm(twice_area(f)) / longest < distance_;
  }
  // The live faces with corner v (the lists keep faces that a flip took v from).
  std::vector<std::int32_t> live(std::int32_t v) const {
    std::vector<std::int32_t> out;
    for (const std::int32_t t : around_[v]) {
      if (alive_[t] && has(mesh_.faces[t], v) && std::find(out.begin(), out.end(), t) == out.end())
        out.push_back(t);
    }
    return out;
  }
  std::vector<std::int32_t> faces_on(std::int32_t a, std::int32_t b) const {
    std::vector<std::int32_t> out;
    for (const std::int32_t t : live(a)) {
      if (has(mesh_.faces[t], b)) out.push_back(t);
    }
    return out;
  }
  void set(std::int32_t t, const Tri& f, char alive = 1) {
    log_.push_back({t, mesh_.faces[t], alive_[t]});
    mesh_.faces[t] = f;
    alive_[t] = alive;
    for (const std::int32_t i : f) around_[i].push_back(t);
  }
  void undo(std::size_t mark) {
    while (log_.size() > mark) {
      const Change& c = log_.back();
      mesh_.faces[c.face] = c.corners;
      alive_[c.face] = c.alive;
      log_.pop_back();
    }
  }

  // The weld itself; `turned` gets the faces that would turn over when that alone stops it.
  bool welded(std::int32_t u, std::int32_t v, std::vector<std::int32_t>& turned) {
    std::vector<std::int32_t> local = live(u);
    for (const std::int32_t t : live(v)) {
      if (std::find(local.begin(), local.end(), t) == local.end()) local.push_back(t);
    }
    std::vector<std::int32_t> on_side;
    std::vector<std::pair<std::int32_t, Tri>> after;  // face, corners once welded
    std::vector<char> moved;
    for (const std::int32_t t : local) {
      Tri f = mesh_.faces[t];
      const bool has_u = has(f, u), has_v = has(f, v);
      if (has_u && has_v) {
        on_side.push_back(t);
        continue;
      }
      if (has_v) std::replace(f.begin(), f.end(), v, u);
      after.emplace_back(t, f);
      moved.push_back(has_v);
    }
    if (on_side.size() != 2) return false;
    // Faces on the same corners: wound both ways they cancel, wound alike they refuse.
    std::vector<char> cancelled(after.size(), 0);
    for (std::size_t i = 0; i < after.size(); ++i) {
      for (std::size_t j = i + 1; j < after.size() && !cancelled[i]; ++j) {
        if (cancelled[j] || sorted(after[i].second) != sorted(after[j].second)) continue;
        if (same_turn(after[i].second, after[j].second)) return false;
        cancelled[i] = cancelled[j] = 1;
      }
    }
    // Round u: each edge run once each way, and the faces one fan joined through those edges.
    std::vector<std::pair<std::int32_t, int>> runs;  // other end; +1 away from u, -1 towards it
    std::vector<std::size_t> fan;
    for (std::size_t i = 0; i < after.size(); ++i) {
      const Tri& f = after[i].second;
      if (cancelled[i] || !has(f, u)) continue;
      fan.push_back(i);
      for (int k = 0; k < 3; ++k) {
        if (f[k] == u) runs.emplace_back(f[(k + 1) % 3], +1);
        if (f[(k + 1) % 3] == u) runs.emplace_back(f[k], -1);
      }
    }
    if (fan.empty() || runs.size() % 2 != 0) return false;
    std::sort(runs.begin(), runs.end());
    for (std::size_t i = 0; i < runs.size(); i += 2) {
      if (runs[i].first != runs[i + 1].first || runs[i].second == runs[i + 1].second) return false;
      if (i + 2 < runs.size() && runs[i + 2].first == runs[i].first) return false;
    }
    std::vector<char> reached(fan.size(), 0);
    std::vector<std::size_t> stack{0};
    reached[0] = 1;
    std::size_t count = 1;
    while (!stack.empty()) {
      const Tri& f = after[fan[stack.back()]].second;
      stack.pop_back();
      for (std::size_t j = 0; j < fan.size(); ++j) {
        if (reached[j]) continue;
        const Tri& g = after[fan[j]].second;
        int shared = 0;
        for (const std::int32_t x : f) shared += has(g, x);
        if (shared >= 2) {
          reached[j] = 1;
          ++count;
          stack.push_back(j);
        }
      }
    }
    if (count != fan.size()) return false;
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (cancelled[i] || !moved[i]) continue;
      if (!(vec_dot(twice_area(mesh_.faces[after[i].first]), twice_area(after[i].second)) > 0.0))
        turned.push_back(after[i].first);
    }
    if (!turned.empty()) return false;

    for (const std::int32_t t : on_side) set(t, mesh_.faces[t], 0);
    for (std::size_t i = 0; i < after.size(); ++i) {
      const auto& [t, f] = after[i];
      if (cancelled[i] || moved[i]) set(t, f, cancelled[i] ? 0 : 1);
    }
    log_.clear();  // a weld made stays
    return true;
  }

  Mesh mesh_;
  double distance_;
  std::vector<char> alive_;
  std::vector<std::vector<std::int32_t>> around_;  // faces per vertex, alive or not
  std::vector<Change> log_;                        // since the last weld made, for undo
};

}  // namespace

MeshRepair without_slivers(const Mesh& mesh, double distance) {
  MeshRepair out{mesh, 0};
  if (!(distance > 0.0)) return out;
  CornerWelder welder(mesh, distance);
  // A weld or a flip can bring new sides under the distance: rounds until none is made.
  for (bool made = true; made;) {
    made = false;
    for (const auto& [length, a, b] : welder.short_sides()) {
      if (welder.gone(a) || welder.gone(b)) continue;
      if (welder.weld(a, b) || welder.weld(b, a)) {
        made = true;
        ++out.removed;
      }
    }
    for (const std::int32_t t : welder.tiny_faces()) {
      if (welder.flip(t)) {
        made = true;
        ++out.removed;
      }
    }
  }
  if (out.removed > 0) out.mesh = welder.result();
  return out;
}

MeshRepair remove_open_fins(const Mesh& mesh) {
  MeshRepair out{mesh, 0};
  for (int pass = 0; pass < 8; ++pass) {
    const EdgeUses uses = unique_edges(out.mesh);
    std::vector<bool> keep(out.mesh.faces.size(), true);
    std::int64_t fins = 0;
    for (std::size_t f = 0; f < out.mesh.faces.size(); ++f) {
      int open = 0, shared = 0;
      for (int k = 0; k < 3; ++k) {
        const std::int32_t c = uses.counts[uses.side_edge[3 * f + k]];
        open += c == 1;
        shared += c > 2;
      }
      if (open == 2 && shared >= 1) {
        keep[f] = false;
        ++fins;
      }
    }
    if (fins == 0) break;
    out.removed += fins;
    out.mesh = remove_unused_vertices(select_faces(out.mesh, keep));
  }
  return out;
}

Mesh opened_touching_sheets(const Mesh& mesh) {
  if (mesh_validation(mesh).nonmanifold_edges == 0) return mesh;
  std::optional<Mesh> parted = parted_sheets(mesh);
  if (!parted) return mesh;
  return opened_coincident_vertices(*parted);
}

Mesh opened_coincident_vertices(const Mesh& mesh) {
  Mesh out = mesh;
  std::vector<Vec3> normal(out.vertices.size(), Vec3{0.0, 0.0, 0.0});
  for (const Tri& t : out.faces) {
    const Vec3 n = vec_cross(vec_sub(out.vertices[t[1]], out.vertices[t[0]]),
                             vec_sub(out.vertices[t[2]], out.vertices[t[0]]));
    for (const std::int32_t v : t) normal[v] = vec_add(normal[v], n);
  }
  std::vector<std::int32_t> order(out.vertices.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return out.vertices[a] < out.vertices[b];
  });
  const auto rounded = [](const Vec3& p) {
    return Vec3{float32_round(p[0]), float32_round(p[1]), float32_round(p[2])};
  };
  // Copies of one point come together in the order; the first of each run stays.
  const std::vector<Vec3> at = out.vertices;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (at[order[i]] != at[order[i - 1]]) continue;
    Vec3& p = out.vertices[order[i]];
    const Vec3& n = normal[order[i]];
    const double length = std::sqrt(vec_dot(n, n));
    if (!(length > 0.0)) continue;
    const double step = float32_spacing(std::max({std::abs(p[0]), std::abs(p[1]), std::abs(p[2])}));
    const Vec3 origin = p;
    for (double d = 2.0 * step; d <= 64.0 * step; d *= 2.0) {
      const Vec3 q = vec_sub(origin, vec_scale(n, d / length));
      if (rounded(q) != rounded(origin)) {
        p = q;
        break;
      }
    }
  }
  return out;
}

}  // namespace brilled
