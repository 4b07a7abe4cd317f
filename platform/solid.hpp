#pragma once
// Closed solids and their booleans: the engine's one door to the mesh-boolean library. A
// `Solid` is a cheap value (a shared pointer to const state); every operation returns a new
// solid. Booleans keep exact coordinates between consecutive operations; everything read out
// (arrays, volume, box, slices) is rounded to doubles.
//
// Failures of the library become `RuntimeError` with a whole sentence that names the operation;
// nothing here aborts the process.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/mesh.hpp"
#include "platform/rings.hpp"

namespace brilled {

// What the conversion of vertex and triangle arrays found; the names are the library's.
enum class SolidStatus {
  NoError,            // a closed, consistently wound, edge-manifold mesh (or no triangles)
  NonFiniteVertex,    // a coordinate is NaN or infinite
  NotManifold,        // an edge is not used exactly once in each direction
  VertexOutOfBounds,  // a triangle names a vertex that does not exist
};

// The status as text: its name ("NoError", "NotManifold", ...).
std::string_view to_string(SolidStatus status);

// Axis-aligned box; an empty solid has min = +inf and max = -inf.
struct Box3 {
  Vec3 min;
  Vec3 max;
};

// The checks a mesh must pass to bound a solid, as counts over its arrays.
struct SolidValidity {
  bool closed = true;              // every undirected edge is used by exactly two triangles
  bool consistently_wound = true;  // every directed edge is used by at most one triangle
  int bodies = 0;                  // edge-connected components of triangles
  int degenerate_faces = 0;        // triangles of zero area (in doubles) or with a repeated vertex
  bool ok() const { return closed && consistently_wound && degenerate_faces == 0; }
};

// How the booleans behind a solid were formed, counting those of its inputs.
struct BooleanPaths {
  std::size_t corefinements = 0;  // by exact corefinement (retries included)
  std::size_t retries = 0;        // by corefinement again, on inputs rebuilt from their doubles
  std::size_t fallbacks = 0;      // by our own selection of faces over a corefinement
};

// Validity of a triangle mesh, by its arrays alone (vertices are told apart by index).
SolidValidity solid_validity(const Mesh& mesh);

class Solid {
 public:
  struct State;

  // The empty solid.
  Solid();

  // The solid bounded by `mesh` (n x 3 vertices, m x 3 triangles, outward winding). Nothing is
  // welded. Triangles that name a vertex twice are dropped, and triangles of zero area in
  // doubles (collinear fillers at T-junctions, repeated points) are collapsed into their
  // neighbours, keeping the shape, so that only true crossings count as self-intersections.
  // A mesh that is not closed, consistently wound and edge-manifold, or has a non-finite
  // vertex or a bad index, gives an empty solid whose status says why. Triangles that share
  // only a vertex (index) are fine. No triangles: the empty solid, NoError.
  static Solid from_mesh(const Mesh& mesh);

  // Convex hull of points (model units). Fewer than four points off one plane: the empty
  // solid. A non-finite point raises RuntimeError.
  static Solid hull(std::span<const Vec3> points);

  // Prism of the region of `polygon` from z = z0 to z = z1, with every vertex at exactly z0 or
  // z1. Rings are oriented first (exterior counter-clockwise, holes clockwise) and the region is
  // where the winding number is positive, so hole windings do not matter and self-touching or
  // self-crossing rings still give a closed solid. z1 <= z0 or no area: the empty solid.
  static Solid extrude(const PolygonRings& polygon, double z0, double z1);
  // The same for several polygons at once (their union).
  static Solid extrude(const std::vector<PolygonRings>& polygons, double z0, double z1);

  // Union of any number of solids in one operation: a balanced pairwise tree over groups of
  // overlapping bounding boxes; solids whose boxes are apart are gathered. A pair whose union
  // would have a non-manifold edge waits for the solids that complete it; only what is left
  // at the end goes to the fallback. Empty list: empty.
  static Solid batch_union(std::span<const Solid> solids);
  // The same union of `base` with `parts` standing on its flat top face in the plane z =
  // floor_z (roofs on a plate's floor, their skirts reaching into it, or prisms standing on it).
  // A part whose box meets no face of the base but that top face, and which crosses the plane
  // only along its own section, joins without a boolean: the top face is triangulated afresh
  // round the sections and the part's faces under or on the plane go. The other parts are united with that as batch_union
  // does. The result is the one batch_union gives, apart from how flat faces are triangulated.
  static Solid union_on_floor(const Solid& base, std::span<const Solid> parts, double floor_z);

  // Booleans with another solid. Touching, coplanar and shared faces, edges and vertices are
  // handled; the result is closed and edge-manifold (non-manifold edges and vertices of the
  // exact result are split, so its bodies may touch). Exact corefinement does the work; where it
  // refuses inputs whose exact points are not doubles, it is tried once more on the inputs
  // rebuilt from their doubles; where it cannot represent the result (one that touches itself),
  // our own selection of the corefined faces does, in a child process. Every result, also of trims,
  // transforms and extrusions, is free of faces that are degenerate in doubles (they are
  // collapsed). An input that crosses itself, or a boolean that cannot be formed otherwise, raises
  // RuntimeError naming the operation.
  Solid union_with(const Solid& other) const;
  Solid difference(const Solid& other) const;
  Solid intersection(const Solid& other) const;

  // The part on the side the unit `normal` points to: points p with dot(normal, p) >= offset.
  // A plane within the solid's tolerance of vertices (along the unit normal) cuts exactly
  // through the nearest of them, so a cut a rounding error off a face leaves no sliver.
  Solid trim_by_plane(const Vec3& normal, double offset) const;

  // Cross-section at height z as polygons (exterior counter-clockwise, holes clockwise).
  // Material lying on the plane counts when it is above the plane (a downward face at z).
  // z snaps to a vertex height within the tolerance, as in trim_by_plane.
  std::vector<PolygonRings> slice(double z) const;

  // Shadow on the XY plane as polygons (exterior counter-clockwise, holes clockwise).
  std::vector<PolygonRings> project() const;

  // Mirror image in the plane through the origin with this normal (need not be unit); the
  // result keeps its outward winding. A zero normal gives the empty solid.
  Solid mirror(const Vec3& normal) const;

  // Moves every vertex by `warp`, called once with all vertex positions (in place); the
  // triangles stay. A warp that turns the solid inside out gets its winding flipped.
  Solid warp(const std::function<void(std::vector<Vec3>&)>& warp) const;

  // Removes vertices while no surface moves by more than `tolerance` (model units); edges
  // shorter than it collapse. The result is closed; its volume changes by at most about the
  // tolerance times the area.
  Solid simplify(double tolerance) const;

  // Affine maps: p -> matrix * p + column 3 (row-major 3 x 4). A map that mirrors keeps the
  // winding outward.
  Solid transform(const std::array<double, 12>& matrix) const;
  Solid translate(const Vec3& offset) const;
  Solid scale(const Vec3& factors) const;
  // Rotation about x, then y, then z, by angles in degrees; multiples of 90 are exact.
  Solid rotate(double x_degrees, double y_degrees = 0.0, double z_degrees = 0.0) const;

  // The tolerance: below it, features count as noise. Raising it simplifies the solid at the
  // new tolerance; lowering it only records it. The default is 1e-12 times the largest
  // absolute coordinate; booleans keep the largest tolerance of their inputs.
  Solid set_tolerance(double tolerance) const;
  double tolerance() const;

  // The solid as a new original: coplanar faces merged and the vertices between them removed
  // (simplification at the solid's tolerance).
  Solid as_original() const;

  SolidStatus status() const;
  bool is_empty() const;
  std::size_t num_triangles() const;
  std::size_t num_vertices() const;
  double volume() const;  // model units cubed, from the coordinates rounded to doubles
  Box3 bounding_box() const;
  // Booleans that needed the fallback (our own selection of faces) while this solid was built,
  // counting those of its inputs (a diagnostic for benchmarks).
  std::size_t fallback_count() const;
  // The same count for every path a boolean took (a diagnostic for tests and benchmarks).
  BooleanPaths boolean_paths() const;

  // Vertex and triangle arrays, coordinates rounded to doubles; outward winding.
  Mesh to_mesh() const;
  SolidValidity validity() const;

  const State& state() const { return *state_; }
  explicit Solid(std::shared_ptr<const State> state);

 private:
  std::shared_ptr<const State> state_;
};

Solid operator+(const Solid& a, const Solid& b);  // union
Solid operator-(const Solid& a, const Solid& b);  // difference
Solid operator^(const Solid& a, const Solid& b);  // intersection

// A closed, consistently wound mesh whose sheets touch (along edges used by four or more
// faces, or at vertices) with each sheet on copies of the vertices it shares there: faces round
// such an edge pair off in their order about it, so that touching bodies part. Faces that name
// a vertex twice go; the rest keep their order. The mesh itself when it has no such edge;
// nullopt when it is not closed or no pairing parts its sheets consistently. ValueError for a
// bad vertex index.
std::optional<Mesh> parted_sheets(const Mesh& mesh);

// The solid of a closed mesh, refusing any other: RuntimeError "Manifold conversion: <status>".
Solid solid_from_mesh(const Mesh& mesh);

}  // namespace brilled

namespace brilled {

// Whether the surface of `mesh` crosses itself: two of its triangles meet somewhere other than
// in an edge or a vertex they share by index (exact predicates on the double coordinates).
// Triangles of zero area and triangles that name a vertex twice are left out of the test. A
// triangle that cannot join its neighbours (at a non-manifold edge or vertex) stands on copies
// of its vertices, so that its contact with them there counts as a crossing. ValueError for a
// bad vertex index.
bool self_intersects(const Mesh& mesh);

}  // namespace brilled
