#pragma once
// What kind of region a feature outline is, before the roof kernel picks its strategy: a
// convex hole-free outline whose edges all touch one inscribed circle (one apex serves every
// edge), a compact filled region, or a stroke network / elongated run. Pure functions; the
// lengths are those of the outline handed in (width units when the kernel calls).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "platform/polygons.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/tangent_roofs.hpp"

namespace brilled {

// The single apex of a region whose edge planes, rising at unit slope, meet in one point.
struct ApexModel {
  Point2 center;                     // centre of the largest inscribed circle
  double radius = 0.0;               // its radius: the apex height at unit slope
  double maximum_plane_error = 0.0;  // largest |edge clearance from the centre - radius|
  double tolerance = 0.0;            // the bound that error had to meet
};
Json to_json(const ApexModel& apex);

// A sustained stroke run: its supported length and width.
struct RunEvidence {
  double length = 0.0;
  double width = 0.0;
  double length_to_width = 0.0;
};
Json to_json(const RunEvidence& run);

struct RegionClassification {
  std::string kind;          // "filled_region" or "stroke_network_or_mixed"
  std::string roof_profile;  // "single_apex", "boundary_ridge_graph" or "stroke_roof"
  std::string reason;
  int source_hole_count = 0;
  std::vector<RunEvidence> linear_evidence;
  std::vector<RunEvidence> curved_evidence;
  double elongation = 1.0;  // long over short side of the least-area enclosing rectangle
  std::optional<ApexModel> apex_model;
};
// Keys in field order; `apex_model` is null when absent.
Json to_json(const RegionClassification& c);

// The apex of a convex hole-free outline whose every edge line lies at the inscribed radius
// from one centre (within max(1e-7 max(1, r), 2 fit_tolerance)); absent otherwise.
std::optional<ApexModel> common_boundary_apex(const Polygon& poly, double fit_tolerance = 0.0);

// Length of the longest run of (lo, hi) intervals merged where they overlap or are at most
// 1e-7 apart; 0 for none.
double longest_supported_interval(std::vector<std::pair<double, double>> intervals);

// The classification of `poly` from its discovery candidates and data (its arc models, short
// arcs admitted, are fitted here).
RegionClassification classify_region(const Polygon& poly,
                                     const std::vector<OutlineCandidate>& candidates,
                                     const SourceGeometry& data, double fit_tolerance = 0.0);
// The same with the arc models given, best first.
RegionClassification classify_region(const Polygon& poly,
                                     const std::vector<OutlineCandidate>& candidates,
                                     const std::vector<ArcModel>& arcs, double fit_tolerance = 0.0);

}  // namespace brilled
