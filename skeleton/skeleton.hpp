#pragma once
// The output graph of one straight-skeleton computation: nodes with their offset time, arcs
// between them, and one face per original polygon edge.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "skeleton/polygon_math.hpp"
#include "skeleton/vector_math.hpp"

namespace brilled::skeleton {

// A node: a polygon vertex at time 0, or an event point at the event's offset time.
struct SkeletonNode {
  int skn_id = 0;  // index in the node list
  Vector2 position;
  double time = 0.0;  // offset distance from the polygon (model units)

  std::string text() const;  // "SKN(4, 1.250, -0.500, 0.70711)"
};

// The two node ids of one arc, in the order given to add_arc.
using SkeletonArc = std::pair<int, int>;

// Node ids around one face, counter-clockwise, starting with the original edge, the first id
// repeated at the end.
using SkeletonFace = std::vector<int>;

class Skeleton {
 public:
  // One node per start vertex of `original_edges` at time 0, in edge order; RuntimeError when an
  // edge ends at a vertex that starts no edge. The graph keeps no reference to the edges.
  explicit Skeleton(const std::vector<Edge*>& original_edges = {});

  // Adds the arc between the nodes of two vertices (each replaced by its split dummy vertex when
  // it has one); vertex_1 must have a node, vertex_2 finds or gets one at `at_time`. ValueError
  // for |at_time| <= TIME_EPSILON; RuntimeError for a missing node or a node at the same position
  // with another time. An arc whose two ends are one node is dropped.
  void add_arc(const VertexInfo& vertex_1, const VertexInfo& vertex_2, double at_time);

  const std::vector<SkeletonNode>& nodes() const { return nodes_all_; }
  // The arcs in the order they were added.
  const std::vector<SkeletonArc>& arcs() const { return arcs_; }
  const std::vector<SkeletonArc>& arc_iterator() const { return arcs_; }
  const std::vector<std::pair<int, int>>& original_edges() const { return original_edges_; }
  // Node ids joined to `node_id`, in the order the arcs were added (both directions stored).
  const std::vector<int>& arcs_of(int node_id) const;

  // The faces, one per original edge in edge order, computed on the first call and kept.
  const std::vector<SkeletonFace>& get_faces();

 private:
  const SkeletonNode& add_skeleton_node(const VertexInfo& for_vertex, double at_time);
  const SkeletonNode& find_skeleton_node(const VertexInfo& for_vertex) const;
  const SkeletonNode& find_or_add_skeleton_node(const VertexInfo& for_vertex, double at_time);
  std::optional<int> first_dummy_node_at(const Vector2& position) const;
  [[noreturn]] void throw_vertex_not_found(const VertexInfo& vertex) const;
  void compute_faces_if_needed();

  std::vector<SkeletonNode> nodes_all_;
  std::vector<int> nodes_dummy_only_;
  std::vector<int> vertex_id_to_node_id_;  // -1 where a vertex has no node
  std::vector<std::vector<int>> arcs_by_node_;
  std::vector<SkeletonArc> arcs_;
  std::optional<std::vector<SkeletonFace>> faces_;
  std::vector<std::pair<int, int>> original_edges_;
  // Dummy node ids by grid cell of side DISTANCE_EPSILON, in creation order: a node equal to a
  // position lies in the position's cell or one of its eight neighbours.
  std::unordered_map<std::uint64_t, std::vector<int>> dummy_cells_;
};

}  // namespace brilled::skeleton
