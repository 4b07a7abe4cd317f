// The roof builders the driver can run (the roof kernel with its recovery, and a prism), and
// the per-feature variants as the driver calls them.
#include <algorithm>

#include "conversion/conversion_driver.hpp"
#include "conversion/roof_variants.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/brilled_kernel.hpp"

namespace brilled {

// Used by feature_roof when the settings name no roof_builder. It passes the request to
// resolved_roof, with `progress` as a hook so that its lines join the feature's own and are
// printed in feature order.
BuiltRoof kernel_roof(const RoofRequest& request,
                      const std::function<void(const std::string&)>& progress) {
  FeatureRoofOptions options;
  options.source_height_regions = request.source_height_regions;
  options.preserve_source_boundary = request.preserve_source_boundary;
  options.height_cap = request.height_cap;
  options.height_offset = request.height_offset;
  options.cap_height = request.cap_height;
  options.solve_junctions = use_fast_junctions(request.fast_junctions);
  ResolveHooks hooks;
  hooks.progress = progress;
  RoofResult built = resolved_roof(request.index, request.poly, request.base_z,
                                   request.slope_degrees, options, request.tolerance, hooks);
  return {built.roof, built.stats};
}

// Extrudes the outline to one flat height, the tallest source region under it; slope and tolerance
// play no part.
BuiltRoof prism_roof(const RoofRequest& request) {
  double top = 0.0;
  // Needs a positive overlap, so a region that only touches the outline along an edge does not
  // raise the top.
  for (const HeightRegion& h : request.source_height_regions)
    if (area(intersection(h.region, request.poly)) > 0.0) top = std::max(top, h.height);
  // cap_height replaces the source height and the offset is ignored. With a source top of 3 and an
  // offset of 0.5, a cap_height of 1.2 gives 1.2, height_cap alone gives 3.5, and neither gives 3.
  if (request.cap_height)
    top = *request.cap_height;
  else if (request.height_cap)
    top += request.height_offset;
  // With no region under the outline, or an offset that takes the top to zero or below, a height
  // of 1 keeps the extrusion from being flat or inverted.
  if (!(top > 0.0)) top = 1.0;
  std::vector<Solid> parts;
  for (const Polygon& part : polygon_parts(request.poly))
    if (area(part) > 0.0) parts.push_back(poly_solid(part, request.base_z, request.base_z + top));
  return {Solid::batch_union(parts), Json{{"method", "prism"}}};
}

Polygon slit_closed(const Polygon& poly, double width) {
  return closed_slits(poly, width);
}

// on_pedestal raises base_z and sink by the same tolerance for a trimmed chamfer, so base_z - sink
// is the same level either way.
Solid walled_pedestal(const Solid& roof, double base_z, double lift, double sink) {
  return on_walls(roof, base_z, lift, sink);
}

Solid mirrored_below_floor(const Solid& solid, double base_z) {
  return below_floor(solid, base_z);
}

// Heights pass through unchanged, so the caller must already have taken off the pedestal, as
// feature_roof does.
DownwardChamfer downward_chamfer(int index, const std::vector<HeightRegion>& tops, double base_z,
                                 double slope, double step, const Polygon& backing,
                                 double tolerance) {
  std::vector<ChamferTop> parts;
  for (const HeightRegion& t : tops) parts.push_back({t.region, t.height});
  ChamferDown built = chamfer_down(index, parts, base_z, slope, step, backing, tolerance);
  return {built.solid, built.foot, built.stats};
}

// `roofs` is handed on by non-const reference, so the pass can alter the caller's solids in place;
// only the report and the added part are returned.
FdmWallPass one_layer_walls(std::vector<std::optional<Solid>>& roofs,
                            const std::vector<Polygon>& outlines, const std::vector<bool>& roofed,
                            double base_z, double step, double layer,
                            std::optional<double> line_width, double tolerance,
                            const Polygon& backing, bool on_pedestal) {
  FdmWalls walls = fdm_walls(roofs, outlines, roofed, base_z, step, layer, line_width, tolerance,
                             backing, on_pedestal);
  return {walls.report, walls.added};
}

}  // namespace brilled
