// Times the straight-skeleton extrusion against the bare skeleton facade, and the natural
// skeleton roof (split into extrusion, triangulation and slab union) against the skeleton roof
// of the engine's own straight skeleton, on the skeleton benchmark's star-shaped polygons of
// 100, 1 000 and 10 000 vertices and on the glyphs of the text plate fixture.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <random>
#include <vector>

#include "conversion/build_general_v7.hpp"
#include "model/model_files.hpp"
#include "outlines.hpp"
#include "platform/polygons.hpp"
#include "platform/skeleton_extrusion.hpp"
#include "platform/straight_skeleton.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/brill_roof_hierarchy.hpp"
#include "roofs/fixed_roofs.hpp"

namespace {

using namespace brilled;

// The skeleton benchmark's polygon with `n` vertices (same seed and shape), scaled to width
// units (2 x area / perimeter = 1) as roofs are built.
const PolygonRings& polygon_of(int n) {
  // Google Benchmark calls a benchmark function several times while it settles on an iteration
  // count, so each size is built once and kept. References into a std::map stay valid when other
  // sizes are inserted later, which lets callers hold the result.
  static std::map<int, PolygonRings> cache;
  auto found = cache.find(n);
  if (found != cache.end()) return found->second;
  PolygonRings polygon = bench::wavy_star(n);
  const Polygon shape = brilled::polygon(polygon);
  // Dividing lengths by this value brings the same ratio to 1. A 40 x 10 rectangle has area 400
  // and perimeter 100, so width = 8; scaled to 5 x 1.25 it has area 6.25 and perimeter 12.5, and 2
  // x 6.25 / 12.5 = 1.
  const double width = 2.0 * area(shape) / length(shape);
  for (Point2& p : polygon.exterior) p = {p.x / width, p.y / width};
  // The outline always comes with exactly one hole, so index 0 covers them all. It takes the same
  // factor about the same origin as the exterior, which keeps it in place inside.
  for (Point2& p : polygon.holes[0]) p = {p.x / width, p.y / width};
  return cache.emplace(n, std::move(polygon)).first->second;
}

// Lifts the rings to z = 0 with the exterior first and the holes after it, keeping each ring's
// vertex order and so its orientation.
std::vector<std::vector<Vec3>> contours_of(const PolygonRings& rings) {
  std::vector<std::vector<Vec3>> contours;
  auto add = [&](const Ring& ring) {
    contours.emplace_back();
    for (const Point2& p : ring) contours.back().push_back({p.x, p.y, 0.0});
  };
  add(rings.exterior);
  for (const Ring& h : rings.holes) add(h);
  return contours;
}

// The text plate's glyphs, each scaled to width units about its centroid.
const std::vector<Polygon>& glyphs() {
  // The fixture is read on the first call only. A missing file gives an empty list, which the
  // glyph benchmarks test for before their loops.
  static const std::vector<Polygon> outlines = [] {
    std::vector<Polygon> out;
    const std::string path = std::string(BRILLED_FIXTURES) + "/plate_text.stl";
    if (!std::filesystem::exists(path)) return out;
    for (const Polygon& p : extract(load(path).mesh).polygons) {
      const Point2 c = point_xy(centroid(p));
      const double width = 2.0 * area(p) / length(p);
      out.push_back(orient(scale(translate(p, -c.x, -c.y), 1 / width, 1 / width)));
    }
    return out;
  }();
  return outlines;
}

void BM_SkeletonFacade(benchmark::State& state) {
  const PolygonRings& polygon = polygon_of(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(interior_straight_skeleton(polygon));
}

void BM_ExtrusionFaces(benchmark::State& state) {
  // The contours and their speeds are prepared before the loop, so only the extrusion is timed.
  const auto input = unit_speed_input(contours_of(polygon_of(static_cast<int>(state.range(0)))));
  for (auto _ : state) benchmark::DoNotOptimize(extrude_straight_skeleton(input));
}

void BM_ExtrusionMesh(benchmark::State& state) {
  const auto input = unit_speed_input(contours_of(polygon_of(static_cast<int>(state.range(0)))));
  for (auto _ : state) benchmark::DoNotOptimize(extrude_straight_skeleton_mesh(input));
}

// The natural roof's stages: the triangulated roof mesh from a ready extrusion, then the slab.
void BM_NaturalRoofMesh(benchmark::State& state) {
  // The extrusion below reads its rings back from this oriented outline, so the faces and the
  // outline handed to natural_roof_mesh describe the same rings in the same order.
  const Polygon outline = orient(polygon(polygon_of(static_cast<int>(state.range(0)))));
  const PolygonFaces faces =
      extrude_straight_skeleton(unit_speed_input(contours_of(polygon_rings(outline))));
  for (auto _ : state) benchmark::DoNotOptimize(natural_roof_mesh(outline, faces));
}

// Extrusion and triangulation are done in the setup, which leaves the last stage for the loop.
void BM_NaturalSlabUnion(benchmark::State& state) {
  const Polygon outline = orient(polygon(polygon_of(static_cast<int>(state.range(0)))));
  const Mesh mesh = natural_roof_mesh(
      outline, extrude_straight_skeleton(unit_speed_input(contours_of(polygon_rings(outline)))));
  for (auto _ : state) {
    // Turning the mesh into a solid and building the slab from BASE - SKIRT_DEPTH up to BASE
    // happen inside the timed expression, so the figure covers both as well as the union.
    benchmark::DoNotOptimize(
        solid_mesh(mesh).union_with(poly_solid(outline, BASE - SKIRT_DEPTH, BASE)));
  }
}

// The whole natural roof in one call, to set against the separate stages above and against
// BM_SkeletonRoof, which gets the same outline.
void BM_NaturalSkeleton(benchmark::State& state) {
  const Polygon outline = polygon(polygon_of(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(natural_skeleton(outline));
}

void BM_SkeletonRoof(benchmark::State& state) {
  const Polygon outline = polygon(polygon_of(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(skeleton_roof(outline));
}

void BM_NaturalSkeletonGlyphs(benchmark::State& state) {
  // This must come before the loop: once an error is set, the range-for over state runs no
  // iterations, so no return is needed.
  if (glyphs().empty()) state.SkipWithError("fixture folder missing");
  for (auto _ : state) {
    // One iteration builds a roof for every glyph, so the reported time is for the whole plate and
    // not for one glyph.
    for (const Polygon& g : glyphs()) benchmark::DoNotOptimize(natural_skeleton(g));
  }
}

void BM_SkeletonRoofGlyphs(benchmark::State& state) {
  if (glyphs().empty()) state.SkipWithError("fixture folder missing");
  for (auto _ : state) {
    for (const Polygon& g : glyphs()) benchmark::DoNotOptimize(skeleton_roof(g));
  }
}

}  // namespace

BENCHMARK(BM_SkeletonFacade)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrusionFaces)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtrusionMesh)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaturalRoofMesh)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaturalSlabUnion)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaturalSkeleton)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonRoof)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaturalSkeletonGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonRoofGlyphs)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
