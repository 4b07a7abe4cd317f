// Curved stroke solids from per-segment tents, and the strip self-crossing test.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "brill_models.hpp"
#include "devtools/brill_v2.hpp"
#include "glyphs.hpp"
#include "primitives/brill_v2.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

Stroke stroke_of(std::vector<Point2> points, double width, bool closed = false) {
  Stroke s;
  s.points = std::move(points);
  s.radii.assign(s.points.size(), width / 2.0);
  s.closed = closed;
  return s;
}

// The tent over (0,0)-(4,0), width 1: ridge 4 x 0.25 cross-section, two hip pyramids of 1/12,
// the skirt 5 x 1 x 0.05.
TEST(CurveSolid, StraightStrokeIsOneHippedTent) {
  for (const std::vector<Point2>& points :
       {std::vector<Point2>{{0, 0}, {4, 0}}, std::vector<Point2>{{0, 0}, {2, 0}, {2, 0}, {4, 0}}}) {
    const Solid solid = curve_solid(stroke_of(points, 1.0));
    const Box3 box = solid.bounding_box();
    EXPECT_DOUBLE_EQ(box.min[0], -0.5);
    EXPECT_DOUBLE_EQ(box.max[0], 4.5);
    EXPECT_DOUBLE_EQ(box.min[1], -0.5);
    EXPECT_DOUBLE_EQ(box.max[1], 0.5);
    EXPECT_DOUBLE_EQ(box.min[2], BASE - 0.05);
    EXPECT_DOUBLE_EQ(box.max[2], BASE + 0.5);
    EXPECT_NEAR(solid.volume(), 7.0 / 6.0 + 0.25, 1e-9);
    EXPECT_TRUE(test::valid_solid(solid.to_mesh()));
  }
}

TEST(CurveSolid, ClosedStrokesCloseThroughOneSegment) {
  const std::vector<Point2> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  std::vector<Point2> repeated = square;
  repeated.push_back({0, 1e-9});  // within 1e-8 of the first point: the same point
  EXPECT_EQ(curve_segments(stroke_of(repeated, 1.0, true)).size(), 4u);
  EXPECT_EQ(curve_segments(stroke_of(square, 1.0, true)).size(), 4u);
  EXPECT_EQ(curve_segments(stroke_of(square, 1.0, false)).size(), 3u);
  EXPECT_EQ(curve_segments(stroke_of({{1, 1}}, 1.0)).size(), 0u);
  EXPECT_TRUE(curve_solid(stroke_of({{1, 1}}, 1.0)).is_empty());
  // The ring of four hipped tents: one closed body, its hole open.
  const Solid ring = curve_solid(stroke_of(repeated, 1.0, true));
  EXPECT_TRUE(test::valid_solid(ring.to_mesh()));
  std::vector<Solid> sides;
  for (const Segment2& s : curve_segments(stroke_of(square, 1.0, true))) {
    sides.push_back(line_solid(s[0], s[1], 1.0));
  }
  EXPECT_NEAR(ring.volume(), Solid::batch_union(sides).volume(), 1e-9);
  const Box3 box = ring.bounding_box();
  EXPECT_DOUBLE_EQ(box.min[0], -0.5);
  EXPECT_DOUBLE_EQ(box.max[0], 4.5);
}

// The strokes of the fixture plate's glyphs as the test pipeline builds them robustly: traced,
// straightened and flat-end resolved. The straight and nearly straight ones (up to six points)
// give closed solids standing on BASE under their ridge.
TEST(CurveSolid, FixtureGlyphStrokesGiveClosedSolids) {
  int strokes = 0;
  for (const Polygon& glyph : test::fixture_glyphs("plate_text.stl", 2.0)) {
    TraceResult traced = trace_component(glyph, 0, 0);
    straighten_small(traced.strokes, discover(glyph).candidates, glyph);
    for (const ResolvedStroke& r : resolve_flat_ends(traced.strokes, glyph).resolved) {
      if (r.stroke->points.size() > 6) continue;
      const Solid solid = curve_solid(*r.stroke);
      EXPECT_TRUE(solid.validity().ok()) << strokes;
      EXPECT_GT(solid.volume(), 0.0) << strokes;
      const Box3 box = solid.bounding_box();
      EXPECT_NEAR(box.min[2], BASE - 0.05, 1e-9) << strokes;
      EXPECT_LE(box.max[2], BASE + r.stroke->width() / 2 + 1e-9) << strokes;
      ++strokes;
    }
  }
  EXPECT_GE(strokes, 15);
}

// Two smoothed curves of that plate (48 and 41 points, about 0.12 apart, 1.8 wide): every
// segment's tent overlaps a dozen of its neighbours along nearly coplanar slopes. Tents whose
// slopes folded by an ulp made a union that crossed itself once rounded, or took minutes.
TEST(CurveSolid, SmoothedGlyphCurvesGiveClosedSolids) {
  const Json strokes = parse_json(test::file_text(
      std::string(BRILLED_TEST_DATA) + "/regress/curve_solid_smoothed_glyph_strokes.json"));
  for (const auto& [name, record] : strokes.items()) {
    Stroke s;
    for (const Json& p : record["points"])
      s.points.push_back({p[0].get<double>(), p[1].get<double>()});
    s.radii.assign(s.points.size(), record["width"].get<double>() / 2.0);
    const Solid solid = curve_solid(s);
    EXPECT_TRUE(solid.validity().ok()) << name;
  }
}

// A half circle of radius 5 in 50 segments, width 1: each tent overlaps eight neighbours. The
// union is one closed body no larger than its shape: about 40 triangles a tent, where splits
// kept from every step left 300.
TEST(CurveSolid, ArcOfManyShortSegmentsStaysAsLargeAsItsShape) {
  std::vector<Point2> points;
  for (int k = 0; k <= 50; ++k) {
    const double a = std::numbers::pi * k / 50;
    points.push_back({5.0 * std::cos(a), 5.0 * std::sin(a)});
  }
  const Solid arc = curve_solid(stroke_of(points, 1.0));
  const Mesh mesh = arc.to_mesh();
  EXPECT_TRUE(test::valid_solid(mesh));
  EXPECT_LT(mesh.faces.size(), 50u * 50u);
  EXPECT_NEAR(arc.bounding_box().max[2], BASE + 0.5, 1e-6);
}

TEST(StripSelfIntersects, TellsBandsThatCrossThemselves) {
  EXPECT_FALSE(strip_self_intersects(stroke_of({{0, 0}, {1, 0}, {2, 0}, {3, 0.2}}, 1.0)));
  EXPECT_TRUE(strip_self_intersects(stroke_of({{0, 0}, {2, 0}, {2, 0.2}, {0, 0.2}}, 0.5)));
  EXPECT_TRUE(strip_self_intersects(stroke_of({{0, 0}, {5, 0}, {5, 5}}, 0.1, true)));
  EXPECT_EQ(test::error_text([] {
              strip_self_intersects(stroke_of({{0, 0}}, 1.0));
            }),
            "ValueError: The strip test needs a stroke of at least two points, not 1.");
}

}  // namespace
}  // namespace brilled
