// Height regions of one feature outline: the model's regions clipped to it and grown over the
// band that no region covers, lowest level first, so that the outline is covered without gap.

#include <algorithm>
#include <numeric>

#include "conversion/build_general_v7.hpp"

namespace brilled {

std::vector<HeightRegion> outline_height_regions(
    const Polygon& poly, const std::vector<HeightRegion>& source_height_regions, double tolerance) {
  const double min_area = tolerance * tolerance;
  std::vector<HeightRegion> local;
  for (const HeightRegion& r : source_height_regions) {
    Polygon piece = intersection(r.region, poly);
    if (area(piece) > min_area) local.push_back({piece, r.height});
  }
  if (local.empty()) return source_height_regions;
  const bool one_height = std::all_of(local.begin(), local.end(), [&](const HeightRegion& r) {
    return r.height == local.front().height;
  });
  if (one_height) return {{poly, local.front().height}};

  std::vector<Geometry> pieces;
  for (const HeightRegion& r : local) pieces.push_back(r.region);
  Polygon claimed = unary_union(pieces);
  const Polygon band = difference(poly, claimed);
  if (area(band) <= min_area) return local;

  double width = 0.0;
  for (const Point2& p : coordinates(band)) width = std::max(width, distance(point(p), claimed));

  std::vector<Geometry> grown = pieces;
  std::vector<std::size_t> order(local.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return local[a].height < local[b].height; });

  // Fourteen rounds of width / 12 reach past the band's width; no early stop.
  for (int round = 0; round < 14; ++round) {
    for (std::size_t i : order) {
      const Polygon add =
          difference(intersection(mitre_buffer(grown[i], width / 12.0, 5.0), poly), claimed);
      if (add.is_empty()) continue;
      grown[i] = unite(grown[i], add);
      claimed = unite(claimed, add);
    }
  }

  // Whatever is left goes, polygon by polygon, to the nearest region (lowest first on ties).
  for (const Geometry& rest : polygon_parts(difference(poly, claimed))) {
    std::size_t best = order.front();
    double best_d = distance(grown[best], rest);
    for (std::size_t k = 1; k < order.size(); ++k) {
      const double d = distance(grown[order[k]], rest);
      if (d < best_d) {
        best_d = d;
        best = order[k];
      }
    }
    grown[best] = unite(grown[best], rest);
  }

  std::vector<HeightRegion> out;
  for (std::size_t k = 0; k < local.size(); ++k) out.push_back({grown[k], local[k].height});
  return out;
}

}  // namespace brilled
