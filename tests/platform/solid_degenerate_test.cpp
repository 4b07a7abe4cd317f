// Degenerate faces in and out of the solid facade: zero-area inputs collapse, planes a hair
// from vertices cut at them, and the fallback over Nef polyhedra stays within its budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "platform/solid.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

// A 10 x 6 x 2 plate whose top is cut into four cells (so it has inner edges) and a 1 high
// boss on it.
Mesh plate() {
  return test::heightfield_solid({0, 2, 5, 8, 10}, {0, 3, 6}, {2, 2, 3, 2, 2, 2, 2, 2});
}

// Every face side along which both ends lie at `z` and that runs along x or y gets a filler.
Mesh with_top_fillers(const Mesh& mesh, double z, double at) {
  Mesh out = mesh;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const Vec3& a = out.vertices[out.faces[f][k]];
      const Vec3& b = out.vertices[out.faces[f][(k + 1) % 3]];
      if (a[2] == z && b[2] == z && (a[0] == b[0] || a[1] == b[1])) {
        out = test::with_filler(out, f, k, at);
        break;
      }
    }
  }
  return out;
}

void expect_sound(const Solid& solid, double volume, const std::string& name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(solid.status(), SolidStatus::NoError);
  EXPECT_TRUE(test::valid_solid(solid.to_mesh()));
  EXPECT_EQ(solid.validity().degenerate_faces, 0);
  EXPECT_NEAR(solid.volume(), volume, 1e-12 * volume);
}

// Fillers at T-junctions and repeated points on the plate's top: the solid accepts them,
// trims at its top and unites with prisms exactly as its clean twin does.
TEST(SolidDegenerate, ZeroAreaInputsCollapse) {
  const Mesh clean = plate();
  const double volume = 10 * 6 * 2 + 3 * 3 * 1;
  struct Case {
    const char* name;
    Mesh mesh;
  };
  const std::vector<Case> cases = {
      {"fillers at T-junctions", with_top_fillers(clean, 2.0, 0.5)},
      {"fillers twice on one side", with_top_fillers(with_top_fillers(clean, 2.0, 0.5), 2.0, 0.25)},
      {"repeated points", with_top_fillers(clean, 2.0, 0.0)},
      {"fillers on the boss top", with_top_fillers(clean, 3.0, 0.5)},
  };
  const Solid letters =
      Solid::extrude(PolygonRings{{{1, 1}, {4, 1}, {4, 2}, {1, 2}}, {}}, 1.9, 2.7) +
      Solid::extrude(PolygonRings{{{6, 4}, {9, 4}, {9, 5}, {6, 5}}, {}}, 1.9, 2.4);
  const double added = 3 * 1 * 0.7 + 3 * 1 * 0.4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test::valid_solid(c.mesh));
    ASSERT_GT(solid_validity(c.mesh).degenerate_faces, 0);
    const Solid solid = Solid::from_mesh(c.mesh);
    expect_sound(solid, volume, "as read");
    const Solid below = solid.trim_by_plane({0, 0, -1}, -2.0);
    expect_sound(below, 10 * 6 * 2, "trimmed at the top");
    expect_sound(below + letters, 10 * 6 * 2 + added, "united with prisms");
    expect_sound(solid + letters, volume + added, "whole, united with prisms");
    EXPECT_EQ((below + letters).boolean_paths().fallbacks, 0u);
  }
}

// A plane within the solid's tolerance of a vertex plane cuts at that plane: no sliver of the
// boss is left, whichever side of the plane is kept; farther planes cut where they are.
TEST(SolidDegenerate, TrimsSnapToVertexPlanes) {
  const Solid solid = Solid::from_mesh(plate());
  ASSERT_GT(solid.tolerance(), 1e-12);
  struct Case {
    double offset;
    double top;  // highest z of what is kept below the plane
  };
  const std::vector<Case> cases = {
      {2.0, 2.0},         {2.0 + 2e-15, 2.0},       {2.0 - 2e-15, 2.0},
      {2.0 + 4e-12, 2.0}, {2.0 + 1e-9, 2.0 + 1e-9}, {3.0 - 1e-14, 3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const Solid below = solid.trim_by_plane({0, 0, -1}, -c.offset);
    const Solid above = solid.trim_by_plane({0, 0, 1}, c.offset);
    EXPECT_EQ(below.bounding_box().max[2], c.top);
    EXPECT_EQ(below.validity().degenerate_faces, 0);
    EXPECT_EQ(above.validity().degenerate_faces, 0);
    EXPECT_NEAR(below.volume() + above.volume(), solid.volume(), 1e-12 * solid.volume());
    if (!above.is_empty()) {
      EXPECT_EQ(above.bounding_box().min[2], c.top);
    }
    // The slice at the same height has the plate's whole outline (the cut just above the top
    // faces still holds the boss only when the plane is above 2).
    EXPECT_EQ(solid.slice(c.offset).empty(), c.top >= 3.0);
  }
}

// Inputs a hair (1e-17) apart: solids are kept in doubles, so the hair rounds away. Boxes
// then share a face, which corefinement forms at once, or only an edge, which the fallback
// splits into two bodies.
TEST(SolidDegenerate, HairlineOverlapsOfExactInputs) {
  const auto box = [](double x0, double y0, double x1, double y1) {
    return Solid::extrude(PolygonRings{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {}}, 0.0, 1.0);
  };
  const double e = 1e-17;
  const Solid a = box(0, 0, 1, 1);
  struct Case {
    const char* name;
    Solid result;
    double volume;
    int bodies;
    std::size_t fallbacks;
  };
  const std::vector<Case> cases = {
      {"union over a column", a + box(1, 1, 2, 2).translate({-e, -e, 0}), 2.0, 2, 1},
      {"union over a face", a + box(1, 0, 2, 1).translate({-e, 0, 0}), 2.0, 1, 0},
      {"difference leaving a face", a - box(1, -1, 3, 2).translate({-e, 0, 0}), 1.0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SolidValidity v = c.result.validity();
    EXPECT_TRUE(v.ok());
    EXPECT_EQ(v.bodies, c.bodies);
    EXPECT_NEAR(c.result.volume(), c.volume, 1e-12);
    EXPECT_EQ(c.result.boolean_paths().retries, 0u);
    EXPECT_EQ(c.result.boolean_paths().fallbacks, c.fallbacks);
  }
  const Solid sliver = a ^ box(1, 0, 2, 1).translate({-e, 0, 0});
  EXPECT_TRUE(sliver.is_empty());
}

// Unions that corefinement cannot represent (an edge shared by four faces) go to the fallback,
// which selects the faces of a corefinement itself: closed and split along the shared edge,
// with no budget on the triangles it takes.
TEST(SolidDegenerate, FallbackAlongASharedEdge) {
  // A unit-high square prism whose sides carry `points` points each: many faces, one shape.
  const auto block = [](double x0, double y0, double x1, double y1, int points) {
    Ring ring;
    for (int side = 0; side < 4; ++side) {
      for (int i = 0; i < points; ++i) {
        const double t = static_cast<double>(i) / points;
        const double xs[4] = {x0 + t * (x1 - x0), x1, x1 - t * (x1 - x0), x0};
        const double ys[4] = {y0, y0 + t * (y1 - y0), y1, y1 - t * (y1 - y0)};
        ring.push_back({xs[side], ys[side]});
      }
    }
    return Solid::extrude(PolygonRings{ring, {}}, 0.0, 1.0);
  };
  for (const int points : {2, 200}) {
    SCOPED_TRACE(points);
    const Solid pair = block(0, 0, 1, 1, points) + block(1, 1, 2, 2, points);
    EXPECT_EQ(pair.boolean_paths().fallbacks, 1u);
    const SolidValidity v = pair.validity();
    EXPECT_TRUE(v.ok());
    EXPECT_EQ(v.bodies, 2);
    EXPECT_NEAR(pair.volume(), 2.0, 1e-12);
  }
  // Apart from that, corefinement does the work.
  const Solid plain = block(0, 0, 1, 1, 2) + block(0.5, 0.5, 1.5, 1.5, 2);
  EXPECT_EQ(plain.boolean_paths().fallbacks, 0u);
  EXPECT_EQ(plain.boolean_paths().corefinements, 1u);
}

}  // namespace
}  // namespace brilled
