// Random plausible plates: the draw of the plate, its features, the request and the frame, the
// figures a conversion must keep, and the closed solid built from them.
#include "soak/soak_models.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <set>

#include "model/model_files.hpp"
#include "platform/errors.hpp"
#include "platform/solid.hpp"
#include "soak/soak_random.hpp"
#include "soak/soak_shapes.hpp"

namespace brilled::soak {
namespace {

constexpr double PI = std::numbers::pi;
constexpr int MAX_ATTEMPTS = 12;
// How deep into the plate an emboss may carve before it counts as reaching the underside (mm).
constexpr double DEEP_EMBOSS_MARGIN = 0.05;
// The share of the straight-skeleton roof volume a converted roof must hold at least. Roofs
// built from primitives, tangent arcs and pulled-back stroke ends differ from the skeleton's,
// yet every clean conversion seen held at least the skeleton's volume; a roof with less than
// half of it is a roof lost.
constexpr double ROOF_SHARE = 0.5;

// The sub-streams of one draw.
enum Stream : std::uint64_t { GEOMETRY = 1, OPTIONS = 2, FRAME = 3, POINTS = 4 };

// ---------------------------------------------------------------------------------------------
// The plate

Polygon plate_outline(const Plate& p) {
  switch (p.shape) {
    case PlateShape::Disc:
      return disc({p.width / 2, p.width / 2}, p.width / 2, p.segments);
    case PlateShape::RoundedRectangle:
      return translate(rounded_box(p.width, p.depth, p.corner_radius, p.segments), p.width / 2,
                       p.depth / 2);
    case PlateShape::Rectangle:
      break;
  }
  return polygon(Ring{{0, 0}, {p.width, 0}, {p.width, p.depth}, {0, p.depth}});
}

Polygon holes_region(const Plate& p) {
  std::vector<Polygon> discs;
  for (const Hole& h : p.holes) discs.push_back(disc(h.centre, h.radius, h.segments));
  return discs.empty() ? empty_polygon() : unary_union(discs);
}

// A point of the plate's region drawn at random (the plate's centre after many misses).
Point2 point_on(Random& r, const Polygon& region, double margin) {
  const Bounds b = bounds(region);
  const Polygon inner = margin > 0.0 ? buffer(region, -margin) : region;
  const Polygon& target = inner.is_empty() ? region : inner;
  for (int i = 0; i < 40; ++i) {
    const Point2 p = typed(Point2{r.uniform(b.min_x, b.max_x), r.uniform(b.min_y, b.max_y)});
    if (covers(target, point(p))) return p;
  }
  return polylabel(region, 1e-3 * std::max(b.max_x - b.min_x, b.max_y - b.min_y));
}

void draw_holes(Random& r, Plate& p) {
  const double side = std::min(p.width, p.depth);
  const double radius = typed(r.uniform(0.4, std::max(0.5, std::min(3.0, 0.08 * side))));
  const int n = r.pick(std::vector<int>{12, 16, 24, 32, 48});
  if (p.shape != PlateShape::Disc && r.chance(0.5)) {
    // Mounting holes in the corners.
    const double inset = typed(std::max(radius * 2.2, p.corner_radius * 0.8 + radius));
    if (2 * inset + 2 * radius >= side) return;
    for (const Point2 at :
         {Point2{inset, inset}, Point2{p.width - inset, inset},
          Point2{p.width - inset, p.depth - inset}, Point2{inset, p.depth - inset}})
      p.holes.push_back({at, radius, n});
    return;
  }
  const int count = r.integer(1, 2);
  const Polygon outline = plate_outline(p);
  for (int i = 0; i < count; ++i) {
    const Point2 at = point_on(r, outline, radius * 2.5);
    bool apart = true;
    for (const Hole& h : p.holes)
      apart = apart && std::hypot(h.centre.x - at.x, h.centre.y - at.y) > 3 * (h.radius + radius);
    if (apart) p.holes.push_back({at, radius, n});
  }
}
// An axis-aligned rectangle given by its corners exactly, so that shared sides coincide.
bool is_upright_box(const Polygon& g) {
  if (g.type() != GeometryType::Polygon || !interior_rings(g).empty()) return false;
  const Bounds b = bounds(g);
  return coordinates(g).size() == 5 && area(g) == (b.max_x - b.min_x) * (b.max_y - b.min_y);
}

// `shape` moved along the line towards `target` until it stands `gap` from it; none when it
// cannot be (it already meets the target where it is).
std::optional<Polygon> moved_to_gap(const Polygon& shape, const Polygon& target, double gap) {
  if (distance(shape, target) <= gap) return std::nullopt;
  const Point2 from = centre_of(shape);
  const Point2 to = point_xy(representative_point(target));
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    const Polygon moved = translate(shape, (to.x - from.x) * mid, (to.y - from.y) * mid);
    (distance(moved, target) > gap ? lo : hi) = mid;
  }
  return translate(shape, (to.x - from.x) * lo, (to.y - from.y) * lo);
}

int taller_level(Random& r, Plate& p, int below) {
  std::vector<int> taller;
  for (int l = 0; l < static_cast<int>(p.heights.size()); ++l)
    if (p.heights[l] > p.heights[below]) taller.push_back(l);
  if (!taller.empty()) return r.pick(taller);
  if (p.heights.size() >= 3 || p.heights[below] >= 9.0) return -1;
  p.heights.push_back(rounded(std::min(10.0, p.heights[below] * r.uniform(1.2, 2.5)), 0.01));
  return static_cast<int>(p.heights.size()) - 1;
}

void draw_features(Random& r, Plate& p, bool small) {
  const double side = std::min(p.width, p.depth);
  const Polygon outline = plate_outline(p);
  const Polygon region = p.holes.empty() ? outline : difference(outline, holes_region(p));
  const std::vector<std::string> kinds = {"text", "strokes", "convex",   "concave", "holed",
                                          "disc", "ring",    "arc",      "gear",    "dots",
                                          "bar",  "rim",     "hole ring"};
  const std::vector<double> weights = {
      22, 10, 7, 9, 7, 8, 7, 5, 5, 6, 7, 4, p.holes.empty() ? 0.0 : 4.0};
  const int count = small ? r.integer(1, 3) : side < 30 ? r.integer(1, 3) : r.integer(1, 8);
  bool rim = false;
  std::size_t hole_rings = 0;
  const auto level = [&] { return r.integer(0, static_cast<int>(p.heights.size()) - 1); };
  for (int i = 0; i < count; ++i) {
    std::string kind = kinds[r.weighted(weights)];
    if (kind == "rim") {
      if (rim) kind = "bar";
      rim = true;
    }
    if (kind == "hole ring" && hole_rings >= p.holes.size()) kind = "disc";
    if (kind == "rim") {
      const double w = typed(std::clamp(r.uniform(0.8, 4.0), 0.5, 0.2 * side));
      p.features.push_back({"rim", "rim " + mm(w) + " wide along the edge", "along the edge",
                            level(), difference(outline, buffer(outline, -w, mitre_joins()))});
      continue;
    }
    if (kind == "hole ring") {
      const Hole& h = p.holes[hole_rings++];
      const double w = typed(r.uniform(0.4, 2.0) * std::max(0.5, h.radius));
      p.features.push_back(
          {"hole ring", "ring " + mm(w) + " wide around a hole", "around a hole", level(),
           disc(h.centre, h.radius + w, r.chance(0.5) ? h.segments : segments(r))});
      continue;
    }
    double s = std::clamp(r.uniform(0.1, 0.45) * side, 1.0, 80.0);
    const double degrees =
        r.pick(std::vector<double>{0, 0, 0, 15, -30, -90, typed(r.uniform(-180, 180))});
    std::string relation = "apart";
    int lvl = level();
    Point2 at = point_on(r, region, 0.0);
    const Feature* previous = nullptr;
    for (auto it = p.features.rbegin(); it != p.features.rend(); ++it)
      if (it->kind != "rim") {
        previous = &*it;
        break;
      }
    if (previous && !previous->region.is_empty()) {
      relation =
          std::vector<std::string>{
              "apart",           "overlapping", "stacked",   "touching",
              "almost touching", "close",       "concentric"}[r.weighted({46, 14, 14, 8, 6, 6, 6})];
    }
    if (relation == "stacked") {
      const InscribedCircle room = maximum_inscribed_circle(previous->region, 1e-3 * s);
      const int up = taller_level(r, p, previous->level);
      if (room.radius < 0.5 || up < 0) {
        relation = "apart";
      } else {
        at = typed(room.centre);
        s = std::min(s, 1.4 * room.radius);
        lvl = up;
        if (kind == "strokes" || kind == "bar" || kind == "arc") kind = "disc";
      }
    }
    if (relation == "touching") {
      if (is_upright_box(previous->region)) {
        // A box standing against the previous one's right side, sharing part of it exactly.
        const Bounds b = bounds(previous->region);
        const double w = typed(std::max(0.5, s * r.uniform(0.2, 1.0)));
        const double y0 = typed(r.uniform(b.min_y - 0.5 * (b.max_y - b.min_y), b.max_y - 0.3));
        const double y1 = typed(std::max(y0 + 0.3, y0 + r.uniform(0.3, 1.5) * (b.max_y - b.min_y)));
        p.features.push_back(
            {"bar", "box against the previous one", "touching", level(),
             polygon(Ring{{b.max_x, y0}, {b.max_x + w, y0}, {b.max_x + w, y1}, {b.max_x, y1}})});
        continue;
      }
      relation = "almost touching";
    }
    if (relation == "overlapping") {
      const std::vector<Point2> corners = coordinates(previous->region);
      at = corners[static_cast<std::size_t>(r.integer(0, int(corners.size()) - 1))];
    }
    if (relation == "concentric") at = centre_of(previous->region);
    Shape shape = feature_shape(r, kind, s);
    if (shape.region.is_empty()) continue;
    Polygon region_placed = placed(shape.region, at, degrees);
    if (relation == "almost touching" || relation == "close") {
      const double gap = relation == "close" ? typed(r.uniform(0.01, 0.5))
                                             : r.pick(std::vector<double>{0.0, 1e-6, 1e-4, 1e-3});
      const auto moved = moved_to_gap(region_placed, previous->region, gap);
      if (moved) {
        region_placed = *moved;
      } else {
        relation = "overlapping";
      }
    }
    p.features.push_back({shape.kind, shape.label, relation, lvl, region_placed});
  }
}

void draw_plate(Random& r, Plate& p, bool small) {
  const std::size_t size_class = small ? r.weighted({1, 1}) : r.weighted({25, 35, 25, 15});
  const double lo[] = {10, 30, 80, 140}, hi[] = {30, small ? 60.0 : 80.0, 140, 200};
  p.width = rounded(r.uniform(lo[size_class], hi[size_class]), 0.1);
  p.depth = rounded(p.width * r.pick(std::vector<double>{1.0, r.uniform(0.3, 1.0)}), 0.1);
  p.shape = std::vector<PlateShape>{PlateShape::Rectangle, PlateShape::Disc,
                                    PlateShape::RoundedRectangle}[r.weighted({45, 20, 35})];
  p.segments = r.pick(std::vector<int>{16, 24, 32, 48, 64, 96});
  if (p.shape == PlateShape::Disc) p.depth = p.width;
  if (p.shape == PlateShape::RoundedRectangle)
    p.corner_radius = rounded(r.uniform(0.05, 0.25) * std::min(p.width, p.depth), 0.01);
  p.thickness = rounded(r.uniform(0.8, 5.0), 0.01);
  const int levels = static_cast<int>(r.weighted({45, 35, 20})) + 1;
  const double tallest =
      std::max(0.3, std::min(small ? 3.0 : 10.0, 0.6 * std::min(p.width, p.depth)));
  for (int l = 0; l < levels; ++l) p.heights.push_back(rounded(r.log_uniform(0.2, tallest), 0.01));
  if (r.chance(small ? 0.2 : 0.25)) draw_holes(r, p);
  draw_features(r, p, small);
}

// ---------------------------------------------------------------------------------------------
// The request's options

void draw_options(Random& r, Plate& p, RequestOptions& o, bool small) {
  if (r.chance(0.3)) {
    const double layer =
        r.pick(std::vector<double>{0.08, 0.1, 0.12, 0.15, 0.16, 0.2, 0.25, 0.28, 0.3});
    o.fdm = std::pair{layer, r.pick(std::vector<double>{0.4, 0.42, 0.45, 0.5, 0.6})};
    // Features exactly one layer tall.
    if (r.chance(0.35))
      p.heights[static_cast<std::size_t>(r.integer(0, int(p.heights.size()) - 1))] = layer;
  }
  const double lowest = *std::min_element(p.heights.begin(), p.heights.end());
  const double highest = *std::max_element(p.heights.begin(), p.heights.end());
  double room = lowest;  // height left for a pedestal under the lowest roof
  const double cap = r.uniform();
  if (cap < 0.4) {
  } else if (cap < 0.75) {
    o.cap_from = "top";
    o.cap_distance = r.chance(0.5) ? 0.0 : rounded(r.uniform(0.0, 0.5 * lowest), 0.001);
    room = lowest - *o.cap_distance;
  } else {
    o.cap_from = "base";
    o.cap_distance = std::max(0.01, rounded(r.uniform(0.1 * lowest, 1.3 * highest), 0.001));
    room = std::min(lowest, *o.cap_distance);
  }
  if (r.chance(0.12)) {
    o.pedestal = std::max(0.01, rounded(r.uniform(0.02, 0.4) * room, 0.001));
    if (o.cap_from_base() && *o.pedestal >= *o.cap_distance)
      o.pedestal = rounded(*o.cap_distance / 2, 0.001);
    if (!(*o.pedestal > 0.0)) o.pedestal.reset();
  }
  if (r.chance(0.35))
    o.slope_degrees = r.chance(0.4) ? 45.0 : r.integer(25, 65) + (r.chance(0.2) ? 0.5 : 0.0);
  if (const double u = r.uniform(); u < 0.15) {
    o.outline = "base";
  } else if (u < 0.25) {
    o.outline = "top";
  }
  if (const double u = r.uniform(); u < 0.25) {
    o.chamfer = "down";
  } else if (u < 0.3) {
    o.chamfer = "up";
  }
  if (const double u = r.uniform(); u < 0.15) {
    o.emboss = true;
  } else if (u < 0.2) {
    o.emboss = false;
  }
  bool rim = false;
  for (const Feature& f : p.features) rim = rim || f.kind == "rim";
  if (r.chance(rim ? 0.45 : 0.12)) {
    o.exclude_border = true;
    if (r.chance(0.5)) o.include_attached = true;
  } else if (r.chance(0.04)) {
    o.include_attached = true;
  }
  if (r.chance(0.08)) o.include_points.emplace();  // filled in once the plate is known
  if (const double u = r.uniform(); u < 0.3) {
    o.roofs = true;
  } else if (u < 0.35) {
    o.roofs = false;
  }
  if (r.chance(small ? 0.2 : 0.25)) o.output_suffix = ".3mf";
}

// ---------------------------------------------------------------------------------------------
// Derived geometry and the expected figures

}  // namespace

void derive(Plate& p) {
  p.outline = plate_outline(p);
  p.region = p.holes.empty() ? p.outline : difference(p.outline, holes_region(p));
  p.levels.assign(p.heights.size(), empty_polygon());
  for (std::size_t l = 0; l < p.heights.size(); ++l) {
    std::vector<Polygon> members;
    for (const Feature& f : p.features)
      if (f.level == static_cast<int>(l) && !f.region.is_empty()) members.push_back(f.region);
    if (!members.empty()) p.levels[l] = intersection(unary_union(members), p.region);
  }
  std::vector<Polygon> all;
  for (const Polygon& g : p.levels)
    if (!g.is_empty()) all.push_back(g);
  p.parts.clear();
  if (all.empty()) return;
  for (const Polygon& part : polygon_parts(unary_union(all))) {
    if (part.is_empty()) continue;
    RaisedPart rp;
    rp.region = part;
    rp.area = area(part);
    rp.lowest = INFINITY;
    rp.highest = 0.0;
    std::vector<std::pair<double, double>> layers;  // height, area covered there
    for (std::size_t l = 0; l < p.heights.size(); ++l) {
      if (p.levels[l].is_empty()) continue;
      const double a = area(intersection(p.levels[l], part));
      if (!(a > 1e-9 * rp.area)) continue;
      rp.lowest = std::min(rp.lowest, p.heights[l]);
      rp.highest = std::max(rp.highest, p.heights[l]);
    }
    if (!std::isfinite(rp.lowest)) continue;
    // The volume by stacked slabs: from each height to the next, the area at least that tall.
    std::set<double> steps(p.heights.begin(), p.heights.end());
    double below = 0.0;
    for (double h : steps) {
      std::vector<Polygon> tall;
      for (std::size_t l = 0; l < p.heights.size(); ++l)
        if (p.heights[l] >= h && !p.levels[l].is_empty()) tall.push_back(p.levels[l]);
      if (!tall.empty()) rp.volume += area(intersection(unary_union(tall), part)) * (h - below);
      below = h;
    }
    const Bounds b = bounds(part);
    rp.inscribed_radius =
        maximum_inscribed_circle(part, 1e-4 * std::max(b.max_x - b.min_x, b.max_y - b.min_y))
            .radius;
    p.parts.push_back(rp);
  }
}

namespace {

// The volume of the straight-skeleton roof over `region` at slope tan_s, capped at `cap`: tan_s
// times the integral of the mitred inward offset's area over the offset distance, summed from
// above (the area shrinks as the offset grows), so that the figure never exceeds the roof.
double skeleton_roof_volume(const Polygon& region, double tan_s, double cap) {
  if (!(cap > 0.0) || region.is_empty()) return 0.0;
  BufferOptions mitred;
  mitred.join = JoinStyle::Mitre;
  mitred.mitre_limit = 1000.0;
  const double reach = cap / tan_s;
  constexpr int STEPS = 16;
  double sum = 0.0;
  for (int i = 1; i <= STEPS; ++i) {
    const double inward = reach * i / STEPS;
    const double a = area(buffer(region, -inward, mitred));
    if (!(a > 0.0)) break;
    sum += a * reach / STEPS;
  }
  return tan_s * sum;
}

// How far the model file moves a vertex at most: half a unit in the last digit an ASCII STL
// keeps at the largest coordinate, or half a float32 step there; the plate's faces move with
// it, and so does the volume the converted model keeps of the plate.
double source_rounding(const SoakCase& c) {
  double largest = 0.0;
  for (const Mesh& m : c.objects)
    for (const Vec3& v : m.vertices)
      for (double x : v) largest = std::max(largest, std::abs(x));
  if (!(largest > 0.0)) return 0.0;
  if (c.format == ModelFormat::AsciiStl && c.ascii_digits < 17)
    return 0.5 * std::pow(10.0, std::floor(std::log10(largest)) + 1.0 - c.ascii_digits);
  return std::ldexp(largest, -24);
}

}  // namespace

Expectations expectations(const SoakCase& c) {
  const Plate& p = c.plate;
  const RequestOptions& o = c.options;
  const double t = p.thickness;
  const double tan_s = std::tan(o.slope() * PI / 180.0);
  const double layer = o.fdm ? o.fdm->first : 0.0;
  const double line = o.fdm ? o.fdm->second : 0.0;
  const double pedestal = o.pedestal.value_or(0.0);
  // The cap over a feature of height h: the distance below its top, or the height above the
  // floor for every feature (a roof may then rise above a lower feature's top).
  const auto capped = [&](double h) {
    return std::max(0.0, o.cap_from_base() ? *o.cap_distance : h - o.cap_distance.value_or(0.0));
  };
  Expectations e;
  e.top = t;
  e.floor_area = area(p.region);
  e.plate_volume = e.floor_area * t;
  double grown = 0.0, carved = 0.0;
  // With points picked or the border left out, a part may be kept as it stands instead.
  double kept_or_roofed = 0.0;
  for (const RaisedPart& part : p.parts) {
    // Upward roofs stay inside the feature's column; a downward chamfer flares out by its
    // height over the slope's tangent, and narrow stretches get walls one line wide (one layer
    // tall, lifting lower roofs to it).
    const double top = std::max({part.highest, capped(part.highest), layer});
    const double reach = (o.chamfer_down() ? top / tan_s : 0.0) + line;
    const double footprint = reach > 0.0 ? area(buffer(part.region, reach)) : part.area;
    grown += footprint * top;
    carved += footprint * std::min(top, t);
    // The roof holds at least the skeleton roof below its cap, or the one-layer wall.
    const double cap = o.embossed() ? std::min(capped(part.lowest), t) : capped(part.lowest);
    const double wall =
        o.fdm && !o.pedestal ? part.area * (o.embossed() ? std::min(layer, t) : layer) : 0.0;
    const double roof = std::max(skeleton_roof_volume(part.region, tan_s, cap), wall);
    e.roof_estimate += roof;
    kept_or_roofed += std::min(ROOF_SHARE * roof, part.volume);
    const double depth =
        o.chamfer_down() ? capped(part.highest)
                         : std::min(capped(part.highest), pedestal + part.inscribed_radius * tan_s);
    if (o.embossed() && std::max(depth, layer) >= t - DEEP_EMBOSS_MARGIN) e.deep_emboss = true;
    if (o.pedestal && std::max(pedestal, layer) >= capped(part.lowest)) e.tall_pedestal = true;
  }
  double perimeter = length(p.region);
  // Export rounding (to 5 decimals at worst) moves each face by 1e-5 mm at most.
  e.tolerance = 1e-5 * (2.0 * e.floor_area + perimeter * t) + 1e-6 * e.plate_volume + 1e-4;
  const bool selective = o.exclude_border.value_or(false) || o.include_points.has_value();
  if (!o.embossed()) {
    e.min_raised = selective ? kept_or_roofed : ROOF_SHARE * e.roof_estimate;
    e.max_raised = grown;
    e.volume_rule =
        "below the plate's top: the plate, unchanged; above it: from a share of the roofs' "
        "straight-skeleton volume (or a part's own volume, where points are picked or the "
        "border is left out and that is less) up to every feature's column grown by the "
        "chamfer and wall reach";
  } else {
    e.max_raised = selective ? grown : 0.0;
    e.min_carved = selective || e.deep_emboss ? 0.0 : ROOF_SHARE * e.roof_estimate;
    e.max_carved = carved;
    e.volume_rule =
        "emboss: nothing above the plate's top (but the features left out); below it, the "
        "plate less from a share of the roofs' straight-skeleton volume up to every feature's "
        "column grown by the chamfer and wall reach, at most the plate's thickness deep";
  }
  return e;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The frame: turn, move, normal, file format

Mat3 product(const Mat3& a, const Mat3& b) {
  Mat3 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}

// Rotation about x, then y, then z (degrees); quarter turns are exact.
Mat3 rotation(double x, double y, double z) {
  const auto cs = [](double degrees) {
    const double q = degrees / 90.0;
    if (q == std::nearbyint(q)) {
      const int k = ((static_cast<int>(q) % 4) + 4) % 4;
      return std::pair<double, double>{k == 0   ? 1.0
                                       : k == 2 ? -1.0
                                                : 0.0,
                                       k == 1   ? 1.0
                                       : k == 3 ? -1.0
                                                : 0.0};
    }
    const double a = degrees * PI / 180.0;
    return std::pair<double, double>{std::cos(a), std::sin(a)};
  };
  const auto [cx, sx] = cs(x);
  const auto [cy, sy] = cs(y);
  const auto [cz, sz] = cs(z);
  const Mat3 rx{{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
  const Mat3 ry{{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
  const Mat3 rz{{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
  return product(rz, product(ry, rx));
}

void draw_frame(Random& r, SoakCase& c) {
  c.tilt = std::vector<Tilt>{Tilt::None, Tilt::ZSpin, Tilt::AxisTurn,
                             Tilt::Arbitrary}[r.weighted({45, 20, 10, 25})];
  switch (c.tilt) {
    case Tilt::None:
      break;
    case Tilt::ZSpin:
      c.rotation = rotation(0, 0, rounded(r.uniform(-180, 180), 0.01));
      break;
    case Tilt::AxisTurn: {
      const auto quarter = [&] { return 90.0 * r.integer(0, 3); };
      const double x = quarter(), y = quarter(), z = quarter();
      c.rotation = rotation(x, y, z);
      break;
    }
    case Tilt::Arbitrary: {
      const double x = rounded(r.uniform(-180, 180), 0.01), y = rounded(r.uniform(-90, 90), 0.01);
      c.rotation = rotation(x, y, rounded(r.uniform(-180, 180), 0.01));
      break;
    }
  }
  if (r.chance(0.45))
    for (double& v : c.offset) v = rounded(r.uniform(-150, 150), 0.01);
  const Vec3 up{c.rotation[0][2], c.rotation[1][2], c.rotation[2][2]};
  const double factor = r.chance(0.15) ? rounded(r.uniform(0.25, 4.0), 0.01) : 1.0;
  c.options.normal = vec_scale(up, factor);
  c.format = std::vector<ModelFormat>{ModelFormat::BinaryStl, ModelFormat::AsciiStl,
                                      ModelFormat::ThreeMf}[r.weighted({50, 25, 25})];
  c.ascii_digits = std::vector<int>{6, 7, 9, 17}[r.weighted({10, 20, 40, 30})];
  c.two_objects = r.chance(0.08);
  if (c.two_objects && r.chance(0.4))
    c.sink = rounded(r.uniform(0.2, 0.8) * c.plate.thickness, 0.01);
}

// Leaving the border out needs something besides the border to convert: with a single raised
// part that holds a rim, the features attached to it are converted; with a single part and no
// rim, or none that reaches a square millimetre beyond the rim (drawn on it, or clipped away),
// the border is not left out.
void settle_selection(SoakCase& c) {
  RequestOptions& o = c.options;
  if (!o.exclude_border.value_or(false) || c.plate.parts.size() >= 2) return;
  std::vector<Geometry> rims;
  for (const Feature& f : c.plate.features)
    if (f.kind == "rim") rims.push_back(f.region);
  const bool rim = !rims.empty();
  const Geometry border = rim ? unary_union(rims) : empty_polygon();
  bool others = false;
  for (const Feature& f : c.plate.features)
    others = others || (f.kind != "rim" &&
                        area(difference(intersection(f.region, c.plate.region), border)) >= 1.0);
  if (rim && others) {
    o.include_attached = true;
  } else {
    o.exclude_border.reset();
  }
}

// Points picked on top of one or two raised parts. With the border left out, parts that hold
// a rim are not picked (that would ask to convert the border alone); with no other part, no
// points are given.
void place_points(Random& r, SoakCase& c) {
  const Plate& p = c.plate;
  std::vector<const RaisedPart*> candidates;
  for (const RaisedPart& part : p.parts) {
    bool rim = false;
    for (const Feature& f : p.features)
      rim = rim || (f.kind == "rim" && c.options.exclude_border.value_or(false) &&
                    intersects(f.region, part.region));
    if (!rim) candidates.push_back(&part);
  }
  if (!c.options.include_points || candidates.empty()) {
    c.options.include_points.reset();
    return;
  }
  const int n = std::min(static_cast<int>(candidates.size()), r.integer(1, 2));
  for (int i = 0; i < n; ++i) {
    const RaisedPart& part =
        *candidates[static_cast<std::size_t>(r.integer(0, int(candidates.size()) - 1))];
    const Point2 at = polylabel(part.region, 1e-3 * std::max(1.0, part.inscribed_radius));
    double z = 0.0;
    for (std::size_t l = 0; l < p.heights.size(); ++l)
      if (!p.levels[l].is_empty() && covers(p.levels[l], point(at))) z = std::max(z, p.heights[l]);
    c.options.include_points->push_back(to_source(c, {at.x, at.y, p.thickness + z}));
  }
}

std::vector<std::string> families(const SoakCase& c) {
  const RequestOptions& o = c.options;
  std::vector<std::string> f;
  if (o.roofs.value_or(false)) f.push_back("roofs");
  if (o.slope() != 45.0) f.push_back("slope not 45");
  if (o.cap_from_base()) f.push_back("cap from base");
  if (!o.cap_from_base() && o.cap_distance.value_or(0.0) > 0.0) f.push_back("cap from top");
  if (o.outline == std::optional<std::string>("base")) f.push_back("outline base");
  if (o.chamfer_down()) f.push_back("chamfer down");
  if (o.embossed()) f.push_back("emboss");
  if (c.expected.deep_emboss) f.push_back("emboss deeper than the plate");
  if (c.expected.tall_pedestal) f.push_back("pedestal not below the features");
  if (o.pedestal) f.push_back("pedestal");
  if (o.fdm) {
    f.push_back("fdm walls");
    for (double h : c.plate.heights)
      if (h == o.fdm->first) {
        f.push_back("features one layer tall");
        break;
      }
  }
  if (o.exclude_border.value_or(false)) f.push_back("exclude border");
  if (o.include_attached.value_or(false)) f.push_back("include attached");
  if (o.include_points) f.push_back("include points");
  if (o.output_suffix == ".3mf") f.push_back("output 3mf");
  if (f.empty()) f.push_back("default options");
  if (c.tilt != Tilt::None) f.push_back("tilt " + std::string(to_string(c.tilt)));
  if (c.offset != Vec3{0.0, 0.0, 0.0}) f.push_back("moved");
  if (std::abs(vec_norm(o.normal) - 1.0) > 1e-9) f.push_back("normal not unit");
  f.push_back(std::string(to_string(c.format)));
  if (c.two_objects) f.push_back("two objects");
  f.push_back(std::string(to_string(c.plate.shape)) + " plate");
  if (!c.plate.holes.empty()) f.push_back("plate holes");
  std::set<std::string> kinds, relations;
  for (const Feature& feature : c.plate.features) {
    kinds.insert(feature.kind);
    if (feature.relation != "apart" && feature.relation != "along the edge" &&
        feature.relation != "around a hole")
      relations.insert(feature.relation);
  }
  for (const std::string& k : kinds) f.push_back("feature " + k);
  for (const std::string& k : relations) f.push_back("features " + k);
  f.push_back(c.plate.heights.size() == 1 ? std::string("1 height")
                                          : std::to_string(c.plate.heights.size()) + " heights");
  return f;
}

// ---------------------------------------------------------------------------------------------
// Solids and files

Mesh canonical(const Mesh& mesh);

Mesh in_source_frame(const SoakCase& c, const Mesh& plate_frame) {
  Mesh mesh = canonical(plate_frame);
  for (Vec3& v : mesh.vertices) v = to_source(c, v);
  return mesh;
}

// The mesh with its vertices in ascending order and its faces, each started at its lowest
// vertex, in ascending order: the same triangles in the same order whatever order the union
// handed them in.
Mesh canonical(const Mesh& mesh) {
  std::vector<std::int32_t> order(mesh.vertices.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
  std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return mesh.vertices[static_cast<std::size_t>(a)] < mesh.vertices[static_cast<std::size_t>(b)];
  });
  std::vector<std::int32_t> rank(order.size());
  Mesh out;
  for (std::size_t i = 0; i < order.size(); ++i) {
    rank[static_cast<std::size_t>(order[i])] = static_cast<std::int32_t>(i);
    out.vertices.push_back(mesh.vertices[static_cast<std::size_t>(order[i])]);
  }
  for (const Tri& t : mesh.faces) {
    Tri f = {rank[static_cast<std::size_t>(t[0])], rank[static_cast<std::size_t>(t[1])],
             rank[static_cast<std::size_t>(t[2])]};
    std::rotate(f.begin(), std::min_element(f.begin(), f.end()), f.end());
    out.faces.push_back(f);
  }
  std::sort(out.faces.begin(), out.faces.end());
  return out;
}

void require_solid(const Solid& s, bool one_body, const char* what) {
  const SolidValidity v = s.validity();
  if (!v.closed || !v.consistently_wound || v.degenerate_faces != 0 || (one_body && v.bodies != 1))
    throw RuntimeError(std::string("The ") + what + " came out as no closed solid of one body.");
}

// The model as a constructive modeller builds it: each level's features (united in the plane)
// extruded from the plate's top to their height, the levels united and cut to the plate's
// column in space, and the plate added. Crossings between levels and with the plate's edge and
// holes are thus found by the exact booleans, never rounded in the plane first.
std::vector<Mesh> built_objects(const SoakCase& c) {
  const Plate& p = c.plate;
  const double t = p.thickness;
  double tallest = 0.0;
  std::vector<Solid> levels;
  for (std::size_t l = 0; l < p.heights.size(); ++l) {
    std::vector<Polygon> members;
    for (const Feature& f : p.features)
      if (f.level == static_cast<int>(l) && !f.region.is_empty()) members.push_back(f.region);
    if (members.empty()) continue;
    levels.push_back(
        Solid::extrude(polygons_rings(unary_union(members)), t - c.sink, t + p.heights[l]));
    tallest = std::max(tallest, p.heights[l]);
  }
  const Solid column =
      Solid::extrude(polygons_rings(p.region), t - c.sink - 1.0, t + tallest + 1.0);
  const Solid raised = Solid::batch_union(levels) ^ column;
  const Solid plate = Solid::extrude(polygons_rings(p.region), 0.0, t);
  if (c.two_objects) {
    require_solid(plate, true, "plate");
    require_solid(raised, false, "features");
    return {in_source_frame(c, plate.to_mesh()), in_source_frame(c, raised.to_mesh())};
  }
  const Solid model = plate + raised;
  require_solid(model, true, "model");
  return {in_source_frame(c, model.to_mesh())};
}
// Why the model, as the engine will read it, is no closed, consistently wound body (each object
// on its own when there are two); none when it is one.
std::optional<std::string> unreadable(const SoakCase& c) {
  const auto why = [&](const MeshValidation& v, bool one_body) -> std::optional<std::string> {
    if (v.watertight && v.winding_consistent && (!one_body || v.body_count == 1))
      return std::nullopt;
    return std::string(to_string(c.format)) + ": " + std::to_string(v.boundary_edges) +
           " open and " + std::to_string(v.nonmanifold_edges) + " non-manifold edges, " +
           (v.winding_consistent ? "" : "inconsistent winding, ") + std::to_string(v.body_count) +
           " bodies";
  };
  if (c.two_objects) {
    for (const Mesh& o : c.objects) {
      const Mesh read = c.format == ModelFormat::ThreeMf ? o : merge_vertices(float32_rounded(o));
      if (auto w = why(mesh_validation(read), false)) return w;
    }
    return std::nullopt;
  }
  const FileKind kind = c.format == ModelFormat::ThreeMf ? FileKind::ThreeMf : FileKind::Stl;
  return why(mesh_validation(deserialize(model_bytes(c), kind)), true);
}

}  // namespace

std::string_view to_string(PlateShape shape) {
  switch (shape) {
    case PlateShape::Disc:
      return "disc";
    case PlateShape::RoundedRectangle:
      return "rounded";
    case PlateShape::Rectangle:
      break;
  }
  return "rectangle";
}

std::string_view to_string(Tilt tilt) {
  switch (tilt) {
    case Tilt::ZSpin:
      return "zspin";
    case Tilt::AxisTurn:
      return "axis";
    case Tilt::Arbitrary:
      return "arbitrary";
    case Tilt::None:
      break;
  }
  return "none";
}

std::string_view to_string(ModelFormat format) {
  switch (format) {
    case ModelFormat::AsciiStl:
      return "ascii stl";
    case ModelFormat::ThreeMf:
      return "3mf";
    case ModelFormat::BinaryStl:
      break;
  }
  return "binary stl";
}

Vec3 to_source(const SoakCase& c, const Vec3& p) {
  return vec_add(mat_vec(c.rotation, p), c.offset);
}

Vec3 to_plate(const SoakCase& c, const Vec3& p) {
  return mat_t_vec(c.rotation, vec_sub(p, c.offset));
}

SoakCase make_case(std::uint64_t seed, std::size_t index, bool small) {
  std::vector<std::string> reasons;
  for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
    try {
      Random root(seed,
                  (static_cast<std::uint64_t>(index) << 8) | static_cast<std::uint64_t>(attempt));
      Random geometry = root.fork(GEOMETRY), options = root.fork(OPTIONS);
      Random frame = root.fork(FRAME), points = root.fork(POINTS);
      SoakCase c;
      c.seed = seed;
      c.index = index;
      c.attempt = attempt;
      c.small = small;
      draw_plate(geometry, c.plate, small);
      draw_options(options, c.plate, c.options, small);
      derive(c.plate);
      double raised = 0.0;
      for (const RaisedPart& part : c.plate.parts) raised += part.area;
      if (raised < 0.5) throw RuntimeError("The features fell off the plate.");
      draw_frame(frame, c);
      settle_selection(c);
      place_points(points, c);
      c.expected = expectations(c);
      c.families = families(c);
      c.objects = built_objects(c);
      // An ASCII STL too coarse to stay closed is written with more digits, as a careful
      // exporter would.
      while (const auto why = unreadable(c)) {
        if (c.format != ModelFormat::AsciiStl || c.ascii_digits >= 17)
          throw RuntimeError("The model file would not read back as a closed solid (" + *why +
                             ").");
        c.ascii_digits = c.ascii_digits < 9 ? 9 : 17;
      }
      c.expected.tolerance += source_rounding(c) * (2.0 * c.expected.floor_area +
                                                    length(c.plate.region) * c.plate.thickness);
      c.redraws = reasons;
      return c;
    } catch (const std::exception& e) {
      reasons.push_back(e.what());
    }
  }
  throw RuntimeError("Case " + std::to_string(index) + " of seed " + std::to_string(seed) +
                     " gave no usable model in " + std::to_string(MAX_ATTEMPTS) +
                     " draws; the last said: " + reasons.back());
}

}  // namespace brilled::soak
