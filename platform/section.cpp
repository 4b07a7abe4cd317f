// Horizontal cross-sections as a plain cut of the triangles: each triangle the plane crosses
// gives one segment, segments chain into loops through the edges they cross, and loops nest
// into shells and holes by depth.

#include "platform/section.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "platform/errors.hpp"

namespace brilled {

namespace {

std::uint64_t edge_key(std::int32_t a, std::int32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

// The cut's graph: one node per crossed edge (at its crossing point), one link per crossed
// triangle.
struct Cut {
  std::vector<Point2> nodes;
  std::vector<std::array<int, 2>> links;
};

Cut cut_triangles(const Mesh& mesh, double z) {
  Cut cut;
  std::unordered_map<std::uint64_t, int> node_of;
  // A vertex on the plane counts as above it: the cut is the one just below the plane, so a
  // plane through a face still meets the walls under it.
  const auto above = [&](std::int32_t v) { return mesh.vertices[v][2] >= z; };
  const auto node = [&](std::int32_t a, std::int32_t b) {
    const auto [it, fresh] =
        node_of.try_emplace(edge_key(a, b), static_cast<int>(cut.nodes.size()));
    if (fresh) {
      // From the vertex below to the one above, so that both triangles of the edge agree.
      const Vec3& lo = mesh.vertices[above(a) ? b : a];
      const Vec3& hi = mesh.vertices[above(a) ? a : b];
      if (hi[2] == z) {
        cut.nodes.push_back({hi[0], hi[1]});
      } else {
        const double t = (z - lo[2]) / (hi[2] - lo[2]);
        cut.nodes.push_back({lo[0] + t * (hi[0] - lo[0]), lo[1] + t * (hi[1] - lo[1])});
      }
    }
    return it->second;
  };
  for (const Tri& t : mesh.faces) {
    int ends[2];
    int found = 0;
    for (int k = 0; k < 3 && found < 2; ++k) {
      const std::int32_t a = t[k], b = t[(k + 1) % 3];
      if (above(a) != above(b)) ends[found++] = node(a, b);
    }
    if (found == 2 && ends[0] != ends[1]) cut.links.push_back({ends[0], ends[1]});
  }
  return cut;
}

// Closed loops of the cut's graph, as rings; open curves are dropped.
std::vector<Ring> loops_of(const Cut& cut) {
  std::vector<std::vector<int>> at(cut.nodes.size());
  for (std::size_t l = 0; l < cut.links.size(); ++l) {
    at[cut.links[l][0]].push_back(static_cast<int>(l));
    at[cut.links[l][1]].push_back(static_cast<int>(l));
  }
  std::vector<char> used(cut.links.size(), 0);
  std::vector<Ring> rings;
  for (std::size_t start = 0; start < cut.links.size(); ++start) {
    if (used[start]) continue;
    used[start] = 1;
    const int first = cut.links[start][0];
    int here = cut.links[start][1];
    std::vector<int> path{first, here};
    bool closed = false;
    while (true) {
      if (here == first) {
        closed = true;
        break;
      }
      int next = -1;
      for (int l : at[here]) {
        if (!used[l]) {
          next = l;
          break;
        }
      }
      if (next < 0) break;
      used[next] = 1;
      here = cut.links[next][0] == here ? cut.links[next][1] : cut.links[next][0];
      path.push_back(here);
    }
    if (!closed) continue;
    path.pop_back();
    Ring ring;
    for (int n : path) {
      const Point2& p = cut.nodes[n];
      if (ring.empty() || !(ring.back() == p)) ring.push_back(p);
    }
    while (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
    if (ring.size() >= 3) rings.push_back(std::move(ring));
  }
  return rings;
}

Geometry valid_polygon(const Ring& ring) {
  Geometry g = polygon(ring);
  return is_valid(g) ? g : make_valid(g);
}

}  // namespace

Polygon section(const Mesh& mesh, double z) {
  const Cut cut = cut_triangles(mesh, z);
  const bool has_segment = std::any_of(cut.links.begin(), cut.links.end(), [&](const auto& l) {
    return !(cut.nodes[l[0]] == cut.nodes[l[1]]);
  });
  if (!has_segment) throw RuntimeError("No cross section at the requested feature elevation");
  std::vector<Ring> rings = loops_of(cut);
  std::erase_if(rings, [](const Ring& r) { return ring_signed_area(r) == 0.0; });
  if (rings.empty()) return empty_polygon();

  // Nesting depth of each loop: how many loops hold a point inside it. Loops do not cross, so
  // larger loops are tested first and a box test skips most of them.
  const std::size_t n = rings.size();
  std::vector<Geometry> filled(n);
  std::vector<Point2> probe(n);
  std::vector<Bounds> box(n);
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    filled[i] = valid_polygon(rings[i]);
    probe[i] = point_xy(representative_point(filled[i]));
    box[i] = bounds(filled[i]);
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::fabs(ring_signed_area(rings[a])) > std::fabs(ring_signed_area(rings[b]));
  });
  std::vector<int> depth(n, 0), parent(n, -1);
  for (std::size_t oi = 0; oi < n; ++oi) {
    const std::size_t i = order[oi];
    for (std::size_t oj = 0; oj < oi; ++oj) {
      const std::size_t j = order[oj];
      const Point2& p = probe[i];
      if (p.x < box[j].min_x || p.x > box[j].max_x || p.y < box[j].min_y || p.y > box[j].max_y) {
        continue;
      }
      if (ring_contains_point(rings[j], p)) {
        ++depth[i];
        // The smallest holder (last in the order) is the direct parent.
        parent[i] = static_cast<int>(j);
      }
    }
  }
  // Shells at even depth, each minus the holes directly inside it.
  std::vector<std::vector<Geometry>> holes(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (depth[i] % 2 == 1 && parent[i] >= 0) holes[parent[i]].push_back(filled[i]);
  }
  std::vector<Geometry> pieces;
  for (std::size_t i = 0; i < n; ++i) {
    if (depth[i] % 2 != 0) continue;
    pieces.push_back(holes[i].empty() ? filled[i] : difference(filled[i], unary_union(holes[i])));
  }
  return pieces.empty() ? empty_polygon() : unary_union(pieces);
}

}  // namespace brilled
