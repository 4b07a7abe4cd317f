// Tests of the constrained triangulation of planar straight-line graphs: segments kept as
// edges, no Steiner points, holes removed from hole points, the input's vertex numbering.

#include "platform/triangulation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "platform/errors.hpp"

namespace brilled {
namespace {

using Edge = std::pair<std::int32_t, std::int32_t>;

// Cross product of two sides, so the sign carries the winding: positive means counter-clockwise,
// zero a degenerate triangle.
double twice_area(const PlanarTriangulation& t, const std::array<std::int32_t, 3>& tri) {
  const Point2& a = t.vertices[tri[0]];
  const Point2& b = t.vertices[tri[1]];
  const Point2& c = t.vertices[tri[2]];
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The areas are signed, so a clockwise triangle would lower the sum instead of hiding in it.
double total_area(const PlanarTriangulation& t) {
  double sum = 0.0;
  for (const auto& tri : t.triangles) sum += twice_area(t, tri) / 2.0;
  return sum;
}

// Each edge is stored with its smaller vertex number first, so the two triangles that share it
// give one entry. Lookups have to order their pair the same way.
std::set<Edge> edges(const PlanarTriangulation& t) {
  std::set<Edge> out;
  for (const auto& tri : t.triangles) {
    for (int i = 0; i < 3; ++i) {
      std::int32_t a = tri[i];
      std::int32_t b = tri[(i + 1) % 3];
      out.insert({std::min(a, b), std::max(a, b)});
    }
  }
  return out;
}

Point2 centre(const PlanarTriangulation& t, const std::array<std::int32_t, 3>& tri) {
  // The sums below rely on a default Point2 being (0, 0).
  Point2 c;
  for (std::int32_t i : tri) {
    c.x += t.vertices[i].x / 3.0;
    c.y += t.vertices[i].y / 3.0;
  }
  return c;
}

// A 3 x 3 square (vertices 0-3) around a unit square hole (vertices 4-7), both rings as
// segments.
PlanarGraph square_with_hole() {
  PlanarGraph g;
  g.vertices = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {1, 1}, {2, 1}, {2, 2}, {1, 2}};
  // Both rings run counter-clockwise; it is the hole point, not the winding, that marks the inner
  // ring as a hole.
  g.segments = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
  g.vertex_attributes = {0, 0, 0, 0, 1, 1, 1, 1};
  return g;
}

TEST(PlanarTriangulation, HolePointRemovesTheHoleAndSegmentsStayEdges) {
  PlanarGraph g = square_with_hole();
  g.holes = {{1.5, 1.5}};
  PlanarTriangulation t = triangulate_planar_graph(g);
  EXPECT_EQ(t.vertices, g.vertices);  // no Steiner points
  EXPECT_EQ(t.vertex_attributes, g.vertex_attributes);
  // A triangulated region with 8 vertices and one hole has 8 + 2 - 2 = 8 triangles; filling the
  // hole adds two more, hence the 10 further down.
  ASSERT_EQ(t.triangles.size(), 8u);
  EXPECT_NEAR(total_area(t), 8.0, 1e-12);
  std::set<Edge> e = edges(t);
  for (const auto& s : g.segments) {
    EXPECT_TRUE(e.count({std::min(s[0], s[1]), std::max(s[0], s[1])})) << s[0] << "-" << s[1];
  }
  for (const auto& tri : t.triangles) {
    EXPECT_GT(twice_area(t, tri), 0.0);  // counter-clockwise
    Point2 c = centre(t, tri);
    // Area alone could match with the wrong triangles removed, so each centroid is also kept out
    // of the open hole square.
    EXPECT_FALSE(c.x > 1 && c.x < 2 && c.y > 1 && c.y < 2);
  }

  // Without the hole point the hole is triangulated too.
  g.holes.clear();
  PlanarTriangulation filled = triangulate_planar_graph(g);
  EXPECT_EQ(filled.triangles.size(), 10u);
  EXPECT_NEAR(total_area(filled), 9.0, 1e-12);

  // A hole point outside the region changes nothing.
  g.holes = {{10, 10}};
  EXPECT_EQ(triangulate_planar_graph(g).triangles.size(), 10u);
}

TEST(PlanarTriangulation, ConcavitiesOutsideTheSegmentsAreRemoved) {
  PlanarGraph g;
  g.vertices = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  for (std::int32_t i = 0; i < 6; ++i) g.segments.push_back({i, (i + 1) % 6});
  PlanarTriangulation t = triangulate_planar_graph(g);
  // The hull also covers the notch triangle (2,1), (1,2), (1,1). With that gone, the L of six
  // vertices has 6 - 2 = 4 triangles and area 2 + 1 = 3.
  EXPECT_EQ(t.triangles.size(), 4u);
  EXPECT_NEAR(total_area(t), 3.0, 1e-12);

  // Open line work encloses nothing: every triangle is eaten from the hull inwards.
  g.segments = {{0, 1}, {1, 2}};
  EXPECT_TRUE(triangulate_planar_graph(g).triangles.empty());
}

TEST(PlanarTriangulation, InteriorConstraintsAndLongSegmentsGetNoSteinerPoints) {
  // A thin rectangle whose long sides a quality mesher would split, and an interior ridge.
  PlanarGraph g;
  g.vertices = {{0, 0}, {100, 0}, {100, 1}, {0, 1}, {10, 0.5}, {90, 0.5}};
  g.segments = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}};
  PlanarTriangulation t = triangulate_planar_graph(g);
  EXPECT_EQ(t.vertices.size(), 6u);
  // The ridge touches no boundary segment, so it has to survive as a single edge 80 long.
  EXPECT_TRUE(edges(t).count({4, 5}));
  EXPECT_NEAR(total_area(t), 100.0, 1e-9);
}

TEST(PlanarTriangulation, CrossingSegmentsAddTheirCrossingWithAnInterpolatedAttribute) {
  PlanarGraph g;
  g.vertices = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  g.segments = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}};
  // The attribute is x + y at each corner. Along either diagonal the value halfway is 2, from 0
  // and 4 or from 2 and 2, so the result does not depend on which segment is interpolated.
  g.vertex_attributes = {0, 2, 4, 2};
  PlanarTriangulation t = triangulate_planar_graph(g);
  // The crossing is appended as vertex 4, which leaves the input numbers 0 to 3 unchanged.
  ASSERT_EQ(t.vertices.size(), 5u);
  EXPECT_NEAR(t.vertices[4].x, 1.0, 1e-12);
  EXPECT_NEAR(t.vertices[4].y, 1.0, 1e-12);
  ASSERT_EQ(t.vertex_attributes.size(), 5u);
  EXPECT_NEAR(t.vertex_attributes[4], 2.0, 1e-12);
  EXPECT_EQ(t.triangles.size(), 4u);
}

TEST(PlanarTriangulation, DuplicateVerticesKeepTheirNumberButTrianglesUseTheFirst) {
  PlanarGraph g;
  // Vertex 4 repeats vertex 1, and the segments name only 4. The triangles must therefore be
  // mapped back to 1, while the vertex list keeps all five entries.
  g.vertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 0}};
  g.segments = {{0, 4}, {4, 2}, {2, 3}, {3, 0}};
  PlanarTriangulation t = triangulate_planar_graph(g);
  EXPECT_EQ(t.vertices.size(), 5u);
  ASSERT_EQ(t.triangles.size(), 2u);
  for (const auto& tri : t.triangles) {
    EXPECT_EQ(std::count(tri.begin(), tri.end(), 4), 0);
  }
}

TEST(PlanarTriangulation, CocircularRingsTriangulateWhole) {
  // Two rings sampled on circles, inserted along a space-filling order, not ring by ring.
  PlanarGraph g;
  const int n = 1000;
  for (int ring = 0; ring < 2; ++ring) {
    const double r = ring == 0 ? 2.0 : 1.0;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n;
      g.vertices.push_back({r * std::cos(a), r * std::sin(a)});
      // The ring offset stays outside the modulo, so the last vertex of a ring joins that ring's
      // own first vertex: 1999 goes back to 1000, not to 0.
      g.segments.push_back({ring * n + k, ring * n + (k + 1) % n});
    }
  }
  g.holes = {{0, 0}};
  const PlanarTriangulation t = triangulate_planar_graph(g);
  EXPECT_EQ(t.vertices.size(), 2u * n);
  // For a region with one hole the triangle count equals the vertex count when every vertex lies
  // on the boundary, so 2n vertices give 2n triangles.
  EXPECT_EQ(t.triangles.size(), 2u * n);
  const std::set<Edge> e = edges(t);
  for (const auto& s : g.segments) {
    EXPECT_TRUE(e.count({std::min(s[0], s[1]), std::max(s[0], s[1])})) << s[0] << "-" << s[1];
  }
  // A regular n-gon of circumradius r has area n/2 * r^2 * sin(2 pi / n). The polygons are
  // compared, not the circles, whose area would miss the 1e-9 tolerance.
  const double annulus = 0.5 * n * std::sin(2 * M_PI / n) * (4.0 - 1.0);
  EXPECT_NEAR(total_area(t), annulus, 1e-9);
  for (const auto& tri : t.triangles) EXPECT_GT(twice_area(t, tri), 0.0);
}

TEST(PlanarTriangulation, PolygonRingsByNestingWhateverTheWinding) {
  PolygonRings p;
  p.exterior = {{0, 0}, {0, 3}, {3, 3}, {3, 0}};         // clockwise
  p.holes = {{{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}};  // counter-clockwise, closed
  PlanarTriangulation t = triangulate_polygon(p);
  // The hole lists its first point again at the end, and that copy must not become a ninth vertex.
  EXPECT_EQ(t.vertices.size(), 8u);
  EXPECT_EQ(t.triangles.size(), 8u);
  EXPECT_NEAR(total_area(t), 8.0, 1e-12);
  EXPECT_TRUE(t.vertex_attributes.empty());
}

TEST(PlanarTriangulation, BadInputIsAValueError) {
  PlanarGraph g = square_with_hole();
  // Vertex numbers run from 0 to 7, so 8 is the first one out of range.
  g.segments.push_back({0, 8});
  EXPECT_THROW(triangulate_planar_graph(g), ValueError);
  g = square_with_hole();
  // Attributes are either absent or one per vertex; seven for eight vertices is refused.
  g.vertex_attributes.pop_back();
  EXPECT_THROW(triangulate_planar_graph(g), ValueError);
  g = square_with_hole();
  g.vertices[2].x = NAN;
  EXPECT_THROW(triangulate_planar_graph(g), ValueError);
  EXPECT_THROW(triangulate_polygon(PolygonRings{{{0, 0}, {1, 0}}, {}}), ValueError);
  // Too few vertices for a triangle is not an error: nothing comes out.
  PlanarGraph line;
  line.vertices = {{0, 0}, {1, 1}};
  line.segments = {{0, 1}};
  EXPECT_TRUE(triangulate_planar_graph(line).triangles.empty());
}

}  // namespace
}  // namespace brilled
