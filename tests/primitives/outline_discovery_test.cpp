// Stroke discovery on synthetic outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "primitives/brill_primitives.hpp"

namespace brilled {
namespace {

// The vertices lie on the circle and the first is not repeated at the end. The clockwise form
// negates the angle and is used below for holes, which run against their exterior.
Ring circle_ring(double r, int n, bool clockwise = false) {
  Ring ring;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * i / n * (clockwise ? -1 : 1);
    ring.push_back({r * std::cos(t), r * std::sin(t)});
  }
  return ring;
}

TEST(Discover, RectangleGivesOneLineAlongTheLongSides) {
  const Discovery d = discover(polygon(Ring{{0, 0}, {1, 0}, {1, 0.5}, {0, 0.5}}));
  // The numbers are boundary circles, line groups and candidates. The short sides are 1 apart but
  // only 0.5 long and give no candidate.
  EXPECT_EQ(d.stats, (DiscoveryStats{0, 4, 1}));
  ASSERT_EQ(d.candidates.size(), 1u);
  const OutlineCandidate& c = d.candidates[0];
  EXPECT_EQ(c.kind, CandidateKind::Line);
  EXPECT_NEAR(c.width, 0.5, 1e-12);
  // The candidate's offset is that of the centre line, midway between the sides at 0 and 0.5.
  EXPECT_NEAR(c.off, 0.25, 1e-12);
  ASSERT_EQ(c.intervals.size(), 1u);
  EXPECT_NEAR(c.intervals[0][1] - c.intervals[0][0], 1.0, 1e-12);
  EXPECT_NEAR(c.support, 1.0, 1e-12);
  // Edge arrays: one per vertex, the last back to the first.
  ASSERT_EQ(d.geometry.starts.size(), 4u);
  EXPECT_EQ(d.geometry.ends[3], d.geometry.starts[0]);
}

TEST(Discover, WidthLimitsAreStrict) {
  struct Case {
    double height;
    int candidates;
  };
  // The long sides are 10 in every case and only their distance varies, so the limits lie between
  // 0.16 and 0.17 and between 3.7 and 3.8. The short sides are 10 apart, far over the upper limit,
  // and add nothing to the count.
  for (const Case& c : {Case{0.16, 0}, Case{0.17, 1}, Case{3.7, 1}, Case{3.8, 0}}) {
    const Discovery d = discover(polygon(Ring{{0, 0}, {10, 0}, {10, c.height}, {0, c.height}}));
    EXPECT_EQ(d.stats.candidate_count, c.candidates) << c.height;
  }
}

TEST(Discover, SquareGivesBothPairs) {
  const Discovery d = discover(polygon(Ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  // Here both pairs are as long as they are far apart, and both count, unlike the short sides of
  // the rectangle above.
  ASSERT_EQ(d.candidates.size(), 2u);
  for (const OutlineCandidate& c : d.candidates) EXPECT_EQ(c.kind, CandidateKind::Line);
}

TEST(Discover, AnnulusGivesOneArc) {
  const Discovery d = discover(polygon(circle_ring(1.5, 64), {circle_ring(1.0, 64, true)}));
  // There are no line groups because the 64-gon's edges are too short: about 0.147 on the outer
  // ring and 0.098 on the inner, under the 0.18 an edge needs.
  EXPECT_EQ(d.stats, (DiscoveryStats{2, 0, 1}));
  ASSERT_EQ(d.geometry.circles.size(), 2u);
  EXPECT_NEAR(d.geometry.circles[0].r, 1.5, 1e-3);  // the better supported outer circle first
  ASSERT_EQ(d.candidates.size(), 1u);
  const OutlineCandidate& c = d.candidates[0];
  EXPECT_EQ(c.kind, CandidateKind::Arc);
  // The arc runs midway between the circles, (1.5 + 1.0) / 2 = 1.25, and its width is the
  // difference of the radii.
  EXPECT_NEAR(c.r, 1.25, 1e-3);
  EXPECT_NEAR(c.width, 0.5, 1e-3);
  EXPECT_NEAR(c.c.x, 0.0, 1e-9);
  // The arc takes the support of the weaker circle of the pair. Support is an angle here, close to
  // a full turn, whereas for lines it is a length.
  EXPECT_EQ(c.support, d.geometry.circles[1].support);
  EXPECT_NEAR(c.support, 2 * std::numbers::pi, 0.01);
}

TEST(Discover, CloseCirclesCollapseToOne) {
  // The radii differ by 0.2, a distance that would be wide enough between two straight sides, but
  // the circles merge first and leave no pair to form an arc.
  const Discovery d = discover(polygon(circle_ring(1.2, 64), {circle_ring(1.0, 64, true)}));
  EXPECT_EQ(d.stats.boundary_circles, 1);
  EXPECT_EQ(d.stats.candidate_count, 0);
}

TEST(Discover, DirectionsPointTowardsPlusXOrPlusY) {
  // A clockwise square: its left side runs from (0, 1) to (0, 0), its bottom towards -x.
  const Discovery d = discover(polygon(Ring{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
  ASSERT_EQ(d.geometry.lines.size(), 4u);
  for (const BoundaryLineGroup& g : d.geometry.lines) {
    // Opposite sides of a shape run in opposite senses, so a fixed sign gives parallel edges the
    // same direction whichever way the ring is stored. The left side's (0, -1) becomes (0, 1).
    EXPECT_TRUE(g.d.x > 0 || (g.d.x == 0 && g.d.y > 0)) << g.d.x << " " << g.d.y;
    EXPECT_NEAR(g.n.x * g.n.x + g.n.y * g.n.y, 1.0, 1e-12);
  }
}

TEST(Discover, CollinearEdgesAcrossANotchFormOneGroup) {
  // A 4 x 1 bar with a notch in its bottom: the two bottom edges share one group, and the
  // line candidate carries one interval per facing edge pair.
  const Ring notched{{0, 0}, {1.8, 0}, {1.8, 0.2}, {2.2, 0.2}, {2.2, 0}, {4, 0}, {4, 1}, {0, 1}};
  const Discovery d = discover(polygon(notched));
  int bottom_groups = 0;
  for (const BoundaryLineGroup& g : d.geometry.lines) {
    // Only the line y = 0 passes this filter; the notch's floor is also horizontal but has offset
    // 0.2.
    if (std::fabs(g.off) < 1e-12 && std::fabs(g.d.y) < 1e-12) {
      ++bottom_groups;
      EXPECT_EQ(g.edges.size(), 2u);
      // Support adds the edge lengths, 1.8 + 1.8, and leaves out the 0.4 of the notch between
      // them.
      EXPECT_NEAR(g.support, 3.6, 1e-12);
    }
  }
  EXPECT_EQ(bottom_groups, 1);
  bool found = false;
  for (const OutlineCandidate& c : d.candidates) {
    // Width 1 picks the pair of top and bottom, as the notch's floor is only 0.8 from the top. The
    // single top edge faces two bottom edges, hence the two intervals.
    if (c.kind == CandidateKind::Line && std::fabs(c.width - 1.0) < 1e-12) {
      found = true;
      EXPECT_EQ(c.intervals.size(), 2u);
      EXPECT_NEAR(c.support, 3.6, 1e-12);
    }
  }
  EXPECT_TRUE(found);
}

TEST(Discover, NothingFromNothing) {
  const Discovery empty = discover(empty_polygon());
  EXPECT_EQ(empty.stats, (DiscoveryStats{0, 0, 0}));
  EXPECT_TRUE(empty.candidates.empty());
  // Every edge shorter than 0.18 and no circle: no groups.
  const Discovery tiny = discover(polygon(Ring{{0, 0}, {0.17, 0}, {0.17, 0.17}, {0, 0.17}}));
  EXPECT_EQ(tiny.stats, (DiscoveryStats{0, 0, 0}));
}

TEST(Discover, LinesComeBeforeArcs) {
  // A ring with a bar sticking out of it: both kinds, lines listed first.
  const Geometry ring = polygon(circle_ring(1.5, 64), {circle_ring(1.0, 64, true)});
  const Geometry bar = polygon(Ring{{1.3, -0.25}, {4, -0.25}, {4, 0.25}, {1.3, 0.25}});
  // The bar begins at x = 1.3, inside the ring's band from 1.0 to 1.5, so the union is a single
  // part and at(0) holds the whole shape.
  const Discovery d = discover(polygon_parts(unite(ring, bar)).at(0));
  bool seen_arc = false, seen_line = false;
  for (const OutlineCandidate& c : d.candidates) {
    seen_arc |= c.kind == CandidateKind::Arc;
    seen_line |= c.kind == CandidateKind::Line;
    if (c.kind == CandidateKind::Line) {
      // An arc seen earlier in the list stays recorded, so any line that follows one fails here.
      EXPECT_FALSE(seen_arc);
    }
  }
  EXPECT_TRUE(seen_arc);
  EXPECT_TRUE(seen_line);
}

}  // namespace
}  // namespace brilled
