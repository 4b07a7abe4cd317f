/*
 * Exercises the geometry under a polygon skeleton: whether a bisector points into the polygon,
 * edge distances and regions, even-odd containment, vertex bisectors and circular vertex lists.
 * Apart from the pure vector test, each test creates its own context, builds closed rings from
 * literal points through one helper, then calls compute_from_edges on the vertices whose bisector
 * or reflex flag it needs. Ids are handed out by the context in creation order, so creating an
 * extra vertex or edge earlier in a test shifts the ids and texts expected later. A recording
 * tracer shows which special branch a computation took, and failures are compared as a string of
 * error type and message.
 */
#include "skeleton/polygon_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/errors.hpp"

namespace brilled::skeleton {
namespace {

using V = Vector2;
using Policy = InsidePolygonCheckPolicy;

// A ring of vertices linked in a fresh list, with its original edges when asked.
std::vector<VertexInfo*> ring(SkeletonContext& ctx, const std::vector<V>& points,
                              bool with_edges = true) {
  // Appending keeps the list circular, so the last vertex's next is the first. Edges are therefore
  // made in a second pass, once the links are final; made during appending, an edge would run to
  // whatever vertex was next at that moment. Without edges, the caller assigns prev_orig_edge and
  // next_orig_edge itself before computing.
  LAV& lav = ctx.make_lav();
  for (const V& p : points) lav.append_vertex_at(p);
  std::vector<VertexInfo*> vertices;
  for (VertexInfo& v : lav) vertices.push_back(&v);
  if (with_edges) {
    for (VertexInfo* v : vertices) ctx.make_edge(*v, v->next_vertex());
  }
  return vertices;
}

// Counts the callbacks and notes whether the vertex was already computed when one arrived. The
// flag starts true, so finding it false proves that a callback ran and that it came before the
// result was stored.
struct RecordingTracer : PolygonMathTracerProtocol {
  int opposite = 0, aligned = 0, loops = 0, degenerate = 0;
  bool computed_when_told = true;
  void on_compute_from_edges_are_opposite(VertexInfo& v) override {
    ++opposite;
    computed_when_told = v.is_computed();
  }
  void on_compute_from_edges_are_aligned(VertexInfo& v) override {
    ++aligned;
    computed_when_told = v.is_computed();
  }
  void on_lav_infinite_loop_detected(LAV&) override { ++loops; }
  void on_degenerate_lav_detected(LAV&) override { ++degenerate; }
};

using test::error_text;

// The candidate is judged against the turn from prev to next, with the polygon on the left. For
// the left turn (1, 0) to (0, 1), (-1, 1) lies left of both segments and is inside, while (1, -1)
// is right of both. The boundary counts as inside: (0, 1) is parallel to next and left of prev, so
// it passes.
TEST(BisectorInsideTest, TurnsAndPolicies) {
  struct Case {
    V prev, next, candidate;
    Policy policy;
    bool inside;
  };
  const Case cases[] = {
      {{1, 0}, {0, 1}, {-1, 1}, Policy::RAISE_ERROR, true},
      {{1, 0}, {0, 1}, {1, -1}, Policy::RAISE_ERROR, false},
      {{1, 0}, {0, 1}, {1, 0}, Policy::RAISE_ERROR, false},
      {{1, 0}, {0, 1}, {-1, 0}, Policy::RAISE_ERROR, true},
      {{1, 0}, {0, 1}, {0, 1}, Policy::RAISE_ERROR, true},
      {{1, 0}, {0, -1}, {1, 1}, Policy::RAISE_ERROR, true},
      {{1, 0}, {0, -1}, {-1, -1}, Policy::RAISE_ERROR, false},
      {{1, 0}, {1, 0}, {0, 1}, Policy::RELAXED, true},
      {{1, 0}, {1, 0}, {0, 1}, Policy::STRICT, true},
      {{1, 0}, {1, 0}, {0, -1}, Policy::RELAXED, false},
      {{1, 0}, {-1, 0}, {-1, 0}, Policy::RELAXED, true},
      {{1, 0}, {-1, 0}, {-1, 0}, Policy::STRICT, true},
      {{1, 0}, {-1, 0}, {0, 1}, Policy::STRICT, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_vector_in_segment_polygon(c.prev, c.next, c.candidate, c.policy), c.inside)
        << c.prev.text() << c.next.text() << c.candidate.text();
  }
  // The segments turn left by 0.2 degrees and the candidate points 0.1 degrees to the right of the
  // first one. It is thus strictly outside by a tiny angle, which RELAXED forgives and STRICT does
  // not.
  const double deg = M_PI / 180.0;
  const V slightly_left(std::cos(0.2 * deg), std::sin(0.2 * deg));
  const V slightly_right(std::cos(-0.1 * deg), std::sin(-0.1 * deg));
  EXPECT_TRUE(is_vector_in_segment_polygon({1, 0}, slightly_left, slightly_right, Policy::RELAXED));
  EXPECT_FALSE(is_vector_in_segment_polygon({1, 0}, slightly_left, slightly_right, Policy::STRICT));
  // Leaving out the policy here also pins the default: near-parallel input raises unless the
  // caller chooses a policy that decides.
  EXPECT_EQ(error_text([] {
              is_vector_in_segment_polygon({1, 0}, {1, 0}, {0, 1});
            }),
            "RuntimeError: Parallel segments, can't determine if the bisector is inside the "
            "left-polygon.");
  EXPECT_EQ(error_text([] {
              is_vector_in_segment_polygon({1, 0}, {-1, 0}, {0, 1});
            }),
            "RuntimeError: Antiparallel segments, can't determine if the bisector is inside the "
            "left-polygon.");
  // The value 7 is forced in by a cast to reach the branch for a policy outside the enumeration.
  EXPECT_EQ(error_text([] {
              is_vector_in_segment_polygon({1, 0}, {1, 0}, {0, 1}, static_cast<Policy>(7));
            }),
            "ValueError: Unknown policy 7");
  // With no tolerance, exactly parallel segments make a right turn and no error.
  EXPECT_TRUE(is_vector_in_segment_polygon({1, 0}, {1, 0}, {0, 1}, Policy::RAISE_ERROR, 0.0));
}

TEST(EdgeTest, IdsRegistrationDistancesAndRegion) {
  SkeletonContext ctx;
  auto square = ring(ctx, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  for (VertexInfo* v : square) v->compute_from_edges();
  Edge& bottom = *square[0]->next_orig_edge;
  EXPECT_EQ(bottom.auto_id, 0);
  EXPECT_EQ(square[1]->prev_orig_edge, &bottom);
  EXPECT_EQ(bottom.text(), "Edge(id=0, Vector2(0.000, 0.000), Vector2(4.000, 0.000))");
  // The last argument keeps this edge from being registered at its vertices. It still uses up an
  // id: the square's edges took 0 to 3, so this one gets 4, while the links of both vertices stay
  // on edges 0 and 1.
  const Edge temporary(ctx, *square[0], *square[2], false);
  EXPECT_EQ(temporary.auto_id, 4);
  EXPECT_EQ(square[0]->next_orig_edge, &bottom);
  EXPECT_EQ(square[2]->prev_orig_edge->auto_id, 1);

  // Same position as the start of the bottom edge but a different object, so endpoints are matched
  // by vertex and not by coordinates.
  VertexInfo& twin = ctx.make_vertex({0, 0}, nullptr);
  EXPECT_FALSE(bottom.has_endpoint(twin));
  EXPECT_TRUE(bottom.has_endpoint(*square[1]));
  // Distances are to the infinite line, not the segment: (10, 3) lies well past the end at x = 4
  // and still gives 3. The optional flag keeps the sign, negative on the right of the edge, where
  // (1, -2) lies.
  EXPECT_EQ(bottom.distance_point_to_edge_line({1, 2}), 2.0);
  EXPECT_EQ(bottom.distance_point_to_edge_line({1, -2}, true), -2.0);
  EXPECT_EQ(bottom.distance_point_to_edge_line({10, 3}), 3.0);
  EXPECT_TRUE(square[1]->next_orig_edge->center_p() == V(4, 2));

  struct Case {
    V point;
    bool inclusive;
    double eps;
    bool inside;
  };
  // The region is bounded by the bottom edge and the bisectors at its ends, which lean at 45
  // degrees and meet at (2, 2). So (-1, 1) and (5, 1) fall outside the bisectors, and (2, -1) is
  // behind the edge. Points on the boundary, such as (2, 0), need both the inclusive flag and a
  // nonzero tolerance. (-1, -1) is on the line of the first bisector but behind its origin, so it
  // fails even when inclusive.
  const double tight = TIGHT_COLLINEARITY_EPSILON_DEGS;
  const Case cases[] = {
      {{2, 1}, true, tight, true},        {{2, -1}, true, tight, false},
      {{-1, 1}, true, tight, false},      {{5, 1}, true, tight, false},
      {{0.000005, 0}, true, tight, true}, {{0.000005, 0}, false, tight, false},
      {{2, 2}, true, tight, true},        {{2, 0}, true, tight, true},
      {{2, 0}, false, tight, false},      {{-1, -1}, true, tight, false},
      {{-1, -1}, false, tight, false},    {{2, 2}, true, 0.0, false},
      {{2, 0}, true, 0.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bottom.is_point_in_edge_region(c.point, c.inclusive, c.eps), c.inside)
        << c.point.text() << " inclusive " << c.inclusive << " eps " << c.eps;
  }
  // Both ends must have their bisectors; an edge over one position cannot be made.
  auto fresh = ring(ctx, {{0, 0}, {1, 0}, {0, 1}});
  EXPECT_THROW(fresh[0]->next_orig_edge->is_point_in_edge_region({0.2, 0.2}),
               VertexNotComputedError);
  VertexInfo& a = ctx.make_vertex({3, 3}, nullptr);
  VertexInfo& b = ctx.make_vertex({3, 3}, nullptr);
  EXPECT_THROW(ctx.make_edge(a, b), ZeroDivisionError);
  // The failed construction must not leave a link behind, so registration at the vertices may
  // happen only after the direction has been worked out.
  EXPECT_EQ(a.next_orig_edge, nullptr);
}

TEST(EdgeTest, EvenOddInsideTest) {
  SkeletonContext ctx;
  // Each vertex contributes its outgoing edge, so one pass over the ring yields every edge exactly
  // once.
  auto edges_of = [](const std::vector<VertexInfo*>& vertices) {
    std::vector<Edge*> edges;
    for (VertexInfo* v : vertices) edges.push_back(v->next_orig_edge);
    return edges;
  };
  const auto square = edges_of(ring(ctx, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  const auto reversed = edges_of(ring(ctx, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}));
  // Boundary points follow a half-open rule: the right and top sides belong to the square, the
  // left and bottom sides do not, and of the corners only (1, 1) is in. The same table is run on
  // the clockwise ring, because the result must not depend on edge direction.
  const std::pair<V, bool> cases[] = {
      {{0.5, 0.5}, true}, {{2, 0.5}, false}, {{1, 0.5}, true}, {{0.5, 1}, true}, {{0, 0.5}, false},
      {{0.5, 0}, false},  {{1, 1}, true},    {{0, 0}, false},  {{1, 0}, false},  {{0, 1}, false},
  };
  for (const auto& [p, inside] : cases) {
    EXPECT_EQ(is_point_inside_polygon_edges(square, p), inside) << p.text();
    EXPECT_EQ(is_point_inside_polygon_edges(reversed, p), inside) << p.text();
  }
  // A horizontal or vertical ray from (0, 0) leaves the diamond through a corner shared by two
  // edges. Counting that corner twice would give an even number and wrongly put the centre
  // outside.
  const auto diamond = edges_of(ring(ctx, {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}));
  EXPECT_FALSE(is_point_inside_polygon_edges(diamond, {-2, 0}));
  EXPECT_TRUE(is_point_inside_polygon_edges(diamond, {0, 0}));
  // Outer and hole edges go into one flat list, and parity alone separates them. Going right from
  // (5, 5) crosses x = 6 and x = 10, an even count, so it is outside; from (2, 5) it crosses x =
  // 4, 6 and 10, an odd count.
  auto with_hole = edges_of(ring(ctx, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  for (Edge* e : edges_of(ring(ctx, {{4, 4}, {4, 6}, {6, 6}, {6, 4}}))) with_hole.push_back(e);
  EXPECT_FALSE(is_point_inside_polygon_edges(with_hole, {5, 5}));
  EXPECT_TRUE(is_point_inside_polygon_edges(with_hole, {2, 5}));
  EXPECT_FALSE(is_point_inside_polygon_edges({}, {0, 0}));
}

TEST(VertexInfoTest, BisectorsOfCornersAndRuns) {
  SkeletonContext ctx;
  auto square = ring(ctx, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  for (VertexInfo* v : square) v->compute_from_edges();
  // The bisector is the normalized sum of the reversed incoming and the outgoing direction. At the
  // origin the incoming edge runs along (0, -1), so the sum is (0, 1) + (1, 0) = (1, 1).
  EXPECT_TRUE(square[0]->bisector_direction() == V(1, 1).normalized());
  EXPECT_TRUE(square[1]->bisector_direction() == V(-1, 1).normalized());
  EXPECT_FALSE(square[0]->is_reflex());
  EXPECT_EQ(square[0]->text(),
            "VertexInfo(id=0, position=Vector2(0.000, 0.000), lav=0, processed=False, "
            "reflex=False, [prev=3, next=1]");

  auto l_shape = ring(ctx, {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
  for (VertexInfo* v : l_shape) v->compute_from_edges();
  // At (1, 1) the path turns right, from (-1, 0) to (0, 1). The plain sum is (1, 1), which points
  // into the notch outside the polygon, so the result has to be the flipped direction.
  EXPECT_TRUE(l_shape[3]->is_reflex());
  EXPECT_TRUE(l_shape[3]->bisector_direction() == V(-1, -1).normalized());

  auto tracer = std::make_shared<RecordingTracer>();
  ctx.set_polygon_math_tracer(tracer);
  // The vertex at (2, 0) lies on a straight run, where the reversed incoming and the outgoing
  // direction cancel to zero. The bisector must come from the edge's left normal instead.
  auto run = ring(ctx, {{0, 0}, {2, 0}, {4, 0}, {2, 3}});
  run[1]->compute_from_edges();
  EXPECT_TRUE(run[1]->bisector_direction() == V(0, 1));
  EXPECT_FALSE(run[1]->is_reflex());
  EXPECT_EQ(tracer->aligned, 1);
  EXPECT_FALSE(tracer->computed_when_told);

  // A run that turns by 0.1 degrees keeps its exact bisector, half the turn off the normal.
  const double turn = 0.1 * M_PI / 180.0;
  auto bent = ring(ctx, {{0, 0}, {2, 0}, {2 + 2 * std::cos(turn), 2 * std::sin(turn)}, {2, 3}});
  bent[1]->compute_from_edges();
  EXPECT_EQ(tracer->aligned, 2);
  // The 0.1 degree turn still counts as aligned, yet the result is about 0.00087 off (0, 1) in x.
  // The tolerance of 1e-12 therefore tells the exact bisector from a plain edge normal.
  const V expected(-std::sin(turn / 2), std::cos(turn / 2));
  EXPECT_NEAR(bent[1]->bisector_direction().x, expected.x, 1e-12);
  EXPECT_NEAR(bent[1]->bisector_direction().y, expected.y, 1e-12);
}

TEST(VertexInfoTest, ReflexVerticesMoveIntoTheWavefrontWhetherOriginalOrNot) {
  // Edges along (1, 0) before and (0, -1) after: a right turn. The sum of the reversed incoming
  // and the outgoing direction points out of the wavefront for both kinds of vertex.
  SkeletonContext ctx;
  auto other = ring(ctx, {{10, 10}, {11, 10}, {11, 9}, {9, 8}});
  // This vertex is in no list and borrows edges that end elsewhere, so for an ordinary turn the
  // bisector has to follow from the edge directions alone, without neighbours.
  VertexInfo& born = ctx.make_vertex({5, 5}, nullptr);
  born.prev_orig_edge = other[0]->next_orig_edge;  // (1, 0)
  born.next_orig_edge = other[1]->next_orig_edge;  // (0, -1)
  born.compute_from_edges();
  EXPECT_TRUE(born.is_reflex());
  EXPECT_TRUE(born.bisector_direction() == V(1, 1).normalized());
  other[1]->compute_from_edges();
  EXPECT_TRUE(other[1]->is_reflex());
  EXPECT_TRUE(other[1]->bisector_direction() == V(1, 1).normalized());
}

TEST(VertexInfoTest, OppositeEdgesTakeTheSideOfTheLiveRing) {
  SkeletonContext ctx;
  auto tracer = std::make_shared<RecordingTracer>();
  ctx.set_polygon_math_tracer(tracer);
  auto far = ring(ctx, {{0, 10}, {1, 10}, {1, 11}, {0, 11}});  // edges (1,0), (0,1), (-1,0)
  Edge* along = far[0]->next_orig_edge;
  Edge* back = far[2]->next_orig_edge;
  // The two edges run in opposite directions and leave two candidates, (1, 0) and (-1, 0). The
  // ring is built without edges so that its neighbours, which are not the ends of those edges,
  // supply the only hint about which side is inside.
  auto make = [&](V prev, V next) {
    auto vs = ring(ctx, {prev, {3, 0.5}, next}, false);
    vs[1]->prev_orig_edge = along;
    vs[1]->next_orig_edge = back;
    vs[1]->compute_from_edges();
    return vs[1];
  };
  // With neighbours (2, 0) and (2, 1) the ring runs counter-clockwise and its interior lies to the
  // left of x = 3. Swapping them reverses the ring, so the interior is on the other side and the
  // vertex becomes reflex.
  VertexInfo* a = make({2, 0}, {2, 1});
  EXPECT_TRUE(a->bisector_direction() == V(-1, 0));
  EXPECT_FALSE(a->is_reflex());
  VertexInfo* b = make({2, 1}, {2, 0});
  EXPECT_TRUE(b->bisector_direction() == V(1, 0));
  EXPECT_TRUE(b->is_reflex());
  EXPECT_EQ(tracer->opposite, 2);

  // Both candidate directions inside the live ring: the neighbours cannot choose. A vertex born
  // at an event sits where its edges met face to face and runs along the leaving one.
  auto both = ring(ctx, {{0, 1}, {0, 0}, {-0.1, 1}}, false);
  both[1]->prev_orig_edge = along;
  both[1]->next_orig_edge = back;
  both[1]->compute_from_edges();
  EXPECT_TRUE(both[1]->bisector_direction() == V(-1, 0));
  EXPECT_FALSE(both[1]->is_reflex());
  // So do neighbours on one line through it.
  auto in_line = ring(ctx, {{2, 0.5}, {3, 0.5}, {4, 0.5}}, false);
  in_line[1]->prev_orig_edge = along;
  in_line[1]->next_orig_edge = back;
  in_line[1]->compute_from_edges();
  EXPECT_TRUE(in_line[1]->bisector_direction() == V(-1, 0));
  // A spike of the input itself, with its neighbours on its line, cannot be done.
  auto spike = ring(ctx, {{0, 0}, {2, 0}, {1, 0}, {1, 1}});
  EXPECT_EQ(error_text([&] { spike[1]->compute_from_edges(); }),
            "RuntimeError: Antiparallel segments, can't determine if the bisector is inside the "
            "left-polygon.");
  EXPECT_FALSE(spike[1]->is_computed());

  // Every vertex at one position: the tracer hears of it and the error passes on.
  auto degenerate = ring(ctx, {{5, 5}, {5.000001, 5}, {5, 5.000001}}, false);
  degenerate[0]->prev_orig_edge = along;
  degenerate[0]->next_orig_edge = back;
  EXPECT_EQ(error_text([&] { degenerate[0]->compute_from_edges(); }),
            "DegenerateLAVError: All vertices are overlapping, can't get a safe prev vertex.");
  EXPECT_EQ(tracer->degenerate, 1);
  EXPECT_THROW(degenerate[0]->is_reflex(), VertexNotComputedError);
  EXPECT_EQ(error_text([&] { degenerate[0]->get_next_vertex_safe(); }),
            "DegenerateLAVError: All vertices are overlapping, can't get a safe next vertex.");
  // On this collapsed ring, with the vertex still uncomputed, the check answers false, whereas
  // is_reflex on the same vertex throws.
  EXPECT_FALSE(degenerate[0]->is_self_bisector_inside_lav());
}

TEST(VertexInfoTest, AccessorAndStateErrors) {
  SkeletonContext ctx;
  VertexInfo& lone = ctx.make_vertex({1, 2}, nullptr);
  EXPECT_EQ(lone.auto_id, 0);
  EXPECT_EQ(ctx.make_vertex({1, 2}, nullptr).auto_id, 1);
  EXPECT_EQ(lone.text(),
            "VertexInfo(id=0, position=Vector2(1.000, 2.000), lav=None, processed=False, "
            "reflex=N/A, [prev=None, next=None]");
  EXPECT_EQ(error_text([&] { lone.next_vertex(); }), "RuntimeError: next_vertex not set.");
  EXPECT_EQ(error_text([&] { lone.prev_vertex(); }), "RuntimeError: prev_vertex not set.");
  EXPECT_EQ(error_text([&] { lone.pending_split_events(); }),
            "RuntimeError: Pending split events not computed.");
  // An empty list counts as computed. The second call is refused even though nothing was stored,
  // and the refused value leaves the list empty.
  lone.set_pending_split_events({});
  EXPECT_EQ(error_text([&] {
              lone.set_pending_split_events({{1.0, nullptr}});
            }),
            "RuntimeError: Pending split events were already computed.");
  EXPECT_TRUE(lone.pending_split_events().empty());
  EXPECT_EQ(error_text([&] { lone.compute_from_edges(); }),
            "RuntimeError: Edges have not been set in the vertex.");
  // This error carries no message, so the text ends right after the colon and space.
  EXPECT_EQ(error_text([&] { lone.force_reflex(true); }), "VertexNotComputedError: ");
  EXPECT_THROW(lone.bisector_ray(), VertexNotComputedError);

  auto l_shape = ring(ctx, {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
  l_shape[3]->compute_from_edges();
  EXPECT_EQ(error_text([&] { l_shape[3]->compute_from_edges(); }),
            "RuntimeError: Vertex was already computed.");
  const V bisector = l_shape[3]->bisector_direction();
  // Overriding the flag must not turn the bisector, which keeps the direction found when the
  // vertex was still reflex.
  l_shape[3]->force_reflex(false);
  EXPECT_FALSE(l_shape[3]->is_reflex());
  EXPECT_TRUE(l_shape[3]->bisector_direction() == bisector);

  // Neighbour search skips neighbours at the vertex's own position.
  auto close = ring(ctx, {{0, 0}, {0.000001, 0}, {3, 0}, {0, 3}}, false);
  EXPECT_EQ(&close[0]->get_next_vertex_safe(), close[2]);
  EXPECT_EQ(&close[1]->get_prev_vertex_safe(), close[3]);
  // Being its own predecessor, this vertex has no other vertex to step to. That is reported as an
  // infinite loop, not as a degenerate list.
  VertexInfo& selfish = ctx.make_vertex({0, 0}, nullptr);
  selfish.set_prev_vertex(selfish);
  EXPECT_EQ(error_text([&] { selfish.get_prev_vertex_safe(); }),
            "RuntimeError: Infinite loop detected in `get_prev_vertex_safe`.");
}

TEST(LavTest, AppendIterateAndLoopDetection) {
  SkeletonContext ctx;
  LAV& empty = ctx.make_lav();
  EXPECT_EQ(empty.begin(), empty.end());
  LAV& lav = ctx.make_lav();
  // Both lists are still empty here, so equality does not compare contents.
  EXPECT_FALSE(empty == lav);
  lav.append_vertex_at({0, 0});
  // A single vertex is linked to itself in both directions, which keeps the list circular from the
  // first append.
  EXPECT_EQ(&lav.head->next_vertex(), lav.head);
  EXPECT_EQ(&lav.head->prev_vertex(), lav.head);
  lav.append_vertex_at({1, 0});
  lav.append_vertex_at({1, 1});
  std::vector<int> ids;
  for (VertexInfo& v : lav) ids.push_back(v.auto_id);
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(&lav.head->prev_vertex().next_vertex(), lav.head);
  EXPECT_EQ(lav.head->lav_ptr, &lav);

  auto tracer = std::make_shared<RecordingTracer>();
  ctx.set_polygon_math_tracer(tracer);
  LAV& broken = ctx.make_lav();
  broken.append_vertex_at({0, 0});
  broken.append_vertex_at({1, 0});
  broken.append_vertex_at({1, 1});
  // Linking the second vertex to itself means iteration can no longer return to the head. The walk
  // covers the head and the second vertex, then meets the second again, hence the count of 2 in
  // the error.
  VertexInfo& second = broken.head->next_vertex();
  second.set_next_vertex(second);
  EXPECT_EQ(error_text([&] {
              for (VertexInfo& v : broken) (void)v;
            }),
            "RuntimeError: Infinite loop in LAV. Visited 2 vertices.");
  EXPECT_EQ(tracer->loops, 1);

  // The end test reads the head at each step.
  LAV& moving = ctx.make_lav();
  for (int k = 0; k < 4; ++k) moving.append_vertex_at({double(k), double(k * k)});
  int delivered = 0;
  for (VertexInfo& v : moving) {
    ++delivered;
    // The body moves the head to the vertex that iteration is about to reach. The step then lands
    // on the new head and the loop ends after one of the four vertices, so code that moves the
    // head while iterating can skip the rest.
    moving.head = &v.next_vertex();
  }
  EXPECT_EQ(delivered, 1);

  // Appending finds the tail through the head's previous link. A head handed in without that link
  // set makes the append fail instead of starting a new ring.
  LAV& no_prev = ctx.make_lav(&ctx.make_vertex({0, 0}, nullptr));
  EXPECT_EQ(error_text([&] {
              no_prev.append_vertex_at({1, 1});
            }),
            "RuntimeError: prev_vertex not set.");
}

}  // namespace
}  // namespace brilled::skeleton
