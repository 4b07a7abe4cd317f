// Source extraction on plates carrying N raised letters (bitmap glyphs, 5 x 7 cells of 0.5 mm,
// 1 mm high on a 2 mm plate, 25 letters a row). The time should grow about linearly with N.
// And the sign_serif fixture on 1 and 4 threads: its level and floor unions run side by side.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/build_general_v7.hpp"
#include "model/model_files.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

// Glyphs without diagonal-only contacts between their cells: O L E H 4.
const std::vector<std::vector<std::string>> GLYPHS = {
    {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"},
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},
    {"#...#", "#...#", "#...#", "#####", "....#", "....#", "....#"},
};

Mesh letter_plate(int letters) {
  constexpr int per_row = 25, pitch_x = 7, pitch_y = 9, margin = 2;
  const int rows = (letters + per_row - 1) / per_row;
  const int cols = std::min(letters, per_row);
  const int nx = 2 * margin + cols * pitch_x, ny = 2 * margin + rows * pitch_y;
  std::vector<double> xs, ys, heights(static_cast<std::size_t>(nx) * ny, 2.0);
  for (int i = 0; i <= nx; ++i) xs.push_back(0.5 * i);
  for (int j = 0; j <= ny; ++j) ys.push_back(0.5 * j);
  for (int k = 0; k < letters; ++k) {
    const auto& glyph = GLYPHS[k % GLYPHS.size()];
    const int x0 = margin + (k % per_row) * pitch_x, y0 = margin + (k / per_row) * pitch_y;
    for (int r = 0; r < 7; ++r) {
      for (int c = 0; c < 5; ++c) {
        if (glyph[6 - r][c] == '#') heights[(y0 + r) * nx + x0 + c] = 3.0;
      }
    }
  }
  return test::heightfield_solid(xs, ys, heights);
}

void BM_ExtractLetters(benchmark::State& state) {
  const int letters = static_cast<int>(state.range(0));
  const Mesh mesh = letter_plate(letters);
  std::size_t features = 0;
  for (auto _ : state) {
    const SourceAnalysis x = extract(mesh);
    features = x.polygons.size();
    benchmark::DoNotOptimize(features);
  }
  if (features != static_cast<std::size_t>(letters)) {
    state.SkipWithError("the plate did not give one feature per letter");
  }
  state.counters["faces"] = static_cast<double>(mesh.faces.size());
  state.SetComplexityN(letters);
}
BENCHMARK(BM_ExtractLetters)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_ExtractSignSerif(benchmark::State& state) {
  const std::filesystem::path source = std::filesystem::path(BRILLED_FIXTURES) / "sign_serif.stl";
  if (!std::filesystem::exists(source)) {
    state.SkipWithError("fixture folder missing");
    return;
  }
  const Mesh mesh = load(source).mesh;
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const SourceAnalysis x = extract(mesh, std::nullopt, "top", false, threads);
    benchmark::DoNotOptimize(x.polygons.size());
  }
  state.counters["threads"] = threads;
}
BENCHMARK(BM_ExtractSignSerif)->Arg(1)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brilled

BENCHMARK_MAIN();
