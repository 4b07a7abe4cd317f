// The triangle adjacency index, the peak-ear collapse and the slope edge flips, both the
// queue-based operations and their plain-loop references.
#include "surface/roof_surface_fast.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "support/errors.hpp"
#include "surface/roof_surface.hpp"

namespace brilled {
namespace {

using Slots = std::set<std::int32_t>;

// Comparing as sets leaves the order of slots within an edge or vertex list unspecified, so
// removals may reorder it.
Slots as_set(const std::vector<std::int32_t>& v) {
  return {v.begin(), v.end()};
}

std::map<EdgeKey, Slots> edge_map(const Triangles& t) {
  std::map<EdgeKey, Slots> out;
  for (const auto& [k, slots] : t.edges()) out[k] = as_set(slots);
  return out;
}

TEST(Triangles, RegistersEdgesAndVertices) {
  const std::vector<Vec3> pts{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  const Triangles none(pts, {});
  EXPECT_TRUE(none.edges().empty());
  EXPECT_TRUE(none.neighbors(0).empty());

  const Triangles one(pts, {{0, 1, 2}});
  EXPECT_EQ(edge_map(one),
            (std::map<EdgeKey, Slots>{
                {edge_key(0, 1), {0}}, {edge_key(1, 2), {0}}, {edge_key(0, 2), {0}}}));
  // Neighbours are compared as a vector, so their ascending order is part of what is checked.
  EXPECT_EQ(one.neighbors(0), (std::vector<std::int32_t>{1, 2}));
  EXPECT_TRUE(one.neighbors(3).empty());  // never used
  // The area is signed: counter-clockwise is positive, and swapping two corners must negate it
  // exactly.
  EXPECT_GT(one.area({0, 1, 2}), 0);
  EXPECT_EQ(one.area({0, 2, 1}), -one.area({0, 1, 2}));
  EXPECT_EQ(one.area({0, 0, 1}), 0.0);

  const std::vector<Vec3> ten(10, Vec3{0, 0, 0});
  // The corners are deliberately unsorted: the key for side 5-2 must equal edge_key(2, 5), and
  // edge_ends gives the lower vertex first whichever way the key was made.
  const Triangles keyed(ten, {{5, 2, 9}});
  EXPECT_EQ(edge_map(keyed),
            (std::map<EdgeKey, Slots>{
                {edge_key(2, 5), {0}}, {edge_key(2, 9), {0}}, {edge_key(5, 9), {0}}}));
  EXPECT_EQ(edge_ends(edge_key(9, 5)), (std::array<std::int32_t, 2>{5, 9}));
  const Triangles line({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, {});
  EXPECT_EQ(line.area({0, 1, 2}), 0.0);

  Triangles two(pts, {{0, 1, 2}, {2, 1, 3}});
  EXPECT_EQ(as_set(two.edge_slots(edge_key(1, 2))), (Slots{0, 1}));
  // The shared edge 1-2 keeps slot 1, but edges 0-1 and 0-2 had no other triangle, so their keys
  // must disappear rather than stay with empty lists. The row itself remains readable and is only
  // marked inactive.
  two.remove(0);
  EXPECT_EQ(as_set(two.edge_slots(edge_key(1, 2))), (Slots{1}));
  EXPECT_EQ(two.edges().count(edge_key(0, 1)), 0u);
  EXPECT_EQ(two.edges().count(edge_key(0, 2)), 0u);
  EXPECT_TRUE(two.vertex_slots(0).empty());
  EXPECT_TRUE(two.neighbors(0).empty());
  EXPECT_EQ(two.tri()[0], (Tri{0, 1, 2}));
  EXPECT_EQ(two.active(), (std::vector<bool>{false, true}));
}

TEST(Triangles, RandomRemovalsAndAdditionsMatchARebuild) {
  std::mt19937 rng(3);
  const int n = 30;
  std::vector<Vec3> pts(n);
  std::uniform_int_distribution<int> vid(0, n - 1);
  const auto random_tri = [&] {
    Tri t;
    // Redraws until the corners are distinct, since the index refuses a triangle that repeats a
    // vertex.
    do {
      t = {vid(rng), vid(rng), vid(rng)};
    } while (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]);
    return t;
  };
  std::vector<Tri> tris(40);
  for (Tri& t : tris) t = random_tri();
  Triangles index(pts, tris);
  // All 40 slots start live, and each step toggles one: a live slot is removed, a free one is
  // refilled with a new triangle. The array of rows is updated alongside, so it can supply the
  // expected live list in slot order.
  for (int step = 0; step < 300; ++step) {
    const int i = std::uniform_int_distribution<int>(0, 39)(rng);
    if (index.active()[i]) {
      index.remove(i);
    } else {
      tris[i] = random_tri();
      index.add(i, tris[i]);
    }
  }
  std::vector<Tri> live;
  for (int i = 0; i < 40; ++i) {
    if (index.active()[i]) live.push_back(tris[i]);
  }
  EXPECT_EQ(index.live(), live);
  // A rebuild over the live triangles has the same edges and vertex sets, slots renumbered.
  const Triangles rebuilt(pts, live);
  // Slot numbers differ after the rebuild, so only the number of triangles per edge is compared. A
  // key left behind with an empty list would still show up as a difference.
  std::map<EdgeKey, std::size_t> a, b;
  for (const auto& [k, s] : index.edges()) a[k] = s.size();
  for (const auto& [k, s] : rebuilt.edges()) b[k] = s.size();
  EXPECT_EQ(a, b);
  for (int v = 0; v < n; ++v) {
    EXPECT_EQ(index.neighbors(v), rebuilt.neighbors(v)) << v;
    EXPECT_EQ(index.vertex_slots(v).size(), rebuilt.vertex_slots(v).size()) << v;
  }
}

TEST(Triangles, BrokenPreconditionsAreRuntimeErrors) {
  const std::vector<Vec3> pts(4, Vec3{0, 0, 0});
  Triangles t(pts, {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}});
  // Freeing slot 4 gives the cases below one dead slot for remove and for the add calls that must
  // get as far as the corner checks; slots 0 to 3 stay live.
  t.remove(4);
  struct Case {
    std::function<void()> call;
    const char* text;
  };
  // The cases share one index and run in order, so a rejected call must leave slot 4 free for the
  // next. The last case reaches the same corner check through the collapse, which reports the bad
  // input row as slot 0.
  const std::vector<Case> cases{
      {[&] { t.remove(4); }, "RuntimeError: Triangle index: slot 4 is not live."},
      {[&] {
         t.add(1, {0, 1, 2});
       },
       "RuntimeError: Triangle index: slot 1 is already live."},
      {[&] {
         t.add(7, {0, 1, 2});
       },
       "RuntimeError: Triangle index: add of slot 7, which is outside the 5 slots."},
      {[&] {
         t.add(4, {0, 1, 9});
       },
       "RuntimeError: Triangle index: triangle (0, 1, 9) of slot 4 names a vertex outside the 4 "
       "vertices."},
      {[&] {
         t.add(4, {2, 1, 2});
       },
       "RuntimeError: Triangle index: triangle (2, 1, 2) of slot 4 repeats a vertex."},
      {[&] {
         Triangles(pts, {{0, 0, 1}});
       },
       "RuntimeError: Triangle index: triangle (0, 0, 1) of slot 0 repeats a vertex."},
      {[&] {
         t.area({0, 1, 4});
       },
       "RuntimeError: Triangle index: area of (0, 1, 4) names a vertex outside the 4 vertices."},
      {[&] {
         collapse_peak_ears(pts, {{0, 1, 5}}, {}, 1, 0);
       },
       "RuntimeError: Triangle index: triangle (0, 1, 5) of slot 0 names a vertex outside the 4 "
       "vertices."},
  };
  for (const Case& c : cases) EXPECT_EQ(test::error_text(c.call), c.text);
}

using Collapse = decltype(&collapse_peak_ears);
using Flips = decltype(&slope_edge_flips);

// Vertices 4, 5 and 6 are at the peak, and (4, 5, 6) is the only triangle made of peaks alone.
// Edges 4-6 and 5-6 measure about 1.118 against 2 for 4-5. Vertex 6 moves onto 4: (3, 4, 6) and
// (4, 5, 6) vanish, and (2, 3, 6) and (2, 6, 5) become (2, 3, 4) and (2, 4, 5), so 8 triangles
// become 6. With all three edges pinned nothing may move, and the triangle is counted as
// remaining.
TEST(PeakEars, WorkedExampleInBothForms) {
  const std::vector<Vec3> pts{{0, 0, 0}, {4, 0, 0}, {4, 4, 0},  {0, 4, 0},
                              {1, 2, 1}, {3, 2, 1}, {2, 2.5, 1}};
  const std::vector<Tri> tris{{0, 1, 5}, {0, 5, 4}, {1, 2, 5}, {2, 3, 6},
                              {2, 6, 5}, {3, 4, 6}, {3, 0, 4}, {4, 5, 6}};
  const std::vector<Tri> collapsed{{0, 1, 5}, {0, 5, 4}, {1, 2, 5},
                                   {2, 3, 4}, {2, 4, 5}, {3, 0, 4}};
  struct Case {
    const char* name;
    std::vector<std::vector<std::int32_t>> pinned;
    std::vector<Tri> result;
    PeakEarCollapseStats stats;
  };
  const std::vector<Case> cases{
      {"ridge (4, 5)", {{4, 5}}, collapsed, {1, 0}},
      {"nothing pinned", {}, collapsed, {1, 0}},
      {"every peak edge pinned", {{4, 5}, {4, 6}, {5, 6}}, tris, {0, 1}},
  };
  for (Collapse collapse : {&collapse_peak_ears, &roof_surface::collapse_peak_ears}) {
    for (const Case& c : cases) {
      const auto [got, stats] = collapse(pts, tris, c.pinned, 1.0, 0.0);
      // Sets are compared because the two forms need not return rows in the same order; the exact
      // order is checked separately for the queue-based one.
      EXPECT_EQ(std::set<Tri>(got.begin(), got.end()),
                std::set<Tri>(c.result.begin(), c.result.end()))
          << c.name;
      EXPECT_EQ(stats, c.stats) << c.name;
    }
  }
  // The queue-based form keeps slots: rewritten rows stand where they stood.
  EXPECT_EQ(collapse_peak_ears(pts, tris, {{4, 5}}, 1.0, 0.0).first, collapsed);
  EXPECT_EQ(json_text(to_json(PeakEarCollapseStats{1, 0}), JsonStyle::Compact),
            R"({"collapsed_peak_ears": 1, "remaining_all_peak_triangles": 0})");
  // Off the peak plane by exactly 1e-8 is not a peak vertex: nothing to collapse.
  std::vector<Vec3> low = pts;
  // The factor puts the drop 1e-15 beyond 1e-8, about nine steps between doubles just below 1, so
  // rounding cannot bring the height back to the limit. With no peaks left, the remaining count is
  // zero as well.
  for (int v : {4, 5, 6}) low[v][2] = 1.0 - 1e-8 * 1.0000001;
  EXPECT_EQ(collapse_peak_ears(low, tris, {}, 1.0, 0.0).second, (PeakEarCollapseStats{0, 0}));
}

// The peak triangle (0, 1, 2) and its slope neighbour (1, 0, 3) form a square in plan. Replacing
// diagonal 0-1 by 2-3 gives both triangles the low vertex 3, so neither is all peak, and the row
// count is unchanged.
TEST(SlopeFlips, WorkedExampleInBothForms) {
  const std::vector<Vec3> pts{{0, 0, 1}, {2, 0, 1}, {1, 1, 1}, {1, -1, 0}};
  const std::vector<Tri> tris{{0, 1, 2}, {1, 0, 3}};
  for (Flips flips : {&slope_edge_flips, &roof_surface::slope_edge_flips}) {
    const auto [got, stats] = flips(pts, tris, {}, 1.0, 0.0);
    EXPECT_EQ(got, (std::vector<Tri>{{2, 0, 3}, {3, 1, 2}}));
    EXPECT_EQ(stats, (SlopeFlipStats{1, 0}));
    // The held edge is given in both directions, as a constraint must match either way. Sides 1-2
    // and 2-0 have no second triangle to flip with, so holding 0-1 leaves the peak triangle in
    // place.
    for (const std::array<std::int32_t, 2> c : {std::array{1, 0}, std::array{0, 1}}) {
      const auto [kept, held] = flips(pts, tris, {c}, 1.0, 0.0);
      EXPECT_EQ(kept, tris);
      EXPECT_EQ(held, (SlopeFlipStats{0, 1}));
    }
  }
  EXPECT_EQ(json_text(to_json(SlopeFlipStats{1, 0}), JsonStyle::Compact),
            R"({"edge_flips": 1, "remaining_all_peak_triangles": 0})");
}

// A jittered grid triangulation, two counter-clockwise triangles per cell, with random peak
// vertices inside the border; the border stays on the base.
struct Surface {
  std::vector<Vec3> points;
  std::vector<Tri> triangles;
  std::vector<std::vector<std::int32_t>> border;
};

// A jitter of at most 0.2 changes a side vector by at most 0.4 per component, so the cross product
// of two cell sides is at least 0.6 * 0.6 - 0.4 * 0.4 = 0.2. Every input triangle is therefore
// counter-clockwise, which the area checks rely on.
Surface random_surface(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> jitter(-0.2, 0.2), coin(0, 1);
  Surface s;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const bool edge = i == 0 || j == 0 || i == n - 1 || j == n - 1;
      // About 60% of the inner points land on the peak plane at 1 and the others below 0.4, well
      // clear of it. Multiplying by !edge brings border points to 0.
      s.points.push_back({i + (edge ? 0 : jitter(rng)), j + (edge ? 0 : jitter(rng)),
                          !edge && coin(rng) < 0.6 ? 1.0 : 0.4 * coin(rng) * !edge});
      // Each border vertex is a list of its own, which names the vertex without naming any edge.
      if (edge) s.border.push_back({j * n + i});
    }
  }
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = 0; i + 1 < n; ++i) {
      // a, b, c, d run counter-clockwise from the cell's lower left; the coin picks diagonal a-c
      // or b-d.
      const int a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
      if (coin(rng) < 0.5) {
        s.triangles.push_back({a, b, c});
        s.triangles.push_back({a, c, d});
      } else {
        s.triangles.push_back({a, b, d});
        s.triangles.push_back({b, c, d});
      }
    }
  }
  return s;
}

double total_area(const std::vector<Vec3>& pts, const std::vector<Tri>& tris) {
  // An index without triangles serves only to measure areas. They are signed, so a flipped
  // triangle would lower the sum.
  const Triangles index(pts, {});
  double sum = 0;
  for (const Tri& t : tris) sum += index.area(t);
  return sum;
}

std::set<std::int32_t> used(const std::vector<Tri>& tris) {
  std::set<std::int32_t> out;
  for (const Tri& t : tris) out.insert(t.begin(), t.end());
  return out;
}

// Checks properties that hold for any input as well as agreement between the two forms. A 9 by 9
// grid gives 81 points and 128 triangles per round.
TEST(RoofSurfaceCleanUp, RandomPeakPlaneTriangulations) {
  std::mt19937 rng(21);
  std::int64_t collapses = 0;
  for (int round = 0; round < 20; ++round) {
    const Surface s = random_surface(rng, 9);
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<bool> peak = peak_vertices(s.points, 1.0, 0.0);
    const std::int64_t flat = all_peak_count(peak, s.triangles);
    const double area = total_area(s.points, s.triangles);

    const auto [fast, fast_stats] = collapse_peak_ears(s.points, s.triangles, s.border, 1.0, 0.0);
    const auto [loop, loop_stats] =
        roof_surface::collapse_peak_ears(s.points, s.triangles, s.border, 1.0, 0.0);
    // Distinct edge lengths: both forms make the same collapses.
    EXPECT_EQ(fast_stats, loop_stats);
    EXPECT_EQ(std::set<Tri>(fast.begin(), fast.end()), std::set<Tri>(loop.begin(), loop.end()));
    // Each collapse removes the two triangles on its edge, so three collapses would leave 122 of
    // 128.
    EXPECT_EQ(fast.size() + 2 * fast_stats.collapsed_peak_ears, s.triangles.size());
    collapses += fast_stats.collapsed_peak_ears;
    // An unchanged total together with strictly positive areas below rules out gaps and folded
    // triangles that merely cancel out.
    EXPECT_NEAR(total_area(s.points, fast), area, 1e-9);
    for (const Tri& t : fast) EXPECT_GT(Triangles(s.points, {}).area(t), 0.0);
    const std::set<std::int32_t> left = used(fast);
    for (const auto& g : s.border) EXPECT_TRUE(left.count(g[0])) << g[0];

    for (Flips flips : {&slope_edge_flips, &roof_surface::slope_edge_flips}) {
      const auto [out, stats] = flips(s.points, s.triangles, {}, 1.0, 0.0);
      // Each flip must turn exactly one all-peak triangle into sloped ones, so flips and leftovers
      // add up to the starting count.
      EXPECT_EQ(stats.edge_flips + stats.remaining_all_peak_triangles, flat);
      EXPECT_EQ(stats.remaining_all_peak_triangles, all_peak_count(peak, out));
      // Flips rewrite rows in place, so equal sizes are required before the rows are compared
      // index by index.
      ASSERT_EQ(out.size(), s.triangles.size());
      for (std::size_t r = 0; r < out.size(); ++r) {
        if (out[r] != s.triangles[r]) {
          EXPECT_GT(Triangles(s.points, {}).area(out[r]), 0.0) << r;
        }
      }
      EXPECT_NEAR(total_area(s.points, out), area, 1e-9);
      // Requires real work in every round; otherwise the checks above would also pass for a
      // function that returns its input.
      EXPECT_GT(stats.edge_flips, 0);
    }
  }
  // Collapses are summed over all rounds, because a single surface may offer few or none.
  EXPECT_GT(collapses, 20);
}

}  // namespace
}  // namespace brilled
