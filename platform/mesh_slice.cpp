#include "platform/mesh_slice.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/errors.hpp"
#include "platform/polygons.hpp"
#include "platform/triangulation.hpp"

namespace brilled {
namespace {

std::uint64_t edge_key(std::int32_t a, std::int32_t b) {
  const auto lo = static_cast<std::uint32_t>(std::min(a, b));
  const auto hi = static_cast<std::uint32_t>(std::max(a, b));
  return (static_cast<std::uint64_t>(lo) << 32) | hi;
}

// The kept half of the mesh: whole faces below the plane and the below-plane pieces of the
// faces that cross it. `on_plane[v]` marks vertices lying exactly at z.
struct KeptPart {
  Mesh mesh;
  std::vector<bool> on_plane;
};

KeptPart kept_below(const Mesh& mesh, double z) {
  KeptPart out;
  out.mesh.vertices = mesh.vertices;
  out.on_plane.resize(mesh.vertices.size());
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
    out.on_plane[v] = mesh.vertices[v][2] == z;
  }
  std::unordered_map<std::uint64_t, std::int32_t> crossings;
  auto crossing = [&](std::int32_t a, std::int32_t b) {
    const auto [it, fresh] = crossings.try_emplace(edge_key(a, b), 0);
    if (fresh) {
      // Interpolate from the lower-numbered end so both faces of the edge get the same point.
      const std::int32_t p = std::min(a, b), q = std::max(a, b);
      const Vec3& u = mesh.vertices[static_cast<std::size_t>(p)];
      const Vec3& w = mesh.vertices[static_cast<std::size_t>(q)];
      const double t = (z - u[2]) / (w[2] - u[2]);
      out.mesh.vertices.push_back({u[0] + t * (w[0] - u[0]), u[1] + t * (w[1] - u[1]), z});
      out.on_plane.push_back(true);
      it->second = static_cast<std::int32_t>(out.mesh.vertices.size() - 1);
    }
    return it->second;
  };
  const auto count = static_cast<std::int32_t>(mesh.vertices.size());
  for (const Tri& f : mesh.faces) {
    for (const std::int32_t v : f) {
      if (v < 0 || v >= count) {
        throw ValueError("A face names vertex " + std::to_string(v) + " of a mesh with " +
                         std::to_string(count) + " vertices.");
      }
    }
    double s[3];
    int above = 0, on = 0;
    for (int i = 0; i < 3; ++i) {
      s[i] = mesh.vertices[static_cast<std::size_t>(f[i])][2] - z;
      above += s[i] > 0.0;
      on += s[i] == 0.0;
    }
    if (on == 3) continue;  // in the plane: the cap covers it
    if (above == 0) {
      out.mesh.faces.push_back(f);
      continue;
    }
    if (above + on == 3) continue;
    // Clip the triangle to s <= 0, keeping its winding.
    std::vector<std::int32_t> poly;
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      if (s[i] <= 0.0) poly.push_back(f[i]);
      if ((s[i] < 0.0 && s[j] > 0.0) || (s[i] > 0.0 && s[j] < 0.0)) {
        poly.push_back(crossing(f[i], f[j]));
      }
    }
    for (std::size_t k = 1; k + 1 < poly.size(); ++k) {
      out.mesh.faces.push_back({poly[0], poly[k], poly[k + 1]});
    }
  }
  return out;
}

// The loops of open edges that lie in the plane, as vertex index lists. Edges are chained
// without regard to their direction; a vertex where more than two such edges meet is left
// for the closing checks to report.
std::vector<std::vector<std::int32_t>> cut_loops(const KeptPart& part) {
  std::unordered_map<std::uint64_t, int> uses;
  for (const Tri& f : part.mesh.faces) {
    for (int i = 0; i < 3; ++i) ++uses[edge_key(f[i], f[(i + 1) % 3])];
  }
  std::map<std::int32_t, std::vector<std::int32_t>> next;
  for (const auto& [key, n] : uses) {
    if (n != 1) continue;
    const auto a = static_cast<std::int32_t>(key >> 32);
    const auto b = static_cast<std::int32_t>(key & 0xffffffffu);
    if (!part.on_plane[static_cast<std::size_t>(a)] || !part.on_plane[static_cast<std::size_t>(b)])
      continue;
    next[a].push_back(b);
    next[b].push_back(a);
  }
  std::vector<std::vector<std::int32_t>> loops;
  auto take = [&](std::int32_t from, std::int32_t to) {
    auto& list = next[from];
    list.erase(std::find(list.begin(), list.end(), to));
    auto& back = next[to];
    back.erase(std::find(back.begin(), back.end(), from));
  };
  for (auto& [start, ends] : next) {
    while (!ends.empty()) {
      std::vector<std::int32_t> loop{start};
      std::int32_t at = start;
      bool closed = false;
      while (!closed) {
        auto& options = next[at];
        if (options.empty()) break;
        const std::int32_t to = options.front();
        take(at, to);
        closed = to == start;
        if (!closed) loop.push_back(to);
        at = to;
      }
      // An open chain (the source's own open edge running along the plane) gets no cap.
      if (closed && loop.size() >= 3) loops.push_back(std::move(loop));
    }
  }
  return loops;
}

Ring ring_of(const Mesh& mesh, const std::vector<std::int32_t>& loop) {
  Ring ring;
  ring.reserve(loop.size());
  for (const std::int32_t v : loop) {
    const Vec3& p = mesh.vertices[static_cast<std::size_t>(v)];
    ring.push_back({p[0], p[1]});
  }
  return ring;
}

// Cap triangles over the loops: each loop at even nesting depth is a shell whose holes are the
// loops one level deeper inside it.
std::vector<Tri> cap_faces(Mesh& mesh, const std::vector<std::vector<std::int32_t>>& loops,
                           double z) {
  const std::size_t n = loops.size();
  std::vector<Geometry> shapes;
  std::vector<double> areas;
  shapes.reserve(n);
  for (const auto& loop : loops) {
    shapes.push_back(make_valid(polygon(ring_of(mesh, loop))));
    areas.push_back(area(shapes.back()));
  }
  // Depth = loops that contain this one; its parent is the smallest of them.
  std::vector<int> depth(n, 0);
  std::vector<std::ptrdiff_t> parent(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    const Geometry inside = representative_point(shapes[i]);
    for (std::size_t j = 0; j < n; ++j) {
      if (i == j || areas[j] <= areas[i] || !covers(shapes[j], inside)) continue;
      ++depth[i];
      if (parent[i] < 0 || areas[j] < areas[static_cast<std::size_t>(parent[i])])
        parent[i] = static_cast<std::ptrdiff_t>(j);
    }
  }
  std::vector<Tri> caps;
  for (std::size_t s = 0; s < n; ++s) {
    if (depth[s] % 2 != 0 || areas[s] <= 0.0) continue;
    PolygonRings rings{ring_of(mesh, loops[s]), {}};
    std::vector<std::int32_t> index = loops[s];
    for (std::size_t h = 0; h < n; ++h) {
      if (parent[h] != static_cast<std::ptrdiff_t>(s) || areas[h] <= 0.0) continue;
      rings.holes.push_back(ring_of(mesh, loops[h]));
      index.insert(index.end(), loops[h].begin(), loops[h].end());
    }
    const PlanarTriangulation cut = triangulate_polygon(rings);
    for (std::size_t v = index.size(); v < cut.vertices.size(); ++v) {
      mesh.vertices.push_back({cut.vertices[v].x, cut.vertices[v].y, z});
      index.push_back(static_cast<std::int32_t>(mesh.vertices.size() - 1));
    }
    for (const auto& t : cut.triangles) {
      // Counter-clockwise in XY is a +Z normal.
      caps.push_back({index[static_cast<std::size_t>(t[0])], index[static_cast<std::size_t>(t[1])],
                      index[static_cast<std::size_t>(t[2])]});
    }
  }
  return caps;
}

}  // namespace

Mesh capped_slice_below(const Mesh& mesh, double z) {
  if (!std::isfinite(z)) throw ValueError("The slice height must be a finite number.");
  KeptPart part = kept_below(mesh, z);
  const auto loops = cut_loops(part);
  const std::vector<Tri> caps = cap_faces(part.mesh, loops, z);
  part.mesh.faces.insert(part.mesh.faces.end(), caps.begin(), caps.end());
  return remove_unused_vertices(merge_vertices(part.mesh));
}

}  // namespace brilled
