// The sketch raster, drawn and encoded by Cairo on the canvas's own pixel buffer.
#include "platform/canvas.hpp"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "platform/errors.hpp"

namespace brilled {

namespace {

// Bounds both sides of a canvas, which also keeps the row stride of width * 4 bytes well inside an
// int.
constexpr int MAX_SIDE = 20000;

// Value of one hexadecimal digit in either case, or -1 for another character, which rgb() relies
// on to reject bad text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool finite(const std::vector<Point2>& points) {
  for (const Point2& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  }
  return true;
}

// These deleters tie Cairo's reference counts to scope. Where a function holds both pointers, the
// context is declared after its surface and is therefore released first.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// A Cairo surface over the canvas's own buffer (RGB24 keeps its pixels as 0x00rrggbb words,
// the stride of `width` words is what Cairo asks for at these widths).
SurfacePtr surface_over(std::uint32_t* pixels, int width, int height) {
  // Rows in pixels_ are packed without padding, so any other stride would make Cairo draw to the
  // wrong addresses. The surface borrows the buffer, which must stay allocated and unmoved while
  // the surface exists.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  if (stride != width * 4) throw RuntimeError("The canvas raster has an unexpected row stride.");
  return SurfacePtr(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                        CAIRO_FORMAT_RGB24, width, height, stride));
}

// A context on the surface in the canvas's coordinates (Cairo's pixel i spans [i, i + 1)).
ContextPtr canvas_context(cairo_surface_t* surface) {
  ContextPtr cr(cairo_create(surface));
  // Shifts by half a pixel: the point (3, 2) becomes (3.5, 2.5) for Cairo, the centre of the pixel
  // in column 3, row 2.
  cairo_translate(cr.get(), 0.5, 0.5);
  // Without antialiasing a pixel takes either the full colour or none, so no blended shades appear
  // along edges.
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
  return cr;
}

void set_source(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// Cairo's write callback: `closure` is the std::string that png() passes, and each chunk is added
// to its end.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Reading position in borrowed PNG bytes; `at` never exceeds the size, which keeps the subtraction
// in read_bytes from wrapping.
struct ReadCursor {
  std::string_view bytes;
  std::size_t at = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* cursor = static_cast<ReadCursor*>(closure);
  // A request for more than what is left fails as a whole and copies nothing, so truncated input
  // becomes a Cairo error that from_png reports.
  if (cursor->bytes.size() - cursor->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, cursor->bytes.data() + cursor->at, length);
  cursor->at += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Rgb rgb(std::string_view text) {
  if (text == "white") return {255, 255, 255};
  if (text.size() == 7 && text[0] == '#') {
    int v[6];
    bool ok = true;
    // The &= does not stop early, so all six digits are set whatever the outcome. "#1a2b3c" gives
    // 1 and 10 for the first pair, hence red 1 * 16 + 10 = 26.
    for (int k = 0; k < 6; ++k) ok &= (v[k] = hex_digit(text[k + 1])) >= 0;
    if (ok) {
      return {static_cast<std::uint8_t>(v[0] * 16 + v[1]),
              static_cast<std::uint8_t>(v[2] * 16 + v[3]),
              static_cast<std::uint8_t>(v[4] * 16 + v[5])};
    }
  }
  throw ValueError("Unknown colour '" + std::string(text) + "'; use \"#rrggbb\" or \"white\".");
}

std::string hex_text(Rgb colour) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out = "#";
  for (const std::uint8_t c : {colour.r, colour.g, colour.b}) {
    // High four bits first, then the low four: 26 is written as "1a", which rgb() reads back as
    // 26.
    out += DIGITS[c >> 4];
    out += DIGITS[c & 15];
  }
  return out;
}

Canvas::Canvas(int width, int height, Rgb background) : width_(width), height_(height) {
  if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE) {
    throw ValueError("A canvas needs 1 to 20000 pixels a side, not " + std::to_string(width) +
                     " x " + std::to_string(height) + ".");
  }
  // Packs the colour as Cairo's RGB24 word with the top byte zero; red 255, green 165, blue 0
  // gives 0x00ffa500.
  const std::uint32_t word =
      (std::uint32_t{background.r} << 16) | (std::uint32_t{background.g} << 8) | background.b;
  pixels_.assign(static_cast<std::size_t>(width) * height, word);
}

Rgb Canvas::pixel(int x, int y) const {
  // Checked before indexing, since a negative or too large x would otherwise fall in another row
  // or outside the vector.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    throw ValueError("Pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                     ") lies outside the canvas.");
  }
  const std::uint32_t w = pixels_[static_cast<std::size_t>(y) * width_ + x];
  return {static_cast<std::uint8_t>((w >> 16) & 255), static_cast<std::uint8_t>((w >> 8) & 255),
          static_cast<std::uint8_t>(w & 255)};
}

void Canvas::fill_ring(const std::vector<Point2>& ring, Rgb colour) {
  if (ring.size() < 3 || !finite(ring)) return;
  const SurfacePtr surface = surface_over(pixels_.data(), width_, height_);
  const ContextPtr cr = canvas_context(surface.get());
  cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
  set_source(cr.get(), colour);
  cairo_move_to(cr.get(), ring[0].x, ring[0].y);
  for (std::size_t k = 1; k < ring.size(); ++k) cairo_line_to(cr.get(), ring[k].x, ring[k].y);
  cairo_close_path(cr.get());
  cairo_fill(cr.get());
  // Makes Cairo finish pending drawing, so that pixels_ holds the result when pixel() or png()
  // reads it directly.
  cairo_surface_flush(surface.get());
}

void Canvas::polyline(const std::vector<Point2>& points, Rgb colour, double line_width) {
  // Written as a negated comparison so that a NaN width is turned away along with zero and
  // negative ones.
  if (points.size() < 2 || !finite(points) || !(line_width > 0.0)) return;
  const SurfacePtr surface = surface_over(pixels_.data(), width_, height_);
  const ContextPtr cr = canvas_context(surface.get());
  cairo_set_line_width(cr.get(), line_width);
  cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
  set_source(cr.get(), colour);
  cairo_move_to(cr.get(), points[0].x, points[0].y);
  for (std::size_t k = 1; k < points.size(); ++k) {
    cairo_line_to(cr.get(), points[k].x, points[k].y);
  }
  cairo_stroke(cr.get());
  cairo_surface_flush(surface.get());
}

std::string Canvas::png() const {
  // The copy also lets this const method leave pixels_ untouched.
  std::vector<std::uint32_t> copy = pixels_;  // Cairo's writer takes a mutable surface
  const SurfacePtr surface = surface_over(copy.data(), width_, height_);
  std::string out;
  if (cairo_surface_write_to_png_stream(surface.get(), append_bytes, &out) !=
      CAIRO_STATUS_SUCCESS) {
    throw RuntimeError("The canvas could not be encoded as PNG.");
  }
  return out;
}

Canvas Canvas::from_png(std::string_view bytes) {
  ReadCursor cursor{bytes};
  const SurfacePtr surface(cairo_image_surface_create_from_png_stream(read_bytes, &cursor));
  // Cairo returns a surface in an error state rather than a null pointer, so the status is the
  // test for failed decoding.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw ValueError("The bytes are not a PNG image that can be read.");
  }
  const int width = cairo_image_surface_get_width(surface.get());
  const int height = cairo_image_surface_get_height(surface.get());
  // The constructor applies its size limits here too: a decoded image with a side above 20000 also
  // ends in ValueError. The canvas starts black.
  Canvas canvas(width, height, {});
  // Whatever format the file decoded to, paint it onto the canvas's RGB24 buffer.
  const SurfacePtr target = surface_over(canvas.pixels_.data(), width, height);
  const ContextPtr cr(cairo_create(target.get()));
  cairo_set_source_surface(cr.get(), surface.get(), 0, 0);
  // SOURCE replaces the pixels instead of blending. Transparent areas arrive premultiplied, so
  // they come out as if laid over black.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  cairo_surface_flush(target.get());
  // RGB24 leaves the top byte of a word unspecified; clearing it restores the 0x00rrggbb form that
  // pixels_ keeps.
  for (std::uint32_t& w : canvas.pixels_) w &= 0x00ffffffu;
  return canvas;
}

}  // namespace brilled
