#pragma once
// Plan boxes under a packed tree: which of a fixed list of boxes meet a query box, as the
// polygon library's tree finds them, but over plain values, so that the floor checks of the
// audit ask it for every roof face without building a geometry per face and several threads
// may share one tree. Private to the conversion driver.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/polygons.hpp"

namespace brilled::driver {

// A packed tree of plan boxes (sort-tile-recursive, up to 8 to a node) that answers which boxes
// meet a query box without building a geometry per query. Never changes once built, so that
// threads may share it.
class BoxTree {
 public:
  BoxTree() = default;
  explicit BoxTree(const std::vector<Bounds>& boxes) {
    if (boxes.empty()) return;
    std::vector<std::int32_t> level(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) level[i] = static_cast<std::int32_t>(i);
    pack(level, boxes);
    for (std::size_t first = 0; first < level.size(); first += FANOUT) {
      Node leaf{boxes[level[first]], static_cast<std::int32_t>(first),
                static_cast<std::int32_t>(std::min(FANOUT, level.size() - first)), true};
      for (std::int32_t k = 0; k < leaf.count; ++k) {
        const std::int32_t i = level[first + k];
        leaf.box = merged(leaf.box, boxes[i]);
        items_.push_back({boxes[i], i});
      }
      nodes_.push_back(leaf);
    }
    std::vector<std::int32_t> parents(nodes_.size());
    for (std::size_t n = 0; n < nodes_.size(); ++n) parents[n] = static_cast<std::int32_t>(n);
    while (parents.size() > 1) {
      std::vector<Bounds> node_boxes;
      for (const Node& n : nodes_) node_boxes.push_back(n.box);
      pack(parents, node_boxes);
      std::vector<std::int32_t> next;
      for (std::size_t first = 0; first < parents.size(); first += FANOUT) {
        Node parent{nodes_[parents[first]].box, static_cast<std::int32_t>(children_.size()),
                    static_cast<std::int32_t>(std::min(FANOUT, parents.size() - first)), false};
        for (std::int32_t k = 0; k < parent.count; ++k) {
          children_.push_back(parents[first + k]);
          parent.box = merged(parent.box, nodes_[parents[first + k]].box);
        }
        next.push_back(static_cast<std::int32_t>(nodes_.size()));
        nodes_.push_back(parent);
      }
      parents = std::move(next);
    }
    root_ = parents.front();
  }

  // Boxes meet when they share a point, edges included (as the polygon library's boxes do); a
  // box with a NaN side meets nothing.
  static bool meet(const Bounds& a, const Bounds& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
  }

  // Indices (into the boxes given) of the boxes that meet `box`, ascending.
  std::vector<std::int32_t> meeting(const Bounds& box) const {
    std::vector<std::int32_t> found;
    if (root_ < 0) return found;
    std::vector<std::int32_t> stack = {root_};
    while (!stack.empty()) {
      const Node& node = nodes_[stack.back()];
      stack.pop_back();
      if (!meet(node.box, box)) continue;
      for (std::int32_t k = 0; k < node.count; ++k) {
        if (node.leaf) {
          const Item& item = items_[node.first + k];
          if (meet(item.box, box)) found.push_back(item.index);
        } else {
          stack.push_back(children_[node.first + k]);
        }
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  static constexpr std::size_t FANOUT = 8;
  struct Item {
    Bounds box;
    std::int32_t index = 0;
  };
  struct Node {
    Bounds box;
    std::int32_t first = 0;  // leaf: first entry in items_; inner: first entry in children_
    std::int32_t count = 0;
    bool leaf = false;
  };

  static Bounds merged(const Bounds& a, const Bounds& b) {
    return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
            std::max(a.max_y, b.max_y)};
  }

  // Orders `ids` into tiles: slices by box centre x, each slice by box centre y.
  static void pack(std::vector<std::int32_t>& ids, const std::vector<Bounds>& boxes) {
    const auto cx = [&](std::int32_t i) { return boxes[i].min_x + boxes[i].max_x; };
    const auto cy = [&](std::int32_t i) { return boxes[i].min_y + boxes[i].max_y; };
    std::sort(ids.begin(), ids.end(),
              [&](std::int32_t a, std::int32_t b) { return cx(a) < cx(b); });
    const std::size_t leaves = (ids.size() + FANOUT - 1) / FANOUT;
    const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
    const std::size_t per_slice = slices * FANOUT;
    for (std::size_t first = 0; first < ids.size(); first += per_slice) {
      const auto last = ids.begin() + static_cast<long>(std::min(ids.size(), first + per_slice));
      std::sort(ids.begin() + static_cast<long>(first), last,
                [&](std::int32_t a, std::int32_t b) { return cy(a) < cy(b); });
    }
  }

  std::vector<Item> items_;  // in leaf order
  std::vector<Node> nodes_;
  std::vector<std::int32_t> children_;
  std::int32_t root_ = -1;
};

}  // namespace brilled::driver
