// The fast junction search against the reference search, on the records that primitive
// construction hands to its search for a comb (teeth on a spine) and a ladder (rungs between
// two rails) of 10 to 80 strokes. The records are captured once per outline; each run searches
// a fresh copy.
#include <benchmark/benchmark.h>

#include <map>

#include "outlines.hpp"
#include "primitives/brill_v2.hpp"
#include "primitives/junction_search_fast.hpp"

namespace brilled {
namespace {

using bench::comb;

// Two rails of width 1 at y = 0 and y = 4 joined by `rungs` rungs of width 0.6.
Geometry ladder(int rungs) {
  const double len = 2.0 * rungs + 1;
  std::vector<Geometry> parts{polygon(Ring{{0, -0.5}, {len, -0.5}, {len, 0.5}, {0, 0.5}}),
                              polygon(Ring{{0, 3.5}, {len, 3.5}, {len, 4.5}, {0, 4.5}})};
  for (int k = 0; k < rungs; ++k) {
    const double x = 2.0 * k + 1;
    parts.push_back(polygon(Ring{{x, 0}, {x + 0.6, 0}, {x + 0.6, 4}, {x, 4}}));
  }
  return polygon_parts(unary_union(parts)).at(0);
}

const std::vector<PrimitiveRecord>& captured(bool is_ladder, int strokes) {
  static std::map<std::pair<bool, int>, std::vector<PrimitiveRecord>> cache;
  auto it = cache.find({is_ladder, strokes});
  if (it != cache.end()) return it->second;
  const Geometry outline = is_ladder ? ladder(strokes) : comb(strokes);
  std::vector<PrimitiveRecord> records;
  ConstructOptions options;
  options.solve_junctions = [&](std::vector<PrimitiveRecord>& r, const Polygon&) { records = r; };
  construct_primitives(outline, discover(outline).candidates, options);
  return cache[{is_ladder, strokes}] = records;
}

void search(benchmark::State& state, bool is_ladder, bool fast) {
  const int strokes = static_cast<int>(state.range(0));
  const std::vector<PrimitiveRecord>& records = captured(is_ladder, strokes);
  for (auto _ : state) {
    std::vector<PrimitiveRecord> r = records;
    if (fast) {
      junction_search_fast::solve_junctions(r, empty_polygon());
    } else {
      solve_junctions(r, empty_polygon());
    }
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["records"] = static_cast<double>(records.size());
  // Seconds per stroke.
  state.counters["per_stroke"] = benchmark::Counter(
      static_cast<double>(strokes),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CombFast(benchmark::State& s) {
  search(s, false, true);
}
void BM_CombReference(benchmark::State& s) {
  search(s, false, false);
}
void BM_LadderFast(benchmark::State& s) {
  search(s, true, true);
}
void BM_LadderReference(benchmark::State& s) {
  search(s, true, false);
}

BENCHMARK(BM_CombFast)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CombReference)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LadderFast)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LadderReference)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brilled

BENCHMARK_MAIN();
