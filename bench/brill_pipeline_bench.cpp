// The brill developer pipelines: curve solids (per-segment tents built as one height field)
// against the swept tent of the same arc as the arc gets more segments; the plate with 50 roofs
// united in one batch against a pairwise fold; and the test pipeline on the fixture plate, stage by
// stage.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <numbers>
#include <sstream>
#include <string>

#include "devtools/brill_v2.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled {
namespace {

// A half circle of radius 5 through n segments, width 1.
Stroke arc_stroke(int n) {
  Stroke s;
  for (int k = 0; k <= n; ++k) {
    const double a = std::numbers::pi * k / n;
    s.points.push_back({5.0 * std::cos(a), 5.0 * std::sin(a)});
  }
  s.radii.assign(s.points.size(), 0.5);
  return s;
}

void BM_CurveSolidArc(benchmark::State& state) {
  const Stroke s = arc_stroke(static_cast<int>(state.range(0)));
  std::size_t faces = 0;
  for (auto _ : state) {
    try {
      const Solid solid = curve_solid(s);
      faces = solid.num_triangles();
      benchmark::DoNotOptimize(faces);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
  }
  // The solid's own size: a dozen faces a tent.
  state.counters["faces"] = static_cast<double>(faces);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CurveSolidArc)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_SweptArc(benchmark::State& state) {
  const Stroke s = arc_stroke(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(solid_mesh(*sweep_mesh(s, BASE)));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SweptArc)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A 60 x 60 plate on BASE and 50 hipped tents standing on it, overlapping their neighbours.
std::vector<Solid> plate_and_roofs() {
  std::vector<Solid> parts{
      poly_solid(polygon(Ring{{0, 0}, {60, 0}, {60, 60}, {0, 60}}), 0.0, BASE)};
  for (int k = 0; k < 50; ++k) {
    const double x = 3.0 + (k % 10) * 5.5, y = 3.0 + (k / 10) * 11.0;
    parts.push_back(line_solid({x, y}, {x + 4.0, y + 8.0}, 1.5));
  }
  return parts;
}

void BM_PlateRoofsBatchUnion(benchmark::State& state) {
  const std::vector<Solid> parts = plate_and_roofs();
  for (auto _ : state) benchmark::DoNotOptimize(Solid::batch_union(parts).num_triangles());
}
BENCHMARK(BM_PlateRoofsBatchUnion)->Unit(benchmark::kMillisecond);

void BM_PlateRoofsPairwiseFold(benchmark::State& state) {
  const std::vector<Solid> parts = plate_and_roofs();
  for (auto _ : state) {
    Solid result = parts.front();
    for (std::size_t k = 1; k < parts.size(); ++k) result = result.union_with(parts[k]);
    benchmark::DoNotOptimize(result.num_triangles());
  }
}
BENCHMARK(BM_PlateRoofsPairwiseFold)->Unit(benchmark::kMillisecond);

// The whole test pipeline on the fixture plate with every service timed; each counter is the
// stage's seconds per run.
using Clock = std::chrono::steady_clock;
struct StageTimes {
  std::map<std::string, double> seconds;
};

template <class F>
auto timed(StageTimes& times, const std::string& name, F f) {
  return [&times, name, f](auto&&... args) {
    const auto t0 = Clock::now();
    auto result = f(std::forward<decltype(args)>(args)...);
    times.seconds[name] += std::chrono::duration<double>(Clock::now() - t0).count();
    return result;
  };
}

void BM_PlateTextPipelineStages(benchmark::State& state) {
  const std::filesystem::path outputs =
      std::filesystem::temp_directory_path() / "brilled_pipeline_bench";
  std::filesystem::create_directories(outputs);
  const PipelineServices real =
      pipeline_services(std::string(BRILLED_FIXTURES) + "/plate_text.stl", 2.0);
  StageTimes times;
  PipelineServices s = real;
  s.extract = timed(times, "extract", real.extract);
  s.discover = timed(times, "discover", real.discover);
  s.trace_component = timed(times, "trace", real.trace_component);
  s.straighten_small = timed(times, "straighten", real.straighten_small);
  s.planar_symbol = timed(times, "planar_symbol", real.planar_symbol);
  s.resolve_flat_ends = timed(times, "flat_ends", real.resolve_flat_ends);
  s.sweep_mesh = timed(times, "sweep_mesh", real.sweep_mesh);
  s.sweep_solid = timed(times, "sweep_solid", real.sweep_solid);
  s.cap_solid = timed(times, "cap_solid", real.cap_solid);
  s.export_mesh = timed(times, "export_mesh", real.export_mesh);
  double total = 0.0;
  for (auto _ : state) {
    std::ostringstream lines;
    const auto t0 = Clock::now();
    test_pipeline(s, outputs, "plate_text.stl", {}, lines);
    total += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  const double runs = static_cast<double>(state.iterations());
  double services = 0.0;
  for (const auto& [name, seconds] : times.seconds) {
    state.counters[name] = seconds / runs;
    services += seconds;
  }
  // Clipping, the per-component and final unions with the tolerance, the plate, the export
  // grid and the read-back.
  state.counters["unions_and_files"] = (total - services) / runs;
}
BENCHMARK(BM_PlateTextPipelineStages)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace brilled

BENCHMARK_MAIN();
