// The roof kernel's entry, stage by stage: argument checks and canonical frame, precision
// conditioning, discovery and classification, the three roof strategies, the finishing in
// the canonical frame, the fixed ridge-height references, and the return to world coordinates.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <stdexcept>

#include "platform/errors.hpp"
#include "primitives/tangent_roofs.hpp"
#include "roofs/brill_roof_hierarchy.hpp"
#include "roofs/brilled_kernel.hpp"
#include "roofs/brilled_kernel_detail.hpp"
#include "roofs/fixed_roofs.hpp"
#include "roofs/region_classification.hpp"

namespace brilled {
namespace {

using kernel::CanonicalFrame;

// Everything one call carries from stage to stage.
struct RoofRun {
  // Holds references, not copies, so the polygon and the options must outlive the run;
  // `build_roof` keeps it as a local for the length of one call.
  RoofRun(const Polygon& p, const RoofOptions& o) : poly(p), options(o) {}
  const Polygon& poly;
  const RoofOptions& options;
  // Links the two unit systems: lengths are divided by `frame.unit` on the way in and multiplied
  // by it on the way out, and `frame.theta` is in degrees.
  CanonicalFrame frame;
  // Reference outline against which fit, clipping and overhang are measured; it stays fixed once
  // `front` has set it.
  Polygon canonical;
  // Outline that the boundary solvers build on. `boundary_strategy` may replace it for a retry,
  // and `float32_guard` then rebuilds on that replacement.
  Polygon clean;
  Discovery discovery;
  std::optional<ApexModel> apex;
  bool filled = false;
  std::vector<PrimitiveRecord> records;
  // Empty until a strategy succeeds; `build_roof` tests it to decide whether the next strategy has
  // to run.
  std::optional<Solid> roof;
  bool boundary_strategy = false;
  // In canonical units while the roof is being built; for a fixed height, `boundary_strategy`
  // swaps in world-unit copies at its end, which `float32_guard` relies on.
  std::vector<PathModel> models;
  RoofStats stats = Json::object();
};

// ---------------------------------------------------------------------------------------------
// Front: checks, frame, conditioning, clean-up choice, discovery, classification

void check_arguments(const Polygon& poly, const RoofOptions& o) {
  // The type test comes first so that the later calls see a polygon, and the negated comparison
  // rejects a NaN area as well as zero.
  if (poly.type() != GeometryType::Polygon || poly.is_empty() || !is_valid(poly) ||
      !(area(poly) > 0.0)) {
    throw ValueError("A valid nonempty polygon with its holes is required");
  }
  // Both ends are excluded, and the negated form also refuses NaN, for which either comparison is
  // false.
  if (!(o.slope_degrees > 0.0 && o.slope_degrees < 90.0)) {
    throw ValueError("Slope must be strictly between 0 and 90 degrees");
  }
  if (o.fixed_peak_height) {
    if (!std::isfinite(*o.fixed_peak_height) || *o.fixed_peak_height <= 0.0) {
      throw ValueError("Fixed peak height must be finite and positive");
    }
    // `finish_canonical` returns before it applies these three settings to a fixed-height roof, so
    // a value other than 45, true or 0 is refused instead of being silently ignored.
    if (o.slope_degrees != 45.0 || !o.height_cap || o.height_offset != 0.0) {
      throw ValueError("Slope, height cap and height offset apply only to variable-height roofs");
    }
  }
}

std::optional<Json> condition_outline(RoofRun& run) {
  kernel::ConditionedOutline c =
      kernel::conditioned_outline(kernel::to_canonical(run.poly, run.frame, false), run.frame.unit);
  run.canonical = c.canonical;
  return c.record;
}

// Works in the units of its arguments. Identical outlines return exactly 0 without the Hausdorff
// computation; callers multiply by `frame.unit` to report world lengths.
double boundary_distance(const Polygon& a, const Polygon& b) {
  if (a.same_as(b)) return 0.0;
  return hausdorff_distance(boundary(a), boundary(b));
}

// The order matters: the frame supplies the unit for conditioning, conditioning yields the
// canonical outline, and the boundary error must be in `stats` before classification reads it
// back.
void front(RoofRun& run) {
  const RoofOptions& o = run.options;
  run.frame = kernel::canonical_frame(run.poly);
  const std::optional<Json> conditioning = condition_outline(run);
  run.clean = o.preserve_source_boundary ? run.canonical : clean_outline(run.canonical);
  // If clean-up made a simple outline cross or touch itself, its result is dropped for a
  // near-exact simplification of the canonical outline. An outline that was not simple beforehand
  // keeps the cleaned form.
  if (!run.clean.same_as(run.canonical) && !is_simple(boundary(run.clean)) &&
      is_simple(boundary(run.canonical))) {
    run.clean = topology_preserving_simplify(run.canonical, 1e-08);
  }

  run.stats["method"] = "coherent_boundary_roof";
  run.stats["characteristic_width"] = run.frame.unit;
  run.stats["boundary_fit_error"] = boundary_distance(run.canonical, run.clean) * run.frame.unit;
  run.stats["secondary_height_limits"] = Json::array();
  run.stats["primitive_envelope_accepted"] = false;
  if (o.fixed_peak_height) run.stats["fixed_peak_height"] = *o.fixed_peak_height;
  if (conditioning) run.stats["source_precision_conditioning"] = *conditioning;

  run.discovery = discover(run.canonical);
  RegionClassification c =
      classify_region(run.clean, run.discovery.candidates, run.discovery.geometry,
                      run.stats["boundary_fit_error"].get<double>() / run.frame.unit);
  // The apex model is moved into the run and cleared from the classification, and its key is
  // erased from the record, so that `stats` describes only the classification itself.
  run.apex = c.apex_model;
  c.apex_model.reset();
  run.filled = c.kind == "filled_region";
  Json record = to_json(c);
  record.erase("apex_model");
  run.stats["region_classification"] = record;
  run.stats["feature_kind"] = c.kind;
  run.stats["primitive_discovery"] = to_json(run.discovery.stats);
  if (run.filled) run.stats["centerline_count"] = 0;
}

// ---------------------------------------------------------------------------------------------
// Strategies

void apex_strategy(RoofRun& run) {
  // Requires `run.apex`. The roof is the convex hull of the slab corners, the eave corners and one
  // apex, so it follows the outline only where that is convex and free of holes.
  const ApexModel& apex = *run.apex;
  const Ring corners = polygon_rings(run.clean).exterior;
  // Using the radius as the rise gives the natural 45-degree slope: an edge 0.5 away from the
  // centre climbs 0.5 to the apex. A fixed height arrives in world units and is divided by the
  // unit first.
  const double peak =
      run.options.fixed_peak_height ? *run.options.fixed_peak_height / run.frame.unit : apex.radius;
  std::vector<Vec3> points;
  for (const Point2& p : corners) points.push_back({p.x, p.y, BASE - SKIRT_DEPTH});
  for (const Point2& p : corners) points.push_back({p.x, p.y, BASE});
  points.push_back({apex.center.x, apex.center.y, BASE + peak});
  run.roof = Solid::hull(points);
  run.stats["method"] = "filled_region_apex_roof";
  run.stats["roof_planes"] = corners.size();
  const Point2 xy = kernel::world(run.frame, apex.center);
  Json reference = Json::object();
  reference["xy"] = Json::array({xy.x, xy.y});
  // Reports the 45-degree height in world units even when a fixed peak height shaped the roof.
  reference["natural_height"] = apex.radius * run.frame.unit;
  reference["maximum_plane_error"] = apex.maximum_plane_error * run.frame.unit;
  run.stats["filled_apex_reference"] = reference;
}

// Tries to build the roof from primitives. A rejection or a caught error leaves `run.roof` empty
// with the cause in `stats`, so `build_roof` goes on to the boundary strategy; records already
// constructed stay in the run and feed `path_models` there.
void analytic_strategy(RoofRun& run) {
  const RoofOptions& o = run.options;
  try {
    ConstructOptions construct;
    construct.solve_junctions = o.solve_junctions;
    run.records = construct_primitives(run.canonical, run.discovery.candidates, construct).records;
    Solid solid;
    Polygon footprint;
    std::vector<SecondaryHeightLimit> capped;
    if (o.fixed_peak_height) {
      const double h = *o.fixed_peak_height / run.frame.unit;
      solid = o.fixed_primitives ? o.fixed_primitives(run.records, h)
                                 : fixed_primitives(run.records, h);
      footprint = projected_polygon(solid);
    } else {
      // The envelope has measured its own shadow already (it looks there for holes to plug).
      Envelope e = envelope(run.records, run.canonical);
      solid = e.result;
      footprint = e.footprint;
      capped = std::move(e.capped);
    }
    // Caught at the end of this same function, so an empty footprint becomes a rejection reason
    // and does not reach the caller. It also keeps the boundary distance below from being measured
    // against nothing.
    if (footprint.is_empty()) throw ValueError("No complete supported primitive footprint");
    // Both misfits are shares of the outline's area: with area 20, a missing 0.05 gives 0.0025,
    // which passes the loose limit of 0.005 but not the strict 5e-07.
    const double a = area(run.canonical);
    Json fit = Json::object();
    fit["missing_fraction"] = area(difference(run.canonical, footprint)) / a;
    fit["extra_fraction"] = area(difference(footprint, run.canonical)) / a;
    fit["boundary_error_in_width_units"] =
        hausdorff_distance(boundary(run.canonical), boundary(footprint));
    run.stats["primitive_fit"] = fit;
    // Keeping the source boundary demands a practically exact match; otherwise the outlines may
    // differ by up to 0.08 of the characteristic width, since one canonical unit equals that
    // width.
    const double area_limit = o.preserve_source_boundary ? 5e-07 : 0.005;
    const double boundary_limit = o.preserve_source_boundary ? 2e-06 : 0.08;
    // Written so that a NaN measure fails.
    const bool accepted = fit["missing_fraction"].get<double>() <= area_limit &&
                          fit["extra_fraction"].get<double>() <= area_limit &&
                          fit["boundary_error_in_width_units"].get<double>() <= boundary_limit;
    if (!accepted) {
      run.stats["primitive_fit_rejected"] =
          "Insufficient outline agreement; preserved complete boundary roof";
      return;
    }
    // Set only after acceptance, because a filled `run.roof` stops the boundary strategy from
    // running.
    run.roof = solid;
    run.stats["primitive_envelope_accepted"] = true;
    run.stats["method"] =
        o.fixed_peak_height ? "fixed_height_analytic_roof" : "source_supported_analytic_roof";
    Json rows = Json::array();
    // Iterates over copies, so scaling the heights to world units for the report leaves `capped`
    // as it was.
    for (SecondaryHeightLimit row : capped) {
      row.height *= run.frame.unit;
      row.original_height *= run.frame.unit;
      rows.push_back(to_json(row));
    }
    run.stats["secondary_height_limits"] = rows;
  } catch (const RuntimeError& e) {
    run.stats["primitive_fit_rejected"] = e.what();
  } catch (const ValueError& e) {
    run.stats["primitive_fit_rejected"] = e.what();
  }
}

// Builds the roof from the outline itself, with one retry on a different outline. For a fixed
// height it then turns the path models and continuity sites into world coordinates for the report
// and the float32 check.
void boundary_strategy(RoofRun& run) {
  const RoofOptions& o = run.options;
  // Only the fixed-height solver uses path models; the natural roof ignores them, so the list
  // stays empty there. The records may be empty too, if the analytic strategy did not run or
  // failed early.
  if (o.fixed_peak_height && o.use_primitives && !run.filled) {
    run.models = o.path_models ? o.path_models(run.canonical, run.records, run.discovery.geometry)
                               : path_models(run.canonical, run.records, run.discovery.geometry);
  }
  const std::array<double, 4> spacings = kernel::bound_spacings(bounds(run.poly));
  const double spacing = *std::max_element(spacings.begin(), spacings.end());
  // Coarse world coordinates raise the graph precision above its floor: a spacing of 1e-4 with
  // unit 10 gives 4 x 1e-4 / 10 = 4e-5, which replaces 1e-05.
  for (PathModel& m : run.models)
    m.graph_precision = std::max(1e-05, 4.0 * spacing / run.frame.unit);

  ContinuityReport report;
  const std::optional<double> peak =
      o.fixed_peak_height ? std::optional<double>(*o.fixed_peak_height / run.frame.unit)
                          : std::nullopt;
  std::optional<BoundaryRoof> built;
  std::optional<std::string> first_error;
  // Only these three error types lead to the retry; anything else leaves the function at once. The
  // first text is kept because it is reported only if the retry succeeds.
  try {
    built = boundary_roof(run.clean, peak, run.models, &report, o.solvers);
  } catch (const RuntimeError& e) {
    first_error = e.what();
  } catch (const ValueError& e) {
    first_error = e.what();
  } catch (const std::out_of_range& e) {
    first_error = e.what();
  }
  if (!built) {
    // The retry outline: the canonical one when the source boundary is kept, else its
    // corner clean-up; failures of the retry reach the caller.
    run.clean = o.preserve_source_boundary
                    ? run.canonical
                    : topology_preserving_simplify(clean_boundary(run.canonical), 0.003);
    built = boundary_roof(run.clean, peak, run.models, &report, o.solvers);
    run.stats["corner_cleanup_rejected"] = *first_error;
  }
  run.roof = built->roof;
  run.boundary_strategy = true;
  run.stats["roof_edges"] = built->roof_edges;
  // Measured again because the retry may have replaced `run.clean` since `front` recorded this
  // value.
  run.stats["boundary_fit_error"] = boundary_distance(run.canonical, run.clean) * run.frame.unit;
  if (built->reason && !built->reason->empty()) {
    run.stats["validated_solver_fallback"] = *built->reason;
  }
  if (o.fixed_peak_height) {
    run.stats["method"] = "fixed_height_boundary_roof";
    run.stats["fixed_peak_height"] = *o.fixed_peak_height;
    const std::vector<ContinuitySite> sites = report.take_sites();
    run.stats["junction_continuity"] = report.to_json();
    std::vector<PathModel> world_models;
    // Copies are converted so that the canonical models stay intact until all world values are
    // ready.
    for (const PathModel& m : run.models) world_models.push_back(m);
    const double angle = run.frame.theta * std::numbers::pi / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    const double unit = run.frame.unit;
    for (PathModel& m : world_models) {
      m.half_width *= unit;
      m.fit_error *= unit;
      // The precision was derived in canonical units and would be wrong beside world lengths, so
      // it is cleared and not scaled.
      m.graph_precision.reset();
      if (m.type == PathType::Circle) {
        m.center = kernel::world(run.frame, m.center);
        m.radius *= unit;
        if (m.has_spans()) {
          // Turning the frame adds the same angle to both ends: with theta 90, a span from 0 to
          // pi/2 becomes pi/2 to pi. The values are not wrapped back into a fixed range.
          for (AngleSpan& span : *m.spans) span = {span[0] + angle, span[1] + angle};
        }
        if (m.profile) {
          for (Point2& p : m.profile->reference_points) p = kernel::world(run.frame, p);
          for (double& t : m.profile->reference_angles) t += angle;
        }
        // Geometry cached from the canonical circle no longer matches the moved and scaled one, so
        // it must be dropped.
        m.profile_geometry_cache.reset();
      } else {
        m.start = kernel::world(run.frame, m.start);
        m.end = kernel::world(run.frame, m.end);
        // A direction is only rotated, never shifted or scaled, so its length is unchanged: with
        // theta 90, (1, 0) becomes (0, 1).
        m.direction = {c * m.direction.x - s * m.direction.y,
                       s * m.direction.x + c * m.direction.y};
      }
    }
    std::vector<ContinuitySite> world_sites;
    for (ContinuitySite site : sites) {
      site.point = kernel::world(run.frame, site.point);
      site.span *= unit;
      site.reference_tolerance *= unit;
      // The model number indexes `world_models` just below, so a negative or too large one has to
      // be stopped first.
      if (site.model < 0 || site.model >= static_cast<int>(world_models.size())) {
        throw RuntimeError("Continuity site names model " + std::to_string(site.model) +
                           ", which does not exist.");
      }
      // The distance along a line from its start, the polar angle on a circle.
      site.parameter = project(world_models[site.model], site.point).second;
      world_sites.push_back(site);
    }
    Json models = Json::array();
    for (const PathModel& m : world_models) models.push_back(to_json(m));
    Json reference = Json::object();
    reference["models"] = models;
    reference["sites"] = to_json(world_sites);
    reference["peak_z"] = o.base_z + *o.fixed_peak_height;
    run.stats["continuity_reference"] = kernel::plain(reference);
    // From here on the models are in world units, matching the sites and peak stored in
    // `continuity_reference`.
    run.models = std::move(world_models);
  }
}

// ---------------------------------------------------------------------------------------------
// Finishing in the canonical frame (variable-height roofs)

double top_z(const Solid& roof) {
  // Includes `BASE`; callers subtract it to get a height above the floor.
  return roof.bounding_box().max[2];
}

// For variable roofs the steps run in a fixed order: tangent rules on the 45-degree roof,
// steepening, clipping to the outline, then height caps. Capping last means the limits apply to
// the final slope.
void finish_canonical(RoofRun& run) {
  const RoofOptions& o = run.options;
  const bool variable = !o.fixed_peak_height;
  // Only a roof from the boundary strategy is renamed; a filled region solved by the apex strategy
  // keeps its own method name.
  if (run.boundary_strategy && run.filled) {
    run.stats["method"] = variable ? "filled_boundary_roof" : "fixed_height_filled_boundary_roof";
  }
  if (!variable) return;
  Solid roof = *run.roof;

  if (o.use_primitives && !run.filled) {
    HeightAt callback;
    if (!o.source_height_regions.empty()) {
      // Captures the run by reference, so the callback may be used only while the run is alive.
      callback = [&run](Point2 p) {
        return kernel::height_at(run.frame, run.options.source_height_regions, p);
      };
    }
    TangentRulesResult rules =
        apply_tangent_rules(roof, run.canonical, run.discovery.geometry, run.records, callback);
    roof = rules.roof;
    Json report = to_json(rules.report);
    if (rules.report.reconstructed) run.stats["method"] = "source_supported_tangent_roof";
    Json frame = Json::object();
    frame["unit"] = run.frame.unit;
    frame["rotation_degrees"] = run.frame.theta;
    frame["origin"] = Json::array({run.frame.center.x, run.frame.center.y});
    report["coordinate_frame"] = frame;
    run.stats["tangent_rules"] = report;
  }

  if (o.slope_degrees != 45.0) roof = steepen(roof, o.slope_degrees);
  Json profile = Json::object();
  profile["slope_degrees"] = o.slope_degrees;
  profile["height_cap"] = o.height_cap;
  profile["height_offset"] = o.height_offset;
  run.stats["variable_profile"] = profile;

  if (o.preserve_source_boundary) {
    // The shadow is only measured when the cheap test cannot show that it stays inside.
    const double outside = o.gated_steps && shadow_within(roof, run.canonical)
                               ? 0.0
                               : area(difference(projected_polygon(roof), run.canonical));
    // Ignores rounding noise: for a canonical area of 20 the threshold is 2e-11, and the boolean
    // is skipped at or below it.
    if (outside > std::max(1e-12, area(run.canonical) * 1e-12)) {
      // The prism starts below the slab and ends 1 above the roof's top, so the intersection trims
      // only the sides.
      roof = roof.intersection(poly_solid(run.canonical, BASE - 0.1, top_z(roof) + 1.0));
      run.stats["source_boundary_clip_area"] = outside * run.frame.unit * run.frame.unit;
    }
    if (!o.source_height_regions.empty() && o.height_cap) {
      std::vector<std::pair<Polygon, double>> local;
      const double poly_area = area(run.poly);
      for (const RoofHeightRegion& r : o.source_height_regions) {
        const Polygon overlap = intersection(r.region, run.poly);
        // Regions that merely touch the outline, or overlap it by a sliver, set no cap.
        if (area(overlap) <= std::max(1e-12, poly_area * 1e-10)) continue;
        // An explicit cap height overrides both the region's height and the offset. Otherwise
        // height 3 with offset -0.5 caps at 2.5, while offset -3 gives 0 and raises the error
        // below.
        const double cap = o.cap_height ? *o.cap_height : r.height + o.height_offset;
        if (cap <= 0.0) {
          throw ValueError("Height offset lowers an original relief height to the floor or below");
        }
        local.push_back({overlap, cap});
      }
      if (!local.empty()) {
        // The set removes equal caps and sorts the rest, so its first entry is the lowest and its
        // last the highest.
        std::set<double> heights;
        for (const auto& [region, cap] : local) heights.insert(cap);
        const double before = (top_z(roof) - BASE) * run.frame.unit;
        // With one distinct height a single plane cuts the whole roof, including parts outside the
        // regions. The downward normal keeps what lies below: a cap of 3 with unit 2 cuts at
        // `BASE` + 1.5.
        if (heights.size() == 1) {
          roof = roof.trim_by_plane({0.0, 0.0, -1.0}, -(BASE + *heights.begin() / run.frame.unit));
        } else {
          roof = kernel::capped_by_regions(roof, local, run.frame, *heights.rbegin());
        }
        Json limit = Json::object();
        limit["source_heights"] = Json(std::vector<double>(heights.begin(), heights.end()));
        limit["uncapped_peak_height"] = before;
        limit["resulting_peak_height"] = (top_z(roof) - BASE) * run.frame.unit;
        run.stats["original_height_limit"] = limit;
      }
    }
  }
  run.roof = roof;
}

// The fixed-height roof without ridge repair replaces a repaired one that would not survive
// float32 coordinates, when it survives them itself.
void float32_guard(RoofRun& run, Solid& world_roof) {
  const RoofOptions& o = run.options;
  // The reference exists only when the boundary strategy built a fixed-height roof, so other roofs
  // pass through unchanged.
  if (!o.fixed_peak_height || !run.stats.contains("continuity_reference")) return;
  if (roof_survives_float32(world_roof, o.base_z)) return;
  // No models and no report are passed, which requests the roof without continuation constraints.
  // The tolerance and world transform repeat those in `build_roof`, so the two solids are
  // comparable.
  const Solid previous = kernel::world_solid(
      o.solvers.fixed_skeleton(run.clean, *o.fixed_peak_height / run.frame.unit, {}, nullptr, false)
          .set_tolerance(o.preserve_source_boundary ? 1e-07 : 0.002),
      run.frame, o.base_z);
  // If the plain roof does not survive either, the repaired one is kept.
  if (!roof_survives_float32(previous, o.base_z)) return;
  world_roof = previous;
  const Json& reference = run.stats["continuity_reference"];
  ContinuityReport check;
  // Models, sites, peak and mesh are all in world units here, and the new result replaces the
  // report that described the discarded roof.
  check.merge(o.solvers.check_mesh(previous.to_mesh(), run.models,
                                   continuity_sites(reference["sites"]),
                                   reference["peak_z"].get<double>(), 1e-05));
  check.set("correction_deferred",
            "Continuation repair could not survive STL float32 coordinates; retained the prior "
            "validated boundary roof");
  run.stats["junction_continuity"] = check.to_json();
}

}  // namespace

// Strategies run from most specific to most general, each only while `run.roof` is empty; the
// boundary strategy is the last, and its retry errors reach the caller.
RoofResult build_roof(const Polygon& poly, const RoofOptions& options) {
  check_arguments(poly, options);
  RoofRun run(poly, options);
  front(run);

  if (run.filled && run.apex) apex_strategy(run);
  if (!run.roof && options.use_primitives && !run.filled && !run.discovery.candidates.empty()) {
    analytic_strategy(run);
  }
  if (!run.roof) boundary_strategy(run);

  finish_canonical(run);

  // The tolerance is set before the move to world coordinates, so it is in canonical units: with
  // unit 5, 0.002 corresponds to 0.01 in the world.
  const bool tight = options.fixed_peak_height.has_value() || options.preserve_source_boundary;
  Solid roof = kernel::world_solid(run.roof->set_tolerance(tight ? 1e-07 : 0.002), run.frame,
                                   options.base_z);
  float32_guard(run, roof);
  // Checked after `float32_guard`, so a replacement roof has to pass as well.
  if (roof.is_empty() || roof.status() != SolidStatus::NoError) {
    throw RuntimeError("Invalid reconstructed solid");
  }
  return {roof, run.stats};
}

}  // namespace brilled
