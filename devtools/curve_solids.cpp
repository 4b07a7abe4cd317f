// Curved stroke solids as unions of per-segment tents, and the self-crossing test of a
// stroke's width strip.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "devtools/brill_v2.hpp"
#include "platform/errors.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled {

namespace {

constexpr double CLOSING_REPEAT = 1e-8;  // a closed stroke's last point this near its first

// Bits of a tent's lattice below the binary exponent of its largest coordinate, and of its step
// along the segment below one.
constexpr int TENT_GRID_BITS = 30;
constexpr int TENT_STEP_BITS = 22;

double on_grid(double x, double grid) {
  return std::nearbyint(x / grid) * grid;
}

// The hipped tent of one segment, as `line_solid` builds it, with its corners on a lattice so
// that each slope's four corners lie exactly in one plane. Built from rounded corners, a slope
// folds across its diagonal by an ulp, and the union of a few hundred overlapping tents keeps
// every fold cut by every neighbour: it grows with the square of the tents and rounds badly.
// With D = b - a on a grid of 2^-30 of the coordinates' scale and a step t ~ h / |D| with 22
// bits after the point, each corner a - tD ± t·perp(D), b + tD ± t·perp(D) is a double worked
// out without rounding, and the eaves run exactly along D. The corners move by at most
// 2^-30 of the coordinates' scale plus 2^-23 of |D|, well below what a float32 file keeps.
Solid flat_tent(Point2 a, Point2 b, double width) {
  if (std::hypot(b.x - a.x, b.y - a.y) < 1e-7) return Solid();
  const double h = width / 2.0;
  int exponent = 0;
  std::frexp(std::max({std::abs(a.x), std::abs(a.y), std::abs(b.x), std::abs(b.y)}) + 2.0 * h,
             &exponent);
  const double grid = std::ldexp(1.0, exponent - TENT_GRID_BITS);
  a = {on_grid(a.x, grid), on_grid(a.y, grid)};
  b = {on_grid(b.x, grid), on_grid(b.y, grid)};
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::hypot(dx, dy);
  if (len == 0.0) return Solid();
  const double t = on_grid(h / len, std::ldexp(1.0, -TENT_STEP_BITS));
  const Point2 along{t * dx, t * dy}, across{-t * dy, t * dx};
  const Point2 e0{a.x - along.x, a.y - along.y}, e1{b.x + along.x, b.y + along.y};
  const std::array<Point2, 4> corners{
      Point2{e0.x - across.x, e0.y - across.y}, Point2{e0.x + across.x, e0.y + across.y},
      Point2{e1.x + across.x, e1.y + across.y}, Point2{e1.x - across.x, e1.y - across.y}};
  return tent_hull(corners, a, b, h);
}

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
    const Solid part = flat_tent(s[0], s[1], width);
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
