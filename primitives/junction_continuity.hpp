#pragma once
// Centre-path models of a feature's strokes for the fixed ridge-height roofs: the line and
// circle `PathModel` records, the supported angular spans of arcs and the span test that
// decides whether a polar angle lies on a span, with projection and intersection queries.
// Lengths are in the outline's units (the width unit of the canonical frame when the roof
// kernel builds them); angles in radians, counter-clockwise from +x about a circle's centre.

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "platform/polygons.hpp"
#include "platform/rings.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/records.hpp"
#include "primitives/tangent_roofs.hpp"

namespace brilled {

enum class PathType { Line, Circle };
std::string_view to_string(PathType type);  // "line" or "circle"

// One supported arc [start, end] in radians: start < end, end - start < 2 pi; the angles are not
// reduced modulo 2 pi, so the span across angle 0 ends above 2 pi.
using AngleSpan = std::array<double, 2>;

// A measured centre path of a curved band: increasing ray angles closed by the first plus
// 2 pi, and the centre-path point at each (the last repeats the first).
struct SourceProfile {
  std::vector<double> reference_angles;
  std::vector<Point2> reference_points;
  friend bool operator==(const SourceProfile&, const SourceProfile&) = default;
};

// The analytic model of one stroke's centre path. A line uses `start` .. `direction`, a
// circle `center`, `radius` and the optional keys; the fields of the other type stay at their
// defaults. The members after `consolidated_source_fits` are caches that later stages add;
// they are never written to JSON and take no part in comparisons.
struct PathModel {
  PathType type = PathType::Line;
  Point2 start;             // line: one end of the centre segment
  Point2 end;               // line: the other end
  Point2 direction;         // line: unit vector from start towards end
  Point2 center;            // circle: common centre of the band's walls
  double radius = 0.0;      // circle: ridge radius
  double half_width = 0.0;  // half the stroke width (a merged line: the smallest member's)
  double fit_error = 0.0;   // line: 0 or the largest merge offset; circle: fit residual
  std::optional<int> collinear_segments;  // line: stroke records merged into it (>= 2)
  // circle: supported arcs ordered by start; absent for a full circle. Empty only while
  // the models are being built (every span withdrawn): such a model is never returned.
  std::optional<std::vector<AngleSpan>> spans;
  std::optional<SourceProfile> profile;         // circle: measured centre path
  std::optional<int> consolidated_source_fits;  // circle: arc fits of one band merged (>= 2)

  // Caches (not part of the record): the line string through the profile's points, built on
  // first use, and the snapping grid of the ridge-graph roof built on these models.
  mutable std::optional<Geometry> profile_geometry_cache;
  std::optional<double> graph_precision;

  bool has_spans() const { return spans && !spans->empty(); }

  friend bool operator==(const PathModel& a, const PathModel& b) {
    return a.type == b.type && a.start == b.start && a.end == b.end && a.direction == b.direction &&
           a.center == b.center && a.radius == b.radius && a.half_width == b.half_width &&
           a.fit_error == b.fit_error && a.collinear_segments == b.collinear_segments &&
           a.spans == b.spans && a.profile == b.profile &&
           a.consolidated_source_fits == b.consolidated_source_fits;
  }
};

PathModel line_path(Point2 start, Point2 end, double half_width, double fit_error = 0.0);
PathModel circle_path_model(Point2 center, double radius, double half_width,
                            double fit_error = 0.0);

// The record as its report object, keys in this order: type; a line's start, end, direction,
// half_width, fit_error, collinear_segments (when merged); a circle's center, radius,
// half_width, fit_error, then spans, reference_angles, reference_points and
// consolidated_source_fits when present. Points and spans as [x, y] / [start, end].
Json to_json(const PathModel& model);
// The record back from that form (the caches left empty); ValueError "A path model needs
// <key>." for a missing key or a value of the wrong kind. Unknown keys are ignored.
PathModel path_model(const Json& value);

// ---------------------------------------------------------------------------------------------
// Supported arc spans

// Whether the polar angle t lies on the span [a, b] widened by `padding` (a length, turned
// into the angle padding / radius at each end); angles compare modulo 2 pi.
bool in_span(const AngleSpan& span, double t, double padding, double radius);

// Samples of the ridge circle in `supported_spans`: ceil(2 pi radius / (0.12 half_width))
// clamped to [720, 12000].
int span_sample_count(double radius, double half_width);

// The stretches of a circle model's ridge circle (`center`, `radius`) that `poly` covers and
// along which both band walls (radius -+ half_width) lie on the outline's boundary for at least
// 0.35 of 78 probes, each trimmed to two half widths of arc beyond its first and last supported
// probe; runs shorter than three half widths of arc are dropped. Ordered by start; a run across
// angle 0 is the last span and ends above 2 pi. Empty when the circle is wholly covered, wholly
// outside, or no run passes. ValueError "Supported spans need a finite, positive radius and
// half width." otherwise; polygon errors pass through.
std::vector<AngleSpan> supported_spans(const Polygon& poly, const PathModel& model);

// ---------------------------------------------------------------------------------------------
// Projection and intersections

// The point of the model's centre path nearest to p, and its parameter: on a line the signed
// distance from `start` along `direction` (the infinite line, not clamped); on a circle the
// polar angle in [-pi, pi] of the returned point, on the measured profile when the model has one
// (which caches the profile's line string in the model). At a circle's centre: angle 0.
std::pair<Point2, double> project(const PathModel& model, Point2 p);

// The sampled centre path used where a model carries a measured profile: a line lengthened by
// two half widths at both ends; a circle's spans (or the whole circle) sampled at
// max(24, floor(span length x radius / 0.03) + 1) angles each, through its profile.
Geometry sampled_path(const PathModel& model);

// Where the two centre paths meet inside both domains widened by two half widths, in candidate
// order (not sorted or merged: a touching contact is listed twice). Lines within about 8.6
// degrees of parallel, coincident or separate circles and a line missing a circle give none.
std::vector<Point2> intersections(const PathModel& a, const PathModel& b);

// ---------------------------------------------------------------------------------------------
// Path-model domains

// Whether the parameter t lies on the model's extent widened by `padding` (a length): a line
// from -padding to its length + padding, inclusive; a circle without spans (absent or empty)
// everywhere; otherwise on some span [a, b] widened by padding / radius at both ends, angles
// compared modulo 2 pi.
bool in_domain(const PathModel& model, double t, double padding = 0.0);

// The span-end rule on one circle model's spans, given the parameters of its junction anchors in
// the order found: each end moves inwards to its nearest anchor within three half widths (as an
// angle at the ridge radius; the first found on a tie), or pulls in by one half width; spans left
// without length are dropped. Absent when no span is left: the model then has no domain, and is
// not to be read as a full circle. A model without spans comes back without spans.
std::optional<std::vector<AngleSpan>> trimmed_spans(const PathModel& model,
                                                    const std::vector<double>& anchors);

// ---------------------------------------------------------------------------------------------
// Path models of one feature

// What `path_models` asks of the curved-stroke fits, replaceable for tests: `arc_models`
// defaults to the outline's arc fits with partial arcs admitted; empty profile services stand
// for `source_profile` and `same_source_band` of the measured-profile module.
struct PathModelServices {
  std::function<std::vector<ArcModel>(const Polygon&, const SourceGeometry&)> arc_models =
      [](const Polygon& poly, const SourceGeometry& data) {
        return brilled::arc_models(poly, data, true);
      };
  std::function<SourceProfile(const Polygon&, const PathModel&)> source_profile;
  std::function<bool(const Polygon&, const PathModel&, const PathModel&)> same_source_band;
};

// The centre paths of one feature's strokes, in the outline's units: circle models from the
// arcs best first (boundary support >= 0.5; limited to their supported spans when coverage is
// below 0.95, none when no span is supported; a measured profile when the fit error exceeds
// max(0.0005, 0.005 half width); fits of one band merged), then line models from the line
// records at least two widths long (collinear ones within 1 degree and 0.015 of the smaller
// half width merged when the outline covers the joined segment), with the span ends of arcs
// snapped to the junctions inside the outline or withdrawn by half a width. Inputs are not
// changed; errors of the services and the polygon library pass through.
std::vector<PathModel> path_models(const Polygon& poly, const std::vector<PrimitiveRecord>& records,
                                   const SourceGeometry& data,
                                   const PathModelServices& services = {});

}  // namespace brilled
