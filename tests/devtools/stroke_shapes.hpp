#pragma once
// Small stroke outlines worked out by hand: a bar, an L and a T of strokes 1.08 wide (24
// raster cells), and an annulus.

#include <cmath>
#include <numbers>

#include "platform/polygons.hpp"

namespace brilled::test {

inline Polygon bar_outline() {
  return polygon(Ring{{0, 0}, {3, 0}, {3, 1.08}, {0, 1.08}});
}

inline Polygon l_outline() {
  return polygon(Ring{{0, 0}, {3, 0}, {3, 1.08}, {1.08, 1.08}, {1.08, 3}, {0, 3}});
}

inline Polygon t_outline() {
  return polygon(
      Ring{{0, 1.95}, {1.95, 1.95}, {1.95, 0}, {3, 0}, {3, 1.95}, {4.95, 1.95}, {4.95, 3}, {0, 3}});
}

// Radii 1 and 2 about the origin, 256-gons.
inline Polygon annulus_outline() {
  Ring outer, inner;
  for (int k = 0; k < 256; ++k) {
    const double a = 2 * std::numbers::pi * k / 256;
    outer.push_back({2 * std::cos(a), 2 * std::sin(a)});
    inner.push_back({std::cos(a), std::sin(a)});
  }
  return polygon(outer, {inner});
}

}  // namespace brilled::test
