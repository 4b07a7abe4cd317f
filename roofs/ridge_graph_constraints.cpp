// The ridge-graph roof's first stage: the snapping grid, the snapped outline and its envelopes,
// raised vertices moved onto the path models, the reference lines sampled along the models,
// the raised edges that no model explains, and the ridge line work.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>

#include "platform/errors.hpp"
#include "primitives/curve_profiles.hpp"
#include "roofs/ridge_graph_roof.hpp"

namespace brilled {
namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double RAISED = 1e-09;

double on_grid(double x, double grid) {
  return std::nearbyint(x / grid) * grid;
}

Point2 on_grid(Point2 p, double grid) {
  return {on_grid(p.x, grid), on_grid(p.y, grid)};
}

double gap(Point2 a, Point2 b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

Point2 xy_of(const Vec3& v) {
  return {v[0], v[1]};
}

// `t` moved by whole turns to the first value at or after `start` (a floored remainder).
double wrapped(double t, double start) {
  const double r = t - start;
  return start + (r - TWO_PI * std::floor(r / TWO_PI));
}

// The distance under which a raised vertex belongs to a model's path.
double snap_limit(const PathModel& model, double grid) {
  return std::max(2.0 * grid, 0.0001 * model.half_width);
}

std::vector<AngleSpan> domains(const PathModel& model) {
  if (model.has_spans()) return *model.spans;
  return {{0.0, TWO_PI}};
}

// The chords of one circle model: samples about every 0.14 of arc (at least 96 a turn), the
// measured profile's angles and the angles of the raised vertices near the path, per span.
void circle_references(const RidgeGraphRoof& roof, const PathModel& model,
                       const std::vector<Point2>& raised, std::vector<Geometry>& out) {
  const double count = std::max(96.0, std::ceil(TWO_PI * model.radius / 0.14));
  const std::vector<AngleSpan> spans = domains(model);
  std::vector<double> angles;
  for (const AngleSpan& span : spans) {
    const double start = span[0], end = span[1];
    const int n = std::max(2, static_cast<int>(std::ceil((end - start) / TWO_PI * count)) + 1);
    const double step = (end - start) / (n - 1);
    for (int k = 0; k + 1 < n; ++k) angles.push_back(start + k * step);
    angles.push_back(end);
    if (model.profile) {
      for (const double t : model.profile->reference_angles) {
        const double tt = wrapped(t, start);
        if (start <= tt && tt <= end) angles.push_back(tt);
      }
    }
  }
  for (const Point2& xy : raised) {
    const auto [q, t] = project(model, xy);
    if (!(gap(xy, q) < 1.1 * model.half_width) || !in_domain(model, t)) continue;
    for (const AngleSpan& span : spans) {
      const double tt = wrapped(t, span[0]);
      if (span[0] <= tt && tt <= span[1]) angles.push_back(tt);
    }
  }
  for (const AngleSpan& span : spans) {
    std::vector<double> aa;
    for (const double a : angles) {
      if (span[0] - 1e-10 <= a && a <= span[1] + 1e-10)
        aa.push_back(std::nearbyint(a * 1e12) / 1e12);
    }
    std::sort(aa.begin(), aa.end());
    aa.erase(std::unique(aa.begin(), aa.end()), aa.end());
    std::vector<Point2> points;
    for (const double a : aa) {
      const Point2 p = on_grid(profile_point(model, a), roof.grid);
      if (points.empty() || gap(points.back(), p) > roof.grid / 2.0) points.push_back(p);
    }
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
      const Geometry segment = line_string({points[k], points[k + 1]});
      if (roof.reference_envelope->covers(segment)) out.push_back(segment);
    }
  }
}

// The pieces inside the outline of one line model's path, split at the raised vertices on it.
void line_references(const RidgeGraphRoof& roof, const PathModel& model,
                     const std::vector<Point2>& raised, std::vector<Geometry>& out) {
  std::vector<Point2> points = {model.start, model.end};
  for (const Point2& xy : raised) {
    const auto [q, t] = project(model, xy);
    if (in_domain(model, t) && gap(xy, q) <= snap_limit(model, roof.grid)) points.push_back(q);
  }
  std::vector<std::pair<double, Point2>> keyed;
  for (const Point2& p : points) keyed.emplace_back(path_order_key(model, p), p);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  points.clear();
  for (const auto& [t, p] : keyed) points.push_back(on_grid(p, roof.grid));
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const Point2 a = points[k], b = points[k + 1];
    if (gap(a, b) < roof.grid / 2.0) continue;
    const Geometry clipped = intersection(line_string({a, b}), roof.poly);
    const bool multi = clipped.type() == GeometryType::MultiLineString ||
                       clipped.type() == GeometryType::GeometryCollection ||
                       clipped.type() == GeometryType::MultiPoint;
    const std::vector<Geometry> pieces = multi ? members(clipped) : std::vector<Geometry>{clipped};
    for (const Geometry& g : retained_pieces(pieces, roof.grid)) out.push_back(g);
  }
}

// Whether some model explains the raised edge from a to b: both ends project into its domain
// within 1.1 half widths, and the edge runs within about 45.6 degrees of the path's tangent.
bool replaced_by_model(const std::vector<PathModel>& models, Point2 a, Point2 b) {
  const Point2 d{b.x - a.x, b.y - a.y};
  const double length = std::hypot(d.x, d.y);
  for (const PathModel& model : models) {
    const auto [pa, ta] = project(model, a);
    const auto [pb, tb] = project(model, b);
    if (!in_domain(model, ta) || !in_domain(model, tb)) continue;
    if (std::max(gap(pa, a), gap(pb, b)) > 1.1 * model.half_width) continue;
    const Point2 m{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    Point2 tangent;
    if (model.type == PathType::Line) {
      tangent = model.direction;
    } else if (model.profile) {
      tangent = profile_tangent(model, m);
    } else {
      tangent = {model.center.y - m.y, m.x - model.center.x};
    }
    const double norm = std::hypot(tangent.x, tangent.y);
    if (!(norm > 0.0)) continue;  // a zero tangent explains nothing
    if (std::abs(d.x * tangent.x + d.y * tangent.y) / (length * norm) > 0.7) return true;
  }
  return false;
}

}  // namespace

double graph_grid(const std::vector<PathModel>& models) {
  double grid = 1e-05;
  for (const PathModel& m : models) grid = std::max(grid, m.graph_precision.value_or(1e-05));
  return grid;
}

RidgeGraphRoof ridge_constraints(const Polygon& poly, double height, const PolygonFaces& graph,
                                 const std::vector<PathModel>& models,
                                 const ConstraintTriangulator& triangulator) {
  RidgeGraphRoof roof;
  roof.height = height;
  roof.models = models;
  roof.triangulator = triangulator;
  roof.grid = graph_grid(models);
  roof.predicate_tolerance = 2.0 * roof.grid;

  // A neck narrower than the grid parts the outline, and a tiny outline vanishes: either would
  // leave later stages reading rings that are not there.
  const Polygon snapped =
      set_precision(set_precision(poly, roof.grid, PrecisionMode::ValidOutput), 0.0);
  if (snapped.type() != GeometryType::Polygon || snapped.is_empty()) {
    throw RuntimeError("Snapped outline is not a single polygon");
  }
  roof.poly = snapped;
  roof.coverage_envelope.emplace(buffer(roof.poly, roof.predicate_tolerance));
  roof.reference_envelope.emplace(buffer(roof.poly, 1e-08));
  roof.outline_distance = outline_distance(roof.poly);

  roof.vertices = graph.vertices;
  roof.high.resize(graph.vertices.size());
  for (std::size_t i = 0; i < graph.vertices.size(); ++i) {
    roof.high[i] = graph.vertices[i][2] > RAISED;
  }
  for (std::size_t i = 0; i < roof.vertices.size(); ++i) {
    if (!roof.high[i]) continue;
    const Point2 at = xy_of(graph.vertices[i]);
    std::vector<std::pair<double, Point2>> options;
    for (const PathModel& model : models) {
      const auto [q, t] = project(model, at);
      const double d = gap(q, at);
      if (d <= snap_limit(model, roof.grid) && in_domain(model, t)) options.emplace_back(d, q);
    }
    if (const auto best = nearest_candidate(options)) {
      roof.vertices[i][0] = best->second.x;
      roof.vertices[i][1] = best->second.y;
    }
  }

  std::set<Edge> edges;
  const auto n = static_cast<std::int32_t>(roof.vertices.size());
  for (std::size_t f = 0; f < graph.faces.size(); ++f) {
    const std::vector<std::int32_t>& face = graph.faces[f];
    for (const std::int32_t v : face) {
      if (v < 0 || v >= n) {
        throw ValueError("Face " + std::to_string(f) + " names vertex " + std::to_string(v) +
                         ", but there are only " + std::to_string(n) + " vertices.");
      }
    }
    for (std::size_t k = 0; k < face.size(); ++k) {
      const std::int32_t a = face[k], b = face[(k + 1) % face.size()];
      if (a != b && roof.high[a] && roof.high[b]) edges.insert({std::min(a, b), std::max(a, b)});
    }
  }
  roof.edges.assign(edges.begin(), edges.end());

  std::vector<Point2> raised;
  for (std::size_t i = 0; i < roof.vertices.size(); ++i) {
    if (roof.high[i]) raised.push_back(xy_of(roof.vertices[i]));
  }
  for (const PathModel& model : models) {
    if (model.type == PathType::Circle) {
      circle_references(roof, model, raised, roof.references);
    } else {
      line_references(roof, model, raised, roof.references);
    }
  }

  for (const Edge& e : roof.edges) {
    const Point2 a = xy_of(roof.vertices[e[0]]), b = xy_of(roof.vertices[e[1]]);
    if (gap(a, b) < 1e-10) continue;
    if (!replaced_by_model(models, a, b)) roof.retained.push_back(line_string({a, b}));
  }

  std::vector<Geometry> lines = roof.retained;
  lines.insert(lines.end(), roof.references.begin(), roof.references.end());
  roof.ridge = intersection(unary_union(lines), roof.poly);
  roof.ridge_distance = indexed_distance(roof.ridge);
  return roof;
}

}  // namespace brilled
