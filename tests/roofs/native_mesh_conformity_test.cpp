#include "roofs/native_mesh_conformity.hpp"

#include <gtest/gtest.h>
#include <algorithm>

#include "support/meshes.hpp"

namespace brilled {
namespace {

using test::box_mesh;
using test::tetra_with_short_side;

// A tetrahedron A B C D whose side A B D is split at M, a point near the edge A B, with the
// sliver (A, B, M) closing it: closed, and flat when M lies on A B.
Mesh tetra_with_sliver(const Vec3& m) {
  Mesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 1}, m};
  enum { A, B, C, D, M };
  mesh.faces = {{A, C, B}, {A, M, D}, {M, B, D}, {B, C, D}, {C, A, D}, {A, B, M}};
  return mesh;
}

// A face (0, 1, 2) whose open edges 0-1 and 1-2 meet finer open chains on fans below them.
Mesh refan_example() {
  Mesh m;
  m.vertices = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {1.5, -2, 0},
                {3, 3, 0}, {1, 0, 0}, {2, 0, 0}, {1.5, 1.5, 0}};
  m.faces = {{0, 1, 2}, {5, 0, 3}, {6, 5, 3}, {1, 6, 3}, {7, 1, 4}, {2, 7, 4}};
  return m;
}

TEST(ConformEdges, RefansFacesAlongTheFinerChain) {
  const Mesh out = conform_edges(refan_example());
  ASSERT_EQ(out.faces.size(), 9u);
  EXPECT_EQ(out.faces[0], (Tri{0, 5, 2}));
  EXPECT_EQ(out.faces[1], (Tri{5, 6, 2}));
  EXPECT_EQ(out.faces[2], (Tri{1, 7, 6}));
  EXPECT_EQ(out.faces[3], (Tri{7, 2, 6}));
  EXPECT_EQ(out.vertices, refan_example().vertices);
  EXPECT_EQ(mesh_validation(refan_example()).boundary_edges, 12);
  EXPECT_EQ(mesh_validation(out).boundary_edges, 5);  // the chains 0-5-6-1 and 1-7-2 paired
}

TEST(ConformEdges, UnchangedWithoutQualifyingSplitPoints) {
  const Mesh cube = box_mesh({0, 0, 0}, {1, 1, 1});
  EXPECT_TRUE(test::same_mesh(conform_edges(cube), cube));
  EXPECT_TRUE(conform_edges(Mesh{}).faces.empty());
  // An edge exactly twice the tolerance long is never split.
  Mesh short_edge;
  short_edge.vertices = {{0, 0, 0}, {2e-7, 0, 0}, {0, 1, 0}, {1e-7, 0, 0}, {1e-7, -1, 0}};
  short_edge.faces = {{0, 1, 2}, {3, 0, 4}};
  EXPECT_TRUE(test::same_mesh(conform_edges(short_edge, 1e-7), short_edge));
}

TEST(ConformEdges, SplitPointLimitsAndOrder) {
  const double tol = 0.0625;
  // Open edge 0-1 of face (0, 1, 2); open vertices of a second face lie around it.
  const auto with = [](std::vector<Vec3> points) {
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 5, 0}};
    m.faces = {{0, 1, 2}};
    for (const Vec3& p : points) m.vertices.push_back(p);
    const auto n = static_cast<std::int32_t>(m.vertices.size());
    m.vertices.push_back({5, -7, 0});
    for (std::int32_t i = 3; i + 1 < n; ++i) m.faces.push_back({i, i + 1, n});
    return m;
  };
  // Foot exactly the tolerance from an end: no split (t = tol / length, strict).
  const Mesh at_end = with({{tol, -0.01, 0}, {tol, -0.02, 0}});
  EXPECT_EQ(conform_edges(at_end, tol).faces.size(), at_end.faces.size());
  // Exactly the tolerance from the line: split.
  const Mesh at_line = with({{0.5, -tol, 0}, {0.5, -1, 0}});
  EXPECT_EQ(conform_edges(at_line, tol).faces.size(), at_line.faces.size() + 1);
  // Equal t: ordered by vertex index, so the fan runs 0, 3, 4, 1 whatever their offsets.
  const Mesh equal_t = with({{0.5, -0.02, 0}, {0.5, -0.01, 0}});
  const Mesh out = conform_edges(equal_t, tol);
  EXPECT_EQ(out.faces[0], (Tri{0, 3, 2}));
  EXPECT_EQ(out.faces[1], (Tri{3, 4, 2}));
  EXPECT_EQ(out.faces[2], (Tri{4, 1, 2}));
}

TEST(ConformEdges, VertexOnTheEdgeButNotOpenIsNoSplitPoint) {
  // A closed cube beside the open face: its corner lies on the open edge's line.
  Mesh m = box_mesh({0.4, -1, -0.5}, {0.6, 0, 0.5});
  const auto base = static_cast<std::int32_t>(m.vertices.size());
  m.vertices.push_back({0, 0, 0});
  m.vertices.push_back({1, 0, 0});
  m.vertices.push_back({0.5, 1, 0});
  m.faces.push_back({base, base + 1, base + 2});
  m.vertices.push_back({0.5, 0, 0});  // unused
  EXPECT_EQ(conform_edges(m).faces.size(), m.faces.size());
}

TEST(RemoveOpenFins, FinsAndWhatIsNoFin) {
  const Mesh cube = box_mesh({0, 0, 0}, {1, 1, 1});
  MeshRepair same = remove_open_fins(cube);
  EXPECT_EQ(same.removed, 0);
  EXPECT_TRUE(test::same_mesh(same.mesh, cube));
  EXPECT_EQ(remove_open_fins(Mesh{}).removed, 0);

  Mesh lone;
  lone.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  lone.faces = {{0, 1, 2}};
  EXPECT_EQ(remove_open_fins(lone).removed, 0);

  // Two triangles hanging from the cube's edge 0-1 (used four times): both removed.
  Mesh fins = cube;
  fins.vertices.push_back({0.5, -1, -1});
  fins.vertices.push_back({0.5, -1, 1});
  fins.faces.push_back({0, 1, 8});
  fins.faces.push_back({1, 0, 9});
  const MeshRepair cut = remove_open_fins(fins);
  EXPECT_EQ(cut.removed, 2);
  EXPECT_TRUE(test::same_mesh(cut.mesh, cube));

  // A flap of two triangles hanging from the edge: neither is a fin.
  Mesh flap = cube;
  flap.vertices.push_back({0.5, -1, 0});
  flap.vertices.push_back({0.5, -2, 0});
  flap.faces.push_back({0, 1, 8});
  flap.faces.push_back({8, 1, 9});
  EXPECT_EQ(remove_open_fins(flap).removed, 0);
}

TEST(RemoveOpenFins, SecondPassTakesWhatTheFirstOpened) {
  // T = (0, 8, 2): edge 0-8 shared with two fins, edge 8-2 open, edge 2-0 a cube edge (then
  // used three times). T is no fin until the first pass has removed the two fins.
  const Mesh cube = box_mesh({0, 0, 0}, {1, 1, 1});
  Mesh m = cube;
  m.vertices.push_back({-1, 0.5, -1});  // 8
  m.vertices.push_back({-2, 0, 0});     // 9
  m.vertices.push_back({-2, 1, -2});    // 10
  m.faces.push_back({0, 8, 2});
  m.faces.push_back({8, 0, 9});
  m.faces.push_back({0, 8, 10});
  const MeshRepair r = remove_open_fins(m);
  EXPECT_EQ(r.removed, 3);
  EXPECT_TRUE(test::same_mesh(r.mesh, cube));
}

TEST(ConformFlatTriangles, SliverRemovedAndItsCrackClosed) {
  const MeshRepair r = conform_flat_triangles(tetra_with_sliver({0.5, 2e-12, 0}), 1e-7);
  EXPECT_EQ(r.removed, 1);  // twice its area is exactly 2e-12: flat
  EXPECT_EQ(r.mesh.faces.size(), 6u);
  EXPECT_TRUE(test::valid_solid(r.mesh));
  EXPECT_NEAR(test::signed_volume(r.mesh), 1.0 / 6.0, 1e-12);

  const Mesh thick = tetra_with_sliver({0.5, 3e-12, 0});
  const MeshRepair none = conform_flat_triangles(thick, 1e-7);
  EXPECT_EQ(none.removed, 0);
  EXPECT_TRUE(test::same_mesh(none.mesh, thick));
}

TEST(ConformFlatTriangles, RejectedWhenNotClosedAfterwards) {
  Mesh holed = tetra_with_sliver({0.5, 0, 0});
  append_mesh(holed, box_mesh({5, 5, 5}, {6, 6, 6}));
  holed.faces.pop_back();  // an unrelated hole
  const MeshRepair r = conform_flat_triangles(holed, 1e-7);
  EXPECT_EQ(r.removed, 0);
  EXPECT_TRUE(test::same_mesh(r.mesh, holed));

  Mesh all_flat;
  all_flat.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  all_flat.faces = {{0, 1, 2}, {2, 1, 0}};
  const MeshRepair f = conform_flat_triangles(all_flat, 1e-7);
  EXPECT_EQ(f.removed, 0);
  EXPECT_TRUE(test::same_mesh(f.mesh, all_flat));
  EXPECT_EQ(conform_flat_triangles(Mesh{}, 1e-7).removed, 0);
}

// The sliver (A, B, M) has area in doubles but M lands on A B when rounded to float32 (the
// spacing at y = 10 is 9.5e-7), as in a written STL.
Mesh tetra_flat_in_float32() {
  Mesh mesh;
  mesh.vertices = {{0, 10, 0}, {100, 10, 0}, {0, 60, 0}, {30, 40, 50}, {50.25, 10.0000001, 0}};
  enum { A, B, C, D, M };
  mesh.faces = {{A, C, B}, {A, M, D}, {M, B, D}, {B, C, D}, {C, A, D}, {A, B, M}};
  return float32_rounded(mesh);
}

TEST(RepairZeroAreaFaces, SliverFlippedIntoItsNeighbourKeepingTheSolid) {
  const Mesh rounded = tetra_flat_in_float32();
  ASSERT_EQ(mesh_validation(rounded).degenerate_faces, 1);
  const MeshRepair r = repair_zero_area_faces(rounded);
  EXPECT_EQ(r.removed, 1);
  const MeshValidation v = mesh_validation(r.mesh);
  EXPECT_TRUE(is_clean_export(v)) << v.degenerate_faces << " degenerate faces";
  EXPECT_EQ(r.mesh.faces.size(), rounded.faces.size());
  EXPECT_EQ(r.mesh.vertices, rounded.vertices);  // nothing moves
  EXPECT_NEAR(test::signed_volume(r.mesh), test::signed_volume(rounded), 1e-9);

  // Written and read back, the repaired mesh still has no flat face.
  EXPECT_EQ(mesh_validation(float32_rounded(r.mesh)).degenerate_faces, 0);
}

TEST(RepairZeroAreaFaces, NothingToFlipOrNoWayToFlip) {
  const Mesh cube = box_mesh({0, 0, 0}, {1, 1, 1});
  const MeshRepair none = repair_zero_area_faces(cube);
  EXPECT_EQ(none.removed, 0);
  EXPECT_TRUE(test::same_mesh(none.mesh, cube));

  // Two flat faces back to back on one line: every flip leaves a flat face, so none is made.
  Mesh pair;
  pair.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  pair.faces = {{0, 2, 1}, {2, 0, 1}};
  // Nor a collapse: it would leave nothing of the solid.
  for (const double limit : {0.0, 10.0}) {
    const MeshRepair stuck = repair_zero_area_faces(pair, limit);
    EXPECT_EQ(stuck.removed, 0);
    EXPECT_TRUE(test::same_mesh(stuck.mesh, pair));
  }
}

// A corner A a little below B on the upright edge B C, with three faces round it: one of them,
// (A, B, C), is flat, and no flip takes it (the flip's new edge B D is there already). Moving B
// onto A would turn over B's upright sliver (B, D, E); A goes onto B instead.
TEST(RepairZeroAreaFaces, CollapsesTheShortSideOntoTheCornerThatFoldsNothing) {
  Mesh mesh;
  const double h = 0.25, e = 0.0625;
  mesh.vertices = {{0, 0, -h}, {0, 0, 0}, {0, 0, 1}, {1, 0, -h / 2}, {2, -e, -h / 2}};
  enum { A, B, C, D, E };
  mesh.faces = {{D, B, A}, {D, A, C}, {A, B, C}, {B, D, E}, {C, B, E}, {D, C, E}};
  ASSERT_EQ(mesh_validation(mesh).degenerate_faces, 1);
  const MeshRepair r = repair_zero_area_faces(mesh, 2.0 * h);
  EXPECT_EQ(r.removed, 1);
  const MeshValidation v = mesh_validation(r.mesh);
  EXPECT_TRUE(is_clean_export(v)) << v.degenerate_faces << " degenerate faces";
  EXPECT_EQ(r.mesh.faces.size(), 4u);
  EXPECT_NE(std::find(r.mesh.vertices.begin(), r.mesh.vertices.end(), mesh.vertices[B]),
            r.mesh.vertices.end());
  EXPECT_EQ(std::find(r.mesh.vertices.begin(), r.mesh.vertices.end(), mesh.vertices[A]),
            r.mesh.vertices.end());
  EXPECT_NEAR(test::signed_volume(r.mesh), test::signed_volume(mesh), 1e-12);
}

// A floor folded onto itself, as a result turned back to its model's tilt and rounded to float32
// can leave it: C lies on A B, so (C, A, B) is flat, and the flap (A, C, D) lies over (A, D, B).
// No flip takes the flat face (its new edge C D is there), and either end of its shortest side
// C B moved onto the other leaves a face twice. A goes onto C instead, and the flap goes with
// the flat face.
TEST(RepairZeroAreaFaces, CollapsesALongerSideWhereTheShortestWouldLeaveAFaceTwice) {
  Mesh mesh;
  mesh.vertices = {{0, 2, 0}, {0, 0, 0}, {0, 0.4, 0}, {1, 1.2, 0}, {-1, 0, 0}, {0, 1, 1}};
  enum { A, B, C, D, L, E };
  mesh.faces = {{C, A, B}, {L, C, B}, {A, C, D}, {A, D, B},
                {C, L, E}, {D, C, E}, {B, D, E}, {L, B, E}};
  const MeshValidation given = mesh_validation(mesh);
  ASSERT_TRUE(given.watertight && given.winding_consistent);
  ASSERT_EQ(given.degenerate_faces, 1);
  const MeshRepair r = repair_zero_area_faces(mesh, 2.0);
  EXPECT_EQ(r.removed, 1);
  const MeshValidation v = mesh_validation(r.mesh);
  EXPECT_TRUE(is_clean_export(v)) << v.degenerate_faces << " degenerate faces";
  EXPECT_EQ(v.body_count, 1);
  EXPECT_EQ(r.mesh.faces.size(), 6u);
  EXPECT_EQ(std::find(r.mesh.vertices.begin(), r.mesh.vertices.end(), mesh.vertices[A]),
            r.mesh.vertices.end());
  // The flap held no volume: the solid is the one under the apex and over the floor L D B.
  EXPECT_NEAR(std::abs(test::signed_volume(r.mesh)), std::abs(test::signed_volume(mesh)), 1e-12);
}

// A cone under a flat diamond whose short side U V (2e-8 long, across the x axis) has a needle
// on each side: (V, M, W) over the axis to the right, (U, M2, W2) under it to the left. V onto U
// turns (V, M, W) over, U onto V turns (U, M2, W2) over: a weld folds a face either way until a
// needle gives its long side to the face across it.
Mesh diamond_with_needles_on_a_short_side() {
  const double d = 1e-8;
  Mesh mesh;
  mesh.vertices = {{0, -d, 0}, {0, d, 0}, {1, 0, 0},  {2, 0, 0}, {-1, 0, 0},
                   {-2, 0, 0}, {0, 3, 0}, {0, -3, 0}, {0, 0, -2}};
  enum { U, V, M, W, M2, W2, T, B, P };
  mesh.faces = {{V, M, W},  {V, W, T},  {U, M, V},   {U, B, M}, {M, B, W},  {U, M2, W2}, {U, W2, B},
                {V, M2, U}, {V, T, M2}, {M2, T, W2}, {T, W, P}, {W2, T, P}, {B, W2, P},  {W, B, P}};
  return mesh;
}

struct SliverCase {
  const char* name;
  Mesh mesh;
  std::int64_t removed;  // welds and flips made
  std::size_t faces;     // left
};

TEST(WithoutSlivers, WeldsShortSidesAndFlipsNeedlesKeepingTheSolid) {
  const SliverCase cases[] = {
      {"short side welded", tetra_with_short_side(1e-7), 1, 4},
      {"short side longer than the distance", tetra_with_short_side(1e-5), 0, 6},
      // (A, B, M) has an area of 5e-14 and sides of half a unit: A B goes to the face across.
      {"needle flipped", tetra_with_sliver({0.5, 1e-13, 0}), 1, 6},
      {"needle flipped so that the weld folds nothing", diamond_with_needles_on_a_short_side(), 1,
       12},
      {"closed box", box_mesh({0, 0, 0}, {1, 1, 1}), 0, 12},
  };
  for (const SliverCase& c : cases) {
    ASSERT_TRUE(test::valid_solid(c.mesh)) << c.name;
    const MeshRepair r = without_slivers(c.mesh, 1e-6);
    EXPECT_EQ(r.removed, c.removed) << c.name;
    EXPECT_EQ(r.mesh.faces.size(), c.faces) << c.name;
    const Mesh kept = remove_unused_vertices(r.mesh);
    EXPECT_TRUE(test::valid_solid(kept)) << c.name;
    EXPECT_NEAR(test::signed_volume(kept), test::signed_volume(c.mesh), 1e-5) << c.name;
    if (c.removed == 0) {
      EXPECT_TRUE(test::same_mesh(r.mesh, c.mesh)) << c.name;
      continue;
    }
    EXPECT_EQ(sliver_faces(kept), 0) << c.name;
    // Every face keeps its side: none is turned over against the solid.
    for (const Vec3& n : face_normals(kept)) EXPECT_GT(vec_norm(n), 0.5) << c.name;
  }
}

}  // namespace
}  // namespace brilled
