#pragma once
// Nearest-segment distances over a fixed set of plane segments (points are segments of zero
// length): a packed tree of bounding boxes searched best first. The ridge-graph roof asks it
// for the distance of every vertex, edge midpoint and refinement point to the outline, the
// ridges and the reference lines, so it answers without building a geometry per query.
// Private to the roof builders.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

#include "platform/rings.hpp"

namespace brilled::roofs_detail {

using Segment = std::array<Point2, 2>;

inline double point_distance(Point2 p, Point2 q) {
  const double dx = p.x - q.x, dy = p.y - q.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Distance from p to the segment ab, computed as the polygon library computes it.
inline double segment_distance(Point2 p, Point2 a, Point2 b) {
  if (a == b) return point_distance(p, a);
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  const double r = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  if (r <= 0.0) return point_distance(p, a);
  if (r >= 1.0) return point_distance(p, b);
  const double s = ((a.y - p.y) * dx - (a.x - p.x) * dy) / len2;
  return std::fabs(s) * std::sqrt(len2);
}

class SegmentIndex {
 public:
  explicit SegmentIndex(std::vector<Segment> segments) : segments_(std::move(segments)) {
    if (segments_.empty()) return;
    // Sort-tile-recursive packing: leaves of up to 8 segments, then parents of up to 8 nodes.
    std::vector<std::int32_t> order(segments_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
    std::vector<Box> boxes(segments_.size());
    for (std::size_t i = 0; i < segments_.size(); ++i) boxes[i] = box_of(segments_[i]);
    pack(order, boxes);
    std::vector<Segment> sorted;
    sorted.reserve(segments_.size());
    for (const std::int32_t i : order) sorted.push_back(segments_[i]);
    segments_ = std::move(sorted);
    std::vector<std::int32_t> level;
    for (std::size_t first = 0; first < segments_.size(); first += FANOUT) {
      Node leaf;
      leaf.first = static_cast<std::int32_t>(first);
      leaf.count = static_cast<std::int32_t>(std::min(FANOUT, segments_.size() - first));
      leaf.leaf = true;
      leaf.box = box_of(segments_[first]);
      for (std::int32_t k = 1; k < leaf.count; ++k)
        leaf.box = merged(leaf.box, box_of(segments_[first + k]));
      level.push_back(static_cast<std::int32_t>(nodes_.size()));
      nodes_.push_back(leaf);
    }
    while (level.size() > 1) {
      std::vector<Box> level_boxes(nodes_.size());
      for (const std::int32_t n : level) level_boxes[n] = nodes_[n].box;
      pack(level, level_boxes);
      std::vector<std::int32_t> parents;
      for (std::size_t first = 0; first < level.size(); first += FANOUT) {
        Node parent;
        parent.first = static_cast<std::int32_t>(children_.size());
        parent.count = static_cast<std::int32_t>(std::min(FANOUT, level.size() - first));
        parent.box = nodes_[level[first]].box;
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

  bool empty() const { return segments_.empty(); }

  // The least distance from p to any segment; +infinity without segments.
  double distance(Point2 p) const {
    double best = std::numeric_limits<double>::infinity();
    if (segments_.empty()) return best;
    using Entry = std::pair<double, std::int32_t>;  // box distance, node
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    queue.push({box_distance(nodes_[root_].box, p), root_});
    while (!queue.empty()) {
      const auto [d, n] = queue.top();
      queue.pop();
      if (d > best) break;
      const Node& node = nodes_[n];
      if (node.leaf) {
        for (std::int32_t k = 0; k < node.count; ++k) {
          const Segment& s = segments_[node.first + k];
          best = std::min(best, segment_distance(p, s[0], s[1]));
        }
        continue;
      }
      for (std::int32_t k = 0; k < node.count; ++k) {
        const std::int32_t c = children_[node.first + k];
        const double dc = box_distance(nodes_[c].box, p);
        if (dc <= best) queue.push({dc, c});
      }
    }
    return best;
  }

 private:
  static constexpr std::size_t FANOUT = 8;
  struct Box {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
  };
  struct Node {
    Box box;
    std::int32_t first = 0;  // leaf: first segment; inner: first entry in children_
    std::int32_t count = 0;
    bool leaf = false;
  };

  static Box box_of(const Segment& s) {
    return {std::min(s[0].x, s[1].x), std::min(s[0].y, s[1].y), std::max(s[0].x, s[1].x),
            std::max(s[0].y, s[1].y)};
  }
  static Box merged(const Box& a, const Box& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
  }
  static double box_distance(const Box& b, Point2 p) {
    const double dx = std::max({b.x0 - p.x, 0.0, p.x - b.x1});
    const double dy = std::max({b.y0 - p.y, 0.0, p.y - b.y1});
    return std::hypot(dx, dy);
  }
  // Orders `ids` into tiles: slices by box centre x, each slice by box centre y.
  static void pack(std::vector<std::int32_t>& ids, const std::vector<Box>& boxes) {
    const auto cx = [&](std::int32_t i) { return boxes[i].x0 + boxes[i].x1; };
    const auto cy = [&](std::int32_t i) { return boxes[i].y0 + boxes[i].y1; };
    std::sort(ids.begin(), ids.end(),
              [&](std::int32_t a, std::int32_t b) { return cx(a) < cx(b); });
    const auto leaves = (ids.size() + FANOUT - 1) / FANOUT;
    const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
    const std::size_t per_slice = slices * FANOUT;
    for (std::size_t first = 0; first < ids.size(); first += per_slice) {
      const auto last = ids.begin() + static_cast<long>(std::min(ids.size(), first + per_slice));
      std::sort(ids.begin() + static_cast<long>(first), last,
                [&](std::int32_t a, std::int32_t b) { return cy(a) < cy(b); });
    }
  }

  std::vector<Segment> segments_;
  std::vector<Node> nodes_;
  std::vector<std::int32_t> children_;
  std::int32_t root_ = 0;
};

}  // namespace brilled::roofs_detail
