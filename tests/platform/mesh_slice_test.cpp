/*
 * Cuts meshes with a horizontal plane and checks what capped_slice_below keeps: the part below,
 * closed by caps at the cut. Test meshes are built from boxes and square frames, some with faces
 * removed, so that volumes and body counts are known beforehand. The parameterised test runs one
 * set of checks over these cases, and separate tests cover an empty result, an opening below the
 * plane and a non-finite height. The last test repeats the checks on model files and is skipped
 * when they cannot be found.
 */
#include "platform/mesh_slice.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "model/model_files.hpp"
#include "platform/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

using test::box_mesh;
using test::signed_volume;
using test::valid_solid;

// A square frame: the square of half side `outer` minus the one of half side `inner`, centred
// at (cx, cy), from z0 to z1; closed and outward wound.
Mesh frame_mesh(double outer, double inner, double z0, double z1, double cx = 0, double cy = 0) {
  // Needs inner < outer and z0 < z1, or the faces wind inward. Vertices are pushed by level, then
  // ring, then corner, the order that the index formula below assumes: the top outer corner 2 is 8
  // + 0 + 2 = 10.
  Mesh m;
  const double o[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const double z : {z0, z1}) {
    for (const double r : {outer, inner}) {
      for (const auto& c : o) m.vertices.push_back({cx + r * c[0], cy + r * c[1], z});
    }
  }
  // Vertex (level, ring, corner) = level * 8 + ring * 4 + corner.
  auto at = [](int level, int ring, int corner) { return level * 8 + ring * 4 + corner % 4; };
  // Each side adds eight triangles, 32 in all. For k = 3 the corner k + 1 wraps to 0 and closes
  // the loop.
  for (int k = 0; k < 4; ++k) {
    // Top and bottom annulus quads.
    m.faces.push_back({at(1, 0, k), at(1, 0, k + 1), at(1, 1, k + 1)});
    m.faces.push_back({at(1, 0, k), at(1, 1, k + 1), at(1, 1, k)});
    m.faces.push_back({at(0, 0, k), at(0, 1, k + 1), at(0, 0, k + 1)});
    m.faces.push_back({at(0, 0, k), at(0, 1, k), at(0, 1, k + 1)});
    // Outer walls face out, inner walls face the hole.
    m.faces.push_back({at(0, 0, k), at(0, 0, k + 1), at(1, 0, k + 1)});
    m.faces.push_back({at(0, 0, k), at(1, 0, k + 1), at(1, 0, k)});
    m.faces.push_back({at(0, 1, k), at(1, 1, k + 1), at(0, 1, k + 1)});
    m.faces.push_back({at(0, 1, k), at(1, 1, k), at(1, 1, k + 1)});
  }
  return m;
}

Mesh without_faces(Mesh mesh, std::vector<std::size_t> drop) {
  // Erasing from the highest index down keeps the remaining indices valid. They must be distinct,
  // since a repeated one would also remove the face that moved into its place.
  std::sort(drop.rbegin(), drop.rend());
  for (const std::size_t f : drop) mesh.faces.erase(mesh.faces.begin() + static_cast<long>(f));
  return mesh;
}

// Looks at every vertex, used by a face or not, so a slice that keeps stray vertices above the cut
// is caught. An empty mesh gives minus infinity.
double highest_z(const Mesh& mesh) {
  double z = -INFINITY;
  for (const Vec3& v : mesh.vertices) z = std::max(z, v[2]);
  return z;
}

// Faces lying in the cut plane all face up.
void expect_caps_face_up(const Mesh& mesh, double z) {
  const std::vector<Vec3> normals = face_normals(mesh);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const Tri& t = mesh.faces[f];
    // Heights are compared exactly, so cap vertices must carry the very z that was asked for. A
    // mesh with no face in the plane passes; missing caps have to be caught by the watertight and
    // volume checks.
    if (mesh.vertices[t[0]][2] == z && mesh.vertices[t[1]][2] == z && mesh.vertices[t[2]][2] == z) {
      EXPECT_GT(normals[f][2], 0.0) << "face " << f;
    }
  }
}

// The volume and body count are those expected of the part below z, not of the whole mesh.
struct SliceCase {
  const char* name;
  Mesh mesh;
  double z;
  double volume;
  std::int64_t bodies;
};

class CappedSlice : public ::testing::TestWithParam<SliceCase> {};

TEST_P(CappedSlice, ClosesTheCutWithUpwardCaps) {
  const SliceCase& c = GetParam();
  const Mesh lower = capped_slice_below(c.mesh, c.z);
  const MeshValidation v = mesh_validation(lower);
  EXPECT_TRUE(v.watertight && v.winding_consistent) << test::valid_solid(lower).message();
  EXPECT_EQ(v.body_count, c.bodies);
  EXPECT_NEAR(signed_volume(lower), c.volume, 1e-12);
  EXPECT_LE(highest_z(lower), c.z);
  expect_caps_face_up(lower, c.z);
}

// The pillar's half side of 1 leaves a gap of 1 to the frame's inner wall, so the two stay
// separate bodies. It rises to z = 2, above the frame's top at 1.
Mesh frame_with_pillar() {
  Mesh m = frame_mesh(3, 2, 0, 1);
  append_mesh(m, box_mesh({-1, -1, 0}, {1, 1, 2}));
  return m;
}

// The expected volumes are base area times height: a 2 x 2 box cut at 0.5 gives 2, and the frame's
// area is 6 x 6 - 4 x 4 = 20. A cut at the very top of the box must keep the whole box. The tray
// lacks two faces, yet its lower part must come out closed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CappedSlice,
    ::testing::Values(SliceCase{"box_mid", box_mesh({0, 0, 0}, {2, 2, 2}), 0.5, 2.0, 1},
                      SliceCase{"box_at_top_face", box_mesh({0, 0, 0}, {2, 2, 2}), 2.0, 8.0, 1},
                      SliceCase{"open_top_tray",
                                without_faces(box_mesh({0, 0, 0}, {2, 2, 2}), {2, 3}), 0.5, 2.0, 1},
                      SliceCase{"frame_keeps_its_hole", frame_mesh(3, 2, 0, 1), 0.25, 20 * 0.25, 1},
                      SliceCase{"pillar_in_a_frame", frame_with_pillar(), 0.5, 20 * 0.5 + 4 * 0.5,
                                2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CappedSliceEdges, PlaneBelowTheMeshGivesNothing) {
  EXPECT_TRUE(capped_slice_below(box_mesh({0, 0, 1}, {2, 2, 2}), 0.5).faces.empty());
}

// Only the cut is capped; a hole already in the mesh below it is not repaired. Its four boundary
// edges are the outline of the removed square.
TEST(CappedSliceEdges, OpenBelowThePlaneStaysOpen) {
  const Mesh bottomless = without_faces(box_mesh({0, 0, 0}, {2, 2, 2}), {0, 1});
  const MeshValidation v = mesh_validation(capped_slice_below(bottomless, 0.5));
  EXPECT_FALSE(v.watertight);
  EXPECT_EQ(v.boundary_edges, 4);
}

TEST(CappedSliceEdges, RefusesANonFiniteHeight) {
  EXPECT_THROW(capped_slice_below(box_mesh({0, 0, 0}, {1, 1, 1}), NAN), ValueError);
}

// A model exported by another CAD tool: fan-triangulated faces and curved sides.
TEST(CappedSliceFixtures, CadExportsSliceIntoClosedPlates) {
  const std::string folder = test::fixtures_folder();
  // Without the model files the test is skipped, not failed.
  if (folder.empty() || !std::filesystem::exists(folder + "/plate_text.stl")) {
    GTEST_SKIP() << "shared fixtures not found";
  }
  for (const char* name : {"plate_text.stl", "plate_shapes.stl"}) {
    const Mesh source = load(folder + "/" + name).mesh;
    const Mesh lower = capped_slice_below(source, 1.0);
    EXPECT_TRUE(valid_solid(lower)) << name;
    expect_caps_face_up(lower, 1.0);
    // The plate is a prism below its floor: volume = cap area x height above its bottom.
    double cap_area = 0.0;
    const std::vector<double> areas = face_areas(lower);
    const std::vector<Vec3> normals = face_normals(lower);
    for (std::size_t f = 0; f < areas.size(); ++f) {
      // The threshold leaves room for rounding in the normals of horizontal faces while excluding
      // walls and faces that point down.
      if (normals[f][2] > 0.999999) cap_area += areas[f];
    }
    const MeshBounds box = bounding_box(lower);
    EXPECT_NEAR(signed_volume(lower), cap_area * (1.0 - box.min[2]), 1e-9 * cap_area) << name;
  }
}

}  // namespace
}  // namespace brilled
