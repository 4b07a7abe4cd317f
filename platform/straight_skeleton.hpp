#pragma once
// The interior straight skeleton of a polygon with holes, computed by CGAL and handed out as
// plain records: nodes with their offset time, arcs between node indices, and one face per
// input edge. No CGAL type crosses this header.

#include <vector>

#include "platform/rings.hpp"

namespace brilled {

// One skeleton node: a polygon vertex (time 0, `contour` true) or a meeting point of the
// shrinking wavefront at offset distance `time` (model units).
struct StraightSkeletonNode {
  double x = 0.0;
  double y = 0.0;
  double time = 0.0;
  bool contour = false;
};

// One skeleton arc between two node indices, each arc listed once.
struct StraightSkeletonArc {
  int from = 0;
  int to = 0;
};

// The region swept by one input edge: node indices counter-clockwise, starting with the edge's
// start and end vertex, the first index not repeated at the end.
struct StraightSkeletonFace {
  int edge = 0;  // index of the input edge: exterior edges first, then each hole's in order
  std::vector<int> nodes;
};

struct StraightSkeletonGraph {
  std::vector<StraightSkeletonNode> nodes;  // the polygon's vertices first, in input edge order
  std::vector<StraightSkeletonArc> arcs;
  std::vector<StraightSkeletonFace> faces;  // in input edge order
};

// Interior straight skeleton of `polygon` (exterior counter-clockwise, holes clockwise, no
// repeated closing point, no repeated vertex). Input edge k of ring r runs from point k to point
// k + 1 of that ring; edges are numbered over the exterior first, then the holes in order.
// Raises ValueError for a ring with fewer than 3 points, a wrongly oriented or non-simple ring,
// and RuntimeError when the library fails (its exceptions included), builds no skeleton, or
// leaves a face that does not start on an input edge.
StraightSkeletonGraph interior_straight_skeleton(const PolygonRings& polygon);

}  // namespace brilled
