// Discovery and construction on the glyph outlines of the plate-with-text fixture.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "primitives/brill_v2.hpp"
#include "support/meshes.hpp"
#include "support/top_outlines.hpp"

namespace brilled {
namespace {

// What two runs over the same glyph are compared on. Solids are reduced to their volumes, in the
// order they were built.
struct GlyphResult {
  DiscoveryStats stats;
  std::vector<PrimitiveRecord> records;
  std::vector<double> volumes;
};

// Takes each outline through discovery and then construction, which needs the candidates discovery
// found. Result i belongs to glyph i, so two runs can be compared by index.
std::vector<GlyphResult> run(const std::vector<Geometry>& glyphs) {
  std::vector<GlyphResult> out;
  for (const Geometry& g : glyphs) {
    const Discovery d = discover(g);
    ConstructedPrimitives p = construct_primitives(g, d.candidates);
    // Only the records are moved out of p; its solids are a separate member and are still read
    // below.
    GlyphResult r{d.stats, std::move(p.records), {}};
    for (const Solid& s : p.solids) {
      EXPECT_TRUE(test::valid_solid(s.to_mesh()));
      r.volumes.push_back(s.volume());
    }
    out.push_back(std::move(r));
  }
  return out;
}

TEST(PlateText, EveryGlyphBuildsAndRunsAreStable) {
  const std::string path = test::fixtures_folder() + "/plate_text.stl";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture missing: " << path;
  std::vector<Geometry> glyphs;
  for (const Geometry& g : test::top_outlines(test::read_stl(path), 3.0))
    glyphs.push_back(test::canonical_outline(g));
  // The count must hold before anything is built, so a wrong split of the outlines stops the test
  // here.
  ASSERT_EQ(glyphs.size(), 7u);  // B R I L L 4 2
  const std::vector<GlyphResult> first = run(glyphs), second = run(glyphs);
  ASSERT_EQ(first.size(), second.size());
  int lines = 0, circles = 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    // Equality is exact, volumes included: a last-digit difference between two runs over the same
    // outlines fails.
    EXPECT_EQ(first[i].stats, second[i].stats) << i;
    EXPECT_EQ(first[i].records, second[i].records) << i;
    EXPECT_EQ(first[i].volumes, second[i].volumes) << i;
    for (const PrimitiveRecord& q : first[i].records) {
      (q.type == PrimitiveType::Line ? lines : circles) += 1;
    }
    std::printf("glyph %zu: circles %d, line groups %d, candidates %d, records %zu, solids %zu\n",
                i, first[i].stats.boundary_circles, first[i].stats.boundary_lines,
                first[i].stats.candidate_count, first[i].records.size(), first[i].volumes.size());
  }
  // The sum runs over all glyphs of the first run, so at least eight lines are needed in total.
  EXPECT_GT(lines, 7);  // every glyph has straight strokes
}

}  // namespace
}  // namespace brilled
