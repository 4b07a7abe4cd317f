// Roof surface minima, depression filling, and the plain-loop clean-up passes.
#include "surface/roof_surface.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace brilled {
namespace {

constexpr double DOWNWARD = -1e-8;
constexpr std::size_t EXAMPLES = 20;
constexpr double MIN_AREA = 1e-12;
constexpr double OPPOSITE_SIDES = -1e-20;

// Whether a face does not look downward: unit normal z >= -1e-8; a zero-area face has the zero
// normal and counts. A finite cross product z >= 0 passes whatever the length, so the common
// upward face needs no square root.
bool roof_surface_face(const Mesh& mesh, const Tri& t) {
  const Vec3 c = vec_cross(vec_sub(mesh.vertices[t[1]], mesh.vertices[t[0]]),
                           vec_sub(mesh.vertices[t[2]], mesh.vertices[t[0]]));
  if (c[2] >= 0.0 && c[2] <= std::numeric_limits<double>::max()) return true;
  const double len = vec_norm(c);
  return !(len > 0.0) || c[2] / len >= DOWNWARD;
}

[[noreturn, gnu::noinline]] void refuse_vertex(std::int32_t v, std::size_t n) {
  throw ValueError("Roof surface: a face names vertex " + std::to_string(v) + " of " +
                   std::to_string(n) + ".");
}

// The message built apart, so that this inlines into the face loops.
inline void check_face_indices(const Mesh& mesh, const Tri& t) {
  const std::size_t n = mesh.vertices.size();
  for (std::int32_t v : t) {
    if (v < 0 || static_cast<std::size_t>(v) >= n) refuse_vertex(v, n);
  }
}

// One flag per face: whether it is roof surface. Checks the indices on the way.
std::vector<std::uint8_t> surface_faces(const Mesh& mesh) {
  std::vector<std::uint8_t> surface(mesh.faces.size());
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    check_face_indices(mesh, mesh.faces[f]);
    surface[f] = roof_surface_face(mesh, mesh.faces[f]) ? 1 : 0;
  }
  return surface;
}

// z as an unsigned key in the order of the doubles (-0 just below +0, NaN above +inf), and back.
std::uint64_t height_key(double z) {
  if (std::isnan(z)) return ~std::uint64_t{0};
  const auto bits = std::bit_cast<std::uint64_t>(z);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}
double key_height(std::uint64_t key) {
  constexpr std::uint64_t TOP = std::uint64_t{1} << 63;
  return std::bit_cast<double>((key & TOP) != 0 ? key & ~TOP : ~key);
}

// A monotone priority queue (radix heap) of flood blocks by height: every key pushed is at least
// the last one taken, so an entry is filed by the highest bit in which it differs from that key and
// only moves down. Far cheaper than a binary heap on the flood's hundreds of thousands of
// entries.
class HeightQueue {
 public:
  // `blocks`: the flood's block array, whose blocks next in line are fetched ahead.
  explicit HeightQueue(const std::uint32_t* blocks) : blocks_(blocks) {}
  bool empty() const { return size_ == 0; }
  void push(double z, std::uint32_t block) {
    // Below the last key only after a NaN level (no order there): take it next.
    const std::uint64_t key = std::max(height_key(z), last_);
    file({key, block});
    ++size_;
  }
  // The lowest entry's height and block.
  std::pair<double, std::uint32_t> pop() {
    if (buckets_[0].empty()) {
      const std::size_t i = lowest_filled();
      std::vector<Entry>& from = buckets_[i];
      std::uint64_t low = from[0].key;
      for (const Entry& e : from) low = std::min(low, e.key);
      last_ = low;
      for (const Entry& e : from) {
        if (e.key == low) __builtin_prefetch(blocks_ + e.block);
        file(e);
      }
      from.clear();
      filled_ &= ~(std::uint64_t{1} << (i - 1));
    }
    const std::uint32_t block = buckets_[0].back().block;
    buckets_[0].pop_back();
    --size_;
    return {key_height(last_), block};
  }

 private:
  struct Entry {
    std::uint64_t key;
    std::uint32_t block;
  };
  std::size_t bucket(std::uint64_t key) const {
    return key == last_ ? 0 : 64 - static_cast<std::size_t>(std::countl_zero(key ^ last_));
  }
  void file(const Entry& e) {
    const std::size_t b = bucket(e.key);
    buckets_[b].push_back(e);
    if (b > 0) filled_ |= std::uint64_t{1} << (b - 1);
  }
  // The lowest bucket above the first that holds entries (bit i - 1 of `filled_` for bucket i).
  std::size_t lowest_filled() const {
    return 1 + static_cast<std::size_t>(std::countr_zero(filled_));
  }
  const std::uint32_t* blocks_;
  std::array<std::vector<Entry>, 65> buckets_;
  std::uint64_t last_ = 0;
  std::uint64_t filled_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

SurfaceAdjacency surface_adjacency(const Mesh& mesh) {
  const std::size_t n = mesh.vertices.size();
  const std::vector<std::uint8_t> surface = surface_faces(mesh);
  SurfaceAdjacency adj;
  adj.offsets.assign(n + 1, 0);
  std::vector<bool> seen(n, false);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (!surface[f]) continue;
    for (std::int32_t v : mesh.faces[f]) {
      adj.offsets[v + 1] += 2;  // each corner is an end of two of the face's edges
      if (!seen[v]) {
        seen[v] = true;
        adj.vertices.push_back(v);
      }
    }
  }
  for (std::size_t v = 0; v < n; ++v) adj.offsets[v + 1] += adj.offsets[v];
  adj.neighbors.resize(adj.offsets[n]);
  std::vector<std::int64_t> fill(adj.offsets.begin(), adj.offsets.end() - 1);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (!surface[f]) continue;
    const Tri& t = mesh.faces[f];
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = t[k], b = t[(k + 1) % 3];
      adj.neighbors[fill[a]++] = b;
      adj.neighbors[fill[b]++] = a;
    }
  }
  // Each row as a set: sorted, repeats dropped, rows closed up.
  std::int64_t write = 0;
  for (std::size_t v = 0; v < n; ++v) {
    const auto begin = adj.neighbors.begin() + adj.offsets[v];
    const auto end = adj.neighbors.begin() + adj.offsets[v + 1];
    std::sort(begin, end);
    const auto last = std::unique(begin, end);
    adj.offsets[v] = write;
    for (auto it = begin; it != last; ++it) adj.neighbors[write++] = *it;
  }
  adj.offsets[n] = write;
  adj.neighbors.resize(write);
  return adj;
}

Json to_json(const SurfaceMinimaReport& r) {
  Json j = Json::object();
  j["strict_interior_minima"] = r.strict_interior_minima;
  j["maximum_bowl_depth"] = r.maximum_bowl_depth;
  Json examples = Json::array();
  for (const SurfaceMinimum& m : r.examples) {
    Json e = Json::object();
    e["point"] = Json::array({m.point[0], m.point[1], m.point[2]});
    e["depth"] = m.depth;
    examples.push_back(std::move(e));
  }
  j["examples"] = std::move(examples);
  return j;
}

Json to_json(const DepressionFillStats& s) {
  Json j = Json::object();
  j["raised_bowl_vertices"] = s.raised_bowl_vertices;
  j["maximum_fill_height"] = s.maximum_fill_height;
  return j;
}

DrainageError::DrainageError(std::int64_t unreached)
    : RuntimeError("Roof component has no source-eave drainage path"), unreached_(unreached) {}

SurfaceMinimaReport surface_minima(const Mesh& mesh, double base_z, double tolerance) {
  // The lowest neighbour of each vertex straight from the faces: a neighbour met twice changes
  // no minimum, so no adjacency rows are needed.
  const std::size_t n = mesh.vertices.size();
  std::vector<double> lowest(n, std::numeric_limits<double>::infinity());
  std::vector<std::uint8_t> seen(n, 0);
  std::vector<std::int32_t> order;  // surface vertices in first-appearance order
  for (const Tri& t : mesh.faces) {
    check_face_indices(mesh, t);
    if (!roof_surface_face(mesh, t)) continue;
    const double z[3] = {mesh.vertices[t[0]][2], mesh.vertices[t[1]][2], mesh.vertices[t[2]][2]};
    for (int k = 0; k < 3; ++k) {
      const std::int32_t v = t[k];
      if (!seen[v]) {
        seen[v] = 1;
        order.push_back(v);
      }
      // One at a time, so that a NaN height never takes the place of a number.
      lowest[v] = std::min(lowest[v], z[(k + 1) % 3]);
      lowest[v] = std::min(lowest[v], z[(k + 2) % 3]);
    }
  }
  SurfaceMinimaReport report;
  for (const std::int32_t v : order) {
    const Vec3& p = mesh.vertices[v];
    const double z = p[2];
    if (z <= base_z + tolerance) continue;
    if (!(lowest[v] > z + tolerance)) continue;
    const double depth = lowest[v] - z;
    ++report.strict_interior_minima;
    report.maximum_bowl_depth = std::max(report.maximum_bowl_depth, depth);
    if (report.examples.size() < EXAMPLES) report.examples.push_back({p, depth});
  }
  return report;
}

std::pair<Mesh, DepressionFillStats> fill_surface_depressions(const Mesh& mesh, double base_z,
                                                              double tolerance) {
  // The final heights are the spill levels (the lowest highest point over the paths to the
  // band), whatever the order among equal levels and among a vertex's neighbours: so the rows
  // stay unsorted and the queue breaks ties as it likes.
  const std::size_t n = mesh.vertices.size();
  const std::vector<std::uint8_t> surface = surface_faces(mesh);
  // The flood jumps about the mesh. Each surface vertex gets one block of 4-byte words, all it
  // needs together: height (2 words), neighbour count, visited flag, then its neighbours as
  // the offsets of their blocks. Taking a vertex then reads one place in memory, and its
  // neighbours' flags and heights lie in blocks next to it.
  constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint32_t COUNT = 2, VISITED = 3, HEADER = 4;
  std::vector<std::uint32_t> block(n, 0);  // neighbour count, then the block offset
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (!surface[f]) continue;
    for (std::int32_t v : mesh.faces[f]) block[v] += 2;
  }
  std::uint64_t total = 0;
  std::int64_t surface_vertices = 0;
  for (std::uint32_t& b : block) {
    if (b == 0) {
      b = NONE;
      continue;
    }
    const std::uint64_t size = HEADER + b;
    b = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, NONE));
    total += size;
    ++surface_vertices;
  }
  if (total >= NONE) {
    throw ValueError("Roof surface: " + std::to_string(mesh.faces.size()) +
                     " faces are more than the drainage flood can hold.");
  }
  // Every word is written before it is read: the headers here, the rows below.
  const std::unique_ptr<std::uint32_t[]> words(new std::uint32_t[total]);
  const auto height = [&](std::uint32_t b) {
    double z;
    std::memcpy(&z, &words[b], sizeof z);
    return z;
  };
  const auto set_height = [&](std::uint32_t b, double z) { std::memcpy(&words[b], &z, sizeof z); };
  for (std::size_t v = 0; v < n; ++v) {
    if (block[v] == NONE) continue;
    set_height(block[v], mesh.vertices[v][2]);
    words[block[v] + COUNT] = 0;
    words[block[v] + VISITED] = 0;
  }
  // Rows of vertex ids first...
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (!surface[f]) continue;
    const Tri& t = mesh.faces[f];
    for (int k = 0; k < 3; ++k) {
      std::uint32_t* head = &words[block[t[k]]];
      head[HEADER + head[COUNT]++] = static_cast<std::uint32_t>(t[(k + 1) % 3]);
      head[HEADER + head[COUNT]++] = static_cast<std::uint32_t>(t[(k + 2) % 3]);
    }
  }
  // ...then each neighbour kept once (it comes twice across an inner edge), the blocks closed
  // up (each moves down, in order) and the ids turned into offsets.
  std::uint64_t used = 0;
  std::vector<std::uint32_t> taken_by(n, NONE);  // the row that last took each vertex
  for (std::size_t v = 0; v < n; ++v) {
    std::uint32_t& b = block[v];
    if (b == NONE) continue;
    const std::uint32_t* row = &words[b + HEADER];
    const std::uint32_t count = words[b + COUNT];
    std::uint32_t* out = &words[used + HEADER];
    std::uint32_t kept = 0;
    std::memmove(&words[used], &words[b], HEADER * sizeof(std::uint32_t));
    // Written always, counted only when new (no branch on an unpredictable outcome); the
    // kept entries never pass the one being read, as `out` starts at or below `row`.
    const auto owner = static_cast<std::uint32_t>(v);
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t id = row[k];
      out[kept] = id;
      kept += taken_by[id] != owner ? 1 : 0;
      taken_by[id] = owner;
    }
    words[used + COUNT] = kept;
    b = static_cast<std::uint32_t>(used);
    used += HEADER + kept;
  }
  for (const std::uint32_t b : block) {
    if (b == NONE) continue;
    std::uint32_t* row = &words[b + HEADER];
    for (std::uint32_t k = 0; k < words[b + COUNT]; ++k) row[k] = block[row[k]];
  }
  HeightQueue queue(words.get());
  std::int64_t reached = 0;
  for (const std::uint32_t b : block) {
    if (b != NONE && height(b) <= base_z + tolerance) {
      queue.push(height(b), b);
      words[b + VISITED] = 1;
      ++reached;
    }
  }
  // Vertices lifted to the level being drained wait in a plain queue: they are at the lowest
  // level still open (the one of the vertex last taken from the heap), so taking them before
  // the others changes no final height.
  std::vector<std::uint32_t> pit;
  std::size_t pit_next = 0;
  double level = 0.0;
  DepressionFillStats stats;
  while (pit_next < pit.size() || !queue.empty()) {
    std::uint32_t b;
    if (pit_next < pit.size()) {
      b = pit[pit_next++];
    } else {
      std::tie(level, b) = queue.pop();
      pit.clear();
      pit_next = 0;
    }
    const std::uint32_t* row = &words[b + HEADER];
    for (std::uint32_t k = 0, count = words[b + COUNT]; k < count; ++k) {
      const std::uint32_t u = row[k];
      if (words[u + VISITED] != 0) continue;
      words[u + VISITED] = 1;
      ++reached;
      const double old = height(u);
      if (old <= level) {
        if (level - old > tolerance) {
          ++stats.raised_bowl_vertices;
          stats.maximum_fill_height = std::max(stats.maximum_fill_height, level - old);
        }
        set_height(u, level);
        pit.push_back(u);
        // The row's end, past the header's line.
        __builtin_prefetch(&words[std::min<std::uint64_t>(u + HEADER + 8, used - 1)]);
      } else {
        queue.push(old, u);
      }
    }
  }
  if (reached != surface_vertices) throw DrainageError(surface_vertices - reached);
  Mesh filled = mesh;
  for (std::size_t v = 0; v < n; ++v) {
    if (block[v] != NONE) filled.vertices[v][2] = height(block[v]);
  }
  return {std::move(filled), stats};
}

// ---------------------------------------------------------------------------------------------
// Plain-loop clean-up

namespace roof_surface {
namespace {

bool all_peak(const std::vector<bool>& high, const Tri& t) {
  return high.at(t[0]) && high.at(t[1]) && high.at(t[2]);
}

double cross(const std::vector<Vec3>& p, std::int32_t u, std::int32_t v, std::int32_t w) {
  const double a = (p[v][0] - p[u][0]) * (p[w][1] - p[u][1]);
  const double b = (p[v][1] - p[u][1]) * (p[w][0] - p[u][0]);
  return a - b;
}

bool repeats(const Tri& t) {
  return t[0] == t[1] || t[1] == t[2] || t[2] == t[0];
}

}  // namespace

std::pair<std::vector<Tri>, PeakEarCollapseStats> collapse_peak_ears(
    const std::vector<Vec3>& points, const std::vector<Tri>& triangles,
    const std::vector<std::vector<std::int32_t>>& protected_groups, double height, double base) {
  std::vector<Tri> tris = triangles;
  std::unordered_set<std::int32_t> pinned;
  for (const auto& g : protected_groups) pinned.insert(g.begin(), g.end());
  const std::vector<bool> high = peak_vertices(points, height, base);
  std::int64_t count = 0;
  for (std::size_t pass = 0; pass < points.size(); ++pass) {
    // Edges of the all-peak triangles by key, then stably by xy length: equal lengths go to
    // the lower ids, as in the queue-based form.
    std::set<EdgeKey> collected;
    for (const Tri& t : tris) {
      if (!all_peak(high, t)) continue;
      for (int k = 0; k < 3; ++k) collected.insert(edge_key(t[k], t[(k + 1) % 3]));
    }
    if (collected.empty()) break;
    std::vector<EdgeKey> edges(collected.begin(), collected.end());
    std::vector<std::set<std::int32_t>> around(points.size());
    for (const Tri& t : tris) {
      for (int k = 0; k < 3; ++k) {
        around[t[k]].insert(t[(k + 1) % 3]);
        around[t[k]].insert(t[(k + 2) % 3]);
      }
    }
    const auto length = [&](EdgeKey e) {
      const auto [a, b] = edge_ends(e);
      return std::hypot(points[b][0] - points[a][0], points[b][1] - points[a][1]);
    };
    std::stable_sort(edges.begin(), edges.end(),
                     [&](EdgeKey x, EdgeKey y) { return length(x) < length(y); });
    bool collapsed = false;
    for (EdgeKey e : edges) {
      const auto [a, b] = edge_ends(e);
      const bool pin_a = pinned.count(a) > 0, pin_b = pinned.count(b) > 0;
      if (pin_a && pin_b) continue;
      std::vector<std::int32_t> common;
      std::set_intersection(around[a].begin(), around[a].end(), around[b].begin(), around[b].end(),
                            std::back_inserter(common));
      common.erase(std::remove_if(common.begin(), common.end(),
                                  [&](std::int32_t v) { return v == a || v == b; }),
                   common.end());
      if (common.size() != 2) continue;
      std::vector<std::pair<std::int32_t, std::int32_t>> options;
      if (pin_a) {
        options = {{a, b}};
      } else if (pin_b) {
        options = {{b, a}};
      } else {
        options = {{a, b}, {b, a}};
      }
      for (const auto& [keep, gone] : options) {
        std::vector<Tri> kept, rewritten;
        bool refused = false;
        for (const Tri& t0 : tris) {
          if (t0[0] != gone && t0[1] != gone && t0[2] != gone) {
            kept.push_back(t0);
            continue;
          }
          Tri t = t0;
          for (std::int32_t& v : t) {
            if (v == gone) v = keep;
          }
          if (repeats(t)) continue;
          if (cross(points, t[0], t[1], t[2]) <= MIN_AREA) {
            refused = true;
            break;
          }
          rewritten.push_back(t);
        }
        if (refused) continue;
        kept.insert(kept.end(), rewritten.begin(), rewritten.end());
        tris = std::move(kept);
        collapsed = true;
        break;
      }
      if (collapsed) break;
    }
    if (!collapsed) break;
    ++count;
  }
  return {tris, {count, all_peak_count(high, tris)}};
}

std::pair<std::vector<Tri>, SlopeFlipStats> slope_edge_flips(
    const std::vector<Vec3>& points, const std::vector<Tri>& triangles,
    const std::vector<std::array<std::int32_t, 2>>& constraints, double height, double base) {
  std::vector<Tri> tris = triangles;
  std::unordered_set<EdgeKey> protected_edges;
  for (const auto& c : constraints) protected_edges.insert(edge_key(c[0], c[1]));
  const std::vector<bool> high = peak_vertices(points, height, base);
  const auto apex = [&](std::size_t row, std::int32_t a, std::int32_t b) {
    for (std::int32_t v : tris[row]) {
      if (v != a && v != b) return v;
    }
    throw RuntimeError("Slope edge flips: the triangle in row " + std::to_string(row) +
                       " has no corner off the edge (" + std::to_string(a) + ", " +
                       std::to_string(b) + ").");
  };
  std::int64_t count = 0;
  const std::size_t passes = 2 * tris.size() + 1;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    std::vector<bool> flat(tris.size());
    bool any = false;
    for (std::size_t r = 0; r < tris.size(); ++r) any |= (flat[r] = all_peak(high, tris[r]));
    if (!any) break;
    std::vector<EdgeKey> keys;
    std::unordered_map<EdgeKey, std::vector<std::size_t>> rows;
    for (std::size_t r = 0; r < tris.size(); ++r) {
      for (int k = 0; k < 3; ++k) {
        const EdgeKey e = edge_key(tris[r][k], tris[r][(k + 1) % 3]);
        auto [it, fresh] = rows.try_emplace(e);
        if (fresh) keys.push_back(e);
        it->second.push_back(r);
      }
    }
    bool flipped = false;
    for (EdgeKey e : keys) {
      const std::vector<std::size_t>& on = rows[e];
      if (protected_edges.count(e) || on.size() != 2) continue;
      const std::size_t i = on[0], k = on[1];
      if (flat[i] == flat[k]) continue;
      const auto [a, b] = edge_ends(e);
      const std::int32_t c = apex(i, a, b), d = apex(k, a, b);
      if (c == d || rows.count(edge_key(c, d))) continue;
      if (cross(points, c, d, a) * cross(points, c, d, b) >= OPPOSITE_SIDES) continue;
      Tri first{c, d, a}, second{d, c, b};
      if (std::fabs(cross(points, c, d, a)) < MIN_AREA ||
          std::fabs(cross(points, d, c, b)) < MIN_AREA) {
        continue;
      }
      for (Tri* t : {&first, &second}) {
        if (cross(points, (*t)[0], (*t)[1], (*t)[2]) < 0.0) std::swap((*t)[1], (*t)[2]);
      }
      tris[i] = first;
      tris[k] = second;
      ++count;
      flipped = true;
      break;
    }
    if (!flipped) break;
  }
  return {tris, {count, all_peak_count(high, tris)}};
}

}  // namespace roof_surface
}  // namespace brilled
