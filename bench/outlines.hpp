#pragma once
// Outlines the benchmarks build by code: reproducible star-shaped polygons with a small hole
// near the centre, and combs of strokes.

#include <cmath>
#include <numbers>
#include <random>

#include "platform/polygons.hpp"

namespace brilled::bench {

// A wavy outline of `n` vertices (eight to twenty-four lobes) with a little noise, so every
// size has reflex stretches and no spike shorter than the skeleton's time tolerance, and a
// clockwise octagonal hole. The same `n` gives the same polygon.
inline PolygonRings wavy_star(int n) {
  std::mt19937_64 rng(0xbe7c0000u + static_cast<unsigned>(n));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  PolygonRings polygon;
  const double step = 2.0 * std::numbers::pi / n;
  const int lobes = 8 + static_cast<int>(16 * unit(rng));
  const double phase = 2.0 * std::numbers::pi * unit(rng);
  for (int k = 0; k < n; ++k) {
    const double angle = step * (k + 0.4 + 0.2 * unit(rng));
    const double r = 50.0 * (0.85 + 0.1 * std::sin(lobes * angle + phase)) + 0.02 * unit(rng);
    polygon.exterior.push_back({r * std::cos(angle), r * std::sin(angle)});
  }
  polygon.holes.assign(1, {});
  for (int k = 7; k >= 0; --k) {
    const double angle = 2.0 * std::numbers::pi * (k + 0.5 * unit(rng)) / 8.0;
    polygon.holes[0].push_back({3.0 + 5.0 * std::cos(angle), -2.0 + 5.0 * std::sin(angle)});
  }
  return polygon;
}

// A spine of width 1 along y = 0 with `teeth` teeth of width 0.6 and length 3 above it.
inline Geometry comb(int teeth) {
  Ring ring{{0, -1}, {2.0 * teeth + 1, -1}, {2.0 * teeth + 1, 0}};
  for (int k = teeth - 1; k >= 0; --k) {
    const double x = 2.0 * k + 1;
    ring.push_back({x + 0.6, 0});
    ring.push_back({x + 0.6, 3});
    ring.push_back({x, 3});
    ring.push_back({x, 0});
  }
  ring.push_back({0, 0});
  return polygon(ring);
}

}  // namespace brilled::bench
