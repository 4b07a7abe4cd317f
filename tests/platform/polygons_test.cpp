// Tests of the polygon facade: the semantics the roof builders rely on (buffer styles,
// orientation, precision snapping, inscribed circle, triangulation, indexed queries) and the
// conversion of library failures into runtime errors.

#include "platform/polygons.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors.hpp"

namespace brilled {
namespace {

constexpr double EPS = 1e-12;

// Unit-width L: the corner square [0,1]^2 with arms to x = 2 and y = 2 (area 3).
Geometry small_l() {
  return polygon(Ring{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
}

Geometry square(double x0, double y0, double x1, double y1) {
  return polygon(Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

bool on_grid(double v, double grid) {
  return std::abs(v / grid - std::round(v / grid)) < 1e-9;
}

// ---------------------------------------------------------------------------------------------
// Values and rings

TEST(PolygonValues, RingsRoundTripOpenOrClosedAndCopiesShareStorage) {
  Ring open{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  Ring closed = open;
  closed.push_back(open.front());
  Ring hole{{1, 1}, {1, 2}, {2, 2}, {2, 1}};
  for (const Ring& exterior : {open, closed}) {
    Geometry g = polygon(exterior, {hole});
    EXPECT_EQ(g.type(), GeometryType::Polygon);
    EXPECT_NEAR(area(g), 15.0, EPS);
    PolygonRings rings = polygon_rings(g);
    EXPECT_EQ(rings.exterior, open);
    ASSERT_EQ(rings.holes.size(), 1u);
    EXPECT_EQ(rings.holes[0], hole);
    // Ring closing points are part of the coordinates.
    EXPECT_EQ(coordinates(g).size(), 10u);
    Geometry copy = g;
    EXPECT_TRUE(copy.same_as(g));
    EXPECT_TRUE(g.member(0).same_as(g));
  }
  EXPECT_TRUE(polygon(PolygonRings{}).is_empty());
  EXPECT_TRUE(Geometry().is_empty());
  EXPECT_EQ(Geometry().type(), GeometryType::GeometryCollection);
}

TEST(PolygonValues, BadInputIsAValueError) {
  EXPECT_THROW(polygon(Ring{{0, 0}, {1, 0}}), ValueError);
  EXPECT_THROW(polygon(Ring{{0, 0}, {1, 0}, {0, 0}}), ValueError);  // closed, 2 positions
  EXPECT_THROW(polygon(Ring{{0, 0}, {1, NAN}, {1, 1}}), ValueError);
  EXPECT_THROW(line_string({{0, 0}}), ValueError);
  EXPECT_THROW(point({INFINITY, 0}), ValueError);
  EXPECT_THROW(polygon_rings(point({0, 0})), ValueError);
  EXPECT_THROW(bounds(empty_polygon()), ValueError);
  EXPECT_THROW(from_wkt("POLYGON ((0 0, 1"), ValueError);
  EXPECT_THROW(set_precision(small_l(), -1.0), ValueError);
  EXPECT_THROW(buffer(small_l(), NAN), ValueError);
}

TEST(PolygonValues, WktRoundTripAndHugeCoordinates) {
  Geometry g = from_wkt("MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5)))");
  EXPECT_EQ(g.type(), GeometryType::MultiPolygon);
  EXPECT_EQ(g.size(), 2u);
  EXPECT_TRUE(equals_exact(from_wkt(wkt(g)), g));
  EXPECT_EQ(wkt(from_wkt("GEOMETRYCOLLECTION (POINT (0.1 2), LINESTRING EMPTY)")),
            "GEOMETRYCOLLECTION (POINT (0.1 2), LINESTRING EMPTY)");
  // The library's own writer overflows a buffer on such numbers.
  EXPECT_EQ(wkt(point({1e300, -2.5e-300})), "POINT (1e+300 -2.5e-300)");
}

// ---------------------------------------------------------------------------------------------
// Flatteners

TEST(PolygonParts, FlattensDepthFirstAndKeepsEmptyPolygons) {
  Geometry a = square(0, 0, 1, 1);
  Geometry b = square(2, 0, 3, 1);
  Geometry c = square(4, 0, 5, 1);
  Geometry mixed = collection({a, line_string({{0, 5}, {1, 5}}), multi_polygon({b, c})});
  std::vector<Geometry> parts = polygon_parts(mixed);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_TRUE(equals_exact(parts[0], a));
  EXPECT_TRUE(equals_exact(parts[1], b));
  EXPECT_TRUE(equals_exact(parts[2], c));

  Geometry empty = empty_polygon();
  ASSERT_EQ(polygon_parts(empty).size(), 1u);
  EXPECT_TRUE(polygon_parts(empty)[0].same_as(empty));
  EXPECT_TRUE(polygon_parts(a)[0].same_as(a));
  EXPECT_TRUE(polygon_parts(from_wkt("MULTIPOLYGON EMPTY")).empty());
  EXPECT_TRUE(polygon_parts(empty_collection()).empty());
  EXPECT_TRUE(polygon_parts(point({0, 0})).empty());
  EXPECT_TRUE(polygon_parts(line_string({{0, 0}, {1, 1}})).empty());
}

TEST(PolygonParts, LinearPartsDropEmptyLinesRingsAndPoints) {
  Geometry l1 = line_string({{0, 0}, {1, 0}});
  Geometry l2 = line_string({{0, 1}, {1, 1}});
  Geometry l3 = line_string({{0, 2}, {1, 2}});
  Geometry g = collection(
      {point({5, 5}), l1, multi_line_string({{{0, 1}, {1, 1}}}), from_wkt("LINESTRING EMPTY"), l3});
  std::vector<Geometry> parts = linear_parts(g);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_TRUE(equals_exact(parts[0], l1));
  EXPECT_TRUE(equals_exact(parts[1], l2));
  EXPECT_TRUE(equals_exact(parts[2], l3));
  EXPECT_TRUE(linear_parts(from_wkt("LINESTRING EMPTY")).empty());
  EXPECT_TRUE(linear_parts(linear_ring({{0, 0}, {1, 0}, {1, 1}})).empty());
  EXPECT_TRUE(linear_parts(small_l()).empty());
}

// ---------------------------------------------------------------------------------------------
// Buffers

TEST(PolygonBuffer, MitreBufferOfAnLKeepsSixSharpCorners) {
  Geometry grown = mitre_buffer(small_l(), 0.1);
  PolygonRings rings = polygon_rings(grown);
  EXPECT_EQ(rings.exterior.size(), 6u);
  EXPECT_NEAR(area(grown), 2.2 * 1.2 + 1.2 * 1.0, 1e-12);
  Bounds b = bounds(grown);
  EXPECT_NEAR(b.min_x, -0.1, EPS);
  EXPECT_NEAR(b.max_y, 2.1, EPS);
  // Shrinking back restores the L exactly (mitre joins keep straight edges and corners).
  EXPECT_NEAR(hausdorff_distance(mitre_buffer(grown, -0.1), small_l()), 0.0, 1e-12);
  // Round joins cut the convex corners: less area, more vertices.
  Geometry round = buffer(small_l(), 0.1);
  EXPECT_LT(area(round), area(grown));
  EXPECT_GT(polygon_rings(round).exterior.size(), 6u);
}

TEST(PolygonBuffer, MitreLimitBevelsOnlySharperCorners) {
  // The tip at (10, 0) has an angle of about 5.7 degrees: its mitre is about 20 times the
  // distance, the other corners' at most 1.5 times.
  Geometry spike = polygon(Ring{{0, 0}, {10, 0}, {0, 1}});
  EXPECT_EQ(polygon_rings(mitre_buffer(spike, 0.1, 5.0)).exterior.size(), 4u);
  EXPECT_EQ(polygon_rings(mitre_buffer(spike, 0.1, 1e6)).exterior.size(), 3u);
}

TEST(PolygonBuffer, MitreBufferOfARingIsABandWithSquareCorners) {
  Geometry ring = linear_ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  Geometry band = mitre_buffer(ring, 1.0);
  PolygonRings rings = polygon_rings(band);
  EXPECT_EQ(rings.exterior.size(), 4u);
  ASSERT_EQ(rings.holes.size(), 1u);
  EXPECT_EQ(rings.holes[0].size(), 4u);
  EXPECT_NEAR(area(band), 144.0 - 64.0, 1e-9);
}

TEST(PolygonBuffer, NegativeMitreBufferSplitsANeck) {
  Geometry dumbbell = unite(unite(square(0, 0, 4, 4), square(6, 0, 10, 4)), square(3, 1.5, 7, 2.5));
  Geometry shrunk = mitre_buffer(dumbbell, -0.6);
  EXPECT_EQ(polygon_parts(shrunk).size(), 2u);
}

TEST(PolygonBuffer, FlatCapsEndAnOpenLineSquare) {
  Geometry line = line_string({{0, 0}, {10, 0}});
  BufferOptions flat;
  flat.cap = CapStyle::Flat;
  Geometry strip = buffer(line, 1.0, flat);
  EXPECT_NEAR(area(strip), 20.0, 1e-9);
  Bounds b = bounds(strip);
  EXPECT_NEAR(b.min_x, 0.0, EPS);
  EXPECT_NEAR(b.max_x, 10.0, EPS);
  Geometry rounded = buffer(line, 1.0);
  EXPECT_NEAR(bounds(rounded).min_x, -1.0, EPS);
  EXPECT_GT(area(rounded), 20.0 + 3.1);
}

TEST(PolygonBuffer, RoundBuffersUseSixteenSegmentsPerQuarterUnlessTold) {
  // A disc: 4 quarters of 16 segments, plus the closing point.
  EXPECT_EQ(coordinates(buffer(point({0, 0}), 1.0)).size(), 65u);
  BufferOptions coarse;
  coarse.quadrant_segments = 8;
  EXPECT_EQ(coordinates(buffer(point({0, 0}), 1.0, coarse)).size(), 33u);
  EXPECT_NEAR(area(buffer(point({0, 0}), 1.0)), std::numbers::pi, 0.01);
}

// ---------------------------------------------------------------------------------------------
// Orientation and precision

TEST(PolygonOrient, ExteriorCounterClockwiseHolesClockwiseWhateverTheInput) {
  Ring ccw{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  Ring cw(ccw.rbegin(), ccw.rend());
  Ring hole_ccw{{1, 1}, {2, 1}, {2, 2}, {1, 2}};
  Ring hole_cw(hole_ccw.rbegin(), hole_ccw.rend());
  const Ring* outers[] = {&ccw, &cw};
  const Ring* holes[] = {&hole_cw, &hole_ccw};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      Geometry g = polygon(*outers[i], {*holes[j]});
      Geometry o = orient(g);
      PolygonRings rings = polygon_rings(o);
      EXPECT_GT(ring_signed_area(rings.exterior), 0.0) << i << j;
      EXPECT_TRUE(is_ccw(o));
      EXPECT_EQ(is_ccw(g), i == 0);
      EXPECT_LT(ring_signed_area(rings.holes[0]), 0.0) << i << j;
      EXPECT_TRUE(equals(o, g));
      // A polygon already wound so comes back as it was.
      EXPECT_EQ(o.same_as(g), i == 0 && j == 0) << i << j;
    }
  }
  // Members of a multipolygon are oriented one by one.
  Geometry multi = multi_polygon({polygon(cw), polygon(Ring{{5, 0}, {6, 0}, {6, 1}})});
  for (const PolygonRings& rings : polygons_rings(orient(multi))) {
    EXPECT_GT(ring_signed_area(rings.exterior), 0.0);
  }
}

TEST(PolygonPrecision, SnapsToTheGridDropsCollapsesAndResets) {
  Geometry g = polygon(Ring{{0.01, 0.02}, {3.98, -0.04}, {4.03, 2.97}, {0.04, 3.01}});
  Geometry sliver = square(10, 0, 10.1, 5);
  Geometry snapped = set_precision(multi_polygon({g, sliver}), 0.5);
  EXPECT_EQ(precision(snapped), 0.5);
  for (const Point2& p : coordinates(snapped)) {
    EXPECT_TRUE(on_grid(p.x, 0.5) && on_grid(p.y, 0.5)) << p.x << " " << p.y;
  }
  // The 0.1-wide sliver collapses and is removed in the valid-output mode.
  EXPECT_NEAR(area(snapped), 12.0, EPS);
  EXPECT_TRUE(is_valid(snapped));
  // Overlays on a snapped geometry stay on its grid.
  Geometry cut = difference(snapped, square(1.3, 1.3, 2.2, 2.2));
  for (const Point2& p : coordinates(cut)) EXPECT_TRUE(on_grid(p.x, 0.5) && on_grid(p.y, 0.5));
  // Grid size 0 restores floating precision without moving anything.
  Geometry floating = set_precision(snapped, 0.0);
  EXPECT_EQ(precision(floating), 0.0);
  EXPECT_EQ(coordinates(floating), coordinates(snapped));
  Geometry cut_floating = difference(floating, square(1.3, 1.3, 2.2, 2.2));
  EXPECT_NEAR(area(cut_floating), 12.0 - 0.81, 1e-12);
}

// What is made from a geometry that was snapped and floated again is copied, overlaid and
// dropped on eight threads at once: the library counts the geometries of a snapped result's own
// factory without a lock, so such results must not share one. A copy of a geometry kept on its
// grid gets a grid of its own too.
TEST(PolygonThreads, GeometriesOfOneSnappedResultAreUsedOnManyThreadsAtOnce) {
  const Geometry floated =
      set_precision(set_precision(square(0.013, 0.027, 4.031, 3.019), 0.001), 0.0);
  const Geometry gridded = set_precision(square(0.0, 0.0, 4.0, 3.0), 0.5);
  std::vector<Geometry> own_copies, own_grids;
  for (int t = 0; t < 8; ++t) {
    own_copies.push_back(copy(floated));
    own_grids.push_back(copy(gridded));
  }
  EXPECT_EQ(precision(own_grids[0]), 0.5);
  EXPECT_EQ(coordinates(own_grids[0]), coordinates(gridded));
  std::vector<double> areas(8, 0.0);
  std::vector<std::thread> pool;
  for (int t = 0; t < 8; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const Geometry part = difference(copy(own_copies[t]), square(1.0, 1.0, 2.0, 2.0));
        const Geometry grid_part = difference(own_grids[t], square(1.0, 1.0, 2.0, 2.0));
        areas[t] += area(part) + area(grid_part);
      }
    });
  }
  for (std::thread& t : pool) t.join();
  const double one = area(difference(floated, square(1.0, 1.0, 2.0, 2.0))) + 11.0;
  for (double a : areas) EXPECT_NEAR(a, 2000 * one, 1e-6);
}

TEST(PolygonRepair, MakeValidSplitsABowTie) {
  Geometry bow = polygon(Ring{{0, 0}, {2, 2}, {2, 0}, {0, 2}});
  EXPECT_FALSE(is_valid(bow));
  EXPECT_NE(is_valid_reason(bow).find("Self-intersection"), std::string::npos);
  Geometry fixed = make_valid(bow);
  EXPECT_TRUE(is_valid(fixed));
  EXPECT_EQ(polygon_parts(fixed).size(), 2u);
  EXPECT_NEAR(area(fixed), 2.0, EPS);
}

TEST(PolygonRepair, TopologyPreservingSimplifyKeepsAHoleInside) {
  // A wavy square with a hole close to its edge: plain simplification at a large tolerance
  // may cross the hole; the topology-preserving one keeps the hole inside the shell.
  Ring outer;
  for (int i = 0; i <= 20; ++i) outer.push_back({i * 0.5, (i % 2) * 0.3});
  outer.push_back({10, 10});
  outer.push_back({0, 10});
  Geometry g = polygon(outer, {{{4, 0.8}, {6, 0.8}, {6, 2}, {4, 2}}});
  Geometry kept = topology_preserving_simplify(g, 1.0);
  EXPECT_TRUE(is_valid(kept));
  EXPECT_EQ(polygon_rings(kept).holes.size(), 1u);
  EXPECT_LT(coordinates(kept).size(), coordinates(g).size());
  EXPECT_LT(coordinates(simplify(g, 1.0)).size(), coordinates(g).size());
}

// ---------------------------------------------------------------------------------------------
// Interior points and triangulation

TEST(PolygonInterior, PolylabelOfAnLSitsInTheCornerWhereTheCentroidIsOutside) {
  Geometry l = polygon(Ring{{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}});
  EXPECT_FALSE(contains(l, centroid(l)));
  // The largest circle touches both outer edges and the reflex corner (1, 1):
  // c = sqrt(2) (1 - c), so c = sqrt(2) / (1 + sqrt(2)).
  double c = std::sqrt(2.0) / (1.0 + std::sqrt(2.0));
  InscribedCircle circle = maximum_inscribed_circle(l, 1e-4);
  EXPECT_NEAR(circle.centre.x, c, 2e-4);
  EXPECT_NEAR(circle.centre.y, c, 2e-4);
  EXPECT_NEAR(circle.radius, c, 2e-4);
  Point2 label = polylabel(l, 1e-4);
  EXPECT_TRUE(contains(l, point(label)));
  EXPECT_TRUE(contains(l, representative_point(l)));
  EXPECT_THROW(polylabel(empty_polygon(), 1e-3), ValueError);
}

TEST(PolygonInterior, ConstrainedDelaunayOfASquareWithAHole) {
  Geometry g = polygon(Ring{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {{{1, 1}, {2, 1}, {2, 2}, {1, 2}}});
  std::vector<Triangle2> triangles = constrained_delaunay_triangles(g);
  // n + 2h - 2 triangles for n vertices and h holes, without extra vertices.
  ASSERT_EQ(triangles.size(), 8u);
  std::vector<Point2> corners = coordinates(g);
  double total = 0.0;
  Geometry hole = square(1, 1, 2, 2);
  for (const Triangle2& t : triangles) {
    Geometry tri = polygon(Ring{t[0], t[1], t[2]});
    total += area(tri);
    EXPECT_FALSE(overlaps(tri, hole) || within(tri, hole));
    for (const Point2& p : t) {
      EXPECT_NE(std::find(corners.begin(), corners.end(), p), corners.end());
    }
  }
  EXPECT_NEAR(total, 8.0, EPS);
}

// ---------------------------------------------------------------------------------------------
// Predicates, distances, overlays, transforms

TEST(PolygonPredicates, BoundaryPointsAreCoveredButNotContained) {
  Geometry s = square(0, 0, 2, 2);
  Geometry edge = point({2, 1});
  Geometry inside = point({1, 1});
  EXPECT_FALSE(contains(s, edge));
  EXPECT_TRUE(covers(s, edge));
  EXPECT_FALSE(within(edge, s));
  EXPECT_TRUE(covered_by(edge, s));
  EXPECT_TRUE(touches(edge, s));
  EXPECT_TRUE(intersects(edge, s));
  EXPECT_TRUE(contains(s, inside) && within(inside, s));
  EXPECT_TRUE(disjoint(s, point({3, 3})));
  PreparedGeometry prepared(s);
  EXPECT_EQ(prepared.contains({{1, 1}, {2, 1}, {3, 1}}), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(prepared.covers({{1, 1}, {2, 1}, {3, 1}}), (std::vector<bool>{true, true, false}));
}

TEST(PolygonPredicates, DistancesAndDiscreteHausdorff) {
  Geometry a = square(0, 0, 1, 1);
  EXPECT_NEAR(distance(a, point({4, 5})), 5.0, EPS);
  EXPECT_EQ(distance(a, point({0.5, 0.5})), 0.0);
  EXPECT_EQ(distance(a, empty_polygon()), INFINITY);
  // Discrete: only vertices count, so a line with no vertex near the far corner of the other
  // still measures from vertices.
  Geometry l1 = line_string({{0, 0}, {10, 0}});
  Geometry l2 = line_string({{0, 1}, {10, 1}});
  EXPECT_NEAR(hausdorff_distance(l1, l2), 1.0, EPS);
  EXPECT_NEAR(hausdorff_distance(boundary(a), boundary(square(0, 0, 1, 1.5))), 0.5, EPS);
}

TEST(PolygonOverlay, AreasAddUpAcrossUnionDifferenceAndIntersection) {
  Geometry a = small_l();
  Geometry b = polygon(Ring{{0.5, 0.5}, {3, 0.2}, {2.5, 2.5}});
  double ab = area(intersection(a, b));
  EXPECT_NEAR(area(unite(a, b)), area(a) + area(b) - ab, 1e-12);
  EXPECT_NEAR(area(difference(a, b)), area(a) - ab, 1e-12);
  EXPECT_NEAR(area(symmetric_difference(a, b)), area(a) + area(b) - 2 * ab, 1e-12);
  std::vector<Geometry> tiles;
  for (int i = 0; i < 5; ++i) tiles.push_back(square(i, 0, i + 1.5, 1));
  EXPECT_NEAR(area(unary_union(tiles)), 5.5, 1e-12);
  EXPECT_EQ(polygon_parts(unary_union(tiles)).size(), 1u);
  EXPECT_TRUE(unary_union(std::vector<Geometry>{}).is_empty());
}

TEST(PolygonOverlay, UnionOnAGridNodesLinesAtGridPoints) {
  const Geometry lines =
      collection({line_string({{0, 0}, {1, 1.00003}}), line_string({{0, 1}, {1, 0}}),
                  line_string({{0, 0.5}, {0.3, 0.5}})});
  const Geometry noded = unary_union(lines, 1e-4);
  // Four pieces meet at the crossing; the third line touches nothing and stays whole.
  EXPECT_EQ(noded.size(), 5u);
  int at_crossing = 0;
  for (const Point2& p : coordinates(noded)) {
    for (const double c : {p.x, p.y}) EXPECT_NEAR(c * 1e4, std::nearbyint(c * 1e4), 1e-6) << c;
    at_crossing += std::hypot(p.x - 0.5, p.y - 0.5) < 1e-4;
  }
  EXPECT_EQ(at_crossing, 4);
  EXPECT_EQ(coordinates(noded).size(), 10u);
  EXPECT_TRUE(equals(unary_union(lines, 0.0), unary_union(lines)));
  EXPECT_THROW(unary_union(lines, -1e-4), ValueError);
  EXPECT_THROW(unary_union(lines, std::nan("")), ValueError);
}

TEST(PolygonTransform, AffineTranslateScaleRotate) {
  Geometry s = square(1, 0, 2, 1);
  EXPECT_EQ(coordinates(rotate(s, 90.0))[0], (Point2{0, 1}));  // exact quarter turn
  EXPECT_TRUE(equals(rotate(s, 90.0, {1, 0}), square(0, 0, 1, 1)));
  EXPECT_TRUE(equals(scale(s, 2, 3, {1, 0}), square(1, 0, 3, 3)));
  EXPECT_TRUE(equals(translate(s, -1, 2), square(0, 2, 1, 3)));
  Geometry m = affine_transform(point({2, 3}), {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(point_xy(m), (Point2{1 * 2 + 2 * 3 + 5, 3 * 2 + 4 * 3 + 6}));
}

TEST(PolygonLines, DensifyMergeInterpolate) {
  Geometry line = line_string({{0, 0}, {10, 0}});
  EXPECT_EQ(coordinates(densify(line, 1.0)).size(), 11u);
  Point2 p = interpolate_normalized(line, 0.25);
  EXPECT_NEAR(p.x, 2.5, EPS);
  Geometry bent = line_string({{0, 0}, {4, 0}, {4, 4}});
  EXPECT_NEAR(line_locate_point(bent, {5, 3}), 7.0, EPS);
  EXPECT_EQ(nearest_point_on_line(bent, {5, 3}), (Point2{4, 3}));
  EXPECT_EQ(nearest_point_on_line(bent, {-3, -1}), (Point2{0, 0}));
  Geometry merged = line_merge(multi_line_string({{{0, 0}, {1, 0}}, {{1, 0}, {2, 1}}}));
  EXPECT_EQ(merged.type(), GeometryType::LineString);
  EXPECT_EQ(coordinates(merged).size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// STR tree

TEST(PolygonTree, BoxHitsAreFilteredByTheExactPredicate) {
  // Item 0's box meets the query's box, but the triangle lies on the far side of its
  // diagonal; item 1 meets the query; item 2 is far away; item 3 is empty.
  std::vector<Geometry> items{polygon(Ring{{0, 0}, {4, 0}, {0, 4}}), square(5, 0, 6, 1),
                              square(50, 50, 51, 51), empty_polygon()};
  GeometryTree tree(items);
  Geometry query = polygon(Ring{{3, 3}, {5.5, 0.5}, {5.5, 3}});
  EXPECT_EQ(tree.query(query, TreePredicate::Intersects), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(tree.query(query, TreePredicate::Within).empty());
  EXPECT_EQ(tree.query(point({5.5, 0.5}), TreePredicate::Within), (std::vector<std::size_t>{1}));
  // A touch along an edge counts for intersects.
  EXPECT_EQ(tree.query(square(6, 0, 7, 1), TreePredicate::Intersects),
            (std::vector<std::size_t>{1}));
  EXPECT_EQ(tree.query(square(6, 0, 7, 1), TreePredicate::Touches), (std::vector<std::size_t>{1}));
  EXPECT_EQ(tree.query(square(4, -1, 7, 2), TreePredicate::Contains),
            (std::vector<std::size_t>{1}));
}

TEST(PolygonTree, BulkPointsWithinExcludeBoundariesAndNearestIsBounded) {
  GeometryTree tree({square(0, 0, 2, 2), square(1, 1, 3, 3), square(10, 0, 11, 1)});
  std::vector<Point2> points{{1.5, 1.5}, {0.5, 0.5}, {2, 0.5}, {20, 20}, {12, 0.5}, {11.5, 0.5}};
  std::vector<TreeHit> hits = tree.query(points, TreePredicate::Within);
  EXPECT_EQ(hits, (std::vector<TreeHit>{{0, 0}, {0, 1}, {1, 0}}));
  std::vector<std::optional<TreeNearest>> near = tree.nearest(points, 0.5);
  using Near = std::optional<TreeNearest>;
  EXPECT_EQ(near[0], Near(TreeNearest{0, 0.0}));  // inside both: lowest index
  EXPECT_EQ(near[2], Near(TreeNearest{0, 0.0}));  // on the boundary
  EXPECT_EQ(near[3], std::nullopt);
  EXPECT_EQ(near[4], std::nullopt);               // 1.0 away
  EXPECT_EQ(near[5], Near(TreeNearest{2, 0.5}));  // exactly 0.5 away counts
  EXPECT_EQ(tree.nearest(point({20, 0.5})), std::optional<std::size_t>(2));
  EXPECT_NEAR(tree.nearest_distance(point({20, 0.5})), 9.0, EPS);
  GeometryTree none({});
  EXPECT_EQ(none.nearest_distance(point({0, 0})), INFINITY);
  EXPECT_EQ(none.nearest(point({0, 0})), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Library failures

TEST(PolygonErrors, LibraryFailuresBecomeRuntimeErrorsNamingTheOperation) {
  try {
    boundary(collection({square(0, 0, 1, 1), point({5, 5})}));
    FAIL() << "boundary of a collection should fail";
  } catch (const RuntimeError& e) {
    std::string text = e.what();
    EXPECT_EQ(text.rfind("Boundary failed: ", 0), 0u) << text;
    EXPECT_EQ(text.back(), '.');
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
  // Overlays refuse invalid input with a topology error, not a crash.
  Geometry bow = polygon(Ring{{0, 0}, {2, 2}, {2, 0}, {0, 2}});
  try {
    unite(bow, small_l());
    FAIL() << "union with a bow tie should fail";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Polygon union failed: TopologyException", 0), 0u);
  }
  EXPECT_THROW(constrained_delaunay_triangles(bow), RuntimeError);
  // The context survives a failure and keeps working.
  EXPECT_NEAR(area(small_l()), 3.0, EPS);
}

// The enclosing rectangle is the least-area one (not the least-width one), one side on a hull
// edge, the first hull edge winning ties.
TEST(Polygons, MinimumRotatedRectangleHasLeastArea) {
  struct Case {
    const char* name;
    Ring ring;
    double area;
    double long_side;
    double short_side;
  };
  const std::vector<Case> cases = {
      // Least width would be the 2.0-wide strip along the slanted side (area 12.07).
      {"trapezoid", {{0, 0}, {6, 0}, {6, 1}, {0, 4}}, 24.0, 6.0, 4.0},
      {"tilted square", {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}, 2.0, std::sqrt(2.0), std::sqrt(2.0)},
      {"triangle", {{0, 0}, {4, 0}, {0, 3}}, 12.0, 4.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Geometry r = minimum_rotated_rectangle(polygon(c.ring));
    const Ring q = polygon_rings(r).exterior;
    ASSERT_EQ(q.size(), 4u);
    std::vector<double> sides;
    for (std::size_t i = 0; i < 4; ++i) {
      sides.push_back(std::hypot(q[(i + 1) % 4].x - q[i].x, q[(i + 1) % 4].y - q[i].y));
    }
    EXPECT_NEAR(area(r), c.area, 1e-9);
    EXPECT_NEAR(*std::max_element(sides.begin(), sides.end()), c.long_side, 1e-9);
    EXPECT_NEAR(*std::min_element(sides.begin(), sides.end()), c.short_side, 1e-9);
    EXPECT_TRUE(covers(buffer(r, 1e-9), polygon(c.ring)));
  }
  // Collinear points have no area: the hull comes back as a line.
  EXPECT_EQ(minimum_rotated_rectangle(multi_point({{0, 0}, {1, 1}, {2, 2}})).type(),
            GeometryType::LineString);
}

// The two operands of an overlay kept from a soak plate: a file of three lines, the operation's
// name, then each operand as WKT.
std::pair<Geometry, Geometry> overlay_operands(const std::string& name) {
  std::ifstream in(std::string(BRILLED_TEST_DATA) + "/regress/" + name);
  std::string operation, a_text, b_text;
  std::getline(in, operation);
  std::getline(in, a_text);
  std::getline(in, b_text);
  if (!in) throw std::runtime_error("Cannot read the overlay operands in " + name + ".");
  return {from_wkt(a_text), from_wkt(b_text)};
}

// Two regions of a soak plate's height split whose edges nearly coincide: the floating overlay
// stopped at a "non-noded intersection"; every overlay of them now succeeds on its snapped
// retry, and the figures agree with each other.
TEST(PolygonOverlay, NearlyCoincidentEdgesStillOverlay) {
  const auto [a, b] = overlay_operands("union_of_nearly_coincident_edges.txt");
  const Geometry both = unite(a, b);
  const double shared = area(intersection(a, b));
  EXPECT_TRUE(is_valid(both));
  EXPECT_NEAR(area(both), area(a) + area(b) - shared, 1e-9 * (area(a) + area(b)));
  EXPECT_NEAR(area(difference(a, b)), area(a) - shared, 1e-9 * area(a));
  EXPECT_NEAR(area(symmetric_difference(a, b)), area(both) - shared, 1e-9 * area(both));
}

// A feature outline less the height regions claimed so far on a tilted soak plate: a
// collection of polygons and lines. The floating overlay and the snapped one both stopped
// ("Ring edge missing"); the retry on each operand's areas dissolved into one geometry gives
// the difference, and it agrees with the intersection.
TEST(PolygonOverlay, ADifferenceWithACollectionOfLinesAndAreas) {
  const auto [a, b] = overlay_operands("difference_with_a_collection_of_lines.txt");
  ASSERT_EQ(b.type(), GeometryType::GeometryCollection);
  const Geometry rest = difference(a, b);
  EXPECT_TRUE(is_valid(rest));
  const Geometry areas = unary_union(multi_polygon(polygon_parts(b)));
  EXPECT_NEAR(area(rest), area(a) - area(intersection(a, areas)), 1e-9 * area(a));
}

}  // namespace
}  // namespace brilled
