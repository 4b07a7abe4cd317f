/*
 * Finds the horizontal patches of a roof mesh at peak height that may count as joins between two
 * paths. Flat triangles are united in plan, and each separate patch is then judged on its own by
 * points sampled along its outer ring plus one inner point. A single failing sample rejects the
 * whole patch. Accepted patches end up both in the merged region and as entries of the report,
 * which the two to_json functions turn into JSON.
 */
#include "fixed_height/close_junctions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "fixed_height/face_indices.hpp"

namespace brilled {

Json to_json(const LevelJoinRegion& region) {
  Json j = Json::object();
  j["area"] = region.area;
  j["models"] = region.models;
  j["maximum_spacing_ratio"] = region.maximum_spacing_ratio;
  return j;
}

Json to_json(const LevelJoinReport& report) {
  Json j = Json::object();
  Json regions = Json::array();
  for (const LevelJoinRegion& r : report.regions) regions.push_back(to_json(r));
  j["regions"] = std::move(regions);
  j["count"] = report.count;
  j["area"] = report.area;
  j["rule"] = LEVEL_JOIN_RULE;
  return j;
}

LevelJoins qualified_level_joins(const Mesh& mesh, const std::vector<PathModel>& models,
                                 const std::vector<std::pair<Polygon, double>>& height_regions,
                                 const Polygon& footprint, double peak_z, double tolerance) {
  fixed_height_detail::check_face_indices(mesh.faces, mesh.vertices.size());
  const std::vector<Vec3> normals = face_normals(mesh);
  const std::vector<Vec3> centroids = face_centroids(mesh);
  std::vector<Geometry> triangles;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    // Written as a negated test so that a NaN normal or centroid fails it and the face is skipped.
    if (!(normals[f][2] > 0.99999999 && std::fabs(centroids[f][2] - peak_z) <= tolerance)) continue;
    Ring ring;
    for (const std::int32_t v : mesh.faces[f])
      ring.push_back({mesh.vertices[v][0], mesh.vertices[v][1]});
    if (!(std::fabs(ring_signed_area(ring)) > 1e-14)) continue;
    triangles.push_back(polygon(ring));
  }

  LevelJoins out;
  // Set first, so both the early return and a run that accepts no patch hand back an empty
  // polygon.
  out.region = empty_polygon();
  if (triangles.empty()) return out;
  const Geometry geometry = unary_union(triangles);
  const std::vector<Geometry> parts = polygon_parts(geometry);

  const PreparedGeometry envelope(buffer(footprint, tolerance));
  std::vector<std::pair<PreparedGeometry, double>> grown;
  grown.reserve(height_regions.size());
  for (const auto& [region, height] : height_regions) {
    grown.emplace_back(PreparedGeometry(buffer(region, tolerance)), height);
  }
  double smallest = std::numeric_limits<double>::infinity();
  for (const PathModel& m : models) smallest = std::min(smallest, m.half_width);
  // Tying the spacing to the narrowest stroke keeps samples dense enough for it. Without models,
  // 1.0 replaces the infinite minimum.
  const double step = std::max(tolerance, 0.25 * (models.empty() ? 1.0 : smallest));

  std::vector<Geometry> allowed;
  for (const Geometry& patch : parts) {
    if (patch.is_empty() || !envelope.covers(patch)) continue;
    const Ring ring = polygon_rings(patch).exterior;
    std::vector<Point2> samples = ring;
    samples.push_back(point_xy(representative_point(patch)));
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Point2 a = ring[i], b = ring[(i + 1) % ring.size()];
      const double L = std::hypot(b.x - a.x, b.y - a.y);
      // n counts both corners, so k runs over the inner points alone. With L = 1 and step = 0.3, n
      // is 5 and the samples fall at s = 0.25, 0.5 and 0.75; an edge no longer than step adds
      // none.
      const long n = std::max(2L, static_cast<long>(std::ceil(L / step)) + 1);
      for (long k = 1; k <= n - 2; ++k) {
        const double s = static_cast<double>(k) / static_cast<double>(n - 1);
        samples.push_back({a.x * (1.0 - s) + b.x * s, a.y * (1.0 - s) + b.y * s});
      }
    }

    std::set<int> supported;
    double worst = 0.0;
    bool accepted = true;
    for (const Point2 p : samples) {
      const Geometry at = point(p);
      double lowest = std::numeric_limits<double>::infinity();
      bool local = false;
      for (const auto& [region, height] : grown) {
        if (!region.covers(at)) continue;
        local = true;
        // Where grown regions overlap, the lowest height counts, which gives the strictest limit.
        lowest = std::min(lowest, height);
      }
      if (!local) {
        accepted = false;
        break;
      }
      const double limit = lowest / std::numbers::sqrt2;
      std::vector<std::pair<double, int>> distances;
      for (std::size_t i = 0; i < models.size(); ++i) {
        const auto [q, t] = project(models[i], p);
        if (in_domain(models[i], t, tolerance)) {
          distances.emplace_back(std::hypot(q.x - p.x, q.y - p.y), static_cast<int>(i));
        }
      }
      // Pairs sort by distance first, so the front two are the nearest paths; equal distances fall
      // back to the lower model index.
      std::sort(distances.begin(), distances.end());
      if (distances.size() < 2 || distances[0].first + distances[1].first > limit + tolerance) {
        accepted = false;
        break;
      }
      supported.insert(distances[0].second);
      supported.insert(distances[1].second);
      // A lowest height of 1 gives a limit of about 0.707, so distances 0.3 and 0.35 score 0.92.
      // The ratio can slightly pass 1, because acceptance adds tolerance to the limit.
      worst = std::max(worst, (distances[0].first + distances[1].first) / limit);
    }
    if (!accepted || supported.size() < 2) continue;
    allowed.push_back(patch);
    const double patch_area = area(patch);
    out.report.regions.push_back(
        {patch_area, std::vector<int>(supported.begin(), supported.end()), worst});
    out.report.area += patch_area;
  }
  out.report.count = static_cast<int>(out.report.regions.size());
  if (!allowed.empty()) out.region = unary_union(allowed);
  return out;
}

}  // namespace brilled
