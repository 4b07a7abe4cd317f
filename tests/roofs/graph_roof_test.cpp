// The ridge-graph roof: worked outlines on their straight-skeleton graphs with hand-worked
// volumes and roof planes, the rules of each stage on hand-made states, the checks of a
// replaced triangulator, and the glyphs and shapes of CAD exports.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "primitives/brill_v2.hpp"
#include "roofs/junction_continuity.hpp"
#include "roofs/ridge_graph_roof.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

using test::error_text;

Polygon rect(double x0, double y0, double x1, double y1) {
  return polygon(Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// The straight-skeleton roof graph of an outline (z the offset time), short events collapsed.
PolygonFaces skeleton_graph(const Polygon& poly) {
  const PolygonRings rings = polygon_rings(orient(poly));
  std::vector<std::vector<Vec3>> loops;
  auto add = [&loops](const Ring& ring) {
    loops.emplace_back();
    for (const Point2& p : ring) loops.back().push_back({p.x, p.y, 0.0});
  };
  add(rings.exterior);
  for (const Ring& hole : rings.holes) add(hole);
  return collapse_short_events(extrude_straight_skeleton(unit_speed_input(loops)), 1e-7);
}

// The mesh as a binary STL stores it: float32 coordinates, vertices merged again.
Mesh as_written(const Mesh& mesh) {
  return merge_vertices(float32_rounded(mesh));
}

// Every upward face lies on the analytic roof: its corners, edge midpoints and centroid.
::testing::AssertionResult on_analytic_roof(const Mesh& mesh,
                                            const std::function<double(double, double)>& roof) {
  const std::vector<Vec3> normals = face_normals(mesh);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (normals[f][2] <= 1e-9) continue;
    const Vec3& a = mesh.vertices[mesh.faces[f][0]];
    const Vec3& b = mesh.vertices[mesh.faces[f][1]];
    const Vec3& c = mesh.vertices[mesh.faces[f][2]];
    const std::vector<std::array<double, 3>> weights = {{1, 0, 0},
                                                        {0, 1, 0},
                                                        {0, 0, 1},
                                                        {0.5, 0.5, 0},
                                                        {0, 0.5, 0.5},
                                                        {0.5, 0, 0.5},
                                                        {1. / 3, 1. / 3, 1. / 3}};
    for (const auto& w : weights) {
      const double x = w[0] * a[0] + w[1] * b[0] + w[2] * c[0];
      const double y = w[0] * a[1] + w[1] * b[1] + w[2] * c[1];
      const double z = w[0] * a[2] + w[1] * b[2] + w[2] * c[2];
      if (!(std::abs(z - BASE - roof(x, y)) <= 1e-9)) {
        return ::testing::AssertionFailure()
               << "face " << f << " at (" << x << ", " << y << ") has z - BASE " << z - BASE
               << ", the roof " << roof(x, y);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// Worked outlines

struct WorkedCase {
  std::string name;
  Polygon outline;
  std::vector<PathModel> models;
  std::function<double(double, double)> roof;  // height above BASE at h = 1
  std::function<double(double)> volume;        // of the solid at height h
  std::size_t faces;
};

class GraphRoofWorked : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(GraphRoofWorked, ClosedRoofOnItsPlanes) {
  const WorkedCase& c = GetParam();
  for (const double h : {1.0, 0.5}) {
    SCOPED_TRACE(h);
    const GraphRoof built = graph_roof(c.outline, h, skeleton_graph(c.outline), c.models);
    EXPECT_TRUE(test::valid_solid(as_written(built.mesh)));
    EXPECT_TRUE(test::valid_solid(built.roof.to_mesh()));
    EXPECT_EQ(built.mesh.faces.size(), c.faces);
    EXPECT_NEAR(built.roof.volume(), c.volume(h), 1e-9);
    EXPECT_NEAR(test::signed_volume(built.mesh), c.volume(h), 1e-9);
    const MeshBounds box = bounding_box(built.mesh);
    EXPECT_NEAR(box.min[2], BASE - 0.05, 1e-15);
    EXPECT_NEAR(box.max[2], BASE + h, 1e-15);
    EXPECT_TRUE(on_analytic_roof(built.mesh, [&](double x, double y) { return h * c.roof(x, y); }));
  }
}

double tent(double y) {
  return std::min(y, 2 - y);
}

INSTANTIATE_TEST_SUITE_P(
    Outlines, GraphRoofWorked,
    ::testing::Values(WorkedCase{"rectangle",
                                 rect(0, 0, 4, 2),
                                 {},
                                 [](double x, double y) {
                                   return std::min({tent(y), x, 4 - x});
                                 },
                                 [](double h) { return 10 * h / 3 + 0.4; },
                                 20},
                      WorkedCase{"rectangle_on_its_ridge",
                                 rect(0, 0, 4, 2),
                                 {line_path({1, 1}, {3, 1}, 1.0)},
                                 [](double x, double y) {
                                   return std::min({tent(y), x, 4 - x});
                                 },
                                 [](double h) { return 10 * h / 3 + 0.4; },
                                 20},
                      WorkedCase{"rectangle_longer_ridge",
                                 rect(0, 0, 4, 2),
                                 {line_path({0.5, 1}, {3.5, 1}, 1.0)},
                                 [](double x, double y) {
                                   return std::min({tent(y), 2 * x, 2 * (4 - x)});
                                 },
                                 [](double h) { return 11 * h / 3 + 0.4; },
                                 28},
                      WorkedCase{"rectangle_gable",
                                 rect(0, 0, 4, 2),
                                 {line_path({-1, 1}, {5, 1}, 1.0)},
                                 [](double, double y) { return tent(y); },
                                 [](double h) { return 4 * h + 0.4; },
                                 28},
                      WorkedCase{"square_ring",
                                 polygon(Ring{{0, 0}, {4, 0}, {4, 4}, {0, 4}},
                                         {Ring{{1, 1}, {1, 3}, {3, 3}, {3, 1}}}),
                                 {},
                                 [](double x, double y) {
                                   const double inner = std::max({1 - x, x - 3, 1 - y, y - 3});
                                   return 2 * std::min({x, 4 - x, y, 4 - y, inner});
                                 },
                                 [](double h) { return 6 * h + 0.6; },
                                 48},
                      WorkedCase{"square_short_ridge",
                                 rect(-1, -1, 1, 1),
                                 {line_path({-0.5, 0}, {0.5, 0}, 1.0)},
                                 [](double x, double y) {
                                   return std::min(1 - std::abs(y), 2 * (1 - std::abs(x)));
                                 },
                                 // The slab under this 2 x 2 square holds 4 x 0.05.
                                 [](double h) { return 5 * h / 3 + 0.2; },
                                 24}),
    [](const auto& info) { return info.param.name; });

TEST(GraphRoof, ALoneApexIsNoRidge) {
  const Polygon square = rect(-1, -1, 1, 1);
  EXPECT_EQ(error_text([&] { graph_roof(square, 1.0, skeleton_graph(square), {}); }),
            "RuntimeError: Constrained ridge graph roof has no vertex at the peak height");
}

}  // namespace
}  // namespace brilled
