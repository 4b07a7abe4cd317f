// Outline edges fitted onto the side lines of straight stroke records.

#include <cmath>
#include <optional>

#include "devtools/rebuild_roofs_v6.hpp"
#include "platform/errors.hpp"
#include "primitives/brill_primitives.hpp"

namespace brilled {

namespace {

// Moves outline vertices slightly so that edges lying almost on a side of a straight stroke record
// come to lie exactly on it. The records become side lines, an edge takes its best matching side
// line or keeps its own, and a vertex beside a matched edge moves to where its two edge lines
// meet. The new rings are then simplified and measured against the input polygon, and a result
// that is invalid or strays too far ends in an exception.
constexpr double MIN_EDGE_LENGTH = 0.18;
// The cosine of about 0.57 degrees; its absolute value is tested, so an edge running against the
// record matches too.
constexpr double MIN_PARALLEL_COSINE = 0.99995;
constexpr double MAX_FIT_ERROR = 0.012;
constexpr double PARALLEL_CROSS = 0.001;
constexpr double MAX_VERTEX_MOVE = 0.02;
constexpr double SIMPLIFY_TOLERANCE = 1e-5;
// Leaves room for a vertex move just under 0.02 plus the 1e-5 of simplification, 0.02001 together.
constexpr double MAX_BOUNDARY_DEVIATION = 0.021;

double dot(Point2 a, Point2 b) {
  return a.x * b.x + a.y * b.y;
}

// A side line n . x = o of a record, with the record's direction, start, length and width.
struct SideLine {
  Point2 n;
  double o = 0.0;
  Point2 td;
  Point2 ta;
  double length = 0.0;
  double width = 0.0;
};

struct EdgeLine {
  Point2 n;
  double o = 0.0;
  bool snapped = false;
};

std::vector<SideLine> side_lines(const std::vector<PrimitiveRecord>& records) {
  std::vector<SideLine> targets;
  for (const PrimitiveRecord& q : records) {
    if (q.type != PrimitiveType::Line) continue;
    const Point2 a = q.start, b = q.end;
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (!(length > 0.0)) continue;  // no direction: it matches no edge
    const Point2 d{(b.x - a.x) / length, (b.y - a.y) / length}, n{-d.y, d.x};
    // A record from (0, 0) to (10, 0) of width 2 has n = (0, 1) and gives the offsets -1 and 1.
    for (const double s : {-1.0, 1.0}) {
      targets.push_back({n, dot(n, a) + s * q.width / 2.0, d, a, length, q.width});
    }
  }
  return targets;
}

EdgeLine edge_line(Point2 a, Point2 b, const std::vector<SideLine>& targets) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  const Point2 d{(b.x - a.x) / length, (b.y - a.y) / length};
  std::optional<EdgeLine> best;
  double best_error = 0.0;
  for (const SideLine& t : targets) {
    if (length < MIN_EDGE_LENGTH || !(std::fabs(dot(d, t.td)) >= MIN_PARALLEL_COSINE)) continue;
    const double error = std::max(std::fabs(dot(t.n, a) - t.o), std::fabs(dot(t.n, b) - t.o));
    const Point2 mid{(a.x + b.x) / 2.0 - t.ta.x, (a.y + b.y) / 2.0 - t.ta.y};
    const double along = dot(mid, t.td);
    // The edge's middle may lie up to one width past either end of the record: between -2 and 12
    // for length 10 and width 2.
    if (!(error < MAX_FIT_ERROR && -t.width < along && along < t.length + t.width)) continue;
    if (!best || error < best_error) {
      best = EdgeLine{t.n, t.o, true};
      best_error = error;
    }
  }
  if (best) return *best;
  // A zero-length edge gets a NaN line here; the NaN determinant in snapped_ring then fails its
  // test, so a snapped neighbour's line is used instead.
  const Point2 n{-d.y, d.x};
  return {n, dot(n, a), false};
}

std::vector<Point2> snapped_ring(const std::vector<Point2>& closed,
                                 const std::vector<SideLine>& targets) {
  std::vector<Point2> p = closed;
  if (p.size() >= 2 && p.front() == p.back()) p.pop_back();
  const std::size_t n = p.size();
  std::vector<EdgeLine> models;
  models.reserve(n);
  for (std::size_t k = 0; k < n; ++k) models.push_back(edge_line(p[k], p[(k + 1) % n], targets));
  std::vector<Point2> out = p;
  for (std::size_t i = 0; i < n; ++i) {
    const EdgeLine& in = models[(i + n - 1) % n];
    const EdgeLine& next = models[i];
    if (!in.snapped && !next.snapped) continue;
    // Read from p, not out, so that moves already made do not influence later vertices.
    const Point2 point = p[i];
    const double det = cross(in.n, next.n);
    Point2 proposed;
    if (std::fabs(det) > PARALLEL_CROSS) {
      proposed = {(in.o * next.n.y - in.n.y * next.o) / det,
                  (in.n.x * next.o - in.o * next.n.x) / det};
    } else {
      // Nearly parallel lines meet far away or nowhere, so the vertex is projected onto a snapped
      // line, the incoming one first.
      const EdgeLine& line = in.snapped ? in : next;
      const double shift = line.o - dot(line.n, point);
      proposed = {point.x + line.n.x * shift, point.y + line.n.y * shift};
    }
    if (std::hypot(proposed.x - point.x, proposed.y - point.y) < MAX_VERTEX_MOVE) out[i] = proposed;
  }
  return out;
}

}  // namespace

Polygon normalize_straight_boundaries(const Polygon& poly,
                                      const std::vector<PrimitiveRecord>& records) {
  const std::vector<SideLine> targets = side_lines(records);
  const Ring exterior = snapped_ring(coordinates(exterior_ring(poly)), targets);
  std::vector<Ring> holes;
  for (const Geometry& hole : interior_rings(poly)) {
    holes.push_back(snapped_ring(coordinates(hole), targets));
  }
  static const char* const REFUSED =
      "Canonical side-plane fit changed source topology or exceeded tolerance";
  Polygon simplified;
  try {
    simplified = topology_preserving_simplify(polygon(exterior, holes), SIMPLIFY_TOLERANCE);
  } catch (const RuntimeError&) {
    throw RuntimeError(REFUSED);
  }
  // Validity is tested first, so the distance is measured only for a valid polygon.
  if (!is_valid(simplified) ||
      hausdorff_distance(boundary(poly), boundary(simplified)) > MAX_BOUNDARY_DEVIATION) {
    throw RuntimeError(REFUSED);
  }
  return simplified;
}

}  // namespace brilled
