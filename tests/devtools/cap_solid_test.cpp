// Stroke solids sloped down to their flat end caps.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devtools/brill_endpoints.hpp"
#include "primitives/brill_primitives.hpp"
#include "stroke_shapes.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

Stroke straight(double length, double width) {
  Stroke s;
  s.points = {{0, 0}, {length, 0}};
  s.radii.assign(4, width / 2);
  return s;
}

// The cap on the edge x = `x` across a stroke of width `w` along x, facing -x or +x.
FlatEndCap cap_at(double x, double w, double inward_x) {
  FlatEndCap c;
  c.edge_start = {x, -w / 2};
  c.edge_end = {x, w / 2};
  c.inward = {inward_x, 0};
  c.end = inward_x < 0 ? -1 : 0;
  c.terminal = {x, 0};
  c.stroke_width = w;
  return c;
}

TEST(CapSolid, SlopesTheRidgeDownToTheEdge) {
  const Solid tent = sweep_solid(straight(10, 1), 0.0);
  ASSERT_NEAR(tent.volume(), 3.0, 1e-6);
  const FlatEndCap end = cap_at(10, 1, -1), start = cap_at(0, 1, 1);
  // Each cap takes the pyramid (w / 2)^3 / 3 off the tent.
  const Solid one = cap_solid(tent, {end}, 0.0);
  EXPECT_NEAR(one.volume(), 3.0 - 1.0 / 24, 1e-6);
  const Solid both = cap_solid(tent, {end, start}, 0.0);
  EXPECT_NEAR(both.volume(), 3.0 - 1.0 / 12, 1e-6);
  const Mesh written = float32_rounded(both.to_mesh());
  EXPECT_TRUE(test::valid_solid(written));
  double ridge_min = 1e9, ridge_max = -1e9;
  for (const Vec3& v : written.vertices) {
    EXPECT_LE(v[2], 0.5 + 1e-7);
    if (v[2] > 0.5 - 1e-7) {
      ridge_min = std::min(ridge_min, v[0]);
      ridge_max = std::max(ridge_max, v[0]);
    }
  }
  EXPECT_NEAR(ridge_min, 0.5, 1e-6);
  EXPECT_NEAR(ridge_max, 9.5, 1e-6);
  // No caps: the solid itself.
  EXPECT_EQ(&cap_solid(tent, {}, 0.0).state(), &tent.state());
}

TEST(CapSolid, CutsOnlyInsideItsBlock) {
  // A slab [-1, 2] x [-0.3, 0.3] x [0, 3] against a cap of width 1 on x = 0 facing +x: the
  // block spans x from -0.2 to 0.8 and z up to 2; inside it, what lies above z = x goes.
  const Solid slab = Solid::from_mesh(test::box_mesh({-1, -0.3, 0}, {2, 0.3, 3}));
  const Solid cut = cap_solid(slab, {cap_at(0, 1, 1)}, 0.0);
  // Removed: over x in [-0.2, 0] all of z in [0, 2]; over x in [0, 0.8] the part z in [x, 2].
  const double removed = 0.6 * (0.2 * 2 + (0.8 * 2 - 0.8 * 0.8 / 2));
  EXPECT_NEAR(cut.volume(), slab.volume() - removed, 1e-9);
  EXPECT_TRUE(test::valid_solid(cut.to_mesh()));
  const Box3 box = cut.bounding_box();
  EXPECT_EQ(box.min[0], -1.0);  // outside the block stays, above the plane or not
  EXPECT_EQ(box.max[2], 3.0);   // above base_z + 2w stays

  // A solid the block does not reach is left as it is.
  const Solid away = Solid::from_mesh(test::box_mesh({3, -0.3, 0}, {4, 0.3, 1}));
  EXPECT_NEAR(cap_solid(away, {cap_at(0, 1, 1)}, 0.0).volume(), away.volume(), 1e-12);
}

TEST(CapSolid, CapsApplyInOrder) {
  // The second cap works on what the first left: caps on the two sides of a thin slab, each
  // block over all of it, leave the tent under both planes, z <= 0.1 - |x|.
  const Solid slab = Solid::from_mesh(test::box_mesh({-0.1, -0.3, 0}, {0.1, 0.3, 0.5}));
  const FlatEndCap left = cap_at(-0.1, 1, 1), right = cap_at(0.1, 1, -1);
  const Solid both = cap_solid(slab, {left, right}, 0.0);
  EXPECT_NEAR(both.volume(), 0.6 * 0.01, 1e-9);
  const Solid first = cap_solid(slab, {left}, 0.0);
  EXPECT_NEAR(first.volume(), 0.6 * 0.2 * 0.2 / 2, 1e-9);  // under z = x + 0.1
  EXPECT_NEAR(cap_solid(first, {right}, 0.0).volume(), both.volume(), 1e-12);
}

TEST(CapSolid, ResolvedBarOnTheBasePlane) {
  std::vector<Stroke> bar = trace_component(test::bar_outline(), 0, 0).strokes;
  const FlatEndResolution resolved = resolve_flat_ends(bar, test::bar_outline());
  ASSERT_EQ(resolved.resolved.size(), 1u);
  const ResolvedStroke& middle = resolved.resolved[0];
  const Solid tent = sweep_solid(*middle.stroke, BASE);
  EXPECT_NEAR(tent.volume(), 1.0368, 1e-6);  // 3 x (0.54^2 + 2 x 0.54 x 0.05)
  const Solid capped = cap_solid(tent, middle.caps, BASE);
  EXPECT_NEAR(capped.volume(), 0.931824, 1e-6);  // two pyramids 0.54^3 / 3 less
  EXPECT_TRUE(test::valid_solid(float32_rounded(capped.to_mesh())));
}

TEST(CapSolid, RefusesAnEdgeWithoutLength) {
  FlatEndCap point = cap_at(0, 1, 1);
  point.edge_end = point.edge_start;
  const Solid tent = sweep_solid(straight(10, 1), 0.0);
  EXPECT_EQ(test::error_text([&] { cap_solid(tent, {point}, 0.0); }),
            "ValueError: A flat end cap needs an edge of non-zero length");
}

}  // namespace
}  // namespace brilled
