// The path-model record, its report form and the span test.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "platform/errors.hpp"

#include "primitives/curve_profiles.hpp"
#include "primitives/junction_continuity.hpp"

namespace brilled {
namespace {

Json xy_json(Point2 p) {
  return Json::array({p.x, p.y});
}

// Serves both absent and malformed values, so the message is the same for either. Being noreturn,
// it lets the readers below carry on without an else branch.
[[noreturn]] void missing(const char* key) {
  throw ValueError(std::string("A path model needs ") + key + ".");
}

// The object test comes first because a key lookup needs an object. The result refers into value
// and lives no longer than it does.
const Json& field(const Json& value, const char* key) {
  if (!value.is_object() || !value.contains(key)) missing(key);
  return value.at(key);
}

double number_field(const Json& value, const char* key) {
  const Json& v = field(value, key);
  if (!v.is_number()) missing(key);
  return v.get<double>();
}

Point2 xy_from(const Json& v, const char* key) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) missing(key);
  return {v[0].get<double>(), v[1].get<double>()};
}

// An absent count is legal and stays empty; one that is present but not an integer throws. There
// is no object test here, so callers read a required field first.
std::optional<int> count_field(const Json& value, const char* key) {
  if (!value.contains(key)) return std::nullopt;
  if (!value.at(key).is_number_integer()) missing(key);
  return value.at(key).get<int>();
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
  // Coinciding ends would divide by zero, so the direction then keeps its default value.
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

// Optional parts are written only when set, so path_model can tell an absent list of spans from an
// empty one. The same keys are read back there, and a renamed key has to change in both.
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

// Inverse of to_json, throwing ValueError at the first unusable field. The direction of a line is
// taken as stored and is not derived again from its ends.
PathModel path_model(const Json& value) {
  const Json& type = field(value, "type");
  if (!type.is_string() || (type != "line" && type != "circle")) missing("type");
  PathModel m;
  m.half_width = number_field(value, "half_width");
  m.fit_error = number_field(value, "fit_error");
  if (type == "line") {
    m.type = PathType::Line;
    m.start = xy_from(field(value, "start"), "start");
    m.end = xy_from(field(value, "end"), "end");
    m.direction = xy_from(field(value, "direction"), "direction");
    m.collinear_segments = count_field(value, "collinear_segments");
    return m;
  }
  m.type = PathType::Circle;
  m.center = xy_from(field(value, "center"), "center");
  m.radius = number_field(value, "radius");
  if (value.contains("spans")) {
    const Json& spans = value.at("spans");
    if (!spans.is_array()) missing("spans");
    // Created before the loop so that an empty list yields spans that are present but empty, which
    // path_models treats as a circle with no extent, unlike absent spans.
    m.spans.emplace();
    for (const Json& s : spans) {
      const Point2 span = xy_from(s, "spans");
      m.spans->push_back({span.x, span.y});
    }
  }
  // The two reference lists belong together: if either key is present, both must be.
  if (value.contains("reference_angles") || value.contains("reference_points")) {
    const Json& angles = field(value, "reference_angles");
    const Json& points = field(value, "reference_points");
    if (!angles.is_array()) missing("reference_angles");
    if (!points.is_array()) missing("reference_points");
    SourceProfile profile;
    for (const Json& a : angles) {
      if (!a.is_number()) missing("reference_angles");
      profile.reference_angles.push_back(a.get<double>());
    }
    for (const Json& p : points) profile.reference_points.push_back(xy_from(p, "reference_points"));
    m.profile = std::move(profile);
  }
  m.consolidated_source_fits = count_field(value, "consolidated_source_fits");
  return m;
}

// Tests an angle against a span regardless of whole turns. For span 3.0 to 3.5 and t = -3.0, diff
// is -6.0 and m becomes 0.283, which is within the width 0.5, so the angle is inside.
bool in_span(const AngleSpan& span, double t, double padding, double radius) {
  constexpr double TWO_PI = 2.0 * std::numbers::pi;
  // Padding is an arc length; dividing by the radius makes it an angle.
  const double w = padding / radius;
  const double diff = t - span[0];
  double m = std::fmod(diff, TWO_PI);  // floor remainder in [0, 2 pi]
  // std::fmod keeps the sign of its first argument, so a negative remainder is moved up by one
  // turn.
  if (m < 0.0) m += TWO_PI;
  if (-w <= m && m <= (span[1] - span[0]) + w) return true;
  // An angle just before the start has m close to a full turn and fails the test above. Wrapping
  // diff to its shortest signed form gives the true small distance: -0.01 counts as 0.01, not
  // 6.27.
  return std::fabs(std::atan2(std::sin(diff), std::cos(diff))) <= w;
}

}  // namespace brilled

namespace brilled {
namespace {

constexpr double MIN_BOUNDARY_SUPPORT = 0.5;
constexpr double FULL_COVERAGE = 0.95;
constexpr double COLLINEAR_COS = 0.99984770;  // cos 1 degree to eight places
// A fraction of the smaller half-width, so the permitted sideways offset scales with the stroke.
constexpr double COLLINEAR_OFFSET = 0.015;
// The outline is grown by this much before the cover test, so that rounding does not reject a line
// lying on its edge.
constexpr double COVER_SLACK = 1e-7;
constexpr double MIN_LINE_LENGTH = 1e-9;

double dot2(Point2 a, Point2 b) {
  return a.x * b.x + a.y * b.y;
}

// A model that has not been merged carries no count and stands for one fit, so merging a model of
// two with a fresh one gives three.
int member_count(const std::optional<int>& n) {
  return n ? *n : 1;
}

// Stage 3: one pass; true when it merged two fits of one band.
bool merge_one_band(const Polygon& poly, std::vector<PathModel>& models,
                    const PathModelServices& services) {
  // Returns after a single merge because the erase shifts positions and invalidates the references
  // a and b. The caller repeats the pass until it returns false; each merge removes one model, so
  // that loop ends.
  for (std::size_t i = 0; i < models.size(); ++i) {
    const PathModel& a = models[i];
    if (!a.profile) continue;
    for (std::size_t k = i + 1; k < models.size(); ++k) {
      const PathModel& b = models[k];
      if (!b.profile) continue;
      const double apart = std::hypot(a.center.x - b.center.x, a.center.y - b.center.y);
      // A cheap distance test on the centres that spares most pairs far apart the band comparison.
      if (apart > 2.0 * std::max(a.half_width, b.half_width)) continue;
      const bool same = services.same_source_band ? services.same_source_band(poly, a, b)
                                                  : same_source_band(poly, a, b);
      if (!same) continue;
      // A copy, taken before a and b are overwritten or erased. The better fit wins, and on a tie
      // the earlier model stays.
      PathModel winner = a.fit_error <= b.fit_error ? a : b;
      winner.consolidated_source_fits =
          member_count(a.consolidated_source_fits) + member_count(b.consolidated_source_fits);
      models[i] = std::move(winner);
      models.erase(models.begin() + static_cast<std::ptrdiff_t>(k));
      return true;
    }
  }
  return false;
}

// Stage 5: one pass; true when it merged two collinear lines.
bool merge_one_line(const Geometry& slack_outline, std::vector<PathModel>& models) {
  for (std::size_t i = 0; i < models.size(); ++i) {
    const PathModel& a = models[i];
    if (a.type != PathType::Line) continue;
    for (std::size_t k = i + 1; k < models.size(); ++k) {
      const PathModel& b = models[k];
      if (b.type != PathType::Line) continue;
      // The absolute value lets lines drawn in opposite directions count as parallel.
      if (std::fabs(dot2(a.direction, b.direction)) < COLLINEAR_COS) continue;
      const Point2 d = a.direction, n{-d.y, d.x};
      const auto rel = [&](Point2 p) { return Point2{p.x - a.start.x, p.y - a.start.y}; };
      // Both ends of b are measured from the infinite line through a, so a slight tilt shows up at
      // the farther end.
      const double offset =
          std::max(std::fabs(dot2(rel(b.start), n)), std::fabs(dot2(rel(b.end), n)));
      if (offset > COLLINEAR_OFFSET * std::min(a.half_width, b.half_width)) continue;
      // Positions of all four ends along a, measured from its start. If a runs from 0 to 10 and b
      // from 12 to 15, lo is 0 and hi is 15.
      const double ts[] = {0.0, dot2(rel(a.end), d), dot2(rel(b.start), d), dot2(rel(b.end), d)};
      const double lo = *std::min_element(std::begin(ts), std::end(ts));
      const double hi = *std::max_element(std::begin(ts), std::end(ts));
      const Point2 s{a.start.x + lo * d.x, a.start.y + lo * d.y};
      const Point2 e{a.start.x + hi * d.x, a.start.y + hi * d.y};
      // The joined line also spans any gap between the two, here 10 to 12 in the example, so it is
      // accepted only if the outline covers its whole length.
      if (!covers(slack_outline, line_string({s, e}))) continue;
      PathModel merged;
      merged.type = PathType::Line;
      merged.start = s;
      merged.end = e;
      merged.direction = d;
      // The merged line keeps the cautious values: the smaller half-width and the largest error,
      // with the sideways offset counted as an error too.
      merged.half_width = std::min(a.half_width, b.half_width);
      merged.fit_error = std::max({offset, a.fit_error, b.fit_error});
      merged.collinear_segments =
          member_count(a.collinear_segments) + member_count(b.collinear_segments);
      models[i] = std::move(merged);
      models.erase(models.begin() + static_cast<std::ptrdiff_t>(k));
      return true;
    }
  }
  return false;
}

}  // namespace

// The stages build on each other. Profiles must exist before bands are compared, and lines must be
// merged before their meetings with circles anchor the spans. Circles come ahead of lines in the
// list, each group in the order its source gave.
std::vector<PathModel> path_models(const Polygon& poly, const std::vector<PrimitiveRecord>& records,
                                   const SourceGeometry& data, const PathModelServices& services) {
  std::vector<PathModel> models;
  // Stage 1: circle models of the arcs, best first.
  for (const ArcModel& q : services.arc_models(poly, data)) {
    if (q.boundary_support < MIN_BOUNDARY_SUPPORT) continue;
    PathModel m = circle_path_model(q.center, q.radius, q.height, q.fit_error);
    // An arc with nearly full coverage gets no spans and is treated as a whole circle from here
    // on.
    if (q.coverage < FULL_COVERAGE) {
      std::vector<AngleSpan> spans = supported_spans(poly, m);
      if (spans.empty()) continue;  // no model for an arc without a supported span
      m.spans = std::move(spans);
    }
    models.push_back(std::move(m));
  }
  // Stage 2: measured profiles of badly fitting circles.
  for (PathModel& m : models) {
    // The limit is half a percent of the half-width with a floor of 0.0005: a half-width of 0.2
    // gives 0.001, while 0.05 would give 0.00025 and so uses the floor.
    if (!(m.fit_error > std::max(0.0005, 0.005 * m.half_width))) continue;
    m.profile =
        services.source_profile ? services.source_profile(poly, m) : source_profile(poly, m);
  }
  // Stage 3: fits of one band.
  while (merge_one_band(poly, models, services)) {
  }
  // Stage 4: line models of the strokes at least two widths long.
  for (const PrimitiveRecord& r : records) {
    if (r.type != PrimitiveType::Line) continue;
    const double length = std::hypot(r.end.x - r.start.x, r.end.y - r.start.y);
    // A line without length has no direction, whatever its width.
    if (length < 2.0 * r.width || length <= MIN_LINE_LENGTH) continue;
    PathModel m;
    m.type = PathType::Line;
    m.start = r.start;
    m.end = r.end;
    m.direction = {(r.end.x - r.start.x) / length, (r.end.y - r.start.y) / length};
    m.half_width = r.width / 2.0;
    m.fit_error = 0.0;
    models.push_back(m);
  }
  // Stage 5: collinear lines.
  if (std::any_of(models.begin(), models.end(),
                  [](const PathModel& m) { return m.type == PathType::Line; })) {
    BufferOptions round;
    // Grown once and shared by all passes, since the outline does not change while lines merge.
    const Geometry slack_outline = buffer(poly, COVER_SLACK, round);
    while (merge_one_line(slack_outline, models)) {
    }
  }
  // Stage 6: span ends onto the junctions inside the outline.
  const PreparedGeometry outline(poly);
  // Spans are replaced in place, so a later circle meets the already trimmed spans of the earlier
  // ones. Changing the order of the models can therefore change the anchors.
  for (std::size_t i = 0; i < models.size(); ++i) {
    PathModel& m = models[i];
    if (!m.has_spans()) continue;
    std::vector<double> anchors;
    for (std::size_t k = 0; k < models.size(); ++k) {
      const PathModel& other = models[k];
      // A circle whose spans all withdrew has no extent left: it anchors nothing.
      if (k == i || (other.spans && other.spans->empty())) continue;
      for (Point2 p : intersections(m, other)) {
        // Only meetings inside the outline anchor a span; the stored value is the angle of the
        // point on m.
        if (outline.covers(std::vector<Point2>{p})[0]) anchors.push_back(project(m, p).second);
      }
    }
    // A circle that loses all its spans gets an empty list rather than none, because absent spans
    // would make it a whole circle. It stays in the list until the loop ends, so the positions i
    // and k remain valid.
    m.spans = trimmed_spans(m, anchors).value_or(std::vector<AngleSpan>{});
  }
  // Stage 7: circles left without a span go.
  std::vector<PathModel> out;
  for (PathModel& m : models) {
    if (m.spans && m.spans->empty()) continue;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace brilled
