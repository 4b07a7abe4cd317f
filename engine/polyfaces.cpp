#include "engine/polyfaces.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <unordered_map>

#include "platform/errors.hpp"
#include "platform/kdtree.hpp"

namespace brilled {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

Vec3 sub(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& a) {
  return std::sqrt(dot(a, a));
}
bool finite(const Vec3& a) {
  return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// A directed edge (a, b) of non-negative 32-bit indices as one hash key.
std::uint64_t edge_key(std::uint64_t a, std::uint64_t b) {
  return (a << 32) | b;
}

void require_indices(const std::vector<Tri>& faces, std::size_t vertex_count) {
  for (std::size_t t = 0; t < faces.size(); ++t) {
    for (std::int32_t i : faces[t]) {
      if (i < 0 || static_cast<std::size_t>(i) >= vertex_count) {
        throw ValueError("Triangle " + std::to_string(t) + " refers to vertex " +
                         std::to_string(i) + ", but there are " + std::to_string(vertex_count) +
                         " vertices.");
      }
    }
  }
}

// Disjoint sets with path halving.
std::int64_t find(std::vector<std::int64_t>& parent, std::int64_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// The directed edges of a triangle mesh: an id per distinct directed edge, the first
// triangle (in row order) that has it, the id of its reverse and each triangle's three edge
// ids. Built without hashing: the edge occurrences are bucketed by start vertex and sorted
// by end vertex within each bucket, which keeps the cost linear and the memory access local.
struct DirectedEdges {
  std::vector<std::int32_t> owner;
  std::vector<std::int32_t> reverse;      // -1 when the reverse edge does not occur
  std::vector<std::int32_t> of_triangle;  // 3 per triangle: (i0, i1), (i1, i2), (i2, i0)
};

DirectedEdges directed_edges(const std::vector<Tri>& faces, std::size_t vertex_count) {
  const std::size_t occurrences = faces.size() * 3;
  std::vector<std::uint32_t> begin(vertex_count + 1, 0);
  for (const Tri& f : faces) {
    for (int k = 0; k < 3; ++k) ++begin[f[k] + 1];
  }
  std::partial_sum(begin.begin(), begin.end(), begin.begin());
  // Per start vertex: (end vertex << 32 | occurrence), occurrence = 3 t + k.
  std::vector<std::uint64_t> bucket(occurrences);
  {
    std::vector<std::uint32_t> fill(begin.begin(), begin.end() - 1);
    for (std::size_t t = 0; t < faces.size(); ++t) {
      for (int k = 0; k < 3; ++k) {
        bucket[fill[faces[t][k]]++] = edge_key(faces[t][(k + 1) % 3], 3 * t + k);
      }
    }
  }
  DirectedEdges edges;
  edges.of_triangle.resize(occurrences);
  std::vector<std::int32_t> edge_at(occurrences);  // edge id per bucket position
  std::vector<std::int32_t> source;                // start vertex per edge id
  std::vector<std::uint32_t> target;               // end vertex per edge id
  for (std::size_t a = 0; a < vertex_count; ++a) {
    std::sort(bucket.begin() + begin[a], bucket.begin() + begin[a + 1]);
    for (std::uint32_t i = begin[a]; i < begin[a + 1]; ++i) {
      const std::uint32_t b = bucket[i] >> 32;
      const std::uint32_t occurrence = bucket[i] & 0xffffffffu;
      // Within one end vertex the occurrences ascend: the first is the owner.
      if (i == begin[a] || (bucket[i - 1] >> 32) != b) {
        edges.owner.push_back(static_cast<std::int32_t>(occurrence / 3));
        source.push_back(static_cast<std::int32_t>(a));
        target.push_back(b);
      }
      edge_at[i] = static_cast<std::int32_t>(edges.owner.size() - 1);
      edges.of_triangle[occurrence] = edge_at[i];
    }
  }
  edges.reverse.resize(edges.owner.size());
  for (std::size_t e = 0; e < edges.owner.size(); ++e) {
    const auto first = bucket.begin() + begin[target[e]];
    const auto last = bucket.begin() + begin[target[e] + 1];
    const auto it = std::lower_bound(first, last, edge_key(source[e], 0));
    edges.reverse[e] = it != last && (*it >> 32) == static_cast<std::uint64_t>(source[e])
                           ? edge_at[it - bucket.begin()]
                           : -1;
  }
  return edges;
}

// The boundary loops of one face, traced along its boundary edges (the directed edges of
// its triangles whose reverse is not among them). `stamp` and `slot` are scratch arrays
// shared by all faces (edge ids and vertex indices); each call restores `slot` to -1.
class LoopTracer {
 public:
  LoopTracer(const std::vector<Tri>& faces, const DirectedEdges& edges, std::size_t vertex_count)
      : faces_(faces), edges_(edges), stamp_(edges.owner.size(), -1), slot_(vertex_count, -1) {}

  std::vector<std::vector<std::int64_t>> loops(std::int32_t group,
                                               const std::vector<std::int32_t>& triangles) {
    // The face's directed edges, each once, in order of first appearance.
    directed_.clear();
    for (std::int32_t t : triangles) {
      for (int k = 0; k < 3; ++k) {
        const std::int32_t e = edges_.of_triangle[3 * t + k];
        if (stamp_[e] != group) {
          stamp_[e] = group;
          directed_.push_back({t, k});
        }
      }
    }
    // Outgoing boundary edges per start vertex, in order of insertion: counts, then lists.
    keys_.clear();
    counts_.clear();
    boundary_.clear();
    for (const auto& [t, k] : directed_) {
      const std::int32_t r = edges_.reverse[edges_.of_triangle[3 * t + k]];
      if (r >= 0 && stamp_[r] == group) continue;  // includes an edge from a vertex to itself
      const std::int32_t a = faces_[t][k];
      const std::int32_t b = faces_[t][(k + 1) % 3];
      if (slot_[a] < 0) {
        slot_[a] = static_cast<std::int32_t>(keys_.size());
        keys_.push_back(a);
        counts_.push_back(0);
      }
      ++counts_[slot_[a]];
      boundary_.push_back({a, b});
    }
    begin_.assign(keys_.size() + 1, 0);
    for (std::size_t s = 0; s < keys_.size(); ++s) begin_[s + 1] = begin_[s] + counts_[s];
    end_.assign(begin_.begin(), begin_.end() - 1);
    targets_.resize(boundary_.size());
    for (const auto& [a, b] : boundary_) targets_[end_[slot_[a]]++] = b;

    // Walk: each step leaves by the latest-recorded boundary edge still unused there.
    std::vector<std::vector<std::int64_t>> result;
    std::size_t first = 0;  // keys before it have no edges left
    while (true) {
      while (first < keys_.size() && end_[first] == begin_[first]) ++first;
      if (first == keys_.size()) break;
      const std::int32_t start = keys_[first];
      std::vector<std::int64_t> loop{start};
      std::int32_t at = start;
      while (true) {
        const std::int32_t s = slot_[at];
        if (s < 0 || end_[s] == begin_[s]) {
          reset();
          throw KeyError(std::to_string(at));
        }
        const std::int32_t next = targets_[--end_[s]];
        if (next == start) break;
        loop.push_back(next);
        at = next;
      }
      result.push_back(std::move(loop));
    }
    reset();
    return result;
  }

 private:
  void reset() {
    for (std::int32_t v : keys_) slot_[v] = -1;
  }

  const std::vector<Tri>& faces_;
  const DirectedEdges& edges_;
  std::vector<std::int32_t> stamp_;  // per edge id: the last face that recorded it
  std::vector<std::int32_t> slot_;   // per vertex: its row in keys_, or -1
  std::vector<std::pair<std::int32_t, int>> directed_;
  std::vector<std::pair<std::int32_t, std::int32_t>> boundary_;
  std::vector<std::int32_t> keys_, counts_, begin_, end_, targets_;
};

}  // namespace

Welded weld(const std::vector<Vec3>& vertices, const std::vector<Tri>& faces, double distance) {
  if (!std::isfinite(distance) || distance < 0.0) {
    throw ValueError("The welding distance must be a finite number of at least 0, not " +
                     float_literal(distance) + ".");
  }
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (!finite(vertices[i])) {
      throw ValueError("Vertex " + std::to_string(i) + " has a coordinate that is not finite.");
    }
  }
  require_indices(faces, vertices.size());

  // Clusters: the root of each is its lowest vertex index, whatever the order of the pairs.
  std::vector<std::int64_t> parent(vertices.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (const auto& [a, b] : close_pairs(vertices, distance)) {
    const std::int64_t ra = find(parent, a);
    const std::int64_t rb = find(parent, b);
    if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
  }
  std::vector<std::int32_t> root(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    root[i] = static_cast<std::int32_t>(find(parent, static_cast<std::int64_t>(i)));
  }

  std::vector<Tri> kept;
  kept.reserve(faces.size());
  std::vector<char> used(vertices.size(), 0);
  for (const Tri& f : faces) {
    const Tri r{root[f[0]], root[f[1]], root[f[2]]};
    if (r[0] == r[1] || r[1] == r[2] || r[2] == r[0]) continue;
    kept.push_back(r);
    for (std::int32_t i : r) used[i] = 1;
  }
  std::vector<std::int32_t> renumber(vertices.size(), -1);
  Welded result;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (!used[i]) continue;
    renumber[i] = static_cast<std::int32_t>(result.vertices.size());
    result.vertices.push_back(vertices[i]);
  }
  for (Tri& f : kept) {
    for (std::int32_t& i : f) i = renumber[i];
  }
  result.faces = std::move(kept);
  return result;
}

Welded without_opposite_pairs(const Welded& welded) {
  require_indices(welded.faces, welded.vertices.size());
  const std::size_t m = welded.faces.size();
  // Triangles by their sorted corners; the sense is the parity of the sorting permutation.
  std::vector<std::pair<std::array<std::int32_t, 3>, std::size_t>> keyed(m);
  std::vector<char> sense(m);
  for (std::size_t t = 0; t < m; ++t) {
    std::array<std::int32_t, 3> k = welded.faces[t];
    bool odd = false;
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i + 1 < 3 - pass; ++i) {
        if (k[i] > k[i + 1]) std::swap(k[i], k[i + 1]), odd = !odd;
      }
    }
    keyed[t] = {k, t};
    sense[t] = odd;
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<char> drop(m, 0);
  bool any = false;
  for (std::size_t a = 0; a < m;) {
    std::size_t b = a;
    while (b < m && keyed[b].first == keyed[a].first) ++b;
    // Within one key the triangles ascend; pair the first of one sense with the first of
    // the other.
    std::vector<std::size_t> one, other;
    for (std::size_t i = a; i < b; ++i)
      (sense[keyed[i].second] ? one : other).push_back(keyed[i].second);
    for (std::size_t i = 0; i < std::min(one.size(), other.size()); ++i) {
      drop[one[i]] = drop[other[i]] = 1;
      any = true;
    }
    a = b;
  }
  if (!any) return welded;

  Welded result;
  std::vector<char> used(welded.vertices.size(), 0);
  for (std::size_t t = 0; t < m; ++t) {
    if (drop[t]) continue;
    result.faces.push_back(welded.faces[t]);
    for (std::int32_t i : welded.faces[t]) used[i] = 1;
  }
  std::vector<std::int32_t> renumber(welded.vertices.size(), -1);
  for (std::size_t i = 0; i < welded.vertices.size(); ++i) {
    if (!used[i]) continue;
    renumber[i] = static_cast<std::int32_t>(result.vertices.size());
    result.vertices.push_back(welded.vertices[i]);
  }
  for (Tri& f : result.faces) {
    for (std::int32_t& i : f) i = renumber[i];
  }
  return result;
}

namespace {

// Faces of edge-adjacent triangles joined by `joins_planes` (normals within ANGLE, offsets
// within `distance`), or of single triangles; zero-area triangles always join the triangle
// across their longest edge.
std::vector<PlanarFace> grouped_faces(const std::vector<Vec3>& vertices,
                                      const std::vector<Tri>& faces, double distance,
                                      bool joins_planes) {
  require_indices(faces, vertices.size());
  const std::size_t m = faces.size();
  if (m == 0) return {};

  // Unit normal, plane offset and twice the area of every triangle.
  std::vector<Vec3> normal(m);
  std::vector<double> offset(m), doubled_area(m);
  for (std::size_t t = 0; t < m; ++t) {
    const Vec3& p0 = vertices[faces[t][0]];
    const Vec3 c = cross(sub(vertices[faces[t][1]], p0), sub(vertices[faces[t][2]], p0));
    const double length = norm(c);
    doubled_area[t] = length;
    normal[t] = {c[0] / length, c[1] / length, c[2] / length};
    offset[t] = dot(normal[t], p0);
  }

  const DirectedEdges edges = directed_edges(faces, vertices.size());
  std::vector<std::int64_t> parent(m);
  std::iota(parent.begin(), parent.end(), 0);
  const auto join = [&](std::int64_t t, std::int64_t u) {
    const std::int64_t rt = find(parent, t);
    const std::int64_t ru = find(parent, u);
    if (rt != ru) parent[rt] = ru;
  };
  const double cos_angle = std::cos(ANGLE);
  // The joins' order does not matter: a face is the closure of all joins that pass.
  for (std::size_t e = 0; joins_planes && e < edges.owner.size(); ++e) {
    const std::int32_t r = edges.reverse[e];
    if (r < 0) continue;
    const std::int32_t t = edges.owner[e];
    const std::int32_t u = edges.owner[r];
    if (dot(normal[t], normal[u]) > cos_angle && std::abs(offset[t] - offset[u]) <= distance) {
      join(t, u);
    }
  }
  // A zero-area triangle (three collinear corners) would be a face of its own without a
  // normal. It lies along its longest edge; joining it to the triangle across that edge puts
  // its middle corner into that face's boundary, where the neighbours on its short edges
  // expect it.
  for (std::size_t t = 0; t < m; ++t) {
    if (finite(normal[t])) continue;
    int longest = 0;
    double length = -1.0;
    for (int k = 0; k < 3; ++k) {
      const double l = norm(sub(vertices[faces[t][(k + 1) % 3]], vertices[faces[t][k]]));
      if (l > length) longest = k, length = l;
    }
    const std::int32_t r = edges.reverse[edges.of_triangle[3 * t + longest]];
    if (r >= 0 && edges.owner[r] != static_cast<std::int32_t>(t)) join(t, edges.owner[r]);
  }

  // Groups in order of their lowest triangle, each listing its triangles ascending.
  std::vector<std::int32_t> group_of_root(m, -1);
  std::vector<std::vector<std::int32_t>> groups;
  for (std::size_t t = 0; t < m; ++t) {
    const std::int64_t root = find(parent, static_cast<std::int64_t>(t));
    if (group_of_root[root] < 0) {
      group_of_root[root] = static_cast<std::int32_t>(groups.size());
      groups.emplace_back();
    }
    groups[group_of_root[root]].push_back(static_cast<std::int32_t>(t));
  }

  LoopTracer tracer(faces, edges, vertices.size());
  std::vector<PlanarFace> result;
  result.reserve(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // Area-weighted normal; zero-area triangles carry no direction.
    Vec3 sum{0.0, 0.0, 0.0};
    for (std::int32_t t : groups[g]) {
      if (!finite(normal[t])) continue;
      for (int k = 0; k < 3; ++k) sum[k] += normal[t][k] * doubled_area[t];
    }
    const double length = norm(sum);
    PlanarFace face{{sum[0] / length, sum[1] / length, sum[2] / length}, {}};
    try {
      face.loops = tracer.loops(static_cast<std::int32_t>(g), groups[g]);
    } catch (const KeyError&) {
      if (joins_planes) throw;
      // A sliver and its neighbour that run an edge the same way: each stays a face of its
      // own, on the neighbour's plane.
      for (std::int32_t t : groups[g]) {
        result.push_back({face.normal, {{faces[t][0], faces[t][1], faces[t][2]}}});
      }
      continue;
    }

    // Outer boundary first: sort by signed area about the normal, largest first, keeping
    // the tracing order on ties. An area that is not a number sorts last.
    std::vector<std::pair<double, std::size_t>> order;
    for (std::size_t i = 0; i < face.loops.size(); ++i) {
      const std::vector<std::int64_t>& loop = face.loops[i];
      Vec3 s{0.0, 0.0, 0.0};
      for (std::size_t j = 0; j < loop.size(); ++j) {
        const Vec3 c = cross(vertices[loop[j]], vertices[loop[(j + 1) % loop.size()]]);
        for (int k = 0; k < 3; ++k) s[k] += c[k];
      }
      const double area = 0.5 * dot(s, face.normal);
      order.emplace_back(std::isnan(area) ? -INF : area, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::vector<std::int64_t>> sorted;
    sorted.reserve(order.size());
    for (const auto& [area, i] : order) sorted.push_back(std::move(face.loops[i]));
    face.loops = std::move(sorted);
    result.push_back(std::move(face));
  }
  return result;
}

}  // namespace

std::vector<PlanarFace> planar_faces(const std::vector<Vec3>& vertices,
                                     const std::vector<Tri>& faces, double distance) {
  return grouped_faces(vertices, faces, distance, true);
}

std::vector<PlanarFace> triangle_faces(const std::vector<Vec3>& vertices,
                                       const std::vector<Tri>& faces) {
  return grouped_faces(vertices, faces, 0.0, false);
}

FaceQuality check(const std::vector<Vec3>& vertices, const std::vector<PlanarFace>& faces) {
  FaceQuality quality{INF, 0.0, true, static_cast<std::int64_t>(faces.size())};
  std::unordered_map<std::uint64_t, std::int64_t> count;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const Vec3& n = faces[f].normal;
    for (const std::vector<std::int64_t>& loop : faces[f].loops) {
      for (std::int64_t i : loop) {
        if (i < 0 || static_cast<std::uint64_t>(i) >= vertices.size()) {
          throw ValueError("A loop of face " + std::to_string(f) + " refers to vertex " +
                           std::to_string(i) + ", but there are " +
                           std::to_string(vertices.size()) + " vertices.");
        }
      }
      if (loop.empty()) continue;
      // Loop figures as maxima and minima in which a value that is not a number wins.
      const Vec3& first = vertices[loop[0]];
      double planarity = 0.0;
      double shortest = INF;
      for (std::size_t j = 0; j < loop.size(); ++j) {
        const Vec3& p = vertices[loop[j]];
        const std::int64_t next = loop[(j + 1) % loop.size()];
        const double height = std::abs(dot(sub(p, first), n));
        const double edge = norm(sub(vertices[next], p));
        if (std::isnan(height) || std::isnan(planarity)) {
          planarity = NAN;
        } else {
          planarity = std::max(planarity, height);
        }
        if (std::isnan(edge) || std::isnan(shortest)) {
          shortest = NAN;
        } else {
          shortest = std::min(shortest, edge);
        }
        ++count[edge_key(static_cast<std::uint64_t>(loop[j]), static_cast<std::uint64_t>(next))];
      }
      if (planarity > quality.planarity) quality.planarity = planarity;
      if (shortest < quality.shortest_edge) quality.shortest_edge = shortest;
    }
  }
  // Vertices at one position are one corner to a CAD program: edges are counted between
  // corners, each way together.
  std::map<Vec3, std::uint64_t> first_at;
  std::vector<std::uint64_t> corner(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i)
    corner[i] = first_at.emplace(vertices[i], i).first->second;
  std::unordered_map<std::uint64_t, std::int64_t> between;
  for (const auto& [key, n] : count) {
    const auto reverse = count.find(edge_key(key & 0xffffffffu, key >> 32));
    if (n != 1 || reverse == count.end() || reverse->second != 1) quality.closed = false;
    const std::uint64_t a = corner[key >> 32], b = corner[key & 0xffffffffu];
    if (a != b) between[edge_key(std::min(a, b), std::max(a, b))] += n;
  }
  for (const auto& [key, n] : between) quality.shared_edges += n > 2;
  return quality;
}

Json to_json(const PlanarFace& face) {
  Json json = Json::object();
  json["normal"] = Json::array({face.normal[0], face.normal[1], face.normal[2]});
  json["loops"] = face.loops;
  return json;
}

Json to_json(const FaceQuality& quality) {
  Json json = Json::object();
  json["shortest_edge"] = quality.shortest_edge;
  json["planarity"] = quality.planarity;
  json["closed"] = quality.closed;
  json["faces"] = quality.faces;
  return json;
}

}  // namespace brilled
