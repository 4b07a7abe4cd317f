// The reference junction search.
#include <gtest/gtest.h>

#include <cmath>

#include "primitives/brill_v2.hpp"

namespace brilled {
namespace {

// Record 0: width 1 along +x from (0, 0) to (3, 0); record 1: a cross bar at x = 3.
std::vector<PrimitiveRecord> tee(double bar_width) {
  return {line_record({0, 0}, {3, 0}, 1.0, 3.0, {0, 3}, {1, 0}),
          line_record({3, -5}, {3, 5}, bar_width, 10.0, {-5, 5}, {0, 1})};
}

TEST(SolveJunctions, EndPullsBackUnderAWiderBar) {
  std::vector<PrimitiveRecord> r = tee(2.0);
  const PrimitiveRecord bar = r[1];
  solve_junctions(r, empty_polygon());
  EXPECT_NEAR(r[0].end.x, 2.5, 1e-9);
  EXPECT_EQ(r[0].end.y, 0.0);
  ASSERT_TRUE(r[0].end_join);
  EXPECT_EQ(r[0].end_join->kind, JoinKind::Search);
  EXPECT_EQ(r[0].end_join->parent_primitives, std::vector<int>{1});
  EXPECT_NEAR(r[0].end_join->full_cross_section_gap_mm, 0.0, 1e-9);
  EXPECT_TRUE(r[0].end_join->strictly_larger);
  EXPECT_EQ(r[0].start.x, 0.0);  // no parent reaches the start
  EXPECT_FALSE(r[0].start_join);
  EXPECT_EQ(r[1], bar);  // the narrower line is no parent of the bar
}

TEST(SolveJunctions, EquallyAndSlightlyWiderBars) {
  struct Case {
    double bar_width;
    double end_x;
  };
  for (const Case& c : {Case{1.0, 3 - 1e-7}, Case{1.01, 2.995 - 1e-7}}) {
    std::vector<PrimitiveRecord> r = tee(c.bar_width);
    solve_junctions(r, empty_polygon());
    EXPECT_NEAR(r[0].end.x, c.end_x, 1e-12) << c.bar_width;
    ASSERT_TRUE(r[0].end_join);
    EXPECT_EQ(r[0].end_join->parent_primitives, std::vector<int>{1});
    EXPECT_LE(r[0].end_join->full_cross_section_gap_mm, 1e-7);
    EXPECT_FALSE(r[0].end_join->strictly_larger);
    // The bar's ends lie where nothing covers them.
    EXPECT_FALSE(r[1].start_join);
    EXPECT_FALSE(r[1].end_join);
  }
}

TEST(SolveJunctions, CircleParentCoversAnEnd) {
  // A line running into a wide ring: its end stops under the ring's roof, the ring is unchanged.
  std::vector<PrimitiveRecord> r{line_record({-5, 0}, {-2, 0}, 0.5, 3.0, {-5, -2}, {1, 0}),
                                 circle_record({0, 0}, 2.0, 1.5)};
  const PrimitiveRecord ring = r[1];
  solve_junctions(r, empty_polygon());
  EXPECT_EQ(r[1], ring);
  ASSERT_TRUE(r[0].end_join);
  EXPECT_EQ(r[0].end_join->parent_primitives, std::vector<int>{1});
  EXPECT_TRUE(r[0].end_join->strictly_larger);
  // Covered where the ring's roof (falling from 0.75 at radius 2) stands above the line's
  // ridge 0.25 across the whole section.
  EXPECT_LT(r[0].end.x, -2.0);
  EXPECT_GT(r[0].end.x, -2.5 - 0.25);
  const std::vector<double> own = roof_height(r[0], std::vector<Point2>{r[0].end});
  const std::vector<double> cover = roof_height(r[1], std::vector<Point2>{r[0].end});
  EXPECT_LE(own[0], cover[0] + 1e-7);
}

TEST(SolveJunctions, CoveredAtTheInnerLimit) {
  // A wide bar lies over the whole of the short line: each end moves to half a width inside
  // the end of its support, which here carries the two ends past each other.
  std::vector<PrimitiveRecord> r{line_record({0, 0}, {1, 0}, 0.4, 0.1, {0.45, 0.55}, {1, 0}),
                                 line_record({0.5, -5}, {0.5, 5}, 3.0, 10.0, {-5, 5}, {0, 1})};
  solve_junctions(r, empty_polygon());
  ASSERT_TRUE(r[0].end_join);
  EXPECT_NEAR(r[0].end.x, 0.55 - 0.2, 1e-12);
  ASSERT_TRUE(r[0].start_join);
  EXPECT_NEAR(r[0].start.x, 0.45 + 0.2, 1e-12);
  EXPECT_TRUE(fully_covered(r[0]));
}

}  // namespace
}  // namespace brilled
