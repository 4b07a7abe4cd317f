/*
 * Sorts a plan polygon into a filled region or a stroke-like one and picks its roof profile. The
 * classification gathers three kinds of evidence: a point equally far from all boundary lines,
 * straight or curved runs long for their width, and the elongation of the enclosing rectangle. A
 * common apex decides first; otherwise a single run or enough elongation makes it a stroke. The
 * evidence is kept whatever the outcome, and the JSON functions write it out with the verdict.
 */
#include "roofs/region_classification.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/linear_program.hpp"
#include "primitives/tangent_roofs.hpp"

namespace brilled {

Json to_json(const ApexModel& apex) {
  Json j = Json::object();
  j["center"] = Json::array({apex.center.x, apex.center.y});
  j["radius"] = apex.radius;
  j["maximum_plane_error"] = apex.maximum_plane_error;
  j["tolerance"] = apex.tolerance;
  return j;
}

Json to_json(const RunEvidence& run) {
  Json j = Json::object();
  j["length"] = run.length;
  j["width"] = run.width;
  j["length_to_width"] = run.length_to_width;
  return j;
}

Json to_json(const RegionClassification& c) {
  Json j = Json::object();
  j["kind"] = c.kind;
  j["roof_profile"] = c.roof_profile;
  j["reason"] = c.reason;
  j["source_hole_count"] = c.source_hole_count;
  j["linear_evidence"] = Json::array();
  for (const RunEvidence& r : c.linear_evidence) j["linear_evidence"].push_back(to_json(r));
  j["curved_evidence"] = Json::array();
  for (const RunEvidence& r : c.curved_evidence) j["curved_evidence"].push_back(to_json(r));
  j["elongation"] = c.elongation;
  j["apex_model"] = c.apex_model ? to_json(*c.apex_model) : Json(nullptr);
  return j;
}

// Finds the largest inscribed circle by linear programming, then accepts its centre only if the
// circle touches every edge line within tolerance. A 4 x 4 square gives radius 2 with no error; in
// a 6 x 4 rectangle the radius is also 2, but one short side is at least 3 away, so there is no
// apex.
std::optional<ApexModel> common_boundary_apex(const Polygon& poly, double fit_tolerance) {
  if (!polygon_rings(poly).holes.empty()) return std::nullopt;
  const double a = area(poly);
  // The edge lines bound the region only when it is convex, so a larger hull ends the search. The
  // slack grows with size: an area of 100 allows a difference of 1e-6.
  if (area(convex_hull(poly)) - a > std::max(1e-10, 1e-8 * a)) return std::nullopt;

  const Ring corners = polygon_rings(orient(poly)).exterior;
  struct EdgeLine {
    Point2 n;
    double offset;
  };
  std::vector<EdgeLine> lines;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const Point2 p = corners[i], q = corners[(i + 1) % corners.size()];
    const double len = std::hypot(q.x - p.x, q.y - p.y);
    if (len <= 1e-10) continue;  // a repeated corner carries no edge line
    // The left normal points inward only on a counter-clockwise ring, so the order from the
    // orientation step matters: (0, 0) to (4, 0) gives (0, 1), and n . c - offset is the height
    // above that side.
    const Point2 n{-(q.y - p.y) / len, (q.x - p.x) / len};
    lines.push_back({n, n.x * p.x + n.y * p.y});
  }

  // Largest circle inside every edge line: max r with n . c - o >= r for every edge.
  LinearProgram lp;
  // The objective is minimised, so -1 on the third variable makes r as large as possible. Each row
  // below is the clearance condition rearranged to -n . c + r <= -offset.
  lp.objective = {0.0, 0.0, -1.0};
  for (const EdgeLine& e : lines) {
    lp.constraints.push_back({-e.n.x, -e.n.y, 1.0});
    lp.limits.push_back(-e.offset);
  }
  lp.bounds = {VariableBounds{}, VariableBounds{}, VariableBounds{0.0, std::nullopt}};
  const LinearProgramResult r = solve_linear_program(lp);
  if (!r.success || r.x[2] <= 1e-9) return std::nullopt;

  ApexModel apex;
  apex.center = {r.x[0], r.x[1]};
  apex.radius = r.x[2];
  for (const EdgeLine& e : lines) {
    const double clearance = e.n.x * apex.center.x + e.n.y * apex.center.y - e.offset;
    apex.maximum_plane_error =
        std::max(apex.maximum_plane_error, std::abs(clearance - apex.radius));
  }
  // With radius 5 and a fit tolerance of 0.01 this is max(5e-7, 0.02) = 0.02.
  apex.tolerance = std::max(1e-7 * std::max(1.0, apex.radius), 2.0 * fit_tolerance);
  if (apex.maximum_plane_error > apex.tolerance) return std::nullopt;
  return apex;
}

// Sorting by start lets one pass merge overlapping intervals and those at most 1e-7 apart: [0, 5],
// [1, 2] and [7, 8] become [0, 5] and [7, 8], giving 5. The larger end is kept because an interval
// may lie inside the run before it. No intervals give 0.
double longest_supported_interval(std::vector<std::pair<double, double>> intervals) {
  std::sort(intervals.begin(), intervals.end());
  std::vector<std::pair<double, double>> runs;
  for (const auto& [lo, hi] : intervals) {
    if (!runs.empty() && lo <= runs.back().second + 1e-7) {
      runs.back().second = std::max(runs.back().second, hi);
    } else {
      runs.push_back({lo, hi});
    }
  }
  double best = 0.0;
  for (const auto& [s, e] : runs) best = std::max(best, e - s);
  return best;
}

namespace {

// Long side over short side of the least-area enclosing rectangle.
double elongation_of(const Polygon& poly) {
  const Ring c = polygon_rings(minimum_rotated_rectangle(poly)).exterior;
  std::vector<double> sides;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Point2 p = c[i], q = c[(i + 1) % c.size()];
    sides.push_back(std::hypot(q.x - p.x, q.y - p.y));
  }
  return *std::max_element(sides.begin(), sides.end()) /
         *std::min_element(sides.begin(), sides.end());
}

// A run at least twice as long as the stroke is wide, with a relative slack of 1e-7.
bool sustained(double length, double width) {
  return length >= 2.0 * width * 0.9999999;
}

}  // namespace

RegionClassification classify_region(const Polygon& poly,
                                     const std::vector<OutlineCandidate>& candidates,
                                     const SourceGeometry& data, double fit_tolerance) {
  return classify_region(poly, candidates, arc_models(poly, data, true), fit_tolerance);
}

RegionClassification classify_region(const Polygon& poly,
                                     const std::vector<OutlineCandidate>& candidates,
                                     const std::vector<ArcModel>& arcs, double fit_tolerance) {
  RegionClassification c;
  c.apex_model = common_boundary_apex(poly, fit_tolerance);
  c.elongation = elongation_of(poly);
  for (const OutlineCandidate& q : candidates) {
    if (q.kind != CandidateKind::Line) continue;
    std::vector<std::pair<double, double>> intervals;
    for (const auto& iv : q.intervals) intervals.push_back({iv[0], iv[1]});
    const double length = longest_supported_interval(intervals);
    if (sustained(length, q.width))
      c.linear_evidence.push_back({length, q.width, length / q.width});
  }
  for (const ArcModel& q : arcs) {
    const double width = 2.0 * q.height;
    // Arc length is the covered share of the full circumference: radius 10, coverage 0.5 and
    // height 2 give about 31.4 against a width of 4, which is sustained.
    const double length = 2.0 * std::numbers::pi * q.radius * q.coverage;
    if (q.boundary_support >= 0.5 && sustained(length, width)) {
      c.curved_evidence.push_back({length, width, length / width});
    }
  }
  // The apex outranks the other evidence: a long thin triangle has an inscribed circle touching
  // all its sides, so it stays filled despite its elongation. The limit 1.9999998 is 2 with the
  // same relative slack as the run test.
  const bool filled =
      c.apex_model.has_value() ||
      !(!c.linear_evidence.empty() || !c.curved_evidence.empty() || c.elongation >= 1.9999998);
  if (c.apex_model) {
    c.kind = "filled_region";
    c.roof_profile = "single_apex";
    c.reason = "All boundary support planes converge at one verified apex";
  } else if (filled) {
    c.kind = "filled_region";
    c.roof_profile = "boundary_ridge_graph";
    c.reason = "No sustained stroke or elongated run is supported";
  } else {
    c.kind = "stroke_network_or_mixed";
    c.roof_profile = "stroke_roof";
    c.reason = "Paired source boundaries or source elongation support a run";
  }
  c.source_hole_count = static_cast<int>(polygon_rings(poly).holes.size());
  return c;
}

}  // namespace brilled
