// The polygon facade over the GEOS C API (reentrant form). GEOS handles never leave this file:
// a `Geometry` holds an opaque node that is the GEOS geometry itself, owned through a
// shared_ptr whose deleter keeps the creating context alive.

#include "platform/polygons.hpp"

#include <geos_c.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <utility>

#include "platform/errors.hpp"
#include "platform/interrupt.hpp"

namespace brilled {
namespace {

// ---------------------------------------------------------------------------------------------
// Context and error capture

// GEOS asks at its own checks in long overlays, unions and buffers whether to stop; once the
// user has asked the process to stop, the call ends there and the facade raises Interrupted.
void request_stop_when_interrupted() {
  // This only raises a flag. The library notices it at its next check and gives up, the running
  // call returns null, and `wrap` passes that on to `fail`, which finds `interrupted()` true and
  // throws Interrupted.
  if (interrupted()) GEOS_interruptRequest();
}

// One GEOS context per thread. GEOS reports failures through the message handler and a
// null/2/0 return; the handler only records the text, the facade raises afterwards.
struct Context {
  GEOSContextHandle_t handle = nullptr;
  // Text of the latest error on this thread. Successful calls do not reset it, so whoever handles
  // a failure must take the text and clear it, or a later failure that reports no text would show
  // this one.
  std::string message;

  Context() {
    // The interrupt callback belongs to the whole process while contexts come one per thread,
    // hence the once_flag: the first context registers it and later ones skip the step.
    static std::once_flag registered;
    std::call_once(registered,
                   [] { GEOS_interruptRegisterCallback(&request_stop_when_interrupted); });
    handle = GEOS_init_r();
    // Throwing here means the destructor does not run, so GEOS_finish_r is not called on a null
    // handle.
    if (handle == nullptr) throw RuntimeError("The polygon library could not be started.");
    // The handlers keep `this` as their data pointer, so a Context must stay at one address for
    // its whole life. `context_ptr` makes it in place with make_shared and the copy operations are
    // deleted; a copy would also finish the same handle twice.
    GEOSContext_setErrorMessageHandler_r(handle, &on_error, this);
    GEOSContext_setNoticeMessageHandler_r(handle, &on_notice, this);
  }
  ~Context() { GEOS_finish_r(handle); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  static void on_error(const char* text, void* data) {
    try {
      static_cast<Context*>(data)->message = text != nullptr ? text : "";
    } catch (...) {
      // Called from inside GEOS: nothing may escape.
    }
  }
  // Notices (for example validity remarks) are not failures; they are dropped.
  static void on_notice(const char*, void*) {}
};

// The thread holds one reference and each stored shape another, through its NodeOwner. When a
// thread ends, its context therefore stays alive until the last shape made on it is gone, and
// shapes can be handed to other threads.
const std::shared_ptr<Context>& context_ptr() {
  thread_local const std::shared_ptr<Context> context = std::make_shared<Context>();
  return context;
}

// The handle of the calling thread, which need not be the one a shape was made with. Queries and
// new results use this handle, so errors land in the caller's own message; destroying a stored
// shape uses the creator's handle instead, see NodeOwner.
GEOSContextHandle_t h() {
  return context_ptr()->handle;
}

// The sentence of a failed library call: "<operation> failed: <library text>."
[[noreturn]] void fail(std::string_view operation) {
  // A moved-from string has an unspecified value, so it is cleared explicitly. Taking the text
  // before the interrupt test means that an interrupted call leaves nothing behind for the next
  // failure either.
  std::string text = std::move(context_ptr()->message);
  context_ptr()->message.clear();
  // This test comes before the sentence is built: a call that was stopped on request also returns
  // null with a text, and would otherwise surface as an ordinary RuntimeError.
  if (interrupted()) throw Interrupted();
  // One line: library texts may carry line breaks and trailing blanks.
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  std::string sentence(operation);
  if (text.empty()) {
    sentence += " failed in the polygon library.";
  } else {
    // For example "Ring edge missing.\n" under the operation "Polygon union" first becomes "Ring
    // edge missing. ", loses its trailing blank and full stop, and ends as "Polygon union failed:
    // Ring edge missing."
    sentence += " failed: " + text + ".";
  }
  throw RuntimeError(sentence);
}

// What owns a stored shape: the context it was made in, which destroys it.
struct NodeOwner {
  std::shared_ptr<Context> context;
  // Under the thread sanitizer every use of the shape writes here, so that two threads that use
  // one shape without ordering are reported: the library is not instrumented, and it writes into
  // a geometry on some reads (a bounding box is made on first use and kept).
  mutable unsigned char reads = 0;
  // Runs on whichever thread drops the last reference. The shape is destroyed first; the deleter,
  // and with it the reference to the context, goes afterwards, so the handle is still valid here
  // even if this was the last thing keeping the context alive.
  void operator()(const GeometryNode* node) const {
    GEOSGeom_destroy_r(context->handle,
                       const_cast<GEOSGeometry*>(reinterpret_cast<const GEOSGeometry*>(node)));
  }
};

// A borrowed pointer, valid while `g` or another value sharing its owner lives. Members and rings
// are found too: they share the control block of the shape they lie in, so get_deleter returns the
// NodeOwner of that outer shape and the use is counted there.
const GEOSGeometry* raw(const Geometry& g) {
#if defined(__SANITIZE_THREAD__)
  if (const NodeOwner* owner = std::get_deleter<NodeOwner>(g.owner())) ++owner->reads;
#endif
  return reinterpret_cast<const GEOSGeometry*>(g.node());
}

// Takes ownership of a GEOS result; a null result is a failure of `operation`.
Geometry wrap(GEOSGeometry* g, std::string_view operation) {
  // The null test must come first, since a null node must not get an owner. From the next
  // statement on the shape belongs to the shared_ptr, which by the standard also runs the deleter
  // if its own bookkeeping cannot be allocated.
  if (g == nullptr) fail(operation);
  return Geometry(std::shared_ptr<const GeometryNode>(reinterpret_cast<const GeometryNode*>(g),
                                                      NodeOwner{context_ptr()}));
}

// Returns a raw shape that the caller must hand on. Collections take over the parts they are
// given, while a stored `Geometry` belongs to its shared_ptr, so it has to be cloned before it can
// become a part.
GEOSGeometry* clone(const Geometry& g) {
  GEOSGeometry* copy = GEOSGeom_clone_r(h(), raw(g));
  if (copy == nullptr) fail("Geometry copy");
  return copy;
}

// Library predicates answer 0 for no, 1 for yes and 2 for an error. Reading the char as a bool
// would turn the error into a yes, so 2 is sorted out first.
bool predicate_result(char value, std::string_view operation) {
  if (value == 2) fail(operation);
  return value == 1;
}

// Runs a GEOS measure that reports success as an int and writes its value through a pointer.
template <typename Call>
double measured(std::string_view operation, Call call) {
  double value = 0.0;
  // Here 0 means failure, unlike in `predicate_result`, where it is a plain "no". Do not exchange
  // the two helpers.
  if (call(&value) == 0) fail(operation);
  return value;
}

// Library geometries built but not yet handed to the call that takes them over: destroyed if
// construction stops early (a bad ring further on, a library failure).
class Owned {
 public:
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  // Destroys what has not been released. After `release` the list is empty, so nothing is
  // destroyed twice once a library call has taken the parts over.
  ~Owned() {
    for (GEOSGeometry* g : parts_) GEOSGeom_destroy_r(h(), g);
  }
  void reserve(std::size_t n) { parts_.reserve(n); }
  void push_back(GEOSGeometry* g) { parts_.push_back(g); }
  std::size_t size() const { return parts_.size(); }
  // From this call on the caller answers for the pointers. The callers below pass them straight to
  // a constructor that takes ownership, with nothing in between that could throw.
  std::vector<GEOSGeometry*> release() { return std::exchange(parts_, {}); }

 private:
  std::vector<GEOSGeometry*> parts_;
};

// ---------------------------------------------------------------------------------------------
// Coordinates in and out

void require_finite(Point2 p, std::string_view what) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
    throw ValueError(std::string(what) + " has a coordinate that is not a finite number.");
  }
}

// Builds a sequence of x, y pairs from the points. With `close` the first point is appended
// without a look at whether the list is closed already, so callers pass an open ring: 3 points
// give 8 numbers and a sequence of 4 positions. The two zeros say that there are no Z and M
// values. The ring and line constructors take the returned sequence over.
GEOSCoordSequence* sequence(const std::vector<Point2>& points, bool close) {
  std::vector<double> xy;
  xy.reserve(2 * points.size() + 2);
  for (const Point2& p : points) {
    xy.push_back(p.x);
    xy.push_back(p.y);
  }
  if (close && !points.empty()) {
    xy.push_back(points.front().x);
    xy.push_back(points.front().y);
  }
  GEOSCoordSequence* s = GEOSCoordSeq_copyFromBuffer_r(h(), xy.data(), xy.size() / 2, 0, 0);
  if (s == nullptr) fail("Coordinate sequence construction");
  return s;
}

std::vector<Point2> points_of(const GEOSCoordSequence* s) {
  unsigned int n = 0;
  if (GEOSCoordSeq_getSize_r(h(), s, &n) == 0) fail("Coordinate read");
  std::vector<double> xy(2 * static_cast<std::size_t>(n));
  // The copy is skipped for an empty sequence, where the buffer has no elements and its data
  // pointer may be null.
  if (n > 0 && GEOSCoordSeq_copyToBuffer_r(h(), s, xy.data(), 0, 0) == 0) fail("Coordinate read");
  std::vector<Point2> points(n);
  for (unsigned int i = 0; i < n; ++i) points[i] = {xy[2 * i], xy[2 * i + 1]};
  return points;
}

// Reads the points of a point, line or ring, a ring's closing repeat included. The sequence
// belongs to the geometry and must not be destroyed here. Polygons and collections have no
// sequence of their own; go through their rings or members, as `append_coordinates` does.
std::vector<Point2> points_of(const GEOSGeometry* line) {
  const GEOSCoordSequence* s = GEOSGeom_getCoordSeq_r(h(), line);
  if (s == nullptr) fail("Coordinate read");
  return points_of(s);
}

// A ring's positions without its closing repeat, checked.
std::vector<Point2> open_ring(const Ring& ring) {
  std::vector<Point2> points = ring;
  // At most one closing repeat is removed: A, B, C, A and A, B, C both become A, B, C. The count
  // is tested after this, so A, B, A is refused as a ring of 2 points.
  if (points.size() >= 2 && points.front() == points.back()) points.pop_back();
  for (const Point2& p : points) require_finite(p, "A polygon ring");
  if (points.size() < 3) {
    throw ValueError("A polygon ring needs at least 3 points, got " +
                     std::to_string(points.size()) + ".");
  }
  return points;
}

// Accepts open and closed input alike: `open_ring` strips the closing point and `sequence` puts it
// back, because the library demands a ring whose first and last positions are equal.
GEOSGeometry* ring_geometry(const Ring& ring) {
  GEOSGeometry* g = GEOSGeom_createLinearRing_r(h(), sequence(open_ring(ring), true));
  if (g == nullptr) fail("Linear ring construction");
  return g;
}

GEOSGeometry* ring_from_sequence(const GEOSCoordSequence* s) {
  // The ring constructor consumes its sequence, but this one still belongs to an existing
  // geometry. Passing it without a copy would leave two owners.
  GEOSCoordSequence* copy = GEOSCoordSeq_clone_r(h(), s);
  if (copy == nullptr) fail("Coordinate copy");
  GEOSGeometry* g = GEOSGeom_createLinearRing_r(h(), copy);
  if (g == nullptr) fail("Linear ring construction");
  return g;
}

// A polygon from its rings, the shell first; the polygon takes the rings over.
GEOSGeometry* polygon_geometry(Owned& rings) {
  // Needs at least one ring, since all[0] is read without a test. Three rings give the shell
  // all[0] and 2 holes from all.data() + 1; a lone shell gives a hole count of 0. The rings are
  // released first because the library owns them once the call is made.
  std::vector<GEOSGeometry*> all = rings.release();
  GEOSGeometry* g = GEOSGeom_createPolygon_r(h(), all[0], all.data() + 1,
                                             static_cast<unsigned int>(all.size() - 1));
  if (g == nullptr) fail("Polygon construction");
  return g;
}

GEOSGeometry* polygon_geometry(const PolygonRings& rings) {
  // No rings at all mean an empty polygon, which is also what `polygon_rings` returns for one, so
  // empty polygons survive the round trip. Holes without a shell are an error.
  if (rings.exterior.empty()) {
    if (!rings.holes.empty()) throw ValueError("A polygon with holes needs an exterior ring.");
    GEOSGeometry* g = GEOSGeom_createEmptyPolygon_r(h());
    if (g == nullptr) fail("Polygon construction");
    return g;
  }
  // If a later hole is refused by `open_ring`, the rings built so far are destroyed with `parts`
  // while the exception passes.
  Owned parts;
  parts.reserve(rings.holes.size() + 1);
  parts.push_back(ring_geometry(rings.exterior));
  for (const Ring& hole : rings.holes) parts.push_back(ring_geometry(hole));
  return polygon_geometry(parts);
}

// A collection of the given type; it takes the parts over.
Geometry collection_of(int type, Owned& parts, std::string_view operation) {
  // Works for any number of parts; with none the result is an empty collection of the requested
  // type, not a generic one.
  std::vector<GEOSGeometry*> all = parts.release();
  return wrap(
      GEOSGeom_createCollection_r(h(), type, all.data(), static_cast<unsigned int>(all.size())),
      operation);
}

// GEOS counts the geometries made on each factory without a lock, and deletes a factory of its
// own (every result of setting a precision has one, and whatever is made from such a result
// shares it) when that count falls to zero: two threads that copy or drop geometries of one such
// factory at once can lose counts and free it under geometries still in use. The context's own
// factory is shared by every context and never deleted, so geometries made on it are free of
// this. The same geometry rebuilt on that factory, coordinates copied as they are.
GEOSGeometry* on_shared_factory(const GEOSGeometry* g) {
  // Recursive: polygons are rebuilt ring by ring and collections member by member, so no piece of
  // the result stays on the source's factory. The result is a raw shape that the caller owns; `g`
  // itself is left alone.
  const int type = GEOSGeomTypeId_r(h(), g);
  const bool empty = GEOSisEmpty_r(h(), g) == 1;
  // Clones the coordinate sequence alone. A sequence does not hang on a factory, so the geometry
  // built from it belongs to the factory of the handle passed to the constructor.
  const auto coordinates = [&](const GEOSGeometry* line) {
    GEOSCoordSequence* copy = GEOSCoordSeq_clone_r(h(), GEOSGeom_getCoordSeq_r(h(), line));
    if (copy == nullptr) fail("Coordinate copy");
    return copy;
  };
  GEOSGeometry* out = nullptr;
  switch (type) {
    case GEOS_POINT:
      out = empty ? GEOSGeom_createEmptyPoint_r(h()) : GEOSGeom_createPoint_r(h(), coordinates(g));
      break;
    case GEOS_LINESTRING:
      out = empty ? GEOSGeom_createEmptyLineString_r(h())
                  : GEOSGeom_createLineString_r(h(), coordinates(g));
      break;
    case GEOS_LINEARRING:
      out = GEOSGeom_createLinearRing_r(h(), coordinates(g));
      break;
    case GEOS_POLYGON: {
      // An empty polygon has no usable shell to copy, hence the separate branch.
      if (empty) {
        out = GEOSGeom_createEmptyPolygon_r(h());
        break;
      }
      Owned rings;
      rings.push_back(on_shared_factory(GEOSGetExteriorRing_r(h(), g)));
      const int holes = GEOSGetNumInteriorRings_r(h(), g);
      for (int i = 0; i < holes; ++i)
        rings.push_back(on_shared_factory(GEOSGetInteriorRingN_r(h(), g, i)));
      // Returns at once because `polygon_geometry` has already dealt with a null result; the test
      // at the end serves the other cases.
      return polygon_geometry(rings);
    }
    default: {
      // The multi types and plain collections. The type id is passed on, so an empty multipolygon
      // stays a multipolygon and nested collections keep their nesting.
      const int n = GEOSGetNumGeometries_r(h(), g);
      if (n == 0) {
        out = GEOSGeom_createEmptyCollection_r(h(), type);
        break;
      }
      Owned parts;
      for (int i = 0; i < n; ++i) parts.push_back(on_shared_factory(GEOSGetGeometryN_r(h(), g, i)));
      std::vector<GEOSGeometry*> all = parts.release();
      // The collection takes its parts over, also when it fails.
      out = GEOSGeom_createCollection_r(h(), type, all.data(), static_cast<unsigned int>(n));
    }
  }
  if (out == nullptr) fail("Geometry copy");
  return out;
}

// Signed area of a closed coordinate list (closing point included): positive when
// counter-clockwise.
double signed_area(const std::vector<Point2>& closed) {
  double twice = 0.0;
  // The condition is written as i + 1 < size() because size() - 1 would wrap around to a huge
  // number for an empty list. For the square (0,0), (1,0), (1,1), (0,1), (0,0) the terms are 0, 1,
  // 1, 0, so `twice` is 2 and the area 1; the reversed list gives -1.
  for (std::size_t i = 0; i + 1 < closed.size(); ++i) {
    twice += closed[i].x * closed[i + 1].y - closed[i + 1].x * closed[i].y;
  }
  return twice / 2.0;
}

// Appends to `out` depth first: a polygon's shell, then its holes, and a collection's members in
// order. Closing points of rings are kept, and empty parts add nothing.
void append_coordinates(const GEOSGeometry* g, std::vector<Point2>& out) {
  switch (GEOSGeomTypeId_r(h(), g)) {
    case GEOS_POINT:
    case GEOS_LINESTRING:
    case GEOS_LINEARRING: {
      if (GEOSisEmpty_r(h(), g) == 1) return;
      std::vector<Point2> points = points_of(g);
      out.insert(out.end(), points.begin(), points.end());
      return;
    }
    case GEOS_POLYGON: {
      if (GEOSisEmpty_r(h(), g) == 1) return;
      append_coordinates(GEOSGetExteriorRing_r(h(), g), out);
      int holes = GEOSGetNumInteriorRings_r(h(), g);
      for (int i = 0; i < holes; ++i) append_coordinates(GEOSGetInteriorRingN_r(h(), g, i), out);
      return;
    }
    default: {
      int n = GEOSGetNumGeometries_r(h(), g);
      for (int i = 0; i < n; ++i) append_coordinates(GEOSGetGeometryN_r(h(), g, i), out);
      return;
    }
  }
}

bool is_multi(GeometryType type) {
  return type == GeometryType::MultiPoint || type == GeometryType::MultiLineString ||
         type == GeometryType::MultiPolygon || type == GeometryType::GeometryCollection;
}

// Empty polygons are kept here, whereas `collect_lines` drops empty lines, so callers that cannot
// use them test for themselves. Points and lines are passed over. Members share ownership with `g`
// and are not copied.
void collect_polygons(const Geometry& g, std::vector<Geometry>& out) {
  GeometryType type = g.type();
  if (type == GeometryType::Polygon) {
    out.push_back(g);
  } else if (type == GeometryType::MultiPolygon) {
    for (std::size_t i = 0; i < g.size(); ++i) out.push_back(g.member(i));
  } else if (is_multi(type)) {
    for (std::size_t i = 0; i < g.size(); ++i) collect_polygons(g.member(i), out);
  }
}

// Picks out plain line strings from whatever nesting. Closed rings of type LinearRing and the
// outlines of polygons are not counted as lines.
void collect_lines(const Geometry& g, std::vector<Geometry>& out) {
  if (g.is_empty()) return;
  GeometryType type = g.type();
  if (type == GeometryType::LineString) {
    out.push_back(g);
  } else if (is_multi(type)) {
    for (std::size_t i = 0; i < g.size(); ++i) collect_lines(g.member(i), out);
  }
}

void require_type(const Geometry& g, GeometryType type, std::string_view operation) {
  if (g.type() != type) {
    throw ValueError(std::string(operation) + " needs a " + std::string(to_string(type)) +
                     ", got a " + std::string(to_string(g.type())) + ".");
  }
}

void require_finite(double value, std::string_view what) {
  if (!std::isfinite(value)) throw ValueError(std::string(what) + " must be a finite number.");
}

void require_positive(double value, std::string_view what) {
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // along with zero and negative values; the second test refuses infinity.
  if (!(value > 0.0) || !std::isfinite(value)) {
    throw ValueError(std::string(what) + " must be a positive number.");
  }
}

// The same geometry carrying the fixed grid of `like`, when `like` has one (a result rebuilt
// from coordinates would otherwise lose it).
Geometry with_precision_of(const Geometry& result, const Geometry& like) {
  // A grid of 0 means floating point, and the result then passes through untouched. Otherwise the
  // grid is attached pointwise, without a topology pass, since the coordinates came from a shape
  // already on that grid.
  double grid = precision(like);
  if (grid > 0.0) return set_precision(result, grid, PrecisionMode::PointwiseOnly);
  return result;
}

int transform_callback(double* x, double* y, void* data) {
  const Affine2& m = *static_cast<const Affine2*>(data);
  // Both inputs are saved first: *x is overwritten before *y is computed, and the second formula
  // needs the old x.
  double x0 = *x;
  double y0 = *y;
  *x = m.a * x0 + m.b * y0 + m.x_offset;
  *y = m.d * x0 + m.e * y0 + m.y_offset;
  // Nonzero tells the library that the point was transformed; 0 would make it abandon the
  // geometry.
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geometry value

std::string_view to_string(GeometryType type) {
  switch (type) {
    case GeometryType::Point:
      return "Point";
    case GeometryType::LineString:
      return "LineString";
    case GeometryType::LinearRing:
      return "LinearRing";
    case GeometryType::Polygon:
      return "Polygon";
    case GeometryType::MultiPoint:
      return "MultiPoint";
    case GeometryType::MultiLineString:
      return "MultiLineString";
    case GeometryType::MultiPolygon:
      return "MultiPolygon";
    case GeometryType::GeometryCollection:
      return "GeometryCollection";
  }
  // Reached only when the value matches none of the enumerators above.
  return "Unknown";
}

// A default value is an empty collection rather than a null node, so `type`, `size` and the other
// queries have a real shape to ask.
Geometry::Geometry() : Geometry(empty_collection()) {}

// Uses the aliasing constructor of shared_ptr: the value points at `part` but counts references on
// the whole shape. `part` must therefore lie inside this shape. A small member keeps its entire
// parent alive, and it is never destroyed separately.
Geometry Geometry::inner(const GeometryNode* part) const {
  return Geometry(std::shared_ptr<const GeometryNode>(node_, part));
}

GeometryType Geometry::type() const {
  int id = GEOSGeomTypeId_r(h(), raw(*this));
  // The cast relies on GeometryType numbering its values as the library does. The range test
  // catches the -1 of a failed query before it could become an enumerator.
  if (id < GEOS_POINT || id > GEOS_GEOMETRYCOLLECTION) fail("Geometry type query");
  return static_cast<GeometryType>(id);
}

bool Geometry::is_empty() const {
  return predicate_result(GEOSisEmpty_r(h(), raw(*this)), "Emptiness test");
}

std::size_t Geometry::size() const {
  // A single point, line or polygon counts as one member, itself, so loops over `size` and
  // `member` also work on shapes that are not collections.
  int n = GEOSGetNumGeometries_r(h(), raw(*this));
  if (n < 0) fail("Member count");
  return static_cast<std::size_t>(n);
}

Geometry Geometry::member(std::size_t i) const {
  // Tested before the index is narrowed to int for the library, so a huge index cannot wrap round
  // to a valid one.
  if (i >= size()) {
    throw ValueError("Member " + std::to_string(i) + " of a geometry with " +
                     std::to_string(size()) + " members does not exist.");
  }
  const GEOSGeometry* part = GEOSGetGeometryN_r(h(), raw(*this), static_cast<int>(i));
  if (part == nullptr) fail("Member access");
  return inner(reinterpret_cast<const GeometryNode*>(part));
}

// ---------------------------------------------------------------------------------------------
// Construction

Geometry polygon(const PolygonRings& rings) {
  return wrap(polygon_geometry(rings), "Polygon construction");
}

Geometry polygon(const Ring& exterior, const std::vector<Ring>& holes) {
  return polygon(PolygonRings{exterior, holes});
}

Geometry polygon(const Geometry& shell, const std::vector<Geometry>& holes) {
  // Takes a ring as it is and a polygon by its outer boundary; holes of a polygon given as shell
  // or hole are ignored. The pointer is borrowed from the argument, which is why
  // `ring_from_sequence` copies the coordinates.
  auto ring_of = [](const Geometry& g) -> const GEOSGeometry* {
    if (g.type() == GeometryType::LinearRing) return raw(g);
    require_type(g, GeometryType::Polygon, "A polygon ring");
    if (g.is_empty()) throw ValueError("A polygon ring cannot come from an empty polygon.");
    return GEOSGetExteriorRing_r(h(), raw(g));
  };
  Owned rings;
  rings.push_back(ring_from_sequence(GEOSGeom_getCoordSeq_r(h(), ring_of(shell))));
  for (const Geometry& hole : holes) {
    rings.push_back(ring_from_sequence(GEOSGeom_getCoordSeq_r(h(), ring_of(hole))));
  }
  return wrap(polygon_geometry(rings), "Polygon construction");
}

Geometry multi_polygon(const std::vector<PolygonRings>& polygons) {
  Owned parts;
  parts.reserve(polygons.size());
  for (const PolygonRings& rings : polygons) parts.push_back(polygon_geometry(rings));
  return collection_of(GEOS_MULTIPOLYGON, parts, "Multipolygon construction");
}

Geometry multi_polygon(const std::vector<Geometry>& polygons) {
  Owned parts;
  for (const Geometry& g : polygons) {
    // Flattens as it goes: multipolygons and collections are taken apart into polygons, lines and
    // points are skipped, and empty polygons dropped. With nothing left the result is an empty
    // multipolygon.
    for (const Geometry& part : polygon_parts(g)) {
      if (!part.is_empty()) parts.push_back(clone(part));
    }
  }
  return collection_of(GEOS_MULTIPOLYGON, parts, "Multipolygon construction");
}

Geometry empty_polygon() {
  return wrap(GEOSGeom_createEmptyPolygon_r(h()), "Polygon construction");
}

Geometry point(Point2 p) {
  require_finite(p, "A point");
  return wrap(GEOSGeom_createPointFromXY_r(h(), p.x, p.y), "Point construction");
}

Geometry multi_point(const std::vector<Point2>& points) {
  Owned parts;
  parts.reserve(points.size());
  for (const Point2& p : points) {
    require_finite(p, "A point");
    GEOSGeometry* g = GEOSGeom_createPointFromXY_r(h(), p.x, p.y);
    if (g == nullptr) fail("Point construction");
    parts.push_back(g);
  }
  return collection_of(GEOS_MULTIPOINT, parts, "Multipoint construction");
}

namespace {
GEOSGeometry* line_geometry(const std::vector<Point2>& points) {
  for (const Point2& p : points) require_finite(p, "A line string");
  if (points.size() < 2) {
    throw ValueError("A line string needs at least 2 points, got " + std::to_string(points.size()) +
                     ".");
  }
  GEOSGeometry* g = GEOSGeom_createLineString_r(h(), sequence(points, false));
  if (g == nullptr) fail("Line string construction");
  return g;
}
}  // namespace

Geometry line_string(const std::vector<Point2>& points) {
  return wrap(line_geometry(points), "Line string construction");
}

Geometry linear_ring(const Ring& ring) {
  return wrap(ring_geometry(ring), "Linear ring construction");
}

Geometry multi_line_string(const std::vector<std::vector<Point2>>& lines) {
  Owned parts;
  parts.reserve(lines.size());
  for (const auto& line : lines) parts.push_back(line_geometry(line));
  return collection_of(GEOS_MULTILINESTRING, parts, "Multi-line-string construction");
}

Geometry collection(const std::vector<Geometry>& members) {
  Owned parts;
  parts.reserve(members.size());
  // Members are cloned, so the inputs stay usable and keep their own owners. Nested collections
  // stay nested and empty members are kept.
  for (const Geometry& g : members) parts.push_back(clone(g));
  return collection_of(GEOS_GEOMETRYCOLLECTION, parts, "Geometry collection construction");
}

Geometry empty_collection() {
  return wrap(GEOSGeom_createEmptyCollection_r(h(), GEOS_GEOMETRYCOLLECTION),
              "Geometry collection construction");
}

Geometry from_wkt(std::string_view text) {
  GEOSWKTReader* reader = GEOSWKTReader_create_r(h());
  if (reader == nullptr) fail("Well-known text reading");
  // A string_view need not end in a zero byte, which the reader requires, hence the copy.
  std::string copy(text);
  GEOSGeometry* g = GEOSWKTReader_read_r(h(), reader, copy.c_str());
  // Destroyed before the result is looked at, so that the reader is released whether the text was
  // read or not.
  GEOSWKTReader_destroy_r(h(), reader);
  if (g == nullptr) {
    // Text that cannot be parsed is the caller's input, so this raises ValueError instead of going
    // through `fail`, which would raise RuntimeError. The message has to be taken and cleared here
    // as `fail` would do.
    std::string why = std::move(context_ptr()->message);
    context_ptr()->message.clear();
    throw ValueError("Well-known text could not be read: " + why + ".");
  }
  return wrap(g, "Well-known text reading");
}

namespace {
// Our own writer: the library's trims numbers through a fixed buffer that overflows on huge
// coordinates (GEOS 3.11), and dumps must never abort.
void write_number(double v, std::string& out) {
  char buffer[64];
  // Without a format, to_chars writes the shortest text that reads back as the same double: 0.1
  // gives "0.1" and 100000 gives "1e+05". That takes far fewer than 64 characters; on an error
  // nothing is appended.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), v);
  out.append(buffer, error == std::errc() ? end : buffer);
}

void write_points(const std::vector<Point2>& points, std::string& out) {
  out += '(';
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out += ", ";
    write_number(points[i].x, out);
    out += ' ';
    write_number(points[i].y, out);
  }
  out += ')';
}

// Declared ahead because the two writers call each other: `write_tagged` puts the type name before
// a body, and a collection's body writes its members with their names again.
void write_body(const Geometry& g, std::string& out);

void write_tagged(const Geometry& g, std::string& out) {
  std::string name(to_string(g.type()));
  // The character is taken as unsigned because toupper is undefined for negative values.
  // "MultiPolygon" becomes "MULTIPOLYGON".
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  out += name;
  if (g.is_empty()) {
    out += " EMPTY";
    return;
  }
  out += ' ';
  write_body(g, out);
}

void write_body(const Geometry& g, std::string& out) {
  // Needed for empty members of a multi geometry, which carry no name: one empty and one real
  // polygon come out as MULTIPOLYGON (EMPTY, ((...))). An empty shape at the top is handled in
  // `write_tagged`.
  if (g.is_empty()) {
    out += "EMPTY";
    return;
  }
  switch (g.type()) {
    case GeometryType::Point:
    case GeometryType::LineString:
    case GeometryType::LinearRing:
      write_points(coordinates(g), out);
      return;
    case GeometryType::Polygon: {
      out += '(';
      write_points(points_of(GEOSGetExteriorRing_r(h(), raw(g))), out);
      int holes = GEOSGetNumInteriorRings_r(h(), raw(g));
      for (int i = 0; i < holes; ++i) {
        out += ", ";
        write_points(points_of(GEOSGetInteriorRingN_r(h(), raw(g), i)), out);
      }
      out += ')';
      return;
    }
    default: {
      // In a plain collection the members can be of different types, so each is written with its
      // name: GEOMETRYCOLLECTION (POINT (1 2)). The other multi types imply it: MULTIPOINT ((1 2),
      // (3 4)).
      bool tagged = g.type() == GeometryType::GeometryCollection;
      out += '(';
      for (std::size_t i = 0; i < g.size(); ++i) {
        if (i > 0) out += ", ";
        if (tagged) {
          write_tagged(g.member(i), out);
        } else {
          write_body(g.member(i), out);
        }
      }
      out += ')';
      return;
    }
  }
}
}  // namespace

std::string wkt(const Geometry& g) {
  std::string out;
  write_tagged(g, out);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Back to plain values

PolygonRings polygon_rings(const Geometry& g) {
  require_type(g, GeometryType::Polygon, "Reading polygon rings");
  PolygonRings rings;
  if (g.is_empty()) return rings;
  // Drops the closing repeat, so rings come back open and can be passed to `polygon` again. Use
  // `coordinates` where the closing point is wanted.
  auto open = [](const GEOSGeometry* ring) {
    std::vector<Point2> points = points_of(ring);
    if (points.size() >= 2 && points.front() == points.back()) points.pop_back();
    return points;
  };
  rings.exterior = open(GEOSGetExteriorRing_r(h(), raw(g)));
  int holes = GEOSGetNumInteriorRings_r(h(), raw(g));
  for (int i = 0; i < holes; ++i)
    rings.holes.push_back(open(GEOSGetInteriorRingN_r(h(), raw(g), i)));
  return rings;
}

std::vector<PolygonRings> polygons_rings(const Geometry& g) {
  std::vector<PolygonRings> out;
  for (const Geometry& part : polygon_parts(g)) out.push_back(polygon_rings(part));
  return out;
}

std::vector<Point2> coordinates(const Geometry& g) {
  std::vector<Point2> out;
  append_coordinates(raw(g), out);
  return out;
}

Point2 point_xy(const Geometry& g) {
  require_type(g, GeometryType::Point, "Reading a point");
  // An empty point has no coordinates to read, so it is refused as bad input before the library is
  // asked.
  if (g.is_empty()) throw ValueError("Reading a point needs a point that is not empty.");
  double x = 0.0;
  double y = 0.0;
  if (GEOSGeomGetX_r(h(), raw(g), &x) == 0 || GEOSGeomGetY_r(h(), raw(g), &y) == 0) {
    fail("Reading a point");
  }
  return {x, y};
}

namespace {
// Rings live inside their polygon: the value shares the polygon's ownership.
Geometry alias(const Geometry& owner, const GEOSGeometry* part, std::string_view operation) {
  // Must precede `inner`, which would otherwise wrap a null part in a value that looks alive.
  if (part == nullptr) fail(operation);
  return owner.inner(reinterpret_cast<const GeometryNode*>(part));
}
}  // namespace

Geometry exterior_ring(const Geometry& g) {
  require_type(g, GeometryType::Polygon, "Reading an exterior ring");
  return alias(g, GEOSGetExteriorRing_r(h(), raw(g)), "Reading an exterior ring");
}

std::vector<Geometry> interior_rings(const Geometry& g) {
  require_type(g, GeometryType::Polygon, "Reading interior rings");
  std::vector<Geometry> out;
  int n = GEOSGetNumInteriorRings_r(h(), raw(g));
  if (n < 0) fail("Reading interior rings");
  for (int i = 0; i < n; ++i) {
    out.push_back(alias(g, GEOSGetInteriorRingN_r(h(), raw(g), i), "Reading interior rings"));
  }
  return out;
}

std::vector<Geometry> polygon_parts(const Geometry& g) {
  // The parts are views into `g`: cheap to make, but each one keeps the whole of `g` in memory.
  std::vector<Geometry> out;
  collect_polygons(g, out);
  return out;
}

std::vector<Geometry> linear_parts(const Geometry& g) {
  std::vector<Geometry> out;
  collect_lines(g, out);
  return out;
}

std::vector<Geometry> members(const Geometry& g) {
  std::vector<Geometry> out;
  std::size_t n = g.size();
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(g.member(i));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Measures and derived shapes

double area(const Geometry& g) {
  return measured("Area measurement", [&](double* v) { return GEOSArea_r(h(), raw(g), v); });
}

double length(const Geometry& g) {
  return measured("Length measurement", [&](double* v) { return GEOSLength_r(h(), raw(g), v); });
}

Bounds bounds(const Geometry& g) {
  if (g.is_empty()) throw ValueError("An empty geometry has no bounds.");
  Bounds b;
  // The chain stops at the first measure that fails, and `fail` then throws, so half-filled bounds
  // are not returned.
  if (GEOSGeom_getXMin_r(h(), raw(g), &b.min_x) == 0 ||
      GEOSGeom_getYMin_r(h(), raw(g), &b.min_y) == 0 ||
      GEOSGeom_getXMax_r(h(), raw(g), &b.max_x) == 0 ||
      GEOSGeom_getYMax_r(h(), raw(g), &b.max_y) == 0) {
    fail("Bounds measurement");
  }
  return b;
}

Geometry centroid(const Geometry& g) {
  return wrap(GEOSGetCentroid_r(h(), raw(g)), "Centroid");
}

Geometry representative_point(const Geometry& g) {
  return wrap(GEOSPointOnSurface_r(h(), raw(g)), "Representative point");
}

Geometry boundary(const Geometry& g) {
  return wrap(GEOSBoundary_r(h(), raw(g)), "Boundary");
}

Geometry envelope(const Geometry& g) {
  return wrap(GEOSEnvelope_r(h(), raw(g)), "Envelope");
}

Geometry convex_hull(const Geometry& g) {
  return wrap(GEOSConvexHull_r(h(), raw(g)), "Convex hull");
}

// The least-area enclosing rectangle by rotating calipers: one side on a hull edge, the edge
// of least area winning and the first hull edge on ties. (GEOS 3.11's own answer is the
// least-width rectangle, which is not always the least area.) A hull without area is
// returned as it is, as the library does.
Geometry minimum_rotated_rectangle(const Geometry& g) {
  const Geometry hull = convex_hull(g);
  if (hull.type() != GeometryType::Polygon || hull.is_empty()) return hull;
  // An open ring without the closing repeat, which is why the edge loop below takes the next point
  // modulo n.
  const Ring pts = polygon_rings(hull).exterior;
  const std::size_t n = pts.size();
  double best_area = std::numeric_limits<double>::infinity();
  Ring best;
  for (std::size_t i = 0; i < n; ++i) {
    const Point2 a = pts[i], b = pts[(i + 1) % n];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    // An edge without length has no direction, and the division below would give NaN.
    if (len == 0.0) continue;
    // `u` is the unit vector along the edge and `v` is `u` turned left by a quarter. For the edge
    // (0,0) to (4,0) of a 4 by 3 rectangle, u = (1,0) and v = (0,1); the extents are 0 to 4 and 0
    // to 3, so the area is 12.
    const Point2 u{(b.x - a.x) / len, (b.y - a.y) / len}, v{-u.y, u.x};
    // The lows start at plus infinity and the highs at minus infinity, so the first point sets all
    // four.
    double lo_u = std::numeric_limits<double>::infinity(), hi_u = -lo_u, lo_v = lo_u, hi_v = -lo_u;
    for (const Point2& p : pts) {
      const double pu = (p.x - a.x) * u.x + (p.y - a.y) * u.y;
      const double pv = (p.x - a.x) * v.x + (p.y - a.y) * v.y;
      lo_u = std::min(lo_u, pu), hi_u = std::max(hi_u, pu);
      lo_v = std::min(lo_v, pv), hi_v = std::max(hi_v, pv);
    }
    const double area = (hi_u - lo_u) * (hi_v - lo_v);
    // Relative slack so that rounding does not let a later edge of equal area win the tie.
    if (area < best_area * (1.0 - 1e-12)) {
      best_area = area;
      // Turns extents along `u` and `v` back into plan coordinates. The corners below run
      // counter-clockwise, because `v` lies to the left of `u`.
      auto at = [&](double su, double sv) {
        return Point2{a.x + su * u.x + sv * v.x, a.y + su * u.y + sv * v.y};
      };
      best = {at(lo_u, lo_v), at(hi_u, lo_v), at(hi_u, hi_v), at(lo_u, hi_v)};
    }
  }
  // Still empty when no edge gave a usable finite area, for instance when the products overflow to
  // infinity, since infinity is not below the starting value. The hull then stands in.
  if (best.empty()) return hull;
  return polygon(best);
}

bool is_valid(const Geometry& g) {
  return predicate_result(GEOSisValid_r(h(), raw(g)), "Validity test");
}

std::string is_valid_reason(const Geometry& g) {
  char* text = GEOSisValidReason_r(h(), raw(g));
  if (text == nullptr) fail("Validity test");
  // The text was allocated by the library: it is copied first and then given back through
  // GEOSFree_r, not through delete or free.
  std::string reason(text);
  GEOSFree_r(h(), text);
  return reason;
}

bool is_simple(const Geometry& g) {
  return predicate_result(GEOSisSimple_r(h(), raw(g)), "Simplicity test");
}

bool is_ccw(const Geometry& g) {
  const GEOSGeometry* ring = raw(g);
  if (g.type() == GeometryType::Polygon) {
    if (g.is_empty()) return false;
    ring = GEOSGetExteriorRing_r(h(), raw(g));
  } else if (g.type() != GeometryType::LinearRing && g.type() != GeometryType::LineString) {
    throw ValueError("The winding test needs a ring or a polygon, got a " +
                     std::string(to_string(g.type())) + ".");
  }
  std::vector<Point2> points = points_of(ring);
  // A closed ring needs at least 4 positions, a triangle plus its repeat. Open lines and shorter
  // ones answer false, as does a ring of zero area, so false does not by itself mean clockwise.
  if (points.size() < 4 || !(points.front() == points.back())) return false;
  return signed_area(points) > 0.0;
}

// Compares the point sets: the starting vertex, the winding and extra vertices on straight edges
// do not matter. `equals_exact` instead compares vertex by vertex in stored order, allowing
// `tolerance` between matching positions.
bool equals(const Geometry& a, const Geometry& b) {
  return predicate_result(GEOSEquals_r(h(), raw(a), raw(b)), "Equality test");
}

bool equals_exact(const Geometry& a, const Geometry& b, double tolerance) {
  return predicate_result(GEOSEqualsExact_r(h(), raw(a), raw(b), tolerance), "Equality test");
}

// ---------------------------------------------------------------------------------------------
// Predicates and distances

bool contains(const Geometry& a, const Geometry& b) {
  return predicate_result(GEOSContains_r(h(), raw(a), raw(b)), "Containment test");
}
bool within(const Geometry& a, const Geometry& b) {
  return predicate_result(GEOSWithin_r(h(), raw(a), raw(b)), "Within test");
}
// Differs from `contains` on the boundary: a point on the edge of polygon `a` is covered by it but
// not contained in it. The same holds for `covered_by` against `within`.
bool covers(const Geometry& a, const Geometry& b) {
  return predicate_result(GEOSCovers_r(h(), raw(a), raw(b)), "Covers test");
}
bool covered_by(const Geometry& a, const Geometry& b) {
  return predicate_result(GEOSCoveredBy_r(h(), raw(a), raw(b)), "Covered-by test");
}
bool intersects(const Geometry& a, const Geometry& b) {
  return predicate_result(GEOSIntersects_r(h(), raw(a), raw(b)), "Intersection test");
}
bool touches(const Geometry& a, const Geometry& b) {
  return predicate_result(GEOSTouches_r(h(), raw(a), raw(b)), "Touch test");
}
bool crosses(const Geometry& a, const Geometry& b) {
  return predicate_result(GEOSCrosses_r(h(), raw(a), raw(b)), "Crossing test");
}
bool overlaps(const Geometry& a, const Geometry& b) {
  return predicate_result(GEOSOverlaps_r(h(), raw(a), raw(b)), "Overlap test");
}
bool disjoint(const Geometry& a, const Geometry& b) {
  return predicate_result(GEOSDisjoint_r(h(), raw(a), raw(b)), "Disjointness test");
}

double distance(const Geometry& a, const Geometry& b) {
  // With an empty operand there is no closest pair. Infinity makes a test such as "distance below
  // the tolerance" come out false instead of reporting contact.
  if (a.is_empty() || b.is_empty()) return std::numeric_limits<double>::infinity();
  return measured("Distance measurement",
                  [&](double* v) { return GEOSDistance_r(h(), raw(a), raw(b), v); });
}

// The library takes this distance at the vertices, not along the edges between them. Shapes with
// long edges can therefore measure too small; `densify` them first where that matters.
double hausdorff_distance(const Geometry& a, const Geometry& b) {
  if (a.is_empty() || b.is_empty()) return std::numeric_limits<double>::infinity();
  return measured("Hausdorff distance measurement",
                  [&](double* v) { return GEOSHausdorffDistance_r(h(), raw(a), raw(b), v); });
}

// ---------------------------------------------------------------------------------------------
// Overlays

namespace {

// A grid a million million times finer than the operands' extent: snapped to it, an overlay
// nodes whatever its input, and no point moves by anything a tolerance could see.
double fine_grid(const Geometry& a, const Geometry& b) {
  // The largest absolute coordinate, not the width of the shapes, because the spacing of doubles
  // grows with the distance from the origin. Coordinates up to 5000 give a grid of 5e-9, while
  // doubles there lie about 9e-13 apart.
  double scale = 0.0;
  for (const Geometry* g : {&a, &b}) {
    if (g->is_empty()) continue;
    const Bounds box = bounds(*g);
    scale = std::max({scale, std::abs(box.min_x), std::abs(box.min_y), std::abs(box.max_x),
                      std::abs(box.max_y)});
  }
  // The result is 0 when both operands are empty or sit exactly at the origin; `robust_overlay`
  // reads that as having no grid to fall back on.
  return scale > 0.0 ? 1e-12 * scale : 0.0;
}

// An overlay in floating point; where the library meets a topology it cannot node (a
// "non-noded intersection" of nearly coincident edges), the same overlay snap-rounded to the
// operands' fine grid; and where that fails too (a collection whose polygons, once taken out of
// it, meet along edges: "Ring edge missing"), the overlay of the operands' areas each dissolved
// into one valid geometry, in floating point, then snapped.
template <class Floating, class Snapped>
Geometry robust_overlay(const Geometry& a, const Geometry& b, std::string_view operation,
                        Floating floating, Snapped snapped) {
  // First attempt, with the operands as given; in the normal case nothing below runs and lines and
  // points in the operands take part.
  if (GEOSGeometry* g = floating(h(), raw(a), raw(b))) return wrap(g, operation);
  const double grid = fine_grid(a, b);
  // The message of the first attempt has not been cleared yet, so the exception still names the
  // real cause.
  if (!(grid > 0.0)) fail(operation);
  // The first failure is being handled, so its text must not be attached to a later one. The same
  // is done before each further attempt.
  context_ptr()->message.clear();
  // The snapped overlay takes areas only: lines and points a collection holds beside them go.
  const auto areal = [](const Geometry& g) {
    const GeometryType type = g.type();
    if (type == GeometryType::Polygon || type == GeometryType::MultiPolygon) return g;
    const std::vector<Geometry> parts = polygon_parts(g);
    // An operand without polygons becomes an empty polygon, so the overlay still runs with an
    // areal operand on both sides.
    return parts.empty() ? empty_polygon() : multi_polygon(parts);
  };
  const Geometry pa = areal(a), pb = areal(b);
  if (GEOSGeometry* g = snapped(h(), raw(pa), raw(pb), grid)) return wrap(g, operation);
  context_ptr()->message.clear();
  // Dissolves each operand separately, which removes edges shared by its own polygons. A failure
  // inside `unary_union` is not caught: it ends the whole overlay with that function's exception.
  const Geometry ua = unary_union(pa), ub = unary_union(pb);
  if (GEOSGeometry* g = floating(h(), raw(ua), raw(ub))) return wrap(g, operation);
  context_ptr()->message.clear();
  // Last attempt: a null result goes to `wrap`, which raises with the operation's name and the
  // message of this attempt.
  return wrap(snapped(h(), raw(ua), raw(ub), grid), operation);
}

}  // namespace

Geometry unite(const Geometry& a, const Geometry& b) {
  return robust_overlay(a, b, "Polygon union", GEOSUnion_r, GEOSUnionPrec_r);
}

Geometry unary_union(const std::vector<Geometry>& geometries) {
  // Nothing to unite gives an empty collection, without calling the library. Callers that expect a
  // polygon must allow for this type.
  if (geometries.empty()) return empty_collection();
  // The inputs are gathered first and united in one call instead of pair by pair. They are cloned
  // on the way, so the originals are untouched.
  Geometry all = collection(geometries);
  return wrap(GEOSUnaryUnion_r(h(), raw(all)),
              "Polygon union of " + std::to_string(geometries.size()) + " geometries");
}

Geometry unary_union(const Geometry& g) {
  // A single attempt without the fallbacks of `robust_overlay`, which itself uses this function
  // for its dissolve step.
  return wrap(GEOSUnaryUnion_r(h(), raw(g)), "Polygon union");
}

Geometry unary_union(const Geometry& g, double grid_size) {
  // The negated comparison also refuses NaN. A grid of 0 is allowed and means floating point.
  if (!(grid_size >= 0.0) || !std::isfinite(grid_size)) {
    throw ValueError("The union grid size must be a finite number of at least 0.");
  }
  return wrap(GEOSUnaryUnionPrec_r(h(), raw(g), grid_size), "Polygon union on a grid");
}

Geometry difference(const Geometry& a, const Geometry& b) {
  // The operands are not interchangeable here: the result is the part of `a` outside `b`, unlike
  // the union, intersection and symmetric difference.
  return robust_overlay(a, b, "Polygon difference", GEOSDifference_r, GEOSDifferencePrec_r);
}

Geometry intersection(const Geometry& a, const Geometry& b) {
  return robust_overlay(a, b, "Polygon intersection", GEOSIntersection_r, GEOSIntersectionPrec_r);
}

Geometry symmetric_difference(const Geometry& a, const Geometry& b) {
  return robust_overlay(a, b, "Polygon symmetric difference", GEOSSymDifference_r,
                        GEOSSymDifferencePrec_r);
}

// ---------------------------------------------------------------------------------------------
// Buffers

Geometry buffer(const Geometry& g, double distance, const BufferOptions& options) {
  // The sign is free: a negative distance shrinks a polygon, and may leave it empty.
  require_finite(distance, "The buffer distance");
  if (options.quadrant_segments < 1) {
    throw ValueError("A buffer needs at least 1 segment per quarter circle, got " +
                     std::to_string(options.quadrant_segments) + ".");
  }
  require_positive(options.mitre_limit, "The buffer mitre limit");
  // Both tables are indexed by the value of the option's enum, so their order has to match the
  // order of the enumerators. Adding a style means extending the table with it.
  static constexpr int JOIN[] = {GEOSBUF_JOIN_ROUND, GEOSBUF_JOIN_MITRE, GEOSBUF_JOIN_BEVEL};
  static constexpr int CAP[] = {GEOSBUF_CAP_ROUND, GEOSBUF_CAP_FLAT, GEOSBUF_CAP_SQUARE};
  GEOSBufferParams* params = GEOSBufferParams_create_r(h());
  if (params == nullptr) fail("Polygon buffer");
  // Each setter returns 0 on failure and the chain stops at the first one; the buffer is then not
  // computed and `result` stays null for `wrap` to report.
  bool ok = GEOSBufferParams_setJoinStyle_r(h(), params, JOIN[static_cast<int>(options.join)]) &&
            GEOSBufferParams_setEndCapStyle_r(h(), params, CAP[static_cast<int>(options.cap)]) &&
            GEOSBufferParams_setQuadrantSegments_r(h(), params, options.quadrant_segments) &&
            GEOSBufferParams_setMitreLimit_r(h(), params, options.mitre_limit) &&
            GEOSBufferParams_setSingleSided_r(h(), params, options.single_sided ? 1 : 0);
  GEOSGeometry* result = ok ? GEOSBufferWithParams_r(h(), raw(g), params, distance) : nullptr;
  // Released before `wrap`, because `wrap` may throw and the parameters have no owner that would
  // clean up after it.
  GEOSBufferParams_destroy_r(h(), params);
  return wrap(result, "Polygon buffer by " + std::to_string(distance));
}

Geometry mitre_buffer(const Geometry& g, double distance, double mitre_limit) {
  BufferOptions options;
  options.join = JoinStyle::Mitre;
  options.mitre_limit = mitre_limit;
  return buffer(g, distance, options);
}

// ---------------------------------------------------------------------------------------------
// Simplification, precision and repair

Geometry simplify(const Geometry& g, double tolerance) {
  require_finite(tolerance, "The simplification tolerance");
  // Works on the lines without regard to the shape as a whole: small polygons can vanish and holes
  // can disappear. `topology_preserving_simplify` is the choice where the structure has to
  // survive.
  return wrap(GEOSSimplify_r(h(), raw(g), tolerance), "Polygon simplification");
}

Geometry topology_preserving_simplify(const Geometry& g, double tolerance) {
  require_finite(tolerance, "The simplification tolerance");
  return wrap(GEOSTopologyPreserveSimplify_r(h(), raw(g), tolerance),
              "Topology-preserving simplification");
}

Geometry set_precision(const Geometry& g, double grid_size, PrecisionMode mode) {
  if (!(grid_size >= 0.0) || !std::isfinite(grid_size)) {
    throw ValueError("The precision grid size must be a finite number of at least 0.");
  }
  // Flags of 0, the library's default, keep the result valid and drop parts that collapse on the
  // grid. PointwiseOnly just rounds the coordinates, so its result may be invalid; KeepCollapsed
  // retains the collapsed parts.
  int flags = 0;
  if (mode == PrecisionMode::PointwiseOnly) flags = GEOS_PREC_NO_TOPO;
  if (mode == PrecisionMode::KeepCollapsed) flags = GEOS_PREC_KEEP_COLLAPSED;
  GEOSGeometry* result = GEOSGeom_setPrecision_r(h(), raw(g), grid_size, flags);
  // A null result goes to `wrap` to raise the error. A result on a real grid has to keep its own
  // factory, because the factory is what carries the grid.
  if (result == nullptr || grid_size > 0.0) return wrap(result, "Setting the precision");
  // Back in floating point the result needs no factory of its own: it is moved onto the
  // context's shared one, whose count of geometries is never used, so that what is made from
  // it can be copied and dropped on several threads at once.
  GEOSGeometry* shared = nullptr;
  // `result` is still a raw pointer without an owner here, so a failed rebuild has to destroy it
  // by hand before the exception goes on.
  try {
    shared = on_shared_factory(result);
  } catch (...) {
    GEOSGeom_destroy_r(h(), result);
    throw;
  }
  GEOSGeom_destroy_r(h(), result);
  return wrap(shared, "Setting the precision");
}

double precision(const Geometry& g) {
  double grid = GEOSGeom_getPrecision_r(h(), raw(g));
  // 0 is a valid answer and means floating point; negative values report a failure.
  if (grid < 0.0) fail("Reading the precision");
  return grid;
}

Geometry make_valid(const Geometry& g) {
  return wrap(GEOSMakeValid_r(h(), raw(g)), "Make valid");
}

namespace {
// The polygon oriented, or `g` itself when its rings are already wound as wanted. Rings of
// zero signed area count as wound either way.
Geometry orient_polygon(const Geometry& g) {
  if (g.is_empty()) return g;
  const GEOSGeometry* p = raw(g);
  std::vector<std::vector<Point2>> rings;
  rings.push_back(points_of(GEOSGetExteriorRing_r(h(), p)));
  int holes = GEOSGetNumInteriorRings_r(h(), p);
  for (int i = 0; i < holes; ++i) rings.push_back(points_of(GEOSGetInteriorRingN_r(h(), p, i)));
  bool changed = false;
  for (std::size_t i = 0; i < rings.size(); ++i) {
    double s = signed_area(rings[i]);
    // The shell, at index 0, is wanted counter-clockwise and the holes clockwise. A shell of
    // signed area -12 is reversed to +12, while a hole of -2 is kept.
    bool keep = i == 0 ? s >= 0.0 : s <= 0.0;
    if (!keep) {
      // The lists include the closing point, and reversing keeps them closed: A, B, C, A becomes
      // A, C, B, A.
      std::reverse(rings[i].begin(), rings[i].end());
      changed = true;
    }
  }
  // Returning `g` itself saves a copy and lets `orient` recognise, through `same_as`, that this
  // member did not change.
  if (!changed) return g;
  auto build = [](const std::vector<Point2>& closed) {
    // No closing here, since the points already end with their repeat; closing again would double
    // it.
    GEOSGeometry* r = GEOSGeom_createLinearRing_r(h(), sequence(closed, false));
    if (r == nullptr) fail("Polygon orientation");
    return r;
  };
  Owned parts;
  for (const std::vector<Point2>& ring : rings) parts.push_back(build(ring));
  return with_precision_of(wrap(polygon_geometry(parts), "Polygon orientation"), g);
}
}  // namespace

Geometry orient(const Geometry& g) {
  GeometryType type = g.type();
  if (type == GeometryType::Polygon) return orient_polygon(g);
  // Points, lines, rings and their multi types have no shell and holes to orient and come back
  // unchanged.
  if (type != GeometryType::MultiPolygon && type != GeometryType::GeometryCollection) return g;
  std::vector<Geometry> parts = members(g);
  bool changed = false;
  for (Geometry& part : parts) {
    // Recursive, so polygons inside nested collections are wound as well.
    Geometry oriented = orient(part);
    if (!oriented.same_as(part)) {
      part = oriented;
      changed = true;
    }
  }
  if (!changed) return g;
  Owned copies;
  // The parts belong to their own owners, the unchanged ones to `g`, so the new collection needs
  // clones.
  for (const Geometry& part : parts) copies.push_back(clone(part));
  int id = type == GeometryType::MultiPolygon ? GEOS_MULTIPOLYGON : GEOS_GEOMETRYCOLLECTION;
  return with_precision_of(collection_of(id, copies, "Polygon orientation"), g);
}

Geometry copy(const Geometry& g) {
  // A geometry on a fixed grid lives on a factory of its own, which a clone would share: the
  // copy gets a factory of its own with the same grid, and the coordinates as they are.
  const double grid = precision(g);
  if (grid > 0.0) {
    return wrap(GEOSGeom_setPrecision_r(h(), raw(g), grid, GEOS_PREC_NO_TOPO), "Geometry copy");
  }
  // In floating point a clone will do. It has an owner of its own, whereas `member` and `inner`
  // give values that share the node of the original.
  return wrap(GEOSGeom_clone_r(h(), raw(g)), "Geometry copy");
}

// ---------------------------------------------------------------------------------------------
// Interior points and triangulation

InscribedCircle maximum_inscribed_circle(const Geometry& g, double tolerance) {
  require_positive(tolerance, "The inscribed circle tolerance");
  if (polygon_parts(g).empty() || g.is_empty()) {
    throw ValueError("The maximum inscribed circle needs a polygon that is not empty.");
  }
  Geometry line =
      wrap(GEOSMaximumInscribedCircle_r(h(), raw(g), tolerance), "Maximum inscribed circle");
  // The library answers with a line of two points, from the centre to a nearest point of the
  // boundary, so the line's length is the radius: (2,2) to (2,0) gives the centre (2,2) and radius
  // 2.
  std::vector<Point2> ends = coordinates(line);
  if (ends.size() != 2) fail("Maximum inscribed circle");
  return {ends[0], std::hypot(ends[1].x - ends[0].x, ends[1].y - ends[0].y)};
}

Point2 polylabel(const Geometry& g, double tolerance) {
  return maximum_inscribed_circle(g, tolerance).centre;
}

std::vector<Triangle2> constrained_delaunay_triangles(const Geometry& g) {
  Geometry triangles = wrap(GEOSConstrainedDelaunayTriangulation_r(h(), raw(g)),
                            "Constrained Delaunay triangulation");
  std::vector<Triangle2> out;
  for (const Geometry& t : polygon_parts(triangles)) {
    if (t.is_empty()) continue;
    std::vector<Point2> ring = points_of(GEOSGetExteriorRing_r(h(), raw(t)));
    // A triangle's ring has 4 positions, the last repeating the first, so the first three are its
    // corners. Another count means that the result is not a triangulation.
    if (ring.size() != 4) fail("Constrained Delaunay triangulation");
    out.push_back({ring[0], ring[1], ring[2]});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Lines

Geometry densify(const Geometry& g, double max_segment_length) {
  require_positive(max_segment_length, "The densification length");
  return wrap(GEOSDensify_r(h(), raw(g), max_segment_length), "Densification");
}

Geometry line_merge(const Geometry& g) {
  return wrap(GEOSLineMerge_r(h(), raw(g)), "Line merge");
}

Point2 interpolate_normalized(const Geometry& line, double fraction) {
  require_finite(fraction, "The line fraction");
  // The library returns a point geometry; `point_xy` reads it and refuses an empty one with
  // ValueError.
  return point_xy(
      wrap(GEOSInterpolateNormalized_r(h(), raw(line), fraction), "Point along a line"));
}

Point2 interpolate(const Geometry& line, double distance) {
  require_finite(distance, "The distance along a line");
  return point_xy(wrap(GEOSInterpolate_r(h(), raw(line), distance), "Point along a line"));
}

double line_locate_point(const Geometry& line, Point2 p) {
  Geometry q = point(p);
  // The distance from the start of the line to the place nearest `p`, measured along the line.
  // Such a distance cannot be negative, so a negative value marks a failure.
  double d = GEOSProject_r(h(), raw(line), raw(q));
  if (d < 0.0) fail("Projection onto a line");
  return d;
}

Point2 nearest_point_on_line(const Geometry& line, Point2 p) {
  // Projects and then walks that far along the line. On the line (0,0) to (10,0), the point (3,4)
  // projects to 3 and gives (3,0), while (12,1) projects to 10 and gives the end (10,0).
  return interpolate(line, line_locate_point(line, p));
}

// ---------------------------------------------------------------------------------------------
// Affine maps

Geometry affine_transform(const Geometry& g, const Affine2& m) {
  for (double v : {m.a, m.b, m.d, m.e, m.x_offset, m.y_offset}) {
    require_finite(v, "An affine coefficient");
  }
  // The callback receives its data through a pointer to non-const void, so it is given a local
  // copy instead of casting away the const of `m`.
  Affine2 copy = m;
  return wrap(GEOSGeom_transformXY_r(h(), raw(g), &transform_callback, &copy), "Affine transform");
}

Geometry translate(const Geometry& g, double dx, double dy) {
  // The braces fill a, b, d, e, x_offset, y_offset in that order, as `transform_callback` uses
  // them: x' = a x + b y + x_offset and y' = d x + e y + y_offset.
  return affine_transform(g, {1.0, 0.0, 0.0, 1.0, dx, dy});
}

Geometry scale(const Geometry& g, double sx, double sy, Point2 origin) {
  // The offsets hold `origin` in place. With origin x = 2 and sx = 3 the offset is -4, so x = 2
  // stays at 2 and x = 3 goes to 5. If exactly one factor is negative the shape is mirrored, which
  // reverses the winding of its rings.
  return affine_transform(g,
                          {sx, 0.0, 0.0, sy, origin.x - origin.x * sx, origin.y - origin.y * sy});
}

Geometry rotate(const Geometry& g, double degrees, Point2 origin) {
  double angle = degrees * std::numbers::pi / 180.0;
  double c = std::cos(angle);
  double s = std::sin(angle);
  // Quarter turns come out exact rather than with a 1e-16 residue.
  if (std::abs(c) < 2.5e-16) c = 0.0;
  // In doubles the sine of 180 degrees is about 1.2e-16 and that of 360 degrees about -2.4e-16,
  // both just inside the limit.
  if (std::abs(s) < 2.5e-16) s = 0.0;
  // Positive angles turn counter-clockwise and the offsets keep `origin` fixed. For 90 degrees
  // about (1,0), c = 0 and s = 1, the offsets are 1 and -1, and (2,0) goes to (1,1).
  return affine_transform(g, {c, -s, s, c, origin.x - origin.x * c + origin.y * s,
                              origin.y - origin.x * s - origin.y * c});
}

// ---------------------------------------------------------------------------------------------
// Prepared geometry

// A prepared geometry builds its indexes on first use, inside the library: it belongs to one
// thread at a time (each thread prepares its own). The thread sanitizer is told of every use.
struct PreparedGeometry::State {
  // Held so that the destructor can use the creating context: members are released after the
  // destructor body, so the handle is still valid there.
  std::shared_ptr<Context> context;
  const GEOSPreparedGeometry* prepared_ = nullptr;
  mutable unsigned char uses = 0;
  const GEOSPreparedGeometry* prepared() const {
#if defined(__SANITIZE_THREAD__)
    ++uses;
#endif
    return prepared_;
  }
  ~State() {
    if (prepared_ != nullptr) GEOSPreparedGeom_destroy_r(context->handle, prepared_);
  }
};

PreparedGeometry::PreparedGeometry(Geometry g) : geometry_(std::move(g)) {
  auto state = std::make_shared<State>();
  state->context = context_ptr();
  // The prepared form refers to the base shape and does not copy it, so `geometry_` must be kept
  // for as long as the state is used. If preparation fails, the state's destructor finds a null
  // pointer and skips it.
  state->prepared_ = GEOSPrepare_r(h(), raw(geometry_));
  if (state->prepared_ == nullptr) fail("Geometry preparation");
  state_ = std::move(state);
}

namespace {
// Under the thread sanitizer a prepared test tells it that it reads the prepared geometry's own
// shape too, which the library reaches without this facade.
void read_prepared(const Geometry& base) {
#if defined(__SANITIZE_THREAD__)
  raw(base);
#else
  (void)base;
#endif
}
}  // namespace

bool PreparedGeometry::contains(const Geometry& other) const {
  read_prepared(geometry_);
  return predicate_result(GEOSPreparedContains_r(h(), state_->prepared(), raw(other)),
                          "Prepared containment test");
}
// Stricter than `contains`: no point of `other` may touch the boundary of the prepared shape.
bool PreparedGeometry::contains_properly(const Geometry& other) const {
  read_prepared(geometry_);
  return predicate_result(GEOSPreparedContainsProperly_r(h(), state_->prepared(), raw(other)),
                          "Prepared containment test");
}
bool PreparedGeometry::covers(const Geometry& other) const {
  read_prepared(geometry_);
  return predicate_result(GEOSPreparedCovers_r(h(), state_->prepared(), raw(other)),
                          "Prepared covers test");
}
bool PreparedGeometry::intersects(const Geometry& other) const {
  read_prepared(geometry_);
  return predicate_result(GEOSPreparedIntersects_r(h(), state_->prepared(), raw(other)),
                          "Prepared intersection test");
}

namespace {
template <typename Test>
std::vector<bool> point_tests(const std::vector<Point2>& points, Test test) {
  std::vector<bool> out(points.size(), false);
  // Builds one point geometry per position. A coordinate that is not finite makes `point` throw,
  // and the answers found so far are lost with it.
  for (std::size_t i = 0; i < points.size(); ++i) out[i] = test(point(points[i]));
  return out;
}
}  // namespace

std::vector<bool> PreparedGeometry::contains(const std::vector<Point2>& points) const {
  return point_tests(points, [this](const Geometry& p) { return contains(p); });
}

std::vector<bool> PreparedGeometry::covers(const std::vector<Point2>& points) const {
  return point_tests(points, [this](const Geometry& p) { return covers(p); });
}

// ---------------------------------------------------------------------------------------------
// STR tree

struct GeometryTree::State {
  std::shared_ptr<Context> context;
  std::vector<Geometry> items;
  // One entry per item, holding its own index. The vector must not grow once the tree is filled,
  // or the pointers stored in the tree would dangle.
  std::vector<std::size_t> ids;  // the tree's item pointers point into this
  GEOSSTRtree* tree = nullptr;
  // Items prepared on first use by an exact test. The tree itself is built inside the library
  // on its first query: a tree belongs to one thread at a time, and the thread sanitizer is told
  // of every use.
  mutable std::vector<const GEOSPreparedGeometry*> prepared;
  mutable unsigned char uses = 0;
  void used() const {
#if defined(__SANITIZE_THREAD__)
    ++uses;
    for (const Geometry& item : items) raw(item);  // the library reads them without the facade
#endif
  }

  // The tree and the prepared items refer to shapes in `items`. They are destroyed here in the
  // body, which runs before the members, and so before `items`, are released.
  ~State() {
    if (tree != nullptr) GEOSSTRtree_destroy_r(context->handle, tree);
    for (const GEOSPreparedGeometry* p : prepared) {
      if (p != nullptr) GEOSPreparedGeom_destroy_r(context->handle, p);
    }
  }

  const GEOSPreparedGeometry* prepared_item(std::size_t i) const {
    used();
    // Filled on demand, so items that no exact test reaches cost nothing. A failed preparation
    // leaves the entry null and the next call tries again.
    if (prepared[i] == nullptr) {
      prepared[i] = GEOSPrepare_r(h(), raw(items[i]));
      if (prepared[i] == nullptr) fail("Geometry preparation");
    }
    return prepared[i];
  }

  // Exact distance from item i to `g`, through the item's prepared facet index.
  double item_distance(std::size_t i, const GEOSGeometry* g) const {
    double d = 0.0;
    if (GEOSPreparedDistance_r(h(), prepared_item(i), g, &d) == 0) fail("Distance measurement");
    return d;
  }

  // Candidate items whose bounding boxes meet that of `g`, ascending.
  std::vector<std::size_t> candidates(const GEOSGeometry* g) const {
    used();
    std::vector<std::size_t> found;
    // Without captures the lambda converts to the plain function pointer that the library wants;
    // the result list travels through `data`, and `item` points at an entry of `ids`.
    auto collect = [](void* item, void* data) {
      static_cast<std::vector<std::size_t>*>(data)->push_back(*static_cast<std::size_t*>(item));
    };
    GEOSSTRtree_query_r(h(), tree, g, collect, &found);
    // The tree reports in the order of its own packing. Sorting makes results repeatable, and
    // `nearest` relies on it to settle ties in favour of the lowest index.
    std::sort(found.begin(), found.end());
    return found;
  }

  // predicate(query, item), evaluated on the prepared item through the converse predicate.
  bool test(const Geometry& query, std::size_t i, TreePredicate predicate) const {
    const GEOSGeometry* q = raw(query);
    switch (predicate) {
      case TreePredicate::Intersects:
        return predicate_result(GEOSPreparedIntersects_r(h(), prepared_item(i), q),
                                "Tree intersection test");
      // The query lies within the item exactly when the item contains the query, so the roles are
      // swapped, as they are for Contains, Covers and CoveredBy. Intersects, Touches, Overlaps and
      // Crosses are symmetric and keep their names.
      case TreePredicate::Within:
        return predicate_result(GEOSPreparedContains_r(h(), prepared_item(i), q),
                                "Tree within test");
      case TreePredicate::Contains:
        return predicate_result(GEOSPreparedWithin_r(h(), prepared_item(i), q),
                                "Tree containment test");
      case TreePredicate::Covers:
        return predicate_result(GEOSPreparedCoveredBy_r(h(), prepared_item(i), q),
                                "Tree covers test");
      case TreePredicate::CoveredBy:
        return predicate_result(GEOSPreparedCovers_r(h(), prepared_item(i), q),
                                "Tree covered-by test");
      case TreePredicate::Touches:
        return predicate_result(GEOSPreparedTouches_r(h(), prepared_item(i), q), "Tree touch test");
      case TreePredicate::Overlaps:
        return predicate_result(GEOSPreparedOverlaps_r(h(), prepared_item(i), q),
                                "Tree overlap test");
      case TreePredicate::Crosses:
        return predicate_result(GEOSPreparedCrosses_r(h(), prepared_item(i), q),
                                "Tree crossing test");
      case TreePredicate::ContainsProperly:
        // The item cannot play the prepared side here, because this test has no converse in the
        // library. The query is prepared instead, and that anew for each candidate, so this
        // predicate costs more than the others.
        return PreparedGeometry(query).contains_properly(items[i]);
    }
    return false;
  }
};

GeometryTree::GeometryTree(std::vector<Geometry> items) {
  auto state = std::make_shared<State>();
  state->context = context_ptr();
  state->items = std::move(items);
  // Sized before the first insertion, because the tree is given the addresses of these entries.
  state->ids.resize(state->items.size());
  state->prepared.assign(state->items.size(), nullptr);
  // The 10 is the node capacity, the largest number of children under one node of the tree.
  state->tree = GEOSSTRtree_create_r(h(), 10);
  if (state->tree == nullptr) fail("Spatial index construction");
  for (std::size_t i = 0; i < state->items.size(); ++i) {
    // Set for empty items too, so that an index in a result is the item's position in the list the
    // caller passed.
    state->ids[i] = i;
    // Empty items have no bounding box: the tree leaves them out, and no query finds them.
    if (!state->items[i].is_empty()) {
      GEOSSTRtree_insert_r(h(), state->tree, raw(state->items[i]), &state->ids[i]);
    }
  }
  state_ = std::move(state);
}

std::size_t GeometryTree::size() const {
  return state_->items.size();
}

const Geometry& GeometryTree::item(std::size_t i) const {
  // Bounds are checked by at(), which throws std::out_of_range and not the ValueError used
  // elsewhere here.
  return state_->items.at(i);
}

std::vector<std::size_t> GeometryTree::query(const Geometry& query, TreePredicate predicate) const {
  std::vector<std::size_t> hits;
  if (query.is_empty()) return hits;
  // Two stages: the tree narrows the items down by bounding box, then the exact predicate decides.
  // The hits stay in ascending order.
  for (std::size_t i : state_->candidates(raw(query))) {
    if (state_->test(query, i, predicate)) hits.push_back(i);
  }
  return hits;
}

std::vector<TreeHit> GeometryTree::query(const std::vector<Point2>& points,
                                         TreePredicate predicate) const {
  std::vector<TreeHit> hits;
  for (std::size_t q = 0; q < points.size(); ++q) {
    Geometry p = point(points[q]);
    for (std::size_t i : state_->candidates(raw(p))) {
      // Hits are grouped by point in input order, with ascending items inside a group. A point
      // without hits leaves no entry.
      if (state_->test(p, i, predicate)) hits.push_back({q, i});
    }
  }
  return hits;
}

std::vector<std::optional<TreeNearest>> GeometryTree::nearest(const std::vector<Point2>& points,
                                                              double max_distance) const {
  if (!(max_distance >= 0.0) || !std::isfinite(max_distance)) {
    throw ValueError("The nearest-item distance limit must be a finite number of at least 0.");
  }
  // One slot per point, which stays empty when no item lies within the limit.
  std::vector<std::optional<TreeNearest>> out(points.size());
  for (std::size_t q = 0; q < points.size(); ++q) {
    Point2 c = points[q];
    require_finite(c, "A query point");
    Geometry p = point(c);
    // A square around the point with half-width `max_distance` meets the box of every item within
    // the limit, but it also lets in items near its corners. With a limit of 10, an item point
    // offset by (9,9) is a candidate, though its distance of about 12.7 is refused below.
    Geometry box = wrap(GEOSGeom_createRectangle_r(h(), c.x - max_distance, c.y - max_distance,
                                                   c.x + max_distance, c.y + max_distance),
                        "Nearest-item search");
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i : state_->candidates(raw(box))) {
      double d = state_->item_distance(i, raw(p));
      // An item exactly at the limit counts. The strict comparison with `best` keeps the earlier
      // of two equally near items, which is the lower index because the candidates are sorted.
      if (d <= max_distance && d < best) {
        best = d;
        out[q] = TreeNearest{i, d};
      }
    }
  }
  return out;
}

namespace {
struct NearestSearch {
  const GeometryTree::State* state;
  const GEOSGeometry* query;
  // Stands for the query among the item pointers. It is compared by address and not read as an
  // index.
  const void* query_item;
};

int nearest_distance_callback(const void* item1, const void* item2, double* result, void* data) {
  const auto& search = *static_cast<const NearestSearch*>(data);
  // The library may pass the query as either argument. Whichever pointer is not the query's marker
  // points into `ids` and gives the item's index.
  const void* item = item1 == search.query_item ? item2 : item1;
  try {
    *result = search.state->item_distance(*static_cast<const std::size_t*>(item), search.query);
    return 1;
  } catch (...) {
    return 0;  // nothing may escape into the library; it reports the failed search
  }
}
}  // namespace

std::optional<std::size_t> GeometryTree::nearest(const Geometry& g) const {
  // A tree without entries has no nearest item, and the library's null answer would be taken for a
  // failure below. Empty items were not inserted, so a list of nothing but empty items counts as
  // no items.
  bool any = std::any_of(state_->items.begin(), state_->items.end(),
                         [](const Geometry& item) { return !item.is_empty(); });
  if (!any || g.is_empty()) return std::nullopt;
  // Uses its own address as the marker: it exists for the whole search and cannot equal the
  // address of an entry in `ids`.
  NearestSearch search{state_.get(), raw(g), &search};
  // The query is passed as an item with its geometry for the bounding box, while the callback
  // supplies exact distances. Among equally near items the library's walk through the tree
  // decides, unlike in the overload for points.
  const void* found = GEOSSTRtree_nearest_generic_r(h(), state_->tree, &search, raw(g),
                                                    &nearest_distance_callback, &search);
  // Empty cases were answered above, so null here means that the search failed, for instance
  // because the callback returned 0.
  if (found == nullptr) fail("Nearest-item search");
  return *static_cast<const std::size_t*>(found);
}

double GeometryTree::nearest_distance(const Geometry& g) const {
  std::optional<std::size_t> i = nearest(g);
  if (!i) return std::numeric_limits<double>::infinity();
  // Measures the winner once more, since the search returns just the item. The item is normally
  // prepared by then, so the second measurement reuses that work.
  return state_->item_distance(*i, raw(g));
}

}  // namespace brilled
