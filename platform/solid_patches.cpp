// Flat patches of a closed mesh triangulated anew from their border: where rounding folded or
// flattened faces that lie in one plane across an axis, the patch's border still bounds it, and a
// constrained triangulation of that border gives the same region without the fold.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/solid_repair.hpp"
#include "platform/triangulation.hpp"

namespace brilled::solid_detail {

namespace {

std::uint64_t edge_key(std::int32_t a, std::int32_t b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

// A plane that faces can be seen to lie in without arithmetic: across an axis (every corner has
// the same coordinate on it), or upright through two vertical lines (every corner stands on one
// of two points of the x-y plane, as the walls of an extrusion do).
struct Plane {
  int axis = -1;  // 0, 1, 2 across an axis; -1 upright
  double value = 0.0;
  std::array<double, 2> p{}, q{};  // upright: the two points, p before q

  bool holds(const std::vector<Vec3>& coords, std::int32_t v) const {
    if (axis >= 0) return coords[v][axis] == value;
    const std::array<double, 2> xy{coords[v][0], coords[v][1]};
    return xy == p || xy == q;
  }
  bool holds(const std::vector<Vec3>& coords, const Tri& t) const {
    return holds(coords, t[0]) && holds(coords, t[1]) && holds(coords, t[2]);
  }
  bool operator==(const Plane&) const = default;
  // The point in the plane's own frame (any fixed frame does: windings are read in it too).
  std::pair<double, double> project(const std::vector<Vec3>& coords, std::int32_t v) const {
    const Vec3& c = coords[v];
    if (axis >= 0) return {c[(axis + 1) % 3], c[(axis + 2) % 3]};
    const double along =
        std::array<double, 2>{c[0], c[1]} == p ? 0.0 : std::hypot(q[0] - p[0], q[1] - p[1]);
    return {along, c[2]};
  }
};

// The planes a face may be seen to lie in, the likeliest first.
std::vector<Plane> planes_of(const std::vector<Vec3>& coords, const Tri& t) {
  std::vector<Plane> out;
  auto across = [&](int k) {
    if (coords[t[0]][k] == coords[t[1]][k] && coords[t[0]][k] == coords[t[2]][k]) {
      Plane plane;
      plane.axis = k;
      plane.value = coords[t[0]][k];
      out.push_back(plane);
    }
  };
  across(2);
  std::vector<std::array<double, 2>> xy;
  for (std::int32_t v : t) xy.push_back({coords[v][0], coords[v][1]});
  std::sort(xy.begin(), xy.end());
  xy.erase(std::unique(xy.begin(), xy.end()), xy.end());
  if (xy.size() == 2) {
    Plane plane;
    plane.p = xy[0];
    plane.q = xy[1];
    out.push_back(plane);
  }
  across(0);
  across(1);
  return out;
}

// The faces that replace one patch (the faces f with `in_patch[f] == id`), or nullopt when its
// border does not bound a region that a triangulation without new points covers once.
std::optional<std::vector<Tri>> patch_faces(const std::vector<Vec3>& coords,
                                            const std::vector<Tri>& faces,
                                            const std::vector<int>& patch, const Plane& plane,
                                            const std::unordered_map<std::uint64_t, int>& edges,
                                            const std::vector<int>& in_patch, int id) {
  // The patch's border: its directed edges whose reverse belongs to a face outside it.
  std::vector<std::array<std::int32_t, 2>> border;
  for (int f : patch) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = faces[f][k], b = faces[f][(k + 1) % 3];
      const auto mate = edges.find(edge_key(b, a));
      if (mate == edges.end()) return std::nullopt;
      if (in_patch[mate->second] != id) border.push_back({a, b});
    }
  }
  // A patch closed on itself bounds nothing: a sheet folded flat in its plane goes whole.
  if (border.empty()) return std::vector<Tri>{};
  PlanarGraph graph;
  std::vector<std::int32_t> mesh_id;
  std::unordered_map<std::int32_t, std::int32_t> local;
  std::map<std::pair<double, double>, std::int32_t> at;
  auto local_of = [&](std::int32_t v) -> std::optional<std::int32_t> {
    if (const auto found = local.find(v); found != local.end()) return found->second;
    const std::pair<double, double> p = plane.project(coords, v);
    // Two corners of the border at one point: the triangulation would merge them.
    if (!at.emplace(p, static_cast<std::int32_t>(mesh_id.size())).second) return std::nullopt;
    local.emplace(v, static_cast<std::int32_t>(mesh_id.size()));
    mesh_id.push_back(v);
    graph.vertices.push_back({p.first, p.second});
    return static_cast<std::int32_t>(mesh_id.size() - 1);
  };
  std::unordered_map<std::uint64_t, int> net;  // border edges a->b less b->a, by local ids
  for (const auto& [a, b] : border) {
    const auto la = local_of(a), lb = local_of(b);
    if (!la || !lb) return std::nullopt;
    graph.segments.push_back({*la, *lb});
    ++net[edge_key(*la, *lb)];
    --net[edge_key(*lb, *la)];
  }
  PlanarTriangulation cdt;
  try {
    cdt = triangulate_planar_graph(graph);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Border segments that cross each other, or pass through a corner, are no border.
  if (cdt.vertices.size() != graph.vertices.size() || cdt.triangles.empty()) return std::nullopt;
  // Winding of the border round each triangle: it steps by the border's net count across each
  // edge, from 0 outside.
  const std::size_t n = cdt.triangles.size();
  std::unordered_map<std::uint64_t, int> triangle_of;
  for (std::size_t t = 0; t < n; ++t) {
    for (int k = 0; k < 3; ++k) {
      triangle_of[edge_key(cdt.triangles[t][k], cdt.triangles[t][(k + 1) % 3])] =
          static_cast<int>(t);
    }
  }
  auto count = [&](std::int32_t a, std::int32_t b) {
    const auto found = net.find(edge_key(a, b));
    return found == net.end() ? 0 : found->second;
  };
  constexpr int unknown = 1 << 30;
  std::vector<int> winding(n, unknown);
  std::vector<int> queue;
  for (std::size_t t = 0; t < n; ++t) {
    for (int k = 0; k < 3 && winding[t] == unknown; ++k) {
      const std::int32_t a = cdt.triangles[t][k], b = cdt.triangles[t][(k + 1) % 3];
      if (triangle_of.count(edge_key(b, a)) == 0) {
        winding[t] = count(a, b);
        queue.push_back(static_cast<int>(t));
      }
    }
  }
  while (!queue.empty()) {
    const int t = queue.back();
    queue.pop_back();
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = cdt.triangles[t][k], b = cdt.triangles[t][(k + 1) % 3];
      const auto across = triangle_of.find(edge_key(b, a));
      const int w = winding[t] - count(a, b);
      if (across == triangle_of.end()) {
        if (w != 0) return std::nullopt;
        continue;
      }
      const int u = across->second;
      if (winding[u] == unknown) {
        winding[u] = w;
        queue.push_back(u);
      } else if (winding[u] != w) {
        return std::nullopt;
      }
    }
  }
  std::vector<Tri> out;
  for (std::size_t t = 0; t < n; ++t) {
    const int w = winding[t];
    if (w == unknown || w < -1 || w > 1) return std::nullopt;
    if (w == 0) continue;
    const auto& tri = cdt.triangles[t];
    if (w > 0) {
      out.push_back({mesh_id[tri[0]], mesh_id[tri[1]], mesh_id[tri[2]]});
    } else {
      out.push_back({mesh_id[tri[0]], mesh_id[tri[2]], mesh_id[tri[1]]});
    }
  }
  // Every border edge must be an edge of the new faces, once, so the patch closes as before.
  std::unordered_map<std::uint64_t, int> made;
  for (const Tri& t : out) {
    for (int k = 0; k < 3; ++k) ++made[edge_key(t[k], t[(k + 1) % 3])];
  }
  for (const auto& [a, b] : border) {
    const auto found = made.find(edge_key(a, b));
    if (found == made.end() || found->second != 1) return std::nullopt;
  }
  for (const auto& [key, times] : made) {
    if (times != 1) return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::vector<Tri>> retriangulated_planes(const std::vector<Vec3>& coords,
                                                      const std::vector<Tri>& faces,
                                                      const std::vector<char>& trouble) {
  std::unordered_map<std::uint64_t, int> edges;
  edges.reserve(faces.size() * 3);
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      if (!edges.emplace(edge_key(faces[f][k], faces[f][(k + 1) % 3]), static_cast<int>(f))
               .second) {
        return std::nullopt;  // not edge-manifold
      }
    }
  }
  std::vector<char> taken(faces.size(), 0);
  std::vector<int> in_patch(faces.size(), -1);  // the number of the patch last reaching it
  int patches = 0;
  // Patches that could not be triangulated anew, by the faces they hold. Until one of their
  // faces is taken by another patch, a seed among them grows the same patch again, with the
  // same answer: a patch of a large plane is then grown and triangulated once, not once for
  // every trouble face it holds.
  struct Failed {
    Plane plane;
    bool valid = true;
  };
  std::vector<Failed> failed;
  std::unordered_map<int, std::vector<int>> failed_of;  // face -> its failed patches
  std::vector<char> replaced(faces.size(), 0);
  std::vector<Tri> added;
  for (std::size_t seed = 0; seed < faces.size(); ++seed) {
    if (!trouble[seed] || taken[seed]) continue;
    for (const Plane& plane : planes_of(coords, faces[seed])) {
      if (const auto known = failed_of.find(static_cast<int>(seed)); known != failed_of.end()) {
        if (std::any_of(known->second.begin(), known->second.end(),
                        [&](int k) { return failed[k].valid && failed[k].plane == plane; }))
          continue;
      }
      // The patch: faces in that plane reached across edges.
      std::vector<int> patch{static_cast<int>(seed)};
      in_patch[seed] = ++patches;
      for (std::size_t at = 0; at < patch.size(); ++at) {
        const Tri& t = faces[patch[at]];
        for (int k = 0; k < 3; ++k) {
          const auto mate = edges.find(edge_key(t[(k + 1) % 3], t[k]));
          if (mate == edges.end()) continue;
          const int g = mate->second;
          if (in_patch[g] == patches || taken[g] || !plane.holds(coords, faces[g])) continue;
          in_patch[g] = patches;
          patch.push_back(g);
        }
      }
      const auto better = patch_faces(coords, faces, patch, plane, edges, in_patch, patches);
      if (!better) {
        for (int f : patch) failed_of[f].push_back(static_cast<int>(failed.size()));
        failed.push_back({plane});
        continue;
      }
      for (int f : patch) {
        replaced[f] = taken[f] = 1;
        if (const auto known = failed_of.find(f); known != failed_of.end())
          for (int k : known->second) failed[k].valid = false;
      }
      added.insert(added.end(), better->begin(), better->end());
      break;
    }
  }
  std::vector<Tri> out;
  out.reserve(faces.size());
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (!replaced[f]) out.push_back(faces[f]);
  }
  out.insert(out.end(), added.begin(), added.end());
  if (out == faces || out.empty()) return std::nullopt;
  return out;
}

}  // namespace brilled::solid_detail
