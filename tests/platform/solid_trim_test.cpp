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

}  // namespace
}  // namespace brilled
