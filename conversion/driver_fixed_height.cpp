// The fixed ridge-height mode of the driver: one shared ridge height taken from the source's
// widest feature, every roof built at it and proved to reach it, and the export candidates
// judged also by stray flat roof area and by the continuity of the exported ridges.
#include <algorithm>
#include <cmath>

#include "conversion/driver_stages.hpp"
#include "fixed_height/junction_continuity.hpp"
#include "platform/interrupt.hpp"
#include "surface/roof_surface.hpp"

namespace brilled {

// The larger of an absolute floor and one millionth of the target: a target of 5 allows 5e-06,
// while a target of 0.05 would give 5e-08 and gets the floor of 1e-07 instead.
double peak_tolerance(double target) {
  return std::max(1e-07, 1e-06 * target);
}

// The limit itself passes, and a NaN fraction fails because the comparison is then false.
bool flat_fraction_passes(double unexpected_fraction) {
  return unexpected_fraction <= 0.0001;
}

// Flat faces are a subset of the raised ones, so flat_area cannot exceed raised_area. A mesh
// without raised faces gives zeros and an empty list, so callers must guard their division.
FlatRoofFigures flat_roof_figures(const Mesh& mesh, double base_z, double tolerance) {
  FlatRoofFigures f;
  const std::vector<Vec3> normals = face_normals(mesh);
  const std::vector<Vec3> centroids = face_centroids(mesh);
  const std::vector<double> areas = face_areas(mesh);
  for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
    // Leaves out the floor, walls and undersides: a face counts only if its centroid is more than
    // ten tolerances above the base and its normal points upward. The negated comparisons also
    // skip a face whose centroid or normal is NaN.
    if (!(centroids[i][2] > base_z + 10.0 * tolerance) || !(normals[i][2] > 1e-05)) continue;
    f.raised_area += areas[i];
    // For a unit normal this means a tilt below roughly 0.008 degrees, so even a very shallow
    // slope is not counted as flat.
    if (normals[i][2] > 0.99999999) {
      f.flat_area += areas[i];
      // The index is kept, not just the area, so that judged_candidate can look up where each flat
      // face lies.
      f.flat_faces.push_back(i);
    }
  }
  return f;
}

namespace driver {

namespace {

constexpr const char* HEIGHT_SELECTION = "source_maximum_inscribed_half_width";
constexpr const char* HEIGHT_RULE =
    "Widest source half-width at 45 degrees, capped at original relief height; every interior "
    "ridge event uses this height";

std::string number_list(const std::vector<double>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text += ", ";
    text += float_literal(values[i]);
  }
  return text + "]";
}

// The outline whose width is measured: the whole feature, or of a feature with a part kept as
// original relief the largest remaining part (the first on ties).
Polygon measured_outline(const Conversion& c, std::size_t i) {
  const Polygon& poly = c.x.polygons[i];
  // Without both an excluded region and a roof there is nothing to subtract, so the full outline
  // is measured.
  if (!c.excluded[i] || !c.roofed[i]) return poly;
  std::optional<Polygon> best;
  for (const Polygon& part : polygon_parts(difference(poly, *c.excluded[i]))) {
    if (!best || area(part) > area(*best)) best = part;
  }
  // If subtracting the excluded region leaves no part, the full outline is used, so the caller
  // still has something to measure.
  return best ? *best : poly;
}

std::vector<std::pair<Polygon, double>> height_pairs(const SourceAnalysis& x) {
  std::vector<std::pair<Polygon, double>> pairs;
  for (const HeightRegion& r : x.source_height_regions) pairs.emplace_back(r.region, r.height);
  return pairs;
}

Json exported_continuity(const ContinuityCheck& check) {
  int joined = 0;
  // Adds 0 or 1 per row, so this counts the sites that continue through a level join, not the
  // joined edges.
  for (const ContinuityCheckRow& row : check.results) joined += row.qualified_level_join_edges > 0;
  return {{"sites", check.sites},
          {"passed", check.passed},
          {"failed", check.failed},
          {"review", check.review},
          {"level_join_continuations", joined}};
}

}  // namespace

void fixed_roof_loop(Conversion& c) {
  const SourceAnalysis& x = c.x;
  const std::size_t n = x.polygons.size();
  // A ten-thousandth of the lowest source height, at least 1e-06: heights of 2 and 0.5 give 5e-05.
  // The heights must not be empty, since the minimum is dereferenced directly.
  const double width_tolerance =
      std::max(1e-06, 0.0001 * *std::min_element(x.heights.begin(), x.heights.end()));
  std::vector<Point2> centers(n);
  std::vector<double> natural(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const Polygon measured = measured_outline(c, i);
    centers[i] = maximum_inscribed_circle(measured, width_tolerance).centre;
    // On a 45 degree slope the roof rises as far as it runs inward, so the distance from the
    // inscribed centre to the boundary is the natural ridge height. Features without a roof stay
    // at 0 and cannot outrank a roofed one that has width.
    if (c.roofed[i]) natural[i] = distance(point(centers[i]), boundary(measured));
  }
  const double ceiling = *std::max_element(x.heights.begin(), x.heights.end());
  const auto widest = std::max_element(natural.begin(), natural.end());  // the first of equals
  const auto determining = static_cast<std::size_t>(widest - natural.begin());
  // The cap is the tallest source height overall, not that of the determining feature. With
  // half-widths 1.2 and 3.0 and a tallest relief of 2.0, the second feature determines the height
  // but the target is 2.0.
  c.target = std::min(*widest, ceiling);

  Json report = Json::object();
  report["peak_height_above_base"] = c.target;
  report["peak_z"] = x.base_z + c.target;
  report["determining_component"] = determining;
  report["natural_component_peak_heights"] = natural;
  report["original_height_ceiling"] = ceiling;
  report["uncapped_natural_maximum"] = *widest;
  report["height_selection"] = HEIGHT_SELECTION;
  report["width_measurement_tolerance"] = width_tolerance;
  report["determining_source_point"] = {centers[determining].x, centers[determining].y};
  report["rule"] = HEIGHT_RULE;
  // Stored before any roof is built; the measured peak range and error are added to this stored
  // copy once the roofs have been checked.
  c.fixed_height_report = report;
  progress(c, "Fixed ridge height: " + float_literal(c.target) + " above base");

  const ConvertOptions& o = *c.options;
  for (std::size_t i = 0; i < n; ++i) {
    throw_if_interrupted();
    const int index = static_cast<int>(i);
    if (!c.roofed[i]) {
      // An empty roof still takes a slot, so that roofs and details keep one entry per feature and
      // can be indexed by feature number.
      c.roofs.emplace_back();
      c.details.push_back({{"component", index}, {"method", "original_relief_kept"}});
      continue;
    }
    RoofRequest r;
    r.index = index;
    r.poly = x.polygons[i];
    r.base_z = x.base_z;
    r.source_height_regions = x.source_height_regions;
    r.tolerance = x.tolerance;
    r.fast_junctions = o.fast_junctions.value_or(true);
    r.fixed_peak_height = c.target;
    const BuiltRoof built =
        c.settings->roof_builder ? c.settings->roof_builder(r) : fixed_kernel_roof(r);
    c.roofs.emplace_back(built.roof);
    Json row = {{"component", index}};
    // The builder's figures are copied after the component number, so a builder that returned its
    // own "component" entry would replace it.
    for (const auto& [key, value] : built.stats.items()) row[key] = value;
    c.details.push_back(row);
    progress(c, std::to_string(i) + " " + built.stats.value("method", std::string()));
  }

  std::vector<double> peaks;
  double error = 0.0;
  for (const std::optional<Solid>& roof : c.roofs) {
    if (!roof) continue;
    const Mesh mesh = roof->to_mesh();
    // Starting at minus infinity makes a roof with no vertices give an infinite error, which the
    // check below rejects.
    double top = -std::numeric_limits<double>::infinity();
    for (const Vec3& v : mesh.vertices) top = std::max(top, v[2]);
    peaks.push_back(top - x.base_z);
    error = std::max(error, std::abs(peaks.back() - c.target));
  }
  // Written so that a NaN peak fails.
  if (!(error <= peak_tolerance(c.target))) {
    throw RuntimeError("A fixed-height feature did not reach the shared peak: " +
                           number_list(peaks) + ", target " + float_literal(c.target),
                       origin::BUILD_GENERAL);
  }
  (*c.fixed_height_report)["component_peak_height_range"] = {
      *std::min_element(peaks.begin(), peaks.end()), *std::max_element(peaks.begin(), peaks.end())};
  (*c.fixed_height_report)["maximum_component_peak_error"] = error;
}

void fixed_references(Conversion& c) {
  for (const Json& row : c.details) {
    if (!row.contains("continuity_reference")) continue;
    const Json& reference = row["continuity_reference"];
    if (reference.is_null() || reference.empty()) continue;
    // Sites name their model by position in their own feature's list. The offset is read before
    // that feature's models are appended: if three models are already stored, a site's model 0
    // becomes 3.
    const int offset = static_cast<int>(c.reference_models.size());
    for (const Json& m : reference.value("models", Json::array())) {
      c.reference_models.push_back(path_model(m));
    }
    for (const Json& s : reference.value("sites", Json::array())) {
      ContinuitySite site = continuity_site(s);
      site.model += offset;
      c.reference_sites.push_back(site);
    }
  }

  // Reads the area that kept_relief puts in the selection report, so that stage has to run first.
  // With nothing kept, no mask is made and every site stays.
  if (!c.selection_report || (*c.selection_report)["kept_original_area"].get<double>() == 0.0)
    return;
  std::vector<Geometry> kept;
  for (const std::optional<Polygon>& region : c.excluded)
    if (region) kept.push_back(*region);
  // The kept regions are widened by the selection tolerance. The mask is stored in the conversion
  // because judged_candidate uses it again.
  c.kept_mask.emplace(buffer(unary_union(kept), c.selection_tolerance));
  const std::size_t before = c.reference_sites.size();
  // Only sites are dropped; the models stay, because removing one would shift the model numbers of
  // the remaining sites.
  std::erase_if(c.reference_sites,
                [&](const ContinuitySite& site) { return c.kept_mask->covers(point(site.point)); });
  (*c.selection_report)["skipped_continuity_sites"] = before - c.reference_sites.size();
}

// Replaces the caller's mesh with the filled one and returns only the statistics, so whatever is
// judged or written afterwards must use the updated mesh.
Json filled_candidate(const Conversion& c, Mesh& mesh) {
  auto [filled, stats] = fill_surface_depressions(mesh, c.x.base_z, 1e-05);
  mesh = std::move(filled);
  return to_json(stats);
}

// False means too much unexplained flat area, and continuity is then left untouched. True does not
// mean that the ridges passed: the continuity counts are handed back for the caller to weigh. The
// validation figures computed so far are recorded either way.
bool judged_candidate(const Conversion& c, CandidateResult& r, Json& continuity) {
  const SourceAnalysis& x = c.x;
  const Mesh& mesh = r.reread;
  const FlatRoofFigures flat = flat_roof_figures(mesh, x.base_z, x.tolerance);
  // The tiny floor keeps the fractions defined when no face is raised.
  const double raised = std::max(flat.raised_area, 1e-12);
  r.validation["flat_roof_area_fraction"] = flat.flat_area / raised;

  // Joins and continuity are judged on the view made with the kept mask, but the flat area above
  // comes from the whole mesh. That is why flat faces on kept relief are subtracted separately
  // below.
  const Mesh audit = c.kept_mask ? roofed_view(mesh, c.kept_mask->geometry()) : mesh;
  const double peak_z = x.base_z + c.target;
  const LevelJoins joins =
      c.settings->qualified_level_joins
          ? c.settings->qualified_level_joins(audit, c.reference_models, height_pairs(x),
                                              x.footprint, peak_z, 2.0 * x.tolerance)
          : qualified_level_joins(audit, c.reference_models, height_pairs(x), x.footprint, peak_z,
                                  2.0 * x.tolerance);
  r.validation["qualified_level_joins"] = to_json(joins.report);

  double kept_flat = 0.0;
  if (c.kept_mask) {
    // A flat face belongs to the kept relief if its centroid lies inside the mask, so each face
    // counts whole or not at all.
    const std::vector<Vec3> centroids = face_centroids(mesh);
    const std::vector<double> areas = face_areas(mesh);
    std::vector<Point2> centres;
    for (const std::size_t f : flat.flat_faces)
      centres.push_back({centroids[f][0], centroids[f][1]});
    // The answers come in the order of flat_faces, which lets position k lead back to the face's
    // area.
    const std::vector<bool> inside = c.kept_mask->contains(centres);
    for (std::size_t k = 0; k < inside.size(); ++k)
      if (inside[k]) kept_flat += areas[flat.flat_faces[k]];
    r.validation["kept_original_flat_area"] = kept_flat;
  }
  // Flat area explained by level joins or kept relief is allowed. With 1000 raised, 30 flat, 10
  // joined and 19.95 kept, 0.05 remains, a fraction of 0.00005, which passes; with 19.8 kept it is
  // 0.0002 and fails. The clamp stops over-subtraction from giving a negative fraction.
  const double unexpected = std::max(0.0, flat.flat_area - joins.report.area - kept_flat) / raised;
  r.validation["unexpected_flat_roof_area_fraction"] = unexpected;
  if (!flat_fraction_passes(unexpected)) return false;

  // With no reference sites there is nothing to compare, so the candidate is accepted and
  // continuity keeps the value the caller gave it.
  if (!c.reference_sites.empty()) {
    ContinuityCheck check;
    if (c.settings->check_mesh) {
      check = c.settings->check_mesh(audit, c.reference_models, c.reference_sites, peak_z, 1e-05,
                                     joins.region);
    } else {
      ContinuityCheckOptions options;
      options.z_tolerance = 1e-05;
      options.level_joins = joins.region;
      check = check_mesh(audit, c.reference_models, c.reference_sites, peak_z, options);
    }
    continuity = exported_continuity(check);
  }
  return true;
}

// Measures the winning mesh itself, so it must run after the winner is set and before report
// copies the validation figures.
void final_fixed_figures(Conversion& c) {
  const Mesh& mesh = c.winner_mesh;
  const FlatRoofFigures flat = flat_roof_figures(mesh, c.x.base_z, c.x.tolerance);
  double top = -std::numeric_limits<double>::infinity();
  for (const Vec3& v : mesh.vertices) top = std::max(top, v[2]);
  c.validation["flat_roof_area"] = flat.flat_area;
  c.validation["flat_roof_area_fraction"] = flat.flat_area / std::max(flat.raised_area, 1e-12);
  c.validation["exported_peak_z"] = top;
}

}  // namespace driver

}  // namespace brilled
