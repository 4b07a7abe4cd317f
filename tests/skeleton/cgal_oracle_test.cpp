// Our straight skeleton against CGAL's on random polygons and on glyph outlines.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "skeleton/algorithm.hpp"
#include "skeleton_cases.hpp"
#include "skeleton_checks.hpp"

namespace brilled::skeleton::testing {
namespace {

constexpr int RANDOM_POLYGONS = 500;

std::string check_polygon(const PolygonRings& polygon) {
  try {
    Skeleton ours = compute_skeleton(point_list(polygon.exterior), point_lists(polygon.holes));
    std::string fault = difference_from_cgal(polygon, ours);
    if (fault.empty()) fault = face_faults(polygon, ours);
    return fault;
  } catch (const Error& error) {
    return std::string(error.kind()) + ": " + error.what();
  }
}

TEST(SkeletonAgainstCgal, RandomPolygonsWithAndWithoutHolesAgree) {
  int differing = 0;
  int with_holes = 0;
  for (int index = 0; index < RANDOM_POLYGONS; ++index) {
    const PolygonRings polygon = random_polygon(index);
    if (!polygon.holes.empty()) ++with_holes;
    const std::string fault = check_polygon(polygon);
    if (!fault.empty()) {
      ++differing;
      ADD_FAILURE() << "random polygon " << index << " (" << polygon.exterior.size()
                    << " exterior vertices, " << polygon.holes.size() << " holes): " << fault;
    }
  }
  EXPECT_GT(with_holes, RANDOM_POLYGONS / 3);
  EXPECT_EQ(differing, 0);
}

TEST(SkeletonAgainstCgal, GlyphOutlinesOfTextPlateAgree) {
  const std::string path = std::string(BRILLED_FIXTURES) + "/plate_text.stl";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture missing: " << path;
  const std::vector<PolygonRings> glyphs = glyph_polygons(path);
  ASSERT_EQ(glyphs.size(), 7u);  // B R I L L 4 2
  std::size_t holes = 0;
  for (const PolygonRings& glyph : glyphs) holes += glyph.holes.size();
  EXPECT_EQ(holes, 4u);  // two counters in B, one in R, one in 4
  for (std::size_t g = 0; g < glyphs.size(); ++g) {
    EXPECT_EQ(check_polygon(glyphs[g]), "")
        << "glyph " << g << " with " << glyphs[g].exterior.size() << " exterior vertices";
  }
}

}  // namespace
}  // namespace brilled::skeleton::testing
