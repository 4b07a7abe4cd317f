// One roof per converted feature, in feature order, and the relief kept as original.
#include <algorithm>
#include <cmath>

#include "conversion/driver_stages.hpp"
#include "platform/interrupt.hpp"

namespace brilled {

namespace driver {

void roof_loop(Conversion& c) {
  const ConvertOptions& o = *c.options;
  const SourceAnalysis& x = c.x;
  const int n = static_cast<int>(x.polygons.size());
  const auto say = [&](const std::string& line) { progress(c, line); };
  for (int i = 0; i < n; ++i) {
    throw_if_interrupted();
    if (!c.roofed[i]) {
      c.roofs.emplace_back();
      c.details.push_back({{"component", i}, {"method", "original_relief_kept"}});
      continue;
    }
    if (o.chamfer == "down")
      throw RuntimeError("Downward chamfers are not available in this build of the engine.",
                         origin::BUILD_GENERAL);
    const Polygon& poly = x.polygons[i];
    RoofRequest r;
    r.index = i;
    r.poly = poly;
    r.base_z = x.base_z;
    r.slope_degrees = o.slope_degrees;
    r.source_height_regions =
        o.outline == "top" ? x.source_height_regions
                           : outline_height_regions(poly, x.source_height_regions, x.tolerance);
    r.height_cap = o.height_cap;
    r.height_offset = o.cap_height ? o.height_offset : o.height_offset - c.pedestal;
    if (o.cap_height) r.cap_height = *o.cap_height - c.pedestal;
    r.tolerance = x.tolerance;
    r.fast_junctions = o.fast_junctions.value_or(true);
    const BuiltRoof built =
        c.settings->roof_builder ? c.settings->roof_builder(r) : kernel_roof(r, say);
    if (c.pedestal != 0.0)
      throw RuntimeError("Roofs on a pedestal are not available in this build of the engine.",
                         origin::BUILD_GENERAL);
    c.roofs.emplace_back(built.roof);
    Json row = {{"component", i}};
    for (const auto& [key, value] : built.stats.items()) row[key] = value;
    c.details.push_back(row);
    const std::string method = built.stats.value("method", std::string());
    say(std::to_string(i) + " " + method + " " + fit_text(built.stats));
  }
}

void kept_relief(Conversion& c) {
  const ConvertOptions& o = *c.options;
  if (o.fdm_layer_height && *o.fdm_layer_height != 0.0)
    throw RuntimeError("One-layer FDM walls are not available in this build of the engine.",
                       origin::BUILD_GENERAL);
  if (o.emboss)
    throw RuntimeError("Embossing is not available in this build of the engine.",
                       origin::BUILD_GENERAL);
  if (!c.selection) return;
  const SourceAnalysis& x = c.x;
  std::vector<Polygon> kept;
  for (std::size_t i = 0; i < c.excluded.size(); ++i) {
    if (!c.excluded[i]) continue;
    const Polygon& region = *c.excluded[i];
    kept.push_back(region);
    const Solid relief =
        original_relief(region, x.source_height_regions, x.base_z, x.step, c.selection_tolerance);
    if (c.roofed[i]) {
      c.rims[static_cast<int>(i)] = relief;
      c.roofs[i] = c.roofs[i] ? *c.roofs[i] + relief : relief;
      c.details[i]["kept_rim_area"] = area(region);
    } else {
      if (!o.preserve_unselected) c.roofs[i] = relief;
      c.details[i]["kept_original_area"] = area(region);
      if (c.locked.count(static_cast<int>(i))) c.details[i]["method"] = "already_converted_kept";
    }
  }
  const Polygon kept_union = kept.empty() ? empty_polygon() : unary_union(kept);
  Json pieces = Json::array();
  for (const SelectionPiece& p : c.selection->pieces)
    pieces.push_back({{"component", p.component},
                      {"area", area(p.polygon)},
                      {"point", {p.point[0], p.point[1]}},
                      {"selected", p.selected}});
  c.selection_report = Json{{"exclude_border", o.exclude_border},
                            {"include_attached", o.include_attached},
                            {"locked", Json(std::vector<int>(c.locked.begin(), c.locked.end()))},
                            {"attached", Json(c.selection->attached)},
                            {"band_area", area(c.selection->band)},
                            {"kept_original_area", area(kept_union)},
                            {"pieces", pieces}};
}

}  // namespace driver

}  // namespace brilled
