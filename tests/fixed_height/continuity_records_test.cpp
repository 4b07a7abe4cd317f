// The continuity records: site values, JSON key orders and the ordered report.
#include <gtest/gtest.h>

#include "fixed_height/junction_continuity.hpp"
#include "platform/errors.hpp"
#include "platform/json.hpp"

namespace brilled {
namespace {

// The sites come from the two factories, and each expected value follows from the half width, fit
// error or arc given here.
TEST(ContinuitySites, ToleranceSpanAndKind) {
  struct Case {
    double half_width, fit_error, tolerance;
  };
  // The expected values equal 3 * 0.01, then 0.015 * 0.5, then a floor of 1e-6, since 0.015 * 1e-5
  // would give only 1.5e-7.
  for (const Case c : {Case{0.5, 0.01, 0.03}, Case{0.5, 0.0, 0.0075}, Case{1e-5, 0.0, 1e-6}}) {
    SCOPED_TRACE(c.half_width);
    EXPECT_DOUBLE_EQ(reference_tolerance(line_path({0, 0}, {4, 0}, c.half_width, c.fit_error)),
                     c.tolerance);
  }
  PathModel arc = circle_path_model({0, 0}, 2.0, 0.5);
  arc.spans = std::vector<AngleSpan>{{0.5, 1.5}};
  const ContinuitySite run = arc_run_site(3, arc, {0.5, 1.5});
  EXPECT_EQ(run.model, 3);
  // The middle of the run from 0.5 to 1.5 radians.
  EXPECT_EQ(run.parameter, 1.0);
  // The run is 2 * 1.0 = 2 long, so its middle has 1.0 on either side and a span of 0.92 stays
  // within it. The vertex site below, with the same half width, gets 1.25.
  EXPECT_DOUBLE_EQ(run.span, 0.92);
  EXPECT_DOUBLE_EQ(run.reference_tolerance, 0.0075);
  EXPECT_NEAR(run.point.x, 2 * std::cos(1.0), 1e-15);
  // The whole text is compared, which pins key order and spacing as well as values, with kind
  // last.
  EXPECT_EQ(json_text(to_json(run), JsonStyle::Compact),
            "{\"model\": 3, \"point\": [" + float_text(run.point.x) + ", " +
                float_text(run.point.y) +
                "], \"parameter\": 1.0, \"span\": 0.92, \"reference_tolerance\": 0.0075, "
                "\"kind\": \"finite_arc_run\"}");
  // A vertex site has no kind key at all, and reads back equal.
  const ContinuitySite vertex = vertex_site(0, line_path({0, 0}, {4, 0}, 0.5), {2, 0}, 2.0);
  EXPECT_EQ(vertex.span, 1.25);
  EXPECT_FALSE(to_json(vertex).contains("kind"));
  EXPECT_EQ(continuity_site(to_json(vertex)), vertex);
  EXPECT_EQ(continuity_site(to_json(run)), run);
  EXPECT_THROW(continuity_site(Json{{"model", 0}}), ValueError);
}

TEST(ContinuityRecords, RowShapesKeepTheirKeyOrders) {
  // Collects keys in iteration order, so a Json type that sorted its keys would fail the
  // comparisons below.
  auto keys = [](const Json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(keys(to_json(ContinuityCheckRow::height_row(2))), (V{"status", "model", "reason"}));
  EXPECT_EQ(keys(to_json(ContinuityCheckRow::no_anchor_row(2))), (V{"status", "reason", "model"}));
  EXPECT_EQ(to_json(ContinuityCheckRow::disconnected_row(2))["reason"],
            "Continuing ridge is disconnected");
  // A default row takes the measured shape and writes all nine keys.
  EXPECT_EQ(keys(to_json(ContinuityCheckRow{})),
            (V{"status", "model", "maximum_xy_deviation", "xy_tolerance",
               "maximum_tangent_error_degrees", "tangent_measurement_distance",
               "ridge_height_range", "path_vertices", "qualified_level_join_edges"}));
  // One row of each outcome: the default row counts as passed, the height row as failed and the
  // missing anchor as review.
  const ContinuityCheck check =
      continuity_check({ContinuityCheckRow{}, ContinuityCheckRow::height_row(0),
                        ContinuityCheckRow::no_anchor_row(1)});
  // The first 52 characters end just after the review count, so the totals must come before the
  // rows.
  EXPECT_EQ(json_text(to_json(check), JsonStyle::Compact).substr(0, 52),
            "{\"sites\": 3, \"passed\": 1, \"failed\": 1, \"review\": 1, ");
}

TEST(ContinuityReport, KeepsFirstPlacesMergesAndTakes) {
  ContinuityReport report;
  report.set("b", 1);
  report.set("a", 2);
  report.set("b", 3);  // keeps its place
  EventCounts counts;
  counts.moved_events = 4;
  report.merge(counts);
  // Even an empty check adds its four totals and its results key.
  report.merge(continuity_check({}));
  // Sites are stored under "_sites", apart from the "sites" count merged above.
  report.set_sites({vertex_site(0, line_path({0, 0}, {4, 0}, 0.5), {2, 0}, 2.0)});
  EXPECT_EQ(report.keys(),
            (std::vector<std::string>{"b", "a", "moved_events", "proximity_or_unclassified_events",
                                      "sites", "passed", "failed", "review", "results", "_sites"}));
  EXPECT_EQ(report.value("b"), 3);
  EXPECT_EQ(report.value("missing", 7), 7);
  // Taking removes the entry, so the second call falls back to the default of 0.
  EXPECT_EQ(report.take("a", 0), 2);
  EXPECT_EQ(report.take("a", 0), 0);
  EXPECT_EQ(report.take_sites().size(), 1u);
  EXPECT_TRUE(report.take_sites().empty());  // absent: none
  EXPECT_FALSE(report.contains("_sites"));
  report.clear();
  EXPECT_TRUE(report.empty());
  // An array has no keys to merge, so it is refused.
  EXPECT_THROW(report.merge(Json::array()), ValueError);
}

}  // namespace
}  // namespace brilled
