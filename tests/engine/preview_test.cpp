/*
 * Builds small plates as grids of cells with one height per cell, has them drawn as a before and
 * an after picture, and checks the pixels, marks, numbers, legend and notes that come back. Places
 * are given in plate coordinates and taken through a panel's pixel() to find where to look, so the
 * checks hold whatever scale the picture was given. The colour checks compare one spot with
 * another instead of naming shades, except for the white ground. The last test goes through
 * convert_main on a model file instead, and compares the PNG on disk with the Preview handed to a
 * callback during the run.
 */
#include "engine/preview.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "engine/convert_command.hpp"
#include "model/model_files.hpp"
#include "platform/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

// A dash joins only runs of three or more: 2, 3, 4 becomes one range, while 0, 1 and 11, 12 stay
// written out. The input may come in any order, as the descending 6 to 0 shows, and an empty list
// gives an empty text.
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

// One outline without holes, its corners counter-clockwise from (x0, y0). The outline check below
// finds a feature by its first corner, so that corner must stay first.
std::vector<PolygonRings> square(double x0, double y0, double x1, double y1) {
  return {PolygonRings{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {}}};
}

// A 40 x 20 plate, 2 thick, with a 6 x 6 boss 1 high on each half: the first roofed (drawn
// here as the same boss), the second left as it was.
TEST(Preview, FeaturesLeftAsTheyWereAreOutlinedOnBothSidesAndListedInTheLegend) {
  // Six x edges and four y edges make 5 by 3 cells, hence the 15 heights. They run row by row
  // along x, so the cell in column i of row j is at j * 5 + i: index 6 covers x 5 to 11 and y 7 to
  // 13, index 8 covers x 29 to 35 in the same row.
  const std::vector<double> xs = {0, 5, 11, 29, 35, 40}, ys = {0, 7, 13, 20};
  std::vector<double> heights(15, 2.0);
  heights[1 * 5 + 1] = 3.0;
  heights[1 * 5 + 3] = 3.0;
  PreviewInput input;
  input.before = test::heightfield_solid(xs, ys, heights);
  input.after = input.before;
  // The plate's top face, from which the bosses at 3.0 stand 1 high.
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
    // An outline of one of the squares is a closed, unfilled path with a single ring of four
    // corners; other marks are passed over.
    if (mark.kind == drawing::Mark::Kind::Path && mark.closed && !mark.filled &&
        mark.lines.size() == 1 && mark.lines[0].size() == 4) {
      const Point2 corner = mark.lines[0][0];
      for (const PreviewPanel& panel : {preview.before, preview.after}) {
        // (29, 7) is the first corner of the kept boss only, so the roofed boss's outline can't be
        // counted. Marks keep fractional pixel positions, which allows the tight tolerance.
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
  // (7, 9) and (33, 9) lie on the bosses but off the points (8, 10) and (32, 10) given with the
  // features; (2, 2) is bare floor.
  EXPECT_NE(at(preview.before, {7, 9}), at(preview.before, {2, 2}));
  EXPECT_NE(at(preview.before, {33, 9}), at(preview.before, {2, 2}));
  EXPECT_EQ(preview.image.at(1, 1), (std::array<std::uint8_t, 3>{255, 255, 255}));
}

// A plate 60 x 30, 2 thick, with square bosses 1 high: cell edges at every side of every boss.
struct Boss {
  double x0, y0, x1, y1;
};
// Feature k is always bosses[k], which lets the tests look up a number's boss by its index. The
// bosses must lie within the plate, since the grid's outer edges are taken to be 0 to 60 and 0 to
// 30.
PreviewInput plate_with(const std::vector<Boss>& bosses, int width) {
  std::vector<double> xs = {0, 60}, ys = {0, 30};
  for (const Boss& b : bosses) {
    xs.insert(xs.end(), {b.x0, b.x1});
    ys.insert(ys.end(), {b.y0, b.y1});
  }
  // Bosses may share an edge, as two of them do at x = 24, and a repeated edge would make a cell
  // of no width. Sorting must come first because unique drops only neighbouring repeats.
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  std::vector<double> heights;
  for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      // Each boss side is also a cell edge, so a cell is wholly inside a boss or wholly outside.
      // Testing its centre settles which, without comparing values that sit exactly on an edge.
      const double cx = (xs[i] + xs[i + 1]) / 2, cy = (ys[j] + ys[j + 1]) / 2;
      const bool raised = std::any_of(bosses.begin(), bosses.end(), [&](const Boss& b) {
        return cx > b.x0 && cx < b.x1 && cy > b.y0 && cy < b.y1;
      });
      heights.push_back(raised ? 3.0 : 2.0);
    }
  }
  PreviewInput input;
  input.before = test::heightfield_solid(xs, ys, heights);
  input.after = input.before;
  input.base_z = 2.0;
  for (std::size_t k = 0; k < bosses.size(); ++k) {
    const Boss& b = bosses[k];
    input.features.push_back({static_cast<int>(k), square(b.x0, b.y0, b.x1, b.y1),
                              Point2{(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}, FeatureState::Roofed});
  }
  input.options = "Options: --normal 0,0,1 --slope 45";
  input.width = width;
  return input;
}

// A large boss takes its number inside, a small one a smaller number, a thin bar its number
// beside it on the floor with a line, and a dense cluster of dots leaves numbers out, which the
// legend lists. No number overlaps another or covers anything but the floor beside a feature.
TEST(Preview, NumbersFitInsideSmallerBesideOrAreLeftOutAndNeverCoverAFeature) {
  // A 14 x 14 boss, a 1.2 x 1.2 boss and a bar 20 long but only 0.5 wide, in the order the checks
  // on numbers 0, 1 and 2 expect.
  std::vector<Boss> bosses = {{4, 4, 18, 18}, {24, 4, 25.2, 5.2}, {24, 12, 44, 12.5}};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      // Dots 0.4 wide with gaps of 0.4, 25 in all, packed into a square of side 3.6 from (48, 20).
      bosses.push_back({48 + 0.8 * i, 20 + 0.8 * j, 48.4 + 0.8 * i, 20.4 + 0.8 * j});
    }
  }
  const Preview preview = preview_picture(plate_with(bosses, 1600));
  ASSERT_EQ(preview.numbers.size(), bosses.size());
  const double largest = preview.numbers[0].size;
  EXPECT_EQ(preview.numbers[0].place, NumberPlace::Inside);
  EXPECT_EQ(preview.numbers[1].place, NumberPlace::Inside);
  EXPECT_LT(preview.numbers[1].size, largest) << "the small boss's number is drawn smaller";
  EXPECT_GE(preview.numbers[1].size, NUMBER_MIN_SIZE);
  EXPECT_EQ(preview.numbers[2].place, NumberPlace::Beside);

  const PreviewPanel& after = preview.after;
  // The reference colour comes from (1, 28), a corner of the plate that no boss reaches.
  const auto floor = [&] {
    const Point2 q = after.pixel({1.0, 28.0});
    return preview.image.at(static_cast<int>(q.x), static_cast<int>(q.y));
  }();
  std::vector<int> left_out;
  for (std::size_t k = 0; k < preview.numbers.size(); ++k) {
    const PlacedNumber& n = preview.numbers[k];
    const Boss& b = bosses[k];
    if (n.place == NumberPlace::LeftOut) {
      left_out.push_back(n.feature);
      continue;
    }
    // Comparing with the earlier numbers alone covers each pair once. Boxes that merely touch
    // don't count as overlapping, as the comparisons are strict.
    for (std::size_t other = 0; other < k; ++other) {
      const PixelBox& o = preview.numbers[other].box;
      if (preview.numbers[other].place == NumberPlace::LeftOut) continue;
      EXPECT_FALSE(n.box.x0 < o.x1 && o.x0 < n.box.x1 && n.box.y0 < o.y1 && o.y0 < n.box.y1)
          << "numbers " << other << " and " << k << " overlap";
    }
    // Pixel rows count downwards while the plate's y runs upwards, so high.y is the smaller row
    // and bounds the box from above.
    const Point2 low = after.pixel({b.x0, b.y0}), high = after.pixel({b.x1, b.y1});
    if (n.place == NumberPlace::Inside) {
      EXPECT_TRUE(n.box.x0 >= low.x && n.box.x1 <= high.x && n.box.y0 >= high.y &&
                  n.box.y1 <= low.y)
          << "number " << k << " lies inside its boss";
      continue;
    }
    // Beside: floor under the whole number, and its line ends on the feature's outline.
    for (int y = static_cast<int>(n.box.y0); y < static_cast<int>(std::ceil(n.box.y1)); ++y) {
      for (int x = static_cast<int>(n.box.x0); x < static_cast<int>(std::ceil(n.box.x1)); ++x) {
        ASSERT_EQ(preview.image.at(x, y), floor)
            << "number " << k << " covers something at " << x << ", " << y;
      }
    }
    ASSERT_TRUE(n.tip);
    // Within a pixel of one of the four sides, and no more than a pixel outside the boss along
    // either axis. Without the second part, a tip far off but level with a side would pass.
    const bool on_side = (std::abs(n.tip->x - low.x) < 1 || std::abs(n.tip->x - high.x) < 1 ||
                          std::abs(n.tip->y - low.y) < 1 || std::abs(n.tip->y - high.y) < 1) &&
                         n.tip->x > low.x - 1 && n.tip->x < high.x + 1 && n.tip->y > high.y - 1 &&
                         n.tip->y < low.y + 1;
    EXPECT_TRUE(on_side) << "number " << k << "'s line ends on its outline";
  }
  ASSERT_FALSE(left_out.empty()) << "the dots are too dense for all their numbers";
  // The note must name exactly the features found left out above, in the same short ranges
  // number_ranges gives.
  const std::string listed = "Left out, with no room inside or beside the feature (" +
                             std::to_string(left_out.size()) + "): " + number_ranges(left_out) +
                             ".";
  EXPECT_NE(std::find(preview.notes.begin(), preview.notes.end(), listed), preview.notes.end())
      << ::testing::PrintToString(preview.notes);
  EXPECT_EQ(preview.notes.back(), "Options: --normal 0,0,1 --slope 45");
}

// At the smallest width the option takes, every text is drawn at a size that can be read.
TEST(Preview, TextStaysLegibleAtTheSmallestWidth) {
  std::vector<Boss> bosses = {{4, 4, 18, 18}, {24, 4, 25.2, 5.2}, {24, 12, 44, 12.5}};
  EXPECT_THROW(preview_picture(plate_with(bosses, PREVIEW_MIN_WIDTH - 1)), ValueError);
  const Preview preview = preview_picture(plate_with(bosses, PREVIEW_MIN_WIDTH));
  int numbers = 0;
  for (const drawing::Mark& mark : preview.marks) {
    if (mark.kind != drawing::Mark::Kind::Text) continue;
    // all_of is true for an empty text, so emptiness is ruled out first. Legend rows hold letters
    // as well and so don't count as numbers.
    const bool number = !mark.text.empty() && std::all_of(mark.text.begin(), mark.text.end(),
                                                          [](char c) { return std::isdigit(c); });
    numbers += number ? 1 : 0;
    EXPECT_GE(mark.size, number ? NUMBER_MIN_SIZE : TEXT_MIN_SIZE) << mark.text;
    if (!number) {
      EXPECT_LE(mark.at.x + drawing::text_extent(mark.text, mark.size).width, preview.image.width)
          << "runs off the picture: " << mark.text;
    }
  }
  // One for each boss: even at this width none is left out.
  EXPECT_EQ(numbers, 3);
}

// The height key spans the raised features' own heights; a carving has a key of its own.
TEST(Preview, TheLegendKeepsRaisedHeightsAndCarvingsApart) {
  const std::vector<double> xs = {0, 5, 11, 29, 35, 40}, ys = {0, 7, 13, 20};
  std::vector<double> before(15, 2.0), after(15, 2.0);
  // Measured from base_z = 2.0, the boss rises 2.4 - 2.0 = 0.4 and the carving goes down 2.0 - 0.5
  // = 1.5, the two figures expected in the keys.
  before[1 * 5 + 1] = 2.4;  // a boss 0.4 high
  after[1 * 5 + 1] = 0.5;   // carved 1.5 deep in its place
  PreviewInput input;
  input.before = test::heightfield_solid(xs, ys, before);
  input.after = test::heightfield_solid(xs, ys, after);
  input.base_z = 2.0;
  input.features = {{0, square(5, 7, 11, 13), Point2{8, 10}, FeatureState::Roofed}};
  input.width = 1000;
  const Preview preview = preview_picture(input);
  std::vector<std::string> texts;
  for (const drawing::Mark& mark : preview.marks) {
    if (mark.kind == drawing::Mark::Kind::Text) texts.push_back(mark.text);
  }
  const auto has = [&](const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  EXPECT_TRUE(has("height above the face: 0 to 0.4 mm")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has("carved into the face: 0 to 1.5 mm deep")) << ::testing::PrintToString(texts);
  // The boss's top is in the warm colours, the carving's floor in the blue ones.
  const auto at = [&](const PreviewPanel& panel, Point2 p) {
    const Point2 q = panel.pixel(p);
    return preview.image.at(static_cast<int>(q.x), static_cast<int>(q.y));
  };
  const auto top = at(preview.before, {7, 9}), carving = at(preview.after, {7, 9});
  // Channels are red, green, blue: warm means more red than blue, and the carving the reverse.
  EXPECT_GT(top[0], top[2]);
  EXPECT_GT(carving[2], carving[0]);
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
  // convert_main returns only an exit code, so the callback copies the Preview out. The optional
  // stays empty if no picture was drawn.
  settings.drawn = [&](const Preview& p) { drawn = p; };
  ASSERT_EQ(convert_main(command, settings), EXIT_OK);
  ASSERT_TRUE(drawn);

  const drawing::Image png = drawing::load_png(command.preview);
  EXPECT_EQ(png.width, 1000);
  EXPECT_EQ(png.height, drawn->image.height);

  std::set<int> listed;
  for (const LegendRow& row : drawn->legend)
    listed.insert(row.features.begin(), row.features.end());
  // A set, because the legend spreads the features over rows by state and only their union matters
  // here.
  EXPECT_EQ(listed, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));

  // Each feature's number sits inside its letter on the result; the same place on the source
  // shows the letter's top, unlike the floor in the plate's corner.
  const PreviewPanel& before = drawn->before;
  const Point2 corner = before.pixel({1.0, 1.0});
  const auto floor = png.at(static_cast<int>(corner.x), static_cast<int>(corner.y));
  // Not white, so the sample did land on the plate and not on the ground around it.
  EXPECT_NE(floor, (std::array<std::uint8_t, 3>{255, 255, 255}));
  int letters = 0;
  for (const drawing::Mark& mark : drawn->marks) {
    if (mark.kind != drawing::Mark::Kind::Text || mark.text.size() != 1 ||
        !std::isdigit(mark.text[0]))
      continue;
    // The number is on the after panel; taking off the distance between the panels' left edges
    // gives the same spot on the before panel. With left edges at 520 and 20, x = 700 becomes 200.
    // The row stays the same.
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
