#pragma once
// Skeleton and primitive roof builders of one outline in the canonical frame (width units,
// floor at BASE): the natural 45-degree roof on the straight-skeleton extrusion, and the
// fixed ridge-height builders that the engine itself never selects.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/skeleton_extrusion.hpp"
#include "platform/solid.hpp"
#include "platform/triangulation.hpp"
#include "primitives/junction_continuity.hpp"
#include "primitives/records.hpp"
#include "roofs/continuity_records.hpp"

namespace brilled {

// Environment variable naming a new file that receives the open roof mesh as JSON arrays
// "vertices" and "faces" when the natural roof cannot be closed.
inline constexpr const char* ROOF_NATIVE_DEBUG = "ROOF_NATIVE_DEBUG";

// The natural roof of `poly` (one polygon, canonical units): every exterior and hole edge
// rises inward at slope 1 until the faces meet; the roof stands at BASE on a slab reaching
// BASE - 0.05. `complete_faces` also caps open planar faces when the triangulated roof is not
// closed (the last of the kernel's attempts). Fails only with RuntimeError: "Native boundary
// roof triangulation is not closed", "Cannot interpolate an intersection in a nonplanar
// native face", the extrusion's and the solid conversion's own errors.
Solid natural_skeleton(const Polygon& poly, bool complete_faces = false);

// The closed, consistently wound roof mesh (floor at BASE, no slab) that `natural_skeleton`
// builds from an extrusion result of the oriented outline `oriented` (exterior
// counter-clockwise, holes clockwise): short events collapsed at 1e-7, every face
// re-triangulated on its own projection, floor faces down and roof faces up, repaired when
// open. Raises the RuntimeErrors of `natural_skeleton`; a failed closure first writes the
// debug dump when ROOF_NATIVE_DEBUG names a path.
Mesh natural_roof_mesh(const Polygon& oriented, const PolygonFaces& extrusion,
                       bool complete_faces = false);

// The roof mesh united with the slab prism of `oriented` from BASE - 0.05 to BASE by the solid
// boolean; `natural_skeleton` builds the same solid directly and keeps this for a roof whose
// floor is not one clean sheet.
Solid natural_roof_on_slab_union(const Mesh& roof, const Polygon& oriented);

// A closed roof mesh (floor triangles at BASE facing down) on its slab in one mesh: the floor
// moves down to BASE - 0.05 and walls join it to the eaves. The same solid as the union with
// the slab prism, without the boolean; an empty mesh when the floor is not one clean sheet.
Mesh roof_on_slab(const Mesh& roof);

// The raw straight-skeleton extrusion of an oriented polygon: its exterior and holes as
// contours at z 0, every edge at unit speed.
PolygonFaces outline_extrusion(const Polygon& oriented);

// The triangles of polygon faces (no repair): each face's projection made valid and
// triangulated on its own corners, crossings of its projected edges added on the face's
// least-squares plane (RuntimeError "Cannot interpolate an intersection in a nonplanar native
// face" when the face is not planar within 1e-7 x max(1, its height range)), faces of projected
// area below 1e-12 skipped, floor triangles (z <= 1e-9) facing down and the others up, lifted
// by BASE, vertices merged at 8 decimals, repeated-vertex and repeated faces and unused vertices
// dropped. Vertex keys are coordinates on the 1e-12 grid.
Mesh native_face_triangles(const PolygonFaces& faces);

// Writes `mesh` as JSON {"vertices": [[x, y, z], ...], "faces": [[a, b, c], ...]} into a new
// file at `path`; never over an existing file or through a link. False when the file cannot be
// created or written (nothing is raised).
bool write_native_debug_dump(const std::string& path, const Mesh& mesh);

// ---------------------------------------------------------------------------------------------
// Fixed ridge-height roofs (every ridge at one peak height; the engine never selects them)

// The brill solids of the line groups and circle records, each stretched about BASE so that
// its highest ridge lies at BASE + `height`, united. Other record types add nothing; no record
// gives the empty solid. RuntimeError "Fixed-height primitive has no height to stretch: <group
// or record>" when a stretch factor is not finite and positive; the builders' errors pass.
Solid fixed_primitives(const std::vector<PrimitiveRecord>& records, double height);

// A least-cost triangulation of one skeleton face (n points in ring order, either turn, the
// first not repeated) with no triangle whose three corners are high: n - 2 triangles [i, m, k],
// i < m < k, inside the face grown by 1e-10 and of area at least 1e-14, cost the sum of
// (sum of squared sides) / area, ties to the smaller apex; in pre-order of the split tree.
// RuntimeError "Invalid skeleton face projection" for a face that is not a valid polygon of area
// at least 1e-14, "Fixed-height face needs an interior slope vertex" when no such
// triangulation exists.
std::vector<std::array<int, 3>> sloping_triangulation(const std::vector<Point2>& xy,
                                                      const std::vector<bool>& high);

// One face with corners on the eave (z 0) or at the peak (`height`) as a height-interpolated
// mesh: triangulated with no corner counted high, every interior peak-to-peak edge split at
// its midpoint, split triangles fanned round their centroid, new points at `height` x the
// share of the way from the eave edges to the ridge edges clamped to [1e-8, 0.99999999] (1e-8
// where both distances are 0). RuntimeError "Cannot interpolate a concave roof face without
// eave/ridge support" without an eave or a ridge edge; the triangulation's errors pass.
struct FaceMesh {
  std::vector<Vec3> vertices;  // the n corners first, unmoved
  std::vector<std::array<int, 3>> triangles;
};
FaceMesh concave_face(const std::vector<Point2>& xy, const std::vector<bool>& high, double height);

// A distance function to fixed line work: the least distance from a point to the members of
// `geometry` (or to `geometry` itself when it has no members), through an STR tree built once;
// +inf when it has no parts or is empty.
std::function<double(Point2)> indexed_distance(const Geometry& geometry);

// The distance from a point to the nearest ring of `poly` (exterior and holes), through an STR
// tree of the rings' segments built once; +inf for an empty outline.
std::function<double(Point2)> outline_distance(const Polygon& poly);

// The point registry, heights and keys of the ridge-graph roof, over its working values.
struct RidgeGraphPoints {
  double grid = 1e-5;                 // snapping grid
  double predicate_tolerance = 2e-5;  // 2 x grid
  Polygon poly;                       // outline, already on the grid
  double height = 0.0;                // peak height above BASE
  std::function<double(Point2)> ridge_distance;
  // Distance to the boundary of `poly`, indexed once on the first new point when not given.
  std::function<double(Point2)> boundary_distance;
  std::vector<Point2> xy;
  std::vector<double> heights;
  std::map<std::pair<double, double>, int> lookup;  // point key -> first id

  // Registers `p` snapped to the grid (halves to even) and returns its id; a point whose key
  // (coordinates at 10 decimals) is known returns that id. A new point's height: 0 within the
  // tolerance of the outline, `height` within it of a ridge, else `height` x d_b / (d_b + d_r).
  int add(Point2 p);
};

// The point key: both coordinates rounded to 10 decimals, halves to even (-0.0 as 0.0).
std::pair<double, double> point_key(Point2 p);

// Union-find root with path halving over `parent`.
int root(std::vector<int>& parent, int i);

// `height` x min(0.99999999, d_b / (d_b + d_r)) with d_b the distance to the outline boundary
// and d_r `ridge_distance`; 0 where both are 0.
double surface_height(Point2 point, const Polygon& poly, double height,
                      const std::function<double(Point2)>& ridge_distance);
// The same with the boundary distance given as a function.
double surface_height(Point2 point, const std::function<double(Point2)>& boundary_distance,
                      double height, const std::function<double(Point2)>& ridge_distance);

// The candidate (distance, projected point) of least distance, the first among equal ones;
// none for an empty list.
std::optional<std::pair<double, Point2>> nearest_candidate(
    const std::vector<std::pair<double, Point2>>& candidates);

// The parameter of `point` along `model` (the sort key of a line model's stations).
double path_order_key(const PathModel& model, Point2 point);

// The clipped pieces that are line strings longer than `grid`, in order.
std::vector<Geometry> retained_pieces(const std::vector<Geometry>& pieces, double grid);

// Whether `v` lies on some model's path: nearer to its projection than max(0.02 x half width,
// 3 x fit error); stops at the first model that passes.
bool third_vertex_on_path(const std::vector<PathModel>& models, Point2 v);

// A replacement for the ridge-graph roof's constrained triangulation, for tests: (planar graph
// with one height attribute per vertex, snapped outline, height, ridge line work, grid) ->
// the input vertices first and unchanged, then any it adds, one attribute (height above BASE)
// per vertex, and triangles.
using ConstraintTriangulator = std::function<PlanarTriangulation(const PlanarGraph&, const Polygon&,
                                                                 double, const Geometry&, double)>;

// The ridge-continuity operations and the graph roofs the fixed-height skeleton roofs call,
// as replaceable callables; a path that needs a missing one raises RuntimeError naming it.
struct RegularizedEvents {
  std::vector<Vec3> vertices;
  std::vector<ContinuitySite> sites;  // the continuity sites, stored and passed on
  EventCounts counts;                 // merged into the report
};
struct GraphRoof {
  Solid roof;
  Mesh mesh;
};
// (outline, height, raw roof graph, path models) -> the ridge-graph roof and its mesh.
using GraphRoofBuilder = std::function<GraphRoof(const Polygon&, double, const PolygonFaces&,
                                                 const std::vector<PathModel>&)>;

// The ridge-graph roof: a fixed-height roof over `poly` (canonical frame) whose ridges follow
// the path models where they explain the raw graph's raised edges, and those edges elsewhere.
// `graph` is a planar roof graph with eave vertices at z 0 and raised ones above 1e-09; the
// outline and the ridges are triangulated under constraints with heights (0 on the eaves,
// `height` on the ridges, distance-weighted between), repaired, refined and closed. Returns
// the closed solid and its mesh, from BASE - 0.05 up to BASE + `height`, with the ridge
// vertices at BASE + `height`. With `triangulator` the surface clean-up is skipped and two
// progress lines are printed. RuntimeErrors: "Snapped outline is not a single polygon",
// "Corrected ridge crosses a source opening", "Constraint triangulator returned an invalid
// triangulation", "Constrained triangulation boundary no longer matches the source",
// "Constrained ridge graph roof is not closed", "Constrained ridge graph roof has no vertex at
// the peak height"; the services' errors pass through. The arguments are not changed.
GraphRoof graph_roof(const Polygon& poly, double height, const PolygonFaces& graph,
                     const std::vector<PathModel>& models,
                     const ConstraintTriangulator& triangulator = {});

// `graph_roof` as the skeleton roofs' builder.
GraphRoofBuilder graph_roof_builder();
struct FixedRoofServices {
  std::function<PolygonFaces(const PolygonFaces&, const std::vector<PathModel>&, const Polygon&,
                             bool)>
      merge_continuation_junctions;
  std::function<RegularizedEvents(const PolygonFaces&, const std::vector<PathModel>&,
                                  const Polygon&, bool)>
      regularize_events;
  // (mesh, models, sites, peak z) -> the continuity check at the default height tolerance.
  std::function<ContinuityCheck(const Mesh&, const std::vector<PathModel>&,
                                const std::vector<ContinuitySite>&, double)>
      check_mesh;
  std::function<Solid(const Polygon&, double, const std::vector<PathModel>&, ContinuityReport*,
                      bool)>
      graph_dual_roof;
  GraphRoofBuilder graph_roof = graph_roof_builder();
};

struct FixedSkeletonOptions {
  std::vector<PathModel> models;
  ContinuityReport* continuity_report = nullptr;  // filled in place when given
  bool curve_only = false;
};

// The roof mesh of a collapsed (and repaired) extrusion at a fixed height: vertices above
// 1e-9 lifted to `height`, each face of more than three corners cut by
// `sloping_triangulation`, floor triangles facing down and the others up, lifted by BASE; no
// merging or clean-up. RuntimeError "Unexpected all-ridge skeleton face" for a triangle of
// three raised corners, "Concave fixed roof needs peak-ear graph cleanup" when a face with a
// raised corner cannot be cut; a face without one fails with the triangulation's own text.
Mesh fixed_face_mesh(PolygonFaces faces, double height);

// The fixed-height roof on the skeleton's own faces: every raised node lifted to `height`,
// each face triangulated without flat peak triangles, on the base slab. RuntimeErrors
// "Unexpected all-ridge skeleton face", "Concave fixed roof needs peak-ear graph cleanup" and
// those of the calls.
Solid fixed_skeleton_faces(const Polygon& poly, double height, const FixedRoofServices& services,
                           const FixedSkeletonOptions& options = {});

// The fixed-height skeleton roof: the dual-graph roof for more than 8 holes and more than 256
// vertices, else the face triangulation (not over 128 vertices nor with finite arc spans),
// falling back on any runtime error of it to the ridge-graph roof on the repaired skeleton.
Solid fixed_skeleton(const Polygon& poly, double height, const FixedRoofServices& services,
                     const FixedSkeletonOptions& options = {});

}  // namespace brilled
