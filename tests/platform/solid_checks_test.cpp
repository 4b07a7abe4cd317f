// The self-intersection test on triangle meshes.

#include <gtest/gtest.h>

#include "platform/errors.hpp"
#include "platform/solid.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

TEST(SelfIntersects, CrossingsNotSharedCorners) {
  const Mesh box = test::box_mesh({0, 0, 0}, {1, 1, 1});
  EXPECT_FALSE(self_intersects(box));

  Mesh overlapping = box;
  append_mesh(overlapping, test::box_mesh({0.5, 0.5, 0.5}, {2, 2, 2}));
  EXPECT_TRUE(self_intersects(overlapping));

  // Boxes touching at a corner: as two vertices at one point, a contact the test reports; as
  // one vertex (not manifold there), the second box's faces at it stand on copies, and the
  // contact counts too.
  const Mesh other = test::box_mesh({1, 1, 1}, {2, 2, 2});
  Mesh apart = box;
  append_mesh(apart, other);
  EXPECT_TRUE(self_intersects(apart));
  Mesh shared = apart;
  for (Tri& t : shared.faces) {
    for (std::int32_t& v : t) {
      if (v == 8) v = 7;  // the second box's low corner is the first's high corner
    }
  }
  EXPECT_TRUE(self_intersects(shared));

  // Faces that share an edge or a corner by index are no crossing.
  const Mesh l_solid = test::prism_mesh({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 0, 1);
  EXPECT_FALSE(self_intersects(l_solid));
}

TEST(SelfIntersects, ZeroAreaFacesAreLeftOut) {
  // A face naming a vertex twice, and a flat face across the box's inside.
  Mesh flat = test::box_mesh({0, 0, 0}, {1, 1, 1});
  flat.faces.push_back({0, 0, 5});
  flat.vertices.push_back({0.5, 0.5, -1});
  flat.vertices.push_back({0.5, 0.5, 2});
  flat.vertices.push_back({0.5, 0.5, 0.5});
  flat.faces.push_back({8, 9, 10});
  EXPECT_FALSE(self_intersects(flat));
}

TEST(SelfIntersects, RefusesBadIndices) {
  Mesh bad = test::box_mesh({0, 0, 0}, {1, 1, 1});
  bad.faces.push_back({0, 1, 8});
  EXPECT_THROW(self_intersects(bad), ValueError);
}

}  // namespace
}  // namespace brilled
