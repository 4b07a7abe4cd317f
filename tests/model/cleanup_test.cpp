// Float32 clean-up and validation of restored results.
#include <gtest/gtest.h>

#include "model/orientation.hpp"
#include "platform/solid.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

enum { A, B, C, D };

// The tetrahedron A B C D (outward), its vertices given.
Mesh tetra(const std::vector<Vec3>& corners) {
  Mesh m;
  m.vertices = corners;
  m.faces = {{A, C, B}, {A, B, D}, {B, C, D}, {C, A, D}};
  return m;
}

const std::vector<Vec3> CORNERS{{0, 0.5, 0}, {1, 0.5, 0}, {0, 1.5, 0}, {0.3, 0.8, 1}};

struct CleanupCase {
  std::string name;
  Mesh mesh;
  std::int64_t collapsed_faces;
  std::int64_t removed_fins;
  std::size_t faces_after;
};

// Corner A split into A and A' = A + 1e-9 y, closed by two thin triangles that collapse when
// A and A' become the same float32 point.
CleanupCase split_corner() {
  Mesh m = tetra(CORNERS);
  m.vertices.push_back(vec_add(CORNERS[A], {0, 1e-9, 0}));  // 4 = A'
  m.faces[1] = {4, B, D};
  m.faces.push_back({A, B, 4});
  m.faces.push_back({A, 4, D});
  return {"merged_corner", m, 2, 0, 4};
}

// Side A B D split at M, 1e-9 off the edge A B (not flat in double) with the sliver (A, B, M):
// float32 puts M on A B exactly; the sliver goes and A C B is split at M instead.
CleanupCase float32_sliver() {
  Mesh m = tetra(CORNERS);
  m.vertices.push_back({0.5, 0.5 + 1e-9, 0});  // 4 = M
  m.faces[1] = {A, 4, D};
  m.faces.push_back({4, B, D});
  m.faces.push_back({A, B, 4});
  return {"flat_sliver", m, 0, 0, 6};
}

CleanupCase duplicates() {
  Mesh m = test::box_mesh({0, 0, 0}, {1, 1, 1});
  m.faces.push_back(m.faces[3]);
  m.faces.push_back({m.faces[5][0], m.faces[5][2], m.faces[5][1]});
  return {"duplicate_faces", m, 2, 0, 12};
}

CleanupCase open_fins() {
  Mesh m = test::box_mesh({0, 0, 0}, {1, 1, 1});
  m.vertices.push_back({0.5, -1, -1});
  m.vertices.push_back({0.5, -1, 1});
  m.faces.push_back({0, 1, 8});
  m.faces.push_back({1, 0, 9});
  return {"open_fins", m, 0, 2, 12};
}

// A T-junction: the top of a plate meets a boss whose bottom edge carries an extra vertex
// that the plate's top does not have; a zero-area triangle closes it.
CleanupCase t_junction() {
  Mesh m = tetra({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 1, 3}});
  m.vertices.push_back({2, 0, 0});  // 4, on A B
  m.faces[1] = {A, 4, D};
  m.faces.push_back({4, B, D});
  m.faces.push_back({A, B, 4});
  return {"t_junction", m, 0, 0, 6};
}

class Float32Cleanups : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(Float32Cleanups, FiguresAndAValidResult) {
  const CleanupCase& c = GetParam();
  const Float32Cleanup out = float32_cleanup(c.mesh);
  EXPECT_EQ(out.record.collapsed_faces, c.collapsed_faces);
  EXPECT_EQ(out.record.removed_zero_volume_fins, c.removed_fins);
  EXPECT_EQ(out.mesh.faces.size(), c.faces_after);
  EXPECT_TRUE(test::valid_solid(out.mesh));
  for (const Vec3& v : out.mesh.vertices) {
    for (double x : v) EXPECT_EQ(x, float32_round(x));
  }
  // What a binary STL round trip would give: the same figures.
  const MeshValidation v = mesh_validation(out.mesh);
  EXPECT_EQ(v.faces, static_cast<std::int64_t>(c.faces_after));
  EXPECT_EQ(v.boundary_edges, 0);
}

INSTANTIATE_TEST_SUITE_P(Meshes, Float32Cleanups,
                         ::testing::Values(CleanupCase{"clean", tetra(CORNERS), 0, 0, 4},
                                           split_corner(), float32_sliver(), duplicates(),
                                           open_fins(), t_junction()),
                         [](const auto& info) { return info.param.name; });

TEST(Float32Cleanup, CleanFloat32MeshKeepsItsFaces) {
  const Mesh plate = test::plate_with_bosses(20, 10, 1, 2, 0.5, {{4, 4}, {12, 5}});
  const Float32Cleanup out = float32_cleanup(plate);
  EXPECT_TRUE(test::same_mesh(out.mesh, plate));
  const Json record = to_json(out.record);
  EXPECT_EQ(
      json_text(record, JsonStyle::Compact),
      "{\"collapsed_faces\": 0, \"removed_zero_volume_fins\": 0, \"repaired_zero_area_faces\": 0, "
      "\"repaired_slivers\": 0}");
}

TEST(MeshValidationRecord, KeysInOrder) {
  const MeshValidation v = mesh_validation(test::box_mesh({0, 0, 0}, {1, 1, 1}));
  EXPECT_EQ(json_text(to_json(v), JsonStyle::Compact),
            "{\"watertight\": true, \"winding_consistent\": true, \"body_count\": 1, "
            "\"boundary_edges\": 0, \"nonmanifold_edges\": 0, \"faces\": 12, "
            "\"degenerate_faces\": 0, \"repeated_faces\": 0}");
}

// A plate whose hole touches its rim at one corner, turned back from the frame it was made in:
// there its sheets lay two float32 steps apart, here rounding lays them on one another along
// the corner's edge. The plain steps leave that edge with four faces; parted again, the plate
// is one clean body.
TEST(Float32Cleanup, SheetsThatRoundingLaysTogetherPartAgain) {
  const PolygonRings plate{{{-1, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 3}, {-1, 3}},
                           {{{0, 1}, {0, 2}, {1, 2}, {1, 1}}}};
  Mesh m = Solid::extrude(plate, 0.0, 1.0).to_mesh();
  // The copies of the corner where the sheets touch, a hair apart as a turn would leave them.
  std::vector<Vec3> seen;
  for (Vec3& v : m.vertices) {
    if (std::find(seen.begin(), seen.end(), v) != seen.end()) v[1] += 1e-9;
    seen.push_back(v);
  }
  ASSERT_EQ(mesh_validation(m).nonmanifold_edges, 0);
  const Float32Cleanup out = float32_cleanup(m);
  const MeshValidation v = mesh_validation(out.mesh);
  EXPECT_TRUE(is_clean_export(v));
  EXPECT_TRUE(one_part(out.mesh));
  for (const Vec3& p : out.mesh.vertices) {
    for (double x : p) EXPECT_EQ(x, float32_round(x));
  }
}

}  // namespace
}  // namespace brilled
