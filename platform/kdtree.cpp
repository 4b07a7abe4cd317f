/*
 * Answers nearest, radius and pair queries over 3-D and 2-D points by wrapping nanoflann in one
 * template shared by both dimensions. The public classes convert their points to plain arrays and
 * forward each call to it. Construction checks the points before the index is created, and an
 * empty input leaves no index at all. Queries let nanoflann gather candidates from a slightly
 * enlarged radius, then recompute the distances and sort, so that the order in which the tree is
 * walked does not show in the result.
 */
#include "platform/kdtree.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include <nanoflann.hpp>

#include "platform/errors.hpp"

namespace brilled {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

template <int D>
using Point = std::array<double, D>;

// The Euclidean distance as every query reports it; nanoflann sums the squares in the same
// order, so its squared distances agree with these before the square root.
template <int D>
double euclidean(const Point<D>& a, const Point<D>& b) {
  double sum = 0.0;
  for (int k = 0; k < D; ++k) {
    const double diff = a[k] - b[k];
    sum += diff * diff;
  }
  return std::sqrt(sum);
}

template <int D>
bool finite(const Point<D>& p) {
  return std::all_of(p.begin(), p.end(), [](double c) { return std::isfinite(c); });
}

// nanoflann's radius test is strict and its pruning rounds: search a slightly larger squared
// radius (never 0) and decide membership afterwards with the exact inclusive test.
double search_radius_sq(double radius) {
  // For radius 2 this gives about 4.000000004. For radius 0 the product is 0, and the step to the
  // next double makes it just positive, so that a point at the centre, with squared distance 0,
  // passes the strict test.
  const double r2 = radius * radius * (1.0 + 1e-9);
  return std::nextafter(r2, INF);
}

template <int D>
struct Cloud {
  std::vector<Point<D>> points;
  std::size_t kdtree_get_point_count() const { return points.size(); }
  double kdtree_get_pt(std::uint32_t index, std::size_t dim) const { return points[index][dim]; }
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    // Returning false makes nanoflann compute the bounding box from the points itself.
    return false;
  }
};

// Collects every point nanoflann finds inside the (enlarged) squared radius.
struct Candidates {
  // The bound stays fixed during the walk; it does not shrink as points are found.
  double radius_sq;
  std::vector<std::uint32_t>& found;
  std::size_t size() const { return found.size(); }
  bool full() const { return true; }
  double worstDist() const { return radius_sq; }
  // The distance is ignored because the callers recompute it where they need it. Returning true
  // keeps the walk going.
  bool addPoint(double, std::uint32_t index) {
    found.push_back(index);
    return true;
  }
};

// The index keeps a reference to cloud_, so an object must stay where it was built and its points
// must not change afterwards. The public classes construct it in place with make_shared.
template <int D>
class Core {
 public:
  explicit Core(std::vector<Point<D>> points) : cloud_{std::move(points)} {
    if (cloud_.points.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw ValueError("A k-d tree holds at most 4294967295 points, not " +
                       std::to_string(cloud_.points.size()) + ".");
    }
    for (std::size_t i = 0; i < cloud_.points.size(); ++i) {
      // NaN compares false with every number, so one such coordinate would upset the tree's splits
      // and the sorting of results.
      if (!finite<D>(cloud_.points[i])) {
        throw ValueError("The k-d tree cannot hold point " + std::to_string(i) +
                         ": a coordinate is not finite.");
      }
    }
    // With no points index_ stays null, and each query tests for that before it searches.
    if (!cloud_.points.empty()) {
      index_ = std::make_unique<Index>(D, cloud_, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    }
  }

  std::int64_t size() const { return static_cast<std::int64_t>(cloud_.points.size()); }

  Neighbour nearest(const Point<D>& query) const {
    // Going through nearest_k gives the same tie rule. The query is checked there first, so one
    // that is not finite raises its own error even on an empty tree.
    const std::vector<Neighbour> found = nearest_k(query, 1);
    if (found.empty()) {
      throw ValueError("The nearest point cannot be found in an empty k-d tree.");
    }
    return found.front();
  }

  std::vector<Neighbour> nearest_k(const Point<D>& query, std::int64_t k) const {
    if (k < 0) {
      throw ValueError("The number of nearest points must be at least 0, not " + std::to_string(k) +
                       ".");
    }
    require_finite(query);
    if (!index_ || k == 0) return {};
    // k is not negative here, so the cast keeps its value. The cap keeps a huge k from allocating
    // more than one entry per point.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(k), size_t_size());
    std::vector<std::uint32_t> indices(count);
    std::vector<double> dist_sq(count);
    nanoflann::KNNResultSet<double, std::uint32_t> knn(count);
    knn.init(indices.data(), dist_sq.data());
    // This first walk only serves to find the k-th smallest squared distance. Which of several
    // tied points it keeps depends on the walk, so its indices are not used.
    index_->findNeighbors(knn, query.data(), nanoflann::SearchParams());
    // Squares that overflow find nothing: then every point is a candidate.
    const double worst =
        knn.size() == 0 ? INF : *std::max_element(dist_sq.begin(), dist_sq.begin() + knn.size());

    // Gather every point as near as the k-th one, so that ties go to the lowest index.
    std::vector<std::uint32_t> found;
    // With k = 2 and points 5, 9 and 4 at distances 1, 2 and 2, the first walk gives a squared
    // distance of 4. This search gathers all three, the sort orders them 5, 4, 9, and the cut
    // leaves 5 and 4.
    search(query, search_radius_sq(std::sqrt(worst)), found);
    std::vector<Neighbour> result;
    result.reserve(found.size());
    for (std::uint32_t i : found) {
      result.push_back({static_cast<std::int64_t>(i), euclidean<D>(query, cloud_.points[i])});
    }
    // Indices are unique, so the order is total and the result repeatable although std::sort is
    // not stable.
    std::sort(result.begin(), result.end(), [](const Neighbour& a, const Neighbour& b) {
      return a.distance < b.distance || (a.distance == b.distance && a.index < b.index);
    });
    if (result.size() > count) result.resize(count);
    return result;
  }

  std::vector<std::int64_t> within(const Point<D>& centre, double radius) const {
    require_finite(centre);
    require_radius(radius);
    std::vector<std::int64_t> result;
    // The checks above come first, so bad arguments raise even when the tree is empty.
    if (!index_ || radius < 0.0) return result;
    std::vector<std::uint32_t> found;
    search(centre, search_radius_sq(radius), found);
    for (std::uint32_t i : found) {
      // For radius 2, a point at 2.0000000001 gets through the enlarged search and is dropped
      // here, while one at exactly 2 stays.
      if (euclidean<D>(centre, cloud_.points[i]) <= radius) result.push_back(i);
    }
    std::sort(result.begin(), result.end());
    return result;
  }

  std::vector<IndexPair> pairs_within(double distance) const {
    require_radius(distance);
    std::vector<IndexPair> pairs;
    if (!index_ || distance < 0.0) return pairs;
    const double radius_sq = search_radius_sq(distance);
    // Both buffers live outside the loop to reuse their memory; search empties the first on each
    // call.
    std::vector<std::uint32_t> found;
    std::vector<std::int64_t> partners;
    for (std::size_t i = 0; i < cloud_.points.size(); ++i) {
      const Point<D>& p = cloud_.points[i];
      search(p, radius_sq, found);
      partners.clear();
      for (std::uint32_t j : found) {
        // Requiring j > i drops the point itself and the mirrored pair. Three points all close
        // together give (0, 1) and (0, 2), then (1, 2). Coincident points with different indices
        // do count as a pair.
        if (j > i && euclidean<D>(p, cloud_.points[j]) <= distance) partners.push_back(j);
      }
      // Since i ascends, sorting the partners of each point is enough to sort the whole list.
      std::sort(partners.begin(), partners.end());
      for (std::int64_t j : partners) pairs.emplace_back(static_cast<std::int64_t>(i), j);
    }
    return pairs;
  }

 private:
  using Index = nanoflann::KDTreeSingleIndexAdaptor<
      nanoflann::L2_Simple_Adaptor<double, Cloud<D>, double, std::uint32_t>, Cloud<D>, D,
      std::uint32_t>;

  std::size_t size_t_size() const { return cloud_.points.size(); }

  // Replaces the contents of found with unsorted candidates. The caller must have checked that
  // index_ is not null.
  void search(const Point<D>& centre, double radius_sq, std::vector<std::uint32_t>& found) const {
    found.clear();
    Candidates candidates{radius_sq, found};
    index_->findNeighbors(candidates, centre.data(), nanoflann::SearchParams());
  }

  static void require_finite(const Point<D>& query) {
    if (!finite<D>(query)) throw ValueError("A k-d tree query point must be finite.");
  }

  // Only NaN is refused; negative radii are left to the callers, which return an empty result.
  static void require_radius(double radius) {
    if (std::isnan(radius)) throw ValueError("A k-d tree search radius must be a number.");
  }

  Cloud<D> cloud_;  // before index_: the index reads the points it was built on
  std::unique_ptr<Index> index_;
};

Point<3> point(const Vec3& v) {
  return {v[0], v[1], v[2]};
}
Point<2> point(const Point2& p) {
  return {p.x, p.y};
}

// D must match the array size that the chosen point overload returns, or the code does not
// compile.
template <int D, class P>
std::vector<Point<D>> points_of(const std::vector<P>& input) {
  std::vector<Point<D>> points;
  points.reserve(input.size());
  for (const P& p : input) points.push_back(point(p));
  return points;
}

}  // namespace

struct KdTree::Impl : Core<3> {
  using Core<3>::Core;
};

struct KdTree2::Impl : Core<2> {
  using Core<2>::Core;
};

// The shared state is const and queries keep their working buffers local, so copies can use one
// tree.
KdTree::KdTree(const std::vector<Vec3>& points)
    : impl_(std::make_shared<const Impl>(points_of<3>(points))) {}

std::int64_t KdTree::size() const {
  return impl_->size();
}

Neighbour KdTree::nearest(const Vec3& query) const {
  return impl_->nearest(point(query));
}

std::vector<Neighbour> KdTree::nearest(const std::vector<Vec3>& queries) const {
  std::vector<Neighbour> result;
  result.reserve(queries.size());
  // One query that is not finite raises and discards the whole batch. An empty batch returns an
  // empty list, even on an empty tree.
  for (const Vec3& q : queries) result.push_back(impl_->nearest(point(q)));
  return result;
}

std::vector<Neighbour> KdTree::nearest(const Vec3& query, std::int64_t k) const {
  return impl_->nearest_k(point(query), k);
}

std::vector<std::int64_t> KdTree::within(const Vec3& centre, double radius) const {
  return impl_->within(point(centre), radius);
}

std::vector<IndexPair> KdTree::pairs_within(double distance) const {
  return impl_->pairs_within(distance);
}

KdTree2::KdTree2(const std::vector<Point2>& points)
    : impl_(std::make_shared<const Impl>(points_of<2>(points))) {}

std::int64_t KdTree2::size() const {
  return impl_->size();
}

Neighbour KdTree2::nearest(const Point2& query) const {
  return impl_->nearest(point(query));
}

std::vector<Neighbour> KdTree2::nearest(const std::vector<Point2>& queries) const {
  std::vector<Neighbour> result;
  result.reserve(queries.size());
  for (const Point2& q : queries) result.push_back(impl_->nearest(point(q)));
  return result;
}

std::vector<Neighbour> KdTree2::nearest(const Point2& query, std::int64_t k) const {
  return impl_->nearest_k(point(query), k);
}

std::vector<std::int64_t> KdTree2::within(const Point2& centre, double radius) const {
  return impl_->within(point(centre), radius);
}

std::vector<IndexPair> KdTree2::pairs_within(double distance) const {
  return impl_->pairs_within(distance);
}

// The indices refer to positions in points, so they stay meaningful after the temporary tree is
// gone.
std::vector<IndexPair> close_pairs(const std::vector<Vec3>& points, double distance) {
  return KdTree(points).pairs_within(distance);
}

}  // namespace brilled
