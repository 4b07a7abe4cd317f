// Level conditioning and wall straightening of the processed model.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "model/orientation.hpp"
#include "platform/errors.hpp"

namespace brilled {

std::vector<PlaneLevel> plane_levels(const Mesh& mesh, const Vec3& normal, double snap_limit) {
  const Vec3 n = unit(normal);
  const double parallel = std::cos(PARALLEL_DEGREES * std::numbers::pi / 180.0);
  const auto m = static_cast<std::int32_t>(mesh.faces.size());
  // One pass over the faces: unit-normal component along n, area and centroid height.
  std::vector<double> along(mesh.faces.size()), areas(mesh.faces.size()), height(mesh.faces.size());
  std::vector<double> low(mesh.faces.size()), high(mesh.faces.size());  // corner heights along n
  for (std::int32_t f = 0; f < m; ++f) {
    const Tri& t = mesh.faces[f];
    const Vec3& a = mesh.vertices[t[0]];
    const Vec3& b = mesh.vertices[t[1]];
    const Vec3& c = mesh.vertices[t[2]];
    const Vec3 cross = vec_cross(vec_sub(b, a), vec_sub(c, a));
    const double length = vec_norm(cross);
    along[f] = length > 0.0
                   ? vec_dot(Vec3{cross[0] / length, cross[1] / length, cross[2] / length}, n)
                   : std::nan("");
    areas[f] = 0.5 * length;
    const double ha = vec_dot(a, n), hb = vec_dot(b, n), hc = vec_dot(c, n);
    // The centre's height measured from the first corner: corners at one height give it exactly.
    height[f] = ha + ((hb - ha) + (hc - ha)) / 3.0;
    low[f] = std::min({ha, hb, hc});
    high[f] = std::max({ha, hb, hc});
  }

  // Weighted by area + 1e-300, so that a group of zero-area faces still has a mean; taken about
  // the first face's height, so that faces at one height give exactly that height.
  const auto weighted_mean = [&](const std::vector<std::int32_t>& faces) {
    const double reference = height[faces.front()];
    double sum = 0.0, weight = 0.0;
    for (std::int32_t f : faces) {
      sum += (height[f] - reference) * (areas[f] + 1e-300);
      weight += areas[f] + 1e-300;
    }
    return reference + sum / weight;
  };

  std::vector<PlaneLevel> levels;
  std::vector<std::pair<double, std::int32_t>> sorted;
  for (const int sign : {+1, -1}) {
    sorted.clear();
    for (std::int32_t f = 0; f < m; ++f) {
      if (sign * along[f] > parallel) sorted.emplace_back(height[f], f);
    }
    // By height, equal heights by face index: the order of a stable sort of ascending faces.
    std::sort(sorted.begin(), sorted.end());
    std::size_t begin = 0;
    while (begin < sorted.size()) {
      std::size_t end = begin + 1;
      while (end < sorted.size() && !(sorted[end].first - sorted[end - 1].first > snap_limit)) {
        ++end;
      }
      std::vector<std::int32_t> group;
      group.reserve(end - begin);
      for (std::size_t i = begin; i < end; ++i) group.push_back(sorted[i].second);
      begin = end;
      const double first = weighted_mean(group);
      std::vector<std::int32_t> kept;
      kept.reserve(group.size());
      for (std::int32_t f : group) {
        // The farthest corner from `first` is the lowest or the highest one.
        if (std::max(std::fabs(low[f] - first), std::fabs(high[f] - first)) <= snap_limit) {
          kept.push_back(f);
        }
      }
      if (kept.empty()) continue;
      double area = 0.0;
      for (std::int32_t f : kept) area += areas[f];
      levels.push_back({sign, weighted_mean(kept), std::move(kept), area});
    }
  }
  return levels;
}

LevelFlattening flatten_levels(Mesh& mesh, double snap_limit) {
  LevelFlattening out;
  out.snap_limit = snap_limit;
  std::vector<PlaneLevel> levels = plane_levels(mesh, Z, snap_limit);
  // Larger levels first: they win the vertices they share with smaller ones.
  std::stable_sort(levels.begin(), levels.end(),
                   [](const PlaneLevel& a, const PlaneLevel& b) { return a.area > b.area; });
  std::vector<double> assigned(mesh.vertices.size(), std::nan(""));
  std::vector<std::int32_t> vertices;
  std::vector<bool> mark;
  // Faces of each level, for walking a large level in face order (its own order is by height).
  std::vector<std::int32_t> level_of(mesh.faces.size(), -1);
  for (std::size_t l = 0; l < levels.size(); ++l) {
    for (std::int32_t f : levels[l].faces) level_of[f] = static_cast<std::int32_t>(l);
  }
  for (std::size_t l = 0; l < levels.size(); ++l) {
    const PlaneLevel& level = levels[l];
    // The level's distinct vertices, ascending: a scan of marks for a large level, a sort for
    // a small one (many small levels must not each scan every vertex).
    vertices.clear();
    if (8 * 3 * level.faces.size() > mesh.vertices.size()) {
      mark.assign(mesh.vertices.size(), false);
      for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        if (level_of[f] != static_cast<std::int32_t>(l)) continue;
        for (std::int32_t v : mesh.faces[f]) mark[v] = true;
      }
      for (std::size_t v = 0; v < mark.size(); ++v) {
        if (mark[v]) vertices.push_back(static_cast<std::int32_t>(v));
      }
    } else {
      for (std::int32_t f : level.faces) {
        vertices.insert(vertices.end(), mesh.faces[f].begin(), mesh.faces[f].end());
      }
      std::sort(vertices.begin(), vertices.end());
      vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    }
    for (std::int32_t v : vertices) {
      if (!std::isnan(assigned[v]) && assigned[v] != level.offset) {
        ++out.conflicting_vertices;
        continue;
      }
      out.maximum_displacement =
          std::max(out.maximum_displacement, std::fabs(mesh.vertices[v][2] - level.offset));
      assigned[v] = level.offset;
      ++out.snapped_vertices;
    }
  }
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
    if (!std::isnan(assigned[v])) mesh.vertices[v][2] = assigned[v];
  }
  return out;
}

WallStraightening straighten_walls(Mesh& mesh, double snap_limit) {
  const EdgeUses uses = unique_edges(mesh);
  std::vector<Edge> vertical;
  std::vector<bool> on_column(mesh.vertices.size(), false);
  for (const Edge& e : uses.edges) {
    const Vec3 d = vec_sub(mesh.vertices[e[1]], mesh.vertices[e[0]]);
    if (std::sqrt(d[0] * d[0] + d[1] * d[1]) <= snap_limit && std::fabs(d[2]) > 10.0 * snap_limit) {
      vertical.push_back(e);
      on_column[e[0]] = on_column[e[1]] = true;
    }
  }
  WallStraightening out;
  if (vertical.empty()) return out;

  const Components components =
      connected_components(static_cast<std::int32_t>(mesh.vertices.size()), vertical);
  std::vector<std::vector<std::int32_t>> columns(static_cast<std::size_t>(components.count));
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
    if (on_column[v]) columns[components.labels[v]].push_back(static_cast<std::int32_t>(v));
  }
  std::vector<std::array<double, 2>> xy(mesh.vertices.size());
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
    xy[v] = {mesh.vertices[v][0], mesh.vertices[v][1]};
  }
  std::vector<double> z;
  for (const std::vector<std::int32_t>& column : columns) {
    if (column.size() < 2) continue;
    z.clear();
    for (std::int32_t v : column) z.push_back(mesh.vertices[v][2]);
    std::sort(z.begin(), z.end());
    bool narrow = false;
    for (std::size_t i = 1; i < z.size(); ++i) narrow |= z[i] - z[i - 1] <= snap_limit;
    if (narrow) {
      ++out.narrow_walls_kept;
      continue;
    }
    double cx = 0.0, cy = 0.0;
    for (std::int32_t v : column) {
      cx += mesh.vertices[v][0];
      cy += mesh.vertices[v][1];
    }
    cx /= static_cast<double>(column.size());
    cy /= static_cast<double>(column.size());
    for (std::int32_t v : column) {
      const double dx = mesh.vertices[v][0] - cx, dy = mesh.vertices[v][1] - cy;
      out.maximum_xy_displacement =
          std::max(out.maximum_xy_displacement, std::sqrt(dx * dx + dy * dy));
    }
    if (out.maximum_xy_displacement > snap_limit) {
      throw RuntimeError(
          "Near-vertical wall edges chain beyond the snap limit; the face may not be "
          "perpendicular to its walls",
          origin::ORIENTATION);
    }
    for (std::int32_t v : column) xy[v] = {cx, cy};
    ++out.wall_columns;
  }
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
    mesh.vertices[v][0] = xy[v][0];
    mesh.vertices[v][1] = xy[v][1];
  }
  return out;
}

}  // namespace brilled
