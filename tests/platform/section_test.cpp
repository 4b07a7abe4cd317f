#include "platform/section.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "platform/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

TEST(Section, BoxRingAndIsland) {
  const Mesh box = test::box_mesh({1, 2, 0}, {4, 6, 3});
  const Polygon cut = section(box, 1.5);
  EXPECT_NEAR(area(cut), 12.0, 1e-9);
  EXPECT_TRUE(equals(cut, polygon(Ring{{1, 2}, {4, 2}, {4, 6}, {1, 6}})));
  EXPECT_THROW(section(box, 3.5), RuntimeError);
  try {
    section(box, -1.0);
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "No cross section at the requested feature elevation");
  }
  // A ring of columns around a hole, with an island standing in the hole.
  std::vector<double> heights(25, 2.0);
  for (int k : {6, 7, 8, 11, 13, 16, 17, 18}) heights[k] = 0.5;  // lower ring around the centre
  const Mesh ring = test::heightfield_solid({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, heights);
  const Polygon at_one = section(ring, 1.0);  // cuts the outer ring and the centre column
  const auto polys = polygon_parts(at_one);
  ASSERT_EQ(polys.size(), 2u);
  EXPECT_NEAR(area(at_one), 16.0 + 1.0, 1e-9);
}

// The cut reads the triangles alone: zero-area fillers and a face wound the wrong way (which a
// solid would refuse) still give the box's rectangle.
TEST(Section, FillersAndWrongWinding) {
  const Mesh box = test::box_mesh({0, 0, 0}, {4, 3, 2});
  Mesh filled = box;
  Mesh flipped = box;
  const std::vector<Vec3> normals = face_normals(box);
  for (std::size_t f = 0; f < box.faces.size(); ++f) {
    if (std::fabs(normals[f][2]) > 0.5) continue;
    // The vertical side of each wall triangle gets a filler; one wall face is turned over.
    for (int k = 0; k < 3; ++k) {
      const Vec3& a = box.vertices[box.faces[f][k]];
      const Vec3& b = box.vertices[box.faces[f][(k + 1) % 3]];
      if (a[0] == b[0] && a[1] == b[1]) {
        filled = test::with_filler(filled, f, k, 0.25);
        break;
      }
    }
    if (f == 4) std::swap(flipped.faces[f][1], flipped.faces[f][2]);
  }
  ASSERT_TRUE(test::valid_solid(filled));
  ASSERT_FALSE(test::valid_solid(flipped));
  const Polygon rectangle = polygon(Ring{{0, 0}, {4, 0}, {4, 3}, {0, 3}});
  for (const auto& [name, mesh] :
       {std::pair{"fillers", filled}, std::pair{"wrong winding", flipped}}) {
    SCOPED_TRACE(name);
    for (double z : {0.5, 1.0, 1.5, 2.0}) {
      const Polygon cut = section(mesh, z);
      EXPECT_TRUE(equals(cut, rectangle)) << "at " << z << ": " << wkt(cut);
    }
  }
}

// A plane that only touches a vertex cuts no segment: the error, not an empty geometry.
TEST(Section, TouchingOnlyAVertexIsNoSection) {
  const Mesh octahedron = {
      {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
      {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {1, 0, 5}, {2, 1, 5}, {3, 2, 5}, {0, 3, 5}}};
  for (double z : {1.0, -1.0, 3.0}) {
    try {
      section(octahedron, z);
      ADD_FAILURE() << "no error at " << z;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.message(), "No cross section at the requested feature elevation");
    }
  }
  EXPECT_NEAR(area(section(octahedron, 0.0)), 2.0, 1e-15);
  EXPECT_NEAR(area(section(octahedron, 0.5)), 0.5, 1e-15);
}

// Nested loops alternate between shells and holes: a tube with a rod standing in it.
TEST(Section, NestedLoopsAlternate) {
  std::vector<double> heights(49, 1.0);
  for (int j = 1; j <= 5; ++j) {
    for (int i = 1; i <= 5; ++i) heights[j * 7 + i] = 0.5;  // the tube's bore, down to 0.5
  }
  heights[3 * 7 + 3] = 1.0;  // the rod in the middle
  const Mesh tube =
      test::heightfield_solid({0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, heights);
  const Polygon cut = section(tube, 0.75);
  const auto parts = polygon_parts(cut);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_NEAR(area(cut), 49.0 - 25.0 + 1.0, 1e-12);
}

}  // namespace
}  // namespace brilled
