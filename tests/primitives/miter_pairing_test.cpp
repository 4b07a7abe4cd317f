// Corner mitre pairing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "primitives/brill_v2.hpp"

namespace brilled {
namespace {

// Unlike the end points, the interval and length come from projections on the direction, so the
// length always equals the interval's extent.
PrimitiveRecord line(Point2 a, Point2 b, double width) {
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  const Point2 d{(b.x - a.x) / len, (b.y - a.y) / len};
  const double ta = a.x * d.x + a.y * d.y, tb = b.x * d.x + b.y * d.y;
  return line_record(a, b, width, tb - ta, {ta, tb}, d);
}

// An L of arm width 1 whose outer corner is (-0.5, -0.5).
Geometry l_outline() {
  return polygon(Ring{{-0.5, -0.5}, {5.5, -0.5}, {5.5, 0.5}, {0.5, 0.5}, {0.5, 5.5}, {-0.5, 5.5}});
}

// Large enough to hold the mitres of the cases that use it, so a refusal there comes from the
// lines and not from the outline.
Geometry big_square() {
  return polygon(Ring{{-20, -20}, {20, -20}, {20, 20}, {-20, 20}});
}

void expect_point(Point2 p, Point2 want, const char* what) {
  EXPECT_NEAR(p.x, want.x, 1e-12) << what;
  EXPECT_NEAR(p.y, want.y, 1e-12) << what;
}

TEST(PairMiterCorners, RightAngle) {
  // The starts stop 0.3 and 0.2 short of (0, 0), where the two axes cross, so pairing has to
  // lengthen both lines to reach the tip.
  std::vector<PrimitiveRecord> r{line({0.3, 0}, {5, 0}, 1.0), line({0, 0.2}, {0, 5}, 1.0)};
  // Only record 0 has a join beforehand, so the loop below covers both replacing a join and
  // creating one.
  r[0].start_join = JunctionJoin{JoinKind::Search, {1}, 0.0, false};
  pair_miter_corners(r, l_outline());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    expect_point(r[i].start, {0, 0}, "start");
    ASSERT_TRUE(r[i].start_miter);
    const CornerMiter& m = *r[i].start_miter;
    EXPECT_EQ(m.partner, 1 - i);
    EXPECT_EQ(m.partner_end, LineEnd::Start);
    expect_point(m.tip_xy, {0, 0}, "tip");
    // The inner corner is where the edges y = 0.5 and x = 0.5 meet, and the outer one where y =
    // -0.5 and x = -0.5 meet. Both records must carry the same three points for their cut faces to
    // match.
    expect_point(m.inner_xy, {0.5, 0.5}, "inner");
    expect_point(m.outer_xy, {-0.5, -0.5}, "outer");
    // The ridge stands half a width above BASE, and the comparison is exact.
    EXPECT_EQ(m.ridge_z_mm, BASE + 0.5);
    ASSERT_TRUE(r[i].start_join);
    EXPECT_EQ(r[i].start_join->kind, JoinKind::PairedMiter);  // replaces the search's join
    EXPECT_EQ(r[i].start_join->parent_primitives, std::vector<int>{1 - i});
    EXPECT_FALSE(r[i].end_miter);
    EXPECT_FALSE(r[i].end_join);
  }
}

TEST(PairMiterCorners, SixtyDegreeCornersOneWidthFromTheTip) {
  const double c = std::cos(std::numbers::pi / 3), s = std::sin(std::numbers::pi / 3);
  std::vector<PrimitiveRecord> r{line({0, 0}, {5, 0}, 1.0), line({0, 0}, {5 * c, 5 * s}, 1.0)};
  pair_miter_corners(r, big_square());
  ASSERT_TRUE(r[0].start_miter);
  const CornerMiter& m = *r[0].start_miter;
  // A mitre corner lies half a width divided by the sine of half the angle from the tip: 0.5 /
  // sin(30 degrees) = 1. For the right angle above the same rule gives about 0.707, the distance
  // to (0.5, 0.5).
  EXPECT_NEAR(std::hypot(m.inner_xy.x, m.inner_xy.y), 1.0, 1e-12);
  EXPECT_NEAR(std::hypot(m.outer_xy.x, m.outer_xy.y), 1.0, 1e-12);
}

TEST(PairMiterCorners, RefusedPairs) {
  struct Case {
    const char* name;
    std::vector<PrimitiveRecord> records;
    Geometry outline;
  };
  const double w = 1.0;
  // Each case breaks one condition of a corner that would otherwise pair. The near-parallel arms
  // are about 10 degrees apart. In the cut outline, the cut meets both sides 0.05 * sqrt(2) from
  // the corner, which puts the corner 0.05 beyond it. In the small plus the near ends lie 1.5 past
  // the tip. In the folding corner the inner corner falls 0.5 / tan(0.175), about 2.83, along arms
  // only 2 long.
  const std::vector<Case> cases = {
      {"widths 2e-6 apart",
       {line({0.3, 0}, {5, 0}, 1.0), line({0, 0.2}, {0, 5}, 1.0 + 2e-6)},
       l_outline()},
      {"near parallel", {line({0, 0}, {5, 0}, 1.0), line({0, 0}, {5, 0.9}, 1.0)}, big_square()},
      {"near ends 2.3 widths away",
       {line({2.3 * w, 0}, {8, 0}, w), line({0, 2.3 * w}, {0, 8}, w)},
       big_square()},
      {"tip outside the outline",
       {line({0.3, 0}, {5, 0}, 1.0), line({0, 0.2}, {0, 5}, 1.0)},
       polygon(Ring{{0.01, -0.5}, {5.5, -0.5}, {5.5, 5.5}, {0.01, 5.5}})},
      // The outline's outer corner cut off: the mitre's outer corner lies 0.05 outside.
      {"outer corner outside the outline",
       {line({0.3, 0}, {5, 0}, 1.0), line({0, 0.2}, {0, 5}, 1.0)},
       polygon(Ring{{-0.5 + 0.05 * std::sqrt(2.0), -0.5},
                    {5.5, -0.5},
                    {5.5, 0.5},
                    {0.5, 0.5},
                    {0.5, 5.5},
                    {-0.5, 5.5},
                    {-0.5, -0.5 + 0.05 * std::sqrt(2.0)}})},
      {"three lines at one point",
       {line({0, 0}, {5, 0}, 1.0), line({0, 0}, {0, 5}, 1.0), line({0, 0}, {-3, -4}, 1.0)},
       big_square()},
      // Crossing strokes: the near end lies far past the tip, so the arms are no corner.
      {"small plus",
       {line({-1.5, 0}, {1.5, 0}, 1.0), line({0, -1.5}, {0, 1.5}, 1.0)},
       big_square()},
      {"small t", {line({-1.5, 0}, {1.5, 0}, 1.0), line({0, -2}, {0, 0.03}, 1.0)}, big_square()},
      // A 20-degree corner with short arms: the inner corner would lie past their far ends.
      {"folding acute corner",
       {line({0, 0}, {2, 0}, 1.0), line({0, 0}, {2 * std::cos(0.35), 2 * std::sin(0.35)}, 1.0)},
       big_square()},
  };
  for (const Case& c : cases) {
    std::vector<PrimitiveRecord> r = c.records;
    pair_miter_corners(r, c.outline);
    // A refused pair must leave the records exactly as they were, with no moved end and no
    // half-set mitre on one partner.
    EXPECT_EQ(r, c.records) << c.name;
  }
}

TEST(PairMiterCorners, ReachOfTwoPointOneWidthsPairs) {
  const double w = 1.0;
  // At 2.1 widths from the tip the pair is still taken, while the refused case above has 2.3, so
  // the two tests bracket the reach.
  std::vector<PrimitiveRecord> r{line({2.1 * w, 0}, {8, 0}, w), line({0, 2.1 * w}, {0, 8}, w)};
  pair_miter_corners(r, big_square());
  ASSERT_TRUE(r[0].start_miter && r[1].start_miter);
  expect_point(r[0].start, {0, 0}, "moved to the tip");
  // A tip halfway along a line: that line crosses the other one, so no corner.
  std::vector<PrimitiveRecord> half{line({-1, 0}, {1, 0}, 0.5), line({0, 0.1}, {0, 1}, 0.5)};
  pair_miter_corners(half, big_square());
  EXPECT_FALSE(half[0].start_miter);  // the start lies 1 past the tip: more than half a width
}

TEST(PairMiterCorners, CirclesAndLoneLinesUnchanged) {
  // Pairing needs two lines: the ring cannot serve as a partner, so the single line finds none.
  std::vector<PrimitiveRecord> r{circle_record({0, 0}, 2, 0.5), line({0, 0}, {1, 0}, 0.5)};
  const std::vector<PrimitiveRecord> before = r;
  pair_miter_corners(r, big_square());
  EXPECT_EQ(r, before);
}

}  // namespace
}  // namespace brilled
