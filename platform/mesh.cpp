/*
 * Works on indexed triangle meshes: it measures faces, finds shared edges and connected pieces,
 * and cleans, filters, validates and rewinds meshes. Sides are numbered 3 * face + corner, and the
 * edge table built from them by `unique_edges` drives adjacency, validation and rewinding, while a
 * union-find over indices drives the component labels. Filters return a new mesh and leave their
 * input alone; most keep the vertex list whole so that face indices stay valid, and
 * `remove_unused_vertices` compacts it afterwards. `unique_edges` and `vertex_components` raise
 * ValueError for a face index out of range, whereas the geometric functions and the vertex merging
 * index directly and need valid faces. No state is kept between calls.
 */
#include "platform/mesh.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>

#include "platform/errors.hpp"

namespace brilled {

// Kept out of line: GCC 12.2 at -O3 vectorises the inlined double-float-double round trip in
// loops over Vec3 coordinates and drops the truncation for some of them.
[[gnu::noinline]] double float32_round(double value) {
  // The narrowing cast does the rounding and the widening is exact, so 0.1 comes back as about
  // 0.10000000149.
  return static_cast<double>(static_cast<float>(value));
}

// Gap from the magnitude of `value`, once rounded to float32, up to the next larger float32. At
// 1.0 it is 2^-23 (about 1.2e-7), at 100.0 it is 2^-17 (about 7.6e-6).
double float32_spacing(double value) {
  const float f = std::fabs(static_cast<float>(value));
  // Infinity has no next value, and the subtraction below would give infinity minus infinity, a
  // NaN that fails every comparison.
  if (std::isinf(f)) return std::numeric_limits<double>::infinity();
  const float next = std::nextafter(f, std::numeric_limits<float>::infinity());
  return static_cast<double>(next) - static_cast<double>(f);
}

Mesh float32_rounded(const Mesh& mesh) {
  Mesh out = mesh;
  for (Vec3& v : out.vertices) {
    for (double& c : v) c = float32_round(c);
  }
  return out;
}

double vec_norm(const Vec3& a) {
  return std::sqrt(vec_dot(a, a));
}

// One vector per face, in face order: its direction follows the right-hand rule over the corner
// order and its length is twice the face's area. `face_normals` and `face_areas` both derive from
// it.
std::vector<Vec3> face_cross_products(const Mesh& mesh) {
  std::vector<Vec3> out(mesh.faces.size());
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const Tri& t = mesh.faces[f];
    const Vec3& a = mesh.vertices[t[0]];
    out[f] = vec_cross(vec_sub(mesh.vertices[t[1]], a), vec_sub(mesh.vertices[t[2]], a));
  }
  return out;
}

std::vector<Vec3> face_normals(const Mesh& mesh) {
  std::vector<Vec3> out = face_cross_products(mesh);
  for (Vec3& n : out) {
    const double length = vec_norm(n);
    // A face of zero area has no direction: the zero vector, which no direction test passes.
    n = length > 0.0 ? Vec3{n[0] / length, n[1] / length, n[2] / length} : Vec3{0.0, 0.0, 0.0};
  }
  return out;
}

std::vector<double> face_areas(const Mesh& mesh) {
  const std::vector<Vec3> cross = face_cross_products(mesh);
  std::vector<double> out(cross.size());
  for (std::size_t f = 0; f < cross.size(); ++f) out[f] = 0.5 * vec_norm(cross[f]);
  return out;
}

// The plain mean of the three corners, one per face in face order.
std::vector<Vec3> face_centroids(const Mesh& mesh) {
  std::vector<Vec3> out(mesh.faces.size());
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const Tri& t = mesh.faces[f];
    const Vec3 s = vec_add(vec_add(mesh.vertices[t[0]], mesh.vertices[t[1]]), mesh.vertices[t[2]]);
    out[f] = vec_scale(s, 1.0 / 3.0);
  }
  return out;
}

MeshBounds bounding_box(const Mesh& mesh) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Starting from an inverted box lets the first vertex set both ends. A mesh without vertices
  // returns this inverted box, so callers must test for emptiness first. A NaN coordinate loses
  // both comparisons and leaves the box as it was.
  MeshBounds b{{inf, inf, inf}, {-inf, -inf, -inf}};
  for (const Vec3& v : mesh.vertices) {
    for (int k = 0; k < 3; ++k) {
      b.min[k] = std::min(b.min[k], v[k]);
      b.max[k] = std::max(b.max[k], v[k]);
    }
  }
  return b;
}

double bounding_box_diagonal(const Mesh& mesh) {
  // The inverted box of an empty mesh would give an infinite diagonal, hence the early zero.
  if (mesh.vertices.empty()) return 0.0;
  const MeshBounds b = bounding_box(mesh);
  return vec_norm(vec_sub(b.max, b.min));
}

double largest_abs_coordinate(const Mesh& mesh) {
  double m = 0.0;
  for (const Vec3& v : mesh.vertices) {
    m = std::max({m, std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
  }
  return m;
}

namespace {

// Faces that name a vertex that does not exist would index out of bounds below.
void check_indices(const Mesh& mesh) {
  const auto n = static_cast<std::int64_t>(mesh.vertices.size());
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    for (std::int32_t v : mesh.faces[f]) {
      if (v < 0 || v >= n) {
        throw ValueError("Face " + std::to_string(f) + " of the mesh names vertex " +
                         std::to_string(v) + ", but the mesh has " + std::to_string(n) +
                         " vertices.");
      }
    }
  }
}

}  // namespace

// Lists each undirected edge once, sorted by lower then higher vertex, with its number of uses,
// and maps every side to its edge. For the single face (0, 1, 2) the edges are (0,1), (0,2),
// (1,2), and sides 0, 1, 2 map to edges 0, 2, 1.
EdgeUses unique_edges(const Mesh& mesh) {
  check_indices(mesh);
  // Bucket the sides by their lower vertex (a counting sort), then order each small bucket by
  // the higher vertex: linear in the number of sides for any mesh of bounded vertex degree.
  const std::size_t sides = 3 * mesh.faces.size();
  // A mesh without faces leaves this at -1, which gives zero buckets and an empty result.
  std::int32_t top = -1;
  for (const Tri& t : mesh.faces) top = std::max({top, t[0], t[1], t[2]});
  const std::size_t buckets = static_cast<std::size_t>(top) + 1;

  std::vector<std::uint32_t> start(buckets + 1, 0);
  for (const Tri& t : mesh.faces) {
    // Counts go one place past their bucket, so after the running sum start[b] is where bucket b
    // begins and start[b + 1] where it ends. The face (0, 1, 2) has lower vertices 0, 1, 0, which
    // gives starts 0, 2, 3, 3.
    for (int k = 0; k < 3; ++k) ++start[std::min(t[k], t[(k + 1) % 3]) + 1];
  }
  std::partial_sum(start.begin(), start.end(), start.begin());

  struct Slot {
    std::int32_t high;
    std::uint32_t side;
  };
  std::vector<Slot> slots(sides);
  // A moving write position per bucket; `start` itself must stay intact because the loop over the
  // buckets reads its bounds.
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const Tri& t = mesh.faces[f];
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = t[k], b = t[(k + 1) % 3];
      slots[fill[std::min(a, b)]++] = {std::max(a, b), static_cast<std::uint32_t>(3 * f + k)};
    }
  }

  EdgeUses out;
  out.side_edge.assign(sides, -1);
  // Ties on the higher vertex fall back to the side number, so the order does not depend on which
  // of the two sorts below ran.
  const auto by_high = [](const Slot& x, const Slot& y) {
    return x.high != y.high ? x.high < y.high : x.side < y.side;
  };
  for (std::size_t low = 0; low < buckets; ++low) {
    Slot* begin = slots.data() + start[low];
    Slot* end = slots.data() + start[low + 1];
    if (end - begin > 16) {
      std::sort(begin, end, by_high);
    } else {
      for (Slot* i = begin + 1; i < end; ++i) {  // small buckets: insertion sort
        const Slot x = *i;
        Slot* j = i;
        for (; j > begin && by_high(x, *(j - 1)); --j) *j = *(j - 1);
        *j = x;
      }
    }
    // After sorting, equal higher vertices stand together, so each run is one edge and its length
    // is the use count.
    for (Slot* s = begin; s != end;) {
      Slot* run = s;
      while (run != end && run->high == s->high) ++run;
      const auto index = static_cast<std::int32_t>(out.edges.size());
      out.edges.push_back({static_cast<std::int32_t>(low), s->high});
      out.counts.push_back(static_cast<std::int32_t>(run - s));
      for (Slot* r = s; r != run; ++r) out.side_edge[r->side] = index;
      s = run;
    }
  }
  return out;
}

// Pairs the two faces of every edge used exactly twice, in edge order; border edges and edges with
// three or more uses yield no pair. Two faces that share two such edges appear twice, once per
// edge.
std::vector<FacePair> face_adjacency(const Mesh& mesh) {
  const EdgeUses uses = unique_edges(mesh);
  std::vector<std::int32_t> first(uses.edges.size(), -1), second(uses.edges.size(), -1);
  for (std::size_t s = 0; s < uses.side_edge.size(); ++s) {
    const std::int32_t e = uses.side_edge[s];
    if (uses.counts[e] != 2) continue;
    (first[e] < 0 ? first[e] : second[e]) = static_cast<std::int32_t>(s);
  }
  std::vector<FacePair> out;
  for (std::size_t e = 0; e < uses.edges.size(); ++e) {
    if (uses.counts[e] != 2) continue;
    // A side number divided by 3 is its face. Sides were visited in ascending order, so fa is
    // never above fb.
    const std::int32_t fa = first[e] / 3, fb = second[e] / 3;
    // A face with a repeated corner, such as (a, b, a), uses one edge twice by itself and must not
    // become its own neighbour.
    if (fa != fb) out.push_back({fa, fb, uses.edges[e]});
  }
  return out;
}

namespace {

// Follows parents to the root, pointing each visited node at its grandparent on the way, so later
// searches take shorter paths. Parents never have a higher index than their children, and this
// shortcut keeps that true.
std::int32_t find_root(std::vector<std::int32_t>& parent, std::int32_t x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

// Joins two sets. Because the lower root always wins, a set's root is its lowest member, which
// `labelled` turns into a stable numbering.
void unite(std::vector<std::int32_t>& parent, std::int32_t a, std::int32_t b) {
  a = find_root(parent, a);
  b = find_root(parent, b);
  if (a == b) return;
  if (a < b) std::swap(a, b);
  parent[a] = b;  // the lower node becomes the root
}

// Numbers the sets 0, 1, 2 and so on in the order of their lowest members, whatever the order of
// the links. With four nodes and links (1,3) and (0,2) the labels are 0, 1, 0, 1 and the count is
// 2.
Components labelled(std::vector<std::int32_t>& parent) {
  Components out;
  const auto n = static_cast<std::int32_t>(parent.size());
  out.labels.assign(parent.size(), -1);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t root = find_root(parent, i);
    if (out.labels[root] < 0) out.labels[root] = out.count++;
    out.labels[i] = out.labels[root];
  }
  return out;
}

}  // namespace

// Links must name nodes from 0 to node_count - 1, since they are not checked here. A node without
// links forms a component of its own, and a negative node count is taken as zero.
Components connected_components(std::int32_t node_count, const std::vector<Edge>& links) {
  std::vector<std::int32_t> parent(static_cast<std::size_t>(std::max(node_count, 0)));
  std::iota(parent.begin(), parent.end(), 0);
  for (const Edge& e : links) unite(parent, e[0], e[1]);
  return labelled(parent);
}

// Faces that share even a single vertex index fall into one component, a looser link than the
// shared edges of `one_part`. A vertex that no face uses counts as a component too.
Components vertex_components(const Mesh& mesh) {
  check_indices(mesh);
  std::vector<std::int32_t> parent(mesh.vertices.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (const Tri& t : mesh.faces) {
    // Two sides are enough to join all three corners; the third would add nothing.
    unite(parent, t[0], t[1]);
    unite(parent, t[1], t[2]);
  }
  return labelled(parent);
}

namespace {

// Snaps a coordinate to a grid and returns the bits of the rounded double, so equal keys mean the
// same grid point. With 4 decimals 0.12296 and 0.12304 both give 1230, while 0.12306 gives 1231:
// what counts is the shared grid point, not the distance between two values.
std::uint64_t grid_key(double coordinate, double scale) {
  double g = std::nearbyint(coordinate * scale);  // the default rounding mode: halves to even
  if (g == 0.0) g = 0.0;                          // -0 and +0 are one grid point
  return std::bit_cast<std::uint64_t>(g);
}

std::array<std::uint64_t, 3> grid_key(const Vec3& p, double scale) {
  return {grid_key(p[0], scale), grid_key(p[1], scale), grid_key(p[2], scale)};
}

// 10^decimals, exact for the allowed range.
double grid_scale(int decimals) {
  if (decimals < 0 || decimals > 15) {
    throw ValueError("Vertex merging needs 0 to 15 decimals, not " + std::to_string(decimals) +
                     ".");
  }
  double scale = 1.0;
  for (int i = 0; i < decimals; ++i) scale *= 10.0;
  return scale;
}

// Mixes the three words one after another, so swapped coordinates hash differently. The rounded
// coordinates are whole-number doubles whose low bits are mostly zero, and the table index is
// taken from the low bits of the hash, so the high bits have to be folded down.
std::size_t grid_hash(const std::array<std::uint64_t, 3>& key) {
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  for (std::uint64_t k : key) {
    h ^= k + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
  }
  return static_cast<std::size_t>(h);
}

std::vector<bool> used_vertices(const Mesh& mesh) {
  std::vector<bool> used(mesh.vertices.size(), false);
  for (const Tri& t : mesh.faces) {
    for (std::int32_t v : t) used[v] = true;
  }
  return used;
}

// Rewrites every face through `map` (old index to new) and keeps face count and order. Each vertex
// that a face uses must have a valid entry; -1 is allowed only for unused ones.
Mesh reindexed(const Mesh& mesh, const std::vector<std::int32_t>& map, std::vector<Vec3> vertices) {
  Mesh out;
  out.vertices = std::move(vertices);
  out.faces.resize(mesh.faces.size());
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const Tri& t = mesh.faces[f];
    out.faces[f] = {map[t[0]], map[t[1]], map[t[2]]};
  }
  return out;
}

}  // namespace

// Sizes an open-addressing table to a power of two, at least 16 and at least twice the expected
// points, so that masking with capacity - 1 replaces a modulo. For 100 expected points the
// capacity is 256. An index of -1 marks an empty slot.
GridMerger::GridMerger(std::size_t expected_points, int decimals) : scale_(grid_scale(decimals)) {
  std::size_t capacity = 16;
  while (capacity < 2 * expected_points) capacity <<= 1;
  mask_ = capacity - 1;
  slots_.assign(capacity, Slot{{}, -1});
  vertices_.reserve(expected_points);
}

void GridMerger::grow() {
  std::vector<Slot> old(2 * (mask_ + 1), Slot{{}, -1});
  // After the swap `old` holds the previous table and `slots_` the empty one of double size; the
  // mask has to follow before anything is put back, as every slot position depends on it.
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  // The stored keys are all different, so reinsertion only looks for a free slot and compares
  // nothing. Vertex indices stay as they were, so indices already handed out remain valid.
  for (const Slot& s : old) {
    if (s.index < 0) continue;
    std::size_t slot = grid_hash(s.key) & mask_;
    while (slots_[slot].index >= 0) slot = (slot + 1) & mask_;
    slots_[slot] = s;
  }
}

std::int32_t GridMerger::add(const Vec3& p) {
  std::int32_t index;
  add(&p, 1, &index);
  return index;
}

// Writes to out[i] the index of the merged vertex for points[i]; `out` needs room for `count`
// entries. The first point to reach a grid point supplies the stored coordinates unrounded, and
// later ones take its index.
void GridMerger::add(const Vec3* points, std::size_t count, std::int32_t* out) {
  // Blocks of points: hash them all and prefetch their slots, then probe. The table is far
  // larger than the caches, so this hides most of one memory latency per point.
  constexpr std::size_t BLOCK = 32;
  std::array<std::uint64_t, 3> keys[BLOCK];
  std::size_t hashes[BLOCK];
  for (std::size_t start = 0; start < count; start += BLOCK) {
    // Room for the whole block is made before any slot is computed, as if every point were new.
    // The table therefore cannot move between prefetch and probe, and it stays at most half full,
    // so each probe run reaches an empty slot.
    const std::size_t n = std::min(BLOCK, count - start);
    while (2 * (vertices_.size() + n) > mask_ + 1) grow();
    for (std::size_t i = 0; i < n; ++i) {
      keys[i] = grid_key(points[start + i], scale_);
      hashes[i] = grid_hash(keys[i]);
      __builtin_prefetch(&slots_[hashes[i] & mask_]);
    }
    // Probing goes in input order and inserts at once, so two equal points within the same block
    // also find each other.
    for (std::size_t i = 0; i < n; ++i) {
      const std::array<std::uint64_t, 3>& key = keys[i];
      std::size_t slot = hashes[i] & mask_;
      std::int32_t found = -1;
      while (slots_[slot].index >= 0) {
        const Slot& s = slots_[slot];
        if (s.key[0] == key[0] && s.key[1] == key[1] && s.key[2] == key[2]) {
          found = s.index;
          break;
        }
        slot = (slot + 1) & mask_;
      }
      if (found < 0) {
        found = static_cast<std::int32_t>(vertices_.size());
        slots_[slot] = {key, found};
        vertices_.push_back(points[start + i]);
      }
      out[start + i] = found;
    }
  }
}

// Merges only vertices that some face uses and drops the rest. The face count does not change: a
// face whose corners fall together stays with a repeated index, which
// `remove_repeated_vertex_faces` can take out afterwards.
Mesh merge_vertices(const Mesh& mesh, int decimals) {
  const std::vector<bool> used = used_vertices(mesh);
  std::vector<Vec3> points;
  std::vector<std::int32_t> used_index;
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    if (used[i]) {
      points.push_back(mesh.vertices[i]);
      used_index.push_back(static_cast<std::int32_t>(i));
    }
  }
  GridMerger merger(points.size(), decimals);
  std::vector<std::int32_t> merged(points.size());
  merger.add(points.data(), points.size(), merged.data());
  std::vector<std::int32_t> map(mesh.vertices.size(), -1);
  // Two steps become one map: original index to position among the used points, then to merged
  // index.
  for (std::size_t k = 0; k < points.size(); ++k) map[used_index[k]] = merged[k];
  return reindexed(mesh, map, merger.take_vertices());
}

Mesh remove_unused_vertices(const Mesh& mesh) {
  // One map does both jobs: -1 unused, then the new index of each used vertex.
  std::vector<std::int32_t> map(mesh.vertices.size(), -1);
  for (const Tri& t : mesh.faces) {
    for (std::int32_t v : t) map[v] = 0;
  }
  std::int32_t kept = 0;
  for (std::int32_t& i : map) {
    // Each entry is visited once, so the mark 0 is not confused with the new index 0. A map of -1,
    // 0, 0, -1, 0 becomes -1, 0, 1, -1, 2, which keeps the vertex order.
    if (i == 0) i = kept++;
  }
  std::vector<Vec3> vertices(static_cast<std::size_t>(kept));
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    if (map[i] >= 0) vertices[map[i]] = mesh.vertices[i];
  }
  return reindexed(mesh, map, std::move(vertices));
}

// Compares indices, not positions: a face over two separate vertices at the same place stays.
Mesh remove_repeated_vertex_faces(const Mesh& mesh) {
  Mesh out;
  out.vertices = mesh.vertices;
  out.faces.reserve(mesh.faces.size());
  for (const Tri& t : mesh.faces) {
    if (t[0] != t[1] && t[1] != t[2] && t[2] != t[0]) out.faces.push_back(t);
  }
  return out;
}

// Keeps the first face of each set of three corners, whatever the winding, so a face and its
// reversed copy count as duplicates. Surviving faces keep their order and corner order; the vertex
// list is unchanged.
Mesh remove_duplicate_faces(const Mesh& mesh) {
  // Faces as sorted corner triples, bucketed by the lowest corner (a counting sort that keeps
  // face order in each bucket); a face goes when an earlier one of its bucket has the same other
  // two corners. Buckets are a few faces each for any mesh of bounded vertex degree.
  const std::size_t m = mesh.faces.size();
  const auto n = static_cast<std::int64_t>(mesh.vertices.size());
  const auto sorted = [&](std::size_t f) {
    Tri t = mesh.faces[f];
    if (t[0] > t[1]) std::swap(t[0], t[1]);
    if (t[1] > t[2]) std::swap(t[1], t[2]);
    if (t[0] > t[1]) std::swap(t[0], t[1]);
    return t;
  };
  struct Entry {
    std::int32_t mid, high;
    std::uint32_t face;
  };
  const auto same = [](const Entry& x, const Entry& y) {
    return x.mid == y.mid && x.high == y.high;
  };
  const auto by_corners = [](const Entry& x, const Entry& y) {
    return x.mid != y.mid ? x.mid < y.mid : x.high != y.high ? x.high < y.high : x.face < y.face;
  };
  std::vector<std::uint8_t> keep(m, 1);
  // The bucket entries store the face number in 32 bits, so a larger mesh also takes the general
  // sort below.
  bool in_range = m <= std::numeric_limits<std::uint32_t>::max();
  for (std::size_t f = 0; f < m && in_range; ++f) {
    const Tri& t = mesh.faces[f];
    in_range = std::min({t[0], t[1], t[2]}) >= 0 && std::max({t[0], t[1], t[2]}) < n;
  }
  if (in_range) {
    std::vector<std::uint32_t> start(static_cast<std::size_t>(n) + 1, 0);
    // Counts sit at the bucket itself here, so the running sum gives bucket ends, which the
    // filling loop lowers to beginnings. Lowest corners 0, 1, 0 with four vertices give 2, 3, 3,
    // 3, 3 and finally 0, 2, 3, 3, 3. The extra last entry closes the last bucket.
    for (std::size_t f = 0; f < m; ++f) ++start[sorted(f)[0]];
    std::partial_sum(start.begin(), start.end(), start.begin());
    // Filled from the bucket ends down, in reverse face order: start[b] ends at the bucket's
    // beginning and each bucket is in face order.
    std::vector<Entry> bucketed(m);
    for (std::size_t f = m; f-- > 0;) {
      const Tri t = sorted(f);
      bucketed[--start[t[0]]] = {t[1], t[2], static_cast<std::uint32_t>(f)};
    }
    for (std::size_t b = 0; b < static_cast<std::size_t>(n); ++b) {
      Entry* begin = bucketed.data() + start[b];
      Entry* end = bucketed.data() + start[b + 1];
      if (end - begin <= 16) {
        for (Entry* e = begin + (begin != end ? 1 : 0); e < end; ++e) {
          for (Entry* d = begin; d < e; ++d) {
            if (same(*d, *e)) {
              keep[e->face] = 0;
              break;
            }
          }
        }
      } else {
        // A large bucket would make the pairwise test quadratic. Sorting with the face number as
        // the last criterion puts the earliest face first in each run, so both branches keep the
        // same one.
        std::sort(begin, end, by_corners);
        for (Entry* e = begin + 1; e < end; ++e) {
          if (same(*e, *(e - 1))) keep[e->face] = 0;
        }
      }
    }
  } else {
    // Corners outside the vertex list: order all sorted triples, then by face, instead.
    std::vector<std::pair<Tri, std::size_t>> order(m);
    for (std::size_t f = 0; f < m; ++f) order[f] = {sorted(f), f};
    std::sort(order.begin(), order.end());
    for (std::size_t i = 1; i < m; ++i) {
      if (order[i].first == order[i - 1].first) keep[order[i].second] = 0;
    }
  }
  Mesh out;
  out.vertices = mesh.vertices;
  out.faces.reserve(static_cast<std::size_t>(std::count(keep.begin(), keep.end(), 1)));
  for (std::size_t f = 0; f < m; ++f) {
    if (keep[f]) out.faces.push_back(mesh.faces[f]);
  }
  return out;
}

// Removes faces lying back to back. Within one set of corners each winding cancels against the
// other, and at most one face of the surplus winding survives; equal numbers leave none.
Mesh cancel_opposite_faces(const Mesh& mesh) {
  // Each face keyed by its corners turned to start at the least, and by its winding; a face
  // meets its opposite among the faces of the same sorted corners.
  struct Key {
    Tri sorted;
    bool forward;  // the corners in their sorted order's cyclic order
    std::size_t face;
  };
  std::vector<Key> keys(mesh.faces.size());
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    Tri t = mesh.faces[f];
    const int low = t[0] <= t[1] && t[0] <= t[2] ? 0 : t[1] <= t[2] ? 1 : 2;
    // Turning the corners keeps the winding. The face (5, 2, 9) becomes (2, 9, 5); since 9 is
    // above 5 it is not forward, and the swap then gives the sorted key (2, 5, 9).
    std::rotate(t.begin(), t.begin() + low, t.end());
    const bool forward = t[1] < t[2];
    if (!forward) std::swap(t[1], t[2]);
    keys[f] = {t, forward, f};
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return a.sorted != b.sorted ? a.sorted < b.sorted : a.face < b.face;
  });
  std::vector<bool> keep(mesh.faces.size(), true);
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i;
    while (j < keys.size() && keys[j].sorted == keys[i].sorted) ++j;
    // Pairs of opposite windings go in face order; what stays of the longer side keeps its
    // first face only.
    std::vector<std::size_t> ways[2];
    for (std::size_t k = i; k < j; ++k) ways[keys[k].forward].push_back(keys[k].face);
    const std::size_t pairs = std::min(ways[0].size(), ways[1].size());
    for (int w = 0; w < 2; ++w) {
      for (std::size_t k = 0; k < ways[w].size(); ++k) {
        // Only position `pairs` survives, and only the longer side has one. With forward faces 2,
        // 5, 7 and backward face 4 there is one pair: 2 and 4 cancel, 5 stays and 7 goes as a
        // repeat.
        if (k < pairs || k > pairs) keep[ways[w][k]] = false;
      }
    }
    i = j;
  }
  return select_faces(mesh, keep);
}

// Drops bodies whose volume is below `thickness` times half their surface area. For a thin plate
// half the area is about one side, so the quotient is about its thickness: a 10 x 10 x 0.01 plate
// has volume 1 and half area 100.2, and a limit of 0.02 asks for 2.004, so it goes.
Mesh drop_flat_bodies(const Mesh& mesh, double thickness) {
  const Components bodies = vertex_components(mesh);
  // A single body is returned unchanged, even a flat one, so this step never empties such a mesh.
  if (bodies.count <= 1) return mesh;
  std::vector<double> volume(bodies.count, 0.0), area(bodies.count, 0.0);
  for (const Tri& t : mesh.faces) {
    const Vec3& a = mesh.vertices[t[0]];
    const Vec3& b = mesh.vertices[t[1]];
    const Vec3& c = mesh.vertices[t[2]];
    const std::int32_t body = bodies.labels[t[0]];
    // Signed volume of the tetrahedron from the origin to the face. The sum is the enclosed volume
    // for a closed, consistently wound body, negative when wound inwards, which is why the test
    // below takes its absolute value.
    volume[body] += vec_dot(a, vec_cross(b, c)) / 6.0;
    const Vec3 n = vec_cross(vec_sub(b, a), vec_sub(c, a));
    area[body] += 0.5 * std::sqrt(vec_dot(n, n));
  }
  std::vector<bool> keep(mesh.faces.size());
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const std::int32_t body = bodies.labels[mesh.faces[f][0]];
    keep[f] = std::abs(volume[body]) >= thickness * 0.5 * area[body];
  }
  return remove_unused_vertices(select_faces(mesh, keep));
}

// `keep` needs one entry per face. Vertices stay even when no face uses them any more, so indices
// remain valid.
Mesh select_faces(const Mesh& mesh, const std::vector<bool>& keep) {
  Mesh out;
  out.vertices = mesh.vertices;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (keep[f]) out.faces.push_back(mesh.faces[f]);
  }
  return out;
}

// `part` must be a different object from `mesh`, because its vertices are inserted while being
// read. Coinciding vertices are not merged.
void append_mesh(Mesh& mesh, const Mesh& part) {
  // Taken before the insertion: with 8 vertices already present, the part's face (0, 1, 2) becomes
  // (8, 9, 10).
  const auto offset = static_cast<std::int32_t>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), part.vertices.begin(), part.vertices.end());
  mesh.faces.reserve(mesh.faces.size() + part.faces.size());
  for (const Tri& t : part.faces)
    mesh.faces.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
}

// True when the face has no area once its corners are rounded to float32, even if it has some in
// doubles. Corners at x = 100 and x = 100.000001 that agree otherwise round to the same point.
bool zero_area_in_float32(const Mesh& mesh, const Tri& face) {
  if (face[0] == face[1] || face[1] == face[2] || face[0] == face[2]) return true;
  std::array<Vec3, 3> p;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) p[k][i] = float32_round(mesh.vertices[face[k]][i]);
  }
  if (p[0] == p[1] || p[1] == p[2] || p[0] == p[2]) return true;
  // Differences of float32 values at model scale are exact in doubles, so a collinear triple
  // gives an exactly zero cross product here.
  const Vec3 cross = vec_cross(vec_sub(p[1], p[0]), vec_sub(p[2], p[0]));
  return cross[0] == 0.0 && cross[1] == 0.0 && cross[2] == 0.0;
}

// Counts faces that, in float32 coordinates, have an area below SLIVER_AREA or a side shorter than
// two float32 steps at the mesh's largest coordinate. With a largest coordinate of 100 that side
// limit is about 1.5e-5.
std::int64_t sliver_faces(const Mesh& mesh) {
  const double shortest = 2.0 * float32_spacing(largest_abs_coordinate(mesh));
  std::int64_t count = 0;
  for (const Tri& face : mesh.faces) {
    std::array<Vec3, 3> p;
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 3; ++i) p[k][i] = float32_round(mesh.vertices[face[k]][i]);
    }
    // Written as a negated "at least" so that a NaN area also counts as a sliver.
    bool sliver =
        !(vec_norm(vec_cross(vec_sub(p[1], p[0]), vec_sub(p[2], p[0]))) / 2.0 >= SLIVER_AREA);
    for (int k = 0; k < 3 && !sliver; ++k)
      sliver = vec_norm(vec_sub(p[(k + 1) % 3], p[k])) < shortest;
    count += sliver;
  }
  return count;
}

// True when every face can be reached from any other across edges used exactly twice. Pieces that
// meet only at a vertex, or at an edge with more than two uses, are separate, and a mesh without
// faces is not a part.
bool one_part(const Mesh& mesh) {
  if (mesh.faces.empty()) return false;
  std::vector<Edge> links;
  for (const FacePair& pair : face_adjacency(mesh)) links.push_back({pair.face_a, pair.face_b});
  return connected_components(static_cast<std::int32_t>(mesh.faces.size()), links).count == 1;
}

MeshValidation mesh_validation(const Mesh& mesh) {
  MeshValidation out;
  out.faces = static_cast<std::int64_t>(mesh.faces.size());
  out.body_count = vertex_components(mesh).count;
  const EdgeUses uses = unique_edges(mesh);
  // Sides running from the lower to the higher index, per edge: a twice-used edge is wound
  // consistently when exactly one of its two sides runs that way.
  std::vector<std::uint8_t> forward(uses.edges.size(), 0);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const Tri& t = mesh.faces[f];
    for (int k = 0; k < 3; ++k) {
      // Only read for edges with two uses, so the narrow counter is wide enough.
      if (t[k] < t[(k + 1) % 3]) ++forward[uses.side_edge[3 * f + k]];
    }
  }
  bool watertight = true, consistent = true;
  for (std::size_t e = 0; e < uses.edges.size(); ++e) {
    const std::int32_t c = uses.counts[e];
    if (c == 1) ++out.boundary_edges;
    if (c > 2) ++out.nonmanifold_edges;
    // Watertight means that every edge has exactly two uses, so border edges and edges with more
    // uses both rule it out. Winding is judged on the twice-used edges alone.
    if (c != 2) watertight = false;
    if (c == 2 && forward[e] != 1) consistent = false;
  }
  const bool empty = mesh.vertices.empty() && mesh.faces.empty();
  std::vector<Tri> keys;
  keys.reserve(mesh.faces.size());
  for (const Tri& t : mesh.faces) {
    out.degenerate_faces += zero_area_in_float32(mesh, t);
    // Sorting the corners makes copies equal regardless of winding. Each copy after the first is
    // counted, so three equal faces add 2.
    Tri key = t;
    std::sort(key.begin(), key.end());
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  for (std::size_t k = 1; k < keys.size(); ++k) out.repeated_faces += keys[k] == keys[k - 1];
  out.watertight = watertight && !empty;
  out.winding_consistent = consistent && !empty;
  return out;
}

// Spreads the winding of one seed face over each piece, then turns whole pieces whose signed
// volume is negative. Faces keep their positions and vertices; only the order of their last two
// corners can change.
Mesh outward_wound(const Mesh& mesh) {
  Mesh out = mesh;
  const std::size_t m = out.faces.size();
  if (m == 0) return out;
  const EdgeUses uses = unique_edges(out);
  // Faces of each edge used exactly twice.
  std::vector<std::array<std::int32_t, 2>> edge_faces(uses.edges.size(), {-1, -1});
  for (std::size_t s = 0; s < uses.side_edge.size(); ++s) {
    auto& slot = edge_faces[uses.side_edge[s]];
    (slot[0] < 0 ? slot[0] : slot[1]) = static_cast<std::int32_t>(s / 3);
  }
  // True when face f runs the side from a to b.
  const auto runs = [&](std::size_t f, std::int32_t a, std::int32_t b) {
    const Tri& t = out.faces[f];
    for (int k = 0; k < 3; ++k) {
      if (t[k] == a && t[(k + 1) % 3] == b) return true;
    }
    return false;
  };
  std::vector<std::int32_t> body(m, -1);
  std::int32_t bodies = 0;
  for (std::size_t seed = 0; seed < m; ++seed) {
    if (body[seed] >= 0) continue;
    std::vector<std::size_t> stack{seed};
    // Faces are labelled when pushed, not when popped, so each enters the stack once and is never
    // flipped a second time during the walk.
    body[seed] = bodies;
    while (!stack.empty()) {
      const std::size_t f = stack.back();
      stack.pop_back();
      for (int k = 0; k < 3; ++k) {
        const std::size_t e = uses.side_edge[3 * f + k];
        // The walk stops at borders and at edges with more than two uses, where no single
        // neighbour is defined. Pieces joined only there are oriented separately.
        if (uses.counts[e] != 2) continue;
        // Flipping a face changes the direction of its sides but not which edges it has, so this
        // table, built from the input winding, stays valid during the walk.
        const auto [f0, f1] = edge_faces[e];
        const std::size_t g = static_cast<std::size_t>(f0) == f ? f1 : f0;
        if (g == f || body[g] >= 0) continue;
        // Side k of the face as first given: the face may have been flipped since, so take the
        // edge's ends in the order the face runs them now.
        std::int32_t a = uses.edges[e][0], b = uses.edges[e][1];
        if (!runs(f, a, b)) std::swap(a, b);
        // A consistent neighbour runs the shared side the other way.
        if (runs(g, a, b)) std::swap(out.faces[g][1], out.faces[g][2]);
        body[g] = bodies;
        stack.push_back(g);
      }
    }
    ++bodies;
  }
  std::vector<double> volume(bodies, 0.0);
  for (std::size_t f = 0; f < m; ++f) {
    const Tri& t = out.faces[f];
    // Six times the volume share of the face; only the sign of the sum matters, so the division is
    // left out.
    volume[body[f]] +=
        vec_dot(out.vertices[t[0]], vec_cross(out.vertices[t[1]], out.vertices[t[2]]));
  }
  for (std::size_t f = 0; f < m; ++f) {
    // Turning all faces of a piece together keeps its neighbours consistent. A piece of zero
    // volume has no outside to choose and keeps its seed's winding.
    if (volume[body[f]] < 0.0) std::swap(out.faces[f][1], out.faces[f][2]);
  }
  return out;
}

}  // namespace brilled
