#pragma once
// A plain RGB raster for sketches whose pixels are read back exactly: filled rings and wide
// polylines in pixel coordinates, without antialiasing, written and read as PNG bytes. Pixel
// (i, j) is the unit square centred on the point (i, j), rows growing downwards, so that a
// point with whole coordinates lands on the centre of its pixel; what falls outside the raster
// is clipped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rings.hpp"

namespace brilled {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "#rrggbb" (either case) or "white"; ValueError for anything else.
Rgb rgb(std::string_view text);
// "#rrggbb", lower case.
std::string hex_text(Rgb colour);

class Canvas {
 public:
  // width x height pixels (each from 1 to 20000; ValueError otherwise) filled with `background`.
  Canvas(int width, int height, Rgb background);

  int width() const { return width_; }
  int height() const { return height_; }
  // The colour of pixel (x, y); ValueError outside the raster.
  Rgb pixel(int x, int y) const;

  // Fills the region inside `ring` (non-zero winding; a pixel is inside when its centre is).
  // Rings of fewer than three points or with a non-finite point draw nothing.
  void fill_ring(const std::vector<Point2>& ring, Rgb colour);
  // Strokes the open polyline `points` `line_width` pixels wide with round joins and caps.
  // Fewer than two points, or a non-finite point, draw nothing.
  void polyline(const std::vector<Point2>& points, Rgb colour, double line_width);

  // The image as the bytes of an 8-bit RGB PNG file.
  std::string png() const;
  // The image held by PNG bytes; ValueError when they do not decode.
  static Canvas from_png(std::string_view bytes);

 private:
  int width_;
  int height_;
  std::vector<std::uint32_t> pixels_;  // 0x00rrggbb, row-major
};

}  // namespace brilled
