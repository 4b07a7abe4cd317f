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

// `separate` counts what stays apart once united: a void lies inside a body, and an open body is
// together with whatever its box meets.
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
  const Mesh flush = merge_vertices(joined({plate, rim}), 8);
  ASSERT_GT(mesh_validation(flush).nonmanifold_edges, 0);
  // An L of two overlapping bars round a block in its crook: the block's box meets neither
  // bar's, only the L's.
  const Mesh ell = joined({box_mesh({0, 0, 0}, {10, 2, 2}), box_mesh({0, 0, 0}, {2, 10, 2})});
  const Mesh crook = box_mesh({5, 5, 0}, {9, 9, 2});
  // A boss a rounding above the plate's top, as a tilted plate written at few digits leaves its
  // letters: no union joins the two, yet they rest on one another.
  const Mesh hovering = box_mesh({5, 5, 2 + 1e-9}, {15, 15, 3});
  const struct {
    const char* name;
    Mesh mesh;
    std::int64_t bodies, united, result_bodies, separate;
    double volume;  // of the result
    bool same;      // nothing united: the given mesh stands
  } cases[] = {
      {"one body", one_body, 1, 0, 1, 1, 900, true},
      {"boss on the plate", joined({plate, boss}), 2, 2, 1, 1, 900, false},
      {"boss sunk into the plate", joined({plate, sunk}), 2, 2, 1, 1, 900, false},
      {"body inside the plate", joined({plate, inner}), 2, 2, 1, 1, 800, false},
      {"apart stays apart", joined({plate, apart}), 2, 0, 2, 2, 925, true},
      {"rim flush with the plate's edges", flush, 2, 2, 1, 1, 1056, false},
      {"united beside one apart", joined({apart, plate, boss}), 3, 2, 2, 2, 1025, false},
      {"block in the crook of an L", joined({ell, crook}), 3, 2, 2, 2, 104, false},
      {"boss a rounding above the plate", joined({plate, hovering}), 2, 2, 2, 1,
       800 + 100 * (1 - 1e-9), false},
      {"open boss: nothing to unite", joined({plate, open_boss}), 2, 0, 2, 1, 0, true},
      {"open boss apart", joined({plate, apart, open_boss}), 3, 0, 3, 2, 0, true},
      {"a void keeps everything", joined({plate, inside_out(inner), boss}), 3, 0, 3, 1, 0, true},
      {"a void beside a body apart", joined({plate, inside_out(inner), apart}), 3, 0, 3, 2, 0,
       true},
  };
  for (const auto& c : cases) {
    const BodyUnion u = united_bodies(c.mesh, 1e-5);
    EXPECT_EQ(u.bodies, c.bodies) << c.name;
    EXPECT_EQ(u.united, c.united) << c.name;
    EXPECT_EQ(u.changed(), c.united > 0) << c.name;
    EXPECT_EQ(u.result_bodies, c.result_bodies) << c.name;
    EXPECT_EQ(u.separate, c.separate) << c.name;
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

// The mesh with its vertices numbered in order of first use, as an STL file is read.
Mesh by_first_use(const Mesh& mesh) {
  Mesh out;
  std::vector<std::int32_t> number(mesh.vertices.size(), -1);
  for (Tri t : mesh.faces) {
    for (std::int32_t& i : t) {
      if (number[i] < 0) {
        number[i] = static_cast<std::int32_t>(out.vertices.size());
        out.vertices.push_back(mesh.vertices[i]);
      }
      i = number[i];
    }
    out.faces.push_back(t);
  }
  return out;
}

// The mesh with the faces at `picked` wound the other way, the first corner kept.
Mesh turned(Mesh mesh, const std::vector<std::size_t>& picked) {
  for (std::size_t f : picked) std::swap(mesh.faces[f][1], mesh.faces[f][2]);
  return mesh;
}

// Faces wound against their neighbours are turned back, as most of their shell's faces run;
// closed shells outward by their signed volume, but a shell inside another (a void wound
// inward, a body wound outward) only when its container was turned whole; the faces come back
// exactly as the rightly wound model has them, in an STL's numbering too.
TEST(RepairedWinding, TurnsFacesAgainstTheirNeighboursAndShellsInsideOut) {
  const Mesh box = box_mesh({0, 0, 0}, {20, 20, 2});
  const Mesh cavity = box_mesh({5, 5, 0.5}, {15, 15, 1.5});
  const Mesh core = box_mesh({8, 8, 0.8}, {12, 12, 1.2});
  Mesh open = box;
  open.faces.pop_back();
  const Mesh stl = by_first_use(box);
  // Its box lies within the frame's and its first corner in the frame's side.
  const Mesh frame = frame_mesh(20, 4, 0, 2);
  const Mesh half_in = box_mesh({2, 8, 0.5}, {6, 12, 1.5});
  const Mesh hollow = joined({box, inside_out(cavity)});
  const struct {
    const char* name;
    Mesh given;
    Mesh right;  // what the repair must give
    std::int64_t turned;
  } cases[] = {
      {"wound right", box, box, 0},
      {"one face turned", turned(box, {3}), box, 1},
      {"inside out", inside_out(box), box, 12},
      {"STL numbering, one face turned", by_first_use(turned(stl, {0})), stl, 1},
      {"STL numbering, inside out", by_first_use(inside_out(stl)), stl, 12},
      {"void wound inward", hollow, hollow, 0},
      {"void with a face turned", joined({box, turned(inside_out(cavity), {2})}), hollow, 1},
      {"body inside another, wound outward", joined({box, cavity}), joined({box, cavity}), 0},
      {"hollow body inside out", joined({inside_out(box), cavity}), hollow, 24},
      {"solid inside the void", joined({box, inside_out(cavity), core}),
       joined({box, inside_out(cavity), core}), 0},
      {"solid inside the void, all turned", joined({inside_out(box), cavity, inside_out(core)}),
       joined({box, inside_out(cavity), core}), 36},
      {"a box half in the side of a frame, no void", joined({frame, half_in}),
       joined({frame, half_in}), 0},
      {"open shell, one face against the rest", turned(open, {4}), open, 1},
      {"open shell, most faces turned", turned(open, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
       turned(open, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WindingRepair r = repaired_winding(c.given);
    EXPECT_EQ(r.turned_faces, c.turned);
    EXPECT_EQ(r.changed(), c.turned > 0);
    EXPECT_TRUE(test::same_mesh(r.changed() ? r.mesh : c.given, c.right));
  }
}

}  // namespace
}  // namespace brilled
