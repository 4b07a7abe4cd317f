// Roof surface clean-up, queue-based against plain loops, on random fixed-height surfaces of
// 2k to 20k triangles; and the drainage audit (minima + fill) and the export grid on height
// fields of 10^4 to 10^6 faces beside the mesh basics they lean on (unique edges, merging).
#include <benchmark/benchmark.h>

#include <random>

#include "surface/rebuild_roofs_v6.hpp"
#include "surface/roof_surface.hpp"
#include "surface/roof_surface_fast.hpp"

namespace brilled {
namespace {

struct Surface {
  std::vector<Vec3> points;
  std::vector<Tri> triangles;
  std::vector<std::vector<std::int32_t>> border;
};

// A jittered n x n grid, two counter-clockwise triangles per cell, interior vertices on the
// peak plane (z = 1) with probability 0.3, the border pinned on the base.
Surface random_surface(int n) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> jitter(-0.2, 0.2), coin(0, 1);
  Surface s;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const bool edge = i == 0 || j == 0 || i == n - 1 || j == n - 1;
      const double z = !edge && coin(rng) < 0.3 ? 1.0 : (edge ? 0.0 : 0.5 * coin(rng));
      s.points.push_back({i + (edge ? 0 : jitter(rng)), j + (edge ? 0 : jitter(rng)), z});
      if (edge) s.border.push_back({j * n + i});
    }
  }
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = 0; i + 1 < n; ++i) {
      const int a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
      s.triangles.push_back({a, b, c});
      s.triangles.push_back({a, c, d});
    }
  }
  return s;
}

// Grid side for about `triangles` triangles.
int side(std::int64_t triangles) {
  return static_cast<int>(std::sqrt(triangles / 2.0)) + 1;
}

template <bool Queue>
void BM_Collapse(benchmark::State& state) {
  const Surface s = random_surface(side(state.range(0)));
  std::int64_t count = 0;
  for (auto _ : state) {
    const auto r =
        Queue ? collapse_peak_ears(s.points, s.triangles, s.border, 1.0, 0.0)
              : roof_surface::collapse_peak_ears(s.points, s.triangles, s.border, 1.0, 0.0);
    count = r.second.collapsed_peak_ears;
  }
  state.counters["triangles"] = static_cast<double>(s.triangles.size());
  state.counters["collapses"] = static_cast<double>(count);
}

template <bool Queue>
void BM_Flips(benchmark::State& state) {
  const Surface s = random_surface(side(state.range(0)));
  std::int64_t count = 0;
  for (auto _ : state) {
    const auto r = Queue ? slope_edge_flips(s.points, s.triangles, {}, 1.0, 0.0)
                         : roof_surface::slope_edge_flips(s.points, s.triangles, {}, 1.0, 0.0);
    count = r.second.edge_flips;
  }
  state.counters["triangles"] = static_cast<double>(s.triangles.size());
  state.counters["flips"] = static_cast<double>(count);
}

BENCHMARK(BM_Collapse<true>)->Arg(2000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Collapse<false>)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Flips<true>)->Arg(2000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flips<false>)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// An open height field of about `faces` faces with bowls, border on the base, and jitter so
// that quantising merges nothing.
Mesh height_field(std::int64_t faces) {
  const Surface s = random_surface(side(faces));
  Mesh m;
  for (const Vec3& p : s.points) m.vertices.push_back({p[0] * 1.000001, p[1] * 1.000001, p[2]});
  m.faces = s.triangles;
  return m;
}

void BM_MinimaAndFill(benchmark::State& state) {
  const Mesh m = height_field(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(surface_minima(m, 0.0, 1e-5).strict_interior_minima);
    benchmark::DoNotOptimize(fill_surface_depressions(m, 0.0, 1e-5).second.raised_bowl_vertices);
  }
  state.SetComplexityN(state.range(0));
}

void BM_Quantize(benchmark::State& state) {
  const Mesh m = height_field(state.range(0));
  for (auto _ : state) {
    Mesh copy = m;
    benchmark::DoNotOptimize(quantize(copy).faces.size());
  }
  state.SetComplexityN(state.range(0));
}

void BM_UniqueEdges(benchmark::State& state) {
  const Mesh m = height_field(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(unique_edges(m).counts.size());
  state.SetComplexityN(state.range(0));
}

void BM_MergeVertices(benchmark::State& state) {
  const Mesh m = height_field(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(merge_vertices(m).faces.size());
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_MinimaAndFill)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_UniqueEdges)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_Quantize)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_MergeVertices)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
}  // namespace brilled

BENCHMARK_MAIN();
