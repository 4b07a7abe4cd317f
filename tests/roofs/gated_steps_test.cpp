// The roof kernel skips a speculative step only when a cheap test shows that the step cannot
// change the roof: on the outlines of every shared fixture (as the driver hands them over) and
// on random outlines, gated and ungated runs give the same roof and the same stats; and the
// shadow test itself says "inside" only when the shadow is inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>

#include "conversion/build_general_v7.hpp"
#include "model/model_files.hpp"
#include "platform/errors.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/brilled_kernel.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

// Both runs of one outline; a failure of the kernel must be the same failure in both.
void expect_same_roofs(const Polygon& poly, RoofOptions o, const std::string& name) {
  std::string failures[2];
  std::optional<RoofResult> built[2];
  for (int gated = 0; gated < 2; ++gated) {
    o.gated_steps = gated == 1;
    try {
      built[gated] = build_roof(poly, o);
    } catch (const Error& e) {
      failures[gated] = e.what();
    }
  }
  ASSERT_EQ(failures[0], failures[1]) << name;
  if (!built[0]) return;
  EXPECT_TRUE(test::same_mesh(built[0]->roof.to_mesh(), built[1]->roof.to_mesh())) << name;
  EXPECT_EQ(json_text(built[0]->stats), json_text(built[1]->stats)) << name;
}

class GatedFixtureRoofs : public ::testing::TestWithParam<std::string> {};

TEST_P(GatedFixtureRoofs, AreTheUngatedRoofs) {
  const fs::path source = fs::path(test::fixtures_folder()) / GetParam();
  if (!fs::exists(source)) GTEST_SKIP() << "fixture missing: " << source;
  const SourceAnalysis x = extract(load(source).mesh);
  RoofOptions o;
  o.base_z = x.base_z;
  o.preserve_source_boundary = true;
  for (const HeightRegion& r : x.source_height_regions)
    o.source_height_regions.push_back({r.region, r.height});
  // At most 12 features of a plate, spread over it.
  const std::size_t every = std::max<std::size_t>(1, x.polygons.size() / 12);
  for (std::size_t i = 0; i < x.polygons.size(); i += every)
    for (const Polygon& part : polygon_parts(x.polygons[i]))
      expect_same_roofs(part, o, GetParam() + " feature " + std::to_string(i));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GatedFixtureRoofs,
                         ::testing::Values("plate_text.stl", "plate_shapes.stl", "coaster.stl",
                                           "thin_plate_small_text.stl", "sign_serif.stl"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Random stars (some with a hole) and unions of random bars, kept and cleaned boundaries.
TEST(GatedRandomRoofs, AreTheUngatedRoofs) {
  std::mt19937 random(20261227);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 0; k < 10; ++k) {
    Polygon poly;
    if (k % 2 == 0) {
      Ring ring;
      const int corners = 5 + k;
      for (int c = 0; c < corners; ++c) {
        const double t = 2.0 * std::numbers::pi * c / corners;
        const double r = (c % 2 ? 2.0 : 4.0) * (0.8 + 0.4 * unit(random));
        ring.push_back({10.0 + r * std::cos(t), 5.0 + r * std::sin(t)});
      }
      std::vector<Ring> holes;
      if (k % 4 == 0) holes.push_back(Ring{{9.6, 4.6}, {10.4, 4.6}, {10.4, 5.4}, {9.6, 5.4}});
      poly = polygon(ring, holes);
    } else {
      std::vector<Geometry> bars;
      for (int b = 0; b < 3; ++b) {
        const double x = 10.0 * unit(random), y = 10.0 * unit(random), w = 0.6 + unit(random);
        bars.push_back(
            polygon(Ring{{x, y}, {x + 6.0, y + 1.0}, {x + 6.0, y + 1.0 + w}, {x, y + w}}));
      }
      const std::vector<Geometry> parts = polygon_parts(unary_union(bars));
      poly =
          *std::max_element(parts.begin(), parts.end(),
                            [](const Geometry& a, const Geometry& b) { return area(a) < area(b); });
    }
    for (const bool keep : {true, false}) {
      RoofOptions o;
      o.base_z = 2.0;
      o.preserve_source_boundary = keep;
      o.source_height_regions = {{poly, 1.0 + 0.1 * k}};
      expect_same_roofs(poly, o, "outline " + std::to_string(k) + (keep ? " kept" : " cleaned"));
    }
  }
}

TEST(ShadowWithin, SaysInsideOnlyWhenTheShadowIsInside) {
  const Polygon square = polygon(Ring{{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  const Polygon framed = polygon(Ring{{0, 0}, {4, 0}, {4, 4}, {0, 4}},
                                 {Ring{{1.5, 1.5}, {2.5, 1.5}, {2.5, 2.5}, {1.5, 2.5}}});
  const Polygon notched = polygon(Ring{{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}});
  // A slot from the top whose mouth lies on the block's top edge, away from that edge's middle.
  const Polygon slotted =
      polygon(Ring{{0, 0}, {4, 0}, {4, 4}, {1.1, 4}, {1.1, 2}, {0.9, 2}, {0.9, 4}, {0, 4}});
  const Solid block = poly_solid(square, 1.0, 2.0);
  const std::vector<Vec3> apex = {{0, 0, 1}, {4, 0, 1}, {4, 4, 1}, {0, 4, 1}, {2, 2, 3}};
  struct Row {
    const char* name;
    Solid solid;
    Polygon poly;
    bool inside;
  } rows[] = {
      {"the prism over its own outline", block, square, true},
      {"the frame's prism in the square", poly_solid(framed, 1.0, 2.0), square, true},
      {"a pyramid over its own outline", Solid::hull(apex), square, true},
      {"a block over a hole that its edges go round", block, framed, false},
      {"a block whose edge crosses a notch", block, notched, false},
      {"a block whose edge crosses a slot's mouth", block, slotted, false},
      {"a block a little wider", block.scale({1.0 + 1e-9, 1.0, 1.0}), square, false},
      {"the empty solid", Solid(), framed, true},
  };
  for (const Row& row : rows) EXPECT_EQ(shadow_within(row.solid, row.poly), row.inside) << row.name;
}

}  // namespace
}  // namespace brilled
