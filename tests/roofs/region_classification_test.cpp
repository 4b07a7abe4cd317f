// Region classification: the single-apex test on regular and irregular outlines, the interval
// merge, the evidence thresholds and the resulting kinds.

#include "roofs/region_classification.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brilled {
namespace {

// Checks region classification from its parts up to the final verdict, on small outlines whose
// answers follow from plane geometry. Outlines go to common_boundary_apex alone, and then to
// classify_region together with hand-built line candidates or arcs, so that a kind can be traced
// to the apex, the evidence or the elongation. The builders set just the fields a case depends on
// and leave the others at their defaults. The tests share no state, and in the table-driven ones
// SCOPED_TRACE tells which row failed.
Ring regular(int n, double r, double phase = 0.0) {
  Ring ring;
  for (int i = 0; i < n; ++i) {
    const double t = phase + 2.0 * std::numbers::pi * i / n;
    ring.push_back({r * std::cos(t), r * std::sin(t)});
  }
  return ring;
}

// Corners run counter-clockwise from the lower left. Holes are built with it too, so they wind the
// same way as the exterior when handed to polygon.
Ring rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(CommonBoundaryApex, FindsTheIncircleOfTangentialOutlines) {
  struct Case {
    const char* name;
    Ring ring;
    Point2 center;
    // Zero marks a row whose centre and radius are not compared.
    double inradius;
  };
  const double s3 = std::sqrt(3.0);
  const std::vector<Case> cases = {
      // Equilateral triangle of side 2: inradius 1 / sqrt(3) at the centroid.
      {"triangle", {{0, 0}, {2, 0}, {1, s3}}, {1.0, s3 / 3.0}, 1.0 / s3},
      {"square", rect(1, 1, 3, 3), {2, 2}, 1.0},
      {"hexagon", regular(6, 1.0), {0, 0}, s3 / 2.0},
      // Rhombus with diagonals 4 and 2: side sqrt(5), inradius 2 / sqrt(5).
      {"rhombus", {{-2, 0}, {0, -1}, {2, 0}, {0, 1}}, {0, 0}, 2.0 / std::sqrt(5.0)},
      // Clockwise storage and a repeated corner change nothing.
      {"clockwise square with a repeated corner",
       {{1, 1}, {1, 3}, {3, 3}, {3, 3}, {3, 1}},
       {2, 2},
       1.0},
      // A long thin triangle still has one apex.
      {"thin triangle", {{0, 0}, {20, 0}, {0, 1}}, {0, 0}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto apex = common_boundary_apex(polygon(c.ring));
    // Stops the test here because the lines below dereference the optional.
    ASSERT_TRUE(apex.has_value());
    // Skips the thin triangle, whose real inradius is (20 + 1 - sqrt(401)) / 2, about 0.49. That
    // row checks just that an apex is found with a small plane error.
    if (c.inradius > 0.0) {
      EXPECT_NEAR(apex->radius, c.inradius, 1e-9);
      EXPECT_NEAR(apex->center.x, c.center.x, 1e-9);
      EXPECT_NEAR(apex->center.y, c.center.y, 1e-9);
    }
    EXPECT_LE(apex->maximum_plane_error, 1e-9);
    // No inradius in the table exceeds 1, so the floor of 1.0 sets the tolerance to 1e-7 in these
    // rows.
    EXPECT_DOUBLE_EQ(apex->tolerance, 1e-7 * std::max(1.0, apex->radius));
  }
}

// Each outline has a point that fits some of its sides but not the whole boundary. In the
// rectangle, (0.5, 0.5) is 0.5 from three sides but 1.5 from the fourth. In the L, (1, 1) is 1
// from four side lines but 7 from the two end lines. The holed square would have an apex at (2, 2)
// if its exterior stood alone.
TEST(CommonBoundaryApex, RefusesOutlinesWithoutOneApex) {
  struct Case {
    const char* name;
    Geometry poly;
  };
  const std::vector<Case> cases = {
      {"2 x 1 rectangle", polygon(rect(0, 0, 2, 1))},
      {"L", polygon(Ring{{0, 0}, {8, 0}, {8, 2}, {2, 2}, {2, 8}, {0, 8}})},
      {"square with a hole", polygon(rect(0, 0, 4, 4), {rect(1, 1, 2, 2)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(common_boundary_apex(c.poly).has_value());
  }
}

TEST(CommonBoundaryApex, FitToleranceCountsTwice) {
  // A 2 x 2 square with one corner cut so that the cut's line lies 1.015 from the centre:
  // inradius 1, plane error 0.015.
  const double c = 2.0 - 1.015 * std::sqrt(2.0);
  const Geometry poly = polygon(Ring{{0, 0}, {2, 0}, {2, 2 - c}, {2 - c, 2}, {0, 2}});
  EXPECT_FALSE(common_boundary_apex(poly).has_value());
  // The error of 0.015 lies between the fit tolerance of 0.01 and its double, so this outline
  // passes only because the limit is 0.02.
  const auto apex = common_boundary_apex(poly, 0.01);
  ASSERT_TRUE(apex.has_value());
  // The cut side must not pull the radius away from the 1.0 set by the four square sides.
  EXPECT_NEAR(apex->radius, 1.0, 1e-12);
  EXPECT_NEAR(apex->maximum_plane_error, 0.015, 1e-9);
  EXPECT_DOUBLE_EQ(apex->tolerance, 0.02);
}

// A gap of 5e-8 is bridged and counts towards the length, while one of 2e-7 splits the run. The
// other rows cover unsorted input, an interval inside another, which must not pull the end of the
// run back from 5 to 2, and an empty list, which gives 0.
TEST(LongestSupportedInterval, MergesSortedRunsWithinSlack) {
  struct Case {
    std::vector<std::pair<double, double>> intervals;
    double expected;
  };
  const std::vector<Case> cases = {
      {{{0, 1}, {1 + 5e-8, 2}}, 2.0},
      {{{0, 1}, {1.0000002, 2}}, 1.0},
      {{{2, 3}, {0, 2.5}}, 3.0},
      {{{0, 5}, {1, 2}, {6, 6.5}}, 5.0},
      {{}, 0.0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(longest_supported_interval(cases[i].intervals), cases[i].expected);
  }
}

OutlineCandidate line_candidate(double width, std::vector<std::array<double, 2>> intervals) {
  OutlineCandidate q;
  q.kind = CandidateKind::Line;
  q.width = width;
  q.intervals = std::move(intervals);
  return q;
}

// An elongation of 2 already makes a stroke region, while 1.5 leaves the decision to the evidence.
// For the trapezoid, the box along its slanted side is 16 / sqrt(5) by 8 / sqrt(5), with ratio 2
// and area 25.6. The upright 6 x 4 box has area 24 and wins with ratio 1.5. The two run lengths
// near 2 bracket the cutoff, which sits slightly below twice the width to allow for rounding.
TEST(ClassifyRegion, KindsFollowApexEvidenceAndElongation) {
  struct Case {
    const char* name;
    Geometry poly;
    std::vector<OutlineCandidate> candidates;
    const char* kind;
    const char* profile;
    double elongation;
    // Expected number of line candidates accepted as evidence, not the number passed in.
    std::size_t linear;
  };
  const Geometry square = polygon(rect(0, 0, 2, 2));
  const std::vector<Case> cases = {
      {"square", square, {}, "filled_region", "single_apex", 1.0, 0},
      // An apex decides even against line evidence, which is still reported.
      {"square with a line run",
       square,
       {line_candidate(0.5, {{0, 1}})},
       "filled_region",
       "single_apex",
       1.0,
       1},
      {"2 x 1", polygon(rect(0, 0, 2, 1)), {}, "stroke_network_or_mixed", "stroke_roof", 2.0, 0},
      {"1.5 x 1", polygon(rect(0, 0, 1.5, 1)), {}, "filled_region", "boundary_ridge_graph", 1.5, 0},
      // Least-area rectangle 6 x 4 (least width would give 2.0 and a stroke region).
      {"trapezoid",
       polygon(Ring{{0, 0}, {6, 0}, {6, 1}, {0, 4}}),
       {},
       "filled_region",
       "boundary_ridge_graph",
       1.5,
       0},
      {"1.5 x 1 with a run of exactly twice the width",
       polygon(rect(0, 0, 1.5, 1)),
       {line_candidate(1.0, {{0, 1.9999998}})},
       "stroke_network_or_mixed",
       "stroke_roof",
       1.5,
       1},
      {"1.5 x 1 with a run just short",
       polygon(rect(0, 0, 1.5, 1)),
       {line_candidate(1.0, {{0, 1.9999997}})},
       "filled_region",
       "boundary_ridge_graph",
       1.5,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RegionClassification r = classify_region(c.poly, c.candidates, SourceGeometry{});
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.roof_profile, c.profile);
    EXPECT_NEAR(r.elongation, c.elongation, 1e-9);
    EXPECT_EQ(r.linear_evidence.size(), c.linear);
    EXPECT_TRUE(r.curved_evidence.empty());
  }
}

TEST(ClassifyRegion, ReportsHolesEvidenceAndKeyOrder) {
  // A square exterior has elongation 1 and the holes rule out an apex, so the stroke reason below
  // can come only from the line candidate.
  const Geometry poly = polygon(rect(0, 0, 6, 6), {rect(1, 1, 2, 2), rect(3, 3, 4, 4)});
  const RegionClassification r =
      classify_region(poly, {line_candidate(0.5, {{0, 0.8}, {0.7, 1.6}})}, SourceGeometry{});
  EXPECT_EQ(r.source_hole_count, 2);
  EXPECT_FALSE(r.apex_model.has_value());
  ASSERT_EQ(r.linear_evidence.size(), 1u);
  // The intervals overlap between 0.7 and 0.8, so they merge into 0 to 1.6 instead of adding up to
  // 1.7. Divided by the width of 0.5, this gives the ratio 3.2.
  EXPECT_DOUBLE_EQ(r.linear_evidence[0].length, 1.6);
  EXPECT_DOUBLE_EQ(r.linear_evidence[0].length_to_width, 3.2);
  EXPECT_EQ(r.reason, "Paired source boundaries or source elongation support a run");

  const Json j = to_json(classify_region(polygon(rect(0, 0, 2, 2)), {}, SourceGeometry{}));
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Compares the keys as a sequence, so reordering the output fails even when the same keys are
  // present. Empty evidence lists must still be written.
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "roof_profile", "reason", "source_hole_count",
                                            "linear_evidence", "curved_evidence", "elongation",
                                            "apex_model"}));
  EXPECT_EQ(j["reason"], "All boundary support planes converge at one verified apex");
  EXPECT_EQ(j["apex_model"]["radius"], 1.0);
}

ArcModel arc(double radius, double height, double coverage, double support) {
  ArcModel q;
  q.radius = radius;
  q.height = height;
  q.coverage = coverage;
  q.boundary_support = support;
  return q;
}

// The full ring is 4 pi long and 0.5 wide, far past the length limit, so its rows depend on
// support alone, with 0.5 included. The short arc has ample support but is 1.98 long against a
// width of 1, just under the required 2.
TEST(ClassifyRegion, CurvedEvidenceNeedsSupportAndLength) {
  // At elongation 1.5 with no common apex, this outline is a filled region unless evidence says
  // otherwise, so the kind shows whether the arc counted.
  const Geometry poly = polygon(rect(0, 0, 1.5, 1));
  struct Case {
    const char* name;
    ArcModel model;
    bool counts;
  };
  // Length 2 pi r coverage against twice the width 2 height.
  const std::vector<Case> cases = {
      {"supported full ring", arc(2.0, 0.25, 1.0, 0.9), true},
      {"support 0.49", arc(2.0, 0.25, 1.0, 0.49), false},
      {"support 0.5", arc(2.0, 0.25, 1.0, 0.5), true},
      {"too short", arc(1.0, 0.5, 2.0 / (2.0 * std::numbers::pi) * 0.99, 0.9), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RegionClassification r = classify_region(poly, {}, {c.model});
    EXPECT_EQ(r.curved_evidence.size(), c.counts ? 1u : 0u);
    EXPECT_EQ(r.kind, c.counts ? "stroke_network_or_mixed" : "filled_region");
    if (c.counts) {
      EXPECT_DOUBLE_EQ(r.curved_evidence[0].width, 0.5);
      EXPECT_DOUBLE_EQ(r.curved_evidence[0].length, 4.0 * std::numbers::pi);
    }
  }
}

}  // namespace
}  // namespace brilled
