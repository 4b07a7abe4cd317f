#pragma once
// Fixed ridge-height roofs of dense outlines (many holes, many vertices) built on the outline's
// constrained triangulation instead of its straight skeleton: the dual-graph roof, which hands
// the triangulation's chordal axis as a raw roof graph to the ridge-graph roof, and the fixed
// dual roof, which fans every triangle up to the peak height itself. Canonical frame: lengths
// and heights in width units, floor plane at BASE.
//
// Triangles come from the platform's constrained triangulation of the oriented outline (its
// order; corners numbered by their exact coordinates, so rings touching at one point share it).

#include <vector>

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/skeleton_extrusion.hpp"
#include "platform/solid.hpp"
#include "primitives/junction_continuity.hpp"
#include "roofs/brilled_kernel.hpp"
#include "roofs/continuity_records.hpp"
#include "roofs/fixed_roofs.hpp"

namespace brilled {

inline constexpr const char* UNCLASSIFIED_CONNECTORS =
    "constrained chordal-axis approximation; not source-fitted primary paths";

// ---------------------------------------------------------------------------------------------
// Terminal path trimming

struct TrimmedPaths {
  std::vector<PathModel> models;  // one copy per model, in order
  int trimmed = 0;                // line ends for which a crossing was found
};

// Copies of the models in which every line end that runs past the centre path of another model
// (one not within about 11.5 degrees of parallel, that goes on for 2 max(h, h_parent) on both
// sides of the crossing inside `poly` and its own domain) by at most that distance is moved back
// to the nearest such crossing; a line whose remaining span would be max(1e-05, 0.1 h) or shorter
// keeps its own ends. Circles are never trimmed. The models given are not changed.
TrimmedPaths trim_terminal_paths(const Polygon& poly, const std::vector<PathModel>& models);

// ---------------------------------------------------------------------------------------------
// Chordal-axis seed graph

// The chordal axis of the oriented outline's triangulation as a raw roof graph: rows 0..N-1 the
// triangulation's corners at z 0, then the midpoints of the interior edges, then the incentres
// of the triangles with one or three interior edges, each seed vertex at its distance from the
// outline's boundary (at least 1e-08); one face (a, b, 0) per link. Prints "Dual seed
// triangulation <n> vertices; valid source <True|False>" (outline vertices, validity) first.
PolygonFaces dual_seed(const Polygon& poly);

// ---------------------------------------------------------------------------------------------
// Dual-graph roof

// The fixed-height roof at BASE + `height` on the seed graph of `poly`: the models' line ends
// trimmed ("Source terminal paths trimmed <n>" is printed), the graph merged at continuation
// junctions and regularised onto the trimmed models, the links that the models explain (five
// samples each within 1.05 half widths of an in-domain path point) dropped, and the roof built
// by `graph_roof` on the rest. With a report, only after the roof is built: the report emptied
// and refilled with the event counts, the continuity check, "_sites", "topology_rebuild",
// "terminal_paths_trimmed" and "unclassified_connectors"; a failure leaves it as it was.
// RuntimeError "The ridge-graph roof is not available in this build." when `graph_roof` is
// empty; the errors of every step pass through.
Solid graph_dual_roof(const Polygon& poly, double height, const GraphRoofBuilder& graph_roof,
                      const FixedSkeletonOptions& options = {});

// ---------------------------------------------------------------------------------------------
// Fixed dual roof, by stages

// The roof surface of the oriented outline before it is closed: `points` rows are the N
// triangulation corners (z 0), one peak per interior edge, then one peak per triangle that is
// not terminal (z `height`); `top` the counter-clockwise roof faces.
struct DualSurface {
  std::vector<Vec3> points;  // z above the floor plane
  std::vector<Tri> top;
  std::vector<Edge> outline_edges;  // triangle sides of one triangle, in order of first use
};
DualSurface dual_surface(const Polygon& oriented, double height);

// Moves each peak vertex (z > 0, ascending) onto the nearest model path, relative to half
// width, within one half width, inside the model's domain and covered by `oriented`, when no
// face that uses it is left with a doubled area of 1e-11 or less and no neighbour within
// 2 x grid (grid: 1e-05 or the models' largest graph precision); the number moved.
int project_peak_vertices(DualSurface& surface, const std::vector<PathModel>& models,
                          const Polygon& oriented);

// RuntimeError "Constrained dual roof has a folded face" when a roof face has a doubled signed
// area of 0 or less.
void check_folds(const DualSurface& surface);

// The closed mesh of the surface, unprocessed: roof rows lifted by BASE, bottom copies at
// BASE - 0.05, the roof faces, the bottom faces reversed, two wall triangles per outline edge.
Mesh closed_dual_mesh(const DualSurface& surface);

// `raw` with coincident vertices merged and the winding repaired. When that is not watertight:
// two diagnostic lines on standard output ("Dual mesh closure: raw ..." and "Nonmanifold dual
// edges ..."), then RuntimeError "Constrained dual roof is not closed".
Mesh processed_dual_mesh(const Mesh& raw);

// The fixed dual roof: the surface of the oriented outline, its peaks projected onto the
// models, checked for folds, closed down to BASE - 0.05 and processed. With a report, filled
// only once the solid is built: the continuity check against the sites of the regularised
// surface, "_sites", "topology_rebuild", "safely_projected_peak_vertices" and
// "unclassified_connectors". ValueError "A fixed dual roof needs a finite height of at least 0,
// got <h>." first; the errors of the stages and of the solid conversion pass through.
Solid fixed_dual_roof(const Polygon& poly, double height, const FixedSkeletonOptions& options = {});

// ---------------------------------------------------------------------------------------------
// The fixed-height skeleton roofs' operations

// The record of callables `fixed_skeleton` runs, filled with this folder's operations:
// junction merge, event regularisation, the continuity check and the dual-graph roof, which
// builds on `graph_roof`; `graph_roof` itself is passed through (empty: not available).
FixedRoofServices fixed_roof_services(GraphRoofBuilder graph_roof = {});

// `solvers` with the fixed-height skeleton roof running `fixed_roof_services(graph_roof)` and
// the continuity check of this folder.
BoundarySolvers continuity_solvers(BoundarySolvers solvers, GraphRoofBuilder graph_roof = {});

}  // namespace brilled
