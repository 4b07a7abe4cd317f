// Centre lines of the stretches of an outline narrower than an extrusion line, and the
// one-layer walls that an FDM print of the converted features stands on.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "conversion/roof_variants.hpp"
#include "platform/voronoi.hpp"
#include "primitives/brill_primitives.hpp"

namespace brilled {

namespace {

std::string shortest(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string four_digits(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return buffer;
}

// The smallest 4-significant-digit value not below `value` (> 0).
double rounded_up(double value) {
  const double unit = std::pow(10.0, std::floor(std::log10(value)) - 3.0);
  return std::ceil(value / unit * (1.0 - 1e-12)) * unit;
}

double round12(double v) {
  return std::nearbyint(v * 1e12) / 1e12;
}

}  // namespace

std::optional<NarrowStretches> narrow_centreline(const Polygon& poly, double width) {
  if (!(width > 0.0) || !std::isfinite(width))
    throw ValueError(
        "The FDM line width must be a positive number of millimetres, not " + shortest(width),
        origin::BUILD_GENERAL);
  const double spacing = width / 20.0;
  const double perimeter = length(poly);
  // Densifying first would allocate the samples before they could be refused.
  const double samples = std::ceil(perimeter / spacing);
  if (samples > static_cast<double>(MAX_CENTRELINE_SAMPLES))
    throw ValueError("The FDM line width of " + shortest(width) +
                         " mm is too small for a feature outline " + four_digits(perimeter) +
                         " mm long; use at least " +
                         four_digits(rounded_up(perimeter * 20.0 / MAX_CENTRELINE_SAMPLES)) + " mm",
                     origin::BUILD_GENERAL);

  std::vector<Point2> points = coordinates(boundary(densify(poly, spacing)));
  for (Point2& p : points) p = {round12(p.x), round12(p.y)};
  std::sort(points.begin(), points.end(),
            [](const Point2& a, const Point2& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 4) return std::nullopt;

  const VoronoiDiagram diagram = voronoi(points);
  std::vector<std::size_t> finite;
  for (std::size_t r = 0; r < diagram.ridge_vertices.size(); ++r)
    if (std::min(diagram.ridge_vertices[r][0], diagram.ridge_vertices[r][1]) >= 0)
      finite.push_back(r);
  if (finite.empty()) return std::nullopt;

  // Narrow, and between opposite sides of the stretch (generators seen under at least
  // 2 asin(0.9) from each end); the containment test, the costly one, runs on these only.
  struct Candidate {
    Point2 a, b;
    double clearance;
  };
  std::vector<Candidate> candidates;
  std::vector<Point2> ends;
  for (std::size_t r : finite) {
    const Point2 a = diagram.vertices[diagram.ridge_vertices[r][0]];
    const Point2 b = diagram.vertices[diagram.ridge_vertices[r][1]];
    const Point2 p = points[diagram.ridge_generators[r][0]];
    const Point2 q = points[diagram.ridge_generators[r][1]];
    const double ra = std::hypot(a.x - p.x, a.y - p.y);
    const double rb = std::hypot(b.x - p.x, b.y - p.y);
    const double apart = std::hypot(p.x - q.x, p.y - q.y);
    const double reach = std::max(ra, rb);
    if (!(reach < width / 2.0) || !(apart >= 1.8 * reach)) continue;
    candidates.push_back({a, b, std::min(ra, rb)});
    ends.push_back(a);
    ends.push_back(b);
  }
  if (candidates.empty()) return std::nullopt;
  // The point locator indexes the outline by y, so a long flat outline is tested with x and y
  // swapped (an exact reflection that keeps every containment).
  const Geometry grown = buffer(poly, spacing);
  const Bounds box = bounds(grown);
  const bool swap = box.max_x - box.min_x > box.max_y - box.min_y;
  if (swap)
    for (Point2& e : ends) e = {e.y, e.x};
  const PreparedGeometry near(swap ? affine_transform(grown, {0.0, 1.0, 1.0, 0.0, 0.0, 0.0})
                                   : grown);
  const std::vector<bool> inside = near.contains(ends);

  std::vector<std::vector<Point2>> kept;
  double narrowest = 0.0;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    if (!inside[2 * j] || !inside[2 * j + 1]) continue;
    const Candidate& c = candidates[j];
    narrowest = kept.empty() ? c.clearance : std::min(narrowest, c.clearance);
    kept.push_back({c.a, c.b});  // candidates keep the unswapped ends
  }
  if (kept.empty()) return std::nullopt;
  return NarrowStretches{line_merge(multi_line_string(kept)), 2.0 * narrowest};
}

FdmWalls fdm_walls(std::vector<std::optional<Solid>>& roofs, const std::vector<Polygon>& polygons,
                   const std::vector<bool>& roofed, double base_z, double step, double layer,
                   std::optional<double> line_width, double tolerance, const Polygon& backing,
                   bool on_pedestal) {
  if (roofs.size() != polygons.size() || roofed.size() != polygons.size())
    throw ValueError("FDM walls need one roof, one outline and one flag per feature; got " +
                         std::to_string(roofs.size()) + ", " + std::to_string(polygons.size()) +
                         " and " + std::to_string(roofed.size()),
                     origin::BUILD_GENERAL);
  const double small = tolerance * tolerance;
  const double wall_top = base_z + layer;
  Json widened = Json::array();
  Json raised = Json::object();
  std::vector<Geometry> added;
  std::int64_t walls = 0;
  for (bool r : roofed) walls += r ? 1 : 0;

  for (std::size_t i = 0; i < polygons.size(); ++i) {
    if (!roofed[i] || !roofs[i]) continue;
    const Mesh mesh = roofs[i]->to_mesh();
    if (mesh.vertices.empty()) continue;  // a roof without material is no roof
    double top = -INFINITY;
    for (const Vec3& p : mesh.vertices) top = std::max(top, p[2]);
    if (top < wall_top - tolerance) raised[std::to_string(i)] = wall_top - top;

    const Polygon& poly = polygons[i];
    Geometry outline = poly;
    std::optional<Geometry> band;
    if (line_width && *line_width != 0.0) {
      if (const auto stretches = narrow_centreline(poly, *line_width)) {
        band = intersection(buffer(stretches->lines, *line_width / 2.0), backing);
        outline = unite(poly, *band);
        const Geometry extra = difference(outline, poly);
        const double extra_area = area(extra);
        if (extra_area > small) {
          added.push_back(extra);
          widened.push_back({{"component", static_cast<std::int64_t>(i)},
                             {"narrowest_width", stretches->narrowest},
                             {"added_area", extra_area}});
        }
      }
    }
    std::vector<Solid> pieces;
    if (on_pedestal) {
      if (!band || band->is_empty()) continue;
      pieces.push_back(*roofs[i]);
      for (const Geometry& part : polygon_parts(*band))
        if (area(part) > small) pieces.push_back(poly_solid(part, base_z - 10.0 * step, wall_top));
      roofs[i] = Solid::batch_union(pieces);
      continue;
    }
    // The roof clipped to its outline. The walls fill the outline from 10 steps below the floor
    // to one layer above it, so only the roof above the walls' top and below their foot
    // matters. Clipping the roof whole, or joining its sides to the walls' sides, would meet the
    // roof's foot edges where the walls stand on them (a downward chamfer's outline is its own
    // section, rounded), and those crossings round to slivers that cross each other.
    std::vector<Solid> columns;
    for (const Geometry& part : polygon_parts(poly))
      columns.push_back(poly_solid(part, base_z - 20.0 * step, top + 1.0));
    const Solid clip = Solid::batch_union(columns);
    pieces.push_back(roofs[i]->trim_by_plane({0.0, 0.0, 1.0}, wall_top) ^ clip);
    const Solid deep = roofs[i]->trim_by_plane({0.0, 0.0, -1.0}, -(base_z - 10.0 * step));
    if (!deep.is_empty()) pieces.push_back(deep ^ clip);
    for (const Geometry& part : polygon_parts(outline))
      if (area(part) > small) pieces.push_back(poly_solid(part, base_z - 10.0 * step, wall_top));
    roofs[i] = Solid::batch_union(pieces);
  }

  FdmWalls out;
  out.report = {{"layer_height", layer},
                {"line_width", line_width ? Json(*line_width) : Json(nullptr)},
                {"walls", walls},
                {"widened", widened},
                {"raised", raised},
                {"rule",
                 "Every roof is joined with a wall up to one layer above the floor: its feature "
                 "outline, plus a band one line wide centred on every stretch narrower than a "
                 "line; the roof above that layer is unchanged"}};
  if (!added.empty()) out.added = unary_union(added);
  return out;
}

}  // namespace brilled
