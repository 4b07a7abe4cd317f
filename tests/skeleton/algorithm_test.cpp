#include "skeleton/algorithm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "skeleton_cases.hpp"
#include "skeleton_checks.hpp"
#include "support/errors.hpp"

namespace brilled::skeleton {
namespace {

using V = Vector2;
using testing::difference_from_cgal;
using testing::face_faults;

using test::error_text;

PolygonRings rings_of(const PointList& exterior, const std::vector<PointList>& holes) {
  auto ring = [](const PointList& points) {
    Ring r;
    for (const auto& [x, y] : points) r.push_back({x, y});
    return r;
  };
  PolygonRings polygon{ring(exterior), {}};
  for (const PointList& hole : holes) polygon.holes.push_back(ring(hole));
  return polygon;
}

TEST(EventQueueTest, OrdersByPriorityThenCreation) {
  EventQueue queue;
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(error_text([&] { queue.peek(); }),
            "IndexError: Attempted to peek from empty priority queue.");
  EXPECT_THROW(queue.get(), IndexError);
  SkeletonContext ctx;
  VertexInfo& v = ctx.make_vertex({0, 0}, nullptr);
  VertexInfo& w = ctx.make_vertex({1, 0}, nullptr);
  Edge& e = ctx.make_edge(v, w);
  EdgeEventInfo first(0, {0, 0}, 2.0, v, w);
  SplitEventInfo second(1, {0, 0}, 1.0, v, e);
  EdgeEventInfo third(2, {0, 0}, 1.0, v, w);
  StraightSkeletonAlgorithm algorithm;
  queue.put(algorithm.round(1.0000004), &third);
  queue.put(algorithm.round(1.0000001), &second);
  queue.put(0.5, &first);
  EXPECT_EQ(queue.size(), 3u);
  std::vector<int> order;
  for (const auto& [priority, item] : queue.sorted()) order.push_back(item->auto_id);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.peek().second, &first);
  EXPECT_EQ(queue.get().second, &first);
  EXPECT_EQ(queue.get().second, &second);  // equal rounded times: creation order
  EXPECT_EQ(queue.get().second, &third);
  EXPECT_TRUE(first.is_edge_event() && !first.is_split_event() && second.is_split_event());
  EXPECT_EQ(first.text().rfind("EdgeEventInfo(0, d=2.0, pos=Vector2(0.000, 0.000), v_a=", 0), 0u);
  EXPECT_EQ(algorithm.round(0.1234567), 0.123457);
  EXPECT_EQ(StraightSkeletonAlgorithm(std::nullopt).round(0.1234567), 0.1234567);
  EXPECT_FALSE(algorithm.round(std::optional<double>()));
}

// The rounding of event times is the decimal text of the exact value read back, for every
// number of decimals, near half-way cases, on both sides of zero and for large values.
TEST(EventQueueTest, RoundingEqualsTheDecimalTextRoundTrip) {
  auto by_text = [](double value, int decimals) {
    char buffer[512];
    const auto written =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    double result = value;
    std::from_chars(buffer, written.ptr, result);
    return result;
  };
  std::mt19937_64 rng(0x70a0d);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int decimals : {0, 3, 6, 9, 15}) {
    const StraightSkeletonAlgorithm algorithm(decimals);
    std::vector<double> values{0.0, -0.0, 2.5, -2.5, 1e-7, -4e-7, 0.0000005, 1234567.0000005};
    for (int k = 0; k < 20000; ++k) {
      const double magnitude = std::pow(10.0, 6.0 * unit(rng));
      values.push_back(unit(rng) * magnitude);
      // Just beside a half-way decimal of this many places.
      const double half = (std::round(unit(rng) * 1e6) + 0.5) / std::pow(10.0, decimals);
      values.push_back(std::nextafter(half, 1e300));
      values.push_back(std::nextafter(half, -1e300));
    }
    for (double value : values) {
      const double expected = by_text(value, decimals);
      const double got = algorithm.round(value);
      ASSERT_TRUE(got == expected && std::signbit(got) == std::signbit(expected))
          << value << " to " << decimals << " decimals: " << got << " not " << expected;
    }
  }
}

struct ShapeCase {
  const char* name;
  PointList exterior;
  std::vector<PointList> holes;
  std::vector<std::array<double, 3>> nodes;  // event nodes: x, y, time
  std::size_t arcs;
};

class ExactSkeletonTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ExactSkeletonTest, NodesArcsAndFaces) {
  const ShapeCase& c = GetParam();
  Skeleton skeleton = compute_skeleton(c.exterior, c.holes);
  std::vector<std::array<double, 3>> nodes;
  for (const SkeletonNode& n : skeleton.nodes()) {
    if (n.time > 0) nodes.push_back({n.position.x, n.position.y, n.time});
  }
  ASSERT_EQ(nodes.size(), c.nodes.size()) << c.name;
  for (const auto& expected : c.nodes) {
    const bool found = std::any_of(nodes.begin(), nodes.end(), [&](const auto& n) {
      return std::abs(n[0] - expected[0]) < 1e-9 && std::abs(n[1] - expected[1]) < 1e-9 &&
             std::abs(n[2] - expected[2]) < 1e-9;
    });
    EXPECT_TRUE(found) << c.name << ": no node at (" << expected[0] << ", " << expected[1]
                       << ") time " << expected[2];
  }
  EXPECT_EQ(skeleton.arcs().size(), c.arcs) << c.name;
  const PolygonRings polygon = rings_of(c.exterior, c.holes);
  EXPECT_EQ(face_faults(polygon, skeleton, 1e-9), "") << c.name;
  // Simultaneous events here: CGAL keeps coincident nodes, which the comparison merges.
  EXPECT_EQ(difference_from_cgal(polygon, skeleton), "") << c.name;
}

const double R2 = std::sqrt(2.0);

INSTANTIATE_TEST_SUITE_P(
    Shapes, ExactSkeletonTest,
    ::testing::Values(
        ShapeCase{"square", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {}, {{2, 2, 2}}, 4},
        ShapeCase{"rectangle", {{0, 0}, {4, 0}, {4, 2}, {0, 2}}, {}, {{1, 1, 1}, {3, 1, 1}}, 5},
        // Incentre of the 3-4-5 triangle at the inradius (3 + 4 - 5) / 2 = 1.
        ShapeCase{"triangle", {{0, 0}, {4, 0}, {0, 3}}, {}, {{1, 1, 1}}, 3},
        ShapeCase{"L",
                  {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}},
                  {},
                  {{0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, {0.5, 1.5, 0.5}},
                  8},
        ShapeCase{"T",
                  {{1, 0}, {2, 0}, {2, 2}, {3, 2}, {3, 3}, {0, 3}, {0, 2}, {1, 2}},
                  {},
                  {{1.5, 0.5, 0.5}, {1.5, 2.5, 0.5}, {0.5, 2.5, 0.5}, {2.5, 2.5, 0.5}},
                  11},
        ShapeCase{"U",
                  {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}},
                  {},
                  {{0.5, 0.5, 0.5}, {2.5, 0.5, 0.5}, {0.5, 2.5, 0.5}, {2.5, 2.5, 0.5}},
                  11},
        ShapeCase{
            "square with off-centre hole",
            {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
            {{{2, 2}, {2, 5}, {5, 5}, {5, 2}}},
            {{1, 1, 1}, {1, 6, 1}, {6, 1, 1}, {7.5, 7.5, 2.5}, {2.5, 7.5, 2.5}, {7.5, 2.5, 2.5}},
            14},
        // A wider rectangle and a hole that leaves walls of different widths.
        ShapeCase{
            "wide rectangle", {{0, 0}, {6, 0}, {6, 2}, {0, 2}}, {}, {{1, 1, 1}, {5, 1, 1}}, 5},
        // Cells of one width with corners kept on straight sides: strips close at one time and
        // the vertex sweeping each closed strip passes the corners on its sides.
        ShapeCase{"cell strips with corners on their sides",
                  {{0, 0},
                   {1, 0},
                   {1, 1},
                   {2, 1},
                   {2, 0},
                   {3, 0},
                   {4, 0},
                   {4, 1},
                   {4, 2},
                   {3, 2},
                   {2, 2},
                   {2, 3},
                   {2, 4},
                   {1, 4},
                   {1, 3},
                   {0, 3},
                   {0, 2},
                   {0, 1}},
                  {},
                  {{0.5, 0.5, 0.5},
                   {0.5, 1, 0.5},
                   {0.5, 1.5, 0.5},
                   {2.5, 1.5, 0.5},
                   {1.5, 1.5, 0.5},
                   {1.5, 3.5, 0.5},
                   {1.5, 2.5, 0.5},
                   {1.5, 3, 0.5},
                   {3, 1, 1},
                   {1, 2, 1}},
                  27},
        // Strips of one cell closing round a block of two by two: a vertex sweeping a closed
        // strip stops where either of its two edges ends, the block shrinks on to its centre.
        ShapeCase{"cell strips round a block",
                  {{0, 3}, {2, 3}, {2, 1}, {3, 1}, {3, 2}, {5, 2}, {5, 1}, {4, 1}, {4, 0}, {6, 0},
                   {6, 4}, {5, 4}, {5, 3}, {3, 3}, {3, 4}, {4, 4}, {4, 5}, {6, 5}, {6, 6}, {3, 6},
                   {3, 5}, {2, 5}, {2, 6}, {0, 6}, {0, 5}, {1, 5}, {1, 4}, {0, 4}},
                  {},
                  {{0.5, 3.5, 0.5},
                   {2.5, 3.5, 0.5},
                   {2.5, 1.5, 0.5},
                   {2.5, 2.5, 0.5},
                   {5.5, 2.5, 0.5},
                   {5.5, 0.5, 0.5},
                   {4.5, 0.5, 0.5},
                   {5.5, 3.5, 0.5},
                   {2.5, 4.5, 0.5},
                   {3.5, 5.5, 0.5},
                   {5.5, 5.5, 0.5},
                   {3.5, 4.5, 0.5},
                   {1.5, 4.5, 0.5},
                   {0.5, 5.5, 0.5},
                   {1.5, 5.5, 0.5},
                   {1.5, 3.5, 0.5},
                   {2, 4, 1}},
                  44},
        // A reflex corner reaching the line of a closed strip beyond the strip's end: the strip
        // ends where its sweeping vertex is, so the corner splits nothing there.
        ShapeCase{"corner beyond a closed strip",
                  {{0, 5}, {2, 5}, {2, 4}, {1, 4}, {1, 3}, {6, 3}, {6, 2}, {3, 2},
                   {3, 1}, {6, 1}, {6, 0}, {8, 0}, {8, 1}, {7, 1}, {7, 2}, {8, 2},
                   {8, 5}, {7, 5}, {7, 6}, {5, 6}, {5, 7}, {6, 7}, {6, 8}, {0, 8}},
                  {},
                  {{2.5, 3.5, 0.5},
                   {1.5, 3.5, 0.5},
                   {6.5, 1.5, 0.5},
                   {3.5, 1.5, 0.5},
                   {7.5, 0.5, 0.5},
                   {6.5, 0.5, 0.5},
                   {6.5, 2.5, 0.5},
                   {4.5, 7.5, 0.5},
                   {5.5, 7.5, 0.5},
                   {7, 4, 1},
                   {6, 4, 1},
                   {7, 3, 1},
                   {1.5, 6.5, 1.5},
                   {3.5, 6.5, 1.5},
                   {3.5, 4.5, 1.5},
                   {5.5, 4.5, 1.5}},
                  39},
        // Holes whose corners split a strip that closes later: the vertex born between the
        // strip's two sides runs along the side where both closed pieces lie.
        ShapeCase{
            "strip split by hole corners",
            {{0, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 0}, {4, 0}, {4, 2}, {5, 2}, {5, 0}, {6, 0},
             {6, 2}, {8, 2}, {8, 3}, {6, 3}, {6, 4}, {7, 4}, {7, 5}, {8, 5}, {8, 8}, {0, 8},
             {0, 7}, {2, 7}, {2, 6}, {0, 6}, {0, 2}, {1, 2}, {1, 1}, {0, 1}},
            {{{3, 3}, {3, 4}, {4, 4}, {4, 3}}, {{4, 6}, {4, 7}, {7, 7}, {7, 6}}},
            {{0.5, 0.5, 0.5}, {1.5, 1.5, 0.5}, {3.5, 1.5, 0.5}, {3.5, 0.5, 0.5}, {3.5, 2.5, 0.5},
             {5.5, 2.5, 0.5}, {5.5, 0.5, 0.5}, {7.5, 2.5, 0.5}, {6.5, 5.5, 0.5}, {0.5, 7.5, 0.5},
             {2.5, 7.5, 0.5}, {1.5, 0.5, 0.5}, {4.5, 2.5, 0.5}, {3.5, 7.5, 0.5}, {7.5, 7.5, 0.5},
             {7.5, 5.5, 0.5}, {5, 5, 1},       {3, 5, 1},       {2, 3, 1},       {2, 2, 1},
             {2, 5, 1},       {3, 2, 1},       {6, 5, 1},       {5, 3, 1},       {3, 7, 1},
             {1.5, 3.5, 1.5}, {1.5, 4.5, 1.5}},
            64}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

TEST(SkeletonRunTest, DeterministicAndTraced) {
  struct Recorder : AlgorithmTracerProtocol {
    std::vector<std::pair<int, double>> begins, pops;
    int ends = 0, raised = 0, debug = 0;
    void on_step_begin(int step, double time, StraightSkeletonAlgorithm&) override {
      begins.emplace_back(step, time);
    }
    void on_event_popped(int step, double time, EventInfo&, StraightSkeletonAlgorithm&) override {
      pops.emplace_back(step, time);
    }
    void on_algorithm_end(StraightSkeletonAlgorithm&) override { ++ends; }
    void on_algorith_raised_exception(StraightSkeletonAlgorithm&, std::exception_ptr) override {
      ++raised;
    }
    void on_debug_hit(StraightSkeletonAlgorithm&) override { ++debug; }
  };
  const PolygonRings polygon = testing::random_polygon(7);
  const PointList exterior = testing::point_list(polygon.exterior);
  const auto holes = testing::point_lists(polygon.holes);
  StraightSkeletonAlgorithm algorithm;
  auto recorder = std::make_shared<Recorder>();
  algorithm.set_tracer(recorder);
  const Skeleton first = algorithm.compute_skeleton(exterior, holes);
  const Skeleton second = compute_skeleton(exterior, holes);
  ASSERT_EQ(first.nodes().size(), second.nodes().size());
  for (std::size_t i = 0; i < first.nodes().size(); ++i) {
    EXPECT_EQ(first.nodes()[i].text(), second.nodes()[i].text());
  }
  EXPECT_EQ(first.arcs(), second.arcs());
  ASSERT_FALSE(recorder->begins.empty());
  EXPECT_EQ(recorder->begins, recorder->pops);
  for (std::size_t i = 0; i < recorder->begins.size(); ++i) {
    EXPECT_EQ(recorder->begins[i].first, static_cast<int>(i + 1));
    if (i) {
      EXPECT_GE(recorder->begins[i].second, recorder->begins[i - 1].second);
    }
  }
  EXPECT_EQ(recorder->ends, 1);
  EXPECT_EQ(recorder->raised, 0);
  EXPECT_EQ(recorder->debug, 0);

  // No polygon at all: an empty graph and only the end notification.
  auto quiet = std::make_shared<Recorder>();
  algorithm.set_tracer(quiet);
  EXPECT_TRUE(algorithm.compute_skeleton({}, {}).nodes().empty());
  EXPECT_TRUE(quiet->begins.empty());
  EXPECT_EQ(quiet->ends, 1);

  // A hole without points leaves an empty list, which does not hold the run open.
  EXPECT_EQ(compute_skeleton({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{}}).nodes().size(), 5u);
  // A closing point equal to the first is left out.
  EXPECT_EQ(compute_skeleton({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0.000001, 0}}, {}).nodes().size(),
            5u);

  // A failing run reports the error and raises it unchanged, without the end notification.
  auto failing = std::make_shared<Recorder>();
  algorithm.set_tracer(failing);
  EXPECT_THROW(algorithm.compute_skeleton({{0, 0}, {4, 0}, {4, 0}, {0, 4}}, {}), ZeroDivisionError);
  EXPECT_EQ(failing->raised, 1);
  EXPECT_EQ(failing->ends, 0);
}

TEST(SkeletonRunTest, EventTimesNeverRunBackwards) {
  // Split points of vertices born at events come from their offset lines: every popped event,
  // processed or not, is at or after the one before it.
  struct Monotonic : AlgorithmTracerProtocol {
    double last = 0.0;
    int backwards = 0;
    void on_step_begin(int, double time, StraightSkeletonAlgorithm&) override {
      if (time < last) ++backwards;
      last = std::max(last, time);
    }
  };
  for (int index = 0; index < 200; ++index) {
    const PolygonRings polygon = testing::random_polygon(index);
    StraightSkeletonAlgorithm algorithm;
    auto tracer = std::make_shared<Monotonic>();
    algorithm.set_tracer(tracer);
    algorithm.compute_skeleton(testing::point_list(polygon.exterior),
                               testing::point_lists(polygon.holes));
    EXPECT_EQ(tracer->backwards, 0) << "random polygon " << index;
  }
}

TEST(SkeletonRunTest, UnfinishedRunsRaiseInsteadOfReturningPartSkeletons) {
  // A clockwise exterior: every bisector points out, no event is found, the queue drains.
  EXPECT_EQ(error_text([] {
              compute_skeleton({{0, 0}, {0, 4}, {4, 4}, {4, 0}}, {});
            }),
            "RuntimeError: The straight skeleton is incomplete: the events ran out while a "
            "wavefront of 4 active vertices was still open.");
  StraightSkeletonAlgorithm capped(6, 3);
  EXPECT_EQ(error_text([&] {
              capped.compute_skeleton({{0, 0}, {4, 0}, {4, 2}, {1, 2}, {1, 4}, {0, 4}}, {});
            }),
            "RuntimeError: The straight skeleton did not finish within 3 events.");
  EXPECT_THROW(compute_skeleton({{1, 1}}, {}), ZeroDivisionError);
}

TEST(SkeletonRunTest, InconsistentWavefrontsRaiseTheirErrors) {
  StraightSkeletonAlgorithm algorithm;
  algorithm.initialize_from({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {});
  SkeletonContext& ctx = algorithm.context();
  const auto& edges = algorithm.original_edges();
  VertexInfo& v0 = *edges[0]->start_vertex;
  VertexInfo& v1 = *edges[1]->start_vertex;
  VertexInfo& v2 = *edges[2]->start_vertex;

  // V is one end of the edge it would split.
  SplitEventInfo own(ctx.take_event_id(), {2, 1}, 1.0, v0, *edges[0]);
  EXPECT_EQ(error_text([&] { algorithm.process_split_event(own, 1.0); }),
            "RuntimeError: Vertex " + v0.text() + " is one of the vertices of the opposite edge.");
  // The vertex after the edge does not know it as its previous edge.
  v1.prev_orig_edge = edges[3];
  SplitEventInfo broken(ctx.take_event_id(), {2, 1}, 1.0, v2, *edges[0]);
  EXPECT_EQ(error_text([&] { algorithm.process_split_event(broken, 1.0); }),
            "RuntimeError: Next vertex's prev_edge is not the split opposite edge?");
  EXPECT_EQ(error_text([&] { algorithm.compute_closest_edge_event(v0); }),
            "RuntimeError: Unexpected condition: next_edge(a) != prev_edge(b)");
  EXPECT_EQ(error_text([&] { algorithm.compute_split_events(v0); }),
            "RuntimeError: Pending split events were already computed.");
  v2.processed = true;
  EXPECT_EQ(error_text([&] { algorithm.queue_vertex_events(v2); }),
            "RuntimeError: Processed vertices should not queue more events.");
  EXPECT_EQ(error_text([&] { algorithm.attempt_requeue_vertex_events(v2); }),
            "RuntimeError: Processed vertices don't get second chances.");

  // prev(prev(Va)) is Vb but the ring does not close through prev(Va).
  StraightSkeletonAlgorithm other;
  other.initialize_from({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {});
  const auto& o = other.original_edges();
  VertexInfo& a = *o[0]->start_vertex;
  VertexInfo& b = *o[1]->start_vertex;
  VertexInfo& c = *o[3]->start_vertex;
  c.set_prev_vertex(b);
  EdgeEventInfo event(other.context().take_event_id(), {2, 2}, 1.0, a, b);
  EXPECT_EQ(error_text([&] { other.process_edge_event(event, 2.0); }),
            "RuntimeError: prev(prev(Va)) == Vb, but prev(Va) != next(Vb)");
}

TEST(SkeletonRunTest, StaleEdgeEventsBetweenFormerNeighboursAreRequeued) {
  // After a split the two vertices of an old edge event can both be active in different
  // wavefronts; the event is then dropped and both look for their current events.
  struct Requeues : AlgorithmTracerProtocol {
    int count = 0;
    void on_vertex_attempting_event_requeue(VertexInfo&) override { ++count; }
  };
  StraightSkeletonAlgorithm algorithm;
  algorithm.initialize_from({{0, 0}, {6, 0}, {6, 6}, {0, 6}}, {});
  const auto& edges = algorithm.original_edges();
  VertexInfo& a = *edges[0]->start_vertex;
  VertexInfo& c = *edges[2]->start_vertex;
  auto requeues = std::make_shared<Requeues>();
  algorithm.set_tracer(requeues);
  const std::size_t queued = algorithm.queue().size();
  EdgeEventInfo stale(algorithm.context().take_event_id(), {3, 3}, 1.0, a, c);
  algorithm.process_edge_event(stale, 3.0);
  EXPECT_EQ(requeues->count, 2);
  EXPECT_EQ(algorithm.skeleton().arcs().size(), 0u);
  EXPECT_EQ(algorithm.queue().size(), queued + 2);
}

}  // namespace
}  // namespace brilled::skeleton

namespace brilled::skeleton {
namespace {

TEST(SkeletonRunTest, BorderlineSegmentAngleCountsAsParallel) {
  // The incoming edge of the reflex vertex (1, y) meets the hole's top edge at the border of
  // the 0.26 degree tolerance, where the angle test says "not parallel" and the sine test of the
  // line intersection says "parallel". The search takes the other segment instead of failing.
  const double y = 0.0045378872034938858016;
  const V segment = V(1, y).normalized();
  ASSERT_FALSE(Orientation::of_vec_with_respect_to(segment, {1, 0}).is_collinear());
  ASSERT_FALSE(Line2({1.5, 2}, {1, 0}).intersection_with_line(Line2({1, y}, segment)));
  const PointList exterior{{0, 0}, {1, y}, {1, -1}, {3, -1}, {3, 3}, {0, 3}};
  const std::vector<PointList> holes{{{1.5, 1}, {1.5, 2}, {2.5, 2}, {2.5, 1}}};
  Skeleton skeleton = compute_skeleton(exterior, holes);
  const PolygonRings polygon = rings_of(exterior, holes);
  EXPECT_EQ(face_faults(polygon, skeleton), "");
  EXPECT_EQ(difference_from_cgal(polygon, skeleton), "");
}

TEST(PolygonEdgesIndexTest, AnswersAsThePlainEvenOddTest) {
  for (int index = 0; index < 20; ++index) {
    const PolygonRings polygon = testing::random_polygon(index);
    StraightSkeletonAlgorithm algorithm;
    algorithm.initialize_from(testing::point_list(polygon.exterior),
                              testing::point_lists(polygon.holes));
    const PolygonEdgesIndex index_of(algorithm.original_edges());
    std::mt19937_64 rng(index);
    std::uniform_real_distribution<double> coordinate(-50.0, 50.0);
    for (int k = 0; k < 2000; ++k) {
      // Random points, and points level with a vertex, where the half-open rule decides.
      V p(coordinate(rng), coordinate(rng));
      if (k % 4 == 0)
        p.y = algorithm.original_edges()[k % algorithm.original_edges().size()]->start_p().y;
      ASSERT_EQ(index_of.contains(p), is_point_inside_polygon_edges(algorithm.original_edges(), p))
          << "polygon " << index << " point " << p.text();
    }
  }
  EXPECT_FALSE(PolygonEdgesIndex().contains({0, 0}));
}

}  // namespace
}  // namespace brilled::skeleton

namespace brilled::skeleton {
namespace {

TEST(SkeletonRunTest, SplitPointsOfVerticesBornLaterComeFromTheirOffsetLines) {
  // The L's reflex corner (2, 2) as a vertex born at time 0.5 at (1.5, 1.5), between the offset
  // lines of the edges (4, 2)-(2, 2) and (2, 2)-(2, 4). Its wavefront meets that of the bottom
  // edge at (1, 1) at time 1; the lines through its neighbours would give (0.75, 0.75) at 0.75,
  // before the bottom edge's wavefront could be there.
  StraightSkeletonAlgorithm algorithm;
  algorithm.initialize_from({{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}}, {});
  const auto& edges = algorithm.original_edges();
  SkeletonContext& ctx = algorithm.context();
  LAV& lav = ctx.make_lav();
  for (const V& p : {V(3, 1.5), V(1.5, 1.5), V(1.5, 3)}) lav.append_vertex_at(p);
  VertexInfo& born = lav.head->next_vertex();
  born.prev_orig_edge = edges[2];
  born.next_orig_edge = edges[3];
  born.compute_from_edges();
  ASSERT_TRUE(born.is_reflex());
  algorithm.compute_split_events(born);
  const SplitEventInfo* on_bottom = nullptr;
  for (const auto& [priority, event] : born.pending_split_events()) {
    EXPECT_GE(priority, 0.5) << event->text();
    if (event->opposite_edge == edges[0]) on_bottom = event;
  }
  ASSERT_NE(on_bottom, nullptr);
  EXPECT_TRUE(on_bottom->position == V(1, 1)) << on_bottom->text();
  EXPECT_NEAR(on_bottom->distance, std::sqrt(0.5), 1e-6);
}

}  // namespace
}  // namespace brilled::skeleton

namespace brilled::skeleton {
namespace {

TEST(SkeletonRunTest, SplitEventsThatFindNoEdgeRequeueTheirVertex) {
  struct Notes : AlgorithmTracerProtocol {
    int failed = 0, became = 0, requeued = 0;
    void on_failed_to_find_opposite_edge(SplitEventInfo&) override { ++failed; }
    void on_vertex_became_its_opposite_edge(SplitEventInfo&) override { ++became; }
    void on_vertex_attempting_event_requeue(VertexInfo&) override { ++requeued; }
  };
  StraightSkeletonAlgorithm algorithm;
  algorithm.initialize_from({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {});
  auto notes = std::make_shared<Notes>();
  algorithm.set_tracer(notes);
  const auto& edges = algorithm.original_edges();
  VertexInfo& v2 = *edges[2]->start_vertex;
  SkeletonContext& ctx = algorithm.context();
  SplitEventInfo beside(ctx.take_event_id(), {10, 1}, 1.0, v2, *edges[0]);
  algorithm.process_split_event(beside, 1.0);
  EXPECT_EQ(notes->failed, 1);
  EXPECT_EQ(notes->requeued, 1);
  SplitEventInfo at_corner(ctx.take_event_id(), {0, 0}, 1.0, v2, *edges[0]);
  algorithm.process_split_event(at_corner, 1.0);
  EXPECT_EQ(notes->became, 1);
  EXPECT_EQ(notes->failed, 2);
  EXPECT_FALSE(v2.processed);
  EXPECT_TRUE(algorithm.skeleton().arcs().empty());
  v2.processed = true;  // a stale split event does nothing at all
  algorithm.process_split_event(beside, 1.0);
  EXPECT_EQ(notes->failed, 2);
  EXPECT_EQ(notes->requeued, 2);
}

TEST(SkeletonRunTest, ReflexVertexOfAPointLikeRingHasNoSplitEvents) {
  StraightSkeletonAlgorithm algorithm;
  algorithm.initialize_from({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {});
  const auto& edges = algorithm.original_edges();
  SkeletonContext& ctx = algorithm.context();
  LAV& lav = ctx.make_lav();
  for (const V& p : {V(2, 2), V(2.000001, 2), V(2, 2.000001)}) lav.append_vertex_at(p);
  VertexInfo& v = *lav.head;
  v.prev_orig_edge = edges[0];
  v.next_orig_edge = edges[1];
  v.compute_from_edges();
  v.force_reflex(true);
  algorithm.compute_split_events(v);
  EXPECT_TRUE(v.pending_split_events_computed());
  EXPECT_TRUE(v.pending_split_events().empty());
}

}  // namespace
}  // namespace brilled::skeleton
