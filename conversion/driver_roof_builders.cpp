// The roof builders the driver can run: the roof kernel with its recovery, and a prism.
#include <algorithm>

#include "conversion/conversion_driver.hpp"
#include "primitives/brill_v2.hpp"
#include "primitives/junction_search_fast.hpp"
#include "roofs/brilled_kernel.hpp"

namespace brilled {

namespace {

RoofOptions kernel_options(const RoofRequest& r) {
  RoofOptions options;
  options.base_z = r.base_z;
  for (const HeightRegion& h : r.source_height_regions)
    options.source_height_regions.push_back({h.region, h.height});
  options.preserve_source_boundary = r.preserve_source_boundary;
  options.slope_degrees = r.slope_degrees;
  options.height_cap = r.height_cap;
  options.height_offset = r.height_offset;
  options.cap_height = r.cap_height;
  options.solve_junctions =
      r.fast_junctions ? junction_search_fast::search() : JunctionSearch(&brilled::solve_junctions);
  return options;
}

// The largest float32 spacing over the outline's plan bounds.
double outline_spacing(const Polygon& poly) {
  const Bounds b = bounds(poly);
  double s = 0.0;
  for (double v : {b.min_x, b.min_y, b.max_x, b.max_y}) s = std::max(s, float32_spacing(v));
  return s;
}

}  // namespace

BuiltRoof kernel_roof(const RoofRequest& request,
                      const std::function<void(const std::string&)>& progress) {
  try {
    RoofResult built = build_roof(request.poly, kernel_options(request));
    return {built.roof, built.stats};
  } catch (const RuntimeError& first) {
    const std::string first_error = first.what();
    if (first_error.find("cannot change slope exactly") != std::string::npos) throw;
    const std::string name = "Complex geometry in feature " + std::to_string(request.index);
    progress(name + ": resolving");
    const double floor = 8.0 * outline_spacing(request.poly);
    for (double k : NUDGE_STEPS) {
      const Polygon nudged = mitre_buffer(request.poly, -std::max(k * request.tolerance, floor));
      if (area(nudged) <= 0.0 || !is_valid(nudged)) continue;
      RoofRequest retry = request;
      retry.poly = nudged;
      try {
        RoofResult built = build_roof(nudged, kernel_options(retry));
        built.stats["complex_geometry"] = {{"resolved", true},
                                           {"inward_nudge", k * request.tolerance},
                                           {"first_error", first_error}};
        progress(name + ": resolved");
        return {built.roof, built.stats};
      } catch (const RuntimeError&) {
      }
    }
    throw;
  }
}

BuiltRoof prism_roof(const RoofRequest& request) {
  double top = 0.0;
  for (const HeightRegion& h : request.source_height_regions)
    if (area(intersection(h.region, request.poly)) > 0.0) top = std::max(top, h.height);
  if (request.cap_height)
    top = *request.cap_height;
  else if (request.height_cap)
    top += request.height_offset;
  if (!(top > 0.0)) top = 1.0;
  std::vector<Solid> parts;
  for (const Polygon& part : polygon_parts(request.poly))
    if (area(part) > 0.0) parts.push_back(poly_solid(part, request.base_z, request.base_z + top));
  return {Solid::batch_union(parts), Json{{"method", "prism"}}};
}

}  // namespace brilled
