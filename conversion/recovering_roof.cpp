// The upward roof of one feature, retried on slightly shrunk and jittered outlines when the
// kernel cannot roof the outline as given.
#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <numbers>
#include <random>

#include "conversion/roof_variants.hpp"
#include "platform/mesh.hpp"

namespace brilled {

namespace {

// Uniform on [0, 1) from the top 53 bits: the same on every standard library.
double unit_draw(std::mt19937_64& generator) {
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

// Every vertex of the ring moved by an offset spread evenly over a disc of radius distance / 2:
// all angles are drawn first, then all radii.
Ring jittered(const Ring& ring, double distance, std::mt19937_64& generator) {
  const std::size_t n = ring.size();
  std::vector<double> angle(n), radius(n);
  for (double& a : angle) a = 2.0 * std::numbers::pi * unit_draw(generator);
  for (double& r : radius) r = distance * 0.5 * std::sqrt(unit_draw(generator));
  Ring moved(n);
  for (std::size_t i = 0; i < n; ++i)
    moved[i] = {ring[i].x + radius[i] * std::cos(angle[i]),
                ring[i].y + radius[i] * std::sin(angle[i])};
  return moved;
}

// 8 float32 spacings at the largest absolute bound of the outline.
double nudge_floor(const Polygon& poly) {
  const Bounds b = bounds(poly);
  double largest = 0.0;
  for (double v : {b.min_x, b.min_y, b.max_x, b.max_y}) largest = std::max(largest, std::abs(v));
  return 8.0 * float32_spacing(largest);
}

void print_line(const std::string& line) {
  std::cout << line << std::endl;
}

}  // namespace

RoofOptions kernel_options(double base_z, double slope, const FeatureRoofOptions& options) {
  RoofOptions o;
  o.base_z = base_z;
  o.slope_degrees = slope;
  for (const HeightRegion& h : options.source_height_regions)
    o.source_height_regions.push_back({h.region, h.height});
  o.preserve_source_boundary = options.preserve_source_boundary;
  o.height_cap = options.height_cap;
  o.height_offset = options.height_offset;
  o.cap_height = options.cap_height;
  o.solve_junctions = options.solve_junctions;
  return o;
}

std::optional<Polygon> nudged(const Polygon& poly, double distance, std::uint64_t seed) {
  const Geometry inner = mitre_buffer(poly, -distance);
  if (inner.type() != GeometryType::Polygon || inner.is_empty()) return std::nullopt;
  std::mt19937_64 generator(seed);
  const PolygonRings rings = polygon_rings(inner);
  PolygonRings moved;
  moved.exterior = jittered(rings.exterior, distance, generator);
  for (const Ring& hole : rings.holes) moved.holes.push_back(jittered(hole, distance, generator));
  const Geometry result = polygon(moved);
  if (!is_valid(result) || !(area(result) > 0.0) || !within(result, poly)) return std::nullopt;
  return result;
}

RoofResult resolved_roof(int index, const Polygon& poly, double base_z, double slope,
                         const FeatureRoofOptions& options, double tolerance,
                         const ResolveHooks& hooks) {
  const RoofKernel kernel =
      hooks.kernel
          ? hooks.kernel
          : RoofKernel([](const Polygon& p, const RoofOptions& o) { return build_roof(p, o); });
  const ProgressLine say = hooks.progress ? hooks.progress : ProgressLine(print_line);
  const RoofOptions call = kernel_options(base_z, slope, options);
  std::exception_ptr first;
  std::string first_text;
  try {
    return kernel(poly, call);
  } catch (const RuntimeError& e) {
    first_text = e.what();
    if (first_text.find("cannot change slope exactly") != std::string::npos) throw;
    first = std::current_exception();
  }
  const std::string name = "Complex geometry in feature " + std::to_string(index);
  say(name + ": resolving");
  const double floor = nudge_floor(poly);
  for (std::size_t k = 0; k < NUDGE_STEPS.size(); ++k) {
    const double step = NUDGE_STEPS[k];
    const std::optional<Polygon> outline = nudged(poly, std::max(step * tolerance, floor), k);
    if (!outline) continue;
    std::optional<RoofResult> built;
    try {
      built = kernel(*outline, call);
    } catch (const RuntimeError&) {
      continue;  // dropped whatever its text; the first error is the one reported
    }
    built->stats["complex_geometry"] = {
        {"resolved", true}, {"inward_nudge", step * tolerance}, {"first_error", first_text}};
    say(name + ": resolved");
    return std::move(*built);
  }
  std::rethrow_exception(first);
}

}  // namespace brilled
