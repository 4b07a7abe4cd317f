// Curved stroke solids from per-segment tents, and the strip self-crossing test.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "brill_models.hpp"
#include "devtools/brill_v2.hpp"
#include "glyphs.hpp"
#include "model/model_files.hpp"
#include "primitives/brill_v2.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"
#include "surface/rebuild_roofs_v6.hpp"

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

// The mesh rounded as it is written: to 5 decimals (the pipeline's export grid) or to float32
// (a binary STL), with the vertices that then coincide merged.
Mesh rounded(const Mesh& mesh, bool to_float32) {
  Mesh out = mesh;
  return to_float32 ? merge_vertices(float32_rounded(out)) : quantize(out);
}

// A closed, consistently wound single body without degenerate faces as built and at both
// precisions it is written at, standing on BASE - 0.05 and never above its ridge.
::testing::AssertionResult written_closed(const Mesh& mesh, double width) {
  for (int precision = 0; precision < 3; ++precision) {
    const Mesh m = precision == 0 ? mesh : rounded(mesh, precision == 2);
    const MeshValidation v = mesh_validation(m);
    if (!is_clean_export(v)) {
      return ::testing::AssertionFailure()
             << (precision == 0   ? "as built"
                 : precision == 1 ? "at 5 decimals"
                                  : "in float32")
             << ": watertight " << v.watertight << ", winding " << v.winding_consistent
             << ", bodies " << v.body_count << ", nonmanifold edges " << v.nonmanifold_edges
             << ", degenerate faces " << v.degenerate_faces;
    }
  }
  const MeshBounds box = bounding_box(mesh);
  if (std::fabs(box.min[2] - (BASE - 0.05)) > 1e-12 || box.max[2] > BASE + width / 2 + 1e-12) {
    return ::testing::AssertionFailure() << "heights " << box.min[2] << " to " << box.max[2];
  }
  return ::testing::AssertionSuccess();
}

// Strokes made by code: a half circle of 9 points (each tent overlapping its neighbours' hips
// by far; the union of whole tents came apart once rounded), a hairpin and a small ring both
// narrower than half their width (the tents of the two sides overlap), a short segment between
// sharp turns and a zigzag.
struct CurveCase {
  const char* name;
  Stroke stroke;
  double volume;  // of the mitred tents where they do not overlap, else 0
};

void PrintTo(const CurveCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<Point2> arc_points(Point2 c, double r, double from, double to, int n) {
  std::vector<Point2> out;
  for (int k = 0; k < n; ++k) {
    const double a = from + (to - from) * k / (n - 1);
    out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return out;
}

// Mitred tents of half width h along a centre line of length L with two hipped ends, where no
// two overlap: the section (h^2 of tent and 2 h x 0.05 of skirt) along L, and at each end a
// hip pyramid of 2 h^3 / 3 on 2 h^2 x 0.05 of skirt.
double mitred_volume(double length, double h, int hips) {
  return (h * h + 0.1 * h) * length + hips * (2 * h * h * h / 3 + 0.1 * h * h);
}

std::vector<CurveCase> curve_cases() {
  const double pi = std::numbers::pi;
  std::vector<CurveCase> out;
  const double chord = 2 * 2 * std::sin(pi / 16);
  out.push_back({"half_circle_of_9_points", stroke_of(arc_points({0, 0}, 2, 0, pi, 9), 1.7),
                 mitred_volume(8 * chord, 0.85, 2)});
  std::vector<Point2> hairpin{{3, 0.25}};
  for (const Point2& p : arc_points({0, 0}, 0.25, pi / 2, 3 * pi / 2, 9)) hairpin.push_back(p);
  hairpin.push_back({3, -0.25});
  out.push_back({"hairpin_tighter_than_its_width", stroke_of(hairpin, 1.2), 0.0});
  std::vector<Point2> ring = arc_points({0, 0}, 0.4, 0, 2 * pi, 17);
  ring.pop_back();
  out.push_back({"ring_narrower_than_its_width", stroke_of(ring, 1.2, true), 0.0});
  // As in a serif "o" of the sign fixture, far from the origin: a segment 0.06 long between
  // turns of 40 and 60 degrees, whose two mitres cross under its roof.
  const std::vector<Point2> kink{
      {109, 115.7}, {110, 115.6}, {110.045, 115.555}, {111.045, 115.8}, {112, 116.6}};
  out.push_back({"short_segment_between_sharp_turns", stroke_of(kink, 0.76), 0.0});
  const std::vector<Point2> zigzag{{0, 0}, {1, 0.8}, {2, 0}, {3, 0.8}, {4, 0}};
  const double leg = std::hypot(1.0, 0.8);
  out.push_back({"zigzag", stroke_of(zigzag, 0.6), mitred_volume(4 * leg, 0.3, 2)});
  return out;
}

class CurveShapes : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveShapes, StayClosedAtThePrecisionsTheyAreWrittenAt) {
  const CurveCase& c = GetParam();
  const Mesh mesh = curve_mesh(c.stroke);
  ASSERT_TRUE(written_closed(mesh, c.stroke.width()));
  // A few dozen faces a segment, not the thousands of a top that jumps.
  EXPECT_LT(mesh.faces.size(), 60 * curve_segments(c.stroke).size());
  const Solid solid = curve_solid(c.stroke);
  ASSERT_EQ(solid.status(), SolidStatus::NoError);
  EXPECT_NEAR(solid.bounding_box().max[2], BASE + c.stroke.width() / 2, 1e-4);
  // The eaves lie on a 1e-4 grid: the volume is the tents' to a few of its steps. Mitred, the
  // tents hold no more than whole ones do.
  if (c.volume > 0) {
    EXPECT_NEAR(solid.volume(), c.volume, 5e-4);
  }
  std::vector<Solid> whole;
  for (const Segment2& s : curve_segments(c.stroke)) {
    whole.push_back(line_solid(s[0], s[1], c.stroke.width()));
  }
  const double union_volume = Solid::batch_union(whole).volume();
  EXPECT_LT(solid.volume(), union_volume + 5e-4);
  EXPECT_GT(solid.volume(), 0.8 * union_volume);
}

INSTANTIATE_TEST_SUITE_P(CurveSolid, CurveShapes, ::testing::ValuesIn(curve_cases()),
                         [](const ::testing::TestParamInfo<CurveCase>& info) {
                           return std::string(info.param.name);
                         });

// Every stroke of the fixture plates as the test pipeline builds it robustly (traced,
// straightened and flat-end resolved, for the components it traces and does not roof by
// their skeleton): closed as built and once rounded as written. Among them the ring of the
// shapes plate (407 points), the C of the coaster and the last glyph of the text plate, whose
// unions of whole tents came apart once rounded, and the serif letters of the sign.
TEST(CurveSolid, EveryFixtureStrokeStaysClosedAsWritten) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  struct Plate {
    const char* file;
    double floor;
  };
  int strokes = 0;
  for (const Plate& plate :
       {Plate{"plate_text.stl", 2.0}, Plate{"plate_shapes.stl", 3.0}, Plate{"coaster.stl", 3.0},
        Plate{"thin_plate_small_text.stl", 1.2}, Plate{"sign_serif.stl", 2.0}}) {
    const TestModel model =
        extract(load_test_model(std::string(BRILLED_FIXTURES) + "/" + plate.file, plate.floor));
    int offset = 0;
    const std::vector<Polygon> parts = polygon_parts(model.footprint);
    for (std::size_t ci = 0; ci < parts.size(); ++ci) {
      const Polygon& poly = parts[ci];
      if (area(poly) > TRACED_MAX_AREA) continue;
      TraceResult traced = trace_component(poly, static_cast<int>(ci), offset);
      offset = traced.next_node;
      straighten_small(traced.strokes, discover(poly).candidates, poly);
      if (planar_symbol(poly)) continue;
      for (const ResolvedStroke& r : resolve_flat_ends(traced.strokes, poly).resolved) {
        SCOPED_TRACE(testing::Message() << plate.file << " component " << ci << " stroke "
                                        << r.index << ", " << r.stroke->points.size() << " points");
        EXPECT_TRUE(written_closed(curve_mesh(*r.stroke), r.stroke->width()));
        ++strokes;
      }
    }
  }
  EXPECT_GE(strokes, 2000);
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
