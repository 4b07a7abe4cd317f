// Flat stroke ends: forks of corner leaves in front of a straight outline edge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "devtools/brill_endpoints.hpp"
#include "glyphs.hpp"
#include "stroke_shapes.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

Stroke stroke(std::vector<Point2> points, double radius, int start, int end) {
  Stroke s;
  s.points = std::move(points);
  s.radii.assign(6, radius);
  s.start_node = start;
  s.end_node = end;
  return s;
}

// A bar [0, 4] x [0, height] whose stroke (width 1) arrives at node 0 from the right, with two
// leaves from node 0 to tips at the left end, and a tail at its far node 3 (so that node is
// no fork). The end edge (0, height)-(0, 0) is the one to find.
struct Fork {
  double height = 1.0;
  double fork_x = 0.5;  // where the stroke ends: its depth behind the end edge
  Point2 tip0{0.05, 0.05};
  Point2 tip1{0.05, 0.95};
  double leaf_radius = 0.25;
  double leaf_length = 0.3;    // each leaf runs this far to the right of its tip
  Point2 last_step{0.1, 0.0};  // the stroke's second point, from its first
  bool clockwise = false;
  bool start_on_end_edge = false;  // the ring starts half way along the end edge
};

struct ForkCase {
  std::vector<Stroke> strokes;
  Polygon outline;
};

ForkCase fork_case(const Fork& f) {
  const double y = f.height / 2;
  const Point2 fork{f.fork_x, y};
  std::vector<Point2> arriving{fork, {fork.x + f.last_step.x, y + f.last_step.y}};
  for (double x = 0.8; x <= 3.5 + 1e-9; x += 0.1) arriving.push_back({x, y});
  const auto leaf = [&](Point2 tip) {
    return std::vector<Point2>{
        {tip.x + f.leaf_length, tip.y}, {tip.x + f.leaf_length / 2, tip.y}, tip};
  };
  std::vector<Point2> a = leaf(f.tip0), b = leaf(f.tip1);
  std::reverse(a.begin(), a.end());  // the first leaf runs from its tip to the fork
  ForkCase c;
  c.strokes = {stroke(a, f.leaf_radius, 1, 0), stroke(b, f.leaf_radius, 0, 2),
               stroke(arriving, 0.5, 0, 3), stroke({{3.5, y}, {3.9, y}}, 0.5, 3, 4)};
  Ring ring{{0, 0}, {4, 0}, {4, f.height}, {0, f.height}};
  if (f.start_on_end_edge) ring.insert(ring.begin(), {0, y});
  if (f.clockwise) std::reverse(ring.begin(), ring.end());
  c.outline = polygon(ring);
  return c;
}

Fork fork_with(double Fork::*field, double value) {
  Fork f;
  f.*field = value;
  f.tip1 = {0.05, f.height - 0.05};
  return f;
}

TEST(ResolveFlatEnds, ForkAtAFlatEndIsRepaired) {
  ForkCase c = fork_case(Fork{});
  const FlatEndResolution out = resolve_flat_ends(c.strokes, c.outline);
  ASSERT_EQ(out.reports.size(), 1u);
  const FlatEndReport& r = out.reports[0];
  EXPECT_EQ(r.stroke, 2);
  EXPECT_EQ(r.removed_corner_branches, (std::array<int, 2>{0, 1}));
  EXPECT_EQ(r.width_mm, 1.0);
  EXPECT_NEAR(r.outline_match_error_mm, std::hypot(0.05, 0.05), 1e-15);
  EXPECT_EQ(r.extension_method, ExtensionMethod::BoundaryMidpointExtension);
  EXPECT_EQ(r.cap.edge_start, (Point2{0, 1}));
  EXPECT_EQ(r.cap.edge_end, (Point2{0, 0}));
  EXPECT_EQ(r.cap.inward, (Point2{1, 0}));
  EXPECT_EQ(r.cap.node, 0);
  EXPECT_EQ(r.cap.end, 0);
  EXPECT_EQ(r.cap.terminal, (Point2{0, 0.5}));
  // The leaves are left out, the others keep their indices; the stroke now starts on the edge.
  ASSERT_EQ(out.resolved.size(), 2u);
  EXPECT_EQ(out.resolved[0].index, 2);
  EXPECT_EQ(out.resolved[0].stroke, &c.strokes[2]);
  EXPECT_EQ(out.resolved[0].caps.size(), 1u);
  EXPECT_EQ(out.resolved[1].index, 3);
  EXPECT_TRUE(out.resolved[1].caps.empty());
  EXPECT_EQ(c.strokes[2].points.front(), (Point2{0, 0.5}));
  EXPECT_EQ(c.strokes.size(), 4u);
  EXPECT_EQ(c.strokes[2].radii.size(), 6u);

  const Json row = to_json(r);
  std::vector<std::string> keys;
  for (const auto& [key, value] : row.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"stroke", "removed_corner_branches", "width_mm",
                                            "outline_match_error_mm", "extension_method",
                                            "edge_start", "edge_end", "inward", "node", "end",
                                            "terminal", "stroke_width"}));
  EXPECT_EQ(row["extension_method"], "boundary_midpoint_extension");
}

TEST(ResolveFlatEnds, EveryTestOfAForkAtItsBounds) {
  const double denom_taken = 0.2501, denom_skipped = 0.2499;
  Fork clockwise, split_edge;
  clockwise.clockwise = true;
  split_edge.start_on_end_edge = true;
  Fork taken_heading, skipped_heading, repeated;
  taken_heading.last_step = {0.1 * denom_taken, 0.1 * std::sqrt(1 - denom_taken * denom_taken)};
  skipped_heading.last_step = {0.1 * denom_skipped,
                               0.1 * std::sqrt(1 - denom_skipped * denom_skipped)};
  repeated.last_step = {0, 0};
  Fork long_leaf, wide_leaf, far_tip, near_tip;
  long_leaf.leaf_length = 1.11;
  wide_leaf.leaf_radius = 0.41;
  far_tip.tip0 = {0.12, 0};
  far_tip.tip1 = {0, 1};
  near_tip.tip0 = {0.1199, 0};
  near_tip.tip1 = {0, 1};
  const struct {
    std::string name;
    Fork fork;
    std::size_t repairs;
  } cases[] = {
      {"as traced", Fork{}, 1},
      {"clockwise ring", clockwise, 1},
      {"ring starting on the end edge", split_edge, 1},
      {"edge 0.6 widths", fork_with(&Fork::height, 0.6), 0},
      {"edge just over 0.6 widths", fork_with(&Fork::height, 0.61), 1},
      {"edge 1.6 widths", fork_with(&Fork::height, 1.6), 0},
      {"edge just under 1.6 widths", fork_with(&Fork::height, 1.59), 1},
      {"match error 0.12", far_tip, 0},
      {"match error 0.1199", near_tip, 1},
      {"depth 0.1 widths", fork_with(&Fork::fork_x, 0.1), 0},
      {"depth 0.11 widths", fork_with(&Fork::fork_x, 0.11), 1},
      {"depth 1.3 widths", fork_with(&Fork::fork_x, 1.3), 0},
      {"depth 1.29 widths", fork_with(&Fork::fork_x, 1.29), 1},
      {"heading cosine 0.2501", taken_heading, 1},
      {"heading cosine 0.2499", skipped_heading, 0},
      {"repeated last point", repeated, 0},
      {"leaf longer than 1.1 widths", long_leaf, 0},
      {"leaf wider than 0.8 widths", wide_leaf, 0},
  };
  for (const auto& c : cases) {
    ForkCase fc = fork_case(c.fork);
    const std::vector<Point2> before = fc.strokes[2].points;
    const FlatEndResolution out = resolve_flat_ends(fc.strokes, fc.outline);
    ASSERT_EQ(out.reports.size(), c.repairs) << c.name;
    EXPECT_EQ(out.resolved.size(), 4 - 2 * c.repairs) << c.name;
    if (c.repairs == 0) {
      EXPECT_EQ(fc.strokes[2].points, before) << c.name;
      continue;
    }
    EXPECT_EQ(out.reports[0].cap.inward, (Point2{1, 0})) << c.name;
    EXPECT_EQ(fc.strokes[2].points.front(), out.reports[0].cap.terminal) << c.name;
  }
  // A ring stored clockwise keeps its order in the cap's edge.
  ForkCase cw = fork_case(clockwise);
  const FlatEndResolution out = resolve_flat_ends(cw.strokes, cw.outline);
  EXPECT_EQ(out.reports[0].cap.edge_start, (Point2{0, 0}));
  EXPECT_EQ(out.reports[0].cap.edge_end, (Point2{0, 1}));
}

TEST(ResolveFlatEnds, ForksWithMoreStrokesOrAtBothEnds) {
  ForkCase four = fork_case(Fork{});
  four.strokes.push_back(stroke({{0.5, 0.5}, {0.5, 0.9}}, 0.25, 0, 5));
  EXPECT_TRUE(resolve_flat_ends(four.strokes, four.outline).reports.empty());

  // Mirrored leaves at the far end: both ends repaired, in node order, four leaves gone.
  ForkCase both = fork_case(Fork{});
  both.strokes[3] = stroke({{3.95, 0.05}, {3.8, 0.05}, {3.65, 0.05}}, 0.25, 4, 3);
  both.strokes.push_back(stroke({{3.65, 0.95}, {3.8, 0.95}, {3.95, 0.95}}, 0.25, 3, 5));
  both.strokes[2].points.back() = {3.5, 0.5};
  const FlatEndResolution out = resolve_flat_ends(both.strokes, both.outline);
  ASSERT_EQ(out.reports.size(), 2u);
  EXPECT_EQ(out.reports[0].cap.end, 0);
  EXPECT_EQ(out.reports[1].cap.end, -1);
  EXPECT_EQ(out.reports[1].removed_corner_branches, (std::array<int, 2>{3, 4}));
  ASSERT_EQ(out.resolved.size(), 1u);
  EXPECT_EQ(out.resolved[0].caps.size(), 2u);
  EXPECT_EQ(both.strokes[2].points.front(), (Point2{0, 0.5}));
  EXPECT_EQ(both.strokes[2].points.back(), (Point2{4, 0.5}));

  // Loops have no ends: each comes back with no cap.
  std::vector<Stroke> loops = trace_component(test::annulus_outline(), 0, 0).strokes;
  const FlatEndResolution ring = resolve_flat_ends(loops, test::annulus_outline());
  EXPECT_TRUE(ring.reports.empty());
  ASSERT_EQ(ring.resolved.size(), 1u);
  EXPECT_TRUE(ring.resolved[0].caps.empty());
}

TEST(ResolveFlatEnds, HandTracedOutlines) {
  // The bar: its middle stroke runs straight from end edge to end edge.
  std::vector<Stroke> bar = trace_component(test::bar_outline(), 0, 0).strokes;
  const FlatEndResolution b = resolve_flat_ends(bar, test::bar_outline());
  ASSERT_EQ(b.reports.size(), 2u);
  EXPECT_NEAR(b.reports[0].outline_match_error_mm, 0.0636396, 1e-7);
  EXPECT_NEAR(b.reports[1].outline_match_error_mm, 0.0540833, 1e-7);
  EXPECT_EQ(b.reports[0].removed_corner_branches, (std::array<int, 2>{0, 3}));
  EXPECT_EQ(b.reports[1].removed_corner_branches, (std::array<int, 2>{1, 4}));
  EXPECT_EQ(b.reports[0].cap.end, 0);
  EXPECT_EQ(b.reports[1].cap.end, -1);
  ASSERT_EQ(b.resolved.size(), 1u);
  const Stroke& middle = *b.resolved[0].stroke;
  EXPECT_EQ(middle.points.size(), 20u);
  EXPECT_EQ(middle.points.front(), (Point2{0, 0.54}));
  EXPECT_EQ(middle.points.back(), (Point2{3, 0.54}));
  for (const Point2& p : middle.points) EXPECT_NEAR(p.y, 0.54, 1e-12);

  // The L: its arms curve round the corner, so both arrive on arcs.
  std::vector<Stroke> l = trace_component(test::l_outline(), 0, 0).strokes;
  const FlatEndResolution lr = resolve_flat_ends(l, test::l_outline());
  ASSERT_EQ(lr.resolved.size(), 3u);
  EXPECT_EQ(lr.resolved[0].index, 0);
  EXPECT_EQ(lr.resolved[1].index, 2);
  EXPECT_EQ(lr.resolved[2].index, 4);
  ASSERT_EQ(lr.reports.size(), 2u);
  for (const FlatEndReport& r : lr.reports) {
    EXPECT_EQ(r.extension_method, ExtensionMethod::BoundaryAnchoredArc);
  }
  EXPECT_EQ(l[2].points.front(), (Point2{3, 0.54}));
  EXPECT_EQ(l[4].points.back(), (Point2{0.54, 3}));

  // The T: stem and arms reach their end edges straight.
  std::vector<Stroke> t = trace_component(test::t_outline(), 0, 0).strokes;
  const FlatEndResolution tr = resolve_flat_ends(t, test::t_outline());
  ASSERT_EQ(tr.reports.size(), 3u);
  for (const FlatEndReport& r : tr.reports) {
    EXPECT_EQ(r.extension_method, ExtensionMethod::BoundaryMidpointExtension);
  }
  EXPECT_EQ(t[2].points.front(), (Point2{2.475, 0}));
  EXPECT_EQ(t[5].points.back(), (Point2{0, 2.475}));
  EXPECT_EQ(t[6].points.back(), (Point2{4.95, 2.475}));
}

TEST(ResolveFlatEnds, RepairsDoNotDependOnTheRingStart) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  // The I of the fixture plate: a rectangle stored with 8 vertices, four of them a hair from
  // its corners. Whichever vertex the ring starts at, both ends are repaired.
  std::vector<Polygon> glyphs = test::fixture_glyphs("plate_text.stl", 2.0);
  std::sort(glyphs.begin(), glyphs.end(),
            [](const Polygon& a, const Polygon& b) { return bounds(a).min_x < bounds(b).min_x; });
  const Polygon i_glyph = glyphs[2];  // B, R, I, L, L, 4, 2
  Ring ring = polygon_rings(i_glyph).exterior;
  ASSERT_EQ(ring.size(), 8u);
  for (std::size_t start = 0; start < ring.size(); ++start) {
    const Polygon turned = polygon(ring);
    std::vector<Stroke> strokes = trace_component(turned, 0, 0).strokes;
    EXPECT_EQ(resolve_flat_ends(strokes, turned).reports.size(), 2u) << start;
    std::rotate(ring.begin(), ring.begin() + 1, ring.end());
  }
}

}  // namespace
}  // namespace brilled
