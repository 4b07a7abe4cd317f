// Times the ridge-graph roof on the raw graph that the fixed-height skeleton roof falls back on
// (its skeleton collapsed, merged at junctions and regularised onto the paths) against the
// natural skeleton roof of the same outline, on the glyphs and shapes of the fixture plates and
// on annuli of 256 to 4 096 points per ring with their centre circle as the path. The stage
// benchmark reports each stage's share as counters (milliseconds per roof).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <vector>

#include "conversion/build_general_v7.hpp"
#include "fixed_height/junction_continuity.hpp"
#include "model/model_files.hpp"
#include "platform/errors.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/junction_continuity.hpp"
#include "roofs/ridge_graph_roof.hpp"

namespace {

using namespace brilled;

struct Case {
  Polygon outline;  // oriented, in width units
  std::vector<PathModel> models;
  PolygonFaces graph;
};

PolygonFaces fallback_graph(const Polygon& oriented, const std::vector<PathModel>& models) {
  const PolygonFaces merged = merge_continuation_junctions(
      collapse_short_events(outline_extrusion(oriented)), models, oriented);
  return {regularize_events(merged, models, oriented).vertices, merged.faces};
}

Case case_of(const Polygon& oriented, std::vector<PathModel> models) {
  Case c{oriented, std::move(models), {}};
  c.graph = fallback_graph(oriented, c.models);
  return c;
}

// The glyphs of the text plate, then the shapes plate's features, in width units about their
// centroids, with the path models of their strokes.
const std::vector<Case>& fixture_cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> out;
    for (const char* name : {"plate_text.stl", "plate_shapes.stl"}) {
      const std::string path = std::string(BRILLED_FIXTURES) + "/" + name;
      if (!std::filesystem::exists(path)) continue;
      for (const Polygon& p : extract(load(path).mesh).polygons) {
        const Point2 c = point_xy(centroid(p));
        const double width = 2.0 * area(p) / length(p);
        const Polygon g = orient(scale(translate(p, -c.x, -c.y), 1 / width, 1 / width));
        const Discovery d = discover(g);
        out.push_back(
            case_of(g, path_models(g, construct_primitives(g, d.candidates).records, d.geometry)));
      }
    }
    return out;
  }();
  return cases;
}

// An annulus of width 1 about the circle of radius 6, `n` points per ring.
const Case& annulus(int n) {
  static std::map<int, Case> cache;
  if (auto it = cache.find(n); it != cache.end()) return it->second;
  Ring outer, inner;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    outer.push_back({6.5 * std::cos(a), 6.5 * std::sin(a)});
    inner.push_back({5.5 * std::cos(a), -5.5 * std::sin(a)});
  }
  return cache.emplace(n, case_of(polygon(outer, {inner}), {circle_path_model({0, 0}, 6.0, 0.5)}))
      .first->second;
}

const Case* pick(const benchmark::State& state, bool fixtures) {
  if (!fixtures) return &annulus(static_cast<int>(state.range(0)));
  const auto& cases = fixture_cases();
  const auto k = static_cast<std::size_t>(state.range(0));
  return k < cases.size() ? &cases[k] : nullptr;
}

void natural(benchmark::State& state, bool fixtures) {
  const Case* c = pick(state, fixtures);
  if (!c) return state.SkipWithError("fixture missing");
  for (auto _ : state) benchmark::DoNotOptimize(natural_skeleton(c->outline));
}

void graph(benchmark::State& state, bool fixtures) {
  const Case* c = pick(state, fixtures);
  if (!c) return state.SkipWithError("fixture missing");
  try {
    graph_roof(c->outline, 0.7, c->graph, c->models);
  } catch (const Error& e) {
    return state.SkipWithError(e.what());  // a lone apex has no ridge to build on
  }
  for (auto _ : state) benchmark::DoNotOptimize(graph_roof(c->outline, 0.7, c->graph, c->models));
}

// The same roof stage by stage; each stage's mean time per roof as a counter.
void stages(benchmark::State& state, bool fixtures) {
  const Case* c = pick(state, fixtures);
  if (!c) return state.SkipWithError("fixture missing");
  using clock = std::chrono::steady_clock;
  std::array<double, 6> spent{};
  const auto timed = [&spent](int k, auto&& work) {
    const auto start = clock::now();
    work();
    spent[k] += std::chrono::duration<double, std::milli>(clock::now() - start).count();
  };
  for (auto _ : state) {
    try {
      RidgeGraphRoof r;
      timed(0, [&] { r = ridge_constraints(c->outline, 0.7, c->graph, c->models); });
      timed(1, [&] { constraint_graph(r); });
      timed(2, [&] { triangulated_surface(r); });
      timed(3, [&] { repaired_surface(r); });
      timed(4, [&] { refined_surface(r); });
      timed(5, [&] { benchmark::DoNotOptimize(closed_ridge_roof(r)); });
    } catch (const Error& e) {
      return state.SkipWithError(e.what());
    }
  }
  const char* names[] = {"constraints_ms", "graph_ms",  "triangulation_ms",
                         "repairs_ms",     "refine_ms", "closure_ms"};
  for (int k = 0; k < 6; ++k) {
    state.counters[names[k]] = spent[k] / static_cast<double>(state.iterations());
  }
}

void BM_NaturalSkeletonFixture(benchmark::State& state) {
  natural(state, true);
}
void BM_GraphRoofFixture(benchmark::State& state) {
  graph(state, true);
}
void BM_GraphRoofStagesFixture(benchmark::State& state) {
  stages(state, true);
}
void BM_NaturalSkeletonAnnulus(benchmark::State& state) {
  natural(state, false);
}
void BM_GraphRoofAnnulus(benchmark::State& state) {
  graph(state, false);
}
void BM_GraphRoofStagesAnnulus(benchmark::State& state) {
  stages(state, false);
}

BENCHMARK(BM_NaturalSkeletonFixture)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphRoofFixture)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphRoofStagesFixture)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaturalSkeletonAnnulus)
    ->RangeMultiplier(2)
    ->Range(256, 4096)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphRoofAnnulus)->RangeMultiplier(2)->Range(256, 4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphRoofStagesAnnulus)
    ->RangeMultiplier(2)
    ->Range(256, 4096)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
