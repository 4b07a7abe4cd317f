#pragma once
// A packed tree of plan boxes over plain values (sort-tile-recursive, up to 8 to a node): built
// once and never changed, so that threads may share it. Its users search it their own way
// (which boxes meet a box, which item lies nearest a point) by walking its nodes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/polygons.hpp"

namespace brilled {

class PackedBoxes {
 public:
  struct Node {
    Bounds box;
    std::int32_t first = 0;  // leaf: first position in `order`; inner: first in `children`
    std::int32_t count = 0;
    bool leaf = false;
  };

  PackedBoxes() = default;

  explicit PackedBoxes(const std::vector<Bounds>& boxes) {
    if (boxes.empty()) return;
    order_.resize(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) order_[i] = static_cast<std::int32_t>(i);
    pack(order_, boxes);
    std::vector<std::int32_t> level;
    for (std::size_t first = 0; first < order_.size(); first += FANOUT) {
      Node leaf{boxes[order_[first]], static_cast<std::int32_t>(first),
                static_cast<std::int32_t>(std::min(FANOUT, order_.size() - first)), true};
      for (std::int32_t k = 1; k < leaf.count; ++k)
        leaf.box = merged(leaf.box, boxes[order_[first + k]]);
      level.push_back(static_cast<std::int32_t>(nodes_.size()));
      nodes_.push_back(leaf);
    }
    while (level.size() > 1) {
      std::vector<Bounds> node_boxes;
      for (const Node& n : nodes_) node_boxes.push_back(n.box);
      pack(level, node_boxes);
      std::vector<std::int32_t> parents;
      for (std::size_t first = 0; first < level.size(); first += FANOUT) {
        Node parent{nodes_[level[first]].box, static_cast<std::int32_t>(children_.size()),
                    static_cast<std::int32_t>(std::min(FANOUT, level.size() - first)), false};
        for (std::int32_t k = 0; k < parent.count; ++k) {
          children_.push_back(level[first + k]);
          parent.box = merged(parent.box, nodes_[level[first + k]].box);
        }
        parents.push_back(static_cast<std::int32_t>(nodes_.size()));
        nodes_.push_back(parent);
      }
      level = std::move(parents);
    }
    root_ = level.front();
  }

  // The boxes' indices in leaf order: leaf n holds order()[first, first + count).
  const std::vector<std::int32_t>& order() const { return order_; }
  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<std::int32_t>& children() const { return children_; }
  std::int32_t root() const { return root_; }  // -1 without boxes

  static Bounds merged(const Bounds& a, const Bounds& b) {
    return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
            std::max(a.max_y, b.max_y)};
  }

 private:
  static constexpr std::size_t FANOUT = 8;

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

  std::vector<std::int32_t> order_;
  std::vector<Node> nodes_;
  std::vector<std::int32_t> children_;
  std::int32_t root_ = -1;
};

}  // namespace brilled
