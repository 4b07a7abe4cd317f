#pragma once
// Plain 2-D figures for developer plots: a grid of axes that record lines, filled polygons,
// circles, markers, texts and curved arrows in data units, written out as PNG images. Drawing
// code takes an `Axes`, so tests read the recorded primitives instead of pixels; only the PNG
// writer knows the raster library.
//
// Raster pictures: an RGB image that the caller fills pixel by pixel (a shaded height map, say)
// with marks (outlines, labels, swatches) drawn over it in pixel units when it is written.
//
// Sizes follow the usual plotting conventions: figure sizes in inches (100 pixels each), line
// widths, font sizes and arrow head scales in points, marker sizes as areas in square points.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rings.hpp"

namespace brilled::drawing {

// An RGB colour, components from 0 to 1, with the name it was made from ("" for a triple).
struct Colour {
  std::string name;
  std::array<double, 3> rgb{0.0, 0.0, 0.0};
  friend bool operator==(const Colour&, const Colour&) = default;
};
// A CSS colour name ("gray", "lightsteelblue", ...); ValueError for an unknown name.
Colour colour(std::string_view name);
// A triple; ValueError for a component outside 0 to 1.
Colour colour(double r, double g, double b);

enum class LineStyle { Solid, Dashed };
enum class Marker { Default, Circle, Point, Pentagon, Star, ThinDiamond, Cross };
enum class HAlign { Left, Center, Right };
enum class VAlign { Baseline, Bottom, Center, Top };

// Settings of a line; absent values take the defaults (the first cycle colour, 1.5 points).
struct LineOptions {
  std::optional<Colour> color;
  LineStyle style = LineStyle::Solid;
  std::optional<double> width;
  friend bool operator==(const LineOptions&, const LineOptions&) = default;
};

// One recorded drawing element, in data units.
struct Item {
  enum class Kind { Line, Fill, Circle, Scatter, Text, Arrow };
  Kind kind = Kind::Line;
  std::vector<Point2> points;   // line: the polyline; fill: the ring; circle: centre; scatter:
                                // the points; text: the anchor; arrow: start and end
  LineOptions line;             // line and circle
  std::vector<Colour> colours;  // fill, scatter (one per point), arrow: one colour
  double alpha = 1.0;           // fill
  double radius = 0.0;          // circle
  Marker marker = Marker::Default;
  double size = 0.0;  // scatter: marker area in square points
  std::string text;
  double fontsize = 10.0;
  HAlign halign = HAlign::Left;
  VAlign valign = VAlign::Baseline;
  double rad = 0.0;         // arrow: curvature, control point at mid + rad (dy, -dx)
  double head_scale = 0.0;  // arrow: head scale in points
};

// One plot area. Every operation appends one item; nothing is drawn until a figure is written.
class Axes {
 public:
  virtual ~Axes() = default;
  virtual void plot(const std::vector<Point2>& polyline, const LineOptions& options = {});
  virtual void fill(const std::vector<Point2>& ring, const Colour& colour, double alpha);
  virtual void circle(Point2 centre, double radius, const Colour& colour);
  // One marker per point, each in its own colour (one colour for all when a single is given).
  virtual void scatter(const std::vector<Point2>& points, const std::vector<Colour>& colours,
                       Marker marker, double size);
  virtual void text(Point2 at, std::string text, double fontsize, HAlign halign = HAlign::Left,
                    VAlign valign = VAlign::Baseline);
  // A quadratic curve from `from` to `to` with an open two-stroke head at `to`.
  virtual void curved_arrow(Point2 from, Point2 to, const Colour& colour, double rad,
                            double head_scale);
  void set_title(std::string title, std::optional<double> fontsize = std::nullopt);
  void set_aspect_equal() { equal_aspect_ = true; }
  // Limits: those set, else the span of everything drawn, (0, 1) on a fresh axes.
  std::pair<double, double> xlim() const;
  std::pair<double, double> ylim() const;
  void set_xlim(double lo, double hi) { xlim_ = std::pair{lo, hi}; }
  void set_ylim(double lo, double hi) { ylim_ = std::pair{lo, hi}; }
  bool has_xlim() const { return xlim_.has_value(); }
  bool has_ylim() const { return ylim_.has_value(); }

  const std::vector<Item>& items() const { return items_; }
  const std::string& title() const { return title_; }
  std::optional<double> title_fontsize() const { return title_fontsize_; }
  bool equal_aspect() const { return equal_aspect_; }

 protected:
  void add(Item item) { items_.push_back(std::move(item)); }

 private:
  std::vector<Item> items_;
  std::string title_;
  std::optional<double> title_fontsize_;
  bool equal_aspect_ = false;
  std::optional<std::pair<double, double>> xlim_;
  std::optional<std::pair<double, double>> ylim_;
};

inline constexpr double PIXELS_PER_INCH = 100.0;

// A grid of nrows x ncols axes on a figure of width x height inches.
class Figure {
 public:
  Figure(int nrows, int ncols, double width, double height);
  int nrows() const { return nrows_; }
  int ncols() const { return ncols_; }
  // The axes row after row, each row left to right.
  std::vector<Axes*> flat_axes();
  // Fits the spacing of the grid to the figure; the PNG writer always leaves room for titles.
  void tight_layout() { tight_ = true; }
  // Writes the figure as a PNG image, replacing a file of that name; OsError naming the path
  // when it cannot be written.
  void save_png(const std::filesystem::path& path) const;
  int pixel_width() const;
  int pixel_height() const;

 private:
  int nrows_;
  int ncols_;
  double width_;
  double height_;
  bool tight_ = false;
  std::vector<std::unique_ptr<Axes>> axes_;
};

// ---------------------------------------------------------------------------------------------
// Glyph outlines: text as the contours of its glyphs, for building lettering as geometry.

enum class FontSlant { Normal, Italic, Oblique };
enum class FontWeight { Normal, Bold };

// A font by its family name as the system's font configuration knows it ("DejaVu Sans",
// "Noto Serif Display"); an unknown family falls back to the system's default font.
struct Font {
  std::string family = "sans-serif";
  FontSlant slant = FontSlant::Normal;
  FontWeight weight = FontWeight::Normal;
};

struct TextOutline {
  // Closed contours (first point not repeated), y up. Each contour keeps the winding the font
  // gives it: outer contours all one way, counters the other.
  std::vector<Ring> rings;
  double advance = 0.0;  // where the pen stands after the text, along x (model units)
};

// The glyph contours of `text` (UTF-8) set at em size `size` (model units, > 0), its baseline
// on y = 0 and its pen starting at x = 0, without hinting so that the outline scales exactly.
// Curves are flattened to within `tolerance` (model units, > 0). Empty text gives no rings.
// ValueError for a size or tolerance that is not positive and finite.
TextOutline text_outline(std::string_view text, const Font& font, double size, double tolerance);

// Raster pictures

// RGB pixels, row after row from the top, three bytes per pixel.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width x height x 3

  // The pixel at column x, row y (from the top left); no bounds check.
  std::array<std::uint8_t, 3> at(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  void set(int x, int y, const std::array<std::uint8_t, 3>& pixel) {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
    rgb[i] = pixel[0];
    rgb[i + 1] = pixel[1];
    rgb[i + 2] = pixel[2];
  }
};

// An image of one colour; ValueError for a size below 1 pixel or above 20 000.
Image blank_image(int width, int height, const Colour& background);

// One mark drawn over a picture, in pixels from the top-left corner (y down).
struct Mark {
  enum class Kind { Path, Text };
  Kind kind = Kind::Path;
  // Path: polylines, or closed rings when `closed` (filled even-odd when `filled`).
  std::vector<std::vector<Point2>> lines;
  bool closed = false;
  bool filled = false;
  Colour colour;
  double width = 1.0;  // stroke width of a path, pixels
  // Text: one line at `at`, `size` pixels high, with an optional halo for legibility on any
  // background.
  Point2 at;
  std::string text;
  double size = 12.0;
  HAlign halign = HAlign::Left;
  VAlign valign = VAlign::Baseline;
  std::optional<Colour> halo;
};

// Draws the marks over the image, in order, and writes the result as a PNG image, replacing a
// file of that name only once the whole image is written (a temporary file beside it is renamed
// into place, and removed on any failure); OsError naming the path when it cannot be written.
// `checkpoint`, when given, is called often while the marks are drawn and the file is encoded;
// whatever it throws ends the writing, leaves no file, and is rethrown.
void save_png(const Image& image, const std::vector<Mark>& marks, const std::filesystem::path& path,
              const std::function<void()>& checkpoint = {});

// The width and height in pixels of `text` set as a text mark of `size` pixels, from its left
// edge to its right and from its top to its bottom (the halo not included).
struct TextExtent {
  double width = 0.0;
  double height = 0.0;
};
TextExtent text_extent(std::string_view text, double size);

// The RGB pixels of a PNG file (alpha composed over black); OsError naming the path when it
// cannot be read or decoded.
Image load_png(const std::filesystem::path& path);

}  // namespace brilled::drawing
