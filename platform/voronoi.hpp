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
  // The points were joggled (each coordinate moved by at most this much, model units) to
  // build the diagram; 0 when it was built on the points as given.
  double joggle = 0.0;
};

struct VoronoiOptions {
  // Joggle the points from the first build on. Points known to lie four or more on a circle
  // (straight sides sampled alike) need it: Qhull merges the facets of such points, which
  // costs far more than the generic case and can end in a precision error.
  bool joggle = false;
  // The largest joggle accepted (model units); 0: 1e-8 of the points' extent. Qhull grows its
  // joggle tenfold on each precision error, which long thin clusters of points can need.
  double max_joggle = 0.0;
};

// Repeated points are taken once: ridges name the first of equal points. A build that ends in
// a Qhull precision error is tried once more on joggled points. A joggled diagram is checked
// against the points as given: a joggle no larger than `max_joggle`, every vertex within 8
// joggles (plus 1e-9 of its clearance) of equidistant from the generators of its ridges, and no
// generator of a neighbouring vertex nearer to it than those by more.
// Three distinct points give their circle's centre and three ridges to infinity.
// RuntimeError "Voronoi diagram of N points failed: <first line of Qhull's message>" on
// degenerate input (fewer than 3 points, all collinear, ...), a second precision error, or a
// joggled diagram that fails its check.
VoronoiDiagram voronoi(const std::vector<Point2>& points, const VoronoiOptions& options = {});

}  // namespace brilled
