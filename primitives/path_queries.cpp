// Projection onto centre paths and the meeting points of two of them.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "primitives/curve_profiles.hpp"
#include "primitives/junction_continuity.hpp"
#include "primitives/plane_vectors.hpp"

namespace brilled {
namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
// For unit directions the determinant is the sine of the angle between the lines, so pairs closer
// than about 8.6 degrees give no meeting point.
constexpr double PARALLEL = 0.15;
constexpr double SAME_CENTRE = 1e-8;
constexpr double MISS = -1e-8;
constexpr double SAMPLE_STEP = 0.03;
constexpr int MIN_ARC_SAMPLES = 24;

using namespace plane_vectors;

Point2 along(Point2 a, Point2 d, double t) {
  return {a.x + t * d.x, a.y + t * d.y};
}

// Treats both lines as endless; intersections applies the limits afterwards. Only the parameter on
// a is solved, as it already fixes the point.
std::vector<Point2> line_line(const PathModel& a, const PathModel& b) {
  // Columns a.direction and -b.direction; Cramer's rule on the 2 x 2 system.
  const Point2 u = a.direction, v{-b.direction.x, -b.direction.y};
  const double det = u.x * v.y - v.x * u.y;
  if (std::fabs(det) < PARALLEL) return {};
  const Point2 r = sub(b.start, a.start);
  const double ta = (r.x * v.y - v.x * r.y) / det;
  return {along(a.start, a.direction, ta)};
}

// Walks from the centre of a towards b, then sideways to both sides. With radii 5 and 5 and
// centres 6 apart, forward is 3 and offset is 4.
std::vector<Point2> circle_circle(const PathModel& a, const PathModel& b) {
  const Point2 delta = sub(b.center, a.center);
  const double d = std::hypot(delta.x, delta.y);
  const double ra = a.radius, rb = b.radius;
  // Rejects centres that practically coincide, which would make the division by d unstable, then
  // circles too far apart and circles lying one inside the other.
  if (d < SAME_CENTRE || d > ra + rb || d < std::fabs(ra - rb)) return {};
  const double forward = (ra * ra - rb * rb + d * d) / (2.0 * d);
  const double offset = std::sqrt(std::max(0.0, ra * ra - forward * forward));
  const Point2 u{delta.x / d, delta.y / d}, n{-u.y, u.x};
  const Point2 mid = along(a.center, u, forward);
  return {along(mid, n, -offset), along(mid, n, offset)};
}

// The circle comes first and the line second. The formula relies on a unit direction, which leaves
// no leading coefficient in the quadratic.
std::vector<Point2> line_circle(const PathModel& c, const PathModel& l) {
  const Point2 delta = sub(l.start, c.center);
  const double forward = dot(delta, l.direction);
  const double disc = forward * forward - dot(delta, delta) + c.radius * c.radius;
  // A slightly negative value is taken as a tangent, and the clamp below then gives the same point
  // twice.
  if (disc < MISS) return {};
  const double root = std::sqrt(std::max(0.0, disc));
  return {along(l.start, l.direction, -forward - root),
          along(l.start, l.direction, -forward + root)};
}

std::vector<Point2> sampled_meetings(const PathModel& a, const PathModel& b) {
  const Geometry meet = intersection(sampled_path(a), sampled_path(b));
  std::vector<Point2> out;
  for (const Geometry& part : members(meet)) {
    // Stretches where the paths overlap are not points and yield no meeting.
    if (part.type() == GeometryType::Point && !part.is_empty()) out.push_back(point_xy(part));
  }
  return out;
}

}  // namespace

// Returns the nearest path point with its parameter: distance from the start for a line, angle
// about the centre for a circle. A line is not clamped to its ends, so in_domain can judge how far
// past them the point lies.
std::pair<Point2, double> project(const PathModel& m, Point2 p) {
  if (m.type == PathType::Line) {
    const double t = dot(sub(p, m.start), m.direction);
    return {along(m.start, m.direction, t), t};
  }
  if (m.profile) {
    const Geometry& line = profile_geometry(m);
    const Point2 q = interpolate(line, line_locate_point(line, p));
    return {q, std::atan2(q.y - m.center.y, q.x - m.center.x)};
  }
  const double t = std::atan2(p.y - m.center.y, p.x - m.center.x);
  return {along(m.center, {std::cos(t), std::sin(t)}, m.radius), t};
}

Geometry sampled_path(const PathModel& m) {
  if (m.type == PathType::Line) {
    const double reach = 2.0 * m.half_width;
    // The extra length at both ends equals the padding used in intersections, so a meeting just
    // past an end is still found.
    return line_string({along(m.start, m.direction, -reach), along(m.end, m.direction, reach)});
  }
  const std::vector<AngleSpan> spans =
      m.has_spans() ? *m.spans : std::vector<AngleSpan>{{0.0, TWO_PI}};
  std::vector<Geometry> arcs;
  for (const AngleSpan& s : spans) {
    // The sample count follows the arc length: one radian at radius 1 gives 33 + 1 = 34 points,
    // and short spans get at least 24. That minimum also keeps n - 1 above zero.
    const int n = std::max(
        MIN_ARC_SAMPLES, static_cast<int>(std::trunc((s[1] - s[0]) * m.radius / SAMPLE_STEP)) + 1);
    std::vector<Point2> pts(n);
    for (int k = 0; k < n; ++k) {
      // The last sample uses the span end itself, free of rounding from the interpolation.
      const double angle = k == n - 1 ? s[1] : s[0] + (s[1] - s[0]) * k / (n - 1);
      pts[k] = profile_point(m, angle);
    }
    arcs.push_back(line_string(pts));
  }
  return unary_union(arcs);
}

// A profile has no closed formula, so one on either side sends the pair to the sampled paths. Each
// candidate must then lie in both domains, padded by two half-widths.
std::vector<Point2> intersections(const PathModel& a, const PathModel& b) {
  std::vector<Point2> candidates;
  if (a.profile || b.profile) {
    candidates = sampled_meetings(a, b);
  } else if (a.type == PathType::Line && b.type == PathType::Line) {
    candidates = line_line(a, b);
  } else if (a.type == PathType::Circle && b.type == PathType::Circle) {
    candidates = circle_circle(a, b);
  } else if (a.type == PathType::Circle) {
    candidates = line_circle(a, b);
  } else {
    candidates = line_circle(b, a);
  }
  std::vector<Point2> out;
  for (Point2 p : candidates) {
    if (in_domain(a, project(a, p).second, 2.0 * a.half_width) &&
        in_domain(b, project(b, p).second, 2.0 * b.half_width)) {
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace brilled
