#include "roofs/native_mesh_conformity.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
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
  Mesh& out = *parted;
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
