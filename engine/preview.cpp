// The before-and-after picture: height maps rasterised here, marks drawn by the drawing facade.
#include "engine/preview.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "platform/errors.hpp"
#include "platform/interrupt.hpp"

namespace brilled {

namespace {

using drawing::Colour;
using drawing::Mark;
using RGB = std::array<double, 3>;

// The marks take these colours as they stand. The surface colours below stay plain RGB triples,
// because they are blended and multiplied by a brightness before they are rounded to bytes.
const Colour INK = drawing::colour(0.12, 0.12, 0.14);
const Colour FRAME = drawing::colour(0.70, 0.70, 0.72);
const Colour HALO = drawing::colour(1.0, 1.0, 1.0);
const Colour KEPT = drawing::colour(0.85, 0.0, 0.75);      // left as it was
const Colour RIM_KEPT = drawing::colour(0.0, 0.55, 0.85);  // roofed, rim along the border kept
const Colour WARNING = drawing::colour(0.80, 0.10, 0.05);

constexpr RGB FLOOR = {0.62, 0.68, 0.76};
constexpr RGB SHALLOW = {0.50, 0.60, 0.80};  // just below the face: the start of a carving
constexpr RGB DEEP = {0.16, 0.20, 0.42};     // the deepest carving
constexpr RGB LOW = {0.98, 0.86, 0.56};      // just above the face
constexpr RGB HIGH = {0.80, 0.24, 0.14};     // the highest point

// Blends `a` into `b` channel by channel. `t` is held to 0..1 because a height rounded to float
// can put the ratio a hair past either end. Halfway from LOW to HIGH, t = 0.5 gives (0.89, 0.55,
// 0.35).
RGB mix(const RGB& a, const RGB& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

Colour colour_of(const RGB& c) {
  return drawing::colour(c[0], c[1], c[2]);
}

// The two ranges of the colours: the raised features' heights above the face, and the depth of
// what is carved into it, each spread over its own colours.
struct HeightScale {
  // Height of the face itself. `span` and `depth` are both measured from it, and `span` must be
  // greater than zero since every lookup divides by it.
  double base_z = 0.0;
  double span = 1.0;   // highest point above the face
  double depth = 0.0;  // deepest carving below the face; 0 without one

  // Heights within a thousandth of the span (or of the depth) of the face are the face.
  RGB colour(double z) const {
    // With base_z 5, span 10 and depth 2: z = 10 gives 0.5, midway from LOW to HIGH; z = 5.005
    // gives 0.0005 and stays FLOOR; z = 4 gives a depth ratio of 0.5, midway from SHALLOW to DEEP.
    const double above = (z - base_z) / span;
    if (above > 1e-3) return mix(LOW, HIGH, above);
    // Testing `depth` first keeps a model without carvings from dividing by zero.
    if (depth > 0.0 && (base_z - z) / depth > 1e-3) return mix(SHALLOW, DEEP, (base_z - z) / depth);
    return FLOOR;
  }
  // Uses the same two thresholds as colour(), so a pixel counts as marked exactly when it is not
  // painted FLOOR. Change them together, or numbers would be placed on ground that looks coloured.
  bool marked(double z) const {
    return (z - base_z) / span > 1e-3 || (depth > 0.0 && (base_z - z) / depth > 1e-3);
  }
};

// Bounding box in plan plus the highest z, grown over both meshes so that the two panels share one
// scale and one colour range. The infinite start values give way to the first finite vertex.
struct Extent {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  double max_z = -std::numeric_limits<double>::infinity();
  void add(const Mesh& mesh) {
    for (const Vec3& v : mesh.vertices) {
      // One bad coordinate drops the whole vertex. A NaN or an infinity let through would spoil
      // the scale of the entire picture.
      if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) continue;
      min_x = std::min(min_x, v[0]);
      min_y = std::min(min_y, v[1]);
      max_x = std::max(max_x, v[0]);
      max_y = std::max(max_y, v[1]);
      max_z = std::max(max_z, v[2]);
    }
  }
  // Still true when no finite vertex was added, as the minima then lie above the maxima. A single
  // vertex is enough to make it false, although the box has no width.
  bool empty() const { return !(min_x <= max_x && min_y <= max_y); }
};

// The highest surface under every pixel of the panel, with its upward unit normal.
struct HeightMap {
  // Both arrays hold width * height entries, row by row from the top: pixel (x, y) is at y * width
  // + x.
  int width = 0;
  int height = 0;
  std::vector<float> z;      // -inf where nothing lies
  std::vector<Vec3> normal;  // of the surface that wins the pixel
};

// A depth buffer seen from straight above: each triangle is projected into the panel, every pixel
// centre it covers gets an interpolated height, and the highest one stays. Pixel (0, 0) is the
// panel's own corner, not the image's; shade() adds the panel's position later. The result does
// not depend on how triangles are wound.
HeightMap height_map(const Mesh& mesh, const PreviewPanel& panel) {
  HeightMap map;
  map.width = panel.width;
  map.height = panel.height;
  const std::size_t n = static_cast<std::size_t>(panel.width) * panel.height;
  map.z.assign(n, -std::numeric_limits<float>::infinity());
  map.normal.assign(n, Vec3{0.0, 0.0, 1.0});
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (f % 256 == 0) throw_if_interrupted();
    const Tri& tri = mesh.faces[f];
    const Vec3& a = mesh.vertices[tri[0]];
    const Vec3& b = mesh.vertices[tri[1]];
    const Vec3& c = mesh.vertices[tri[2]];
    // Cross product of the edges a-b and a-c, whose length is twice the triangle's area; it is
    // scaled to unit length below.
    Vec3 normal = {(b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]),
                   (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]),
                   (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])};
    const double length =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    // The negated comparison also catches NaN. Triangles without area are skipped here, and so are
    // those with a non-finite corner, whose cross product cannot be finite.
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    for (double& v : normal) v /= length;
    if (normal[2] < 0.0) {
      for (double& v : normal) v = -v;  // seen from above either way
    }
    // Walls seen edge on add nothing but slivers of their lower edges at the rims.
    if (normal[2] < 0.05) continue;
    // Pixel coordinates relative to the panel.
    const auto px = [&](const Vec3& v) {
      // Image rows run downwards while model y runs upwards, hence max_y minus y.
      return Point2{(v[0] - panel.min_x) * panel.scale, (panel.max_y - v[1]) * panel.scale};
    };
    const Point2 pa = px(a), pb = px(b), pc = px(c);
    // Twice the signed area in pixels. Its sign depends on the winding, but the weights below are
    // divided by it, so either sign gives positive weights inside the triangle.
    const double twice = (pb.x - pa.x) * (pc.y - pa.y) - (pc.x - pa.x) * (pb.y - pa.y);
    if (std::abs(twice) < 1e-12) continue;  // a wall seen edge on
    // The pixel box of the triangle is cut to the panel. A triangle wholly beside the panel leaves
    // x0 > x1 or y0 > y1, and the loops do nothing.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({pa.x, pb.x, pc.x}))));
    const int x1 =
        std::min(panel.width - 1, static_cast<int>(std::ceil(std::max({pa.x, pb.x, pc.x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({pa.y, pb.y, pc.y}))));
    const int y1 =
        std::min(panel.height - 1, static_cast<int>(std::ceil(std::max({pa.y, pb.y, pc.y}))));
    for (int y = y0; y <= y1; ++y) {
      // A face as large as the panel takes long at the largest widths.
      if ((y - y0) % 512 == 511) throw_if_interrupted();
      for (int x = x0; x <= x1; ++x) {
        // Pixels are sampled at their centres. For corners (0, 0), (4, 0), (0, 4), `twice` is 16
        // and the centre (0.5, 0.5) gets the weights 0.75, 0.125 and 0.125; corner heights 10, 2
        // and 2 then give z = 8.
        const double qx = x + 0.5, qy = y + 0.5;
        const double wa = ((pb.x - qx) * (pc.y - qy) - (pc.x - qx) * (pb.y - qy)) / twice;
        const double wb = ((pc.x - qx) * (pa.y - qy) - (pa.x - qx) * (pc.y - qy)) / twice;
        const double wc = 1.0 - wa - wb;
        // The small negative allowance lets both neighbours claim a centre that lies exactly on
        // their common edge; without it rounding could make both refuse and leave a hole.
        if (wa < -1e-9 || wb < -1e-9 || wc < -1e-9) continue;  // no cracks on shared edges
        const double z = wa * a[2] + wb * b[2] + wc * c[2];
        const std::size_t i = static_cast<std::size_t>(y) * panel.width + x;
        // Strictly higher wins, so among equal heights the earlier triangle generally keeps the
        // pixel and its normal. The -inf start value loses to any finite height.
        if (z > map.z[i]) {
          map.z[i] = static_cast<float>(z);
          map.normal[i] = normal;
        }
      }
    }
  }
  return map;
}

// Shades the height map into the image: colour by height, light from the upper left, and a
// darker line where the surface steps down (the walls, which a view from above does not see).
void shade(drawing::Image& image, const HeightMap& map, const PreviewPanel& panel,
           const HeightScale& scale) {
  const double lx = -0.45, ly = 0.55, lz = 0.70;  // towards the light, about unit length
  // The vector's true length is about 0.9975, so the division below turns the dot product into a
  // proper cosine.
  const double light = std::sqrt(lx * lx + ly * ly + lz * lz);
  // The larger of the two ranges decides what counts as a step, so shallow carvings beside tall
  // features do not fill the picture with dark lines.
  const double step = std::max(scale.span, scale.depth);
  // Neighbours beyond the panel read as -inf, like pixels where nothing lies, so the loop below
  // needs no border cases.
  const auto z_at = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= map.width || y >= map.height) {
      return -std::numeric_limits<float>::infinity();
    }
    return map.z[static_cast<std::size_t>(y) * map.width + x];
  };
  for (int y = 0; y < map.height; ++y) {
    if (y % 64 == 0) throw_if_interrupted();
    for (int x = 0; x < map.width; ++x) {
      const float z = z_at(x, y);
      // Pixels outside the model keep the image's background.
      if (!std::isfinite(z)) continue;
      const Vec3& n = map.normal[static_cast<std::size_t>(y) * map.width + x];
      const double facing = (n[0] * lx + n[1] * ly + n[2] * lz) / light;
      // Dividing by the cosine of a level surface gives level ground a brightness of exactly 1, so
      // it shows the pure colours of the height keys. Slopes turned to the light rise to 1.2 at
      // most, those turned away fall to 0.3 at least.
      double brightness = std::clamp(0.3 + 0.7 * facing / (lz / light), 0.3, 1.2);
      float lowest = z;
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const float other = z_at(x + dx, y + dy);
        // Missing neighbours are passed over, otherwise the whole outer border of the model would
        // be darkened as an infinite step.
        lowest = std::isfinite(other) ? std::min(lowest, other) : lowest;
      }
      // Only the upper pixel of a step is darkened, as `lowest` looks downwards from it. With a
      // range of 10 the drop to a neighbour must exceed 2.
      if (z - lowest > 0.2 * step) brightness *= 0.6;
      const RGB colour = scale.colour(z);
      // A brightness above 1 can push a channel past full, such as 0.98 * 1.2 = 1.176; clamping
      // before the conversion keeps the byte from wrapping round.
      image.set(panel.left + x, panel.top + y,
                {static_cast<std::uint8_t>(
                     std::lround(std::clamp(colour[0] * brightness, 0.0, 1.0) * 255)),
                 static_cast<std::uint8_t>(
                     std::lround(std::clamp(colour[1] * brightness, 0.0, 1.0) * 255)),
                 static_cast<std::uint8_t>(
                     std::lround(std::clamp(colour[2] * brightness, 0.0, 1.0) * 255))});
    }
  }
}

// Counts of the marked pixels of a panel (raised or carved, not the face, not outside the model)
// over any box, by a summed-area table.
class MarkedPixels {
 public:
  // Entry (x, y) of the table holds the marked pixels in the columns before x and the rows before
  // y. Row 0 and column 0 stay zero, so boxes at the panel's edge need no special case. Each entry
  // is the one above it plus the running count of its own row.
  MarkedPixels(const HeightMap& map, const HeightScale& scale)
      : width_(map.width), height_(map.height) {
    sums_.assign(static_cast<std::size_t>(width_ + 1) * (height_ + 1), 0);
    for (int y = 0; y < height_; ++y) {
      if (y % 256 == 0) throw_if_interrupted();
      std::uint32_t row = 0;
      for (int x = 0; x < width_; ++x) {
        const float z = map.z[static_cast<std::size_t>(y) * width_ + x];
        row += std::isfinite(z) && scale.marked(z) ? 1 : 0;
        sums_[index(x + 1, y + 1)] = sums_[index(x + 1, y)] + row;
      }
    }
  }
  // Marked pixels that the box (panel pixels) touches; a box reaching out of the panel counts
  // as marked.
  std::uint32_t in(const PixelBox& box) const {
    // Rounding outwards makes partly covered pixels count: a box from 2.3 to 4.1 becomes 2 to 5
    // and covers the columns 2, 3 and 4.
    const int x0 = static_cast<int>(std::floor(box.x0)), y0 = static_cast<int>(std::floor(box.y0));
    const int x1 = static_cast<int>(std::ceil(box.x1)), y1 = static_cast<int>(std::ceil(box.y1));
    // The callers only ask whether the count is above zero, so 1 is enough to refuse a place that
    // leaves the panel. This test also keeps the table lookups in range.
    if (x0 < 0 || y0 < 0 || x1 > width_ || y1 > height_) return 1;
    // Whole corner rectangle minus the strip to the left and the strip above, plus the part
    // subtracted twice. An intermediate difference may wrap below zero, but unsigned arithmetic
    // brings the final count out right.
    return sums_[index(x1, y1)] - sums_[index(x0, y1)] - sums_[index(x1, y0)] +
           sums_[index(x0, y0)];
  }

 private:
  // Rows are width_ + 1 entries long because of the extra zero column.
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * (width_ + 1) + x; }
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> sums_;
};

Mark text_mark(Point2 at, std::string text, double size, const Colour& colour,
               drawing::HAlign halign = drawing::HAlign::Left,
               drawing::VAlign valign = drawing::VAlign::Baseline,
               std::optional<Colour> halo = std::nullopt) {
  Mark mark;
  mark.kind = Mark::Kind::Text;
  mark.at = at;
  mark.text = std::move(text);
  mark.size = size;
  mark.colour = colour;
  mark.halign = halign;
  mark.valign = valign;
  mark.halo = std::move(halo);
  return mark;
}

Mark rectangle_mark(double x, double y, double w, double h, const Colour& colour, bool filled,
                    double width = 1.0) {
  Mark mark;
  // Four corners without a repeat of the first; `closed` supplies the last side.
  mark.lines = {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
  mark.closed = true;
  mark.filled = filled;
  mark.colour = colour;
  mark.width = width;
  return mark;
}

Mark line_mark(Point2 a, Point2 b, const Colour& colour, double width) {
  Mark mark;
  mark.lines = {{a, b}};
  mark.colour = colour;
  mark.width = width;
  return mark;
}

// Every ring, holes included, becomes a closed line of its own in image pixels. pixel_outline()
// builds the same rings relative to the panel instead, for the placing of numbers.
Mark outline_mark(const PreviewFeature& feature, const PreviewPanel& panel, const Colour& colour,
                  double width) {
  Mark mark;
  mark.closed = true;
  mark.colour = colour;
  mark.width = width;
  for (const PolygonRings& rings : feature.outline) {
    const auto add = [&](const Ring& ring) {
      std::vector<Point2> line;
      for (const Point2& p : ring) line.push_back(panel.pixel(p));
      mark.lines.push_back(std::move(line));
    };
    add(rings.exterior);
    for (const Ring& hole : rings.holes) add(hole);
  }
  return mark;
}

const char* state_words(FeatureState state) {
  switch (state) {
    case FeatureState::Roofed:
      return "Converted";
    case FeatureState::RimKept:
      return "Converted, rim along the border kept";
    case FeatureState::Kept:
      return "Left as it was";
  }
  // Reached only by a value that no case above names.
  return "";
}

// Splits a text at its blanks into lines no wider than `width` pixels at `size`; an option and
// its value ("--slope 30") stay on one line, and a word wider than the line stands alone.
std::vector<std::string> wrapped(const std::string& text, double size, double width) {
  // First pass: cut at blanks and glue each option to its value. "--flat --slope 30 x" gives
  // "--flat", "--slope 30" and "x": an option is not glued to another option, and one that already
  // holds a blank takes no second value.
  std::vector<std::string> words;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t blank = text.find(' ', start);
    if (blank == std::string::npos) blank = text.size();
    std::string word = text.substr(start, blank - start);
    if (!words.empty() && words.back().rfind("--", 0) == 0 &&
        words.back().find(' ') == std::string::npos && word.rfind("--", 0) != 0) {
      words.back() += " " + word;
    } else {
      words.push_back(std::move(word));
    }
    start = blank + 1;
  }
  std::vector<std::string> lines;
  for (const std::string& word : words) {
    // Second pass: fill each line greedily, measuring the joined text rather than adding up word
    // widths. An empty text yields no lines at all, so it takes no room in the legend.
    if (!lines.empty() && drawing::text_extent(lines.back() + " " + word, size).width <= width) {
      lines.back() += " " + word;
    } else {
      lines.push_back(word);
    }
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------
// Feature numbers

bool overlaps(const PixelBox& a, const PixelBox& b) {
  // Strict comparisons: boxes that merely share an edge do not overlap.
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Each segment's ends must lie on different sides of the other's line. A point exactly on the line
// counts with the negative side, so collinear segments never cross, and a mere touch counts or not
// depending on where the other end lies.
bool segments_cross(Point2 a, Point2 b, Point2 c, Point2 d) {
  const auto side = [](Point2 p, Point2 q, Point2 r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  const double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

// A feature's outline in the result panel's pixels: every ring of every part, tested together
// by the even-odd rule.
struct PixelOutline {
  std::vector<Ring> rings;
  // In the same panel pixels as the height map. The bounds start inside out, so they mean
  // something only once a point has been added.
  PixelBox bounds{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};

  bool contains(Point2 p) const {
    bool in = false;
    // Each ring around the point flips the answer: inside the exterior gives true, inside one of
    // its holes as well gives false again.
    for (const Ring& ring : rings) in = ring_contains_point(ring, p) != in;
    return in;
  }
  // The whole box lies inside: its corners are, and no side of the outline enters it.
  bool holds(const PixelBox& box) const {
    const Point2 corners[] = {
        {box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
    for (const Point2& c : corners) {
      if (!contains(c)) return false;
    }
    for (const Ring& ring : rings) {
      for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const Point2 a = ring[i], b = ring[(i + 1) % n];
        // Needed besides the crossing test: a small hole lying wholly within the box crosses none
        // of its sides and leaves all four corners inside, yet the number would cover it.
        if (a.x > box.x0 && a.x < box.x1 && a.y > box.y0 && a.y < box.y1) return false;
        for (int k = 0; k < 4; ++k) {
          if (segments_cross(a, b, corners[k], corners[(k + 1) % 4])) return false;
        }
      }
    }
    return true;
  }
  // The point of the outline nearest to `p`.
  Point2 nearest(Point2 p) const {
    // Without rings the point itself comes back; placed_numbers() skips such outlines before it
    // asks.
    Point2 best = p;
    double best_d = std::numeric_limits<double>::infinity();
    for (const Ring& ring : rings) {
      for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const Point2 a = ring[i], b = ring[(i + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double l2 = dx * dx + dy * dy;
        // Position of the foot of the perpendicular along the side, held to its ends. For the side
        // (0, 0)-(10, 0) and p = (13, 4) it is 1.3, held to 1, so the nearest point is (10, 0) at
        // distance 5. A side of zero length uses its first point.
        const double t =
            l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
        const Point2 q{a.x + t * dx, a.y + t * dy};
        const double d = std::hypot(q.x - p.x, q.y - p.y);
        if (d < best_d) {
          best_d = d;
          best = q;
        }
      }
    }
    return best;
  }
};

PixelOutline pixel_outline(const PreviewFeature& feature, const PreviewPanel& panel) {
  PixelOutline out;
  const auto add = [&](const Ring& ring) {
    Ring pixels;
    for (const Point2& p : ring) {
      const Point2 q = panel.pixel(p);
      // panel.pixel() answers in image pixels; taking off the panel's corner brings the outline
      // into the frame of the height map and the marked pixels.
      pixels.push_back({q.x - panel.left, q.y - panel.top});
      out.bounds.x0 = std::min(out.bounds.x0, pixels.back().x);
      out.bounds.y0 = std::min(out.bounds.y0, pixels.back().y);
      out.bounds.x1 = std::max(out.bounds.x1, pixels.back().x);
      out.bounds.y1 = std::max(out.bounds.y1, pixels.back().y);
    }
    // Fewer than three points enclose nothing, so such a ring is left out, though its points have
    // already widened the bounds.
    if (pixels.size() >= 3) out.rings.push_back(std::move(pixels));
  };
  for (const PolygonRings& rings : feature.outline) {
    add(rings.exterior);
    for (const Ring& hole : rings.holes) add(hole);
  }
  return out;
}

// The sizes of the numbers and the box of one around its centre, its halo included.
struct NumberStyle {
  std::vector<double> sizes;  // largest first, down to the smallest legible one
  // Extents already measured, by text and size, since one number is tried at many places. Looking
  // up by an exact double works because the sizes come unchanged from `sizes`.
  std::map<std::pair<std::string, double>, drawing::TextExtent> extents;

  PixelBox box(const std::string& text, double size, Point2 centre) {
    auto it = extents.find({text, size});
    if (it == extents.end())
      it = extents.emplace(std::pair{text, size}, drawing::text_extent(text, size)).first;
    // Half of a halo width that grows with the text but is at least 1, plus one pixel of air: size
    // 20 gives 4 / 2 + 1 = 3 pixels on each side.
    const double pad = std::max(1.0, size / 5) / 2 + 1.0;
    const double w = it->second.width / 2 + pad, h = it->second.height / 2 + pad;
    return {centre.x - w, centre.y - h, centre.x + w, centre.y + h};
  }
};

// Places every feature's number on the result's panel (panel pixels): inside its feature where
// the number fits at one of the sizes, else on unmarked ground beside it with a line to its
// outline, else nowhere. Numbers never overlap, and none beside a feature covers any marked
// pixel or crosses one with its line.
std::vector<PlacedNumber> placed_numbers(const std::vector<PreviewFeature>& features,
                                         const PreviewPanel& panel, const MarkedPixels& marked,
                                         NumberStyle& style) {
  // `numbers` and `outlines` run in parallel, one entry per feature with a label, in input order.
  // Features without a label get no entry. The second pass relies on a fresh entry reading
  // LeftOut.
  std::vector<PlacedNumber> numbers;
  std::vector<PixelOutline> outlines;
  std::vector<PixelBox> taken;
  for (const PreviewFeature& f : features) {
    if (!f.label) continue;
    PlacedNumber number;
    number.feature = f.number;
    numbers.push_back(number);
    outlines.push_back(pixel_outline(f, panel));
  }
  // Counts labelled features only, to stay in step with the two lists. All inside places are
  // settled before any number goes beside its feature, so the latter avoid every one of the
  // former.
  std::size_t k = 0;
  for (const PreviewFeature& f : features) {
    if (!f.label) continue;
    throw_if_interrupted();
    const Point2 p = panel.pixel(*f.label);
    const Point2 centre{p.x - panel.left, p.y - panel.top};
    const std::string text = std::to_string(f.number);
    // Largest size first; the first one that fits is kept. Features earlier in the input claim
    // their room first.
    for (double size : style.sizes) {
      const PixelBox box = style.box(text, size, centre);
      const bool free = std::none_of(taken.begin(), taken.end(),
                                     [&](const PixelBox& t) { return overlaps(box, t); });
      if (free && outlines[k].holds(box)) {
        numbers[k] = {f.number, NumberPlace::Inside, size, box, std::nullopt};
        taken.push_back(box);
        break;
      }
    }
    ++k;
  }
  // Beside: rings of places round the feature's bounds, nearest first.
  const auto line_is_clear = [&](Point2 from, Point2 tip) {
    const double length = std::hypot(tip.x - from.x, tip.y - from.y);
    // At least one sample per pixel of length, both ends included, so the line cannot jump over a
    // marked pixel.
    const int steps = static_cast<int>(std::ceil(length));
    for (int s = 0; s <= steps; ++s) {
      const double t = steps == 0 ? 0.0 : static_cast<double>(s) / steps;
      // A line shorter than 3 pixels stops at its first sample and counts as clear.
      if ((1.0 - t) * length < 3.0) break;  // the last pixels touch the feature itself
      // A pixel clear on every side, so that no line threads the narrow gaps between features.
      const Point2 q{from.x + t * (tip.x - from.x), from.y + t * (tip.y - from.y)};
      // Three by three pixels around the sample: q = (10.4, 7.9) checks columns 9 to 11 and rows 6
      // to 8. Near the panel's edge this box reaches outside, which in() reports as marked.
      if (marked.in({std::floor(q.x) - 1, std::floor(q.y) - 1, std::floor(q.x) + 2,
                     std::floor(q.y) + 2}) > 0) {
        return false;
      }
    }
    return true;
  };
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i].place != NumberPlace::LeftOut) continue;
    throw_if_interrupted();
    const PixelOutline& outline = outlines[i];
    // Nothing to point a line at; the number stays left out.
    if (outline.rings.empty()) continue;
    const std::string text = std::to_string(numbers[i].feature);
    bool done = false;
    for (double size : style.sizes) {
      // Only the box's width and height are wanted, so any centre will do.
      const PixelBox probe = style.box(text, size, {0.0, 0.0});
      const double w = probe.x1 - probe.x0, h = probe.y1 - probe.y0;
      const PixelBox& b = outline.bounds;
      const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
      // The rings lie inside the size loop, so a larger number further out is preferred to a
      // smaller one close by.
      for (int ring = 0; ring < 3 && !done; ++ring) {
        // Gap between the feature's bounds and the number's box. A box 20 high gives 6, 22 and 38
        // pixels for the three rings.
        const double o = std::max(2.0, 0.3 * h) + ring * 0.8 * h;
        // The four sides come before the four corners, as a number straight above, below or beside
        // the feature has the shorter line.
        const Point2 places[] = {
            {cx, b.y0 - o - h / 2},
            {cx, b.y1 + o + h / 2},
            {b.x1 + o + w / 2, cy},
            {b.x0 - o - w / 2, cy},
            {b.x1 + o + w / 2, b.y0 - o - h / 2},
            {b.x0 - o - w / 2, b.y0 - o - h / 2},
            {b.x1 + o + w / 2, b.y1 + o + h / 2},
            {b.x0 - o - w / 2, b.y1 + o + h / 2},
        };
        for (const Point2& place : places) {
          const PixelBox box = style.box(text, size, place);
          // One more pixel on every side keeps the number from touching a neighbouring feature.
          if (marked.in({box.x0 - 1, box.y0 - 1, box.x1 + 1, box.y1 + 1}) > 0) continue;
          if (std::any_of(taken.begin(), taken.end(),
                          [&](const PixelBox& t) { return overlaps(box, t); })) {
            continue;
          }
          const Point2 tip = outline.nearest(place);
          // The point of the box nearest to the tip, so the line starts at the edge of the number
          // and not under its digits.
          const Point2 from{std::clamp(tip.x, box.x0, box.x1), std::clamp(tip.y, box.y0, box.y1)};
          // A long line through the gaps of a dense plan reads as part of it.
          if (std::hypot(tip.x - from.x, tip.y - from.y) > 2.0 * h) continue;
          if (!line_is_clear(from, tip)) continue;
          // The marked pixels do not know the numbers already placed, so the line is tested
          // against their boxes separately.
          const bool crosses = std::any_of(taken.begin(), taken.end(), [&](const PixelBox& t) {
            const Point2 c[] = {{t.x0, t.y0}, {t.x1, t.y0}, {t.x1, t.y1}, {t.x0, t.y1}};
            for (int e = 0; e < 4; ++e) {
              if (segments_cross(from, tip, c[e], c[(e + 1) % 4])) return true;
            }
            return false;
          });
          if (crosses) continue;
          // Recorded at once in both lists, because the numbers still to come must avoid this box.
          numbers[i] = {numbers[i].feature, NumberPlace::Beside, size, box, tip};
          taken.push_back(box);
          done = true;
          break;
        }
      }
      if (done) break;
    }
  }
  return numbers;
}

// Three significant digits: 12.345 becomes "12.3" and 0.04567 becomes "0.0457".
std::string height_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

}  // namespace

// Sorts a copy and drops duplicates, then joins runs of consecutive numbers: 7, 1, 2, 3, 5, 8, 7
// becomes "1–3, 5, 7, 8". An empty list gives an empty text.
std::string number_ranges(const std::vector<int>& numbers) {
  std::vector<int> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string text;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(sorted[i]);
    // A run of two is written with a comma, since a dash would save nothing.
    if (j > i) text += (j == i + 1 ? ", " : "\u2013") + std::to_string(sorted[j]);
    i = j + 1;
  }
  return text;
}

// The order of work matters: the panels must be laid out before the height maps, the maps made
// before the numbers are placed, and the numbers placed before the notes that count them. Only
// when all text is wrapped is the picture's height known and the image made. Throws ValueError for
// a width out of range or a model without a finite vertex.
Preview preview_picture(const PreviewInput& input) {
  if (input.width < PREVIEW_MIN_WIDTH || input.width > PREVIEW_MAX_WIDTH) {
    throw ValueError("The picture must be from " + std::to_string(PREVIEW_MIN_WIDTH) + " to " +
                     std::to_string(PREVIEW_MAX_WIDTH) + " pixels wide, not " +
                     std::to_string(input.width) + ".");
  }
  Extent extent;
  extent.add(input.before);
  extent.add(input.after);
  if (extent.empty()) throw ValueError("The picture needs a model with at least one vertex.");

  // The layout's unit is 1 at the default width; text never gets smaller than it can be read.
  const double u = input.width / 1600.0;
  const double title_size = std::max(19 * u, TITLE_MIN_SIZE);
  const double text_size = std::max(15 * u, TEXT_MIN_SIZE);
  const double line_height = 1.6 * text_size;
  const double swatch = 1.07 * text_size;
  const int margin = static_cast<int>(std::lround(std::max(20 * u, 12.0)));
  const int title = static_cast<int>(std::lround(1.8 * title_size));
  // Three margins, left, middle and right. At 1600 pixels the margin is 20 and each panel (1600 -
  // 60) / 2 = 770 wide.
  const int panel_width = (input.width - 3 * margin) / 2;
  const double pad = 0.02 * std::max(extent.max_x - extent.min_x, extent.max_y - extent.min_y);
  // The lower limit keeps the scale finite for a model that is a single point or a line in plan.
  const double plan_w = std::max(extent.max_x - extent.min_x + 2 * pad, 1e-9);
  const double plan_h = std::max(extent.max_y - extent.min_y + 2 * pad, 1e-9);
  // Fits the width, but caps the panel's height at 1.25 times its width. A plan of 50 x 200 is
  // padded to 58 x 208; in a 770-pixel panel the height decides, 962.5 / 208 = 4.63 pixels per
  // unit, and the panel becomes 963 pixels high.
  const double scale = std::min(panel_width / plan_w, 1.25 * panel_width / plan_h);
  const int panel_height = std::max(1, static_cast<int>(std::ceil(plan_h * scale)));

  Preview preview;
  PreviewPanel base;
  base.top = margin + title;
  base.width = panel_width;
  base.height = panel_height;
  base.scale = scale;
  base.max_y = extent.max_y + pad;
  // A plan narrower than the panel sits in its middle.
  base.min_x = extent.min_x - pad - (panel_width / scale - plan_w) / 2;
  // Both panels differ only in `left`, so a point of the model falls on the same spot in each and
  // the two can be compared directly.
  preview.before = base;
  preview.before.left = margin;
  preview.after = base;
  preview.after.left = 2 * margin + panel_width;

  // The colours: the raised features' heights from the face up, carvings by their own depth.
  HeightScale heights;
  heights.base_z = input.base_z;
  heights.span = extent.max_z - input.base_z;
  // A model with nothing above the face would give a zero or negative divisor; 1 stands in and all
  // its heights stay FLOOR or carved.
  if (!(heights.span > 1e-9)) heights.span = 1.0;
  const HeightMap before_map = height_map(input.before, preview.before);
  const HeightMap after_map = height_map(input.after, preview.after);
  // Depth is taken from the visible pixels and not from the vertices, because the underside of a
  // solid also lies below the face without being carved into it.
  double lowest = input.base_z;
  for (const HeightMap* map : {&before_map, &after_map}) {
    for (float z : map->z) {
      if (std::isfinite(z)) lowest = std::min(lowest, static_cast<double>(z));
    }
  }
  // Differences up to a thousandth of the span are taken as rounding of the float heights; `depth`
  // then stays 0, and with it the second height key is dropped.
  if (lowest < input.base_z - 1e-3 * heights.span) heights.depth = input.base_z - lowest;

  // The numbers, placed on the result before the legend counts its lines.
  NumberStyle style;
  const double number_size = std::max(16 * u, NUMBER_MIN_SIZE + 2);
  // Steps of one pixel down to the smallest size. The start is at least two above it, so there are
  // three sizes or more, and the tiny allowance keeps rounding from losing the last.
  for (double size = number_size; size >= NUMBER_MIN_SIZE - 1e-9; size -= 1.0) {
    style.sizes.push_back(size);
  }
  // Built from the result's map, since the numbers stand on that panel.
  const MarkedPixels marked(after_map, heights);
  preview.numbers = placed_numbers(input.features, preview.after, marked, style);

  // The legend: one row per way a feature ended, naming its features, then the notes.
  for (FeatureState state : {FeatureState::Roofed, FeatureState::RimKept, FeatureState::Kept}) {
    LegendRow row;
    row.state = state;
    for (const PreviewFeature& f : input.features) {
      if (f.state == state) row.features.push_back(f.number);
    }
    // A state that no feature ended in gets no row.
    if (row.features.empty()) continue;
    row.text = std::string(state_words(state)) + " (" + std::to_string(row.features.size()) +
               "): " + number_ranges(row.features);
    preview.legend.push_back(std::move(row));
  }
  // Features without a label were not given an entry, so they appear in neither list, though the
  // legend rows still count them.
  std::vector<int> beside, left_out;
  for (const PlacedNumber& n : preview.numbers) {
    if (n.place == NumberPlace::Beside) beside.push_back(n.feature);
    if (n.place == NumberPlace::LeftOut) left_out.push_back(n.feature);
  }
  std::string numbers_note = "Numbers are the feature numbers of the conversion report";
  if (!beside.empty()) {
    numbers_note += "; " + std::to_string(beside.size()) +
                    (beside.size() == 1 ? " stands beside its feature, joined to it by a line"
                                        : " stand beside their features, joined to them by lines");
  }
  preview.notes.push_back(numbers_note + ".");
  if (!left_out.empty()) {
    preview.notes.push_back("Left out, with no room inside or beside the feature (" +
                            std::to_string(left_out.size()) + "): " + number_ranges(left_out) +
                            ".");
  }
  if (!input.options.empty()) preview.notes.push_back(input.options);

  const double left = margin;
  const double row_text_left = left + swatch + 10 * u;
  const double text_width = input.width - margin - row_text_left;
  std::vector<std::vector<std::string>> row_lines, note_lines;
  // This count fixes the picture's height. It must match the lines drawn at the end, each of which
  // moves down by one line_height; a new kind of line has to be added in both places.
  std::size_t line_count = heights.depth > 0.0 ? 2 : 1;  // the height keys
  for (const LegendRow& row : preview.legend) {
    row_lines.push_back(wrapped(row.text, text_size, text_width));
    line_count += row_lines.back().size();
  }
  for (const std::string& note : preview.notes) {
    note_lines.push_back(wrapped(note, text_size, input.width - 2 * margin));
    line_count += note_lines.back().size();
  }
  std::vector<std::string> warning_lines;
  for (const std::string& warning : input.warnings) {
    for (std::string& line : wrapped(warning, text_size, input.width - 2 * margin))
      warning_lines.push_back(std::move(line));
  }
  line_count += warning_lines.size();
  const int legend_top = base.top + panel_height + margin;
  const int height = legend_top + static_cast<int>(std::ceil(line_count * line_height)) + margin;

  preview.image = drawing::blank_image(input.width, height, drawing::colour("white"));
  shade(preview.image, before_map, preview.before, heights);
  shade(preview.image, after_map, preview.after, heights);

  std::vector<Mark>& marks = preview.marks;
  for (const auto* panel : {&preview.before, &preview.after}) {
    // Half a pixel outside the panel, so that a frame one pixel wide covers the pixels just around
    // the picture and none of the picture itself.
    marks.push_back(rectangle_mark(panel->left - 0.5, panel->top - 0.5, panel->width + 1,
                                   panel->height + 1, FRAME, false, std::max(1.0, u)));
    marks.push_back(text_mark({static_cast<double>(panel->left), panel->top - 0.5 * title_size},
                              panel == &preview.before ? input.before_title : input.after_title,
                              title_size, INK));
  }
  // Outlines of the features not fully roofed, on both sides; numbers on the result.
  std::map<int, FeatureState> states;
  for (const PreviewFeature& f : input.features) {
    // Recorded before the roofed features are skipped, because the numbers below look up the state
    // of every feature.
    states[f.number] = f.state;
    if (f.state == FeatureState::Roofed) continue;
    const Colour& colour = f.state == FeatureState::Kept ? KEPT : RIM_KEPT;
    marks.push_back(outline_mark(f, preview.before, colour, 2.5 * u));
    marks.push_back(outline_mark(f, preview.after, colour, 2.5 * u));
  }
  const Point2 offset{static_cast<double>(preview.after.left),
                      static_cast<double>(preview.after.top)};
  for (PlacedNumber& n : preview.numbers) {
    if (n.place == NumberPlace::LeftOut) continue;
    // The numbers were placed in panel pixels; here they move into image pixels for good, so the
    // returned Preview holds them in the same frame as its marks. With the panel at left = 810 a
    // box from 100 to 126 becomes 910 to 936.
    n.box = {n.box.x0 + offset.x, n.box.y0 + offset.y, n.box.x1 + offset.x, n.box.y1 + offset.y};
    const Point2 centre{(n.box.x0 + n.box.x1) / 2, (n.box.y0 + n.box.y1) / 2};
    const Colour& ink = states[n.feature] == FeatureState::Kept ? KEPT : INK;
    if (n.tip) {
      // The tip has to move before the clamp below, as the box has already moved. Only numbers
      // beside their feature have one.
      n.tip = Point2{n.tip->x + offset.x, n.tip->y + offset.y};
      const Point2 from{std::clamp(n.tip->x, n.box.x0, n.box.x1),
                        std::clamp(n.tip->y, n.box.y0, n.box.y1)};
      marks.push_back(line_mark(from, *n.tip, ink, std::max(1.0, 0.75 * u)));
    }
    marks.push_back(text_mark(centre, std::to_string(n.feature), n.size, ink,
                              drawing::HAlign::Center, drawing::VAlign::Center, HALO));
  }

  // The legend below the panels: the height keys, the rows, the notes.
  double y = legend_top;
  const int steps = 48;
  const double bar = 240 * u;
  const auto key = [&](const RGB& from, const RGB& to, const std::string& words) {
    // At the default width the bar is 240 pixels in 48 strips of 5, each drawn half a pixel wider
    // to hide the seams. Dividing by steps - 1 makes the last strip exactly the end colour.
    for (int k = 0; k < steps; ++k) {
      marks.push_back(rectangle_mark(left + bar * k / steps, y, bar / steps + 0.5, swatch,
                                     colour_of(mix(from, to, k / (steps - 1.0))), true));
    }
    marks.push_back(text_mark({left + bar + 10 * u, y + swatch / 2}, words, text_size, INK,
                              drawing::HAlign::Left, drawing::VAlign::Center));
    // The caller's `y` moves on, so two keys in a row stack up by themselves.
    y += line_height;
  };
  key(LOW, HIGH, "height above the face: 0 to " + height_text(heights.span) + " mm");
  if (heights.depth > 0.0) {
    key(SHALLOW, DEEP, "carved into the face: 0 to " + height_text(heights.depth) + " mm deep");
  }
  for (std::size_t r = 0; r < preview.legend.size(); ++r) {
    const FeatureState state = preview.legend[r].state;
    // Roofed features have no outline in the panels, so their swatch is filled with a height
    // colour. The other two show the outline colour that marks them there, drawn slightly inset to
    // make room for the thick stroke.
    if (state == FeatureState::Roofed) {
      marks.push_back(rectangle_mark(left, y, swatch, swatch, colour_of(HIGH), true));
    } else {
      marks.push_back(rectangle_mark(left + u, y + u, swatch - 2 * u, swatch - 2 * u,
                                     state == FeatureState::Kept ? KEPT : RIM_KEPT, false,
                                     2.5 * u));
    }
    // Continuation lines keep the indent of the first, and the swatch stands beside the first line
    // alone.
    for (const std::string& line : row_lines[r]) {
      marks.push_back(text_mark({row_text_left, y + swatch / 2}, line, text_size, INK,
                                drawing::HAlign::Left, drawing::VAlign::Center));
      y += line_height;
    }
  }
  for (const std::vector<std::string>& lines : note_lines) {
    for (const std::string& line : lines) {
      marks.push_back(text_mark({left, y + swatch / 2}, line, text_size, INK, drawing::HAlign::Left,
                                drawing::VAlign::Center));
      y += line_height;
    }
  }
  // Warnings come last, in a colour of their own; they were wrapped and counted like the notes.
  for (const std::string& line : warning_lines) {
    marks.push_back(text_mark({left, y + swatch / 2}, line, text_size, WARNING,
                              drawing::HAlign::Left, drawing::VAlign::Center));
    y += line_height;
  }
  return preview;
}

void write_preview(const Preview& preview, const std::filesystem::path& path) {
  // Until now the image holds only the shaded panels; the marks are handed over separately,
  // together with a check that lets an interrupt stop the saving.
  drawing::save_png(preview.image, preview.marks, path, [] { throw_if_interrupted(); });
}

}  // namespace brilled
