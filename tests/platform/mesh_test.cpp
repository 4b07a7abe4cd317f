#include "platform/mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

using test::box_mesh;

Mesh unit_cube() {
  return box_mesh({0, 0, 0}, {1, 1, 1});
}

Mesh two_cubes_sharing_an_edge() {
  Mesh m = unit_cube();
  append_mesh(m, box_mesh({1, 1, 0}, {2, 2, 1}));
  return merge_vertices(m);  // the edge x = y = 1 is then used by four faces
}

struct ValidationCase {
  std::string name;
  Mesh mesh;
  MeshValidation expected;
  bool valid = false;
};

class MeshValidationTable : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(MeshValidationTable, Figures) {
  const ValidationCase& c = GetParam();
  const MeshValidation v = mesh_validation(c.mesh);
  EXPECT_EQ(v.watertight, c.expected.watertight);
  EXPECT_EQ(v.winding_consistent, c.expected.winding_consistent);
  EXPECT_EQ(v.body_count, c.expected.body_count);
  EXPECT_EQ(v.boundary_edges, c.expected.boundary_edges);
  EXPECT_EQ(v.nonmanifold_edges, c.expected.nonmanifold_edges);
  EXPECT_EQ(v.faces, c.expected.faces);
  EXPECT_EQ(v.degenerate_faces, c.expected.degenerate_faces);
  EXPECT_EQ(v.repeated_faces, c.expected.repeated_faces);
  EXPECT_EQ(is_clean_export(v), c.valid);
}

ValidationCase open_cube() {
  Mesh m = unit_cube();
  m.faces.pop_back();
  return {"open_cube", m, {false, true, 1, 3, 0, 11, 0, 0}};
}

ValidationCase reversed_cube() {
  Mesh m = unit_cube();
  std::swap(m.faces[3][1], m.faces[3][2]);
  return {"reversed_face", m, {true, false, 1, 0, 0, 12, 0, 0}};
}

ValidationCase two_cubes() {
  Mesh m = unit_cube();
  append_mesh(m, box_mesh({3, 0, 0}, {4, 1, 1}));
  return {"two_cubes", m, {true, true, 2, 0, 0, 24, 0, 0}};
}

ValidationCase vertices_only() {
  Mesh m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  return {"vertices_only", m, {true, true, 3, 0, 0, 0, 0, 0}};
}

// A tetrahedron whose side A B D is split at M near the edge A B, closed by the sliver
// (A, B, M). M lies 1e-7 off A B: a real face in doubles, flat once rounded to float32 (the
// spacing at y = 10 is 9.5e-7).
Mesh tetra_flat_in_float32() {
  Mesh mesh;
  mesh.vertices = {{0, 10, 0}, {100, 10, 0}, {0, 60, 0}, {30, 40, 50}, {50.25, 10.0000001, 0}};
  enum { A, B, C, D, M };
  mesh.faces = {{A, C, B}, {A, M, D}, {M, B, D}, {B, C, D}, {C, A, D}, {A, B, M}};
  return mesh;
}

ValidationCase flat_in_float32() {
  return {"flat_in_float32", tetra_flat_in_float32(), {true, true, 1, 0, 0, 6, 1, 0}};
}

ValidationCase repeated_vertex() {
  Mesh m = unit_cube();
  m.faces.push_back({0, 0, 1});  // names vertex 0 twice: degenerate, and edge 0-1 used 4 times
  return {"repeated_vertex", m, {false, true, 1, 1, 1, 13, 1, 0}};
}

ValidationCase repeated_face() {
  Mesh m = unit_cube();
  m.faces.push_back({2, 1, 0});  // the first face again, rotated
  m.faces.push_back({0, 1, 2});  // and reversed
  return {"repeated_face", m, {false, true, 1, 0, 3, 14, 0, 2}};
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, MeshValidationTable,
    ::testing::Values(ValidationCase{"cube", unit_cube(), {true, true, 1, 0, 0, 12, 0, 0}, true},
                      open_cube(), reversed_cube(), two_cubes(),
                      ValidationCase{"shared_edge",
                                     two_cubes_sharing_an_edge(),
                                     {false, true, 1, 0, 1, 24, 0, 0}},
                      ValidationCase{"empty", Mesh{}, {false, false, 0, 0, 0, 0, 0, 0}},
                      vertices_only(), flat_in_float32(), repeated_vertex(), repeated_face()),
    [](const auto& info) { return info.param.name; });

TEST(MeshBuilders, FixturesAreValidSolidsWithTheirVolume) {
  const Mesh plate = test::plate_with_bosses(40, 20, 2, 4, 1.5, {{10, 10}, {20, 10}, {30, 8}});
  EXPECT_TRUE(test::valid_solid(plate));
  EXPECT_NEAR(test::signed_volume(plate), 40 * 20 * 2 + 3 * 16 * 1.5, 1e-9);
  // Stacked steps meet at shared wall corners: the walls must be split there.
  const Mesh steps = test::heightfield_solid({0, 1, 2, 3}, {0, 1, 2}, {1, 2, 3, 3, 2, 1});
  EXPECT_TRUE(test::valid_solid(steps));
  EXPECT_NEAR(test::signed_volume(steps), 12.0, 1e-12);
  const Mesh prism = test::prism_mesh({{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 0, 3);
  EXPECT_TRUE(test::valid_solid(prism));
  EXPECT_NEAR(test::signed_volume(prism), 6.0, 1e-12);
}

TEST(Float32, SpacingAndRounding) {
  EXPECT_EQ(float32_spacing(1.0), std::ldexp(1.0, -23));
  EXPECT_EQ(float32_spacing(-1.0), std::ldexp(1.0, -23));
  EXPECT_EQ(float32_spacing(0.0), std::ldexp(1.0, -149));
  EXPECT_EQ(float32_spacing(1005.0), std::ldexp(1.0, -14));
  EXPECT_EQ(float32_spacing(10.0), std::ldexp(1.0, -20));
  EXPECT_EQ(float32_round(0.1), static_cast<double>(0.1f));
  // Ties go to even: 1 + 2^-24 lies halfway between 1 and 1 + 2^-23.
  EXPECT_EQ(float32_round(1.0 + std::ldexp(1.0, -24)), 1.0);
  EXPECT_TRUE(std::isinf(float32_spacing(1e39)));
}

TEST(Float32, RoundedMeshHoldsOnlyFloat32Values) {
  // Regression: an inlined, vectorised rounding loop left some coordinates unrounded.
  Mesh m;
  m.vertices = {{0.3, 0.8, 1}, {0.5, 0.5 + 1e-9, 0}};
  for (int i = 0; i < 1001; ++i) m.vertices.push_back({0.1 * i, 0.2 * i + 1e-9, 0.3 * i});
  const Mesh r = float32_rounded(m);
  for (std::size_t i = 0; i < m.vertices.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      volatile float f = static_cast<float>(m.vertices[i][k]);
      ASSERT_EQ(r.vertices[i][k], static_cast<double>(f)) << "vertex " << i << " coordinate " << k;
    }
  }
}

TEST(MergeVertices, GridOfOneHundredMillionth) {
  Mesh m;
  m.vertices = {{9, 9, 9},  // unused: dropped
                {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1e-9, 0, 0}, {1.0 + 2e-8, 0, 0}, {-0.0, 1, 0}};
  m.faces = {{1, 2, 3}, {4, 5, 6}};
  const Mesh merged = merge_vertices(m);
  ASSERT_EQ(merged.vertices.size(), 4u);
  EXPECT_EQ(merged.vertices[0], (Vec3{0, 0, 0}));  // the first of its group keeps its position
  EXPECT_EQ(merged.vertices[3], (Vec3{1.0 + 2e-8, 0, 0}));  // 2e-8 apart stays apart
  EXPECT_EQ(merged.faces[0], (Tri{0, 1, 2}));
  EXPECT_EQ(merged.faces[1], (Tri{0, 3, 2}));  // -0 and +0 are one grid point
}

TEST(MergeVertices, HalvesRoundToEven) {
  // 2^-9 x 1e8 = 195312.5 and 3 x 2^-9 x 1e8 = 585937.5 exactly: ties go to the even integer.
  Mesh m;
  m.vertices = {{std::ldexp(1.0, -9), 0, 0},     {195312e-8, 0, 0}, {195313e-8, 0, 0},
                {3 * std::ldexp(1.0, -9), 0, 0}, {585937e-8, 0, 0}, {585938e-8, 0, 0}};
  m.faces = {{0, 1, 2}, {3, 4, 5}};
  const Mesh merged = merge_vertices(m);
  EXPECT_EQ(merged.faces[0], (Tri{0, 0, 1}));
  EXPECT_EQ(merged.faces[1], (Tri{2, 3, 2}));
}

TEST(MergeVertices, DecimalsSetTheGrid) {
  // At 7 decimals 1.00000004 and 1.00000006 fall on 1.0000000 and 1.0000001; at 8 they differ.
  Mesh m;
  m.vertices = {{1.0, 0, 0}, {1.00000004, 0, 0}, {1.00000006, 0, 0}, {0, 1, 0}};
  m.faces = {{0, 1, 3}, {1, 2, 3}};
  EXPECT_EQ(merge_vertices(m, 7).vertices.size(), 3u);
  EXPECT_EQ(merge_vertices(m).vertices.size(), 4u);
  EXPECT_EQ(merge_vertices(m, 0).vertices.size(), 2u);
  EXPECT_THROW(merge_vertices(m, 16), ValueError);
  EXPECT_THROW(merge_vertices(m, -1), ValueError);
}

TEST(Edges, UseCountsSidesAndAdjacency) {
  Mesh m = unit_cube();
  m.faces.push_back(m.faces[0]);  // a repeated face doubles the uses of its three edges
  const EdgeUses uses = unique_edges(m);
  EXPECT_EQ(uses.edges.size(), 18u);
  for (std::size_t e = 1; e < uses.edges.size(); ++e) EXPECT_LT(uses.edges[e - 1], uses.edges[e]);
  int over = 0;
  for (std::size_t e = 0; e < uses.edges.size(); ++e) over += uses.counts[e] > 2;
  EXPECT_EQ(over, 3);
  for (std::size_t s = 0; s < uses.side_edge.size(); ++s) {
    const Tri& t = m.faces[s / 3];
    const Edge& e = uses.edges[uses.side_edge[s]];
    const std::int32_t a = t[s % 3], b = t[(s % 3 + 1) % 3];
    EXPECT_EQ(e, (Edge{std::min(a, b), std::max(a, b)}));
  }
  EXPECT_EQ(face_adjacency(unit_cube()).size(), 18u);
  EXPECT_EQ(face_adjacency(m).size(), 15u);
}

TEST(CleanUp, DuplicateAndRepeatedVertexFaces) {
  Mesh m = unit_cube();
  m.faces.push_back({m.faces[4][0], m.faces[4][2], m.faces[4][1]});  // face 4 in the other winding
  m.faces.push_back({0, 0, 1});
  const Mesh unique = remove_duplicate_faces(m);
  EXPECT_EQ(unique.faces.size(), 13u);
  EXPECT_EQ(unique.faces[4], m.faces[4]);
  const Mesh clean = remove_repeated_vertex_faces(unique);
  EXPECT_TRUE(test::same_mesh(clean, unit_cube()));
}

// Faces wound both ways on the same corners go in pairs; faces wound alike keep the first.
TEST(CleanUp, OppositeFacesCancelInPairs) {
  Mesh m = unit_cube();
  const Tri f = m.faces[4];
  const Tri turned = {f[1], f[0], f[2]};
  m.faces.push_back(turned);              // face 4 the other way
  m.faces.push_back({f[1], f[2], f[0]});  // face 4 again, wound alike
  m.faces.push_back({f[2], f[1], f[0]});  // and the other way: all four go
  m.faces.push_back(m.faces[7]);          // face 7 twice, wound alike: the first stays
  const Mesh out = cancel_opposite_faces(m);
  ASSERT_EQ(out.faces.size(), 11u);
  for (const Tri& t : out.faces) EXPECT_NE(t, turned);
  Mesh expected = unit_cube();
  expected.faces.erase(expected.faces.begin() + 4);
  EXPECT_TRUE(test::same_mesh(out, expected));
  EXPECT_TRUE(test::same_mesh(cancel_opposite_faces(unit_cube()), unit_cube()));
}

// A body thinner on average than the given thickness goes; the others and a lone body stay.
TEST(CleanUp, FlatBodiesGo) {
  Mesh m = box_mesh({0, 0, 0}, {10, 10, 10});
  const Mesh sheet = box_mesh({20, 0, 0}, {30, 10, 1e-6});
  append_mesh(m, sheet);
  const Mesh out = drop_flat_bodies(m, 1e-5);
  EXPECT_TRUE(test::same_mesh(out, box_mesh({0, 0, 0}, {10, 10, 10})));
  EXPECT_EQ(drop_flat_bodies(m, 1e-7).faces.size(), 24u);
  EXPECT_EQ(drop_flat_bodies(sheet, 1e-5).faces.size(), 12u);
}

// Cubes that meet only at a corner are one body by their vertices, two parts for a slicer:
// a written file must be one part.
TEST(Edges, OnePartCountsFacesJoinedAcrossEdges) {
  EXPECT_TRUE(one_part(unit_cube()));
  Mesh corner = unit_cube();
  append_mesh(corner, box_mesh({1, 1, 1}, {2, 2, 2}));
  corner = merge_vertices(corner);
  EXPECT_EQ(vertex_components(corner).count, 1);
  EXPECT_TRUE(is_clean_export(mesh_validation(corner)));
  EXPECT_FALSE(one_part(corner));
  EXPECT_FALSE(one_part(two_cubes_sharing_an_edge()));
  EXPECT_FALSE(one_part(Mesh{}));
}

TEST(Edges, FacesNamingMissingVerticesAreRefused) {
  Mesh m = unit_cube();
  m.faces.push_back({0, 1, 8});
  EXPECT_THROW(unique_edges(m), ValueError);
  m.faces.back() = {0, -1, 2};
  EXPECT_THROW(mesh_validation(m), ValueError);
}

TEST(Components, LabelsByLowestNode) {
  const Components c = connected_components(6, {{4, 5}, {1, 3}, {3, 0}});
  EXPECT_EQ(c.count, 3);
  EXPECT_EQ(c.labels, (std::vector<std::int32_t>{0, 0, 1, 0, 2, 2}));
}

TEST(OutwardWound, EachBodyTurnsOutwardFromItsFirstFace) {
  // One box wound inside out, one box with a single face flipped, side by side.
  Mesh inverted = box_mesh({0, 0, 0}, {1, 1, 1});
  for (Tri& t : inverted.faces) std::swap(t[1], t[2]);
  Mesh patched = box_mesh({3, 0, 0}, {5, 2, 2});
  std::swap(patched.faces[5][1], patched.faces[5][2]);
  Mesh both = inverted;
  const auto offset = static_cast<std::int32_t>(both.vertices.size());
  both.vertices.insert(both.vertices.end(), patched.vertices.begin(), patched.vertices.end());
  for (Tri t : patched.faces) both.faces.push_back({t[0] + offset, t[1] + offset, t[2] + offset});

  const Mesh repaired = outward_wound(both);
  const MeshValidation v = mesh_validation(repaired);
  EXPECT_TRUE(v.watertight && v.winding_consistent);
  EXPECT_EQ(v.body_count, 2);
  EXPECT_NEAR(test::signed_volume(repaired), 1.0 + 8.0, 1e-12);
  EXPECT_EQ(repaired.vertices, both.vertices);
}

TEST(OutwardWound, FlipsPropagateThroughFlippedFaces) {
  // Every other face of a box reversed: the repair walks through faces it has just flipped.
  Mesh m = box_mesh({0, 0, 0}, {2, 1, 1});
  for (std::size_t f = 0; f < m.faces.size(); f += 2) std::swap(m.faces[f][1], m.faces[f][2]);
  const Mesh repaired = outward_wound(m);
  const MeshValidation v = mesh_validation(repaired);
  EXPECT_TRUE(v.watertight && v.winding_consistent);
  EXPECT_NEAR(test::signed_volume(repaired), 2.0, 1e-12);
}

}  // namespace
}  // namespace brilled
