/*
 * Checks the interior straight skeleton of a rectangle, of a square with a square hole, and of
 * four inputs that must be refused. Face areas come from a shoelace sum over node indices, so the
 * tests can demand that the faces together cover the polygon exactly. Numbering is pinned as well:
 * contour nodes come first in input order, and a face starts with the two ends of its contour
 * edge.
 */
#include "platform/straight_skeleton.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/errors.hpp"

namespace brilled {
namespace {

double face_area(const StraightSkeletonGraph& graph, const StraightSkeletonFace& face) {
  double twice = 0.0;
  for (std::size_t i = 0; i < face.nodes.size(); ++i) {
    const auto& a = graph.nodes[face.nodes[i]];
    const auto& b = graph.nodes[face.nodes[(i + 1) % face.nodes.size()]];
    twice += a.x * b.y - a.y * b.x;
  }
  return twice / 2.0;
}

TEST(StraightSkeletonFacade, RectangleHasTwoRidgeNodesAndFourFaces) {
  PolygonRings rect{{{0, 0}, {4, 0}, {4, 2}, {0, 2}}, {}};
  const StraightSkeletonGraph graph = interior_straight_skeleton(rect);
  ASSERT_EQ(graph.nodes.size(), 6u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(graph.nodes[k].contour);
    EXPECT_EQ(graph.nodes[k].time, 0.0);
  }
  for (int k = 4; k < 6; ++k) {
    EXPECT_FALSE(graph.nodes[k].contour);
    // The long sides meet halfway across the short side, 2 / 2 = 1, so the ridge runs from x = 1
    // to x = 3.
    EXPECT_NEAR(graph.nodes[k].time, 1.0, 1e-12);
    EXPECT_NEAR(graph.nodes[k].y, 1.0, 1e-12);
  }
  // Four arcs lead from the corners to the ridge nodes and the fifth is the ridge itself.
  EXPECT_EQ(graph.arcs.size(), 5u);
  ASSERT_EQ(graph.faces.size(), 4u);
  double area = 0.0;
  for (std::size_t k = 0; k < 4; ++k) {
    const StraightSkeletonFace& face = graph.faces[k];
    EXPECT_EQ(face.edge, static_cast<int>(k));
    ASSERT_GE(face.nodes.size(), 3u);
    EXPECT_EQ(face.nodes[0], static_cast<int>(k));
    EXPECT_EQ(face.nodes[1], static_cast<int>((k + 1) % 4));
    EXPECT_GT(face_area(graph, face), 0.0);
    area += face_area(graph, face);
  }
  // Two end triangles of area 1 and two trapezoids of area 3 make 8.
  EXPECT_NEAR(area, 8.0, 1e-12);
}

TEST(StraightSkeletonFacade, SquareWithHoleNumbersHoleEdgesAfterExterior) {
  PolygonRings ring{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{3, 3}, {3, 7}, {7, 7}, {7, 3}}}};
  const StraightSkeletonGraph graph = interior_straight_skeleton(ring);
  ASSERT_EQ(graph.faces.size(), 8u);
  double area = 0.0;
  for (const auto& face : graph.faces) area += face_area(graph, face);
  EXPECT_NEAR(area, 100.0 - 16.0, 1e-9);
  // Exterior edges take faces 0 to 3, so face 4 belongs to the first hole edge.
  EXPECT_EQ(graph.faces[4].nodes[0], 4);
  EXPECT_EQ(graph.faces[4].nodes[1], 5);
  // The band is 3 wide, so opposite fronts meet at 1.5 at the latest.
  for (const auto& node : graph.nodes) EXPECT_LE(node.time, 1.5 + 1e-9);
}

TEST(StraightSkeletonFacade, RefusesBadRings) {
  // In turn: two vertices only, a clockwise exterior, an exterior that crosses itself at (1, 1),
  // and a counter-clockwise hole.
  EXPECT_THROW(interior_straight_skeleton({{{0, 0}, {1, 0}}, {}}), ValueError);
  EXPECT_THROW(interior_straight_skeleton({{{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {}}), ValueError);
  EXPECT_THROW(interior_straight_skeleton({{{0, 0}, {2, 2}, {2, 0}, {0, 2}}, {}}), ValueError);
  EXPECT_THROW(
      interior_straight_skeleton({{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{{1, 1}, {2, 1}, {2, 2}}}}),
      ValueError);
}

}  // namespace
}  // namespace brilled
