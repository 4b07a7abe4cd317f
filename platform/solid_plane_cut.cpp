// A trim by a plane across an axis through vertices of the solid, in doubles. A plate is cut at
// its floor, the plane of its own top face: no face crosses it, so the cut only sorts the faces
// by side and closes the section, and nothing needs a corefinement. Everything is decided on the
// doubles with exact predicates.

#include <CGAL/Kernel/global_functions.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "platform/solid_cgal.hpp"

namespace brilled::solid_detail {

namespace {}  // namespace

std::optional<Solid> plane_cut(const Solid::State& state, int axis, double sign, double d) {
  const std::vector<Vec3>& v = state.rounded.vertices;
  const std::vector<Tri>& all = state.rounded.faces;
  if (state.touching || all.empty()) return std::nullopt;
  // Kept: sign * p[axis] >= d. A face on the plane stays when the material it bounds lies on
  // the kept side, its outward normal pointing away from it.
  const auto along = [&](std::int32_t k) { return sign * v[k][axis]; };
  std::vector<Tri> kept;
  std::vector<char> in_plane;  // per kept face
  for (const Tri& t : all) {
    double lo = along(t[0]), hi = lo;
    for (int k = 1; k < 3; ++k) {
      lo = std::min(lo, along(t[k]));
      hi = std::max(hi, along(t[k]));
    }
    if (lo >= d && hi > d) {
      kept.push_back(t);
      in_plane.push_back(0);
    } else if (hi <= d && lo < d) {
      continue;
    } else if (lo == d && hi == d) {
      const int turn = turn_along(v, t, axis);
      if (turn == 0) return std::nullopt;
      if (turn * sign < 0) {
        kept.push_back(t);
        in_plane.push_back(1);
      }
    } else {
      return std::nullopt;  // the face crosses the plane
    }
  }
  if (kept.empty() || kept.size() == all.size()) return std::nullopt;
  std::unordered_set<std::uint64_t> directed;
  directed.reserve(kept.size() * 3);
  for (const Tri& t : kept)
    for (int k = 0; k < 3; ++k) directed.insert(edge_key(t[k], t[(k + 1) % 3]));
  // The section's border: edges the kept faces leave open, the other way round. Every other
  // kept edge or corner on the plane must belong to a kept face on it, so that nothing kept
  // touches the section inside.
  std::vector<std::array<std::int32_t, 2>> border;
  std::vector<char> bounded(v.size(), 0);
  std::unordered_set<std::uint64_t> plane_edges;  // undirected, of kept faces on the plane
  for (std::size_t f = 0; f < kept.size(); ++f) {
    const Tri& t = kept[f];
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = t[k], b = t[(k + 1) % 3];
      if (!directed.count(edge_key(b, a))) {
        border.push_back({b, a});
        bounded[a] = bounded[b] = 1;
      } else if (in_plane[f]) {
        bounded[a] = bounded[b] = 1;
        plane_edges.insert(edge_key(std::min(a, b), std::max(a, b)));
      }
    }
  }
  for (std::size_t f = 0; f < kept.size(); ++f) {
    if (in_plane[f]) continue;
    const Tri& t = kept[f];
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = t[k], b = t[(k + 1) % 3];
      if (along(a) != d) continue;
      if (!bounded[a]) return std::nullopt;
      // An edge on the plane between two faces off it would fold the section along it.
      if (along(b) == d && directed.count(edge_key(b, a)) &&
          !plane_edges.count(edge_key(std::min(a, b), std::max(a, b)))) {
        return std::nullopt;
      }
    }
  }
  if (border.empty()) return std::nullopt;
  std::vector<ExactPoint> points;
  points.reserve(v.size());
  for (const Vec3& p : v) points.emplace_back(p[0], p[1], p[2]);
  // The cap faces away from the kept side: along -axis when the kept side is +axis.
  const std::optional<std::vector<Tri>> cap = region_triangles(points, border, axis, sign > 0);
  if (!cap) return std::nullopt;
  kept.insert(kept.end(), cap->begin(), cap->end());
  std::vector<char> used(v.size(), 0);
  for (const Tri& t : kept)
    for (const std::int32_t k : t) used[k] = 1;
  std::vector<std::int32_t> index(v.size(), -1);
  std::vector<ExactPoint> kept_points;
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (!used[k]) continue;
    index[k] = static_cast<std::int32_t>(kept_points.size());
    kept_points.push_back(points[k]);
  }
  for (Tri& t : kept)
    for (std::int32_t& k : t) k = index[k];
  Formed formed;
  formed.tolerance = state.tolerance;
  formed.fallbacks = state.fallbacks;
  formed.paths = {state.corefinements, state.retries};
  return solid_of_arrays(kept_points, std::move(kept), formed);
}

}  // namespace brilled::solid_detail
