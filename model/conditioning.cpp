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
  const std::vector<Vec3> normals = face_normals(mesh);
  const std::vector<double> areas = face_areas(mesh);
  const std::vector<Vec3> centroids = face_centroids(mesh);
  const auto m = static_cast<std::int32_t>(mesh.faces.size());
  std::vector<double> height(mesh.faces.size());
  for (std::int32_t f = 0; f < m; ++f) height[f] = vec_dot(centroids[f], n);

  // Weighted by area + 1e-300, so that a group of zero-area faces still has a mean.
  const auto weighted_mean = [&](const std::vector<std::int32_t>& faces) {
    double sum = 0.0, weight = 0.0;
    for (std::int32_t f : faces) {
      sum += height[f] * (areas[f] + 1e-300);
      weight += areas[f] + 1e-300;
    }
    return sum / weight;
  };

  std::vector<PlaneLevel> levels;
  for (const int sign : {+1, -1}) {
    std::vector<std::int32_t> candidates;
    for (std::int32_t f = 0; f < m; ++f) {
      if (sign * vec_dot(normals[f], n) > parallel) candidates.push_back(f);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](std::int32_t a, std::int32_t b) { return height[a] < height[b]; });
    std::size_t begin = 0;
    while (begin < candidates.size()) {
      std::size_t end = begin + 1;
      while (end < candidates.size() &&
             !(height[candidates[end]] - height[candidates[end - 1]] > snap_limit)) {
        ++end;
      }
      const std::vector<std::int32_t> group(candidates.begin() + begin, candidates.begin() + end);
      begin = end;
      const double first = weighted_mean(group);
      std::vector<std::int32_t> kept;
      for (std::int32_t f : group) {
        double deviation = 0.0;
        for (std::int32_t v : mesh.faces[f]) {
          deviation = std::max(deviation, std::fabs(vec_dot(mesh.vertices[v], n) - first));
        }
        if (deviation <= snap_limit) kept.push_back(f);
      }
      if (kept.empty()) continue;
      double area = 0.0;
      for (std::int32_t f : kept) area += areas[f];
      levels.push_back({sign, weighted_mean(kept), kept, area});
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
  for (const PlaneLevel& level : levels) {
    vertices.clear();
    for (std::int32_t f : level.faces) {
      vertices.insert(vertices.end(), mesh.faces[f].begin(), mesh.faces[f].end());
    }
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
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
