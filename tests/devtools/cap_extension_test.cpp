// Carrying a stroke's end to the mid point of its cap edge.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devtools/brill_endpoints.hpp"

namespace brilled {
namespace {

Point2 on_circle(double radius, double angle) {
  return {radius * std::cos(angle), radius * std::sin(angle)};
}

// `n` points on a circle about the origin, 0.025 rad apart from angle 0 (0.05 apart at radius 2).
std::vector<Point2> arc_points(double radius, int n, double step = 0.025) {
  std::vector<Point2> p;
  for (int i = 0; i < n; ++i) p.push_back(on_circle(radius, i * step));
  return p;
}

TEST(ExtendToCap, ArcThroughTheEndRunPinnedAtBothEnds) {
  // Radius 2, 40 points: the run starts 30 chords (1.49997) before the tip, at point 9.
  const std::vector<Point2> p = arc_points(2.0, 40);
  const Point2 mid = on_circle(2.0, 9 * 0.025 + std::acos(-1.0) / 2);  // a quarter turn on
  const CapExtension out = extend_to_cap(p, -1, mid, 1.0);
  EXPECT_EQ(out.method, ExtensionMethod::BoundaryAnchoredArc);
  ASSERT_EQ(out.points.size(), 9u + 40u);  // int(pi / 2 x 2 / 0.08) + 1 arc points
  for (std::size_t i = 0; i <= 9; ++i) EXPECT_EQ(out.points[i], p[i]) << i;
  EXPECT_EQ(out.points.back(), mid);
  for (const Point2& q : out.points) EXPECT_NEAR(std::hypot(q.x, q.y), 2.0, 1e-9);

  // The same from the other end: reversed in, reversed out.
  const std::vector<Point2> reversed(p.rbegin(), p.rend());
  const CapExtension front = extend_to_cap(reversed, 0, mid, 1.0);
  EXPECT_EQ(front.method, ExtensionMethod::BoundaryAnchoredArc);
  EXPECT_EQ(front.points.front(), mid);
  EXPECT_EQ(std::vector<Point2>(front.points.rbegin(), front.points.rend()), out.points);
}

TEST(ExtendToCap, ShortArcsKeepEightPointsAndShortStrokesRunWhole) {
  // Width 0.2: a run of exactly 7 points, an arc of about 0.4 from its first point to `mid`.
  const std::vector<Point2> p = arc_points(2.0, 40);
  const CapExtension small = extend_to_cap(p, -1, on_circle(2.0, 41 * 0.025), 0.2);
  EXPECT_EQ(small.method, ExtensionMethod::BoundaryAnchoredArc);
  EXPECT_EQ(small.points.size(), 33u + 8u);
  // A line no longer than 1.5 widths is all end run: the arc starts at its first point.
  const std::vector<Point2> whole = arc_points(2.0, 25);
  const CapExtension all = extend_to_cap(whole, -1, on_circle(2.0, 26 * 0.025), 1.0);
  EXPECT_EQ(all.method, ExtensionMethod::BoundaryAnchoredArc);
  EXPECT_EQ(all.points.front(), whole.front());
  EXPECT_EQ(all.points.size(), 17u);  // int(0.65 x 2 / 0.08) + 1
}

TEST(ExtendToCap, StraightWheneverTheArcFailsATest) {
  const std::vector<Point2> circle = arc_points(2.0, 40);
  const Point2 beyond = on_circle(2.0, 41 * 0.025);
  std::vector<Point2> line;
  for (int i = 0; i < 30; ++i) line.push_back({i * 0.1, 0.5});
  // Dense points at the tip: a run of 8, but only 3 beyond 0.3 widths of the tip.
  std::vector<Point2> dense;
  for (const double remaining : {1.4, 1.0, 0.5, 0.25, 0.2, 0.1, 0.05, 0.0}) {
    dense.push_back(on_circle(2.0, 1.0 - remaining / 2.0));
  }
  std::vector<Point2> noisy = circle;
  for (std::size_t i = 0; i < noisy.size(); ++i) {
    const double r = 2.0 + (i % 2 ? 0.08 : -0.08);
    noisy[i] = on_circle(r, i * 0.025);
  }
  const struct {
    std::string name;
    std::vector<Point2> points;
    Point2 mid;
    double width;
  } cases[] = {
      {"straight stroke aimed at mid", line, {3.5, 0.5}, 1.0},
      {"run of 6 points", circle, beyond, 0.18},
      {"mid on the anchor point", circle, circle[9], 1.0},
      {"fewer than 4 fitted points", dense, on_circle(2.0, 1.1), 1.0},
      {"radius just under 0.7 widths", circle, beyond, 2.0 / 0.7 * (1 + 1e-9)},
      {"residual over 0.045", noisy, beyond, 1.0},
  };
  for (const auto& c : cases) {
    const CapExtension out = extend_to_cap(c.points, -1, c.mid, c.width);
    EXPECT_EQ(out.method, ExtensionMethod::BoundaryMidpointExtension) << c.name;
    std::vector<Point2> expected = c.points;
    expected.push_back(c.mid);
    EXPECT_EQ(out.points, expected) << c.name;
  }
  // Just inside the radius bounds, the arc holds.
  EXPECT_EQ(extend_to_cap(circle, -1, beyond, 2.0 / 0.7 * (1 - 1e-9)).method,
            ExtensionMethod::BoundaryAnchoredArc);
  const std::vector<Point2> wide = arc_points(100 * (1 - 1e-6), 40, 0.0005);
  EXPECT_EQ(extend_to_cap(wide, -1, on_circle(100 * (1 - 1e-6), 0.0205), 1.0).method,
            ExtensionMethod::BoundaryAnchoredArc);
  const std::vector<Point2> flat = arc_points(100 * (1 + 1e-6), 40, 0.0005);
  EXPECT_EQ(extend_to_cap(flat, -1, on_circle(100 * (1 + 1e-6), 0.0205), 1.0).method,
            ExtensionMethod::BoundaryMidpointExtension);
  // A single point gains the mid point at the extended end.
  EXPECT_EQ(extend_to_cap({{1, 1}}, 0, {0, 0}, 1.0).points, (std::vector<Point2>{{0, 0}, {1, 1}}));
}

}  // namespace
}  // namespace brilled
