// The roof kernel's entry on whole outlines: strategies, slopes, caps and the statistics, with
// every roof checked as written (closed, one body, footprint on the outline, slab depth, faces
// at the requested slope), and its argument errors.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>

#include "platform/errors.hpp"
#include "platform/straight_skeleton.hpp"
#include "roof_checks.hpp"
#include "roofs/brilled_kernel.hpp"
#include "roofs/brilled_kernel_detail.hpp"
#include "support/errors.hpp"

namespace brilled {
namespace {

using test::error_text;
using test::expect_sound_roof;
using test::peak;
using test::SLOPES;
using test::tan_deg;
using test::volume_above;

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
  // in every solver, the retry (on the same outline, or on its corner clean-up when the source
  // boundary may change) succeeds.
  const Geometry poly = polygon(rect(0, 0, 3, 2));
  for (const bool preserve : {true, false}) {
    SCOPED_TRACE(preserve);
    RoofOptions o = preserving();
    o.preserve_source_boundary = preserve;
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
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(r.stats["method"], "filled_boundary_roof");
    EXPECT_EQ(r.stats["corner_cleanup_rejected"], "natural roof refused");
    EXPECT_EQ(r.stats["roof_edges"], 0);
    EXPECT_EQ(r.stats["boundary_fit_error"], 0.0);
    EXPECT_FALSE(r.stats.contains("validated_solver_fallback"));
    expect_sound_roof(r, poly, 2.0, 45.0);
  }
}

TEST(BuildRoof, CapsClipsAndProfileFollowTheOptions) {
  // A 2:1 rectangle (a stroke region) roofed on its boundary.
  const Geometry bar = polygon(rect(0, 0, 8, 4));
  const Geometry left = polygon(rect(0, 0, 4, 4));
  const Geometry right = polygon(rect(4, 0, 8, 4));
  struct Case {
    const char* name;
    RoofOptions options;
    std::optional<double> peak;
    bool limited;
  };
  auto with = [](auto edit) {
    RoofOptions o = preserving();
    edit(o);
    return o;
  };
  const std::vector<Case> cases = {
      {"uncapped", preserving(), 2.0, false},
      {"two halves, one height: one plane", with([&](RoofOptions& o) {
         o.source_height_regions = {{left, 1.5}, {right, 1.5}};
       }),
       1.5, true},
      {"two heights: plateau prisms", with([&](RoofOptions& o) {
         o.source_height_regions = {{left, 1.0}, {right, 1.5}};
       }),
       1.5, true},
      {"a sliver region is ignored", with([&](RoofOptions& o) {
         o.source_height_regions = {{polygon(rect(8, 0, 9, 4)), 0.5}};
       }),
       2.0, false},
      {"cap switched off", with([&](RoofOptions& o) {
         o.source_height_regions = {{bar, 1.0}};
         o.height_cap = false;
       }),
       2.0, false},
      {"offset lowers the cap", with([&](RoofOptions& o) {
         o.source_height_regions = {{bar, 1.0}};
         o.height_offset = -0.25;
       }),
       0.75, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RoofResult r = build_roof(bar, c.options);
    EXPECT_NEAR(peak(r.roof, 2.0), *c.peak, 1e-6);
    EXPECT_EQ(r.stats.contains("original_height_limit"), c.limited);
    EXPECT_EQ(r.stats["variable_profile"]["height_cap"], c.options.height_cap);
    EXPECT_FALSE(r.stats.contains("source_boundary_clip_area"));
    expect_sound_roof(r, bar, 2.0, 45.0);
  }
  // Two heights: each half is cut flat at its own cap.
  const RoofResult r = build_roof(bar, cases[2].options);
  EXPECT_EQ(r.stats["original_height_limit"]["source_heights"], Json::array({1.0, 1.5}));
  const Solid left_part =
      r.roof.intersection(Solid::extrude(PolygonRings{rect(0, 0, 3.9, 4), {}}, 0, 9));
  EXPECT_NEAR(peak(left_part, 2.0), 1.0, 1e-6);

  // Without the source boundary kept: no clip, no caps, the profile still written.
  RoofOptions loose = cases[2].options;
  loose.preserve_source_boundary = false;
  const RoofResult l = build_roof(bar, loose);
  EXPECT_NEAR(peak(l.roof, 2.0), 2.0, 1e-6);
  EXPECT_FALSE(l.stats.contains("original_height_limit"));
  EXPECT_TRUE(l.stats.contains("variable_profile"));
  // The tangent rules ran (a stroke region) and got the frame record.
  EXPECT_EQ(l.stats["tangent_rules"]["coordinate_frame"]["unit"], l.stats["characteristic_width"]);
}

TEST(BuildRoof, HeightCallbackPicksTheNearestRegion) {
  kernel::CanonicalFrame frame;
  frame.center = {10, 0};
  frame.unit = 2.0;
  const std::vector<RoofHeightRegion> regions = {{polygon(rect(0, 0, 20, 10)), 4.0},
                                                 {polygon(rect(5, 0, 15, 5)), 6.0},
                                                 {polygon(rect(30, 0, 31, 1)), 8.0},
                                                 {polygon(rect(-11, 0, -10, 1)), 10.0}};
  // world(p) = (10 + 2 p.x, 2 p.y). Inside two overlapping regions: the first listed.
  EXPECT_DOUBLE_EQ(kernel::height_at(frame, regions, {0, 1}), 2.0);
  // On the third region's edge (distance 0).
  EXPECT_DOUBLE_EQ(kernel::height_at(frame, regions, {10, 0.25}), 4.0);
  // Inside the fourth only.
  EXPECT_DOUBLE_EQ(kernel::height_at(frame, regions, {-10.25, 0.25}), 5.0);
  // World (25, 0.5) lies 5 from the first and 5 from the third: the first wins.
  EXPECT_DOUBLE_EQ(kernel::height_at(frame, regions, {7.5, 0.25}), 2.0);
  // World (26, 0.5): the third is nearer.
  EXPECT_DOUBLE_EQ(kernel::height_at(frame, regions, {8.0, 0.25}), 4.0);
}

TEST(BuildRoof, PrimitivesSwitchAndFilledRegionsWithHoles) {
  const Geometry bar = polygon(rect(0, 0, 8, 2));
  RoofOptions o = preserving();
  o.use_primitives = false;
  const RoofResult r = build_roof(bar, o);
  EXPECT_FALSE(r.stats.contains("primitive_fit"));
  EXPECT_FALSE(r.stats.contains("primitive_fit_rejected"));
  EXPECT_FALSE(r.stats.contains("tangent_rules"));
  EXPECT_EQ(r.stats["method"], "coherent_boundary_roof");

  // A square with a hole has no apex: the boundary strategy roofs it as a filled region.
  const Geometry holed = polygon(rect(0, 0, 6, 6), {rect(2.5, 2.5, 3.5, 3.5)});
  const RoofResult h = build_roof(holed, preserving());
  EXPECT_EQ(h.stats["method"], "filled_boundary_roof");
  EXPECT_EQ(h.stats["centerline_count"], 0);
  EXPECT_FALSE(h.stats.contains("primitive_fit"));
  expect_sound_roof(h, holed, 2.0, 45.0);
}

// Fixed ridge-height stand-ins: path models from the records, a boundary builder that leaves
// one site per model, and a check that counts the sites.
RoofOptions fixed(double height) {
  RoofOptions o = preserving();
  o.fixed_peak_height = height;
  o.path_models = [](const Polygon&, const std::vector<PrimitiveRecord>&, const SourceGeometry&) {
    return std::vector<PathModel>{line_path({-1, 0}, {1, 0}, 0.5)};
  };
  o.solvers.fixed_skeleton = [](const Polygon& clean, double h,
                                const std::vector<PathModel>& models, ContinuityReport* report,
                                bool) {
    if (report != nullptr) {
      report->set("passed", models.size());
      std::vector<ContinuitySite> sites;
      for (std::size_t i = 0; i < models.size(); ++i) {
        sites.push_back({static_cast<int>(i), {0.5, 0.0}, 1.5, 0.1, 0.01, std::nullopt});
      }
      report->set_sites(sites);
    }
    // A prism at the fixed height (flat top, so only the plain roof passes the flat guard).
    return poly_solid(clean, BASE - 0.05, BASE + h);
  };
  o.solvers.check_mesh = [](const Mesh&, const std::vector<PathModel>&,
                            const std::vector<ContinuitySite>& sites, double, double) {
    ContinuityCheck check;
    check.sites = static_cast<int>(sites.size());
    return check;
  };
  return o;
}

TEST(BuildRoof, FixedHeightRecordsWorldContinuityReferences) {
  // A 2:1 bar is a stroke region: no apex, analytic strategy unavailable, boundary strategy.
  const Geometry bar = polygon(rect(10, 0, 18, 4));
  RoofOptions o = fixed(3.0);
  // Primitive solids without a footprint reject the analytic strategy.
  o.fixed_primitives = [](const std::vector<PrimitiveRecord>&, double) { return Solid(); };
  const RoofResult r = build_roof(bar, o);
  EXPECT_EQ(r.stats["primitive_fit_rejected"], "No complete supported primitive footprint");
  EXPECT_FALSE(r.stats.contains("primitive_fit"));
  EXPECT_EQ(r.stats["method"], "fixed_height_boundary_roof");
  EXPECT_EQ(r.stats["fixed_peak_height"], 3.0);
  EXPECT_NEAR(peak(r.roof, 2.0), 3.0, 1e-6);
  EXPECT_FALSE(r.stats.contains("variable_profile"));
  // The flat roof tripped the guard: the plain roof's check with the deferral.
  const Json& jc = r.stats["junction_continuity"];
  EXPECT_EQ(jc["correction_deferred"], "Continuation constraints created excessive flat roof area");
  const Json& ref = r.stats["continuity_reference"];
  EXPECT_EQ(ref["peak_z"], 5.0);
  ASSERT_EQ(ref["models"].size(), 1u);
  ASSERT_EQ(ref["sites"].size(), 1u);
  // Canonical (0.5, 0) is half a width (unit 8 / 3) along +x from the centre (14, 2).
  const double unit = r.stats["characteristic_width"].get<double>();
  EXPECT_NEAR(ref["sites"][0]["point"][0].get<double>(), 14.0 + 0.5 * unit, 1e-9);
  EXPECT_NEAR(ref["sites"][0]["span"].get<double>(), 0.1 * unit, 1e-12);
  EXPECT_NEAR(ref["models"][0]["half_width"].get<double>(), 0.5 * unit, 1e-12);
  // The parameter is the world distance from the world model's start.
  EXPECT_NEAR(ref["sites"][0]["parameter"].get<double>(), 1.5 * unit, 1e-9);
  EXPECT_FALSE(ref["sites"][0].contains("_private"));
  EXPECT_EQ(ref.dump().find("\"_"), std::string::npos);

  // The apex strategy in fixed mode stands the apex at the fixed height and records no
  // continuity reference.
  const RoofResult a = build_roof(polygon(rect(0, 0, 8, 8)), fixed(3.0));
  EXPECT_EQ(a.stats["method"], "filled_region_apex_roof");
  EXPECT_NEAR(peak(a.roof, 2.0), 3.0, 1e-6);
  EXPECT_NEAR(a.stats["filled_apex_reference"]["natural_height"].get<double>(), 4.0, 1e-7);
  EXPECT_FALSE(a.stats.contains("continuity_reference"));
}

TEST(BuildRoof, EmptyRoofIsAnInvalidReconstruction) {
  RoofOptions o = preserving();
  o.solvers.natural_skeleton = [](const Polygon&, bool) { return Solid(); };
  EXPECT_EQ(error_text([&] { build_roof(polygon(rect(0, 0, 3, 2)), o); }),
            "RuntimeError: Invalid reconstructed solid");
}

TEST(BuildRoof, ConditionsOutlinesThatRoundingMakesInvalid) {
  // A hole 4e-9 inside the exterior's right edge: rounding lays its edge on that edge.
  const Geometry near = polygon(rect(-1, -1, 1, 1), {rect(0.5, 0.3, 0.999999996, 0.4)});
  ASSERT_TRUE(is_valid(near));
  ASSERT_FALSE(is_valid(kernel::rounded_polygon(near)));
  const kernel::ConditionedOutline c = kernel::conditioned_outline(near, 2.0);
  EXPECT_TRUE(is_valid(c.canonical));
  ASSERT_TRUE(c.record.has_value());
  EXPECT_EQ((*c.record)["grid_in_width_units"], 1e-08);
  EXPECT_EQ((*c.record)["source_holes"], 1);
  EXPECT_EQ((*c.record)["retained_holes"], 0);
  EXPECT_NEAR((*c.record)["symmetric_difference_area"].get<double>(), 4.0 * 0.1 * 4e-9, 1e-12);
  // A long hole 3e-9 from the edge of a narrow outline: the snap moves more than noise.
  const Geometry narrow = polygon(rect(0, 0, 1e-3, 100), {rect(3e-9, 0.5, 5e-4, 99.5)});
  ASSERT_TRUE(is_valid(narrow));
  EXPECT_EQ(error_text([&] { kernel::conditioned_outline(narrow, 1.0); }),
            "RuntimeError: Precision conditioning changed more than numerical source geometry");
  // A hole smaller than the rounding's grid rounds to two corners: it goes, and the outline
  // stays valid without a record.
  const Geometry speck = polygon(rect(-1, -1, 1, 1), {rect(0.2, 0.2, 0.2 + 4e-9, 0.2 + 4e-9)});
  ASSERT_TRUE(is_valid(speck));
  const kernel::ConditionedOutline cleared = kernel::conditioned_outline(speck, 1.0);
  EXPECT_TRUE(polygon_rings(cleared.canonical).holes.empty());
  EXPECT_NEAR(area(cleared.canonical), 4.0, 1e-12);
  EXPECT_FALSE(cleared.record.has_value());
  // An outline that stays valid keeps its rounded form and gets no record.
  const kernel::ConditionedOutline fine = kernel::conditioned_outline(polygon(rect(0, 0, 1, 1)), 1);
  EXPECT_FALSE(fine.record.has_value());
}

// An outline kept from a soak plate, as WKT in the test data's regress folder.
Geometry regress_outline(const std::string& name) {
  std::ifstream in(std::string(BRILLED_TEST_DATA) + "/regress/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return from_wkt(text.str());
}

// Holed features beside rings (from soak plates), turned into their canonical frame: two of
// their rings come within a rounding of one another, the rounded outline crosses itself and the
// grid snap nests one shell in another. Made valid, each is one polygon of the same area; where
// its rings then touch at a corner, they stand apart, as a skeleton needs.
class NestingSnaps : public ::testing::TestWithParam<const char*> {};

TEST_P(NestingSnaps, TheOutlineIsMadeValidWithItsRingsApart) {
  const Geometry outline = regress_outline(GetParam());
  ASSERT_FALSE(is_valid(kernel::rounded_polygon(outline)));
  const Geometry snapped = set_precision(set_precision(outline, 1e-08), 0.0);
  ASSERT_FALSE(snapped.type() == GeometryType::Polygon && is_valid(snapped));
  const kernel::ConditionedOutline c = kernel::conditioned_outline(outline, 2.0);
  EXPECT_EQ(c.canonical.type(), GeometryType::Polygon);
  EXPECT_TRUE(is_valid(c.canonical));
  EXPECT_TRUE(is_simple(boundary(c.canonical)));
  EXPECT_NEAR(area(c.canonical), area(outline), 1e-7 * area(outline));
  ASSERT_TRUE(c.record.has_value());
  EXPECT_EQ((*c.record)["source_holes"], polygon_rings(outline).holes.size());
  EXPECT_LE((*c.record)["area_change"].get<double>(), 4.0 * 1e-7 * area(outline));
}

INSTANTIATE_TEST_SUITE_P(Regress, NestingSnaps,
                         ::testing::Values("outline_whose_snap_nests_its_shells.wkt",
                                           "outline_whose_mended_rings_touch.wkt"));

// The flare region of a chamfered top from a soak plate (a square 3 units out with the top as
// its hole, on the unit scale): one face of its straight skeleton collapses to two points in
// plan. It stood up no natural roof ("A polygon ring needs at least 3 points, got 2."); such a
// face is upright and has no area to triangulate, and the roof closes without it.
TEST(BoundaryRoof, ASkeletonFaceCollapsedToTwoPointsInPlanIsLeftOut) {
  const Geometry region = regress_outline("flare_region_with_a_collapsed_skeleton_face.wkt");
  ASSERT_TRUE(is_valid(region));
  const BoundaryRoof roof = boundary_roof(region);
  const SolidValidity v = roof.roof.validity();
  EXPECT_TRUE(v.ok());
  EXPECT_EQ(v.bodies, 1);
  EXPECT_GT(roof.roof.volume(), 0.0);
}

// The flare region of a chamfered letter of sign_serif (a square round the letter, which is its
// hole, on the unit scale). Many of its split events tie, and the skeleton library orders
// ties by the events' addresses: with the heap in another state (another thread's history)
// roof nodes moved by an ulp, and the roofs file changed from run to run. Built after the heap
// has been churned in several ways, the skeleton and the roof are the same to the bit.
TEST(BoundaryRoof, TiedSplitEventsDoNotDependOnTheHeap) {
  const Geometry region = regress_outline("flare_region_whose_split_events_tie.wkt");
  ASSERT_TRUE(is_valid(region));
  const PolygonRings rings = polygon_rings(orient(region));
  const auto built = [&] {
    const StraightSkeletonGraph g = interior_straight_skeleton(rings);
    std::vector<double> out;
    for (const StraightSkeletonNode& n : g.nodes) out.insert(out.end(), {n.x, n.y, n.time});
    for (const StraightSkeletonFace& f : g.faces)
      out.insert(out.end(), f.nodes.begin(), f.nodes.end());
    const Mesh m = boundary_roof(region).roof.to_mesh();
    for (const Vec3& v : m.vertices) out.insert(out.end(), v.begin(), v.end());
    for (const Tri& t : m.faces) out.insert(out.end(), t.begin(), t.end());
    return out;
  };
  const std::vector<double> first = built();
  std::vector<std::unique_ptr<char[]>> kept;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    std::vector<std::unique_ptr<char[]>> churn;
    for (int k = 0; k < 4000; ++k) churn.emplace_back(new char[16 + random() % 400]);
    for (auto& block : churn)
      if (random() % 2) kept.push_back(std::move(block));
    churn.clear();
    EXPECT_EQ(built(), first) << "heap churned with seed " << seed;
  }
}

// A letter D with a stroke joined to its stem (from a soak plate, its source corners kept): the
// library folds one face of its skeleton over itself, and the fallback's ears on it turned
// the wrong way. The roof faced down there, over the floor beside the stroke. Every face of
// the roof now rises or is upright but the floor's, and its shadow is the outline's.
TEST(BoundaryRoof, AFaceTheSkeletonFoldsIsNoRoof) {
  const Geometry outline = regress_outline("outline_whose_skeleton_face_folds.wkt");
  ASSERT_TRUE(is_valid(outline));
  RoofOptions o;
  o.preserve_source_boundary = true;
  o.height_cap = false;
  const RoofResult r = build_roof(outline, o);
  const Mesh m = r.roof.to_mesh();
  ASSERT_TRUE(is_valid_solid(mesh_validation(m)));
  int downward = 0;
  for (const Vec3& n : face_normals(m)) downward += n[2] < -1e-3 && n[2] > -0.999;
  EXPECT_EQ(downward, 0);
  EXPECT_LE(area(difference(projected_polygon(r.roof), outline)), 1e-6 * area(outline));
}

// Two boxes touching along a vertical edge: closed by index, but the edge is used four times
// once coordinates are merged, so the solid does not survive a float32 STL.
Solid touching_boxes() {
  Mesh both = Solid::extrude(PolygonRings{rect(-1, -1, 0, 0), {}}, BASE - 0.05, BASE + 1).to_mesh();
  append_mesh(both,
              Solid::extrude(PolygonRings{rect(0, 0, 1, 1), {}}, BASE - 0.05, BASE + 1).to_mesh());
  return Solid::from_mesh(both);
}

TEST(BuildRoof, Float32GuardKeepsTheUnrepairedRoofWhenOnlyItSurvives) {
  for (const bool plain_survives : {true, false}) {
    SCOPED_TRACE(plain_survives);
    RoofOptions o = fixed(2.0);
    o.use_primitives = false;  // no path models, the reference is written all the same
    o.solvers.fixed_skeleton = [&](const Polygon& clean, double h, const std::vector<PathModel>&,
                                   ContinuityReport* report, bool) {
      if (report != nullptr) return touching_boxes();
      return plain_survives ? poly_solid(clean, BASE - 0.05, BASE + h) : touching_boxes();
    };
    // The kept roof is checked as it will be exported: its top within 1e-05.
    o.solvers.check_mesh = [](const Mesh&, const std::vector<PathModel>&,
                              const std::vector<ContinuitySite>&, double, double z_tolerance) {
      EXPECT_EQ(z_tolerance, 1e-05);
      return ContinuityCheck{};
    };
    // No apex: a square with a hole.
    const Geometry holed = polygon(rect(-8, -8, 8, 8), {rect(-1, -1, 1, 1)});
    const RoofResult r = build_roof(holed, o);
    ASSERT_TRUE(r.stats.contains("continuity_reference"));
    EXPECT_EQ(r.stats["continuity_reference"]["models"], Json::array());
    EXPECT_EQ(r.stats["method"], "fixed_height_filled_boundary_roof");
    EXPECT_EQ(roof_survives_float32(r.roof, 2.0), plain_survives);
    const Json& jc = r.stats["junction_continuity"];
    if (plain_survives) {
      EXPECT_EQ(jc["correction_deferred"],
                "Continuation repair could not survive STL float32 coordinates; retained the "
                "prior validated boundary roof");
    } else {
      EXPECT_FALSE(jc.contains("correction_deferred"));
    }
  }
}

TEST(BuildRoof, ClipsARoofThatOverhangsTheOutline) {
  // A boundary roof a quarter unit wider than the outline all round is cut back to it.
  RoofOptions o = preserving();
  o.solvers.natural_skeleton = [](const Polygon&, bool) {
    return poly_solid(polygon(rect(-1.75, -1.25, 1.75, 1.25)), BASE - 0.05, BASE + 0.5);
  };
  const Geometry poly = polygon(rect(0, 0, 3, 2));  // unit 1.2: canonical 2.5 x 1.67
  const RoofResult r = build_roof(poly, o);
  const double unit = r.stats["characteristic_width"].get<double>();
  EXPECT_NEAR(r.stats["source_boundary_clip_area"].get<double>(),
              (3.5 * 2.5 - 6.0 / (unit * unit)) * unit * unit, 1e-6);  // 8-decimal outline
  EXPECT_LE(area(symmetric_difference(projected_polygon(r.roof), poly)), 5e-07 * 6.0);
  EXPECT_TRUE(r.roof.validity().ok());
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
      {"no area", polygon(Ring{{0, 0}, {1, 0}, {2, 0}}), {}, bad_poly},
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
  // Slopes just inside the range pass, and a cap height may go with a fixed peak height.
  for (double slope : {0.1, 89.9}) {
    EXPECT_NO_THROW(build_roof(square, with([&](RoofOptions& o) { o.slope_degrees = slope; })));
  }
  RoofOptions capped_fixed = fixed(2.0);
  capped_fixed.cap_height = 3.0;
  EXPECT_NO_THROW(build_roof(square, capped_fixed));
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
