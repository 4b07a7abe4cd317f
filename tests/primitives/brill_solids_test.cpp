// Conversions to solids, line and ring solids, and the tent height field.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/errors.hpp"
#include "primitives/brill_v2.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

// The comparison is exact, so a BASE that lost its last digits fails here instead of slipping
// through a tolerance.
TEST(BasePlane, IsNotRoundedAway) {
  EXPECT_EQ(BASE, 1.867000103);
}

TEST(SolidMesh, AcceptsOnlyClosedSharedMeshes) {
  const Mesh cube = test::box_mesh({0, 0, 0}, {1, 1, 1});
  EXPECT_NEAR(solid_mesh(cube).volume(), 1.0, 1e-12);

  Mesh open = cube;
  // Removing one triangle leaves its three edges with a single face each, which is enough to make
  // the mesh open.
  open.faces.pop_back();
  try {
    solid_mesh(open);
    FAIL() << "an open cube was accepted";
  } catch (const RuntimeError& e) {
    const std::string text = e.what();
    // rfind with position 0 is a prefix test. The next check makes sure the text names an actual
    // failure status instead of NoError.
    EXPECT_EQ(text.rfind("Manifold conversion: ", 0), 0u) << text;
    EXPECT_EQ(text.find("NoError"), std::string::npos) << text;
  }

  Mesh soup;  // every triangle with its own three vertices
  for (const Tri& t : cube.faces) {
    const auto base = static_cast<std::int32_t>(soup.vertices.size());
    for (int k = 0; k < 3; ++k) soup.vertices.push_back(cube.vertices[t[k]]);
    soup.faces.push_back({base, base + 1, base + 2});
  }
  // The soup encloses the same cube, but no two triangles share an index, so topologically each
  // edge is open. solid_mesh has to refuse it and leave the welding of equal positions to its
  // caller.
  EXPECT_THROW(solid_mesh(soup), RuntimeError);
}

TEST(PolySolid, PrismWhateverTheWinding) {
  const Ring ccw{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const Ring cw{{0, 0}, {0, 2}, {2, 2}, {2, 0}};
  for (const Ring& r : {ccw, cw}) {
    const Solid s = poly_solid(polygon(r), 2.0, 5.0);
    // Area 4 times height 3, for both windings.
    EXPECT_NEAR(s.volume(), 12.0, 1e-9);
    EXPECT_EQ(s.bounding_box().min[2], 2.0);
    EXPECT_EQ(s.bounding_box().max[2], 5.0);
    EXPECT_TRUE(test::valid_solid(s.to_mesh()));
  }
  // A hole cut through, given in either winding.
  const Ring hole_ccw{{0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}};
  const Ring hole_cw{{0.5, 0.5}, {0.5, 1.5}, {1.5, 1.5}, {1.5, 0.5}};
  for (const Ring& h : {hole_ccw, hole_cw}) {
    const Solid s = poly_solid(polygon(ccw, {h}), 0.0, 1.0);
    // Area 4 - 1 at height 1; a hole running the same way as the shell must still be subtracted.
    EXPECT_NEAR(s.volume(), 3.0, 1e-9);
    const Mesh m = s.to_mesh();
    const MeshValidation v = mesh_validation(m);
    EXPECT_TRUE(v.watertight && v.winding_consistent);
    // Genus 1: V - E + F = 0.
    const auto edges = static_cast<long>(unique_edges(m).edges.size());
    EXPECT_EQ(static_cast<long>(m.vertices.size()) - edges + static_cast<long>(m.faces.size()), 0);
  }
}

TEST(PolySolid, RefusesInputOutsideItsContract) {
  const Geometry square = polygon(Ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  EXPECT_THROW(poly_solid(empty_polygon(), 0.0, 1.0), ValueError);
  // Equal heights are refused just like reversed ones, and a multipolygon is refused even when it
  // holds a single part.
  EXPECT_THROW(poly_solid(square, 1.0, 1.0), ValueError);
  EXPECT_THROW(poly_solid(square, 2.0, 1.0), ValueError);
  EXPECT_THROW(poly_solid(multi_polygon(std::vector<Geometry>{square}), 0.0, 1.0), ValueError);
}

TEST(LineSolid, VolumesAndFootprints) {
  struct Case {
    bool hip_start, hip_end;
    double volume, min_x, max_x;
  };
  // Volumes are skirt + tent + hips for width 1 and half width h = 0.5. With two hips the
  // footprint is 3 x 1, so the skirt is 3 * 0.05 = 0.15; the tent is h^2 * 2 = 0.5; each hip adds
  // 2h^3/3 = 1/12. A square end adds neither hip nor footprint, so the box stops at the end point.
  const Case cases[] = {{true, true, 0.15 + 0.5 + 1.0 / 6.0, -0.5, 2.5},
                        {false, false, 0.1 + 0.5, 0.0, 2.0},
                        {true, false, 0.125 + 0.5 + 1.0 / 12.0, -0.5, 2.0}};
  for (const Case& c : cases) {
    const Solid s = line_solid({0, 0}, {2, 0}, 1.0, c.hip_start, c.hip_end);
    const Box3 box = s.bounding_box();
    EXPECT_NEAR(s.volume(), c.volume, 1e-9) << c.hip_start << c.hip_end;
    EXPECT_NEAR(box.min[0], c.min_x, 1e-12);
    EXPECT_NEAR(box.max[0], c.max_x, 1e-12);
    EXPECT_NEAR(box.min[1], -0.5, 1e-12);
    EXPECT_NEAR(box.max[2], BASE + 0.5, 1e-12);
    EXPECT_NEAR(box.min[2], BASE - 0.05, 1e-12);
    EXPECT_TRUE(test::valid_solid(s.to_mesh()));
  }
  // The length limit itself still counts as a line: 1e-7 gives a solid, anything shorter an empty
  // one.
  EXPECT_TRUE(line_solid({0, 0}, {0.99e-7, 0}, 1.0).is_empty());
  EXPECT_FALSE(line_solid({0, 0}, {1e-7, 0}, 1.0).is_empty());
}

TEST(RingSolid, StepsClosedAndRidge) {
  // With steps of 0.14 along the circle the three radii need 44.9, 134.6 and 96.04 steps. The
  // results fit rounding up, with 96 as the least count.
  EXPECT_EQ(ring_steps(1.0), 96);
  EXPECT_EQ(ring_steps(3.0), 135);
  EXPECT_EQ(ring_steps(2.14), 97);
  const Solid s = ring_solid({1, -2}, 1.0, 0.5);
  const Mesh m = s.to_mesh();
  EXPECT_TRUE(test::valid_solid(m));
  const auto edges = static_cast<long>(unique_edges(m).edges.size());
  // V - E + F = 0 again: a ring has one hole through it.
  EXPECT_EQ(static_cast<long>(m.vertices.size()) - edges + static_cast<long>(m.faces.size()), 0);
  EXPECT_NEAR(s.bounding_box().max[2], BASE + 0.25, 1e-12);
  EXPECT_NEAR(s.bounding_box().min[2], BASE - 0.05, 1e-12);
  EXPECT_NEAR(s.bounding_box().max[0], 1 + 1.25, 1e-9);
  // Pappus: section area (0.0625 tent + 0.025 skirt) at its centroid radius 1, times the share
  // of a circle that the 96-gon covers.
  const double facets = 96 * std::sin(2 * std::numbers::pi / 96) / (2 * std::numbers::pi);
  const double exact = 2 * std::numbers::pi * 1.0 * (0.0625 + 0.025) * facets;
  EXPECT_NEAR(s.volume(), exact, exact * 1e-5);
}

TEST(RoofHeight, LineAndCircleTents) {
  const PrimitiveRecord line = line_record({0, 0}, {2, 0}, 1.0, 2.0, {0, 2}, {1, 0});
  // Height is half the width minus the larger of the sideways distance and the overrun past an
  // end, cut off at 0. At (-0.1, 0.45) that is 0.5 - max(0.1, 0.45) = 0.05; a straight-line
  // distance would give 0.039.
  const std::vector<Point2> pts{{1, 0}, {1, 0.2}, {2.3, 0}, {-0.1, 0.45}, {0, 0}, {2, 0.5}, {3, 0}};
  const std::vector<double> want{0.5, 0.3, 0.2, 0.05, 0.5, 0.0, 0.0};
  const std::vector<double> got = roof_height(line, pts);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;

  const PrimitiveRecord ring = circle_record({0, 0}, 1.0, 0.5);
  // Half width 0.25 minus the distance from the circle: 0.25 - 0.1 = 0.15 at radius 1.1. The
  // centre would come out negative and is held at 0.
  const std::vector<double> r =
      roof_height(ring, std::vector<Point2>{{1, 0}, {1.1, 0}, {0.75, 0}, {0, 0}});
  EXPECT_NEAR(r[0], 0.25, 1e-12);
  EXPECT_NEAR(r[1], 0.15, 1e-12);
  EXPECT_NEAR(r[2], 0.0, 1e-12);
  EXPECT_NEAR(r[3], 0.0, 1e-12);

  EXPECT_TRUE(roof_height(line, std::vector<Point2>{}).empty());
  // The support interval still says 0 to 2 after the end moves, so 0.5 - 0.3 = 0.2 at x = 1.3
  // shows that the height follows the end points.
  PrimitiveRecord moved = line;
  moved.end = {1, 0};
  EXPECT_NEAR(roof_height(moved, std::vector<Point2>{{1.3, 0}})[0], 0.2, 1e-12);
}

}  // namespace
}  // namespace brilled
