#pragma once
// k-d trees over 3-D and 2-D points: nearest neighbours, points within a radius and all
// pairs within a distance. Distances are Euclidean, taken as the square root of the sum of
// the squared coordinate differences in double precision; every radius test is inclusive
// (a point at exactly the radius counts). Copies share the built tree; a tree never changes.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/mesh.hpp"
#include "platform/rings.hpp"

namespace brilled {

// One neighbour of a query: the index of the point in the tree's input order and its
// distance from the query (model units).
struct Neighbour {
  std::int64_t index = -1;
  double distance = 0.0;
  friend bool operator==(const Neighbour&, const Neighbour&) = default;
};

// An unordered pair of point indices, written with the lower index first.
using IndexPair = std::pair<std::int64_t, std::int64_t>;

// A k-d tree over n points in 3-D (model units). Every coordinate must be finite: a point
// that is not raises ValueError. An empty point list makes an empty tree.
class KdTree {
 public:
  explicit KdTree(const std::vector<Vec3>& points);

  std::int64_t size() const;

  // The nearest point to `query`; of equally near points the lowest index. ValueError when
  // the tree is empty or the query is not finite.
  Neighbour nearest(const Vec3& query) const;

  // The nearest point to each query, in query order (one tree walk per query).
  std::vector<Neighbour> nearest(const std::vector<Vec3>& queries) const;

  // The k nearest points to `query`, nearest first, equal distances by ascending index;
  // fewer when the tree holds fewer than k points. ValueError when k is negative or the
  // query is not finite.
  std::vector<Neighbour> nearest(const Vec3& query, std::int64_t k) const;

  // The indices of the points at distance at most `radius` from `centre`, ascending. A
  // negative radius finds nothing; a radius of 0 finds the points at the centre itself.
  std::vector<std::int64_t> within(const Vec3& centre, double radius) const;

  // Every unordered pair of distinct points at distance at most `distance`, each once as
  // (i, j) with i < j, sorted. The cost follows the number of pairs found.
  std::vector<IndexPair> pairs_within(double distance) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

// The same tree over points in the plane.
class KdTree2 {
 public:
  explicit KdTree2(const std::vector<Point2>& points);

  std::int64_t size() const;
  Neighbour nearest(const Point2& query) const;
  std::vector<Neighbour> nearest(const std::vector<Point2>& queries) const;
  std::vector<Neighbour> nearest(const Point2& query, std::int64_t k) const;
  std::vector<std::int64_t> within(const Point2& centre, double radius) const;
  std::vector<IndexPair> pairs_within(double distance) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

// The pairs of `points` within `distance` (as KdTree::pairs_within), without keeping a tree.
std::vector<IndexPair> close_pairs(const std::vector<Vec3>& points, double distance);

}  // namespace brilled
