// Mitred line strips and joined line solids.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/errors.hpp"
#include "primitives/brill_v2.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

// The interval is the projection of both ends on the direction: (1, 0) to (1, 1) gives d = (0, 1)
// and 0 to 1. Equal end points divide by zero and give a NaN direction, so such a record serves
// just to test refusal.
PrimitiveRecord line(Point2 a, Point2 b, double width) {
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  const Point2 d{(b.x - a.x) / len, (b.y - a.y) / len};
  const double ta = a.x * d.x + a.y * d.y, tb = b.x * d.x + b.y * d.y;
  return line_record(a, b, width, tb - ta, {ta, tb}, d);
}

// Mitres end `ea` of records[i] and end `eb` of records[k] to each other with these corners.
void mitre(std::vector<PrimitiveRecord>& r, int i, LineEnd ea, int k, LineEnd eb, Point2 inner,
           Point2 outer) {
  // The tip is read from record i and stored in both, so the two ends must already coincide when
  // this is called.
  const Point2 tip = r[i].point(ea);
  // Each side names the other as partner and shares the corner points, but the ridge height comes
  // from its own width. Both the mitre and the join are set on each side, as in constructed
  // records.
  r[i].miter(ea) = CornerMiter{k, eb, tip, inner, outer, BASE + r[i].width / 2};
  r[i].join(ea) = JunctionJoin{JoinKind::PairedMiter, {k}, 0.0, true};
  r[k].miter(eb) = CornerMiter{i, ea, tip, inner, outer, BASE + r[k].width / 2};
  r[k].join(eb) = JunctionJoin{JoinKind::PairedMiter, {i}, 0.0, true};
}

// Closed, one body, and the volume of the strip's tent over its footprint.
void expect_solid(const Solid& s, double volume, double ridge_z) {
  // The mesh is checked before the volume, because a volume means little for an open or inverted
  // surface.
  const Mesh m = s.to_mesh();
  EXPECT_TRUE(test::valid_solid(m));
  EXPECT_NEAR(s.volume(), volume, 1e-9);
  EXPECT_NEAR(s.bounding_box().max[2], ridge_z, 1e-12);
  EXPECT_NEAR(s.bounding_box().min[2], BASE - 0.05, 1e-12);
}

TEST(LineStripMesh, HippedLine) {
  const Mesh m = line_strip_mesh(line({0, 0}, {1, 0}, 0.2));
  // Five vertices per end: left eave, ridge, right eave, then the two skirt corners below. A hip
  // moves the eaves and skirt out by half the width, 0.1, while the ridge stays above the end
  // point.
  const Mesh want{{{-0.1, 0.1, BASE},
                   {0, 0, BASE + 0.1},
                   {-0.1, -0.1, BASE},
                   {-0.1, -0.1, BASE - 0.05},
                   {-0.1, 0.1, BASE - 0.05},
                   {1.1, 0.1, BASE},
                   {1, 0, BASE + 0.1},
                   {1.1, -0.1, BASE},
                   {1.1, -0.1, BASE - 0.05},
                   {1.1, 0.1, BASE - 0.05}},
                  {}};
  // Fatal, because the loop below indexes ten vertices.
  ASSERT_EQ(m.vertices.size(), 10u);
  // Five quads along the sides give 10 triangles, and each five-sided end cap gives 3.
  EXPECT_EQ(m.faces.size(), 16u);
  for (std::size_t i = 0; i < 10; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.vertices[i][k], want.vertices[i][k], 1e-15) << i;
  }
  EXPECT_THROW(line_strip_mesh(line({0, 0}, {0, 0}, 0.2)), ValueError);
}

TEST(BuildJoinedLines, SingleLinesHippedAndSquare) {
  // Width 0.2, length 1: tent 0.01 per unit, skirt 0.01 per unit, hip 0.1^3 / 3 per end.
  const double tent = 0.2 * 0.1 / 2, skirt = 0.2 * 0.05, hip = 2 * 0.001 / 3,
               skirt_end = 0.1 * 0.2 * 0.05;
  std::vector<PrimitiveRecord> hipped{line({0, 0}, {1, 0}, 0.2)};
  const std::vector<Solid> a = build_joined_lines(hipped);
  ASSERT_EQ(a.size(), 1u);
  expect_solid(a[0], tent + skirt + 2 * (hip + skirt_end), BASE + 0.1);
  EXPECT_NEAR(a[0].bounding_box().max[0], 1.1, 1e-12);

  std::vector<PrimitiveRecord> square = hipped;
  // A join without a mitre makes the end square: the strip stops at x = 1.0 instead of 1.1 and
  // loses one hip with the skirt below it.
  square[0].end_join = JunctionJoin{JoinKind::Search, {}, 0.0, true};
  const std::vector<Solid> b = build_joined_lines(square);
  ASSERT_EQ(b.size(), 1u);
  expect_solid(b[0], tent + skirt + hip + skirt_end, BASE + 0.1);
  EXPECT_NEAR(b[0].bounding_box().max[0], 1.0, 1e-12);

  EXPECT_TRUE(build_joined_lines({}).empty());
  // Circles are passed over, so a list without lines yields no solids.
  EXPECT_TRUE(build_joined_lines({circle_record({0, 0}, 1, 0.5)}).empty());
}

TEST(BuildJoinedLines, MitredPairSharesItsRing) {
  std::vector<PrimitiveRecord> r{line({0, 0}, {1, 0}, 0.2), line({1, 0}, {1, 1}, 0.2)};
  // Eaves at half width 0.1 on both arms cross at these two points, inside and outside the corner
  // (1, 0).
  mitre(r, 0, LineEnd::End, 1, LineEnd::Start, {0.9, 0.1}, {1.1, -0.1});
  Mesh joined;
  append_mesh(joined, line_strip_mesh(r[0]));
  append_mesh(joined, line_strip_mesh(r[1]));
  const Mesh merged = merge_vertices(joined);
  // Two strips of 10 vertices share the five of the mitre ring: 20 - 5 = 15. Neither has a cap
  // there, so each has 16 - 3 = 13 faces. A cap left in place would be a wall inside the solid.
  EXPECT_EQ(merged.vertices.size(), 15u);
  EXPECT_EQ(merged.faces.size(), 26u);
  const std::vector<Solid> s = build_joined_lines(r);
  ASSERT_EQ(s.size(), 1u);
  // Two hipped arms of length 1 on the centre line, joined by the mitre (each half a unit
  // square corner's worth shared): centre-line length 2 carries the section exactly.
  const double section = 0.2 * 0.1 / 2 + 0.2 * 0.05;
  const double hip = 2 * 0.001 / 3 + 0.1 * 0.2 * 0.05;
  expect_solid(s[0], 2 * section + 2 * hip, BASE + 0.1);
}

TEST(BuildJoinedLines, RectangleOfFourIsOneRing) {
  // The third line runs from left to right, so the loop is not followed head to tail: the second
  // and third lines meet end to end, the fourth and first start to start.
  std::vector<PrimitiveRecord> r{line({0, 0}, {4, 0}, 0.2), line({4, 0}, {4, 3}, 0.2),
                                 line({0, 3}, {4, 3}, 0.2), line({0, 0}, {0, 3}, 0.2)};
  mitre(r, 0, LineEnd::End, 1, LineEnd::Start, {3.9, 0.1}, {4.1, -0.1});
  mitre(r, 1, LineEnd::End, 2, LineEnd::End, {3.9, 2.9}, {4.1, 3.1});
  mitre(r, 2, LineEnd::Start, 3, LineEnd::End, {0.1, 2.9}, {-0.1, 3.1});
  mitre(r, 3, LineEnd::Start, 0, LineEnd::Start, {0.1, 0.1}, {-0.1, -0.1});
  const std::vector<Solid> s = build_joined_lines(r);
  ASSERT_EQ(s.size(), 1u);
  const Mesh m = s[0].to_mesh();
  EXPECT_TRUE(test::valid_solid(m));
  const auto edges = static_cast<long>(unique_edges(m).edges.size());
  // With all four ends mitred there are no caps, and the surface is that of a ring with one hole.
  EXPECT_EQ(static_cast<long>(m.vertices.size()) - edges + static_cast<long>(m.faces.size()), 0);
  // The centre line is 2 * (4 + 3) = 14 long, and there are no hips to add.
  EXPECT_NEAR(s[0].volume(), 14 * (0.2 * 0.1 / 2 + 0.2 * 0.05), 1e-9);
}

TEST(BuildJoinedLines, GroupsInSeedOrder) {
  std::vector<PrimitiveRecord> r{line({0, 0}, {1, 0}, 0.2), line({5, 5}, {6, 5}, 0.4),
                                 line({1, 0}, {1, 1}, 0.2)};
  // Records 0 and 2 form one group across the unrelated record 1. Groups come out in the order of
  // their first record, which the ridge heights show: 0.1 for the pair, then 0.2 for the wider
  // single line.
  mitre(r, 0, LineEnd::End, 2, LineEnd::Start, {0.9, 0.1}, {1.1, -0.1});
  const std::vector<Solid> s = build_joined_lines(r);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_NEAR(s[0].bounding_box().max[2], BASE + 0.1, 1e-12);
  EXPECT_NEAR(s[1].bounding_box().max[2], BASE + 0.2, 1e-12);
}

TEST(BuildJoinedLines, OneSidedMitreIsUnclosed) {
  std::vector<PrimitiveRecord> r{line({0, 0}, {1, 0}, 0.2), line({1, 0}, {1, 1}, 0.2)};
  mitre(r, 0, LineEnd::End, 1, LineEnd::Start, {0.9, 0.1}, {1.1, -0.1});
  // Record 0 still expects a shared ring at its end, but record 1 no longer provides one. The
  // mitre on one side is enough to put both into a group, and the message lists its members.
  r[1].start_miter.reset();
  try {
    build_joined_lines(r);
    // Reached when nothing was thrown, so a silent success also fails the test.
    FAIL() << "a one-sided mitre was built";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Unclosed paired corner strips: {0, 1}");
  }
}

TEST(BuildJoinedLines, PartnersAHairApartInWidthStillClose) {
  // The half widths differ by 5e-7, and so do the ridge heights stored on the two sides of the
  // mitre. The seam has to close without relying on exactly equal coordinates.
  std::vector<PrimitiveRecord> r{line({0, 0}, {1, 0}, 0.2), line({1, 0}, {1, 1}, 0.2 + 1e-6)};
  mitre(r, 0, LineEnd::End, 1, LineEnd::Start, {0.9, 0.1}, {1.1, -0.1});
  const std::vector<Solid> s = build_joined_lines(r);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(test::valid_solid(s[0].to_mesh()));
}

TEST(BuildJoinedLines, FullyCoveredLineGetsNoSolid) {
  std::vector<PrimitiveRecord> r{line({0, 0}, {1, 0}, 0.2), line({3, 0}, {4, 0}, 0.2)};
  // The start now lies beyond the end, against the stored direction (1, 0). That line is skipped
  // without an error, and the box reaching 1.1 shows that the solid left is the first line with
  // its hip.
  r[1].start = {3.6, 0};  // ends moved past each other
  r[1].end = {3.4, 0};
  const std::vector<Solid> s = build_joined_lines(r);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NEAR(s[0].bounding_box().max[0], 1.1, 1e-12);
}

}  // namespace
}  // namespace brilled
