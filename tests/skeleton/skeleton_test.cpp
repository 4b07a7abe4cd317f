/*
 * Checks the skeleton graph: how it is built from polygon edges, how add_arc finds or creates
 * nodes, and how get_faces walks the arcs into closed loops. A test builds a Polygon, hands its
 * edges to a Skeleton, then adds arcs towards vertices made by event_vertex. Node numbers follow
 * creation order, corners first and event nodes after them, so the expected indices depend on the
 * order of the add_arc calls. Error texts are compared literally, in full or by their opening
 * words.
 */
#include "skeleton/skeleton.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/errors.hpp"

namespace brilled::skeleton {
namespace {

using V = Vector2;

// The two vectors hold bare pointers to objects obtained from ctx, so a Polygon has to outlive
// every use of them.
struct Polygon {
  SkeletonContext ctx;
  std::vector<VertexInfo*> vertices;
  std::vector<Edge*> edges;
  explicit Polygon(const std::vector<V>& points) {
    LAV& lav = ctx.make_lav();
    for (const V& p : points) lav.append_vertex_at(p);
    for (VertexInfo& v : lav) vertices.push_back(&v);
    // Edges need a pass of their own, because next_vertex() of the last corner has to lead back to
    // the first: four points give 0-1, 1-2, 2-3 and 3-0.
    for (VertexInfo* v : vertices) edges.push_back(&ctx.make_edge(*v, v->next_vertex()));
  }
  // The new vertex joins neither vector, so a graph learns of it only when add_arc receives it.
  VertexInfo& event_vertex(V p) { return ctx.make_vertex(p, nullptr); }
};

using test::error_text;

TEST(SkeletonGraphTest, ConstructionMakesTimeZeroNodesInEdgeOrder) {
  EXPECT_TRUE(Skeleton().nodes().empty());
  EXPECT_TRUE(Skeleton().get_faces().empty());
  Polygon square({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  Skeleton graph(square.edges);
  ASSERT_EQ(graph.nodes().size(), 4u);
  EXPECT_EQ(graph.nodes()[2].text(), "SKN(2, 2.000, 2.000, 0.00000)");
  EXPECT_EQ(graph.original_edges(),
            (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {3, 0}}));
  // The first two corners are 0.000001 apart, closer than the position tolerance, yet construction
  // keeps a node for each corner instead of merging them.
  Polygon twins({{0, 0}, {0, 0.000001}, {1, 0}});
  EXPECT_EQ(Skeleton(twins.edges).nodes().size(), 3u);
  // An edge that ends at a vertex that starts no edge.
  std::vector<Edge*> open(square.edges.begin(), square.edges.end() - 1);
  // rfind with position 0 returns 0 only if the text starts with the prefix, so the rest of the
  // vertex description is left unpinned.
  EXPECT_EQ(error_text([&] {
              Skeleton{open};
            }).rfind("RuntimeError: Expected vertex not found in skeleton: VertexInfo(id=3", 0),
            0u);
}

TEST(SkeletonGraphTest, AddArcFindsOrMakesNodes) {
  Polygon square({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  Skeleton graph(square.edges);
  VertexInfo& centre = square.event_vertex({1, 1});
  graph.add_arc(*square.vertices[0], centre, 1.0);
  EXPECT_EQ(graph.nodes().back().text(), "SKN(4, 1.000, 1.000, 1.00000)");
  // Another vertex at the same point and time shares the node; one node twice adds no arc.
  VertexInfo& same = square.event_vertex({1.000009, 0.999991});
  graph.add_arc(*square.vertices[1], same, 1.000005);
  graph.add_arc(centre, same, 1.0);
  EXPECT_EQ(graph.nodes().size(), 5u);
  // The arcs are 0-4 and 1-4; the third call had node 4 at both ends.
  EXPECT_EQ(graph.arcs().size(), 2u);
  // A difference of exactly the tolerance in x makes a new node.
  VertexInfo& apart = square.event_vertex({1.0 + DISTANCE_EPSILON, 1.0});
  graph.add_arc(*square.vertices[2], apart, 1.0);
  EXPECT_EQ(graph.nodes().size(), 6u);
  // A repeated arc is stored again in both directions.
  graph.add_arc(*square.vertices[0], centre, 1.0);
  EXPECT_EQ(graph.arcs().size(), 4u);
  // Neighbours come in insertion order, and the repeat lists 0 twice. Corner 2 is absent because
  // its arc went to node 5.
  EXPECT_EQ(graph.arcs_of(4), (std::vector<int>{0, 1, 0}));
  // A vertex with a node keeps it whatever the time; a split vertex goes to its dummy's node.
  graph.add_arc(*square.vertices[3], centre, 7.0);
  VertexInfo& split = square.ctx.make_vertex({5, 5}, nullptr, &centre);
  graph.add_arc(split, *square.vertices[3], 2.0);
  EXPECT_EQ(graph.nodes().size(), 6u);
  // The node of the first argument comes first in the pair. Neither the split vertex's own
  // position (5, 5) nor the time 2.0 made a node.
  EXPECT_EQ(graph.arcs().back(), std::make_pair(4, 3));

  const std::string zero =
      "ValueError: Zero time should have called `_find_skeleton_node()` instead.";
  // A time of exactly 0.00001 still counts as zero. Both vertices already have nodes here, so the
  // time is checked even when no node has to be made.
  EXPECT_EQ(error_text([&] { graph.add_arc(*square.vertices[0], centre, 0.00001); }), zero);
  EXPECT_EQ(error_text([&] { graph.add_arc(*square.vertices[0], centre, -0.000005); }), zero);
  VertexInfo& stranger = square.event_vertex({9, 9});
  EXPECT_EQ(error_text([&] {
              graph.add_arc(stranger, centre, 1.0);
            }).rfind("RuntimeError: Expected vertex not found in skeleton: VertexInfo(id=", 0),
            0u);
  VertexInfo& late = square.event_vertex({1, 1});
  EXPECT_EQ(error_text([&] { graph.add_arc(*square.vertices[0], late, 1.5); }),
            "RuntimeError: Nodes at the same position but different time: " + late.text() +
                " vs SKN(4, 1.000, 1.000, 1.00000)\n"
                "  new time:1.5 vs old time:1.0 (diff=0.5)\n"
                "  new position     : 1.0, \t1.0\n"
                "  vs node position : 1.0, \t1.0\n"
                "  diff             : 0.0, \t0.0");
  // Six calls stored an arc; the ones that threw left the list as it was.
  EXPECT_EQ(graph.arcs().size(), 6u);
}

TEST(SkeletonGraphTest, FacesTakeTheLargestLeftTurn) {
  Polygon square({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  Skeleton graph(square.edges);
  VertexInfo& centre = square.event_vertex({1, 1});
  for (VertexInfo* v : square.vertices) graph.add_arc(*v, centre, 1.0);
  graph.add_arc(*square.vertices[0], centre, 1.0);  // a repeated arc changes nothing
  // On edge 0-1 the walk goes from 1 to 4, heading (-1, 1). There, corner 0 is a 90 degree left
  // turn, corner 3 lies straight on and corner 2 is to the right, so it closes at 0.
  const std::vector<SkeletonFace> expected{{0, 1, 4, 0}, {1, 2, 4, 1}, {2, 3, 4, 2}, {3, 0, 4, 3}};
  EXPECT_EQ(graph.get_faces(), expected);
  // Arcs have to be in place before the first get_faces call, since later ones no longer reach the
  // result.
  graph.add_arc(*square.vertices[0], square.event_vertex({1.5, 0.2}), 0.2);
  EXPECT_EQ(graph.get_faces(), expected);  // computed once

  Polygon rect({{0, 0}, {4, 0}, {4, 2}, {0, 2}});
  Skeleton ridge(rect.edges);
  VertexInfo& left = rect.event_vertex({1, 1});
  VertexInfo& right = rect.event_vertex({3, 1});
  ridge.add_arc(*rect.vertices[0], left, 1.0);
  ridge.add_arc(*rect.vertices[3], left, 1.0);
  ridge.add_arc(*rect.vertices[1], right, 1.0);
  ridge.add_arc(*rect.vertices[2], right, 1.0);
  ridge.add_arc(left, right, 1.0);
  EXPECT_EQ(ridge.get_faces(), (std::vector<SkeletonFace>{
                                   {0, 1, 5, 4, 0}, {1, 2, 5, 1}, {2, 3, 4, 5, 2}, {3, 0, 4, 3}}));

  Polygon dangling_square({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  Skeleton dangling(dangling_square.edges);
  // The walk 0, 1, 4 ends at a node whose only arc leads back to where it came from.
  dangling.add_arc(*dangling_square.vertices[1], dangling_square.event_vertex({1, 1}), 1.0);
  EXPECT_EQ(error_text([&] { dangling.get_faces(); }),
            "RuntimeError: Failed to find a proper next node building faces: None");

  Polygon shortcut_square({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  Skeleton shortcut(shortcut_square.edges);
  VertexInfo& mid = shortcut_square.event_vertex({1, 1});
  shortcut.add_arc(*shortcut_square.vertices[1], mid, 1.0);
  shortcut.add_arc(mid, *shortcut_square.vertices[3], 1.0);
  // Starting with edge 0-1, the walk runs 1, 4, 3 and meets a corner that is not an end of that
  // edge.
  EXPECT_EQ(error_text([&] { shortcut.get_faces(); }),
            "RuntimeError: Ran to an original node SKN(3, 0.000, 2.000, 0.00000) not part of the "
            "initiating edge.");
}

}  // namespace
}  // namespace brilled::skeleton
