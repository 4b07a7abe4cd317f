// Border features: the filled envelope of the features, its outer edge, and the measurement
// that marks the features running along that edge and surrounding the others.

#include "conversion/feature_selection.hpp"

namespace brilled {
namespace {

// The polygon bounded by the exterior ring of `p` alone.
Polygon filled_polygon(const Geometry& p) {
  return polygon(exterior_ring(p), {});
}

// Each part is filled before the union, so a part lying in another's hole merges into it. Without
// a non-empty part the result is an empty polygon.
Polygon filled_parts(const Geometry& g) {
  std::vector<Geometry> shells;
  for (const Geometry& p : parts(g)) {
    if (!p.is_empty()) shells.push_back(filled_polygon(p));
  }
  return shells.empty() ? empty_polygon() : unary_union(shells);
}

// Closing by a mitred buffer out and back in by 4 x tolerance, holes filled.
Envelope closing(const Polygon& region, double tolerance) {
  const double gap = 4.0 * tolerance;
  // Going out by 4 tolerances from both sides bridges gaps narrower than 8: at tolerance 0.01,
  // features less than 0.08 apart share one envelope.
  const Polygon closed = mitre_buffer(mitre_buffer(region, gap, 5.0), -gap, 5.0);
  Envelope e;
  e.filled = filled_parts(closed);
  std::vector<Geometry> rings;
  for (const Geometry& p : parts(e.filled)) {
    if (!p.is_empty()) rings.push_back(line_string(coordinates(exterior_ring(p))));
  }
  e.edge = rings.empty() ? empty_collection() : unary_union(rings);
  return e;
}

}  // namespace

Json to_json(const BorderRow& row) {
  Json j = Json::object();
  j["component"] = row.component;
  j["shared_edge_length"] = row.shared_edge_length;
  j["enclosed_fraction"] = row.enclosed_fraction;
  j["border"] = row.border;
  return j;
}

std::vector<Polygon> parts(const Geometry& geometry) {
  if (geometry.is_empty()) return {};
  return polygon_parts(geometry);
}

Geometry outer_edge(const Polygon& backing, double tolerance) {
  return closing(backing, tolerance).edge;
}

Envelope envelope_edge(const std::vector<Polygon>& polygons, double tolerance) {
  return closing(polygons.empty() ? empty_polygon() : unary_union(polygons), tolerance);
}

std::vector<BorderRow> border_report(const std::vector<Polygon>& polygons,
                                     const Polygon& /*backing*/, double tolerance) {
  const Geometry edge = envelope_edge(polygons, tolerance).edge;
  // Closing can shift the edge slightly from the outlines it came from, so contact is measured in
  // a band one tolerance to either side.
  const Geometry near = buffer(edge, tolerance);
  double total = 0.0;
  std::vector<double> areas;
  for (const Polygon& p : polygons) {
    areas.push_back(area(p));
    total += areas.back();
  }
  std::vector<BorderRow> rows;
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    const Polygon& p = polygons[i];
    BorderRow row;
    // Empty polygons get a row too, which keeps `component` equal to the index in `polygons`.
    row.component = static_cast<int>(i);
    row.shared_edge_length = p.is_empty() ? 0.0 : length(intersection(boundary(p), near));
    const double rest = total - areas[i];
    double fraction = 0.0;
    if (rest > 0.0) {
      double enclosed = 0.0;
      // Below this length `border` is false whatever the fraction, so the costly overlays are
      // skipped and the fraction is reported as 0.
      if (row.shared_edge_length >= 20.0 * tolerance) {
        // The hull also spans the open side of a C-shaped frame, where filling holes would enclose
        // nothing.
        const Geometry hull = convex_hull(p);
        for (std::size_t k = 0; k < polygons.size(); ++k) {
          if (k != i) enclosed += area(intersection(hull, polygons[k]));
        }
      }
      // With 40 of other features' area and 30 of it inside the hull, the fraction is 0.75.
      fraction = enclosed / rest;
    } else {
      // With no other area to surround, the feature's own holes count: a ring of area 36 filling
      // to 100 gives 0.64, a solid shape 0.
      const double filled = area(filled_parts(p));
      fraction = filled > 0.0 ? (filled - areas[i]) / filled : 0.0;
    }
    row.enclosed_fraction = fraction;
    row.border = row.shared_edge_length >= 20.0 * tolerance && fraction >= 0.5;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace brilled
