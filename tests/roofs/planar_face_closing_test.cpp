#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/polygons.hpp"
#include "platform/skeleton_extrusion.hpp"
#include "roofs/native_mesh_conformity.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

Ring square_ring(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The mesh without the faces whose normal points along `axis` (+z: 2, -z: -2, ...).
Mesh without_faces_facing(const Mesh& mesh, int axis) {
  const auto normals = face_normals(mesh);
  std::vector<bool> keep;
  for (const Vec3& n : normals) {
    const int k = std::abs(axis) - 1;
    keep.push_back(!(std::abs(n[k] - (axis > 0 ? 1.0 : -1.0)) < 1e-9));
  }
  return select_faces(mesh, keep);
}

double added_area(const Mesh& before, const Mesh& after) {
  double a = 0.0;
  for (double x : face_areas(after)) a += x;
  for (double x : face_areas(before)) a -= x;
  return a;
}

// A unit box whose top corner (1, 1) is raised by `d` and whose top is open.
Mesh open_tilted_box(double d) {
  Mesh m = test::box_mesh({0, 0, 0}, {1, 1, 1});
  m.vertices[7][2] += d;
  std::vector<bool> keep(m.faces.size(), true);
  keep[2] = keep[3] = false;  // the two top triangles
  return select_faces(m, keep);
}

TEST(PlanarFaceClosing, ClosedMeshIsOnlyRebuilt) {
  Mesh box = test::box_mesh({0, 0, 0}, {1, 1, 1});
  box.vertices.push_back({5, 5, 5});                                         // unused
  box.faces.push_back({box.faces[0][1], box.faces[0][2], box.faces[0][0]});  // a repeat
  const Mesh out = close_planar_native_faces(box, polygon(square_ring(0, 0, 1, 1)));
  EXPECT_EQ(out.vertices.size(), 8u);
  EXPECT_EQ(out.faces.size(), 12u);
  EXPECT_TRUE(test::valid_solid(out));
}

// A lone triangle is its own opening: the cap repeats it and the rebuild keeps only the first.
TEST(PlanarFaceClosing, CapRepeatingAFaceIsDropped) {
  const Mesh lone{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}};
  const Mesh out = close_planar_native_faces(lone, polygon(square_ring(0, 0, 1, 1)));
  ASSERT_EQ(out.faces.size(), 1u);
  EXPECT_EQ(out.faces[0], (Tri{0, 1, 2}));
}

struct OpeningCase {
  std::string name;
  Mesh mesh;
  Polygon footprint;
  bool closes;
};

class Openings : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(Openings, ClosedOrLeftOpen) {
  const OpeningCase& c = GetParam();
  const Mesh out = close_planar_native_faces(c.mesh, c.footprint);
  const MeshValidation v = mesh_validation(out);
  if (c.closes) {
    EXPECT_TRUE(test::valid_solid(out));
    EXPECT_EQ(out.faces.size(), c.mesh.faces.size() + 2);
  } else {
    EXPECT_EQ(out.faces.size(), c.mesh.faces.size());
    EXPECT_GT(v.boundary_edges, 0);
  }
}

const Mesh OPEN_TOP = without_faces_facing(test::box_mesh({0, 0, 0}, {1, 1, 1}), 3);
const Mesh OPEN_SIDE = without_faces_facing(test::box_mesh({0, 0, 0}, {1, 1, 1}), 1);

INSTANTIATE_TEST_SUITE_P(
    Cases, Openings,
    ::testing::Values(
        OpeningCase{"flat_square", OPEN_TOP, polygon(square_ring(0, 0, 1, 1)), true},
        // Residuals are d / 4 at every corner of the tilted loop.
        OpeningCase{"tilted_within", open_tilted_box(3.9e-6), polygon(square_ring(0, 0, 1, 1)),
                    true},
        OpeningCase{"tilted_beyond", open_tilted_box(4.1e-6), polygon(square_ring(0, 0, 1, 1)),
                    false},
        OpeningCase{"vertical", OPEN_SIDE, polygon(square_ring(0, 0, 1, 1)), false},
        OpeningCase{"over_footprint_hole", OPEN_TOP,
                    polygon(square_ring(-5, -5, 5, 5), {square_ring(-1, -1, 2, 2)}), false},
        OpeningCase{"enclosing_footprint_hole", OPEN_TOP,
                    polygon(square_ring(-5, -5, 5, 5), {square_ring(0.4, 0.4, 0.6, 0.6)}), false},
        OpeningCase{"just_past_a_side", OPEN_TOP, polygon(square_ring(0, 0, 1 - 0.5e-6, 1)), true},
        OpeningCase{"well_past_a_side", OPEN_TOP, polygon(square_ring(0, 0, 1 - 3e-6, 1)), false}),
    [](const auto& info) { return info.param.name; });

// Two coplanar openings, one inside the other (a holed roof without its floor): one cap over
// the ring between them, never over the inner one's area as well.
TEST(PlanarFaceClosing, NestedOpeningsCapTheRingOnly) {
  const PolygonRings holed{square_ring(0, 0, 4, 4), {{{1, 1}, {1, 3}, {3, 3}, {3, 1}}}};
  std::vector<std::vector<Vec3>> rings;
  for (const Ring* r : {&holed.exterior, &holed.holes[0]}) {
    rings.emplace_back();
    for (const Point2& p : *r) rings.back().push_back({p.x, p.y, 0.0});
  }
  const Mesh closed = extrude_straight_skeleton_mesh(unit_speed_input(rings)).mesh;
  const Mesh open = without_faces_facing(closed, -3);
  ASSERT_GT(mesh_validation(open).boundary_edges, 0);
  const Mesh out = close_planar_native_faces(open, polygon(holed));
  EXPECT_TRUE(test::valid_solid(out));
  EXPECT_NEAR(added_area(open, out), 12.0, 1e-12);
  EXPECT_NEAR(test::signed_volume(out), test::signed_volume(closed), 1e-12);
}

// Openings that share one vertex come as two loops, each capped on its own.
TEST(PlanarFaceClosing, OpeningsTouchingAtAVertex) {
  Mesh both = without_faces_facing(test::box_mesh({0, 0, 0}, {1, 1, 1}), 3);
  append_mesh(both, without_faces_facing(test::box_mesh({1, 1, 0}, {2, 2, 1}), 3));
  both = merge_vertices(both);
  const Mesh out = close_planar_native_faces(
      both, unite(polygon(square_ring(0, 0, 1, 1)), polygon(square_ring(1, 1, 2, 2))));
  EXPECT_EQ(out.faces.size(), both.faces.size() + 4);
  EXPECT_EQ(mesh_validation(out).boundary_edges, 0);
}

}  // namespace
}  // namespace brilled
