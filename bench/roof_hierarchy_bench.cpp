// Times the skeleton roof beside the bare skeleton computation it starts from, and the outline
// clean-up beside the one simplification and Hausdorff distance it cannot do without.

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>

#include "outlines.hpp"
#include "platform/polygons.hpp"
#include "roofs/brill_roof_hierarchy.hpp"
#include "skeleton/algorithm.hpp"

namespace {

using brilled::Point2;
using brilled::PolygonRings;
using brilled::Ring;

// The skeleton bench's polygons: a wavy star of `n` vertices with an octagonal hole.
const PolygonRings& polygon_of(int n) {
  static std::map<int, PolygonRings> cache;
  auto found = cache.find(n);
  if (found != cache.end()) return found->second;
  return cache.emplace(n, brilled::bench::wavy_star(n)).first->second;
}

brilled::skeleton::PointList point_list(const Ring& ring) {
  brilled::skeleton::PointList points;
  for (const Point2& p : ring) points.emplace_back(p.x, p.y);
  return points;
}

void BM_BareSkeleton(benchmark::State& state) {
  // The working outline the roof computes on, so both time the same skeleton.
  const PolygonRings working = brilled::polygon_rings(
      brilled::orient(brilled::clean_boundary(brilled::polygon(polygon_of(state.range(0))))));
  const auto exterior = point_list(working.exterior);
  std::vector<brilled::skeleton::PointList> holes;
  for (const Ring& h : working.holes) holes.push_back(point_list(h));
  for (auto _ : state) {
    brilled::skeleton::Skeleton s = brilled::skeleton::compute_skeleton(exterior, holes);
    benchmark::DoNotOptimize(s.nodes().data());
  }
}

void BM_SkeletonRoof(benchmark::State& state) {
  const brilled::Polygon poly = brilled::polygon(polygon_of(state.range(0)));
  for (auto _ : state) {
    const brilled::SkeletonRoof roof = brilled::skeleton_roof(poly);
    benchmark::DoNotOptimize(roof.solid.num_triangles());
  }
}

// Rings of 10 000 vertices: 0 none short (circle of radius 50), 1 every other edge short,
// 2 every edge short (circle of radius 4, edges of 0.0025).
Ring ring_of(int kind) {
  Ring ring;
  const int n = 10000;
  for (int k = 0; k < n; ++k) {
    double t = 2.0 * std::numbers::pi * k / n;
    if (kind == 1) t = 2.0 * std::numbers::pi * (k / 2 + (k % 2) * 0.1) / (n / 2);
    const double r = kind == 2 ? 4.0 : 50.0;
    ring.push_back({r * std::cos(t), r * std::sin(t)});
  }
  return ring;
}

void BM_CleanBoundary(benchmark::State& state) {
  const brilled::Polygon poly = brilled::polygon(ring_of(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    const brilled::Polygon cleaned = brilled::clean_boundary(poly);
    benchmark::DoNotOptimize(cleaned.node());
  }
}

// The floor of the clean-up: one simplification and one Hausdorff distance.
void BM_SimplifyAndHausdorff(benchmark::State& state) {
  const brilled::Polygon poly = brilled::polygon(ring_of(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    const brilled::Polygon s = brilled::topology_preserving_simplify(poly, 0.002);
    benchmark::DoNotOptimize(
        brilled::hausdorff_distance(brilled::boundary(poly), brilled::boundary(s)));
  }
}

void BM_MergeShortEdges(benchmark::State& state) {
  const Ring ring = ring_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(brilled::merge_short_edges(ring).size());
}

}  // namespace

BENCHMARK(BM_BareSkeleton)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonRoof)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanBoundary)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimplifyAndHausdorff)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeShortEdges)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
