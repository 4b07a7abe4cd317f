// Carrying a stroke's centre line from its free end to the mid point of its cap edge.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "devtools/brill_endpoints.hpp"

namespace brilled {

namespace {

// Extends a centre line from one of its ends to a given point, mid. extend_to_cap turns the line
// so that this end comes last, measures each point's distance to it along the line, and hands the
// run near the end to end_arc. If that run fits a circle through its first point and mid, arc
// samples replace it; otherwise mid is simply appended. The limits named WIDTHS are multiples of
// the stroke width, while MAX_RESIDUAL and ARC_SPACING are in the points' own units.
constexpr double ANCHOR_WIDTHS = 1.5;  // the end run: this far from the tip along the line
constexpr double TIP_WIDTHS = 0.3;     // the points this near the tip are left out of the fit
constexpr std::size_t MIN_RUN_POINTS = 7;
constexpr std::size_t MIN_CORE_POINTS = 4;
constexpr double MIN_RADIUS_WIDTHS = 0.7;
constexpr double MAX_RADIUS_WIDTHS = 100.0;
constexpr double MAX_RESIDUAL = 0.045;
constexpr double ARC_SPACING = 0.08;
constexpr int MIN_ARC_POINTS = 8;

double dot(Point2 a, Point2 b) {
  return a.x * b.x + a.y * b.y;
}
Point2 minus(Point2 a, Point2 b) {
  return {a.x - b.x, a.y - b.y};
}

// Angles made continuous: where a step exceeds pi, later angles move by whole turns.
std::vector<double> unwrapped(std::vector<double> angles) {
  const double turn = 2.0 * std::numbers::pi;
  // The whole turns added so far; taking them off the previous angle recovers the raw step. For
  // 3.1 then -3.1 the step is -6.2, wrapped is about 0.083, and the second angle becomes about
  // 3.183.
  double correction = 0.0;
  for (std::size_t i = 1; i < angles.size(); ++i) {
    const double step = angles[i] - (angles[i - 1] - correction);
    double wrapped = std::fmod(step + std::numbers::pi, turn);
    if (wrapped < 0.0) wrapped += turn;
    wrapped -= std::numbers::pi;
    if (wrapped == -std::numbers::pi && step > 0.0) wrapped = std::numbers::pi;
    if (std::fabs(step) >= std::numbers::pi) correction += wrapped - step;
    angles[i] += correction;
  }
  return angles;
}

struct Circle {
  Point2 center;
  double radius = 0.0;
};

// The circle through the anchor point and `mid` that fits the core of the end run, when the
// fit is good enough to follow.
std::optional<Circle> end_arc(const std::vector<Point2>& p, const std::vector<double>& remaining,
                              std::size_t anchor, Point2 mid, double width) {
  if (p.size() - anchor < MIN_RUN_POINTS) return std::nullopt;
  const Point2 origin = p[anchor];
  const Point2 chord = minus(mid, origin);
  const double len = std::hypot(chord.x, chord.y);
  if (!(len > 1e-6)) return std::nullopt;
  const Point2 normal{-chord.y / len, chord.x / len};
  std::vector<Point2> core;
  for (std::size_t i = anchor; i < p.size(); ++i) {
    if (remaining[i] > TIP_WIDTHS * width) core.push_back(minus(p[i], origin));
  }
  // With q measured from the anchor, a circle through both chord ends meets dot(q, q) - dot(q,
  // chord) = k * 2 dot(q, normal), so k is a least-squares fit in one unknown. For chord (2, 0)
  // and q = (1, 1) this gives 0 = 2k, hence centre (1, 0) and radius 1.
  double aa = 0.0, ab = 0.0;
  for (const Point2& q : core) {
    const double a = 2.0 * dot(q, normal);
    aa += a * a;
    ab += a * (dot(q, q) - dot(q, chord));
  }
  // When aa is near zero the core lies along the chord and k is undetermined.
  if (core.size() < MIN_CORE_POINTS || !(aa > 1e-8)) return std::nullopt;
  const double k = ab / aa;
  const Point2 center{origin.x + chord.x / 2.0 + k * normal.x,
                      origin.y + chord.y / 2.0 + k * normal.y};
  const double radius = std::hypot(origin.x - center.x, origin.y - center.y);
  double residual = 0.0;
  for (const Point2& q : core) {
    const double r = std::hypot(q.x + origin.x - center.x, q.y + origin.y - center.y);
    residual = std::max(residual, std::fabs(r - radius));
  }
  if (radius > MIN_RADIUS_WIDTHS * width && residual < MAX_RESIDUAL &&
      radius < MAX_RADIUS_WIDTHS * width) {
    return Circle{center, radius};
  }
  return std::nullopt;
}

}  // namespace

std::string_view to_string(ExtensionMethod method) {
  switch (method) {
    case ExtensionMethod::BoundaryAnchoredArc:
      return "boundary_anchored_arc";
    case ExtensionMethod::BoundaryMidpointExtension:
      return "boundary_midpoint_extension";
  }
  return "boundary_midpoint_extension";
}

CapExtension extend_to_cap(const std::vector<Point2>& points, int end, Point2 mid, double width) {
  std::vector<Point2> p = points;
  if (end == 0) std::reverse(p.begin(), p.end());
  CapExtension out;
  if (p.empty()) {
    out.points = {mid};
    return out;
  }
  std::vector<double> remaining(p.size(), 0.0);
  for (std::size_t i = p.size() - 1; i-- > 0;) {
    remaining[i] = remaining[i + 1] + std::hypot(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y);
  }
  // The tip's remaining distance is 0, which ends the search as long as width is not negative. A
  // line shorter than 1.5 widths is taken whole.
  std::size_t anchor = 0;
  while (remaining[anchor] > ANCHOR_WIDTHS * width) ++anchor;
  if (const std::optional<Circle> arc = end_arc(p, remaining, anchor, mid, width)) {
    std::vector<double> angles;
    for (std::size_t i = anchor; i < p.size(); ++i) {
      angles.push_back(std::atan2(p[i].y - arc->center.y, p[i].x - arc->center.x));
    }
    // mid takes part in the unwrapping, so t0 to t1 stays continuous across the atan2 jump at pi.
    angles.push_back(std::atan2(mid.y - arc->center.y, mid.x - arc->center.x));
    angles = unwrapped(std::move(angles));
    const double t0 = angles.front(), t1 = angles.back();
    // A sweep of 0.5 at radius 2 is 1.0 long: 1.0 / 0.08 truncates to 12, giving 13 samples. The
    // minimum also keeps samples - 1 above zero.
    const int samples = std::max(
        MIN_ARC_POINTS, static_cast<int>(std::fabs(t1 - t0) * arc->radius / ARC_SPACING) + 1);
    const Point2 origin = p[anchor];
    p.resize(anchor);
    for (int i = 0; i < samples; ++i) {
      const double a = t0 + (t1 - t0) * static_cast<double>(i) / (samples - 1);
      p.push_back(
          {arc->center.x + arc->radius * std::cos(a), arc->center.y + arc->radius * std::sin(a)});
    }
    // Both ends are set exactly, since the cosine and sine only come near them.
    p[anchor] = origin;
    p.back() = mid;
    out.method = ExtensionMethod::BoundaryAnchoredArc;
  } else {
    p.push_back(mid);
    out.method = ExtensionMethod::BoundaryMidpointExtension;
  }
  if (end == 0) std::reverse(p.begin(), p.end());
  out.points = std::move(p);
  return out;
}

}  // namespace brilled
