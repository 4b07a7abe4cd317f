// Centre-path models: the record, the span test and the supported spans of arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "primitives/junction_continuity.hpp"

#include <optional>
#include "support/errors.hpp"
#include "support/meshes.hpp"
#include "support/outlines.hpp"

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

  // Read back from the report form, the record is the same.
  for (const PathModel& m :
       {line, arc, line_path({1, 1}, {2, 3}, 0.4), circle_path_model({0, 0}, 2, 0.5)})
    EXPECT_EQ(path_model(to_json(m)), m) << json_text(to_json(m), JsonStyle::Compact);
  Json bad = to_json(line);
  bad.erase("direction");
  EXPECT_THROW(path_model(bad), ValueError);
  bad = to_json(arc);
  bad["spans"] = Json::array({Json::array({0.5})});
  EXPECT_THROW(path_model(bad), ValueError);
  EXPECT_THROW(path_model(Json{{"type", "ellipse"}}), ValueError);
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

ArcModel arc(Point2 c, double r, double h, double fit, double coverage, double support) {
  ArcModel q;
  q.center = c;
  q.radius = r;
  q.height = h;
  q.fit_error = fit;
  q.coverage = coverage;
  q.boundary_support = support;
  return q;
}

// Services that hand back the given arcs, a one-point profile and a fixed band test.
PathModelServices stub_services(std::vector<ArcModel> arcs, bool same_band = true) {
  PathModelServices s;
  s.arc_models = [arcs](const Polygon&, const SourceGeometry&) { return arcs; };
  s.source_profile = [](const Polygon&, const PathModel& m) {
    return SourceProfile{
        {0.0, 2 * PI}, {{m.center.x + m.radius, m.center.y}, {m.center.x + m.radius, m.center.y}}};
  };
  s.same_source_band = [same_band](const Polygon&, const PathModel&, const PathModel&) {
    return same_band;
  };
  return s;
}

PrimitiveRecord line_of(Point2 a, Point2 b, double width) {
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  const Point2 d = len > 0 ? Point2{(b.x - a.x) / len, (b.y - a.y) / len} : Point2{1, 0};
  return line_record(a, b, width, len, {0, len}, d);
}

const Geometry& big_square() {
  static const Geometry g = polygon({{-20, -20}, {20, -20}, {20, 20}, {-20, 20}});
  return g;
}

TEST(PathModels, LineModelsAndTheirMerging) {
  struct Case {
    const char* name;
    std::vector<PrimitiveRecord> records;
    Geometry outline;
    std::vector<PathModel> models;
  };
  PathModel merged = line_path({0, 0}, {8, 0}, 0.5, 0.005);
  merged.collinear_segments = 2;
  PathModel three = line_path({0, 0}, {12, 0}, 0.5, 0.0);
  three.collinear_segments = 3;
  PathModel reversed = line_path({0, 0}, {8, 0}, 0.5, 0.0);
  reversed.collinear_segments = 2;
  const Geometry narrow = polygon({{-1, -1}, {5, -1}, {5, 1}, {-1, 1}});
  const std::vector<Case> cases{
      {"two widths long",
       {line_of({0, 0}, {2, 0}, 1)},
       big_square(),
       {line_path({0, 0}, {2, 0}, 0.5)}},
      {"just short", {line_of({0, 0}, {1.999, 0}, 1)}, big_square(), {}},
      {"no length, no width", {line_of({3, 3}, {3, 3}, 0)}, big_square(), {}},
      {"circle records give none", {circle_record({0, 0}, 2, 1)}, big_square(), {}},
      {"collinear within the offset",
       {line_of({0, 0}, {4, 0}, 1), line_of({4, 0.005}, {8, 0.005}, 1)},
       big_square(),
       {merged}},
      {"offset above 0.0075",
       {line_of({0, 0}, {4, 0}, 1), line_of({4, 0.01}, {8, 0.01}, 1)},
       big_square(),
       {line_path({0, 0}, {4, 0}, 0.5), line_path({4, 0.01}, {8, 0.01}, 0.5)}},
      {"joined segment leaves the outline",
       {line_of({0, 0}, {4, 0}, 1), line_of({4, 0}, {8, 0}, 1)},
       narrow,
       {line_path({0, 0}, {4, 0}, 0.5), line_path({4, 0}, {8, 0}, 0.5)}},
      {"opposite direction keeps the earlier one",
       {line_of({0, 0}, {4, 0}, 1), line_of({8, 0}, {4, 0}, 1)},
       big_square(),
       {reversed}},
      {"three pieces",
       {line_of({0, 0}, {4, 0}, 1), line_of({4, 0}, {8, 0}, 1), line_of({8, 0}, {12, 0}, 1)},
       big_square(),
       {three}},
  };
  for (const Case& c : cases) {
    const std::vector<PathModel> got =
        path_models(c.outline, c.records, SourceGeometry{}, stub_services({}));
    ASSERT_EQ(got.size(), c.models.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(json_text(to_json(got[i]), JsonStyle::Compact),
                json_text(to_json(c.models[i]), JsonStyle::Compact))
          << c.name << " " << i;
    }
  }
  // 1.5 degrees apart never merge, however close.
  const double a = 1.5 * PI / 180;
  const std::vector<PathModel> apart = path_models(
      big_square(),
      {line_of({0, 0}, {4, 0}, 1), line_of({4, 0}, {4 + 4 * std::cos(a), 4 * std::sin(a)}, 1)},
      SourceGeometry{}, stub_services({}));
  EXPECT_EQ(apart.size(), 2u);
}

TEST(PathModels, CircleModelThresholds) {
  // A C band of radius 2 and half width 0.25 open about pi: its supported span is known.
  const Geometry c = sector({0, 0}, 1.75, 2.25, PI + 0.3, 3 * PI - 0.3);
  const Geometry patch = polygon({{1, -1}, {3, -1}, {3, 1}, {1, 1}});
  struct Case {
    const char* name;
    Geometry outline;
    ArcModel arc;
    bool modelled, spans, profile;
  };
  const std::vector<Case> cases{
      {"support 0.5", c, arc({0, 0}, 2, 0.25, 0, 1.0, 0.5), true, false, false},
      {"support 0.4999", c, arc({0, 0}, 2, 0.25, 0, 1.0, 0.4999), false, false, false},
      {"coverage 0.95", c, arc({0, 0}, 2, 0.25, 0, 0.95, 1), true, false, false},
      {"coverage 0.9499", c, arc({0, 0}, 2, 0.25, 0, 0.9499, 1), true, true, false},
      {"no supported span", patch, arc({0, 0}, 2, 0.25, 0, 0.5, 1), false, false, false},
      {"fit 0.0005 at half width 0.05", c, arc({0, 0}, 2, 0.05, 0.0005, 1, 1), true, false, false},
      {"fit 0.00051 at half width 0.05", c, arc({0, 0}, 2, 0.05, 0.00051, 1, 1), true, false, true},
      {"fit 0.0025 at half width 0.5", c, arc({0, 0}, 2, 0.5, 0.0025, 1, 1), true, false, false},
      {"fit 0.0026 at half width 0.5", c, arc({0, 0}, 2, 0.5, 0.0026, 1, 1), true, false, true},
  };
  for (const Case& k : cases) {
    const std::vector<PathModel> got = path_models(k.outline, {}, {}, stub_services({k.arc}));
    ASSERT_EQ(got.size(), k.modelled ? 1u : 0u) << k.name;
    if (!k.modelled) continue;
    EXPECT_EQ(got[0].type, PathType::Circle) << k.name;
    EXPECT_EQ(got[0].half_width, k.arc.height) << k.name;
    EXPECT_EQ(got[0].spans.has_value(), k.spans) << k.name;
    EXPECT_EQ(got[0].profile.has_value(), k.profile) << k.name;
    if (k.spans) {
      // No junction: both ends withdraw by half a width of arc (0.125 rad).
      ASSERT_EQ(got[0].spans->size(), 1u) << k.name;
      EXPECT_NEAR((*got[0].spans)[0][0], PI + 0.3 + 0.125, 1e-6) << k.name;
      EXPECT_NEAR((*got[0].spans)[0][1], 3 * PI - 0.3 - 0.125, 1e-6) << k.name;
    }
  }
}

TEST(PathModels, FitsOfOneBandMerge) {
  const Geometry g = big_square();
  struct Case {
    const char* name;
    std::vector<ArcModel> arcs;
    bool same_band;
    std::vector<double> fit_errors;  // of the models returned
    std::optional<int> fits;         // of the first
  };
  const std::vector<Case> cases{
      {"lower fit error stays in front",
       {arc({0, 0}, 2, 0.1, 0.01, 1, 1), arc({0.3, 0}, 2, 0.2, 0.004, 1, 1)},
       true,
       {0.004},
       2},
      {"equal fit errors keep the earlier",
       {arc({0, 0}, 2, 0.1, 0.01, 1, 1), arc({0.3, 0}, 2.1, 0.2, 0.01, 1, 1)},
       true,
       {0.01},
       2},
      {"three fits",
       {arc({0, 0}, 2, 0.1, 0.01, 1, 1), arc({0.3, 0}, 2, 0.2, 0.02, 1, 1),
        arc({0, 0.3}, 2, 0.2, 0.03, 1, 1)},
       true,
       {0.01},
       3},
      {"centres too far apart",
       {arc({0, 0}, 2, 0.1, 0.01, 1, 1), arc({0.5, 0}, 2, 0.2, 0.004, 1, 1)},
       true,
       {0.01, 0.004},
       std::nullopt},
      {"not one band",
       {arc({0, 0}, 2, 0.1, 0.01, 1, 1), arc({0.3, 0}, 2, 0.2, 0.004, 1, 1)},
       false,
       {0.01, 0.004},
       std::nullopt},
      {"no profile, no merge",
       {arc({0, 0}, 2, 0.1, 0.0001, 1, 1), arc({0.3, 0}, 2, 0.2, 0.004, 1, 1)},
       true,
       {0.0001, 0.004},
       std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<PathModel> got = path_models(g, {}, {}, stub_services(c.arcs, c.same_band));
    ASSERT_EQ(got.size(), c.fit_errors.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i].fit_error, c.fit_errors[i]) << c.name;
    EXPECT_EQ(got[0].consolidated_source_fits, c.fits) << c.name;
  }
  // The winner keeps its own half width: the second fit of the first case.
  EXPECT_EQ(path_models(g, {}, {}, stub_services(cases[0].arcs))[0].half_width, 0.2);
}

TEST(PathModels, SpanEndRule) {
  // Radius 1, half width 0.125: margin 0.125, reach 0.375.
  struct Case {
    const char* name;
    AngleSpan span;
    std::vector<double> anchors;
    std::optional<AngleSpan> result;
  };
  const std::vector<Case> cases{
      {"no anchors", {1.0, 2.5}, {}, AngleSpan{1.125, 2.375}},
      {"anchor in reach", {1.0, 2.5}, {1.25}, AngleSpan{1.25, 2.375}},
      {"anchor at three margins", {1.0, 2.5}, {1.375}, AngleSpan{1.125, 2.375}},
      {"nearest of two", {1.0, 2.5}, {1.3, 1.1}, AngleSpan{1.1, 2.375}},
      {"anchor at the end", {1.0, 2.5}, {2.5}, AngleSpan{1.125, 2.5}},
      {"anchor a turn away", {1.0, 2.5}, {1.25 - 2 * PI}, AngleSpan{1.25, 2.375}},
      {"short span drops", {1.0, 1.25}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    PathModel m = circle_path_model({0, 0}, 1, 0.125);
    m.spans = std::vector<AngleSpan>{c.span};
    const std::optional<std::vector<AngleSpan>> got = trimmed_spans(m, c.anchors);
    ASSERT_EQ(got.has_value(), c.result.has_value()) << c.name;
    if (!got) continue;
    ASSERT_EQ(got->size(), 1u) << c.name;
    EXPECT_NEAR((*got)[0][0], (*c.result)[0], 1e-12) << c.name;
    EXPECT_NEAR((*got)[0][1], (*c.result)[1], 1e-12) << c.name;
  }
}

TEST(PathModels, SpanEndsSnapToJunctionsInsideTheOutline) {
  // A C band (r 2, half width 0.25, span [pi + 0.3, 3 pi - 0.3]) and a radial spoke of width
  // 0.5 crossing its ridge at pi - 0.5, 0.2 rad before the span's end.
  const Geometry band = sector({0, 0}, 1.75, 2.25, PI + 0.3, 3 * PI - 0.3);
  const ArcModel b = arc({0, 0}, 2, 0.25, 0, 0.5, 1);
  const double theta = PI - 0.5;
  const Point2 u{std::cos(theta), std::sin(theta)};
  const std::vector<PathModel> got =
      path_models(band, {line_of({u.x, u.y}, {3 * u.x, 3 * u.y}, 0.5)}, {}, stub_services({b}));
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[0].spans->size(), 1u);
  EXPECT_NEAR((*got[0].spans)[0][0], PI + 0.3 + 0.125, 1e-6);  // free end: half a width in
  EXPECT_NEAR((*got[0].spans)[0][1], 3 * PI - 0.5, 1e-9);      // onto the junction
  EXPECT_EQ(got[1].type, PathType::Line);
}

TEST(PathModels, WithdrawnArcsAnchorNothing) {
  // Arc A (r 1, half width 0.3) crosses the band above at right angles, on the band's ridge at
  // pi - 0.5; A's short span holds that crossing within three margins of both its ends, so A
  // withdraws entirely. Its circle meets the band's ridge once more near the band's start: a
  // withdrawn arc must not anchor either end of the band.
  const double theta = PI - 0.5;
  const Point2 u{std::cos(theta), std::sin(theta)}, v{-u.y, u.x};
  const Point2 ca{2 * u.x + v.x, 2 * u.y + v.y};
  const double mid = std::atan2(-v.y, -v.x);
  const Geometry outline = unite(sector({0, 0}, 1.75, 2.25, PI + 0.3, 3 * PI - 0.3),
                                 sector(ca, 0.7, 1.3, mid - 0.8, mid + 0.8));
  const ArcModel a = arc(ca, 1, 0.3, 0, 0.5, 1), b = arc({0, 0}, 2, 0.25, 0, 0.5, 1);
  const std::vector<PathModel> alone = path_models(outline, {}, {}, stub_services({a}));
  ASSERT_EQ(alone.size(), 1u);  // A by itself keeps its span
  const std::vector<PathModel> got = path_models(outline, {}, {}, stub_services({a, b}));
  ASSERT_EQ(got.size(), 1u);  // A withdrew; the band moved up to its place
  EXPECT_EQ(got[0].radius, 2.0);
  // Both band ends withdraw by half a width from the supported span: no anchor from A (its
  // crossings lie 0.002 and 0.09 rad inside the reach of the band's start and end).
  const std::vector<AngleSpan> raw = supported_spans(outline, circle_path_model({0, 0}, 2, 0.25));
  ASSERT_EQ(raw.size(), 1u);
  ASSERT_EQ(got[0].spans->size(), 1u);
  EXPECT_NEAR((*got[0].spans)[0][0], raw[0][0] + 0.125, 1e-9);
  EXPECT_NEAR((*got[0].spans)[0][1], raw[0][1] - 0.125, 1e-9);
}

TEST(PathModels, FixtureOutlines) {
  for (const char* name :
       {"plate_text.stl", "plate_shapes.stl", "coaster.stl", "thin_plate_small_text.stl"}) {
    const std::string path = test::fixtures_folder() + "/" + name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture missing: " << path;
    int circles = 0, lines = 0;
    for (const Geometry& g : test::fixture_outlines(path)) {
      const Discovery d = discover(g);
      const ConstructedPrimitives p = construct_primitives(g, d.candidates);
      const std::vector<PathModel> models = path_models(g, p.records, d.geometry);
      EXPECT_EQ(models.size(), path_models(g, p.records, d.geometry).size()) << name;
      bool lines_started = false;
      for (const PathModel& m : models) {
        SCOPED_TRACE(json_text(to_json(m), JsonStyle::Compact));
        EXPECT_GT(m.half_width, 0.0);
        if (m.type == PathType::Line) {
          lines_started = true;
          ++lines;
          EXPECT_TRUE(covers(buffer(g, 1e-6), line_string({m.start, m.end})));
          continue;
        }
        ++circles;
        EXPECT_FALSE(lines_started);  // circles come first
        // A badly fitting circle carries the measured centre path of its band.
        EXPECT_EQ(m.profile.has_value(), m.fit_error > std::max(0.0005, 0.005 * m.half_width));
        if (!m.spans) continue;
        ASSERT_FALSE(m.spans->empty());
        for (std::size_t k = 0; k < m.spans->size(); ++k) {
          const AngleSpan& s = (*m.spans)[k];
          EXPECT_LT(s[0], s[1]);
          EXPECT_LT(s[1] - s[0], 2 * PI);
          if (k > 0) {
            EXPECT_LT((*m.spans)[k - 1][1], s[0]);
          }
        }
      }
    }
    std::printf("%s: %d circle and %d line models\n", name, circles, lines);
    EXPECT_GT(lines, 0) << name;
  }
}

}  // namespace
}  // namespace brilled
