#pragma once
// Reading stroke primitives straight off a feature outline: the base plane, the outline's
// rings, the circle fit, the planar cross product, and the discovery of straight strokes
// (pairs of parallel groups of outline edges) and ring strokes (pairs of concentric circles).
// Every length is in the caller's planar frame; the roof kernel calls these in a frame whose
// unit is the outline's characteristic width.

#include <array>
#include <span>
#include <vector>

#include "platform/json.hpp"
#include "platform/polygons.hpp"
#include "platform/rings.hpp"

namespace brilled {

// The floor plane of every brill solid: eaves at BASE, skirt foot at BASE - 0.05, ridge at
// BASE + width / 2. Deliberately not 1.867.
inline constexpr double BASE = 1.867000103;

// a.x b.y - a.y b.x: positive when b points counter-clockwise of a; the sine of the angle
// between unit vectors.
inline double cross(Point2 a, Point2 b) {
  return a.x * b.y - a.y * b.x;
}

// The rings of one polygon as stored (exterior first, then the holes in order), closing
// vertex dropped, orientation kept. ValueError when `poly` is not a single polygon.
std::vector<Ring> boundaries(const Polygon& poly);

struct FittedCircle {
  Point2 center;
  double radius = 0.0;  // >= 0
};
// Algebraic least-squares circle of n >= 1 points, on coordinates centred at their mean and
// solved through the SVD (minimum-norm for rank-deficient systems): one point gives itself
// with radius 0, two points their midpoint, collinear points a centre on their line.
FittedCircle circle_fit(std::span<const Point2> points);

// A circle that a run of outline edges follows.
struct BoundaryCircle {
  Point2 c;                // centre of the refitted circle
  double r = 0.0;          // radius of the refitted circle
  std::vector<int> edges;  // supporting edge indices, ascending (may be empty)
  double support = 0.0;    // summed length of those edges
  friend bool operator==(const BoundaryCircle&, const BoundaryCircle&) = default;
};

// Outline edges on one straight line; `d`, `n`, `off` are those of the first edge.
struct BoundaryLineGroup {
  Point2 d;                // unit direction, pointing towards +x (near-vertical: +y)
  Point2 n;                // unit normal (-d.y, d.x)
  double off = 0.0;        // n . p for every point p of the line
  std::vector<int> edges;  // member edges in joining order
  double support = 0.0;    // summed length of the members
  friend bool operator==(const BoundaryLineGroup&, const BoundaryLineGroup&) = default;
};

enum class CandidateKind { Line, Arc };
std::string_view to_string(CandidateKind kind);  // "line" or "arc"

// A stroke reading. Line: the centre line {p : n . p = off} between two parallel groups, with
// the stretches (positions along d) where both sides face each other. Arc: the centre circle
// (c, r) between two concentric boundary circles. Unused fields stay at their defaults.
struct OutlineCandidate {
  CandidateKind kind = CandidateKind::Line;
  Point2 d;                                      // line
  Point2 n;                                      // line
  double off = 0.0;                              // line
  double width = 0.0;                            // both: strictly between 0.16 and 3.8
  std::vector<std::array<double, 2>> intervals;  // line: (lo, hi), hi - lo >= 0.1
  double support = 0.0;                          // both
  Point2 c;                                      // arc
  double r = 0.0;                                // arc
  friend bool operator==(const OutlineCandidate&, const OutlineCandidate&) = default;
};

struct DiscoveryStats {
  int boundary_circles = 0;
  int boundary_lines = 0;
  int candidate_count = 0;
  friend bool operator==(const DiscoveryStats&, const DiscoveryStats&) = default;
};

// {"boundary_circles": .., "boundary_lines": .., "candidate_count": ..}
Json to_json(const DiscoveryStats& stats);

// The working outline's edges (E of them, rings stacked in order) with the kept boundary
// circles (best supported first) and the line groups (creation order).
struct SourceGeometry {
  std::vector<Point2> starts;
  std::vector<Point2> ends;
  std::vector<BoundaryCircle> circles;
  std::vector<BoundaryLineGroup> lines;
  friend bool operator==(const SourceGeometry&, const SourceGeometry&) = default;
};

struct Discovery {
  std::vector<OutlineCandidate> candidates;  // all line candidates, then all arc candidates
  DiscoveryStats stats;
  SourceGeometry geometry;
};

// Straight and ring strokes of one outline polygon (holes allowed). Raises nothing of its own;
// degenerate input (an empty polygon included) gives fewer results. Edges come from the
// outline simplified with tolerance 0.0008; interior and clearance tests use `poly` itself.
Discovery discover(const Polygon& poly);

}  // namespace brilled
