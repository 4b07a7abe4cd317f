// Per-feature roof variants: slit closing, recovery over an injected kernel, nudged outlines,
// the junction-search switch, pedestal walls, the emboss mirror, the downward chamfer, narrow
// stretches and FDM walls, on small outlines made here.
#include "conversion/roof_variants.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

#include "primitives/brill_v2.hpp"
#include "roof_variant_shapes.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

using test::BASE_Z;
using test::circle;
using test::closed_body;
using test::error_text;
using test::rect;

// The three small shapes: a bar 10 x 2, an L with 2-wide arms in a 10 x 10 box, a ring r 3..5.
struct Shape {
  const char* name;
  Geometry outline;
  double corner_term;  // c of the flare volume h (A + P d / 2 + c d^2 / 3)
};

std::vector<Shape> small_shapes() {
  return {
      {"bar", rect(0, 0, 10, 2), 4.0},
      {"L", polygon(Ring{{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}}), 4.0},
      {"ring", polygon(circle(5, 512), {circle(3, 512, true)}), 0.0},
  };
}

// A flat-topped prism standing from below the floor: the roof of the simplest feature.
Solid prism(const Geometry& outline, double z0, double z1) {
  return poly_solid(outline, z0, z1);
}

double volume_above(const Solid& s, double z) {
  return s.trim_by_plane({0, 0, 1}, z).volume();
}

// ---------------------------------------------------------------------------------------------
// Slit closing

struct SlitCase {
  const char* name;
  Geometry outline;
  bool filled;
  int holes_after;
};

TEST(ClosedSlits, FillsOnlySlitsBetweenTheMeanWidthAndTheClosingWidth) {
  const Geometry square = rect(0, 0, 10, 10);
  const auto notched = [&](double w) { return difference(square, rect(5, 5, 5 + w, 11)); };
  const auto holed = [&](double w) { return difference(square, rect(4, 4, 4 + w, 6)); };
  const std::vector<SlitCase> cases = {
      {"notch 5e-5", notched(5e-5), true, 0},
      {"notch 2e-4", notched(2e-4), false, 0},
      {"hairline notch 5e-9", notched(5e-9), false, 0},
      {"hole 5e-5", holed(5e-5), true, 0},
      {"hole 2e-4", holed(2e-4), false, 1},
      {"plain square", square, false, 0},
      {"L", small_shapes()[1].outline, false, 0},
  };
  for (const SlitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Polygon out = closed_slits(c.outline, 1e-4);
    EXPECT_EQ(!out.same_as(c.outline), c.filled);
    EXPECT_TRUE(is_valid(out));
    EXPECT_EQ(out.type(), GeometryType::Polygon);
    EXPECT_EQ(static_cast<int>(polygon_rings(out).holes.size()), c.holes_after);
    EXPECT_TRUE(covers(out, c.outline));
    if (c.filled) {
      EXPECT_NEAR(area(out), 100.0, 1e-9);
    }
  }
}

// A triangular hole 3.5 mm^2 wide from a real outline, each corner doubled by a point a few
// hundredths of a micrometre off: the closing's mitres filled it whole, and the roof covered it.
TEST(ClosedSlits, KeepsAHoleWhoseCornersAreDoubled) {
  const Ring hole = {
      {26.3062744140625, 49.80891418457031},    {26.30633544921875, 49.80897521972656},
      {27.378372192382812, 50.87431335449219},  {27.378402709960938, 50.87434387207031},
      {24.139297485351562, 54.221832275390625}, {24.1392822265625, 54.22181701660156},
      {26.3062744140625, 49.80891418457031}};
  const Geometry outline = difference(rect(20, 45, 35, 60), polygon(hole));
  for (const double width : {1e-4, 8.3e-4}) {
    const Polygon out = closed_slits(outline, width);
    EXPECT_EQ(polygon_rings(out).holes.size(), 1u) << width;
    EXPECT_NEAR(area(out), area(outline), 1e-9) << width;
  }
}

TEST(ClosedSlits, KeepsTheOutlineVerticesAwayFromTheSlit) {
  const Geometry outline = difference(rect(0, 0, 10, 10), rect(5, 5, 5.00005, 11));
  const Polygon out = closed_slits(outline, 1e-4);
  for (const Point2& p : polygon_rings(out).exterior) {
    const bool at_corner = (p.x == 0 || p.x == 10) && (p.y == 0 || p.y == 10);
    EXPECT_TRUE(at_corner || std::abs(p.x - 5.000025) < 1e-4) << p.x << " " << p.y;
  }
}

// ---------------------------------------------------------------------------------------------
// Junction-search switch

TEST(JunctionSwitch, GivesTheFastOrTheReferenceSearchAndTheKernelReceivesIt) {
  using Reference = void (*)(std::vector<PrimitiveRecord>&, const Polygon&);
  const JunctionSearch reference = use_fast_junctions(false);
  ASSERT_NE(reference.target<Reference>(), nullptr);
  EXPECT_EQ(*reference.target<Reference>(), &brilled::solve_junctions);
  const JunctionSearch fast = use_fast_junctions(true);
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast.target<Reference>() == nullptr, fast_junctions_available());

  for (bool enabled : {true, false}) {
    FeatureRoofOptions options;
    options.solve_junctions = use_fast_junctions(enabled);
    bool got_reference = false;
    ResolveHooks hooks;
    hooks.kernel = [&](const Polygon&, const RoofOptions& o) {
      got_reference = o.solve_junctions.target<Reference>() != nullptr;
      return RoofResult{Solid(), Json::object()};
    };
    resolved_roof(0, rect(0, 0, 1, 1), 0.0, 45.0, options, 1e-6, hooks);
    EXPECT_EQ(got_reference, !enabled);
  }
}

// ---------------------------------------------------------------------------------------------
// Recovery over an injected kernel

// A kernel that fails on its first `failures` calls (with the given error for the first call and
// "attempt N failed" afterwards) and then returns a marked roof.
struct ScriptedKernel {
  int failures = 0;
  std::string first_kind = "runtime";
  std::string first_text = "Skeleton event queue stalled";
  std::vector<Polygon> seen;
  std::vector<RoofOptions> options;

  RoofKernel kernel() {
    return [this](const Polygon& p, const RoofOptions& o) {
      seen.push_back(p);
      options.push_back(o);
      const int call = static_cast<int>(seen.size()) - 1;
      if (call < failures) {
        if (call == 0 && first_kind == "value") throw ValueError(first_text);
        if (call == 0) throw RuntimeError(first_text);
        throw RuntimeError("attempt " + std::to_string(call) + " failed");
      }
      return RoofResult{prism(p, 0.0, 1.0), Json{{"method", "scripted"}, {"call", call}}};
    };
  }
};

struct RecoveryCase {
  const char* name;
  int failures;
  std::string first_kind;
  std::string first_text;
  std::string error;  // empty: succeeds
  int calls;
  std::vector<std::string> lines;
};

TEST(ResolvedRoof, RecoveryTable) {
  const std::string resolving = "Complex geometry in feature 7: resolving";
  const std::string resolved = "Complex geometry in feature 7: resolved";
  const std::string stall = "Skeleton event queue stalled";
  const std::string slope = "Roof triangles cross the floor plane; cannot change slope exactly";
  const std::vector<RecoveryCase> cases = {
      {"first try", 0, "runtime", stall, "", 1, {}},
      {"value error",
       1,
       "value",
       "Slope must be strictly between 0 and 90 degrees",
       "ValueError: Slope must be strictly between 0 and 90 degrees",
       1,
       {}},
      {"slope change", 1, "runtime", slope, "RuntimeError: " + slope, 1, {}},
      {"attempt 0", 1, "runtime", stall, "", 2, {resolving, resolved}},
      {"attempt 1", 2, "runtime", stall, "", 3, {resolving, resolved}},
      {"attempt 2", 3, "runtime", stall, "", 4, {resolving, resolved}},
      {"all fail", 4, "runtime", stall, "RuntimeError: " + stall, 4, {resolving}},
  };
  const Geometry outline = rect(0, 0, 10, 2);
  const double tolerance = 1e-3;
  for (const RecoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKernel script{c.failures, c.first_kind, c.first_text, {}, {}};
    std::vector<std::string> lines;
    ResolveHooks hooks{script.kernel(), [&](const std::string& l) { lines.push_back(l); }};
    FeatureRoofOptions options;
    options.height_offset = 0.25;
    options.cap_height = 1.5;
    options.source_height_regions = {{outline, 2.0}};
    std::optional<RoofResult> result;
    const std::string error = error_text(
        [&] { result = resolved_roof(7, outline, BASE_Z, 60.0, options, tolerance, hooks); });
    EXPECT_EQ(error, c.error.empty() ? "no error" : c.error);
    EXPECT_EQ(static_cast<int>(script.seen.size()), c.calls);
    EXPECT_EQ(lines, c.lines);
    for (const RoofOptions& o : script.options) {
      EXPECT_EQ(o.base_z, BASE_Z);
      EXPECT_EQ(o.slope_degrees, 60.0);
      EXPECT_EQ(o.height_offset, 0.25);
      EXPECT_EQ(o.cap_height, 1.5);
      EXPECT_TRUE(o.preserve_source_boundary);
      ASSERT_EQ(o.source_height_regions.size(), 1u);
      EXPECT_EQ(o.source_height_regions[0].height, 2.0);
    }
    EXPECT_TRUE(script.seen[0].same_as(outline));
    if (!result) continue;
    const Json& stats = result->stats;
    EXPECT_EQ(stats["call"], c.calls - 1);
    if (c.failures == 0) {
      EXPECT_FALSE(stats.contains("complex_geometry"));
      continue;
    }
    const int k = c.failures - 1;
    ASSERT_EQ(stats.items().begin().key(), "method");
    EXPECT_EQ(std::prev(stats.end()).key(), "complex_geometry");
    EXPECT_EQ(stats["complex_geometry"], (Json{{"resolved", true},
                                               {"inward_nudge", NUDGE_STEPS[k] * tolerance},
                                               {"first_error", stall}}));
    EXPECT_TRUE(within(script.seen.back(), outline));
  }
}

TEST(ResolvedRoof, PrintsItsProgressLinesToStandardOutputByDefault) {
  ScriptedKernel script;
  script.failures = 1;
  ResolveHooks hooks;
  hooks.kernel = script.kernel();
  ::testing::internal::CaptureStdout();
  resolved_roof(5, rect(0, 0, 10, 2), BASE_Z, 45.0, {}, 1e-3, hooks);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Complex geometry in feature 5: resolving\nComplex geometry in feature 5: resolved\n");
}

TEST(ResolvedRoof, AttemptsUseTheFloorBelowATenthTolerance) {
  // Largest bound 100: float32 spacing 2^-17, floor 6.103515625e-05.
  const Geometry outline = rect(90, 90, 100, 100);
  ScriptedKernel script;
  script.failures = 4;
  ResolveHooks hooks{script.kernel(), [](const std::string&) {}};
  EXPECT_EQ(error_text([&] { resolved_roof(0, outline, 0.0, 45.0, {}, 1e-4, hooks); }),
            "RuntimeError: " + script.first_text);
  ASSERT_EQ(script.seen.size(), 4u);
  const std::vector<double> distances = {6.103515625e-05, 1e-4, 1e-3};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const auto expected = nudged(outline, distances[k], k);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(equals_exact(script.seen[k + 1], *expected));
  }
}

TEST(ResolvedRoof, SkipsAttemptsWhoseShrunkOutlineSplits) {
  // Two squares joined by a neck 1e-5 wide; the smallest nudge is 1e-5, so every shrink
  // splits the outline and the kernel runs once.
  const Geometry dumbbell = unary_union(
      std::vector<Geometry>{rect(0, 0, 5, 5), rect(5, 2, 6, 2.00001), rect(6, 0, 11, 5)});
  ScriptedKernel script;
  script.failures = 1;
  std::vector<std::string> lines;
  ResolveHooks hooks{script.kernel(), [&](const std::string& l) { lines.push_back(l); }};
  EXPECT_EQ(error_text([&] { resolved_roof(2, dumbbell, 0.0, 45.0, {}, 1e-4, hooks); }),
            "RuntimeError: " + script.first_text);
  EXPECT_EQ(script.seen.size(), 1u);
  EXPECT_EQ(lines, std::vector<std::string>{"Complex geometry in feature 2: resolving"});
}

// ---------------------------------------------------------------------------------------------
// Nudged outlines

TEST(Nudged, NeckNarrowerThanTwiceTheDistanceGivesNone) {
  const Geometry dumbbell =
      unary_union(std::vector<Geometry>{rect(0, 0, 5, 5), rect(5, 2, 6, 2.3), rect(6, 0, 11, 5)});
  EXPECT_FALSE(nudged(dumbbell, 0.16, 0));
  EXPECT_TRUE(nudged(dumbbell, 0.1, 0));
}

TEST(Nudged, HolesGrowAndMoveAndTheResultStaysInside) {
  const Geometry ring = polygon(circle(5, 64), {circle(3, 64, true)});
  const double d = 0.01;
  for (std::uint64_t seed : {0u, 1u, 2u}) {
    SCOPED_TRACE(seed);
    const auto out = nudged(ring, d, seed);
    ASSERT_TRUE(out);
    EXPECT_TRUE(within(*out, ring));
    const PolygonRings rings = polygon_rings(*out);
    ASSERT_EQ(rings.holes.size(), 1u);
    const PolygonRings shrunk = polygon_rings(mitre_buffer(ring, -d));
    ASSERT_EQ(rings.holes[0].size(), shrunk.holes[0].size());
    for (std::size_t i = 0; i < rings.holes[0].size(); ++i) {
      const double moved = std::hypot(rings.holes[0][i].x - shrunk.holes[0][i].x,
                                      rings.holes[0][i].y - shrunk.holes[0][i].y);
      EXPECT_GT(moved, 0.0);
      EXPECT_LE(moved, d / 2);
    }
    EXPECT_GT(std::abs(area(polygon(Ring(rings.holes[0])))), area(polygon(circle(3, 64))));
    const auto again = nudged(ring, d, seed);
    ASSERT_TRUE(again);
    EXPECT_TRUE(equals_exact(*out, *again));
  }
  EXPECT_FALSE(equals_exact(*nudged(ring, d, 0), *nudged(ring, d, 1)));
}

TEST(Nudged, SeedZeroMovesTheFirstVerticesByPinnedOffsets) {
  const Geometry square = rect(0, 0, 10, 10);
  const auto out = nudged(square, 0.1, 0);
  ASSERT_TRUE(out);
  const Ring shrunk = polygon_rings(mitre_buffer(square, -0.1)).exterior;
  const Ring moved = polygon_rings(*out).exterior;
  ASSERT_EQ(moved.size(), shrunk.size());
  // mt19937_64 seeded 0, u = (x >> 11) 2^-53; angles first, then radii.
  const std::vector<Point2> golden = {{0.019769489010541347, 0.031062513247378992},
                                      {0.011939501530209243, -0.0005897303395965281},
                                      {0.038512668158467989, 0.0097772863101468488}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(moved[i].x - shrunk[i].x, golden[i].x) << i;
    EXPECT_EQ(moved[i].y - shrunk[i].y, golden[i].y) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Pedestal walls and emboss mirror

TEST(OnWalls, RaisesTheRoofOnWallsDownToTheSink) {
  for (const Shape& s : small_shapes()) {
    SCOPED_TRACE(s.name);
    const Solid roof = prism(s.outline, BASE_Z - 0.5, BASE_Z + 2.0);
    const Solid raised = on_walls(roof, BASE_Z, 0.5, 0.01);
    EXPECT_TRUE(closed_body(raised));
    EXPECT_NEAR(raised.volume(), volume_above(roof, BASE_Z) + area(s.outline) * 0.51,
                1e-9 * raised.volume());
    const Box3 box = raised.bounding_box();
    EXPECT_DOUBLE_EQ(box.min[2], BASE_Z - 0.01);
    EXPECT_DOUBLE_EQ(box.max[2], BASE_Z + 2.5);
  }
}

TEST(OnWalls, CountsWeldedVerticesPlusRingAndFacesPlusTwoPerBoundaryEdge) {
  // Prisms cut at the floor: 2k welded corners and 4k - 4 faces for a k-gon; the floor ring
  // adds k vertices and its k edges two wall faces each. The 4 x 4 square with a 2 x 2 hole
  // has two rings of 4.
  struct Count {
    const char* name;
    Geometry outline;
    std::size_t vertices, faces;
  };
  const std::vector<Count> counts = {
      {"bar", rect(0, 0, 10, 2), 8 + 4, 12 + 8},
      {"L", small_shapes()[1].outline, 12 + 6, 20 + 12},
      {"square with hole", difference(rect(0, 0, 4, 4), rect(1, 1, 3, 3)), 16 + 8, 32 + 16},
  };
  for (const Count& c : counts) {
    SCOPED_TRACE(c.name);
    const Solid raised = on_walls(prism(c.outline, BASE_Z - 1, BASE_Z + 1), BASE_Z, 0.5, 0.01);
    const Mesh m = raised.to_mesh();
    EXPECT_TRUE(test::valid_solid(m));
    EXPECT_EQ(m.vertices.size(), c.vertices);
    EXPECT_EQ(m.faces.size(), c.faces);
  }
}

TEST(OnWalls, ARoofAboveTheFloorIsOnlyRaised) {
  const Solid roof = prism(rect(0, 0, 4, 4), BASE_Z + 1, BASE_Z + 2);
  const Solid raised = on_walls(roof, BASE_Z, 0.5, 0.01);
  EXPECT_NEAR(raised.volume(), roof.volume(), 1e-12);
  EXPECT_DOUBLE_EQ(raised.bounding_box().min[2], BASE_Z + 1.5);
}

// Two blocks meeting along one vertical edge: their sheets stay apart there, so the walls
// stand under both instead of the floor being refused as not manifold.
TEST(OnWalls, FloorTouchingItselfAtAVertexKeepsItsSheetsApart) {
  const Geometry corner = unary_union(std::vector<Geometry>{rect(0, 0, 1, 1), rect(1, 1, 2, 2)});
  const Solid roof = poly_solid(polygon_parts(corner)[0], BASE_Z, BASE_Z + 1) +
                     poly_solid(polygon_parts(corner)[1], BASE_Z, BASE_Z + 1);
  const Solid walls = on_walls(roof, BASE_Z, 0.5, 0.01);
  const MeshValidation check = mesh_validation(walls.to_mesh());
  EXPECT_TRUE(check.watertight && check.winding_consistent);
  EXPECT_EQ(check.body_count, 2);  // one under each block, meeting along the edge
  EXPECT_NEAR(walls.volume(), 2 * 1.51, 1e-9);
  EXPECT_NEAR(walls.bounding_box().min[2], BASE_Z - 0.01, 1e-9);
  EXPECT_NEAR(walls.bounding_box().max[2], BASE_Z + 1.5, 1e-9);
}

// A roof (from a soak plate) whose floor has two parts a few ten-millionths apart, meeting at
// one corner: walls built along each part's edges met in an edge of four faces, and the roof
// was refused as not manifold. It now stands on a prism over its floor.
TEST(OnWalls, FloorPartsNearlyTouchingStandOnOnePrism) {
  std::ifstream in(std::string(BRILLED_TEST_DATA) +
                   "/regress/roof_with_floor_parts_nearly_touching.txt");
  double floor = 0.0, lift = 0.0, sink = 0.0;
  std::size_t count = 0, n = 0, m = 0;
  in >> floor >> lift >> sink >> count >> n >> m;
  Mesh mesh;
  mesh.vertices.resize(n);
  for (Vec3& v : mesh.vertices) in >> v[0] >> v[1] >> v[2];
  mesh.faces.resize(m);
  for (Tri& t : mesh.faces) in >> t[0] >> t[1] >> t[2];
  ASSERT_TRUE(in);
  const Solid roof = Solid::from_mesh(mesh);
  ASSERT_EQ(roof.status(), SolidStatus::NoError);
  const Solid raised = on_walls(roof, floor, lift, sink);
  const MeshValidation check = mesh_validation(raised.to_mesh());
  EXPECT_TRUE(check.watertight && check.winding_consistent);
  // What stood above the floor, raised, and the floor's area times the walls' height.
  const Solid above = roof.trim_by_plane({0.0, 0.0, 1.0}, floor);
  double floor_area = 0.0;
  for (const PolygonRings& rings : above.slice(floor + 1e-6)) floor_area += area(polygon(rings));
  EXPECT_NEAR(raised.volume(), above.volume() + floor_area * (lift + sink), 1e-4);
  EXPECT_NEAR(raised.bounding_box().min[2], floor - sink, 1e-9);
  EXPECT_NEAR(raised.bounding_box().max[2], above.bounding_box().max[2] + lift, 1e-9);
}

TEST(BelowFloor, MirrorsThroughTheFloorPlane) {
  for (const Shape& s : small_shapes()) {
    SCOPED_TRACE(s.name);
    const Solid roof = prism(s.outline, BASE_Z, BASE_Z + 2);
    const Solid carve = below_floor(roof, BASE_Z);
    EXPECT_TRUE(closed_body(carve));
    EXPECT_NEAR(carve.volume(), roof.volume(), 1e-12 * roof.volume());
    std::vector<Vec3> a = roof.to_mesh().vertices, b = carve.to_mesh().vertices;
    for (Vec3& p : a) p[2] = 6.0 - p[2];
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    EXPECT_TRUE(test::same_mesh(below_floor(carve, BASE_Z).to_mesh(),
                                below_floor(below_floor(roof, BASE_Z), BASE_Z).to_mesh()));
    std::vector<Vec3> twice = below_floor(carve, BASE_Z).to_mesh().vertices,
                      start = roof.to_mesh().vertices;
    std::sort(twice.begin(), twice.end());
    std::sort(start.begin(), start.end());
    EXPECT_EQ(twice, start);
  }
}

// ---------------------------------------------------------------------------------------------
// Narrow stretches and FDM walls

// Two 5 x 5 squares joined by a neck `neck` wide and 4 long.
Geometry dumbbell(double neck) {
  return unary_union(std::vector<Geometry>{
      rect(0, 0, 5, 5), rect(5, 2.5 - neck / 2, 9, 2.5 + neck / 2), rect(9, 0, 14, 5)});
}

TEST(NarrowCentreline, FindsTheNeckOnlyAndItsWidth) {
  const auto found = narrow_centreline(dumbbell(0.3), 0.4);
  ASSERT_TRUE(found);
  EXPECT_GE(found->narrowest, 0.3);
  EXPECT_LE(found->narrowest, 0.30067);
  const Bounds b = bounds(found->lines);
  EXPECT_GE(b.min_x, 5.0 - 0.2);
  EXPECT_LE(b.max_x, 9.0 + 0.2);
  EXPECT_NEAR(b.min_y, 2.5, 0.02);
  EXPECT_NEAR(b.max_y, 2.5, 0.02);
  EXPECT_GT(length(found->lines), 3.5);
}

TEST(NarrowCentreline, AbsentWhereNothingIsNarrowerThanTheWidth) {
  for (const Geometry& g : {rect(0, 0, 10, 2), small_shapes()[2].outline, dumbbell(0.5)}) {
    SCOPED_TRACE(wkt(g).substr(0, 40));
    EXPECT_FALSE(narrow_centreline(g, 0.4));
  }
  EXPECT_FALSE(narrow_centreline(polygon(Ring{{0, 0}, {1e-13, 0}, {0, 1e-13}}), 0.4));
}

TEST(NarrowCentreline, TwoStretchesGiveTwoLinesAndTheSmallerWidth) {
  const Geometry two =
      unary_union(std::vector<Geometry>{dumbbell(0.3), rect(13, 5, 13.2, 9), rect(10, 9, 14, 13)});
  const auto found = narrow_centreline(two, 0.4);
  ASSERT_TRUE(found);
  EXPECT_EQ(linear_parts(found->lines).size() >= 2, true);
  // Samples 0.02 apart on both sides: the clearance at a Voronoi vertex reaches sqrt(w^2 + s^2)
  // / 2.
  EXPECT_GE(found->narrowest, 0.2);
  EXPECT_LE(found->narrowest, std::hypot(0.2, 0.02));
}

TEST(NarrowCentreline, StretchesBelowTwiceTheSpacingGoUnseen) {
  // Samples every width / 20 = 0.02 on both sides: the opposite-sides test needs the two
  // sides at least about 2.065 spacings apart, so a 0.03 neck is missed and a 0.05 one found.
  EXPECT_FALSE(narrow_centreline(dumbbell(0.03), 0.4));
  EXPECT_TRUE(narrow_centreline(dumbbell(0.05), 0.4));
}

// Samples are made only near bends, so a fine line on a long outline costs its corners, not 20
// samples per line width of its sides: any positive width is handled.
TEST(NarrowCentreline, AnyPositiveWidthIsHandledAndOthersRefused) {
  // 41 mm of outline at a line width of 0.001 mm: a neck 0.0008 wide and 0.25 long.
  const Geometry necked = unary_union(std::vector<Geometry>{
      rect(0, 0, 5, 5), rect(5, 2.5 - 0.0004, 5.25, 2.5 + 0.0004), rect(5.25, 0, 10.25, 5)});
  const auto found = narrow_centreline(necked, 0.001);
  ASSERT_TRUE(found);
  EXPECT_GE(found->narrowest, 0.0008 - 1e-12);
  EXPECT_LE(found->narrowest, std::hypot(0.0008, 0.00005));
  const Bounds b = bounds(found->lines);
  EXPECT_GE(b.min_x, 5.0 - 0.0005);
  EXPECT_LE(b.max_x, 5.25 + 0.0005);
  EXPECT_NEAR(b.min_y, 2.5, 1e-6);
  EXPECT_NEAR(b.max_y, 2.5, 1e-6);
  EXPECT_GT(length(found->lines), 0.24);
  // 500 mm of straight sides at a micrometre line: nothing narrow, found from the corners.
  EXPECT_FALSE(narrow_centreline(rect(0, 0, 125, 125), 1e-6));
  for (double w : {0.0, -0.4, std::nan(""), double(INFINITY)}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(
        error_text([&] { narrow_centreline(rect(0, 0, 125, 125), w); }).rfind("ValueError: ", 0),
        0u);
  }
}

// Two outline vertices a rounding apart (a sliver edge left where outlines met) are one
// sample: their bisector's direction is all rounding. Taken apart, they gave the centre line
// branches of their own, and a joggled diagram's vertices on such a bisector came out far more
// than a joggle off, which failed the diagram's check.
TEST(NarrowCentreline, OutlineVerticesARoundingApartAreOneSample) {
  const Geometry clean = dumbbell(0.3);
  Ring ring = polygons_rings(clean).at(0).exterior;
  const std::size_t corners = ring.size();
  for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
    // Beside each corner of the neck, a second vertex 1.8e-8 along its edge.
    const Point2 a = ring[k], b = ring[k + 1];
    if (a.x < 4.9 || a.x > 9.1 || b.x < 4.9 || b.x > 9.1) continue;
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const double t = 1.8e-8 / len;
    ring.insert(ring.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                Point2{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
    ++k;
  }
  ASSERT_GE(ring.size(), corners + 4);
  const Geometry doubled = polygon(ring);
  ASSERT_TRUE(is_valid(doubled));
  const auto want = narrow_centreline(clean, 0.4);
  const auto found = narrow_centreline(doubled, 0.4);
  ASSERT_TRUE(want);
  ASSERT_TRUE(found);
  EXPECT_NEAR(found->narrowest, want->narrowest, 1e-6);
  EXPECT_NEAR(length(found->lines), length(want->lines), 1e-6);
}

struct FdmRun {
  std::vector<std::optional<Solid>> roofs;
  FdmWalls walls;
};

FdmRun run_fdm(std::vector<std::optional<Solid>> roofs, const std::vector<Polygon>& polygons,
               std::optional<double> line, bool on_pedestal = false,
               std::vector<bool> roofed = {}) {
  if (roofed.empty()) roofed.assign(polygons.size(), true);
  FdmRun run{std::move(roofs), {}};
  run.walls = fdm_walls(run.roofs, polygons, roofed, BASE_Z, 0.01, 0.2, line, 1e-6,
                        rect(-50, -50, 50, 50), on_pedestal);
  return run;
}

TEST(FdmWalls, WidensTheNeckByOneLine) {
  const Geometry outline = dumbbell(0.3);
  FdmRun run = run_fdm({prism(outline, BASE_Z, BASE_Z + 1)}, {outline}, 0.4);
  const Json& report = run.walls.report;
  std::vector<std::string> keys;
  for (const auto& item : report.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"layer_height", "line_width", "walls", "widened",
                                            "raised", "rule"}));
  EXPECT_EQ(report["walls"], 1);
  ASSERT_EQ(report["widened"].size(), 1u);
  const Json& row = report["widened"][0];
  EXPECT_EQ(row["component"], 0);
  EXPECT_GE(row["narrowest_width"].get<double>(), 0.3);
  EXPECT_LE(row["narrowest_width"].get<double>(), 0.30067);
  // 0.1 x 4 beside the neck, less what the polygonal caps miss where the lines stop short of
  // the mouths.
  EXPECT_NEAR(row["added_area"].get<double>(), 0.4, 2e-5);
  ASSERT_TRUE(run.walls.added);
  EXPECT_EQ(area(*run.walls.added), row["added_area"].get<double>());
  ASSERT_TRUE(run.roofs[0]);
  EXPECT_TRUE(closed_body(*run.roofs[0]));
  // The first layer is the outline with the band; the roof above it is unchanged.
  Geometry slice = empty_polygon();
  for (const PolygonRings& r : run.roofs[0]->slice(BASE_Z + 0.1)) slice = unite(slice, polygon(r));
  EXPECT_NEAR(area(symmetric_difference(slice, unite(outline, *run.walls.added))), 0.0, 1e-6);
  EXPECT_NEAR(volume_above(*run.roofs[0], BASE_Z + 0.2), area(outline) * 0.8, 1e-6);
}

TEST(FdmWalls, PyramidGainsTheLayerOutsideItAndTheFootBelowTheFloor) {
  std::vector<Vec3> apex = {
      {0, 0, BASE_Z}, {10, 0, BASE_Z}, {10, 10, BASE_Z}, {0, 10, BASE_Z}, {5, 5, BASE_Z + 5}};
  const Solid pyramid = Solid::hull(apex);
  FdmRun run = run_fdm({pyramid}, {rect(0, 0, 10, 10)}, std::nullopt);
  ASSERT_TRUE(run.roofs[0]);
  EXPECT_TRUE(closed_body(*run.roofs[0]));
  EXPECT_NEAR(run.roofs[0]->volume(), 500.0 / 3.0 + 0.789333 + 1000 * 0.01, 1e-5);
  EXPECT_TRUE(run.walls.report["line_width"].is_null());
  EXPECT_TRUE(run.walls.report["widened"].empty());
  EXPECT_TRUE(run.walls.report["raised"].empty());
  EXPECT_FALSE(run.walls.added);
}

TEST(FdmWalls, LowRoofsAreRaisedToTheLayerAndSkippedFeaturesKeptAsTheyAre) {
  const Solid flat = prism(rect(0, 0, 4, 4), BASE_Z, BASE_Z + 0.1);
  const Solid barely = prism(rect(10, 0, 14, 4), BASE_Z, BASE_Z + 0.2 - 1e-6);
  const Solid kept = prism(rect(20, 0, 24, 4), BASE_Z, BASE_Z + 1);
  FdmRun run = run_fdm({flat, barely, kept, std::nullopt, Solid()},
                       {rect(0, 0, 4, 4), rect(10, 0, 14, 4), rect(20, 0, 24, 4),
                        rect(30, 0, 34, 4), rect(40, 0, 44, 4)},
                       0.4, false, {true, true, false, true, true});
  const Json& report = run.walls.report;
  EXPECT_EQ(report["walls"], 4);
  ASSERT_EQ(report["raised"].size(), 1u);
  EXPECT_NEAR(report["raised"]["0"].get<double>(), 0.1, 1e-12);
  EXPECT_NEAR(run.roofs[0]->bounding_box().max[2], BASE_Z + 0.2, 1e-12);
  EXPECT_EQ(&run.roofs[2]->state(), &kept.state());
  EXPECT_FALSE(run.roofs[3]);
  // A roof without material counts as no roof: no wall, no raise.
  EXPECT_TRUE(run.roofs[4]->is_empty());
}

TEST(FdmWalls, OnAPedestalOnlyBandsAreAdded) {
  const Geometry plain = rect(0, 0, 4, 4);
  const Solid roof = prism(plain, BASE_Z - 0.01, BASE_Z + 1);
  FdmRun run = run_fdm({roof}, {plain}, 0.4, true);
  EXPECT_EQ(&run.roofs[0]->state(), &roof.state());
  const Geometry neck = dumbbell(0.3);
  FdmRun banded = run_fdm({prism(neck, BASE_Z - 0.01, BASE_Z + 1)}, {neck}, 0.4, true);
  EXPECT_TRUE(closed_body(*banded.roofs[0]));
  // Band prisms from 10 steps below the floor to one layer above it, united with the roof.
  const double band = area(buffer(narrow_centreline(neck, 0.4)->lines, 0.2));
  const double extra = banded.walls.report["widened"][0]["added_area"].get<double>();
  EXPECT_NEAR(banded.roofs[0]->volume(), area(neck) * 1.01 + extra * 0.21 + band * 0.09, 1e-6);
}

// An outline of parts that lie apart, or meet at one corner: the walls stand on every part
// (one prism for all of them) and the roof's parts above them.
TEST(FdmWalls, WallsStandOnEveryPartOfTheOutline) {
  const Geometry apart = unite(rect(0, 0, 4, 4), rect(6, 0, 10, 4));
  const Geometry corner = unite(rect(0, 0, 5, 2), rect(5, 2, 10, 4));
  for (const Geometry& outline : {apart, corner}) {
    std::vector<PolygonRings> parts;
    for (const Geometry& part : polygon_parts(outline)) parts.push_back(polygon_rings(part));
    FdmRun run = run_fdm({Solid::extrude(parts, BASE_Z, BASE_Z + 1)}, {outline}, std::nullopt);
    ASSERT_TRUE(run.roofs[0]);
    const MeshValidation check = mesh_validation(run.roofs[0]->to_mesh());
    EXPECT_TRUE(check.watertight && check.winding_consistent);
    EXPECT_EQ(check.nonmanifold_edges, 0);
    // The roof above the walls' top, the walls from 10 steps below the floor up to it.
    EXPECT_NEAR(run.roofs[0]->volume(), area(outline) * (0.8 + 0.3), 1e-9);
  }
}

// Features one layer tall, their roofs' tops measured a few ulps or up to half the tolerance off
// the walls' top, or a plateau at several such heights beside a taller part: the feature is its
// wall (plus the taller part), one closed body without a sliver above the wall.
TEST(FdmWalls, FeaturesOneLayerTallAreTheirWalls) {
  const double wall_top = BASE_Z + 0.2;
  const Geometry outline = rect(0, 0, 4, 2), tall = rect(1, 0.5, 3, 1.5);
  const auto ulps = [](double z, int n) {
    for (int k = 0; k < std::abs(n); ++k) z = std::nextafter(z, n > 0 ? INFINITY : -INFINITY);
    return z;
  };
  // Top vertices spread over a few ulps round the wall top, vertex by vertex.
  const auto ragged = [&](const Solid& s) {
    return s.warp([&](std::vector<Vec3>& points) {
      int k = 0;
      for (Vec3& p : points)
        if (std::abs(p[2] - wall_top) < 1e-9) p[2] = ulps(wall_top, (k++ % 7) - 3);
    });
  };
  struct Case {
    const char* name;
    Solid roof;
    double volume;  // walls from 10 steps below the floor, and what stands above them
  };
  const double walls = area(outline) * (0.2 + 0.1);
  const std::vector<Case> cases = {
      {"exact", prism(outline, BASE_Z - 0.01, wall_top), walls},
      {"ulps above", prism(outline, BASE_Z - 0.01, ulps(wall_top, 3)), walls},
      {"ulps below", prism(outline, BASE_Z - 0.01, ulps(wall_top, -3)), walls},
      {"half tolerance above", prism(outline, BASE_Z - 0.01, wall_top + 5e-7), walls},
      {"half tolerance below", prism(outline, BASE_Z - 0.01, wall_top - 5e-7), walls},
      {"ragged plateau", ragged(prism(outline, BASE_Z - 0.01, wall_top)), walls},
      {"ragged plateau beside a taller part",
       ragged(prism(outline, BASE_Z - 0.01, wall_top) + prism(tall, BASE_Z - 0.01, BASE_Z + 1)),
       walls + area(tall) * 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FdmRun run = run_fdm({c.roof}, {outline}, 0.4);
    ASSERT_TRUE(run.roofs[0]);
    EXPECT_TRUE(closed_body(*run.roofs[0]));
    EXPECT_EQ(run.roofs[0]->validity().bodies, 1);
    EXPECT_NEAR(run.roofs[0]->volume(), c.volume, 1e-9);
    EXPECT_TRUE(run.walls.report["raised"].empty());
    for (const Vec3& p : run.roofs[0]->to_mesh().vertices) {
      if (p[2] > BASE_Z + 0.1) {
        EXPECT_TRUE(p[2] == wall_top || p[2] == BASE_Z + 1) << p[2];
      }
    }
  }
}

// A roof whose foot reaches deeper than the walls stands on walls down to that foot, or to the
// clip 20 steps below the floor when it reaches further.
TEST(FdmWalls, WallsReachDownToTheRoofsFoot) {
  const Geometry outline = dumbbell(0.3);
  for (const auto& [foot, expected] : {std::pair{-0.15, -0.15}, std::pair{-0.5, -0.2}}) {
    SCOPED_TRACE(foot);
    FdmRun run = run_fdm({prism(outline, BASE_Z + foot, BASE_Z + 1)}, {outline}, 0.4);
    ASSERT_TRUE(run.roofs[0]);
    EXPECT_TRUE(closed_body(*run.roofs[0]));
    EXPECT_EQ(run.roofs[0]->validity().bodies, 1);
    EXPECT_NEAR(run.roofs[0]->bounding_box().min[2], BASE_Z + expected, 1e-12);
    const double extra = run.walls.report["widened"][0]["added_area"].get<double>();
    EXPECT_NEAR(run.roofs[0]->volume(), area(outline) * (1 - expected) + extra * (0.2 - expected),
                1e-6);
  }
}

// A downward chamfer cut off at the plate's edge has a foot that follows the edge to a
// rounding: walls standing that rounding outside the plate's side would meet it in slivers.
// Cut to the plate, their sides lie on its edge, as the roof's own cut side does; an outline
// reaching well past the plate keeps its walls.
TEST(FdmWalls, WallsARoundingPastThePlateEdgeAreCutToIt) {
  const Geometry roof_outline = rect(40, 0, 50, 5);
  for (const auto& [past, kept] : {std::pair{1e-12, false}, std::pair{0.5, true}}) {
    SCOPED_TRACE(past);
    const Geometry outline = rect(40, 0, 50 + past, 5);
    FdmRun run = run_fdm({prism(roof_outline, BASE_Z - 0.1, BASE_Z + 1)}, {outline}, std::nullopt);
    ASSERT_TRUE(run.roofs[0]);
    EXPECT_TRUE(closed_body(*run.roofs[0]));
    EXPECT_EQ(run.roofs[0]->validity().bodies, 1);
    const double right = run.roofs[0]->bounding_box().max[0];
    if (kept)
      EXPECT_EQ(right, 50 + past);
    else
      EXPECT_EQ(right, 50.0);
  }
}

TEST(FdmWalls, UnequalListsAreRefused) {
  std::vector<std::optional<Solid>> roofs(2);
  EXPECT_EQ(error_text([&] {
              fdm_walls(roofs, {rect(0, 0, 1, 1)}, {true, true}, 0, 0.01, 0.2, 0.4, 1e-6,
                        rect(0, 0, 1, 1), false);
            }).rfind("ValueError: ", 0),
            0u);
}

}  // namespace
}  // namespace brilled
