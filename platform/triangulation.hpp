#pragma once
// Constrained triangulation of planar straight-line graphs: vertices, constraint segments and
// hole points in, triangles out in the input's vertex numbering. Like a PSLG triangulator run
// with "pYQ": every segment is an edge of the result, no Steiner point is added (the only
// new vertices are the crossings of segments that cross), the triangles outside the
// segment-bounded region and those reachable from a hole point without crossing a segment
// are removed.
//
// Errors: invalid input (a segment naming a missing vertex, a non-finite coordinate, an
// attribute list of the wrong length) raises `ValueError`; a failure of the triangulation
// library raises `RuntimeError` naming the operation.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/rings.hpp"

namespace brilled {

struct PlanarGraph {
  std::vector<Point2> vertices;                       // n points, model units
  std::vector<std::array<std::int32_t, 2>> segments;  // constraint edges as vertex index pairs
  std::vector<double> vertex_attributes;              // empty, or one value per vertex
  std::vector<Point2> holes;                          // one point inside each hole
};

struct PlanarTriangulation {
  // The input vertices first, in input order and unchanged (duplicates included, though only
  // the first of equal points is used by triangles), then the crossings of segments that
  // crossed, in the library's order.
  std::vector<Point2> vertices;
  // Counter-clockwise vertex index triples.
  std::vector<std::array<std::int32_t, 3>> triangles;
  // One per returned vertex when attributes were given (crossings interpolate linearly along
  // their segment), else empty.
  std::vector<double> vertex_attributes;
};

PlanarTriangulation triangulate_planar_graph(const PlanarGraph& graph);

// The triangulation of a polygon with holes: its rings are the segments (exterior then holes,
// vertices numbered in that order, closing points not repeated), and the triangles are those
// inside the exterior and outside every hole (by nesting depth, so no hole points are needed
// and ring windings do not matter).
PlanarTriangulation triangulate_polygon(const PolygonRings& polygon);

}  // namespace brilled
