#include "platform/section.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brilled
