#pragma once
// Which raised features a conversion converts: the border features that run along the outer
// edge of all features and surround the others, the rim band of such a feature with the part
// attached to it, the features an earlier conversion already roofed, and the selection plan
// that puts it together with the include points.
//
// Plan geometry in the XY plane of the processed frame, model units; `tolerance` is the
// selection tolerance (`selection_tolerance`). Nothing here keeps state or changes its
// arguments, and nothing raises errors of its own: failures of the polygon operations pass on.

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "conversion/plan_geometry.hpp"
#include "platform/json.hpp"

namespace brilled {

// One feature's row of the border measurement.
struct BorderRow {
  int component = 0;                // position of the feature in the feature list
  double shared_edge_length = 0.0;  // boundary length within `tolerance` of the outer edge
  double enclosed_fraction = 0.0;   // share of the other features inside its convex hull
  bool border = false;              // shared >= 20 x tolerance and fraction >= 0.5
};
Json to_json(const BorderRow& row);

// The outer edge of the features (exterior rings of the filled envelope, as lines) and the
// filled envelope (their union closed by 4 x tolerance, holes filled).
struct Envelope {
  Geometry edge;
  Polygon filled;
};

// A border feature cut along the outer edge: the rim band and what is attached beyond it.
struct RimSplit {
  Polygon band;
  Polygon attached;  // empty when nothing (or only slivers) is left
};

// A candidate piece for conversion.
struct SelectionPiece {
  int component = 0;
  Polygon polygon;  // the outline, or the attached part of a border feature with a kept rim
  std::array<double, 2> point = {0.0, 0.0};  // a point inside `polygon`
  bool selected = false;
};

struct SelectionPlan {
  // Per feature: what stays original relief; absent when the whole feature is converted.
  std::vector<std::optional<Polygon>> excluded;
  Polygon band;  // union of the kept rims and whole border features (exclude_border only)
  std::vector<BorderRow> runs;
  std::vector<SelectionPiece> pieces;
  std::vector<int> locked;    // ascending
  std::vector<int> attached;  // border features whose rim is kept, ascending
};

// The polygons of any planar geometry; an empty geometry gives an empty list (unlike
// `polygon_parts`, which returns an empty polygon as its own part).
std::vector<Polygon> parts(const Geometry& geometry);

// The outer edge of one region alone (no union first).
Geometry outer_edge(const Polygon& backing, double tolerance);

// Outer edge and filled envelope of the union of the feature outlines.
Envelope envelope_edge(const std::vector<Polygon>& polygons, double tolerance);

// One row per feature in list order. `backing` is accepted and not read: the measure is
// against the features' own envelope.
std::vector<BorderRow> border_report(const std::vector<Polygon>& polygons, const Polygon& backing,
                                     double tolerance);

// The rim width snapped to the largest group of vertex distances from `run` within 20 % of
// `approx`; absent when no group has two members.
std::optional<double> exact_rim_width(const Polygon& poly, const Geometry& run, double approx,
                                      double tolerance);

// The rim band of `poly` along the outer edge of all `polygons`, and the part attached beyond
// it; (poly, empty) when the feature has no measurable rim.
RimSplit rim(const Polygon& poly, const std::vector<Polygon>& polygons, double tolerance);

// Features whose raised flat top meets vertical faces along less than half of its boundary:
// already converted by an earlier run.
std::set<int> converted_features(const Mesh& mesh, const std::vector<Polygon>& polygons,
                                 double base_z, double tolerance);

// The choice of converted features; `footprint` is accepted and not read. `include_points`
// absent selects every piece.
SelectionPlan plan(const std::vector<Polygon>& polygons, const Polygon& footprint,
                   const Polygon& backing, double tolerance, bool exclude_border = false,
                   const std::optional<std::vector<Point2>>& include_points = std::nullopt,
                   const std::set<int>& locked = {}, bool attached = false);

}  // namespace brilled
