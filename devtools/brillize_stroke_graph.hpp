#pragma once
// The stroke record of the raster stroke tracer: one traced centre line of a stroke network
// with its half widths. Header-only; the tracer itself lives beside it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "platform/rings.hpp"

namespace brilled {

class Stroke {
 public:
  int component = 0;
  std::vector<Point2> points;  // centre-line points in order, model units
  std::vector<double> radii;   // half width at each point
  int start_node = 0;          // node id at points.front()
  int end_node = 0;            // node id at points.back()
  bool closed = false;
  int rank = 0;

  // Summed segment lengths (0 for a single point).
  double length() const {
    double total = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) {
      total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    }
    return total;
  }

  // Twice the median radius; with more than four radii the lowest tenth and the highest fifth
  // are dropped first, so that end caps and blobs at joins do not count. NaN without radii.
  double width() const {
    std::vector<double> r = radii;
    if (r.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(r.begin(), r.end());
    const std::size_t n = r.size();
    std::size_t lo = 0, hi = n;
    if (n > 4) {
      lo = std::max<std::size_t>(0, n / 10);
      hi = std::max<std::size_t>(1, n - n / 5);
    }
    const std::size_t m = hi - lo;
    const double median = m % 2 == 1 ? r[lo + m / 2] : (r[lo + m / 2 - 1] + r[lo + m / 2]) / 2.0;
    return 2.0 * median;
  }

  double height() const { return width() / 2.0; }
};

}  // namespace brilled
