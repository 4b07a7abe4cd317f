// Outline rings, the circle fit and the cross product.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/errors.hpp"
#include "primitives/brill_primitives.hpp"

namespace brilled {
namespace {

TEST(OutlineRings, KeepStoredOrderAndOrientation) {
  const Ring square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<Ring> one = boundaries(polygon(square));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], square);

  // The exterior is clockwise while both holes are counter-clockwise, so a step that normalised
  // orientation would show up as a changed ring.
  const Ring cw{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  const Ring h1{{1, 1}, {2, 1}, {2, 2}, {1, 2}}, h2{{5, 5}, {6, 5}, {6, 6}};
  const std::vector<Ring> three = boundaries(polygon(cw, {h1, h2}));
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0], cw);  // a clockwise exterior stays clockwise
  EXPECT_EQ(three[1], h1);
  EXPECT_EQ(three[2], h2);

  // A multi-polygon is rejected even when it has a single part, so callers must split it first.
  EXPECT_THROW(boundaries(multi_polygon(std::vector<PolygonRings>{{square, {}}})), ValueError);
}

TEST(CircleFit, Cases) {
  struct Case {
    const char* name;
    std::vector<Point2> points;
    Point2 center;
    double radius;
  };
  std::vector<Point2> many;
  for (int i = 0; i < 17; ++i) {
    const double t = 0.3 + 2 * std::numbers::pi * i / 17;
    many.push_back({2 + 3 * std::cos(t), -1 + 3 * std::sin(t)});
  }
  // Too few or collinear points do not fix a circle, and the fit then stays near their mean. For
  // two points that gives the midpoint and half their distance; for -1, 0, 1 it gives the root
  // mean square distance, sqrt(2 / 3).
  const std::vector<Case> cases = {
      {"three on a circle", {{1, 0}, {0, 1}, {-1, 0}}, {0, 0}, 1.0},
      {"many on a circle", many, {2, -1}, 3.0},
      {"one point", {{4, 5}}, {4, 5}, 0.0},
      {"two points", {{0, 0}, {2, 2}}, {1, 1}, std::sqrt(2.0)},
      {"collinear", {{-1, 0}, {0, 0}, {1, 0}}, {0, 0}, std::sqrt(2.0 / 3.0)},
  };
  for (const Case& c : cases) {
    const FittedCircle f = circle_fit(c.points);
    EXPECT_NEAR(f.center.x, c.center.x, 1e-9) << c.name;
    EXPECT_NEAR(f.center.y, c.center.y, 1e-9) << c.name;
    EXPECT_NEAR(f.radius, c.radius, 1e-9) << c.name;
  }
  // Collinear with an uneven spread: the centre moves along the line by sum t^3 / (2 sum t^2).
  const std::vector<Point2> uneven{{0, 3}, {1, 3}, {3, 3}};
  const double mean = 4.0 / 3.0;
  double t2 = 0, t3 = 0;
  for (const Point2& p : uneven) {
    t2 += (p.x - mean) * (p.x - mean);
    t3 += std::pow(p.x - mean, 3);
  }
  // The offsets from the mean are -4/3, -1/3 and 5/3, so t2 is 42/9, t3 is 60/27 and s is about
  // 0.238. The centre lands at x of about 1.571 and the radius is about 1.270, the root mean
  // square distance from that centre.
  const double s = t3 / (2 * t2);
  const FittedCircle f = circle_fit(uneven);
  EXPECT_NEAR(f.center.x, mean + s, 1e-9);
  EXPECT_NEAR(f.center.y, 3.0, 1e-9);
  EXPECT_NEAR(f.radius, std::sqrt(t2 / 3 + s * s), 1e-9);
}

TEST(Cross, SignAndParallel) {
  EXPECT_EQ(cross({1, 0}, {0, 1}), 1.0);
  EXPECT_EQ(cross({0, 1}, {1, 0}), -1.0);
  EXPECT_EQ(cross({2, 3}, {4, 6}), 0.0);
  // Opposite directions also give zero, so a zero shows that vectors are parallel but not that
  // they point the same way.
  EXPECT_EQ(cross({2, 3}, {-2, -3}), 0.0);
}

}  // namespace
}  // namespace brilled
