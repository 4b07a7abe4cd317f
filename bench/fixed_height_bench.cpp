// Times the ridge-continuity check on 10, 100 and 1 000 hip-roofed bars with one site each
// against its literal site-by-site form and against one pass over the mesh's edges
// (`unique_edges`), and the seed graph and the fixed dual roof of plates with 9, 36 and 144
// holes against the bare constrained triangulation of the same outline.

#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <map>
#include <numbers>
#include <streambuf>
#include <string>
#include <vector>

#include "fixed_height/constrained_dual_roof.hpp"
#include "fixed_height/junction_continuity.hpp"
#include "platform/json.hpp"
#include "platform/triangulation.hpp"
#include "primitives/brill_primitives.hpp"

namespace {

using namespace brilled;

// Bars of 10 x 1 with a 45-degree hip roof (ridge vertices every 1.0), laid out on a grid,
// with the centre line of each as its path model and one site at its middle.
struct Bars {
  Mesh mesh;
  std::vector<PathModel> models;
  std::vector<ContinuitySite> sites;
};

const Bars& bars(int n) {
  static std::map<int, Bars> cache;
  if (auto it = cache.find(n); it != cache.end()) return it->second;
  Bars b;
  const int columns = static_cast<int>(std::ceil(std::sqrt(n)));
  for (int k = 0; k < n; ++k) {
    const double x0 = 12.0 * (k % columns), y0 = 3.0 * (k / columns);
    Mesh m;
    for (int i = 0; i <= 10; ++i) m.vertices.push_back({x0 + i, y0 - 0.5, BASE});
    for (int i = 0; i <= 10; ++i) m.vertices.push_back({x0 + i, y0 + 0.5, BASE});
    for (int j = 0; j < 10; ++j) m.vertices.push_back({x0 + j + 0.5, y0, BASE + 0.5});
    for (int i = 0; i < 10; ++i) {
      m.faces.push_back({i, i + 1, 22 + i});
      m.faces.push_back({12 + i, 11 + i, 22 + i});
      m.faces.push_back({i, 11 + i, 12 + i});
      m.faces.push_back({i, 12 + i, i + 1});
    }
    for (int i = 0; i < 9; ++i) {
      m.faces.push_back({i + 1, 23 + i, 22 + i});
      m.faces.push_back({12 + i, 22 + i, 23 + i});
    }
    m.faces.push_back({11, 0, 22});
    m.faces.push_back({10, 21, 31});
    append_mesh(b.mesh, m);
    b.models.push_back(line_path({x0, y0}, {x0 + 10, y0}, 0.5));
    b.sites.push_back(vertex_site(k, b.models.back(), {x0 + 5, y0}, 5.0));
  }
  return cache.emplace(n, std::move(b)).first->second;
}

void check_bars(benchmark::State& state, bool literal) {
  const Bars& b = bars(static_cast<int>(state.range(0)));
  const std::string fast = json_text(to_json(check_mesh(b.mesh, b.models, b.sites, BASE + 0.5)));
  for (auto _ : state) {
    const ContinuityCheck c = literal ? check_mesh_reference(b.mesh, b.models, b.sites, BASE + 0.5)
                                      : check_mesh(b.mesh, b.models, b.sites, BASE + 0.5);
    if (c.passed != static_cast<int>(b.sites.size())) state.SkipWithError("a site did not pass");
    if (literal && json_text(to_json(c)) != fast) state.SkipWithError("the rows differ");
    benchmark::DoNotOptimize(c);
  }
  state.counters["per_site"] = benchmark::Counter(
      static_cast<double>(b.sites.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CheckMesh(benchmark::State& state) {
  check_bars(state, false);
}
void BM_CheckMeshLiteral(benchmark::State& state) {
  check_bars(state, true);
}
void BM_UniqueEdges(benchmark::State& state) {
  const Bars& b = bars(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(unique_edges(b.mesh));
}
BENCHMARK(BM_CheckMesh)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckMeshLiteral)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniqueEdges)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A plate of k x k 32-gon holes of radius 2 on a 10-unit grid.
const Polygon& plate(int holes) {
  static std::map<int, Polygon> cache;
  if (auto it = cache.find(holes); it != cache.end()) return it->second;
  const int k = static_cast<int>(std::lround(std::sqrt(holes)));
  std::vector<Ring> rings;
  for (int i = 0; i < k * k; ++i) {
    Ring ring;
    for (int j = 0; j < 32; ++j) {
      const double a = -2 * std::numbers::pi * j / 32;
      ring.push_back({5.0 + 10 * (i % k) + 2 * std::cos(a), 5.0 + 10 * (i / k) + 2 * std::sin(a)});
    }
    rings.push_back(ring);
  }
  const double side = 10.0 * k;
  return cache.emplace(holes, polygon(Ring{{0, 0}, {side, 0}, {side, side}, {0, side}}, rings))
      .first->second;
}

// Progress lines go nowhere while timing.
struct Silence {
  std::streambuf* kept = std::cout.rdbuf(nullptr);
  ~Silence() {
    std::cout.rdbuf(kept);
    std::cout.clear();
  }
};

void BM_TriangulatePolygon(benchmark::State& state) {
  const PolygonRings rings = polygon_rings(orient(plate(static_cast<int>(state.range(0)))));
  for (auto _ : state) benchmark::DoNotOptimize(triangulate_polygon(rings));
}
void BM_DualSeed(benchmark::State& state) {
  const Polygon& p = plate(static_cast<int>(state.range(0)));
  Silence quiet;
  for (auto _ : state) benchmark::DoNotOptimize(dual_seed(p));
}
void BM_FixedDualRoof(benchmark::State& state) {
  const Polygon& p = plate(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(fixed_dual_roof(p, 0.5));
}
BENCHMARK(BM_TriangulatePolygon)->Arg(9)->Arg(36)->Arg(144)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DualSeed)->Arg(9)->Arg(36)->Arg(144)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedDualRoof)->Arg(9)->Arg(36)->Arg(144)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
