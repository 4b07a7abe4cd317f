// Times the engine's straight skeleton against CGAL's interior straight skeleton on the same
// star-shaped random polygons of 100, 1 000 and 10 000 vertices with a hole.

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>

#include "outlines.hpp"
#include "platform/straight_skeleton.hpp"
#include "skeleton/algorithm.hpp"
#include "skeleton/self_check.hpp"

namespace {

using brilled::Point2;
using brilled::PolygonRings;

// A reproducible star-shaped polygon with `n` vertices and a small hole near its centre.
const PolygonRings& polygon_of(int n) {
  // The benchmarks below share this cache, so for a given size they all measure the same polygon
  // object.
  static std::map<int, PolygonRings> cache;
  auto found = cache.find(n);
  if (found != cache.end()) return found->second;
  return cache.emplace(n, brilled::bench::wavy_star(n)).first->second;
}

// Keeps the vertex order and adds no closing point: the list has exactly as many points as the
// ring.
brilled::skeleton::PointList point_list(const brilled::Ring& ring) {
  brilled::skeleton::PointList points;
  for (const Point2& p : ring) points.emplace_back(p.x, p.y);
  return points;
}

// The point lists are converted before the loop, so the time holds the skeleton computation with
// its check, and the release of each result.
void BM_EngineSkeleton(benchmark::State& state) {
  const PolygonRings& polygon = polygon_of(static_cast<int>(state.range(0)));
  const auto exterior = point_list(polygon.exterior);
  std::vector<brilled::skeleton::PointList> holes;
  for (const auto& hole : polygon.holes) holes.push_back(point_list(hole));
  for (auto _ : state) {
    brilled::skeleton::Skeleton skeleton = brilled::skeleton::compute_skeleton(exterior, holes);
    benchmark::DoNotOptimize(skeleton.nodes().data());
    // Assigned rather than added, so the counter shows the node count of one skeleton however many
    // iterations run. BM_CgalSkeleton reports the same counter for comparison.
    state.counters["nodes"] = static_cast<double>(skeleton.nodes().size());
  }
}

// The same computation without the check of its result: the difference is the check's cost.
void BM_EngineSkeletonUnchecked(benchmark::State& state) {
  const PolygonRings& polygon = polygon_of(static_cast<int>(state.range(0)));
  const auto exterior = point_list(polygon.exterior);
  std::vector<brilled::skeleton::PointList> holes;
  for (const auto& hole : polygon.holes) holes.push_back(point_list(hole));
  for (auto _ : state) {
    // A new algorithm object for each iteration, so no state carries over from the run before and
    // its construction is part of the time.
    brilled::skeleton::StraightSkeletonAlgorithm algorithm;
    // Has to be set before compute_skeleton, since the check it switches off belongs to that call.
    algorithm.set_checks_result(false);
    brilled::skeleton::Skeleton& skeleton = algorithm.compute_skeleton(exterior, holes);
    benchmark::DoNotOptimize(skeleton.nodes().data());
  }
}

// The check alone, faces included, on a computed skeleton.
void BM_SkeletonCheck(benchmark::State& state) {
  const PolygonRings& polygon = polygon_of(static_cast<int>(state.range(0)));
  const auto exterior = point_list(polygon.exterior);
  std::vector<brilled::skeleton::PointList> holes;
  for (const auto& hole : polygon.holes) holes.push_back(point_list(hole));
  // Declared outside the loop because every iteration reads its original_edges() along with the
  // skeleton.
  brilled::skeleton::StraightSkeletonAlgorithm algorithm;
  algorithm.set_checks_result(false);
  const brilled::skeleton::Skeleton& computed = algorithm.compute_skeleton(exterior, holes);
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration needs its own copy: the check traces the faces, and a skeleton checked once
    // would already hold them, so later iterations would time less work. The pause keeps the
    // copying out of the figure.
    brilled::skeleton::Skeleton copy = computed;  // faces not yet traced
    state.ResumeTiming();
    benchmark::DoNotOptimize(brilled::skeleton::skeleton_fault(copy, algorithm.original_edges()));
  }
}

// The rings go in as they are, so any conversion to and from CGAL's own types inside the call
// counts towards the time.
void BM_CgalSkeleton(benchmark::State& state) {
  const PolygonRings& polygon = polygon_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const brilled::StraightSkeletonGraph graph = brilled::interior_straight_skeleton(polygon);
    benchmark::DoNotOptimize(graph.nodes.data());
    state.counters["nodes"] = static_cast<double>(graph.nodes.size());
  }
}

// The four benchmarks run at the same three sizes, so their rows can be compared directly.
BENCHMARK(BM_EngineSkeleton)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineSkeletonUnchecked)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonCheck)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgalSkeleton)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
