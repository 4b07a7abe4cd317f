// Construction of solids from arrays, read-out, transforms, hull and tolerance.

#include <CGAL/boost/graph/helpers.h>
#include <CGAL/convex_hull_3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/errors.hpp"
#include "platform/solid_cgal.hpp"
#include "platform/solid_repair.hpp"

namespace brilled {

namespace {

using solid_detail::edge_key;
using solid_detail::Failure;

struct UnionFind {
  std::vector<int> parent;
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  int find(int x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  }
  void unite(int a, int b) { parent[find(a)] = find(b); }
};

Vec3 sub(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Box3 empty_box() {
  const double inf = std::numeric_limits<double>::infinity();
  return {{inf, inf, inf}, {-inf, -inf, -inf}};
}

Box3 box_of(const std::vector<Vec3>& points) {
  Box3 box = empty_box();
  for (const Vec3& p : points) {
    for (int i = 0; i < 3; ++i) {
      box.min[i] = std::min(box.min[i], p[i]);
      box.max[i] = std::max(box.max[i], p[i]);
    }
  }
  return box;
}

double signed_volume(const Mesh& mesh, const Box3& box) {
  if (mesh.faces.empty()) return 0.0;
  // Measured from the box centre to keep the cancellation small.
  const Vec3 c = {(box.min[0] + box.max[0]) / 2, (box.min[1] + box.max[1]) / 2,
                  (box.min[2] + box.max[2]) / 2};
  double sum = 0.0;
  for (const Tri& t : mesh.faces) {
    const Vec3 a = sub(mesh.vertices[t[0]], c);
    const Vec3 b = sub(mesh.vertices[t[1]], c);
    const Vec3 d = sub(mesh.vertices[t[2]], c);
    sum += dot(a, cross(b, d));
  }
  return sum / 6.0;
}

std::shared_ptr<const Solid::State> empty_state(SolidStatus status = SolidStatus::NoError) {
  auto state = std::make_shared<Solid::State>();
  state->box = empty_box();
  state->status = status;
  return state;
}

// Exact sine and cosine at multiples of 90 degrees, as rotations of a CAD model expect.
std::pair<double, double> sin_cos_degrees(double degrees) {
  const double turns = std::fmod(degrees, 360.0);
  const double quarter = turns / 90.0;
  if (quarter == std::floor(quarter)) {
    const int q = (static_cast<int>(quarter) % 4 + 4) % 4;
    static constexpr double S[4] = {0.0, 1.0, 0.0, -1.0};
    static constexpr double C[4] = {1.0, 0.0, -1.0, 0.0};
    return {S[q], C[q]};
  }
  const double r = turns * (M_PI / 180.0);
  return {std::sin(r), std::cos(r)};
}

std::vector<Tri> reversed(std::vector<Tri> faces) {
  for (Tri& t : faces) std::swap(t[1], t[2]);
  return faces;
}

// The edges of the faces grouped by one end: for each vertex, the other ends with the face
// edge (3 f + k, edge k running from corner k to corner k + 1), sorted by other end and then
// by face edge. Undirected tables file each edge under its lower end, directed ones under its
// source. Linear apart from the small sorts within a group.
struct EdgeTable {
  std::vector<std::int32_t> start;                          // per vertex, into `rows`
  std::vector<std::pair<std::int32_t, std::int32_t>> rows;  // (other end, face edge)
};

EdgeTable edge_table(std::size_t vertices, const std::vector<Tri>& faces, bool undirected) {
  const auto filed_under = [&](std::int32_t a, std::int32_t b) {
    return undirected ? std::min(a, b) : a;
  };
  EdgeTable table;
  table.start.assign(vertices + 1, 0);
  for (const Tri& t : faces)
    for (int k = 0; k < 3; ++k) ++table.start[filed_under(t[k], t[(k + 1) % 3]) + 1];
  for (std::size_t i = 0; i < vertices; ++i) table.start[i + 1] += table.start[i];
  table.rows.resize(static_cast<std::size_t>(table.start.back()));
  std::vector<std::int32_t> fill(table.start.begin(), table.start.end() - 1);
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = faces[f][k], b = faces[f][(k + 1) % 3];
      const std::int32_t under = filed_under(a, b);
      table.rows[fill[under]++] = {a == under ? b : a, static_cast<std::int32_t>(3 * f + k)};
    }
  }
  for (std::size_t i = 0; i < vertices; ++i) {
    std::sort(table.rows.begin() + table.start[i], table.rows.begin() + table.start[i + 1]);
  }
  return table;
}

// Each directed edge once.
bool directed_edges_unique(const EdgeTable& directed) {
  for (std::size_t i = 0; i + 1 < directed.start.size(); ++i) {
    for (std::int32_t r = directed.start[i] + 1; r < directed.start[i + 1]; ++r) {
      if (directed.rows[r].first == directed.rows[r - 1].first) return false;
    }
  }
  return true;
}

// The soup's vertices split into one per umbrella, from the pairing of face edges (`mate`, by
// face edge 3 f + k).
solid_detail::SplitSoup umbrellas(const std::vector<Tri>& faces, const std::vector<int>& mate) {
  const std::size_t m = faces.size();
  // Corners joined across paired edges form the umbrellas; each umbrella is one vertex. Round
  // its vertex, the corner after corner k of a face is the one that edge k's partner face has
  // there: a cycle, numbered where the lowest corner of it comes.
  solid_detail::SplitSoup out;
  out.faces.resize(m);
  std::vector<char> seen(3 * m, 0);
  for (std::size_t c = 0; c < 3 * m; ++c) {
    if (seen[c]) continue;
    const auto vertex = static_cast<std::int32_t>(out.origin.size());
    out.origin.push_back(faces[c / 3][c % 3]);
    auto d = static_cast<int>(c);
    do {
      seen[d] = 1;
      out.faces[d / 3][d % 3] = vertex;
      const int g = mate[d];
      d = 3 * (g / 3) + (g % 3 + 1) % 3;
    } while (!seen[d]);
  }
  return out;
}

// The pairing of face edges when it leaves no choice: every directed edge once and its reverse
// once (nullopt otherwise).
std::optional<std::vector<int>> plain_mates(std::size_t vertices, const std::vector<Tri>& faces) {
  const EdgeTable directed = edge_table(vertices, faces, false);
  if (!directed_edges_unique(directed)) return std::nullopt;
  std::vector<int> mate(3 * faces.size());
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = faces[f][k], b = faces[f][(k + 1) % 3];
      // The reverse edge b -> a, in b's group.
      const auto first = directed.rows.begin() + directed.start[b];
      const auto last = directed.rows.begin() + directed.start[b + 1];
      const auto it = std::lower_bound(first, last, std::pair<std::int32_t, std::int32_t>{a, -1});
      if (it == last || it->first != a) return std::nullopt;
      mate[3 * f + k] = it->second;
    }
  }
  return mate;
}

// The solid of `faces` over `points`, the vertices of `state` moved, settled as a result of
// `check`. Where rounding the moved points makes faces cross (sheets a few roundings
// apart, which the weld within a hair folds over each other), the same points are settled once
// more with the weld within a few roundings, as a boolean's last try is.
Solid moved_solid(const Solid::State& state, const std::vector<Tri>& faces,
                  const std::vector<Vec3>& points, solid_detail::Check check) {
  solid_detail::Formed formed;
  formed.tolerance = state.tolerance;
  formed.fallbacks = state.fallbacks;
  formed.check = check;
  try {
    return solid_detail::solid_of_doubles(points, faces, formed);
  } catch (const Failure& failure) {
    formed.check = solid_detail::Check::All;
    formed.cluster = true;
    formed.fine_weld = true;
    try {
      return solid_detail::solid_of_doubles(points, faces, formed);
    } catch (const Failure&) {
      throw failure;
    }
  }
}

}  // namespace

std::string_view to_string(SolidStatus status) {
  switch (status) {
    case SolidStatus::NoError:
      return "NoError";
    case SolidStatus::NonFiniteVertex:
      return "NonFiniteVertex";
    case SolidStatus::NotManifold:
      return "NotManifold";
    case SolidStatus::VertexOutOfBounds:
      return "VertexOutOfBounds";
  }
  return "Unknown";
}

SolidValidity solid_validity(const Mesh& mesh) {
  SolidValidity result;
  std::unordered_map<std::uint64_t, int> directed;
  directed.reserve(mesh.faces.size() * 3);
  const auto n = static_cast<std::int32_t>(mesh.vertices.size());
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const Tri& t = mesh.faces[f];
    bool degenerate = t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
    for (std::int32_t v : t) {
      if (v < 0 || v >= n) degenerate = true;
    }
    if (!degenerate) {
      const Vec3 c = cross(sub(mesh.vertices[t[1]], mesh.vertices[t[0]]),
                           sub(mesh.vertices[t[2]], mesh.vertices[t[0]]));
      degenerate = c[0] == 0.0 && c[1] == 0.0 && c[2] == 0.0;
    }
    if (degenerate) ++result.degenerate_faces;
    for (int k = 0; k < 3; ++k) {
      if (!directed.emplace(edge_key(t[k], t[(k + 1) % 3]), static_cast<int>(f)).second) {
        result.consistently_wound = false;
      }
    }
  }
  // Closed: every directed edge has its reverse, and no undirected edge has more than two uses.
  UnionFind bodies(mesh.faces.size());
  std::unordered_map<std::uint64_t, int> undirected;
  undirected.reserve(mesh.faces.size() * 3 / 2 + 1);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const Tri& t = mesh.faces[f];
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = t[k];
      const std::int32_t b = t[(k + 1) % 3];
      ++undirected[edge_key(std::min(a, b), std::max(a, b))];
      const auto other = directed.find(edge_key(b, a));
      if (other == directed.end()) {
        result.closed = false;
      } else {
        bodies.unite(static_cast<int>(f), other->second);
      }
    }
  }
  for (const auto& [key, count] : undirected) {
    if (count != 2) result.closed = false;
  }
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (bodies.find(static_cast<int>(f)) == static_cast<int>(f)) ++result.bodies;
  }
  return result;
}

namespace solid_detail {

double mesh_volume(const Mesh& mesh) {
  return signed_volume(mesh, box_of(mesh.vertices));
}

double default_tolerance(const Box3& box) {
  double scale = 0.0;
  for (int i = 0; i < 3; ++i) {
    if (std::isfinite(box.min[i])) scale = std::max(scale, std::abs(box.min[i]));
    if (std::isfinite(box.max[i])) scale = std::max(scale, std::abs(box.max[i]));
  }
  return 1e-12 * scale;
}

bool boxes_overlap(const Box3& a, const Box3& b) {
  // A margin well above the rounding of exact coordinates: boxes that almost touch are
  // treated as touching, which only costs a boolean that was not needed.
  for (int i = 0; i < 3; ++i) {
    const double margin =
        1e-9 * std::max({1.0, std::abs(a.min[i]), std::abs(a.max[i]), std::abs(b.max[i])});
    if (a.max[i] + margin < b.min[i] || b.max[i] + margin < a.min[i]) return false;
  }
  return true;
}

std::vector<std::vector<int>> edge_bodies(const std::vector<Tri>& faces) {
  const auto key = [](std::int32_t a, std::int32_t b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
           static_cast<std::uint32_t>(b);
  };
  std::unordered_map<std::uint64_t, int> edge_face;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      edge_face[key(faces[f][k], faces[f][(k + 1) % 3])] = static_cast<int>(f);
    }
  }
  std::vector<int> root(faces.size());
  std::iota(root.begin(), root.end(), 0);
  const auto find = [&](int x) {
    while (root[x] != x) x = root[x] = root[root[x]];
    return x;
  };
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const auto it = edge_face.find(key(faces[f][(k + 1) % 3], faces[f][k]));
      if (it != edge_face.end()) root[find(static_cast<int>(f))] = find(it->second);
    }
  }
  std::vector<int> slot(faces.size(), -1);
  std::vector<std::vector<int>> groups;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const int r = find(static_cast<int>(f));
    if (slot[r] < 0) {
      slot[r] = static_cast<int>(groups.size());
      groups.emplace_back();
    }
    groups[slot[r]].push_back(static_cast<int>(f));
  }
  return groups;
}

std::optional<SplitSoup> split_nonmanifold(const std::vector<Vec3>& coords,
                                           const std::vector<Tri>& faces, bool flip) {
  const std::size_t m = faces.size();
  // Face edges grouped by undirected edge (each group under its lower end, in face order).
  const EdgeTable table = edge_table(coords.size(), faces, true);
  std::vector<int> mate(3 * m, -1);
  auto source = [&](int fe) { return faces[fe / 3][fe % 3]; };
  auto third = [&](int fe) { return faces[fe / 3][(fe % 3 + 2) % 3]; };
  std::vector<int> forward, backward;  // lo -> hi, hi -> lo
  for (std::size_t lo_index = 0; lo_index + 1 < table.start.size(); ++lo_index) {
    const auto lo = static_cast<std::int32_t>(lo_index);
    for (std::int32_t i = table.start[lo_index]; i < table.start[lo_index + 1];) {
      std::int32_t j = i;
      while (j < table.start[lo_index + 1] && table.rows[j].first == table.rows[i].first) ++j;
      const std::int32_t hi = table.rows[i].first;
      forward.clear();
      backward.clear();
      for (std::int32_t k = i; k < j; ++k) {
        (source(table.rows[k].second) == lo ? forward : backward).push_back(table.rows[k].second);
      }
      if (forward.size() != backward.size()) return std::nullopt;
      if (forward.size() == 1) {
        mate[forward[0]] = backward[0];
        mate[backward[0]] = forward[0];
      } else if (!forward.empty()) {
        // Around the edge, material lies from each backward face to the next face counter-
        // clockwise about lo -> hi, which is a forward one: pair those so the sheets part. The
        // order round the edge comes from exact predicates on the doubles, so that faces a
        // hair apart in angle still come in their true order.
        using P = FastKernel::Point_3;
        const P p(coords[lo][0], coords[lo][1], coords[lo][2]);
        const P q(coords[hi][0], coords[hi][1], coords[hi][2]);
        const auto corner = [&](int fe) {
          const Vec3& r = coords[third(fe)];
          return P(r[0], r[1], r[2]);
        };
        std::vector<std::pair<int, int>> around;  // (half turn, face edge)
        for (int fe : forward) around.emplace_back(0, fe);
        for (int fe : backward) around.emplace_back(0, fe);
        const P r0 = corner(around.front().second);
        for (auto& [half, fe] : around) {
          const P r = corner(fe);
          const CGAL::Orientation side = CGAL::orientation(p, q, r0, r);
          half =
              side == CGAL::NEGATIVE ||
              (side == CGAL::COPLANAR && CGAL::coplanar_orientation(p, q, r0, r) == CGAL::NEGATIVE);
        }
        std::stable_sort(around.begin(), around.end(), [&](const auto& x, const auto& y) {
          if (x.first != y.first) return x.first < y.first;
          return CGAL::orientation(p, q, corner(x.second), corner(y.second)) == CGAL::POSITIVE;
        });
        const std::size_t n = around.size();
        for (std::size_t k = 0; k < n; ++k) {
          const int b = around[k].second;
          const int a = around[(flip ? k + n - 1 : k + 1) % n].second;
          if (source(b) != lo && source(a) == lo && mate[a] < 0 && mate[b] < 0) {
            mate[a] = b;
            mate[b] = a;
          }
        }
        std::size_t next_backward = 0;
        for (int a : forward) {
          if (mate[a] >= 0) continue;
          while (mate[backward[next_backward]] >= 0) ++next_backward;
          mate[a] = backward[next_backward];
          mate[backward[next_backward]] = a;
        }
      }
      i = j;
    }
  }
  return umbrellas(faces, mate);
}

namespace {

// Fills the derived fields of a state whose mesh is set.
Solid finished(std::shared_ptr<Solid::State> state, const Formed& formed) {
  state->box = box_of(state->rounded.vertices);
  state->volume = signed_volume(state->rounded, state->box);
  state->tolerance = std::max(formed.tolerance, default_tolerance(state->box));
  state->fallbacks = formed.fallbacks;
  state->corefinements = formed.paths.corefinements;
  state->retries = formed.paths.retries;
  std::vector<Vec3> sorted = state->rounded.vertices;
  std::sort(sorted.begin(), sorted.end());
  state->touching = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
  return Solid(state);
}

// The faces with a vertex in `marked`.
std::vector<char> faces_holding(const std::vector<Tri>& faces, const std::vector<char>& marked) {
  std::vector<char> out(faces.size(), 0);
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const Tri& t = faces[f];
    out[f] = marked[t[0]] || marked[t[1]] || marked[t[2]];
  }
  return out;
}

}  // namespace

namespace {

// A triangle soup under repair, with a flag per vertex for those whose place or faces changed.
struct Soup {
  std::vector<Vec3> points;
  std::vector<Tri> faces;
  std::vector<char> moved;
};

// The soup split into single umbrellas, with the faces flat in doubles collapsed where they
// can be. When `hair` is positive (a formed result), vertices within it weld first and flat
// faces that stay are left for the caller; otherwise they fail it (unless kept). nullopt when
// no split parts the sheets consistently (sheets that rounding made cross at a non-manifold
// edge); `trouble` then flags the corners of the faces round such edges.
std::optional<Soup> settled_soup(const std::vector<Vec3>& coords, std::vector<Tri> faces,
                                 std::vector<char> moved, double hair, bool keep_degenerate,
                                 std::vector<char>& trouble) {
  const bool settle = hair > 0.0;
  // Rounding to doubles parts exact points that were one, or leaves two a hair apart.
  if (settle) faces = weld_close_vertices(coords, faces, hair, moved);
  // An edge-manifold, consistently wound soup pairs its faces one way only. Elsewhere, where
  // the pairing round a non-manifold edge does not give single umbrellas everywhere, the other
  // pairing may.
  std::optional<SplitSoup> split;
  if (const auto mate = plain_mates(coords.size(), faces)) {
    split = umbrellas(faces, *mate);
  } else {
    split = split_nonmanifold(coords, faces);
    auto wound = [](const std::optional<SplitSoup>& soup) {
      return soup && directed_edges_unique(edge_table(soup->origin.size(), soup->faces, false));
    };
    if (!wound(split)) split = split_nonmanifold(coords, faces, true);
    if (!wound(split)) {
      if (!settle || !split) throw Failure{"the result would not be a closed solid.", settle};
      trouble.assign(coords.size(), 0);
      const EdgeTable table = edge_table(coords.size(), faces, true);
      for (std::size_t lo = 0; lo + 1 < table.start.size(); ++lo) {
        for (std::int32_t i = table.start[lo]; i < table.start[lo + 1]; ++i) {
          std::int32_t j = i;
          while (j < table.start[lo + 1] && table.rows[j].first == table.rows[i].first) ++j;
          if (j - i > 2) {
            for (std::int32_t k = i; k < j; ++k) {
              for (std::int32_t v : faces[table.rows[k].second / 3]) trouble[v] = 1;
            }
          }
          i = j - 1;
        }
      }
      return std::nullopt;
    }
  }
  Soup out;
  out.points.reserve(split->origin.size());
  out.moved.assign(split->origin.size(), 0);
  for (std::size_t v = 0; v < split->origin.size(); ++v) {
    out.points.push_back(coords[split->origin[v]]);
    out.moved[v] = moved[split->origin[v]];
  }
  out.faces = std::move(split->faces);
  // Faces that rounding flattens or shrinks to a point go where they can; the vertices left
  // without a face are dropped later. Those that cannot go are the caller's to mend.
  if (has_degenerate_face(out.points, out.faces)) {
    std::optional<std::vector<Tri>> collapsed = collapse_degenerate_faces(out.points, out.faces);
    if (collapsed) {
      if (settle) {
        // Vertices of the faces the collapse made are checked with the rest that moved.
        std::vector<Tri> before = out.faces;
        for (Tri& t : before) std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        std::sort(before.begin(), before.end());
        for (Tri t : *collapsed) {
          std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
          if (std::binary_search(before.begin(), before.end(), t)) continue;
          for (std::int32_t v : t) out.moved[v] = 1;
        }
      }
      out.faces = std::move(*collapsed);
    } else if (!keep_degenerate && !settle) {
      throw Failure{"the result has faces too thin to keep in doubles."};
    }
  }
  return out;
}

// A state holding the used vertices of `faces` in first-use order, with their flags in `moved`
// copied to `used_moved` when asked.
std::shared_ptr<Solid::State> compacted(const std::vector<Vec3>& points, std::vector<Tri> faces,
                                        const std::vector<char>& moved,
                                        std::vector<char>* used_moved) {
  std::vector<int> id(points.size(), -1);
  auto state = std::make_shared<Solid::State>();
  if (used_moved) used_moved->clear();
  for (Tri& t : faces) {
    for (std::int32_t& v : t) {
      if (id[v] < 0) {
        id[v] = static_cast<int>(state->rounded.vertices.size());
        state->rounded.vertices.push_back(points[v]);
        if (used_moved) used_moved->push_back(moved[v]);
      }
      v = id[v];
    }
  }
  state->rounded.faces = std::move(faces);
  return state;
}

std::vector<std::pair<int, int>> crossings_of(const Solid::State& state,
                                              const std::vector<char>& used_moved,
                                              CrossingMemo& memo) {
  return memo.crossing_faces(state.rounded.vertices, state.rounded.faces,
                             faces_holding(state.rounded.faces, used_moved));
}

double largest_coordinate(const std::vector<Vec3>& points) {
  double scale = 0.0;
  for (const Vec3& p : points) {
    for (double x : p) scale = std::max(scale, std::abs(x));
  }
  return scale;
}

// The corners of the faces that cross or are flat in doubles.
std::vector<char> trouble_corners(const Mesh& mesh,
                                  const std::vector<std::pair<int, int>>& crossings) {
  std::vector<char> trouble(mesh.vertices.size(), 0);
  for (const auto& [f, g] : crossings) {
    for (const int face : {f, g}) {
      for (std::int32_t v : mesh.faces[face]) trouble[v] = 1;
    }
  }
  for (const Tri& t : mesh.faces) {
    if (!degenerate_face(mesh.vertices, t)) continue;
    for (std::int32_t v : t) trouble[v] = 1;
  }
  return trouble;
}

// The points with each group of trouble corners closer than `reach` to one another (in every
// axis, chained) moved onto one of them: the first that rounding left in place, else the first.
std::vector<Vec3> clustered(std::vector<Vec3> points, const std::vector<char>& trouble,
                            const std::vector<char>& moved, double reach) {
  std::vector<int> members;
  for (std::size_t v = 0; v < points.size(); ++v) {
    if (trouble[v]) members.push_back(static_cast<int>(v));
  }
  std::vector<int> parent(points.size());
  std::iota(parent.begin(), parent.end(), 0);
  const auto find = [&](int x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::vector<int> by_x = members;
  std::stable_sort(by_x.begin(), by_x.end(),
                   [&](int i, int j) { return points[i][0] < points[j][0]; });
  for (std::size_t a = 0; a < by_x.size(); ++a) {
    const Vec3& p = points[by_x[a]];
    for (std::size_t b = a + 1; b < by_x.size(); ++b) {
      const Vec3& q = points[by_x[b]];
      if (q[0] - p[0] > reach) break;
      if (std::abs(q[1] - p[1]) <= reach && std::abs(q[2] - p[2]) <= reach) {
        parent[find(by_x[a])] = find(by_x[b]);
      }
    }
  }
  std::vector<int> chosen(points.size(), -1);
  for (int v : members) {
    int& c = chosen[find(v)];
    if (c < 0 || (moved[c] && !moved[v])) c = v;
  }
  for (int v : members) points[v] = points[chosen[find(v)]];
  return points;
}

// The rounded surface mended by letting its trouble corners meet, over reaches growing from
// four hairs to `limit`: unlike a grid, a group a hair across never straddles a cell's border,
// and the faces round it bend by no more than the group is wide. nullopt when some still cross.
std::optional<Solid> clustered_rounds(const std::vector<Vec3>& coords, std::vector<Tri> faces,
                                      std::vector<char> moved, double hair, double limit,
                                      const Formed& formed) {
  std::vector<Vec3> points = coords;
  std::vector<char> trouble, used_moved;
  CrossingMemo memo;
  for (double reach = 0.0; reach <= limit; reach = reach == 0.0 ? 4.0 * hair : 4.0 * reach) {
    if (reach > 0.0) {
      std::vector<Vec3> met = clustered(points, trouble, moved, reach);
      for (std::size_t v = 0; v < points.size(); ++v) {
        if (met[v] != points[v]) moved[v] = 1;
      }
      points = std::move(met);
    }
    std::optional<Soup> soup = settled_soup(points, faces, moved, hair, false, trouble);
    if (!soup) continue;
    auto state = compacted(soup->points, std::move(soup->faces), soup->moved, &used_moved);
    trouble = trouble_corners(state->rounded, crossings_of(*state, used_moved, memo));
    if (std::find(trouble.begin(), trouble.end(), 1) == trouble.end()) {
      state->crossing.set(CrossingCheck::Clear);
      return finished(std::move(state), formed);
    }
    points = state->rounded.vertices;
    faces = state->rounded.faces;
    moved = used_moved;
  }
  return std::nullopt;
}

}  // namespace

Solid solid_of_doubles(const std::vector<Vec3>& coords, std::vector<Tri> faces,
                       const Formed& formed, std::vector<char> moved) {
  if (faces.empty()) {
    auto state = std::make_shared<Solid::State>(*empty_state());
    state->tolerance = formed.tolerance;
    state->fallbacks = formed.fallbacks;
    state->corefinements = formed.paths.corefinements;
    state->retries = formed.paths.retries;
    state->crossing.set(CrossingCheck::Clear);
    return Solid(state);
  }
  const bool settle = formed.check != Check::None && formed.check != Check::Trusted;
  if (formed.check != Check::Moved) moved.assign(coords.size(), formed.check == Check::All);
  // Formed results settle at the rounding's own scale: wider, a weld would fold thin faces.
  const double scale = largest_coordinate(coords);
  const double hair = settle ? std::max((formed.fine_weld ? 1e-15 : 1e-12) * scale, 1e-300) : 0.0;
  std::vector<char> trouble;
  if (!settle) {
    Soup soup = *settled_soup(coords, std::move(faces), std::move(moved), hair,
                              formed.keep_degenerate, trouble);
    auto state = compacted(soup.points, std::move(soup.faces), soup.moved, nullptr);
    if (formed.check == Check::Trusted) state->crossing.set(CrossingCheck::Clear);
    return finished(std::move(state), formed);
  }
  // Faces that rounding made cross, left flat, or tangled round a non-manifold edge: their
  // corners snap to a grid, finer first, until none do. The grid stays below what the float32
  // output itself can tell apart.
  const double limit = formed.snap_limit > 0.0
                           ? formed.snap_limit
                           : std::max(formed.tolerance, 16.0 * float32_spacing(scale));
  std::vector<Vec3> points = coords;
  const std::vector<Tri> first_faces = formed.cluster ? faces : std::vector<Tri>{};
  const std::vector<char> first_moved = formed.cluster ? moved : std::vector<char>{};
  std::shared_ptr<Solid::State> state;
  std::vector<char> used_moved;
  CrossingMemo memo;
  bool crossing = false;
  // Before each snap, flat patches holding trouble are triangulated anew from their border.
  bool patched = false, retriangulated = false;
  for (double grid = 0.0; grid <= limit;
       grid = patched ? grid : (grid == 0.0 ? 4.0 * hair : 4.0 * grid)) {
    const bool snap = grid > 0.0 && !patched;
    patched = false;
    if (snap) {
      snap_to_grid(points, faces, grid, &trouble);
      for (std::size_t v = 0; v < points.size(); ++v) {
        if (trouble[v]) moved[v] = 1;
      }
    }
    std::optional<Soup> soup = settled_soup(points, faces, moved, hair, false, trouble);
    if (!soup) continue;
    if (grid == 0.0) {
      // Edges shorter than the tolerance collapse where no face folds or moves by more; where
      // that lets faces cross elsewhere, the surface stays as rounding left it.
      std::vector<char> collapsed_moved = soup->moved;
      std::vector<Tri> shorter =
          collapse_short_edges(soup->points, soup->faces, formed.tolerance, collapsed_moved);
      if (shorter.size() != soup->faces.size()) {
        state = compacted(soup->points, std::move(shorter), collapsed_moved, &used_moved);
        if (crossings_of(*state, used_moved, memo).empty()) {
          soup->faces = state->rounded.faces;
          soup->points = state->rounded.vertices;
          soup->moved = used_moved;
        }
      }
    }
    state = compacted(soup->points, std::move(soup->faces), soup->moved, &used_moved);
    const std::vector<std::pair<int, int>> crossings = crossings_of(*state, used_moved, memo);
    trouble = trouble_corners(state->rounded, crossings);
    crossing = std::any_of(crossings.begin(), crossings.end(),
                           [](const std::pair<int, int>& c) { return c.first != c.second; });
    if (std::find(trouble.begin(), trouble.end(), 1) == trouble.end()) {
      state->crossing.set(CrossingCheck::Clear);
      return finished(std::move(state), formed);
    }
    // The next round works on this one's surface.
    points = state->rounded.vertices;
    faces = state->rounded.faces;
    moved = used_moved;
    if (!retriangulated) {
      std::vector<char> trouble_face(faces.size(), 0);
      for (const auto& [f, g] : crossings) trouble_face[f] = trouble_face[g] = 1;
      for (std::size_t f = 0; f < faces.size(); ++f) {
        if (degenerate_face(points, faces[f])) trouble_face[f] = 1;
      }
      if (std::optional<std::vector<Tri>> better =
              retriangulated_planes(points, faces, trouble_face)) {
        // The new faces are checked again, with all that meet them.
        std::vector<Tri> before = faces;
        std::sort(before.begin(), before.end());
        for (const Tri& t : *better) {
          if (std::binary_search(before.begin(), before.end(), t)) continue;
          for (std::int32_t v : t) moved[v] = 1;
        }
        faces = std::move(*better);
        patched = true;
      }
    }
    retriangulated = patched;
  }
  if (crossing && formed.cluster) {
    if (std::optional<Solid> met =
            clustered_rounds(coords, first_faces, first_moved, hair, limit, formed)) {
      return *met;
    }
  }
  if (!state) throw Failure{"the result would not be a closed solid.", true};
  if (!crossing) throw Failure{"the result has faces too thin to keep in doubles.", true};
  throw Failure{"the result has faces that cross once its points are rounded to doubles.", true,
                std::make_shared<const Mesh>(state->rounded)};
}

namespace {

// True when the exact point is a double in each coordinate.
bool is_double(const ExactPoint& p) {
  for (int i = 0; i < 3; ++i) {
    const ExactKernel::FT& x = p[i];
    if (CGAL::approx(x).is_point()) continue;
    x.exact();  // refines the interval to the tightest one about the exact value
    if (!CGAL::approx(x).is_point()) return false;
  }
  return true;
}

// The vertices in a canonical order: by their doubles, then by their exact coordinates, then by
// the ranks of their neighbours, so that the order never depends on how the library happened
// to number them.
std::vector<int> canonical_order(const std::vector<ExactPoint>& points,
                                 const std::vector<Vec3>& coords, const std::vector<Tri>& faces) {
  std::vector<int> order(points.size());
  std::iota(order.begin(), order.end(), 0);
  const auto before = [&](int i, int j) {
    if (coords[i] != coords[j]) return coords[i] < coords[j];
    return CGAL::compare_xyz(points[i], points[j]) == CGAL::SMALLER;
  };
  std::sort(order.begin(), order.end(), before);
  // Points equal in every coordinate (sheets that touch) are told apart by their neighbours.
  bool ties = false;
  for (std::size_t k = 1; k < order.size() && !ties; ++k) {
    ties = !before(order[k - 1], order[k]);
  }
  if (!ties) return order;
  std::vector<int> rank(points.size());
  for (std::size_t k = 0, r = 0; k < order.size(); ++k) {
    if (k > 0 && before(order[k - 1], order[k])) r = k;
    rank[order[k]] = static_cast<int>(r);
  }
  std::vector<std::vector<int>> around(points.size());
  for (const Tri& t : faces) {
    for (int k = 0; k < 3; ++k) {
      around[t[k]].push_back(rank[t[(k + 1) % 3]]);
      around[t[k]].push_back(rank[t[(k + 2) % 3]]);
    }
  }
  for (auto& list : around) std::sort(list.begin(), list.end());
  std::sort(order.begin(), order.end(), [&](int i, int j) {
    if (rank[i] != rank[j]) return rank[i] < rank[j];
    return around[i] < around[j];
  });
  return order;
}

}  // namespace

double nearest_double(const ExactKernel::FT& x) {
  if (CGAL::approx(x).is_point()) return CGAL::approx(x).inf();
  const auto& exact = x.exact();  // and the interval becomes the tightest one about it
  const CGAL::Interval_nt<false> range = CGAL::approx(x);
  const double lo = range.inf(), hi = range.sup();
  if (lo == hi) return lo;
  using Exact = std::decay_t<decltype(exact)>;
  const Exact twice = exact + exact, ends = Exact(lo) + Exact(hi);
  if (twice < ends) return lo;
  if (ends < twice) return hi;
  return (std::bit_cast<std::uint64_t>(lo) & 1u) == 0 ? lo : hi;
}

Vec3 nearest_doubles(const ExactPoint& p) {
  return {nearest_double(p.x()), nearest_double(p.y()), nearest_double(p.z())};
}

Solid solid_of_arrays(const std::vector<ExactPoint>& points, std::vector<Tri> faces,
                      const Formed& formed) {
  std::vector<Vec3> coords(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    coords[i] = nearest_doubles(points[i]);
  }
  const std::vector<int> order = canonical_order(points, coords, faces);
  std::vector<int> rank(points.size());
  for (std::size_t k = 0; k < order.size(); ++k) rank[order[k]] = static_cast<int>(k);
  std::vector<Vec3> sorted(points.size());
  std::vector<char> moved(points.size(), 0);
  for (std::size_t k = 0; k < order.size(); ++k) {
    sorted[k] = coords[order[k]];
    moved[k] = !is_double(points[order[k]]);
  }
  for (Tri& t : faces) {
    for (std::int32_t& v : t) v = rank[v];
    // Each face starts at its lowest vertex; the faces go in order.
    const int lowest = t[0] < t[1] ? (t[0] < t[2] ? 0 : 2) : (t[1] < t[2] ? 1 : 2);
    std::rotate(t.begin(), t.begin() + lowest, t.end());
  }
  std::sort(faces.begin(), faces.end());
  Formed checked = formed;
  if (checked.check == Check::All) checked.check = Check::Moved;
  return solid_of_doubles(sorted, std::move(faces), checked, std::move(moved));
}

Solid solid_of_mesh(const ExactMesh& mesh, const Formed& formed) {
  std::vector<ExactPoint> points;
  std::vector<Tri> faces;
  if (!mesh.is_empty() && mesh.number_of_faces() > 0) {
    if (!CGAL::is_closed(mesh)) throw Failure{"the result would not be a closed solid."};
    arrays_of(mesh, points, faces);
  }
  return solid_of_arrays(points, std::move(faces), formed);
}

ExactMesh surface_mesh(const Solid::State& state) {
  if (state.rounded.faces.empty()) return ExactMesh();
  return *state.mesh.get([&] {
    ExactMesh mesh;
    mesh.reserve(state.rounded.vertices.size(), state.rounded.faces.size() * 3 / 2,
                 state.rounded.faces.size());
    for (const Vec3& p : state.rounded.vertices) mesh.add_vertex(ExactPoint(p[0], p[1], p[2]));
    for (const Tri& t : state.rounded.faces) {
      const auto f = mesh.add_face(ExactMesh::Vertex_index(t[0]), ExactMesh::Vertex_index(t[1]),
                                   ExactMesh::Vertex_index(t[2]));
      if (f == ExactMesh::null_face()) throw Failure{"the result would not be a closed solid."};
    }
    return mesh;
  });
}

void arrays_of(const ExactMesh& mesh, std::vector<ExactPoint>& points, std::vector<Tri>& faces) {
  read_out(mesh, points, faces, [](const ExactPoint& p) { return p; });
}

}  // namespace solid_detail

Solid::Solid() : state_(empty_state()) {}

Solid::Solid(std::shared_ptr<const State> state) : state_(std::move(state)) {}

Solid Solid::from_mesh(const Mesh& mesh) {
  for (const Vec3& p : mesh.vertices) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      return Solid(empty_state(SolidStatus::NonFiniteVertex));
    }
  }
  const auto n = static_cast<std::int32_t>(mesh.vertices.size());
  std::vector<Tri> input;
  input.reserve(mesh.faces.size());
  for (const Tri& t : mesh.faces) {
    for (std::int32_t v : t) {
      if (v < 0 || v >= n) return Solid(empty_state(SolidStatus::VertexOutOfBounds));
    }
    // A triangle that names a vertex twice bounds nothing; the rest closes without it.
    if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) input.push_back(t);
  }
  if (input.empty()) {
    return mesh.faces.empty() ? Solid() : Solid(empty_state(SolidStatus::NotManifold));
  }
  // Edge-manifold and consistently wound: each directed edge once, and its reverse once.
  if (!plain_mates(mesh.vertices.size(), input))
    return Solid(empty_state(SolidStatus::NotManifold));
  // Zero-area faces (collinear fillers at T-junctions, repeated points) would count as
  // self-intersections: collapse them first. Where that is impossible the faces stay as given.
  if (solid_detail::has_degenerate_face(mesh.vertices, input)) {
    if (auto kept = solid_detail::collapse_degenerate_faces(mesh.vertices, input)) {
      input = std::move(*kept);
    }
  }
  // Drop unused vertices so that the solid holds only its own.
  std::vector<int> id(mesh.vertices.size(), -1);
  std::vector<Vec3> used;
  std::vector<Tri> faces = std::move(input);
  for (Tri& t : faces) {
    for (std::int32_t& v : t) {
      if (id[v] < 0) {
        id[v] = static_cast<int>(used.size());
        used.push_back(mesh.vertices[v]);
      }
      v = id[v];
    }
  }
  try {
    return solid_detail::solid_of_doubles(used, std::move(faces),
                                          {0.0, 0, {}, solid_detail::Check::None, true});
  } catch (const solid_detail::Failure&) {
    return Solid(empty_state(SolidStatus::NotManifold));
  }
}

std::optional<Mesh> parted_sheets(const Mesh& mesh) {
  const auto n = static_cast<std::int32_t>(mesh.vertices.size());
  std::vector<Tri> input;
  input.reserve(mesh.faces.size());
  for (const Tri& t : mesh.faces) {
    for (std::int32_t v : t) {
      if (v < 0 || v >= n) throw ValueError("A face names a vertex that the mesh does not have.");
    }
    if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) input.push_back(t);
  }
  if (plain_mates(mesh.vertices.size(), input)) return Mesh{mesh.vertices, std::move(input)};
  for (const bool flip : {false, true}) {
    const std::optional<solid_detail::SplitSoup> split =
        solid_detail::split_nonmanifold(mesh.vertices, input, flip);
    if (!split || !directed_edges_unique(edge_table(split->origin.size(), split->faces, false)))
      continue;
    Mesh out;
    out.vertices.reserve(split->origin.size());
    for (const int origin : split->origin) out.vertices.push_back(mesh.vertices[origin]);
    out.faces = split->faces;
    return out;
  }
  return std::nullopt;
}

Solid solid_from_mesh(const Mesh& mesh) {
  Solid solid = Solid::from_mesh(mesh);
  if (solid.status() != SolidStatus::NoError) {
    throw RuntimeError("Manifold conversion: " + std::string(to_string(solid.status())));
  }
  return solid;
}

Solid Solid::hull(std::span<const Vec3> points) {
  using P = FastKernel::Point_3;
  std::vector<P> pts;
  pts.reserve(points.size());
  for (const Vec3& p : points) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      throw RuntimeError("Convex hull of " + std::to_string(points.size()) +
                         " points failed: a point is not finite.");
    }
    pts.emplace_back(p[0], p[1], p[2]);
  }
  // A hull needs four points off one plane; otherwise it has no volume.
  std::size_t i1 = 1, i2 = 0, i3 = 0;
  while (i1 < pts.size() && pts[i1] == pts[0]) ++i1;
  if (i1 >= pts.size()) return Solid();
  for (i2 = i1 + 1; i2 < pts.size() && CGAL::collinear(pts[0], pts[i1], pts[i2]); ++i2) {
  }
  if (i2 >= pts.size()) return Solid();
  for (i3 = i2 + 1;
       i3 < pts.size() && CGAL::orientation(pts[0], pts[i1], pts[i2], pts[i3]) == CGAL::COPLANAR;
       ++i3) {
  }
  if (i3 >= pts.size()) return Solid();
  try {
    CGAL::Surface_mesh<P> hull;
    CGAL::convex_hull_3(pts.begin(), pts.end(), hull);
    std::vector<Vec3> coords;
    std::vector<Tri> faces;
    solid_detail::read_out(hull, coords, faces, [](const P& p) {
      return Vec3{p.x(), p.y(), p.z()};
    });
    return solid_detail::solid_of_doubles(coords, std::move(faces),
                                          {0.0, 0, {}, solid_detail::Check::Trusted});
  } catch (const solid_detail::Failure& failure) {
    throw RuntimeError("Convex hull of " + std::to_string(points.size()) +
                       " points failed: " + failure.reason);
  } catch (const std::exception& error) {
    throw RuntimeError("Convex hull of " + std::to_string(points.size()) +
                       " points failed: the geometry library stopped (" + error.what() + ").");
  }
}

Solid Solid::transform(const std::array<double, 12>& m) const {
  if (is_empty()) return *this;
  for (double x : m) {
    if (!std::isfinite(x))
      throw RuntimeError("Transform of a solid failed: a factor is not finite.");
  }
  const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                     m[2] * (m[4] * m[9] - m[5] * m[8]);
  if (det == 0.0) return Solid();
  // In doubles: the map moves each vertex by its own rounding only. A map that only permutes
  // and negates axes is exact and cannot make faces cross.
  bool exact = m[3] == 0.0 && m[7] == 0.0 && m[11] == 0.0;
  for (int r = 0; r < 3 && exact; ++r) {
    int units = 0;
    for (int c = 0; c < 3; ++c) {
      const double x = m[4 * r + c];
      if (x == 1.0 || x == -1.0) {
        ++units;
      } else if (x != 0.0) {
        exact = false;
      }
    }
    exact = exact && units == 1;
  }
  std::vector<Vec3> points;
  points.reserve(state_->rounded.vertices.size());
  for (const Vec3& p : state_->rounded.vertices) {
    points.push_back({m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3],
                      m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
                      m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]});
  }
  for (const Vec3& p : points) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      throw RuntimeError("Transform of a solid failed: a moved vertex is not finite.");
    }
  }
  try {
    return moved_solid(*state_, det < 0 ? reversed(state_->rounded.faces) : state_->rounded.faces,
                       points, exact ? solid_detail::Check::Trusted : solid_detail::Check::All);
  } catch (const solid_detail::Failure& failure) {
    throw RuntimeError("Transform of a solid failed: " + failure.reason);
  }
}

Solid Solid::translate(const Vec3& v) const {
  return transform({1, 0, 0, v[0], 0, 1, 0, v[1], 0, 0, 1, v[2]});
}

Solid Solid::scale(const Vec3& s) const {
  return transform({s[0], 0, 0, 0, 0, s[1], 0, 0, 0, 0, s[2], 0});
}

Solid Solid::rotate(double x_degrees, double y_degrees, double z_degrees) const {
  const auto [sx, cx] = sin_cos_degrees(x_degrees);
  const auto [sy, cy] = sin_cos_degrees(y_degrees);
  const auto [sz, cz] = sin_cos_degrees(z_degrees);
  // R = Rz * Ry * Rx.
  return transform({cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx, 0,  //
                    sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx, 0,  //
                    -sy, cy * sx, cy * cx, 0});
}

Solid Solid::mirror(const Vec3& normal) const {
  if (normal[0] == 0.0 && normal[1] == 0.0 && normal[2] == 0.0) return Solid();
  if (is_empty()) return *this;
  const double nn = vec_dot(normal, normal);
  // p - 2 (p.n / n.n) n, as a map: exact for a normal along an axis.
  std::array<double, 12> m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      m[4 * r + c] = (r == c ? 1.0 : 0.0) - 2.0 * normal[r] * normal[c] / nn;
    }
  }
  try {
    return transform(m);
  } catch (const RuntimeError& error) {
    const std::string text = error.message();
    throw RuntimeError("Mirror of a solid failed: " + text.substr(text.find("failed: ") + 8));
  }
}

Solid Solid::warp(const std::function<void(std::vector<Vec3>&)>& warp) const {
  if (is_empty()) return *this;
  std::vector<Vec3> points = state_->rounded.vertices;
  warp(points);
  if (points.size() != state_->rounded.vertices.size()) {
    throw RuntimeError("Warp of a solid failed: the warp changed the number of vertices.");
  }
  for (const Vec3& p : points) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      throw RuntimeError("Warp of a solid failed: a warped vertex is not finite.");
    }
  }
  const Mesh warped{points, state_->rounded.faces};
  const bool inverted = signed_volume(warped, box_of(points)) < 0.0;
  try {
    return moved_solid(*state_, inverted ? reversed(state_->rounded.faces) : state_->rounded.faces,
                       points, solid_detail::Check::All);
  } catch (const solid_detail::Failure& failure) {
    throw RuntimeError("Warp of a solid failed: " + failure.reason);
  }
}

Solid Solid::set_tolerance(double tolerance) const {
  if (tolerance > state_->tolerance && !is_empty()) {
    Solid simpler = simplify(tolerance);
    auto state = std::make_shared<State>(*simpler.state_);
    state->tolerance = tolerance;
    return Solid(state);
  }
  auto state = std::make_shared<State>(*state_);
  state->tolerance = std::max(tolerance, solid_detail::default_tolerance(state->box));
  return Solid(state);
}

Solid Solid::as_original() const {
  return is_empty() ? *this : simplify(state_->tolerance);
}

double Solid::tolerance() const {
  return state_->tolerance;
}
SolidStatus Solid::status() const {
  return state_->status;
}
bool Solid::is_empty() const {
  return state_->rounded.faces.empty();
}
std::size_t Solid::num_triangles() const {
  return state_->rounded.faces.size();
}
std::size_t Solid::num_vertices() const {
  return state_->rounded.vertices.size();
}
double Solid::volume() const {
  return state_->volume;
}
Box3 Solid::bounding_box() const {
  return state_->box;
}
std::size_t Solid::fallback_count() const {
  return state_->fallbacks;
}
BooleanPaths Solid::boolean_paths() const {
  return {state_->corefinements, state_->retries, state_->fallbacks};
}
Mesh Solid::to_mesh() const {
  return state_->rounded;
}
SolidValidity Solid::validity() const {
  return solid_validity(state_->rounded);
}

Solid operator+(const Solid& a, const Solid& b) {
  return a.union_with(b);
}
Solid operator-(const Solid& a, const Solid& b) {
  return a.difference(b);
}
Solid operator^(const Solid& a, const Solid& b) {
  return a.intersection(b);
}

}  // namespace brilled
