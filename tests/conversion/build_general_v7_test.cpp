/*
 * Checks the steps from a mesh to feature outlines, height regions and the solids raised from
 * them, along with the limits and failures on the way. Most expected numbers come from small
 * generated plates and squares whose areas and volumes can be worked out by hand, while a few
 * tests load model files and skip themselves when those are absent. Extraction results are often
 * fed on into the later steps, so a fault in extraction can show up in several tests. The failure
 * tests compare both the thrown text and the sentence made from it for the user. No state is
 * shared between tests.
 */
#include "conversion/build_general_v7.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "conversion/analysis_models.hpp"
#include "conversion/feature_selection.hpp"
#include "engine/messages.hpp"
#include "model/model_files.hpp"
#include "model/orientation.hpp"
#include "platform/errors.hpp"

namespace brilled {
namespace {

using test::drafted_boss_plate;
using test::relief_plate;
using test::square_poly;

// Returns an empty mesh when the file is absent; callers look for missing faces and skip, so a
// checkout without the fixture folder still passes.
Mesh fixture(const std::string& name) {
  const std::string path = std::string(BRILLED_FIXTURES) + "/" + name;
  if (!std::filesystem::exists(path)) return {};
  return load(path).mesh;
}

std::size_t hole_count(const Polygon& p) {
  return interior_rings(p).size();
}

// The feature's height: the region that covers its inside point.
double feature_height(const SourceAnalysis& x, const Polygon& p) {
  // A point inside the polygon is used because the centroid of a ring falls in its hole. The
  // tallest covering region wins, and -1 remains when none covers the point.
  const Geometry inside = representative_point(p);
  double h = -1.0;
  for (const HeightRegion& r : x.source_height_regions) {
    if (covers(r.region, inside)) h = std::max(h, r.height);
  }
  return h;
}

// ---------------------------------------------------------------------------------------------
// Source extraction

TEST(Extract, PlateTextFixture) {
  const Mesh mesh = fixture("plate_text.stl");
  if (mesh.faces.empty()) GTEST_SKIP() << "fixture folder missing";
  const SourceAnalysis x = extract(mesh);
  EXPECT_NEAR(x.base_z, 2.0, 1e-9);
  ASSERT_EQ(x.heights.size(), 1u);
  EXPECT_NEAR(x.base_z + x.heights[0], 3.0, 1e-9);
  ASSERT_EQ(x.polygons.size(), 7u);  // B R I L L 4 2
  std::vector<std::size_t> holes;
  for (const Polygon& p : x.polygons) holes.push_back(hole_count(p));
  std::sort(holes.begin(), holes.end());
  EXPECT_EQ(holes, (std::vector<std::size_t>{0, 0, 0, 0, 1, 1, 2}));  // R, 4; B
  EXPECT_EQ(x.extraction.method, "original_horizontal_face_masks");
  EXPECT_TRUE(x.extraction.source_mesh_watertight);
  EXPECT_EQ(x.extraction.point_contact_components, 0);
  // Vertical walls have no area seen from above, so floor and tops together must fill the 70 x 24
  // plate.
  EXPECT_NEAR(x.extraction.original_floor_area + x.extraction.original_top_area, 70.0 * 24.0, 1e-6);
  // None of the features may be taken for a border around the plate.
  for (const BorderRow& row : border_report(x.polygons, x.backing, selection_tolerance(mesh))) {
    EXPECT_FALSE(row.border) << "feature " << row.component;
  }
  // Vertical walls: the outline at the base covers the same ground as the top outline.
  const SourceAnalysis base = extract(mesh, std::nullopt, "base");
  EXPECT_EQ(base.polygons.size(), 7u);
  EXPECT_NEAR(area(base.footprint), area(x.footprint), 1e-9);
}

TEST(Extract, PlateShapesFixtureInEveryFormat) {
  // The float32 copies agree with the ASCII model to float32 precision.
  for (const char* name : {"plate_shapes_binary.stl", "plate_shapes.3mf"}) {
    const Mesh mesh = fixture(name);
    if (mesh.faces.empty()) GTEST_SKIP() << "fixture folder missing";
    const SourceAnalysis x = extract(mesh);
    EXPECT_NEAR(x.base_z, 3.0, 1e-6) << name;
    EXPECT_EQ(x.heights.size(), 3u) << name;
    EXPECT_EQ(x.polygons.size(), 5u) << name;
  }
}

TEST(Extract, PlateShapesFixture) {
  const Mesh mesh = fixture("plate_shapes.stl");
  if (mesh.faces.empty()) GTEST_SKIP() << "fixture folder missing";
  const SourceAnalysis x = extract(mesh);
  EXPECT_NEAR(x.base_z, 3.0, 1e-9);
  ASSERT_EQ(x.heights.size(), 3u);
  EXPECT_NEAR(x.heights[0], 0.8, 1e-9);
  EXPECT_NEAR(x.heights[1], 1.2, 1e-9);
  EXPECT_NEAR(x.heights[2], 2.0, 1e-9);
  ASSERT_EQ(x.polygons.size(), 5u);
  std::vector<double> heights;
  std::size_t with_holes = 0;
  for (const Polygon& p : x.polygons) {
    // Rounding to one decimal yields the same double as the literals below, which allows an exact
    // comparison of the sorted list.
    heights.push_back(std::round(feature_height(x, p) * 10.0) / 10.0);
    with_holes += hole_count(p) > 0;
  }
  std::sort(heights.begin(), heights.end());
  EXPECT_EQ(heights, (std::vector<double>{0.8, 1.2, 1.2, 1.2, 2.0}));
  EXPECT_EQ(with_holes, 2u);  // the ring and the slotted L
  // The L: one hole, the slot, standing at 1.2.
  const auto l = std::find_if(x.polygons.begin(), x.polygons.end(), [&](const Polygon& p) {
    // The difference between the filled outline and the polygon is the area of its hole; the limit
    // of 50 picks out a small one.
    return hole_count(p) == 1 && std::fabs(feature_height(x, p) - 1.2) < 1e-6 &&
           area(polygon(exterior_ring(p), {})) - area(p) < 50.0;
  });
  EXPECT_NE(l, x.polygons.end());

  // Kept relief over every feature and all columns: closed single-level solids, volumes adding up.
  const double tol = selection_tolerance(mesh);
  double expected = 0.0;
  for (const HeightRegion& r : x.source_height_regions) {
    // The relief starts 10 steps below the base, so each region's prism is that much taller than
    // its height above the base.
    expected += area(r.region) * (r.height + 10.0 * x.step);
  }
  const Solid relief = original_relief(x.footprint, x.source_height_regions, x.base_z, x.step, tol);
  EXPECT_TRUE(relief.validity().ok());
  // One body for each of the five features; prisms of one feature must be fused and separate
  // features must not be.
  EXPECT_EQ(relief.validity().bodies, 5);
  EXPECT_NEAR(relief.volume(), expected, 1e-3);
  const FeatureColumns columns = feature_columns({0, 1, 2, 3, 4}, x.polygons, x, tol);
  // Zero means that every column was built from the raw outlines and none fell back to the
  // feature's own polygon.
  EXPECT_EQ(columns.conditioned, 0);
  EXPECT_TRUE(columns.solid.validity().ok());
  // The base at 3 plus the tallest height of 2 gives 5, and columns overshoot the top by 10
  // tolerances.
  EXPECT_NEAR(columns.solid.bounding_box().max[2], 5.0 + 10.0 * x.tolerance, 1e-9);
}

// The boss is 4 x 4 around (10, 10) and rises from z 2 to z 3, so its outline runs from 8 to 12
// and covers 16.
TEST(Extract, PlateWithBossInfersFloorAndOutline) {
  const Mesh mesh = test::plate_with_bosses(20, 20, 2, 4, 1, {{10, 10}});
  const SourceAnalysis x = extract(mesh);
  ASSERT_EQ(x.levels.size(), 2u);
  EXPECT_DOUBLE_EQ(x.base_z, 2.0);
  EXPECT_EQ(x.heights, std::vector<double>{1.0});
  ASSERT_EQ(x.polygons.size(), 1u);
  EXPECT_TRUE(equals(x.polygons[0], square_poly(8, 8, 12, 12)));
  EXPECT_EQ(hole_count(x.source_floor), 1u);
  EXPECT_NEAR(x.extraction.raised_footprint_area, 16.0, 1e-9);
  // The backing includes the ground under the boss: 384 of visible floor plus 16 makes the full 20
  // x 20.
  EXPECT_NEAR(area(x.backing), 400.0, 1e-9);
}

TEST(Extract, GivenBaseSnapsWithinTenTolerances) {
  const Mesh mesh = test::plate_with_bosses(20, 20, 2, 4, 1, {{10, 10}});
  const double tol = tolerances(mesh).tolerance;
  // 9 tolerances off is within reach of the level at z 2, so the base becomes exactly 2 and not
  // the given number.
  EXPECT_DOUBLE_EQ(extract(mesh, 2.0 + 9.0 * tol).base_z, 2.0);
  // 11 tolerances below the plate top: not snapped; the plate top becomes a shallow level.
  const SourceAnalysis x = extract(mesh, 2.0 - 11.0 * tol);
  EXPECT_DOUBLE_EQ(x.base_z, 2.0 - 11.0 * tol);
  ASSERT_EQ(x.heights.size(), 2u);
  // The first height is the plate top itself, 11 tolerances above the given base; the boss top is
  // the second.
  EXPECT_NEAR(x.heights[0], 11.0 * tol, 1e-12);
  // No horizontal face lies at the unsnapped base, so there is no floor to report.
  EXPECT_TRUE(x.source_floor.is_empty());
}

TEST(Extract, EqualCandidateAreasTakeTheLowerLevel) {
  // Two terraces of equal area below a small top.
  const Mesh mesh = relief_plate({"1111", "1111", "22..", "2222"}, 1.0, 1.0);
  // Levels: floor 1 (2 cells), 2 (8 cells), 3 (6 cells) -> the largest below the top is z 2.
  const SourceAnalysis x = extract(mesh);
  EXPECT_DOUBLE_EQ(x.base_z, 2.0);
  const Mesh tie = relief_plate({"11", "22", ".."}, 1.0, 1.0);  // 2, 2 cells of z 1 and 2
  // The top level at z 3 also has 2 cells but cannot be the backing. Of the two levels below it,
  // equal in area, the lower is taken.
  EXPECT_DOUBLE_EQ(extract(tie).base_z, 1.0);
}

TEST(Extract, PointContactsAreSeparatedWithinTheBudget) {
  // The two raised 5 x 5 cells meet only at the corner (10, 10).
  const Mesh mesh = relief_plate({"....", "..1.", ".1..", "...."}, 5.0, 2.0);
  const SourceAnalysis x = extract(mesh);
  ASSERT_EQ(x.polygons.size(), 2u);
  // Both squares take part in the one contact, so the count is of components and not of contact
  // points.
  EXPECT_EQ(x.extraction.point_contact_components, 2);
  EXPECT_GT(x.extraction.point_contact_offset, 0.0);
  // An exact comparison is sound, as dividing a double by 4 only changes its exponent here.
  EXPECT_EQ(x.extraction.point_contact_snap_grid, x.extraction.point_contact_offset / 4.0);
  EXPECT_FALSE(intersects(x.polygons[0], x.polygons[1]));
  EXPECT_GT(x.extraction.point_contact_area_reduction, 0.0);
  // The two squares cover 50 together, so separating them may cost at most 0.025.
  EXPECT_LT(x.extraction.point_contact_area_reduction, 0.0005 * 50.0);
  // The snap grid used for the separation must not stay attached to the resulting footprint.
  EXPECT_EQ(precision(x.footprint), 0.0);
}

TEST(Extract, OutlineBaseFindsTheFootOfDraftedWalls) {
  // The foot is 8 x 8 and the top 4 x 4, with the walls running in by 2 over a rise of 1.
  const Mesh mesh = drafted_boss_plate(20, 2, {6, 6, 14, 14}, {8, 8, 12, 12}, 3);
  const SourceAnalysis top = extract(mesh);
  ASSERT_EQ(top.polygons.size(), 1u);
  // By default the outline comes from the flat top, so the sloping walls do not count.
  EXPECT_NEAR(area(top.polygons[0]), 16.0, 1e-9);
  const SourceAnalysis base = extract(mesh, std::nullopt, "base");
  EXPECT_EQ(base.outline, "base");
  EXPECT_EQ(base.extraction.method, "base_outline_at_floor");
  ASSERT_EQ(base.polygons.size(), 1u);
  // An outline cut at height h above the floor has side 8 - 4h and an area of about 64 - 64h. The
  // allowance of 0.1 thus accepts a cut up to roughly 0.0015 above the floor.
  EXPECT_NEAR(area(base.polygons[0]), 64.0, 0.1);  // the foot, 8 x 8
  // The tiny buffer absorbs rounding; the square inset by 0.01 checks position as well as size,
  // which the area alone would not.
  EXPECT_TRUE(covers(buffer(base.polygons[0], 1e-6), square_poly(6.01, 6.01, 13.99, 13.99)));
  // The backing grows by the foot, which the floor's hole already holds here.
  EXPECT_NEAR(area(base.backing), 400.0, 1e-6);
}

TEST(Extract, OutlineBaseKeepsVerticalWallsUnchanged) {
  const Mesh mesh = test::plate_with_bosses(20, 20, 2, 4, 1, {{10, 10}});
  const SourceAnalysis x = extract(mesh, std::nullopt, "base");
  // The part of the raised footprint outside the floor is the outline that base_outline compares
  // with the one it finds at the base.
  const Polygon top_outline = difference(x.top_footprint, x.source_floor);
  const BaseOutline b =
      base_outline(mesh, x.source_floor, top_outline, x.base_z, x.step, x.tolerance);
  EXPECT_TRUE(b.unchanged);
  EXPECT_TRUE(b.outline.same_as(top_outline));
  EXPECT_NEAR(area(x.polygons[0]), 16.0, 1e-9);
}

TEST(BaseOutline, SeparateVerticalBossesStayUnchanged) {
  // The 2 x 2 bosses span x 7 to 9 and 11 to 13, so the outline has two parts with a gap of 2
  // between them.
  const Mesh mesh = test::plate_with_bosses(20, 20, 2, 2, 1, {{8, 10}, {12, 10}});
  const SourceAnalysis x = extract(mesh);
  const Polygon top_outline = difference(x.top_footprint, x.source_floor);
  const BaseOutline b =
      base_outline(mesh, x.source_floor, top_outline, x.base_z, x.step, x.tolerance);
  EXPECT_TRUE(b.unchanged);
  // An empty top outline is an error, not an unchanged result.
  EXPECT_THROW(
      base_outline(mesh, x.source_floor, empty_collection(), x.base_z, x.step, x.tolerance),
      RuntimeError);
}

// ---------------------------------------------------------------------------------------------
// Conditioning

TEST(ConditionPointContacts, FiguresAndHoleContact) {
  const PlanBounds bounds = {0, 0, 100, 100};
  // Worked figures: tolerance 1.732e-4 at a 100-unit cube gives a grid of 2^-15.
  EXPECT_DOUBLE_EQ(contact_grid(1.732e-4, bounds), std::ldexp(1.0, -15));
  const Polygon a = square_poly(0, 0, 10, 10), b = square_poly(20, 0, 30, 10);
  // Two squares 10 apart touch nothing, so they must come back as two parts with no contact
  // counted.
  const ConditionedOutline apart = condition_point_contacts(
      unary_union({a, b}), 1e-3, bounds, empty_polygon(), empty_polygon(), false);
  EXPECT_EQ(apart.contacts_resolved, 0);
  EXPECT_EQ(apart.polygons.size(), 2u);
  // A ring around a through-hole meets that hole and shrinks only on the retry.
  const Polygon ring = difference(square_poly(40, 40, 60, 60), square_poly(45, 45, 55, 55));
  // The two calls differ only in the last argument, the retry flag, which turns the count from 0
  // to 1.
  EXPECT_EQ(
      condition_point_contacts(ring, 1e-3, bounds, empty_polygon(), ring, false).contacts_resolved,
      0);
  EXPECT_EQ(
      condition_point_contacts(ring, 1e-3, bounds, empty_polygon(), ring, true).contacts_resolved,
      1);
  // A hole touching its shell at one point is not simple.
  const Polygon pinched =
      polygon(Ring{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {Ring{{5, 0}, {7, 3}, {3, 3}}});
  EXPECT_EQ(condition_point_contacts(pinched, 1e-3, bounds, empty_polygon(), empty_polygon(), false)
                .contacts_resolved,
            1);
}

// ---------------------------------------------------------------------------------------------
// Complexity guard

// A polygon whose exterior ring stores `points` coordinates (closing point included).
Polygon polygon_of_points(int points, double r = 10.0, Point2 c = {50, 50}) {
  Ring ring;
  // One vertex fewer than asked is generated, because closing the ring repeats the first: 10,001
  // stored points need 10,000 distinct ones.
  for (int k = 0; k < points - 1; ++k) {
    const double t = 2.0 * M_PI * k / (points - 1);
    ring.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
  return polygon(ring);
}

TEST(TooDetailed, LimitAndMessages) {
  SourceAnalysis x;
  x.source_floor = empty_polygon();
  x.polygons = {square_poly(0, 0, 1, 1), polygon_of_points(MAX_OUTLINE_POINTS)};
  // Exactly the limit is still accepted; the next case has one point more.
  EXPECT_EQ(too_detailed(x), std::nullopt);
  x.polygons[1] = polygon_of_points(MAX_OUTLINE_POINTS + 1);
  EXPECT_EQ(too_detailed(x),
            "One feature is too detailed to chamfer in one piece: its outline has 10,001 points, "
            "and this version handles up to 10,000. Select fewer or smaller features, or pick a "
            "different face as the base");
  // The mask leaves out the detailed second feature, so only the simple square is judged.
  EXPECT_EQ(too_detailed(x, std::vector<bool>{true, false}), std::nullopt);
  const SourceAnalysis no_features;
  EXPECT_EQ(too_detailed(no_features), std::nullopt);

  // The surface around recesses: holes, and the whole floor inside the exterior ring.
  const Polygon detailed = polygon_of_points(MAX_OUTLINE_POINTS + 1, 40.0);
  // The square hole stores 5 points with its closing one, which makes the 10,006 in the message:
  // 10,001 + 5.
  const Polygon recessed = difference(detailed, square_poly(45, 45, 55, 55));
  x.polygons = {recessed};
  // The floor fills the hole and lies wholly inside the feature's exterior ring, which is what
  // selects the wording about recesses.
  x.source_floor = square_poly(45, 45, 55, 55);
  EXPECT_EQ(too_detailed(x),
            "The face you picked is the floor of recesses cut into the surface, so the surface "
            "around them is one feature with 1 hole and 10,006 outline points, more than this "
            "version can chamfer in one piece (10,000). Chamfering recessed patterns is planned "
            "for a later version");
  const Polygon three =
      difference(detailed, unary_union({square_poly(45, 45, 47, 47), square_poly(50, 50, 52, 52),
                                        square_poly(55, 55, 57, 57)}));
  x.polygons = {three};
  // Three square holes add 15 points to 10,001.
  EXPECT_NE(too_detailed(x)->find("with 3 holes and 10,016 outline points"), std::string::npos);
  // The floor now covers 40,000 while the circle of radius 40 covers about 5,027, so the general
  // message returns although the feature still has holes.
  x.source_floor = square_poly(0, 0, 200, 200);  // most of the floor lies outside
  EXPECT_EQ(too_detailed(x)->rfind("One feature is too detailed", 0), 0u);
}

// ---------------------------------------------------------------------------------------------
// Roofed view

TEST(RoofedView, KeepsFacesWhoseCentreIsNotInsideTheMask) {
  const Mesh mesh = test::box_mesh({0, 0, 0}, {10, 10, 1});
  EXPECT_EQ(roofed_view(mesh, empty_polygon()).faces.size(), 12u);
  // The mask reaches 1 beyond the box on every side, so the centres of the side walls at x 0 and
  // 10 are inside it as well.
  const Mesh none = roofed_view(mesh, square_poly(-1, -1, 11, 11));
  EXPECT_TRUE(none.faces.empty());
  EXPECT_TRUE(none.vertices.empty());
  // A face is decided by its centre alone; a centre on the mask's boundary stays.
  const Mesh half = roofed_view(mesh, square_poly(-1, -1, 5, 11));
  for (const Vec3& c : face_centroids(half)) EXPECT_GE(c[0], 5.0);
  // This mask starts exactly at x 0, where the previous one began at -1.
  const Mesh on_edge = roofed_view(mesh, square_poly(0, -1, 5, 11));  // left side centres at x 0
  std::size_t left = 0;
  // The comparison with 0 can be exact because all three corners of these faces have x 0.
  for (const Vec3& c : face_centroids(on_edge)) left += c[0] == 0.0;
  EXPECT_EQ(left, 2u);
}

// ---------------------------------------------------------------------------------------------
// Height regions

TEST(OutlineHeightRegions, SimpleCasesAndGrowth) {
  // Each region covers 4 x 10 = 40, with a gap from x 4 to 6 between them.
  const Polygon low = square_poly(0, 0, 4, 10), high = square_poly(6, 0, 10, 10);
  const std::vector<HeightRegion> model = {{low, 1.0}, {high, 2.0}};
  // No overlap: the model's list itself.
  const auto far = outline_height_regions(square_poly(20, 0, 30, 10), model, 1e-3);
  ASSERT_EQ(far.size(), 2u);
  EXPECT_TRUE(far[0].region.same_as(low));
  // One height: the whole outline.
  const auto one = outline_height_regions(square_poly(-1, -1, 5, 11), model, 1e-3);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(area(one[0].region), 72.0, 1e-9);
  // A band between the two: shared out, covering the outline without overlap.
  const Polygon outline = square_poly(0, 0, 10, 10);
  // The outline of 100 is made of 40 + 40 and the strip of 20 in the gap.
  const auto grown = outline_height_regions(outline, model, 1e-3);
  // A union of the full area together with an empty intersection proves that no point is missed or
  // given two heights.
  ASSERT_EQ(grown.size(), 2u);
  EXPECT_NEAR(area(unary_union({grown[0].region, grown[1].region})), 100.0, 1e-6);
  EXPECT_NEAR(area(intersection(grown[0].region, grown[1].region)), 0.0, 1e-6);
  // Every band vertex lies on a region (width 0): the strip goes whole to the lower one.
  EXPECT_NEAR(area(grown[0].region), 60.0, 1e-9);
  // A margin all round: shared out by growth, covering the outline exactly once.
  const Polygon wide = square_poly(-1, -1, 11, 11);
  const auto margin = outline_height_regions(wide, model, 1e-3);
  ASSERT_EQ(margin.size(), 2u);
  // The outline is 12 x 12, so 64 of its 144 lies outside both regions and has to be assigned.
  EXPECT_NEAR(area(unary_union({margin[0].region, margin[1].region})), 144.0, 1e-6);
  EXPECT_NEAR(area(intersection(margin[0].region, margin[1].region)), 0.0, 1e-6);
  EXPECT_GT(area(margin[1].region), 40.0);  // the higher region grew too
  // The input list is not changed.
  EXPECT_TRUE(model[0].region.same_as(low));
  EXPECT_NEAR(area(model[1].region), 40.0, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Relief and column prisms

TEST(OriginalRelief, SteppedSolidFromBelowTheBase) {
  // The second region lies on top of the right half of the first; where they overlap the greater
  // height counts.
  const std::vector<HeightRegion> regions = {{square_poly(0, 0, 10, 10), 1.0},
                                             {square_poly(5, 0, 10, 10), 2.0}};
  const Solid s = original_relief(square_poly(0, 0, 10, 10), regions, 3.0, 0.01, 1e-3);
  EXPECT_TRUE(s.validity().ok());
  EXPECT_EQ(s.validity().bodies, 1);
  // The lower slab runs from 2.9 to 4 over an area of 100, and the right half adds 1 more over 50.
  EXPECT_NEAR(s.volume(), 100 * 1.1 + 50 * 1.0, 1e-6);
  EXPECT_NEAR(s.bounding_box().min[2], 2.9, 1e-12);
  EXPECT_NEAR(s.bounding_box().max[2], 5.0, 1e-12);
  // A footprint that meets no region gives an empty solid and does not throw.
  EXPECT_TRUE(original_relief(square_poly(20, 0, 30, 1), regions, 3.0, 0.01, 1e-3).is_empty());
  // Levels side by side share a wall; levels of equal height side by side share a whole face.
  const std::vector<HeightRegion> steps = {{square_poly(0, 0, 5, 10), 1.0},
                                           {square_poly(5, 0, 10, 10), 2.0},
                                           {square_poly(10, 0, 15, 10), 1.0},
                                           {square_poly(15, 0, 20, 10), 1.0}};
  const Solid stepped = original_relief(square_poly(0, 0, 20, 10), steps, 3.0, 0.01, 1e-3);
  EXPECT_TRUE(stepped.validity().ok());
  EXPECT_EQ(stepped.validity().bodies, 1);
  // Three strips of height 1 cover 150 and one of height 2 covers 50; each is deepened by 0.1
  // below the base.
  EXPECT_NEAR(stepped.volume(), 150 * 1.1 + 50 * 2.1, 1e-6);
}

TEST(FeatureColumns, RawPartsOrConditionedOutlines) {
  const Mesh mesh = test::plate_with_bosses(30, 20, 2, 4, 1, {{8, 10}, {20, 10}});
  const SourceAnalysis x = extract(mesh);
  ASSERT_EQ(x.polygons.size(), 2u);
  const double tol = selection_tolerance(mesh);
  const FeatureColumns none = feature_columns({}, x.polygons, x, tol);
  // An empty selection is valid and yields an empty solid.
  EXPECT_TRUE(none.solid.is_empty());
  EXPECT_EQ(none.conditioned, 0);
  const FeatureColumns both = feature_columns({0, 1}, x.polygons, x, tol);
  EXPECT_EQ(both.conditioned, 0);
  // Two columns of area 16 and height 1, each raised by 10 tolerances. Unlike the relief, they
  // start at the base itself, as the next check shows.
  EXPECT_NEAR(both.solid.volume(), 2 * 16 * (1 + 10 * x.tolerance), 1e-6);
  EXPECT_NEAR(both.solid.bounding_box().min[2], 2.0, 1e-12);
  // A feature whose outline lies outside every raw polygon takes its own outline.
  std::vector<Polygon> moved = x.polygons;
  // A 2 x 2 square on bare plate, clear of both bosses, so no raw polygon and no height region
  // lies under it.
  moved[1] = square_poly(26, 1, 28, 3);
  const FeatureColumns own = feature_columns({1}, moved, x, tol);
  EXPECT_EQ(own.conditioned, 1);
  EXPECT_NEAR(own.solid.volume(), 4 * (1 + 10 * x.tolerance), 1e-6);  // tallest height
  // Only indices 0 and 1 exist, so index 2 is refused.
  EXPECT_THROW(feature_columns({2}, x.polygons, x, tol), ValueError);
}

// ---------------------------------------------------------------------------------------------
// Failures and the sentences the user sees

std::string user_sentence(const std::function<void()>& run) {
  // Catches everything, because the sentence has to be produced for whatever type is thrown. The
  // marker returned without a failure makes a comparison fail with readable text.
  try {
    run();
  } catch (...) {
    return explain(describe(std::current_exception()), "convert");
  }
  return "(no failure)";
}

// Only the given exception type is caught, so a different type escapes and fails the test even
// when its text matches.
template <typename Kind>
void expect_failure(const std::function<void()>& run, const std::string& text) {
  try {
    run();
    ADD_FAILURE() << "no failure, expected: " << text;
  } catch (const Kind& e) {
    EXPECT_EQ(e.message(), text);
  }
}

TEST(AnalysisFailures, TextsAndUserSentences) {
  const Mesh slab = test::box_mesh({0, 0, 0}, {10, 10, 1});
  const Mesh plate = test::plate_with_bosses(20, 20, 2, 4, 1, {{10, 10}});
  Mesh stacked;  // two squares one above the other: the top lies wholly over the floor
  append_mesh(stacked, test::box_mesh({0, 0, 0}, {1, 1, 1}));
  // Replacing the faces keeps two upward triangles at z 1; the lowered copy adds the same square
  // at z 0.
  stacked.faces = {{4, 5, 6}, {5, 7, 6}};
  Mesh lower = stacked;
  for (Vec3& v : lower.vertices) v[2] -= 1.0;
  append_mesh(stacked, lower);
  // Removing one face leaves a gap in the surface, so the model is no longer watertight.
  Mesh open = plate;
  open.faces.pop_back();

  // The slab has a single upward level, which leaves none below the top to serve as backing.
  expect_failure<RuntimeError>([&] { extract(slab); },
                               "Cannot infer backing surface; specify --base-z");
  // The given base is the boss top at z 3, so nothing rises above it.
  expect_failure<RuntimeError>([&] { extract(plate, 3.0); },
                               "No raised horizontal top faces above the backing");
  expect_failure<RuntimeError>([&] { extract(stacked); }, "Invalid raised top-face footprint");
  expect_failure<ValueError>([&] { extract(plate, std::nullopt, "middle"); },
                             "outline must be 'top' or 'base'");
  expect_failure<ValueError>([&] { extract(open, std::nullopt, "base"); },
                             "Feature outlines from the base need a closed (watertight) model");
  expect_failure<RuntimeError>(
      [&] { base_outline(plate, empty_polygon(), empty_collection(), 2.0, 0.01, 1e-5); },
      "No raised feature outline at the base");
  // The slab ends at z 1, so a cut near z 5 meets no material.
  expect_failure<RuntimeError>(
      [&] { base_outline(slab, empty_polygon(), square_poly(0, 0, 1, 1), 5.0, 0.01, 1e-5); },
      "No cross section at the requested feature elevation");
  // A sliver touching a square vanishes when shrunk: more than the area budget is lost.
  const Polygon sliver = unary_union({square_poly(0, 0, 10, 10), square_poly(10, 10, 20, 10.08)});
  expect_failure<RuntimeError>(
      [&] {
        condition_point_contacts(sliver, 1.0, {0, 0, 20, 20}, empty_polygon(), empty_polygon(),
                                 false);
      },
      "Point-contact conditioning exceeded the source-area budget");

  // Different internal texts lead to one sentence, since for the user each of them means that no
  // raised features were found.
  for (const auto& run : std::vector<std::function<void()>>{
           [&] { extract(slab); }, [&] { extract(plate, 3.0); }, [&] { extract(stacked); },
           [&] { base_outline(plate, empty_polygon(), empty_collection(), 2.0, 0.01, 1e-5); }}) {
    EXPECT_EQ(user_sentence(run), NO_FEATURES);
  }
  // Errors about the caller's own input reach the user with their text unchanged.
  EXPECT_EQ(user_sentence([&] { extract(plate, std::nullopt, "middle"); }),
            "outline must be 'top' or 'base'");
  EXPECT_EQ(user_sentence([&] { extract(open, std::nullopt, "base"); }),
            "Feature outlines from the base need a closed (watertight) model");
  // Going over the area budget is an internal matter, so the user gets the general conversion
  // sentence in place of the thrown text.
  EXPECT_EQ(user_sentence([&] {
              condition_point_contacts(sliver, 1.0, {0, 0, 20, 20}, empty_polygon(),
                                       empty_polygon(), false);
            }),
            CONVERT);
}

TEST(AnalysisFailures, ModelsWithoutLevelsFailWithSentences) {
  Mesh down = test::box_mesh({0, 0, 0}, {1, 1, 1});
  down.faces = {{0, 2, 1}, {1, 2, 3}};  // only the bottom, facing -z
  const std::string sentence = user_sentence([&] { extract(down); });
  // Only a part of the sentence is compared, and the final full stop is checked separately.
  EXPECT_NE(sentence.find("no flat face pointing along the picked direction"), std::string::npos);
  EXPECT_EQ(sentence.back(), '.');
  // Far from the origin for its size: level keys would not fit.
  const Mesh far = test::box_mesh({0, 0, 1e14}, {1, 1, 1e14 + 1});
  const std::string overflow = user_sentence([&] { extract(far); });
  EXPECT_NE(overflow.find("too far from the origin"), std::string::npos) << overflow;
}

}  // namespace
}  // namespace brilled
