// Voronoi diagram of 2-D points: vertices, ridges and their generators.
#include "platform/voronoi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/errors.hpp"

namespace brilled {
namespace {

TEST(Voronoi, GridOfNineHasFourVerticesAndTwelveRidges) {
  std::vector<Point2> grid;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) grid.push_back({double(i), double(j)});
  const VoronoiDiagram d = voronoi(grid);
  ASSERT_EQ(d.vertices.size(), 4u);
  std::set<std::pair<double, double>> at;
  for (const Point2& v : d.vertices) at.insert({v.x, v.y});
  EXPECT_EQ(at,
            (std::set<std::pair<double, double>>{{0.5, 0.5}, {0.5, 1.5}, {1.5, 0.5}, {1.5, 1.5}}));
  ASSERT_EQ(d.ridge_vertices.size(), d.ridge_generators.size());
  int finite = 0, unbounded = 0;
  for (std::size_t r = 0; r < d.ridge_vertices.size(); ++r) {
    const auto [a, b] = d.ridge_vertices[r];
    EXPECT_LE(a, b);
    (a >= 0 ? finite : unbounded) += 1;
    // A finite ridge lies on the bisector of its generators: both ends equidistant.
    const Point2 p = grid[d.ridge_generators[r][0]], q = grid[d.ridge_generators[r][1]];
    EXPECT_NEAR(std::hypot(p.x - q.x, p.y - q.y), 1.0, 1e-12);  // grid neighbours only
    for (int e : {a, b}) {
      if (e < 0) continue;
      const Point2 v = d.vertices[e];
      EXPECT_NEAR(std::hypot(v.x - p.x, v.y - p.y), std::hypot(v.x - q.x, v.y - q.y), 1e-12);
    }
  }
  EXPECT_EQ(finite, 4);
  EXPECT_EQ(unbounded, 8);
}

TEST(Voronoi, DegenerateInputFailsWithASentence) {
  for (const std::vector<Point2>& points :
       {std::vector<Point2>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, std::vector<Point2>{{0, 0}, {1, 0}}}) {
    try {
      voronoi(points);
      FAIL() << "no error for " << points.size() << " points";
    } catch (const RuntimeError& e) {
      const std::string head =
          "Voronoi diagram of " + std::to_string(points.size()) + " points failed: ";
      EXPECT_EQ(std::string(e.what()).rfind(head, 0), 0u) << e.what();
      EXPECT_GT(std::string(e.what()).size(), head.size());
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

TEST(Voronoi, RepeatedCallsAgree) {
  std::vector<Point2> ring;
  for (int i = 0; i < 40; ++i)
    ring.push_back(
        {std::cos(i * 0.157) * (1 + 0.1 * (i % 3)), std::sin(i * 0.157) * (1 + 0.1 * (i % 3))});
  const VoronoiDiagram a = voronoi(ring), b = voronoi(ring);
  EXPECT_EQ(a.ridge_vertices, b.ridge_vertices);
  EXPECT_EQ(a.ridge_generators, b.ridge_generators);
  EXPECT_EQ(a.vertices, b.vertices);
}

}  // namespace
}  // namespace brilled
