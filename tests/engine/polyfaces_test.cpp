#include "engine/polyfaces.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

using Loop = std::vector<std::int64_t>;

// True when `loop` is `expected` started at another index (same cyclic sequence).
::testing::AssertionResult same_cycle(const Loop& loop, const Loop& expected) {
  if (loop.size() == expected.size()) {
    for (std::size_t shift = 0; shift < loop.size(); ++shift) {
      bool equal = true;
      for (std::size_t i = 0; i < loop.size() && equal; ++i) {
        equal = loop[(i + shift) % loop.size()] == expected[i];
      }
      if (equal) return ::testing::AssertionSuccess();
    }
  }
  std::string text;
  for (std::int64_t i : loop) text += std::to_string(i) + " ";
  return ::testing::AssertionFailure()
         << "loop [ " << text << "] is not a rotation of the expected";
}

// Signed area of a loop about a normal, measured independently of the code under test.
double signed_area(const std::vector<Vec3>& v, const Loop& loop, const Vec3& n) {
  // Shoelace in the plane, relative to the first point to keep rounding small.
  Vec3 s{0, 0, 0};
  const Vec3& o = v[loop[0]];
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Vec3& a = v[loop[i]];
    const Vec3& b = v[loop[(i + 1) % loop.size()]];
    const Vec3 p{a[0] - o[0], a[1] - o[1], a[2] - o[2]}, q{b[0] - o[0], b[1] - o[1], b[2] - o[2]};
    s[0] += p[1] * q[2] - p[2] * q[1];
    s[1] += p[2] * q[0] - p[0] * q[2];
    s[2] += p[0] * q[1] - p[1] * q[0];
  }
  return 0.5 * (s[0] * n[0] + s[1] * n[1] + s[2] * n[2]);
}

// The directed edges of a face list's loops, counted.
std::map<std::pair<std::int64_t, std::int64_t>, int> loop_edges(
    const std::vector<PlanarFace>& faces) {
  std::map<std::pair<std::int64_t, std::int64_t>, int> edges;
  for (const PlanarFace& f : faces) {
    for (const Loop& loop : f.loops) {
      for (std::size_t i = 0; i < loop.size(); ++i) ++edges[{loop[i], loop[(i + 1) % loop.size()]}];
    }
  }
  return edges;
}

// The boundary edges of a triangle set: directed edges whose reverse does not occur.
std::map<std::pair<std::int64_t, std::int64_t>, int> boundary_edges(const std::vector<Tri>& tris) {
  std::set<std::pair<std::int64_t, std::int64_t>> directed;
  for (const Tri& t : tris) {
    for (int k = 0; k < 3; ++k) directed.insert({t[k], t[(k + 1) % 3]});
  }
  std::map<std::pair<std::int64_t, std::int64_t>, int> boundary;
  for (const auto& [a, b] : directed) {
    if (!directed.count({b, a})) boundary[{a, b}] = 1;
  }
  return boundary;
}

// A plate of w x h unit cells at z = 0, two triangles per kept cell, normal +z.
Mesh grid_plate(int w, int h, const std::set<std::pair<int, int>>& removed) {
  Mesh m;
  for (int j = 0; j <= h; ++j) {
    for (int i = 0; i <= w; ++i) m.vertices.push_back({double(i), double(j), 0.0});
  }
  const auto v = [&](int i, int j) { return std::int32_t(j * (w + 1) + i); };
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      if (removed.count({i, j})) continue;
      m.faces.push_back({v(i, j), v(i + 1, j), v(i + 1, j + 1)});
      m.faces.push_back({v(i, j), v(i + 1, j + 1), v(i, j + 1)});
    }
  }
  return m;
}

// The lattice points around the rectangle [x0, x1] x [y0, y1] of a grid_plate of width w,
// counter-clockwise from (x0, y0), or clockwise.
Loop rectangle_loop(int x0, int y0, int x1, int y1, int w, bool ccw) {
  const auto v = [&](int i, int j) { return std::int64_t(j * (w + 1) + i); };
  Loop loop;
  for (int i = x0; i < x1; ++i) loop.push_back(v(i, y0));
  for (int j = y0; j < y1; ++j) loop.push_back(v(x1, j));
  for (int i = x1; i > x0; --i) loop.push_back(v(i, y1));
  for (int j = y1; j > y0; --j) loop.push_back(v(x0, j));
  if (!ccw) std::reverse(loop.begin() + 1, loop.end());
  return loop;
}

// A hip roof over the square [0, 4]^2 with its ridge from (1, 2, 1) to (3, 2, 1): the eaves
// carry a vertex every unit, the two long slopes are fans around an inner point, the two
// hips fans around a ridge end and the bottom a fan around its centre.
struct HipRoof {
  Mesh mesh;
  std::vector<Loop> loops;  // expected: south, east, north, west, bottom
};

HipRoof hip_roof() {
  HipRoof roof;
  Mesh& m = roof.mesh;
  // Perimeter 0..15 counter-clockwise from (0, 0).
  for (int i = 0; i < 4; ++i) m.vertices.push_back({double(i), 0, 0});
  for (int j = 0; j < 4; ++j) m.vertices.push_back({4, double(j), 0});
  for (int i = 4; i > 0; --i) m.vertices.push_back({double(i), 4, 0});
  for (int j = 4; j > 0; --j) m.vertices.push_back({0, double(j), 0});
  m.vertices.push_back({1, 2, 1});    // 16 ridge west end
  m.vertices.push_back({3, 2, 1});    // 17 ridge east end
  m.vertices.push_back({2, 1, 0.5});  // 18 inside the south slope
  m.vertices.push_back({2, 3, 0.5});  // 19 inside the north slope
  m.vertices.push_back({2, 2, 0});    // 20 bottom centre
  const auto fan = [&](std::int32_t centre, const Loop& ring, bool closed) {
    const std::size_t n = closed ? ring.size() : ring.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
      m.faces.push_back({centre, std::int32_t(ring[i]), std::int32_t(ring[(i + 1) % ring.size()])});
    }
  };
  const Loop south{0, 1, 2, 3, 4, 17, 16}, east{4, 5, 6, 7, 8, 17}, north{8, 9, 10, 11, 12, 16, 17},
      west{12, 13, 14, 15, 0, 16};
  Loop bottom;
  for (int k = 15; k >= 0; --k) bottom.push_back(k);
  fan(18, south, true);
  fan(17, {4, 5, 6, 7, 8}, false);
  fan(19, north, true);
  fan(16, {12, 13, 14, 15, 0}, false);
  fan(20, bottom, true);
  roof.loops = {south, east, north, west, bottom};
  return roof;
}

// ---------------------------------------------------------------------------------------------
// Welding

TEST(Weld, ChainsWeldIntoTheLowestIndexAndCollapsedTrianglesGo) {
  const double d = 0.01;
  // 2, 0 and 1 form a chain (each 0.6 d from the next); 3 and 4 stand apart.
  const std::vector<Vec3> v{{0.6 * d, 0, 0}, {1.2 * d, 0, 0}, {0, 0, 0}, {5, 0, 0}, {5, 5, 0}};
  const std::vector<Tri> f{{1, 3, 4}, {0, 2, 3}, {4, 3, 2}, {2, 3, 4}};
  const Welded w = weld(v, f, d);
  // The cluster's root is vertex 0, at its own input position.
  EXPECT_EQ(w.vertices, (std::vector<Vec3>{{0.6 * d, 0, 0}, {5, 0, 0}, {5, 5, 0}}));
  // Triangle 1 collapses; the two others weld into the same corners, both stay, each winding
  // kept.
  EXPECT_EQ(w.faces, (std::vector<Tri>{{0, 1, 2}, {2, 1, 0}, {0, 1, 2}}));
}

struct WeldPair {
  std::string name;
  Vec3 second;
  double distance;
  bool welds;
  friend void PrintTo(const WeldPair& c, std::ostream* os) { *os << c.name; }
};

class WeldDistance : public testing::TestWithParam<WeldPair> {};

TEST_P(WeldDistance, InclusiveAtTheDistance) {
  const WeldPair& c = GetParam();
  const std::vector<Vec3> v{{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, c.second};
  const Welded w = weld(v, {{0, 1, 2}, {3, 1, 2}}, c.distance);
  EXPECT_EQ(w.vertices.size(), c.welds ? 3u : 4u);
  EXPECT_EQ(w.faces.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Weld, WeldDistance,
    testing::Values(WeldPair{"exactly_at_distance", {1, 1, 1.25}, 0.25, true},
                    WeldPair{"just_beyond", {1, 1, 1.25 + 1e-12}, 0.25, false},
                    WeldPair{"zero_distance_same_position", {1, 1, 1}, 0.0, true},
                    WeldPair{"zero_distance_tiny_offset", {1, 1, 1 + 1e-15}, 0.0, false}),
    [](const testing::TestParamInfo<WeldPair>& info) { return info.param.name; });

TEST(Weld, LowerIndexWinsWhateverTheOrder) {
  // Vertices 5 and 2 weld: the welded vertex is vertex 2's position.
  std::vector<Vec3> v{{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, 0}, {9, 9, 9}, {8, 9, 9}, {0.5, 0.5, 1e-4}};
  const Welded w = weld(v, {{0, 1, 5}, {3, 4, 2}}, 1e-3);
  EXPECT_EQ(w.vertices,
            (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, 0}, {9, 9, 9}, {8, 9, 9}}));
  EXPECT_EQ(w.faces, (std::vector<Tri>{{0, 1, 2}, {3, 4, 2}}));
}

TEST(Weld, UnusedVerticesBridgeClustersButAreDropped) {
  const double d = 0.1;
  // Vertex 3 (used by no triangle) lies within d of 0 and of 4, which are 0.16 apart.
  const std::vector<Vec3> v{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.08, 0, 0}, {0.16, 0, 0}, {7, 7, 7}};
  const Welded w = weld(v, {{4, 1, 2}, {0, 4, 1}}, d);
  EXPECT_EQ(w.vertices, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  EXPECT_EQ(w.faces, (std::vector<Tri>{{0, 1, 2}}));
}

TEST(Weld, CollinearCornersStayAndEverythingMayCollapse) {
  const std::vector<Vec3> v{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1e-6, 0}};
  EXPECT_EQ(weld(v, {{0, 1, 2}}, 1e-3).faces.size(), 1u);
  const Welded none = weld(v, {{1, 2, 3}}, 1e-3);
  EXPECT_TRUE(none.vertices.empty());
  EXPECT_TRUE(none.faces.empty());
  EXPECT_TRUE(weld(v, {}, 1e-3).vertices.empty());
}

TEST(Weld, RefusesBadInput) {
  const std::vector<Vec3> v{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_THROW(weld(v, {{0, 1, 2}}, -1.0), ValueError);
  EXPECT_THROW(weld(v, {{0, 1, 2}}, NAN), ValueError);
  EXPECT_THROW(weld(v, {{0, 1, 2}}, INFINITY), ValueError);
  EXPECT_THROW(weld(v, {{0, 1, 3}}, 0.1), ValueError);
  EXPECT_THROW(weld({{0, 0, 0}, {1, 0, 0}, {0, NAN, 0}}, {{0, 1, 2}}, 0.1), ValueError);
  try {
    weld(v, {{0, 1, 3}}, 0.1);
  } catch (const Error& e) {
    EXPECT_EQ(e.origin(), "");
  }
}

// ---------------------------------------------------------------------------------------------
// Planar faces

TEST(PlanarFaces, TwoTrianglesMakeOneSquare) {
  const std::vector<Vec3> v{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const std::vector<PlanarFace> faces = planar_faces(v, {{0, 1, 2}, {0, 2, 3}});
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].normal, (Vec3{0.0, 0.0, 1.0}));
  ASSERT_EQ(faces[0].loops.size(), 1u);
  EXPECT_EQ(faces[0].loops[0], (Loop{0, 1, 2, 3}));
  EXPECT_TRUE(planar_faces(v, {}).empty());
}

TEST(PlanarFaces, ClosedBoxGivesSixSquares) {
  const Mesh box = test::box_mesh({0, 0, 0}, {1, 2, 3});
  const std::vector<PlanarFace> faces = planar_faces(box.vertices, box.faces);
  ASSERT_EQ(faces.size(), 6u);
  const std::vector<Loop> loops{{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  const std::vector<Vec3> normals{{0, 0, -1}, {0, 0, 1},  {0, -1, 0},
                                  {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE("side " + std::to_string(i));
    EXPECT_EQ(faces[i].normal, normals[i]);
    ASSERT_EQ(faces[i].loops.size(), 1u);
    EXPECT_TRUE(same_cycle(faces[i].loops[0], loops[i]));
  }
  const FaceQuality q = check(box.vertices, faces);
  EXPECT_EQ(q.shortest_edge, 1.0);
  EXPECT_EQ(q.planarity, 0.0);
  EXPECT_TRUE(q.closed);
  EXPECT_EQ(q.faces, 6);
}

TEST(PlanarFaces, LShapedPrism) {
  const Mesh prism = test::prism_mesh({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 0.0, 1.0);
  const std::vector<PlanarFace> faces = planar_faces(prism.vertices, prism.faces);
  ASSERT_EQ(faces.size(), 8u);
  EXPECT_EQ(faces[0].normal, (Vec3{0, 0, -1}));
  EXPECT_TRUE(same_cycle(faces[0].loops.at(0), {0, 5, 4, 3, 2, 1}));
  EXPECT_EQ(faces[1].normal, (Vec3{0, 0, 1}));
  EXPECT_TRUE(same_cycle(faces[1].loops.at(0), {6, 7, 8, 9, 10, 11}));
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("wall " + std::to_string(i));
    const int j = (i + 1) % 6;
    const PlanarFace& wall = faces[2 + i];
    ASSERT_EQ(wall.loops.size(), 1u);
    EXPECT_TRUE(same_cycle(wall.loops[0], {i, j, 6 + j, 6 + i}));
    const Vec3 d{prism.vertices[j][0] - prism.vertices[i][0],
                 prism.vertices[j][1] - prism.vertices[i][1], 0};
    const double l = std::hypot(d[0], d[1]);
    EXPECT_NEAR(wall.normal[0], d[1] / l, 1e-15);
    EXPECT_NEAR(wall.normal[1], -d[0] / l, 1e-15);
    EXPECT_NEAR(wall.normal[2], 0.0, 1e-15);
  }
  const FaceQuality q = check(prism.vertices, faces);
  EXPECT_TRUE(q.closed);
  EXPECT_EQ(q.planarity, 0.0);
  EXPECT_EQ(q.shortest_edge, 1.0);
}

TEST(PlanarFaces, RoofWithCoplanarFans) {
  const HipRoof roof = hip_roof();
  const std::vector<PlanarFace> faces = planar_faces(roof.mesh.vertices, roof.mesh.faces);
  ASSERT_EQ(faces.size(), 5u);
  const double s5 = std::sqrt(5.0), s2 = std::sqrt(2.0);
  const std::vector<Vec3> normals{{0, -1 / s5, 2 / s5},
                                  {1 / s2, 0, 1 / s2},
                                  {0, 1 / s5, 2 / s5},
                                  {-1 / s2, 0, 1 / s2},
                                  {0, 0, -1}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE("face " + std::to_string(i));
    ASSERT_EQ(faces[i].loops.size(), 1u);
    EXPECT_TRUE(same_cycle(faces[i].loops[0], roof.loops[i]));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(faces[i].normal[k], normals[i][k], 1e-15);
  }
  const FaceQuality q = check(roof.mesh.vertices, faces);
  EXPECT_TRUE(q.closed);
  EXPECT_LE(q.planarity, 1e-15);
  EXPECT_EQ(q.shortest_edge, 1.0);
  EXPECT_EQ(q.faces, 5);
}

TEST(PlanarFaces, HolesFollowTheOuterLoopSmallestFirst) {
  // 6 x 4 plate with a 1 x 1 hole at (1, 1) and a 2 x 2 hole at (3, 1).
  const Mesh plate = grid_plate(6, 4, {{1, 1}, {3, 1}, {4, 1}, {3, 2}, {4, 2}});
  const std::vector<PlanarFace> faces = planar_faces(plate.vertices, plate.faces);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].normal, (Vec3{0, 0, 1}));
  const std::vector<Loop>& loops = faces[0].loops;
  ASSERT_EQ(loops.size(), 3u);
  EXPECT_TRUE(same_cycle(loops[0], rectangle_loop(0, 0, 6, 4, 6, true)));
  EXPECT_TRUE(same_cycle(loops[1], rectangle_loop(1, 1, 2, 2, 6, false)));
  EXPECT_TRUE(same_cycle(loops[2], rectangle_loop(3, 1, 5, 3, 6, false)));
  EXPECT_DOUBLE_EQ(signed_area(plate.vertices, loops[0], faces[0].normal), 24.0);
  EXPECT_DOUBLE_EQ(signed_area(plate.vertices, loops[1], faces[0].normal), -1.0);
  EXPECT_DOUBLE_EQ(signed_area(plate.vertices, loops[2], faces[0].normal), -4.0);
}

TEST(PlanarFaces, BoundaryTouchingItselfUsesEveryEdgeOnce) {
  // Two holes sharing the corner (2, 2).
  const Mesh plate = grid_plate(4, 4, {{1, 1}, {2, 2}});
  const std::vector<PlanarFace> faces = planar_faces(plate.vertices, plate.faces);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(loop_edges(faces), boundary_edges(plate.faces));
  double total = 0.0;
  for (const Loop& loop : faces[0].loops) {
    EXPECT_GE(loop.size(), 3u);
    EXPECT_NE(loop.front(), loop.back());
    total += signed_area(plate.vertices, loop, faces[0].normal);
  }
  EXPECT_DOUBLE_EQ(total, 14.0);
  EXPECT_DOUBLE_EQ(signed_area(plate.vertices, faces[0].loops[0], faces[0].normal), 16.0);
  // Arriving at 12 from 11, the walk leaves by the edge recorded there last (to 17), so
  // both holes come out as one loop through 12 twice.
  ASSERT_EQ(faces[0].loops.size(), 2u);
  EXPECT_EQ(faces[0].loops[1], (Loop{7, 6, 11, 12, 17, 18, 13, 12}));
}

// Two triangles hinged on the y axis, the second turned by `angle` about it; `shift` moves
// both along x, so that their plane offsets differ.
std::vector<Vec3> hinge(double angle, double shift = 0.0) {
  return {{shift, 0, 0},
          {shift + 1, 0, 0},
          {shift, 1, 0},
          {shift - std::cos(angle), 0, std::sin(angle)}};
}
const std::vector<Tri> HINGE{{0, 1, 2}, {0, 2, 3}};

TEST(PlanarFaces, AngleTestIsStrictAtAngle) {
  EXPECT_EQ(planar_faces(hinge(0.9 * ANGLE), HINGE).size(), 1u);
  EXPECT_EQ(planar_faces(hinge(1.1 * ANGLE), HINGE).size(), 2u);
}

TEST(PlanarFaces, OffsetTestIsInclusive) {
  const std::vector<Vec3> v = hinge(0.5 * ANGLE, 1000.0);
  // The two plane offsets as the triangles define them (unit normal at the first corner).
  const auto offset = [&](const Tri& t) {
    const Vec3 &p0 = v[t[0]], &p1 = v[t[1]], &p2 = v[t[2]];
    const Vec3 a{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]},
        b{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const Vec3 c{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    return c[0] / l * p0[0] + c[1] / l * p0[1] + c[2] / l * p0[2];
  };
  const double gap = std::abs(offset(HINGE[0]) - offset(HINGE[1]));
  ASSERT_GT(gap, 1e-4);
  EXPECT_EQ(planar_faces(v, HINGE, gap).size(), 1u);
  EXPECT_EQ(planar_faces(v, HINGE, std::nextafter(gap, 0.0)).size(), 2u);
  EXPECT_EQ(planar_faces(v, HINGE).size(), 2u);  // default 1e-9
}

TEST(PlanarFaces, FanJoinsThroughNeighboursOnly) {
  // Spokes at 0, 40, ..., 160 degrees; the fan is folded by 0.6 ANGLE along each inner spoke.
  std::vector<Vec3> v{{0, 0, 0}};
  for (int k = 0; k < 5; ++k) {
    const double a = k * 40.0 * M_PI / 180.0;
    v.push_back({std::cos(a), std::sin(a), 0});
  }
  const double fold = 0.6 * ANGLE;
  for (int k = 2; k <= 4; ++k) {
    const Vec3 axis = v[k];  // unit length, through the origin
    for (int i = k + 1; i <= 5; ++i) {
      const Vec3 p = v[i];
      const double c = std::cos(fold), s = std::sin(fold);
      const double d = axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2];
      const Vec3 x{axis[1] * p[2] - axis[2] * p[1], axis[2] * p[0] - axis[0] * p[2],
                   axis[0] * p[1] - axis[1] * p[0]};
      for (int j = 0; j < 3; ++j) v[i][j] = p[j] * c + x[j] * s + axis[j] * d * (1 - c);
    }
  }
  const std::vector<Tri> fan{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}};
  const auto unit_normal = [&](const Tri& t) {
    const Vec3 &a = v[t[1]], &b = v[t[2]];
    const Vec3 c{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    return Vec3{c[0] / l, c[1] / l, c[2] / l};
  };
  const auto dot = [](const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  ASSERT_LT(dot(unit_normal(fan[0]), unit_normal(fan[3])), std::cos(ANGLE));
  const std::vector<PlanarFace> faces = planar_faces(v, fan);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_TRUE(same_cycle(faces[0].loops.at(0), {0, 1, 2, 3, 4, 5}));
}

TEST(PlanarFaces, WindingDecidesNeighbours) {
  const std::vector<Vec3> v{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // A repeat of triangle 0 owns none of its edges: a face of its own.
  const std::vector<PlanarFace> repeated = planar_faces(v, {{0, 1, 2}, {0, 2, 3}, {0, 1, 2}});
  ASSERT_EQ(repeated.size(), 2u);
  EXPECT_TRUE(same_cycle(repeated[0].loops.at(0), {0, 1, 2, 3}));
  EXPECT_EQ(repeated[1].loops, (std::vector<Loop>{{0, 1, 2}}));
  // Opposite windings on a shared edge: two faces.
  EXPECT_EQ(planar_faces(v, {{0, 1, 2}, {0, 3, 2}}).size(), 2u);
}

TEST(PlanarFaces, OverlappingTrianglesFailWithTheVertex) {
  // One group of six coplanar triangles in which 1 -> 2 runs twice the same way: the
  // boundary enters vertex 1 once and never leaves it.
  std::vector<Vec3> v(10, Vec3{5, 5, 0});
  v[1] = {0, 0, 0}, v[2] = {1, 0, 0}, v[3] = {1, 1, 0}, v[4] = {0, 1, 0};
  v[5] = {0.5, 0.5, 0}, v[8] = {0.5, -1, 0}, v[9] = {-1, 0.5, 0};
  const std::vector<Tri> f{{1, 2, 5}, {1, 2, 3}, {1, 3, 4}, {2, 1, 8}, {1, 4, 9}, {8, 1, 9}};
  try {
    planar_faces(v, f);
    FAIL() << "no KeyError";
  } catch (const KeyError& e) {
    EXPECT_STREQ(e.what(), "1");
    EXPECT_EQ(e.origin(), "");
  }
}

TEST(PlanarFaces, ZeroAreaSliverJoinsTheFaceAcrossItsLongestEdge) {
  // A box whose front side has an extra corner 8 on its bottom edge; the bottom side does not,
  // and the collinear triangle (0, 1, 8) closes the gap between them.
  Mesh box = test::box_mesh({0, 0, 0}, {1, 1, 1});
  box.vertices.push_back({0.5, 0, 0});
  box.faces[4] = {0, 8, 4};
  box.faces[5] = {8, 1, 5};
  box.faces.push_back({8, 5, 4});
  box.faces.push_back({0, 1, 8});
  const std::vector<PlanarFace> faces = planar_faces(box.vertices, box.faces);
  ASSERT_EQ(faces.size(), 6u);
  for (const PlanarFace& f : faces) {
    EXPECT_TRUE(std::isfinite(f.normal[0]) && std::isfinite(f.normal[1]) &&
                std::isfinite(f.normal[2]));
  }
  EXPECT_EQ(faces[0].normal, (Vec3{0, 0, -1}));
  EXPECT_TRUE(same_cycle(faces[0].loops.at(0), {0, 2, 3, 1, 8}));
  const FaceQuality q = check(box.vertices, faces);
  EXPECT_TRUE(q.closed);
  EXPECT_EQ(q.planarity, 0.0);
  EXPECT_EQ(q.shortest_edge, 0.5);
}

TEST(PlanarFaces, RefusesIndicesOutOfRange) {
  EXPECT_THROW(planar_faces({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3}}), ValueError);
  EXPECT_THROW(planar_faces({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, -1, 2}}), ValueError);
}

TEST(TriangleFaces, EveryTriangleAFaceAndASliverWithItsNeighbour) {
  // The sliver box of the planar-face test: twelve triangles and a zero-area one on the
  // bottom edge of the front side.
  Mesh box = test::box_mesh({0, 0, 0}, {1, 1, 1});
  box.vertices.push_back({0.5, 0, 0});
  box.faces[4] = {0, 8, 4};
  box.faces[5] = {8, 1, 5};
  box.faces.push_back({8, 5, 4});
  box.faces.push_back({0, 1, 8});
  const std::vector<PlanarFace> faces = triangle_faces(box.vertices, box.faces);
  ASSERT_EQ(faces.size(), 13u);  // 14 triangles, the sliver inside its bottom neighbour
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const Vec3& n = faces[i].normal;
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-15) << i;
    ASSERT_EQ(faces[i].loops.size(), 1u) << i;
  }
  EXPECT_EQ(faces[0].normal, (Vec3{0, 0, -1}));
  EXPECT_TRUE(same_cycle(faces[0].loops[0], {0, 2, 1, 8}));
  EXPECT_TRUE(same_cycle(faces[1].loops[0], {1, 2, 3}));
  const FaceQuality q = check(box.vertices, faces);
  EXPECT_TRUE(q.closed);
  EXPECT_EQ(q.planarity, 0.0);
  EXPECT_THROW(triangle_faces(box.vertices, {{0, 1, 9}}), ValueError);

  // Two slivers along one edge of a triangle, both running it the same way: their face cannot
  // be traced, so each keeps a face of its own on the triangle's plane.
  const std::vector<Vec3> v{{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0.5, 0, 0}, {1.5, 0, 0}};
  const std::vector<Tri> f{{1, 0, 2}, {0, 1, 3}, {0, 1, 4}};
  EXPECT_THROW(planar_faces(v, f), KeyError);
  const std::vector<PlanarFace> apart = triangle_faces(v, f);
  ASSERT_EQ(apart.size(), 3u);
  for (std::size_t i = 0; i < apart.size(); ++i) {
    EXPECT_EQ(apart[i].normal, (Vec3{0, 0, -1})) << i;
    EXPECT_EQ(apart[i].loops, (std::vector<Loop>{{f[i][0], f[i][1], f[i][2]}})) << i;
  }
}

TEST(WithoutOppositePairs, SlitWallsGoDuplicatesOfOneSenseStay) {
  const std::vector<Vec3> v{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}};
  const struct {
    const char* name;
    std::vector<Tri> faces;
    std::vector<Tri> kept;  // over the kept vertices
    std::size_t vertices;
  } cases[] = {
      {"no pairs", {{0, 1, 2}, {0, 1, 3}}, {{0, 1, 2}, {0, 1, 3}}, 5},
      {"one pair, any rotation", {{0, 1, 2}, {1, 0, 2}, {0, 1, 3}}, {{0, 1, 2}}, 3},
      {"same sense twice", {{0, 1, 2}, {1, 2, 0}}, {{0, 1, 2}, {1, 2, 0}}, 5},
      {"two against one", {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {4, 0, 1}}, {{1, 2, 0}, {3, 0, 1}}, 4},
      {"everything cancels", {{0, 1, 2}, {0, 2, 1}}, {}, 0},
  };
  for (const auto& c : cases) {
    const Welded out = without_opposite_pairs({v, c.faces});
    EXPECT_EQ(out.faces, c.kept) << c.name;
    EXPECT_EQ(out.vertices.size(), c.vertices) << c.name;
  }
  // The kept vertices keep their order: 0, 1, 2 and the far corner 4.
  const Welded far = without_opposite_pairs({v, {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {4, 0, 1}}});
  EXPECT_EQ(far.vertices, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}));
  EXPECT_THROW(without_opposite_pairs({v, {{0, 1, 7}}}), ValueError);
}

// ---------------------------------------------------------------------------------------------
// CAD readiness figures

std::vector<PlanarFace> box_faces() {
  return {{{0, 0, -1}, {{0, 2, 3, 1}}}, {{0, 0, 1}, {{4, 5, 7, 6}}},  {{0, -1, 0}, {{0, 1, 5, 4}}},
          {{0, 1, 0}, {{2, 6, 7, 3}}},  {{-1, 0, 0}, {{0, 4, 6, 2}}}, {{1, 0, 0}, {{1, 3, 7, 5}}}};
}

TEST(Check, EmptyListAndClosedBox) {
  const FaceQuality none = check({}, {});
  EXPECT_EQ(none.shortest_edge, INFINITY);
  EXPECT_EQ(none.planarity, 0.0);
  EXPECT_TRUE(none.closed);
  EXPECT_EQ(none.faces, 0);

  const Mesh box = test::box_mesh({0, 0, 0}, {0.5, 2, 3});
  const FaceQuality q = check(box.vertices, box_faces());
  EXPECT_EQ(q.shortest_edge, 0.5);
  EXPECT_EQ(q.planarity, 0.0);
  EXPECT_TRUE(q.closed);
  EXPECT_EQ(q.faces, 6);
}

TEST(Check, ClosureNeedsEachEdgeOnceBothWays) {
  const Mesh box = test::box_mesh({0, 0, 0}, {1, 1, 1});
  std::vector<PlanarFace> open = box_faces();
  open.pop_back();
  EXPECT_FALSE(check(box.vertices, open).closed);
  EXPECT_EQ(check(box.vertices, open).faces, 5);

  std::vector<PlanarFace> doubled = box_faces();
  doubled.push_back(doubled[0]);
  EXPECT_FALSE(check(box.vertices, doubled).closed);

  // Two faces running along 0 -> 1 the same way.
  const std::vector<Vec3> v{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, -1, 0}};
  EXPECT_FALSE(check(v, {{{0, 0, 1}, {{0, 1, 2}}}, {{0, 0, -1}, {{0, 1, 3}}}}).closed);
}

// Two boxes that touch along an upright edge: four faces run along it, which no CAD body holds.
// Counted between positions, whether the boxes keep vertices of their own there or share them.
TEST(Check, SharedEdgesCountWhereTheBodyTouchesItself) {
  const Mesh a = test::box_mesh({0, 0, 0}, {1, 1, 1});
  const Mesh b = test::box_mesh({1, 1, 0}, {2, 2, 1});
  std::vector<Vec3> v = a.vertices;
  v.insert(v.end(), b.vertices.begin(), b.vertices.end());
  std::vector<PlanarFace> apart = box_faces(), shared = box_faces();
  for (PlanarFace f : box_faces()) {
    for (std::int64_t& i : f.loops[0]) i += 8;
    apart.push_back(f);
    for (std::int64_t& i : f.loops[0]) {
      const auto same = std::find(a.vertices.begin(), a.vertices.end(), v[i]);
      if (same != a.vertices.end()) i = same - a.vertices.begin();
    }
    shared.push_back(f);
  }
  EXPECT_EQ(check(a.vertices, box_faces()).shared_edges, 0);
  const FaceQuality own = check(v, apart);
  EXPECT_TRUE(own.closed);  // by index every edge is run once each way
  EXPECT_EQ(own.shared_edges, 1);
  const FaceQuality joined = check(v, shared);
  EXPECT_FALSE(joined.closed);
  EXPECT_EQ(joined.shared_edges, 1);
}

TEST(Check, EachLoopIsFlatAboutItsOwnFirstVertex) {
  // A hole loop in a plane 0.5 above the outer loop's plane.
  const std::vector<Vec3> v{{0, 0, 0},   {4, 0, 0},   {4, 4, 0},   {0, 4, 0},
                            {1, 1, 0.5}, {1, 2, 0.5}, {2, 2, 0.5}, {2, 1, 0.5}};
  EXPECT_EQ(check(v, {{{0, 0, 1}, {{0, 1, 2, 3}, {4, 5, 6, 7}}}}).planarity, 0.0);
  // A bent loop: the vertex 0.5 off the plane counts, doubled by a normal of length 2.
  EXPECT_EQ(check(v, {{{0, 0, 1}, {{0, 1, 6}}}}).planarity, 0.5);
  EXPECT_EQ(check(v, {{{0, 0, 2}, {{0, 1, 6}}}}).planarity, 1.0);
}

TEST(Check, ShortLoopsAndNotANumber) {
  const std::vector<Vec3> v{{0, 0, 0}, {3, 0, 4}};
  // One index: the closing edge (0, 0) has length 0 and is its own reverse.
  const FaceQuality one = check(v, {{{0, 0, 1}, {{0}}}});
  EXPECT_EQ(one.shortest_edge, 0.0);
  EXPECT_TRUE(one.closed);
  // Two indices: the edge both ways, closed by itself.
  const FaceQuality two = check(v, {{{0, 0, 1}, {{0, 1}}}});
  EXPECT_EQ(two.shortest_edge, 5.0);
  EXPECT_EQ(two.planarity, 4.0);
  EXPECT_TRUE(two.closed);
  // A normal that is not a number leaves the planarity alone; an empty loop is skipped.
  const FaceQuality nan = check(v, {{{NAN, NAN, NAN}, {{0, 1}}}, {{0, 0, 1}, {{}}}});
  EXPECT_EQ(nan.planarity, 0.0);
  EXPECT_EQ(nan.shortest_edge, 5.0);
  EXPECT_EQ(nan.faces, 2);
  EXPECT_THROW(check(v, {{{0, 0, 1}, {{0, 2}}}}), ValueError);
}

TEST(PolyfacesJson, KeysInOrder) {
  EXPECT_EQ(
      json_text(to_json(PlanarFace{{0, 0, 1}, {{0, 1, 2, 3}, {5, 4, 6}}}), JsonStyle::Compact),
      R"({"normal": [0.0, 0.0, 1.0], "loops": [[0, 1, 2, 3], [5, 4, 6]]})");
  // The shared edges are the engine's own figure, not the add-in's.
  EXPECT_EQ(json_text(to_json(FaceQuality{0.25, 1e-12, true, 6, 3}), JsonStyle::Compact),
            R"({"shortest_edge": 0.25, "planarity": 1e-12, "closed": true, "faces": 6})");
}

// ---------------------------------------------------------------------------------------------
// The hand-off as the engine runs it: split, jittered copies weld back into one closed body.

TEST(Polyfaces, SplitRoofWeldsIntoClosedPlanarFaces) {
  const HipRoof roof = hip_roof();
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> jitter(-1e-9, 1e-9);
  std::vector<Vec3> v;
  std::vector<Tri> f;
  for (const Tri& t : roof.mesh.faces) {
    Tri copy;
    for (int k = 0; k < 3; ++k) {
      Vec3 p = roof.mesh.vertices[t[k]];
      for (double& c : p) c += jitter(rng);
      copy[k] = std::int32_t(v.size());
      v.push_back(p);
    }
    f.push_back(copy);
  }
  const double tolerance = 1e-4;
  const Welded w = weld(v, f, 0.1 * tolerance);
  EXPECT_EQ(w.vertices.size(), roof.mesh.vertices.size());
  EXPECT_EQ(w.faces.size(), roof.mesh.faces.size());
  const std::vector<PlanarFace> faces = planar_faces(w.vertices, w.faces, 0.1 * tolerance);
  EXPECT_EQ(faces.size(), 5u);
  const FaceQuality q = check(w.vertices, faces);
  EXPECT_TRUE(q.closed);
  EXPECT_LE(q.planarity, 1e-8);
  EXPECT_NEAR(q.shortest_edge, 1.0, 1e-8);
}

}  // namespace
}  // namespace brilled
