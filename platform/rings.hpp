#pragma once
// Plain rings: the form in which 2-D outlines cross between the facades (polygons, solids,
// triangulation) without any library type.

#include <cstddef>
#include <vector>

namespace brilled {

struct Point2 {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point2&, const Point2&) = default;
};

// A closed ring of points; the first point is not repeated at the end.
using Ring = std::vector<Point2>;

// A polygon with holes as plain rings: exterior counter-clockwise, holes clockwise when
// oriented.
struct PolygonRings {
  Ring exterior;
  std::vector<Ring> holes;
};

// The ring's area by the shoelace sum: positive when counter-clockwise.
inline double ring_signed_area(const Ring& ring) {
  double twice = 0.0;
  for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
    const Point2& a = ring[i];
    const Point2& b = ring[(i + 1) % n];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2.0;
}

// Whether `p` lies inside the ring by the even-odd crossing rule (points on the boundary may
// fall either way).
inline bool ring_contains_point(const Ring& ring, const Point2& p) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const Point2& a = ring[i];
    const Point2& b = ring[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      in = !in;
    }
  }
  return in;
}

}  // namespace brilled
