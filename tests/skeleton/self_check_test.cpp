// The skeleton's check of its own result: a correct skeleton passes, and each kind of wrong one
// is named.

#include "skeleton/self_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skeleton/algorithm.hpp"
#include "support/errors.hpp"

namespace brilled::skeleton {
namespace {

// A 4 x 2 rectangle whose four vertices are joined by hand to the two ridge ends `left` and
// `right` at time `t`, with the ridge between them.
struct HandSkeleton {
  std::string name;
  Vector2 left, right;
  double t;
  std::string fault;  // beginning of the expected fault, empty for none
};

void PrintTo(const HandSkeleton& c, std::ostream* out) {
  *out << c.name;
}

class SelfCheckTest : public ::testing::TestWithParam<HandSkeleton> {};

TEST_P(SelfCheckTest, NamesTheFirstBrokenProperty) {
  const HandSkeleton& c = GetParam();
  StraightSkeletonAlgorithm algorithm;
  algorithm.initialize_from({{0, 0}, {4, 0}, {4, 2}, {0, 2}}, {});
  SkeletonContext& ctx = algorithm.context();
  const auto& edges = algorithm.original_edges();
  Skeleton skeleton(edges);
  VertexInfo& l = ctx.make_vertex(c.left, nullptr);
  VertexInfo& r = ctx.make_vertex(c.right, nullptr);
  skeleton.add_arc(*edges[0]->start_vertex, l, c.t);
  skeleton.add_arc(*edges[3]->start_vertex, l, c.t);
  skeleton.add_arc(*edges[1]->start_vertex, r, c.t);
  skeleton.add_arc(*edges[2]->start_vertex, r, c.t);
  skeleton.add_arc(l, r, c.t);
  const std::string fault = skeleton_fault(skeleton, edges);
  EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault) << fault;
  if (c.fault.empty()) {
    EXPECT_EQ(fault, "");
  } else {
    EXPECT_EQ(test::error_text([&] { check_skeleton(skeleton, edges); }),
              "RuntimeError: The straight skeleton failed its own check: " + fault + ".");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, SelfCheckTest,
    ::testing::Values(
        HandSkeleton{"exact", {1, 1}, {3, 1}, 1.0, ""},
        // A ridge 0.017 off its place: the faces tilt out of their planes.
        HandSkeleton{"shifted", {1, 1.017}, {3, 1.017}, 1.0, "the face of edge 0 leaves its plane"},
        HandSkeleton{"late", {1, 1}, {3, 1}, 1.1, "the face of edge 0 leaves its plane"},
        // Ridge ends swapped: the arcs cross and the face walks run off their edges.
        HandSkeleton{"crossed", {3, 1}, {1, 1}, 1.0, "its faces cannot be traced"}),
    [](const auto& info) { return info.param.name; });

TEST(SelfCheckTest, ArcsLeavingThePolygonAndUntraceableFacesAreFaults) {
  // An L whose reflex corner is joined straight across the notch: the arc runs outside.
  StraightSkeletonAlgorithm algorithm;
  algorithm.initialize_from({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}}, {});
  SkeletonContext& ctx = algorithm.context();
  const auto& edges = algorithm.original_edges();
  Skeleton outside(edges);
  VertexInfo& far = ctx.make_vertex({3, 3}, nullptr);
  for (const Edge* edge : edges) outside.add_arc(*edge->start_vertex, far, 1.0);
  EXPECT_NE(skeleton_fault(outside, edges), "");
  // A skeleton without arcs has faces that cannot be walked.
  Skeleton bare(edges);
  EXPECT_EQ(skeleton_fault(bare, edges).substr(0, 29), "its faces cannot be traced (F");
  // The algorithm's own result passes.
  Skeleton& computed =
      algorithm.compute_skeleton({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}}, {});
  EXPECT_EQ(skeleton_fault(computed, algorithm.original_edges()), "");
}

}  // namespace
}  // namespace brilled::skeleton
