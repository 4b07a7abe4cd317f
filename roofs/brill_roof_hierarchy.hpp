#pragma once
// Roofs built directly on the engine's own straight skeleton, and the junction hierarchy of
// traced strokes: outline clean-up within a checked tolerance, the 45-degree skeleton roof of
// an outline as a closed solid on BASE, and the ramps that lead minor stroke arms into the
// major stroke at each junction.
//
// Every length is in the caller's units (canonical width units when the roof kernel calls).
// Errors raised here are whole sentences; the roof kernel falls back on runtime errors, so
// `clean_boundary` and `skeleton_roof` let out nothing but RuntimeError.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "platform/polygons.hpp"
#include "platform/solid.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/stroke.hpp"

namespace brilled {

// ---------------------------------------------------------------------------------------------
// Outline clean-up

// Limits of the clean-up (units of the polygon).
inline constexpr double CLEANUP_SHORT_EDGE = 0.01;      // edges at most this long are merged
inline constexpr double CLEANUP_SIMPLIFY = 0.002;       // topology-preserving simplification
inline constexpr double CLEANUP_MAX_DEVIATION = 0.011;  // Hausdorff limit, source to result
inline constexpr int SYMBOL_MAX_EDGES = 30;
inline constexpr double SYMBOL_MIN_EDGE = 0.12;

// One ring (no closing point) without its short edges: while it has more than 3 vertices and
// its shortest edge (lowest index on ties; edge i runs from p[i] to p[i + 1 mod n]) is at most
// 0.01 long, that edge collapses into its midpoint, kept at position i. Merging the closing edge
// drops the first vertex, so the ring then starts at its former second vertex.
Ring merge_short_edges(const Ring& ring);

// The polygon (exterior and holes in their stored order and direction) with every ring's short
// edges merged, simplified with a topology-preserving tolerance of 0.002. RuntimeError "Source
// boundary cleanup exceeded tolerance" when the result is invalid or its boundary lies more
// than 0.011 (discrete Hausdorff) from the source boundary. `poly` must be one polygon.
Polygon clean_boundary(const Polygon& poly);

// Whether the cleaned outline is a small simple symbol: at most 30 edges over all its rings
// and every one longer than 0.12. The clean-up's RuntimeError passes through.
bool planar_symbol(const Polygon& poly);

// ---------------------------------------------------------------------------------------------
// Skeleton roof

// Depth of the skirt and bottom below BASE.
inline constexpr double SKELETON_ROOF_SKIRT = 0.05;

// The record beside a skeleton roof; keys in this order.
struct SkeletonRoofStats {
  int boundary_roof_faces = 0;  // skeleton faces, one per edge of the working outline
  int skeleton_nodes = 0;       // nodes of the skeleton
  friend bool operator==(const SkeletonRoofStats&, const SkeletonRoofStats&) = default;
};
Json to_json(const SkeletonRoofStats& stats);

struct SkeletonRoof {
  Solid solid;
  SkeletonRoofStats stats;
};

// A computed skeleton as plain values: node (x, y, offset time) by id, and per face its node
// ids counter-clockwise (the first id may be repeated at the end).
struct SkeletonFaceGraph {
  std::vector<std::array<double, 3>> nodes;
  std::vector<std::vector<int>> faces;
};

// The skeleton of a working outline (exterior counter-clockwise, holes clockwise); the roof
// takes it as a parameter so that tests can hand in their own.
using SkeletonComputation = std::function<SkeletonFaceGraph(const PolygonRings& working)>;

// The engine's own straight skeleton of the outline, as the roof reads it.
SkeletonFaceGraph engine_skeleton(const PolygonRings& working);

// The closed roof over the cleaned, oriented outline: every skeleton face a facet at BASE +
// node time (45 degrees), a vertical skirt under every ring edge from BASE to BASE - 0.05 and a
// flat bottom there. RuntimeError for the clean-up's refusal, "Invalid straight-skeleton face;
// no automatic repair" (a face of under 3 nodes, invalid, or of area below 1e-10), "Nonplanar
// skeleton face" (plane residual over 1e-5), "Unexpected inserted skeleton face vertex",
// "Boundary-plane roof is not closed", "Manifold conversion: ..."; any other engine error of
// the steps becomes RuntimeError "Straight skeleton roof failed: <kind>: <text>.".
SkeletonRoof skeleton_roof(const Polygon& poly);
// The same on the skeleton that `compute` returns.
SkeletonRoof skeleton_roof(const Polygon& poly, const SkeletonComputation& compute);

// ---------------------------------------------------------------------------------------------
// Junction hierarchy

// One stroke ending at a junction besides the major pair; keys in this order.
struct JunctionMinorArm {
  int stroke = 0;       // index in the stroke list
  int end = 0;          // 0: the stroke's first point is at the node; -1: its last point
  Point2 direction;     // unit, leaving the node along the stroke
  Point2 endpoint;      // the stroke's point at the node
  Point2 far_endpoint;  // the stroke's other end
  double width = 0.0;   // the stroke's width
  double length = 0.0;  // the stroke's length
};

// One junction: the pair of arms that continue each other best, and the other arms.
struct JunctionHierarchyEntry {
  std::int64_t node = 0;
  std::array<int, 2> major_strokes{};       // stroke of arm a, then of arm b
  Point2 center;                            // midpoint of both strokes' points at the node
  Point2 direction;                         // unit, along the major stroke, into stroke a
  double major_width = 0.0;                 // the smaller of the two widths
  std::array<Point2, 2> major_endpoints{};  // far end of stroke a, then of stroke b
  double continuity_error_degrees = 0.0;    // deviation from straight, one decimal, 0 to 3
  std::vector<JunctionMinorArm> minor_arms;
};
Json to_json(const JunctionMinorArm& arm);
Json to_json(const JunctionHierarchyEntry& entry);

// Most a pair of arms may deviate from a straight continuation to be a major stroke (degrees).
inline constexpr double MAJOR_MAX_DEVIATION_DEGREES = 3.0;

// `value` rounded to one decimal by its exact decimal expansion, ties to the even tenth
// (1.05 gives 1.1 since the double 1.05 lies above it; 0.25 gives 0.2).
double round_tenth(double value);

// Every node where three or more stroke ends meet and two of them continue each other within
// 3 degrees (both strokes at least as long as they are wide): one entry, in the order the nodes
// are first met (strokes in order, start before end, closed strokes left out). ZeroDivisionError
// for a stroke of zero width that reaches the length-to-width test.
std::vector<JunctionHierarchyEntry> junction_hierarchy(const std::vector<Stroke>& strokes);

// ---------------------------------------------------------------------------------------------
// Hierarchy ramps

// One ramped minor arm: its entry, then six figures of its own.
struct HierarchyRampReport {
  JunctionHierarchyEntry entry;
  int minor_stroke = 0;
  double minor_original_height = 0.0;  // the arm's width / 2
  double minor_join_height = 0.0;      // min(major height, minor height)
  bool intentional_flat_top = false;   // minor height above the major by more than 1e-5
  double transition_start_distance = 0.0;
  double removed_volume_mm3 = 0.0;  // roof volume before this cut minus after it
};
Json to_json(const HierarchyRampReport& report);

// Convex wedge: floor points center + t direction + s normal for t in {t0, t1}, s in {-span,
// +span}, at BASE - 0.08, and raised to BASE + z0 (at t0) and BASE + z1 (at t1).
Solid ramp_solid(Point2 center, Point2 direction, Point2 normal, double span, double t0, double t1,
                 double z0, double z1);

struct HierarchyRamps {
  Solid roof;
  std::vector<HierarchyRampReport> reports;
};

// Cuts the roof next to each junction down to the envelope of the major tent, the minor tent
// flattened at the join height and a 45-degree rise from the transition distance on; the roof
// inside the major tents of all entries is never cut. Arms within about 11.5 degrees of the
// major axis (|sin| < 0.2) and arms whose direction is not finite are skipped.
HierarchyRamps apply_hierarchy(const Solid& roof,
                               const std::vector<JunctionHierarchyEntry>& hierarchy);

// ---------------------------------------------------------------------------------------------
// Hierarchy roof build

inline constexpr const char* HIERARCHY_ROOF_METHOD =
    "boundary_plane_roof_with_continuity_hierarchy";

struct HierarchyRoofStats {
  std::string method = HIERARCHY_ROOF_METHOD;
  SkeletonRoofStats skeleton;  // its keys follow `method` in the report
  double boundary_cleanup_max_error_mm = 0.0;
  std::vector<HierarchyRampReport> junction_hierarchy;
};
Json to_json(const HierarchyRoofStats& stats);

struct HierarchyRoof {
  Solid solid;
  HierarchyRoofStats stats;
};

// Snapping limits of traced two-point strokes onto the outline's line strokes (all strict).
inline constexpr double SNAP_MAX_SINE = 0.002;
inline constexpr double SNAP_MAX_OFFSET = 0.015;
inline constexpr double SNAP_MIN_WIDTH_RATIO = 0.7;
inline constexpr double SNAP_MAX_WIDTH_RATIO = 1.4;

// The snapping step of `build`: each stroke of exactly two distinct points takes, of the line
// candidates it passes (direction, then offset, then width ratio), the width closest to its own
// (the first on ties) as two equal radii. Returns how many strokes were snapped.
int snap_stroke_widths(std::vector<Stroke>& strokes,
                       const std::vector<OutlineCandidate>& candidates);

// Snaps the widths of the two-point strokes that lie on a line candidate of `discover(poly)`
// (their radii become two halves of that candidate's width), then the skeleton roof of `poly`
// with the minor arms ramped into the major strokes. Changes the radii of snapped strokes;
// strokes whose two points coincide stay as they are. Errors of the steps pass through.
HierarchyRoof build(const Polygon& poly, std::vector<Stroke>& strokes);

}  // namespace brilled
