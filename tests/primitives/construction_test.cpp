// Primitive construction on synthetic outlines, from discovery to solids.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "primitives/brill_v2.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

// Depth of the vertical skirt below BASE; it sets the expected lowest z of each solid as well as
// the skirt volume.
constexpr double SKIRT = 0.05;

// Volume of a straight brill strip of width w whose ridge is `length` long, with `hips`
// hipped ends (a hip adds 2h^3/3 of tent and h x 2h of skirt).
double strip_volume(double w, double length, int hips) {
  // For w = 1 this gives 0.25 + 0.05 = 0.30 per unit of ridge and 0.0833 + 0.025 = 0.1083 per hip.
  // A square end adds nothing, so callers count just the hipped ends.
  const double h = w / 2;
  return (h * h + w * SKIRT) * length + hips * (2 * h * h * h / 3 + h * w * SKIRT);
}

// The first vertex is not repeated at the end. Holes are made clockwise, opposite to the shell
// around them.
Ring circle_ring(double r, int n, bool clockwise = false) {
  Ring ring;
  for (int i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * i / n * (clockwise ? -1 : 1);
    ring.push_back({r * std::cos(t), r * std::sin(t)});
  }
  return ring;
}

Geometry rect(double x0, double y0, double x1, double y1) {
  return polygon(Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Takes the first part of a union result, whatever type it came back as. at() throws when there
// are no parts, so a failed union stops the test here.
Geometry single(const Geometry& g) {
  return polygon_parts(g).at(0);
}

// Discovery and construction get the same outline, because the candidates are positions measured
// on it.
ConstructedPrimitives build(const Geometry& outline) {
  return construct_primitives(outline, discover(outline).candidates);
}

double length(const PrimitiveRecord& q) {
  return std::hypot(q.end.x - q.start.x, q.end.y - q.start.y);
}

// Closed, consistently wound, one body, with the ridge at half the width above BASE.
void expect_brill_solid(const Solid& s, double width, double volume, double tolerance) {
  // The z limits depend on the width alone, so they hold for straight, mitred and ring solids
  // alike.
  const Mesh m = s.to_mesh();
  EXPECT_TRUE(test::valid_solid(m));
  EXPECT_NEAR(s.bounding_box().max[2], BASE + width / 2, 1e-12);
  EXPECT_NEAR(s.bounding_box().min[2], BASE - SKIRT, 1e-12);
  EXPECT_NEAR(s.volume(), volume, tolerance);
}

TEST(ConstructPrimitives, StraightBar) {
  const ConstructedPrimitives p = build(rect(0, 0, 6, 1));
  ASSERT_EQ(p.records.size(), 1u);
  const PrimitiveRecord& q = p.records[0];
  EXPECT_EQ(q.type, PrimitiveType::Line);
  EXPECT_NEAR(q.width, 1.0, 1e-12);
  // The centre line stops 0.47 of the width inside each end of the bar: 0 + 0.47 and 6 - 0.47 =
  // 5.53, which leaves 5.06 of support.
  EXPECT_NEAR(q.start.x, 0.47, 1e-9);
  EXPECT_NEAR(q.end.x, 5.53, 1e-9);
  EXPECT_NEAR(q.start.y, 0.5, 1e-12);
  EXPECT_NEAR(q.boundary_support, 5.06, 1e-9);
  EXPECT_NEAR(q.support_interval[0], 0.47, 1e-9);
  EXPECT_NEAR(q.support_interval[1], 5.53, 1e-9);
  // No join at either end means that both ends are hipped, hence the two hips in the volume below.
  EXPECT_FALSE(q.start_join || q.end_join || q.start_miter || q.end_miter);
  ASSERT_EQ(p.solids.size(), 1u);
  expect_brill_solid(p.solids[0], 1.0, strip_volume(1.0, length(q), 2), 1e-9);
  ASSERT_EQ(p.paths.size(), 1u);
  EXPECT_EQ(p.paths[0], (std::vector<Point2>{q.start, q.end}));
}

TEST(ConstructPrimitives, Ring) {
  const ConstructedPrimitives p =
      build(polygon(circle_ring(2.5, 128), {circle_ring(1.5, 128, true)}));
  ASSERT_EQ(p.records.size(), 1u);
  const PrimitiveRecord& q = p.records[0];
  EXPECT_EQ(q.type, PrimitiveType::Circle);
  // The outline circles are 128-gons, so radius and width are recovered to about a thousandth. The
  // volume is therefore computed from the measured values and not from 2 and 1.
  EXPECT_NEAR(q.radius, 2.0, 1e-3);
  EXPECT_NEAR(q.width, 1.0, 1e-3);
  ASSERT_EQ(p.solids.size(), 1u);
  const double h = q.width / 2;
  // Pappus for the section, times the share of a circle that its 96-gon covers.
  const double facets = 96 * std::sin(2 * std::numbers::pi / 96) / (2 * std::numbers::pi);
  const double volume = 2 * std::numbers::pi * q.radius * (h * h + q.width * SKIRT) * facets;
  expect_brill_solid(p.solids[0], q.width, volume, volume * 1e-5);
  EXPECT_EQ(p.paths[0].size(), 96u);  // trunc(2 pi 2 / 0.14) = 89 is below the floor
}

TEST(ConstructPrimitives, EqualWidthLIsOneMitredPair) {
  const Geometry l = polygon(Ring{{0, 0}, {6, 0}, {6, 1}, {1, 1}, {1, 6}, {0, 6}});
  const ConstructedPrimitives p = build(l);
  ASSERT_EQ(p.records.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const PrimitiveRecord& q = p.records[i];
    SCOPED_TRACE(i);
    // A fatal check, since the lines after it dereference the optional.
    ASSERT_TRUE(q.start_miter);
    EXPECT_EQ(q.start_miter->partner, 1 - i);
    // Both arms are extended to the crossing of their centre lines, (0.5, 0.5). The mitre then
    // runs from the inner corner (1, 1) to the outer corner (0, 0).
    EXPECT_NEAR(q.start.x, 0.5, 1e-12);
    EXPECT_NEAR(q.start.y, 0.5, 1e-12);
    EXPECT_NEAR(q.start_miter->inner_xy.x, 1.0, 1e-12);
    EXPECT_NEAR(q.start_miter->outer_xy.y, 0.0, 1e-12);
    EXPECT_EQ(q.start_join->kind, JoinKind::PairedMiter);
    EXPECT_FALSE(q.end_miter || q.end_join);
  }
  const Json j = to_json(p.records[0]);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // Keys come in a fixed order, and the absent end_join and end_miter are left out instead of
  // being written as null.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "start", "end", "width", "boundary_support",
                                            "support_interval", "direction", "start_join",
                                            "start_miter"}));
  EXPECT_EQ(j["start_join"]["type"], "paired_miter");
  EXPECT_EQ(j["start_miter"]["partner_end"], "start");
  ASSERT_EQ(p.solids.size(), 1u);
  // The mitre cuts as much off the inside of the corner as it adds outside, so the two centre-line
  // lengths carry the full section. Only the far ends of the arms have hips.
  const double ridge = length(p.records[0]) + length(p.records[1]);
  expect_brill_solid(p.solids[0], 1.0, strip_volume(1.0, ridge, 2), 1e-9);
}

TEST(ConstructPrimitives, SmallTeeKeepsItsBar) {
  // The stem overlaps the bar up to y = 0.5, so the union is one polygon without a seam where they
  // meet.
  const Geometry t = single(unite(rect(0, 0, 4, 1), rect(1.5, -3, 2.5, 0.5)));
  const ConstructedPrimitives p = build(t);
  ASSERT_EQ(p.records.size(), 2u);
  // The order of the two records is not assumed; the bar is recognised by its exact x direction.
  const PrimitiveRecord& bar = p.records[0].direction.x == 1.0 ? p.records[0] : p.records[1];
  const PrimitiveRecord& stem = p.records[0].direction.x == 1.0 ? p.records[1] : p.records[0];
  EXPECT_NEAR(bar.start.x, 0.47, 1e-9);  // both arms of the bar stay
  EXPECT_NEAR(bar.end.x, 3.53, 1e-9);
  EXPECT_FALSE(bar.start_miter || bar.end_miter || stem.start_miter || stem.end_miter);
  // The stem stops square under the bar's ridge.
  ASSERT_TRUE(stem.end_join);
  EXPECT_NEAR(stem.end.y, 0.5, 1e-6);
  // Both strokes have width 1, so the one that the stem ends on is not strictly larger.
  EXPECT_FALSE(stem.end_join->strictly_larger);
  ASSERT_EQ(p.solids.size(), 2u);
  double volume = 0.0;
  for (const Solid& s : p.solids) {
    // The solid's own volume is passed in, so this call checks closure and z range; the volumes
    // are checked as a sum below.
    expect_brill_solid(s, 1.0, s.volume(), 1.0);
    volume += s.volume();
  }
  // The stem counts one hip because its joined end is square. The two solids stay separate, so the
  // part where they overlap is counted in both.
  EXPECT_NEAR(volume, strip_volume(1.0, length(bar), 2) + strip_volume(1.0, length(stem), 1), 1e-9);
}

TEST(ConstructPrimitives, PlusAndThinXKeepAllArms) {
  struct Case {
    const char* name;
    Geometry outline;
    double width;
  };
  const Geometry plus = single(unite(rect(0, 1.5, 4, 2.5), rect(1.5, 0, 2.5, 4)));
  const Geometry bar = rect(-0.6, -0.15, 0.6, 0.15);
  // The same 1.2 by 0.3 bar turned both ways, so the arms cross at right angles away from the
  // axes.
  const Geometry x = single(unite(rotate(bar, 45), rotate(bar, -45)));
  for (const Case& c : {Case{"plus", plus, 1.0}, Case{"thin x", x, 0.3}}) {
    SCOPED_TRACE(c.name);
    const ConstructedPrimitives p = build(c.outline);
    ASSERT_EQ(p.records.size(), 2u);
    double volume = 0.0;
    for (const PrimitiveRecord& q : p.records) {
      EXPECT_NEAR(q.width, c.width, 1e-9);
      EXPECT_FALSE(q.start_miter || q.end_miter);
      // Each stroke still spans the whole outline, one arm on each side of the crossing.
      EXPECT_NEAR(length(q), (c.width == 1.0 ? 4.0 : 1.2) - 0.94 * c.width, 0.02);
      volume += strip_volume(c.width, length(q), 2);
    }
    ASSERT_EQ(p.solids.size(), 2u);
    expect_brill_solid(p.solids[0], c.width, p.solids[0].volume(), 1.0);
    expect_brill_solid(p.solids[1], c.width, p.solids[1].volume(), 1.0);
    EXPECT_NEAR(p.solids[0].volume() + p.solids[1].volume(), volume, 1e-9);
  }
}

// n is d turned a quarter counter-clockwise. The default interval is 16 long, matching support;
// tests that replace the intervals leave support as it is.
OutlineCandidate line_candidate(double off, double width, Point2 d = {1, 0}) {
  OutlineCandidate c;
  c.kind = CandidateKind::Line;
  c.d = d;
  c.n = {-d.y, d.x};
  c.off = off;
  c.width = width;
  c.intervals = {{-8, 8}};
  c.support = 16;
  return c;
}

TEST(ConstructPrimitives, WidthsRegularisedPerGroup) {
  const Geometry square = rect(-10, -10, 10, 10);
  // The first three widths lie within 0.019 of the smallest and take their median, 0.51. 0.521 is
  // 0.021 from the smallest and stays alone although it is just 0.002 from its neighbour, so
  // groups do not grow by chaining.
  const std::vector<OutlineCandidate> four{line_candidate(-6, 0.50), line_candidate(-2, 0.51),
                                           line_candidate(2, 0.519), line_candidate(6, 0.521)};
  const ConstructedPrimitives p = construct_primitives(square, four);
  ASSERT_EQ(p.records.size(), 4u);
  EXPECT_EQ(p.records[0].width, 0.51);
  EXPECT_EQ(p.records[1].width, 0.51);
  EXPECT_EQ(p.records[2].width, 0.51);
  EXPECT_EQ(p.records[3].width, 0.521);
  const ConstructedPrimitives two =
      construct_primitives(square, {line_candidate(-6, 0.50), line_candidate(6, 0.51)});
  // An even group takes the mean of its two middle widths, (0.50 + 0.51) / 2.
  EXPECT_EQ(two.records[0].width, 0.505);
  // A ring and a line of like width share the group's median.
  OutlineCandidate arc;
  arc.kind = CandidateKind::Arc;
  arc.c = {0, 4};
  arc.r = 3;
  arc.width = 0.6;
  arc.support = 20;
  const ConstructedPrimitives mixed = construct_primitives(square, {line_candidate(-6, 0.61), arc});
  ASSERT_EQ(mixed.records.size(), 2u);
  EXPECT_EQ(mixed.records[0].width, mixed.records[1].width);
  EXPECT_EQ(mixed.records[1].type, PrimitiveType::Circle);
  // The path has trunc(2 pi 3 / 0.14) = trunc(134.6) points, whereas ring_steps rounds the same
  // quotient up.
  EXPECT_EQ(mixed.paths[1].size(), 134u);
}

TEST(ConstructPrimitives, MergesReadingsOfOneStroke) {
  const Geometry square = rect(-10, -10, 10, 10);
  const double s = 0.0019;
  // A unit vector tilted by about 0.0019 radians. Together with the offset of 0.011 and the width
  // difference of 0.019 it is still read as the same stroke.
  const Point2 tilted{std::sqrt(1 - s * s), s};
  OutlineCandidate a = line_candidate(0, 0.5), b = line_candidate(0.011, 0.519, tilted);
  a.intervals = {{-8, -1}};
  b.intervals = {{1, 8}};
  const ConstructedPrimitives merged = construct_primitives(square, {a, b});
  ASSERT_EQ(merged.records.size(), 1u);
  // The merged record keeps the first candidate's direction exactly, and its support is the sum of
  // the two intervals, 7 + 7 = 14.
  EXPECT_EQ(merged.records[0].direction, a.d);
  EXPECT_NEAR(merged.records[0].boundary_support, 14, 1e-9);
  // One thousandth more offset, with all else unchanged, is enough to keep two strokes.
  b.off = 0.012;
  EXPECT_EQ(construct_primitives(square, {a, b}).records.size(), 2u);
}

TEST(ConstructPrimitives, StubUnderAWideStrokeKeepsItsRecordButNoSolid) {
  // The stub's support is shorter than its width: its two ends are pulled back past each other.
  OutlineCandidate stub = line_candidate(0, 0.4, {0, 1});
  stub.intervals = {{-0.1, 0.1}};
  const ConstructedPrimitives p =
      construct_primitives(rect(-5, -5, 5, 5), {line_candidate(0, 3.0), stub});
  ASSERT_EQ(p.records.size(), 2u);
  const PrimitiveRecord& q = p.records[1];
  EXPECT_TRUE(fully_covered(q));
  // Each end is pulled back by half the width, 0.2: the start goes from -0.1 to 0.1 and the end
  // from 0.1 to -0.1. The record now runs against its own direction, which is what fully_covered
  // reports.
  EXPECT_NEAR(q.start.y, 0.1, 1e-9);
  EXPECT_NEAR(q.end.y, -0.1, 1e-9);
  ASSERT_TRUE(q.start_join && q.end_join);
  // Parents are indices into the records; 0 is the wide stroke. The stub keeps its place in the
  // list, so such indices stay valid although it has no solid.
  EXPECT_EQ(q.start_join->parent_primitives, std::vector<int>{0});
  ASSERT_EQ(p.solids.size(), 1u);
  expect_brill_solid(p.solids[0], 3.0, strip_volume(3.0, length(p.records[0]), 2), 1e-9);
}

TEST(ConstructPrimitives, NothingFromNothing) {
  const ConstructedPrimitives p = construct_primitives(rect(0, 0, 1, 1), {});
  EXPECT_TRUE(p.solids.empty() && p.paths.empty() && p.records.empty());
  // Too narrow for the stroke's inset: no record.
  EXPECT_TRUE(construct_primitives(rect(0, 0, 5, 0.4), {line_candidate(0.2, 1.0)}).records.empty());
}

TEST(ConstructPrimitives, JunctionSearchComesFromTheOptions) {
  int calls = 0;
  ConstructOptions options;
  // The hook receives the records by mutable reference, so a replacement could move their ends.
  // This one leaves them alone and counts its calls; one construction makes one call.
  options.solve_junctions = [&](std::vector<PrimitiveRecord>& records, const Polygon&) {
    ++calls;
    EXPECT_EQ(records.size(), 1u);
  };
  construct_primitives(rect(0, 0, 6, 1), discover(rect(0, 0, 6, 1)).candidates, options);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace brilled
