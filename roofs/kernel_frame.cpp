// The canonical frame of one outline and the functions that read it.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "platform/errors.hpp"
#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/brilled_kernel_detail.hpp"

namespace brilled::kernel {

namespace {

double round8(double v) {
  // Half to even under the default rounding mode.
  return std::nearbyint(v * 1e8) / 1e8;
}

Ring rounded_ring(const Ring& ring) {
  Ring out;
  out.reserve(ring.size());
  for (const Point2& p : ring) out.push_back({round8(p.x), round8(p.y)});
  return out;
}

Polygon scaled_to_unit(const Polygon& poly, const CanonicalFrame& frame) {
  return scale(translate(poly, -frame.center.x, -frame.center.y), 1.0 / frame.unit,
               1.0 / frame.unit, {0.0, 0.0});
}

}  // namespace

CanonicalFrame canonical_frame(const Polygon& poly) {
  CanonicalFrame frame;
  frame.unit = 2.0 * area(poly) / length(poly);
  frame.center = point_xy(centroid(poly));
  const PolygonRings rings = polygon_rings(scaled_to_unit(poly, frame));
  std::vector<Point2> edges;
  auto add = [&](const Ring& r) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      const Point2 a = r[i], b = r[(i + 1) % r.size()];
      edges.push_back({b.x - a.x, b.y - a.y});
    }
  };
  add(rings.exterior);
  for (const Ring& h : rings.holes) add(h);
  double longest = 0.0;
  for (const Point2& e : edges) longest = std::max(longest, std::hypot(e.x, e.y));
  for (const Point2& e : edges) {
    if (std::hypot(e.x, e.y) >= longest - 1e-07) {
      frame.theta = std::atan2(e.y, e.x) * 180.0 / std::numbers::pi;
      break;
    }
  }
  return frame;
}

Polygon to_canonical(const Polygon& poly, const CanonicalFrame& frame, bool rounded) {
  const Polygon turned = rotate(scaled_to_unit(poly, frame), -frame.theta, {0.0, 0.0});
  return rounded ? rounded_polygon(turned) : turned;
}

Polygon rounded_polygon(const Polygon& poly) {
  const PolygonRings rings = polygon_rings(poly);
  std::vector<Ring> holes;
  for (const Ring& h : rings.holes) {
    // A hole smaller than the rounding's grid rounds to fewer than three corners: it goes.
    Ring rounded = rounded_ring(h);
    rounded.erase(
        std::unique(rounded.begin(), rounded.end(),
                    [](const Point2& a, const Point2& b) { return a.x == b.x && a.y == b.y; }),
        rounded.end());
    while (rounded.size() > 1 && rounded.front().x == rounded.back().x &&
           rounded.front().y == rounded.back().y) {
      rounded.pop_back();
    }
    if (rounded.size() >= 3) holes.push_back(std::move(rounded));
  }
  return polygon(rounded_ring(rings.exterior), holes);
}

namespace {

const char* const UNSPLIT =
    "Source footprint cannot be reduced to numerical precision without splitting its topology";

// Whether two rings of a valid polygon meet (at a corner: nothing else is valid).
bool rings_touch(const Polygon& p) {
  return !is_simple(boundary(p));
}

// The rounded outline made valid, where the canonical frame's scale and turn brought two of a
// valid outline's rings within a rounding of one another and the grid snap cannot part them
// (it nests one shell in another): accepted as one polygon that keeps the area to the snap's
// own measure.
ConditionedOutline mended_outline(const Polygon& original, const Polygon& rounded, double unit) {
  const std::vector<Geometry> parts = polygon_parts(make_valid(rounded));
  const double before = area(original);
  const auto kept = [&](const Polygon& p) {
    return p.type() == GeometryType::Polygon && is_valid(p) &&
           std::abs(area(p) - before) <= std::max(1e-10, 1e-07 * before);
  };
  if (parts.size() != 1 || !kept(parts.front())) throw RuntimeError(UNSPLIT);
  ConditionedOutline out{parts.front(), std::nullopt};
  // Rings that the mending leaves touching at a corner (which a skeleton cannot take) part by
  // two grid steps: the material there grows by as much.
  if (rings_touch(out.canonical)) {
    const Polygon grown = rounded_polygon(mitre_buffer(out.canonical, 2e-08));
    if (!kept(grown) || rings_touch(grown)) throw RuntimeError(UNSPLIT);
    out.canonical = grown;
  }
  Json record = Json::object();
  record["grid_in_width_units"] = 1e-08;
  record["source_holes"] = polygon_rings(original).holes.size();
  record["retained_holes"] = polygon_rings(out.canonical).holes.size();
  record["area_change"] = std::abs(area(out.canonical) - before) * unit * unit;
  out.record = record;
  return out;
}

}  // namespace

ConditionedOutline conditioned_outline(const Polygon& original, double unit) {
  ConditionedOutline out{rounded_polygon(original), std::nullopt};
  if (is_valid(out.canonical)) return out;
  const Polygon snapped = set_precision(set_precision(original, 1e-08), 0.0);
  if (snapped.type() != GeometryType::Polygon || !is_valid(snapped)) {
    return mended_outline(original, out.canonical, unit);
  }
  const double delta = area(symmetric_difference(original, snapped));
  if (delta > std::max(1e-10, 1e-07 * area(original))) {
    throw RuntimeError("Precision conditioning changed more than numerical source geometry");
  }
  out.canonical = snapped;
  Json record = Json::object();
  record["grid_in_width_units"] = 1e-08;
  record["source_holes"] = polygon_rings(original).holes.size();
  record["retained_holes"] = polygon_rings(snapped).holes.size();
  record["symmetric_difference_area"] = delta * unit * unit;
  out.record = record;
  return out;
}

Point2 world(const CanonicalFrame& frame, Point2 p) {
  const double angle = frame.theta * std::numbers::pi / 180.0;
  const double c = std::cos(angle), s = std::sin(angle);
  return {frame.center.x + frame.unit * (c * p.x - s * p.y),
          frame.center.y + frame.unit * (s * p.x + c * p.y)};
}

Solid world_solid(const Solid& roof, const CanonicalFrame& frame, double base_z) {
  // One move of the doubles, checked once: the floor down to z = 0, the turn, the scale and the
  // shift, each rounded as it would be alone; the floor lands exactly on base_z. Quarter turns
  // use exact sines.
  const double turns = std::fmod(frame.theta, 360.0);
  const double quarter = turns / 90.0;
  double s = 0.0, c = 1.0;
  if (quarter == std::floor(quarter)) {
    static constexpr double S[4] = {0.0, 1.0, 0.0, -1.0};
    static constexpr double C[4] = {1.0, 0.0, -1.0, 0.0};
    const int q = (static_cast<int>(quarter) % 4 + 4) % 4;
    s = S[q];
    c = C[q];
  } else {
    const double r = turns * (std::numbers::pi / 180.0);
    s = std::sin(r);
    c = std::cos(r);
  }
  const double unit = frame.unit;
  const Point2 centre = frame.center;
  return roof.warp([=](std::vector<Vec3>& vertices) {
    for (Vec3& v : vertices) {
      const double x = c * v[0] - s * v[1], y = s * v[0] + c * v[1], z = v[2] - BASE;
      v = {unit * x + centre.x, unit * y + centre.y, unit * z + base_z};
    }
  });
}

Json plain(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!it.key().empty() && it.key().front() == '_') continue;
      out[it.key()] = plain(it.value());
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& v : value) out.push_back(plain(v));
    return out;
  }
  return value;
}

double height_at(const CanonicalFrame& frame, const std::vector<RoofHeightRegion>& regions,
                 Point2 p) {
  const Geometry at = point(world(frame, p));
  double best = std::numeric_limits<double>::infinity(), height = 0.0;
  for (const RoofHeightRegion& r : regions) {
    const double d = distance(r.region, at);
    if (d < best) best = d, height = r.height;
  }
  return height / frame.unit;
}

std::array<double, 4> bound_spacings(const Bounds& b) {
  return {std::abs(float32_spacing(b.min_x)), std::abs(float32_spacing(b.min_y)),
          std::abs(float32_spacing(b.max_x)), std::abs(float32_spacing(b.max_y))};
}

Solid capped_by_regions(const Solid& roof, const std::vector<std::pair<Polygon, double>>& regions,
                        const CanonicalFrame& frame, double highest) {
  // Canonical outlines are about one unit across; a hair of 1e-7 stays far below any feature
  // and far above the rounding that made the walls graze.
  constexpr double HAIR = 1e-7;
  Solid out = roof.trim_by_plane({0.0, 0.0, -1.0}, -(BASE + highest / frame.unit));
  const double above = out.bounding_box().max[2] + 1.0;
  std::vector<Solid> room;
  for (const auto& [region, cap] : regions) {
    // A cap at or above the roof's top takes nothing off.
    const double z = BASE + cap / frame.unit;
    if (!(cap < highest) || !(z < above - 1.0)) continue;
    const Polygon moved = to_canonical(region, frame, false);
    for (const Polygon& part : polygon_parts(mitre_buffer(moved, HAIR, 5.0)))
      if (area(part) > 0.0) room.push_back(poly_solid(part, z, above));
  }
  return room.empty() ? out : out - Solid::batch_union(room);
}

std::vector<Solid> plateau_prisms(const std::vector<Polygon>& parts, double height, double unit) {
  std::vector<Solid> prisms;
  for (const Polygon& part : parts) {
    prisms.push_back(poly_solid(part, BASE - 0.1, BASE + height / unit));
  }
  return prisms;
}

}  // namespace brilled::kernel
