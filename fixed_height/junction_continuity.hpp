#pragma once
// Ridge continuity of the fixed ridge-height roofs: the repairs of a raw roof graph before a
// roof is built on it (ridge vertices around a junction merged onto the junction point, raised
// vertices snapped onto their strokes' centre paths, with the sites where the finished ridge is
// to be checked), and the check that a finished roof mesh carries one unbroken peak ridge along
// the path through every site.
//
// A raw roof graph is a `PolygonFaces`: x, y in the roof's frame and z the height above the
// outline's plane (0 on the outline); a vertex is raised when z > 1e-9, and the graph's edges are
// the face sides (each face read as a closed loop) whose two ends are both raised. Lengths are in
// the frame of the path models. Nothing keeps state between calls.

#include <optional>
#include <vector>

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/skeleton_extrusion.hpp"
#include "primitives/junction_continuity.hpp"
#include "roofs/continuity_records.hpp"
#include "roofs/fixed_roofs.hpp"

namespace brilled {

// ---------------------------------------------------------------------------------------------
// Sites

// The largest deviation from a model's path that passes the check: max(0.015 h, 3 e, 1e-6)
// with h the half width and e the fit error.
double reference_tolerance(const PathModel& model);

// The site of a raised vertex snapped onto model `index` at `point`, path parameter
// `parameter`: span 2.5 half widths, no kind.
ContinuitySite vertex_site(int index, const PathModel& model, Point2 point, double parameter);

// The site in the middle of one supported run [a, b] of a circle model: parameter (a + b) / 2
// (not wrapped), the centre-path point there, span 0.46 (b - a) radius, kind "finite_arc_run".
ContinuitySite arc_run_site(int index, const PathModel& model, const AngleSpan& run);

// ---------------------------------------------------------------------------------------------
// Graph repairs

// Collapses, around every junction where one model's path runs on through its crossing with
// another (inside `poly`), each connected cluster of raised vertices within 1.5 x the two half
// widths that holds a branching vertex or a path end into one vertex on the junction point;
// faces renumbered, repeats and faces of fewer than 3 entries dropped, unused vertices removed.
// Without a junction the graph comes back unchanged. `curve_only`: no junction between two
// lines. ValueError "Face <f> names vertex <i>, but there are only <n> vertices." for a face
// index outside the vertex list; path and polygon errors pass through.
PolygonFaces merge_continuation_junctions(const PolygonFaces& graph,
                                          const std::vector<PathModel>& models, const Polygon& poly,
                                          bool curve_only = false);

// Moves every raised vertex within 1.05 half widths of a model's path (over a stretch inside
// `poly` and the model's domain) onto the nearest such path relative to its half width, x and
// y only; sites at the snapped branching vertices that a second path explains, then one per
// supported arc run; the moved and the unexplained branching vertices counted. `curve_only`:
// only circle models attract vertices. Face index errors as `merge_continuation_junctions`.
RegularizedEvents regularize_events(const PolygonFaces& graph, const std::vector<PathModel>& models,
                                    const Polygon& poly, bool curve_only = false);

// ---------------------------------------------------------------------------------------------
// Continuity check

struct ContinuityCheckOptions {
  double z_tolerance = 1e-06;  // allowed distance of the mesh's top from the peak z
  bool require_crease = true;  // false: every peak edge may carry the ridge
  // Accepted flat joins at peak height (areal, may be empty); absent: none.
  std::optional<Polygon> level_joins;
};

// The ridge-continuity check of a roof mesh (vertices in the frame of the models): when the
// mesh's top misses `peak_z` by more than the tolerance every site fails with the height row;
// else per site the creased peak edges near its path are searched for the cheapest ridge from
// one span behind the site to one span ahead, and its deviation and tangent error against the
// path decide the row. Nothing is changed but a model's cached profile line. ValueError for a
// mesh without vertices or a face naming a missing vertex; RuntimeError "Continuity site <s>
// names path model <m>, but there are only <k> models." for a site without its model.
ContinuityCheck check_mesh(const Mesh& mesh, const std::vector<PathModel>& models,
                           const std::vector<ContinuitySite>& sites, double peak_z,
                           const ContinuityCheckOptions& options = {});

// The same check computed literally site by site over every peak edge: the tests' and the
// benchmarks' reference for `check_mesh`, which tests the site-independent edge properties once
// and finds each site's candidates through a spatial index. Same results, same errors.
ContinuityCheck check_mesh_reference(const Mesh& mesh, const std::vector<PathModel>& models,
                                     const std::vector<ContinuitySite>& sites, double peak_z,
                                     const ContinuityCheckOptions& options = {});

// The ridge search's cost of an edge from a to b (planar points) with candidate errors e_a and
// e_b against `model` and the site tolerance `tol`: L (1 + D + A), L the edge's length, D the
// squared deviation term and A the angular term, 1 at 3 degrees off the path's direction.
double ridge_edge_cost(const PathModel& model, Point2 a, Point2 b, double error_a, double error_b,
                       double tol);

}  // namespace brilled
