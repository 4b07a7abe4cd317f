// Tents swept along strokes: the mesh, its solid, and the hull path for self-crossing sweeps.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devtools/brillize_stroke_graph.hpp"
#include "stroke_shapes.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

Stroke stroke(std::vector<Point2> points, double width, bool closed = false) {
  Stroke s;
  s.points = std::move(points);
  s.radii.assign(4, width / 2);
  s.closed = closed;
  return s;
}

TEST(SweepMesh, StraightStrokeIsAClosedTent) {
  const std::optional<Mesh> mesh = sweep_mesh(stroke({{0, 0}, {10, 0}}, 1.0), 0.0);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertices.size(), 10u);
  EXPECT_EQ(mesh->faces.size(), 16u);
  EXPECT_TRUE(test::valid_solid(*mesh));
  EXPECT_DOUBLE_EQ(test::signed_volume(*mesh), 3.0);  // 10 x (0.25 + 2 x 0.5 x 0.05)
  for (const Vec3& v : mesh->vertices) {
    if (v[1] == 0.0) {
      EXPECT_EQ(v[2], 0.5);  // ridge
    } else {
      EXPECT_EQ(std::fabs(v[1]), 0.5);
      EXPECT_TRUE(v[2] == 0.0 || v[2] == -BASE_OVERLAP) << v[2];
    }
  }
  const Solid solid = as_manifold(*mesh);
  EXPECT_EQ(solid.status(), SolidStatus::NoError);
  EXPECT_NEAR(solid.volume(), 3.0, 1e-6);
}

TEST(SweepMesh, NothingForFewerThanTwoPoints) {
  for (const bool closed : {false, true}) {
    EXPECT_FALSE(sweep_mesh(stroke({}, 1.0, closed), 0.0)) << closed;
    EXPECT_FALSE(sweep_mesh(stroke({{1, 1}}, 1.0, closed), 0.0)) << closed;
    EXPECT_TRUE(sweep_solid(stroke({{1, 1}}, 1.0, closed), 0.0).is_empty()) << closed;
  }
}

TEST(SweepMesh, BendPointsOffsetAlongTheBisector) {
  const std::optional<Mesh> mesh = sweep_mesh(stroke({{0, 0}, {2, 0}, {2, 2}}, 1.0), 0.0);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->vertices.size(), 15u);
  const double d = 0.5 / std::sqrt(2.0);
  // Left eave of the bend point (block 0, point 1): half a width from it, inside the bend.
  EXPECT_NEAR(mesh->vertices[1][0], 2 - d, 1e-15);
  EXPECT_NEAR(mesh->vertices[1][1], d, 1e-15);
  EXPECT_TRUE(test::valid_solid(*mesh));
}

TEST(SweepMesh, LoopsCloseAcrossTheirSeam) {
  // The first point and its copy look across the seam, so the seam columns merge.
  const std::optional<Mesh> square =
      sweep_mesh(stroke({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 1.0, true), 0.0);
  ASSERT_TRUE(square);
  EXPECT_EQ(square->vertices.size(), 20u);
  EXPECT_EQ(square->faces.size(), 40u);
  EXPECT_TRUE(test::valid_solid(*square));
  EXPECT_NEAR(test::signed_volume(*square), 2.4 * std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(sweep_solid(stroke({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 1.0, true), 0.0).volume(),
              2.4 * std::sqrt(2.0), 1e-6);

  // Two points retrace themselves: no closed mesh, and no solid of it.
  const std::optional<Mesh> there_and_back = sweep_mesh(stroke({{0, 0}, {3, 0}}, 1.0, true), 0.0);
  ASSERT_TRUE(there_and_back);
  EXPECT_FALSE(mesh_validation(*there_and_back).watertight);
  const Solid refused = as_manifold(*there_and_back);
  EXPECT_TRUE(refused.is_empty());
  EXPECT_EQ(refused.status(), SolidStatus::NotManifold);

  // The traced annulus.
  const TraceResult ring = trace_component(test::annulus_outline(), 0, 0);
  ASSERT_EQ(ring.strokes.size(), 1u);
  const std::optional<Mesh> traced = sweep_mesh(ring.strokes[0], 0.0);
  ASSERT_TRUE(traced);
  EXPECT_TRUE(test::valid_solid(*traced));
  const Solid solid = sweep_solid(ring.strokes[0], 0.0);
  EXPECT_TRUE(solid.validity().ok());
  EXPECT_EQ(solid.validity().bodies, 1);
}

TEST(SweepSolid, SelfCrossingSweepsBecomeHullsThatUnite) {
  // A hairpin tighter than half its width: the inner eaves run backwards and cross.
  const Stroke hairpin = stroke({{0, 0}, {1, 0}, {1.2, 0.1}, {1, 0.2}, {0, 0.2}}, 1.0);
  const Mesh rounded = float32_rounded(*sweep_mesh(hairpin, 0.0));
  ASSERT_TRUE(mesh_validation(rounded).watertight);
  ASSERT_TRUE(self_intersects(rounded));
  const Solid solid = sweep_solid(hairpin, 0.0);
  EXPECT_TRUE(solid.validity().ok());
  EXPECT_EQ(solid.validity().bodies, 1);
  const Box3 box = solid.bounding_box();
  EXPECT_NEAR(box.max[2], 0.5, 1e-7);
  EXPECT_NEAR(box.min[2], -BASE_OVERLAP, 1e-7);
  const Solid block = Solid::from_mesh(test::box_mesh({0.5, -1, -0.2}, {2, 1, 0.1}));
  const Solid united = solid.union_with(block);
  EXPECT_TRUE(united.validity().ok());
  EXPECT_GT(united.volume(), block.volume());
  // Straight strokes keep their plain sweep.
  EXPECT_EQ(sweep_solid(stroke({{0, 0}, {10, 0}}, 1.0), 0.0).num_triangles(), 16u);
}

TEST(SweepSolid, TracedStrokesUniteAtTheirNodes) {
  // Far from the origin, where float32 rounding would tilt the end faces of the strokes that
  // meet at one node apart: the bar's fork (a stroke and two corner leaves), the T's arms on
  // its stem.
  for (const auto& [name, outline] :
       {std::pair<std::string, Polygon>{"bar", test::bar_outline()}, {"T", test::t_outline()}}) {
    const TraceResult traced = trace_component(translate(outline, 55.37, 8.61), 0, 0);
    std::vector<Solid> solids;
    for (const Stroke& s : traced.strokes) {
      ASSERT_TRUE(test::valid_solid(*sweep_mesh(s, STROKE_GRAPH_BASE_Z))) << name;
      solids.push_back(sweep_solid(s, STROKE_GRAPH_BASE_Z));
    }
    const Solid united = Solid::batch_union(solids);
    EXPECT_TRUE(united.validity().ok()) << name;
    EXPECT_EQ(united.validity().bodies, 1) << name;
    EXPECT_EQ(united.boolean_paths().fallbacks, 0u) << name;
    EXPECT_TRUE(test::valid_solid(float32_rounded(united.to_mesh()))) << name;
  }
}

}  // namespace
}  // namespace brilled
