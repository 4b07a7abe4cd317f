/*
 * Compares the k-d trees with answers found by scanning all points or worked out by hand. The
 * queries under test are within, pairs_within and nearest, the last for one neighbour, several
 * neighbours or a batch of queries. Results are compared as whole vectors, so their order is part
 * of the contract: indices ascending, pairs with the lower index first, neighbours by distance and
 * then index. The remaining tests cover rounding at the edge of a radius, ties, empty trees and
 * refused input.
 */
#include "platform/kdtree.hpp"

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "platform/errors.hpp"

namespace brilled {
namespace {

// The reference for the tree's own distances. Its results also serve as inclusive radii, so
// rounding in the last bits matters.
double distance(const Vec3& a, const Vec3& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Points on a coarse lattice with jitter, so that many pairs sit near any radius.
std::vector<Vec3> cloud(int n, unsigned seed) {
  // The generator is seeded by the caller, so a failing cloud can be produced again.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> cell(0, 9);
  std::uniform_real_distribution<double> jitter(-0.05, 0.05);
  std::vector<Vec3> points;
  for (int i = 0; i < n; ++i) {
    points.push_back({cell(rng) * 0.1 + jitter(rng), cell(rng) * 0.1 + jitter(rng),
                      cell(rng) * 0.1 + jitter(rng)});
  }
  return points;
}

// Every query agrees with a brute-force scan over all points.
TEST(KdTree, AgreesWithBruteForce) {
  const std::vector<Vec3> points = cloud(400, 7);
  const std::vector<Vec3> queries = cloud(50, 8);
  const KdTree tree(points);
  ASSERT_EQ(tree.size(), 400);
  for (double radius : {0.0, 0.03, 0.1, 0.25}) {
    std::vector<IndexPair> pairs;
    for (std::size_t i = 0; i < points.size(); ++i) {
      // Starting j at i + 1 leaves out self-pairs and mirrored pairs and yields the list already
      // sorted, as pairs_within must return it.
      for (std::size_t j = i + 1; j < points.size(); ++j) {
        if (distance(points[i], points[j]) <= radius) pairs.emplace_back(i, j);
      }
    }
    EXPECT_EQ(tree.pairs_within(radius), pairs) << "radius " << radius;
    for (const Vec3& q : queries) {
      std::vector<std::int64_t> inside;
      for (std::size_t i = 0; i < points.size(); ++i) {
        if (distance(q, points[i]) <= radius) inside.push_back(i);
      }
      EXPECT_EQ(tree.within(q, radius), inside) << "radius " << radius;
    }
  }
  for (const Vec3& q : queries) {
    std::vector<Neighbour> all;
    for (std::size_t i = 0; i < points.size(); ++i)
      all.push_back({std::int64_t(i), distance(q, points[i])});
    // The index breaks equal distances, so the expected order is unique.
    std::sort(all.begin(), all.end(), [](const Neighbour& a, const Neighbour& b) {
      return a.distance < b.distance || (a.distance == b.distance && a.index < b.index);
    });
    EXPECT_EQ(tree.nearest(q), all.front());
    EXPECT_EQ(tree.nearest(q, 5), std::vector<Neighbour>(all.begin(), all.begin() + 5));
  }
  // The batch form gives one result per query; only the count is checked here.
  EXPECT_EQ(tree.nearest(queries).size(), queries.size());
}

// nanoflann's own radius test is strict: ours counts a point at exactly the radius.
TEST(KdTree, RadiusIsInclusive) {
  const KdTree tree({{0, 0, 0}, {0.25, 0, 0}, {0.25 + 1e-12, 0, 0.5}, {0, 0, 0}});
  EXPECT_EQ(tree.within({0, 0, 0}, 0.25), (std::vector<std::int64_t>{0, 1, 3}));
  EXPECT_EQ(tree.within({0, 0, 0}, 0.0), (std::vector<std::int64_t>{0, 3}));
  // A negative radius finds nothing, not even the two points at the query itself. A test on the
  // squared radius alone would turn -1 into 1 and let points in.
  EXPECT_TRUE(tree.within({0, 0, 0}, -1.0).empty());
  // Points 0 and 3 coincide, so point 1 is exactly 0.25 from both. Point 2 is at least 0.5 from
  // every other point.
  EXPECT_EQ(tree.pairs_within(0.25), (std::vector<IndexPair>{{0, 1}, {0, 3}, {1, 3}}));
  EXPECT_EQ(tree.pairs_within(0.0), (std::vector<IndexPair>{{0, 3}}));
  EXPECT_EQ(close_pairs({{1, 1, 1}, {1, 1, 1.25}}, 0.25), (std::vector<IndexPair>{{0, 1}}));
}

// Far from the origin the squared distances round: a point at exactly its own distance from
// the query must still count, in every query kind.
TEST(KdTree, ExactDistancesCountFarFromTheOrigin) {
  std::vector<Vec3> points = cloud(200, 9);
  for (Vec3& p : points) {
    // This shrinks the cloud to about 0.001 across and moves it to coordinates near 12345.678,
    // where neighbouring doubles are about 1.8e-12 apart.
    for (double& c : p) c = 12345.678 + c * 1e-3;
  }
  const KdTree tree(points);
  for (std::size_t i = 0; i < points.size(); i += 7) {
    for (std::size_t j = 0; j < points.size(); j += 5) {
      // A point is never paired with itself, so the pair search below would fail for i == j.
      if (i == j) continue;
      const double d = distance(points[i], points[j]);
      const std::vector<std::int64_t> inside = tree.within(points[i], d);
      EXPECT_TRUE(std::binary_search(inside.begin(), inside.end(), std::int64_t(j)));
      const std::vector<IndexPair> pairs = tree.pairs_within(d);
      // Pairs are stored with the lower index first, while i and j come in either order here. The
      // binary searches rely on the sorted results.
      const IndexPair pair{std::min(i, j), std::max(i, j)};
      EXPECT_TRUE(std::binary_search(pairs.begin(), pairs.end(), pair));
      // The check follows the work, so j takes the values 0, 5, ... 45 before the loop ends.
      if (j > 40) break;  // pairs_within is the costly one: a few per point are enough
    }
  }
}

TEST(KdTree, TiesGoToTheLowestIndex) {
  // Eight points at the same distance from the origin.
  std::vector<Vec3> points;
  // sz varies fastest, so index 0 is (-1, -1, -1) and index 1 is (-1, -1, 1).
  for (int sx : {-1, 1})
    for (int sy : {-1, 1})
      for (int sz : {-1, 1}) points.push_back({double(sx), double(sy), double(sz)});
  const KdTree tree(points);
  EXPECT_EQ(tree.nearest({0, 0, 0}).index, 0);
  const std::vector<Neighbour> three = tree.nearest({0, 0, 0}, 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].index, 0);
  EXPECT_EQ(three[1].index, 1);
  EXPECT_EQ(three[2].index, 2);
  EXPECT_DOUBLE_EQ(three[2].distance, std::sqrt(3.0));
  // Asking for more neighbours than there are points returns all of them; asking for none is
  // allowed.
  EXPECT_EQ(tree.nearest({0, 0, 0}, 20).size(), 8u);
  EXPECT_TRUE(tree.nearest({0, 0, 0}, 0).empty());
}

TEST(KdTree, EmptyTreeAndBadInput) {
  const KdTree empty(std::vector<Vec3>{});
  EXPECT_EQ(empty.size(), 0);
  EXPECT_TRUE(empty.within({0, 0, 0}, 1.0).empty());
  EXPECT_TRUE(empty.pairs_within(1.0).empty());
  EXPECT_TRUE(empty.nearest({0, 0, 0}, 3).empty());
  // With no points there is no single neighbour to return, so this form throws where the one with
  // a count returns an empty list.
  EXPECT_THROW(empty.nearest(Vec3{0, 0, 0}), ValueError);

  const double nan = std::nan("");
  EXPECT_THROW(KdTree({{0, 0, 0}, {nan, 0, 0}}), ValueError);
  const KdTree tree({{0, 0, 0}});
  EXPECT_THROW(tree.nearest(Vec3{nan, 0, 0}), ValueError);
  EXPECT_THROW(tree.within({0, 0, 0}, nan), ValueError);
  EXPECT_THROW(tree.pairs_within(nan), ValueError);
  EXPECT_THROW(tree.nearest({0, 0, 0}, -1), ValueError);
}

TEST(KdTree2, PlanarQueries) {
  const KdTree2 tree({{0, 0}, {3, 4}, {3, 4}, {10, 0}});
  // Points 1 and 2 coincide and the lower index wins. The expected distance is written as a
  // difference because 3.0 - 2.9 is not exactly the double 0.1.
  EXPECT_EQ(tree.nearest(Point2{2.9, 4}), (Neighbour{1, std::abs(3.0 - 2.9)}));
  EXPECT_EQ(tree.within({0, 0}, 5.0), (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(tree.pairs_within(0.0), (std::vector<IndexPair>{{1, 2}}));
  // Points 1 and 2 are 5 from the origin, but sqrt(49 + 16), about 8.06, from point 3, which
  // therefore joins no pair.
  EXPECT_EQ(tree.pairs_within(7.0), (std::vector<IndexPair>{{0, 1}, {0, 2}, {1, 2}}));
  const std::vector<Neighbour> two = tree.nearest(Point2{9, 0}, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].index, 3);
  EXPECT_EQ(two[1].index, 1);
}

}  // namespace
}  // namespace brilled
