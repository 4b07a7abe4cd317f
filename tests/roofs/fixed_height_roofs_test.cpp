/*
 * Checks the building of roofs with one set ridge height, from the triangles of a single face up
 * to whole solids. Random sloping faces are compared with an exhaustive search, while most other
 * expectations are small shapes whose numbers can be worked out by hand. The ridge-graph tests
 * share one square outline with a ridge down its middle. The skeleton tests swap the continuity
 * and graph operations for stubs that count their calls in a shared Calls object, so that a test
 * can tell which path was taken and what reached the report. Refusals are checked by their exact
 * error text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "primitives/brill_primitives.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/fixed_roofs.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

using Triangles = std::vector<std::array<int, 3>>;

// Counter-clockwise when x0 < x1 and y0 < y1. The first corner is not repeated at the end.
Ring square_ring(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// ---------------------------------------------------------------------------------------------
// Sloping face triangulation

double shape_cost(const std::vector<Point2>& xy, const std::array<int, 3>& t) {
  const Point2 a = xy[t[0]], b = xy[t[1]], c = xy[t[2]];
  // Zero area would make the division below infinite or undefined, so the brute-force search calls
  // this only for triangles that admissible has accepted.
  const double area = std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
  auto sq = [](Point2 p, Point2 q) {
    return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
  };
  // Squared sides over area does not depend on scale and grows as a triangle gets thinner. A right
  // triangle with legs 1 and 1 gives (1 + 1 + 2) / 0.5 = 8.
  return (sq(a, b) + sq(b, c) + sq(c, a)) / area;
}

// Every triangulation of the sub-ring i..k, whatever the rules.
std::vector<Triangles> all_triangulations(int i, int k) {
  // A single edge has exactly one triangulation, the empty one. Returning no triangulation at all
  // would leave the loops below nothing to combine, and every result would be empty.
  if (k - i < 2) return {Triangles{}};
  std::vector<Triangles> out;
  // Exactly one triangle rests on the edge i..k, so choosing its third corner m splits the rest
  // into two independent sub-rings and yields each triangulation once. Eight corners give 132 of
  // them.
  for (int m = i + 1; m < k; ++m) {
    for (const Triangles& left : all_triangulations(i, m)) {
      for (const Triangles& right : all_triangulations(m, k)) {
        Triangles t{{i, m, k}};
        t.insert(t.end(), left.begin(), left.end());
        t.insert(t.end(), right.begin(), right.end());
        out.push_back(t);
      }
    }
  }
  return out;
}

// The rules for one triangle, written independently of the solver so that the search can judge its
// answers.
bool admissible(const std::vector<Point2>& xy, const std::vector<bool>& high,
                const std::array<int, 3>& t) {
  // Three high corners all sit at the ridge height, so the triangle would be flat instead of
  // sloping.
  if (high[t[0]] && high[t[1]] && high[t[2]]) return false;
  const Point2 a = xy[t[0]], b = xy[t[1]], c = xy[t[2]];
  if (std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2 < 1e-14) return false;
  // The small buffer lets triangles that share the ring's own edges pass despite rounding. A
  // triangle that reaches across a concave notch still fails.
  return covers(buffer(polygon(Ring(xy)), 1e-10), polygon(Ring{a, b, c}));
}

TEST(SlopingTriangulation, LeastCostAgainstBruteForce) {
  // The fixed seed makes each run see the same rings, so a round number in a failure message can
  // be reproduced.
  std::mt19937_64 rng(20261226);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int solved = 0;
  int refused = 0;
  for (int round = 0; round < 120; ++round) {
    const int n = 3 + round % 6;  // 3 to 8 corners
    std::vector<Point2> xy;
    std::vector<bool> high;
    for (int k = 0; k < n; ++k) {
      // Corner k stays in the first 80% of its own sector, so the corners keep their angular order
      // and the ring cannot cross itself.
      const double angle = 2 * std::numbers::pi * (k + 0.8 * unit(rng)) / n;
      const double r = 0.4 + unit(rng);  // star-shaped, often concave
      xy.push_back({r * std::cos(angle), r * std::sin(angle)});
      high.push_back(unit(rng) < 0.5);
    }
    // Odd rounds run clockwise, so both windings are solved.
    if (round % 2) std::reverse(xy.begin(), xy.end());
    // Stays infinite when no triangulation satisfies the rules, which is the sign below that the
    // solver must refuse.
    double best = std::numeric_limits<double>::infinity();
    for (const Triangles& t : all_triangulations(0, n - 1)) {
      if (!std::all_of(t.begin(), t.end(),
                       [&](const auto& x) { return admissible(xy, high, x); })) {
        continue;
      }
      double cost = 0;
      for (const auto& x : t) cost += shape_cost(xy, x);
      best = std::min(best, cost);
    }
    if (std::isinf(best)) {
      // The solver has to refuse exactly where the exhaustive search finds nothing. A triangle
      // with three high corners is the simplest such ring.
      EXPECT_EQ(test::error_text([&] { sloping_triangulation(xy, high); }),
                "RuntimeError: Fixed-height face needs an interior slope vertex")
          << "round " << round;
      ++refused;
      continue;
    }
    const Triangles got = sloping_triangulation(xy, high);
    // A ring of n corners without added points always splits into n - 2 triangles. This is an
    // ASSERT because the cost comparison means nothing with another count.
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n - 2)) << "round " << round;
    double cost = 0;
    for (const auto& t : got) {
      // Corners come back in rising ring order, so each triangle keeps the winding of the ring.
      EXPECT_TRUE(t[0] < t[1] && t[1] < t[2]);
      EXPECT_TRUE(admissible(xy, high, t)) << "round " << round;
      cost += shape_cost(xy, t);
    }
    // Costs are compared rather than triangles, since two different triangulations may tie. The
    // tolerance is relative because thin triangles can make the cost large.
    EXPECT_NEAR(cost, best, 1e-9 * best) << "round " << round;
    ++solved;
  }
  // Guards the test itself: if the random rings nearly all fell on one side, the other branch
  // would go almost unchecked.
  EXPECT_GT(solved, 40);
  EXPECT_GT(refused, 2);
}

struct SlopingCase {
  std::string name;
  std::vector<Point2> xy;
  std::vector<bool> high;
  std::string result;  // the triangles, or the error
};

// Writes triangles in the order given, such as [0,1,3][1,2,3], so the cases also fix the order of
// the output.
std::string triangles_text(const Triangles& t) {
  std::ostringstream s;
  for (const auto& x : t) s << "[" << x[0] << "," << x[1] << "," << x[2] << "]";
  return s.str();
}

class SlopingCases : public ::testing::TestWithParam<SlopingCase> {};

TEST_P(SlopingCases, TrianglesOrError) {
  const SlopingCase& c = GetParam();
  std::string outcome;
  // Triangles and errors end up in one string, so a case that should fail but succeeds shows its
  // triangles in the mismatch.
  try {
    outcome = triangles_text(sloping_triangulation(c.xy, c.high));
  } catch (const Error& e) {
    outcome = std::string(e.kind()) + ": " + e.what();
  }
  EXPECT_EQ(outcome, c.result);
}

// In square_tie both diagonals cost 8 + 8 = 16, and the tie must go to 1-3. In three_high the
// diagonal 0-2 would leave the flat triangle 0,1,2, and in collinear it would leave one without
// area, so 1-3 is the sole choice in both. The flat triangle is refused for its heights, bow_tie
// and no_area for their outline.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlopingCases,
    ::testing::Values(
        SlopingCase{"triangle", {{0, 0}, {1, 0}, {0, 1}}, {true, false, true}, "[0,1,2]"},
        SlopingCase{"flat_triangle",
                    {{0, 0}, {1, 0}, {0, 1}},
                    {true, true, true},
                    "RuntimeError: Fixed-height face needs an interior slope vertex"},
        SlopingCase{"square_tie",
                    {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                    {false, false, false, false},
                    "[0,1,3][1,2,3]"},
        SlopingCase{"three_high",
                    {{0, 0}, {3, 0}, {2, 1}, {0, 2}},
                    {true, true, true, false},
                    "[0,1,3][1,2,3]"},
        SlopingCase{"collinear",
                    {{0, 0}, {1, 0}, {2, 0}, {1, 2}},
                    {false, false, false, false},
                    "[0,1,3][1,2,3]"},
        SlopingCase{"bow_tie",
                    {{0, 0}, {1, 1}, {1, 0}, {0, 1}},
                    {false, false, false, false},
                    "RuntimeError: Invalid skeleton face projection"},
        SlopingCase{"no_area",
                    {{0, 0}, {1, 0}, {2, 0}},
                    {false, false, false},
                    "RuntimeError: Invalid skeleton face projection"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Concave face interpolation

TEST(ConcaveFace, SplitsPeakChordsAndInterpolates) {
  // A thin peak spike over an eave: the spike's ear needs the chord between peaks 2 and 4.
  const std::vector<Point2> xy{{0, 0}, {3, 0}, {2, 2}, {1.5, 10}, {1, 2}};
  const std::vector<bool> high{false, false, true, true, true};
  const FaceMesh face = concave_face(xy, high, 1.0);
  // The ring's corners stay first and in order, at 0 or the full height. Added points follow from
  // index 5.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(face.vertices[i][0], xy[i].x);
    EXPECT_EQ(face.vertices[i][2], high[i] ? 1.0 : 0.0);
  }
  // One shared midpoint of the chord, one centroid for each of its two triangles; those two
  // become fans of four, the third triangle stays.
  ASSERT_EQ(face.vertices.size(), 8u);
  EXPECT_EQ(face.triangles.size(), 9u);
  const auto mid = std::find_if(face.vertices.begin(), face.vertices.end(),
                                [](const Vec3& v) { return v[0] == 1.5 && v[1] == 2.0; });
  ASSERT_NE(mid, face.vertices.end());
  // The midpoint (1.5, 2) lies 2 above the eave, which runs along y = 0.
  const double to_eave = 2.0;
  // Distance to the ridge edge from (2, 2) to (1.5, 10): the legs 0.5 and 8 of a right triangle,
  // multiplied and divided by its hypotenuse, about 0.499. The expected height is then 2 / 2.499,
  // about 0.80.
  const double to_ridge = 0.5 * 8 / std::hypot(0.5, 8.0);
  EXPECT_NEAR((*mid)[2], to_eave / (to_eave + to_ridge), 1e-12);
  double projected = 0;
  for (const auto& t : face.triangles) {
    const Vec3 &a = face.vertices[t[0]], &b = face.vertices[t[1]], &c = face.vertices[t[2]];
    const double cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    EXPECT_GT(cross, 0) << "fans keep the winding of the ring";
    projected += cross / 2;
  }
  // With every triangle turning the same way, an equal total area shows that the fans neither
  // overlap nor leave a gap.
  EXPECT_NEAR(projected, area(polygon(Ring(xy))), 1e-12);
  // Added points must stay strictly between eave and ridge, or a fan could contain a flat triangle
  // again. The height here is 1.0, so the bounds are also fractions of it.
  for (std::size_t v = 5; v < face.vertices.size(); ++v) {
    EXPECT_GE(face.vertices[v][2], 1e-8);
    EXPECT_LE(face.vertices[v][2], 0.99999999);
  }
}

// Interpolation needs an outline edge with both ends low and another with both ends high. All low
// lacks the ridge, all high lacks the eave, and alternating corners have neither kind of edge.
TEST(ConcaveFace, NeedsEaveAndRidge) {
  const std::string refusal =
      "RuntimeError: Cannot interpolate a concave roof face without eave/ridge support";
  const std::vector<Point2> quad{{0, 0}, {2, 0}, {2, 1}, {0, 1}};
  EXPECT_EQ(test::error_text([&] {
              concave_face(quad, {false, false, false, false}, 1.0);
            }),
            refusal);
  EXPECT_EQ(test::error_text([&] {
              concave_face(quad, {true, false, true, false}, 1.0);
            }),
            refusal);
  EXPECT_EQ(test::error_text([&] { concave_face(quad, {true, true, true, true}, 1.0); }), refusal);
  // A ridge edge of the outline is never split: the face passes through unchanged.
  const FaceMesh face = concave_face(quad, {false, false, true, true}, 1.0);
  EXPECT_EQ(face.vertices.size(), 4u);
  EXPECT_EQ(face.triangles.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Ridge-graph points and distances

TEST(RidgeGraph, IndexedDistance) {
  // Empty geometry is infinitely far away instead of being an error.
  EXPECT_TRUE(std::isinf(indexed_distance(empty_collection())({0, 0})));
  EXPECT_TRUE(std::isinf(indexed_distance(empty_polygon())({0, 0})));
  EXPECT_DOUBLE_EQ(indexed_distance(line_string({{0, 0}, {2, 0}}))({1, 3}), 3.0);
  // The nearest point is the end (2, 0) and not the endless line, so the offsets 3 and 4 give 5.
  EXPECT_DOUBLE_EQ(indexed_distance(line_string({{0, 0}, {2, 0}}))({5, 4}), 5.0);
  EXPECT_DOUBLE_EQ(
      indexed_distance(multi_line_string({{{0, 0}, {2, 0}}, {{0, 5}, {2, 5}}}))({1, 4}), 1.0);
}

// A 10 by 10 outline with its ridge along x = 5. Between them a height is 2 * d_b / (d_b + d_r),
// with d_b the distance to the outline and d_r the distance to the ridge.
RidgeGraphPoints registry() {
  RidgeGraphPoints r;
  r.grid = 0.5;
  r.predicate_tolerance = 1.0;
  r.poly = polygon(square_ring(0, 0, 10, 10));
  r.height = 2.0;
  r.ridge_distance = indexed_distance(line_string({{5, 0}, {5, 10}}));
  return r;
}

TEST(RidgeGraph, AddSnapsAndGivesHeights) {
  RidgeGraphPoints r = registry();
  // The results are indices in order of first insertion, so the numbers below depend on the order
  // of these calls.
  EXPECT_EQ(r.add({2.4, 3.1}), 0);
  EXPECT_EQ(r.add({2.6, 2.9}), 0);  // the same grid point
  EXPECT_EQ(r.xy[0], (Point2{2.5, 3.0}));
  EXPECT_EQ(r.add({1.25, 4.0}), 1);  // 2.5 grid steps: to the even 2
  EXPECT_EQ(r.xy[1], (Point2{1.0, 4.0}));
  EXPECT_EQ(r.add({2.5, 5.0}), 2);  // halfway: d_b = d_r = 2.5
  EXPECT_DOUBLE_EQ(r.heights[2], 1.0);
  // Here d_b = 1 and d_r = 4, giving 0.4. Snapping to the eave therefore needs a distance strictly
  // below the tolerance.
  EXPECT_EQ(r.add({1.0, 5.0}), 3);  // exactly the tolerance from the outline: interpolated
  EXPECT_DOUBLE_EQ(r.heights[3], 2.0 * 1.0 / 5.0);
  EXPECT_EQ(r.add({5.0, 0.5}), 4);  // near both: the eave wins
  EXPECT_EQ(r.heights[4], 0.0);
  EXPECT_EQ(r.add({5.5, 5.0}), 5);  // near the ridge only
  EXPECT_EQ(r.heights[5], 2.0);
  // Both lists share one index, so a repeated point must add to neither.
  EXPECT_EQ(r.xy.size(), r.heights.size());
}

TEST(RidgeGraph, RootHalvesPaths) {
  // The walk from 0 points each visited node at its grandparent and jumps there: 0 now points to
  // 2, then 2 to 4. Nodes 1 and 3 are skipped and keep their parents.
  std::vector<int> parent{1, 2, 3, 4, 4};
  EXPECT_EQ(root(parent, 0), 4);
  EXPECT_EQ(parent, (std::vector<int>{2, 2, 4, 4, 4}));
  std::vector<int> single{0};
  EXPECT_EQ(root(single, 0), 0);
}

TEST(RidgeGraph, SurfaceHeightAndFilters) {
  const RidgeGraphPoints r = registry();
  // On the ridge the fraction would be 1 but is held just below it. The registry's add, in
  // contrast, gives the full height near the ridge.
  EXPECT_DOUBLE_EQ(surface_height({5, 5}, r.poly, 2.0, r.ridge_distance), 2.0 * 0.99999999);
  EXPECT_EQ(surface_height({0, 5}, r.poly, 2.0, r.ridge_distance), 0.0);
  EXPECT_EQ(surface_height({5, 0}, r.poly, 2.0, r.ridge_distance), 0.0);  // on both
  EXPECT_DOUBLE_EQ(surface_height({2.5, 5}, r.poly, 2.0, r.ridge_distance), 1.0);

  // Only pieces strictly longer than the limit stay: 0.5 is dropped at a limit of 0.5, and a point
  // has no length.
  const auto kept = retained_pieces(
      {line_string({{0, 0}, {0.5, 0}}), line_string({{0, 0}, {0.6, 0}}), point({1, 1})}, 0.5);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_DOUBLE_EQ(length(kept[0]), 0.6);

  // Two candidates tie at distance 1.0, and the earlier one wins, which keeps the choice
  // repeatable.
  const auto best = nearest_candidate({{2.0, {0, 0}}, {1.0, {1, 1}}, {1.0, {2, 2}}});
  ASSERT_TRUE(best);
  EXPECT_EQ(best->second, (Point2{1, 1}));
  EXPECT_FALSE(nearest_candidate({}));

  const PathModel line = line_path({0, 0}, {10, 0}, 0.5);
  // The order along a line is the distance from its start to the foot of the point, so the offset
  // of 7 to the side does not count.
  EXPECT_DOUBLE_EQ(path_order_key(line, {3, 7}), 3.0);
  // The cutoff for lying on the path falls between 0.009 and 0.011.
  EXPECT_TRUE(third_vertex_on_path({line}, {4, 0.009}));
  EXPECT_FALSE(third_vertex_on_path({line}, {4, 0.011}));
}

// ---------------------------------------------------------------------------------------------
// Fixed-height primitive roofs

PrimitiveRecord line_record(Point2 a, Point2 b, double width) {
  PrimitiveRecord q;
  q.type = PrimitiveType::Line;
  q.start = a;
  q.end = b;
  q.width = width;
  // The ends must differ, or the direction below would be a division by zero.
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  q.direction = {(b.x - a.x) / len, (b.y - a.y) / len};
  return q;
}

PrimitiveRecord circle_record(Point2 c, double r, double width) {
  PrimitiveRecord q;
  q.type = PrimitiveType::Circle;
  q.center = c;
  q.radius = r;
  q.width = width;
  return q;
}

TEST(FixedPrimitives, EveryRidgeAtTheHeight) {
  const Solid ring = fixed_primitives({circle_record({0, 0}, 2.0, 0.4)}, 0.5);
  EXPECT_NEAR(ring.bounding_box().max[2], BASE + 0.5, 1e-12);
  // Width 0.4 has a natural ridge height of 0.2, so height 0.5 stretches by 2.5. The depth 0.125
  // is 0.05 times that factor: the part below BASE is stretched too.
  EXPECT_NEAR(ring.bounding_box().min[2], BASE - 0.125, 1e-12);

  const Solid lines =
      fixed_primitives({line_record({0, 0}, {4, 0}, 0.4), line_record({0, 3}, {4, 3}, 1.0)}, 0.7);
  EXPECT_TRUE(mesh_validation(lines.to_mesh()).watertight);
  for (double y : {0.0, 3.0}) {  // both ridges at the height, the narrow one steeper
    // Keeps a strip 0.1 wide around one ridge. The bounding box of the whole solid would reach the
    // height even if just one of the two ridges did.
    const Solid half =
        lines.trim_by_plane({0, 1, 0}, y - 0.05).trim_by_plane({0, -1, 0}, -y - 0.05);
    EXPECT_NEAR(half.bounding_box().max[2], BASE + 0.7, 1e-9) << y;
  }
  EXPECT_TRUE(fixed_primitives({}, 0.5).is_empty());
  PrimitiveRecord other = line_record({0, 0}, {1, 0}, 0.4);
  other.type = PrimitiveType::Excluded;
  EXPECT_TRUE(fixed_primitives({other}, 0.5).is_empty());
}

// Half the width of 0.4 is the height asked for, so the stretch factor is 1 and nothing may
// change. The line and the circle lie apart, so the plain volume is simply both together.
TEST(FixedPrimitives, NaturalHeightGivesThePlainUnion) {
  const std::vector<PrimitiveRecord> records{line_record({0, 0}, {4, 0}, 0.4),
                                             circle_record({8, 0}, 2.0, 0.4)};
  const double plain = Solid::batch_union(std::vector<Solid>{build_joined_lines(records)[0],
                                                             ring_solid({8, 0}, 2.0, 0.4)})
                           .volume();
  EXPECT_NEAR(fixed_primitives(records, 0.2).volume(), plain, 1e-9);
}

// Zero width gives zero natural height, and no factor can raise that to 0.5. The message carries
// the index of the record.
TEST(FixedPrimitives, NoHeightToStretch) {
  EXPECT_EQ(test::error_text([] {
              fixed_primitives({circle_record({0, 0}, 2.0, 0.0)}, 0.5);
            }),
            "RuntimeError: Fixed-height primitive has no height to stretch: circle record 0");
}

// ---------------------------------------------------------------------------------------------
// Fixed-height skeleton roofs

TEST(FixedFaceMesh, FaceRefusals) {
  // Two raised nodes 0.5 apart over a floor triangle.
  const PolygonFaces flat{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0.3}, {1, 1, 0.3}, {0.5, 2, 0.3}},
                          {{2, 3, 4}}};
  // The face 2, 3, 4 has no corner on the floor, so there is nothing for it to slope down to.
  EXPECT_EQ(test::error_text([&] { fixed_face_mesh(flat, 0.3); }),
            "RuntimeError: Unexpected all-ridge skeleton face");
  // The eave corner cannot see the far peaks past the notch: only flat peak triangles remain.
  const PolygonFaces peaks{{{0, 0, 0}, {4, 0, 0.1}, {4, 4, 0.1}, {2, 1, 0.1}, {0, 4, 0.1}},
                           {{0, 1, 2, 3, 4}}};
  // The notch at corner 3 permits just the diagonals 0-3 and 1-3, and these leave triangle 1, 2, 3
  // with all its corners raised.
  EXPECT_EQ(test::error_text([&] { fixed_face_mesh(peaks, 0.3); }),
            "RuntimeError: Concave fixed roof needs peak-ear graph cleanup");
  // The face repeats its first index at the end. Its edges 0-1 and 2-3 cross, so its projection is
  // no valid polygon.
  const PolygonFaces crossed{{{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 3, 0}}};
  EXPECT_EQ(test::error_text([&] { fixed_face_mesh(crossed, 0.3); }),
            "RuntimeError: Invalid skeleton face projection");
}

// Stubs of the continuity operations and graph roofs that record what was called.
struct Calls {
  int merge = 0, regularize = 0, check = 0, graph = 0, dual = 0;
};

// The stubs hold a reference to calls, so that object must outlive the returned services.
FixedRoofServices stubs(Calls& calls) {
  FixedRoofServices s;
  s.merge_continuation_junctions = [&calls](const PolygonFaces& f, const auto&, const auto&, bool) {
    ++calls.merge;
    return f;
  };
  s.regularize_events = [&calls](const PolygonFaces& f, const auto&, const auto&, bool) {
    ++calls.regularize;
    // Leaves the vertices where they are and reports one site, which lets a test see that this
    // result was passed on to the check.
    return RegularizedEvents{f.vertices, {ContinuitySite{}}, EventCounts{}};
  };
  s.check_mesh = [&calls](const Mesh&, const auto&, const std::vector<ContinuitySite>& sites,
                          double) {
    ++calls.check;
    ContinuityCheck check;
    // Echoes the number of sites received, so the sites value in a report shows what the caller
    // handed over.
    check.sites = check.passed = static_cast<int>(sites.size());
    return check;
  };
  s.graph_roof = [&calls](const Polygon& p, double h, const PolygonFaces&, const auto&) {
    ++calls.graph;
    return GraphRoof{Solid::extrude(polygon_rings(p), BASE, BASE + h), Mesh{}};
  };
  s.graph_dual_roof = [&calls](const Polygon& p, double h, const auto&, ContinuityReport*, bool) {
    ++calls.dual;
    return Solid::extrude(polygon_rings(p), BASE, BASE + h);
  };
  return s;
}

TEST(FixedSkeletonFaces, RectangleAtFixedHeight) {
  const Polygon rect = polygon(square_ring(0, 0, 4, 2));
  Calls calls;
  const Solid roof = fixed_skeleton_faces(rect, 0.3, stubs(calls));
  // The hipped roof has a ridge of length 2 and holds 0.3 * 2 * (2 * 4 + 2) / 6 = 1.0. The slab
  // below adds 4 * 2 * 0.05 = 0.4.
  EXPECT_NEAR(roof.volume(), 1.0 + 0.4, 1e-9);
  const Mesh mesh = roof.to_mesh();
  EXPECT_TRUE(test::valid_solid(mesh));
  // Counts the two ends of the ridge. Their height is compared exactly, so it must be set outright
  // and not scaled to within rounding.
  int raised = 0;
  for (const Vec3& v : mesh.vertices) {
    if (v[2] > BASE + 1e-9) {
      EXPECT_EQ(v[2], BASE + 0.3);
      ++raised;
    }
  }
  EXPECT_EQ(raised, 2);
  EXPECT_EQ(calls.check, 0);  // no report: no check
  EXPECT_EQ(calls.merge, 0);  // no models: no repair
  // Built directly on its slab, it is the solid of the union.
  const Solid plain = solid_mesh(fixed_face_mesh(
      [&] {
        PolygonFaces f = extrude_straight_skeleton(
            unit_speed_input({{{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}}}));
        return f;
      }(),
      0.3));
  const Solid united = plain.union_with(poly_solid(rect, BASE - 0.05, BASE));
  // The volumes of both differences add up to zero only if the solids fill the same space, which
  // equal volumes alone would not show.
  EXPECT_NEAR((united - roof).volume() + (roof - united).volume(), 0.0, 1e-9);
}

TEST(FixedSkeletonFaces, ReportWithoutModels) {
  Calls calls;
  ContinuityReport report;
  report.set("earlier", 1);
  FixedSkeletonOptions options;
  options.continuity_report = &report;
  // A report alone triggers the check, but without models no events are regularized, so the check
  // receives no sites.
  fixed_skeleton_faces(polygon(square_ring(0, 0, 4, 2)), 0.3, stubs(calls), options);
  EXPECT_EQ(calls.check, 1);
  EXPECT_EQ(report.value("earlier"), 1);
  EXPECT_EQ(report.value("sites"), 0);
  EXPECT_EQ(report.value("_sites"), Json::array());
  EXPECT_FALSE(report.contains("topology_rebuild"));
}

TEST(FixedSkeletonFaces, ModelsRepairEventsAndFillTheReport) {
  Calls calls;
  ContinuityReport report;
  report.set("earlier", 1);
  FixedSkeletonOptions options;
  // The model follows the rectangle's own ridge from (1, 1) to (3, 1).
  options.models = {line_path({1, 1}, {3, 1}, 1.0)};
  options.continuity_report = &report;
  const Solid roof =
      fixed_skeleton_faces(polygon(square_ring(0, 0, 4, 2)), 0.3, stubs(calls), options);
  // The stubs change no geometry, so the volume matches the roof built without models.
  EXPECT_NEAR(roof.volume(), 1.4, 1e-9);
  EXPECT_EQ(calls.merge, 1);
  EXPECT_EQ(calls.regularize, 1);
  EXPECT_EQ(calls.check, 1);
  EXPECT_EQ(report.value("earlier"), 1);
  EXPECT_EQ(report.value("moved_events"), 0);
  EXPECT_EQ(report.value("sites"), 1);
  EXPECT_EQ(report.value("_sites").size(), 1u);
  EXPECT_FALSE(report.contains("topology_rebuild"));
}

// A regular ring of n points about (cx, cy), counter-clockwise or clockwise.
Ring regular(int n, double r, double cx = 0, double cy = 0, bool ccw = true) {
  Ring ring;
  for (int k = 0; k < n; ++k) {
    // Both directions start at (cx + r, cy). Four points with ccw go through 0, 90, 180 and 270
    // degrees.
    const double a = 2 * std::numbers::pi * (ccw ? k : -k) / n;
    ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return ring;
}

// n exterior points round nine (or `holes`) small square holes: 4 points each.
Polygon holed(int exterior_points, int holes) {
  std::vector<Ring> rings;
  for (int h = 0; h < holes; ++h) {
    // Holes stand in rows of three, 4 apart and 1 wide, so they never touch. With nine holes the
    // farthest corner is about 8.5 from the centre, well inside the radius of 20.
    const double x = -6 + 4 * (h % 3);
    const double y = -6 + 4 * (h / 3);
    // Clockwise, opposite to the exterior ring.
    rings.push_back({{x, y}, {x, y + 1}, {x + 1, y + 1}, {x + 1, y}});
  }
  return polygon(regular(exterior_points, 20), rings);
}

struct DispatchCase {
  std::string name;
  Polygon outline;
  std::vector<PathModel> models;
  std::string builder;  // "faces", "graph" or "dual"
};

class FixedSkeletonDispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(FixedSkeletonDispatch, ChoosesTheBuilder) {
  const DispatchCase& c = GetParam();
  Calls calls;
  ContinuityReport report;
  // This marker tells whether the builder extended the caller's report or replaced it.
  report.set("earlier", 1);
  FixedSkeletonOptions options;
  options.models = c.models;
  options.continuity_report = &report;
  const Solid roof = fixed_skeleton(c.outline, 0.4, stubs(calls), options);
  EXPECT_FALSE(roof.is_empty());
  // Derived from the call counts, since the roof itself does not say who built it. Neither graph
  // stub called means that the faces were used directly.
  const std::string builder = calls.dual ? "dual" : calls.graph ? "graph" : "faces";
  EXPECT_EQ(builder, c.builder);
  if (builder == "graph") {
    // The graph path starts the report afresh, so the marker is gone, while the faces path keeps
    // it.
    EXPECT_FALSE(report.contains("earlier"));
    EXPECT_EQ(report.value("topology_rebuild"), "planar_ridge_constraints");
    EXPECT_EQ(report.value("moved_events"), 0);
    EXPECT_EQ(report.value("sites"), 1);
    EXPECT_EQ(calls.merge, 1);  // also without models
  } else if (builder == "faces") {
    EXPECT_EQ(report.value("earlier"), 1);
    EXPECT_FALSE(report.contains("topology_rebuild"));
    EXPECT_TRUE(report.contains("_sites"));
  }
}

PathModel arc_with_spans(bool spans) {
  PathModel m = circle_path_model({0, 0}, 10.0, 0.5);
  // The spans are the one difference between the two arc cases. The circle of radius 10 lies
  // wholly outside the 4 by 2 rectangle, so its position cannot explain the choice of builder.
  if (spans) m.spans = std::vector<AngleSpan>{{0.0, 1.0}};
  return m;
}

// The cases sit on both sides of each limit. Up to 128 vertices use the faces and 129 the graph.
// The dual needs nine holes and more than 256 vertices together: 221 + 9 * 4 = 257 qualifies,
// while 256 with nine holes or 300 with eight does not. An arc with spans moves even a rectangle
// to the graph.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedSkeletonDispatch,
    ::testing::Values(DispatchCase{"vertices_128", polygon(regular(128, 5)), {}, "faces"},
                      DispatchCase{"vertices_129", polygon(regular(129, 5)), {}, "graph"},
                      DispatchCase{"holes_9_vertices_257", holed(221, 9), {}, "dual"},
                      DispatchCase{"holes_9_vertices_256", holed(220, 9), {}, "graph"},
                      DispatchCase{"holes_8_vertices_300", holed(268, 8), {}, "graph"},
                      DispatchCase{"arc_without_spans",
                                   polygon(square_ring(0, 0, 4, 2)),
                                   {arc_with_spans(false)},
                                   "faces"},
                      DispatchCase{"arc_with_spans",
                                   polygon(square_ring(0, 0, 4, 2)),
                                   {arc_with_spans(true)},
                                   "graph"}),
    [](const auto& info) { return info.param.name; });

TEST(FixedSkeleton, MissingServiceIsNamed) {
  Calls calls;
  FixedRoofServices services = stubs(calls);
  services.graph_roof = nullptr;
  // With 129 vertices the graph path is certain, so the empty service is really needed. The error
  // must name it instead of failing inside an empty function call.
  EXPECT_EQ(test::error_text([&] { fixed_skeleton(polygon(regular(129, 5)), 0.4, services); }),
            "RuntimeError: Fixed-height roof needs the graph_roof operation, which is not "
            "available.");
}

}  // namespace
}  // namespace brilled
