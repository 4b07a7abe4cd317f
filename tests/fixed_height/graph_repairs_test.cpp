// The continuation-junction merge and the event regularisation on small raw roof graphs.
#include <gtest/gtest.h>

#include "fixed_height/junction_continuity.hpp"
#include "support/errors.hpp"

namespace brilled {
namespace {

using Faces = std::vector<std::vector<std::int32_t>>;

// The T of two strokes of half width 0.5: a bar along y = 0 and a stem up from it.
Polygon t_outline() {
  return unite(polygon(Ring{{-5.5, -0.5}, {5.5, -0.5}, {5.5, 0.5}, {-5.5, 0.5}}),
               polygon(Ring{{-0.5, 0}, {0.5, 0}, {0.5, 5.5}, {-0.5, 5.5}}));
}

std::vector<PathModel> t_models() {
  return {line_path({-5, 0}, {5, 0}, 0.5), line_path({0, 0}, {0, 5}, 0.5)};
}

// Two raised branching vertices near the T's junction, linked as seed links (a, b, 0).
PolygonFaces t_graph() {
  return {{{0, -1, 0}, {-4, 0, 0.5}, {-0.3, 0.2, 0.5}, {0.3, 0.25, 0.5}, {4, 0, 0.5}, {0, 4, 0.5}},
          {{1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {2, 5, 0}, {3, 5, 0}}};
}

TEST(MergeContinuationJunctions, CollapsesTheTJunctionOntoItsPoint) {
  const PolygonFaces merged = merge_continuation_junctions(t_graph(), t_models(), t_outline());
  EXPECT_EQ(merged.vertices,
            (std::vector<Vec3>{{0, -1, 0}, {-4, 0, 0.5}, {0, 0, 0.5}, {4, 0, 0.5}, {0, 4, 0.5}}));
  EXPECT_EQ(merged.faces, (Faces{{1, 2, 0}, {2, 3, 0}, {2, 4, 0}, {2, 4, 0}}));

  // On the merged graph the junction vertex snaps in place and gets the site.
  const RegularizedEvents events = regularize_events(merged, t_models(), t_outline());
  EXPECT_EQ(events.counts, EventCounts{});
  ASSERT_EQ(events.sites.size(), 1u);
  EXPECT_EQ(events.sites[0], (ContinuitySite{0, {0, 0}, 5.0, 1.25, 0.0075, std::nullopt}));
  EXPECT_EQ(events.vertices, merged.vertices);

  // On the raw graph both branching vertices move onto the bar, but no second path passes
  // through their feet: two moves, two unexplained events, no site.
  const RegularizedEvents raw = regularize_events(t_graph(), t_models(), t_outline());
  EXPECT_EQ(raw.counts.moved_events, 2);
  EXPECT_EQ(raw.counts.proximity_or_unclassified_events, 2);
  EXPECT_TRUE(raw.sites.empty());
  for (const int i : {2, 3}) {
    EXPECT_NEAR(raw.vertices[i][0], t_graph().vertices[i][0], 1e-15);
    EXPECT_EQ(raw.vertices[i][1], 0.0);
  }
  EXPECT_EQ(t_graph().vertices[2], (Vec3{-0.3, 0.2, 0.5}));  // the input is not changed
}

TEST(MergeContinuationJunctions, CornersAndOutsideCrossingsMergeNothing) {
  const Polygon square = polygon(Ring{{-6, -6}, {6, -6}, {6, 6}, {-6, 6}});
  struct Case {
    const char* name;
    std::vector<PathModel> models;
    Polygon outline;
    bool curve_only;
  };
  const std::vector<Case> cases = {
      {"L corner", {line_path({0, 0}, {5, 0}, 0.5), line_path({0, 0}, {0, 5}, 0.5)}, square, false},
      {"crossing outside the outline",
       {line_path({-5, 3}, {5, 3}, 0.5), line_path({0, -5}, {0, 5}, 0.5)},
       polygon(Ring{{-6, -1}, {6, -1}, {6, 1}, {-6, 1}}),
       false},
      {"past a line's end",
       {line_path({-5, 0}, {5, 0}, 0.5), line_path({0, 1.5}, {0, 5}, 0.5)},
       square,
       false},
      {"lines with curve_only", t_models(), t_outline(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PolygonFaces merged =
        merge_continuation_junctions(t_graph(), c.models, c.outline, c.curve_only);
    EXPECT_EQ(merged.vertices, t_graph().vertices);
    EXPECT_EQ(merged.faces, t_graph().faces);
  }
}

TEST(RegularizeEvents, SnapsWithinReachOnlyAndPlacesArcRunSites) {
  // A vertex exactly 1.05 half widths off a long line snaps; one a little farther does not.
  const std::vector<PathModel> bar = {line_path({-5, 0}, {5, 0}, 0.5)};
  const Polygon wide = polygon(Ring{{-6, -2}, {6, -2}, {6, 2}, {-6, 2}});
  const PolygonFaces graph{{{0, 0.525, 0.4}, {1, 0.5251, 0.4}, {2, 0.1, 0}}, {{0, 1, 2}}};
  const RegularizedEvents e = regularize_events(graph, bar, wide);
  EXPECT_EQ(e.vertices[0], (Vec3{0, 0, 0.4}));
  EXPECT_EQ(e.vertices[1], graph.vertices[1]);
  EXPECT_EQ(e.vertices[2], graph.vertices[2]);  // not raised
  EXPECT_EQ(e.counts.moved_events, 1);
  // curve_only: lines attract nothing; an arc's runs still give their sites.
  PathModel arc = circle_path_model({0, 0}, 2.0, 0.5);
  arc.spans = std::vector<AngleSpan>{{0.5, 1.5}, {2.0, 3.0}};
  const RegularizedEvents only = regularize_events(graph, {bar[0], arc}, wide, true);
  EXPECT_EQ(only.counts, EventCounts{});
  ASSERT_EQ(only.sites.size(), 2u);
  EXPECT_EQ(only.sites[1].model, 1);
  EXPECT_EQ(only.sites[1].parameter, 2.5);
  EXPECT_EQ(only.sites[1].kind, "finite_arc_run");
}

TEST(GraphRepairs, RefuseFacesNamingMissingVertices) {
  const PolygonFaces bad{{{0, 0, 0}, {1, 0, 0.5}}, {{0, 1, 2}}};
  const std::string text = "ValueError: Face 0 names vertex 2, but there are only 2 vertices.";
  EXPECT_EQ(test::error_text([&] { merge_continuation_junctions(bad, t_models(), t_outline()); }),
            text);
  EXPECT_EQ(test::error_text([&] { regularize_events(bad, t_models(), t_outline()); }), text);
  const PolygonFaces negative{{{0, 0, 0}}, {{0, -1, 0}}};
  EXPECT_EQ(test::error_text([&] { regularize_events(negative, {}, t_outline()); }),
            "ValueError: Face 0 names vertex -1, but there are only 1 vertices.");
}

}  // namespace
}  // namespace brilled
