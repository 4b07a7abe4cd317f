/*
 * Checks the 45 degree roof grown from a plan outline at several levels: whole solids of known
 * volume, hand-written face lists, the debug dump and outlines read from fixture files. Face
 * lists, crafted or extruded, go through natural_roof_mesh, which yields a closed triangle mesh or
 * throws, while natural_skeleton goes from an outline straight to a solid with a slab below BASE.
 * The whole-solid and fixture tests build the roof by a second route as well and compare the two.
 * Face lists have their floor at z = 0, and the meshes made from them are lifted to BASE.
 */
#include "roofs/fixed_roofs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/build_general_v7.hpp"
#include "model/model_files.hpp"
#include "platform/json.hpp"
#include "primitives/brill_primitives.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

Ring square_ring(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// ---------------------------------------------------------------------------------------------
// Whole roofs on simple outlines

PolygonFaces extrusion_of(const Polygon& oriented) {
  // The contours go in with the exterior first and the holes after it, all at z = 0. Both callers
  // pass the result of orient, so the winding is already settled here.
  const PolygonRings rings = polygon_rings(oriented);
  std::vector<std::vector<Vec3>> contours;
  for (const Ring* r : {&rings.exterior}) {
    contours.emplace_back();
    for (const Point2& p : *r) contours.back().push_back({p.x, p.y, 0.0});
  }
  for (const Ring& h : rings.holes) {
    contours.emplace_back();
    for (const Point2& p : h) contours.back().push_back({p.x, p.y, 0.0});
  }
  return extrude_straight_skeleton(unit_speed_input(contours));
}

// The roof built on its slab directly is the solid the boolean union gives.
::testing::AssertionResult same_as_union(const Polygon& outline) {
  const Polygon oriented = orient(outline);
  const Solid direct = natural_skeleton(outline);
  const Solid united =
      natural_roof_on_slab_union(natural_roof_mesh(oriented, extrusion_of(oriented)), oriented);
  // Equal volumes alone would also pass for two solids of the same size in different places.
  // Adding the volumes of both differences gives the space covered by just one of them, which has
  // to vanish too.
  const double apart = (direct - united).volume() + (united - direct).volume();
  if (std::abs(direct.volume() - united.volume()) < 1e-9 && apart < 1e-9) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "volumes " << direct.volume() << " and "
                                       << united.volume() << ", " << apart << " apart";
}

struct RoofCase {
  std::string name;
  Polygon outline;
  // Includes the slab under the roof, which is 0.05 thick, whereas top is measured from BASE and
  // leaves the slab out.
  double volume;
  double top;  // above BASE
};

class NaturalRoofs : public ::testing::TestWithParam<RoofCase> {};

TEST_P(NaturalRoofs, VolumeHeightAndSlab) {
  const RoofCase& c = GetParam();
  const Solid roof = natural_skeleton(c.outline);
  const Mesh mesh = roof.to_mesh();
  EXPECT_TRUE(test::valid_solid(mesh));
  EXPECT_NEAR(roof.volume(), c.volume, 1e-9);
  const Box3 box = roof.bounding_box();
  EXPECT_NEAR(box.max[2], BASE + c.top, 1e-9);
  EXPECT_NEAR(box.min[2], BASE - 0.05, 1e-9);
  EXPECT_TRUE(same_as_union(c.outline));
  // Wound the other way round, the outline gives the same roof.
  PolygonRings reversed = polygon_rings(c.outline);
  // Exterior and holes are both turned round, so their winding relative to each other stays as it
  // was and only the overall direction changes.
  std::reverse(reversed.exterior.begin(), reversed.exterior.end());
  for (Ring& h : reversed.holes) std::reverse(h.begin(), h.end());
  EXPECT_NEAR(natural_skeleton(polygon(reversed)).volume(), c.volume, 1e-9);
}

// The square carries a pyramid of 4 x 1 / 3 = 4/3 on a slab of 4 x 0.05 = 0.2. The rectangle is
// that same pyramid, split at its ends, plus a prism of length 2 and cross-section 1, so 4/3 + 2 =
// 10/3. In the holed square the section at height z has area (4 - 2z)^2 - (2 + 2z)^2 = 12 - 24z,
// which integrates to 3 up to the ridge at 0.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, NaturalRoofs,
    ::testing::Values(
        RoofCase{"square", polygon(square_ring(-1, -1, 1, 1)), 4.0 / 3.0 + 0.2, 1.0},
        RoofCase{"rectangle", polygon(square_ring(0, 0, 4, 2)), 10.0 / 3.0 + 0.4, 1.0},
        RoofCase{"holed_square", polygon(square_ring(0, 0, 4, 4), {square_ring(1, 1, 3, 3)}),
                 3.0 + 0.6, 0.5}),
    [](const auto& info) { return info.param.name; });

TEST(NaturalSkeleton, HoledSquareRidgeLoopAndSlabHole) {
  const Polygon outline = polygon(square_ring(0, 0, 4, 4), {square_ring(1, 1, 3, 3)});
  const Mesh mesh = natural_skeleton(outline).to_mesh();
  int ridge = 0;
  for (const Vec3& v : mesh.vertices) {
    // The margin keeps the eaves, which lie at BASE, from being counted as ridge vertices.
    if (v[2] > BASE + 1e-9) {
      EXPECT_NEAR(v[2], BASE + 0.5, 1e-9);
      ++ridge;
      // The ridge loop runs half way between the outer and the hole's edges.
      EXPECT_TRUE(std::abs(v[0] - 0.5) < 1e-9 || std::abs(v[0] - 3.5) < 1e-9);
    }
  }
  // One node per corner of the loop, such as (0.5, 0.5) and (3.5, 0.5); an extra vertex along a
  // ridge would raise the count.
  EXPECT_EQ(ridge, 4);
  // Nothing stands over the hole.
  for (const Vec3& c : face_centroids(mesh)) {
    // The bounds are pulled in by 1e-9 because the slab's walls around the hole have centroids
    // exactly on x or y = 1 or 3, and those belong to the solid.
    EXPECT_FALSE(c[0] > 1 + 1e-9 && c[0] < 3 - 1e-9 && c[1] > 1 + 1e-9 && c[1] < 3 - 1e-9);
  }
}

// ---------------------------------------------------------------------------------------------
// Crafted extrusion results

PolygonFaces pyramid_faces() {
  // Vertex 4 is the apex. The four slopes come first and the two floor triangles last, an order
  // without_floor depends on. The floor is wound clockwise seen from above, so it faces down.
  return {{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 1}},
          {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {0, 2, 1}, {0, 3, 2}}};
}

// The rectangle (0, 0)-(2, 2 + d) with its ridge of length d between two nodes.
PolygonFaces ridge_faces(double d) {
  // Vertices 4 and 5 are the ridge ends. The two long slopes are quads along the ridge and the two
  // end slopes are triangles, so as d goes to 0 the shape becomes a pyramid.
  return {{{0, 0, 0}, {2, 0, 0}, {2, 2 + d, 0}, {0, 2 + d, 0}, {1, 1, 1}, {1, 1 + d, 1}},
          {{0, 1, 4}, {1, 2, 5, 4}, {2, 3, 5}, {3, 0, 4, 5}, {0, 2, 1}, {0, 3, 2}}};
}

const Polygon PYRAMID_OUTLINE = polygon(square_ring(-1, -1, 1, 1));

TEST(NaturalRoofMesh, ClosedRepeatIsIgnored) {
  PolygonFaces closed = pyramid_faces();
  // Each face now names its first vertex again at the end, as in 0, 1, 4, 0. The repeat must not
  // add a triangle or a zero-length edge.
  for (auto& f : closed.faces) f.push_back(f.front());
  const Mesh a = natural_roof_mesh(PYRAMID_OUTLINE, pyramid_faces());
  const Mesh b = natural_roof_mesh(PYRAMID_OUTLINE, closed);
  EXPECT_TRUE(test::valid_solid(a));
  EXPECT_TRUE(test::same_triangles(a, b));
}

TEST(NaturalRoofMesh, ShortRidgeMergesLongerOneStays) {
  struct Case {
    double d;
    std::size_t vertices;
    std::size_t faces;
  };
  // The two lengths lie on either side of the merging distance. At 5e-8 the ridge ends become one
  // apex and the quads shrink to triangles: 5 vertices and 4 + 2 = 6 faces. At 2e-7 both ends stay
  // and each quad splits in two: 6 vertices and 2 + 4 + 2 = 8 faces.
  for (const Case& c : {Case{5e-8, 5, 6}, Case{2e-7, 6, 8}}) {
    const Polygon outline = polygon(square_ring(0, 0, 2, 2 + c.d));
    const Mesh mesh = natural_roof_mesh(outline, ridge_faces(c.d));
    EXPECT_TRUE(test::valid_solid(mesh)) << c.d;
    EXPECT_EQ(mesh.vertices.size(), c.vertices) << c.d;
    EXPECT_EQ(mesh.faces.size(), c.faces) << c.d;
  }
}

TEST(NaturalRoofMesh, EveryFloorTriangleFacesDownEveryRoofTriangleUp) {
  PolygonFaces flipped = pyramid_faces();
  // Every face starts out wound the wrong way, so the right normals can only come from the mesh
  // builder turning them.
  for (auto& f : flipped.faces) std::reverse(f.begin(), f.end());
  const Mesh mesh = natural_roof_mesh(PYRAMID_OUTLINE, flipped);
  for (const Vec3& n : face_normals(mesh)) {
    // A floor normal has z = -1, and a 45 degree slope has z = cos 45 = sqrt(0.5). A slope left
    // upside down would give -sqrt(0.5) and match neither.
    EXPECT_TRUE(std::abs(n[2] + 1.0) < 1e-12 || std::abs(n[2] - std::sqrt(0.5)) < 1e-12) << n[2];
  }
}

// A face whose projection crosses itself: the crossing becomes a vertex on the face's plane.
TEST(NativeFaceTriangles, SelfCrossingPlanarFace) {
  // All four corners lie on the plane z = 0.1 x. Seen from above, the edges 0-1 and 2-3 cross at
  // (1, 1), so the new vertex gets z = 0.1 before the lift to BASE. The bow tie becomes two
  // triangles on 4 + 1 = 5 vertices.
  const PolygonFaces bow{{{0, 0, 0}, {2, 2, 0.2}, {2, 0, 0.2}, {0, 2, 0}}, {{0, 1, 2, 3}}};
  const Mesh mesh = native_face_triangles(bow);
  ASSERT_EQ(mesh.faces.size(), 2u);
  ASSERT_EQ(mesh.vertices.size(), 5u);
  const bool crossing = std::any_of(mesh.vertices.begin(), mesh.vertices.end(), [](const Vec3& v) {
    return std::abs(v[0] - 1) < 1e-12 && std::abs(v[1] - 1) < 1e-12 &&
           std::abs(v[2] - (BASE + 0.1)) < 1e-12;
  });
  EXPECT_TRUE(crossing);

  PolygonFaces bent = bow;
  // The plane through the other three corners has z = 0 at (0, 2), so 0.5 lifts this corner off
  // it. The two crossing edges then have different heights at (1, 1) and no single height fits the
  // new vertex.
  bent.vertices[3][2] = 0.5;
  EXPECT_EQ(test::error_text([&] { native_face_triangles(bent); }),
            "RuntimeError: Cannot interpolate an intersection in a nonplanar native face");
}

TEST(NativeFaceTriangles, FacesWithoutProjectedAreaAreSkipped) {
  // The face stands upright in the plane y = 0, so its projection is a line. Skipping it is no
  // error in native_face_triangles, but the roof built from it is left empty and fails the closed
  // check.
  const PolygonFaces wall{{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 2, 3}}};
  EXPECT_TRUE(native_face_triangles(wall).faces.empty());
  EXPECT_EQ(test::error_text([&] { natural_roof_mesh(PYRAMID_OUTLINE, wall); }),
            "RuntimeError: Native boundary roof triangulation is not closed");
}

PolygonFaces without_floor() {
  PolygonFaces f = pyramid_faces();
  // Keeps the four slopes and drops the two floor triangles, leaving the square rim open. Vertices
  // are untouched, so there are still five.
  f.faces.resize(4);
  return f;
}

TEST(NaturalRoofMesh, MissingFloorClosesOnlyWithCompletedFaces) {
  EXPECT_EQ(test::error_text([] { natural_roof_mesh(PYRAMID_OUTLINE, without_floor()); }),
            "RuntimeError: Native boundary roof triangulation is not closed");
  // The third argument lets the builder fill in the faces that close the mesh. The volume is 4/3
  // with no slab added, because the slab is not part of natural_roof_mesh.
  const Mesh mesh = natural_roof_mesh(PYRAMID_OUTLINE, without_floor(), true);
  EXPECT_TRUE(test::valid_solid(mesh));
  EXPECT_NEAR(test::signed_volume(mesh), 4.0 / 3.0, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// The debug dump of an open roof

class NativeDump : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("native_dump_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  // The environment variable outlives the test object, so it is cleared here; otherwise later
  // tests that fail on an open roof would try to write a dump as well.
  void TearDown() override {
    ::unsetenv(ROOF_NATIVE_DEBUG);
    fs::remove_all(folder_);
  }
  // Points the debug variable at path, or unsets it for an empty path, then builds the roof that
  // cannot close. Returns the error text and leaves what was printed meanwhile in printed_, which
  // each call overwrites.
  std::string fail_with(const fs::path& path) {
    if (path.empty()) {
      ::unsetenv(ROOF_NATIVE_DEBUG);
    } else {
      ::setenv(ROOF_NATIVE_DEBUG, path.c_str(), 1);
    }
    ::testing::internal::CaptureStdout();
    const std::string error =
        test::error_text([] { natural_roof_mesh(PYRAMID_OUTLINE, without_floor()); });
    printed_ = ::testing::internal::GetCapturedStdout();
    return error;
  }
  fs::path folder_;
  std::string printed_;
};

const char* const NOT_CLOSED = "RuntimeError: Native boundary roof triangulation is not closed";

TEST_F(NativeDump, UnsetOrEmptyWritesNothing) {
  EXPECT_EQ(fail_with({}), NOT_CLOSED);
  ::setenv(ROOF_NATIVE_DEBUG, "", 1);
  EXPECT_EQ(test::error_text([] { natural_roof_mesh(PYRAMID_OUTLINE, without_floor()); }),
            NOT_CLOSED);
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(NativeDump, NewPathGetsTheArrays) {
  const fs::path path = folder_ / "open.json";
  EXPECT_EQ(fail_with(path), NOT_CLOSED);
  // A dump that succeeds is silent; the tests below expect a message on standard output when it
  // cannot be written.
  EXPECT_EQ(printed_, "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const Json dump = parse_json(text.str());
  EXPECT_EQ(dump.at("vertices").size(), 5u);
  EXPECT_EQ(dump.at("faces").size(), 4u);
  // Vertex 4 is the apex at z = 1, so the dump keeps the vertex order and holds heights already
  // lifted to BASE.
  EXPECT_EQ(dump.at("vertices")[4][2].get<double>(), BASE + 1.0);
}

TEST_F(NativeDump, ExistingFileAndMissingFolderAreLeftAlone) {
  const fs::path existing = folder_ / "keep.txt";
  std::ofstream(existing) << "keep";
  // The roof error has to come through unchanged even when the dump fails, so a writing problem
  // never hides the real one.
  EXPECT_EQ(fail_with(existing), NOT_CLOSED);
  EXPECT_NE(printed_.find("Could not write"), std::string::npos);
  std::ifstream in(existing);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");

  const fs::path link = folder_ / "link.json";
  // The link's target does not exist, so following the link would create it. The check on
  // target.json shows that nothing was written through the link.
  fs::create_symlink(folder_ / "target.json", link);
  EXPECT_EQ(fail_with(link), NOT_CLOSED);
  EXPECT_FALSE(fs::exists(folder_ / "target.json"));

  EXPECT_EQ(fail_with(folder_ / "missing" / "open.json"), NOT_CLOSED);
  EXPECT_NE(printed_.find("Could not write"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Feature outlines of the shared fixtures, in their canonical frame

// Centroid at the origin, width 2 x area / perimeter as the unit, the first longest edge along
// +x, coordinates rounded to 8 decimals: the frame roofs are built in.
Polygon canonical(const Polygon& outline) {
  const Point2 c = point_xy(centroid(outline));
  // A 2 by 2 square has area 4 and perimeter 8, so its unit is 1. Dividing by it brings outlines
  // of different sizes to a similar stroke width, so the absolute tolerances below mean the same
  // for each.
  const double unit = 2.0 * area(outline) / length(outline);
  PolygonRings rings = polygon_rings(outline);
  // The pointers reach into rings, so the loops below change it in place. They stay valid because
  // rings.holes is not resized afterwards.
  std::vector<Ring*> all{&rings.exterior};
  for (Ring& h : rings.holes) all.push_back(&h);
  for (Ring* r : all) {
    for (Point2& p : *r) p = {(p.x - c.x) / unit, (p.y - c.y) / unit};
  }
  double longest = 0.0;
  for (Ring* r : all) {
    for (std::size_t i = 0; i < r->size(); ++i) {
      const Point2& a = (*r)[i];
      const Point2& b = (*r)[(i + 1) % r->size()];
      longest = std::max(longest, std::hypot(b.x - a.x, b.y - a.y));
    }
  }
  double theta = 0.0;
  bool found = false;
  for (Ring* r : all) {
    for (std::size_t i = 0; i < r->size() && !found; ++i) {
      const Point2& a = (*r)[i];
      const Point2& b = (*r)[(i + 1) % r->size()];
      // The slack makes the first of several nearly equal edges win, instead of rounding noise
      // choosing among them. On a square, whose sides are all equal, that is the first edge of the
      // exterior.
      if (std::hypot(b.x - a.x, b.y - a.y) >= longest - 1e-7) {
        theta = std::atan2(b.y - a.y, b.x - a.x);
        found = true;
      }
    }
  }
  // Turning by -theta brings the chosen edge onto +x: an edge pointing along +y has theta = 90
  // degrees and is turned back by 90.
  const double cs = std::cos(-theta);
  const double sn = std::sin(-theta);
  for (Ring* r : all) {
    for (Point2& p : *r) {
      p = {std::nearbyint((cs * p.x - sn * p.y) * 1e8) / 1e8,
           std::nearbyint((sn * p.x + cs * p.y) * 1e8) / 1e8};
    }
  }
  return polygon(rings);
}

std::vector<Polygon> fixture_outlines(const std::string& name) {
  const std::string path = test::fixtures_folder() + "/" + name;
  // An empty result means the fixture is not there, and the caller skips the test instead of
  // failing it.
  if (test::fixtures_folder().empty() || !fs::exists(path)) return {};
  std::vector<Polygon> out;
  for (const Polygon& p : extract(load(path).mesh).polygons) out.push_back(canonical(p));
  return out;
}

// Length of the shortest side of triangle f, used to recognise needles, whose normals swing widely
// when a vertex moves slightly.
double shortest_side(const Mesh& mesh, std::size_t f) {
  double shortest = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    const Vec3 d =
        vec_sub(mesh.vertices[mesh.faces[f][k]], mesh.vertices[mesh.faces[f][(k + 1) % 3]]);
    shortest = std::min(shortest, vec_norm(d));
  }
  return shortest;
}

class FixtureGlyphs : public ::testing::TestWithParam<std::pair<std::string, std::size_t>> {};

TEST_P(FixtureGlyphs, ClosedRoofsAtFortyFiveDegrees) {
  const auto& [name, count] = GetParam();
  const std::vector<Polygon> outlines = fixture_outlines(name);
  if (outlines.empty()) GTEST_SKIP() << "fixture folder missing: " << name;
  // Pins the number of outlines found in the file, so an extraction that drops or splits a feature
  // stops the test before the loop.
  ASSERT_EQ(outlines.size(), count);
  for (std::size_t k = 0; k < outlines.size(); ++k) {
    const Polygon oriented = orient(outlines[k]);
    const Mesh mesh = natural_roof_mesh(oriented, extrusion_of(oriented));
    // The extrusion's own closed form of the same roof.
    const PolygonRings rings = polygon_rings(oriented);
    std::vector<std::vector<Vec3>> contours(1);
    for (const Point2& p : rings.exterior) contours[0].push_back({p.x, p.y, 0.0});
    for (const Ring& h : rings.holes) {
      contours.emplace_back();
      for (const Point2& p : h) contours.back().push_back({p.x, p.y, 0.0});
    }
    const SkeletonRoofMesh plain = extrude_straight_skeleton_mesh(unit_speed_input(contours));
    EXPECT_TRUE(test::valid_solid(plain.mesh)) << name << " outline " << k;
    // At least two creases are expected per contour, so an outline with one hole needs four or
    // more.
    EXPECT_GE(plain.creases.size(), 2 * contours.size()) << name << " outline " << k;
    EXPECT_NEAR(test::signed_volume(plain.mesh), test::signed_volume(mesh), 1e-7)
        << name << " outline " << k;
    EXPECT_TRUE(test::valid_solid(mesh)) << name << " outline " << k;
    const auto normals = face_normals(mesh);
    const auto areas = face_areas(mesh);
    double roof_area = 0.0;
    for (std::size_t f = 0; f < normals.size(); ++f) {
      // Normals pointing down belong to the floor. Tiny slopes still count towards the area sum,
      // but they are left out of the angle check because their normals are mostly rounding.
      if (normals[f][2] < 0) continue;
      roof_area += areas[f];
      if (areas[f] < 1e-8) continue;
      // The angle between the normal and the vertical equals the slope. The clamp matters because
      // a z of 1 plus a rounding error would make acos return NaN.
      const double slope = std::acos(std::clamp(normals[f][2], -1.0, 1.0)) * 180 / std::numbers::pi;
      // Needles between skeleton nodes a few 1e-5 apart (a near-regular outline collapsing
      // to one point) inherit the library's node error, up to a few 1e-2 degrees.
      const double tolerance = shortest_side(mesh, f) < 1e-3 ? 0.05 : 1e-6;
      EXPECT_NEAR(slope, 45.0, tolerance) << name << " outline " << k << " face " << f;
    }
    // A 45 degree surface has sqrt(2) times the area of its plan, so the ratio is 1 only if the
    // slopes cover the outline once, without gaps or overlaps. The 2 by 2 pyramid has four faces
    // of area sqrt(2), together 4 sqrt(2).
    EXPECT_NEAR(roof_area / (std::sqrt(2.0) * area(outlines[k])), 1.0, 1e-8)
        << name << " outline " << k;

    EXPECT_TRUE(same_as_union(outlines[k])) << name << " outline " << k;
    // The fixed-height roof on the same faces: closed, every ridge at the height.
    const Solid fixed = fixed_skeleton_faces(outlines[k], 0.4, FixedRoofServices{});
    EXPECT_TRUE(test::valid_solid(fixed.to_mesh())) << name << " outline " << k;
    // Compared exactly, so the top must be set to the height itself and not to a value that
    // rounding has moved.
    EXPECT_EQ(fixed.bounding_box().max[2], BASE + 0.4) << name << " outline " << k;
    const Mesh solid = natural_skeleton(outlines[k]).to_mesh();
    EXPECT_TRUE(test::valid_solid(solid)) << name << " outline " << k;
    for (const Vec3& v : solid.vertices) {
      if (v[2] < BASE + 1e-9) {
        // Low vertices must sit exactly on one of the slab's two levels. A near miss such as BASE
        // + 1e-12 would mean that roof and slab do not share their vertices.
        EXPECT_TRUE(v[2] == BASE || v[2] == BASE - 0.05)
            << name << " outline " << k << " z " << v[2];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureGlyphs,
                         ::testing::Values(std::pair<std::string, std::size_t>{"plate_text.stl", 7},
                                           std::pair<std::string, std::size_t>{"plate_shapes.stl",
                                                                               5}),
                         [](const auto& info) {
                           // GoogleTest names may hold only letters, digits and underscores, so
                           // the file name with its dot cannot serve as one.
                           return info.param.first == "plate_text.stl" ? std::string("text")
                                                                       : std::string("shapes");
                         });

}  // namespace
}  // namespace brilled
