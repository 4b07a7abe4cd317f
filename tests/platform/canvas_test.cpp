// The sketch canvas: exact pixels of filled rings and wide lines, colours, PNG round trips.

#include <gtest/gtest.h>

#include <limits>

#include "platform/canvas.hpp"
#include "support/errors.hpp"

namespace brilled {
namespace {

const Rgb WHITE{255, 255, 255}, GREY{214, 217, 222}, BLUE{20, 121, 184};

TEST(Canvas, ColoursReadAsHexOrWhiteAndNothingElse) {
  EXPECT_EQ(rgb("#d6d9de"), GREY);
  EXPECT_EQ(rgb("#1479B8"), BLUE);
  EXPECT_EQ(rgb("white"), WHITE);
  EXPECT_EQ(hex_text(GREY), "#d6d9de");
  for (const char* bad : {"d6d9de", "#d6d9d", "#d6d9dg", "grey"}) {
    EXPECT_EQ(test::error_text([&] { rgb(bad); }).rfind("ValueError: Unknown colour", 0), 0u)
        << bad;
  }
}

// A pixel is filled when its centre lies inside; holes painted over show the background; a
// line 2 pixels wide covers the pixels its centre line passes, no more than a pixel either side.
TEST(Canvas, FillsByPixelCentresAndDrawsLinesWithoutBlending) {
  Canvas c(20, 10, WHITE);
  c.fill_ring({{2, 2}, {12, 2}, {12, 8}, {2, 8}}, GREY);
  c.fill_ring({{5, 4}, {8, 4}, {8, 6}, {5, 6}}, WHITE);
  EXPECT_EQ(c.pixel(2, 2), GREY);  // on the corner: centre (2, 2) on the ring's edge
  EXPECT_EQ(c.pixel(11, 7), GREY);
  EXPECT_EQ(c.pixel(13, 5), WHITE);
  EXPECT_EQ(c.pixel(1, 5), WHITE);
  EXPECT_EQ(c.pixel(6, 5), WHITE);  // the hole
  c.polyline({{0, 5}, {19, 5}}, BLUE, 2.0);
  for (int x = 1; x < 19; ++x) EXPECT_EQ(c.pixel(x, 5), BLUE) << x;
  EXPECT_EQ(c.pixel(10, 3), GREY);
  EXPECT_EQ(c.pixel(10, 7), GREY);
  // Every pixel holds one of the colours drawn: no antialiased blends.
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      const Rgb p = c.pixel(x, y);
      EXPECT_TRUE(p == WHITE || p == GREY || p == BLUE) << x << " " << y << " " << hex_text(p);
    }
  }
}

TEST(Canvas, ClipsOutsideAndIgnoresWhatCannotBeDrawn) {
  Canvas c(10, 10, WHITE);
  c.fill_ring({{-50, -50}, {5, -50}, {5, 50}, {-50, 50}}, GREY);
  EXPECT_EQ(c.pixel(0, 9), GREY);
  EXPECT_EQ(c.pixel(6, 0), WHITE);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  c.fill_ring({{0, 0}, {nan, 0}, {9, 9}}, BLUE);
  c.fill_ring({{0, 0}, {9, 9}}, BLUE);
  c.polyline({{0, 0}}, BLUE, 2.0);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(c.pixel(9, y), WHITE);
  EXPECT_EQ(test::error_text([&] { c.pixel(10, 0); }),
            "ValueError: Pixel (10, 0) lies outside the canvas.");
  EXPECT_EQ(test::error_text([] { Canvas(0, 5, WHITE); }),
            "ValueError: A canvas needs 1 to 20000 pixels a side, not 0 x 5.");
}

TEST(Canvas, PngRoundTripKeepsEveryPixel) {
  Canvas c(37, 23, rgb("#fafafa"));
  c.fill_ring({{3, 3}, {30, 5}, {20, 20}}, GREY);
  c.polyline({{0, 22}, {36, 0}, {36, 22}}, BLUE, 2.0);
  const std::string bytes = c.png();
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  EXPECT_EQ(bytes[25], 2);  // colour type 2: 8-bit RGB, no alpha
  const Canvas back = Canvas::from_png(bytes);
  ASSERT_EQ(back.width(), 37);
  ASSERT_EQ(back.height(), 23);
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) ASSERT_EQ(back.pixel(x, y), c.pixel(x, y)) << x << " " << y;
  }
  EXPECT_EQ(test::error_text([] { Canvas::from_png("not a png"); }),
            "ValueError: The bytes are not a PNG image that can be read.");
}

}  // namespace
}  // namespace brilled
