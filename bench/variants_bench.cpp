// Per-feature roof variants: the narrow-stretch search against its own Voronoi call (plain and
// joggled), on narrow bands, long straight sides and a fine line, and the pedestal walls against
// the boolean union that builds the same solid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "conversion/roof_variants.hpp"
#include "platform/voronoi.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled {
namespace {

Geometry rect(double x0, double y0, double x1, double y1) {
  return polygon(Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// A strip 0.3 wide whose outline takes about n samples at line width 0.4 (spacing 0.02): its
// two sides' samples pair up into co-circular quadruples.
Geometry strip(std::int64_t n) {
  return rect(0, 0, 0.02 * static_cast<double>(n) / 2.0, 0.3);
}

// A 0.3-wide zigzag band of uneven segments whose outline takes about n samples: no two sides
// share a sample spacing, as on ordinary feature outlines.
Geometry zigzag(std::int64_t n) {
  std::vector<Point2> line;
  const double total = 0.02 * static_cast<double>(n) / 2.0;
  double x = 0.0;
  for (int i = 0; x < total; ++i) {
    line.push_back({x, (i % 2) * 0.7});
    x += 1.0 + 0.37 * ((i * 7) % 5);
  }
  return buffer(line_string(line), 0.15, {JoinStyle::Mitre, CapStyle::Flat});
}

std::vector<Point2> samples(const Geometry& g) {
  std::vector<Point2> points = coordinates(boundary(densify(g, 0.02)));
  std::sort(points.begin(), points.end(),
            [](const Point2& a, const Point2& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

void BM_NarrowCentreline(benchmark::State& state) {
  const Geometry g = zigzag(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(narrow_centreline(g, 0.4));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NarrowCentreline)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);

// The Qhull call that narrow_centreline makes, on the same samples.
void BM_RawVoronoi(benchmark::State& state) {
  const std::vector<Point2> points = samples(zigzag(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(voronoi(points));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RawVoronoi)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);

// Co-circular samples (two parallel sides sampled alike) make Qhull merge facets, which costs
// far more than the generic case; joggled, they cost what any others do.
void BM_RawVoronoiStrip(benchmark::State& state) {
  const std::vector<Point2> points = samples(strip(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(voronoi(points));
}
BENCHMARK(BM_RawVoronoiStrip)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_JoggledVoronoiStrip(benchmark::State& state) {
  const std::vector<Point2> points = samples(strip(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(voronoi(points, {.joggle = true}));
}
BENCHMARK(BM_JoggledVoronoiStrip)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The narrow-stretch search on that strip: every sample near a bend.
void BM_NarrowCentrelineStrip(benchmark::State& state) {
  const Geometry g = strip(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(narrow_centreline(g, 0.4));
}
BENCHMARK(BM_NarrowCentrelineStrip)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Half a million samples, every one near a bend (a narrow band): the zigzag's outline takes
// about 1.084 n samples.
void BM_NarrowCentreline500k(benchmark::State& state) {
  const Geometry g = zigzag(460000);
  state.counters["samples"] = std::ceil(length(g) / 0.02);
  for (auto _ : state) benchmark::DoNotOptimize(narrow_centreline(g, 0.4));
}
BENCHMARK(BM_NarrowCentreline500k)->Unit(benchmark::kMillisecond)->Iterations(1);

// A square of side N mm: 200 N samples on straight sides sampled alike, of which only those
// near the corners are made.
void BM_NarrowCentrelineSquare(benchmark::State& state) {
  const double side = static_cast<double>(state.range(0));
  const Geometry g = rect(0, 0, side, side);
  for (auto _ : state) benchmark::DoNotOptimize(narrow_centreline(g, 0.4));
}
BENCHMARK(BM_NarrowCentrelineSquare)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// A fine line on a long outline: 46 mm of square at a line width of 0.001 mm (920 000 samples
// along its sides).
void BM_NarrowCentrelineFineLine(benchmark::State& state) {
  const Geometry g = rect(0, 0, 11.5, 11.5);
  for (auto _ : state) benchmark::DoNotOptimize(narrow_centreline(g, 0.001));
}
BENCHMARK(BM_NarrowCentrelineFineLine)->Unit(benchmark::kMillisecond);

// A dome (half an ellipsoid on a thin band) of about 100 000 triangles standing on z = 0 over a
// 20-gon.
Solid dome() {
  std::vector<Vec3> points;
  const int rings = 120, per_ring = 500;
  for (int k = 0; k < 20; ++k) {
    const double a = 2.0 * std::numbers::pi * k / 20;
    points.push_back({9.5 * std::cos(a), 9.5 * std::sin(a), 0.0});
  }
  for (int i = 1; i <= rings; ++i) {
    const double phi = 0.5 * std::numbers::pi * i / (rings + 1);
    for (int j = 0; j < per_ring; ++j) {
      const double a = 2.0 * std::numbers::pi * (j + 0.5 * i) / per_ring;
      points.push_back({9.5 * std::cos(phi) * std::cos(a), 9.5 * std::cos(phi) * std::sin(a),
                        0.05 + 5.0 * std::sin(phi)});
    }
  }
  points.push_back({0, 0, 5.2});
  return Solid::hull(points);
}

void BM_OnWalls(benchmark::State& state) {
  const Solid roof = dome();
  state.counters["triangles"] = static_cast<double>(roof.num_triangles());
  for (auto _ : state) benchmark::DoNotOptimize(on_walls(roof, 0.0, 0.5, 0.01));
}
BENCHMARK(BM_OnWalls)->Unit(benchmark::kMillisecond);

void BM_WallsByBooleans(benchmark::State& state) {
  const Solid roof = dome();
  Geometry floor = empty_polygon();
  for (const PolygonRings& r : roof.slice(1e-9)) floor = unite(floor, polygon(r));
  for (auto _ : state)
    benchmark::DoNotOptimize(roof.translate({0, 0, 0.5}) + poly_solid(floor, -0.01, 0.5));
}
BENCHMARK(BM_WallsByBooleans)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brilled

BENCHMARK_MAIN();
