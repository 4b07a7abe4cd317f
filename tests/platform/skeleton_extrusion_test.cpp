/*
 * Checks straight-skeleton roofs raised over polygons with holes. Each shape case runs through the
 * polygon-face form, then the triangle-mesh form, and then the polygon-face form again with angles
 * in place of speeds; the results are held against hand-worked nodes, counts and areas. Refusal
 * cases feed in one bad ring or setting each and compare the whole error text, kind included. Both
 * tables start from unit_speed_input, so a case differs from a plain 45-degree roof only in its
 * rings or in one changed field.
 */
#include "platform/skeleton_extrusion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

using Rings = std::vector<std::vector<Vec3>>;

std::vector<Vec3> box_ring(double x0, double y0, double x1, double y1, bool ccw = true) {
  std::vector<Vec3> r{{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  if (!ccw) std::reverse(r.begin(), r.end());
  return r;
}

// Shoelace sum, signed: positive for a counter-clockwise ring, negative for a clockwise one.
// Adding up a polygon's rings therefore takes the holes off by itself, as in holed_square: 16 - 4
// = 12.
double ring_area(const std::vector<Vec3>& r) {
  double a = 0.0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const Vec3& p = r[i];
    const Vec3& q = r[(i + 1) % r.size()];
    a += p[0] * q[1] - p[1] * q[0];
  }
  return a / 2.0;
}

struct ExtrusionCase {
  // Becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  std::string name;
  Rings rings;
  std::vector<Vec3> nodes;  // expected skeleton nodes (x, y, time), any order
  std::size_t floor_triangles;
  std::size_t creases;
};

class ExtrusionShapes : public ::testing::TestWithParam<ExtrusionCase> {};

TEST_P(ExtrusionShapes, NodesFacesAndCreases) {
  const ExtrusionCase& c = GetParam();
  const PolygonFaces out = extrude_straight_skeleton(unit_speed_input(c.rings));
  std::size_t contour = 0;
  double area = 0.0;
  for (const auto& r : c.rings) {
    contour += r.size();
    area += ring_area(r);
  }
  // Contour vertices first, at z = 0 in ring order; then the nodes.
  std::size_t k = 0;
  for (const auto& r : c.rings) {
    for (const Vec3& p : r) {
      EXPECT_EQ(out.vertices[k][0], p[0]);
      EXPECT_EQ(out.vertices[k][1], p[1]);
      EXPECT_EQ(out.vertices[k][2], 0.0);
      ++k;
    }
  }
  // Fatal on a mismatch, because the search below starts at begin() + contour. The exact count
  // also rules out extra nodes, which the search alone would not notice.
  ASSERT_EQ(out.vertices.size(), contour + c.nodes.size());
  for (const Vec3& want : c.nodes) {
    const bool found =
        std::any_of(out.vertices.begin() + contour, out.vertices.end(), [&](const Vec3& v) {
          return std::abs(v[0] - want[0]) < 1e-12 && std::abs(v[1] - want[1]) < 1e-12 &&
                 std::abs(v[2] - want[2]) < 1e-12;
        });
    EXPECT_TRUE(found) << "node " << want[0] << " " << want[1] << " " << want[2];
  }
  // One roof face per contour edge, then the floor triangles. A floor of n points and h holes
  // takes n + 2h - 2 triangles: 2 for a square, 8 + 2 - 2 = 8 for holed_square.
  ASSERT_EQ(out.faces.size(), contour + c.floor_triangles);
  // Face k belongs to input edge k: it starts with that edge's two ends.
  for (std::size_t e = 0; e < contour; ++e) {
    ASSERT_GE(out.faces[e].size(), 3u);
    EXPECT_EQ(out.faces[e][0], static_cast<std::int32_t>(e));
  }

  const SkeletonRoofMesh mesh = extrude_straight_skeleton_mesh(unit_speed_input(c.rings));
  EXPECT_TRUE(test::valid_solid(mesh.mesh));
  // The expected counts equal contour edges plus skeleton edges: 4 + 4 for the square, 4 + 5 for
  // the rectangle with its ridge, 8 + 12 for holed_square.
  EXPECT_EQ(mesh.creases.size(), c.creases);
  const auto normals = face_normals(mesh.mesh);
  const auto crosses = face_cross_products(mesh.mesh);
  double roof_projected = 0.0;
  double floor_projected = 0.0;
  for (std::size_t f = 0; f < normals.size(); ++f) {
    // The sign of the normal's z tells floor from roof. Half of a cross product's z is the face's
    // signed area seen from above, so the floor's is subtracted to come out positive.
    if (normals[f][2] < 0) {
      EXPECT_NEAR(normals[f][2], -1.0, 1e-12);
      floor_projected -= crosses[f][2] / 2.0;
    } else {
      EXPECT_NEAR(normals[f][2], std::sqrt(0.5), 1e-12) << "face " << f << " is not at 45 degrees";
      roof_projected += crosses[f][2] / 2.0;
    }
  }
  // Roof and floor must each cover the polygon's area exactly once; a gap or an overlap in either
  // would shift its sum.
  EXPECT_NEAR(roof_projected, area, 1e-12);
  EXPECT_NEAR(floor_projected, area, 1e-12);

  // The angle form of the same roof gives the same faces.
  SkeletonExtrusionInput angles = unit_speed_input(c.rings);
  // A speed of 1 rises as far as it moves inwards, which is 45 degrees, so every rate is replaced
  // along with the flag.
  angles.use_angles = true;
  for (auto& list : angles.rates) std::fill(list.begin(), list.end(), 45.0);
  const PolygonFaces same = extrude_straight_skeleton(angles);
  EXPECT_EQ(same.faces, out.faces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtrusionShapes,
    ::testing::Values(
        ExtrusionCase{"square", {box_ring(-1, -1, 1, 1)}, {{0, 0, 1}}, 2, 8},
        ExtrusionCase{"rectangle", {box_ring(0, 0, 4, 2)}, {{1, 1, 1}, {3, 1, 1}}, 2, 9},
        ExtrusionCase{"holed_square",
                      {box_ring(0, 0, 4, 4), box_ring(1, 1, 3, 3, false)},
                      {{0.5, 0.5, 0.5}, {3.5, 0.5, 0.5}, {3.5, 3.5, 0.5}, {0.5, 3.5, 0.5}},
                      8,
                      20}),
    [](const auto& info) { return info.param.name; });

// The ring lists six points, one doubled in the middle and the first repeated at the end. Four
// remain, giving 4 + 1 apex = 5 vertices and 4 sides + 2 floor triangles = 6 faces.
TEST(Extrusion, RepeatedPointsAreDropped) {
  Rings rings{{{-1, -1, 0}, {1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}}};
  const PolygonFaces out = extrude_straight_skeleton(unit_speed_input(rings));
  EXPECT_EQ(out.vertices.size(), 5u);
  EXPECT_EQ(out.faces.size(), 6u);
}

struct Refusal {
  std::string name;
  SkeletonExtrusionInput input;
  std::string error;
};

// Runs while the parameter table is built, outside error_text, so unit_speed_input has to accept
// even the bad rings. The change comes last, to overwrite rates already filled in; being a plain
// function pointer, it takes only lambdas without captures.
SkeletonExtrusionInput with(Rings rings, void (*change)(SkeletonExtrusionInput&) = nullptr) {
  SkeletonExtrusionInput input = unit_speed_input(rings);
  if (change) change(input);
  return input;
}

class ExtrusionRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(ExtrusionRefusals, KindAndText) {
  EXPECT_EQ(test::error_text([&] { extrude_straight_skeleton(GetParam().input); }),
            GetParam().error);
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Rings that break one rule may come near another: the bow tie's signed area is 0, yet it must be
// reported as not simple and not as wrongly wound. Holes are numbered from 0, without counting the
// exterior.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtrusionRefusals,
    ::testing::Values(
        Refusal{"clockwise_exterior", with({box_ring(0, 0, 1, 1, false)}),
                "ValueError: Straight-skeleton extrusion: the exterior ring must run "
                "counter-clockwise."},
        Refusal{"counter_clockwise_hole", with({box_ring(0, 0, 4, 4), box_ring(1, 1, 2, 2)}),
                "ValueError: Straight-skeleton extrusion: hole 0 must run clockwise."},
        Refusal{
            "touching_holes",
            with({box_ring(0, 0, 4, 4), box_ring(1, 1, 2, 2, false), box_ring(2, 1, 3, 2, false)}),
            "RuntimeError: Straight-skeleton extrusion: the rings touch or cross each "
            "other."},
        Refusal{"hole_touching_exterior", with({box_ring(0, 0, 4, 4), box_ring(0, 1, 2, 2, false)}),
                "RuntimeError: Straight-skeleton extrusion: the rings touch or cross each "
                "other."},
        Refusal{"hole_outside", with({box_ring(0, 0, 4, 4), box_ring(5, 1, 6, 2, false)}),
                "RuntimeError: Straight-skeleton extrusion: hole 0 does not lie strictly "
                "inside the exterior ring."},
        Refusal{
            "nested_holes",
            with({box_ring(0, 0, 8, 8), box_ring(1, 1, 7, 7, false), box_ring(2, 2, 3, 3, false)}),
            "RuntimeError: Straight-skeleton extrusion: a hole lies inside another hole."},
        Refusal{"two_point_ring", with({{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}}),
                "RuntimeError: Straight-skeleton extrusion: the exterior ring has 2 distinct "
                "points; a ring needs at least 3."},
        Refusal{"nan", with({{{0, 0, 0}, {1, 0, 0}, {1, NaN, 0}}}),
                "RuntimeError: Straight-skeleton extrusion: the exterior ring has a coordinate "
                "that is not finite."},
        Refusal{"bow_tie", with({{{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}}),
                "RuntimeError: Straight-skeleton extrusion: the exterior ring is not a simple "
                "ring."},
        Refusal{
            "speed_two",
            with({box_ring(0, 0, 1, 1)}, [](SkeletonExtrusionInput& in) { in.rates[0][2] = 2.0; }),
            "ValueError: Straight-skeleton extrusion builds only the 45-degree roof: every "
            "edge speed must be 1.0, not 2.0."},
        Refusal{
            "height_limit",
            with({box_ring(0, 0, 1, 1)}, [](SkeletonExtrusionInput& in) { in.max_height = 0.2; }),
            "ValueError: Straight-skeleton extrusion has no height limit; pass a negative "
            "limit, not 0.2."}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brilled
