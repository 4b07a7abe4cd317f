// Levels at the exact z of their faces, and the backing trimmed at the base plane and united
// with feature prisms: closed, one body, no degenerate face, the source's volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "conversion/build_general_v7.hpp"
#include "conversion/feature_selection.hpp"
#include "model/model_files.hpp"
#include "platform/solid.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

Mesh fixture(const std::string& name) {
  const std::string folder = test::fixtures_folder();
  if (folder.empty() || !std::filesystem::exists(folder + "/" + name)) return {};
  return load(folder + "/" + name).mesh;
}

// The z shared by every corner of the up-facing faces whose centre lies within 2 tolerances
// of `z`; NaN when the corners disagree.
double corner_z(const Mesh& mesh, double z, double tolerance) {
  const std::vector<Vec3> normals = face_normals(mesh);
  double shared = std::nan("");
  bool first = true;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (!(normals[f][2] > 0.999999)) continue;
    const Tri& t = mesh.faces[f];
    const double cz =
        (mesh.vertices[t[0]][2] + mesh.vertices[t[1]][2] + mesh.vertices[t[2]][2]) / 3.0;
    if (std::fabs(cz - z) >= 2.0 * tolerance) continue;
    for (std::int32_t v : t) {
      if (first) shared = mesh.vertices[v][2];
      first = false;
      if (mesh.vertices[v][2] != shared) return std::nan("");
    }
  }
  return shared;
}

// A rounded tag 50 x 22 x 2.5 (hull of four 48-gon cylinders of radius 3) with a 2.5-radius
// hole through it and two raised shapes 1.2 high: an L and a ring.
Mesh tag_mesh() {
  const double pi = std::acos(-1.0);
  std::vector<Vec3> corners;
  for (const auto& c : std::vector<std::array<double, 2>>{{3, 3}, {47, 3}, {47, 19}, {3, 19}}) {
    for (int i = 0; i < 48; ++i) {
      const double a = 2 * pi * i / 48;
      for (double z : {0.0, 2.5})
        corners.push_back({c[0] + 3 * std::cos(a), c[1] + 3 * std::sin(a), z});
    }
  }
  Ring hole, ring_out, ring_in;
  for (int i = 0; i < 48; ++i) {
    const double a = 2 * pi * i / 48;
    hole.push_back({6 + 2.5 * std::cos(a), 11 + 2.5 * std::sin(a)});
    ring_out.push_back({36 + 5 * std::cos(a), 11 + 5 * std::sin(a)});
    ring_in.push_back({36 + 3.5 * std::cos(a), 11 + 3.5 * std::sin(a)});
  }
  const PolygonRings ell{{{14, 5}, {26, 5}, {26, 8}, {17, 8}, {17, 17}, {14, 17}}, {}};
  const PolygonRings ring{ring_out, {ring_in}};
  const Solid plate = Solid::hull(corners) - Solid::extrude(PolygonRings{hole, {}}, -1, 3.5);
  return (plate + Solid::extrude(ell, 2.5, 3.7) + Solid::extrude(ring, 2.5, 3.7)).to_mesh();
}

struct Backing {
  Solid solid;
  std::size_t fallbacks = 0;
};

// What the assembly does: the source trimmed at `cut` (keeping what is below), united with
// prisms of every height region from base_z - 10 x step to its top.
Backing backing_with_prisms(const Mesh& source, const SourceAnalysis& x, double cut) {
  const Solid trimmed = solid_from_mesh(source).trim_by_plane({0, 0, -1}, -cut);
  std::vector<Solid> parts{trimmed};
  for (const HeightRegion& r : x.source_height_regions) {
    parts.push_back(
        Solid::extrude(polygons_rings(r.region), x.base_z - 10 * x.step, x.base_z + r.height));
  }
  const Solid united = Solid::batch_union(parts);
  return {united, united.fallback_count()};
}

void expect_sound(const Solid& solid, double volume, const std::string& name) {
  SCOPED_TRACE(name);
  const Mesh mesh = solid.to_mesh();
  EXPECT_TRUE(test::valid_solid(mesh));
  EXPECT_EQ(solid.validity().degenerate_faces, 0);
  EXPECT_NEAR(solid.volume(), volume, 1e-9 * volume);
}

TEST(Levels, EqualTheZOfTheirFaces) {
  struct Case {
    std::string name;
    Mesh mesh;
    std::vector<double> raised;  // expected raised levels, as the vertices store them
  };
  std::vector<Case> cases = {
      {"tag", tag_mesh(), {3.7}},
      {"plate with bosses",
       test::plate_with_bosses(30, 20, 1.5, 4, 1.1, {{8, 10}, {20, 10}}),
       {2.6}},
  };
  for (const char* name : {"plate_text.stl", "plate_shapes.stl", "plate_shapes.3mf", "coaster.stl",
                           "coaster.3mf", "thin_plate_small_text.stl"}) {
    Mesh mesh = fixture(name);
    if (!mesh.faces.empty()) cases.push_back({name, std::move(mesh), {}});
  }
  if (cases.size() == 2) std::cout << "fixture folder missing: only models made by code\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SourceAnalysis x = extract(c.mesh);
    for (const HorizontalLevel& level : x.levels) {
      EXPECT_EQ(level.z, corner_z(c.mesh, level.z, x.tolerance)) << "level at " << level.z;
    }
    EXPECT_EQ(x.base_z, corner_z(c.mesh, x.base_z, x.tolerance));
    for (std::size_t i = 0; i < c.raised.size(); ++i) {
      ASSERT_LT(i, x.heights.size());
      EXPECT_EQ(x.base_z + x.heights[i], c.raised[i]);
    }
  }
}

// Two shells not united (features exported as a body of their own): the plate's top still runs
// under the block's foot, and the block's bottom, looking down onto it from the same height or a
// rounding above, covers that floor: the block is a feature whole, also where it reaches past
// the plate's edge by a hair or by 0.1.
TEST(Levels, AFloorUnderTheFootOfAFeatureOfItsOwnIsCovered) {
  const struct {
    const char* name;
    double out, gap, area;
  } cases[] = {
      {"a hair past the edge", 1e-7, 0.0, 4.0 * (7.0 + 1e-7)},
      {"0.1 past the edge", 0.1, 0.0, 4.0 * 7.1},
      {"a rounding above the plate", 0.0, 1e-7, 28.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh mesh = test::box_mesh({0, 0, 0}, {20, 20, 2});
    append_mesh(mesh, test::box_mesh({-c.out, 5, 2 + c.gap}, {7, 9, 3}));
    const SourceAnalysis x = extract(mesh);
    EXPECT_EQ(x.base_z, 2.0);
    EXPECT_NEAR(area(x.footprint), c.area, 1e-6);
  }
}

// A 24-gon of radius r about (x, y).
Ring circle_ring(double x, double y, double r) {
  const double pi = std::acos(-1.0);
  Ring ring;
  for (int i = 0; i < 24; ++i) {
    const double a = 2 * pi * (i + 0.5) / 24;
    ring.push_back({x + r * std::cos(a), y + r * std::sin(a)});
  }
  return ring;
}

// Plates 60 x 30 x 3 with a boss ring 1.2 high round a hole, seen from the top and from the
// underside (the axis turn of normal -Z). From the top the plate's top is the floor; from the
// underside no level lies below it but the counterbores' (downward) shoulders, or a sliver a
// micron wide where the boss's hole overhangs the plate's, which is no floor: the analysis
// cannot infer a backing, so no feature is found on that face.
TEST(Levels, ALevelOfNoAreaBesideTheTopsIsNoFloor) {
  const Solid plate = Solid::extrude(PolygonRings{{{0, 0}, {60, 0}, {60, 30}, {0, 30}}, {}}, 0, 3);
  const auto prism = [](const Ring& outer, const std::vector<Ring>& holes, double z0, double z1) {
    return Solid::extrude(PolygonRings{outer, holes}, z0, z1);
  };
  const Solid holes =
      prism(circle_ring(8, 15, 2.5), {}, -1, 5) + prism(circle_ring(52, 15, 2.5), {}, -1, 5);
  const Solid boss = prism(circle_ring(30, 15, 6), {circle_ring(30, 15, 3)}, 3, 4.2);
  const struct {
    const char* name;
    Solid solid;
  } plates[] = {
      {"through holes", plate - holes + boss},
      {"counterbores", plate - holes - prism(circle_ring(8, 15, 4), {}, 2, 5) -
                           prism(circle_ring(52, 15, 4), {}, 2, 5) + boss},
      {"sliver under the boss",
       plate - prism(circle_ring(30, 15, 3), {}, -1, 5) - holes +
           prism(circle_ring(30, 15, 6), {circle_ring(30, 15, 3 - 1e-6)}, 3, 4.2)},
  };
  for (const auto& p : plates) {
    SCOPED_TRACE(p.name);
    const Mesh top = p.solid.to_mesh();
    ASSERT_TRUE(test::valid_solid(top));
    const SourceAnalysis x = extract(top);
    EXPECT_EQ(x.base_z, 3.0);
    ASSERT_EQ(x.heights.size(), 1u);
    EXPECT_NEAR(x.heights[0], 1.2, 1e-12);
    EXPECT_EQ(x.polygons.size(), 1u);

    Mesh underside = top;
    for (Vec3& v : underside.vertices) v = {v[0], -v[1], -v[2]};
    const std::string error = test::error_text([&] { extract(underside); });
    EXPECT_EQ(error.rfind("RuntimeError: Cannot infer backing surface", 0), 0u) << error;
  }
}

// Outlines from the base on a plate whose rim runs along one whole side: the two bodies share
// the plate's top edge there (an edge of four faces), which was refused as not closed.
TEST(Levels, OutlinesFromTheBaseOfBodiesSharingAnEdge) {
  Mesh mesh = test::box_mesh({0, 0, 0}, {20, 20, 2});
  append_mesh(mesh, test::box_mesh({0, 0, 2}, {20, 5, 3}));
  mesh = merge_vertices(mesh, 8);
  ASSERT_GT(mesh_validation(mesh).nonmanifold_edges, 0);
  const SourceAnalysis x = extract(mesh, std::nullopt, "base");
  EXPECT_NEAR(area(x.footprint), 100.0, 1e-6);
}

TEST(Levels, FixtureFigures) {
  struct Case {
    const char* name;
    double base_z;
    std::vector<double> raised;
  };
  const std::vector<Case> cases = {
      {"plate_text.stl", 2.0, {3.0}},
      {"plate_shapes.stl", 3.0, {3.8, 4.2, 5.0}},
      {"plate_shapes_binary.stl", 3.0, {3.8f, 4.2f, 5.0}},
      {"coaster.stl", 3.0, {3.8, 4.0}},
      {"thin_plate_small_text.stl", 1.2, {1.6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mesh mesh = fixture(c.name);
    if (mesh.faces.empty()) GTEST_SKIP() << "fixture folder missing";
    const SourceAnalysis x = extract(mesh);
    EXPECT_EQ(x.base_z, c.base_z);
    std::vector<double> raised;
    for (double h : x.heights) raised.push_back(x.base_z + h);
    EXPECT_EQ(raised, c.raised);
  }
}

// The same plan to the last vertex: type, rings, their order and their first points.
::testing::AssertionResult same_plan(const Polygon& a, const Polygon& b) {
  if (a.type() == b.type() && equals_exact(a, b, 0.0)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << wkt(a).substr(0, 200) << " ... against " << wkt(b).substr(0, 200) << " ...";
}

// A plate with a block standing on it as a body of its own, its bottom covering the floor
// under it (the ceilings of the analysis).
Mesh plate_and_block() {
  Mesh mesh = test::box_mesh({0, 0, 0}, {20, 20, 2});
  append_mesh(mesh, test::box_mesh({-0.1, 5, 2}, {7, 9, 3}));
  return mesh;
}

struct ThreadedCase {
  std::string name;
  std::string file;  // a fixture; empty: plate_and_block()
  std::string outline = "top";
  bool hole_contact = false;
};

class ThreadedAnalysis : public ::testing::TestWithParam<ThreadedCase> {};

// The analysis on several threads is the analysis on one, to the last bit of every figure and
// the last vertex of every plan.
TEST_P(ThreadedAnalysis, IsTheAnalysisOfOneThread) {
  const ThreadedCase& c = GetParam();
  const Mesh mesh = c.file.empty() ? plate_and_block() : fixture(c.file);
  if (mesh.faces.empty()) GTEST_SKIP() << "fixture folder missing";
  const SourceAnalysis one = extract(mesh, std::nullopt, c.outline, c.hole_contact, 1);
  const SourceAnalysis many = extract(mesh, std::nullopt, c.outline, c.hole_contact, 4);
  EXPECT_EQ(one.tolerance, many.tolerance);
  ASSERT_EQ(one.levels.size(), many.levels.size());
  for (std::size_t i = 0; i < one.levels.size(); ++i)
    EXPECT_EQ(to_json(one.levels[i]), to_json(many.levels[i])) << "level " << i;
  EXPECT_EQ(one.base_z, many.base_z);
  EXPECT_EQ(one.heights, many.heights);
  EXPECT_EQ(one.step, many.step);
  ASSERT_EQ(one.source_height_regions.size(), many.source_height_regions.size());
  for (std::size_t i = 0; i < one.source_height_regions.size(); ++i) {
    EXPECT_EQ(one.source_height_regions[i].height, many.source_height_regions[i].height);
    EXPECT_TRUE(
        same_plan(one.source_height_regions[i].region, many.source_height_regions[i].region))
        << "height region " << i;
  }
  EXPECT_TRUE(same_plan(one.source_floor, many.source_floor)) << "floor";
  EXPECT_TRUE(same_plan(one.top_footprint, many.top_footprint)) << "tops";
  EXPECT_TRUE(same_plan(one.footprint, many.footprint)) << "footprint";
  EXPECT_TRUE(same_plan(one.raw_footprint, many.raw_footprint)) << "raw footprint";
  EXPECT_TRUE(same_plan(one.backing, many.backing)) << "backing";
  EXPECT_EQ(to_json(one.extraction), to_json(many.extraction));
  ASSERT_EQ(one.polygons.size(), many.polygons.size());
  for (std::size_t i = 0; i < one.polygons.size(); ++i)
    EXPECT_TRUE(same_plan(one.polygons[i], many.polygons[i])) << "feature " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Models, ThreadedAnalysis,
    ::testing::Values(ThreadedCase{"plate_text", "plate_text.stl"},
                      ThreadedCase{"plate_text_base", "plate_text.stl", "base"},
                      ThreadedCase{"plate_shapes_hole_contact", "plate_shapes.stl", "top", true},
                      ThreadedCase{"plate_shapes_base", "plate_shapes.stl", "base"},
                      ThreadedCase{"coaster_base_hole_contact", "coaster.stl", "base", true},
                      ThreadedCase{"thin_plate_small_text", "thin_plate_small_text.stl"},
                      ThreadedCase{"sign_serif", "sign_serif.stl"},
                      ThreadedCase{"block_of_its_own", ""},
                      ThreadedCase{"block_of_its_own_base", "", "base"}),
    [](const auto& info) { return info.param.name; });

// The backing trimmed at the base plane (also a hair above it, where a sliver of every feature
// would be left) and united with the feature prisms gives back the source, without the fallback.
TEST(Backing, TrimAtTheBaseAndUniteWithPrisms) {
  struct Case {
    std::string name;
    Mesh mesh;
  };
  std::vector<Case> cases = {{"tag", tag_mesh()}};
  for (const char* name : {"coaster.stl", "coaster.3mf", "thin_plate_small_text.stl",
                           "plate_text.stl", "plate_shapes.stl"}) {
    Mesh mesh = fixture(name);
    if (!mesh.faces.empty()) cases.push_back({name, std::move(mesh)});
  }
  for (const Case& c : cases) {
    const SourceAnalysis x = extract(c.mesh);
    const double volume = solid_from_mesh(c.mesh).volume();
    for (double above : {0.0, 2e-15}) {
      const std::string name = c.name + (above > 0 ? " (cut 2e-15 above the base)" : "");
      const Backing b = backing_with_prisms(c.mesh, x, x.base_z + above);
      expect_sound(b.solid, volume, name);
      EXPECT_EQ(b.solid.validity().bodies, 1) << name;
      EXPECT_EQ(b.fallbacks, 0u) << name;
    }
    // The whole source united with the prisms: the same solid, its rounding slivers collapsed.
    std::vector<Solid> parts{solid_from_mesh(c.mesh)};
    for (const HeightRegion& r : x.source_height_regions) {
      parts.push_back(
          Solid::extrude(polygons_rings(r.region), x.base_z - 10 * x.step, x.base_z + r.height));
    }
    expect_sound(Solid::batch_union(parts), volume, c.name + " untrimmed");
  }
}

// Zero-area faces along a top's edge have no direction; they stand where the wall is and
// count as vertical, so the boss is not taken for a converted one.
TEST(ConvertedFeatures, ZeroAreaFacesAtTheTopEdgeCountAsWalls) {
  Mesh mesh = test::plate_with_bosses(30, 20, 2, 4, 1, {{15, 10}});
  const SourceAnalysis x = extract(mesh);
  ASSERT_EQ(x.polygons.size(), 1u);
  // A filler on every wall side that runs along the boss's top edge.
  const std::vector<Vec3> normals = face_normals(mesh);
  const std::size_t faces = mesh.faces.size();
  for (std::size_t f = 0; f < faces; ++f) {
    if (std::fabs(normals[f][2]) > 1e-9) continue;
    for (int k = 0; k < 3; ++k) {
      const Vec3& a = mesh.vertices[mesh.faces[f][k]];
      const Vec3& b = mesh.vertices[mesh.faces[f][(k + 1) % 3]];
      if (a[2] == 3.0 && b[2] == 3.0) {
        mesh = test::with_filler(mesh, f, k);
        break;
      }
    }
  }
  ASSERT_GT(mesh.faces.size(), faces);
  ASSERT_TRUE(test::valid_solid(mesh));
  EXPECT_TRUE(converted_features(mesh, x.polygons, x.base_z, x.tolerance).empty());
}

}  // namespace
}  // namespace brilled
