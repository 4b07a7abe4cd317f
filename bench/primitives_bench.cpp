// Stroke discovery and primitive construction on a letter outline and on a synthetic wheel,
// at several outline sizes, to show how the cost grows with the number of outline points.
//
// Curves are sampled densely and exactly: discovery reads the outline after its 0.0008
// simplification (a few hundred points whatever the sampling), while the inset, containment
// and clearance queries of construction run on every point. The comb has one stroke per tooth,
// so its cost shows the growth with the number of records (the junction search and the mitre
// pairing compare every pair).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "outlines.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled {
namespace {

using bench::comb;

// Points on the arc of radius r about c from angle a0 to a1 (radians), both ends included.
std::vector<Point2> arc(Point2 c, double r, double a0, double a1, int n) {
  std::vector<Point2> out;
  for (int i = 0; i < n; ++i) {
    const double t = a0 + (a1 - a0) * i / (n - 1);
    out.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
  }
  return out;
}

// A right-hand bowl of a "B": half annulus of radii 1 and 2 about (2, cy) closed on the stem.
Geometry bowl(double cy, int n) {
  Ring ring{{1, cy - 2}};
  for (const Point2& p : arc({2, cy}, 2.0, -std::numbers::pi / 2, std::numbers::pi / 2, n)) {
    ring.push_back(p);
  }
  ring.push_back({1, cy + 2});
  ring.push_back({1, cy + 1});
  for (const Point2& p : arc({2, cy}, 1.0, std::numbers::pi / 2, -std::numbers::pi / 2, n)) {
    ring.push_back(p);
  }
  ring.push_back({1, cy - 1});
  return polygon(ring);
}

// A bold "B" of stroke width 1 (its own characteristic width is close to 1) with about
// `points` outline points.
Geometry letter_b(int points) {
  const int n = std::max(8, static_cast<int>(points / 3.57));
  const Geometry stem = polygon(Ring{{0, 0}, {1.2, 0}, {1.2, 7}, {0, 7}});
  return polygon_parts(unary_union(std::vector<Geometry>{stem, bowl(2, n), bowl(5, n)})).at(0);
}

// A wheel: a ring of radii 5 and 6 with two crossing spokes of width 1, about `points` points.
Geometry wheel(int points) {
  const int n = std::max(16, points / 2);
  Ring outer, inner;
  for (const Point2& p : arc({0, 0}, 6.0, 0, 2 * std::numbers::pi, n + 1)) outer.push_back(p);
  outer.pop_back();
  for (const Point2& p : arc({0, 0}, 5.0, 0, -2 * std::numbers::pi, n + 1)) inner.push_back(p);
  inner.pop_back();
  const Geometry ring = polygon(outer, {inner});
  const Geometry spokes = unite(polygon(Ring{{-5.5, -0.5}, {5.5, -0.5}, {5.5, 0.5}, {-5.5, 0.5}}),
                                polygon(Ring{{-0.5, -5.5}, {0.5, -5.5}, {0.5, 5.5}, {-0.5, 5.5}}));
  return polygon_parts(unite(ring, spokes)).at(0);
}

void run(benchmark::State& state, const Geometry& outline) {
  const std::size_t points = coordinates(outline).size();
  std::size_t records = 0;
  for (auto _ : state) {
    const Discovery d = discover(outline);
    const ConstructedPrimitives p = construct_primitives(outline, d.candidates);
    records = p.records.size();
    benchmark::DoNotOptimize(p.solids.data());
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["records"] = static_cast<double>(records);
  state.SetComplexityN(static_cast<benchmark::IterationCount>(points));
}

void BM_LetterOutline(benchmark::State& state) {
  run(state, letter_b(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LetterOutline)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// Discovery alone, to split the cost between reading the strokes and building them.
void BM_LetterDiscovery(benchmark::State& state) {
  const Geometry outline = letter_b(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(discover(outline).candidates.data());
  state.SetComplexityN(static_cast<benchmark::IterationCount>(coordinates(outline).size()));
}
BENCHMARK(BM_LetterDiscovery)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_SyntheticWheel(benchmark::State& state) {
  run(state, wheel(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SyntheticWheel)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_CombOfStrokes(benchmark::State& state) {
  run(state, comb(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CombOfStrokes)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace brilled

BENCHMARK_MAIN();
