// The feature shapes of the soak's plates.
#include "soak/soak_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/drawing.hpp"

namespace brilled::soak {
namespace {

// Draws the flat outlines, in millimetres and around the origin, of the features that a caller
// then puts on a plate. feature_shape hands the kind and a size to one drawing function, which
// takes its choices from the passed random stream, builds rings of points, joins or cuts them as
// polygons and returns the region with its kind and a label. The stream is the shared state: one
// draw more or less in a function changes every later draw from it. Sizes too small for a ring or
// an arc fall back to a disc, and text or strokes can come back empty.
constexpr double PI = std::numbers::pi;

Point2 turned(Point2 p, double degrees) {
  const double a = degrees * PI / 180.0, c = std::cos(a), s = std::sin(a);
  return {c * p.x - s * p.y, s * p.x + c * p.y};
}

// The points lie on the circle, so the polygon is inscribed and smaller than the true disc: 8
// segments at radius 1 enclose 2.83, not 3.14. They run counter-clockwise, and the first point is
// not repeated at the end.
Ring circle_ring(Point2 centre, double radius, int segments, double phase = 0.0) {
  Ring ring;
  for (int i = 0; i < segments; ++i) {
    const double a = phase + 2.0 * PI * i / segments;
    ring.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
  }
  return ring;
}

Polygon centred(const Polygon& g) {
  const Point2 c = centre_of(g);
  return translate(g, -c.x, -c.y);
}

// A ring as a valid areal geometry (a crossing ring is split into its valid parts).
Polygon ring_region(const Ring& ring) {
  const Polygon g = polygon(ring);
  if (is_valid(g)) return g;
  return multi_polygon(polygon_parts(make_valid(g)));
}

struct NamedFont {
  std::string name;
  drawing::Font font;
};

const std::vector<NamedFont>& fonts() {
  using drawing::FontSlant;
  using drawing::FontWeight;
  // The name goes into the label, while the family asked for may be spelt differently. text_shape
  // picks by index, so adding, removing or reordering entries changes the font that a given seed
  // draws.
  static const std::vector<NamedFont> list = {
      {"DejaVu Sans", {"DejaVu Sans", FontSlant::Normal, FontWeight::Normal}},
      {"DejaVu Sans Oblique", {"DejaVu Sans", FontSlant::Oblique, FontWeight::Normal}},
      {"DejaVu Sans Bold", {"DejaVu Sans", FontSlant::Normal, FontWeight::Bold}},
      {"DejaVu Sans ExtraLight", {"DejaVu Sans Light", FontSlant::Normal, FontWeight::Normal}},
      {"DejaVu Sans Condensed", {"DejaVu Sans Condensed", FontSlant::Normal, FontWeight::Normal}},
      {"DejaVu Sans Mono", {"DejaVu Sans Mono", FontSlant::Normal, FontWeight::Normal}},
      {"DejaVu Sans Mono Bold", {"DejaVu Sans Mono", FontSlant::Normal, FontWeight::Bold}},
      {"DejaVu Serif", {"DejaVu Serif", FontSlant::Normal, FontWeight::Normal}},
      {"DejaVu Serif Italic", {"DejaVu Serif", FontSlant::Italic, FontWeight::Normal}},
      {"DejaVu Serif Bold", {"DejaVu Serif", FontSlant::Normal, FontWeight::Bold}},
      {"Noto Sans", {"Noto Sans", FontSlant::Normal, FontWeight::Normal}},
      {"Noto Sans Bold", {"Noto Sans", FontSlant::Normal, FontWeight::Bold}},
      {"Noto Sans Italic", {"Noto Sans", FontSlant::Italic, FontWeight::Normal}},
      {"Noto Sans Display", {"Noto Sans Display", FontSlant::Normal, FontWeight::Normal}},
      {"Noto Serif", {"Noto Serif", FontSlant::Normal, FontWeight::Normal}},
      {"Noto Serif Bold", {"Noto Serif", FontSlant::Normal, FontWeight::Bold}},
      {"Noto Serif Display Italic", {"Noto Serif Display", FontSlant::Italic, FontWeight::Normal}},
  };
  return list;
}

// The region a glyph's contours enclose by the non-zero rule: contours wound like the largest
// add, the others cut, larger ones first (counters inside letters, islands inside counters).
Polygon glyph_region(std::vector<Ring> rings) {
  // The order matters: a counter cut before its letter was added would cut nothing and then be
  // filled in by the letter.
  std::sort(rings.begin(), rings.end(), [](const Ring& a, const Ring& b) {
    return std::abs(ring_signed_area(a)) > std::abs(ring_signed_area(b));
  });
  Polygon region = empty_polygon();
  if (rings.empty()) return region;
  // Contours are compared with the largest one's winding, not with a fixed sense, so outlines
  // wound either way round work. For an 8 the outer contour is added and the two counters, wound
  // the other way, are cut.
  const bool outer_ccw = ring_signed_area(rings.front()) > 0.0;
  for (const Ring& ring : rings) {
    const Polygon part = ring_region(ring);
    region = (ring_signed_area(ring) > 0.0) == outer_ccw ? unite(region, part)
                                                         : difference(region, part);
  }
  return region;
}

// Text set letter by letter (so that the spacing can be widened or narrowed), centred on the
// origin. Letters that touch or overlap at a narrow spacing are united.
Polygon lettering(const std::string& text, const drawing::Font& font, double size, double spacing,
                  double tolerance) {
  std::vector<Polygon> letters;
  double pen = 0.0;
  // Each byte is set as a letter of its own, so the text must be ASCII.
  for (char ch : text) {
    const drawing::TextOutline glyph =
        drawing::text_outline(std::string(1, ch), font, size, tolerance);
    const Polygon region = glyph_region(glyph.rings);
    // A character without an outline adds no region, but the pen still moves on by its advance.
    if (!region.is_empty()) letters.push_back(translate(region, pen, 0.0));
    pen += glyph.advance * spacing;
  }
  if (letters.empty()) return empty_polygon();
  return centred(unary_union(letters));
}

}  // namespace

// Positions and sizes as a CAD user types them.
double typed(double v) {
  // The step is a ten-thousandth of a millimetre: 3.14159265 becomes 3.1416. Distinct points can
  // fall together here, which is why callers drop repeated neighbours afterwards.
  return rounded(v, 1e-4);
}
Point2 typed(Point2 p) {
  return {typed(p.x), typed(p.y)};
}

// The phase is in radians, unlike the degrees of box and placed. With few segments this also
// serves as a regular polygon, as convex_shape uses it.
Polygon disc(Point2 centre, double radius, int segments, double phase) {
  return polygon(circle_ring(centre, radius, segments, phase));
}

// A w x h rectangle centred on the origin, turned by `degrees`.
Polygon box(double w, double h, double degrees) {
  Ring ring = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  if (degrees != 0.0)
    for (Point2& p : ring) p = turned(p, degrees);
  return polygon(ring);
}

BufferOptions round_joins(int segments) {
  BufferOptions o;
  // Buffers count segments per quarter circle, so 32 becomes 8. The division rounds down, and the
  // lower bound keeps one segment when fewer than four are asked for.
  o.quadrant_segments = std::max(1, segments / 4);
  return o;
}

BufferOptions mitre_joins() {
  BufferOptions o;
  o.join = JoinStyle::Mitre;
  o.cap = CapStyle::Flat;
  return o;
}

// A rectangle whose corners are rounded with radius r (as an offset of a smaller one).
Polygon rounded_box(double w, double h, double r, int segments) {
  // Stopping short of half the shorter side keeps the inner box from vanishing. For 10 x 4 with r
  // = 3, r becomes 1.96 and the inner box 6.08 x 0.08, which the offset grows back to 10 x 4.
  r = std::min(r, 0.49 * std::min(w, h));
  // Written as a negated test so that a NaN radius gives sharp corners too.
  if (!(r > 0.0)) return box(w, h);
  return buffer(box(w - 2.0 * r, h - 2.0 * r), r, round_joins(segments));
}

Polygon placed(const Polygon& g, Point2 at, double degrees) {
  return translate(degrees == 0.0 ? g : rotate(g, degrees), at.x, at.y);
}

// The middle of the bounding box, not the centre of mass, so a lopsided shape is centred by its
// extents.
Point2 centre_of(const Polygon& g) {
  const Bounds b = bounds(g);
  return {(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2};
}

std::string mm(double v) {
  char text[32];
  // Four significant digits, so 12.3456 reads as 12.35 mm: labels are for reading, not for
  // rebuilding the geometry.
  std::snprintf(text, sizeof text, "%.4g mm", v);
  return text;
}

// The choices are all multiples of four, so round_joins loses nothing when it divides them.
int segments(Random& r) {
  return r.pick(std::vector<int>{8, 12, 16, 24, 32, 48, 64, 96});
}

namespace {

Shape text_shape(Random& r, double s) {
  static const std::vector<std::string> words = {
      "gym", "axe", "R&D", "8888", "mmm", "Dmpe3", "1ILli", "ZGW", "w", "sg",   "No.7",
      "OK",  "B52", "Tag", "42",   "Qty", "@home", "%",     "A-1", "x", "WiFi", "e=mc2"};
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789&?!#@%+";
  std::string text;
  if (r.chance(0.3)) {
    text = r.pick(words);
  } else {
    const int n = r.integer(1, 8);
    for (int i = 0; i < n; ++i)
      text += alphabet[static_cast<std::size_t>(r.integer(0, int(alphabet.size()) - 1))];
  }
  const NamedFont font = r.pick(fonts());
  // The em size: the letters' height is about 0.7 of it.
  const double size = typed(std::max(2.5, r.uniform(0.5, 1.4) * s / 0.7));
  // The normal spacing is listed twice to give it two chances in five.
  const double spacing = r.pick(std::vector<double>{0.9, 1.0, 1.0, 1.1, 1.25});
  // The flattening tolerance follows the em size, 0.2 to 2 percent of it: 0.02 to 0.2 mm for a 10
  // mm em.
  const double tolerance = size * r.uniform(0.002, 0.02);
  Polygon region = lettering(text, font.font, size, spacing, tolerance);
  // Long texts are shrunk to the feature's width now and then ("resize").
  if (!region.is_empty() && r.chance(0.25)) {
    const Bounds b = bounds(region);
    // The limit is one and a half times the feature size: with s = 10, a text 40 mm wide is scaled
    // by 15 / 40 = 0.375, and one under 15 mm is left alone. The label keeps the em size from
    // before the shrinking.
    const double k = 1.5 * s / (b.max_x - b.min_x);
    if (k < 1.0) region = scale(region, k, k);
  }
  return {"text", "text '" + text + "' in " + font.name + ", " + mm(size), region};
}

Shape strokes_shape(Random& r, double s) {
  const int count = r.integer(1, 3);
  // The inner max keeps the upper bound from falling below the lower one, for which std::clamp is
  // undefined: at s = 0.5 the bound 0.15 is raised to 0.3.
  const double width = typed(std::clamp(r.uniform(0.4, 2.5), 0.3, std::max(0.3, 0.3 * s)));
  const bool round = r.chance(0.6);
  BufferOptions o = round ? round_joins(4 * r.integer(1, 8)) : mitre_joins();
  if (!round && r.chance(0.5)) o.cap = CapStyle::Square;
  std::vector<Polygon> parts;
  for (int k = 0; k < count; ++k) {
    std::vector<Point2> line;
    const int n = r.integer(2, 5);
    // The braces of Point2 evaluate x before y; as plain function arguments the two draws could
    // come in either order, and the same seed could give another line.
    for (int i = 0; i < n; ++i)
      line.push_back(typed(Point2{r.uniform(-s / 2, s / 2), r.uniform(-s / 2, s / 2)}));
    // Rounding can make neighbouring points equal; a line left with a single point has no
    // direction and is skipped.
    line.erase(std::unique(line.begin(), line.end()), line.end());
    if (line.size() < 2) continue;
    parts.push_back(buffer(line_string(line), width / 2, o));
  }
  if (parts.empty()) return {"strokes", "no strokes", empty_polygon()};
  return {"strokes",
          std::to_string(count) + " strokes " + mm(width) + " wide, " +
              (round ? "round" : "square") + " ends",
          unary_union(parts)};
}

Shape disc_shape(Random& r, double s) {
  const int n = segments(r);
  const double radius = typed(s / 2);
  return {"disc", "disc r " + mm(radius) + ", " + std::to_string(n) + " sides",
          disc({0, 0}, radius, n, r.chance(0.3) ? r.uniform(0, PI) : 0.0)};
}

Shape ring_shape(Random& r, double s) {
  const int n = segments(r);
  const double outer = typed(s / 2);
  const double width = typed(std::max(0.3, r.uniform(0.15, 0.45) * outer));
  // A hole under 0.15 mm in radius is not worth drawing: s = 0.8 gives outer 0.4 and width 0.3,
  // leaving 0.1, so a disc is drawn from the same stream instead.
  if (outer - width < 0.15) return disc_shape(r, s);
  if (r.chance(0.25)) {
    // A target: rings inside rings and a dot in the middle.
    Polygon target = empty_polygon();
    double radius = outer;
    int rings = 0;
    // Rings and gaps are equally wide. Outer 5 and width 1 give rings from 5 to 4 and from 3 to 2,
    // then stop at radius 1, which becomes the dot.
    while (radius - width > 0.3 && rings < 4) {
      target = unite(target, difference(disc({0, 0}, radius, n), disc({0, 0}, radius - width, n)));
      radius -= 2 * width;
      ++rings;
    }
    // The last step can take the radius below zero, as from 2 with width 1.5, and then no dot is
    // drawn.
    if (radius > 0.2) target = unite(target, disc({0, 0}, radius, n));
    return {"ring", std::to_string(rings) + " rings around a dot, r " + mm(outer), target};
  }
  return {"ring", "ring r " + mm(outer) + ", " + mm(width) + " wide",
          difference(disc({0, 0}, outer, n), disc({0, 0}, outer - width, n))};
}

Shape arc_shape(Random& r, double s) {
  const double radius = typed(s / 2);
  const double width = typed(std::clamp(r.uniform(0.4, 3.0), 0.3, std::max(0.3, 0.4 * radius)));
  if (radius - width < 0.2) return disc_shape(r, s);
  const double start = r.uniform(0, 2 * PI);
  const double span = r.uniform(30, 300) * PI / 180;
  // Steps of about 3 to 12 degrees: a span of 90 at 10 gives 9 pieces. A span of 30 at 12 would
  // give only 2, so three is the minimum.
  const int n = std::max(3, static_cast<int>(span / (r.uniform(3, 12) * PI / 180)));
  Ring ring;
  for (int i = 0; i <= n; ++i) {
    const double a = start + span * i / n;
    ring.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  // The inner edge runs backwards so that both edges form one loop that does not cross itself. The
  // span stops at 300 degrees, which leaves a gap between the ends.
  for (int i = n; i >= 0; --i) {
    const double a = start + span * i / n;
    ring.push_back({(radius - width) * std::cos(a), (radius - width) * std::sin(a)});
  }
  Polygon arc = polygon(ring);
  const bool round_ends = r.chance(0.3);
  if (round_ends) {
    // The end discs sit on the middle line with the arc's width as diameter, so they meet both
    // edges.
    const double mid = radius - width / 2;
    for (double a : {start, start + span})
      arc = unite(arc, disc({mid * std::cos(a), mid * std::sin(a)}, width / 2, 16));
  }
  return {"arc",
          "arc r " + mm(radius) + ", " + mm(width) + " wide over " +
              std::to_string(static_cast<int>(span * 180 / PI)) + " degrees" +
              (round_ends ? ", round ends" : ""),
          arc};
}

Shape gear_shape(Random& r, double s) {
  const int teeth = r.integer(6, 24);
  const double outer = typed(s / 2);
  const double root = outer * r.uniform(0.75, 0.9);
  Ring ring;
  for (int i = 0; i < teeth; ++i) {
    const double a = 2 * PI * i / teeth, step = 2 * PI / teeth;
    // Each tooth is four points at fractions of its step. With 12 teeth the step is 30 degrees:
    // the flank rises from 0 to 6, the tip lasts until 15, the flank is down at 21, and the root
    // runs on to the next tooth at 30.
    for (const auto& [f, rad] : std::vector<std::pair<double, double>>{
             {0.0, root}, {0.2, outer}, {0.5, outer}, {0.7, root}}) {
      ring.push_back({rad * std::cos(a + f * step), rad * std::sin(a + f * step)});
    }
  }
  Polygon gear = polygon(ring);
  // The chance comes first so that the draw is used up whatever the size; a bore needs an outer
  // radius above 1.2 mm.
  const bool bore = r.chance(0.5) && 0.25 * outer > 0.3;
  if (bore) gear = difference(gear, disc({0, 0}, 0.25 * outer, 24));
  return {"gear", std::to_string(teeth) + " teeth, r " + mm(outer) + (bore ? ", bored" : ""), gear};
}

Shape dots_shape(Random& r, double s) {
  const double radius = typed(std::clamp(r.uniform(0.3, 1.0), 0.3, std::max(0.3, s / 6)));
  // At 2.2 radii or more between centres, neighbouring dots stay at least a fifth of a radius
  // apart.
  const double pitch = typed(radius * r.uniform(2.2, 3.5));
  const int rows = r.integer(1, 3), cols = r.integer(1, 6),
            n = r.pick(std::vector<int>{8, 12, 16, 24, 32});
  std::vector<Polygon> dots;
  // Each place is filled four times in five, while a one-dot grid is filled without a draw.
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i)
      if (rows * cols == 1 || r.chance(0.8))
        dots.push_back(disc({i * pitch, j * pitch}, radius, n));
  // Keeps the union from being empty, since centring needs real bounds.
  if (dots.empty()) dots.push_back(disc({0, 0}, radius, n));
  return {"dots", std::to_string(dots.size()) + " dots r " + mm(radius),
          centred(unary_union(dots))};
}

Shape convex_shape(Random& r, double s) {
  if (r.chance(0.5)) {
    const int sides = r.integer(3, 8);
    return {"convex", std::to_string(sides) + "-sided regular polygon",
            disc({0, 0}, typed(s / 2), sides, r.uniform(0, PI))};
  }
  const int k = r.integer(3, 12);
  const double b = r.uniform(0.4, 1.0);
  std::vector<Point2> points;
  for (int i = 0; i < k; ++i) {
    const double a = r.uniform(0, 2 * PI);
    points.push_back(typed(Point2{s / 2 * std::cos(a), s / 2 * b * std::sin(a)}));
  }
  const Polygon hull = convex_hull(multi_point(points));
  // Points that bunch up or nearly line up give a sliver; below one percent of s squared, 1 mm^2
  // at s = 10, a disc replaces it.
  if (area(hull) < 0.01 * s * s) return disc_shape(r, s);
  return {"convex", "hull of " + std::to_string(k) + " points", hull};
}

Shape concave_shape(Random& r, double s) {
  const double radius = s / 2;
  switch (r.integer(0, 3)) {
    case 0: {
      const int points = r.integer(5, 12);
      const double inner = r.uniform(0.35, 0.7);
      Ring ring;
      for (int i = 0; i < 2 * points; ++i) {
        // Even points lie on the outer radius and odd ones on the inner: a five-pointed star has
        // ten points, 36 degrees apart.
        const double a = PI * i / points, rad = i % 2 ? inner * radius : radius;
        ring.push_back(typed(Point2{rad * std::cos(a), rad * std::sin(a)}));
      }
      return {"concave", std::to_string(points) + "-pointed star", polygon(ring)};
    }
    case 1: {
      // The shaft's half-width is at most 0.3 of the radius and the head's at least 0.35, so the
      // barbs always stand out.
      const double shaft = radius * r.uniform(0.1, 0.3), head = radius * r.uniform(0.35, 0.6);
      const double neck = radius * r.uniform(0.0, 0.6);
      const Ring ring = {{-radius, -shaft}, {neck, -shaft}, {neck, -head},   {radius, 0},
                         {neck, head},      {neck, shaft},  {-radius, shaft}};
      return {"concave", "arrow", polygon(ring)};
    }
    case 2: {
      const int k = r.integer(5, 14);
      std::vector<double> angles;
      for (int i = 0; i < k; ++i) angles.push_back(r.uniform(0, 2 * PI));
      // Sorting takes the ring around the origin once. If all angles fall within half a turn, the
      // closing edge can still cross the others, which is why ring_region builds the result.
      std::sort(angles.begin(), angles.end());
      Ring ring;
      for (double a : angles) {
        const double rad = radius * r.uniform(0.4, 1.0);
        ring.push_back(typed(Point2{rad * std::cos(a), rad * std::sin(a)}));
      }
      ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
      if (ring.size() < 3) return disc_shape(r, s);
      return {"concave", "radial polygon of " + std::to_string(k) + " points", ring_region(ring)};
    }
    default: {
      const double arm = s * r.uniform(0.15, 0.35);
      const bool cross = r.chance(0.5);
      // The L's upright overlaps the bar so that the union is one piece: with s = 10 and arm 2 the
      // bar covers y from -1 to 1, the upright x from -5 to -3 and y from 0 to 5.
      const Polygon a = box(s, arm),
                    b = cross ? box(arm, s) : translate(box(arm, s / 2), -s / 2 + arm / 2, s / 4);
      return {"concave", cross ? "cross" : "L", unite(a, b)};
    }
  }
}

Shape holed_shape(Random& r, double s) {
  Polygon base;
  std::string what;
  switch (r.integer(0, 2)) {
    case 0:
      base = box(s, s * r.uniform(0.5, 1.0));
      what = "rectangle";
      break;
    case 1:
      base = rounded_box(s, s * r.uniform(0.5, 1.0), s * r.uniform(0.05, 0.25), segments(r));
      what = "rounded rectangle";
      break;
    default:
      base = disc({0, 0}, s / 2, segments(r));
      what = "disc";
  }
  // Centres keep 0.15 s from the edge, more than the 0.141 s half-diagonal of the largest square
  // hole, so holes do not break through the rim unless the 0.3 mm minimum size makes them larger.
  const Polygon inside = buffer(base, -0.15 * s);
  if (inside.is_empty()) return {"holed", what, base};
  const Bounds b = bounds(inside);
  const int holes = r.integer(1, 3);
  int made = 0;
  for (int i = 0; i < holes; ++i) {
    const Point2 at{r.uniform(b.min_x, b.max_x), r.uniform(b.min_y, b.max_y)};
    // The bounds are only a box around the allowed area, so a centre can miss it. Such a hole is
    // dropped, not redrawn, and the label counts those made, possibly none.
    if (!covers(inside, point(at))) continue;
    const double size = std::max(0.3, s * r.uniform(0.08, 0.2));
    const Polygon hole = r.chance(0.6)
                             ? disc(at, size / 2, r.pick(std::vector<int>{12, 16, 24, 32}))
                             : placed(box(size, size * r.uniform(0.4, 1.0)), at, r.uniform(0, 90));
    base = difference(base, hole);
    ++made;
  }
  return {"holed", what + " with " + std::to_string(made) + " holes", base};
}

Shape bar_shape(Random& r, double s) {
  const double w = typed(s), h = typed(std::max(0.3, s * r.uniform(0.08, 0.5)));
  if (r.chance(0.3)) {
    const double radius = h * r.uniform(0.1, 0.5);
    return {"bar", "rounded bar " + mm(w) + " x " + mm(h), rounded_box(w, h, radius, segments(r))};
  }
  return {"bar", "bar " + mm(w) + " x " + mm(h), box(w, h)};
}

}  // namespace

// A feature drawn by kind (plate-wide kinds need the plate), placed at `at`.
Shape feature_shape(Random& r, const std::string& kind, double s) {
  // The region stays around the origin, and moving it onto the plate is left to the caller. The
  // returned kind can differ from the one asked for, as when a thin ring comes back as a disc.
  if (kind == "text") return text_shape(r, s);
  if (kind == "strokes") return strokes_shape(r, s);
  if (kind == "disc") return disc_shape(r, s);
  if (kind == "ring") return ring_shape(r, s);
  if (kind == "arc") return arc_shape(r, s);
  if (kind == "gear") return gear_shape(r, s);
  if (kind == "dots") return dots_shape(r, s);
  if (kind == "convex") return convex_shape(r, s);
  if (kind == "concave") return concave_shape(r, s);
  if (kind == "holed") return holed_shape(r, s);
  // Reached for "bar" and for any kind not named above, so a misspelt kind yields a bar and no
  // error.
  return bar_shape(r, s);
}

}  // namespace brilled::soak
