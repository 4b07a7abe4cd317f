// The solid facade's booleans against raw CGAL corefinement on the same inputs. Read the
// ratio of each Solid/Raw pair; `fallbacks` counts the booleans that went to Nef polyhedra,
// `refused` the pairs raw corefinement would not form.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/solid.hpp"
#include "platform/solid_reference.hpp"

namespace brilled {
namespace {

// A latitude-longitude sphere of 2 * lon * (lat - 1) triangles.
Mesh sphere(const Vec3& c, double r, int lat, int lon) {
  Mesh m;
  m.vertices.push_back({c[0], c[1], c[2] + r});
  for (int i = 1; i < lat; ++i) {
    const double t = M_PI * i / lat;
    for (int j = 0; j < lon; ++j) {
      const double p = 2 * M_PI * j / lon;
      m.vertices.push_back({c[0] + r * std::sin(t) * std::cos(p),
                            c[1] + r * std::sin(t) * std::sin(p), c[2] + r * std::cos(t)});
    }
  }
  m.vertices.push_back({c[0], c[1], c[2] - r});
  const int south = static_cast<int>(m.vertices.size()) - 1;
  auto at = [&](int i, int j) { return 1 + (i - 1) * lon + (j % lon); };
  for (int j = 0; j < lon; ++j) m.faces.push_back({0, at(1, j), at(1, j + 1)});
  for (int i = 1; i + 1 < lat; ++i) {
    for (int j = 0; j < lon; ++j) {
      m.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      m.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  for (int j = 0; j < lon; ++j) m.faces.push_back({south, at(lat - 1, j + 1), at(lat - 1, j)});
  return m;
}

PolygonRings rect(double x0, double y0, double x1, double y1) {
  return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {}};
}

PolygonRings disc(double x, double y, double r, int n) {
  PolygonRings p;
  for (int k = 0; k < n; ++k) {
    p.exterior.push_back({x + r * std::cos(2 * M_PI * k / n), y + r * std::sin(2 * M_PI * k / n)});
  }
  return p;
}

struct Spheres {
  std::vector<Mesh> meshes{sphere({0, 0, 0}, 1.0, 100, 100),
                           sphere({0.6, 0.3, 0.2}, 1.0, 100, 100)};
  Solid a = Solid::from_mesh(meshes[0]);
  Solid b = Solid::from_mesh(meshes[1]);
  ReferenceMeshes raw{meshes};
};

// 200 prisms on one floor, each sharing faces with its neighbours (a stepped relief).
struct Relief {
  std::vector<Solid> solids;
  std::vector<Mesh> meshes;
  Relief() {
    for (int i = 0; i < 20; ++i) {
      for (int j = 0; j < 10; ++j) {
        solids.push_back(Solid::extrude(rect(i, j, i + 1, j + 1), 0.0, 1.0 + 0.25 * (i + j)));
        meshes.push_back(solids.back().to_mesh());
      }
    }
    raw = std::make_unique<ReferenceMeshes>(meshes);
  }
  std::unique_ptr<ReferenceMeshes> raw;
};

// A plate and 50 columns of 32 sides, standing on its top or drilled from its floor.
struct Plate {
  Solid plate = Solid::extrude(rect(0, 0, 10, 5), 0.0, 1.0);
  std::vector<Solid> standing, drilling;
  std::vector<Mesh> standing_meshes{plate.to_mesh()}, drilling_meshes{plate.to_mesh()};
  Plate() {
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 5; ++j) {
        standing.push_back(Solid::extrude(disc(i + 0.5, j + 0.5, 0.3, 32), 1.0, 3.0));
        drilling.push_back(Solid::extrude(disc(i + 0.5, j + 0.5, 0.3, 32), 0.0, 3.0));
        standing_meshes.push_back(standing.back().to_mesh());
        drilling_meshes.push_back(drilling.back().to_mesh());
      }
    }
    standing.insert(standing.begin(), plate);
    raw_standing = std::make_unique<ReferenceMeshes>(standing_meshes);
    raw_drilling = std::make_unique<ReferenceMeshes>(drilling_meshes);
  }
  std::unique_ptr<ReferenceMeshes> raw_standing, raw_drilling;
};

const Spheres& spheres() {
  static const Spheres s;
  return s;
}
const Relief& relief() {
  static const Relief r;
  return r;
}
const Plate& plate() {
  static const Plate p;
  return p;
}

void SpheresSolid(benchmark::State& state) {
  const Spheres& s = spheres();
  const int op = static_cast<int>(state.range(0));
  std::size_t fallbacks = 0;
  for (auto _ : state) {
    const Solid r = op == 0 ? s.a + s.b : op == 1 ? s.a - s.b : s.a ^ s.b;
    fallbacks = r.fallback_count();
    benchmark::DoNotOptimize(r.num_triangles());
  }
  state.counters["fallbacks"] = static_cast<double>(fallbacks);
}

void SpheresRaw(benchmark::State& state) {
  const Spheres& s = spheres();
  for (auto _ : state)
    benchmark::DoNotOptimize(s.raw.boolean(0, 1, static_cast<int>(state.range(0))));
}

// Raw corefinement with the self-intersection check that the facade asks for.
void SpheresRawChecked(benchmark::State& state) {
  const Spheres& s = spheres();
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.raw.boolean(0, 1, static_cast<int>(state.range(0)), true));
  }
}

void ReliefSolid(benchmark::State& state) {
  std::size_t fallbacks = 0;
  for (auto _ : state) {
    const Solid r = Solid::batch_union(relief().solids);
    fallbacks = r.fallback_count();
    benchmark::DoNotOptimize(r.num_triangles());
  }
  state.counters["fallbacks"] = static_cast<double>(fallbacks);
}

void ReliefRaw(benchmark::State& state) {
  std::size_t refused = 0;
  for (auto _ : state) {
    refused = 0;
    benchmark::DoNotOptimize(relief().raw->tree_union(refused));
  }
  state.counters["refused"] = static_cast<double>(refused);
}

void PlateSolid(benchmark::State& state) {
  const Plate& p = plate();
  std::size_t fallbacks = 0;
  for (auto _ : state) {
    const Solid r = state.range(0) == 0 ? Solid::batch_union(p.standing)
                                        : p.plate - Solid::batch_union(p.drilling);
    fallbacks = r.fallback_count();
    benchmark::DoNotOptimize(r.num_triangles());
  }
  state.counters["fallbacks"] = static_cast<double>(fallbacks);
}

void PlateRaw(benchmark::State& state) {
  const Plate& p = plate();
  std::size_t refused = 0;
  for (auto _ : state) {
    refused = 0;
    const bool check = state.range(1) != 0;
    benchmark::DoNotOptimize(state.range(0) == 0
                                 ? p.raw_standing->tree_union(refused, check)
                                 : p.raw_drilling->difference_of_rest(refused, check));
  }
  state.counters["refused"] = static_cast<double>(refused);
}

// Argument: 0 union, 1 difference, 2 intersection.
BENCHMARK(SpheresSolid)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(SpheresRaw)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(SpheresRawChecked)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ReliefSolid)->Unit(benchmark::kMillisecond);
BENCHMARK(ReliefRaw)->Unit(benchmark::kMillisecond);
// Argument: 0 plate with standing columns united, 1 plate minus columns drilled from its floor.
BENCHMARK(PlateSolid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Second argument: 1 with corefinement's self-intersection check, as the facade runs it.
BENCHMARK(PlateRaw)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace brilled

BENCHMARK_MAIN();
