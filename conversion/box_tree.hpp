#pragma once
// Plan boxes under a packed tree: which of a fixed list of boxes meet a query box, as the
// polygon library's tree finds them, but over plain values, so that the floor checks of the
// audit ask it for every roof face without building a geometry per face and several threads
// may share one tree. Private to the conversion driver.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/packed_boxes.hpp"
#include "platform/polygons.hpp"

namespace brilled::driver {

// Which of a fixed list of plan boxes meet a query box, over a packed tree of them, without
// building a geometry per query. Never changes once built, so that threads may share it.
class BoxTree {
 public:
  BoxTree() = default;
  explicit BoxTree(const std::vector<Bounds>& boxes) : tree_(boxes) {
    for (const std::int32_t i : tree_.order()) items_.push_back({boxes[i], i});
  }

  // Boxes meet when they share a point, edges included (as the polygon library's boxes do); a
  // box with a NaN side meets nothing.
  static bool meet(const Bounds& a, const Bounds& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
  }

  // Indices (into the boxes given) of the boxes that meet `box`, ascending.
  std::vector<std::int32_t> meeting(const Bounds& box) const {
    std::vector<std::int32_t> found;
    if (tree_.root() < 0) return found;
    std::vector<std::int32_t> stack = {tree_.root()};
    while (!stack.empty()) {
      const PackedBoxes::Node& node = tree_.nodes()[stack.back()];
      stack.pop_back();
      if (!meet(node.box, box)) continue;
      for (std::int32_t k = 0; k < node.count; ++k) {
        if (node.leaf) {
          const Item& item = items_[node.first + k];
          if (meet(item.box, box)) found.push_back(item.index);
        } else {
          stack.push_back(tree_.children()[node.first + k]);
        }
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  struct Item {
    Bounds box;
    std::int32_t index = 0;
  };

  PackedBoxes tree_;
  std::vector<Item> items_;  // in leaf order
};

}  // namespace brilled::driver
