// Glyph outlines: contours wound as fonts wind them, scaled exactly, flattened within the
// tolerance.
#include "platform/drawing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/errors.hpp"

namespace brilled::drawing {
namespace {

// The bounds start inverted, so the first point replaces all four. An outline without rings leaves
// them at plus and minus infinity, which makes a check such as max_y > 5.0 fail instead of passing
// on no data.
struct Extent {
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
};

Extent extent(const TextOutline& outline) {
  Extent e;
  for (const Ring& ring : outline.rings) {
    for (const Point2& p : ring) {
      e.min_x = std::min(e.min_x, p.x);
      e.min_y = std::min(e.min_y, p.y);
      e.max_x = std::max(e.max_x, p.x);
      e.max_y = std::max(e.max_y, p.y);
    }
  }
  return e;
}

// Signed areas are summed, so a counter wound against its outer contour subtracts itself and the
// result is the inked area up to sign.
double net_area(const TextOutline& outline) {
  double sum = 0.0;
  for (const Ring& ring : outline.rings) sum += ring_signed_area(ring);
  return sum;
}

const Font SANS{"DejaVu Sans", FontSlant::Normal, FontWeight::Normal};

TEST(TextOutline, CountersAreWoundAgainstTheirOuterContour) {
  for (const char* glyph : {"O", "o", "0", "D"}) {
    const TextOutline o = text_outline(glyph, SANS, 10.0, 0.001);
    ASSERT_EQ(o.rings.size(), 2u) << glyph;
    const double a = ring_signed_area(o.rings[0]), b = ring_signed_area(o.rings[1]);
    // A negative product proves opposite winding without fixing which of the two rings runs
    // anticlockwise.
    EXPECT_LT(a * b, 0.0) << glyph;
    // The glyph stands on the baseline, about a cap height tall, y up.
    const Extent e = extent(o);
    EXPECT_GT(e.max_y, 5.0) << glyph;
    EXPECT_LT(e.max_y, 8.0) << glyph;
    EXPECT_GT(e.min_y, -0.3) << glyph;
    EXPECT_GT(e.min_x, 0.0) << glyph;
    EXPECT_LT(e.max_x, o.advance) << glyph;
    EXPECT_GT(std::abs(net_area(o)), 5.0) << glyph;
  }
}

// The tolerance grows with the size, 0.0005 at 5 and 0.005 at 50, so both outlines are flattened
// equally finely in proportion. Lengths must then scale by 10 and areas by 100.
TEST(TextOutline, ScalesExactlyAndFlattensWithinTheTolerance) {
  const TextOutline small = text_outline("Sg&8", SANS, 5.0, 0.0005);
  const TextOutline large = text_outline("Sg&8", SANS, 50.0, 0.005);
  EXPECT_NEAR(large.advance, 10.0 * small.advance, 1e-9 * large.advance);
  const Extent a = extent(small), b = extent(large);
  EXPECT_NEAR(b.max_x, 10.0 * a.max_x, 0.02);
  EXPECT_NEAR(b.min_y, 10.0 * a.min_y, 0.02);
  EXPECT_NEAR(net_area(large), 100.0 * net_area(small), 1e-3 * std::abs(net_area(large)));
  // A coarser flattening loses at most about the tolerance along each contour.
  const TextOutline coarse = text_outline("Sg&8", SANS, 50.0, 0.2);
  // The perimeter bounds the area error: moving a contour by at most 0.2 sweeps a strip of about
  // 0.2 times its length. The modulo closes each ring from its last point to its first.
  double perimeter = 0.0;
  for (const Ring& ring : large.rings)
    for (std::size_t i = 0; i < ring.size(); ++i)
      perimeter += std::hypot(ring[(i + 1) % ring.size()].x - ring[i].x,
                              ring[(i + 1) % ring.size()].y - ring[i].y);
  ASSERT_FALSE(coarse.rings.empty());
  EXPECT_NEAR(std::abs(net_area(coarse)), std::abs(net_area(large)), 0.2 * perimeter);
  // Fewer points show that the coarse tolerance took effect; otherwise the area check above would
  // hold trivially.
  EXPECT_LT(coarse.rings[0].size(), large.rings[0].size());
}

TEST(TextOutline, EmptyTextAndBadSizes) {
  const TextOutline none = text_outline("", SANS, 10.0, 0.01);
  EXPECT_TRUE(none.rings.empty());
  EXPECT_EQ(none.advance, 0.0);
  // A space has no contours but still moves the pen, unlike empty text.
  const TextOutline space = text_outline(" ", SANS, 10.0, 0.01);
  EXPECT_TRUE(space.rings.empty());
  EXPECT_GT(space.advance, 0.0);
  EXPECT_THROW(text_outline("a", SANS, 0.0, 0.01), ValueError);
  EXPECT_THROW(text_outline("a", SANS, 10.0, -1.0), ValueError);
  EXPECT_THROW(text_outline("a", SANS, NAN, 0.01), ValueError);
}

}  // namespace
}  // namespace brilled::drawing
