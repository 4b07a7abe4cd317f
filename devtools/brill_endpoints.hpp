#pragma once
// Flat stroke ends: a traced stroke that runs square into a straight stretch of its outline
// comes out of the tracer as a fork of two short corner branches. These tools drop the
// branches, carry the arriving stroke on to the mid point of that outline edge (the cap edge)
// and slope the stroke's solid down to the edge. Developer code; the engine never calls it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "devtools/brillize_stroke_graph.hpp"
#include "platform/json.hpp"
#include "platform/polygons.hpp"
#include "platform/solid.hpp"

namespace brilled {

// One repaired flat stroke end. Keys of its record in this order.
struct FlatEndCap {
  Point2 edge_start;  // first point of the cap edge, in its ring's stored order
  Point2 edge_end;    // second point of the cap edge
  Point2 inward;      // unit normal of the edge pointing into the outline
  int node = 0;       // fork node whose corner branches went
  int end = 0;        // the extended end: 0 its first point, -1 its last
  Point2 terminal;    // the edge's mid point, where the stroke now ends
  double stroke_width = 0.0;
};
Json to_json(const FlatEndCap& cap);

// How a stroke was carried to its cap edge.
enum class ExtensionMethod {
  BoundaryAnchoredArc,        // "boundary_anchored_arc": a circle fitted to the end run
  BoundaryMidpointExtension,  // "boundary_midpoint_extension": the mid point appended
};
std::string_view to_string(ExtensionMethod method);

// One row per repaired end: its own five keys, then the cap's seven.
struct FlatEndReport {
  int stroke = 0;                                // index of the extended stroke
  std::array<int, 2> removed_corner_branches{};  // in the fork node's adjacency order
  double width_mm = 0.0;                         // the stroke's width
  double outline_match_error_mm = 0.0;           // worse distance of edge ends to leaf tips
  ExtensionMethod extension_method = ExtensionMethod::BoundaryMidpointExtension;
  FlatEndCap cap;
};
Json to_json(const FlatEndReport& report);

struct CapExtension {
  std::vector<Point2> points;  // in the input's orientation, the new end exactly `mid`
  ExtensionMethod method = ExtensionMethod::BoundaryMidpointExtension;
};

// The centre line `points` (model units) carried from its `end` (0 the first point, any
// other value the last) to `mid`: along a circle through the end run's first point and `mid`
// fitted to the run (the points within 1.5 `width` of the tip; those within 0.3 `width` of it
// do not count) when at least 7 points form the run, 4 of them the fit, and the circle's
// radius lies strictly between 0.7 and 100 widths with every fitted point strictly within
// 0.045 of it; the arc replaces the run, one point about every 0.08, at least 8. Otherwise
// `mid` is appended. Never fails; the input is not changed.
CapExtension extend_to_cap(const std::vector<Point2>& points, int end, Point2 mid, double width);

// A stroke of the resolved list: its index in the caller's list, the stroke itself (the
// caller's object) and its caps in the order they were made.
struct ResolvedStroke {
  int index = 0;
  Stroke* stroke = nullptr;
  std::vector<FlatEndCap> caps;
};

struct FlatEndResolution {
  std::vector<ResolvedStroke> resolved;  // every stroke but the removed branches, input order
  std::vector<FlatEndReport> reports;    // one per repaired end, in repair order
};

// Repairs the flat ends of one component's strokes against its outline `poly` (one polygon
// with holes): at every node with exactly three stroke ends, two of them leaves no longer
// than 1.1 widths and no wider than 0.8 widths of the third (the arriving stroke, at least
// 1.5 widths long), the outline edge (of the outline simplified by 0.002, topology kept)
// between 0.6 and 1.6 widths long whose ends lie nearest the two leaf tips (worse distance
// under 0.12) becomes the cap edge, when the fork lies between 0.1 and 1.3 widths inside it
// and the stroke's last step heads at it (cosine to the outward normal at least 0.25); the
// stroke is then extended to the edge's mid point (its points replaced in place) and the
// leaves are left out. Ring starts that lie on a straight run of the simplified outline are
// moved off it first, so that an edge is never split at its ring's start.
FlatEndResolution resolve_flat_ends(std::vector<Stroke>& strokes, const Polygon& poly);

// The stroke solid sloped down to its caps, in list order: near each cap edge (a block from
// 0.2 widths outside the edge to 0.8 widths inside it, 1.5 times the larger of the width and
// the edge's length long, from base_z - 0.06 to base_z + 2 widths) everything above the plane
// that holds the edge at base_z and rises at 45 degrees inward goes; the rest stays. No caps:
// the given solid. ValueError "A flat end cap needs an edge of non-zero length" for a cap
// whose edge ends coincide; errors of the solid library pass through.
Solid cap_solid(const Solid& solid, const std::vector<FlatEndCap>& caps, double base_z);

}  // namespace brilled
