// Prisms of the original relief that a conversion keeps, and of the columns of the features it
// converts. Prisms of one height that touch share whole faces, where solid booleans are slow
// and fragile; they are united in plan first and extruded once per height, which gives the
// same closed solid as their solid union.

#include <map>
#include <string>

#include "conversion/build_general_v7.hpp"
#include "platform/errors.hpp"

namespace brilled {
namespace {

// Plan polygons grouped by the top of their prism (all share one bottom).
using PrismGroups = std::map<double, std::vector<Geometry>>;

Solid united_prisms(const PrismGroups& groups, double z0) {
  std::vector<Solid> solids;
  for (const auto& [z1, polys] : groups) {
    const std::vector<PolygonRings> rings = polygons_rings(unary_union(polys));
    if (!rings.empty()) solids.push_back(Solid::extrude(rings, z0, z1));
  }
  if (solids.size() == 1) return solids.front();
  return Solid::batch_union(solids);
}

}  // namespace

Solid original_relief(const Polygon& feature,
                      const std::vector<HeightRegion>& source_height_regions, double base_z,
                      double step, double tolerance) {
  PrismGroups groups;
  for (const HeightRegion& r : source_height_regions) {
    for (const Geometry& p : polygon_parts(intersection(feature, r.region))) {
      if (area(p) > tolerance * tolerance) groups[base_z + r.height].push_back(p);
    }
  }
  return united_prisms(groups, base_z - 10.0 * step);
}

FeatureColumns feature_columns(const std::vector<int>& indices,
                               const std::vector<Polygon>& polygons, const SourceAnalysis& x,
                               double tolerance) {
  const std::vector<Geometry> raw = polygon_parts(x.raw_footprint);
  std::vector<bool> chosen_flag(polygons.size(), false);
  for (int i : indices) {
    if (i < 0 || static_cast<std::size_t>(i) >= polygons.size()) {
      throw ValueError("Feature " + std::to_string(i) + " is not one of the " +
                           std::to_string(polygons.size()) + " features of this model.",
                       origin::BUILD_GENERAL);
    }
    chosen_flag[static_cast<std::size_t>(i)] = true;
  }
  std::vector<Geometry> other_discs;  // inside points of unconverted features, grown
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    if (!chosen_flag[i]) {
      other_discs.push_back(buffer(representative_point(polygons[i]), tolerance));
    }
  }
  const Geometry others = other_discs.empty() ? empty_polygon() : unary_union(other_discs);
  // Raw polygons grown by the tolerance, built once.
  std::vector<PreparedGeometry> grown_raw;
  for (const Geometry& r : raw) grown_raw.emplace_back(buffer(r, tolerance));

  FeatureColumns out;
  PrismGroups groups;
  double top_height = x.heights.empty() ? 0.0 : x.heights.front();
  for (double h : x.heights) top_height = std::max(top_height, h);
  for (int i : indices) {
    const Polygon& poly = polygons[static_cast<std::size_t>(i)];
    const Geometry inside = representative_point(poly);
    std::optional<Geometry> part;
    for (std::size_t k = 0; k < raw.size(); ++k) {
      if (grown_raw[k].contains(inside)) {
        part = raw[k];
        break;
      }
    }
    if (!part || (!others.is_empty() && intersects(*part, others))) {
      part = poly;
      ++out.conditioned;
    }
    double height = -1.0;
    bool met = false;
    for (const HeightRegion& r : x.source_height_regions) {
      if (intersects(r.region, *part) && (!met || r.height > height)) {
        height = r.height;
        met = true;
      }
    }
    if (!met) height = top_height;
    for (const Geometry& p : polygon_parts(*part)) {
      groups[x.base_z + height + 10.0 * x.tolerance].push_back(p);
    }
  }
  out.solid = united_prisms(groups, x.base_z);
  return out;
}

}  // namespace brilled
