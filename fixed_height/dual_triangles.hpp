#pragma once
// The triangulation both dual roofs stand on: the platform's constrained triangulation of the
// oriented outline, corners numbered by exact coordinates in the order the triangles use them.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"

namespace brilled::fixed_height_detail {

inline Edge edge_key(std::int32_t a, std::int32_t b) {
  return a < b ? Edge{a, b} : Edge{b, a};
}

struct EdgeHash {
  std::size_t operator()(const Edge& e) const {
    return std::hash<std::uint64_t>()(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e[0])) << 32) |
        static_cast<std::uint32_t>(e[1]));
  }
};

struct OutlineTriangles {
  std::vector<Point2> points;  // each distinct corner once, in order of first use
  std::vector<Tri> triangles;  // triangulator order, each counter-clockwise
  // Each distinct triangle side with the number of triangles that have it, in order of first
  // use; two for an interior edge, one on the outline.
  std::vector<std::pair<Edge, std::int32_t>> edge_faces;
  // Per triangle, the entry of edge_faces of its sides (first-second, second-third, third-first).
  std::vector<std::array<std::int32_t, 3>> side_edges;
};

OutlineTriangles outline_triangles(const Polygon& oriented);

// (w1 P1 + w2 P2 + w3 P3) / (w1 + w2 + w3), each weight the length of the opposite side.
Point2 incentre(Point2 p1, Point2 p2, Point2 p3);

}  // namespace brilled::fixed_height_detail
