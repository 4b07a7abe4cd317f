// Level conditioning and wall straightening.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "model/orientation.hpp"
#include "platform/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

// Separate up-facing right triangles of legs `leg` at the heights given.
Mesh up_triangles(const std::vector<double>& heights, double leg = 1.0) {
  Mesh m;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    const auto base = static_cast<std::int32_t>(m.vertices.size());
    const double x = 3.0 * static_cast<double>(i);
    m.vertices.push_back({x, 0, heights[i]});
    m.vertices.push_back({x + leg, 0, heights[i]});
    m.vertices.push_back({x, leg, heights[i]});
    m.faces.push_back({base, base + 1, base + 2});
  }
  return m;
}

TEST(PlaneLevels, BoxAlongBothDirections) {
  const Mesh box = test::box_mesh({0, 0, 0}, {10, 10, 2});
  const std::vector<PlaneLevel> up = plane_levels(box, {0, 0, 1}, 1e-5);
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[0].sign, 1);
  EXPECT_EQ(up[0].offset, 2.0);
  EXPECT_EQ(up[0].faces.size(), 2u);
  EXPECT_EQ(up[0].area, 100.0);
  EXPECT_EQ(up[1].sign, -1);
  EXPECT_EQ(up[1].offset, 0.0);
  const std::vector<PlaneLevel> down = plane_levels(box, {0, 0, -1}, 1e-5);
  ASSERT_EQ(down.size(), 2u);
  EXPECT_EQ(down[0].sign, 1);
  EXPECT_EQ(down[0].offset, 0.0);
  EXPECT_EQ(down[1].sign, -1);
  EXPECT_EQ(down[1].offset, -2.0);

  Mesh flat = box;
  const LevelFlattening f = flatten_levels(flat, 1e-5);
  EXPECT_EQ(f.snapped_vertices, 8);
  EXPECT_EQ(f.maximum_displacement, 0.0);
  EXPECT_EQ(f.conflicting_vertices, 0);
  EXPECT_EQ(f.snap_limit, 1e-5);
  EXPECT_TRUE(test::same_mesh(flat, box));
}

TEST(PlaneLevels, GapsSplitAtTheSnapLimitAndGroupsChain) {
  const double s = std::ldexp(1.0, -10);
  Mesh together = up_triangles({2.0, 2.0 + s});
  const std::vector<PlaneLevel> one = plane_levels(together, Z, s);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].offset, 2.0 + s / 2);
  const LevelFlattening moved = flatten_levels(together, s);
  EXPECT_EQ(moved.maximum_displacement, s / 2);
  EXPECT_EQ(moved.snapped_vertices, 6);
  for (const Vec3& v : together.vertices) EXPECT_EQ(v[2], 2.0 + s / 2);

  Mesh apart = up_triangles({2.0, 2.0 + 1.5 * s});
  EXPECT_EQ(plane_levels(apart, Z, s).size(), 2u);
  EXPECT_EQ(flatten_levels(apart, s).maximum_displacement, 0.0);

  // 0, 0.9, 1.8, 2.7 chain into one group around 1.35; the outer two fail the corner test.
  const Mesh chain = up_triangles({0.0, 0.9, 1.8, 2.7});
  const std::vector<PlaneLevel> middle = plane_levels(chain, Z, 1.0);
  ASSERT_EQ(middle.size(), 1u);
  EXPECT_NEAR(middle[0].offset, 1.35, 1e-15);
  EXPECT_EQ(middle[0].faces, (std::vector<std::int32_t>{1, 2}));
}

TEST(PlaneLevels, ParallelWithinOneDegree) {
  const auto tilted = [](double degrees) {
    const double t = std::tan(degrees * std::numbers::pi / 180.0);
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, t}, {0, 1, 0}};
    m.faces = {{0, 1, 2}};
    return m;
  };
  EXPECT_TRUE(plane_levels(tilted(2.0), Z, 1.0).empty());
  EXPECT_EQ(plane_levels(tilted(0.5), Z, 1.0).size(), 1u);
  Mesh none = tilted(2.0);
  const LevelFlattening f = flatten_levels(none, 0.25);
  EXPECT_EQ(f.snapped_vertices, 0);
  EXPECT_EQ(f.maximum_displacement, 0.0);
  EXPECT_EQ(f.conflicting_vertices, 0);
  EXPECT_EQ(f.snap_limit, 0.25);
}

// Faces lying at one height give exactly that height, also where z + z + z rounds (3.8, 0.1,
// 0.7) and the faces' areas differ; flattening then moves nothing.
TEST(PlaneLevels, FacesAtOneHeightGiveItExactly) {
  for (double z : {3.8, 0.1, 0.7, 2.5, 1e4 + 0.3}) {
    SCOPED_TRACE(z);
    Mesh m = up_triangles({z, z, z}, 1.0);
    const Mesh wide = up_triangles({z}, 2.75);
    for (const Vec3& v : wide.vertices) m.vertices.push_back({v[0] + 20, v[1], v[2]});
    m.faces.push_back({9, 10, 11});
    const std::vector<PlaneLevel> levels = plane_levels(m, Z, 1e-6);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].offset, z);
    const Mesh before = m;
    const LevelFlattening f = flatten_levels(m, 1e-6);
    EXPECT_EQ(f.maximum_displacement, 0.0);
    EXPECT_TRUE(test::same_mesh(m, before));
  }
}

TEST(FlattenLevels, LargerLevelWinsSharedVertices) {
  const double s = std::ldexp(1.0, -10);
  // A large up-facing triangle at 0 and a small down-facing one sharing its corner 0.
  Mesh m;
  m.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 1, s / 2}, {1, 0, s / 2}};
  m.faces = {{0, 1, 2}, {0, 3, 4}};
  const LevelFlattening f = flatten_levels(m, s);
  EXPECT_EQ(f.conflicting_vertices, 1);
  EXPECT_EQ(f.snapped_vertices, 5);
  EXPECT_EQ(m.vertices[0][2], 0.0);
  EXPECT_EQ(m.vertices[3][2], s / 3);  // the small level's offset, 2 x (s / 2) / 3

  // At exactly the same offset the shared vertex counts twice and clashes with nothing.
  Mesh same;
  same.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 1, 0}, {1, 0, 0}};
  same.faces = {{0, 1, 2}, {0, 3, 4}};
  const LevelFlattening g = flatten_levels(same, s);
  EXPECT_EQ(g.conflicting_vertices, 0);
  EXPECT_EQ(g.snapped_vertices, 6);
}

// Triangles holding the edges a-b, b-c, ... of a chain of points, each closed by a far vertex.
Mesh chain_mesh(const std::vector<Vec3>& chain) {
  Mesh m;
  m.vertices = chain;
  m.vertices.push_back({10, 10, 0});
  const auto far = static_cast<std::int32_t>(chain.size());
  for (std::int32_t i = 0; i + 1 < far; ++i) m.faces.push_back({i, i + 1, far});
  return m;
}

TEST(StraightenWalls, ThresholdsOfNearVerticalEdges) {
  const double s = std::ldexp(1.0, -10);
  Mesh at_limit = chain_mesh({{0, 0, 0}, {s, 0, 1}});
  const WallStraightening a = straighten_walls(at_limit, s);
  EXPECT_EQ(a.wall_columns, 1);
  EXPECT_EQ(a.maximum_xy_displacement, s / 2);
  EXPECT_EQ(at_limit.vertices[0], (Vec3{s / 2, 0, 0}));
  EXPECT_EQ(at_limit.vertices[1], (Vec3{s / 2, 0, 1}));
  EXPECT_EQ(at_limit.vertices[2], (Vec3{10, 10, 0}));  // on horizontal edges only: never moves

  Mesh low = chain_mesh({{0, 0, 0}, {0, 0, 10 * s}});
  const WallStraightening b = straighten_walls(low, s);
  EXPECT_EQ(b.wall_columns, 0);
  EXPECT_EQ(b.maximum_xy_displacement, 0.0);
  EXPECT_EQ(b.narrow_walls_kept, 0);
}

TEST(StraightenWalls, NarrowColumnsSpreadAtAndBeyondTheLimit) {
  const double s = std::ldexp(1.0, -10);
  // Two heights exactly s apart in one column: narrow, kept as it is.
  Mesh narrow;
  narrow.vertices = {{0, 0, 0}, {0, 0, 1}, {s / 4, 0, 1 + s}, {10, 10, 0}};
  narrow.faces = {{0, 1, 3}, {0, 2, 3}};
  const Mesh before = narrow;
  const WallStraightening n = straighten_walls(narrow, s);
  EXPECT_EQ(n.narrow_walls_kept, 1);
  EXPECT_EQ(n.wall_columns, 0);
  EXPECT_TRUE(test::same_mesh(narrow, before));

  // Spread exactly s: snapped. A chain of three leaning edges spreads 1.5 s: refused.
  Mesh spread;
  spread.vertices = {{0, 0, 0}, {s, 0, 1}, {-s, 0, 2}, {10, 10, 0}};
  spread.faces = {{0, 1, 3}, {0, 2, 3}};
  const WallStraightening e = straighten_walls(spread, s);
  EXPECT_EQ(e.wall_columns, 1);
  EXPECT_EQ(e.maximum_xy_displacement, s);

  Mesh lean = chain_mesh({{0, 0, 0}, {s, 0, 1}, {2 * s, 0, 2}, {3 * s, 0, 3}});
  const Mesh copy = lean;
  EXPECT_THROW(straighten_walls(lean, s), RuntimeError);
  EXPECT_TRUE(test::same_mesh(lean, copy));
}

TEST(StraightenWalls, StackedWallsEndOnOneVertical) {
  const double s = 1e-3;
  Mesh steps = test::heightfield_solid({0, 1, 2}, {0, 1, 2}, {1, 2, 4, 3});
  for (Vec3& v : steps.vertices) v[0] += 0.2 * s * v[2] * (v[0] == 1.0 && v[1] == 1.0);
  const WallStraightening w = straighten_walls(steps, s);
  EXPECT_EQ(w.narrow_walls_kept, 0);
  EXPECT_GT(w.wall_columns, 1);
  // The centre column (walls from 1 to 4; its bottom vertex has no wall) ends on one vertical
  // at its mean x.
  std::vector<double> xs;
  for (const Vec3& v : steps.vertices) {
    if (v[1] == 1.0 && std::fabs(v[0] - 1.0) < 0.01 && v[2] > 0) xs.push_back(v[0]);
  }
  ASSERT_EQ(xs.size(), 4u);
  for (double x : xs) EXPECT_EQ(x, xs[0]);
  EXPECT_NEAR(xs[0], 1.0 + 0.5 * s, 1e-15);
  EXPECT_TRUE(test::valid_solid(steps));
}

}  // namespace
}  // namespace brilled
