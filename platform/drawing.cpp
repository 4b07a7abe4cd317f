// The figures of the developer plots, rendered with Cairo when written.
#include "platform/drawing.hpp"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <mutex>

#include "platform/errors.hpp"

namespace brilled::drawing {

namespace {

// Records plot elements as plain data and turns them into PNG files through Cairo, and does the
// same for raster pictures with marks drawn over them. The Axes calls only append items;
// Figure::save_png later derives limits from those items, builds a View for each cell and replays
// the items through draw_item. The picture path is separate: pixels are packed into a surface,
// draw_mark paints over them in pixel units, and write_surface encodes to a temporary file and
// renames it. Glyph outlines, text measurement and mark drawing share one mutex.
constexpr double POINT = PIXELS_PER_INCH / 72.0;  // pixels per typographic point

// Cairo's font backend shares FreeType faces between callers, and FreeType faces are not safe
// to use from two threads at once: text is measured and drawn one call at a time.
std::mutex& text_lock() {
  static std::mutex lock;
  return lock;
}

// Keys are views of string literals, which live for the whole run, so the map owns no text. Lookup
// is exact and case-sensitive.
const std::map<std::string_view, std::array<int, 3>>& css_colours() {
  static const std::map<std::string_view, std::array<int, 3>> table = {
      {"black", {0, 0, 0}},
      {"white", {255, 255, 255}},
      {"gray", {128, 128, 128}},
      {"grey", {128, 128, 128}},
      {"lightgray", {211, 211, 211}},
      {"darkgray", {169, 169, 169}},
      {"whitesmoke", {245, 245, 245}},
      {"red", {255, 0, 0}},
      {"green", {0, 128, 0}},
      {"darkgreen", {0, 100, 0}},
      {"blue", {0, 0, 255}},
      {"yellow", {255, 255, 0}},
      {"orange", {255, 165, 0}},
      {"purple", {128, 0, 128}},
      {"cyan", {0, 255, 255}},
      {"magenta", {255, 0, 255}},
      {"goldenrod", {218, 165, 32}},
      {"lightsteelblue", {176, 196, 222}},
      {"steelblue", {70, 130, 180}},
      {"navy", {0, 0, 128}},
      {"brown", {165, 42, 42}},
      {"pink", {255, 192, 203}},
      {"olive", {128, 128, 0}},
      {"teal", {0, 128, 128}},
      {"lime", {0, 255, 0}},
      {"maroon", {128, 0, 0}},
      {"silver", {192, 192, 192}},
      {"gold", {255, 215, 0}},
  };
  return table;
}

// The empty name marks it as a colour given by components, like those from the three-number
// overload of colour().
const Colour& default_line_colour() {
  static const Colour c{"", {0.12156862745098039, 0.4666666666666667, 0.7058823529411765}};
  return c;
}

// Starts inside out, from +infinity down to -infinity, so the first point added sets all four
// sides and a box that received nothing still reports empty.
struct Box {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  // Grows the box by a disc of radius r around p; r = 0 adds the bare point. A centre (2, 3) with
  // r = 1 stretches an empty box to x 1..3 and y 2..4.
  void add(Point2 p, double r = 0.0) {
    x0 = std::min(x0, p.x - r);
    y0 = std::min(y0, p.y - r);
    x1 = std::max(x1, p.x + r);
    y1 = std::max(y1, p.y + r);
  }
  // A single point gives x0 == x1 and counts as non-empty. The negated test also reports empty if
  // a bound were NaN.
  bool empty() const { return !(x0 <= x1 && y0 <= y1); }
};

// Skips non-finite points, which would otherwise spoil the limits. Only a circle adds its radius:
// scatter markers and texts count by their anchor points, and an arrow by its two ends, not by the
// bulge of its curve.
Box data_box(const std::vector<Item>& items) {
  Box box;
  for (const Item& item : items) {
    for (const Point2& p : item.points) {
      if (std::isfinite(p.x) && std::isfinite(p.y)) {
        box.add(p, item.kind == Item::Kind::Circle ? item.radius : 0.0);
      }
    }
  }
  return box;
}

void set_colour(cairo_t* cr, const Colour& c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.rgb[0], c.rgb[1], c.rgb[2], alpha);
}

// Maps data coordinates into one cell of the image.
struct View {
  // Scales are pixels per data unit and offsets are the pixel position of the data origin. y is
  // subtracted because data grows upwards while image rows grow downwards: with oy = 100 and sy =
  // 10, y = 3 lands on row 70.
  double sx = 1, sy = 1, ox = 0, oy = 0;
  std::pair<double, double> operator()(Point2 p) const { return {ox + sx * p.x, oy - sy * p.y}; }
};

// Only adds the outline to the current path; draw_item then fills or strokes it. Cross consists of
// two open segments with no area, so it has to be stroked.
void marker_path(cairo_t* cr, Marker marker, double x, double y, double r) {
  // Places corners evenly around the centre, starting at angle `turn`. A positive `inner` doubles
  // the count and pulls every odd corner in to r * inner: the star has 10 corners 36 degrees
  // apart, alternating between r and 0.4 r. With a turn of pi / 2 the first corner is (x, y - r),
  // so the shape points up.
  const auto polygon = [&](int corners, double inner, double turn) {
    const int n = inner > 0 ? 2 * corners : corners;
    for (int i = 0; i < n; ++i) {
      const double rr = (inner > 0 && i % 2 == 1) ? r * inner : r;
      const double t = turn + 2 * M_PI * i / n;
      const double px = x + rr * std::cos(t), py = y - rr * std::sin(t);
      i == 0 ? cairo_move_to(cr, px, py) : cairo_line_to(cr, px, py);
    }
    cairo_close_path(cr);
  };
  switch (marker) {
    case Marker::Default:
    case Marker::Circle:
      // Without a new sub-path, cairo_arc would join the current point to the start of the arc
      // with a line.
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, y, r, 0, 2 * M_PI);
      break;
    case Marker::Point:
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, y, r / 2, 0, 2 * M_PI);
      break;
    case Marker::Pentagon:
      polygon(5, 0, M_PI / 2);
      break;
    case Marker::Star:
      polygon(5, 0.4, M_PI / 2);
      break;
    case Marker::ThinDiamond:
      cairo_move_to(cr, x, y - r);
      cairo_line_to(cr, x + 0.6 * r, y);
      cairo_line_to(cr, x, y + r);
      cairo_line_to(cr, x - 0.6 * r, y);
      cairo_close_path(cr);
      break;
    case Marker::Cross:
      cairo_move_to(cr, x - r, y - r);
      cairo_line_to(cr, x + r, y + r);
      cairo_move_to(cr, x - r, y + r);
      cairo_line_to(cr, x + r, y - r);
      break;
  }
}

// Aligns by the inked box, not the advance width, so the bearings are taken out of the offset. For
// width 40 and x_bearing 2, Center gives dx = -22 and the ink covers x - 20 to x + 20. With height
// 10 and y_bearing -8, Bottom gives dy = -2, which puts the lowest ink on y. Left and Baseline
// keep the pen at the given point.
void draw_text(cairo_t* cr, double x, double y, const std::string& text, double fontsize, HAlign h,
               VAlign v) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, fontsize * POINT);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  double dx = 0, dy = 0;
  if (h == HAlign::Center) dx = -e.width / 2 - e.x_bearing;
  if (h == HAlign::Right) dx = -e.width - e.x_bearing;
  if (v == VAlign::Bottom) dy = -(e.height + e.y_bearing);
  if (v == VAlign::Top) dy = -e.y_bearing;
  if (v == VAlign::Center) dy = -e.y_bearing - e.height / 2;
  cairo_move_to(cr, x + dx, y + dy);
  cairo_show_text(cr, text.c_str());
}

// Draws one item in pixel coordinates, the view having mapped its points. Fill, Circle, Text and
// Arrow read fixed positions of `points` and `colours`, relying on the Axes methods to have filled
// them.
void draw_item(cairo_t* cr, const View& view, const Item& item) {
  cairo_new_path(cr);
  switch (item.kind) {
    case Item::Kind::Line: {
      set_colour(cr, item.line.color.value_or(default_line_colour()));
      cairo_set_line_width(cr, item.line.width.value_or(1.5) * POINT);
      if (item.line.style == LineStyle::Dashed) {
        // Dash and gap lengths are in points, converted to pixels, so they do not scale with the
        // line width.
        const double dashes[] = {3.7 * POINT, 1.6 * POINT};
        cairo_set_dash(cr, dashes, 2, 0);
      } else {
        cairo_set_dash(cr, nullptr, 0, 0);
      }
      // Tracks the first finite point, not index 0, so the path still opens with a move when
      // leading points are skipped. A non-finite point in the middle leaves no gap: its neighbours
      // are joined directly.
      bool first = true;
      for (const Point2& p : item.points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        const auto [x, y] = view(p);
        first ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
        first = false;
      }
      cairo_stroke(cr);
      // The dash pattern is context state and would otherwise carry over to the circles, markers
      // and arrows stroked after this line.
      cairo_set_dash(cr, nullptr, 0, 0);
      break;
    }
    case Item::Kind::Fill: {
      for (std::size_t i = 0; i < item.points.size(); ++i) {
        const auto [x, y] = view(item.points[i]);
        i == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
      }
      cairo_close_path(cr);
      set_colour(cr, item.colours.front(), item.alpha);
      cairo_fill(cr);
      break;
    }
    case Item::Kind::Circle: {
      const auto [x, y] = view(item.points.front());
      // Only the horizontal scale applies to the radius, so the outline stays round on the page
      // even when sx and sy differ.
      cairo_arc(cr, x, y, item.radius * view.sx, 0, 2 * M_PI);
      set_colour(cr, item.line.color.value_or(default_line_colour()));
      cairo_set_line_width(cr, item.line.width.value_or(1.5) * POINT);
      cairo_stroke(cr);
      break;
    }
    case Item::Kind::Scatter: {
      // `size` is an area in square points, so its root is the marker's width and half of that the
      // radius. Size 36 gives 3 points, about 4.17 pixels, whatever the data scale.
      const double r = std::sqrt(item.size) / 2 * POINT;
      for (std::size_t i = 0; i < item.points.size(); ++i) {
        const auto [x, y] = view(item.points[i]);
        // One colour serves all points; otherwise the index is in range because Axes::scatter
        // insists on equal counts.
        const Colour& c = item.colours.size() == 1 ? item.colours[0] : item.colours[i];
        cairo_new_path(cr);
        marker_path(cr, item.marker, x, y, r);
        set_colour(cr, c);
        if (item.marker == Marker::Cross) {
          cairo_set_line_width(cr, 1.0 * POINT);
          cairo_stroke(cr);
        } else {
          cairo_fill(cr);
        }
      }
      break;
    }
    case Item::Kind::Text: {
      const auto [x, y] = view(item.points.front());
      cairo_set_source_rgb(cr, 0, 0, 0);
      draw_text(cr, x, y, item.text, item.fontsize, item.halign, item.valign);
      break;
    }
    case Item::Kind::Arrow: {
      const Point2 a = item.points[0], b = item.points[1];
      const double dx = b.x - a.x, dy = b.y - a.y;
      // The control point is the midpoint shifted perpendicular to the chord. From (0, 0) to (10,
      // 0) with rad 0.2 it is (5, -2), so a positive rad bends a rightward arrow down in data
      // units.
      const Point2 c{(a.x + b.x) / 2 + item.rad * dy, (a.y + b.y) / 2 - item.rad * dx};
      const auto [ax, ay] = view(a);
      const auto [bx, by] = view(b);
      const auto [cx, cy] = view(c);
      cairo_move_to(cr, ax, ay);
      // Cairo has only cubic curves. Inner control points two thirds of the way from each end to
      // the quadratic control point reproduce the quadratic exactly.
      cairo_curve_to(cr, ax + 2.0 / 3 * (cx - ax), ay + 2.0 / 3 * (cy - ay),
                     bx + 2.0 / 3 * (cx - bx), by + 2.0 / 3 * (cy - by), bx, by);
      // Two strokes of the head, back along the tangent at the end.
      const double tx = bx - cx, ty = by - cy;
      const double tl = std::hypot(tx, ty);
      // When the end coincides with the control point the tangent has no direction; dividing by
      // its length would give NaN, so the head is left out.
      if (tl > 0) {
        const double len = 0.4 * item.head_scale * POINT;
        const double ux = tx / tl, uy = ty / tl;
        for (double s : {-1.0, 1.0}) {
          // Each stroke is the unit tangent turned by 0.45 radians, about 26 degrees, to either
          // side and then followed backwards from the tip.
          const double t = s * 0.45;
          const double hx = ux * std::cos(t) - uy * std::sin(t);
          const double hy = ux * std::sin(t) + uy * std::cos(t);
          cairo_move_to(cr, bx, by);
          cairo_line_to(cr, bx - len * hx, by - len * hy);
        }
      }
      set_colour(cr, item.colours.front());
      cairo_set_line_width(cr, 1.0 * POINT);
      cairo_stroke(cr);
      break;
    }
  }
}

}  // namespace

// Keeps the name in the result. Colour equality compares names too, so colour("black") and
// colour(0, 0, 0) are different values with the same components.
Colour colour(std::string_view name) {
  const auto& table = css_colours();
  const auto it = table.find(name);
  if (it == table.end()) throw ValueError("Unknown colour name '" + std::string(name) + "'.");
  return {std::string(name), {it->second[0] / 255.0, it->second[1] / 255.0, it->second[2] / 255.0}};
}

Colour colour(double r, double g, double b) {
  for (double v : {r, g, b}) {
    // Written as a negation so that NaN, which fails every comparison, is rejected too.
    if (!(v >= 0.0 && v <= 1.0)) throw ValueError("Colour components must lie from 0 to 1.");
  }
  return {"", {r, g, b}};
}

void Axes::plot(const std::vector<Point2>& polyline, const LineOptions& options) {
  Item item;
  item.kind = Item::Kind::Line;
  item.points = polyline;
  item.line = options;
  add(std::move(item));
}

void Axes::fill(const std::vector<Point2>& ring, const Colour& colour, double alpha) {
  Item item;
  item.kind = Item::Kind::Fill;
  item.points = ring;
  item.colours = {colour};
  item.alpha = alpha;
  add(std::move(item));
}

void Axes::circle(Point2 centre, double radius, const Colour& colour) {
  Item item;
  item.kind = Item::Kind::Circle;
  item.points = {centre};
  item.radius = radius;
  item.line.color = colour;
  add(std::move(item));
}

void Axes::scatter(const std::vector<Point2>& points, const std::vector<Colour>& colours,
                   Marker marker, double size) {
  // Checked before anything is recorded, so a throw leaves the axes as they were. draw_item
  // indexes the colours by point on the strength of this test.
  if (colours.size() != 1 && colours.size() != points.size()) {
    throw ValueError("A scatter needs one colour, or one per point.");
  }
  Item item;
  item.kind = Item::Kind::Scatter;
  item.points = points;
  item.colours = colours;
  item.marker = marker;
  item.size = size;
  add(std::move(item));
}

// The position is in data units but the font size is in points, so the text keeps its size when
// the limits change.
void Axes::text(Point2 at, std::string text, double fontsize, HAlign halign, VAlign valign) {
  Item item;
  item.kind = Item::Kind::Text;
  item.points = {at};
  item.text = std::move(text);
  item.fontsize = fontsize;
  item.halign = halign;
  item.valign = valign;
  add(std::move(item));
}

void Axes::curved_arrow(Point2 from, Point2 to, const Colour& colour, double rad,
                        double head_scale) {
  Item item;
  item.kind = Item::Kind::Arrow;
  item.points = {from, to};
  item.colours = {colour};
  item.rad = rad;
  item.head_scale = head_scale;
  add(std::move(item));
}

void Axes::set_title(std::string title, std::optional<double> fontsize) {
  title_ = std::move(title);
  title_fontsize_ = fontsize;
}

// Without set limits this rescans every item on each call, so the answer moves as items are added.
// A single point gives equal ends; save_png widens that to a unit span.
std::pair<double, double> Axes::xlim() const {
  if (xlim_) return *xlim_;
  const Box box = data_box(items_);
  return box.empty() ? std::pair{0.0, 1.0} : std::pair{box.x0, box.x1};
}

std::pair<double, double> Axes::ylim() const {
  if (ylim_) return *ylim_;
  const Box box = data_box(items_);
  return box.empty() ? std::pair{0.0, 1.0} : std::pair{box.y0, box.y1};
}

Figure::Figure(int nrows, int ncols, double width, double height)
    : nrows_(nrows), ncols_(ncols), width_(width), height_(height) {
  // The negated comparisons refuse a NaN size as well as zero and negative ones.
  if (nrows < 1 || ncols < 1 || !(width > 0) || !(height > 0)) {
    throw ValueError("A figure needs at least one row and column of axes and a positive size.");
  }
  // Each axes has its own allocation, so the pointers handed out by flat_axes do not depend on
  // where the vector keeps its elements.
  for (int i = 0; i < nrows * ncols; ++i) axes_.push_back(std::make_unique<Axes>());
}

// The figure keeps ownership; the pointers are valid only as long as it does.
std::vector<Axes*> Figure::flat_axes() {
  std::vector<Axes*> out;
  for (auto& a : axes_) out.push_back(a.get());
  return out;
}

int Figure::pixel_width() const {
  return static_cast<int>(std::lround(width_ * PIXELS_PER_INCH));
}
int Figure::pixel_height() const {
  return static_cast<int>(std::lround(height_ * PIXELS_PER_INCH));
}

// Lays out each cell, then replays its items through a View. Cairo keeps errors as a sticky status
// instead of throwing, so a surface that could not be created shows up in the status of the final
// write.
void Figure::save_png(const std::filesystem::path& path) const {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixel_width(), pixel_height());
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const double cw = static_cast<double>(pixel_width()) / ncols_;
  const double ch = static_cast<double>(pixel_height()) / nrows_;
  const double pad = (tight_ ? 0.04 : 0.1) * std::min(cw, ch);
  for (int i = 0; i < nrows_ * ncols_; ++i) {
    const Axes& a = *axes_[i];
    // The index runs row by row: with 3 columns, i = 4 is column 1 of row 1, counting from 0.
    const double left = (i % ncols_) * cw + pad, top = (i / ncols_) * ch + pad;
    // Two line heights at the title's font size: the default 12 points reserves about 33 pixels,
    // with the baseline set 70 % of the way down. An untitled axes gives that height to its plot.
    const double title_room =
        a.title().empty() ? 0.0 : 2.0 * a.title_fontsize().value_or(12) * POINT;
    const double w = cw - 2 * pad, h = ch - 2 * pad - title_room;
    if (!a.title().empty()) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      draw_text(cr, left + w / 2, top + title_room * 0.7, a.title(),
                a.title_fontsize().value_or(12), HAlign::Center, VAlign::Baseline);
    }
    const double frame_top = top + title_room;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.8 * POINT);
    cairo_rectangle(cr, left, frame_top, w, h);
    cairo_stroke(cr);
    // Limits as set, else the data with a 5 % margin; a unit span for degenerate limits.
    const auto [lx0, lx1] = a.xlim();
    const auto [ly0, ly1] = a.ylim();
    // Limits set by the caller are used exactly; only derived ones get a margin, and each axis
    // decides for itself.
    const double margin_x = a.has_xlim() ? 0.0 : 0.05, margin_y = a.has_ylim() ? 0.0 : 0.05;
    double dx = std::fabs(lx1 - lx0), dy = std::fabs(ly1 - ly0);
    // A span of zero would make the scale infinite; the negation catches NaN as well.
    if (!(dx > 0)) dx = 1;
    if (!(dy > 0)) dy = 1;
    // The smaller limit becomes the lower edge, so reversed limits do not flip the axis. Derived
    // limits 0 to 10 start at -0.5 here and the span grows to 11 below, which is 5 % on each side.
    const double mx = std::min(lx0, lx1) - margin_x * dx, my = std::min(ly0, ly1) - margin_y * dy;
    dx *= 1 + 2 * margin_x;
    dy *= 1 + 2 * margin_y;
    View view;
    view.sx = w / dx;
    view.sy = h / dy;
    // Equal aspect takes the smaller scale so that both spans still fit; the offsets below then
    // split the spare room evenly.
    if (a.equal_aspect()) view.sx = view.sy = std::min(view.sx, view.sy);
    view.ox = left + (w - view.sx * dx) / 2 - view.sx * mx;
    // Solved so that `my` lands on the bottom edge of the centred plot area, since y counts
    // upwards from there.
    view.oy = frame_top + h - (h - view.sy * dy) / 2 + view.sy * my;
    // The clip must be undone before the next cell, or its title and frame would be cut away;
    // cairo_restore does that and also resets the colour and line settings.
    cairo_save(cr);
    cairo_rectangle(cr, left, frame_top, w, h);
    cairo_clip(cr);
    for (const Item& item : a.items()) draw_item(cr, view, item);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw OsError("Cannot write the figure to '" + path.string() +
                      "': " + cairo_status_to_string(status) + ".",
                  path);
  }
}

// Lets Cairo build the text as a path at a large em size, flattens it, and scales each contour to
// model units with y turned upwards. At size 10 the unit is 10 / 4096, so 2048 in device space
// becomes 5.
TextOutline text_outline(std::string_view text, const Font& font, double size, double tolerance) {
  if (!(size > 0.0) || !std::isfinite(size) || !(tolerance > 0.0) || !std::isfinite(tolerance)) {
    throw ValueError("Glyph outlines need a positive, finite size and tolerance.");
  }
  TextOutline out;
  if (text.empty()) return out;
  // Paths are kept in 24.8 fixed point in device space: the glyphs are set at a large em size
  // and scaled down afterwards so that the rounding stays far below the tolerance.
  constexpr double EM = 4096.0;
  const double unit = size / EM;
  // Seen crashing in FreeType when plates were lettered on several threads at once.
  const std::lock_guard<std::mutex> lock(text_lock());
  // Nothing is painted; the surface exists only because a Cairo context needs a target, hence one
  // pixel.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  const cairo_font_slant_t slant = font.slant == FontSlant::Italic    ? CAIRO_FONT_SLANT_ITALIC
                                   : font.slant == FontSlant::Oblique ? CAIRO_FONT_SLANT_OBLIQUE
                                                                      : CAIRO_FONT_SLANT_NORMAL;
  cairo_select_font_face(
      cr, font.family.c_str(), slant,
      font.weight == FontWeight::Bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, EM);
  // Cairo takes the tolerance in device units, so the model value is divided by the same unit that
  // later scales the points.
  cairo_set_tolerance(cr, std::max(tolerance / unit, 0.01));
  // A string_view need not end in a zero byte, which the C call requires.
  const std::string owned(text);
  cairo_move_to(cr, 0.0, 0.0);
  cairo_text_path(cr, owned.c_str());
  double pen_x = 0.0, pen_y = 0.0;
  // After cairo_text_path the current point is where the next glyph would start. It includes
  // trailing spaces, which leave no contour.
  cairo_get_current_point(cr, &pen_x, &pen_y);
  cairo_path_t* path = cairo_copy_path_flat(cr);
  Ring ring;
  // Closes off the ring gathered so far and empties it for the next one. It may be called on an
  // empty ring, as happens when a move follows a close.
  const auto finish = [&] {
    // Drop the closing repeat and runs of equal points that the fixed point leaves.
    Ring clean;
    for (const Point2& p : ring)
      if (clean.empty() || !(clean.back() == p)) clean.push_back(p);
    while (clean.size() > 1 && clean.front() == clean.back()) clean.pop_back();
    // Fewer than three distinct points or zero area encloses nothing, so such contours are dropped
    // rather than passed on to geometry code.
    if (clean.size() >= 3 && ring_signed_area(clean) != 0.0) out.rings.push_back(std::move(clean));
    ring.clear();
  };
  const bool fine = path->status == CAIRO_STATUS_SUCCESS;
  // Each element is a header followed by its points, and header.length counts both, so the step
  // goes from header to header and a move or line has its point at i + 1.
  for (int i = 0; fine && i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t& head = path->data[i];
    switch (head.header.type) {
      case CAIRO_PATH_MOVE_TO:
        finish();
        [[fallthrough]];
      case CAIRO_PATH_LINE_TO:
        ring.push_back({path->data[i + 1].point.x * unit, -path->data[i + 1].point.y * unit});
        break;
      case CAIRO_PATH_CLOSE_PATH:
        finish();
        break;
      case CAIRO_PATH_CURVE_TO:  // a flat copy has none
        break;
    }
  }
  // Takes in a last contour that was not ended by a close or a further move.
  finish();
  // Read before the path is destroyed; the throw waits until all four Cairo objects are released.
  const cairo_status_t status = path->status;
  cairo_path_destroy(path);
  cairo_font_options_destroy(options);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw RuntimeError(std::string("Glyph outlines of the text failed: ") +
                       cairo_status_to_string(status) + ".");
  }
  out.advance = pen_x * unit;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Raster pictures

namespace {

constexpr int MAX_SIDE = 20000;

// Works directly in pixels, with no View. It uses Cairo's text functions, so the caller holds
// text_lock while calling it.
void draw_mark(cairo_t* cr, const Mark& mark) {
  cairo_new_path(cr);
  if (mark.kind == Mark::Kind::Text) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, mark.size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, mark.text.c_str(), &e);
    double dx = 0, dy = 0;
    if (mark.halign == HAlign::Center) dx = -e.width / 2 - e.x_bearing;
    if (mark.halign == HAlign::Right) dx = -e.width - e.x_bearing;
    if (mark.valign == VAlign::Bottom) dy = -(e.height + e.y_bearing);
    if (mark.valign == VAlign::Top) dy = -e.y_bearing;
    if (mark.valign == VAlign::Center) dy = -e.y_bearing - e.height / 2;
    cairo_move_to(cr, mark.at.x + dx, mark.at.y + dy);
    cairo_text_path(cr, mark.text.c_str());
    if (mark.halo) {
      set_colour(cr, *mark.halo);
      // The stroke is centred on the outline and the fill then covers its inner half. Size 20
      // gives a 4 pixel stroke, of which 2 show around the letters; small text keeps at least 1
      // pixel of stroke.
      cairo_set_line_width(cr, std::max(1.0, mark.size / 5));
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      // Preserves the path, since a plain stroke would clear it and leave nothing for the fill.
      cairo_stroke_preserve(cr);
    }
    set_colour(cr, mark.colour);
    cairo_fill(cr);
    return;
  }
  for (const std::vector<Point2>& line : mark.lines) {
    bool first = true;
    for (const Point2& p : line) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      first ? cairo_move_to(cr, p.x, p.y) : cairo_line_to(cr, p.x, p.y);
      first = false;
    }
    // A line without a finite point has started no sub-path of its own, so there is nothing to
    // close.
    if (mark.closed && !first) cairo_close_path(cr);
  }
  set_colour(cr, mark.colour);
  if (mark.filled) {
    // All lines of the mark form one path, so a ring lying inside another cuts a hole whichever
    // way either is wound.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
  } else {
    cairo_set_line_width(cr, mark.width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
}

// Rounds to nearest, so 0.5 becomes 128, and clamps first because a Colour can be filled in
// without the range check of colour().
std::uint8_t channel(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

Image blank_image(int width, int height, const Colour& background) {
  if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE) {
    throw ValueError("An image must be from 1 to " + std::to_string(MAX_SIDE) +
                     " pixels wide and high, not " + std::to_string(width) + " x " +
                     std::to_string(height) + ".");
  }
  Image image;
  image.width = width;
  image.height = height;
  // The cast comes first so the whole product is computed in size_t.
  image.rgb.resize(3 * static_cast<std::size_t>(width) * height);
  const std::array<std::uint8_t, 3> pixel = {channel(background.rgb[0]), channel(background.rgb[1]),
                                             channel(background.rgb[2])};
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = pixel[0];
    image.rgb[i + 1] = pixel[1];
    image.rgb[i + 2] = pixel[2];
  }
  return image;
}

// Must select the same face, weight and size as the text branch of draw_mark, or labels laid out
// from this result would not match what is drawn.
TextExtent text_extent(std::string_view text, double size) {
  const std::lock_guard<std::mutex> lock(text_lock());
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  const std::string owned(text);
  cairo_text_extents(cr, owned.c_str(), &e);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return {e.width, e.height};
}

namespace {

// Where the encoder's bytes go, and what stopped it.
struct PngSink {
  std::FILE* file = nullptr;
  const std::function<void()>* checkpoint = nullptr;
  // Carries a checkpoint's exception past Cairo, to be rethrown by write_surface.
  std::exception_ptr stopped;
  int error = 0;
};

// Called by Cairo for each chunk of encoded data. An exception must not unwind through Cairo's C
// frames, so it is stored in the sink and a write error is returned to end the encoding.
cairo_status_t write_png_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<PngSink*>(closure);
  if (sink->checkpoint && *sink->checkpoint) {
    try {
      (*sink->checkpoint)();
    } catch (...) {
      sink->stopped = std::current_exception();
      return CAIRO_STATUS_WRITE_ERROR;
    }
  }
  if (std::fwrite(data, 1, length, sink->file) != length) {
    sink->error = errno;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// The surface encoded into `temporary`, then renamed to `path`; the temporary file never
// outlives a failure.
void write_surface(cairo_surface_t* surface, const std::filesystem::path& path,
                   const std::function<void()>& checkpoint) {
  std::filesystem::path temporary = path;
  // Sits in the same directory, so the rename stays on one file system. Process 42 writing map.png
  // uses map.png.part-42.
  temporary += ".part-" + std::to_string(::getpid());
  PngSink sink;
  sink.checkpoint = &checkpoint;
  sink.file = std::fopen(temporary.c_str(), "wb");
  if (!sink.file) {
    throw_os_error(errno, "Cannot write the picture", path);
  }
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, write_png_bytes, &sink);
  // Buffered data may reach the disk only at this point, so a full disk can first show here; a
  // failed close keeps the file from being renamed.
  const int close_error = std::fclose(sink.file) != 0 ? errno : 0;
  if (status == CAIRO_STATUS_SUCCESS && close_error == 0 &&
      std::rename(temporary.c_str(), path.c_str()) == 0) {
    return;
  }
  // Saved before std::remove, which may overwrite errno.
  const int rename_error = errno;
  std::remove(temporary.c_str());
  // Comes first because a stopped checkpoint also leaves a write error in `status`, and the caller
  // should see its own exception instead. After that the system's error is preferred to Cairo's
  // general message.
  if (sink.stopped) std::rethrow_exception(sink.stopped);
  if (sink.error != 0 || close_error != 0) {
    throw_os_error(sink.error != 0 ? sink.error : close_error, "Cannot write the picture", path);
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    throw OsError("Cannot write the picture to '" + path.string() +
                      "': " + cairo_status_to_string(status) + ".",
                  path);
  }
  throw_os_error(rename_error, "Cannot write the picture", path);
}

}  // namespace

void save_png(const Image& image, const std::vector<Mark>& marks, const std::filesystem::path& path,
              const std::function<void()>& checkpoint) {
  // Image::at does no bounds check, so a short pixel buffer would be read past its end in the loop
  // below.
  if (image.width < 1 || image.height < 1 ||
      image.rgb.size() != 3 * static_cast<std::size_t>(image.width) * image.height) {
    throw ValueError("An image's pixels do not match its size.");
  }
  const auto check = [&] {
    if (checkpoint) checkpoint();
  };
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  cairo_t* cr = nullptr;
  // The checkpoint and write_surface can throw, and Cairo objects have no destructors, so the
  // handler below releases them.
  try {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
      // Every 64 rows keeps the cost of the callback small against the pixel work.
      if (y % 64 == 0) check();
      // The stride is in bytes, so the row is found before the cast to 32-bit pixels. The
      // ptrdiff_t product avoids int overflow on large images.
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < image.width; ++x) {
        const auto [r, g, b] = image.at(x, y);
        // RGB24 holds each pixel as a native 32-bit number, so shifts are right for either byte
        // order: (0x12, 0x34, 0x56) becomes 0x123456.
        row[x] = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | std::uint32_t{b};
      }
    }
    // Tells Cairo that the pixels were changed behind its back, as the flush before direct access
    // requires.
    cairo_surface_mark_dirty(surface);
    cr = cairo_create(surface);
    {
      // Held for the marks only and released before encoding. The checkpoint runs under it here,
      // so it must not call text_extent or text_outline, which take the same non-recursive mutex.
      const std::lock_guard<std::mutex> lock(text_lock());
      for (std::size_t i = 0; i < marks.size(); ++i) {
        if (i % 64 == 0) check();
        draw_mark(cr, marks[i]);
      }
    }
    cairo_destroy(cr);
    // Cleared so that the handler does not destroy the context a second time if the write throws.
    cr = nullptr;
    write_surface(surface, path, checkpoint);
  } catch (...) {
    if (cr) cairo_destroy(cr);
    cairo_surface_destroy(surface);
    throw;
  }
  cairo_surface_destroy(surface);
}

Image load_png(const std::filesystem::path& path) {
  // Cairo reports failure through an error surface rather than null, and that surface still has to
  // be destroyed.
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  const cairo_status_t status = cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw OsError(
        "Cannot read the picture '" + path.string() + "': " + cairo_status_to_string(status) + ".",
        path);
  }
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  // Both accepted formats use 32 bits per pixel with red, green and blue in the same places, which
  // the row loop relies on.
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) {
    cairo_surface_destroy(surface);
    throw OsError("Cannot read the picture '" + path.string() + "': not an RGB image.", path);
  }
  Image image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  image.rgb.resize(3 * static_cast<std::size_t>(image.width) * image.height);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) {
      // Premultiplied ARGB is the colour composed over black.
      image.set(x, y,
                {static_cast<std::uint8_t>(row[x] >> 16), static_cast<std::uint8_t>(row[x] >> 8),
                 static_cast<std::uint8_t>(row[x])});
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace brilled::drawing
