// Times the ridge-continuity check on 10, 100 and 1 000 hip-roofed bars with one site each
// against its literal site-by-site form and against one pass over the mesh's edges
// (`unique_edges`), the seed graph and the fixed dual roof of plates with 9, 36 and 144 holes
// against the bare constrained triangulation of the same outline, and the seed graph of wide
// plates with nine dense pin holes against the same graph with its heights from a plain loop
// over every side (its heights must match to 1e-12).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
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

// Wide plates whose sides are mostly very short: nine holes of radius 0.5 on a 3 x 3 grid,
// each a polygon of many vertices, in a square of side 200 (1 200 vertices a hole) or in a
// diamond with its corners at +-50 or +-100 (600 a hole). Most seeds lie hundreds of mean side
// lengths from the nearest side.
enum WidePlate { SQUARE_200 = 0, DIAMOND_50 = 1, DIAMOND_100 = 2 };

const Polygon& wide_plate(int which) {
  static std::map<int, Polygon> cache;
  if (auto it = cache.find(which); it != cache.end()) return it->second;
  const double reach = which == SQUARE_200 ? 100.0 : which == DIAMOND_50 ? 50.0 : 100.0;
  const int sides = which == SQUARE_200 ? 1200 : 600;
  const Ring outer = which == SQUARE_200
                         ? Ring{{-reach, -reach}, {reach, -reach}, {reach, reach}, {-reach, reach}}
                         : Ring{{0, -reach}, {reach, 0}, {0, reach}, {-reach, 0}};
  const double spacing = reach / 3.0;
  std::vector<Ring> holes;
  for (int i = -1; i <= 1; ++i) {
    for (int j = -1; j <= 1; ++j) {
      Ring hole;
      for (int k = 0; k < sides; ++k) {
        const double a = -2 * std::numbers::pi * k / sides;
        hole.push_back({i * spacing + 0.5 * std::cos(a), j * spacing + 0.5 * std::sin(a)});
      }
      holes.push_back(hole);
    }
  }
  return cache.emplace(which, polygon(outer, holes)).first->second;
}

// Every side of the outline's rings.
std::vector<std::array<Point2, 2>> outline_sides(const Polygon& poly) {
  std::vector<std::array<Point2, 2>> out;
  for (const PolygonRings& rings : polygons_rings(poly)) {
    auto add = [&out](const Ring& ring) {
      for (std::size_t i = 0; i < ring.size(); ++i)
        out.push_back({ring[i], ring[(i + 1) % ring.size()]});
    };
    add(rings.exterior);
    for (const Ring& hole : rings.holes) add(hole);
  }
  return out;
}

// The distance from p to the segment ab as the polygon library computes it.
double side_distance(Point2 p, Point2 a, Point2 b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  if (len2 == 0.0) return std::hypot(p.x - a.x, p.y - a.y);
  const double r = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  if (r <= 0.0) return std::hypot(p.x - a.x, p.y - a.y);
  if (r >= 1.0) return std::hypot(p.x - b.x, p.y - b.y);
  return std::fabs(((a.y - p.y) * dx - (a.x - p.x) * dy) / len2) * std::sqrt(len2);
}

// The seed heights by a loop over all sides, for every raised vertex of the graph (its
// outline corners stand at 0).
std::vector<double> plain_heights(const std::vector<std::array<Point2, 2>>& sides,
                                  const PolygonFaces& graph) {
  std::vector<double> out;
  for (const Vec3& v : graph.vertices) {
    if (v[2] == 0.0) continue;
    double d = std::numeric_limits<double>::infinity();
    for (const auto& [a, b] : sides) d = std::min(d, side_distance({v[0], v[1]}, a, b));
    out.push_back(d > 1e-08 ? d : 1e-08);
  }
  return out;
}

void BM_DualSeedWide(benchmark::State& state) {
  const Polygon& p = wide_plate(static_cast<int>(state.range(0)));
  Silence quiet;
  const PolygonFaces seed = dual_seed(p);
  const std::vector<double> plain = plain_heights(outline_sides(orient(p)), seed);
  std::size_t k = 0;
  for (const Vec3& v : seed.vertices) {
    if (v[2] != 0.0 && std::fabs(v[2] - plain[k++]) > 1e-12) {
      state.SkipWithError("a seed height differs from the plain loop's");
      break;
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(dual_seed(p));
  state.counters["seeds"] = static_cast<double>(plain.size());
}
// The heights of the same seeds alone, by the plain loop.
void BM_SeedHeightsPlainLoop(benchmark::State& state) {
  const Polygon& p = wide_plate(static_cast<int>(state.range(0)));
  Silence quiet;
  const PolygonFaces seed = dual_seed(p);
  const std::vector<std::array<Point2, 2>> sides = outline_sides(orient(p));
  for (auto _ : state) benchmark::DoNotOptimize(plain_heights(sides, seed));
}
BENCHMARK(BM_DualSeedWide)
    ->Arg(SQUARE_200)
    ->Arg(DIAMOND_50)
    ->Arg(DIAMOND_100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeedHeightsPlainLoop)
    ->Arg(SQUARE_200)
    ->Arg(DIAMOND_50)
    ->Arg(DIAMOND_100)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
