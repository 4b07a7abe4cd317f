/*
 * Sorts the triangles of a model into raised features, border band and everything else, working
 * from their centres. `faces_of` gives each triangle a centre and a raised flag, and `label_faces`
 * takes flags and plan-view centres as parallel lists and returns one label per face. Two small
 * helpers give float32 spacings for a list of values and the heights of the regions around a
 * point.
 */
#include "model/face_labels.hpp"

#include <algorithm>
#include <limits>

#include "model/orientation.hpp"

namespace brilled {

FaceCentres faces_of(const std::vector<std::array<Vec3, 3>>& triangles, double base_z,
                     double tolerance) {
  FaceCentres out;
  out.centers.reserve(triangles.size());
  out.raised.reserve(triangles.size());
  for (const auto& t : triangles) {
    const Vec3 c = vec_scale(vec_add(vec_add(t[0], t[1]), t[2]), 1.0 / 3.0);
    const double lowest = std::min({t[0][2], t[1][2], t[2][2]});
    out.centers.push_back(c);
    // Raised needs the centre clearly above the base and no corner clearly below it. With base_z 2
    // and tolerance 0.01, a wall from 2 to 5 passes (centre at 3 or 4), a floor face at 2 fails
    // the first test, and a wall reaching down to 0 fails the second.
    out.raised.push_back(c[2] > base_z + 10.0 * tolerance && lowest >= base_z - 10.0 * tolerance);
  }
  return out;
}

// Labels are indices into `pieces`, `BORDER` or `NOT_RAISED`. Containment in a piece is settled
// first, then containment in the band, then distance, so a piece wins where it overlaps the band.
std::vector<std::int32_t> label_faces(const std::vector<Point2>& centers,
                                      const std::vector<bool>& raised,
                                      const std::vector<Polygon>& pieces, const Polygon& band,
                                      double tolerance) {
  std::vector<std::int32_t> labels(centers.size(), NOT_RAISED);
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < centers.size(); ++i) {
    if (raised[i]) rows.push_back(i);
  }
  if (rows.empty()) return labels;

  std::vector<Point2> points;
  points.reserve(rows.size());
  for (std::size_t r : rows) points.push_back(centers[r]);
  std::optional<GeometryTree> tree;
  if (!pieces.empty()) {
    tree.emplace(pieces);
    for (const TreeHit& hit : tree->query(points, TreePredicate::Within)) {
      labels[rows[hit.query]] = static_cast<std::int32_t>(hit.item);
    }
  }
  const bool has_band = !band.is_empty();
  if (has_band) {
    std::vector<std::size_t> open;
    std::vector<Point2> open_points;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (labels[rows[k]] == NOT_RAISED) {
        open.push_back(rows[k]);
        open_points.push_back(points[k]);
      }
    }
    const std::vector<bool> inside = PreparedGeometry(band).contains(open_points);
    for (std::size_t k = 0; k < open.size(); ++k) {
      if (inside[k]) labels[open[k]] = BORDER;
    }
  }

  // Centres on an outline, as those of upright walls can be, lie within neither shape and are
  // settled by distance here.
  std::vector<std::size_t> rest;
  std::vector<Point2> rest_points;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (labels[rows[k]] == NOT_RAISED) {
      rest.push_back(rows[k]);
      rest_points.push_back(points[k]);
    }
  }
  if (rest.empty()) return labels;

  const double reach = 4.0 * tolerance;
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> piece_distance(rest.size(), inf);
  std::vector<std::int32_t> nearest(rest.size(), NOT_RAISED);
  if (tree) {
    const std::vector<std::optional<TreeNearest>> found = tree->nearest(rest_points, reach);
    for (std::size_t k = 0; k < rest.size(); ++k) {
      if (!found[k]) continue;
      nearest[k] = static_cast<std::int32_t>(found[k]->item);
      piece_distance[k] = found[k]->distance;
    }
  }
  // All remaining faces are decided from these distances in one pass.
  for (std::size_t k = 0; k < rest.size(); ++k) {
    const double band_distance = has_band ? distance(point(rest_points[k]), band) : inf;
    // The band must be strictly nearer, so a tie goes to the piece. With neither in reach,
    // `nearest` still holds `NOT_RAISED`.
    labels[rest[k]] =
        band_distance <= reach && band_distance < piece_distance[k] ? BORDER : nearest[k];
  }
  return labels;
}

std::vector<double> float32_spacings(const std::vector<double>& values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values) out.push_back(float32_spacing(v));
  return out;
}

std::vector<double> region_heights_at(const std::vector<Polygon>& regions,
                                      const std::vector<double>& heights, Point2 p,
                                      double tolerance) {
  std::vector<double> out;
  const Geometry probe = point(p);
  BufferOptions round;
  round.join = JoinStyle::Round;
  round.quadrant_segments = 16;
  for (std::size_t i = 0; i < regions.size() && i < heights.size(); ++i) {
    // Growing the region lets a point on its edge count. Overlapping regions each add a height, in
    // region order; no match gives an empty list.
    if (contains(buffer(regions[i], tolerance, round), probe)) out.push_back(heights[i]);
  }
  return out;
}

}  // namespace brilled
