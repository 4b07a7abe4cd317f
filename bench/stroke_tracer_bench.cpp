// The raster stroke tracer on the glyphs of the fixture plate: each glyph traced on its
// scanline mask beside the same trace on a mask of one containment test per cell (the same
// strokes), the B at 1, 2, 4 and 8 times its size to show the cost per cell, the tracer's
// stages, and the stages of the stroke-graph pipeline after tracing (sweeps, the hull path of
// self-crossing sweeps, the union with the plate).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devtools/brillize_stroke_graph.hpp"
#include "devtools/raster.hpp"
#include "model/model_files.hpp"

namespace brilled {
namespace {

Mesh plate() {
  Mesh mesh = load(std::string(BRILLED_FIXTURES) + "/plate_text.stl").mesh;
  for (Vec3& v : mesh.vertices) v[2] += STROKE_GRAPH_BASE_Z - 2.0;
  return mesh;
}

// The glyphs B, R, I, L, L, 4, 2 from left to right.
const std::vector<Polygon>& glyphs() {
  static const std::vector<Polygon> g = [] {
    std::vector<Polygon> out = stroke_components(plate());
    std::sort(out.begin(), out.end(),
              [](const Polygon& a, const Polygon& b) { return bounds(a).min_x < bounds(b).min_x; });
    return out;
  }();
  return g;
}

struct Centres {
  StrokeRaster raster;
  std::vector<double> xs, ys;
};

Centres centres(const Polygon& poly) {
  Centres c{stroke_raster(poly), {}, {}};
  for (int j = 0; j < c.raster.columns; ++j) c.xs.push_back(c.raster.x(j));
  for (int i = 0; i < c.raster.rows; ++i) c.ys.push_back(c.raster.y(i));
  return c;
}

void set_cells(benchmark::State& state, const StrokeRaster& raster) {
  const double cells = static_cast<double>(raster.rows) * raster.columns;
  state.counters["cells"] = cells;
  state.counters["per_cell"] = benchmark::Counter(
      cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TraceGlyph(benchmark::State& state) {
  const Polygon& glyph = glyphs()[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(trace_component(glyph, 0, 0));
  set_cells(state, stroke_raster(glyph));
}
BENCHMARK(BM_TraceGlyph)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_TraceGlyphOnContainmentMask(benchmark::State& state) {
  const Polygon& glyph = glyphs()[state.range(0)];
  for (auto _ : state) {
    const Centres c = centres(glyph);
    benchmark::DoNotOptimize(trace_mask(c.raster, contains_mask(glyph, c.xs, c.ys), 0, 0));
  }
  set_cells(state, stroke_raster(glyph));
}
BENCHMARK(BM_TraceGlyphOnContainmentMask)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

Polygon scaled_b(double factor) {
  const Polygon& b = glyphs()[0];
  const Bounds box = bounds(b);
  return scale(b, factor, factor, {box.min_x, box.min_y});
}

void BM_TraceScaledB(benchmark::State& state) {
  const Polygon b = scaled_b(static_cast<double>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(trace_component(b, 0, 0));
  set_cells(state, stroke_raster(b));
}
BENCHMARK(BM_TraceScaledB)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The tracer's stages on the B at 1 and 8 times its size: the mask, the distance transform,
// the medial axis; the walk is the whole trace less these.
void BM_TraceStageMask(benchmark::State& state) {
  const Polygon b = scaled_b(static_cast<double>(state.range(0)));
  const Centres c = centres(b);
  for (auto _ : state) benchmark::DoNotOptimize(inside_mask(b, c.xs, c.ys));
  set_cells(state, c.raster);
}
BENCHMARK(BM_TraceStageMask)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_TraceStageDistance(benchmark::State& state) {
  const Polygon b = scaled_b(static_cast<double>(state.range(0)));
  const Centres c = centres(b);
  const std::vector<std::uint8_t> mask = inside_mask(b, c.xs, c.ys);
  const RasterShape shape{c.raster.rows, c.raster.columns};
  for (auto _ : state) benchmark::DoNotOptimize(squared_distance_transform(mask, shape));
  set_cells(state, c.raster);
}
BENCHMARK(BM_TraceStageDistance)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_TraceStageAxis(benchmark::State& state) {
  const Polygon b = scaled_b(static_cast<double>(state.range(0)));
  const Centres c = centres(b);
  const std::vector<std::uint8_t> mask = inside_mask(b, c.xs, c.ys);
  const RasterShape shape{c.raster.rows, c.raster.columns};
  const std::vector<std::int64_t> d2 = squared_distance_transform(mask, shape);
  for (auto _ : state) benchmark::DoNotOptimize(medial_axis(mask, d2, shape));
  set_cells(state, c.raster);
}
BENCHMARK(BM_TraceStageAxis)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// The pipeline after tracing, on all strokes of the plate.
const std::vector<Stroke>& plate_strokes() {
  static const std::vector<Stroke> strokes = [] {
    std::vector<Stroke> out;
    int next = 0;
    const std::vector<Polygon> parts = stroke_components(plate());
    for (std::size_t ci = 0; ci < parts.size(); ++ci) {
      TraceResult t = trace_component(parts[ci], static_cast<int>(ci), next);
      next = t.next_node;
      out.insert(out.end(), t.strokes.begin(), t.strokes.end());
    }
    return out;
  }();
  return strokes;
}

bool crosses_itself(const Stroke& s) {
  const std::optional<Mesh> mesh = sweep_mesh(s, STROKE_GRAPH_BASE_Z);
  return mesh && self_intersects(float32_rounded(*mesh));
}

void BM_PipelineSweepMeshes(benchmark::State& state) {
  for (auto _ : state) {
    for (const Stroke& s : plate_strokes())
      benchmark::DoNotOptimize(sweep_mesh(s, STROKE_GRAPH_BASE_Z));
  }
}
BENCHMARK(BM_PipelineSweepMeshes)->Unit(benchmark::kMillisecond);

// Stroke solids, plain sweeps (0) or the self-crossing ones through their hulls (1).
void BM_PipelineSweepSolids(benchmark::State& state) {
  std::vector<Stroke> chosen;
  for (const Stroke& s : plate_strokes()) {
    if (crosses_itself(s) == (state.range(0) == 1)) chosen.push_back(s);
  }
  for (auto _ : state) {
    for (const Stroke& s : chosen) benchmark::DoNotOptimize(sweep_solid(s, STROKE_GRAPH_BASE_Z));
  }
  state.counters["strokes"] = static_cast<double>(chosen.size());
}
BENCHMARK(BM_PipelineSweepSolids)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PipelineUnion(benchmark::State& state) {
  std::vector<Solid> parts;
  for (const Stroke& s : plate_strokes()) parts.push_back(sweep_solid(s, STROKE_GRAPH_BASE_Z));
  parts.push_back(as_manifold(plate()).trim_by_plane({0, 0, -1}, -(STROKE_GRAPH_BASE_Z - 0.02)));
  for (auto _ : state) benchmark::DoNotOptimize(Solid::batch_union(parts).to_mesh());
}
BENCHMARK(BM_PipelineUnion)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace brilled

BENCHMARK_MAIN();
