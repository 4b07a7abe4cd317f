#pragma once
// Angle helpers shared by the arc and path-model code.

#include <cmath>
#include <numbers>

namespace brilled {

inline constexpr double TWO_PI = 2.0 * std::numbers::pi;

// Floor modulo, as in [0, 2 pi) but a tiny negative angle rounds up to 2 pi itself.
inline double wrap_angle(double angle) {
  double m = std::fmod(angle, TWO_PI);
  if (m < 0.0) m += TWO_PI;
  return m;
}

}  // namespace brilled
