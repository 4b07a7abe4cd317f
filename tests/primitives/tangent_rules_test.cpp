// Tangent rules, parallel stroke flats and ridge spacing classes on outlines made here (rings
// side by side, C-shaped arcs, close parallel strokes) and on the fixture plates.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "primitives/brill_v2.hpp"
#include "primitives/tangent_roofs.hpp"
#include "support/arcs.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"
#include "support/top_outlines.hpp"

namespace brilled {
namespace {

// Checks how near-tangent ring and arc ridges and close parallel strokes are classified, bridged
// with flats, rebuilt or rejected. Outlines made of rings, arcs and strokes go through discovery
// into apply_tangent_rules, and the tests read back a report and a roof solid. The rules() helper
// hands in an empty roof, so a solid that comes out is the rebuild itself. The feature height,
// passed as a function of position, decides between a flat and two peaks but does not set the
// height of the rebuilt ridges. The tests share no mutable state, and those on fixture plates skip
// when a file is absent.
constexpr double PI = std::numbers::pi;

using test::annulus;
using test::arc_points;

// The band 1.5..2.5 about the origin from a0 to a1 with a radial end at a0; the end at a1 is
// radial too, or a point one half width past a1 on the ridge circle (no cap there).
Geometry c_shape(double a0, double a1, bool pointed_end = false) {
  // A full turn has 256 steps, so an arc of 1.5 pi gets 0.75 * 256 = 192. The quotient is rounded
  // because it can land just below the whole number, and truncation would then lose a step.
  const int steps = static_cast<int>(std::lround((a1 - a0) / (2 * PI) * 256));
  Ring ring = arc_points({0, 0}, 2.5, a0, a1, steps);
  // The half width 0.5 on the ridge radius 2 spans 0.5 / 2 = 0.25 rad. The point goes in between
  // the outer arc and the reversed inner arc, so the ring stays in order and does not cross
  // itself.
  if (pointed_end) ring.push_back({2 * std::cos(a1 + 0.25), 2 * std::sin(a1 + 0.25)});
  const Ring inner = arc_points({0, 0}, 1.5, a1, a0, steps);
  ring.insert(ring.end(), inner.begin(), inner.end());
  return polygon(ring);
}

// The ridge circles have radius 2, so their gap on the x axis is 2x - 4: 0.3 for x = 2.15, and 0
// for x = 2. The bands overlap in both cases because the outer radii add up to 5, which makes the
// union one connected outline.
Geometry two_rings(double x) {
  return unite(annulus({-x, 0}, 1.5, 2.5), annulus({x, 0}, 1.5, 2.5));
}

HeightAt constant(double h) {
  return [h](Point2) { return h; };
}

// Highest point of the solid over a tiny square about p.
double top_at(const Solid& s, Point2 p) {
  // The square is 2e-4 wide, so on a 45 degree slope the result can exceed the height at p by a
  // little over 1e-4. Comparisons on slopes need a looser tolerance than those on a flat.
  const double e = 1e-4;
  const Solid probe = Solid::extrude(
      PolygonRings{{{p.x - e, p.y - e}, {p.x + e, p.y - e}, {p.x + e, p.y + e}, {p.x - e, p.y + e}},
                   {}},
      BASE - 1, BASE + 5);
  return s.intersection(probe).bounding_box().max[2] - BASE;
}

// The JSON text with every float rounded to 6 significant digits (below 1e-9 to 0.0),
// integers as they are.
Json rounded(const Json& j) {
  if (j.is_object()) {
    Json out = Json::object();
    for (const auto& [k, v] : j.items()) out[k] = rounded(v);
    return out;
  }
  if (j.is_array()) {
    Json out = Json::array();
    for (const auto& v : j) out.push_back(rounded(v));
    return out;
  }
  if (j.is_number_float()) {
    const double v = j.get<double>();
    // Zero has to leave here, since log10 of 0 is minus infinity and would spoil the scale below.
    // It also turns rounding noise and negative zero into one spelling, 0.0.
    if (std::fabs(v) < 1e-9) return 0.0;
    // The exponent moves the sixth significant digit to the units place: 1.414213 has floor(log10)
    // = 0, is scaled by 1e5, rounded to 141421 and divided back to 1.41421.
    const double scale = std::pow(10.0, 5 - std::floor(std::log10(std::fabs(v))));
    return std::round(v * scale) / scale;
  }
  return j;
}
std::string golden(const TangentRulesReport& r) {
  return json_text(rounded(to_json(r)), JsonStyle::Compact);
}

// Neither an empty height_at nor an empty record list is an error here: without heights the report
// gives a rejection text when there are arc models, and without records the outcome rests on the
// arcs found in the outline.
TangentRulesResult rules(const Geometry& poly, const HeightAt& height_at,
                         const std::vector<PrimitiveRecord>& records = {}) {
  return apply_tangent_rules(Solid(), poly, discover(poly).geometry, records, height_at);
}

// The rows place the limit for a flat at sqrt(0.5) times the smaller height, with the limit itself
// included. For heights 1 and 2, 0.7072 is already two peaks although sqrt(0.5) * 2 would be
// 1.414. The last two rows swap the heights to show that their order does not matter.
TEST(SpacingClass, Table) {
  struct Case {
    double d, h1, h2;
    const char* word;
  };
  const std::vector<Case> cases{
      {0.0, 1, 2, "coincident_peak"},
      {1e-07, 1, 2, "coincident_peak"},
      {std::sqrt(0.5), 1, 2, "lower_height_flat"},
      {0.7072, 1, 2, "two_peaks"},
      {0.7, 1, 5, "lower_height_flat"},
      {0.7, 5, 1, "lower_height_flat"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_string(spacing_class(c.d, c.h1, c.h2)), c.word) << c.d << " " << c.h1;
  }
  const std::vector<double> x{-0.5, 0.25, 0.5};
  // The ridges stand at x = 0 and x = d with slopes of 1. At d = 1 the spacing is past 0.707, so x
  // = 0.25 lies on the first slope, at 1 - 0.25 = 0.75.
  EXPECT_EQ(transverse_profile(x, 1.0, 1, 1), (std::vector<double>{0.5, 0.75, 0.5}));
  // At d = 0.5 the pair is close enough for a flat, which fills the space between the ridges up to
  // 1.0. Outside them the slope is unchanged, so x = -0.5 still gives 0.5.
  EXPECT_EQ(transverse_profile(x, 0.5, 1, 1), (std::vector<double>{0.5, 1.0, 1.0}));
  // The last two arguments are the feature heights used for the class in place of the roof
  // heights. With 2 and 3 the limit is 1.414, so the same spacing of 1 that gave two peaks now
  // gets a flat, still at roof height 1.
  EXPECT_EQ(transverse_profile(x, 1.0, 1, 1, 2.0, 3.0), (std::vector<double>{0.5, 1.0, 1.0}));
}

// The two points must differ, because the direction is divided by the length.
PrimitiveRecord line(Point2 a, Point2 b, double width) {
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  return line_record(a, b, width, len, {0.0, len}, {(b.x - a.x) / len, (b.y - a.y) / len});
}

TEST(ParallelPairs, WhichStrokesPair) {
  const PrimitiveRecord base = line({0, 0}, {4, 0}, 1.0);
  PrimitiveRecord covered = line({0, 0.8}, {4, 0.8}, 1.0);
  // The end is moved after construction, so the record keeps a valid unit direction and width, and
  // its missing length is what excludes it.
  covered.end = covered.start;  // its ends moved onto each other: no ridge
  struct Case {
    const char* name;
    std::vector<PrimitiveRecord> records;
    std::vector<std::array<int, 2>> pairs;
  };
  const std::vector<Case> cases{
      {"none", {}, {}},
      {"single", {base}, {}},
      {"side by side", {base, line({0, 0.8}, {4, 0.8}, 1.0)}, {{0, 1}}},
      {"opposite directions", {base, line({4, 0.8}, {0, 0.8}, 1.0)}, {{0, 1}}},
      {"collinear", {base, line({5, 0}, {8, 0}, 1.0)}, {}},
      {"bands touch", {base, line({0, 1.0}, {4, 1.0}, 1.0)}, {{0, 1}}},
      {"bands apart", {base, line({0, 1.01}, {4, 1.01}, 1.0)}, {}},
      {"cross below 0.001", {base, line({0, 0.8}, {4, 0.8 + 4 * 0.0009}, 1.0)}, {{0, 1}}},
      {"cross past 0.001", {base, line({0, 0.8}, {4, 0.8 + 4 * 0.0011}, 1.0)}, {}},
      {"interval past 0.1 h", {base, line({3.94, 0.8}, {6, 0.8}, 1.0)}, {{0, 1}}},
      {"interval short", {base, line({3.96, 0.8}, {6, 0.8}, 1.0)}, {}},
      {"circle between",
       {base, circle_record({9, 9}, 2, 1), line({0, 0.8}, {4, 0.8}, 1.0)},
       {{0, 2}}},
      {"fully covered", {base, covered}, {}},
      {"three in a row",
       {base, line({0, 1}, {4, 1}, 1.0), line({0, 2}, {4, 2}, 1.0)},
       {{0, 1}, {1, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<std::array<int, 2>> got;
    for (const ParallelPair& p : parallel_pairs(c.records)) got.push_back(p.indices);
    EXPECT_EQ(got, c.pairs) << c.name;
  }
  // The interval is measured as the dot product with t from the world origin, not from the start
  // of the first stroke. With t = (-1, 0), the x range 0 to 4 becomes -4 to 0.
  const auto p = parallel_pairs({line({4, 0.8}, {0, 0.8}, 1.0), base});
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].t, (Point2{-1, 0}));  // from the lower position
  EXPECT_DOUBLE_EQ(p[0].distance, 0.8);
  EXPECT_DOUBLE_EQ(p[0].lo, -4);
  EXPECT_DOUBLE_EQ(p[0].hi, 0);
}

TEST(TangentRules, ParallelStrokesAreRebuiltAndBridged) {
  const Geometry rect = polygon(Ring{{-0.5, -0.5}, {4.5, -0.5}, {4.5, 1.3}, {-0.5, 1.3}});
  const std::vector<PrimitiveRecord> records{line({0, 0}, {4, 0}, 1.0),
                                             line({0, 0.8}, {4, 0.8}, 1.0)};
  struct Case {
    double height;
    const char* word;
    double added;
  };
  for (const Case& c : {Case{1.0, "two_peaks", 0.0}, Case{2.0, "lower_height_flat", 1.568 / 3}}) {
    const auto r = rules(rect, constant(c.height), records);
    ASSERT_TRUE(r.report.reconstructed) << c.height;
    const ReplacementFit fit = *r.report.replacement_fit;
    EXPECT_NEAR(fit.missing_fraction, 0, 1e-12);
    EXPECT_NEAR(fit.extra_fraction, 0, 1e-12);
    EXPECT_NEAR(fit.boundary_error, 0, 1e-12);
    ASSERT_EQ(r.report.parallel_pairs->size(), 1u);
    const ParallelPairRow& row = r.report.parallel_pairs->front();
    EXPECT_EQ(to_string(row.classification), c.word);
    EXPECT_NEAR(row.bridge_added_volume, c.added, 1e-6);
    EXPECT_TRUE(test::valid_solid(r.roof.to_mesh()));
  }
}

// The flats are added to an empty roof, so the bounding box and volume belong to the flat alone.
// An overlap from 3.4 to 4 is 0.6 long, and its two 45 degree ends meet at 0.3 before reaching the
// ridge height 0.5. The slot surrounds (2, 0.4), midway along the strokes and midway between them.
// That pair is still found by parallel_pairs, but it yields no row and leaves the roof empty.
TEST(ParallelFlats, BridgeHeightsAndCoveredSegments) {
  const Ring rect{{-0.5, -0.5}, {4.5, -0.5}, {4.5, 1.3}, {-0.5, 1.3}};
  const Geometry plain = polygon(rect);
  const Geometry slotted =
      polygon(rect, {Ring{{1.9, 0.35}, {1.9, 0.45}, {2.1, 0.45}, {2.1, 0.35}}});
  struct Case {
    const char* name;
    Geometry poly;
    std::vector<PrimitiveRecord> records;
    std::size_t rows;
    double top;     // of the flat alone, above BASE
    double lo, hi;  // its foot along the strokes
  };
  const std::vector<Case> cases{
      {"plateau", plain, {line({0, 0}, {4, 0}, 1.0), line({0, 0.8}, {4, 0.8}, 1.0)}, 1, 0.5, 0, 4},
      {"short overlap",
       plain,
       {line({0, 0}, {4, 0}, 1.0), line({3.4, 0.8}, {4.4, 0.8}, 1.0)},
       1,
       0.3,
       3.4,
       4},
      {"hole on the segment",
       slotted,
       {line({0, 0}, {4, 0}, 1.0), line({0, 0.8}, {4, 0.8}, 1.0)},
       0,
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    const auto pairs = parallel_pairs(c.records);
    ASSERT_EQ(pairs.size(), 1u) << c.name;
    const ParallelFlats f = apply_parallel_flats(Solid(), c.poly, c.records, pairs, constant(2.0));
    ASSERT_EQ(f.rows.size(), c.rows) << c.name;
    if (c.rows == 0) {
      EXPECT_TRUE(f.roof.is_empty()) << c.name;
      continue;
    }
    const Box3 box = f.roof.bounding_box();
    EXPECT_NEAR(box.max[2] - BASE, c.top, 1e-12) << c.name;
    EXPECT_NEAR(box.min[0], c.lo, 1e-12) << c.name;
    EXPECT_NEAR(box.max[0], c.hi, 1e-12) << c.name;
    EXPECT_NEAR(f.rows[0].bridge_added_volume, f.roof.volume(), 1e-12) << c.name;
    EXPECT_TRUE(test::valid_solid(f.roof.to_mesh())) << c.name;
  }
}

// Missing heights are an error once there is a pair to classify. With no pairs the height function
// is not needed, and the call returns no rows.
TEST(ParallelFlats, NeedFeatureHeights) {
  const Geometry rect = polygon(Ring{{-0.5, -0.5}, {4.5, -0.5}, {4.5, 1.3}, {-0.5, 1.3}});
  const std::vector<PrimitiveRecord> records{line({0, 0}, {4, 0}, 1.0),
                                             line({0, 0.8}, {4, 0.8}, 1.0)};
  EXPECT_EQ(test::error_text(
                [&] { apply_parallel_flats(Solid(), rect, records, parallel_pairs(records), {}); }),
            "ValueError: Parallel stroke flats need the original top-minus-base feature heights.");
  EXPECT_TRUE(apply_parallel_flats(Solid(), rect, records, {}, {}).rows.empty());
}

// The expected text comes from calling build_joined_lines directly, so the test follows its
// wording. The report stores the message without the error kind, hence the prefix added before
// comparing. Since the rebuild fails before there is anything to measure, neither a fit nor
// parallel pairs are reported, and the returned roof shares the state of the one passed in.
TEST(TangentRules, RebuildFailuresPassTheirTextOn) {
  const Geometry rect = polygon(Ring{{-0.5, -0.5}, {4.5, -0.5}, {4.5, 1.3}, {-0.5, 1.3}});
  std::vector<PrimitiveRecord> records{line({0, 0}, {4, 0}, 1.0), line({0, 0.8}, {4, 0.8}, 1.0)};
  // A mitre on one end whose partner has none: the joined strips stay open.
  records[0].start_miter = CornerMiter{1, LineEnd::Start, {0, 0}, {0, 0}, {0, 0}, BASE + 0.5};
  const std::string expected = test::error_text([&] { build_joined_lines(records); });
  ASSERT_EQ(expected.rfind("RuntimeError: Unclosed paired corner strips: ", 0), 0u) << expected;
  const Solid roof = Solid::extrude(PolygonRings{{{0, 0}, {1, 0}, {1, 1}}, {}}, BASE, BASE + 1);
  const auto r = apply_tangent_rules(roof, rect, discover(rect).geometry, records, constant(1));
  EXPECT_EQ("RuntimeError: " + r.report.replacement_rejected.value_or(""), expected);
  EXPECT_FALSE(r.report.replacement_fit);
  EXPECT_FALSE(r.report.parallel_pairs);
  EXPECT_EQ(&r.roof.state(), &roof.state());
}

// The ridges are 0.3 apart. With feature height 1 the limit is 0.707 and a flat fills the gap at
// ridge height 0.5. With 0.4 the limit is 0.283, so both peaks stay, and the origin, 0.15 from
// either ridge, lies at 0.5 - 0.15 = 0.35.
TEST(TangentRules, NearTangentRingsGetAFlatBridge) {
  const Geometry poly = two_rings(2.15);
  const auto flat = rules(poly, constant(1.0));
  ASSERT_TRUE(flat.report.reconstructed) << golden(flat.report);
  ASSERT_EQ(flat.report.tangencies.size(), 1u) << golden(flat.report);
  const TangencyRow& row = flat.report.tangencies[0];
  EXPECT_EQ(to_string(row.classification), "lower_height_flat");
  EXPECT_NEAR(row.centerline_distance, 0.3, 1e-5);
  // The streamed text is evaluated only when the expectation fails, so the optional is
  // dereferenced only when it holds a value.
  EXPECT_FALSE(row.bridge_rejected) << *row.bridge_rejected;
  EXPECT_GT(row.bridge_added_volume, 0.0);
  EXPECT_EQ(row.net_removed_volume, -row.bridge_added_volume);
  EXPECT_TRUE(test::valid_solid(flat.roof.to_mesh()));
  EXPECT_NEAR(top_at(flat.roof, {0, 0}), 0.5, 1e-6);

  const auto peaks = rules(poly, constant(0.4));
  ASSERT_EQ(peaks.report.tangencies.size(), 1u);
  EXPECT_EQ(to_string(peaks.report.tangencies[0].classification), "two_peaks");
  EXPECT_EQ(peaks.report.tangencies[0].bridge_added_volume, 0.0);
  EXPECT_NEAR(top_at(peaks.roof, {0, 0}), 0.35, 1e-3);

  const auto same = rules(two_rings(2.0), constant(1.0));
  ASSERT_EQ(same.report.tangencies.size(), 1u) << golden(same.report);
  EXPECT_EQ(to_string(same.report.tangencies[0].classification), "coincident_peak");
  // A dump of 0 rather than 0.0 shows that a coincident pair is written with an integer zero,
  // which a numeric comparison would not notice.
  EXPECT_EQ(to_json(same.report.tangencies[0])["centerline_distance"].dump(), "0");
}

// Several bridges go into the roof together; each row must still report what its own bridge
// added, and the roof must gain exactly their sum.
TEST(TangentRules, SeveralBridgesAddTheirOwnVolumes) {
  // Centres 4.3 apart leave a ridge gap of 0.3, and up is the height of the equilateral triangle
  // with that side. In the row the outer rings are 8.6 apart and do not meet, which leaves two
  // bridges; the triangle has three.
  const double s = 4.3, up = 4.3 * std::sqrt(3.0) / 2;
  struct Case {
    const char* name;
    std::vector<Point2> centres;
    std::size_t bridges;
  };
  const std::vector<Case> cases{
      {"row of three", {{0, 0}, {s, 0}, {2 * s, 0}}, 2},
      // Bridges that meet near the middle: added one after another.
      {"triangle of three", {{0, 0}, {s, 0}, {s / 2, up}}, 3},
  };
  // Two rings at the same spacing give the volume of one isolated bridge. A row that matches it
  // has not been credited with material from its neighbours.
  const double pair_added =
      rules(two_rings(s / 2), constant(1.0)).report.tangencies.at(0).bridge_added_volume;
  for (const Case& c : cases) {
    std::vector<Geometry> rings;
    for (Point2 p : c.centres) rings.push_back(annulus(p, 1.5, 2.5));
    const Geometry poly = unary_union(rings);
    // Height 0.4 puts the limit at 0.283, below the gap of 0.3, so the same outline is rebuilt
    // without bridges. Subtracting its volume from the bridged roof leaves just what the flats
    // added.
    const auto plain = rules(poly, constant(0.4));  // two peaks: the rebuilt roof alone
    const auto bridged = rules(poly, constant(1.0));
    ASSERT_TRUE(bridged.report.reconstructed) << c.name << golden(bridged.report);
    double sum = 0.0;
    std::size_t count = 0;
    for (const TangencyRow& row : bridged.report.tangencies) {
      EXPECT_FALSE(row.bridge_rejected) << c.name << *row.bridge_rejected;
      EXPECT_EQ(row.net_removed_volume, -row.bridge_added_volume) << c.name;
      if (row.bridge_added_volume == 0.0) continue;
      EXPECT_NEAR(row.bridge_added_volume, pair_added, 1e-6) << c.name;
      sum += row.bridge_added_volume;
      ++count;
    }
    EXPECT_EQ(count, c.bridges) << c.name;
    EXPECT_NEAR(bridged.roof.volume() - plain.roof.volume(), sum, 1e-9) << c.name;
    EXPECT_TRUE(test::valid_solid(bridged.roof.to_mesh())) << c.name;
    EXPECT_EQ(bridged.roof.validity().bodies, 1) << c.name;
  }
}

// The arc starts at angle pi, which puts its ridge end at (0.15, 0), opposite the ring's ridge
// point (-0.15, 0). The pair is still reported as a flat, but it is marked as limited by the
// endpoint and adds no volume, and this is no obstacle to the rebuild or to the two end caps.
TEST(TangentRules, ACapAtTheFacingPointLeavesNoRoomForABridge) {
  // A ring and, 0.3 past it, an arc whose end cap lies on the ridge point facing the ring.
  Ring arc_outer = arc_points({2.15, 0}, 2.5, PI, 2.5 * PI, 192);
  const Ring arc_inner = arc_points({2.15, 0}, 1.5, 2.5 * PI, PI, 192);
  arc_outer.insert(arc_outer.end(), arc_inner.begin(), arc_inner.end());
  const Geometry poly = unite(annulus({-2.15, 0}, 1.5, 2.5), polygon(arc_outer));
  const auto r = rules(poly, constant(1.0));
  ASSERT_TRUE(r.report.reconstructed) << golden(r.report);
  ASSERT_EQ(r.report.tangencies.size(), 1u) << golden(r.report);
  const TangencyRow& row = r.report.tangencies[0];
  EXPECT_EQ(to_string(row.classification), "lower_height_flat");
  EXPECT_TRUE(row.endpoint_limited);
  EXPECT_EQ(row.bridge_added_volume, 0.0);
  EXPECT_EQ(row.net_removed_volume, 0.0);
  EXPECT_EQ(r.report.endcaps.size(), 2u);
  EXPECT_TRUE(test::valid_solid(r.roof.to_mesh()));
}

// Each way of finishing leaves its own set of keys: a rejection stops the report before
// parallel_pairs, and a fit appears once a rebuild has been measured. The tab fills area beside
// the point where the rings meet that no ring covers, so that rebuild fails the footprint gate.
// Ridge ends of the C at plus and minus 45 degrees are at 2 * cos(45) = 1.41421, with inward
// directions along the arc, away from the caps.
TEST(TangentRules, EndingsInOrderedJson) {
  const Geometry square = polygon(Ring{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
  const Geometry ring = annulus({0, 0}, 1.5, 2.5);
  const Geometry tabbed =
      unite(two_rings(2.15), polygon(Ring{{-0.4, 0.9}, {0.4, 0.9}, {0.4, 2.3}, {-0.4, 2.3}}));
  const Geometry c = c_shape(PI / 4, 7 * PI / 4);
  const Geometry one_cap = c_shape(PI / 4, 7 * PI / 4, true);
  const std::string ring_model =
      R"({"center": [0.0, 0.0], "radius": 2.0, "height": 0.5, "fit_error": 0.0, "coverage": 1.0, )"
      R"("boundary_support": 1.0, "boundary_edges": [)";
  struct Case {
    const char* name;
    TangentRulesReport report;
    std::string starts;  // the golden text's beginning
    std::string ends;    // and its end
  };
  const std::vector<Case> cases{
      {"nothing to do", rules(square, {}).report,
       R"({"models": [], "tangencies": [], "endcaps": [], "parallel_pairs": []})", ""},
      {"no heights", rules(ring, {}).report, R"({"models": [)" + ring_model,
       R"(]]}], "tangencies": [], "endcaps": [], )"
       R"("replacement_rejected": "Original top-minus-base feature heights were not supplied"})"},
      {"nothing calls for a rebuild", rules(ring, constant(1)).report,
       R"({"models": [)" + ring_model,
       R"(]]}], "tangencies": [], "endcaps": [], )"
       R"("replacement_rejected": "No near-tangent pair or supported free cap requires rebuilding"})"},
      {"gate", rules(tabbed, constant(1)).report, R"({"models": [{"center": [)",
       R"(}, "replacement_rejected": "Complete stroke reconstruction did not pass the footprint gate"})"},
      {"one cap", rules(one_cap, constant(1)).report, R"({"models": [{"center": [)",
       R"(]]}], "tangencies": [], "endcaps": [], )"
       R"("replacement_rejected": "An open arc needs two supported source endcaps"})"},
      {"kept C", rules(c, constant(1)).report, R"({"models": [{"center": [)",
       R"(]]}], "tangencies": [], "endcaps": [{"model": 0, "point": [1.41421, -1.41421], )"
       R"("inward": [-0.707107, -0.707107], "roof_peak_height": 0.5, )"
       R"("original_feature_height": 1.0}, {"model": 0, "point": [1.41421, 1.41421], )"
       R"("inward": [-0.707107, 0.707107], "roof_peak_height": 0.5, "original_feature_height": 1.0}], )"
       R"("replacement_fit": )"},
  };
  for (const Case& c : cases) {
    const std::string text = golden(c.report);
    EXPECT_EQ(text.substr(0, c.starts.size()), c.starts) << c.name << "\n" << text;
    if (!c.ends.empty()) {
      // The kept C is compared from the end of its models onwards, because measured fit numbers
      // follow the expected text. The others are compared at the very end, where min() keeps the
      // unsigned subtraction from wrapping if the text is shorter than expected.
      const std::string tail =
          c.name == std::string("kept C")
              ? text.substr(text.find("]]}], \"tangencies\""), c.ends.size())
              : text.substr(text.size() - std::min(text.size(), c.ends.size()));
      EXPECT_EQ(tail, c.ends) << c.name << "\n" << text;
    }
  }
  // This and the check after it pick their cases by position: the kept C must stay last and the
  // gate case at index 3.
  const std::string kept = golden(cases.back().report);
  EXPECT_NE(kept.find(R"(, "reconstructed": true, "parallel_pairs": []})"), std::string::npos)
      << kept;
  EXPECT_NE(golden(cases[3].report).find(R"("replacement_fit": {"missing_fraction": )"),
            std::string::npos);
}

// A ValueError or RuntimeError from either the builder or the clip is turned into a rejection text
// without its kind. In that case the roof shares the state of the one passed in and the added
// volume is zero, so a caller can go on with the result.
TEST(AddBridge, AFailingBridgeLeavesTheRoof) {
  const Solid roof =
      Solid::extrude(PolygonRings{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}}, BASE, BASE + 0.2);
  const auto clip = [](const Solid& flat) {
    return flat.intersection(
        Solid::extrude(PolygonRings{{{0, 0}, {3, 0}, {3, 1}, {0, 1}}, {}}, BASE, BASE + 0.5));
  };
  struct Case {
    const char* name;
    std::function<Solid()> build;
    std::function<Solid(const Solid&)> clip;
    std::optional<std::string> rejected;
  };
  const std::vector<Case> cases{
      {"builds",
       [] {
         return flat_connector({1.5, 0.2}, {1.5, 0.8}, {1, 0}, 0.2, 0.2);
       },
       clip, std::nullopt},
      {"value error", []() -> Solid { throw ValueError("The bridge has no rows."); }, clip,
       "The bridge has no rows."},
      {"runtime error", []() -> Solid { throw RuntimeError("Manifold conversion: NotManifold"); },
       clip, "Manifold conversion: NotManifold"},
      {"clip fails",
       [] {
         return flat_connector({1.5, 0.2}, {1.5, 0.8}, {1, 0}, 0.2, 0.2);
       },
       [](const Solid&) -> Solid {
         throw ValueError("A polygon prism needs one polygon, not a MultiPolygon.");
       },
       "A polygon prism needs one polygon, not a MultiPolygon."},
  };
  for (const Case& c : cases) {
    const BridgeOutcome o = add_bridge(roof, c.build, c.clip);
    EXPECT_EQ(o.rejected, c.rejected) << c.name;
    if (c.rejected) {
      EXPECT_TRUE(&o.roof.state() == &roof.state()) << c.name;
      EXPECT_EQ(o.added, 0.0) << c.name;
    } else {
      EXPECT_GT(o.added, 0.0) << c.name;
    }
  }
  // Other kinds of error are not the bridge's to swallow.
  EXPECT_EQ(test::error_text([&] {
              add_bridge(
                  roof, []() -> Solid { throw KeyError("height"); }, clip);
            }),
            "KeyError: height");
}

// The areas come from radii 5 to 8 and 36 to 38, which give ridge radii 6.5 and 37 with half
// widths 1.5 and 1. The outline is scaled to its characteristic width before the rules run, so the
// expected values are divided by that unit. A lone closed ring has neither a neighbour nor a cap
// and is left as it is.
TEST(TangentRules, RingsOfTheFixturePlates) {
  struct Case {
    const char* file;
    double top;             // height of the ring's top face
    double ring_area;       // mm^2, to pick the ring among the outlines at that height
    double radius, height;  // ridge radius and half width, mm
  };
  const std::vector<Case> cases{
      {"plate_shapes.stl", 4.2, PI * (64 - 25), 6.5, 1.5},
      {"coaster.stl", 3.8, PI * (38 * 38 - 36 * 36), 37.0, 1.0},
  };
  for (const Case& c : cases) {
    const std::string path = test::fixtures_folder() + "/" + c.file;
    // The skip ends the whole test, so a missing first plate also leaves the second one unchecked.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture missing: " << path;
    std::optional<Geometry> ring;
    for (const Geometry& g : test::top_outlines(test::read_stl(path), c.top)) {
      // Requiring a hole as well as an area within 2 percent keeps solid outlines of similar size
      // from being taken for the ring.
      if (!interior_rings(g).empty() && std::fabs(area(g) / c.ring_area - 1) < 0.02) ring = g;
    }
    ASSERT_TRUE(ring) << c.file;
    const double unit = test::characteristic_width(*ring);
    const Geometry poly = test::canonical_outline(*ring);
    const auto r = rules(poly, constant(1.0));
    ASSERT_EQ(r.report.models.size(), 1u) << c.file;
    EXPECT_NEAR(r.report.models[0].radius, c.radius / unit, 0.01 * c.radius / unit) << c.file;
    EXPECT_NEAR(r.report.models[0].height, c.height / unit, 0.01 * c.height / unit) << c.file;
    EXPECT_EQ(r.report.replacement_rejected,
              "No near-tangent pair or supported free cap requires rebuilding")
        << c.file;
  }
}

// Both runs get the same inputs and their reports must agree as text, so a result depending on
// addresses or iteration order would show up here. The expectations do not fix which glyphs are
// rebuilt; the printed line is there to be read.
TEST(TangentRules, GlyphsOfThePlateTextFixtureAreStable) {
  const std::string path = test::fixtures_folder() + "/plate_text.stl";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture missing: " << path;
  const auto glyphs = test::top_outlines(test::read_stl(path), 3.0);
  ASSERT_EQ(glyphs.size(), 7u);
  for (const Geometry& g : glyphs) {
    const Geometry poly = test::canonical_outline(g);
    const Discovery d = discover(poly);
    const auto records = construct_primitives(poly, d.candidates).records;
    const auto first = apply_tangent_rules(Solid(), poly, d.geometry, records, constant(0.5));
    const auto second = apply_tangent_rules(Solid(), poly, d.geometry, records, constant(0.5));
    EXPECT_EQ(json_text(to_json(first.report)), json_text(to_json(second.report)));
    std::printf("glyph: %zu arc models (%zu partial), %s\n", first.report.models.size(),
                arc_models(poly, d.geometry, true).size(),
                first.report.reconstructed
                    ? "reconstructed"
                    : first.report.replacement_rejected.value_or("nothing to do").c_str());
    // A rejected glyph returns the empty solid that was passed in, so the mesh check applies just
    // to rebuilt roofs.
    if (first.report.reconstructed) {
      EXPECT_TRUE(test::valid_solid(first.roof.to_mesh()));
    }
  }
}

}  // namespace
}  // namespace brilled
