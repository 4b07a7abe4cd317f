// The fast junction search, against hand-worked placements and against the reference search.
#include "primitives/junction_search_fast.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "support/meshes.hpp"
#include "support/outlines.hpp"

namespace brilled {
namespace {

namespace fast = junction_search_fast;

using Search = void (*)(std::vector<PrimitiveRecord>&, const Polygon&);
// The wrappers give the three searches one plain signature, because the options argument of the
// fast search would not fit the Search pointer type.
void run_fast(std::vector<PrimitiveRecord>& r, const Polygon& p) {
  fast::solve_junctions(r, p);
}
void run_plain(std::vector<PrimitiveRecord>& r, const Polygon& p) {
  fast::solve_junctions(r, p, {.batched = false});
}
void run_reference(std::vector<PrimitiveRecord>& r, const Polygon& p) {
  solve_junctions(r, p);
}

// The support interval holds the projections of a and b on the unit direction, measured from the
// origin and not from a: (3, -5) to (3, 5) gives direction (0, 1) and interval {-5, 5}. The points
// must differ, since the length is a divisor; point-like records are therefore built with
// line_record directly.
PrimitiveRecord line(Point2 a, Point2 b, double width) {
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  const Point2 d{(b.x - a.x) / len, (b.y - a.y) / len};
  return line_record(a, b, width, len, {a.x * d.x + a.y * d.y, b.x * d.x + b.y * d.y}, d);
}

// Record 0 is the line whose end is searched and record 1 its only possible parent, which is why
// the test expects the parent list {1}.
struct EndCase {
  const char* name;
  std::vector<PrimitiveRecord> records;
  Point2 end;        // expected end of record 0
  double tolerance;  // on the end's x
  double gap;
  bool strictly_larger;
};

std::vector<EndCase> end_cases() {
  const PrimitiveRecord stub = line({0, 0}, {3, 0}, 1.0);
  const PrimitiveRecord spoke = line({-5, 0}, {-2, 0}, 0.5);
  // The stub's ridge stands at 0.5, half its width, and roofs fall by 1 per unit sideways. The end
  // goes to the innermost covered position, no further in than half a width inside the support
  // end, here 3 - 0.5 = 2.5. Under the bar of width 1.01 cover first suffices where 0.505 - (3 -
  // x) = 0.5 - 1e-7, so x = 2.995 - 1e-7. The spoke is covered at its inner limit -2.25 already:
  // ridge 0.25 against ring roof 0.75 - 0.25 = 0.5 gives the gap -0.25.
  return {
      {"wider bar", {stub, line({3, -5}, {3, 5}, 2.0)}, {2.5, 0}, 1e-9, 0.0, true},
      {"equal bar", {stub, line({3, -5}, {3, 5}, 1.0)}, {3 - 1e-7, 0}, 1e-12, 1e-7, false},
      {"bar 1.01", {stub, line({3, -5}, {3, 5}, 1.01)}, {2.995 - 1e-7, 0}, 1e-12, 1e-7, false},
      {"ring", {spoke, circle_record({0, 0}, 2.0, 1.5)}, {-2.25, 0}, 1e-12, -0.25, true},
      // Parallel on the same axis: no knots, covered already at the inner limit.
      {"parallel wide line", {stub, line({2, 0}, {10, 0}, 2.0)}, {2.5, 0}, 1e-12, -0.5, true},
  };
}

TEST(FastJunctionSearch, HandWorkedEndsInEverySearch) {
  for (Search search : {&run_fast, &run_plain, &run_reference}) {
    for (const EndCase& c : end_cases()) {
      // The searches edit records in place, so each run needs its own copy and c.records stays as
      // the baseline for the start and the ring.
      std::vector<PrimitiveRecord> r = c.records;
      search(r, empty_polygon());
      SCOPED_TRACE(c.name);
      EXPECT_NEAR(r[0].end.x, c.end.x, c.tolerance);
      EXPECT_NEAR(r[0].end.y, c.end.y, 1e-15);
      ASSERT_TRUE(r[0].end_join);
      EXPECT_EQ(r[0].end_join->parent_primitives, std::vector<int>{1});
      EXPECT_NEAR(r[0].end_join->full_cross_section_gap_mm, c.gap, 1e-7);
      // Cover is a one-sided test: a gap may be far below zero, as with the parallel line's -0.5,
      // but not above 1e-7.
      EXPECT_LE(r[0].end_join->full_cross_section_gap_mm, 1e-7);
      EXPECT_EQ(r[0].end_join->strictly_larger, c.strictly_larger);
      EXPECT_EQ(r[0].start, c.records[0].start);  // nothing reaches the start
      EXPECT_FALSE(r[0].start_join);
      if (c.records[1].type == PrimitiveType::Circle) {
        EXPECT_EQ(r[1], c.records[1]);
      }
    }
  }
}

TEST(FastJunctionSearch, EndsLeftAlone) {
  const PrimitiveRecord stub = line({0, 0}, {3, 0}, 1.0);
  struct Case {
    const char* name;
    std::vector<PrimitiveRecord> records;
  };
  PrimitiveRecord inside = stub;  // support reaches 0.5 past the end: high <= low
  inside.support_interval = {0.0, 3.5};
  // The first bar is 2e-5 narrower than the stub, which is too much to count as equally wide. The
  // bar at 4.6 has a roof starting at 3.6, while the stub's own roof stops at 3.5, so the two
  // never meet. The inside stub has its inner limit at 3.5 - 0.5 = 3, exactly its end, which
  // leaves no range to search.
  const std::vector<Case> cases{
      {"narrower bar", {stub, line({3, -5}, {3, 5}, 1.0 - 2e-5)}},
      {"bar out of reach", {stub, line({4.6, -5}, {4.6, 5}, 2.0)}},
      {"end inside its support", {inside, line({3, -5}, {3, 5}, 2.0)}},
      {"only circles", {circle_record({0, 0}, 2, 1), circle_record({5, 0}, 2, 1)}},
      // A wide record whose ends coincide: no parent, whatever its tent looks like.
      {"point-like line", {stub, line_record({3, 0}, {3, 0}, 4.0, 0.0, {0, 0}, {0, 1})}},
  };
  for (const Case& c : cases) {
    for (Search search : {&run_fast, &run_reference}) {
      std::vector<PrimitiveRecord> r = c.records;
      search(r, empty_polygon());
      // Whole vectors are compared, so a join left on an unmoved end or a change to the other
      // record fails too.
      EXPECT_EQ(r, c.records) << c.name;
    }
  }
}

TEST(FastJunctionSearch, RoofBoxes) {
  struct Case {
    const char* name;
    PrimitiveRecord record;
    // Order is min x, min y, max x, max y: the ring at (1, 2) with radius 3 and width 1 reaches
    // 3.5 each way, from -2.5 to 4.5 in x.
    fast::RoofBox box;
  };
  // A line's roof runs half a width past its ends with square corners, so for direction (0.6, 0.8)
  // the margin is 0.5 * 0.6 + 0.5 * 0.8 = 0.7 on both axes. The point-like record ignores its
  // direction: its margin is the plain half width 2, not 2 * 1.4 = 2.8.
  const double m = 0.5 * (0.6 + 0.8);
  const std::vector<Case> cases{
      {"circle", circle_record({1, 2}, 3, 1), {-2.5, -1.5, 4.5, 5.5}},
      {"axis line", line({0, 0}, {3, 0}, 1), {-0.5, -0.5, 3.5, 0.5}},
      {"slanted line", line({0, 0}, {3, 4}, 1), {-m, -m, 3 + m, 4 + m}},
      {"point-like", line_record({1, 1}, {1, 1}, 4.0, 0, {0, 0}, {0.6, 0.8}), {-1, -1, 3, 3}},
  };
  for (const Case& c : cases) {
    const fast::RoofBox got = fast::roof_bounds(c.record);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.box[k], 1e-15) << c.name << " " << k;
  }
}

TEST(FastJunctionSearch, EndOperations) {
  const PrimitiveRecord stub = line({0, 0}, {3, 0}, 1.0);
  // The start search gets no parents because it serves only to check the sign of the axis
  // coordinate.
  const fast::EndSearch end(stub, LineEnd::End, {line({3, -5}, {3, 5}, 2.0)});
  const fast::EndSearch start(stub, LineEnd::Start, {});
  EXPECT_EQ(end.axis_point(2.5), (Point2{2.5, 0}));
  // Positions are measured outwards from the body of the line, so for a start the coordinate runs
  // against the direction and 2.5 means x = -2.5. The same outward measure lets one search serve
  // both ends.
  EXPECT_EQ(start.axis_point(2.5), (Point2{-2.5, 0}));
  // Sweep box of [2, 3] is [2, 3] x [-0.5, 0.5] widened by 1e-12; touching counts.
  const std::vector<fast::RoofBox> boxes{
      {3.0, 0.5, 4, 1}, {3.0 + 2e-12, 0, 4, 1}, {0, -3, 2.0, -0.5}, {0, -3, 1, -0.6}};
  // The first box touches at the corner (3, 0.5) and the third at (2, -0.5), so both count. The
  // second starts 2e-12 beyond 3, more than the widening, and the fourth ends at x = 1, short of
  // the sweep.
  EXPECT_EQ(end.overlaps(boxes, 2, 3), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(end.overlaps(boxes, 3, 2), end.overlaps(boxes, 2, 3));
  std::vector<double> us;
  // The samples run from 1.5 to 3.5, so they take in positions before the bar's roof begins at 2,
  // the crossing at 2.5 and the bar's ridge at 3.
  for (int i = 0; i <= 40; ++i) us.push_back(1.5 + i * 0.05);
  const std::vector<double> batch = end.gaps(us);
  // Equality is exact here: batched and single evaluation must give the same bits, or the batched
  // and plain searches could place an end differently.
  for (std::size_t i = 0; i < us.size(); ++i) EXPECT_EQ(batch[i], end.gap(us[i])) << us[i];
  EXPECT_DOUBLE_EQ(end.gap(1.0), 0.5);  // out of reach: the line's own ridge
  EXPECT_NEAR(end.gap(2.5), 0.0, 1e-15);
}

// Random lines and rings. Lines get supports inside their segments so ends can move.
std::vector<PrimitiveRecord> random_network(std::mt19937& rng, int lines, int rings) {
  std::uniform_real_distribution<double> pos(0, 20), wid(0.4, 2.0), ang(0, 2 * M_PI), len(1.0, 8.0),
      frac(0, 0.3);
  std::vector<PrimitiveRecord> out;
  for (int i = 0; i < lines; ++i) {
    const Point2 a{pos(rng), pos(rng)};
    const double t = ang(rng), l = len(rng);
    const Point2 b{a.x + l * std::cos(t), a.y + l * std::sin(t)};
    PrimitiveRecord q = line(a, b, wid(rng));
    const double lo = q.support_interval[0], hi = q.support_interval[1];
    // Each support end moves in by at most 30% of the length, so at least 40% remains and the
    // interval keeps its order. A full-length support would leave an end only half a width of
    // travel.
    q.support_interval = {lo + frac(rng) * l, hi - frac(rng) * l};
    out.push_back(q);
  }
  for (int i = 0; i < rings; ++i) {
    const double w = wid(rng);
    // The radius exceeds half the width by at least 0.5, so each ring keeps an open middle: width
    // 2 gives a radius of 1.5 or more and an inner edge at 0.5 or more.
    out.push_back(circle_record({pos(rng), pos(rng)}, w / 2 + 0.5 + frac(rng) * 5, w));
  }
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

TEST(FastJunctionSearch, RandomNetworksPlaceEndsOnTheirAxisAndAlone) {
  std::mt19937 rng(15);
  int placed = 0;
  for (int round = 0; round < 12; ++round) {
    const std::vector<PrimitiveRecord> before = random_network(rng, 14, 3);
    std::vector<PrimitiveRecord> after = before;
    fast::solve_junctions(after, empty_polygon());
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      const PrimitiveRecord& b = before[i];
      const PrimitiveRecord& a = after[i];
      SCOPED_TRACE("round " + std::to_string(round) + " record " + std::to_string(i));
      if (b.type != PrimitiveType::Line) {
        EXPECT_EQ(a, b);
        continue;
      }
      EXPECT_EQ(a.direction, b.direction);
      EXPECT_EQ(a.support_interval, b.support_interval);
      EXPECT_EQ(a.width, b.width);
      for (LineEnd e : {LineEnd::Start, LineEnd::End}) {
        // Multiplying by s turns coordinates along the direction into outward ones, so the same
        // low and high bounds work for both ends.
        const double s = e == LineEnd::Start ? -1 : 1;
        if (!a.join(e)) {
          EXPECT_EQ(a.point(e), b.point(e));
          continue;
        }
        ++placed;
        const Point2 p = a.point(e), q = b.point(e), d = b.direction;
        EXPECT_NEAR((p.x - q.x) * -d.y + (p.y - q.y) * d.x, 0.0, 1e-9);  // on the axis
        const double u = s * (p.x * d.x + p.y * d.y);
        // For a start at x = 0 with support from 0 and width 1, low is -0.5 and high is 0, which
        // means x between 0.5 and 0. The end may be pulled in but not pushed beyond where it
        // began.
        const double low = s * b.support_interval[e == LineEnd::Start ? 0 : 1] - b.width / 2;
        const double high = s * (q.x * d.x + q.y * d.y);
        EXPECT_GE(u, low - 1e-12);
        EXPECT_LE(u, high + 1e-12);
        EXPECT_LE(a.join(e)->full_cross_section_gap_mm, 1e-7);
      }
      // The same line searched with every other line kept only as a parent.
      std::vector<PrimitiveRecord> alone = before;
      // The other lines are retyped and not erased, so record indices, and with them the parent
      // lists, stay comparable.
      for (std::size_t j = 0; j < alone.size(); ++j) {
        if (j != i && alone[j].type == PrimitiveType::Line) alone[j].type = PrimitiveType::Excluded;
      }
      fast::solve_junctions(alone, empty_polygon());
      // Exact equality shows that a line's result does not depend on the other lines' ends being
      // searched in the same call. A search that read already moved parents would break this.
      EXPECT_EQ(alone[i], a);
    }
    std::vector<PrimitiveRecord> plain = before;
    fast::solve_junctions(plain, empty_polygon(), {.batched = false});
    EXPECT_EQ(plain, after) << round;
  }
  // Most checks above run only for ends with a join, so the loop would prove little if hardly any
  // of the 336 line ends were placed.
  EXPECT_GT(placed, 20);
}

// Teeth of width 1 standing on a spine of width 2: no tooth is a parent of another and no culled
// parent has a knot in a tooth's range, so both searches agree.
std::vector<PrimitiveRecord> comb(int teeth) {
  std::vector<PrimitiveRecord> out{line({0, 0}, {3.0 * teeth, 0}, 2.0)};
  for (int i = 0; i < teeth; ++i) {
    // Teeth stand 3 apart and are 1 wide, which leaves 2 between neighbouring roofs: the first
    // ends at x = 2 and the second begins at 4.
    const double x = 1.5 + 3.0 * i;
    PrimitiveRecord t = line({x, -0.4}, {x, 6}, 1.0);
    // The start may move from y = -0.4 up to 0.9 + 0.5 = 1.4, a range that holds the expected
    // crossing near 0.5.
    t.support_interval = {0.9, 6};
    out.push_back(t);
  }
  return out;
}

TEST(FastJunctionSearch, AgreesWithTheReferenceOnAComb) {
  std::vector<PrimitiveRecord> a = comb(12), b = a;
  fast::solve_junctions(a, empty_polygon());
  solve_junctions(b, empty_polygon());
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (LineEnd e : {LineEnd::Start, LineEnd::End}) {
      // This must stop the test on a mismatch, since the lines below read both joins after
      // checking only the one in a.
      ASSERT_EQ(a[i].join(e).has_value(), b[i].join(e).has_value()) << i;
      EXPECT_NEAR(a[i].point(e).x, b[i].point(e).x, 1e-9) << i;
      EXPECT_NEAR(a[i].point(e).y, b[i].point(e).y, 1e-9) << i;
      if (!a[i].join(e)) continue;
      EXPECT_EQ(a[i].join(e)->parent_primitives, b[i].join(e)->parent_primitives) << i;
      EXPECT_EQ(a[i].join(e)->strictly_larger, b[i].join(e)->strictly_larger) << i;
    }
  }
  // Record 1 is the first tooth, as the spine is record 0. Its old start at -0.4 was covered
  // already, with spine roof 0.6 over ridge 0.5, yet the innermost covered position is taken: 1 -
  // y = 0.5 - 1e-7.
  ASSERT_TRUE(a[1].start_join);
  // Half a width up the spine's slope, where its roof meets the tooth's ridge (within 1e-7).
  EXPECT_NEAR(a[1].start.y, 0.5 + 1e-7, 1e-12);
}

// Counts the ends whose placement differs between the two searches by over 1e-6; every fast
// placement must itself be covered.
int differing_ends(const std::vector<PrimitiveRecord>& before) {
  std::vector<PrimitiveRecord> a = before, b = before;
  fast::solve_junctions(a, empty_polygon());
  solve_junctions(b, empty_polygon());
  int differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (LineEnd e : {LineEnd::Start, LineEnd::End}) {
      if (a[i].join(e)) {
        EXPECT_LE(a[i].join(e)->full_cross_section_gap_mm, 1e-7);
      }
      const Point2 p = a[i].point(e), q = b[i].point(e);
      // The threshold is ten times the cover tolerance, so shifts of about 1e-7 do not count as a
      // different placement.
      if (std::hypot(p.x - q.x, p.y - q.y) > 1e-6) ++differ;
    }
  }
  return differ;
}

TEST(FastJunctionSearch, PlacementsStayCoveredWhereTheSearchesMayDiffer) {
  std::mt19937 rng(7);
  int differ = 0, ends = 0;
  for (int round = 0; round < 8; ++round) {
    const std::vector<PrimitiveRecord> net = random_network(rng, 14, 3);
    differ += differing_ends(net);
    // The 14 must match the line count passed to random_network; rings add no ends to the total.
    ends += 2 * 14;
  }
  std::printf("random networks: %d of %d ends differ by over 1e-6\n", differ, ends);
  for (const char* name : {"plate_text.stl", "plate_shapes.stl"}) {
    const std::string path = test::fixtures_folder() + "/" + name;
    // A missing fixture skips its part of the test with a message, so the test can still pass
    // without the files.
    if (!std::filesystem::exists(path)) {
      std::printf("fixture missing, skipped: %s\n", path.c_str());
      continue;
    }
    int fixture_differ = 0, records = 0;
    for (const std::vector<PrimitiveRecord>& r : test::fixture_records(path)) {
      fixture_differ += differing_ends(r);
      records += static_cast<int>(r.size());
    }
    std::printf("%s: %d records, %d ends differ by over 1e-6\n", name, records, fixture_differ);
    // Guards against a fixture that loads but yields no records, which would make the cover checks
    // pass without testing anything.
    EXPECT_GT(records, 0) << name;
  }
}

}  // namespace
}  // namespace brilled
