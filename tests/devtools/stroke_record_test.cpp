// The stroke record's derived values and the centre-line resampling.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devtools/brillize_stroke_graph.hpp"

namespace brilled {
namespace {

// Checks the values a stroke derives from its stored data and the resampling of its centre line.
// Width and height come from the radii alone and length from the points alone, so each test fills
// just the field it needs. The resampling tests pass bare point lists to simplify_centerline and
// check sample count, spacing and end points.
Stroke with_radii(std::vector<double> radii) {
  Stroke s;
  s.radii = std::move(radii);
  return s;
}

std::vector<double> counting(int n) {
  std::vector<double> r;
  for (int k = 1; k <= n; ++k) r.push_back(k);
  return r;
}

TEST(StrokeRecord, WidthIsTwiceTheTrimmedMedian) {
  std::vector<double> spike(9, 2.0);
  spike.push_back(50.0);
  // Radii 1 to 10 lose 1, 9 and 10, so the median of 2 to 8 is 5 and the width 10. Radii 1 to 20
  // keep 3 to 16, whose median 9.5 gives 19.
  const struct {
    std::string name;
    std::vector<double> radii;
    double width;
  } cases[] = {
      {"four equal, untrimmed", {1, 1, 1, 1}, 2.0},
      {"three unsorted", {5, 1, 3}, 6.0},
      {"five: only the largest goes", {1, 2, 3, 4, 100}, 5.0},
      {"ten: one low, two high go", counting(10), 10.0},
      {"twenty: two low, four high go", counting(20), 19.0},
      {"a blob at a join", spike, 4.0},
  };
  for (const auto& c : cases) {
    const Stroke s = with_radii(c.radii);
    EXPECT_DOUBLE_EQ(s.width(), c.width) << c.name;
    EXPECT_DOUBLE_EQ(s.height(), c.width / 2.0) << c.name;
  }
}

TEST(StrokeRecord, LengthRunsThroughStoredPointsOnly) {
  Stroke open;
  // Legs of 5 and 6 add up to 11.
  open.points = {{0, 0}, {3, 4}, {3, 10}};
  EXPECT_DOUBLE_EQ(open.length(), 11.0);
  Stroke loop;
  loop.points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  loop.closed = true;
  EXPECT_DOUBLE_EQ(loop.length(), 3.0);  // no side back to the first point
  Stroke single;
  single.points = {{2, 2}};
  EXPECT_EQ(single.length(), 0.0);
}

TEST(SimplifyCenterline, ShortChainsComeBackUntouched) {
  // Three points are returned as given, although their gaps are far longer than the 0.12 sample
  // spacing.
  const std::vector<Point2> three{{0, 0}, {0.001, 5}, {7, -3}};
  EXPECT_EQ(simplify_centerline(three), three);
  EXPECT_EQ(simplify_centerline(three, true), three);
}

TEST(SimplifyCenterline, WobbleWithinToleranceBecomesEvenSamplesOnTheChord) {
  const std::vector<Point2> wobble{{0, 0}, {0.25, 0.01}, {0.5, 0}, {0.75, -0.01}, {1, 0}};
  const std::vector<Point2> q = simplify_centerline(wobble);
  ASSERT_EQ(q.size(), 10u);  // ceil(1 / 0.12) + 1
  for (std::size_t k = 0; k < q.size(); ++k) {
    EXPECT_NEAR(q[k].x, k / 9.0, 1e-15) << k;
    // Exact, because both ends of the chord have y = 0.
    EXPECT_EQ(q[k].y, 0.0) << k;
  }
  EXPECT_EQ(q.front(), (Point2{0, 0}));
  EXPECT_EQ(q.back(), (Point2{1, 0}));
  EXPECT_EQ(simplify_centerline(wobble, true), q);
}

TEST(SimplifyCenterline, SampleCountFollowsTheSimplifiedLength) {
  // The length is divided by 0.12 and rounded up to whole intervals: 0.24 gives 2 intervals and 3
  // samples, 0.25 gives 3 and 4. Zero length still yields both end points.
  const struct {
    double length;
    std::size_t count;
  } cases[] = {{0.24, 3}, {0.25, 4}, {0.11, 2}, {0.0, 2}};
  for (const auto& c : cases) {
    // Four collinear points: the simplified line is the chord of the given length.
    const std::vector<Point2> line{{0, 0}, {c.length / 3, 0}, {2 * c.length / 3, 0}, {c.length, 0}};
    const std::vector<Point2> q = simplify_centerline(line);
    EXPECT_EQ(q.size(), c.count) << c.length;
    EXPECT_EQ(q.front(), line.front()) << c.length;
    EXPECT_EQ(q.back(), line.back()) << c.length;
  }
}

TEST(SimplifyCenterline, BendsSurviveOnlyWhereASampleFalls) {
  // An L of legs 1: the corner vertex is kept by the simplification, but the samples every
  // 2 / 17 cut across it.
  std::vector<Point2> l;
  for (int k = 0; k <= 10; ++k) l.push_back({k / 10.0, 0});
  for (int k = 1; k <= 10; ++k) l.push_back({1, k / 10.0});
  const std::vector<Point2> q = simplify_centerline(l);
  ASSERT_EQ(q.size(), 18u);
  for (std::size_t k = 1; k < q.size(); ++k) {
    EXPECT_LE(std::hypot(q[k].x - q[k - 1].x, q[k].y - q[k - 1].y), 2.0 / 17 + 1e-12) << k;
  }
  // The corner lies at length 1, which is 8.5 steps of 2 / 17, midway between samples 8 and 9.
  for (const Point2& p : q) EXPECT_FALSE(p.x == 1.0 && p.y == 0.0);
}

}  // namespace
}  // namespace brilled
