// Tolerances, frame arithmetic, alignment and the processed frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/orientation.hpp"
#include "platform/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

using test::box_mesh;

// One part and the two figures expected for it. The cases fit a tolerance of 1e-6 x the bounding
// box diagonal, and a snap limit that is the larger of that tolerance and 16 float32 spacings at
// the part's largest coordinate, with 1e-8 as the floor of both.
struct ToleranceCase {
  std::string name;
  Mesh mesh;
  double tolerance;
  double snap_limit;
};

class Tolerance : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(Tolerance, Figures) {
  const Tolerances t = tolerances(GetParam().mesh);
  EXPECT_DOUBLE_EQ(t.tolerance, GetParam().tolerance);
  EXPECT_DOUBLE_EQ(t.snap_limit, GetParam().snap_limit);
}

// Two coincident points at the origin: the diagonal and the largest coordinate are both zero, so
// both figures must come from the floor.
Mesh origin_points() {
  Mesh m;
  m.vertices = {{0, 0, 0}, {0, 0, 0}};
  return m;
}

// For the unit cube the spacing at 1 is 2^-23, and 16 x 2^-23 = 2^-19, about 1.91e-6, beats the
// tolerance of 1.73e-6. For part_100 the spacing at 100 is 2^-17, which gives 1.22e-4, so the
// tolerance of 1.42e-4 wins.
INSTANTIATE_TEST_SUITE_P(
    Parts, Tolerance,
    ::testing::Values(ToleranceCase{"unit_cube", box_mesh({0, 0, 0}, {1, 1, 1}),
                                    std::sqrt(3.0) * 1e-6, std::ldexp(1.0, -19)},
                      ToleranceCase{"part_100", box_mesh({0, 0, 0}, {100, 100, 10}),
                                    std::sqrt(20100.0) * 1e-6, std::sqrt(20100.0) * 1e-6},
                      ToleranceCase{"part_10_at_origin", box_mesh({0, 0, 0}, {10, 10, 2}),
                                    std::sqrt(204.0) * 1e-6, std::ldexp(1.0, -16)},
                      // The float32 spacing at 1005 is 2^-14, so the snap limit is 16 x 2^-14.
                      ToleranceCase{"part_10_at_1005", box_mesh({995, 0, 0}, {1005, 10, 2}),
                                    std::sqrt(204.0) * 1e-6, 9.765625e-04},
                      ToleranceCase{"tiny", box_mesh({0, 0, 0}, {0.001, 0.001, 0.001}), 1e-8, 1e-8},
                      ToleranceCase{"all_at_origin", origin_points(), 1e-8, 1e-8}),
    [](const auto& info) { return info.param.name; });

TEST(Tolerance, NeedsAVertex) {
  EXPECT_THROW(tolerances(Mesh{}), ValueError);
}

TEST(FrameArithmetic, UnitAreaNormalAndMaps) {
  EXPECT_EQ(unit({0, 0, 5}), (Vec3{0, 0, 1}));
  EXPECT_EQ(unit({3, 4, 0}), (Vec3{0.6, 0.8, 0}));
  // A zero vector has no direction: unit gives NaN and does not throw, so a caller has to refuse a
  // zero normal itself.
  EXPECT_TRUE(std::isnan(unit({0, 0, 0})[0]));
  Mesh m;
  // Both triangles have area 0.5, so the weighted sum is (0.5, 0, 0.5), which scales to (0.707, 0,
  // 0.707).
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.faces = {{0, 1, 2}, {3, 4, 5}};  // normals +z and +x, equal areas
  const Vec3 n = area_normal(m, {0, 1});
  EXPECT_NEAR(n[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(n[1], 0.0, 1e-15);
  EXPECT_NEAR(n[2], std::sqrt(0.5), 1e-15);
  const Mat3 I{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const Mat3 Rx{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  // Turning by the identity about any point changes nothing, so z stays 3 with (7, 8, 9) as the
  // last argument; merely subtracting it would give 3 - 9 = -6.
  EXPECT_EQ(processed_z({1, 2, 3}, I, {7, 8, 9}), 3.0);
  EXPECT_EQ(processed_z({1, 2, 3}, Rx, {0, 0, 0}), -3.0);
  EXPECT_TRUE(to_processed({}, I, {0, 0, 0}).empty());
  EXPECT_EQ(to_processed({{1, 2, 3}}, I, {0, 0, 0}),
            (std::vector<std::array<double, 2>>{{1.0, 2.0}}));
}

// Triple product of the rows: +1 for a proper turn, -1 for a mirror image, which would turn the
// triangles inside out.
double determinant(const Mat3& R) {
  return vec_dot(R[0], vec_cross(R[1], R[2]));
}

struct AxisCase {
  Vec3 normal;
  AlignmentMethod method;
  Vec3 image_of_123;  // where the point (1, 2, 3) goes
};

// Normals of length 7 and 2 show that the input need not be a unit vector. The matrices hold just
// 0, 1 and -1, so results are compared exactly. The point (1, 2, 3) has three different
// magnitudes, so a wrong axis or sign shows in its image.
TEST(Alignment, ExactAxisDirections) {
  const AxisCase cases[] = {
      {{0, 0, 1}, AlignmentMethod::Identity, {1, 2, 3}},
      {{0, 0, 7}, AlignmentMethod::Identity, {1, 2, 3}},
      {{0, 0, -1}, AlignmentMethod::AxisPermutation, {1, -2, -3}},
      {{1, 0, 0}, AlignmentMethod::AxisPermutation, {-3, 2, 1}},
      {{-2, 0, 0}, AlignmentMethod::AxisPermutation, {3, 2, -1}},
      {{0, 1, 0}, AlignmentMethod::AxisPermutation, {1, -3, 2}},
      {{0, -1, 0}, AlignmentMethod::AxisPermutation, {1, 3, -2}},
  };
  for (const AxisCase& c : cases) {
    const Alignment a = alignment(c.normal);
    EXPECT_EQ(a.method, c.method) << c.normal[0] << " " << c.normal[1] << " " << c.normal[2];
    EXPECT_EQ(mat_vec(a.R, {1, 2, 3}), c.image_of_123);
    EXPECT_EQ(mat_vec(a.R, unit(c.normal)), (Vec3{0, 0, 1}));
    EXPECT_EQ(determinant(a.R), 1.0);
  }
}

TEST(Alignment, GeneralRotations) {
  const double h = std::sqrt(0.5);
  // Near misses still count as general rotations: 1e-20 in x is enough to leave the identity case,
  // though the matrix comes out as the identity. The matrix listed for (1, 0, -1e-9) leaves out
  // terms of about 1e-9, hence the 2e-9 limit below.
  const struct {
    Vec3 normal;
    Mat3 R;
  } cases[] = {
      {{0, 1, 1}, {{{1, 0, 0}, {0, h, -h}, {0, h, h}}}},
      {{0, 1, -1}, {{{1, 0, 0}, {0, -h, -h}, {0, h, -h}}}},
      {{0.6, 0, 0.8}, {{{0.8, 0, -0.6}, {0, 1, 0}, {0.6, 0, 0.8}}}},
      {{1, 0, -1e-9}, {{{0, 0, 1}, {0, -1, 0}, {1, 0, 0}}}},
      {{1e-20, 0, 1}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
  };
  for (const auto& c : cases) {
    const Alignment a = alignment(c.normal);
    EXPECT_EQ(a.method, AlignmentMethod::Rotation);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.R[i][j], c.R[i][j], 2e-9);
    }
    const Vec3 z = mat_vec(a.R, unit(c.normal));
    EXPECT_NEAR(z[0], 0, 1e-15);
    EXPECT_NEAR(z[1], 0, 1e-15);
    EXPECT_NEAR(z[2], 1, 1e-15);
    EXPECT_NEAR(determinant(a.R), 1.0, 1e-15);
  }
}

// A plate with bosses turned so that its top faces look along `normal`.
Mesh tilted_plate(const Vec3& normal, const Vec3& shift) {
  const Mesh plate = test::plate_with_bosses(40, 24, 2, 5, 1.5, {{8, 8}, {20, 12}, {31, 16}});
  const Mat3 R = alignment(normal).R;  // takes the normal to +Z; its transpose takes +Z back
  const Mat3 back{
      {{R[0][0], R[1][0], R[2][0]}, {R[0][1], R[1][1], R[2][1]}, {R[0][2], R[1][2], R[2][2]}}};
  return test::transformed(plate, back, shift);
}

TEST(ProcessedFrame, ArbitraryNormalGoesToPlusZWithConditioning) {
  const Vec3 normal = unit({0.31, -0.52, 0.79});
  const Mesh source = tilted_plate(normal, {100.25, -40.5, 12.0});
  const Mesh copy = source;
  const double snap = tolerances(source).snap_limit;
  const ProcessedFrame frame = processed_frame(source, normal, snap);
  EXPECT_TRUE(test::same_mesh(source, copy));  // the source is never changed
  EXPECT_EQ(frame.method, AlignmentMethod::Rotation);
  const MeshBounds b = bounding_box(source);
  EXPECT_EQ(frame.pivot, vec_scale(vec_add(b.min, b.max), 0.5));

  // The feature faces, turned by R alone, look along +Z to 1e-9.
  const std::vector<Vec3> normals = face_normals(source);
  int up = 0;
  for (const Vec3& n : normals) {
    // The threshold picks the plate's top and the boss tops and leaves out walls and underside,
    // whose products are near 0 and -1. The count below guards against a loop that matched
    // nothing.
    if (vec_dot(n, normal) > 0.999) {
      const Vec3 turned = mat_vec(frame.R, n);
      EXPECT_NEAR(turned[0], 0, 1e-9);
      EXPECT_NEAR(turned[1], 0, 1e-9);
      EXPECT_NEAR(turned[2], 1, 1e-9);
      ++up;
    }
  }
  EXPECT_GT(up, 0);

  // Levels are exactly flat and walls exactly vertical after conditioning.
  ASSERT_TRUE(frame.conditioning);
  const PlaneConditioning& c = *frame.conditioning;
  EXPECT_EQ(c.levels.snap_limit, snap);
  EXPECT_EQ(c.levels.conflicting_vertices, 0);
  EXPECT_GT(c.levels.snapped_vertices, 0);
  EXPECT_LE(c.levels.maximum_displacement, snap);
  EXPECT_GT(c.walls.wall_columns, 0);
  EXPECT_EQ(c.walls.narrow_walls_kept, 0);
  EXPECT_LE(c.walls.maximum_xy_displacement, snap);
  const Mesh& p = frame.processed;
  for (const Vec3& n : face_normals(p)) {
    // The plate has no slopes, so a face is either level or upright. Wide bands sort the faces
    // first; the exact comparisons then show that conditioning removed the rounding left by the
    // turn.
    const bool level = std::fabs(n[2]) > 0.999, wall = std::fabs(n[2]) < 1e-3;
    ASSERT_TRUE(level || wall);
    if (level) {
      EXPECT_EQ(std::fabs(n[2]), 1.0);
    } else {
      EXPECT_EQ(n[2], 0.0);
    }
  }
  EXPECT_TRUE(test::valid_solid(p));
  const Json record = to_json(c);
  EXPECT_EQ(record.size(), 7u);
  EXPECT_EQ(record.begin().key(), "snapped_vertices");
}

TEST(ProcessedFrame, IdentityAndAxisCases) {
  const Mesh box = box_mesh({1, 2, 3}, {4, 6, 5});
  const ProcessedFrame same = processed_frame(box, {0, 0, 3}, 1e-5);
  EXPECT_EQ(same.method, AlignmentMethod::Identity);
  EXPECT_FALSE(same.conditioning);
  EXPECT_EQ(same.pivot, (Vec3{0, 0, 0}));
  EXPECT_TRUE(test::same_mesh(same.processed, box));
  const ProcessedFrame down = processed_frame(box, {0, 0, -1}, 1e-5);
  EXPECT_EQ(down.method, AlignmentMethod::AxisPermutation);
  ASSERT_TRUE(down.conditioning);
  // The turn is about the origin: (1, 2, 3) goes to (1, -2, -3). About the box centre (2.5, 4, 4)
  // it would go to (1, 6, 5).
  EXPECT_EQ(down.processed.vertices[0], (Vec3{1, -2, -3}));
  EXPECT_EQ(down.conditioning->walls.wall_columns, 4);
  EXPECT_TRUE(test::valid_solid(down.processed));
}

// Four steps around one corner, sheared so that every wall leans by 0.8 x the snap limit per
// unit of height: each edge passes as near-vertical, but the corner column of five vertices
// spreads 1.6 x the snap limit from its centre.
Mesh leaning_steps(double snap) {
  Mesh m = test::heightfield_solid({0, 1, 2}, {0, 1, 2}, {1, 2, 4, 3});
  // The corner column has vertices at z = 0, 1, 2, 3 and 4, which move by 0 to 3.2 x snap in x;
  // the middle is 1.6 x snap, so both ends lie 1.6 x snap away from it.
  for (Vec3& v : m.vertices) v[0] += 0.8 * snap * v[2];
  return m;
}

TEST(ProcessedFrame, LeaningWallsAreRefusedAndTheSourceKept) {
  const Mesh source = leaning_steps(1e-3);
  const Mesh copy = source;
  try {
    // The normal is -Z because the identity case does no conditioning and would not look at the
    // walls.
    processed_frame(source, {0, 0, -1}, 1e-3);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(),
                 "Near-vertical wall edges chain beyond the snap limit; the face may not be "
                 "perpendicular to its walls");
  }
  EXPECT_TRUE(test::same_mesh(source, copy));
}

}  // namespace
}  // namespace brilled
