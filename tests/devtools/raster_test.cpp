// Inside masks, the distance transform and the medial axis of the stroke tracer's raster.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "devtools/raster.hpp"
#include "glyphs.hpp"
#include "platform/errors.hpp"
#include "platform/mesh.hpp"

namespace brilled {
namespace {

// The generator is seeded by the caller, so a failing case can be run again on the same mask. The
// one forced cell matters for small shapes: 9 cells at fill 0.8 would come out all set about 13
// times in 100, and the distance test would then have no unset cell to measure to.
std::vector<std::uint8_t> random_mask(RasterShape shape, double fill, unsigned seed) {
  std::mt19937 gen(seed);
  std::bernoulli_distribution set(fill);
  std::vector<std::uint8_t> mask(shape.cells());
  for (auto& cell : mask) cell = set(gen);
  mask[shape.cells() / 2] = 0;  // at least one unset cell
  return mask;
}

// Row and column steps to the four of a cell's eight neighbours that follow it in row-major order.
// Looking only at these meets each touching pair once.
constexpr std::array<std::array<int, 2>, 4> LATER_NEIGHBOURS{{{0, 1}, {1, -1}, {1, 0}, {1, 1}}};

// Counts the blobs of set cells, with cells that touch at a corner taken as joined. Set cells are
// numbered 0 to n - 1 as graph nodes and touching ones linked; unset cells keep -1 and enter no
// link.
std::int32_t components_8(const std::vector<std::uint8_t>& image, RasterShape shape) {
  std::vector<std::int32_t> id(image.size(), -1);
  std::int32_t n = 0;
  for (std::size_t k = 0; k < image.size(); ++k) {
    if (image[k]) id[k] = n++;
  }
  std::vector<Edge> links;
  for (int r = 0; r < shape.rows; ++r) {
    for (int c = 0; c < shape.columns; ++c) {
      const std::size_t k = static_cast<std::size_t>(r) * shape.columns + c;
      if (!image[k]) continue;
      for (const auto& d : LATER_NEIGHBOURS) {
        const int rr = r + d[0], cc = c + d[1];
        // No step leads upwards, so the row needs no lower bound. Without the column test, the
        // step (1, -1) from column 0 would give index (r + 1) * columns - 1, the last cell of its
        // own row, and could join blobs that do not touch.
        if (rr >= shape.rows || cc < 0 || cc >= shape.columns) continue;
        const std::size_t q = static_cast<std::size_t>(rr) * shape.columns + cc;
        if (image[q]) links.push_back({id[k], id[q]});
      }
    }
  }
  return connected_components(n, links).count;
}

// The single row, the single column and the two oblong shapes would show up rows and columns taken
// for each other. Distances are squared and counted in whole cells, so they compare exactly.
TEST(DistanceTransform, EqualsBruteForceOnRandomMasks) {
  const struct {
    RasterShape shape;
    double fill;
  } cases[] = {{{1, 9}, 0.8}, {{9, 1}, 0.8}, {{13, 17}, 0.5}, {{31, 40}, 0.9}, {{40, 31}, 0.99}};
  unsigned seed = 1;
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> mask = random_mask(c.shape, c.fill, seed++);
    const std::vector<std::int64_t> d2 = squared_distance_transform(mask, c.shape);
    for (int r = 0; r < c.shape.rows; ++r) {
      for (int col = 0; col < c.shape.columns; ++col) {
        // A value of -1 means that no unset cell has been met yet. A cell that is itself unset
        // finds itself at distance 0.
        std::int64_t best = -1;
        for (int rr = 0; rr < c.shape.rows; ++rr) {
          for (int cc = 0; cc < c.shape.columns; ++cc) {
            if (mask[static_cast<std::size_t>(rr) * c.shape.columns + cc]) continue;
            const std::int64_t d =
                std::int64_t{rr - r} * (rr - r) + std::int64_t{cc - col} * (cc - col);
            if (best < 0 || d < best) best = d;
          }
        }
        ASSERT_EQ(d2[static_cast<std::size_t>(r) * c.shape.columns + col], best)
            << c.shape.rows << " x " << c.shape.columns << " at " << r << ", " << col;
      }
    }
  }
}

// The tracer's cell centres of `poly`.
std::pair<std::vector<double>, std::vector<double>> centres(const StrokeRaster& raster) {
  std::vector<double> xs(raster.columns), ys(raster.rows);
  for (int j = 0; j < raster.columns; ++j) xs[j] = raster.x(j);
  for (int i = 0; i < raster.rows; ++i) ys[i] = raster.y(i);
  return {xs, ys};
}

// Masks are row-major with xs.size() cells to a row, which is how the message turns k back into a
// row and a column.
void expect_same_mask(const Polygon& poly, const std::vector<double>& xs,
                      const std::vector<double>& ys, const std::string& name) {
  const std::vector<std::uint8_t> fast = inside_mask(poly, xs, ys);
  const std::vector<std::uint8_t> exact = contains_mask(poly, xs, ys);
  ASSERT_EQ(fast.size(), exact.size()) << name;
  std::size_t inside = 0;
  for (std::size_t k = 0; k < fast.size(); ++k) {
    ASSERT_EQ(fast[k], exact[k]) << name << ": cell " << k / xs.size() << ", " << k % xs.size();
    inside += exact[k];
  }
  // Two masks without a single inside cell would agree as well, so the comparison counts only if
  // the polygon covers some centre.
  EXPECT_GT(inside, 0u) << name;
}

TEST(InsideMask, EqualsContainmentOnFixtureGlyphs) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  for (const auto& [file, floor] : {std::pair<std::string, double>{"plate_text.stl", 2.0},
                                    {"thin_plate_small_text.stl", 1.2}}) {
    const std::vector<Polygon> glyphs = test::fixture_glyphs(file, floor);
    ASSERT_FALSE(glyphs.empty()) << file;
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
      const auto [xs, ys] = centres(stroke_raster(glyphs[g]));
      expect_same_mask(glyphs[g], xs, ys, file + " glyph " + std::to_string(g));
    }
  }
}

TEST(InsideMask, EqualsContainmentWhereEdgesRunThroughCellCentres) {
  // Every vertex on a cell centre: horizontal and vertical edges along rows and columns of
  // centres, diagonals through the centres between.
  const StrokeRaster raster = stroke_raster(polygon(Ring{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
  const auto [xs, ys] = centres(raster);
  // Takes the column first, then the row. Vertices copy the very doubles of the grid, so they lie
  // on centres without rounding. Indices are not checked and go up to 40, so the square above must
  // span at least 41 cells each way.
  const auto at = [&](int j, int i) { return Point2{xs[j], ys[i]}; };
  const struct {
    std::string name;
    Polygon poly;
  } cases[] = {
      {"square", polygon(Ring{at(5, 5), at(30, 5), at(30, 30), at(5, 30)})},
      {"diamond", polygon(Ring{at(20, 4), at(36, 20), at(20, 36), at(4, 20)})},
      {"triangle", polygon(Ring{at(4, 4), at(40, 22), at(4, 40)})},
      {"square with a diamond hole",
       polygon(Ring{at(4, 4), at(40, 4), at(40, 40), at(4, 40)},
               {Ring{at(22, 10), at(34, 22), at(22, 34), at(10, 22)}})},
  };
  for (const auto& c : cases) expect_same_mask(c.poly, xs, ys, c.name);
}

TEST(InsideMask, RefusesAnythingButOnePolygon) {
  const Geometry two = multi_polygon(std::vector<PolygonRings>{{Ring{{0, 0}, {1, 0}, {1, 1}}, {}},
                                                               {Ring{{3, 0}, {4, 0}, {4, 1}}, {}}});
  try {
    inside_mask(two, {0.5}, {0.5});
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Reading an exterior ring needs a Polygon, got a MultiPolygon.");
  }
}

TEST(MedialAxis, KeepsEveryBlobConnectedAndRepeatsWithItsSeed) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const RasterShape shape{24, 30};
    std::vector<std::uint8_t> mask = random_mask(shape, 0.75, seed);
    const std::vector<std::int64_t> d2 = squared_distance_transform(mask, shape);
    const std::vector<std::uint8_t> axis = medial_axis(mask, d2, shape);
    // An unset cell of the mask is 0, so the axis may not hold a cell there.
    for (std::size_t k = 0; k < mask.size(); ++k) ASSERT_LE(axis[k], mask[k]) << seed;
    EXPECT_EQ(components_8(axis, shape), components_8(mask, shape)) << seed;
    EXPECT_EQ(medial_axis(mask, d2, shape), axis) << seed;
  }
}

}  // namespace
}  // namespace brilled
