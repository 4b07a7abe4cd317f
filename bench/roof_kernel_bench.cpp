// The roof kernel's entry: `build_roof` per glyph of the text plate at 45 and 60 degrees beside
// the natural roof alone on the same canonical outline, and on rings of growing point counts.
// Run by hand; the figures go into the change notes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "conversion/build_general_v7.hpp"
#include "model/model_files.hpp"
#include "platform/polygons.hpp"
#include "roofs/brilled_kernel.hpp"
#include "roofs/brilled_kernel_detail.hpp"
#include "roofs/fixed_roofs.hpp"

namespace {

using namespace brilled;

// The text plate's glyphs in model units, as the conversion finds them.
const std::vector<Polygon>& glyphs() {
  static const std::vector<Polygon> outlines = [] {
    const std::string path = std::string(BRILLED_FIXTURES) + "/plate_text.stl";
    if (!std::filesystem::exists(path)) return std::vector<Polygon>{};
    return extract(load(path).mesh).polygons;
  }();
  return outlines;
}

RoofOptions engine_options(double slope) {
  RoofOptions o;
  o.preserve_source_boundary = true;
  o.slope_degrees = slope;
  o.base_z = 2.0;
  return o;
}

void BM_BuildRoofGlyph(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  if (i >= glyphs().size()) return state.SkipWithError("fixture folder missing");
  const Polygon& g = glyphs()[i];
  RoofOptions o = engine_options(static_cast<double>(state.range(1)));
  o.source_height_regions = {{g, 1.0}};
  std::string method;
  for (auto _ : state) {
    RoofResult r = build_roof(g, o);
    method = r.stats["method"].get<std::string>();
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(method);
}

void BM_NaturalRoofGlyph(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  if (i >= glyphs().size()) return state.SkipWithError("fixture folder missing");
  const Polygon& g = glyphs()[i];
  const Polygon canonical = kernel::to_canonical(g, kernel::canonical_frame(g), true);
  for (auto _ : state) benchmark::DoNotOptimize(natural_skeleton(canonical));
}

// A ring r 5..8 mm with n points in all, half on each circle.
Polygon ring_of(int n) {
  auto circle = [](int k, double r, bool clockwise) {
    Ring ring;
    for (int i = 0; i < k; ++i) {
      const double t = 2.0 * std::numbers::pi * (clockwise ? k - i : i) / k;
      ring.push_back({r * std::cos(t), r * std::sin(t)});
    }
    return ring;
  };
  return polygon(circle(n / 2, 8.0, false), {circle(n / 2, 5.0, true)});
}

void BM_BuildRoofRing(benchmark::State& state) {
  const Polygon ring = ring_of(static_cast<int>(state.range(0)));
  std::string method;
  for (auto _ : state) {
    RoofResult r = build_roof(ring, engine_options(45.0));
    method = r.stats["method"].get<std::string>();
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(method);
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_BuildRoofGlyph)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {45, 60}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaturalRoofGlyph)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildRoofRing)
    ->RangeMultiplier(4)
    ->Range(128, 8192)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
