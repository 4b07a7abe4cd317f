#pragma once
// The stroke record: a traced centre line with its half widths between two graph nodes. The raster
// tracer of the developer tools makes strokes; the roof hierarchy ramps them into each other.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "platform/rings.hpp"

namespace brilled {

class Stroke {
 public:
  int component = 0;           // index of the outline component it was traced in
  std::vector<Point2> points;  // centre line from start node to end node, model units
  std::vector<double> radii;   // half width at each traced pixel (not at each point)
  int start_node = 0;          // node id at points.front()
  int end_node = 0;            // node id at points.back(); start_node for a loop
  bool closed = false;         // a loop without ends: the last point does not repeat the first
  int rank = 0;                // 1 for the widest stroke once ranked, 0 before

  // Summed segment lengths in stored order, no closing segment (0 for a single point).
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

  // Ridge height of the stroke's 45-degree tent above its base.
  double height() const { return width() / 2.0; }
};

}  // namespace brilled
