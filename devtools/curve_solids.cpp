// Curved stroke solids as unions of per-segment tents, and the self-crossing test of a
// stroke's width strip.

#include <cmath>

#include "devtools/brill_v2.hpp"
#include "platform/errors.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled {

namespace {

constexpr double CLOSING_REPEAT = 1e-8;  // a closed stroke's last point this near its first

}  // namespace

std::vector<Segment2> curve_segments(const Stroke& stroke) {
  std::vector<Point2> p = stroke.points;
  if (stroke.closed && p.size() >= 2 &&
      std::hypot(p.back().x - p.front().x, p.back().y - p.front().y) < CLOSING_REPEAT) {
    p.pop_back();
  }
  std::vector<Segment2> segments;
  const std::size_t m = p.size();
  if (stroke.closed) {
    for (std::size_t i = 0; i < m; ++i) segments.push_back({p[i], p[(i + 1) % m]});
  } else {
    for (std::size_t i = 0; i + 1 < m; ++i) segments.push_back({p[i], p[i + 1]});
  }
  return segments;
}

Solid curve_solid(const Stroke& stroke) {
  const double width = stroke.width();
  std::vector<Solid> parts;
  for (const Segment2& s : curve_segments(stroke)) {
    const Solid part = line_solid(s[0], s[1], width);
    if (!part.is_empty()) parts.push_back(part);
  }
  return Solid::batch_union(parts);
}

bool strip_self_intersects(const Stroke& stroke) {
  if (stroke.closed) return true;
  const std::vector<Point2>& p = stroke.points;
  const std::size_t m = p.size();
  if (m < 2) {
    throw ValueError("The strip test needs a stroke of at least two points, not " +
                     std::to_string(m) + ".");
  }
  const double half = stroke.width() / 2.0;
  std::vector<Point2> left(m), right(m);
  for (std::size_t i = 0; i < m; ++i) {
    Point2 t;
    if (i == 0) {
      t = {p[1].x - p[0].x, p[1].y - p[0].y};
    } else if (i + 1 == m) {
      t = {p[m - 1].x - p[m - 2].x, p[m - 1].y - p[m - 2].y};
    } else {
      t = {(p[i + 1].x - p[i - 1].x) / 2.0, (p[i + 1].y - p[i - 1].y) / 2.0};
    }
    const double len = std::max(std::hypot(t.x, t.y), 1e-12);
    const Point2 n{-t.y / len, t.x / len};
    left[i] = {p[i].x + n.x * half, p[i].y + n.y * half};
    right[i] = {p[i].x - n.x * half, p[i].y - n.y * half};
  }
  Ring ring = left;
  ring.insert(ring.end(), right.rbegin(), right.rend());
  return !is_valid(polygon(ring));
}

}  // namespace brilled
