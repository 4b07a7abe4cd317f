// One conversion from option checks to written files, and its analysis and selection stage.
#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>

#include "conversion/driver_stages.hpp"
#include "model/bodies.hpp"
#include "model/model_files.hpp"
#include "platform/interrupt.hpp"

namespace brilled {

namespace driver {

// Falls back to standard output when no callback, or no settings at all, is attached. The flush
// makes each line appear at once, even through a pipe.
void progress(const Conversion& c, const std::string& line) {
  if (c.settings && c.settings->progress) {
    c.settings->progress(line);
  } else {
    std::cout << line << '\n' << std::flush;
  }
}

namespace {

// Always throws, so code after a call may rely on the refused condition being false.
void refuse(const std::string& text) {
  throw ValueError(text, origin::BUILD_GENERAL);
}

// The shortest original height among the height regions that meet a converted part.
double shortest_relief(const Conversion& c, const std::vector<Polygon>& roofed_parts) {
  // An overlap must exceed the tolerance squared, so a region that merely touches a part along an
  // edge does not lend it its height.
  const double tol2 = c.x.tolerance * c.x.tolerance;
  std::optional<double> shortest;
  for (const HeightRegion& r : c.x.source_height_regions) {
    const bool meets = std::any_of(roofed_parts.begin(), roofed_parts.end(), [&](const Polygon& q) {
      return area(intersection(r.region, q)) > tol2;
    });
    if (meets && (!shortest || r.height < *shortest)) shortest = r.height;
  }
  if (shortest) return *shortest;
  // With no region met, the smallest of all measured heights stands in. The dereference needs
  // `heights` to hold at least one value.
  return *std::min_element(c.x.heights.begin(), c.x.heights.end());
}

}  // namespace

void analyse(Conversion& c) {
  const ConvertOptions& o = *c.options;
  // Wound as the model-level conversion winds the model, which hands the source file itself to
  // the driver when it needs no turn.
  Mesh loaded = load(o.source_path).mesh;
  WindingRepair wound = repaired_winding(loaded);
  c.source = wound.changed() ? std::move(wound.mesh) : std::move(loaded);
  c.x = extract(c.source, o.base_z, o.outline, o.hole_contact, c.settings->threads);
  if (c.settings->analysed) c.settings->analysed(c.source, c.x.polygons);
  const int n = static_cast<int>(c.x.polygons.size());
  // The option is kept apart because `c.pedestal` may be raised to one layer further down.
  c.requested_pedestal = o.pedestal;
  c.pedestal = o.pedestal;
  // An absent entry means nothing is taken out of that polygon. Without a plan below, every entry
  // stays absent and every polygon is roofed whole.
  c.excluded.assign(n, std::nullopt);
  c.selection_tolerance = selection_tolerance(c.source);

  if (o.preserve_unselected) {
    if (!mesh_validation(c.source).watertight)
      refuse(
          "This object has been converted before, and converting more of it needs a closed "
          "(watertight) model. Repair it, or undo the earlier conversion first");
    c.locked = converted_features(c.source, c.x.polygons, c.x.base_z, c.selection_tolerance);
  }
  if (o.exclude_border || o.include_points || !c.locked.empty()) {
    c.selection = plan(c.x.polygons, c.x.footprint, c.x.backing, c.selection_tolerance,
                       o.exclude_border, o.include_points, c.locked, o.include_attached);
    c.excluded = c.selection->excluded;
  }

  c.roofed.assign(n, false);
  std::vector<Polygon> roofed_parts;
  for (int i = 0; i < n; ++i) {
    const Polygon& poly = c.x.polygons[i];
    if (!c.excluded[i]) {
      c.roofed[i] = true;
      roofed_parts.push_back(poly);
      continue;
    }
    // A partly excluded polygon is still roofed when more than a billionth of its area remains:
    // one of 50 mm² needs over 5e-8 mm² left. The relative limit drops residue of the subtraction
    // at any model size.
    const Polygon rest = difference(poly, *c.excluded[i]);
    if (area(rest) > 1e-9 * area(poly)) {
      c.roofed[i] = true;
      roofed_parts.push_back(rest);
    }
  }
  if (std::none_of(c.roofed.begin(), c.roofed.end(), [](bool b) { return b; }))
    refuse(
        "None of the selected features can be converted on this face; select raised "
        "features, or pick the floor around them");

  // Measured over the remaining parts, so a low feature that was excluded cannot limit the cap.
  const double shortest = shortest_relief(c, roofed_parts);
  // The offset is negative for a cap below the top. With a shortest feature of 2 mm and an offset
  // of -2.5, the sum is -0.5 and the request is refused, naming 2.5 mm.
  if (o.height_cap && shortest + o.height_offset <= 0.0)
    refuse("A cap " + short_number(-o.height_offset) +
           " mm below the top would take the shortest selected feature (" + short_number(shortest) +
           " mm tall) down to the floor; use a smaller distance");
  std::optional<double> lowest;
  // An explicit cap height wins over the offset; otherwise 3 mm with an offset of -0.5 gives 2.5.
  // Without a height cap it stays absent, and the tests on it below do not apply.
  if (o.height_cap) lowest = o.cap_height ? *o.cap_height : shortest + o.height_offset;

  // Heights are measured on the model, so a feature one layer tall may come out a few ulps
  // taller or shorter: within the tolerance it counts as one layer, and a pedestal of one layer
  // would leave it no roof at all.
  const double tol = c.x.tolerance;
  // A pedestal in use is raised to at least one layer: 0.1 with 0.2 mm layers becomes 0.2. A zero
  // pedestal is raised only for an upward chamfer, without emboss, whose cap lies more than a
  // layer up.
  if (o.fdm_layer_height && *o.fdm_layer_height != 0.0 &&
      (c.pedestal != 0.0 || (o.chamfer == "up" && !o.emboss && o.height_cap && lowest &&
                             *lowest > *o.fdm_layer_height + tol)))
    c.pedestal = std::max(c.pedestal, *o.fdm_layer_height);

  // Tested after the raise, so a pedestal that was lifted to one layer can be refused too.
  if (c.pedestal != 0.0 && o.height_cap && lowest && c.pedestal >= *lowest - tol) {
    std::string top = o.cap_height ? "the cap" : "the shortest selected feature";
    if (!o.cap_height && o.height_offset != 0.0) top += " once capped";
    refuse("The pedestal (" + short_number(c.pedestal) + " mm) must be lower than " + top + " (" +
           short_number(*lowest) + " mm tall)");
  }
  if (!o.fixed_height) {
    if (const auto problem = too_detailed(c.x, c.roofed)) refuse(*problem);
  }
}

namespace {

// Compares every pair, since writing one file over another would lose the source or a result.
void check_distinct_paths(const ConvertOptions& o) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths = {o.source_path, o.output, report_path(o.output)};
  if (o.roofs_output && !o.roofs_output->empty()) paths.push_back(*o.roofs_output);
  std::vector<fs::path> resolved;
  for (const fs::path& p : paths) {
    std::error_code ec;
    // Resolves links in the part of the path that exists, so an output not yet written can be
    // compared too. On an error the plain absolute path, normalised as text, is used instead.
    fs::path r = fs::weakly_canonical(fs::absolute(p), ec);
    resolved.push_back(ec ? fs::absolute(p).lexically_normal() : r);
  }
  for (std::size_t a = 0; a < resolved.size(); ++a)
    for (std::size_t b = a + 1; b < resolved.size(); ++b) {
      std::error_code ec;
      // The second test catches two names of one existing file, such as hard links. For files that
      // do not exist it sets `ec` instead of throwing.
      if (resolved[a] == resolved[b] || fs::equivalent(paths[a], paths[b], ec))
        throw ValueError(
            "The source, the output, its report and the roofs file must all be "
            "different files",
            origin::BUILD_GENERAL);
    }
}

}  // namespace

}  // namespace driver

void convert_once(const ConvertOptions& options, const DriverSettings& settings) {
  using namespace driver;
  check_options(options);
  check_distinct_paths(options);
  Conversion c;
  // Only pointers are kept; both objects belong to the caller and outlive the local `c`.
  c.options = &options;
  c.settings = &settings;
  auto stage = [&](const char* name, auto&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    if (settings.timings)
      settings.timings->emplace_back(
          name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // An interrupt is acted on here between stages, so one that arrives before the last stage
    // begins stops the run with no output written by it.
    throw_if_interrupted();
  };
  stage("analysis", [&] { analyse(c); });
  // On several threads the plate under the floor is cut while the roofs are built; a failure
  // there is raised where the backing stage would have raised it.
  bool plate_done = false;
  // Holds the error until the backing stage, so that a failure in the roofs is reported first.
  // `plate_done` is a plain bool, so `roof_loop` has to finish this call before it returns.
  std::exception_ptr plate_failure;
  const auto plate_beside = [&] {
    try {
      plate_backing(c);
    } catch (...) {
      plate_failure = std::current_exception();
    }
    plate_done = true;
  };
  stage("roofs", [&] { options.fixed_height ? fixed_roof_loop(c) : roof_loop(c, plate_beside); });
  stage("kept_relief", [&] { kept_relief(c); });
  stage("backing", [&] {
    if (plate_failure) std::rethrow_exception(plate_failure);
    // Cuts the plate now if the roof loop did not, as with fixed heights, where the callback is
    // not passed on.
    if (!plate_done) plate_backing(c);
    listed_roof_solids(c);
  });
  stage("export", [&] { assemble_and_export(c); });
  stage("audit", [&] {
    audit(c);
    if (options.fixed_height) final_fixed_figures(c);
  });
  // Comes after the audit, which throws on roofs outside their mask. The report and roofs data are
  // both built before writing starts, so a failure in either leaves no file from this stage.
  stage("files", [&] {
    const Json text = report(c);
    std::optional<Json> roofs;
    if (options.roofs_output && !options.roofs_output->empty()) roofs = roofs_file(c);
    write_outputs(c, text, roofs);
  });
  progress(c, json_text(c.validation, JsonStyle::Compact));
}

}  // namespace brilled
