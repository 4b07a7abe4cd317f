// Voronoi diagram of 2-D points: vertices, ridges and their generators.
#include "platform/voronoi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/errors.hpp"
#include "platform/kdtree.hpp"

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

// Qhull needs four points; three have one vertex, their circle's centre, and a ridge to
// infinity for each pair. Three in a line still fail with the sentence.
TEST(Voronoi, ThreePointsMeetAtTheCentreOfTheirCircle) {
  const VoronoiDiagram d = voronoi({{0, 0}, {4, 0}, {0, 2}, {4, 0}});
  ASSERT_EQ(d.vertices.size(), 1u);
  EXPECT_DOUBLE_EQ(d.vertices[0].x, 2.0);
  EXPECT_DOUBLE_EQ(d.vertices[0].y, 1.0);
  ASSERT_EQ(d.ridge_vertices.size(), 3u);
  std::set<std::pair<int, int>> pairs;
  for (std::size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(d.ridge_vertices[r], (std::array<int, 2>{-1, 0}));
    const auto [a, b] = d.ridge_generators[r];
    pairs.insert({std::min(a, b), std::max(a, b)});
  }
  EXPECT_EQ(pairs, (std::set<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 2}}));
  EXPECT_EQ(d.joggle, 0.0);
  try {
    voronoi({{0, 0}, {1, 1}, {2, 2}});
    FAIL() << "no error for three points in a line";
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Voronoi diagram of 3 points failed: the points are collinear");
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

// Every vertex equidistant from the generators of its ridges, and no point nearer to it, both
// within `slack`; the largest miss.
double largest_miss(const VoronoiDiagram& d, const std::vector<Point2>& points) {
  std::vector<double> lo(d.vertices.size(), INFINITY), hi(d.vertices.size(), -INFINITY);
  for (std::size_t r = 0; r < d.ridge_vertices.size(); ++r)
    for (int v : d.ridge_vertices[r]) {
      if (v < 0) continue;
      for (int g : d.ridge_generators[r]) {
        const double dist =
            std::hypot(d.vertices[v].x - points[g].x, d.vertices[v].y - points[g].y);
        lo[v] = std::min(lo[v], dist);
        hi[v] = std::max(hi[v], dist);
      }
    }
  const KdTree2 tree(points);
  double miss = 0.0;
  for (std::size_t v = 0; v < d.vertices.size(); ++v) {
    if (!std::isfinite(lo[v])) continue;
    miss = std::max({miss, hi[v] - lo[v], lo[v] - tree.nearest(d.vertices[v]).distance});
  }
  return miss;
}

// n points on a circle of radius 0.5, each coordinate moved by up to `noise` (a fixed hash).
std::vector<Point2> noisy_circle(int n, std::uint64_t seed, double noise) {
  const auto mix = [](std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  const auto shift = [&](std::uint64_t k) {
    return (static_cast<double>(mix(k) >> 11) * 0x1p-53 * 2.0 - 1.0) * noise;
  };
  std::vector<Point2> out;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * i / n;
    out.push_back({0.5 * std::cos(a) + shift(seed * 100000 + 2 * i),
                   0.5 * std::sin(a) + shift(seed * 100000 + 2 * i + 1)});
  }
  return out;
}

TEST(Voronoi, RepeatedPointsShareTheCellOfTheFirst) {
  std::vector<Point2> grid;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) grid.push_back({double(i) + 0.1 * j, double(j) + 0.05 * i});
  std::vector<Point2> doubled = grid;
  for (int i : {4, 0, 8, 4}) doubled.push_back(grid[i]);
  const VoronoiDiagram once = voronoi(grid), twice = voronoi(doubled);
  EXPECT_EQ(once.vertices, twice.vertices);
  EXPECT_EQ(once.ridge_vertices, twice.ridge_vertices);
  EXPECT_EQ(once.ridge_generators, twice.ridge_generators);
}

// Points all but on one circle: Qhull's merging of their facets ends in a precision error
// (a wide merge, with the Qhull of this build), so the diagram is built once more on joggled
// points, and fits the points as given.
TEST(Voronoi, PrecisionErrorIsCuredByAJoggleThatFitsThePoints) {
  const std::vector<Point2> points = noisy_circle(310, 1, 1e-16);
  const VoronoiDiagram d = voronoi(points);
  EXPECT_GT(d.joggle, 0.0);
  EXPECT_LE(d.joggle, 1e-8);
  EXPECT_LE(largest_miss(d, points), 8.0 * d.joggle + 1e-9);
}

// Asked for from the start, a joggle splits each vertex of four points on one circle into two
// a joggle's width apart, each still the centre of those points.
TEST(Voronoi, JoggledGridKeepsItsCentres) {
  std::vector<Point2> grid;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) grid.push_back({100.0 + i, 50.0 + j});
  const VoronoiDiagram d = voronoi(grid, {.joggle = true});
  EXPECT_GT(d.joggle, 0.0);
  EXPECT_LE(largest_miss(d, grid), 8.0 * d.joggle + 1e-9 * 4.0);
  std::set<std::pair<double, double>> centres;
  for (const Point2& v : d.vertices) {
    const double x = std::round(v.x - 0.5) + 0.5, y = std::round(v.y - 0.5) + 0.5;
    if (std::hypot(v.x - x, v.y - y) > 1e-6) continue;  // hull slivers lie far out
    centres.insert({x, y});
  }
  EXPECT_EQ(centres.size(), 9u);
  EXPECT_EQ(voronoi(grid, {.joggle = true}).vertices, d.vertices);  // the joggle repeats
}

}  // namespace
}  // namespace brilled
