#pragma once
// Circular outlines made by code: points along an arc and annuli with n-gon walls.

#include <cmath>
#include <numbers>

#include "platform/polygons.hpp"

namespace brilled::test {

// steps + 1 points on the circle of radius r about c, from angle a0 to a1 (both included).
inline Ring arc_points(Point2 c, double r, double a0, double a1, int steps) {
  Ring out;
  for (int i = 0; i <= steps; ++i) {
    const double t = a0 + (a1 - a0) * i / steps;
    out.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
  return out;
}

// Annulus ri..ro about c with n-gon walls.
inline Geometry annulus(Point2 c, double ri, double ro, int n = 256) {
  constexpr double PI = std::numbers::pi;
  Ring outer = arc_points(c, ro, 0, 2 * PI, n), inner = arc_points(c, ri, 2 * PI, 0, n);
  outer.pop_back();
  inner.pop_back();
  return polygon(outer, {inner});
}

}  // namespace brilled::test
