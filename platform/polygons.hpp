#pragma once
// Planar geometry: polygons with holes, line strings, points and collections of them, with
// the overlays, buffers, precision snapping, predicates and distances the roof builders need.
// A `Geometry` is a cheap immutable value (copying shares the stored shape); every operation
// is a free function that returns a new value. Coordinates are model units in XY.
//
// Errors: invalid arguments raise `ValueError`; any failure of the polygon library (a
// topology exception in an overlay, an unbuildable result) raises `RuntimeError` whose text
// names the operation, so that callers that fall back on runtime errors go on to their next
// strategy. No function keeps state between calls.
//
// Threads: a value (and a prepared geometry or tree) is used by one thread at a time, as the
// library writes into geometries on some reads; `copy` gives another thread one of its own.
// Values made on different threads never share anything the library counts or caches.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rings.hpp"

namespace brilled {

// The kinds of planar geometry; `to_string` gives the library's own type name ("Polygon",
// "MultiPolygon", ...), the one that callers compare against.
enum class GeometryType {
  Point,
  LineString,
  LinearRing,
  Polygon,
  MultiPoint,
  MultiLineString,
  MultiPolygon,
  GeometryCollection,
};
std::string_view to_string(GeometryType type);

// Opaque stored shape; only the polygon facade knows what it is.
struct GeometryNode;

// An immutable planar geometry. The default value is an empty geometry collection.
class Geometry {
 public:
  Geometry();
  GeometryType type() const;
  bool is_empty() const;
  // Number of direct members of a multi-geometry or collection; 1 for a single geometry.
  std::size_t size() const;
  // Direct member i (< size()); a single geometry is its own member 0. Shares storage.
  Geometry member(std::size_t i) const;
  // True when both values share one stored shape (a copy, or a part handed back whole).
  bool same_as(const Geometry& other) const { return node_ == other.node_; }

  // For the facade's own implementation.
  explicit Geometry(std::shared_ptr<const GeometryNode> node) : node_(std::move(node)) {}
  const GeometryNode* node() const { return node_.get(); }
  const std::shared_ptr<const GeometryNode>& owner() const { return node_; }
  // A shape stored inside this one (a member, a ring), sharing this value's ownership.
  Geometry inner(const GeometryNode* part) const;

 private:
  std::shared_ptr<const GeometryNode> node_;
};

// Areal geometry: a polygon with holes or a set of them (multipolygon, collection).
using Polygon = Geometry;

struct Bounds {
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
};

// ---------------------------------------------------------------------------------------------
// Construction. Rings may be given open (as `Ring` says) or closed (first point repeated);
// they are closed here. A ring needs at least 3 points besides a closing repeat (ValueError
// otherwise), and every coordinate must be finite (ValueError).

Geometry polygon(const PolygonRings& rings);
Geometry polygon(const Ring& exterior, const std::vector<Ring>& holes = {});
// A polygon's holes replaced: the shell of `shell` (a polygon or linear ring) with the given
// rings (polygons or linear rings, their exterior taken) as holes.
Geometry polygon(const Geometry& shell, const std::vector<Geometry>& holes);
Geometry multi_polygon(const std::vector<PolygonRings>& polygons);
// The polygons of the given geometries (as `polygon_parts` lists them, empty ones dropped)
// gathered into one multipolygon.
Geometry multi_polygon(const std::vector<Geometry>& polygons);
Geometry empty_polygon();
Geometry point(Point2 p);
Geometry multi_point(const std::vector<Point2>& points);
// A line string through at least 2 points (ValueError otherwise).
Geometry line_string(const std::vector<Point2>& points);
Geometry linear_ring(const Ring& ring);
Geometry multi_line_string(const std::vector<std::vector<Point2>>& lines);
// A collection of copies of the given members, in order.
Geometry collection(const std::vector<Geometry>& members);
Geometry empty_collection();
// Well-known text in and out (tests, dumps). Bad text raises ValueError.
Geometry from_wkt(std::string_view text);
std::string wkt(const Geometry& g);

// ---------------------------------------------------------------------------------------------
// Back to plain values.

// The rings of one polygon: exterior and holes without their closing points, as stored (not
// oriented). ValueError when `g` is not a polygon; an empty polygon gives empty rings.
PolygonRings polygon_rings(const Geometry& g);
// The rings of every polygon of `g`, in `polygon_parts` order.
std::vector<PolygonRings> polygons_rings(const Geometry& g);
// Every coordinate of `g` in storage order, ring closing points included.
std::vector<Point2> coordinates(const Geometry& g);
// The position of a point geometry (ValueError when `g` is not a non-empty point).
Point2 point_xy(const Geometry& g);
// Exterior ring of a polygon as a linear ring; its holes in order (ValueError otherwise).
Geometry exterior_ring(const Geometry& polygon);
std::vector<Geometry> interior_rings(const Geometry& polygon);

// The polygons of any geometry: a polygon gives itself (also when empty), a multipolygon its
// members in order, a collection the polygons of its members depth first; points and lines
// give nothing. Never fails.
std::vector<Geometry> polygon_parts(const Geometry& g);
// The line strings of any geometry: empty geometry gives nothing, a line string gives itself,
// a collection the line strings of its members depth first; points, rings and polygons give
// nothing. Never fails.
std::vector<Geometry> linear_parts(const Geometry& g);
// Direct members of a multi-geometry or collection in order; a single geometry gives itself.
std::vector<Geometry> members(const Geometry& g);

// ---------------------------------------------------------------------------------------------
// Measures and derived shapes.

double area(const Geometry& g);
double length(const Geometry& g);  // perimeter of areal geometry, all rings
// Bounding box; ValueError for empty geometry.
Bounds bounds(const Geometry& g);
Geometry centroid(const Geometry& g);
// A point guaranteed to lie in the interior of areal geometry (on a line for linear geometry).
Geometry representative_point(const Geometry& g);
Geometry boundary(const Geometry& g);
Geometry envelope(const Geometry& g);
Geometry convex_hull(const Geometry& g);
Geometry minimum_rotated_rectangle(const Geometry& g);
bool is_valid(const Geometry& g);
// The library's explanation of why `g` is invalid ("Valid Geometry" when it is valid).
std::string is_valid_reason(const Geometry& g);
bool is_simple(const Geometry& g);
// Whether a ring (a linear ring, a closed line string, or a polygon's exterior) runs
// counter-clockwise; false for a ring of zero area. ValueError for other geometry.
bool is_ccw(const Geometry& g);
// Topological equality (same point set).
bool equals(const Geometry& a, const Geometry& b);
// Same structure and vertices within `tolerance` per coordinate.
bool equals_exact(const Geometry& a, const Geometry& b, double tolerance = 0.0);

// ---------------------------------------------------------------------------------------------
// Predicates, all with the library's semantics: `contains(a, b)` needs b's interior to meet
// a's interior, so a point on a's boundary is not contained; `covers` counts the boundary.

bool contains(const Geometry& a, const Geometry& b);
bool within(const Geometry& a, const Geometry& b);
bool covers(const Geometry& a, const Geometry& b);
bool covered_by(const Geometry& a, const Geometry& b);
bool intersects(const Geometry& a, const Geometry& b);
bool touches(const Geometry& a, const Geometry& b);
bool crosses(const Geometry& a, const Geometry& b);
bool overlaps(const Geometry& a, const Geometry& b);
bool disjoint(const Geometry& a, const Geometry& b);

// Euclidean distance between the two point sets (0 when they meet); +infinity when either
// is empty (there is no nearest pair).
double distance(const Geometry& a, const Geometry& b);
// Discrete Hausdorff distance over the vertices of both geometries, without densifying;
// +infinity when either is empty.
double hausdorff_distance(const Geometry& a, const Geometry& b);

// ---------------------------------------------------------------------------------------------
// Overlays. Floating precision unless an operand carries a fixed grid from `set_precision`.

Geometry unite(const Geometry& a, const Geometry& b);
// Union of every geometry in the list in one operation; an empty list gives an empty
// collection.
Geometry unary_union(const std::vector<Geometry>& geometries);
// Union of the members of one geometry (dissolves overlaps, nodes line work).
Geometry unary_union(const Geometry& g);
// The same union on a grid of `grid_size`: every coordinate snapped to a multiple of it and
// the line work noded there, so crossings and touches land on grid points too. `grid_size` 0
// is the floating union above; ValueError for a negative or non-finite size.
Geometry unary_union(const Geometry& g, double grid_size);
Geometry difference(const Geometry& a, const Geometry& b);
Geometry intersection(const Geometry& a, const Geometry& b);
Geometry symmetric_difference(const Geometry& a, const Geometry& b);

// ---------------------------------------------------------------------------------------------
// Buffers. Positive distances grow, negative ones shrink areal geometry.

enum class JoinStyle { Round, Mitre, Bevel };
enum class CapStyle { Round, Flat, Square };

struct BufferOptions {
  JoinStyle join = JoinStyle::Round;
  CapStyle cap = CapStyle::Round;
  // Segments per quarter circle of round joins and caps (the library's own default is 8).
  int quadrant_segments = 16;
  // A mitre longer than this many times the distance from its corner is bevelled.
  double mitre_limit = 5.0;
  // Lines buffered on their left side only (right for a negative distance).
  bool single_sided = false;
};

Geometry buffer(const Geometry& g, double distance, const BufferOptions& options = {});
// The common mitre-joined buffer: mitre joins with the given limit, everything else at the
// defaults above (round caps on open lines, 16 segments per quarter circle).
Geometry mitre_buffer(const Geometry& g, double distance, double mitre_limit = 5.0);

// ---------------------------------------------------------------------------------------------
// Simplification, precision and repair.

// Douglas-Peucker simplification; may change topology (rings may collapse or cross).
Geometry simplify(const Geometry& g, double tolerance);
// Simplification that keeps rings simple and holes inside their shells.
Geometry topology_preserving_simplify(const Geometry& g, double tolerance);

enum class PrecisionMode {
  ValidOutput,    // snap, keep the result valid, drop collapsed parts (the library's default)
  PointwiseOnly,  // snap each coordinate, no repair
  KeepCollapsed,  // as ValidOutput, but collapsed parts stay as lines or points
};
// Every coordinate rounded to a grid of `grid_size` (> 0) and the grid attached to the
// result, so that later overlays on it snap too. `grid_size` 0 attaches floating precision
// again without moving any coordinate. ValueError for a negative size.
Geometry set_precision(const Geometry& g, double grid_size,
                       PrecisionMode mode = PrecisionMode::ValidOutput);
// The grid size attached to `g` (0 for floating precision).
double precision(const Geometry& g);
// A valid geometry with the same point set where possible (self-crossing rings split into
// valid parts, collapsed parts kept as lines or points).
Geometry make_valid(const Geometry& g);
// Every polygon with its exterior counter-clockwise and its holes clockwise; rings already
// wound so are kept as they are; other members unchanged.
Geometry orient(const Geometry& g);
// A copy that shares no storage with `g` (same structure and coordinates, and the same grid
// when `g` has one), for handing one geometry to another thread while `g` stays in use.
Geometry copy(const Geometry& g);

// ---------------------------------------------------------------------------------------------
// Interior points and triangulation.

struct InscribedCircle {
  Point2 centre;
  double radius = 0.0;
};
// The largest circle inside areal geometry, its centre found to within `tolerance` (> 0).
InscribedCircle maximum_inscribed_circle(const Geometry& g, double tolerance);
// The pole of inaccessibility: the centre of `maximum_inscribed_circle`.
Point2 polylabel(const Geometry& g, double tolerance);

using Triangle2 = std::array<Point2, 3>;
// The constrained Delaunay triangulation of areal geometry: triangles covering its polygons,
// holes left out, corners at the polygon's vertices only; each triangle's corners in the
// order of its ring (GEOS 3.11 winds them clockwise), triangles in the library's order.
// Invalid polygons may fail with a runtime error.
std::vector<Triangle2> constrained_delaunay_triangles(const Geometry& g);

// ---------------------------------------------------------------------------------------------
// Lines.

// Points inserted so that no segment is longer than `max_segment_length` (> 0).
Geometry densify(const Geometry& g, double max_segment_length);
// Line work merged into the longest possible line strings.
Geometry line_merge(const Geometry& g);
// The point at `fraction` (0 to 1) of a line's length.
Point2 interpolate_normalized(const Geometry& line, double fraction);
// The point at `distance` along a line from its start (clamped to the line's ends).
Point2 interpolate(const Geometry& line, double distance);
// The distance along a line of the line's point nearest to `p`.
double line_locate_point(const Geometry& line, Point2 p);
// The point of a line nearest to `p`: `interpolate(line, line_locate_point(line, p))`.
Point2 nearest_point_on_line(const Geometry& line, Point2 p);

// ---------------------------------------------------------------------------------------------
// Affine maps: x' = a x + b y + x_offset, y' = d x + e y + y_offset.

struct Affine2 {
  double a = 1.0;
  double b = 0.0;
  double d = 0.0;
  double e = 1.0;
  double x_offset = 0.0;
  double y_offset = 0.0;
};

Geometry affine_transform(const Geometry& g, const Affine2& m);
Geometry translate(const Geometry& g, double dx, double dy);
Geometry scale(const Geometry& g, double sx, double sy, Point2 origin = {});
// Counter-clockwise rotation by `degrees` about `origin`.
Geometry rotate(const Geometry& g, double degrees, Point2 origin = {});

// ---------------------------------------------------------------------------------------------
// Prepared geometry: one geometry set up for many predicate tests against it.

class PreparedGeometry {
 public:
  explicit PreparedGeometry(Geometry g);
  const Geometry& geometry() const { return geometry_; }
  bool contains(const Geometry& other) const;
  bool contains_properly(const Geometry& other) const;
  bool covers(const Geometry& other) const;
  bool intersects(const Geometry& other) const;
  // Point tests in bulk: `contains` is true only for points in the interior, `covers` also
  // for points on the boundary.
  std::vector<bool> contains(const std::vector<Point2>& points) const;
  std::vector<bool> covers(const std::vector<Point2>& points) const;

 private:
  struct State;
  Geometry geometry_;
  std::shared_ptr<const State> state_;
};

// ---------------------------------------------------------------------------------------------
// STR tree over a fixed list of geometries. Queries first select the items whose bounding
// boxes meet the query's, then test the exact predicate; indices come back ascending.

enum class TreePredicate {
  Intersects,  // the query geometry and the item share a point
  Within,      // the query geometry lies within the item (interior, boundary excluded)
  Contains,    // the query geometry contains the item
  Covers,      // the query geometry covers the item
  CoveredBy,   // the query geometry is covered by the item
  Touches,
  Overlaps,
  Crosses,
  ContainsProperly,
};

struct TreeHit {
  std::size_t query = 0;  // index into the queried points
  std::size_t item = 0;   // index into the tree's geometries
  friend bool operator==(const TreeHit&, const TreeHit&) = default;
};

struct TreeNearest {
  std::size_t item = 0;   // index into the tree's geometries
  double distance = 0.0;  // from the query point to that item (0 inside or on it)
  friend bool operator==(const TreeNearest&, const TreeNearest&) = default;
};

class GeometryTree {
 public:
  explicit GeometryTree(std::vector<Geometry> items);
  std::size_t size() const;
  const Geometry& item(std::size_t i) const;
  // Indices of the items for which predicate(query, item) holds, ascending.
  std::vector<std::size_t> query(const Geometry& query, TreePredicate predicate) const;
  // Every (point, item) pair for which predicate(point, item) holds, by point then item.
  std::vector<TreeHit> query(const std::vector<Point2>& points, TreePredicate predicate) const;
  // Per point, the item nearest to it no farther than `max_distance` (inclusive) and its
  // exact distance; of equally near items the lowest index. Absent when no item is that near.
  std::vector<std::optional<TreeNearest>> nearest(const std::vector<Point2>& points,
                                                  double max_distance) const;
  // The item nearest to `g` (any of equally near ones); absent for an empty tree.
  std::optional<std::size_t> nearest(const Geometry& g) const;
  // Least distance from `g` to any item; +infinity for an empty tree.
  double nearest_distance(const Geometry& g) const;

  // For the facade's implementation.
  struct State;

 private:
  std::shared_ptr<const State> state_;
};

}  // namespace brilled
