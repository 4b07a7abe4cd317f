// Trims of plates by the planes through their own vertices (the floor a backing is cut at, the
// bottom, the tops of the features), checked against the capped slice in doubles and against
// the other side of the same plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "model/model_files.hpp"
#include "platform/mesh_slice.hpp"
#include "platform/solid.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

struct Case {
  std::string name;
  Mesh mesh;
  std::vector<double> heights;  // vertex planes z = h to cut at
};

// Plates made by code: bosses a diagonal row apart (the half-space box's own diagonal crosses
// them), square bosses whose corners lie on one circle, and stacked features at two heights.
std::vector<Case> code_cases() {
  std::vector<Case> out;
  out.push_back({"plate with a diagonal row of bosses",
                 test::plate_with_bosses(40, 30, 2.0, 4.0, 1.0,
                                         {{8, 6}, {14, 11}, {20, 15}, {26, 19}, {32, 24}}),
                 {0.0, 2.0, 3.0}});
  out.push_back({"square plate with one centred boss",
                 test::plate_with_bosses(10, 10, 1.5, 3.0, 0.5, {{5, 5}}),
                 {1.5, 2.0}});
  const std::vector<double> xs{0, 1, 2, 3, 4, 5}, ys{0, 1, 2, 3};
  const std::vector<double> heights{1, 1, 1, 1, 1,  //
                                    1, 2, 3, 2, 1,  //
                                    1, 1, 3, 1, 1};
  out.push_back({"stacked steps", test::heightfield_solid(xs, ys, heights), {1.0, 2.0, 3.0}});
  return out;
}

// Models made by another CAD tool, cut at their floor and bottom.
std::vector<Case> fixture_cases() {
  const std::string folder = test::fixtures_folder();
  std::vector<Case> out;
  if (folder.empty() || !std::filesystem::exists(folder + "/plate_text.stl")) return out;
  const struct {
    const char* file;
    std::vector<double> heights;
  } files[] = {{"plate_text.stl", {0.0, 2.0}},
               {"plate_shapes.stl", {3.0}},
               {"coaster.stl", {3.0}},
               {"thin_plate_small_text.stl", {1.2}}};
  for (const auto& f : files) out.push_back({f.file, load(folder + "/" + f.file).mesh, f.heights});
  return out;
}

// The area of the faces lying in the plane z, counted up for those facing up, down for the rest.
double area_at(const Mesh& mesh, double z) {
  double total = 0.0;
  for (const Tri& t : mesh.faces) {
    const Vec3 &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
    if (a[2] != z || b[2] != z || c[2] != z) continue;
    total += 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
  }
  return total;
}

double rings_area(const std::vector<PolygonRings>& polygons) {
  const auto area = [](const Ring& r) {
    double s = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i) {
      const Point2 &p = r[i], &q = r[(i + 1) % r.size()];
      s += p.x * q.y - q.x * p.y;
    }
    return s / 2;
  };
  double total = 0.0;
  for (const PolygonRings& p : polygons) {
    total += area(p.exterior);
    for (const Ring& h : p.holes) total += area(h);
  }
  return total;
}

// What is kept below a vertex plane is closed, reaches the plane exactly, has the volume and
// the top of the capped slice in doubles, adds points only on the plane, and with what is kept
// above (whose underside is the section) makes up the whole.
void expect_vertex_plane_trims(const Case& c) {
  const Solid whole = Solid::from_mesh(c.mesh);
  ASSERT_EQ(whole.status(), SolidStatus::NoError) << c.name;
  const Mesh source = whole.to_mesh();
  const std::set<Vec3> source_points(source.vertices.begin(), source.vertices.end());
  const double scale = std::abs(whole.volume());
  for (const double z : c.heights) {
    SCOPED_TRACE(c.name + " at z " + std::to_string(z));
    const Solid below = whole.trim_by_plane({0.0, 0.0, -1.0}, -z);
    const Solid above = whole.trim_by_plane({0.0, 0.0, 1.0}, z);
    EXPECT_NEAR(below.volume() + above.volume(), whole.volume(), 1e-12 * scale);
    const Mesh lower = capped_slice_below(c.mesh, z);
    EXPECT_NEAR(below.volume(), lower.faces.empty() ? 0.0 : test::signed_volume(lower),
                1e-9 * scale);
    if (below.is_empty()) continue;
    const SolidValidity v = below.validity();
    EXPECT_TRUE(v.ok());
    EXPECT_EQ(v.bodies, 1);
    EXPECT_EQ(below.bounding_box().max[2], z);
    const Mesh cut = below.to_mesh();
    const std::size_t off_plane_new = static_cast<std::size_t>(
        std::count_if(cut.vertices.begin(), cut.vertices.end(),
                      [&](const Vec3& p) { return p[2] != z && !source_points.count(p); }));
    EXPECT_EQ(off_plane_new, 0u);
    const double top = area_at(cut, z);
    EXPECT_NEAR(top, area_at(lower, z), 1e-9 * top);
    if (!above.is_empty()) {
      EXPECT_EQ(above.bounding_box().min[2], z);
      EXPECT_NEAR(-area_at(above.to_mesh(), z), rings_area(whole.slice(z)), 1e-9 * top);
    }
  }
}

TEST(SolidTrim, VertexPlanesOfPlatesMadeByCode) {
  for (const Case& c : code_cases()) expect_vertex_plane_trims(c);
}

TEST(SolidTrim, VertexPlanesOfPlatesMadeByAnotherCadTool) {
  const std::vector<Case> cases = fixture_cases();
  if (cases.empty()) GTEST_SKIP() << "shared fixtures not found";
  for (const Case& c : cases) expect_vertex_plane_trims(c);
}

// The mesh turned so that its z axis lies along `axis` (a cyclic swap of coordinates keeps the
// winding).
Mesh turned_onto(const Mesh& mesh, int axis) {
  Mesh out = mesh;
  for (Vec3& p : out.vertices) {
    const Vec3 q = p;
    for (int i = 0; i < 3; ++i) p[(axis + 1 + i) % 3] = q[i];
  }
  return out;
}

std::size_t corefinements(const Solid& s) {
  return s.boolean_paths().corefinements;
}

// A cut at a vertex plane that no face crosses needs no corefinement, along every axis and
// either way; the turned plate gives the volumes of the upright one.
TEST(SolidTrim, PlanesNoFaceCrossesAreCutWithoutABooleanAlongEveryAxis) {
  const Mesh upright = test::plate_with_bosses(10, 12, 1.5, 3.0, 0.5, {{5, 5}, {2, 9}});
  const double below = 10 * 12 * 1.5, above = 2 * 3.0 * 3.0 * 0.5;
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE("floor across axis " + std::to_string(axis));
    const Solid whole = Solid::from_mesh(turned_onto(upright, axis));
    Vec3 n{0.0, 0.0, 0.0};
    n[axis] = -1.0;
    const Solid lower = whole.trim_by_plane(n, -1.5);
    n[axis] = 1.0;
    const Solid upper = whole.trim_by_plane(n, 1.5);
    EXPECT_NEAR(lower.volume(), below, 1e-12 * below);
    EXPECT_NEAR(upper.volume(), above, 1e-12 * below);
    for (const Solid* cut : {&lower, &upper}) {
      EXPECT_TRUE(cut->validity().ok());
      EXPECT_EQ(corefinements(*cut), corefinements(whole));
      EXPECT_FALSE(self_intersects(cut->to_mesh()));
    }
    EXPECT_EQ(upper.validity().bodies, 2);
  }
}

// A plate whose boss hides a closed cavity with its ceiling on the floor's plane: cut there, the
// cavity opens into a pit below, and above the boss keeps the ceiling as part of its underside.
TEST(SolidTrim, CavityWithItsCeilingOnThePlaneOpensIntoAPit) {
  Mesh m = test::plate_with_bosses(10, 10, 2.0, 4.0, 1.0, {{5, 5}});
  Mesh cavity = test::box_mesh({4, 4, 1}, {6, 6, 2});
  const auto offset = static_cast<std::int32_t>(m.vertices.size());
  m.vertices.insert(m.vertices.end(), cavity.vertices.begin(), cavity.vertices.end());
  for (const Tri& t : cavity.faces)
    m.faces.push_back({t[0] + offset, t[2] + offset, t[1] + offset});
  const Solid whole = Solid::from_mesh(m);
  ASSERT_EQ(whole.status(), SolidStatus::NoError);
  const Solid below = whole.trim_by_plane({0, 0, -1}, -2.0);
  const Solid above = whole.trim_by_plane({0, 0, 1}, 2.0);
  EXPECT_NEAR(below.volume(), 200.0 - 4.0, 1e-12 * 200);
  EXPECT_NEAR(above.volume(), 16.0, 1e-12 * 200);
  for (const Solid* cut : {&below, &above}) {
    EXPECT_TRUE(cut->validity().ok());
    EXPECT_EQ(cut->validity().bodies, 1);
    EXPECT_EQ(corefinements(*cut), corefinements(whole));
  }
}

}  // namespace
}  // namespace brilled
