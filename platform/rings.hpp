#pragma once
// Plain rings: the form in which 2-D outlines cross between the facades (polygons, solids,
// triangulation) without any library type.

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

}  // namespace brilled
