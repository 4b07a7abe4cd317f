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

#include "platform/packed_boxes.hpp"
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
  explicit SegmentIndex(std::vector<Segment> segments) {
    std::vector<Bounds> boxes;
    for (const Segment& s : segments) boxes.push_back(box_of(s));
    tree_ = PackedBoxes(boxes);
    for (const std::int32_t i : tree_.order()) segments_.push_back(segments[i]);
  }

  bool empty() const { return segments_.empty(); }

  // The least distance from p to any segment; +infinity without segments.
  double distance(Point2 p) const {
    double best = std::numeric_limits<double>::infinity();
    if (segments_.empty()) return best;
    const std::vector<PackedBoxes::Node>& nodes = tree_.nodes();
    using Entry = std::pair<double, std::int32_t>;  // box distance, node
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    queue.push({box_distance(nodes[tree_.root()].box, p), tree_.root()});
    while (!queue.empty()) {
      const auto [d, n] = queue.top();
      queue.pop();
      if (d > best) break;
      const PackedBoxes::Node& node = nodes[n];
      if (node.leaf) {
        for (std::int32_t k = 0; k < node.count; ++k) {
          const Segment& s = segments_[node.first + k];
          best = std::min(best, segment_distance(p, s[0], s[1]));
        }
        continue;
      }
      for (std::int32_t k = 0; k < node.count; ++k) {
        const std::int32_t c = tree_.children()[node.first + k];
        const double dc = box_distance(nodes[c].box, p);
        if (dc <= best) queue.push({dc, c});
      }
    }
    return best;
  }

 private:
  static Bounds box_of(const Segment& s) {
    return {std::min(s[0].x, s[1].x), std::min(s[0].y, s[1].y), std::max(s[0].x, s[1].x),
            std::max(s[0].y, s[1].y)};
  }
  static double box_distance(const Bounds& b, Point2 p) {
    const double dx = std::max({b.min_x - p.x, 0.0, p.x - b.max_x});
    const double dy = std::max({b.min_y - p.y, 0.0, p.y - b.max_y});
    return std::hypot(dx, dy);
  }

  PackedBoxes tree_;
  std::vector<Segment> segments_;  // in leaf order
};

}  // namespace brilled::roofs_detail
