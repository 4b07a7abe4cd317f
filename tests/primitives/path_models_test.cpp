// Centre-path models: the record, the span test and the supported spans of arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "primitives/junction_continuity.hpp"
#include "support/errors.hpp"

namespace brilled {
namespace {

constexpr double PI = std::numbers::pi;

// The band between radii r0 < r1 about c over the angles [a0, a1] (a1 - a0 < 2 pi), its arcs in
// steps of at most 0.2 degrees with both end angles exact.
Geometry sector(Point2 c, double r0, double r1, double a0, double a1) {
  const int n = std::max(2, static_cast<int>(std::ceil((a1 - a0) / (0.2 * PI / 180))));
  Ring ring;
  for (int k = 0; k <= n; ++k) {
    const double a = a0 + (a1 - a0) * k / n;
    ring.push_back({c.x + r1 * std::cos(a), c.y + r1 * std::sin(a)});
  }
  for (int k = n; k >= 0; --k) {
    const double a = a0 + (a1 - a0) * k / n;
    ring.push_back({c.x + r0 * std::cos(a), c.y + r0 * std::sin(a)});
  }
  return polygon(ring);
}

TEST(PathModel, ReportKeysInRecordOrder) {
  PathModel line = line_path({0, 0}, {8, 0}, 0.5, 0.005);
  line.collinear_segments = 2;
  EXPECT_EQ(json_text(to_json(line), JsonStyle::Compact),
            R"({"type": "line", "start": [0.0, 0.0], "end": [8.0, 0.0], "direction": [1.0, 0.0], )"
            R"("half_width": 0.5, "fit_error": 0.005, "collinear_segments": 2})");
  PathModel arc = circle_path_model({1, 2}, 3, 0.25, 0.001);
  arc.spans = std::vector<AngleSpan>{{0.5, 1.5}};
  arc.profile = SourceProfile{{0, 2 * PI}, {{4, 2}, {4, 2}}};
  arc.consolidated_source_fits = 2;
  arc.graph_precision = 1e-6;  // caches stay out of the report and of comparisons
  EXPECT_EQ(json_text(to_json(arc), JsonStyle::Compact),
            R"({"type": "circle", "center": [1.0, 2.0], "radius": 3.0, "half_width": 0.25, )"
            R"("fit_error": 0.001, "spans": [[0.5, 1.5]], "reference_angles": )"
            R"([0.0, 6.283185307179586], "reference_points": [[4.0, 2.0], [4.0, 2.0]], )"
            R"("consolidated_source_fits": 2})");
  PathModel plain = arc;
  plain.graph_precision.reset();
  EXPECT_EQ(plain, arc);
}

TEST(SpanTest, PaddedAndWrappedAngles) {
  struct Case {
    AngleSpan span;
    double t, padding, radius;
    bool inside;
  };
  const std::vector<Case> cases{
      {{5.9, 6.9}, 0.1, 0, 1, true},          {{5.9, 6.9}, 1.0, 0, 1, false},
      {{0.5, 1.5}, 1.6, 0.2, 1, true},        {{0.5, 1.5}, 1.71, 0.2, 1, false},
      {{0.5, 1.5}, 0.35, 0.2, 1, true},       {{0.5, 1.5}, 0.25, 0.2, 1, false},
      {{0.5, 1.5}, 1.0 + 2 * PI, 0, 2, true}, {{0.5, 1.5}, 0.5 - 2 * PI, 0, 2, true},
      {{0.5, 1.5}, 0.4, 0, 2, false},         {{0.5, 1.5}, 1.5000001, 0, 2, false},
      {{5.5, 7.0}, -0.5, 0, 2, true},         {{5.5, 7.0}, 0.8, 0, 2, false},
      {{0.5, 1.5}, 4.0, PI * 2, 2, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_span(c.span, c.t, c.padding, c.radius), c.inside)
        << c.span[0] << ".." << c.span[1] << " t " << c.t << " padding " << c.padding;
  }
}

TEST(SupportedSpans, SampleCounts) {
  EXPECT_EQ(span_sample_count(1, 0.25), 720);
  EXPECT_EQ(span_sample_count(3, 0.1), 1571);
  EXPECT_EQ(span_sample_count(30, 0.05), 12000);
  EXPECT_EQ(span_sample_count(1, 1e-300), 12000);  // clamped before the integer conversion
}

TEST(SupportedSpans, OpenBandAcrossAngleZero) {
  // A C band (r 2, half width 0.25) open over +-0.3 rad about pi: one run across angle 0.
  const Geometry c = sector({0, 0}, 1.75, 2.25, PI + 0.3, 3 * PI - 0.3);
  const PathModel model = circle_path_model({0, 0}, 2, 0.25);
  const std::vector<AngleSpan> spans = supported_spans(c, model);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_NEAR(spans[0][0], PI + 0.3, 1e-6);
  EXPECT_NEAR(spans[0][1], 3 * PI - 0.3, 1e-6);
  // Opened about angle 0 instead: the run starts at sample 0's side of the gap.
  const Geometry d = sector({0, 0}, 1.75, 2.25, 0.3, 2 * PI - 0.3);
  const std::vector<AngleSpan> e = supported_spans(d, model);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_NEAR(e[0][0], 0.3, 1e-6);
  EXPECT_NEAR(e[0][1], 2 * PI - 0.3, 1e-6);
}

TEST(SupportedSpans, NoSpans) {
  const PathModel model = circle_path_model({0, 0}, 2, 0.25);
  struct Case {
    const char* name;
    Geometry poly;
  };
  const std::vector<Case> cases{
      {"ring covered whole", polygon({{-3, -3}, {3, -3}, {3, 3}, {-3, 3}})},
      {"circle outside", polygon({{5, 5}, {6, 5}, {6, 6}})},
      // Covers about a rad of the ridge circle, but no wall of a band lies on its boundary.
      {"no wall evidence", polygon({{1, -1}, {3, -1}, {3, 1}, {1, 1}})},
      {"run too short", sector({0, 0}, 1.75, 2.25, 0.0, 0.3)},
  };
  for (const Case& c : cases) EXPECT_TRUE(supported_spans(c.poly, model).empty()) << c.name;
}

TEST(SupportedSpans, EvidenceShareAndTrim) {
  // r 10, half width 0.5, covered over [0.5, 5.5]: the band is exact over the first part of the
  // run and 0.5 wider on both sides beyond it, so only the probes over the first part have both
  // walls on the outline.
  const double r = 10, h = 0.5, a0 = 0.5, a1 = 5.5;
  const PathModel model = circle_path_model({0, 0}, r, h);
  struct Case {
    double probes;  // the exact band reaches this many probe steps into the run
    std::size_t spans;
  };
  for (const Case c : {Case{27.5, 0}, Case{28.5, 1}, Case{79.0, 1}}) {
    const double split = a0 + (a1 - a0) * c.probes / 79.0;
    Geometry g = sector({0, 0}, r - h, r + h, a0, std::min(split, a1));
    if (split < a1) g = unite(g, sector({0, 0}, r - h - 0.5, r + h + 0.5, split, a1));
    const std::vector<AngleSpan> spans = supported_spans(g, model);
    ASSERT_EQ(spans.size(), c.spans) << c.probes;
    if (c.spans == 0) continue;
    EXPECT_NEAR(spans[0][0], a0, 1e-6) << c.probes;
    // The end withdraws to two half widths of arc past the last supported probe.
    const double last = a0 + (a1 - a0) * std::floor(std::min(c.probes, 78.0)) / 79.0;
    EXPECT_NEAR(spans[0][1], std::min(a1, last + 2 * h / r), 1e-6) << c.probes;
  }
}

TEST(SupportedSpans, RefusesBadRadiiAndWidths) {
  const Geometry c = sector({0, 0}, 1.75, 2.25, 0.3, 2 * PI - 0.3);
  for (const auto& [r, h] : {std::pair{0.0, 0.25}, {2.0, -0.1}, {NAN, 0.25}, {2.0, INFINITY}}) {
    EXPECT_EQ(test::error_text([&] {
                supported_spans(c, circle_path_model({0, 0}, r, h));
              }),
              "ValueError: Supported spans need a finite, positive radius and half width.")
        << r << " " << h;
  }
}

PathModel arc_with_spans(Point2 c, double r, double hw, std::vector<AngleSpan> spans) {
  PathModel m = circle_path_model(c, r, hw);
  m.spans = std::move(spans);
  return m;
}

PathModel ray_at(double degrees, Point2 from, double length, double hw = 0.1) {
  const double a = degrees * PI / 180;
  return line_path(from, {from.x + length * std::cos(a), from.y + length * std::sin(a)}, hw);
}

TEST(PathQueries, Projection) {
  const PathModel line = line_path({0, 0}, {10, 0}, 0.5);
  const auto [past, t] = project(line, {15, 2});
  EXPECT_EQ(past, (Point2{15, 0}));  // on the extension, not at the end
  EXPECT_EQ(t, 15.0);
  const PathModel circle = circle_path_model({1, 1}, 2, 0.25);
  EXPECT_EQ(project(circle, {1, 1}), (std::pair<Point2, double>{{3, 1}, 0.0}));
  const auto [q, angle] = project(circle, {1, 5});
  EXPECT_NEAR(q.x, 1, 1e-15);
  EXPECT_NEAR(q.y, 3, 1e-15);
  EXPECT_NEAR(angle, PI / 2, 1e-15);
  // A measured profile: a square path about the centre; the nearest point of the square and
  // that point's polar angle, with the square's line string cached on first use.
  PathModel square = circle_path_model({0, 0}, 1, 0.1);
  square.profile = SourceProfile{{-3 * PI / 4, -PI / 4, PI / 4, 3 * PI / 4, 5 * PI / 4},
                                 {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}}};
  const auto [on, polar] = project(square, {3, 0.5});
  EXPECT_NEAR(on.x, 1, 1e-12);
  EXPECT_NEAR(on.y, 0.5, 1e-12);
  EXPECT_NEAR(polar, std::atan2(0.5, 1), 1e-12);
  ASSERT_TRUE(square.profile_geometry_cache);
  EXPECT_TRUE(project(square, {0, 3}).first == (Point2{0, 1}));
}

TEST(PathQueries, Intersections) {
  struct Case {
    const char* name;
    PathModel a, b;
    std::vector<Point2> points;
  };
  const PathModel x_axis = line_path({0, 0}, {10, 0}, 0.1);
  const std::vector<Case> cases{
      {"5 degrees: too near parallel", x_axis, ray_at(5, {2, -0.1}, 6), {}},
      {"10 degrees: crossing", x_axis, ray_at(10, {2, 0}, 6), {{2, 0}}},
      {"1.5 half widths past the end",
       line_path({0, 0}, {4, 0}, 0.2),
       line_path({4.3, -3}, {4.3, 3}, 0.2),
       {{4.3, 0}}},
      {"2.5 half widths past the end",
       line_path({0, 0}, {4, 0}, 0.2),
       line_path({4.5, -3}, {4.5, 3}, 0.2),
       {}},
      {"concentric circles",
       circle_path_model({0, 0}, 1, 0.1),
       circle_path_model({0, 0}, 2, 0.1),
       {}},
      {"circles apart", circle_path_model({0, 0}, 1, 0.1), circle_path_model({3, 0}, 1, 0.1), {}},
      {"circle inside", circle_path_model({0, 0}, 3, 0.1), circle_path_model({0.5, 0}, 1, 0.1), {}},
      {"circles touching",
       circle_path_model({0, 0}, 1, 0.1),
       circle_path_model({2, 0}, 1, 0.1),
       {{1, 0}, {1, 0}}},
      {"circles crossing: right of a->b first",
       circle_path_model({0, 0}, 1, 0.1),
       circle_path_model({1, 0}, 1, 0.1),
       {{0.5, -std::sqrt(0.75)}, {0.5, std::sqrt(0.75)}}},
      {"line touching a circle", circle_path_model({0, 1}, 1, 0.1), x_axis, {{0, 0}, {0, 0}}},
      {"line missing a circle", circle_path_model({5, 2}, 1, 0.1), x_axis, {}},
      {"line through a circle, in order along the line",
       x_axis,
       circle_path_model({5, 0}, 2, 0.1),
       {{3, 0}, {7, 0}}},
      {"span keeps one crossing", x_axis, arc_with_spans({5, 0}, 2, 0.1, {{-0.5, 0.5}}), {{7, 0}}},
      // pi lies 0.2 rad (2 half widths / radius) past the span's end: still in; 0.25 is not.
      {"span end padded",
       x_axis,
       arc_with_spans({5, 0}, 2, 0.2, {{-0.5, PI - 0.2}}),
       {{3, 0}, {7, 0}}},
      {"beyond the padding", x_axis, arc_with_spans({5, 0}, 2, 0.2, {{-0.5, PI - 0.25}}), {{7, 0}}},
  };
  for (const Case& c : cases) {
    const std::vector<Point2> got = intersections(c.a, c.b);
    ASSERT_EQ(got.size(), c.points.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, c.points[i].x, 1e-6) << c.name << " " << i;
      EXPECT_NEAR(got[i].y, c.points[i].y, 1e-6) << c.name << " " << i;
    }
  }
}

TEST(PathQueries, SampledPaths) {
  EXPECT_EQ(coordinates(sampled_path(arc_with_spans({0, 0}, 1, 0.1, {{0, 0.5}}))).size(), 24u);
  EXPECT_EQ(coordinates(sampled_path(circle_path_model({0, 0}, 1, 0.1))).size(), 210u);
  EXPECT_EQ(coordinates(sampled_path(circle_path_model({0, 0}, 0.1, 0.1))).size(), 24u);
  // A measured profile (a square about the origin) met by a line: isolated crossings only, and
  // none where the line runs along a side.
  PathModel square = circle_path_model({0, 0}, 1, 0.1);
  square.profile = SourceProfile{{-3 * PI / 4, -PI / 4, PI / 4, 3 * PI / 4, 5 * PI / 4},
                                 {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}}};
  const std::vector<Point2> cross = intersections(square, line_path({-3, 0.5}, {3, 0.5}, 0.1));
  ASSERT_EQ(cross.size(), 2u);
  EXPECT_NEAR(std::fabs(cross[0].x), 1, 1e-9);
  EXPECT_NEAR(cross[0].x + cross[1].x, 0, 1e-9);
  EXPECT_TRUE(intersections(square, line_path({-0.5, 1}, {0.5, 1}, 0.1)).empty());
}

}  // namespace
}  // namespace brilled
