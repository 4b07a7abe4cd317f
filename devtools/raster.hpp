#pragma once
// Boolean raster images of planar outlines and what the stroke tracer reads off them: the
// inside mask of a polygon, the exact Euclidean distance transform and a medial axis with
// repeatable tie-breaks. Images are row-major byte arrays (rows x columns, 1 = set); row i
// lies at the i-th row centre, column j at the j-th column centre.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/polygons.hpp"

namespace brilled {

struct RasterShape {
  int rows = 0;
  int columns = 0;
  std::size_t cells() const { return static_cast<std::size_t>(rows) * columns; }
};

// 1 where `poly` (one polygon with holes) contains the cell centre (xs[j], ys[i]) strictly: a
// centre on the outline or in a hole is outside. Rows are filled from the sorted crossings of
// each row with the rings; rows through a vertex's y and centres within 1e-9 of a crossing
// are decided by the polygon library's containment test instead. `xs` and `ys` ascending.
// ValueError "Reading an exterior ring needs a Polygon, got a <type>." for anything but one
// polygon.
std::vector<std::uint8_t> inside_mask(const Polygon& poly, const std::vector<double>& xs,
                                      const std::vector<double>& ys);

// The same mask with the polygon library's containment test at every centre (the yardstick).
std::vector<std::uint8_t> contains_mask(const Polygon& poly, const std::vector<double>& xs,
                                        const std::vector<double>& ys);

// Per cell, the squared Euclidean distance in cells from its centre to the nearest centre of
// an unset cell (0 on unset cells), exact in integers (two separable passes). An image
// without unset cells gives rows^2 + columns^2 or more everywhere.
std::vector<std::int64_t> squared_distance_transform(const std::vector<std::uint8_t>& image,
                                                     RasterShape shape);

// The medial axis of `image` given its squared distances: every set cell is visited once, by
// ascending distance, then by the number of unset cells in its original 3 x 3 window, then
// by a random permutation (Fisher-Yates over the set cells in row-major order, std::mt19937
// seeded with `seed`, j = gen() mod (i + 1)); a visited cell is cleared when it has two or
// more set neighbours and they form one 8-connected group within its window. Cells outside
// the image count as unset.
std::vector<std::uint8_t> medial_axis(const std::vector<std::uint8_t>& image,
                                      const std::vector<std::int64_t>& squared_distance,
                                      RasterShape shape, unsigned seed = 0);

}  // namespace brilled
