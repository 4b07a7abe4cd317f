// The kernel's outline clean-up: very short edges vanish into the meeting point of their
// neighbours, within a checked distance of the source boundary.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/errors.hpp"
#include "roofs/brill_roof_hierarchy.hpp"
#include "roofs/brilled_kernel.hpp"

namespace brilled {

Ring clean_outline_ring(const Ring& ring) {
  Ring p = ring;
  const std::size_t passes = p.size();
  for (std::size_t pass = 0; pass < passes; ++pass) {
    const std::size_t n = p.size();
    if (n <= 3) break;
    std::vector<double> lengths(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Point2 a = p[i], b = p[(i + 1) % n];
      lengths[i] = std::hypot(b.x - a.x, b.y - a.y);
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return lengths[a] < lengths[b]; });
    bool changed = false;
    for (std::size_t i : order) {
      if (lengths[i] > 0.01) break;
      const std::size_t k = (i + 1) % n, previous = (i + n - 1) % n, following = (i + 2) % n;
      if (std::min(lengths[previous], lengths[k]) < 5.0 * lengths[i]) continue;
      const Point2 a{p[i].x - p[previous].x, p[i].y - p[previous].y};
      const Point2 b{p[following].x - p[k].x, p[following].y - p[k].y};
      const double la = std::hypot(a.x, a.y), lb = std::hypot(b.x, b.y);
      const double c = a.x * b.y - a.y * b.x;
      if (std::abs(c) <= 1e-08 * la * lb) continue;
      // p[i] + t a = p[k] + s b, solved for t with columns a and -b.
      const double det = -a.x * b.y + b.x * a.y;
      if (det == 0.0) continue;
      const Point2 d{p[k].x - p[i].x, p[k].y - p[i].y};
      const double t = (-d.x * b.y + b.x * d.y) / det;
      const Point2 meet{p[i].x + t * a.x, p[i].y + t * a.y};
      if (std::hypot(meet.x - p[i].x, meet.y - p[i].y) > 0.011 ||
          std::hypot(meet.x - p[k].x, meet.y - p[k].y) > 0.011) {
        continue;
      }
      p[i] = meet;
      p.erase(p.begin() + static_cast<std::ptrdiff_t>(k));
      changed = true;
      break;
    }
    if (!changed) break;
  }
  return p;
}

Polygon clean_outline(const Polygon& poly) {
  const PolygonRings rings = polygon_rings(poly);
  Polygon candidate = poly;
  try {
    std::vector<Ring> holes;
    for (const Ring& h : rings.holes) holes.push_back(clean_outline_ring(h));
    const Polygon cleaned = polygon(clean_outline_ring(rings.exterior), holes);
    if (is_valid(cleaned) && hausdorff_distance(boundary(poly), boundary(cleaned)) <= 0.011) {
      candidate = cleaned;
    }
  } catch (const ValueError&) {
    // A ring that fell below three points cannot be built: the input goes on unchanged.
  }
  try {
    return topology_preserving_simplify(clean_boundary(candidate), 0.003);
  } catch (const RuntimeError&) {
    return topology_preserving_simplify(candidate, 0.003);
  }
}

}  // namespace brilled
