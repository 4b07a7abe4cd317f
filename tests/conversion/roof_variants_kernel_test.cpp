// Per-feature roof variants over the real roof kernel: upward roofs of small outlines,
// downward chamfers and their figures, the shared fixture plates, and the narrow-stretch search
// against the Voronoi diagram of every sample on fixture and random outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <set>

#include "conversion/roof_variants.hpp"
#include "platform/section.hpp"
#include "platform/voronoi.hpp"
#include "primitives/brill_v2.hpp"
#include "roof_variant_shapes.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"
#include "support/top_outlines.hpp"

namespace brilled {
namespace {

using test::BASE_Z;
using test::circle;
using test::closed_body;
using test::error_text;
using test::rect;

struct Shape {
  const char* name;
  Geometry outline;
  double chamfer_volume;  // above the floor at height 1, slope 45: h (A + P d / 2 + c d^2 / 3)
  double relative;        // tolerance of that volume
};

std::vector<Shape> small_shapes() {
  return {
      {"bar", rect(0, 0, 10, 2), 100.0 / 3.0, 1e-9},
      {"L", polygon(Ring{{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}}), 172.0 / 3.0, 1e-9},
      {"ring", polygon(circle(5, 128), {circle(3, 128, true)}), 24.0 * std::numbers::pi, 1e-3},
  };
}

double volume_above(const Solid& s, double z) {
  return s.trim_by_plane({0, 0, 1}, z).volume();
}

Geometry footprint(const Solid& s) {
  Geometry out = empty_polygon();
  for (const PolygonRings& r : s.project()) out = unite(out, polygon(r));
  return out;
}

const Geometry BACKING = rect(-50, -50, 50, 50);

TEST(ResolvedRoofKernel, SmallShapesGetClosedRoofsOverTheirOutline) {
  for (const Shape& s : small_shapes()) {
    SCOPED_TRACE(s.name);
    FeatureRoofOptions options;
    options.source_height_regions = {{s.outline, 2.0}};
    std::vector<std::string> lines;
    ResolveHooks hooks;
    hooks.progress = [&](const std::string& l) { lines.push_back(l); };
    const RoofResult r = resolved_roof(0, s.outline, BASE_Z, 45.0, options, 1e-6, hooks);
    EXPECT_TRUE(closed_body(r.roof));
    EXPECT_TRUE(lines.empty());
    // The kernel works on 8-decimal canonical coordinates, so the footprint matches to 1e-8.
    EXPECT_LE(area(symmetric_difference(footprint(r.roof), s.outline)), 1e-8 * area(s.outline));
    // The 128-gon ring is a little narrower than 2 between its polygonal rims.
    EXPECT_NEAR(r.roof.bounding_box().max[2], BASE_Z + 1.0, s.relative == 1e-9 ? 1e-8 : 5e-4);
  }
}

TEST(ChamferDown, SmallShapesFlareByTheirHeight) {
  for (const Shape& s : small_shapes()) {
    SCOPED_TRACE(s.name);
    const ChamferDown c = chamfer_down(4, {{s.outline, 1.0}}, BASE_Z, 45.0, 0.01, BACKING, 1e-6);
    EXPECT_TRUE(closed_body(c.solid));
    EXPECT_EQ(c.stats["flare_width"].get<double>(), 1.0000000000000002);
    EXPECT_NEAR(volume_above(c.solid, BASE_Z), s.chamfer_volume, s.relative * s.chamfer_volume);
    EXPECT_NEAR(c.solid.bounding_box().max[2], BASE_Z + 1.0, 1e-12);
    EXPECT_FALSE(c.stats["clipped_at_base_edge"].get<bool>());
    // The foot is the outline grown by the flare, and past it by the section's tolerance.
    EXPECT_NEAR(area(c.foot), area(buffer(s.outline, 1.0, {JoinStyle::Mitre})),
                0.02 * area(c.foot));
    EXPECT_TRUE(covers(c.foot, s.outline));
  }
}

// A top whose outline runs out along a line and back (where two outlines met): its flare's
// region is not a valid polygon, and no roof stood on it. The flare is the plain square's.
TEST(ChamferDown, ATopWhoseRingFoldsBackOnItselfFlaresAsWithoutTheFold) {
  const Geometry folded = polygon(Ring{{0, 0}, {4, 0}, {4, 2}, {6, 2}, {4, 2}, {4, 4}, {0, 4}});
  ASSERT_FALSE(is_valid(folded));
  const ChamferDown plain =
      chamfer_down(2, {{rect(0, 0, 4, 4), 1.0}}, BASE_Z, 45.0, 0.01, BACKING, 1e-6);
  const ChamferDown c = chamfer_down(2, {{folded, 1.0}}, BASE_Z, 45.0, 0.01, BACKING, 1e-6);
  EXPECT_TRUE(closed_body(c.solid));
  EXPECT_NEAR(volume_above(c.solid, BASE_Z), volume_above(plain.solid, BASE_Z), 1e-6);
}

// A top from a soak plate whose ring holds corners a few micrometres apart where two outlines
// met: the natural roof of its flare did not close up ("Native boundary roof triangulation is
// not closed"). The flare's region on a grid of 1e-9 is tried once more, and the chamfer forms.
TEST(ChamferDown, AFlareWhoseRoofDoesNotCloseIsTriedOnAFineGrid) {
  const Geometry top = polygon(Ring{{-167.82546616261109, 142.84293531816752},
                                    {-167.82546997070602, 142.84294128417878},
                                    {-163.09199925446995, 144.33993710977805},
                                    {-167.82546997070312, 142.84294128417969},
                                    {-164.46027071806267, 137.57079945641698},
                                    {-164.46032395272644, 137.57076548087156},
                                    {-167.82552613043879, 142.84291635271813}});
  const Geometry backing = rect(-200, 100, -130, 180);
  const ChamferDown c =
      chamfer_down(3, {{top, 0.51499996662139891}}, BASE_Z, 39.0, 0.01, backing, 1e-6);
  EXPECT_TRUE(closed_body(c.solid));
  EXPECT_EQ(c.solid.validity().bodies, 1);
  EXPECT_GT(volume_above(c.solid, BASE_Z), area(top) * 0.51499996662139891);
}

struct SquareCase {
  double slope;
  double flare;
  double volume;
};

TEST(ChamferDown, SquareAtHeightTwo) {
  const Geometry square = rect(0, 0, 10, 10);
  for (const SquareCase& c : {SquareCase{45.0, 2.0000000000000004, 872.0 / 3.0},
                              SquareCase{60.0, 1.154700538379252, 249.744}}) {
    SCOPED_TRACE(c.slope);
    const ChamferDown d = chamfer_down(3, {{square, 2.0}}, BASE_Z, c.slope, 0.01, BACKING, 1e-6);
    EXPECT_TRUE(closed_body(d.solid));
    EXPECT_EQ(d.stats["flare_width"].get<double>(), c.flare);
    EXPECT_NEAR(volume_above(d.solid, BASE_Z), c.volume, 1e-3);
    std::vector<std::string> keys;
    for (const auto& item : d.stats.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"component", "method", "flare_width",
                                              "clipped_at_base_edge", "variable_profile", "tops"}));
    EXPECT_EQ(d.stats["component"], 3);
    EXPECT_EQ(d.stats["method"], "chamfer_down");
    EXPECT_EQ(d.stats["variable_profile"], (Json{{"slope_degrees", c.slope}}));
    EXPECT_EQ(d.stats["tops"], Json::array({2.0}));
    if (c.slope == 45.0) {
      // Square corners on the floor: side 14 and two tolerances, the flare taken down to the
      // section one tolerance below the floor.
      const Bounds b = bounds(d.foot);
      EXPECT_NEAR(b.max_x - b.min_x, 14.0 + 2e-6, 1e-9);
      EXPECT_NEAR(area(d.foot), 196.0, 1e-3);
    }
  }
}

TEST(ChamferDown, BackingEdgeClipsTheFlare) {
  const Geometry square = rect(0, 0, 10, 10);
  const ChamferDown d =
      chamfer_down(0, {{square, 2.0}}, BASE_Z, 45.0, 0.01, rect(-1, -50, 50, 50), 1e-6);
  EXPECT_TRUE(closed_body(d.solid));
  EXPECT_TRUE(d.stats["clipped_at_base_edge"].get<bool>());
  // Cut off four tolerances inside the backing's edge, clear of the plate's own side.
  EXPECT_NEAR(bounds(d.foot).min_x, -1.0 + 4e-6, 1e-9);
  EXPECT_NEAR(d.solid.bounding_box().min[0], -1.0 + 4e-6, 1e-9);
  // A backing edge exactly one flare away does not clip.
  const ChamferDown fits = chamfer_down(0, {{square, 2.0}}, BASE_Z, 45.0, 0.01,
                                        rect(-2.0000000000000004, -50, 50, 50), 1e-6);
  EXPECT_FALSE(fits.stats["clipped_at_base_edge"].get<bool>());
}

// A backing as the floor and the tops' faces of a float32 model leave it: a hole and a part
// each a few hundred nanometres thin, under the flare and beside the plate's corner the flare
// runs out at. Neither holds material: the chamfer is the one over the plain backing (cut one by
// one, its columns stood a flat flap on the part and a slit over the hole).
TEST(ChamferDown, SliversOfTheBackingHoldNoFlare) {
  const Geometry square = rect(0, 0, 10, 10);
  const Geometry plain = rect(-50, -50, 11, 11);
  const Geometry slit = polygon(Ring{{10.5, 2}, {10.5000001, 5}, {10.5, 8}});
  const Geometry flap = polygon(Ring{{11, 11}, {13, 11}, {12, 11.0000004}});
  const Geometry slivered = multi_polygon(
      std::vector<Geometry>{polygon(exterior_ring(plain), {exterior_ring(slit)}), flap});
  ASSERT_TRUE(is_valid(slivered));
  const ChamferDown clean = chamfer_down(0, {{square, 2.0}}, BASE_Z, 45.0, 0.01, plain, 1e-6);
  const ChamferDown c = chamfer_down(0, {{square, 2.0}}, BASE_Z, 45.0, 0.01, slivered, 1e-6);
  EXPECT_TRUE(closed_body(c.solid));
  EXPECT_EQ(c.solid.validity().bodies, 1);
  for (const Vec3& v : c.solid.to_mesh().vertices)
    for (const Point2 corner : {Point2{10.5, 5}, Point2{12, 11}})
      EXPECT_GT(std::hypot(v[0] - corner.x, v[1] - corner.y), 1e-3);
  EXPECT_NEAR(c.solid.volume(), clean.solid.volume(), 1e-9 * clean.solid.volume());
  EXPECT_NEAR(area(c.foot), area(clean.foot), 1e-9);
}

// A top with a hole 1e-12 wide (where two outlines met on a soak plate): no roof stands on so
// thin a region ("the exterior ring encloses no area"), and its retry on a fine grid left
// nothing, which the skeleton refused as "needs one polygon, not a Polygon". The hole has no
// flare of its own; the chamfer is the plain square's.
TEST(ChamferDown, AHoleThinnerThanTheToleranceHasNoFlare) {
  const Ring outer{{-120, -120}, {120, -120}, {120, 120}, {-120, 120}, {-120, -120}};
  const Ring sliver{{-64.92788273753946, -92.69994444412583},
                    {-64.92788273764651, -92.69994444403115},
                    {-77.63924872005009, -81.45573245417296},
                    {-64.92788273753946, -92.69994444412583}};
  const Geometry slit = polygon(outer, {sliver});
  ASSERT_TRUE(is_valid(slit));
  const Geometry backing = rect(-200, -200, 200, 200);
  const ChamferDown clean =
      chamfer_down(1, {{polygon(outer), 1.0}}, BASE_Z, 45.0, 0.01, backing, 1e-6);
  const ChamferDown c = chamfer_down(1, {{slit, 1.0}}, BASE_Z, 45.0, 0.01, backing, 1e-6);
  EXPECT_TRUE(closed_body(c.solid));
  EXPECT_NEAR(c.solid.volume(), clean.solid.volume(), 1e-9 * clean.solid.volume());
}

TEST(ChamferDown, RefusesWhatItCannotBuild) {
  const Geometry square = rect(0, 0, 10, 10);
  const auto run = [&](std::vector<ChamferTop> tops, double slope) {
    return error_text([&] { chamfer_down(3, tops, BASE_Z, slope, 0.01, BACKING, 1e-6); });
  };
  EXPECT_EQ(run({}, 45.0),
            "ValueError: Feature 3 has no flat top large enough to chamfer downward");
  EXPECT_EQ(run({{rect(0, 0, 1e-7, 1e-7), 1.0}}, 45.0),
            "ValueError: Feature 3 has no flat top large enough to chamfer downward");
  for (double slope : {0.0, 90.0, 95.0, -10.0, std::nan("")})
    EXPECT_EQ(run({{square, 1.0}}, slope),
              "ValueError: Slope must be strictly between 0 and 90 degrees");
  EXPECT_EQ(run({{square, 1.0}, {square, -0.5}}, 45.0),
            "ValueError: A downward chamfer needs every top above the floor; feature 3 has one at "
            "-0.5 mm");
  EXPECT_EQ(run({{square, 0.0}}, 45.0).rfind("ValueError: A downward chamfer needs every top", 0),
            0u);
  EXPECT_EQ(run({{square, double(INFINITY)}}, 45.0).rfind("ValueError: A downward chamfer", 0), 0u);
}

TEST(ChamferDown, HolesGetTheirOwnRoofAndTheHigherTopWins) {
  int regions = 0;
  const NaturalRoof counting = [&](const Polygon& region) {
    ++regions;
    return boundary_roof(region).roof;
  };
  const Geometry two_holes =
      polygon(Ring{{0, 0}, {20, 0}, {20, 10}, {0, 10}},
              {Ring{{3, 3}, {3, 7}, {7, 7}, {7, 3}}, Ring{{13, 3}, {13, 7}, {17, 7}, {17, 3}}});
  const ChamferDown d =
      chamfer_down(0, {{two_holes, 1.0}}, BASE_Z, 45.0, 0.01, BACKING, 1e-6, counting);
  EXPECT_EQ(regions, 3);
  EXPECT_TRUE(closed_body(d.solid));
  EXPECT_EQ(polygon_rings(polygon_parts(d.foot)[0]).holes.size(), 2u);
  // Two tops side by side: where the skirts overlap the higher surface stays.
  const ChamferDown pair = chamfer_down(0, {{rect(0, 0, 4, 4), 1.0}, {rect(5, 0, 9, 4), 2.0}},
                                        BASE_Z, 45.0, 0.01, BACKING, 1e-6);
  EXPECT_TRUE(closed_body(pair.solid));
  EXPECT_EQ(pair.stats["flare_width"].get<double>(), 2.0 / std::tan(std::numbers::pi / 4));
  EXPECT_EQ(pair.stats["tops"], Json::array({1.0, 2.0}));
  EXPECT_NEAR(pair.solid.bounding_box().max[2], BASE_Z + 2.0, 1e-12);
}

// A letter R: at the sharp foot of its leg the hip of the flare runs through a vertex of the
// round reach while still above the floor. Rounded to doubles, that crossing must not leave two
// vertices an ulp apart, whose faces a later union takes for a solid crossing itself.
TEST(ChamferDown, SharpFootOfALetterLeavesNoSliver) {
  const Geometry letter = from_wkt(
      "POLYGON ((24.065 12.7067, 24.0422 12.3162, 23.9739 11.9477, 23.8599 11.6012, 23.7004 "
      "11.2766, 23.4953 10.974, 23.2515 10.7024, 22.9756 10.4706, 22.6678 10.2787, 22.3279 "
      "10.1267, 21.956 10.0145, 24.5397 6, 22.2883 6, 20.0708 9.62799, 17.7245 9.62799, 17.7245 "
      "6, 15.724 6, 15.724 15.5548, 20.498 15.5548, 21.1504 15.5254, 21.7403 15.4371, 22.2679 "
      "15.2899, 22.7331 15.0839, 23.1359 14.819, 23.4704 14.4991, 23.7305 14.1279, 23.9164 "
      "13.7054, 24.0278 13.2317, 24.065 12.7067), (21.9815 12.1262, 22.0336 12.3635, 22.0509 "
      "12.6253, 21.9804 13.1209, 21.7688 13.5063, 21.4162 13.7816, 20.9225 13.9468, 20.2878 "
      "14.0019, 17.7245 14.0019, 17.7245 11.1809, 20.3421 11.1809, 20.6622 11.1961, 20.9497 "
      "11.2416, 21.2046 11.3176, 21.427 11.4239, 21.6169 11.5606, 21.7731 11.7247, 21.8947 "
      "11.9133, 21.9815 12.1262))");
  const Geometry backing = rect(0, 0, 70, 24);
  const ChamferDown d = chamfer_down(1, {{letter, 1.0}}, 2.0, 45.0, 0.001, backing, 7.4e-5);
  ASSERT_TRUE(closed_body(d.solid));
  const Mesh m = d.solid.to_mesh();
  double shortest = INFINITY;
  for (const Tri& t : m.faces)
    for (int k = 0; k < 3; ++k) {
      const Vec3& a = m.vertices[t[k]];
      const Vec3& b = m.vertices[t[(k + 1) % 3]];
      shortest = std::min(shortest, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
    }
  EXPECT_GT(shortest, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Fixture plates

std::string fixture(const std::string& name) {
  const std::string folder = test::fixtures_folder();
  if (folder.empty() || !std::filesystem::exists(folder + "/" + name)) return {};
  return folder + "/" + name;
}

struct Plate {
  double floor = 0.0;
  Geometry backing;
  std::vector<std::pair<Geometry, double>> features;  // outline and height above the floor
};

Plate plate(const Mesh& mesh) {
  std::set<double> levels;
  for (const Tri& t : mesh.faces)
    if (test::flat_up(mesh, t)) levels.insert(mesh.vertices[t[0]][2]);
  Plate p;
  p.floor = *levels.begin();
  const MeshBounds b = bounding_box(mesh);
  p.backing = rect(b.min[0], b.min[1], b.max[0], b.max[1]);
  for (double z : levels)
    if (z != p.floor)
      for (const Geometry& g : test::top_outlines(mesh, z)) p.features.push_back({g, z - p.floor});
  return p;
}

TEST(RoofVariantFixtures, PlateShapesChamferedDown) {
  const std::string path = fixture("plate_shapes.stl");
  if (path.empty()) GTEST_SKIP() << "shared fixtures folder is absent";
  const Plate p = plate(test::read_stl(path));
  ASSERT_EQ(p.features.size(), 5u);
  for (std::size_t i = 0; i < p.features.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& [outline, height] = p.features[i];
    const ChamferDown d =
        chamfer_down(int(i), {{outline, height}}, p.floor, 45.0, 0.01, p.backing, 1e-5);
    EXPECT_TRUE(closed_body(d.solid));
    EXPECT_FALSE(d.stats["clipped_at_base_edge"].get<bool>());
    EXPECT_EQ(d.stats["flare_width"].get<double>(),
              height / std::tan(45.0 * std::numbers::pi / 180.0));
    // On a pedestal the chamfer is clipped to its outline first, then stood on walls.
    const Solid clipped = d.solid ^ poly_solid(outline, p.floor - 1.0, p.floor + height + 1.0);
    EXPECT_TRUE(closed_body(clipped));
    EXPECT_EQ(error_text([&] { EXPECT_TRUE(closed_body(on_walls(clipped, p.floor, 0.3, 0.01))); }),
              "no error");
  }
}

TEST(RoofVariantFixtures, PlateShapesFdmBandsOnlyWhereStretchesAreNarrow) {
  const std::string path = fixture("plate_shapes.stl");
  if (path.empty()) GTEST_SKIP() << "shared fixtures folder is absent";
  const Plate p = plate(test::read_stl(path));
  std::vector<Polygon> outlines;
  for (const auto& f : p.features) outlines.push_back(f.first);
  const auto roofs_of = [&] {
    std::vector<std::optional<Solid>> roofs;
    for (const auto& [g, h] : p.features) roofs.push_back(poly_solid(g, p.floor, p.floor + h));
    return roofs;
  };
  const auto widened = [&](double line) {
    auto roofs = roofs_of();
    const FdmWalls w = fdm_walls(roofs, outlines, std::vector<bool>(outlines.size(), true), p.floor,
                                 0.01, 0.2, line, 1e-5, p.backing, false);
    for (const auto& r : roofs) EXPECT_TRUE(closed_body(*r));
    return w.report["widened"];
  };
  const auto index_of = [&](auto pick) {
    for (std::size_t i = 0; i < p.features.size(); ++i)
      if (pick(p.features[i].first)) return int(i);
    return -1;
  };
  // The star: no hole, far from its convex hull; the bar is 40 x 1.6.
  const int star = index_of([](const Geometry& g) {
    const PolygonRings r = polygon_rings(g);
    return r.holes.empty() && area(g) < 0.8 * area(convex_hull(g));
  });
  const int bar = index_of([](const Geometry& g) {
    const Bounds b = bounds(g);
    return std::abs(b.max_y - b.min_y - 1.6) < 1e-6;
  });
  ASSERT_GE(star, 0);
  ASSERT_GE(bar, 0);
  const Json thin = widened(0.4);
  ASSERT_EQ(thin.size(), 1u);
  EXPECT_EQ(thin[0]["component"], star);
  const Json wide = widened(2.0);
  bool saw_bar = false;
  for (const Json& row : wide) {
    if (row["component"] != bar) continue;
    saw_bar = true;
    EXPECT_GE(row["narrowest_width"].get<double>(), 1.6);
    EXPECT_LE(row["narrowest_width"].get<double>(), 1.6032);
    EXPECT_NEAR(row["added_area"].get<double>(), 16.0, 0.2);
  }
  EXPECT_TRUE(saw_bar);
}

TEST(RoofVariantFixtures, EveryVariantOnPlateTextGivesClosedBodies) {
  const std::string path = fixture("plate_text.stl");
  if (path.empty()) GTEST_SKIP() << "shared fixtures folder is absent";
  const Plate p = plate(test::read_stl(path));
  ASSERT_FALSE(p.features.empty());
  std::vector<std::optional<Solid>> roofs;
  std::vector<Polygon> outlines;
  for (std::size_t i = 0; i < p.features.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& [raw, height] = p.features[i];
    const Polygon outline = closed_slits(raw, 1e-4);
    FeatureRoofOptions options;
    options.source_height_regions = {{outline, height}};
    options.solve_junctions = use_fast_junctions(true);
    const RoofResult up = resolved_roof(int(i), outline, p.floor, 45.0, options, 1e-5);
    EXPECT_TRUE(closed_body(up.roof));
    const Solid raised = on_walls(up.roof, p.floor, 0.3, 0.01);
    EXPECT_TRUE(closed_body(raised));
    EXPECT_TRUE(closed_body(below_floor(up.roof, p.floor)));
    const ChamferDown down =
        chamfer_down(int(i), {{outline, height}}, p.floor, 45.0, 0.01, p.backing, 1e-5);
    EXPECT_TRUE(closed_body(down.solid));
    roofs.push_back(up.roof);
    outlines.push_back(outline);
  }
  const std::vector<std::optional<Solid>> bare = roofs;
  fdm_walls(roofs, outlines, std::vector<bool>(roofs.size(), true), p.floor, 0.01, 0.2, 0.4, 1e-5,
            p.backing, false);
  // Each wall is the outline with its band up to one layer, and the roof above it is the roof.
  const auto cut = [](const Solid& s, double z) { return section(s.to_mesh(), z); };
  for (std::size_t i = 0; i < roofs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(closed_body(*roofs[i]));
    EXPECT_EQ(roofs[i]->validity().bodies, 1);
    Geometry wall = outlines[i];
    if (const auto stretches = narrow_centreline(outlines[i], 0.4))
      wall = unite(wall, intersection(buffer(stretches->lines, 0.2), p.backing));
    EXPECT_LE(area(symmetric_difference(cut(*roofs[i], p.floor + 0.1), wall)), 1e-6);
    for (double z : {p.floor + 0.3, p.floor + 0.7})
      EXPECT_LE(area(symmetric_difference(cut(*roofs[i], z), cut(*bare[i], z))), 1e-6);
  }
}

// The narrow-stretch search over the diagram of every boundary sample, as first built: densified
// boundary, samples rounded to 12 decimals and made unique, the whole diagram (Qhull's merging).
std::optional<NarrowStretches> whole_diagram_centreline(const Polygon& poly, double width) {
  const double spacing = width / 20.0;
  std::vector<Point2> points = coordinates(boundary(densify(poly, spacing)));
  for (Point2& p : points)
    p = {std::nearbyint(p.x * 1e12) / 1e12, std::nearbyint(p.y * 1e12) / 1e12};
  std::sort(points.begin(), points.end(),
            [](Point2 a, Point2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 4) return std::nullopt;
  const VoronoiDiagram d = voronoi(points);
  const PreparedGeometry near(buffer(poly, spacing));
  std::vector<std::vector<Point2>> kept;
  double narrowest = INFINITY;
  for (std::size_t r = 0; r < d.ridge_vertices.size(); ++r) {
    const auto [va, vb] = d.ridge_vertices[r];
    if (va < 0) continue;
    const Point2 a = d.vertices[va], b = d.vertices[vb];
    const Point2 p = points[d.ridge_generators[r][0]], q = points[d.ridge_generators[r][1]];
    const double ra = std::hypot(a.x - p.x, a.y - p.y), rb = std::hypot(b.x - p.x, b.y - p.y);
    const double reach = std::max(ra, rb);
    if (!(reach < width / 2.0) || !(std::hypot(p.x - q.x, p.y - q.y) >= 1.8 * reach)) continue;
    const std::vector<bool> in = near.contains(std::vector<Point2>{a, b});
    if (!in[0] || !in[1]) continue;
    kept.push_back({a, b});
    narrowest = std::min(narrowest, std::min(ra, rb));
  }
  if (kept.empty()) return std::nullopt;
  return NarrowStretches{line_merge(multi_line_string(kept)), 2.0 * narrowest};
}

// Outlines of every kind the search meets: stars with sharp tips, strokes of about a line's
// width, rotated or axis-aligned necks, thin rings, jagged blobs; anywhere within 100 mm.
std::vector<std::pair<std::string, Geometry>> random_outlines(int count, std::uint64_t seed) {
  std::uint64_t state = seed;
  const auto u = [&] {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1p-53;
  };
  std::vector<std::pair<std::string, Geometry>> out;
  for (int k = 0; k < count; ++k) {
    const double cx = 200 * u() - 100, cy = 200 * u() - 100;
    Ring r;
    switch (k % 5) {
      case 0: {
        const int m = 5 + int(30 * u());
        for (int i = 0; i < m; ++i) {
          const double a = 2 * std::numbers::pi * i / m;
          const double rad = i % 2 ? 0.3 + 2 * u() : 2 + 3 * u();
          r.push_back({cx + rad * std::cos(a), cy + rad * std::sin(a)});
        }
        out.push_back({"star", polygon(r)});
        break;
      }
      case 1: {
        std::vector<Point2> line;
        double x = cx, y = cy;
        for (int i = 0; i < 6; ++i) {
          line.push_back({x, y});
          x += 3 * u() - 0.5;
          y += 3 * u() - 1.5;
        }
        out.push_back({"stroke", buffer(line_string(line), 0.4 * (0.2 + 0.8 * u()),
                                        {JoinStyle::Mitre, CapStyle::Flat})});
        break;
      }
      case 2: {
        const double neck = 0.4 * (0.1 + 1.2 * u());
        const Geometry d = unary_union(std::vector<Geometry>{
            rect(0, 0, 5, 5), rect(5, 2.5 - neck / 2, 9, 2.5 + neck / 2), rect(9, 0, 14, 5)});
        out.push_back({"neck", translate(rotate(d, u() < 0.3 ? 0.0 : 360 * u()), cx, cy)});
        break;
      }
      case 3: {
        const int m = 16 + int(64 * u());
        const double ro = 2 + 3 * u(), ri = ro - 0.4 * (0.3 + 1.5 * u());
        Ring h;
        for (int i = 0; i < m; ++i) {
          const double a = 2 * std::numbers::pi * i / m;
          r.push_back({cx + ro * std::cos(a), cy + ro * std::sin(a)});
          h.push_back({cx + ri * std::cos(-a), cy + ri * std::sin(-a)});
        }
        out.push_back({"ring", polygon(r, {h})});
        break;
      }
      default: {
        const int m = 8 + int(20 * u());
        for (int i = 0; i < m; ++i) {
          const double a = 2 * std::numbers::pi * (i + 0.3 * u()) / m, rad = 1 + 4 * u();
          r.push_back({cx + rad * std::cos(a), cy + rad * std::sin(a)});
        }
        out.push_back({"blob", make_valid(polygon(r))});
      }
    }
  }
  return out;
}

// Made only near bends and built joggled, the search finds the same centre lines as the whole
// diagram: the same outlines have stretches, and lines and narrowest width agree within 1e-7 (the
// joggle moves them by less). Bands round them differ only by where their round joins put
// corners.
TEST(NarrowCentrelineFixtures, SameLinesAsTheWholeDiagram) {
  std::vector<std::tuple<std::string, Geometry, double>> cases;
  for (const auto& [name, g] : random_outlines(25, 24)) cases.push_back({name, g, 0.4});
  for (const char* file : {"plate_shapes.stl", "plate_text.stl", "thin_plate_small_text.stl"}) {
    const std::string path = fixture(file);
    if (path.empty()) GTEST_SKIP() << "shared fixtures folder is absent";
    for (const auto& [outline, height] : plate(test::read_stl(path)).features)
      for (double width : {1.0, 2.5}) cases.push_back({file, outline, width});
  }
  // The crotch of a serif letter from a CAD export (sign_serif.stl), its sides mirror images in
  // float32: four samples all but on one circle, which the whole diagram merges into one vertex.
  cases.push_back(
      {"crotch",
       polygon(
           Ring{{30.340198502018364, 115.10113438263984}, {30.209774368793678, 115.10754170943909},
                {30.064164596263826, 115.12914087884253}, {29.921373063406325, 115.16490829584906},
                {29.800323095257532, 115.20822066701764}, {29.882099151611328, 115.41500091552734},
                {29.079609890569984, 117.38364591368915}, {29.1095956608342, 117.43367414897678},
                {29.197284399243912, 117.55190872569284}, {29.296139907508195, 117.6609789712272},
                {29.40521015304255, 117.75983447949149},  {29.523444729758616, 117.8475232179012},
                {29.649704974049023, 117.92320069596991}, {29.77772952884541, 117.98375180083778},
                {30.356800079345703, 116.56800079345703}, {30.935870629827296, 117.98375180079205},
                {31.063895184527013, 117.92320069596991}, {31.19015542881742, 117.8475232179012},
                {31.308390005533486, 117.75983447949149}, {31.39201559276714, 117.6840406652447}}),
       0.4});
  int found = 0;
  for (const auto& [name, outline, width] : cases) {
    SCOPED_TRACE(name + " " + wkt(outline).substr(0, 60) + " width " + std::to_string(width));
    const auto whole = whole_diagram_centreline(outline, width);
    const auto near_bends = narrow_centreline(outline, width);
    ASSERT_EQ(bool(whole), bool(near_bends));
    if (!whole) continue;
    ++found;
    EXPECT_LE(hausdorff_distance(whole->lines, near_bends->lines), 1e-7);
    EXPECT_NEAR(whole->narrowest, near_bends->narrowest, 1e-7);
  }
  EXPECT_GT(found, static_cast<int>(cases.size()) / 2);
}

}  // namespace
}  // namespace brilled
