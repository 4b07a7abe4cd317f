// The analytic envelope of stroke primitives: joined strips, capped lines and rings.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "devtools/rebuild_roofs_v6.hpp"
#include "primitives/brill_v2.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

// The direction is the unit vector from a to b, so a and b must differ: equal points divide 0 by 0
// and give NaN.
PrimitiveRecord line(Point2 a, Point2 b, double width) {
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  return line_record(a, b, width, len, {0.0, len}, {(b.x - a.x) / len, (b.y - a.y) / len});
}

// Lines 0 (0,5)->(0,0) and 1 (0,0)->(5,0), width 1, mitred at the origin; line 2 along the x
// axis towards the corner.
std::vector<PrimitiveRecord> corner_and(const PrimitiveRecord& third) {
  PrimitiveRecord a = line({0, 5}, {0, 0}, 1.0), b = line({0, 0}, {5, 0}, 1.0);
  a.end_miter = CornerMiter{1, LineEnd::Start, {0, 0}, {0.5, 0.5}, {-0.5, -0.5}, BASE + 0.5};
  b.start_miter = CornerMiter{0, LineEnd::End, {0, 0}, {0.5, 0.5}, {-0.5, -0.5}, BASE + 0.5};
  return {a, b, third};
}

const Polygon OUTLINE = polygon(Ring{{-6, -1}, {5, -1}, {5, 5}, {-6, 5}});

TEST(AnalyticEnvelope, CapsAWideLineFlatUnderANarrowerCorner) {
  const std::vector<PrimitiveRecord> records = corner_and(line({-6, 0}, {-1, 0}, 2.0));
  const std::vector<PrimitiveRecord> before = records;
  const AnalyticEnvelope env = analytic_envelope(records, OUTLINE);
  // The moved end shows only in the solid and in the capped list; the records keep the ends they
  // came with.
  EXPECT_EQ(records, before);
  ASSERT_EQ(env.capped.size(), 1u);
  EXPECT_EQ(json_text(to_json(env.capped[0]), JsonStyle::Compact),
            R"({"primitive": 2, "endpoint": "end", "parent_pair": [0, 1], "height": 0.5, )"
            R"("original_height": 1.0})");
  // Line 2 alone, moved to the corner's foot (0, 0), gabled and cut at BASE + 0.5: 6 long with
  // a cross-section of the tent below 0.5 (0.75) and the skirt (0.1).
  EXPECT_NEAR(capped_line_solid({-6, 0}, {0, 0}, 2.0, 0.5).volume(), 5.1, 1e-9);
  const Solid left = env.solid.trim_by_plane({-1, 0, 0}, 0.5);  // x <= -0.5
  EXPECT_NEAR(left.volume(), 5.5 * 0.85, 1e-9);
  EXPECT_DOUBLE_EQ(left.bounding_box().max[2], BASE + 0.5);
  EXPECT_DOUBLE_EQ(left.bounding_box().min[0], -6.0);
  EXPECT_TRUE(test::valid_solid(env.solid.to_mesh()));
  // The corner's strips are there at their own height.
  EXPECT_DOUBLE_EQ(env.solid.bounding_box().max[2], BASE + 0.5);
  EXPECT_DOUBLE_EQ(env.solid.bounding_box().max[1], 5.5);
}

struct CapCase {
  const char* name;
  std::vector<PrimitiveRecord> extra;  // line 2 and any further records
  int rows;                            // capped lines
  const char* end;                     // the end moved, when one is
  Polygon outline = OUTLINE;
};

TEST(AnalyticEnvelope, CapsOnlyWithinItsLimits) {
  // The join holds the near end, and the free start is 6 from the corner, past the limit of 1.5 x
  // 2 = 3.
  PrimitiveRecord joined = line({-6, 0}, {-1, 0}, 2.0);
  joined.end_join = JunctionJoin{JoinKind::Search, {0}, 0.0, true};
  // The free end at (-1, 0) would be capped on its own, as in the test above; the mitre at the
  // other end rules out the whole line.
  PrimitiveRecord mitred = line({-6, 0}, {-1, 0}, 2.0);
  mitred.start_miter = CornerMiter{3, LineEnd::End, {-6, 0}, {-5, 1}, {-7, -1}, BASE + 1};
  PrimitiveRecord partner = line({-6, 5}, {-6, 0}, 2.0);
  partner.end_miter = CornerMiter{2, LineEnd::Start, {-6, 0}, {-5, 1}, {-7, -1}, BASE + 1};
  // The end is 2 from the corner, within the limit of 3, but moving it from x = -2 to x = 0 passes
  // the joined start at x = -1.
  PrimitiveRecord reversing = line({-1, 0}, {-2, 0}, 2.0);  // its far end would pass its start
  reversing.start_join = JunctionJoin{JoinKind::Search, {0}, 0.0, true};
  // The corner's foot on this axis is (0, 0.05), which is the start itself, so the length would be
  // 0.
  PrimitiveRecord vanishing = line({0, 0.05}, {-1, 0.05}, 2.0);  // its end would meet its start
  vanishing.start_join = JunctionJoin{JoinKind::Search, {0}, 0.0, true};
  // Equal ends leave a NaN direction, so a unit vector replaces it and the zero length alone
  // decides the case.
  PrimitiveRecord point_line = line({-1, 0}, {-1, 0}, 2.0);
  point_line.direction = {1, 0};
  // A notch on the way from the end (-1, 0) to the tip, wider than the 0.01 growth.
  const Polygon notched =
      polygon(Ring{{-6, -1}, {5, -1}, {5, 5}, {-6, 5}},
              {Ring{{-0.55, -0.05}, {-0.55, 0.05}, {-0.45, 0.05}, {-0.45, -0.05}}});
  // For width 2 the limits are 1.5 x 2 = 3 along the line and 0.08 x 2 = 0.16 off its axis, and a
  // value at either limit still caps. A width difference of 0.02 does not cap; it takes more.
  const std::vector<CapCase> cases{
      {"tip 1.5 widths away", {line({-6, 0}, {-3, 0}, 2.0)}, 1, "end"},
      {"tip farther", {line({-6, 0}, {-3.0001, 0}, 2.0)}, 0, nullptr},
      {"tip 0.08 widths off the axis", {line({-6, 0.16}, {-1, 0.16}, 2.0)}, 1, "end"},
      {"tip farther off the axis", {line({-6, 0.1601}, {-1, 0.1601}, 2.0)}, 0, nullptr},
      {"corner narrower by 0.02", {line({-6, 0}, {-1, 0}, 1.02)}, 0, nullptr},
      {"corner narrower by more", {line({-6, 0}, {-1, 0}, 1.0201)}, 1, "end"},
      {"start nearer", {line({-1, 0}, {-6, 0}, 2.0)}, 1, "start"},
      {"both ends as near: the start", {line({-0.5, 0}, {0.5, 0}, 2.0)}, 1, "start"},
      {"joined end", {joined}, 0, nullptr},
      {"mitred line", {mitred, partner}, 0, nullptr},
      {"no length", {point_line}, 0, nullptr},
      {"moved end would reverse the line", {reversing}, 0, nullptr},
      {"moved end would leave no line", {vanishing}, 0, nullptr},
      {"segment to the tip leaves the outline", {line({-6, 0}, {-1, 0}, 2.0)}, 0, nullptr, notched},
  };
  for (const CapCase& c : cases) {
    std::vector<PrimitiveRecord> records = corner_and(c.extra[0]);
    records.insert(records.end(), c.extra.begin() + 1, c.extra.end());
    const AnalyticEnvelope env = analytic_envelope(records, c.outline);
    // A wrong count ends the test here, before the first row is read from a list that may be
    // empty; the cases after it do not run.
    ASSERT_EQ(static_cast<int>(env.capped.size()), c.rows) << c.name;
    if (c.rows == 1) {
      EXPECT_EQ(to_string(env.capped[0].endpoint), c.end) << c.name;
    }
  }
}

TEST(AnalyticEnvelope, EmptyListsAndRingsAlone) {
  const AnalyticEnvelope none = analytic_envelope({}, OUTLINE);
  EXPECT_TRUE(none.solid.is_empty());
  EXPECT_TRUE(none.capped.empty());
  const AnalyticEnvelope rings = analytic_envelope(
      {circle_record({0, 0}, 2.0, 1.0), circle_record({9, 0}, 2.0, 1.0)}, OUTLINE);
  EXPECT_TRUE(rings.capped.empty());
  // The centres are 9 apart, so the rings do not overlap and their volumes add up. The second lies
  // outside the outline and still counts in full.
  EXPECT_NEAR(rings.solid.volume(), 2 * ring_solid({0, 0}, 2.0, 1.0).volume(), 1e-9);
}

TEST(ComponentUtilities, PointListsEdgeCountsMitresAndOptionKeys) {
  const std::vector<Vec3> square = xyz({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
  // The closing point that repeats the first is dropped, leaving 4 of 5.
  ASSERT_EQ(square.size(), 4u);
  for (const Vec3& v : square) EXPECT_EQ(v[2], 0.0);
  EXPECT_EQ(square[2], (Vec3{1, 1, 0}));
  // Hole edges count too: 4 outside and 3 in the triangle.
  EXPECT_EQ(outline_edge_count(
                polygon(Ring{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {Ring{{1, 1}, {2, 1}, {1, 2}}})),
            7);
  PrimitiveRecord plain = line({0, 0}, {1, 0}, 1.0);
  EXPECT_FALSE(has_corner_miter(plain));
  // Empty mitre entries read from a report are no mitres.
  EXPECT_FALSE(has_corner_miter(primitive_record(parse_json(
      R"({"type": "line", "start": [0, 0], "end": [1, 0], "width": 1, "start_miter": {},
          "end_miter": null})"))));
  // A mitre that is present counts even with default values, unlike the empty entry read from the
  // report.
  plain.end_miter = CornerMiter{};
  EXPECT_TRUE(has_corner_miter(plain));
  // The first field is the key that is compared. Two options share the least, 0.5, and the one
  // listed first is taken, with p0 = 2 rather than 4.
  const std::vector<EnvelopeOption> ties{{1.0, LineEnd::End, {0, 0}, 1, 0, 1},
                                         {0.5, LineEnd::Start, {1, 0}, 1, 2, 3},
                                         {0.5, LineEnd::End, {2, 0}, 1, 4, 5}};
  EXPECT_EQ(nearest_option(ties)->p0, 2);
  EXPECT_EQ(option_key(ties[0]), 1.0);
  EXPECT_FALSE(nearest_option({}).has_value());
}

}  // namespace
}  // namespace brilled
