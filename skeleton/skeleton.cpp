/*
 * Builds the skeleton graph and derives its faces. The constructor makes one node per polygon
 * vertex, then add_arc links event nodes to it, merging events that fall on one position at one
 * time, and get_faces walks the finished graph once per original edge. Node ids are indices into
 * nodes_all_ and arcs_by_node_, which grow together, while vertex_id_to_node_id_ may map several
 * vertices to one node. Add every arc before the first get_faces call, because the stored faces
 * are not rebuilt afterwards.
 */
#include "skeleton/skeleton.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace brilled::skeleton {
namespace {

// Gives arcs_of something lasting to return by reference when the id is out of range.
const std::vector<int> NO_ARCS;

// Cell key of a coordinate pair; positions too large for the grid share one overflow cell.
std::optional<std::pair<std::int64_t, std::int64_t>> cell_of(const Vector2& p) {
  // floor, not truncation, keeps cells equally wide across zero: -0.5 and 0.5 cell widths fall in
  // cells -1 and 0, where a plain cast would put both in 0.
  const double cx = std::floor(p.x / DISTANCE_EPSILON);
  const double cy = std::floor(p.y / DISTANCE_EPSILON);
  constexpr double LIMIT = 1e15;
  // The negated test also catches NaN and infinity. Below the limit the casts are well defined,
  // and stepping to a neighbouring cell cannot overflow.
  if (!(std::abs(cx) < LIMIT && std::abs(cy) < LIMIT)) return std::nullopt;
  return std::make_pair(static_cast<std::int64_t>(cx), static_cast<std::int64_t>(cy));
}

std::uint64_t cell_key(std::int64_t cx, std::int64_t cy) {
  const auto ux = static_cast<std::uint64_t>(cx);
  const auto uy = static_cast<std::uint64_t>(cy);
  // Unsigned arithmetic, so overflow wraps. Two cells may share a key; that costs extra
  // comparisons but no wrong match, because the lookup compares positions as well.
  return ux * 0x9E3779B97F4A7C15ull ^ (uy + 0x632BE59BD9B4E019ull + (ux << 6) + (ux >> 2));
}

std::string nodes_text(const std::vector<SkeletonNode>& nodes) {
  std::string out = "[";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i) out += ", ";
    out += nodes[i].text();
  }
  return out + "]";
}

}  // namespace

std::string SkeletonNode::text() const {
  char buffer[160];
  std::snprintf(buffer, sizeof(buffer), "SKN(%d, %.3f, %.3f, %.5f)", skn_id, position.x, position.y,
                time);
  return buffer;
}

Skeleton::Skeleton(const std::vector<Edge*>& original_edges) {
  for (const Edge* edge : original_edges) add_skeleton_node(*edge->start_vertex, 0.0);
  // A second pass, because an edge may end at a vertex whose own edge comes later in the list;
  // every start vertex must have its node before the first lookup.
  for (const Edge* edge : original_edges) {
    const int start = find_skeleton_node(*edge->start_vertex).skn_id;
    const int end = find_skeleton_node(*edge->end_vertex).skn_id;
    original_edges_.emplace_back(start, end);
  }
}

const std::vector<int>& Skeleton::arcs_of(int node_id) const {
  if (node_id < 0 || static_cast<std::size_t>(node_id) >= arcs_by_node_.size()) return NO_ARCS;
  return arcs_by_node_[node_id];
}

void Skeleton::throw_vertex_not_found(const VertexInfo& vertex) const {
  throw RuntimeError("Expected vertex not found in skeleton: " + vertex.text() + " vs \n" +
                     nodes_text(nodes_all_));
}

const SkeletonNode& Skeleton::add_skeleton_node(const VertexInfo& for_vertex, double at_time) {
  const int id = static_cast<int>(nodes_all_.size());
  nodes_all_.push_back({id, for_vertex.position, at_time});
  arcs_by_node_.emplace_back();
  // The table is indexed by vertex id, not node id, so it can grow by several places at once; the
  // skipped ones hold -1, meaning no node.
  if (vertex_id_to_node_id_.size() <= static_cast<std::size_t>(for_vertex.auto_id)) {
    vertex_id_to_node_id_.resize(for_vertex.auto_id + 1, -1);
  }
  vertex_id_to_node_id_[for_vertex.auto_id] = id;
  // The reference lasts until the next node is added, when the vector may move its storage.
  // Callers that go on to add nodes keep the id instead.
  return nodes_all_.back();
}

const SkeletonNode& Skeleton::find_skeleton_node(const VertexInfo& for_vertex) const {
  const auto id = static_cast<std::size_t>(for_vertex.auto_id);
  if (id >= vertex_id_to_node_id_.size() || vertex_id_to_node_id_[id] < 0) {
    throw_vertex_not_found(for_vertex);
  }
  return nodes_all_[vertex_id_to_node_id_[id]];
}

std::optional<int> Skeleton::first_dummy_node_at(const Vector2& position) const {
  const auto cell = cell_of(position);
  if (!cell) {
    // A position outside the grid has no cell, so this scans all event nodes; ids were appended in
    // rising order, so the first match is the lowest id.
    for (int id : nodes_dummy_only_) {
      if (nodes_all_[id].position == position) return id;
    }
    return std::nullopt;
  }
  // Looks for the lowest matching id over nine cells, the same answer a scan in creation order
  // gives. Neighbours are needed because equality has a tolerance: at 0.9 and 1.1 cell widths two
  // points lie in different cells yet compare equal.
  std::optional<int> best;
  for (std::int64_t dx = -1; dx <= 1; ++dx) {
    for (std::int64_t dy = -1; dy <= 1; ++dy) {
      const auto found = dummy_cells_.find(cell_key(cell->first + dx, cell->second + dy));
      if (found == dummy_cells_.end()) continue;
      for (int id : found->second) {
        // Ids rise within a bucket, so nothing further on can beat the best one found.
        if (best && id >= *best) break;
        if (nodes_all_[id].position == position) {
          best = id;
          break;
        }
      }
    }
  }
  return best;
}

const SkeletonNode& Skeleton::find_or_add_skeleton_node(const VertexInfo& for_vertex,
                                                        double at_time) {
  if (std::abs(at_time) <= TIME_EPSILON) {
    throw ValueError("Zero time should have called `_find_skeleton_node()` instead.");
  }
  const auto id = static_cast<std::size_t>(for_vertex.auto_id);
  // A vertex that already has a node keeps it; at_time is not compared in this case.
  if (id < vertex_id_to_node_id_.size() && vertex_id_to_node_id_[id] >= 0) {
    return nodes_all_[vertex_id_to_node_id_[id]];
  }
  // Different vertices can meet in one event. The later one is mapped to the existing node, so
  // arcs from both join there and its next lookup succeeds by id alone. Polygon nodes are not
  // searched, since only event nodes are indexed.
  if (const auto existing = first_dummy_node_at(for_vertex.position)) {
    const SkeletonNode& node = nodes_all_[*existing];
    if (std::abs(node.time - at_time) <= TIME_EPSILON) {
      if (vertex_id_to_node_id_.size() <= id) vertex_id_to_node_id_.resize(id + 1, -1);
      vertex_id_to_node_id_[id] = node.skn_id;
      return node;
    }
    const Vector2& p = for_vertex.position;
    const Vector2& q = node.position;
    throw RuntimeError("Nodes at the same position but different time: " + for_vertex.text() +
                       " vs " + node.text() + "\n  new time:" + float_repr(at_time) +
                       " vs old time:" + float_repr(node.time) +
                       " (diff=" + float_repr(std::abs(node.time - at_time)) + ")" +
                       "\n  new position     : " + float_repr(p.x) + ", \t" + float_repr(p.y) +
                       "\n  vs node position : " + float_repr(q.x) + ", \t" + float_repr(q.y) +
                       "\n  diff             : " + float_repr(std::abs(p.x - q.x)) + ", \t" +
                       float_repr(std::abs(p.y - q.y)));
  }
  const int new_id = add_skeleton_node(for_vertex, at_time).skn_id;
  // The list receives every event node, the grid only those with a cell; first_dummy_node_at
  // relies on the list for the rest.
  nodes_dummy_only_.push_back(new_id);
  if (const auto cell = cell_of(for_vertex.position)) {
    dummy_cells_[cell_key(cell->first, cell->second)].push_back(new_id);
  }
  return nodes_all_[new_id];
}

void Skeleton::add_arc(const VertexInfo& vertex_1, const VertexInfo& vertex_2, double at_time) {
  const VertexInfo& v1 = vertex_1.split_dummy_vertex ? *vertex_1.split_dummy_vertex : vertex_1;
  const VertexInfo& v2 = vertex_2.split_dummy_vertex ? *vertex_2.split_dummy_vertex : vertex_2;
  // Copies the id rather than holding the reference, because the next call may add a node and move
  // the storage.
  const int node_1 = find_skeleton_node(v1).skn_id;
  const int node_2 = find_or_add_skeleton_node(v2, at_time).skn_id;
  // Both ends merged into one node; storing this arc would make the face walk throw on an arc to
  // itself.
  if (node_1 == node_2) return;
  arcs_by_node_[node_1].push_back(node_2);
  arcs_by_node_[node_2].push_back(node_1);
  arcs_.emplace_back(node_1, node_2);
}

const std::vector<SkeletonFace>& Skeleton::get_faces() {
  compute_faces_if_needed();
  return *faces_;
}

void Skeleton::compute_faces_if_needed() {
  if (faces_) return;
  for (std::size_t i = 0; i < nodes_all_.size(); ++i) {
    if (nodes_all_[i].skn_id != static_cast<int>(i)) {
      throw RuntimeError("Node id mismatch: " + std::to_string(nodes_all_[i].skn_id) + " vs " +
                         std::to_string(i));
    }
  }
  // Every step of a walk uses one arc end; more steps than that means a cycle among event nodes.
  const std::size_t max_steps = 2 * arcs_.size() + 2;
  std::vector<SkeletonFace> faces;
  faces.reserve(original_edges_.size());
  for (std::size_t k = 0; k < original_edges_.size(); ++k) {
    const auto [s, e] = original_edges_[k];
    SkeletonFace face{s};
    const int node1 = s;
    int prev_node = s;
    int cur_node = e;
    std::size_t steps = 0;
    while (cur_node != node1) {
      if (++steps > max_steps) {
        throw RuntimeError("Face walk of original edge " + std::to_string(k) +
                           " did not return to its start node within " + std::to_string(max_steps) +
                           " steps.");
      }
      face.push_back(cur_node);
      const Vector2& cur_p = nodes_all_[cur_node].position;
      // Joined nodes at exactly the same position have no direction, and normalized throws for
      // them.
      const Vector2 cur_dir = (cur_p - nodes_all_[prev_node].position).normalized();
      int next_node = -1;
      double min_cos = std::numeric_limits<double>::infinity();
      for (int next_id : arcs_by_node_[cur_node]) {
        if (next_id == prev_node) continue;
        if (next_id == cur_node) {
          throw RuntimeError("Found arc to self: " + nodes_all_[cur_node].text());
        }
        const Vector2 cand_dir = (nodes_all_[next_id].position - cur_p).normalized();
        const auto cand_ori =
            Orientation::of_vec_with_respect_to(cand_dir, cur_dir, NONCOLLINEARITY_EPSILON_DEGS);
        double cos_angle = cur_dir.dot(cand_dir);
        // Ranks the turns so that the smallest value is the sharpest left turn, which keeps the
        // face on the left of the walk. Left turns and straight on score their cosine, up to 1,
        // and right turns score 1 to 3. Left 135 degrees gives -0.707, left 90 gives 0, straight
        // on 1 and right 90 gives 2, so left 135 wins.
        if (cand_ori.is_right_exclusive()) cos_angle = 2.0 - cos_angle;
        // Strictly less, so on a tie the arc added first is kept.
        if (cos_angle < min_cos) {
          min_cos = cos_angle;
          next_node = next_id;
        }
      }
      if (next_node < 0) {
        throw RuntimeError("Failed to find a proper next node building faces: None");
      }
      // Must come before the time test below: the start node also has time 0 and would be rejected
      // there.
      if (next_node == node1) {
        face.push_back(node1);
        break;
      }
      // A face touches the polygon in just the two ends of its own edge, so reaching any other
      // node at time 0 means the arcs are inconsistent.
      if (nodes_all_[next_node].time <= TIME_EPSILON) {
        throw RuntimeError("Ran to an original node " + nodes_all_[next_node].text() +
                           " not part of the initiating edge.");
      }
      prev_node = cur_node;
      cur_node = next_node;
    }
    faces.push_back(std::move(face));
  }
  // Stored only after every walk has succeeded; after a throw faces_ stays empty and the next call
  // starts again.
  faces_ = std::move(faces);
}

}  // namespace brilled::skeleton
