// The box tree of the floor checks finds what a look at every box finds: the boxes that meet
// the query, edges and corners included, ascending; on trees of a few boxes to a few thousand
// (one node, a full node, several levels), with boxes of no width and boxes that only touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "conversion/box_tree.hpp"

namespace brilled {
namespace {

using driver::BoxTree;

std::vector<std::int32_t> meeting_by_hand(const std::vector<Bounds>& boxes, const Bounds& q) {
  std::vector<std::int32_t> found;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Bounds& b = boxes[i];
    const bool apart =
        b.max_x < q.min_x || q.max_x < b.min_x || b.max_y < q.min_y || q.max_y < b.min_y;
    if (!apart) found.push_back(static_cast<std::int32_t>(i));
  }
  return found;
}

// Boxes on a 0.5 grid (so that many share an edge or a corner exactly), some of no width or no
// height, some long and thin.
std::vector<Bounds> grid_boxes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> at(0, 80), size(0, 6), sliver(0, 9);
  std::vector<Bounds> boxes;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 0.5 * at(random), y = 0.5 * at(random);
    const double w = sliver(random) == 0 ? 20.0 : 0.5 * size(random);
    const double h = sliver(random) == 1 ? 20.0 : 0.5 * size(random);
    boxes.push_back({x, y, x + w, y + h});
  }
  return boxes;
}

class BoxTreeSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BoxTreeSizes, FindsWhatEveryBoxSays) {
  const std::vector<Bounds> boxes = grid_boxes(GetParam(), 7);
  const BoxTree tree(boxes);
  const std::vector<Bounds> queries = grid_boxes(300, 11);
  for (std::size_t q = 0; q < queries.size(); ++q)
    ASSERT_EQ(tree.meeting(queries[q]), meeting_by_hand(boxes, queries[q]))
        << GetParam() << " boxes, query " << q;
  // Every box finds itself; a box far away finds nothing.
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const std::vector<std::int32_t> found = tree.meeting(boxes[i]);
    ASSERT_TRUE(std::binary_search(found.begin(), found.end(), static_cast<std::int32_t>(i)))
        << GetParam() << " boxes, box " << i;
  }
  EXPECT_TRUE(tree.meeting({100.0, 100.0, 101.0, 101.0}).empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, BoxTreeSizes,
                         ::testing::Values(0u, 1u, 7u, 8u, 9u, 64u, 65u, 3000u),
                         [](const auto& info) { return std::to_string(info.param) + "_boxes"; });

}  // namespace
}  // namespace brilled
