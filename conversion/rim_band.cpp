// The rim band of a border feature: the widest strip along its run on the outer edge that is
// still 97 % feature, snapped to the feature's own vertices, and the part attached beyond it.

#include <algorithm>

#include "conversion/feature_selection.hpp"

namespace brilled {

std::optional<double> exact_rim_width(const Polygon& poly, const Geometry& run, double approx,
                                      double tolerance) {
  std::vector<double> near;
  for (const Geometry& part : parts(poly)) {
    for (const Point2& p : coordinates(part)) {
      const double d = distance(point(p), run);
      if (d >= 0.8 * approx && d <= 1.2 * approx) near.push_back(d);
    }
  }
  std::sort(near.begin(), near.end());
  // Chained groups: a distance joins the group when within 4 x tolerance of its last member.
  const double tied = 4.0 * tolerance;
  std::vector<std::vector<double>> groups;
  for (double d : near) {
    if (!groups.empty() && d - groups.back().back() <= tied) {
      groups.back().push_back(d);
    } else {
      groups.push_back({d});
    }
  }
  const std::vector<double>* best = nullptr;
  for (const auto& g : groups) {
    if (!best || g.size() > best->size()) best = &g;
  }
  if (!best || best->size() < 2) return std::nullopt;
  return best->back();
}

RimSplit rim(const Polygon& poly, const std::vector<Polygon>& polygons, double tolerance) {
  const Envelope env = envelope_edge(polygons, tolerance);
  const Geometry run = intersection(boundary(poly), buffer(env.edge, tolerance));
  if (run.is_empty()) return {poly, empty_polygon()};

  BufferOptions flat;
  flat.cap = CapStyle::Flat;
  const auto strip = [&](double w) { return intersection(buffer(run, w, flat), env.filled); };
  const auto filled_share = [&](double w) {
    const Geometry s = strip(w);
    const double a = area(s);
    return a > 0.0 ? area(intersection(poly, s)) / a : 0.0;
  };

  const auto box = bounds(poly);
  double lo = tolerance;
  double hi =
      std::max(2.0 * tolerance, std::min(box.max_x - box.min_x, box.max_y - box.min_y) / 2.0);
  if (filled_share(lo) < 0.97) return {poly, empty_polygon()};
  for (int k = 0; k < 40; ++k) {
    const double mid = (lo + hi) / 2.0;
    (filled_share(mid) >= 0.97 ? lo : hi) = mid;
  }
  const std::optional<double> width = exact_rim_width(poly, run, lo, tolerance);
  const double band_width = width ? *width : lo * 1.02 + tolerance;
  const Polygon band = intersection(poly, strip(band_width));
  const Polygon remainder = difference(poly, band);
  if (remainder.is_empty()) return {band, empty_polygon()};
  std::vector<Geometry> kept;
  for (const Geometry& p : parts(remainder)) {
    if (area(p) > (10.0 * tolerance) * (10.0 * tolerance)) kept.push_back(p);
  }
  return {band, kept.empty() ? empty_collection() : unary_union(kept)};
}

}  // namespace brilled
