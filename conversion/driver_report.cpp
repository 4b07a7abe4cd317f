// The conversion report, the roofs file, and the writes: every text is made before the first
// file is touched, and a failure part-way removes what this conversion put down.
#include <algorithm>

#include "conversion/driver_stages.hpp"
#include "model/output_files.hpp"

namespace brilled::driver {

namespace {

// Works for a path that does not exist yet, since only the existing leading part is resolved. If
// resolving fails, the error code is set instead of an exception thrown, and the plain absolute
// path is used.
std::string resolved(const std::filesystem::path& p) {
  std::error_code ec;
  const auto r = std::filesystem::weakly_canonical(std::filesystem::absolute(p), ec);
  return (ec ? std::filesystem::absolute(p) : r).string();
}

}  // namespace

// Only reads the conversion, so every stage that adds details, validation or carvings must have
// finished. Some sections appear only when their option or stage was active, so a reader of the
// report must allow for absent keys.
Json report(const Conversion& c) {
  const ConvertOptions& o = *c.options;
  const SourceAnalysis& x = c.x;
  Json levels = Json::array();
  for (const HorizontalLevel& level : x.levels) levels.push_back(to_json(level));
  Json extraction = to_json(x.extraction);
  // These three figures appear together or not at all, depending on whether the fraction was
  // measured.
  if (c.unexplained_fraction) {
    extraction["unexplained_raised_volume_fraction"] = *c.unexplained_fraction;
    extraction["unexplained_raised_volume"] = c.unexplained_volume;
    extraction["source_volume"] = c.source_volume;
  }

  Json r = Json::object();
  r["source"] = resolved(o.source_path);
  r["output"] = resolved(o.output);
  r["base_z"] = x.base_z;
  r["source_feature_heights"] = x.heights;
  r["horizontal_levels"] = levels;
  r["feature_extraction"] = extraction;
  r["components"] = c.details;
  r["validation"] = c.validation;
  r["backing_repair"] = c.backing_repair;
  // Fixed height takes precedence over any slope. Otherwise only exactly 45.0 counts as
  // "45_degrees"; 44.9 is reported as "variable_slope".
  r["height_mode"] = o.fixed_height            ? "fixed"
                     : o.slope_degrees == 45.0 ? "45_degrees"
                                               : "variable_slope";
  // This key is always present and null outside the fixed mode, unlike the feature selection
  // below, which is left out when there is none.
  r["fixed_height"] = c.fixed_height_report ? *c.fixed_height_report : Json();
  if (c.selection_report) r["feature_selection"] = *c.selection_report;
  if (o.outline != "top") r["feature_outline"] = o.outline;
  if (o.chamfer == "down") {
    Json clipped = Json::array();
    // The key is tested before it is read because some rows lack it, such as those of features
    // kept as original relief.
    for (const Json& row : c.details)
      if (row.contains("clipped_at_base_edge") && row["clipped_at_base_edge"] == true)
        clipped.push_back(row["component"]);
    double added = 0.0;
    if (!c.feet.empty()) {
      std::vector<Geometry> feet;
      for (const auto& [i, f] : c.feet) feet.push_back(f);
      // The feet are united first so that overlapping flares count once. Two feet of area 12 that
      // overlap by 2 cover 22; if they contain a footprint of 18, the added floor is 4.
      added = area(difference(unary_union(feet), x.footprint));
    }
    r["chamfer"] = {{"direction", "down"},
                    {"flared_features", static_cast<std::int64_t>(c.feet.size())},
                    {"clipped_at_base_edge", clipped},
                    {"added_floor_area", added},
                    {"rule",
                     "Flat tops kept whole at their capped height; sides slope down and "
                     "outward from the top edge at slope_degrees to the floor, cut off at "
                     "the edge of the base face"}};
  }
  if (c.fdm_report) r["fdm_extrude"] = *c.fdm_report;
  // Tests the requested height but reports the one used next to it, so a request that ended in a
  // different height stays visible.
  if (c.requested_pedestal != 0.0)
    r["pedestal"] = {{"height", c.pedestal},
                     {"requested", c.requested_pedestal},
                     {"rule",
                      "Each roofed feature stands on a vertical-walled block this high; "
                      "the chamfer starts on top of it and the cap sets the total height"}};
  if (o.emboss) {
    std::vector<int> carved, rims;
    for (const auto& [i, s] : c.carves) carved.push_back(i);
    for (const auto& [i, s] : c.rims) rims.push_back(i);
    r["emboss"] = {{"carved_features", carved},
                   {"kept_rims", rims},
                   {"rule",
                    "Each roof as built, mirrored through the floor and cut into the base "
                    "face; the raised features are removed, kept rims stay"}};
  }
  // The slope and cap settings are reported only outside the fixed mode; cap_height is null when
  // none was given, which leaves the cap to each relief height plus the offset.
  if (!o.fixed_height)
    r["variable_profile"] = {
        {"slope_degrees", o.slope_degrees},
        {"height_cap", o.height_cap},
        {"height_offset", o.height_offset},
        {"cap_height", o.cap_height ? Json(*o.cap_height) : Json()},
        {"rule",
         "Side planes at slope_degrees from horizontal; with height_cap, cut flat at "
         "cap_height above the floor if given, else at each original relief height plus "
         "height_offset"}};
  return r;
}

Json roofs_file(const Conversion& c) {
  const SourceAnalysis& x = c.x;
  // Ten tolerances, but at least 1e-4. The value is written to the file too, so a reader knows how
  // coarsely the roofs were simplified.
  const double cad_tolerance = std::max(10.0 * x.tolerance, 1e-4);
  Json roofs = Json::array();
  for (const Conversion::RoofSolid& entry : c.roof_solids) {
    const Mesh mesh = entry.solid.as_original().simplify(cad_tolerance).to_mesh();
    Polygon outline = x.polygons[entry.component];
    // Unless the outline is "top", the polygon may reach beyond the raised top faces. It is cut
    // down to its largest part under them, so that the point chosen below lies on the top and not
    // on a flank.
    if (c.options->outline != "top") {
      std::optional<Polygon> best;
      for (const Polygon& part : polygon_parts(intersection(outline, x.top_footprint)))
        if (!part.is_empty() && area(part) > 0.0 && (!best || area(part) > area(*best)))
          best = part;
      // Stops here rather than choosing a point that is not on any raised top.
      if (!best)
        throw RuntimeError("No top point for feature " + std::to_string(entry.component) +
                               ": its base outline does not meet the raised top faces",
                           origin::BUILD_GENERAL);
      outline = *best;
    }
    // A representative point lies within the outline even for a ring or a C shape, where the
    // centroid can fall in the gap.
    const Point2 xy = point_xy(representative_point(outline));
    std::optional<double> height;
    const Geometry at = point(xy);
    // Each region is widened by the tolerance so that a point on its edge still counts, and the
    // highest match wins. With a base of 2 and matching heights of 1.5 and 3, the top point is at
    // z = 5.
    for (const HeightRegion& r : x.source_height_regions)
      if (contains(buffer(r.region, x.tolerance), at) && (!height || r.height > *height))
        height = r.height;
    // If no region holds the point, the tallest source height is used, so the entry always has a
    // top point.
    if (!height) height = *std::max_element(x.heights.begin(), x.heights.end());
    Json vertices = Json::array();
    for (const Vec3& v : mesh.vertices) vertices.push_back({v[0], v[1], v[2]});
    Json faces = Json::array();
    for (const Tri& t : mesh.faces) faces.push_back({t[0], t[1], t[2]});
    roofs.push_back({{"component", entry.component},
                     {"operation", entry.operation},
                     {"top_point", {xy.x, xy.y, x.base_z + *height}},
                     {"vertices", vertices},
                     {"faces", faces}});
  }
  return {{"base_z", x.base_z}, {"cad_tolerance", cad_tolerance}, {"roofs", roofs}};
}

// When a roofs record is passed, the options must also name a roofs output path, which is
// dereferenced without a check.
void write_outputs(const Conversion& c, const Json& report_record,
                   const std::optional<Json>& roofs) {
  const ConvertOptions& o = *c.options;
  std::vector<std::pair<std::filesystem::path, std::string>> files = {
      {o.output, c.blob}, {report_path(o.output), json_text(report_record)}};
  if (roofs) files.emplace_back(*o.roofs_output, json_text(*roofs, JsonStyle::Compact));
  // Both lists follow the order of files: staged[k] belongs to files[k], and the size of placed
  // tells how many have been committed.
  std::vector<std::filesystem::path> staged, placed;
  try {
    // Everything is staged before the first commit, so a failure while staging leaves no output
    // placed.
    for (const auto& [path, bytes] : files) staged.push_back(stage_file(path, bytes));
    for (std::size_t k = 0; k < files.size(); ++k) {
      commit_file(staged[k], files[k].first);
      placed.push_back(files[k].first);
    }
  } catch (...) {
    // Staged files from placed.size() onward were never committed. If the second of three commits
    // throws, staged files 1 and 2 are discarded, then output 0 is removed, and the original
    // exception goes on to the caller.
    for (std::size_t k = placed.size(); k < staged.size(); ++k) discard_file(staged[k]);
    for (const auto& path : placed) discard_file(path);
    throw;
  }
}

}  // namespace brilled::driver
