// The tangent rules on rows of 2, 4 and 6 rings side by side (ridge circles 0.3 apart, so each
// neighbouring pair gets a flat bridge), beside the plain batch union of the same ring solids.
// The stage benchmarks split the rules' cost: rebuilding the arc solids and uniting them, the
// footprint gate on that union, and the whole call (the rest is mostly the bridges, which go
// into the roof in one union). Three rings in a triangle time the bridges that meet.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "primitives/brill_v2.hpp"
#include "primitives/tangent_roofs.hpp"

namespace brilled {
namespace {

constexpr double SPACING = 4.3;  // centre distance: radius 2 + radius 2 + gap 0.3

// The band 1.5..2.5 about c, as 256-gons.
Geometry annulus(Point2 c) {
  Ring outer, inner;
  for (int k = 0; k < 256; ++k) {
    const double t = 2 * std::numbers::pi * k / 256;
    outer.push_back({c.x + 2.5 * std::cos(t), c.y + 2.5 * std::sin(t)});
    inner.push_back({c.x + 1.5 * std::cos(-t), c.y + 1.5 * std::sin(-t)});
  }
  return polygon(outer, {inner});
}

Geometry ring_row(int count) {
  std::vector<Geometry> rings;
  for (int i = 0; i < count; ++i) rings.push_back(annulus({i * SPACING, 0}));
  return unary_union(rings);
}

struct Row {
  Geometry poly;
  SourceGeometry data;
  std::vector<ArcModel> models;
};
Row make_row(const Geometry& poly) {
  Row r{poly, {}, {}};
  r.data = discover(r.poly).geometry;
  r.models = arc_models(r.poly, r.data);
  return r;
}

void BM_ApplyTangentRules(benchmark::State& state) {
  const Row row = make_row(ring_row(static_cast<int>(state.range(0))));
  const HeightAt height_at = [](Point2) { return 1.0; };
  std::size_t bridges = 0;
  for (auto _ : state) {
    const TangentRulesResult r = apply_tangent_rules(Solid(), row.poly, row.data, {}, height_at);
    bridges = 0;
    for (const TangencyRow& t : r.report.tangencies) bridges += t.bridge_added_volume > 0;
    benchmark::DoNotOptimize(r.roof.volume());
  }
  state.counters["bridges"] = static_cast<double>(bridges);
}

// Three rings in a triangle: their bridges meet near the middle, so they go in one by one.
void BM_ApplyTangentRulesMeetingBridges(benchmark::State& state) {
  const double up = SPACING * std::sqrt(3.0) / 2;
  const Row row =
      make_row(unary_union({annulus({0, 0}), annulus({SPACING, 0}), annulus({SPACING / 2, up})}));
  const HeightAt height_at = [](Point2) { return 1.0; };
  for (auto _ : state) {
    const TangentRulesResult r = apply_tangent_rules(Solid(), row.poly, row.data, {}, height_at);
    benchmark::DoNotOptimize(r.roof.volume());
  }
}

void BM_RebuildArcSolids(benchmark::State& state) {
  Row row = make_row(ring_row(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::vector<Solid> solids;
    for (ArcModel& m : row.models) solids.push_back(finite_arc_solid(row.poly, m, {}));
    benchmark::DoNotOptimize(Solid::batch_union(solids).volume());
  }
}

void BM_FootprintGate(benchmark::State& state) {
  Row row = make_row(ring_row(static_cast<int>(state.range(0))));
  std::vector<Solid> solids;
  for (ArcModel& m : row.models) solids.push_back(finite_arc_solid(row.poly, m, {}));
  const Solid replacement = Solid::batch_union(solids);
  for (auto _ : state) {
    const Polygon outline = projected(replacement);
    double fit = area(difference(row.poly, outline)) + area(difference(outline, row.poly));
    fit += hausdorff_distance(boundary(row.poly), boundary(outline));
    benchmark::DoNotOptimize(fit);
  }
}

void BM_BatchUnionOfRings(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<Solid> solids;
    for (int i = 0; i < count; ++i) solids.push_back(ring_solid({i * SPACING, 0}, 2.0, 1.0));
    benchmark::DoNotOptimize(Solid::batch_union(solids).volume());
  }
}

BENCHMARK(BM_ApplyTangentRules)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyTangentRulesMeetingBridges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildArcSolids)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FootprintGate)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchUnionOfRings)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brilled

BENCHMARK_MAIN();
