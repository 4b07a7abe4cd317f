/*
 * Turns outlines and ridge line work into distance functions, and turns those distances into roof
 * heights. Geometry is broken into segments and indexed once, and the returned function keeps the
 * index, so repeated queries need no rebuilding. Mesh points are snapped, deduplicated and given a
 * height as they are added, so the grid, height, tolerance and ridge distance must be set
 * beforehand. Later points go through surface_height, which uses the same distance ratio with a
 * cap just below the peak. The remaining helpers select and order candidates along the path
 * models.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/polygons.hpp"
#include "roofs/fixed_roofs.hpp"
#include "roofs/segment_index.hpp"

namespace brilled {

namespace {

using roofs_detail::Segment;
using roofs_detail::SegmentIndex;

// The segments of line work and points (a point as a segment of zero length); false for
// areal geometry, whose distance is 0 inside it.
bool linework(const Geometry& g, std::vector<Segment>& out) {
  // Empty geometry counts as line work with no segments, which later yields an infinite distance.
  if (g.is_empty()) return true;
  switch (g.type()) {
    case GeometryType::Point: {
      const Point2 p = point_xy(g);
      out.push_back({p, p});
      return true;
    }
    case GeometryType::LineString:
    case GeometryType::LinearRing: {
      const std::vector<Point2> c = coordinates(g);
      for (std::size_t i = 0; i + 1 < c.size(); ++i) out.push_back({c[i], c[i + 1]});
      if (c.size() == 1) out.push_back({c[0], c[0]});
      return true;
    }
    case GeometryType::Polygon:
    case GeometryType::MultiPolygon:
      return false;
    // One areal member, however deeply nested, makes the whole collection fail; the caller then
    // ignores the segments gathered so far.
    default:
      for (const Geometry& m : members(g)) {
        if (!linework(m, out)) return false;
      }
      return true;
  }
}

std::function<double(Point2)> segment_distance_function(std::vector<Segment> segments) {
  if (segments.empty()) {
    return [](Point2) { return std::numeric_limits<double>::infinity(); };
  }
  // Shared ownership lets copies of the returned function use one index, which lives as long as
  // the last copy.
  auto index = std::make_shared<const SegmentIndex>(std::move(segments));
  return [index](Point2 p) { return index->distance(p); };
}

}  // namespace

std::function<double(Point2)> indexed_distance(const Geometry& geometry) {
  std::vector<Segment> segments;
  if (linework(geometry, segments)) return segment_distance_function(std::move(segments));
  // Areal parts: the polygon library's distance, through its tree.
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

// Hole rings count as outline just like the exterior. The distance has no sign, so a point outside
// the polygon also gets a positive value.
std::function<double(Point2)> outline_distance(const Polygon& poly) {
  std::vector<Segment> sides;
  for (const PolygonRings& rings : polygons_rings(poly)) {
    auto add = [&sides](const Ring& ring) {
      for (std::size_t i = 0; i < ring.size(); ++i)
        sides.push_back({ring[i], ring[(i + 1) % ring.size()]});
    };
    add(rings.exterior);
    for (const Ring& hole : rings.holes) add(hole);
  }
  return segment_distance_function(std::move(sides));
}

// Rounds to ten decimals so that tiny arithmetic differences share a key; adding 0.0 turns a
// negative zero into a plain one.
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
  // The outline is tested first, so a point where a ridge meets the outline stays at height 0.
  if (d_b < predicate_tolerance) {
    z = 0.0;
  } else if (d_r < predicate_tolerance) {
    z = height;
  } else {
    // At height 2, a point 3 from the outline and 1 from the ridge gets 2 * 3 / 4 = 1.5. An
    // infinite ridge distance gives 0.
    z = height * d_b / (d_b + d_r);
  }
  heights.push_back(z);
  return id;
}

int root(std::vector<int>& parent, int i) {
  while (parent[i] != i) {
    // Pointing each visited node at its grandparent shortens later searches, which is why parent
    // is modified.
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// Builds a new outline index on every call; for many points, build the distance once and use the
// other overload.
double surface_height(Point2 p, const Polygon& poly, double height,
                      const std::function<double(Point2)>& ridge_distance) {
  return surface_height(p, outline_distance(poly), height, ridge_distance);
}

double surface_height(Point2 p, const std::function<double(Point2)>& boundary_distance,
                      double height, const std::function<double(Point2)>& ridge_distance) {
  const double d_b = boundary_distance(p);
  const double d_r = ridge_distance(p);
  if (d_b + d_r == 0.0) return 0.0;  // on the outline and a ridge at once: the eave wins
  // The cap keeps a point lying on the ridge slightly under the peak: at height 2 it gets
  // 1.99999998.
  return height * std::min(0.99999999, d_b / (d_b + d_r));
}

std::optional<std::pair<double, Point2>> nearest_candidate(
    const std::vector<std::pair<double, Point2>>& candidates) {
  if (candidates.empty()) return std::nullopt;
  // On a tie the earliest candidate wins, so the order of the models decides.
  return *std::min_element(candidates.begin(), candidates.end(),
                           [](const auto& a, const auto& b) { return a.first < b.first; });
}

double path_order_key(const PathModel& model, Point2 p) {
  return project(model, p).second;
}

std::vector<Geometry> retained_pieces(const std::vector<Geometry>& pieces, double grid) {
  std::vector<Geometry> kept;
  for (const Geometry& g : pieces) {
    // Clipping can leave bare touch points and slivers; anything but a line longer than one grid
    // step is dropped.
    if (g.type() == GeometryType::LineString && length(g) > grid) kept.push_back(g);
  }
  return kept;
}

// Uses the same limit as support_limit in the surface repairs, so the model being fitted there,
// whose limit the third corner has already missed, cannot match here.
bool third_vertex_on_path(const std::vector<PathModel>& models, Point2 v) {
  return std::any_of(models.begin(), models.end(), [&](const PathModel& other) {
    const Point2 q = project(other, v).first;
    return std::hypot(q.x - v.x, q.y - v.y) <
           std::max(0.02 * other.half_width, 3.0 * other.fit_error);
  });
}

}  // namespace brilled
