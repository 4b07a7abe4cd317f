// The roof kernel's entry on whole outlines: strategies, slopes, caps and the statistics, with
// every roof checked as written (closed, one body, footprint on the outline, slab depth, faces
// at the requested slope), and its argument errors.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/errors.hpp"
#include "roof_checks.hpp"
#include "roofs/brilled_kernel.hpp"
#include "support/errors.hpp"

namespace brilled {
namespace {

using test::error_text;
using test::expect_sound_roof;
using test::peak;
using test::volume_above;

constexpr double SLOPES[] = {30.0, 45.0, 60.0};

double tan_deg(double s) {
  return std::tan(s * std::numbers::pi / 180.0);
}

Ring rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Ring regular(int n, double r, Point2 c = {}) {
  Ring ring;
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * i / n;
    ring.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
  return ring;
}

RoofOptions preserving(double slope = 45.0) {
  RoofOptions o;
  o.preserve_source_boundary = true;
  o.slope_degrees = slope;
  o.base_z = 2.0;
  return o;
}

TEST(BuildRoof, BlockGetsTheApexRoofAtEverySlope) {
  const Geometry block = polygon(rect(10, 5, 18, 13));
  for (double s : SLOPES) {
    SCOPED_TRACE(s);
    const RoofResult r = build_roof(block, preserving(s));
    EXPECT_EQ(r.stats["method"], "filled_region_apex_roof");
    EXPECT_EQ(r.stats["roof_planes"], 4);
    EXPECT_DOUBLE_EQ(r.stats["characteristic_width"].get<double>(), 4.0);
    EXPECT_NEAR(r.stats["filled_apex_reference"]["natural_height"].get<double>(), 4.0, 1e-7);
    EXPECT_NEAR(peak(r.roof, 2.0), 4.0 * tan_deg(s), 4e-7);
    EXPECT_NEAR(volume_above(r.roof, 2.0), 256.0 / 3.0 * tan_deg(s), 1e-5);
    EXPECT_FALSE(r.stats.contains("primitive_fit"));
    expect_sound_roof(r, block, 2.0, s);
  }
}

TEST(BuildRoof, BlockIsCappedAtItsOriginalHeight) {
  const Geometry block = polygon(rect(10, 5, 18, 13));
  // Frustum: the pyramid less its top above the cap.
  auto frustum = [](double h, double k) {
    const double full = 4.0 * k;
    if (h >= full) return 256.0 / 3.0 * k;
    const double side = 8.0 * (full - h) / full;
    return 256.0 / 3.0 * k - side * side * (full - h) / 3.0;
  };
  for (double s : SLOPES) {
    SCOPED_TRACE(s);
    RoofOptions o = preserving(s);
    o.source_height_regions = {{block, 2.0}};
    const RoofResult r = build_roof(block, o);
    EXPECT_NEAR(peak(r.roof, 2.0), 2.0, 4e-7);
    EXPECT_NEAR(volume_above(r.roof, 2.0), frustum(2.0, tan_deg(s)), 1e-5);
    const Json& limit = r.stats["original_height_limit"];
    EXPECT_EQ(limit["source_heights"], Json::array({2.0}));
    EXPECT_NEAR(limit["uncapped_peak_height"].get<double>(), 4.0 * tan_deg(s), 4e-7);
    EXPECT_NEAR(limit["resulting_peak_height"].get<double>(), 2.0, 4e-7);
    expect_sound_roof(r, block, 2.0, s);

    o.cap_height = 1.5;
    EXPECT_NEAR(peak(build_roof(block, o).roof, 2.0), 1.5, 4e-7);
  }
  // Figures worked out by hand.
  RoofOptions o = preserving(60.0);
  o.source_height_regions = {{block, 2.0}};
  EXPECT_NEAR(volume_above(build_roof(block, o).roof, 2.0), 94.605, 5e-4);
  o.slope_degrees = 30.0;
  EXPECT_NEAR(volume_above(build_roof(block, o).roof, 2.0), 49.149, 5e-4);
}

TEST(BuildRoof, StatisticsKeepTheirOrder) {
  const RoofResult r = build_roof(polygon(rect(10, 5, 18, 13)), preserving());
  std::vector<std::string> keys;
  for (auto it = r.stats.begin(); it != r.stats.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"method", "characteristic_width", "boundary_fit_error",
                                      "secondary_height_limits", "primitive_envelope_accepted",
                                      "region_classification", "feature_kind",
                                      "primitive_discovery", "centerline_count", "roof_planes",
                                      "filled_apex_reference", "variable_profile"}));
  EXPECT_FALSE(r.stats["region_classification"].contains("apex_model"));
  EXPECT_EQ(r.stats["boundary_fit_error"], 0.0);
}

// The analytic envelope would give the same hip roof; whichever strategy builds it, the roof
// is the L's hip roof.
TEST(BuildRoof, LShapeGetsItsHipRoof) {
  const Geometry l = polygon(Ring{{0, 0}, {8, 0}, {8, 2}, {2, 2}, {2, 8}, {0, 8}});
  for (double s : SLOPES) {
    SCOPED_TRACE(s);
    const RoofResult r = build_roof(l, preserving(s));
    EXPECT_NEAR(peak(r.roof, 2.0), tan_deg(s), 1e-6);
    EXPECT_NEAR(volume_above(r.roof, 2.0), 40.0 / 3.0 * tan_deg(s), 1e-5);
    expect_sound_roof(r, l, 2.0, s);
  }
}

TEST(BuildRoof, RingGetsTheCoherentBoundaryRoof) {
  const Geometry ring = polygon(regular(64, 8.0, {30, 30}), {regular(64, 5.0, {30, 30})});
  for (double s : SLOPES) {
    SCOPED_TRACE(s);
    const RoofResult r = build_roof(ring, preserving(s));
    EXPECT_EQ(r.stats["method"], "coherent_boundary_roof");
    EXPECT_EQ(r.stats["primitive_fit_rejected"],
              "Insufficient outline agreement; preserved complete boundary roof");
    EXPECT_NEAR(peak(r.roof, 2.0), 1.4982 * tan_deg(s), 1e-4);
    expect_sound_roof(r, ring, 2.0, s);
  }
  RoofOptions o = preserving();
  o.source_height_regions = {{ring, 1.2}};
  EXPECT_NEAR(volume_above(build_roof(ring, o).roof, 2.0), 88.00, 0.01);
}

TEST(BuildRoof, RetriesTheBoundaryRoofOnceWhenItFails) {
  // A filled outline without an apex goes to the boundary strategy; its first attempt fails
  // in every solver, the retry on the same outline succeeds.
  const Geometry poly = polygon(rect(0, 0, 3, 2));
  RoofOptions o = preserving();
  int calls = 0;
  const BoundarySolvers engine = default_boundary_solvers();
  o.solvers.natural_skeleton = [&](const Polygon& clean, bool complete) {
    if (++calls <= 3) throw RuntimeError("natural roof refused");
    return engine.natural_skeleton(clean, complete);
  };
  o.solvers.extrusion = [](const SkeletonExtrusionInput&) -> SkeletonRoofMesh {
    throw RuntimeError("extrusion refused");
  };
  o.solvers.skeleton_roof = [](const Polygon&) -> Solid {
    throw RuntimeError("skeleton roof refused");
  };
  const RoofResult r = build_roof(poly, o);
  EXPECT_EQ(r.stats["method"], "filled_boundary_roof");
  EXPECT_EQ(r.stats["corner_cleanup_rejected"], "natural roof refused");
  EXPECT_EQ(r.stats["roof_edges"], 0);
  EXPECT_FALSE(r.stats.contains("validated_solver_fallback"));
  expect_sound_roof(r, poly, 2.0, 45.0);
}

TEST(BuildRoof, RefusesBadArguments) {
  const Geometry square = polygon(rect(0, 0, 2, 2));
  struct Case {
    const char* name;
    Geometry poly;
    RoofOptions options;
    const char* error;
  };
  auto with = [](auto edit) {
    RoofOptions o;
    edit(o);
    return o;
  };
  const char* bad_poly = "ValueError: A valid nonempty polygon with its holes is required";
  const char* bad_slope = "ValueError: Slope must be strictly between 0 and 90 degrees";
  const char* bad_peak = "ValueError: Fixed peak height must be finite and positive";
  const char* bad_mix =
      "ValueError: Slope, height cap and height offset apply only to variable-height roofs";
  const std::vector<Case> cases = {
      {"multipolygon", unite(square, polygon(rect(5, 5, 6, 6))), {}, bad_poly},
      {"bow tie", polygon(Ring{{0, 0}, {2, 2}, {2, 0}, {0, 2}}), {}, bad_poly},
      {"slope 0", square, with([](RoofOptions& o) { o.slope_degrees = 0.0; }), bad_slope},
      {"slope 90", square, with([](RoofOptions& o) { o.slope_degrees = 90.0; }), bad_slope},
      {"slope NaN", square, with([](RoofOptions& o) { o.slope_degrees = NAN; }), bad_slope},
      {"peak 0", square, with([](RoofOptions& o) { o.fixed_peak_height = 0.0; }), bad_peak},
      {"peak inf", square, with([](RoofOptions& o) { o.fixed_peak_height = INFINITY; }), bad_peak},
      {"peak with slope", square, with([](RoofOptions& o) {
         o.fixed_peak_height = 2.0;
         o.slope_degrees = 30.0;
       }),
       bad_mix},
      {"peak with offset", square, with([](RoofOptions& o) {
         o.fixed_peak_height = 2.0;
         o.height_offset = 0.5;
       }),
       bad_mix},
      {"cap below floor", square, with([&](RoofOptions& o) {
         o.preserve_source_boundary = true;
         o.source_height_regions = {{square, 1.0}};
         o.height_offset = -1.0;
       }),
       "ValueError: Height offset lowers an original relief height to the floor or below"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text([&] { build_roof(c.poly, c.options); }), c.error);
  }
}

TEST(BuildRoof, RefusesOutlinesThatSplitOnTheGrid) {
  // Two squares joined by a neck 4e-9 units wide: rounding to 8 decimals closes it.
  const double w = 4e-9 * 0.4;  // the characteristic width is 0.4
  const Geometry neck = polygon(Ring{{0, 0},
                                     {1, 0},
                                     {1, 0.5 - w / 2},
                                     {2, 0.5 - w / 2},
                                     {2, 0},
                                     {3, 0},
                                     {3, 1},
                                     {2, 1},
                                     {2, 0.5 + w / 2},
                                     {1, 0.5 + w / 2},
                                     {1, 1},
                                     {0, 1}});
  ASSERT_TRUE(is_valid(neck));
  EXPECT_EQ(error_text([&] { build_roof(neck, preserving()); }),
            "RuntimeError: Source footprint cannot be reduced to numerical precision without "
            "splitting its topology");
}

}  // namespace
}  // namespace brilled
