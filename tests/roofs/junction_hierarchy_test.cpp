// The junction hierarchy of traced strokes, its ramps on a skeleton roof, the width snapping
// and the hierarchy roof build.
#include <gtest/gtest.h>

#include <cmath>

#include "primitives/brill_primitives.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/brill_roof_hierarchy.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

// Builds a stroke of uniform width: every radius is width / 2, so the median in width() gives back
// the width passed in. Tests that need uneven or empty radii overwrite s.radii afterwards.
Stroke stroke(std::vector<Point2> points, double width, int start, int end, bool closed = false) {
  Stroke s;
  s.points = std::move(points);
  // The count comes from s.points because the parameter was moved from on the line above.
  s.radii.assign(s.points.size(), width / 2);
  s.start_node = start;
  s.end_node = end;
  s.closed = closed;
  return s;
}

// An arm leaving (0, 0) at `degrees`, of `length`, ending at node `far`.
Stroke ray(double degrees, double length, double width, int far) {
  // Every ray starts at node 0, so a list of rays forms one junction there. The cosine and sine
  // are inexact, so angles derived from these points can differ from the round number by a few
  // ulps.
  const double t = degrees * M_PI / 180;
  return stroke({{0, 0}, {length * std::cos(t), length * std::sin(t)}}, width, 0, far);
}

// The T of the roof table: bar 0 and 1 along y = 2.5, stem 2 down from the junction (node 1).
std::vector<Stroke> t_strokes(double bar_width, double stem_width) {
  // Stroke 0 ends at node 1 while strokes 1 and 2 start there, so both kinds of arm occur at the
  // junction. The bar has to be two strokes to supply two opposing arms.
  return {stroke({{0, 2.5}, {2.5, 2.5}}, bar_width, 0, 1),
          stroke({{2.5, 2.5}, {5, 2.5}}, bar_width, 1, 2),
          stroke({{2.5, 2.5}, {2.5, 0}}, stem_width, 1, 3)};
}

// Comparing the whole JSON text also pins key order and number format. The direction is (-1, 0)
// because it points from the center out along stroke 0, the first of the major pair; "end": 0 says
// the stem touches the node with its start.
TEST(JunctionHierarchy, TJunctionEntry) {
  const std::vector<JunctionHierarchyEntry> h = junction_hierarchy(t_strokes(1, 1));
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(
      json_text(to_json(h[0]), JsonStyle::Compact),
      R"({"node": 1, "major_strokes": [0, 1], "center": [2.5, 2.5], "direction": [-1.0, 0.0], )"
      R"("major_width": 1.0, "major_endpoints": [[0.0, 2.5], [5.0, 2.5]], )"
      R"("continuity_error_degrees": 0.0, "minor_arms": [{"stroke": 2, "end": 0, )"
      R"("direction": [0.0, -1.0], "endpoint": [2.5, 2.5], "far_endpoint": [2.5, 0.0], )"
      R"("width": 1.0, "length": 2.5}]})");
}

// The 3 degree limit acts on the unrounded error: 2.9999 and 3.0001 both round to 3.0, yet one is
// kept and one dropped. Rounding matters when pairs are ranked: 1.01 and 1.04 both become 1.0 and
// length decides, while 1.06 becomes 1.1 and loses to 1.04. The loop is 1 + 1 + 2 + 1 + 1 = 6
// long, so paired with itself it totals 12 against 9 with the stroke of length 3; a stroke of
// length 9 raises that to 15, and the pair becomes 0 and 1.
TEST(JunctionHierarchy, Cases) {
  // Loop stroke 0 leaves node 0 along +x (four points on) and comes back along +x (arm -x).
  const Stroke loop = stroke({{0, 0}, {-1, 0}, {-1, 1}, {1, 1}, {1, 0}, {0, 0}}, 0.5, 0, 0);
  const struct {
    const char* name;
    std::vector<Stroke> strokes;
    // Stroke numbers are positions in the strokes list. An empty list here means that no junction
    // entry is expected.
    std::vector<std::array<int, 2>> majors;  // per entry
    std::vector<std::vector<int>> minors;    // minor strokes per entry
    std::vector<double> errors;
  } cases[] = {
      {"two arms", {ray(0, 3, 1, 1), ray(180, 3, 1, 2)}, {}, {}, {}},
      {"Y at 120 degrees", {ray(90, 3, 1, 1), ray(210, 3, 1, 2), ray(330, 3, 1, 3)}, {}, {}, {}},
      {"2.9999 degrees kept",
       {ray(0, 3, 1, 1), ray(180 + 2.9999, 3, 1, 2), ray(90, 3, 1, 3)},
       {{0, 1}},
       {{2}},
       {3.0}},
      {"3.0001 degrees dropped",
       {ray(0, 3, 1, 1), ray(180 + 3.0001, 3, 1, 2), ray(90, 3, 1, 3)},
       {},
       {},
       {}},
      {"stroke shorter than wide",
       {ray(0, 0.9, 1, 1), ray(180, 3, 1, 2), ray(90, 3, 1, 3)},
       {},
       {},
       {}},
      {"length equal to width passes",
       {ray(0, 1, 1, 1), ray(180, 3, 1, 2), ray(90, 3, 1, 3)},
       {{0, 1}},
       {{2}},
       {0.0}},
      {"1.01 and 1.04 tie at 1.0: the longer pair wins",
       {ray(0, 2, 1, 1), ray(181.01, 2, 1, 2), ray(90, 3, 1, 3), ray(271.04, 3, 1, 4)},
       {{2, 3}},
       {{0, 1}},
       {1.0}},
      {"1.04 and 1.06 round apart: the straighter pair wins",
       {ray(0, 2, 1, 1), ray(181.04, 2, 1, 2), ray(90, 3, 1, 3), ray(271.06, 3, 1, 4)},
       {{0, 1}},
       {{2, 3}},
       {1.0}},
      {"stroke with both ends at the node is its own major pair",
       {loop, stroke({{0, 0}, {3, 0}}, 0.5, 0, 1), ray(270, 3, 1, 2)},
       {{0, 0}},
       {{1, 2}},
       {0.0}},
      {"major loop leaves no minor arm",
       {loop, stroke({{0, 0}, {9, 0}}, 0.5, 0, 1)},
       {{0, 1}},
       {{}},
       {0.0}},
      {"closed strokes add no arms",
       {ray(0, 3, 1, 1), ray(180, 3, 1, 2), stroke({{0, 0}, {0, -3}, {0, 0}}, 1, 0, 0, true)},
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    const std::vector<JunctionHierarchyEntry> h = junction_hierarchy(c.strokes);
    // Stops on a wrong count, because the loop below indexes the expected lists by entry.
    ASSERT_EQ(h.size(), c.majors.size()) << c.name;
    for (std::size_t e = 0; e < h.size(); ++e) {
      EXPECT_EQ(h[e].major_strokes, c.majors[e]) << c.name;
      std::vector<int> minors;
      for (const JunctionMinorArm& a : h[e].minor_arms) minors.push_back(a.stroke);
      EXPECT_EQ(minors, c.minors[e]) << c.name;
      // Exact comparison works because the reported error is already rounded to a tenth, which
      // absorbs the noise of the trigonometry in ray().
      EXPECT_EQ(h[e].continuity_error_degrees, c.errors[e]) << c.name;
    }
  }
}

TEST(JunctionHierarchy, OrderDirectionsAndDegenerateStrokes) {
  // Junction nodes met in the order 7, 3.
  std::vector<Stroke> s = {stroke({{0, 0}, {3, 0}}, 1, 7, 3), stroke({{-3, 0}, {0, 0}}, 1, 8, 7),
                           stroke({{0, 0}, {0, 3}}, 1, 7, 9), stroke({{3, 0}, {6, 0}}, 1, 3, 10),
                           stroke({{3, 0}, {3, -3}}, 1, 3, 11)};
  // Stroke 0 starts at node 7 and ends at node 3, so 7 is met first. Entries sorted by node number
  // would come out the other way round.
  std::vector<JunctionHierarchyEntry> h = junction_hierarchy(s);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].node, 7);
  EXPECT_EQ(h[1].node, 3);
  // The arm direction looks four points along, or to the far end of a shorter stroke.
  s[2] = stroke({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {5, 4}}, 1, 7, 9);
  // Four points along is (0, 4), straight up, so x is 0. Using the far end (5, 4) instead would
  // give a positive x.
  EXPECT_EQ(junction_hierarchy(s)[0].minor_arms[0].direction.x, 0.0);
  s[2] = stroke({{0, 0}, {0, 1}, {0, 2}, {3, 4}}, 1, 7, 9);
  // This stroke has four points, so the direction runs to its end (3, 4), at distance 5: x = 3 / 5
  // = 0.6.
  EXPECT_NEAR(junction_hierarchy(s)[0].minor_arms[0].direction.x, 0.6, 1e-15);
  // A stroke of coincident points gives NaN directions: never a pair, still a minor arm.
  s[2] = stroke({{0, 0}, {0, 0}}, 1, 7, 9);
  h = junction_hierarchy(s);
  ASSERT_EQ(h[0].minor_arms.size(), 1u);
  // NaN compares unequal to everything, itself included, so an equality check could not test this.
  EXPECT_TRUE(std::isnan(h[0].minor_arms[0].direction.x));
  // A zero width that reaches the length test divides by zero.
  s[0].radii = {0, 0};
  // Strokes 0 and 1 still oppose each other at node 7, so the pair gets as far as the length to
  // width ratio, where the median of {0, 0} is the divisor.
  EXPECT_EQ(test::error_text([&] { junction_hierarchy(s); }),
            "ZeroDivisionError: float division by zero");
}

// Rounding follows the value the double really holds. 1.05 is stored slightly above and goes up,
// 0.35 and 0.15 slightly below and go down; 0.25 and 2.75 are exact ties and go to the even digit,
// 0.2 and 2.8. Scaling by ten first would break this: 0.35 * 10 gives exactly 3.5, which rounds to
// 4.
TEST(JunctionHierarchy, RoundsTheExactDecimalValue) {
  const double cases[][2] = {{1.05, 1.1}, {0.25, 0.2}, {0.35, 0.3}, {0.15, 0.1},
                             {2.96, 3.0}, {0.0, 0.0},  {2.75, 2.8}};
  for (const auto& c : cases) EXPECT_EQ(round_tenth(c[0]), c[1]) << c[0];
}

// Length is the sum of the segments, 5 + 1. Width is twice the median radius and height half the
// width. The radii need not match the points in number: four radii give a median of 2.5 and so a
// width of 5, and no radii give NaN rather than an error.
TEST(StrokeRecord, LengthAndTrimmedMedianWidth) {
  Stroke s = stroke({{0, 0}, {3, 4}, {3, 5}}, 1, 0, 1);
  EXPECT_EQ(s.length(), 6.0);
  EXPECT_EQ(s.width(), 1.0);
  EXPECT_EQ(s.height(), 0.5);
  s.radii = {1, 2, 3, 4};  // up to four radii: the plain median
  EXPECT_EQ(s.width(), 5.0);
  // Ten radii: the lowest one and the highest two are dropped, median of 2..8 is 5.
  s.radii = {0, 2, 3, 4, 5, 6, 7, 8, 90, 100};
  EXPECT_EQ(s.width(), 10.0);
  s.radii.clear();
  EXPECT_TRUE(std::isnan(s.width()));
}

// ---------------------------------------------------------------------------------------------
// Ramps

const Polygon WIDE_STEM_T =
    polygon(Ring{{0, 2}, {1.75, 2}, {1.75, 0}, {3.25, 0}, {3.25, 2}, {5, 2}, {5, 3}, {0, 3}});
// The stem spans x = 2 to 3, as wide as the bar, where the shape above has a stem 1.5 wide. Both
// bars have their middle line at y = 2.5, matching t_strokes().
const Polygon EQUAL_T =
    polygon(Ring{{0, 2}, {2, 2}, {2, 0}, {3, 0}, {3, 2}, {5, 2}, {5, 3}, {0, 3}});

// The part of a solid with y in [y0, y1].
Solid band(const Solid& s, double y0, double y1) {
  // Each trim keeps the side its normal points to. The upper limit therefore uses the normal -y
  // with the offset negated: -y >= -y1 means y <= y1.
  return s.trim_by_plane({0, 1, 0}, y0).trim_by_plane({0, -1, 0}, -y1);
}

// Heights are half the widths: 1.5 / 2 = 0.75 for the stem and 1 / 2 = 0.5 for the bar. The
// transition starts 1.25 from the center at y = 2.5, which is y = 1.25.
TEST(ApplyHierarchy, WideStemRampsIntoTheBar) {
  const Solid roof = skeleton_roof(WIDE_STEM_T).solid;
  const std::vector<JunctionHierarchyEntry> h = junction_hierarchy(t_strokes(1, 1.5));
  ASSERT_EQ(h.size(), 1u);
  const HierarchyRamps out = apply_hierarchy(roof, h);
  ASSERT_EQ(out.reports.size(), 1u);
  const HierarchyRampReport& r = out.reports[0];
  EXPECT_EQ(r.minor_stroke, 2);
  EXPECT_EQ(r.minor_original_height, 0.75);
  EXPECT_EQ(r.minor_join_height, 0.5);
  EXPECT_TRUE(r.intentional_flat_top);
  EXPECT_EQ(r.transition_start_distance, 1.25);
  EXPECT_GT(r.removed_volume_mm3, 0.01);
  // The reported volume must match what really left the roof, measured independently here.
  EXPECT_NEAR(r.removed_volume_mm3, roof.volume() - out.roof.volume(), 1e-12);
  EXPECT_TRUE(test::valid_solid(out.roof.to_mesh()));

  // Flat at the join height next to the bar, then the 45-degree rise, then the stem untouched.
  EXPECT_LE(band(out.roof, 1.25, 2.5).bounding_box().max[2], BASE + 0.5 + 1e-9);
  // The bound is 0.5 above BASE at y = 1.25 and reaches the stem's full 0.75 at y = 1. The
  // untouched part is therefore checked from 0.95 down, just clear of the ramp's end.
  for (const Vec3& v : band(out.roof, 0.95, 1.25).to_mesh().vertices) {
    EXPECT_LE(v[2], BASE + 1.75 - v[1] + 1e-9) << v[0] << " " << v[1];
  }
  EXPECT_NEAR(band(out.roof, 0, 0.95).volume(), band(roof, 0, 0.95).volume(), 1e-9);
  EXPECT_NEAR(band(out.roof, 0, 0.95).bounding_box().max[2], BASE + 0.75, 1e-9);
  const Solid bar = line_solid({0, 2.5}, {5, 2.5}, 1, false, false);
  // Intersecting both roofs with the bar's solid compares them over the bar alone, so a ramp that
  // cut into the major stroke would show here.
  EXPECT_NEAR((out.roof ^ bar).volume(), (roof ^ bar).volume(), 1e-9);

  // The report repeats the eight keys of the hierarchy entry and then adds its own six. Comparing
  // vectors checks their order too.
  const Json j = to_json(r);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "node", "major_strokes", "center", "direction", "major_width",
                      "major_endpoints", "continuity_error_degrees", "minor_arms", "minor_stroke",
                      "minor_original_height", "minor_join_height", "intentional_flat_top",
                      "transition_start_distance", "removed_volume_mm3"}));
}

TEST(ApplyHierarchy, SkipsAndNoOps) {
  const Solid equal_roof = skeleton_roof(EQUAL_T).solid;
  // Equal heights leave nothing to cut, yet the arm still gets a report, with a removed volume
  // near zero.
  const HierarchyRamps same = apply_hierarchy(equal_roof, junction_hierarchy(t_strokes(1, 1)));
  ASSERT_EQ(same.reports.size(), 1u);
  EXPECT_NEAR(same.reports[0].removed_volume_mm3, 0.0, 1e-9);
  EXPECT_FALSE(same.reports[0].intentional_flat_top);

  // Comparing addresses shows that an empty hierarchy hands back the same underlying state, not an
  // equal solid built anew.
  EXPECT_EQ(&apply_hierarchy(equal_roof, {}).roof.state(), &equal_roof.state());
  // The arm's sine against the major axis decides: 0.1999 is skipped, 0.2 is processed; an arm
  // without a direction is skipped too.
  JunctionHierarchyEntry e = junction_hierarchy(t_strokes(1, 1))[0];
  // The major axis lies along x and the directions have unit length, so the sine is simply the
  // size of y.
  const struct {
    Point2 direction;
    std::size_t reports;
  } arms[] = {{{std::sqrt(1 - 0.1999 * 0.1999), -0.1999}, 0},
              {{std::sqrt(1 - 0.04), -0.2}, 1},
              {{NAN, NAN}, 0}};
  for (const auto& a : arms) {
    e.minor_arms[0].direction = a.direction;
    EXPECT_EQ(apply_hierarchy(equal_roof, {e}).reports.size(), a.reports) << a.direction.y;
  }
}

// ---------------------------------------------------------------------------------------------
// Snapping and the hierarchy roof

OutlineCandidate line_candidate(Point2 d, double off, double width) {
  OutlineCandidate q;
  q.kind = CandidateKind::Line;
  q.d = d;
  // The normal is d turned a quarter turn to the left; off is measured along it.
  q.n = {-d.y, d.x};
  q.off = off;
  q.width = width;
  return q;
}

// Each case crosses one limit while staying inside the others: at sine 0.0021 the stroke strays at
// most 0.0021 from the line, far below the 0.015 offset limit. Ratios are stroke width over
// candidate width, and both 0.7 and 1.4 are already refused. In the tie, 1.25 is exactly 0.25 from
// 1.0 and from 1.5, so list order decides.
TEST(SnapStrokeWidths, LimitsAndTies) {
  // Candidates along x with the middle line y = 0 (n = (0, 1), off = 0).
  const OutlineCandidate one = line_candidate({1, 0}, 0, 1.0);
  OutlineCandidate arc;
  arc.kind = CandidateKind::Arc;
  // Close enough to 1.15 to win on width, so the kind is what rules it out.
  arc.width = 1.2;
  const struct {
    const char* name;
    Stroke s;
    std::vector<OutlineCandidate> candidates;
    double width_after;
  } cases[] = {
      {"on the middle line", stroke({{0, 0}, {2, 0}}, 1.2, 0, 1), {one}, 1.0},
      {"against the direction", stroke({{2, 0}, {0, 0}}, 1.2, 0, 1), {one}, 1.0},
      {"sine 0.0019", stroke({{0, 0}, {1, 0.0019}}, 1.2, 0, 1), {one}, 1.0},
      {"sine 0.0021", stroke({{0, 0}, {1, 0.0021}}, 1.2, 0, 1), {one}, 1.2},
      {"offset 0.0149", stroke({{0, 0.0149}, {2, 0.0149}}, 1.2, 0, 1), {one}, 1.0},
      {"offset 0.015", stroke({{0, 0.015}, {2, 0.015}}, 1.2, 0, 1), {one}, 1.2},
      {"ratio 0.7", stroke({{0, 0}, {2, 0}}, 0.7, 0, 1), {one}, 0.7},
      {"ratio 1.4", stroke({{0, 0}, {2, 0}}, 1.4, 0, 1), {one}, 1.4},
      {"closest width wins",
       stroke({{0, 0}, {2, 0}}, 1.15, 0, 1),
       {one, line_candidate({1, 0}, 0, 1.2)},
       1.2},
      {"equal differences: the first wins",
       stroke({{0, 0}, {2, 0}}, 1.25, 0, 1),
       {one, line_candidate({1, 0}, 0, 1.5)},
       1.0},
      {"arcs are never used", stroke({{0, 0}, {2, 0}}, 1.15, 0, 1), {arc}, 1.15},
      {"three points stay", stroke({{0, 0}, {1, 0}, {2, 0}}, 1.2, 0, 1), {one}, 1.2},
      {"coincident points stay", stroke({{1, 0}, {1, 0}}, 1.2, 0, 1), {one}, 1.2},
  };
  for (const auto& c : cases) {
    // Snapping changes the strokes in place, so it works on a copy and the points can be compared
    // with the case's own.
    std::vector<Stroke> strokes{c.s};
    snap_stroke_widths(strokes, c.candidates);
    EXPECT_NEAR(strokes[0].width(), c.width_after, 1e-15) << c.name;
    EXPECT_EQ(strokes[0].points, c.s.points) << c.name;
  }
}

TEST(HierarchyRoof, BuildSnapsAndRamps) {
  std::vector<Stroke> strokes = t_strokes(1.1, 1.4);
  // build() writes the snapped widths back into the caller's strokes: 1.1 becomes the outline's
  // 1.0 and 1.4 becomes 1.5, seen below as radii 0.5 and 0.75.
  const HierarchyRoof roof = build(WIDE_STEM_T, strokes);
  EXPECT_EQ(strokes[0].radii, (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(strokes[1].radii, (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(strokes[2].radii, (std::vector<double>{0.75, 0.75}));
  EXPECT_TRUE(test::valid_solid(roof.solid.to_mesh()));
  const Json j = to_json(roof.stats);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"method", "boundary_roof_faces", "skeleton_nodes",
                                      "boundary_cleanup_max_error_mm", "junction_hierarchy"}));
  EXPECT_EQ(j["method"], "boundary_plane_roof_with_continuity_hierarchy");
  // One roof face for each of the outline's eight edges.
  EXPECT_EQ(j["boundary_roof_faces"], 8);
  EXPECT_EQ(j["boundary_cleanup_max_error_mm"], 0.0);
  ASSERT_EQ(roof.stats.junction_hierarchy.size(), 1u);
  // Half of the snapped 1.5, not 0.7 from the original 1.4: snapping has to come before the
  // hierarchy is measured.
  EXPECT_EQ(roof.stats.junction_hierarchy[0].minor_original_height, 0.75);
}

}  // namespace
}  // namespace brilled
