// The kernel's straight-skeleton strategy: the natural roof with its ordered fallbacks, and
// the fixed ridge-height roof with its curve-only retry, flat-area guard and plain last resort.

#include <stdexcept>

#include "platform/errors.hpp"
#include "roofs/brill_roof_hierarchy.hpp"
#include "roofs/brilled_kernel.hpp"
#include "roofs/fixed_roofs.hpp"

namespace brilled {
namespace {

[[noreturn]] void unavailable(const char* what) {
  throw RuntimeError(std::string(what) + " is not available in this build.");
}

// The first solver again, the junction hierarchy's skeleton roof, and last the natural roof
// with its open faces completed, whose failures reach the caller.
Solid alternate_natural_roof(const Polygon& clean, const BoundarySolvers& solvers) {
  try {
    return solvers.natural_skeleton(clean, false);
  } catch (const RuntimeError&) {
  }
  try {
    return solvers.skeleton_roof(clean);
  } catch (const RuntimeError&) {
  }
  return solvers.natural_skeleton(clean, true);
}

std::vector<Vec3> xyz(const Ring& ring) {
  std::vector<Vec3> points;
  points.reserve(ring.size());
  for (const Point2& p : ring) points.push_back({p.x, p.y, 0.0});
  return points;
}

// The extruded mesh cleaned as one body: vertices merged at 8 decimals, degenerate and
// repeated faces dropped, unused vertices removed, lifted onto BASE.
Mesh cleaned_extrusion(const Mesh& extruded) {
  Mesh m = merge_vertices(extruded, 8);
  m = remove_repeated_vertex_faces(m);
  m = remove_duplicate_faces(m);
  m = remove_unused_vertices(m);
  for (Vec3& v : m.vertices) v[2] += BASE;
  return m;
}

BoundaryRoof natural_boundary_roof(const Polygon& clean, const BoundarySolvers& solvers) {
  try {
    return {solvers.natural_skeleton(clean, false), 0, std::nullopt};
  } catch (const RuntimeError&) {
    // The natural roof's own text is not kept: the extrusion below is a full roof too.
  }
  SkeletonRoofMesh extruded;
  try {
    // The extrusion needs the exterior counter-clockwise and the holes clockwise; outlines
    // stored the other way round (as overlays store them) would always lose this fallback.
    const PolygonRings rings = polygon_rings(orient(clean));
    std::vector<std::vector<Vec3>> loops{xyz(rings.exterior)};
    for (const Ring& hole : rings.holes) loops.push_back(xyz(hole));
    extruded = solvers.extrusion(unit_speed_input(loops));
  } catch (const ValueError& e) {
    return {alternate_natural_roof(clean, solvers), 0, std::string(e.what())};
  } catch (const RuntimeError& e) {
    return {alternate_natural_roof(clean, solvers), 0, std::string(e.what())};
  } catch (const TypeError& e) {
    return {alternate_natural_roof(clean, solvers), 0, std::string(e.what())};
  } catch (const std::out_of_range& e) {
    return {alternate_natural_roof(clean, solvers), 0, std::string(e.what())};
  }
  // A roof with faces folded down is the last resort: the other solvers come first.
  if (extruded.folded_faces > 0) {
    try {
      return {alternate_natural_roof(clean, solvers), 0,
              std::string("The skeleton extrusion folds a roof face over itself.")};
    } catch (const RuntimeError&) {
    }
  }
  const int creases = static_cast<int>(extruded.creases.size());
  const Mesh mesh = cleaned_extrusion(extruded.mesh);
  try {
    const Solid roof = solid_mesh(mesh).union_with(poly_solid(clean, BASE - SKIRT_DEPTH, BASE));
    return {roof, creases, std::nullopt};
  } catch (const RuntimeError& e) {
    return {alternate_natural_roof(clean, solvers), creases, std::string(e.what())};
  }
}

// Whether flat faces take more than 1e-4 of the upward roof surface above BASE.
bool excessive_flat_area(const Mesh& mesh) {
  const std::vector<Vec3> centroids = face_centroids(mesh);
  const std::vector<Vec3> normals = face_normals(mesh);
  const std::vector<double> areas = face_areas(mesh);
  double surface = 0.0, flat = 0.0;
  for (std::size_t f = 0; f < areas.size(); ++f) {
    if (centroids[f][2] <= BASE + 1e-06 || normals[f][2] <= 1e-05) continue;
    surface += areas[f];
    if (normals[f][2] > 0.99999999) flat += areas[f];
  }
  return flat > 0.0001 * std::max(surface, 1e-12);
}

BoundaryRoof fixed_boundary_roof(const Polygon& clean, double h,
                                 const std::vector<PathModel>& models, ContinuityReport* report,
                                 const BoundarySolvers& solvers) {
  std::optional<std::string> reason;
  std::optional<Solid> result;
  try {
    result = solvers.fixed_skeleton(clean, h, models, report, false);
  } catch (const RuntimeError& first) {
    const bool any_arc = std::any_of(models.begin(), models.end(),
                                     [](const PathModel& m) { return m.type == PathType::Circle; });
    if (!any_arc) throw;
    try {
      result = solvers.fixed_skeleton(clean, h, models, report, true);
      if (report != nullptr) report->set("deferred_straight_constraints", first.what());
    } catch (const RuntimeError& retry) {
      reason = retry.what();
    }
  }
  if (result && !models.empty() && excessive_flat_area(result->to_mesh())) {
    reason = "Continuation constraints created excessive flat roof area";
  }
  if (reason) {
    std::vector<ContinuitySite> sites;
    if (report != nullptr) sites = continuity_sites(report->value("_sites", Json::array()));
    result = solvers.fixed_skeleton(clean, h, {}, nullptr, false);
    if (report != nullptr) {
      const ContinuityCheck check =
          solvers.check_mesh(result->to_mesh(), models, sites, BASE + h, 1e-06);
      report->clear();
      report->merge(check);
      report->set("correction_deferred", *reason);
      report->set_sites(sites);
    }
  }
  return {*result, 0, std::nullopt};
}

}  // namespace

BoundarySolvers default_boundary_solvers() {
  BoundarySolvers s;
  s.natural_skeleton = [](const Polygon& clean, bool complete_faces) {
    return natural_skeleton(clean, complete_faces);
  };
  s.extrusion = [](const SkeletonExtrusionInput& input) {
    return extrude_straight_skeleton_mesh(input);
  };
  s.skeleton_roof = [](const Polygon& clean) { return skeleton_roof(clean).solid; };
  s.fixed_skeleton = [](const Polygon& clean, double height, const std::vector<PathModel>& models,
                        ContinuityReport* report, bool curve_only) {
    FixedSkeletonOptions options;
    options.models = models;
    options.continuity_report = report;
    options.curve_only = curve_only;
    return fixed_skeleton(clean, height, FixedRoofServices{}, options);
  };
  s.check_mesh = [](const Mesh&, const std::vector<PathModel>&, const std::vector<ContinuitySite>&,
                    double,
                    double) -> ContinuityCheck { unavailable("The ridge continuity check"); };
  return s;
}

BoundaryRoof boundary_roof(const Polygon& clean, std::optional<double> fixed_peak_height,
                           const std::vector<PathModel>& continuity_models,
                           ContinuityReport* continuity_report, const BoundarySolvers& solvers) {
  if (fixed_peak_height) {
    return fixed_boundary_roof(clean, *fixed_peak_height, continuity_models, continuity_report,
                               solvers);
  }
  return natural_boundary_roof(clean, solvers);
}

}  // namespace brilled
