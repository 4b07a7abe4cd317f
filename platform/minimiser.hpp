#pragma once
// Bounded scalar minimisation: Brent's method (golden-section search with parabolic steps)
// on a closed interval, for the fine position searches of the roof builders.

#include <cstdint>
#include <functional>
#include <limits>

namespace brilled {

struct BoundedOptions {
  // Absolute position tolerance: on a unimodal function the position returned lies within
  // 2/3 xatol + 2 xrtol |x| of the minimum (model units).
  double xatol = 1e-10;
  // Relative position tolerance. The machine epsilon keeps the steps one ulp or more apart
  // without swamping xatol; the usual sqrt(eps) would cap the precision near 1.5e-8 |x|.
  double xrtol = std::numeric_limits<double>::epsilon();
  // Largest number of evaluations of the function, the first included.
  std::int64_t max_evaluations = 500;
};

struct BoundedMinimum {
  double x = 0.0;                // the best position found, within [lower, upper]
  double fun = 0.0;              // the function's value there
  std::int64_t evaluations = 0;  // the number of calls of the function
  // False when the evaluation limit stopped the search or a value was not a number.
  bool converged = false;
};

// Minimises f over [lower, upper]. f is called only at points within the interval, in
// practice strictly inside it (lower == upper gives one call at that point), so a minimum at
// an end is approached to within the tolerance rather than met. ValueError when a
// bound is not finite, lower > upper, xatol is not positive, xrtol is negative or
// max_evaluations is below 1. Exceptions from f pass through unchanged.
BoundedMinimum minimize_bounded(const std::function<double(double)>& f, double lower, double upper,
                                const BoundedOptions& options = {});

}  // namespace brilled
