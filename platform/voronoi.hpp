#pragma once
// Voronoi diagram of 2-D points (Qhull): vertices, and per ridge the two vertex indices it
// joins (-1 for a vertex at infinity) and the two input points whose bisector it lies on.

#include <array>
#include <vector>

#include "platform/rings.hpp"

namespace brilled {

struct VoronoiDiagram {
  std::vector<Point2> vertices;
  std::vector<std::array<int, 2>> ridge_vertices;    // smaller index first; -1: infinity
  std::vector<std::array<int, 2>> ridge_generators;  // indices into the input points
};

// RuntimeError "Voronoi diagram of N points failed: <first line of Qhull's message>" on
// degenerate input (fewer than 4 points, all collinear, ...).
VoronoiDiagram voronoi(const std::vector<Point2>& points);

}  // namespace brilled
