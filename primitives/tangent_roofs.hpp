#pragma once
// Curved and parallel stroke roofs: the arc models of a feature outline, the end caps of open
// arcs, finite arc solids, flat bridges between neighbouring ridges, and the tangent rules that
// rebuild a feature from its strokes when its curved strokes run near-tangent, end at flat caps,
// or its straight strokes run close and parallel.
//
// Everything works in the canonical frame of one roof: lengths in units of the feature's
// characteristic width, floor plane z = BASE, natural 45-degree slopes (a ridge stands its half
// width above BASE). Nothing keeps state between calls.

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "platform/polygons.hpp"
#include "platform/solid.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/records.hpp"

namespace brilled {

// The original top-minus-base feature height at a canonical point (canonical units); empty
// when the kernel was given no source height regions.
using HeightAt = std::function<double(Point2)>;

// ---------------------------------------------------------------------------------------------
// Ridge spacing classes

enum class SpacingClass { CoincidentPeak, LowerHeightFlat, TwoPeaks };
// "coincident_peak", "lower_height_flat", "two_peaks"
std::string_view to_string(SpacingClass kind);

// How two neighbouring ridges `distance` apart meet, judged against the smaller of the two
// original feature heights H: coincident at distance <= epsilon H, a flat at the lower ridge
// height up to sqrt(0.5) H, two peaks beyond.
SpacingClass spacing_class(double distance, double feature_height1, double feature_height2,
                           double epsilon = 1e-07);

// Heights across two parallel 45-degree ridges at 0 (peak h1) and d (peak h2), the valley
// filled to the lower peak when the pair classes as "lower_height_flat". A missing or zero
// feature height falls back to the ridge's own peak height.
std::vector<double> transverse_profile(std::span<const double> x, double d, double h1, double h2,
                                       std::optional<double> feature_height1 = std::nullopt,
                                       std::optional<double> feature_height2 = std::nullopt);

// ---------------------------------------------------------------------------------------------
// Arc models

// One curved stroke: a band between two concentric circular walls.
class ArcModel {
 public:
  Point2 center;                                   // common centre of the two walls
  double radius = 0.0;                             // ridge radius, (ri + ro) / 2
  double height = 0.0;                             // half the stroke width, (ro - ri) / 2
  double fit_error = 0.0;                          // 0.95 quantile of the absolute fit residuals
  double coverage = 0.0;                           // supported share of 180 ridge samples
  double boundary_support = 0.0;                   // share of those with both walls on the outline
  std::array<std::vector<int>, 2> boundary_edges;  // the pair's circles' edges, pair order

  // The sampled ridge polyline (k x 2) of the last solid `finite_arc_solid` built for this
  // model; empty before. Never written into a report.
  const std::vector<Point2>& ridge() const { return ridge_; }
  void set_ridge(std::vector<Point2> ridge) { ridge_ = std::move(ridge); }

 private:
  std::vector<Point2> ridge_;
};

// {"center": [x, y], "radius", "height", "fit_error", "coverage", "boundary_support",
//  "boundary_edges": [[..], [..]]}; the ridge polyline is left out.
Json to_json(const ArcModel& model);

// The curved strokes of `poly` from the boundary circles of its discovery, best first (largest
// coverage x boundary support, then smallest fit error), near duplicates dropped.
// `allow_partial` admits short arcs (support angle >= 0.55, coverage >= 0.065). Raises nothing
// of its own; solver and polygon errors pass through.
std::vector<ArcModel> arc_models(const Polygon& poly, const SourceGeometry& data,
                                 bool allow_partial = false);

// ---------------------------------------------------------------------------------------------
// Open-arc end caps

// A flat source cap of an open arc: where the cap edge's line meets the ridge circle, and the
// cap's unit normal pointing into the stroke.
struct EndCap {
  Point2 point;
  Point2 inward;
};

// The cap edges of one model among the outline's edges, in edge order. Raises nothing.
std::vector<EndCap> model_caps(const Polygon& poly, const ArcModel& model,
                               const SourceGeometry& data);

// ---------------------------------------------------------------------------------------------
// Finite arc solids and cap frustums

// The ridge-roofed solid of one arc model: the full ring without caps, otherwise the run between
// its two caps with a 45-degree hip at each. Writes the model's ridge polyline. ValueError "An
// open arc needs two supported source endcaps" (caps neither 0 nor 2, ridge untouched) or "No
// supported continuous arc between the source caps"; RuntimeError "Manifold conversion: ..."
// from the mesh conversion.
Solid finite_arc_solid(const Polygon& poly, ArcModel& model, const std::vector<EndCap>& caps);

// The open arc's unprocessed mesh: the brill section at max(12, ceil(span r / 0.06)) + 1 angles
// from `start` to `start + span`, five side strips and a fan at each end (both fans wound alike).
Mesh open_arc_mesh(Point2 c, double r, double h, double start, double span);

// Convex block on BASE: half extents n_extent x t_extent at the floor, growing at 45 degrees to
// n_extent + height x t_extent + height at BASE + height.
Solid local_frustum(Point2 center, Point2 n, Point2 t, double n_extent, double t_extent,
                    double height);

// The footprint of a solid on the XY plane: the union of its shadow's nested polygons (an island
// inside a hole is kept). Empty solid: empty geometry.
Polygon projected(const Solid& solid);

// ---------------------------------------------------------------------------------------------
// Flat connectors

// The flat bridge between two parallel ridge lines: top from p1 to p2 at BASE + h, plateau half
// length `half_length` along unit `t`, 45-degree falls on all four sides down to BASE. Empty when
// p1 and p2 are less than 1e-09 apart.
Solid flat_connector(Point2 p1, Point2 p2, Point2 t, double h, double half_length);

// Along-positions of the curved bridge's rows: max(16, trunc(2 end / 0.04)) even intervals over
// [-end, end], both ends of the flat, and every `along` strictly inside; sorted, each kept knot
// at least 1e-7 past the one before.
std::vector<double> bridge_knots(double end, double flat_length, std::span<const double> along);

// The flat bridge between the ridge polylines of two arc models (both built by
// `finite_arc_solid`): vertical walls on the ridges from BASE - 0.01, flat at BASE + height for
// |y| <= flat_length along `t` from `origin`, falling at 45 degrees beyond. `n` points from a's
// ridge to b's. Empty with fewer than two rows; RuntimeError "Manifold conversion: ..." when the
// mesh does not convert.
Solid curved_flat_connector(const ArcModel& a, const ArcModel& b, Point2 origin, Point2 n, Point2 t,
                            double height, double flat_length);

// ---------------------------------------------------------------------------------------------
// Parallel stroke flats

// Two line records running side by side with touching or overlapping bands.
struct ParallelPair {
  std::array<int, 2> indices{};  // record positions, i < k
  Point2 t;                      // unit direction of record i
  Point2 n;                      // t turned a quarter counter-clockwise
  double distance = 0.0;         // spacing of the centre lines at record k's start
  double lo = 0.0;               // common interval along t, from the frame origin
  double hi = 0.0;
};

// Report row of one pair whose connecting segment lies inside the outline.
struct ParallelPairRow {
  std::array<int, 2> features{};
  SpacingClass classification = SpacingClass::TwoPeaks;
  double centerline_distance = 0.0;
  std::array<double, 2> original_feature_heights{};
  std::array<double, 2> roof_peak_heights{};
  double bridge_added_volume = 0.0;
  // Set when building or adding this pair's bridge failed: the roof stays as it was.
  std::optional<std::string> bridge_rejected;
};
Json to_json(const ParallelPairRow& row);

// Close parallel pairs of line records (by position, lower first). Records of other types, and
// lines without length or fully covered, take no part but keep their positions.
std::vector<ParallelPair> parallel_pairs(const std::vector<PrimitiveRecord>& records);

struct ParallelFlats {
  Solid roof;
  std::vector<ParallelPairRow> rows;
};
// Adds the flats of the "lower_height_flat" pairs to `roof`, clipped to the outline prism, and
// reports every covered pair in order. ValueError when a covered pair meets an empty
// `height_at`.
ParallelFlats apply_parallel_flats(const Solid& roof, const Polygon& poly,
                                   const std::vector<PrimitiveRecord>& records,
                                   const std::vector<ParallelPair>& pairs,
                                   const HeightAt& height_at);

// ---------------------------------------------------------------------------------------------
// Tangent rules

struct ReplacementFit {
  double missing_fraction = 0.0;
  double extra_fraction = 0.0;
  double boundary_error = 0.0;
};

struct TangencyRow {
  std::array<int, 2> models{};
  double centerline_distance = 0.0;  // written as the integer 0 when the ridges touch or overlap
  std::array<double, 2> roof_peak_heights{};
  std::array<double, 2> original_feature_heights{};
  double coincidence_tolerance = 0.0;
  bool endpoint_limited = false;
  SpacingClass classification = SpacingClass::TwoPeaks;
  std::array<Point2, 2> points;
  double net_removed_volume = 0.0;
  double bridge_added_volume = 0.0;
  std::optional<std::string> bridge_rejected;  // see ParallelPairRow
};

struct EndCapRow {
  int model = 0;
  Point2 point;
  Point2 inward;
  double roof_peak_height = 0.0;
  double original_feature_height = 0.0;
};

// Absent keys are left out when written; `parallel_pairs` is present on the kept path and on the
// path without arc models and pairs.
struct TangentRulesReport {
  std::vector<ArcModel> models;
  std::vector<TangencyRow> tangencies;
  std::vector<EndCapRow> endcaps;
  std::optional<ReplacementFit> replacement_fit;
  std::optional<std::string> replacement_rejected;
  bool reconstructed = false;
  std::optional<std::vector<ParallelPairRow>> parallel_pairs;
};
Json to_json(const TangencyRow& row);
Json to_json(const EndCapRow& row);
Json to_json(const TangentRulesReport& report);

struct TangentRulesResult {
  Solid roof;  // the given roof itself on every path that leaves it unchanged
  TangentRulesReport report;
};

// Rebuilds the feature from finite arc solids and joined line solids when two arc models run
// near-tangent, a model has end caps, or two line records run close and parallel; keeps the
// rebuild only when its footprint matches `poly`, then bridges close ridges with flats.
// Failures of the rebuild itself become `replacement_rejected`; a failing bridge becomes its
// row's `bridge_rejected`; other errors pass through.
TangentRulesResult apply_tangent_rules(const Solid& roof, const Polygon& poly,
                                       const SourceGeometry& data,
                                       const std::vector<PrimitiveRecord>& line_records = {},
                                       const HeightAt& height_at = {});

// One bridge added to a roof: `build` makes the flat (possibly empty), `clip` cuts it to the
// outline. A ValueError or RuntimeError in either, or in the union, leaves the roof as it was
// and its text in `rejected`.
struct BridgeOutcome {
  Solid roof;
  double added = 0.0;
  std::optional<std::string> rejected;
};
BridgeOutcome add_bridge(const Solid& roof, const std::function<Solid()>& build,
                         const std::function<Solid(const Solid&)>& clip);

}  // namespace brilled
