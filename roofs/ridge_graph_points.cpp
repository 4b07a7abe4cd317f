#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/polygons.hpp"
#include "roofs/fixed_roofs.hpp"

namespace brilled {

std::function<double(Point2)> indexed_distance(const Geometry& geometry) {
  std::vector<Geometry> parts;
  if (geometry.size() > 1 || geometry.type() == GeometryType::GeometryCollection ||
      geometry.type() == GeometryType::MultiLineString ||
      geometry.type() == GeometryType::MultiPolygon ||
      geometry.type() == GeometryType::MultiPoint) {
    parts = members(geometry);
  } else {
    parts = {geometry};
  }
  std::erase_if(parts, [](const Geometry& g) { return g.is_empty(); });
  if (parts.empty()) {
    return [](Point2) { return std::numeric_limits<double>::infinity(); };
  }
  auto tree = std::make_shared<const GeometryTree>(std::move(parts));
  return [tree](Point2 p) { return tree->nearest_distance(point(p)); };
}

std::function<double(Point2)> outline_distance(const Polygon& poly) {
  std::vector<Geometry> sides;
  for (const PolygonRings& rings : polygons_rings(poly)) {
    auto add = [&sides](const Ring& ring) {
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point2 a = ring[i], b = ring[(i + 1) % ring.size()];
        if (!(a == b)) sides.push_back(line_string({a, b}));
      }
    };
    add(rings.exterior);
    for (const Ring& hole : rings.holes) add(hole);
  }
  if (sides.empty()) {
    return [](Point2) { return std::numeric_limits<double>::infinity(); };
  }
  auto tree = std::make_shared<const GeometryTree>(std::move(sides));
  return [tree](Point2 p) { return tree->nearest_distance(point(p)); };
}

std::pair<double, double> point_key(Point2 p) {
  return {std::nearbyint(p.x * 1e10) / 1e10 + 0.0, std::nearbyint(p.y * 1e10) / 1e10 + 0.0};
}

int RidgeGraphPoints::add(Point2 p) {
  const Point2 s{std::nearbyint(p.x / grid) * grid, std::nearbyint(p.y / grid) * grid};
  const auto key = point_key(s);
  const auto found = lookup.find(key);
  if (found != lookup.end()) return found->second;
  const int id = static_cast<int>(xy.size());
  lookup.emplace(key, id);
  xy.push_back(s);
  if (!boundary_distance) boundary_distance = outline_distance(poly);
  const double d_b = boundary_distance(s);
  const double d_r = ridge_distance ? ridge_distance(s) : std::numeric_limits<double>::infinity();
  double z = 0.0;
  if (d_b < predicate_tolerance) {
    z = 0.0;
  } else if (d_r < predicate_tolerance) {
    z = height;
  } else {
    z = height * d_b / (d_b + d_r);
  }
  heights.push_back(z);
  return id;
}

int root(std::vector<int>& parent, int i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

double surface_height(Point2 p, const Polygon& poly, double height,
                      const std::function<double(Point2)>& ridge_distance) {
  return surface_height(p, outline_distance(poly), height, ridge_distance);
}

double surface_height(Point2 p, const std::function<double(Point2)>& boundary_distance,
                      double height, const std::function<double(Point2)>& ridge_distance) {
  const double d_b = boundary_distance(p);
  const double d_r = ridge_distance(p);
  if (d_b + d_r == 0.0) return 0.0;  // on the outline and a ridge at once: the eave wins
  return height * std::min(0.99999999, d_b / (d_b + d_r));
}

std::optional<std::pair<double, Point2>> nearest_candidate(
    const std::vector<std::pair<double, Point2>>& candidates) {
  if (candidates.empty()) return std::nullopt;
  return *std::min_element(candidates.begin(), candidates.end(),
                           [](const auto& a, const auto& b) { return a.first < b.first; });
}

double path_order_key(const PathModel& model, Point2 p) {
  return project(model, p).second;
}

std::vector<Geometry> retained_pieces(const std::vector<Geometry>& pieces, double grid) {
  std::vector<Geometry> kept;
  for (const Geometry& g : pieces) {
    if (g.type() == GeometryType::LineString && length(g) > grid) kept.push_back(g);
  }
  return kept;
}

bool third_vertex_on_path(const std::vector<PathModel>& models, Point2 v) {
  return std::any_of(models.begin(), models.end(), [&](const PathModel& other) {
    const Point2 q = project(other, v).first;
    return std::hypot(q.x - v.x, q.y - v.y) <
           std::max(0.02 * other.half_width, 3.0 * other.fit_error);
  });
}

}  // namespace brilled
