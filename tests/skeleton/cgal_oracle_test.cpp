// Our straight skeleton against CGAL's on random polygons and on glyph outlines.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "skeleton/algorithm.hpp"
#include "skeleton_cases.hpp"
#include "skeleton_checks.hpp"
#include "skeleton_corpus.hpp"

namespace brilled::skeleton::testing {
namespace {

// Passed to random_polygon as the indices 0 to 499, so a reported index can be run again alone. It
// also sets the floor for outlines with holes: 500 / 3 is 166 in integers, so at least 167 are
// needed.
constexpr int RANDOM_POLYGONS = 500;

// Returns an empty string for agreement, else the text of one fault. The CGAL comparison goes
// first and the face check runs when it found nothing. An Error becomes "kind: message", so the
// calling loops go on to the next polygon.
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
      // A non-fatal failure, so one run lists the differing indices instead of stopping at the
      // first.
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

// One family of outlines of the kind extraction produces, checked against CGAL with the node
// tolerance taken relative to each outline's size.
struct CorpusFamily {
  std::string name;
  // Held as a function so that the outlines are built inside the running test, after its fixture
  // check, and not while the suite is being registered.
  std::function<std::vector<NamedPolygon>()> make;
  // Share of the family that must agree; the others must raise.
  double agreeing_share = 1.0;
  // When true, a missing fixtures folder skips the family before make is called.
  bool needs_fixtures = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CorpusFamily. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const CorpusFamily& family, std::ostream* out) {
  *out << family.name;
}

std::vector<NamedPolygon> fixture_faces() {
  std::vector<NamedPolygon> out;
  for (const char* name : {"plate_text", "plate_shapes", "coaster", "thin_plate_small_text"}) {
    const std::string path = std::string(BRILLED_FIXTURES) + "/" + name + ".stl";
    for (NamedPolygon& face : stl_top_faces(path, name)) out.push_back(std::move(face));
  }
  return out;
}

// Fixes the argument of bitmap_letter_plate, because make takes none.
std::vector<NamedPolygon> letter_plates() {
  std::vector<NamedPolygon> out = bitmap_letter_plate(50);
  return out;
}

class SkeletonCorpusAgainstCgal : public ::testing::TestWithParam<CorpusFamily> {};

// Sorts the valid outlines into agreeing, raised and silent, which together add up to checked. A
// silent difference fails the test at once; an Error is merely counted here and weighs on the
// agreeing share at the end.
TEST_P(SkeletonCorpusAgainstCgal, AgreesOrRaises) {
  const CorpusFamily& family = GetParam();
  if (family.needs_fixtures && !std::filesystem::exists(BRILLED_FIXTURES)) {
    GTEST_SKIP() << "fixtures missing: " << BRILLED_FIXTURES;
  }
  const std::vector<NamedPolygon> corpus = family.make();
  int checked = 0, agreeing = 0, same_roof = 0, raised = 0, silent = 0;
  for (const NamedPolygon& item : corpus) {
    if (!is_valid_polygon(item.polygon)) continue;
    ++checked;
    // The tolerance grows with the outline but never drops below the base value: size 30 gives 30
    // times ORACLE_TOLERANCE, size 0.4 gives it unchanged.
    const double tolerance = ORACLE_TOLERANCE * std::max(1.0, outline_size(item.polygon));
    std::string fault;
    try {
      Skeleton ours =
          compute_skeleton(point_list(item.polygon.exterior), point_lists(item.polygon.holes));
      fault = face_faults(item.polygon, ours, tolerance);
      std::string difference;
      // The inner try keeps an Error from the comparison out of the outer handler, which would
      // count it as raised by our own skeleton.
      try {
        difference = difference_from_cgal(item.polygon, ours, tolerance);
      } catch (const Error&) {
        // CGAL itself builds no skeleton of some grid-snapped outlines: nothing to compare.
        --checked;
        continue;
      }
      if (fault.empty() && difference.empty()) {
        ++agreeing;
        continue;
      }
      // Coplanar neighbouring faces (collinear edges after a collapse) may be split another way
      // without changing the roof.
      if (fault.empty()) fault = roof_difference_from_cgal(item.polygon, ours, tolerance);
      // By now fault holds a face fault or, if the faces were in order, a roof difference. Empty
      // means that both checks passed although the node comparison did not.
      if (fault.empty()) {
        ++agreeing;
        ++same_roof;
        continue;
      }
      ++silent;
      ADD_FAILURE() << item.name << " differs from CGAL without an error: " << fault;
    } catch (const Error& error) {
      ++raised;
      std::cout << item.name << " raised " << error.kind() << ": " << error.what() << "\n";
    }
  }
  std::cout << family.name << ": " << agreeing << " of " << checked << " agree (" << same_roof
            << " by their roofs only), " << raised << " raise, " << silent << " differ silently\n";
  // Without this an empty corpus would pass, since 0 >= 1.0 * 0 holds below.
  EXPECT_GT(checked, 0);
  EXPECT_EQ(silent, 0);
  // With a share of 1.0 a single raise fails the family: 39 agreeing of 40 checked is less than
  // 40.
  EXPECT_GE(agreeing, family.agreeing_share * checked);
}

INSTANTIATE_TEST_SUITE_P(Outlines, SkeletonCorpusAgainstCgal,
                         ::testing::Values(CorpusFamily{"regular_polygons", regular_polygons},
                                           CorpusFamily{"rounded_shapes", rounded_shapes},
                                           CorpusFamily{"stroke_shapes", stroke_shapes},
                                           CorpusFamily{"grid_snapped", grid_snapped_polygons},
                                           CorpusFamily{"fixture_faces", fixture_faces, 1.0, true},
                                           CorpusFamily{"letter_plates", letter_plates}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brilled::skeleton::testing
