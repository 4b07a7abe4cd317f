/*
 * Checks how bodies of one mesh that touch or overlap are fused, and what is left alone: bodies
 * apart, open bodies, and a whole model that holds a void. The inputs are boxes and a square
 * frame, so the expected volumes can be worked out by hand. The table test compares the counts
 * and, where something was united, the returned mesh; the second test fixes the face order and the
 * JSON record.
 */
#include "model/bodies.hpp"

#include <gtest/gtest.h>

#include "support/meshes.hpp"

namespace brilled {
namespace {

using test::box_mesh;

Mesh joined(std::vector<Mesh> parts) {
  Mesh out;
  for (const Mesh& part : parts) append_mesh(out, part);
  return out;
}

// Swapping two corners turns each face's normal round, so a closed box placed inside another reads
// as a void in it.
Mesh inside_out(Mesh mesh) {
  for (Tri& t : mesh.faces) std::swap(t[1], t[2]);
  return mesh;
}

// A square frame from z0 to z1: outside [0, w]^2, its opening [a, w - a]^2.
Mesh frame_mesh(double w, double a, double z0, double z1) {
  Mesh m;
  const double outer[4][2] = {{0, 0}, {w, 0}, {w, w}, {0, w}};
  const double inner[4][2] = {{a, a}, {w - a, a}, {w - a, w - a}, {a, w - a}};
  // Vertices 0-3 are the outer bottom corners and 4-7 the inner ones; 8-15 repeat them on top,
  // hence the + 8 in the faces.
  for (const double z : {z0, z1}) {
    for (const auto& p : outer) m.vertices.push_back({p[0], p[1], z});
    for (const auto& p : inner) m.vertices.push_back({p[0], p[1], z});
  }
  // Each side gives two triangles to the bottom, top, outer wall and inner wall, wound so that the
  // normals point out of the material. At i = 3, j wraps to 0 and closes the ring.
  for (std::int32_t i = 0; i < 4; ++i) {
    const std::int32_t j = (i + 1) % 4;
    const std::int32_t o = i, oj = j, n = 4 + i, nj = 4 + j;  // bottom; +8 on top
    m.faces.push_back({o, nj, oj});
    m.faces.push_back({o, n, nj});
    m.faces.push_back({o + 8, oj + 8, nj + 8});
    m.faces.push_back({o + 8, nj + 8, n + 8});
    m.faces.push_back({o, oj, oj + 8});
    m.faces.push_back({o, oj + 8, o + 8});
    m.faces.push_back({n, nj + 8, nj});
    m.faces.push_back({n, n + 8, nj + 8});
  }
  return m;
}

// Face groups joined through edges used twice, counted independently of the code under test.
std::int64_t face_bodies(const Mesh& mesh) {
  std::vector<Edge> links;
  for (const FacePair& p : face_adjacency(mesh)) links.push_back({p.face_a, p.face_b});
  return connected_components(static_cast<std::int32_t>(mesh.faces.size()), links).count;
}

TEST(UnitedBodies, TouchingAndOverlappingBodiesBecomeOneAndTheRestStays) {
  const Mesh plate = box_mesh({0, 0, 0}, {20, 20, 2});
  const Mesh boss = box_mesh({5, 5, 2}, {15, 15, 3});  // on the plate's top face
  const Mesh sunk = box_mesh({5, 5, 1}, {15, 15, 3});  // 1 mm into the plate
  const Mesh apart = box_mesh({30, 0, 0}, {35, 5, 5});
  const Mesh inner = box_mesh({1, 1, 0.5}, {2, 2, 1.5});  // wholly inside the plate
  Mesh open_boss = boss;
  open_boss.faces.pop_back();
  const Mesh one_body = test::plate_with_bosses(20, 20, 2, 10, 1, {{10, 10}});
  // A rim whose outer walls go on from the plate's: the two share the plate's top edges.
  const Mesh rim = frame_mesh(20, 4, 2, 3);
  ASSERT_TRUE(is_valid_solid(mesh_validation(rim)));
  // Merging gives both bodies the same vertices along the plate's top edges, so each of those
  // edges carries four faces: the plate's top and side, the rim's bottom and outer wall.
  const Mesh flush = merge_vertices(joined({plate, rim}), 8);
  ASSERT_GT(mesh_validation(flush).nonmanifold_edges, 0);
  // Shared space counts once: the plate is 800 and the sunk boss 200, of which 100 lies inside the
  // plate, so 900. The rim adds (400 - 144) x 1 = 256, so 1056. Rows with same set skip the volume
  // check.
  const struct {
    const char* name;
    Mesh mesh;
    std::int64_t bodies, united, result_bodies;
    double volume;  // of the result
    bool same;      // nothing united: the given mesh stands
  } cases[] = {
      {"one body", one_body, 1, 0, 1, 900, true},
      {"boss on the plate", joined({plate, boss}), 2, 2, 1, 900, false},
      {"boss sunk into the plate", joined({plate, sunk}), 2, 2, 1, 900, false},
      {"body inside the plate", joined({plate, inner}), 2, 2, 1, 800, false},
      {"apart stays apart", joined({plate, apart}), 2, 0, 2, 925, true},
      {"rim flush with the plate's edges", flush, 2, 2, 1, 1056, false},
      {"united beside one apart", joined({apart, plate, boss}), 3, 2, 2, 1025, false},
      {"open boss: nothing to unite", joined({plate, open_boss}), 2, 0, 2, 0, true},
      {"a void keeps everything", joined({plate, inside_out(inner), boss}), 3, 0, 3, 0, true},
  };
  for (const auto& c : cases) {
    const BodyUnion u = united_bodies(c.mesh, 1e-5);
    EXPECT_EQ(u.bodies, c.bodies) << c.name;
    EXPECT_EQ(u.united, c.united) << c.name;
    EXPECT_EQ(u.changed(), c.united > 0) << c.name;
    EXPECT_EQ(u.result_bodies, c.result_bodies) << c.name;
    // When nothing is united the returned mesh is empty, so a caller must go on with the mesh it
    // passed in.
    if (c.same) {
      EXPECT_TRUE(u.mesh.faces.empty() && u.mesh.vertices.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(face_bodies(u.mesh), c.result_bodies) << c.name;
    const MeshValidation v = mesh_validation(u.mesh);
    EXPECT_TRUE(v.watertight && v.winding_consistent) << c.name;
    EXPECT_NEAR(test::signed_volume(u.mesh), c.volume, 1e-9) << c.name;
  }
}

TEST(UnitedBodies, TheBodiesApartKeepTheirFacesInOrderAndTheRecordCountsEverything) {
  const Mesh apart = box_mesh({30, 0, 0}, {35, 5, 5});
  Mesh open = box_mesh({40, 0, 0}, {41, 1, 1});
  open.faces.pop_back();
  const Mesh model =
      joined({apart, box_mesh({0, 0, 0}, {20, 20, 2}), open, box_mesh({5, 5, 2}, {15, 15, 3})});
  const BodyUnion u = united_bodies(model, 1e-5);
  // The box apart and the open one lead, unchanged; the union follows.
  const Mesh kept = joined({apart, open});
  ASSERT_GT(u.mesh.faces.size(), kept.faces.size());
  for (std::size_t f = 0; f < kept.faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      // Positions are compared, not indices, so the result is free to number its vertices
      // differently.
      EXPECT_EQ(u.mesh.vertices[u.mesh.faces[f][k]], kept.vertices[kept.faces[f][k]]) << f;
    }
  }
  // Two of the four bodies become one, which leaves three; the open body counts in both totals.
  EXPECT_EQ(json_text(to_json(u), JsonStyle::Compact),
            R"({"bodies": 4, "open": 1, "inside_out": 0, "united": 2, "failed": 0, )"
            R"("result_bodies": 3})");
}

}  // namespace
}  // namespace brilled
