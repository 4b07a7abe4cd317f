// Whole conversions through the driver: the plate_text fixture, the sign_serif plate beside the
// least boolean work its conversion must do (one union of its backing with prisms over all its
// outlines) and its floor trim alone, plates tiled with N raised letters (ring and hook glyphs
// of 0.5 mm cells, 1 mm high on a 2 mm plate), once with the roof kernel and once with prism
// stand-ins, and a plate with one square boss with and without one-layer FDM walls. Stage
// times are reported as counters (seconds).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "conversion/build_general_v7.hpp"
#include "conversion/conversion_driver.hpp"
#include "model/file_bytes.hpp"
#include "model/model_files.hpp"
#include "primitives/brill_v2.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

const std::vector<std::vector<std::string>> GLYPHS = {
    {"#####", "#...#", "#...#", "#...#", "#####"},
    {"#....", "#....", "#....", "#....", "#####"},
};

Mesh tiled_plate(int letters) {
  constexpr int per_row = 25, pitch = 7, margin = 2;
  const int rows = (letters + per_row - 1) / per_row, cols = std::min(letters, per_row);
  const int nx = 2 * margin + cols * pitch, ny = 2 * margin + rows * pitch;
  std::vector<double> xs, ys, heights(static_cast<std::size_t>(nx) * ny, 2.0);
  for (int i = 0; i <= nx; ++i) xs.push_back(0.5 * i);
  for (int j = 0; j <= ny; ++j) ys.push_back(0.5 * j);
  for (int k = 0; k < letters; ++k) {
    const auto& glyph = GLYPHS[k % GLYPHS.size()];
    const int x0 = margin + (k % per_row) * pitch, y0 = margin + (k / per_row) * pitch;
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 5; ++c)
        if (glyph[4 - r][c] == '#') heights[(y0 + r) * nx + x0 + c] = 3.0;
  }
  return test::heightfield_solid(xs, ys, heights);
}

fs::path folder() {
  const fs::path p = fs::temp_directory_path() / ("driver_bench_" + std::to_string(::getpid()));
  fs::create_directories(p);
  return p;
}

void run(benchmark::State& state, const fs::path& source, RoofBuilder builder, bool fdm = false,
         int threads = 1, const std::string& chamfer = "up") {
  ConvertOptions o;
  o.source_path = source;
  o.chamfer = chamfer;
  if (fdm) {
    o.fdm_layer_height = 0.2;
    o.fdm_line_width = 0.4;
  }
  o.output = folder() / "out.stl";
  std::map<std::string, double> stages;
  int runs = 0;
  for (auto _ : state) {
    StageTimings timings;
    DriverSettings s;
    s.roof_builder = builder;
    s.timings = &timings;
    s.threads = threads;
    s.progress = [](const std::string&) {};
    convert_once(o, s);
    for (const auto& [name, seconds] : timings) stages[name] += seconds;
    ++runs;
  }
  for (const auto& [name, seconds] : stages) state.counters[name] = seconds / runs;
}

void BM_PlateText(benchmark::State& state) {
  const fs::path source = fs::path(BRILLED_FIXTURES) / "plate_text.stl";
  if (!fs::exists(source)) {
    state.SkipWithError("fixture folder missing");
    return;
  }
  run(state, source, {});
}
BENCHMARK(BM_PlateText)->Unit(benchmark::kMillisecond);

// The plate of shapes chamfered down onto FDM walls: one of its walled flares touches itself
// where a valley of the flare meets the walls' top, on an edge of the walls' cap. The library's
// corefinement in the child runs without end there; the child's budget bounds the run.
void BM_PlateShapesChamferedOnFdmWalls(benchmark::State& state) {
  const fs::path source = fs::path(BRILLED_FIXTURES) / "plate_shapes.stl";
  if (!fs::exists(source)) {
    state.SkipWithError("fixture folder missing");
    return;
  }
  run(state, source, {}, true, 1, "down");
}
BENCHMARK(BM_PlateShapesChamferedOnFdmWalls)->Iterations(1)->Unit(benchmark::kSecond);

fs::path sign_serif() {
  return fs::path(BRILLED_FIXTURES) / "sign_serif.stl";
}

// The whole sign on N roof threads (0: the machine's cores).
void BM_SignSerif(benchmark::State& state) {
  if (!fs::exists(sign_serif())) {
    state.SkipWithError("fixture folder missing");
    return;
  }
  const int threads = state.range(0) > 0
                          ? static_cast<int>(state.range(0))
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  run(state, sign_serif(), {}, false, threads);
  state.counters["threads"] = threads;
}
BENCHMARK(BM_SignSerif)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

// The sign's backing alone: the closed source cut at its floor, a plane through its own
// vertices (the first of the backing stage's steps, and nearly all of its time).
void BM_SignSerifFloorTrim(benchmark::State& state) {
  if (!fs::exists(sign_serif())) {
    state.SkipWithError("fixture folder missing");
    return;
  }
  const Mesh source = load(sign_serif()).mesh;
  const SourceAnalysis x = extract(source);
  for (auto _ : state) {
    const Solid whole = solid_mesh(source);
    benchmark::DoNotOptimize(whole.trim_by_plane({0.0, 0.0, -1.0}, -x.base_z).num_triangles());
  }
}
BENCHMARK(BM_SignSerifFloorTrim)->Iterations(3)->Unit(benchmark::kMillisecond);

// The reference: the sign's backing (the source cut at its floor) united once with prisms over
// every feature outline, from one step below the floor to the tallest feature's height.
void BM_SignSerifReferenceUnion(benchmark::State& state) {
  if (!fs::exists(sign_serif())) {
    state.SkipWithError("fixture folder missing");
    return;
  }
  const Mesh source = load(sign_serif()).mesh;
  const SourceAnalysis x = extract(source);
  const Solid backing = solid_mesh(source).trim_by_plane({0.0, 0.0, -1.0}, -x.base_z);
  double top = 0.0;
  for (double h : x.heights) top = std::max(top, h);
  std::vector<Solid> all = {backing};
  for (const Polygon& outline : x.polygons)
    for (const Polygon& part : polygon_parts(outline))
      if (area(part) > 0.0) all.push_back(poly_solid(part, x.base_z - x.step, x.base_z + top));
  for (auto _ : state) benchmark::DoNotOptimize(Solid::batch_union(all).num_triangles());
  state.counters["solids"] = static_cast<double>(all.size());
}
BENCHMARK(BM_SignSerifReferenceUnion)->Iterations(1)->Unit(benchmark::kSecond);

void tiled(benchmark::State& state, bool kernel) {
  const int letters = static_cast<int>(state.range(0));
  const fs::path source = folder() / ("tiled_" + std::to_string(letters) + ".stl");
  if (!fs::exists(source)) write_file_bytes(source, serialize(tiled_plate(letters), FileKind::Stl));
  run(state, source, kernel ? RoofBuilder{} : RoofBuilder{prism_roof});
  state.SetComplexityN(letters);
}
void BM_TiledKernel(benchmark::State& state) {
  tiled(state, true);
}
void BM_TiledPrism(benchmark::State& state) {
  tiled(state, false);
}
BENCHMARK(BM_TiledKernel)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(500)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_TiledPrism)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(500)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->Complexity(benchmark::oN);

// A boss of side N mm, 1 mm high, on a 2 mm plate 10 mm wider on every side. Its straight sides
// are sampled alike, every line width / 20, for the narrow-stretch search of the FDM walls.
void square_boss(benchmark::State& state, bool fdm) {
  const int side = static_cast<int>(state.range(0));
  const fs::path source = folder() / ("boss_" + std::to_string(side) + ".stl");
  if (!fs::exists(source)) {
    const double plate = side + 20.0;
    write_file_bytes(source, serialize(test::plate_with_bosses(plate, plate, 2.0, side, 1.0,
                                                               {{plate / 2, plate / 2}}),
                                       FileKind::Stl));
  }
  run(state, source, {}, fdm);
}
void BM_SquareBoss(benchmark::State& state) {
  square_boss(state, false);
}
void BM_SquareBossFdmWalls(benchmark::State& state) {
  square_boss(state, true);
}
BENCHMARK(BM_SquareBoss)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquareBossFdmWalls)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brilled

BENCHMARK_MAIN();
