// Traced strokes refitted onto outline primitives, straightened, or smoothed.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include "devtools/brill_v2.hpp"

namespace brilled {
namespace {

Stroke stroke_of(std::vector<Point2> points, double width, bool closed = false) {
  Stroke s;
  s.points = std::move(points);
  s.radii.assign(s.points.size(), width / 2.0);
  s.closed = closed;
  return s;
}

OutlineCandidate line_candidate(double off, double width) {
  OutlineCandidate c;
  c.kind = CandidateKind::Line;
  c.d = {1.0, 0.0};
  c.n = {0.0, 1.0};
  c.off = off;
  c.width = width;
  return c;
}

OutlineCandidate arc_candidate(Point2 centre, double r, double width) {
  OutlineCandidate c;
  c.kind = CandidateKind::Arc;
  c.c = centre;
  c.r = r;
  c.width = width;
  return c;
}

std::vector<Point2> arc_points(double r, double from, double to, int n) {
  std::vector<Point2> p;
  for (int k = 0; k < n; ++k) {
    const double a = from + (to - from) * k / (n - 1);
    p.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return p;
}

TEST(StraightenSmall, SnapsToTheMiddleLineOfALineCandidate) {
  std::vector<Stroke> strokes{stroke_of({{0, 0.52}, {1, 0.48}, {2, 0.51}, {3, 0.5}}, 1.0)};
  const std::vector<double> radii = strokes[0].radii;
  const std::vector<RefitRecord> records =
      straighten_small(strokes, {line_candidate(0.5, 1.0)}, Polygon());
  EXPECT_EQ(strokes[0].points, (std::vector<Point2>{{0, 0.5}, {3, 0.5}}));
  EXPECT_EQ(strokes[0].radii, radii);  // the width stays, radii no longer match the points
  EXPECT_EQ(strokes[0].width(), 1.0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(json_text(to_json(records[0]), JsonStyle::Compact),
            R"({"kind": "line", "length": 3.0})");
}

struct ArcCase {
  const char* name;
  double r, from, to;
  std::size_t points;
};

// About 0.1 apart along the mid circle, at least 8, from the stroke's first angle to its last,
// also across the -pi / pi seam and clockwise.
TEST(StraightenSmall, SnapsToArcsInTheStrokesOwnDirection) {
  const double pi = std::numbers::pi;
  for (const ArcCase& c :
       {ArcCase{"semicircle r 1", 1.0, 0.0, pi, 31}, ArcCase{"quarter r 0.3", 0.3, 0.0, pi / 2, 8},
        ArcCase{"clockwise across the seam", 1.0, 5 * pi / 4, 3 * pi / 4, 15}}) {
    std::vector<Stroke> strokes{stroke_of(arc_points(c.r, c.from, c.to, 12), c.r)};
    const std::vector<RefitRecord> records = straighten_small(
        strokes, {line_candidate(7.0, c.r), arc_candidate({0, 0}, c.r, c.r)}, Polygon());
    const std::vector<Point2>& p = strokes[0].points;
    ASSERT_EQ(p.size(), c.points) << c.name;
    EXPECT_NEAR(p.front().x, c.r * std::cos(c.from), 1e-12) << c.name;
    EXPECT_NEAR(p.front().y, c.r * std::sin(c.from), 1e-12) << c.name;
    EXPECT_NEAR(p.back().x, c.r * std::cos(c.to), 1e-12) << c.name;
    EXPECT_NEAR(p.back().y, c.r * std::sin(c.to), 1e-12) << c.name;
    // On the mid circle, every step turning the stroke's way by the same angle.
    const double step = (c.to - c.from) / static_cast<double>(c.points - 1);
    for (std::size_t k = 0; k < p.size(); ++k) {
      EXPECT_NEAR(std::hypot(p[k].x, p[k].y), c.r, 1e-12) << c.name;
      if (k == 0) continue;
      const double turn = std::atan2(p[k - 1].x * p[k].y - p[k - 1].y * p[k].x,
                                     p[k - 1].x * p[k].x + p[k - 1].y * p[k].y);
      EXPECT_NEAR(turn, step, 1e-9) << c.name << " " << k;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, RefitKind::Arc);
    EXPECT_NEAR(records[0].length, c.r * std::fabs(c.to - c.from), 0.01) << c.name;
  }
}

struct ChoiceCase {
  const char* name;
  double stroke_width;
  double stroke_y;  // the stroke runs along y = stroke_y from x = 0 to 3
  std::vector<OutlineCandidate> candidates;
  RefitKind kind;
  double snapped_y;
};

// Width ratios 0.7 and 1.4 are out, a score equal to min(0.13, 0.12 w) is in, equal scores keep
// the earlier candidate; a stroke no candidate takes falls to the straight core.
TEST(StraightenSmall, ChoosesCandidatesByWidthRatioAndScore) {
  const std::vector<ChoiceCase> cases{
      {"ratio 0.7 out", 0.7, 0.0, {line_candidate(0.0, 1.0)}, RefitKind::LineFromStraightCore, 0.0},
      {"ratio 0.71 in", 0.71, 0.0, {line_candidate(0.0, 1.0)}, RefitKind::Line, 0.0},
      {"ratio 1.4 out", 1.4, 0.0, {line_candidate(0.0, 1.0)}, RefitKind::LineFromStraightCore, 0.0},
      {"score at the limit", 1.0, 0.12, {line_candidate(0.0, 1.0)}, RefitKind::Line, 0.0},
      {"score past the limit",
       1.0,
       0.1200001,
       {line_candidate(0.0, 1.0)},
       RefitKind::LineFromStraightCore,
       0.1200001},
      {"limit 0.13 for wide strokes", 1.5, 0.13, {line_candidate(0.0, 1.5)}, RefitKind::Line, 0.0},
      {"equal scores: the first",
       1.0,
       0.0,
       {line_candidate(0.01, 1.0), line_candidate(-0.01, 1.0)},
       RefitKind::Line,
       0.01},
      {"lower score wins",
       1.0,
       0.0,
       {line_candidate(0.02, 1.0), line_candidate(-0.01, 1.0)},
       RefitKind::Line,
       -0.01},
  };
  for (const ChoiceCase& c : cases) {
    std::vector<Stroke> strokes{stroke_of(
        {{0, c.stroke_y}, {1, c.stroke_y}, {2, c.stroke_y}, {3, c.stroke_y}}, c.stroke_width)};
    const std::vector<RefitRecord> records = straighten_small(strokes, c.candidates, Polygon());
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(records[0].kind, c.kind) << c.name;
    EXPECT_EQ(strokes[0].points, (std::vector<Point2>{{0, c.snapped_y}, {3, c.snapped_y}}))
        << c.name;
  }
}

TEST(StraightenSmall, StraightensLongStraightStrokesAndSmoothsTheRest) {
  std::vector<Point2> straight3, straight2, wavy;
  for (int k = 0; k <= 6; ++k) straight3.push_back({0.5 * k, 0.0});
  for (int k = 0; k <= 8; ++k) straight2.push_back({0.25 * k, 0.0});
  for (int k = 0; k <= 8; ++k) wavy.push_back({0.2 * k, k % 2 ? 0.3 : 0.0});
  std::vector<Stroke> strokes{stroke_of(straight3, 1.0), stroke_of({{0, 0}, {9, 9}}, 1.0),
                              stroke_of(straight2, 1.0), stroke_of(wavy, 1.0)};
  const std::vector<RefitRecord> records = straighten_small(strokes, {}, Polygon());
  // Only the first is refitted: two points are left alone, length 2.0 is not above
  // max(2, 2 w), and the wavy one is not straight.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(json_text(to_json(records[0]), JsonStyle::Compact),
            R"({"kind": "line_from_straight_core", "length": 3.0, "core_error_mm": 0.0})");
  EXPECT_EQ(strokes[0].points, (std::vector<Point2>{{0, 0}, {3, 0}}));
  EXPECT_EQ(strokes[1].points, (std::vector<Point2>{{0, 0}, {9, 9}}));
  for (const auto& [smoothed, before, capped] : {std::tuple{strokes[2].points, straight2, false},
                                                 std::tuple{strokes[3].points, wavy, true}}) {
    ASSERT_EQ(smoothed.size(), before.size());
    EXPECT_EQ(smoothed.front(), before.front());
    EXPECT_EQ(smoothed.back(), before.back());
    double largest = 0.0;
    for (std::size_t k = 0; k < before.size(); ++k) {
      largest =
          std::max(largest, std::hypot(smoothed[k].x - before[k].x, smoothed[k].y - before[k].y));
    }
    EXPECT_LE(largest, 0.035 + 1e-15);
    if (capped) {
      EXPECT_GT(largest, 0.035 - 1e-12);  // the wave's moves are held at the limit
    }
  }
}

TEST(StraightenSmall, GaussianAndQuantileHelpers) {
  // Repeating the end values: a constant stays, a step spreads symmetrically.
  for (const double v : gaussian_smoothed({2, 2, 2})) EXPECT_NEAR(v, 2.0, 1e-15);
  const std::vector<double> step = gaussian_smoothed({0, 0, 0, 0, 1, 1, 1, 1});
  EXPECT_NEAR(step[3] + step[4], 1.0, 1e-15);
  // The weights of k = 1..4 over all nine: (e^-1/2 + e^-2 + e^-9/2 + e^-8) / 2.50662.
  EXPECT_NEAR(step[3], 0.300529, 1e-6);
  EXPECT_EQ(quantile({0, 0.02, 0.01, 0.02}, 0.75), 0.02);
  EXPECT_DOUBLE_EQ(quantile({1, 2, 3, 4, 5}, 0.95), 4.8);
  EXPECT_TRUE(std::isnan(quantile({}, 0.5)));
}

}  // namespace
}  // namespace brilled
