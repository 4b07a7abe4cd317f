#pragma once
// The ridge-graph roof by stages: what `graph_roof` keeps from stage to stage, and each stage
// on its own, so that every rule can be exercised on a hand-made state. Canonical frame: lengths
// in width units, heights above BASE until the surface is lifted, then absolute.
//
// 1. `ridge_constraints`: the grid, the snapped outline and its envelopes, raised vertices
//    snapped onto the path models, the reference lines sampled along the models, the raised
//    edges no model explains, and the ridge line work with its distance function.
// 2. `constraint_graph`: outline and ridge noded on the grid into one planar graph whose
//    vertices carry heights, short peak pieces merged, peak chords across arcs split.
// 3. `triangulated_surface`: the constrained triangulation lifted to 3-D, and the edges along
//    the reference lines that the clean-up must keep.
// 4. `repaired_surface`: peak-ear collapse and slope flips at the peak and the eaves, the fit
//    of flat peak triangles against the paths, the reference lift, the flat triangles and the
//    false chords.
// 5. `refined_surface`: flat triangles and false chords refined, the reference lift again.
// 6. `closed_ridge_roof`: the border checked against the outline and the surface closed down
//    to BASE - 0.05.
//
// Vertices are never renumbered between stages 3 and 6: the clean-up changes only triangles.

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/skeleton_extrusion.hpp"
#include "platform/triangulation.hpp"
#include "primitives/junction_continuity.hpp"
#include "roofs/fixed_roofs.hpp"

namespace brilled {

struct RidgeGraphRoof {
  // Arguments.
  double height = 0.0;                  // peak height above BASE
  std::vector<PathModel> models;        // the feature's path models, in order
  ConstraintTriangulator triangulator;  // empty: the platform's constrained triangulation

  // Stage 1.
  double grid = 1e-05;                 // the snapping grid
  double predicate_tolerance = 2e-05;  // 2 x grid
  Polygon poly;                        // the outline snapped to the grid, floating precision
  std::optional<PreparedGeometry> coverage_envelope;   // poly grown by the tolerance
  std::optional<PreparedGeometry> reference_envelope;  // poly grown by 1e-08
  std::vector<bool> high;                              // raw vertex z > 1e-09
  std::vector<Vec3> vertices;        // raw vertices, the raised ones snapped onto models
  std::vector<Edge> edges;           // raised raw edges (a < b), ascending
  std::vector<Geometry> references;  // ridge lines along the models
  std::vector<Geometry> retained;    // raised edges that no model replaces
  Geometry ridge;                    // references and retained lines, clipped to poly
  std::function<double(Point2)> ridge_distance;
  std::function<double(Point2)> outline_distance;  // to every ring of poly

  // Stages 2 and 3.
  std::vector<Point2> xy;                          // constraint-graph vertices (ids)
  std::vector<double> heights;                     // their heights above BASE
  std::vector<Edge> constraints;                   // merged pieces (i < j), ascending
  std::vector<Edge> revised;                       // the segments handed to the triangulator
  std::function<double(Point2)> primary_distance;  // to the reference lines
  PlanarGraph data;                                // the triangulator's input
  std::vector<Vec3> p;                             // surface vertices, z absolute
  std::vector<Tri> top;                            // surface triangles
  std::vector<Edge> protected_edges;               // triangle edges along the reference lines

  // Stage 4.
  std::size_t original_vertex_count = 0;
  std::vector<bool> flat;       // per row of top
  std::set<Edge> false_chords;  // peak edges that cut across an arc
};

// The snapping grid: the largest of 1e-05 and the models' graph precisions.
double graph_grid(const std::vector<PathModel>& models);

// Stage 1. RuntimeError "Snapped outline is not a single polygon" when snapping splits or
// erases the outline; the path queries' errors pass through. The arguments are not changed.
RidgeGraphRoof ridge_constraints(const Polygon& poly, double height, const PolygonFaces& graph,
                                 const std::vector<PathModel>& models,
                                 const ConstraintTriangulator& triangulator = {});

// Stage 2. RuntimeError "Corrected ridge crosses a source opening" for a noded piece that the
// coverage envelope does not cover.
void constraint_graph(RidgeGraphRoof& roof);

// Stage 3. With a triangulator installed, prints "Constrained cells triangulated <m>" and
// checks its answer: RuntimeError "Constraint triangulator returned an invalid triangulation"
// when the input vertices do not come back first and unchanged, an index is out of range, or a
// vertex lacks one finite attribute. The platform triangulation's errors pass through.
void triangulated_surface(RidgeGraphRoof& roof);

// Stage 4: edits z of `p` and replaces `top`; no clean-up while a triangulator is installed.
void repaired_surface(RidgeGraphRoof& roof);

// Stage 5: adds refinement vertices and replaces `top`.
void refined_surface(RidgeGraphRoof& roof);

// Stage 6. RuntimeErrors "Constrained triangulation boundary no longer matches the source",
// "Constrained ridge graph roof is not closed", "Constrained ridge graph roof has no vertex at
// the peak height" and the solid conversion's. With a triangulator installed, prints
// "Constrained mesh built <faces>".
GraphRoof closed_ridge_roof(const RidgeGraphRoof& roof);

}  // namespace brilled
