// The path-model record, its report form and the span test.
#include <cmath>
#include <numbers>

#include "primitives/junction_continuity.hpp"

namespace brilled {
namespace {

Json xy_json(Point2 p) {
  return Json::array({p.x, p.y});
}

}  // namespace

std::string_view to_string(PathType type) {
  return type == PathType::Line ? "line" : "circle";
}

PathModel line_path(Point2 start, Point2 end, double half_width, double fit_error) {
  PathModel m;
  m.type = PathType::Line;
  m.start = start;
  m.end = end;
  const double len = std::hypot(end.x - start.x, end.y - start.y);
  if (len > 0.0) m.direction = {(end.x - start.x) / len, (end.y - start.y) / len};
  m.half_width = half_width;
  m.fit_error = fit_error;
  return m;
}

PathModel circle_path_model(Point2 center, double radius, double half_width, double fit_error) {
  PathModel m;
  m.type = PathType::Circle;
  m.center = center;
  m.radius = radius;
  m.half_width = half_width;
  m.fit_error = fit_error;
  return m;
}

Json to_json(const PathModel& m) {
  Json j = Json::object();
  j["type"] = to_string(m.type);
  if (m.type == PathType::Line) {
    j["start"] = xy_json(m.start);
    j["end"] = xy_json(m.end);
    j["direction"] = xy_json(m.direction);
    j["half_width"] = m.half_width;
    j["fit_error"] = m.fit_error;
    if (m.collinear_segments) j["collinear_segments"] = *m.collinear_segments;
    return j;
  }
  j["center"] = xy_json(m.center);
  j["radius"] = m.radius;
  j["half_width"] = m.half_width;
  j["fit_error"] = m.fit_error;
  if (m.spans) {
    Json spans = Json::array();
    for (const AngleSpan& s : *m.spans) spans.push_back(Json::array({s[0], s[1]}));
    j["spans"] = std::move(spans);
  }
  if (m.profile) {
    Json angles = Json::array();
    for (double a : m.profile->reference_angles) angles.push_back(a);
    Json points = Json::array();
    for (Point2 p : m.profile->reference_points) points.push_back(xy_json(p));
    j["reference_angles"] = std::move(angles);
    j["reference_points"] = std::move(points);
  }
  if (m.consolidated_source_fits) j["consolidated_source_fits"] = *m.consolidated_source_fits;
  return j;
}

bool in_span(const AngleSpan& span, double t, double padding, double radius) {
  constexpr double TWO_PI = 2.0 * std::numbers::pi;
  const double w = padding / radius;
  const double diff = t - span[0];
  double m = std::fmod(diff, TWO_PI);  // floor remainder in [0, 2 pi]
  if (m < 0.0) m += TWO_PI;
  if (-w <= m && m <= (span[1] - span[0]) + w) return true;
  return std::fabs(std::atan2(std::sin(diff), std::cos(diff))) <= w;
}

}  // namespace brilled
