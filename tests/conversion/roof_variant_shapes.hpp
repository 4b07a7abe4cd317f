#pragma once
// Small outlines and body checks shared by the roof variant tests.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/polygons.hpp"
#include "platform/solid.hpp"
#include "support/meshes.hpp"

namespace brilled::test {

// Height of the model's floor under the features.
inline constexpr double BASE_Z = 3.0;

inline Geometry rect(double x0, double y0, double x1, double y1) {
  return polygon(Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

inline Ring circle(double r, int n, bool clockwise = false) {
  Ring ring;
  for (int i = 0; i < n; ++i) {
    const double a = (clockwise ? -1.0 : 1.0) * 2.0 * std::numbers::pi * i / n;
    ring.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return ring;
}

inline ::testing::AssertionResult closed_body(const Solid& s) {
  const Mesh m = s.to_mesh();
  if (m.faces.empty()) return ::testing::AssertionFailure() << "empty solid";
  return valid_solid(m);
}

}  // namespace brilled::test
