// Outline edges moved onto the side lines of straight stroke records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "devtools/rebuild_roofs_v6.hpp"
#include "support/errors.hpp"

namespace brilled {
namespace {

PrimitiveRecord line(Point2 a, Point2 b, double width) {
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  return line_record(a, b, width, len, {0.0, len}, {(b.x - a.x) / len, (b.y - a.y) / len});
}

double min_y(const Polygon& poly) {
  return bounds(poly).min_y;
}

TEST(NormalizeStraightBoundaries, PutsTheLongEdgesOfAStrokeExactlyOnItsSideLines) {
  const Polygon outline = polygon(Ring{{-0.5, -0.49}, {10.5, -0.49}, {10.5, 0.49}, {-0.5, 0.49}});
  const Polygon fitted = normalize_straight_boundaries(outline, {line({0, 0}, {10, 0}, 1.0)});
  std::vector<Point2> corners = coordinates(exterior_ring(fitted));
  ASSERT_EQ(corners.size(), 5u);
  for (const Point2& p : corners) {
    EXPECT_TRUE(p.x == -0.5 || p.x == 10.5) << p.x;  // the end edges keep their own lines
    EXPECT_TRUE(p.y == -0.5 || p.y == 0.5) << p.y;
  }
  // Without line records nothing moves.
  EXPECT_TRUE(equals_exact(normalize_straight_boundaries(outline, {}), outline));
  EXPECT_TRUE(equals_exact(normalize_straight_boundaries(
                               outline, {circle_record({0, 0}, 1, 1), line({3, 0}, {3, 0}, 1.0)}),
                           outline));
}

struct LimitCase {
  const char* name;
  Ring ring;
  double fitted_min_y;  // 0 when the bottom edge went onto the side line y = 0
};

// The record runs along y = 0.5, width 1: its right side line is y = 0 (exactly), its left
// side line y = 1. Each limit at the value and just past it.
TEST(NormalizeStraightBoundaries, SnapsOnlyWithinEachLimit) {
  const auto box = [](double x0, double x1, double y0) {
    return Ring{{x0, y0}, {x1, y0}, {x1, 1}, {x0, 1}};
  };
  const auto tilted = [](double cosine) {
    const double rise = 0.2 * std::sqrt(1 - cosine * cosine) / cosine;
    return Ring{{0, 0.002}, {0.2, 0.002 + rise}, {0.2, 1}, {0, 1}};
  };
  const std::vector<LimitCase> cases{
      {"error under 0.012", box(0, 10, 0.0119), 0.0},
      {"error at 0.012", box(0, 10, 0.012), 0.012},
      {"length at 0.18", box(0, 0.18, 0.005), 0.0},
      {"length under 0.18", box(0, 0.17, 0.005), 0.005},
      {"midpoint just after -w", box(-1.09, -0.89, 0.005), 0.0},
      {"midpoint at -w", box(-1.1, -0.9, 0.005), 0.005},
      {"midpoint just before L + w", box(10.89, 11.09, 0.005), 0.0},
      {"midpoint at L + w", box(10.9, 11.1, 0.005), 0.005},
      {"turned by less than 0.57 degrees", tilted(0.99996), 0.0},
      {"turned by more", tilted(0.99994), 0.002},
      {"collinear edges: the middle vertex projected",
       Ring{{0, 0.005}, {5, 0.005}, {10, 0.005}, {10, 1}, {0, 1}}, 0.0},
  };
  const std::vector<PrimitiveRecord> records{line({0, 0.5}, {10, 0.5}, 1.0)};
  for (const LimitCase& c : cases) {
    const Polygon fitted = normalize_straight_boundaries(polygon(c.ring), records);
    EXPECT_EQ(min_y(fitted), c.fitted_min_y) << c.name;
  }
  // The projected middle vertex lies on the straight run and is simplified away.
  EXPECT_EQ(
      coordinates(exterior_ring(normalize_straight_boundaries(polygon(cases.back().ring), records)))
          .size(),
      5u);
}

// A vertex slides along its unsnapped neighbour onto the side line only when that moves it
// less than 0.02: here 0.01 sqrt(1 + 1 / s^2) for a neighbour of slope s.
TEST(NormalizeStraightBoundaries, KeepsVerticesThatWouldMoveTooFar) {
  const std::vector<PrimitiveRecord> records{line({0, 0.5}, {10, 0.5}, 1.0)};
  for (const auto& [slope, moves] : {std::pair{0.58123, true}, std::pair{0.57353, false}}) {
    const Ring ring{{0, 0.01 + slope}, {1, 0.01}, {10, 0.01}, {10, 1}, {0, 1}};
    const std::vector<Point2> out =
        coordinates(exterior_ring(normalize_straight_boundaries(polygon(ring), records)));
    const bool slid = std::any_of(out.begin(), out.end(), [&](Point2 p) {
      return p.y == 0.0 && std::fabs(p.x - (1 + 0.01 / slope)) < 1e-12;
    });
    const bool stayed = std::find(out.begin(), out.end(), Point2{1, 0.01}) != out.end();
    EXPECT_EQ(slid, moves) << slope;
    EXPECT_EQ(stayed, !moves) << slope;
  }
}

// Equal errors: the right side line (offset -w / 2) of the earlier record.
TEST(NormalizeStraightBoundaries, BreaksTiesByTargetOrder) {
  const Polygon outline = polygon(Ring{{0, 0}, {10, 0}, {10, 1}, {0, 1}});
  EXPECT_EQ(min_y(normalize_straight_boundaries(outline, {line({0, 0}, {10, 0}, 0.02)})), -0.01);
  // Reversed record: its right side is now y = +0.01.
  EXPECT_EQ(min_y(normalize_straight_boundaries(outline, {line({10, 0}, {0, 0}, 0.02)})), 0.01);
  // Two records whose nearer side lines lie 0.01 above and below the edge: the earlier wins.
  const PrimitiveRecord above = line({0, 0.011}, {10, 0.011}, 0.002);
  const PrimitiveRecord below = line({0, -0.011}, {10, -0.011}, 0.002);
  EXPECT_DOUBLE_EQ(min_y(normalize_straight_boundaries(outline, {above, below})), 0.01);
  EXPECT_DOUBLE_EQ(min_y(normalize_straight_boundaries(outline, {below, above})), -0.01);
}

TEST(NormalizeStraightBoundaries, SnapsHolesAndRefusesCollapsedOutlines) {
  const Polygon framed = polygon(Ring{{-2, -2}, {12, -2}, {12, 3}, {-2, 3}},
                                 {Ring{{0, 0.49}, {0, 0.995}, {10, 0.995}, {10, 0.49}}});
  const Polygon fitted = normalize_straight_boundaries(framed, {line({0, 0.5}, {10, 0.5}, 1.0)});
  const Bounds hole = bounds(polygon(coordinates(interior_rings(fitted).at(0))));
  EXPECT_EQ(hole.max_y, 1.0);
  EXPECT_EQ(hole.min_y, 0.49);  // 0.01 from the right side line y = 0: no line there
  EXPECT_EQ(test::error_text([] {
              normalize_straight_boundaries(
                  polygon(Ring{{0, 0.49}, {10, 0.49}, {10, 0.51}, {0, 0.51}}),
                  {line({0, 0}, {10, 0}, 1.0)});
            }),
            "RuntimeError: Canonical side-plane fit changed source topology or exceeded "
            "tolerance");
}

}  // namespace
}  // namespace brilled
