// The operations of this folder plugged into the skeleton roofs' and the roof kernel's seams.
#include <utility>

#include "fixed_height/constrained_dual_roof.hpp"
#include "fixed_height/junction_continuity.hpp"

namespace brilled {

// Every entry is a thin forwarding lambda that captures nothing, except graph_dual_roof, which
// needs a roof builder of its own. The builder is therefore held twice in the result: as a copy
// inside that closure and as the graph_roof entry.
FixedRoofServices fixed_roof_services(GraphRoofBuilder graph_roof) {
  FixedRoofServices s;
  s.merge_continuation_junctions =
      [](const PolygonFaces& graph, const std::vector<PathModel>& models, const Polygon& poly,
         bool curve_only) { return merge_continuation_junctions(graph, models, poly, curve_only); };
  s.regularize_events = [](const PolygonFaces& graph, const std::vector<PathModel>& models,
                           const Polygon& poly, bool curve_only) {
    return regularize_events(graph, models, poly, curve_only);
  };
  // This seam has no argument for options, so the check runs on the defaults: a z tolerance of
  // 1e-6 and creased peak edges required.
  s.check_mesh = [](const Mesh& mesh, const std::vector<PathModel>& models,
                    const std::vector<ContinuitySite>& sites,
                    double peak_z) { return check_mesh(mesh, models, sites, peak_z); };
  s.graph_dual_roof = [graph_roof](const Polygon& poly, double height,
                                   const std::vector<PathModel>& models, ContinuityReport* report,
                                   bool curve_only) {
    FixedSkeletonOptions options;
    options.models = models;
    options.continuity_report = report;
    options.curve_only = curve_only;
    return graph_dual_roof(poly, height, graph_roof, options);
  };
  // The move has to come after the lambda above has captured its copy; done earlier, the closure
  // would hold a moved-from builder.
  s.graph_roof = std::move(graph_roof);
  return s;
}

// Replaces just the fixed_skeleton and check_mesh entries; whatever else the caller set in solvers
// is returned as it came.
BoundarySolvers continuity_solvers(BoundarySolvers solvers, GraphRoofBuilder graph_roof) {
  // The services are built once, here, and owned by the closure, so repeated solves share them and
  // nothing refers back to this call's arguments.
  solvers.fixed_skeleton = [services = fixed_roof_services(std::move(graph_roof))](
                               const Polygon& clean, double height,
                               const std::vector<PathModel>& models, ContinuityReport* report,
                               bool curve_only) {
    FixedSkeletonOptions options;
    options.models = models;
    options.continuity_report = report;
    options.curve_only = curve_only;
    return fixed_skeleton(clean, height, services, options);
  };
  solvers.check_mesh = [](const Mesh& mesh, const std::vector<PathModel>& models,
                          const std::vector<ContinuitySite>& sites, double peak_z,
                          double z_tolerance) {
    ContinuityCheckOptions options;
    options.z_tolerance = z_tolerance;
    return check_mesh(mesh, models, sites, peak_z, options);
  };
  return solvers;
}

}  // namespace brilled
