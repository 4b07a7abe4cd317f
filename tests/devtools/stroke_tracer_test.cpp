// Tracing outlines into stroke graphs on the raster medial axis.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "devtools/brillize_stroke_graph.hpp"
#include "stroke_shapes.hpp"
#include "support/errors.hpp"

namespace brilled {
namespace {

// Every chain stroke runs from its start node's position to its end node's, with one radius
// per traced pixel; loop nodes have no position; ids stay below the next free id.
void expect_consistent(const TraceResult& r, int offset, const std::string& name) {
  for (std::size_t i = 0; i < r.strokes.size(); ++i) {
    const Stroke& s = r.strokes[i];
    EXPECT_EQ(s.rank, 0) << name << " stroke " << i;
    EXPECT_GE(s.radii.size(), 2u) << name << " stroke " << i;
    EXPECT_GE(s.start_node, offset) << name << " stroke " << i;
    EXPECT_LT(s.end_node, r.next_node) << name << " stroke " << i;
    if (s.closed) {
      EXPECT_EQ(s.start_node, s.end_node) << name << " stroke " << i;
      EXPECT_EQ(r.nodes.count(s.start_node), 0u) << name << " stroke " << i;
      continue;
    }
    EXPECT_EQ(s.points.front(), r.nodes.at(s.start_node)) << name << " stroke " << i;
    EXPECT_EQ(s.points.back(), r.nodes.at(s.end_node)) << name << " stroke " << i;
    EXPECT_GE(s.length(), MIN_BRANCH_LENGTH - 0.05) << name << " stroke " << i;
  }
}

TEST(TraceComponent, HandWorkedOutlines) {
  const struct {
    std::string name;
    Polygon poly;
    std::size_t pixels, nodes, strokes;
  } cases[] = {
      {"bar", test::bar_outline(), 88, 6, 5},
      {"L", test::l_outline(), 140, 8, 7},
      {"T", test::t_outline(), 192, 10, 9},
  };
  for (const auto& c : cases) {
    const TraceResult r = trace_component(c.poly, 3, 0);
    EXPECT_EQ(r.skeleton_pixels, c.pixels) << c.name;
    EXPECT_EQ(r.nodes.size(), c.nodes) << c.name;
    EXPECT_EQ(r.next_node, static_cast<int>(c.nodes)) << c.name;
    ASSERT_EQ(r.strokes.size(), c.strokes) << c.name;
    for (const Stroke& s : r.strokes) EXPECT_EQ(s.component, 3) << c.name;
    expect_consistent(r, 0, c.name);
  }
}

TEST(TraceComponent, BarForksIntoCornerLeaves) {
  const TraceResult r = trace_component(test::bar_outline(), 0, 0);
  ASSERT_EQ(r.strokes.size(), 5u);
  const Stroke& middle = r.strokes[2];
  EXPECT_NEAR(middle.width(), 1.08, 1e-12);
  EXPECT_NEAR(middle.length(), 1.935, 1e-12);
  EXPECT_NEAR(middle.points.front().x, 0.54, 1e-12);
  EXPECT_NEAR(middle.points.front().y, 0.54, 1e-12);
  EXPECT_NEAR(middle.points.back().x, 2.475, 1e-12);
  EXPECT_NEAR(middle.points.back().y, 0.54, 1e-12);
  std::set<std::pair<double, double>> tips;
  for (const int i : {0, 1, 3, 4}) {
    const Stroke& leaf = r.strokes[i];
    EXPECT_NEAR(leaf.width(), 0.54, 1e-12) << i;
    EXPECT_NEAR(leaf.length(), 0.70004, 1e-5) << i;
    const int tip = leaf.start_node == middle.start_node || leaf.start_node == middle.end_node
                        ? leaf.end_node
                        : leaf.start_node;
    tips.insert(
        {std::round(r.nodes.at(tip).x * 1e9) / 1e9, std::round(r.nodes.at(tip).y * 1e9) / 1e9});
  }
  // The corner cells: centres 0.045 in from the left, bottom and top sides, 0.03 from the right.
  const std::set<std::pair<double, double>> corners{
      {0.045, 0.045}, {2.97, 0.045}, {0.045, 1.035}, {2.97, 1.035}};
  EXPECT_EQ(tips, corners);
}

TEST(TraceComponent, LSpurAndTStrokes) {
  const TraceResult l = trace_component(test::l_outline(), 0, 0);
  EXPECT_NEAR(l.strokes[0].width(), 0.63, 1e-12);
  EXPECT_NEAR(l.strokes[0].length(), 0.848528, 1e-6);
  for (const int i : {2, 4}) EXPECT_NEAR(l.strokes[i].width(), 1.08, 1e-12) << i;
  const TraceResult t = trace_component(test::t_outline(), 0, 0);
  for (const int i : {2, 5, 6}) EXPECT_NEAR(t.strokes[i].width(), 1.08, 1e-12) << i;
}

TEST(TraceComponent, AnnulusIsOneLoopWithoutANodePosition) {
  const TraceResult r = trace_component(test::annulus_outline(), 0, 7);
  ASSERT_EQ(r.strokes.size(), 1u);
  const Stroke& loop = r.strokes[0];
  EXPECT_TRUE(loop.closed);
  EXPECT_EQ(loop.start_node, 7);
  EXPECT_EQ(loop.end_node, 7);
  EXPECT_TRUE(r.nodes.empty());
  EXPECT_EQ(r.next_node, 8);
  EXPECT_EQ(loop.radii.size(), r.skeleton_pixels);
  EXPECT_NEAR(loop.width(), 1.0, 0.02);
  EXPECT_NE(loop.points.front(), loop.points.back());
}

// A raster of `rows` x `columns` cells at the origin whose set cells are `pixels` (row,
// column): a one-cell-wide path stays its own medial axis.
TraceResult trace_pixels(const std::vector<std::pair<int, int>>& pixels, int offset = 0) {
  StrokeRaster raster;
  raster.rows = 16;
  raster.columns = 16;
  std::vector<std::uint8_t> mask(256, 0);
  for (const auto& [r, c] : pixels) mask[16 * r + c] = 1;
  return trace_mask(raster, mask, 0, offset);
}

TEST(TraceMask, ChainLengthsAreMeasuredThroughCellCentres) {
  const struct {
    std::string name;
    std::vector<std::pair<int, int>> pixels;
    std::size_t strokes;
  } cases[] = {
      {"four straight steps (0.18)", {{5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}}, 1},
      {"three straight steps (0.135)", {{5, 2}, {5, 3}, {5, 4}, {5, 5}}, 0},
      {"two straight, one diagonal (0.1536)", {{5, 2}, {5, 3}, {5, 4}, {6, 5}}, 0},
      {"one straight, two diagonal (0.1723)", {{5, 2}, {5, 3}, {6, 4}, {7, 5}}, 1},
  };
  for (const auto& c : cases) {
    const TraceResult r = trace_pixels(c.pixels, 4);
    EXPECT_EQ(r.skeleton_pixels, c.pixels.size()) << c.name;
    EXPECT_EQ(r.nodes.size(), 2u) << c.name;
    EXPECT_EQ(r.next_node, 6) << c.name;
    ASSERT_EQ(r.strokes.size(), c.strokes) << c.name;
    if (c.strokes == 0) continue;
    const Stroke& s = r.strokes[0];
    EXPECT_EQ(s.radii.size(), c.pixels.size()) << c.name;
    // Nodes in row-major order: the end at the lower row, or the left one, comes first.
    EXPECT_EQ(s.start_node, 4) << c.name;
    EXPECT_EQ(s.end_node, 5) << c.name;
    EXPECT_EQ(r.nodes.at(4), (Point2{2 * GRAPH_RES, 5 * GRAPH_RES})) << c.name;
  }
}

TEST(TraceMask, LonePixelsRingsAndDroppedArms) {
  const TraceResult lone = trace_pixels({{3, 4}}, 2);
  EXPECT_TRUE(lone.strokes.empty());
  EXPECT_EQ(lone.skeleton_pixels, 1u);
  EXPECT_EQ(lone.next_node, 3);
  EXPECT_EQ(lone.nodes.at(2), (Point2{4 * GRAPH_RES, 3 * GRAPH_RES}));

  const std::vector<std::pair<int, int>> ring{{2, 4}, {3, 3}, {3, 5}, {4, 2},
                                              {4, 6}, {5, 3}, {5, 5}, {6, 4}};
  const TraceResult loop = trace_pixels(ring, 2);
  ASSERT_EQ(loop.strokes.size(), 1u);  // a ring of any length becomes a stroke
  EXPECT_TRUE(loop.strokes[0].closed);
  EXPECT_EQ(loop.strokes[0].start_node, 2);
  EXPECT_EQ(loop.strokes[0].radii.size(), 8u);
  EXPECT_TRUE(loop.nodes.empty());
  EXPECT_EQ(loop.next_node, 3);

  // A Y whose arms are all shorter than a branch keeps its four nodes and no stroke.
  const TraceResult y = trace_pixels({{3, 3}, {3, 7}, {4, 4}, {4, 6}, {5, 5}, {6, 5}, {7, 5}});
  EXPECT_TRUE(y.strokes.empty());
  EXPECT_EQ(y.nodes.size(), 4u);
  EXPECT_EQ(y.nodes.at(2), (Point2{5 * GRAPH_RES, 5 * GRAPH_RES}));

  // A ring hanging from a junction: the walk round it returns to its own node, not closed.
  std::vector<std::pair<int, int>> lollipop = ring;
  for (int r = 7; r <= 11; ++r) lollipop.push_back({r, 4});
  const TraceResult hanging = trace_pixels(lollipop);
  ASSERT_EQ(hanging.strokes.size(), 2u);
  const Stroke& round = hanging.strokes[0];
  EXPECT_FALSE(round.closed);
  EXPECT_EQ(round.start_node, round.end_node);
  EXPECT_EQ(round.radii.size(), 9u);  // the junction pixel at both ends
  EXPECT_NE(hanging.strokes[1].start_node, hanging.strokes[1].end_node);
}

TEST(TraceComponent, EmptyMaskIsNoError) {
  // A sliver from one column of cell centres (on its left side, so outside) to short of the
  // next: with the box at 0.18 the centres 4 cells in fall exactly on it.
  const TraceResult r =
      trace_component(polygon(Ring{{0.18, 0.18}, {0.2, 0.18}, {0.2, 1.18}, {0.18, 1.18}}), 0, 9);
  EXPECT_TRUE(r.strokes.empty());
  EXPECT_TRUE(r.nodes.empty());
  EXPECT_EQ(r.next_node, 9);
  EXPECT_EQ(r.skeleton_pixels, 0u);
}

TEST(TraceComponent, Refusals) {
  EXPECT_EQ(test::error_text([] { trace_component(empty_polygon(), 0, 0); }),
            "ValueError: An empty geometry has no bounds.");
  // 6676 x 6676 centres, refused before any cell is made.
  EXPECT_EQ(test::error_text([] {
              trace_component(polygon(Ring{{0, 0}, {300, 0}, {300, 300}, {0, 300}}), 0, 0);
            }),
            "RuntimeError: Stroke raster of 44568976 cells exceeds the limit of 40000000");
  const Geometry two = multi_polygon(std::vector<PolygonRings>{{Ring{{0, 0}, {1, 0}, {1, 1}}, {}},
                                                               {Ring{{3, 0}, {4, 0}, {4, 1}}, {}}});
  EXPECT_EQ(test::error_text([&] { trace_component(two, 0, 0); }),
            "ValueError: Reading an exterior ring needs a Polygon, got a MultiPolygon.");
}

}  // namespace
}  // namespace brilled
