// The before-and-after picture: height maps rasterised here, marks drawn by the drawing facade.
#include "engine/preview.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/errors.hpp"

namespace brilled {

namespace {

using drawing::Colour;
using drawing::Mark;
using RGB = std::array<double, 3>;

const Colour INK = drawing::colour(0.12, 0.12, 0.14);
const Colour FRAME = drawing::colour(0.70, 0.70, 0.72);
const Colour HALO = drawing::colour(1.0, 1.0, 1.0);
const Colour KEPT = drawing::colour(0.85, 0.0, 0.75);      // left as it was
const Colour RIM_KEPT = drawing::colour(0.0, 0.55, 0.85);  // roofed, rim along the border kept
const Colour WARNING = drawing::colour(0.80, 0.10, 0.05);

constexpr RGB FLOOR = {0.62, 0.68, 0.76};
constexpr RGB DEEP = {0.28, 0.32, 0.46};  // below the face: carvings
constexpr RGB LOW = {0.98, 0.86, 0.56};   // just above the face
constexpr RGB HIGH = {0.80, 0.24, 0.14};  // the highest point

RGB mix(const RGB& a, const RGB& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// The colour of a height: the face's own, deeper blue below it, sand to red above it.
RGB height_colour(double z, double base_z, double span) {
  const double t = (z - base_z) / span;
  if (t < -1e-3) return mix(FLOOR, DEEP, -t);
  if (t <= 1e-3) return FLOOR;
  return mix(LOW, HIGH, t);
}

struct Extent {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  double max_z = -std::numeric_limits<double>::infinity();
  void add(const Mesh& mesh) {
    for (const Vec3& v : mesh.vertices) {
      if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) continue;
      min_x = std::min(min_x, v[0]);
      min_y = std::min(min_y, v[1]);
      max_x = std::max(max_x, v[0]);
      max_y = std::max(max_y, v[1]);
      max_z = std::max(max_z, v[2]);
    }
  }
  bool empty() const { return !(min_x <= max_x && min_y <= max_y); }
};

// The highest surface under every pixel of the panel, with its upward unit normal.
struct HeightMap {
  int width = 0;
  int height = 0;
  std::vector<float> z;      // -inf where nothing lies
  std::vector<Vec3> normal;  // of the surface that wins the pixel
};

HeightMap height_map(const Mesh& mesh, const PreviewPanel& panel) {
  HeightMap map;
  map.width = panel.width;
  map.height = panel.height;
  const std::size_t n = static_cast<std::size_t>(panel.width) * panel.height;
  map.z.assign(n, -std::numeric_limits<float>::infinity());
  map.normal.assign(n, Vec3{0.0, 0.0, 1.0});
  for (const Tri& tri : mesh.faces) {
    const Vec3& a = mesh.vertices[tri[0]];
    const Vec3& b = mesh.vertices[tri[1]];
    const Vec3& c = mesh.vertices[tri[2]];
    Vec3 normal = {(b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]),
                   (b[2] - a[2]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[2] - a[2]),
                   (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])};
    const double length =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(length > 0.0) || !std::isfinite(length)) continue;
    for (double& v : normal) v /= length;
    if (normal[2] < 0.0) {
      for (double& v : normal) v = -v;  // seen from above either way
    }
    // Walls seen edge on add nothing but slivers of their lower edges at the rims.
    if (normal[2] < 0.05) continue;
    // Pixel coordinates relative to the panel.
    const auto px = [&](const Vec3& v) {
      return Point2{(v[0] - panel.min_x) * panel.scale, (panel.max_y - v[1]) * panel.scale};
    };
    const Point2 pa = px(a), pb = px(b), pc = px(c);
    const double twice = (pb.x - pa.x) * (pc.y - pa.y) - (pc.x - pa.x) * (pb.y - pa.y);
    if (std::abs(twice) < 1e-12) continue;  // a wall seen edge on
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({pa.x, pb.x, pc.x}))));
    const int x1 =
        std::min(panel.width - 1, static_cast<int>(std::ceil(std::max({pa.x, pb.x, pc.x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({pa.y, pb.y, pc.y}))));
    const int y1 =
        std::min(panel.height - 1, static_cast<int>(std::ceil(std::max({pa.y, pb.y, pc.y}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double qx = x + 0.5, qy = y + 0.5;
        const double wa = ((pb.x - qx) * (pc.y - qy) - (pc.x - qx) * (pb.y - qy)) / twice;
        const double wb = ((pc.x - qx) * (pa.y - qy) - (pa.x - qx) * (pc.y - qy)) / twice;
        const double wc = 1.0 - wa - wb;
        if (wa < -1e-9 || wb < -1e-9 || wc < -1e-9) continue;  // no cracks on shared edges
        const double z = wa * a[2] + wb * b[2] + wc * c[2];
        const std::size_t i = static_cast<std::size_t>(y) * panel.width + x;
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
void shade(drawing::Image& image, const HeightMap& map, const PreviewPanel& panel, double base_z,
           double span) {
  const double lx = -0.45, ly = 0.55, lz = 0.70;  // towards the light, about unit length
  const double light = std::sqrt(lx * lx + ly * ly + lz * lz);
  const auto z_at = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= map.width || y >= map.height) {
      return -std::numeric_limits<float>::infinity();
    }
    return map.z[static_cast<std::size_t>(y) * map.width + x];
  };
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      const float z = z_at(x, y);
      if (!std::isfinite(z)) continue;
      const Vec3& n = map.normal[static_cast<std::size_t>(y) * map.width + x];
      const double facing = (n[0] * lx + n[1] * ly + n[2] * lz) / light;
      double brightness = std::clamp(0.3 + 0.7 * facing / (lz / light), 0.3, 1.2);
      float lowest = z;
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const float other = z_at(x + dx, y + dy);
        lowest = std::isfinite(other) ? std::min(lowest, other) : lowest;
      }
      if (z - lowest > 0.2 * span) brightness *= 0.6;
      const RGB colour = height_colour(z, base_z, span);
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
  mark.lines = {{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
  mark.closed = true;
  mark.filled = filled;
  mark.colour = colour;
  mark.width = width;
  return mark;
}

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
  return "";
}

// Splits a legend text after its commas so that no line runs past `chars` characters.
std::vector<std::string> wrapped(const std::string& text, std::size_t chars) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t comma = text.find(", ", start);
    const std::size_t end = comma == std::string::npos ? text.size() : comma + 2;
    const std::string piece = text.substr(start, end - start);
    if (!line.empty() && line.size() + piece.size() > chars) {
      lines.push_back(line);
      line.clear();
    }
    line += piece;
    start = end;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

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
    if (j > i) text += (j == i + 1 ? ", " : "\u2013") + std::to_string(sorted[j]);
    i = j + 1;
  }
  return text;
}

Preview preview_picture(const PreviewInput& input) {
  if (input.width < 400 || input.width > 8000) {
    throw ValueError("The picture must be from 400 to 8000 pixels wide, not " +
                     std::to_string(input.width) + ".");
  }
  Extent extent;
  extent.add(input.before);
  extent.add(input.after);
  if (extent.empty()) throw ValueError("The picture needs a model with at least one vertex.");

  const double u = input.width / 1600.0;  // the layout's unit: 1 at the default width
  const int margin = static_cast<int>(std::lround(20 * u));
  const int title = static_cast<int>(std::lround(34 * u));
  const int panel_width = (input.width - 3 * margin) / 2;
  const double pad = 0.02 * std::max(extent.max_x - extent.min_x, extent.max_y - extent.min_y);
  const double plan_w = std::max(extent.max_x - extent.min_x + 2 * pad, 1e-9);
  const double plan_h = std::max(extent.max_y - extent.min_y + 2 * pad, 1e-9);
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
  preview.before = base;
  preview.before.left = margin;
  preview.after = base;
  preview.after.left = 2 * margin + panel_width;

  // The legend: one row per way a feature ended, naming its features.
  for (FeatureState state : {FeatureState::Roofed, FeatureState::RimKept, FeatureState::Kept}) {
    LegendRow row;
    row.state = state;
    for (const PreviewFeature& f : input.features) {
      if (f.state == state) row.features.push_back(f.number);
    }
    if (row.features.empty()) continue;
    row.text = std::string(state_words(state)) + " (" + std::to_string(row.features.size()) +
               "): " + number_ranges(row.features);
    preview.legend.push_back(std::move(row));
  }
  const double text_size = 15 * u;
  const double line_height = 24 * u;
  const std::size_t chars = static_cast<std::size_t>(
      std::max(20.0, (input.width - 2 * margin - 40 * u) / (0.6 * text_size)));
  std::vector<std::vector<std::string>> legend_lines;
  std::size_t line_count = 2;  // the height key and the note on numbers
  for (const LegendRow& row : preview.legend) {
    legend_lines.push_back(wrapped(row.text, chars));
    line_count += legend_lines.back().size();
  }
  std::vector<std::string> warning_lines;
  for (const std::string& warning : input.warnings) {
    for (std::string& line : wrapped(warning, chars)) warning_lines.push_back(std::move(line));
  }
  line_count += warning_lines.size();
  const int legend_top = base.top + panel_height + margin;
  const int height = legend_top + static_cast<int>(std::ceil(line_count * line_height)) + margin;

  preview.image = drawing::blank_image(input.width, height, drawing::colour("white"));
  double span = extent.max_z - input.base_z;
  if (!(span > 1e-9)) span = 1.0;
  const HeightMap before_map = height_map(input.before, preview.before);
  const HeightMap after_map = height_map(input.after, preview.after);
  shade(preview.image, before_map, preview.before, input.base_z, span);
  shade(preview.image, after_map, preview.after, input.base_z, span);
  // The lowest surface seen: below the face only where something is carved into it.
  double lowest = input.base_z;
  for (const HeightMap* map : {&before_map, &after_map}) {
    for (float z : map->z) {
      if (std::isfinite(z)) lowest = std::min(lowest, static_cast<double>(z));
    }
  }
  if (lowest > input.base_z - 1e-3 * span) lowest = input.base_z;

  std::vector<Mark>& marks = preview.marks;
  for (const auto* panel : {&preview.before, &preview.after}) {
    marks.push_back(rectangle_mark(panel->left - 0.5, panel->top - 0.5, panel->width + 1,
                                   panel->height + 1, FRAME, false, std::max(1.0, u)));
    marks.push_back(text_mark({static_cast<double>(panel->left), panel->top - 10 * u},
                              panel == &preview.before ? input.before_title : input.after_title,
                              19 * u, INK));
  }
  // Outlines of the features not fully roofed, on both sides; numbers on the result.
  for (const PreviewFeature& f : input.features) {
    if (f.state == FeatureState::Roofed) continue;
    const Colour& colour = f.state == FeatureState::Kept ? KEPT : RIM_KEPT;
    marks.push_back(outline_mark(f, preview.before, colour, 2.5 * u));
    marks.push_back(outline_mark(f, preview.after, colour, 2.5 * u));
  }
  // Numbers in feature order, each left out where it would cover one already placed.
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> placed;
  int left_out = 0;
  const double number_size = 16 * u;
  for (const PreviewFeature& f : input.features) {
    if (!f.label) continue;
    const std::string number = std::to_string(f.number);
    const Point2 at = preview.after.pixel(*f.label);
    const double half_w = 0.32 * number_size * number.size() + 2 * u;
    const double half_h = 0.5 * number_size + u;
    const Box box{at.x - half_w, at.y - half_h, at.x + half_w, at.y + half_h};
    const bool covers = std::any_of(placed.begin(), placed.end(), [&](const Box& b) {
      return box.x0 < b.x1 && b.x0 < box.x1 && box.y0 < b.y1 && b.y0 < box.y1;
    });
    if (covers) {
      ++left_out;
      continue;
    }
    placed.push_back(box);
    marks.push_back(text_mark(at, number, number_size, f.state == FeatureState::Kept ? KEPT : INK,
                              drawing::HAlign::Center, drawing::VAlign::Center, HALO));
  }

  // The legend below the panels: the height key, the rows, the note on numbers.
  const double left = margin;
  double y = legend_top;
  const double swatch = 16 * u;
  const int steps = 48;
  const double bar = 240 * u;
  for (int k = 0; k < steps; ++k) {
    const double z = lowest + (input.base_z + span - lowest) * k / (steps - 1);
    const RGB c = height_colour(z, input.base_z, span);
    marks.push_back(rectangle_mark(left + bar * k / steps, y, bar / steps + 0.5, swatch,
                                   drawing::colour(c[0], c[1], c[2]), true));
  }
  char heights[128];
  if (lowest < input.base_z) {
    std::snprintf(heights, sizeof heights, "height against the face: %.3g to %.3g mm",
                  lowest - input.base_z, span);
  } else {
    std::snprintf(heights, sizeof heights, "height above the face: 0 to %.3g mm", span);
  }
  marks.push_back(text_mark({left + bar + 10 * u, y + swatch / 2}, heights, text_size, INK,
                            drawing::HAlign::Left, drawing::VAlign::Center));
  y += line_height;
  for (std::size_t r = 0; r < preview.legend.size(); ++r) {
    const FeatureState state = preview.legend[r].state;
    if (state == FeatureState::Roofed) {
      const RGB c = height_colour(input.base_z + span, input.base_z, span);
      marks.push_back(
          rectangle_mark(left, y, swatch, swatch, drawing::colour(c[0], c[1], c[2]), true));
    } else {
      marks.push_back(rectangle_mark(left + u, y + u, swatch - 2 * u, swatch - 2 * u,
                                     state == FeatureState::Kept ? KEPT : RIM_KEPT, false,
                                     2.5 * u));
    }
    for (const std::string& line : legend_lines[r]) {
      marks.push_back(text_mark({left + swatch + 10 * u, y + swatch / 2}, line, text_size, INK,
                                drawing::HAlign::Left, drawing::VAlign::Center));
      y += line_height;
    }
  }
  std::string note = "Numbers are the feature numbers of the conversion report";
  if (left_out > 0) {
    note += " (" + std::to_string(left_out) + " left out where they would overlap)";
  }
  marks.push_back(text_mark({left, y + swatch / 2}, note + ".", text_size, INK,
                            drawing::HAlign::Left, drawing::VAlign::Center));
  for (const std::string& line : warning_lines) {
    y += line_height;
    marks.push_back(text_mark({left, y + swatch / 2}, line, text_size, WARNING,
                              drawing::HAlign::Left, drawing::VAlign::Center));
  }
  return preview;
}

void write_preview(const Preview& preview, const std::filesystem::path& path) {
  drawing::save_png(preview.image, preview.marks, path);
}

}  // namespace brilled
