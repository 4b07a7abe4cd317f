// The roof kernel's entry on the shapes and glyphs of the fixture plates (made by another CAD
// tool: faceted curves, fan-triangulated tops): strategies, heights and volumes at three
// slopes, every roof checked as written.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "roof_checks.hpp"
#include "roofs/brilled_kernel.hpp"
#include "support/meshes.hpp"
#include "support/top_outlines.hpp"

namespace brilled {
namespace {

using test::expect_sound_roof;
using test::peak;
using test::SLOPES;
using test::tan_deg;
using test::volume_above;

RoofOptions preserving(double base_z, double slope, std::optional<RoofHeightRegion> h = {}) {
  RoofOptions o;
  o.base_z = base_z;
  o.preserve_source_boundary = true;
  o.slope_degrees = slope;
  if (h) o.source_height_regions = {*h};
  return o;
}

std::vector<Geometry> tops(const std::string& file, double z) {
  return test::top_outlines(test::read_stl(test::fixtures_folder() + "/" + file), z);
}

bool missing(const std::string& file) {
  return !std::filesystem::exists(test::fixtures_folder() + "/" + file);
}

TEST(BuildRoofFixtures, ShapesOfThePlate) {
  if (missing("plate_shapes.stl")) GTEST_SKIP() << "fixture folder missing";
  const double base = 3.0;
  // Ring r 5..8 and star (1.2 high) at z 4.2; bar 40 x 1.6 (0.8 high) at z 3.8.
  Geometry ring, star, slotted_l;
  for (const Geometry& g : tops("plate_shapes.stl", 4.2)) {
    if (std::abs(area(g) - 122.325) < 0.01) ring = g;
    if (std::abs(area(g) - 222.0) < 0.01) slotted_l = g;
    if (polygon_rings(g).holes.empty()) star = g;
  }
  const std::vector<Geometry> bars = tops("plate_shapes.stl", 3.8);
  ASSERT_FALSE(ring.is_empty());
  ASSERT_FALSE(star.is_empty());
  ASSERT_FALSE(slotted_l.is_empty());
  ASSERT_EQ(bars.size(), 1u);
  const Geometry bar = bars[0];

  for (double s : SLOPES) {
    SCOPED_TRACE(s);
    const double k = tan_deg(s);
    // Arc facets are 64-gon edges: their slopes differ by up to 0.02 degrees.
    const RoofResult r = build_roof(ring, preserving(base, s));
    EXPECT_EQ(r.stats["method"], "coherent_boundary_roof");
    EXPECT_EQ(r.stats["primitive_fit_rejected"],
              "Insufficient outline agreement; preserved complete boundary roof");
    EXPECT_NEAR(peak(r.roof, base), 1.4982 * k, 1e-4 * k);
    expect_sound_roof(r, ring, base, s, 0.02 * std::numbers::pi / 180.0);

    const RoofResult st = build_roof(star, preserving(base, s));
    EXPECT_EQ(st.stats["method"], "filled_boundary_roof");
    EXPECT_NEAR(peak(st.roof, base), 3.3992 * k, 1e-4 * k);
    EXPECT_NEAR(volume_above(st.roof, base), 119.88 * k, 0.01 * k);
    expect_sound_roof(st, star, base, s);

    // The L with its slot (a hole): a stroke region roofed on its boundary, capped at 1.2.
    const RoofResult l =
        build_roof(slotted_l, preserving(base, s, RoofHeightRegion{slotted_l, 1.2}));
    EXPECT_EQ(l.stats["method"], "coherent_boundary_roof");
    EXPECT_NEAR(peak(l.roof, base), std::min(1.2, 3.0 * k), 1e-6);
    expect_sound_roof(l, slotted_l, base, s);

    // The bar's ridge (0.8 at 45 degrees) meets its 0.8 cap exactly and stays closed.
    const RoofResult b = build_roof(bar, preserving(base, s, RoofHeightRegion{bar, 0.8}));
    expect_sound_roof(b, bar, base, s);
    EXPECT_NEAR(peak(b.roof, base), std::min(0.8, 0.8 * k), 1e-6);
  }
  const double bar_volumes[] = {14.583, 25.259, 36.056};
  for (int i = 0; i < 3; ++i) {
    const RoofResult b = build_roof(bar, preserving(base, SLOPES[i], RoofHeightRegion{bar, 0.8}));
    EXPECT_NEAR(volume_above(b.roof, base), bar_volumes[i], 1e-3) << SLOPES[i];
  }
  const RoofResult capped = build_roof(ring, preserving(base, 45.0, RoofHeightRegion{ring, 1.2}));
  EXPECT_NEAR(volume_above(capped.roof, base), 88.00, 0.01);
  EXPECT_NEAR(peak(capped.roof, base), 1.2, 1e-6);
}

TEST(BuildRoofFixtures, GlyphsOfThePlateText) {
  if (missing("plate_text.stl")) GTEST_SKIP() << "fixture folder missing";
  const std::vector<Geometry> glyphs = tops("plate_text.stl", 3.0);
  ASSERT_EQ(glyphs.size(), 7u);
  // In the order the outlines come: B and 4 are filled regions (holes, no stroke run found),
  // the others stroke regions roofed on the boundary.
  const char* methods[] = {"coherent_boundary_roof", "filled_boundary_roof",
                           "coherent_boundary_roof", "coherent_boundary_roof",
                           "coherent_boundary_roof", "coherent_boundary_roof",
                           "filled_boundary_roof"};
  const double base = 2.0;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    for (double s : SLOPES) {
      SCOPED_TRACE(std::to_string(i) + " at " + std::to_string(s));
      const RoofResult r =
          build_roof(glyphs[i], preserving(base, s, RoofHeightRegion{glyphs[i], 1.0}));
      EXPECT_EQ(r.stats["method"], methods[i]);
      expect_sound_roof(r, glyphs[i], base, s);
      // Steep roofs all reach the original 1.0 and are flat there; shallow ones none.
      if (s == 60.0) {
        EXPECT_NEAR(peak(r.roof, base), 1.0, 1e-6);
      }
      if (s == 30.0) {
        EXPECT_LT(peak(r.roof, base), 1.0 - 1e-3);
      }
    }
  }
}

// The coaster's ring and word (curved sides, fan-triangulated tops) and the thin plate's small
// text: every feature roofed soundly and capped at its original height when steep.
TEST(BuildRoofFixtures, CoasterAndSmallText) {
  struct Plate {
    const char* file;
    double z;
    double base;
    std::size_t features;
  };
  const Plate plates[] = {{"coaster.stl", 3.8, 3.0, 1},
                          {"coaster.stl", 4.0, 3.0, 4},
                          {"thin_plate_small_text.stl", 1.6, 1.2, 11}};
  for (const Plate& p : plates) {
    if (missing(p.file)) GTEST_SKIP() << "fixture folder missing";
    const std::vector<Geometry> features = tops(p.file, p.z);
    ASSERT_EQ(features.size(), p.features) << p.file;
    for (std::size_t i = 0; i < features.size(); ++i) {
      for (double s : {45.0, 60.0}) {
        SCOPED_TRACE(std::string(p.file) + " feature " + std::to_string(i) + " at " +
                     std::to_string(s));
        const double h = p.z - p.base;
        const RoofResult r =
            build_roof(features[i], preserving(p.base, s, RoofHeightRegion{features[i], h}));
        expect_sound_roof(r, features[i], p.base, s, 0.02 * std::numbers::pi / 180.0);
        EXPECT_LE(peak(r.roof, p.base), h + 1e-6);
      }
    }
  }
}

}  // namespace
}  // namespace brilled
