// Degenerate triangles out of closed meshes: zero-length edges collapse, flat triangles are
// flipped away against their longest edge. Plain index arithmetic, no geometry library.

#include "platform/solid_repair.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace brilled::solid_detail {

namespace {

std::uint64_t edge_key(std::int32_t a, std::int32_t b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

double squared_length(const Vec3& a, const Vec3& b) {
  const Vec3 d = vec_sub(b, a);
  return vec_dot(d, d);
}

// The surface as it is being edited: live faces, the face of every directed edge, and the
// faces around each vertex (entries of dead or changed faces are skipped when read).
class Surface {
 public:
  Surface(const std::vector<Vec3>& coords, const std::vector<Tri>& faces, double thinnest)
      : coords_(coords), around_(coords.size()), thinnest_(thinnest) {
    edges_.reserve(faces.size() * 3);
    for (const Tri& t : faces) add(t);
  }

  const std::vector<Tri>& faces() const { return faces_; }
  bool alive(int f) const { return alive_[f] != 0; }
  bool degenerate(int f) const {
    return degenerate_face(coords_, faces_[f]) ||
           (thinnest_ > 0.0 && face_height(coords_, faces_[f]) < thinnest_);
  }
  std::vector<int> take_added() { return std::exchange(added_, {}); }

  std::vector<Tri> live_faces() const {
    std::vector<Tri> out;
    for (std::size_t f = 0; f < faces_.size(); ++f) {
      if (alive_[f]) out.push_back(faces_[f]);
    }
    return out;
  }

  // Collapses an edge of `f` whose ends share a position or, for a face thinner than the
  // limit, its shortest edge when that is within a few limits (the far end moves onto the
  // near one); false when there is none or the collapse would pinch the surface.
  bool collapse(int f) {
    const Tri t = faces_[f];
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int i, int j) {
      return squared_length(coords_[t[i]], coords_[t[(i + 1) % 3]]) <
             squared_length(coords_[t[j]], coords_[t[(j + 1) % 3]]);
    });
    const double reach = 64.0 * thinnest_;
    for (int k : order) {
      const std::int32_t p = t[k], q = t[(k + 1) % 3];
      if (!(coords_[p] == coords_[q]) &&
          !(squared_length(coords_[p], coords_[q]) <= reach * reach && k == order[0])) {
        continue;
      }
      const int f1 = face_of(p, q), f2 = face_of(q, p);
      if (f1 < 0 || f2 < 0) return false;
      const std::int32_t r = third(f1, p, q), s = third(f2, p, q);
      if (r == s) return false;
      // Link condition: p and q may share no neighbour but the two opposite corners.
      std::vector<std::int32_t> np = neighbours(p), nq = neighbours(q), common;
      std::set_intersection(np.begin(), np.end(), nq.begin(), nq.end(), std::back_inserter(common));
      if (common.size() != 2) return false;
      std::vector<int> moved;
      for (int g : faces_around(q)) {
        if (g != f1 && g != f2) moved.push_back(g);
      }
      remove(f1);
      remove(f2);
      std::vector<Tri> renamed;
      for (int g : moved) {
        Tri u = faces_[g];
        for (std::int32_t& v : u) v = v == q ? p : v;
        remove(g);
        renamed.push_back(u);
      }
      for (const Tri& u : renamed) {
        if (!add(u)) broken_ = true;
      }
      return true;
    }
    return false;
  }

  // Gives the longest edge of the flat face `f` to the neighbour across it; false when the
  // flip would repeat an edge.
  bool flip(int f) {
    const Tri t = faces_[f];
    int k = 0;
    double longest = -1.0;
    for (int i = 0; i < 3; ++i) {
      const double l = squared_length(coords_[t[i]], coords_[t[(i + 1) % 3]]);
      if (l > longest) {
        longest = l;
        k = i;
      }
    }
    const std::int32_t a = t[k], b = t[(k + 1) % 3], c = t[(k + 2) % 3];
    const int g = face_of(b, a);
    if (g < 0) return false;
    const std::int32_t d = third(g, a, b);
    if (d == c || face_of(c, d) >= 0 || face_of(d, c) >= 0) return false;
    remove(f);
    remove(g);
    // The quad a, d, b, c split along c-d: the neighbour cut in two at c.
    if (!add({a, d, c}) || !add({d, b, c})) broken_ = true;
    return true;
  }

  bool broken() const { return broken_; }

 private:
  int face_of(std::int32_t a, std::int32_t b) const {
    const auto it = edges_.find(edge_key(a, b));
    return it == edges_.end() ? -1 : it->second;
  }

  std::int32_t third(int f, std::int32_t a, std::int32_t b) const {
    for (std::int32_t v : faces_[f]) {
      if (v != a && v != b) return v;
    }
    return a;
  }

  std::vector<int> faces_around(std::int32_t v) const {
    std::vector<int> out;
    for (int g : around_[v]) {
      const Tri& u = faces_[g];
      if (alive_[g] && (u[0] == v || u[1] == v || u[2] == v)) out.push_back(g);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  std::vector<std::int32_t> neighbours(std::int32_t v) const {
    std::vector<std::int32_t> out;
    for (int g : faces_around(v)) {
      for (std::int32_t w : faces_[g]) {
        if (w != v) out.push_back(w);
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  bool add(const Tri& t) {
    for (int k = 0; k < 3; ++k) {
      if (edges_.count(edge_key(t[k], t[(k + 1) % 3]))) return false;
    }
    const int f = static_cast<int>(faces_.size());
    faces_.push_back(t);
    alive_.push_back(1);
    for (int k = 0; k < 3; ++k) {
      edges_.emplace(edge_key(t[k], t[(k + 1) % 3]), f);
      around_[t[k]].push_back(f);
    }
    added_.push_back(f);
    return true;
  }

  void remove(int f) {
    const Tri& t = faces_[f];
    for (int k = 0; k < 3; ++k) {
      const auto it = edges_.find(edge_key(t[k], t[(k + 1) % 3]));
      if (it != edges_.end() && it->second == f) edges_.erase(it);
    }
    alive_[f] = 0;
  }

  const std::vector<Vec3>& coords_;
  std::vector<Tri> faces_;
  std::vector<char> alive_;
  std::unordered_map<std::uint64_t, int> edges_;
  std::vector<std::vector<int>> around_;
  std::vector<int> added_;
  double thinnest_ = 0.0;
  bool broken_ = false;
};

}  // namespace

bool degenerate_face(const std::vector<Vec3>& coords, const Tri& t) {
  if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) return true;
  const Vec3& a = coords[t[0]];
  const Vec3& b = coords[t[1]];
  const Vec3& c = coords[t[2]];
  if (a == b || b == c || a == c) return true;
  const Vec3 n = vec_cross(vec_sub(b, a), vec_sub(c, a));
  return n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0;
}

bool has_degenerate_face(const std::vector<Vec3>& coords, const std::vector<Tri>& faces,
                         double thinnest) {
  return std::any_of(faces.begin(), faces.end(), [&](const Tri& t) {
    return degenerate_face(coords, t) || (thinnest > 0.0 && face_height(coords, t) < thinnest);
  });
}

double face_height(const std::vector<Vec3>& coords, const Tri& t) {
  const Vec3& a = coords[t[0]];
  const Vec3& b = coords[t[1]];
  const Vec3& c = coords[t[2]];
  const Vec3 n = vec_cross(vec_sub(b, a), vec_sub(c, a));
  double longest = 0.0;
  for (int k = 0; k < 3; ++k)
    longest = std::max(longest, squared_length(coords[t[k]], coords[t[(k + 1) % 3]]));
  if (longest == 0.0) return 0.0;
  return std::sqrt(vec_dot(n, n) / longest);
}

std::vector<Tri> weld_close_vertices(const std::vector<Vec3>& coords, const std::vector<Tri>& faces,
                                     double tolerance, std::vector<char>& moved) {
  if (!(tolerance > 0.0)) return faces;
  // Vertices in cells of the tolerance; a vertex meets those within it in the 27 cells round
  // its own. Only vertices of faces are looked at.
  const auto cell = [&](const Vec3& p) {
    return std::array<std::int64_t, 3>{static_cast<std::int64_t>(std::floor(p[0] / tolerance)),
                                       static_cast<std::int64_t>(std::floor(p[1] / tolerance)),
                                       static_cast<std::int64_t>(std::floor(p[2] / tolerance))};
  };
  struct CellHash {
    std::size_t operator()(const std::array<std::int64_t, 3>& c) const {
      // In unsigned arithmetic, where the products may wrap.
      const auto u = [](std::int64_t x) { return static_cast<std::uint64_t>(x); };
      return static_cast<std::size_t>((u(c[0]) * 73856093u) ^ (u(c[1]) * 19349663u) ^
                                      (u(c[2]) * 83492791u));
    }
  };
  // Each cell's vertices as a chain: the cell holds its first, `next` each one's follower.
  std::vector<char> used(coords.size(), 0);
  for (const Tri& t : faces) {
    for (std::int32_t v : t) used[v] = 1;
  }
  std::unordered_map<std::array<std::int64_t, 3>, std::int32_t, CellHash> cells;
  cells.reserve(coords.size());
  std::vector<std::int32_t> next(coords.size(), -1);
  for (std::size_t v = 0; v < coords.size(); ++v) {
    if (!used[v]) continue;
    const auto [it, first] = cells.try_emplace(cell(coords[v]), static_cast<std::int32_t>(v));
    if (!first) {
      next[v] = it->second;
      it->second = static_cast<std::int32_t>(v);
    }
  }
  std::vector<std::int32_t> root(coords.size());
  std::iota(root.begin(), root.end(), 0);
  const auto find = [&](std::int32_t x) {
    while (root[x] != x) x = root[x] = root[root[x]];
    return x;
  };
  bool any = false;
  const double reach = tolerance * tolerance;
  for (std::size_t v = 0; v < coords.size(); ++v) {
    if (!used[v]) continue;
    const auto c = cell(coords[v]);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
          const auto it = cells.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == cells.end()) continue;
          for (std::int32_t w = it->second; w >= 0; w = next[w]) {
            if (w <= static_cast<std::int32_t>(v) || squared_length(coords[v], coords[w]) > reach) {
              continue;
            }
            const std::int32_t a = find(static_cast<std::int32_t>(v)), b = find(w);
            if (a == b) continue;
            // The lower index survives, so the result follows the vertices' order alone.
            root[std::max(a, b)] = std::min(a, b);
            any = true;
          }
        }
      }
    }
  }
  if (!any) return faces;
  std::vector<Tri> out;
  out.reserve(faces.size());
  for (const Tri& t : faces) {
    const Tri u = {find(t[0]), find(t[1]), find(t[2])};
    if (u[0] != t[0] || u[1] != t[1] || u[2] != t[2]) {
      for (std::int32_t v : u) moved[v] = 1;
    }
    if (u[0] == u[1] || u[1] == u[2] || u[0] == u[2]) continue;
    out.push_back(u);
  }
  // Faces over the same corners both ways bound nothing: both go. Faces by a key of their
  // corners, in face order within each key.
  const auto corners_key = [](Tri t) {
    std::sort(t.begin(), t.end());
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(t[0])) * 0x9E3779B97F4A7C15ull) ^
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(t[1])) << 21) ^
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(t[2]));
  };
  std::vector<std::pair<std::uint64_t, int>> keyed(out.size());
  for (std::size_t f = 0; f < out.size(); ++f)
    keyed[f] = {corners_key(out[f]), static_cast<int>(f)};
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::size_t> at(out.size());  // each face's place in `keyed`
  for (std::size_t k = 0; k < keyed.size(); ++k) at[keyed[k].second] = k;
  std::vector<char> gone(out.size(), 0);
  const auto rotated = [](Tri t) {
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    return t;
  };
  for (std::size_t f = 0; f < out.size(); ++f) {
    if (gone[f]) continue;
    const std::uint64_t key = keyed[at[f]].first;
    std::size_t k = at[f];
    while (k > 0 && keyed[k - 1].first == key) --k;
    const Tri tf = rotated(out[f]);
    const Tri back = rotated({out[f][0], out[f][2], out[f][1]});
    for (; k < keyed.size() && keyed[k].first == key; ++k) {
      const int g = keyed[k].second;
      if (g == static_cast<int>(f) || gone[g]) continue;
      const Tri tg = rotated(out[g]);
      if (tg == back) {
        gone[f] = gone[g] = 1;
        for (std::int32_t v : tf) moved[v] = 1;
        break;
      }
    }
  }
  std::vector<Tri> kept;
  kept.reserve(out.size());
  for (std::size_t f = 0; f < out.size(); ++f) {
    if (!gone[f]) kept.push_back(out[f]);
  }
  return kept;
}

std::optional<std::vector<Tri>> collapse_degenerate_faces(const std::vector<Vec3>& coords,
                                                          const std::vector<Tri>& faces,
                                                          double thinnest) {
  for (const Tri& t : faces) {
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) return std::nullopt;
  }
  Surface surface(coords, faces, thinnest);
  std::vector<int> work;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (surface.degenerate(static_cast<int>(f))) work.push_back(static_cast<int>(f));
  }
  surface.take_added();
  if (work.empty()) return faces;
  // Each step removes a degenerate face or splits a neighbour; a chain of them (collinear
  // fillers side by side) takes a few steps per face, never an unbounded number.
  std::size_t budget = 16 * work.size() + 64;
  std::vector<int> stuck;
  for (bool progress = true; progress;) {
    progress = false;
    while (!work.empty()) {
      const int f = work.back();
      work.pop_back();
      if (!surface.alive(f) || !surface.degenerate(f)) continue;
      if (budget == 0) break;
      --budget;
      if (surface.collapse(f) || surface.flip(f)) {
        if (surface.broken()) return std::nullopt;
        progress = true;
        for (int g : surface.take_added()) {
          if (surface.degenerate(g)) work.push_back(g);
        }
      } else {
        stuck.push_back(f);
      }
    }
    // A face refused earlier may go once its neighbours have changed.
    work = std::exchange(stuck, {});
    if (budget == 0) break;
  }
  // Faces only thinner than the limit may stay; faces flat in doubles may not.
  std::vector<Tri> live = surface.live_faces();
  if (has_degenerate_face(coords, live)) return std::nullopt;
  return live;
}

void snap_to_grid(std::vector<Vec3>& points, const std::vector<Tri>& faces, double grid,
                  const std::vector<char>* only) {
  // Per vertex and axis: a corner of a face lying in a plane across that axis.
  std::vector<std::array<char, 3>> pinned(points.size(), {0, 0, 0});
  for (const Tri& t : faces) {
    for (int i = 0; i < 3; ++i) {
      if (points[t[0]][i] != points[t[1]][i] || points[t[0]][i] != points[t[2]][i]) continue;
      for (std::int32_t v : t) pinned[v][i] = 1;
    }
  }
  for (std::size_t v = 0; v < points.size(); ++v) {
    if (only && !(*only)[v]) continue;
    for (int i = 0; i < 3; ++i) {
      if (!pinned[v][i]) points[v][i] = std::nearbyint(points[v][i] / grid) * grid;
    }
  }
}

}  // namespace brilled::solid_detail
