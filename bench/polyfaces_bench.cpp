// Welding and planar faces of one roof mesh as the roof hand-off runs them, at three sizes
// (about 25 000, 100 000 and 400 000 triangles) to show that the cost grows linearly.

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/polyfaces.hpp"

namespace brilled {
namespace {

// A capped hip roof (a frustum on a 40 x 40 base, 10 high, 45-degree slopes) whose six planar
// sides are each an n x n grid of quads. Every side has its own copies of its vertices,
// moved by up to 1e-9, as roofs arrive split from the roofs file: 12 n^2 triangles.
Mesh split_roof(int n) {
  const double L = 40.0, a = 10.0, H = 10.0;
  const Vec3 b0{0, 0, 0}, b1{L, 0, 0}, b2{L, L, 0}, b3{0, L, 0};
  const Vec3 t0{a, a, H}, t1{L - a, a, H}, t2{L - a, L - a, H}, t3{a, L - a, H};
  const std::array<std::array<Vec3, 4>, 6> sides{{{b0, b3, b2, b1},
                                                  {t0, t1, t2, t3},
                                                  {b0, b1, t1, t0},
                                                  {b1, b2, t2, t1},
                                                  {b2, b3, t3, t2},
                                                  {b3, b0, t0, t3}}};
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> jitter(-1e-9, 1e-9);
  Mesh m;
  for (const auto& c : sides) {
    const auto first = static_cast<std::int32_t>(m.vertices.size());
    for (int j = 0; j <= n; ++j) {
      const double v = double(j) / n;
      for (int i = 0; i <= n; ++i) {
        const double u = double(i) / n;
        Vec3 p;
        for (int k = 0; k < 3; ++k) {
          p[k] =
              (1 - v) * ((1 - u) * c[0][k] + u * c[1][k]) + v * ((1 - u) * c[3][k] + u * c[2][k]);
          p[k] += jitter(rng);
        }
        m.vertices.push_back(p);
      }
    }
    const auto at = [&](int i, int j) { return first + j * (n + 1) + i; };
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        m.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        m.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
  }
  return m;
}

const Mesh& roof(int n) {
  static std::map<int, Mesh> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, split_roof(n)).first;
  return it->second;
}

// The distances of a roofs file with a cad tolerance of 1e-4 mm.
constexpr double DISTANCE = 1e-5;

void BM_WeldAndPlanarFaces(benchmark::State& state) {
  const Mesh& mesh = roof(static_cast<int>(state.range(0)));
  {
    const Welded w = weld(mesh.vertices, mesh.faces, DISTANCE);
    const std::vector<PlanarFace> faces = planar_faces(w.vertices, w.faces, DISTANCE);
    const FaceQuality q = check(w.vertices, faces);
    if (faces.size() != 6 || !q.closed)
      state.SkipWithError("the roof did not come out as 6 closed faces");
  }
  for (auto _ : state) {
    const Welded w = weld(mesh.vertices, mesh.faces, DISTANCE);
    std::vector<PlanarFace> faces = planar_faces(w.vertices, w.faces, DISTANCE);
    benchmark::DoNotOptimize(faces);
  }
  state.counters["triangles"] = static_cast<double>(mesh.faces.size());
  state.SetComplexityN(static_cast<std::int64_t>(mesh.faces.size()));
}
// n = 46, 91, 183: 25 392, 99 372 and 401 868 triangles.
BENCHMARK(BM_WeldAndPlanarFaces)
    ->Arg(46)
    ->Arg(91)
    ->Arg(183)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_Weld(benchmark::State& state) {
  const Mesh& mesh = roof(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Welded w = weld(mesh.vertices, mesh.faces, DISTANCE);
    benchmark::DoNotOptimize(w);
  }
  state.counters["triangles"] = static_cast<double>(mesh.faces.size());
}
BENCHMARK(BM_Weld)->Arg(91)->Unit(benchmark::kMillisecond);

void BM_PlanarFaces(benchmark::State& state) {
  const Mesh& mesh = roof(static_cast<int>(state.range(0)));
  const Welded w = weld(mesh.vertices, mesh.faces, DISTANCE);
  for (auto _ : state) {
    std::vector<PlanarFace> faces = planar_faces(w.vertices, w.faces, DISTANCE);
    benchmark::DoNotOptimize(faces);
  }
  state.counters["triangles"] = static_cast<double>(mesh.faces.size());
}
BENCHMARK(BM_PlanarFaces)->Arg(91)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brilled

BENCHMARK_MAIN();
