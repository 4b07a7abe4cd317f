#include "engine/preview.hpp"

#include <unistd.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "engine/convert_command.hpp"
#include "model/model_files.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

TEST(Preview, FeatureNumbersAsShortRanges) {
  const struct {
    std::vector<int> numbers;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{4}, "4"},
      {{0, 1}, "0, 1"},
      {{6, 5, 4, 3, 2, 1, 0}, "0\u20136"},
      {{0, 2, 3, 4, 9, 11, 12}, "0, 2\u20134, 9, 11, 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_ranges(c.numbers), c.text);
}

std::vector<PolygonRings> square(double x0, double y0, double x1, double y1) {
  return {PolygonRings{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {}}};
}

// A 40 x 20 plate, 2 thick, with a 6 x 6 boss 1 high on each half: the first roofed (drawn
// here as the same boss), the second left as it was.
TEST(Preview, FeaturesLeftAsTheyWereAreOutlinedOnBothSidesAndListedInTheLegend) {
  const std::vector<double> xs = {0, 5, 11, 29, 35, 40}, ys = {0, 7, 13, 20};
  std::vector<double> heights(15, 2.0);
  heights[1 * 5 + 1] = 3.0;
  heights[1 * 5 + 3] = 3.0;
  PreviewInput input;
  input.before = test::heightfield_solid(xs, ys, heights);
  input.after = input.before;
  input.base_z = 2.0;
  input.features = {{0, square(5, 7, 11, 13), Point2{8, 10}, FeatureState::Roofed},
                    {1, square(29, 7, 35, 13), Point2{32, 10}, FeatureState::Kept}};
  input.width = 800;
  const Preview preview = preview_picture(input);

  EXPECT_EQ(preview.image.width, 800);
  ASSERT_EQ(preview.legend.size(), 2u);
  EXPECT_EQ(preview.legend[0].text, "Converted (1): 0");
  EXPECT_EQ(preview.legend[1].text, "Left as it was (1): 1");
  int kept_outlines = 0;
  for (const drawing::Mark& mark : preview.marks) {
    if (mark.kind == drawing::Mark::Kind::Path && mark.closed && !mark.filled &&
        mark.lines.size() == 1 && mark.lines[0].size() == 4) {
      const Point2 corner = mark.lines[0][0];
      for (const PreviewPanel& panel : {preview.before, preview.after}) {
        const Point2 expected = panel.pixel({29, 7});
        if (std::abs(corner.x - expected.x) < 1e-9 && std::abs(corner.y - expected.y) < 1e-9) {
          ++kept_outlines;
        }
      }
    }
  }
  EXPECT_EQ(kept_outlines, 2) << "the kept boss is outlined in both panels";

  // The bosses' tops are not the floor's colour, and the ground outside the plate stays white.
  const auto at = [&](const PreviewPanel& panel, Point2 p) {
    const Point2 q = panel.pixel(p);
    return preview.image.at(static_cast<int>(q.x), static_cast<int>(q.y));
  };
  EXPECT_NE(at(preview.before, {7, 9}), at(preview.before, {2, 2}));
  EXPECT_NE(at(preview.before, {33, 9}), at(preview.before, {2, 2}));
  EXPECT_EQ(preview.image.at(1, 1), (std::array<std::uint8_t, 3>{255, 255, 255}));
}

TEST(Preview, PlateTextDecodesAtTheRequestedWidthWithItsLettersAndSevenFeatures) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  const fs::path dir =
      fs::temp_directory_path() / ("brilled_preview_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path model = fs::path(test::fixtures_folder()) / "plate_text.stl";
  ConvertCommand command;
  command.model = model.string();
  command.output = (dir / "plate_text_converted.stl").string();
  command.preview = (dir / "plate_text.png").string();
  command.preview_width = 1000;
  command.quiet = true;
  std::optional<Preview> drawn;
  ConvertSettings settings;
  settings.drawn = [&](const Preview& p) { drawn = p; };
  ASSERT_EQ(convert_main(command, settings), EXIT_OK);
  ASSERT_TRUE(drawn);

  const drawing::Image png = drawing::load_png(command.preview);
  EXPECT_EQ(png.width, 1000);
  EXPECT_EQ(png.height, drawn->image.height);

  std::set<int> listed;
  for (const LegendRow& row : drawn->legend)
    listed.insert(row.features.begin(), row.features.end());
  EXPECT_EQ(listed, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));

  // Each feature's number sits inside its letter on the result; the same place on the source
  // shows the letter's top, unlike the floor in the plate's corner.
  const PreviewPanel& before = drawn->before;
  const Point2 corner = before.pixel({1.0, 1.0});
  const auto floor = png.at(static_cast<int>(corner.x), static_cast<int>(corner.y));
  EXPECT_NE(floor, (std::array<std::uint8_t, 3>{255, 255, 255}));
  int letters = 0;
  for (const drawing::Mark& mark : drawn->marks) {
    if (mark.kind != drawing::Mark::Kind::Text || mark.text.size() != 1 ||
        !std::isdigit(mark.text[0]))
      continue;
    const double x = mark.at.x - (drawn->after.left - before.left);
    const auto letter = png.at(static_cast<int>(x), static_cast<int>(mark.at.y));
    EXPECT_NE(letter, floor) << "feature " << mark.text;
    ++letters;
  }
  EXPECT_EQ(letters, 7);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brilled
