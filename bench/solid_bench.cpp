// The solid facade's booleans against raw CGAL corefinement on the same inputs. Read the
// ratio of each Solid/Raw pair; `corefinements`, `retries` and `fallbacks` count the booleans
// by path (corefinement, corefinement again on snapped inputs, our own selection of faces),
// `refused` the pairs raw corefinement would not form.

#include <benchmark/benchmark.h>

#include <array>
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

// A rounded tag 50 x 22 x 2.5 (hull of four 48-gon cylinders) with a hole and two raised
// shapes 1.2 high, read back as a mesh like a loaded model; the backing is trimmed at the
// plate's top and united with the shapes' prisms standing from just below it.
struct Tag {
  Mesh mesh;
  std::vector<PolygonRings> shapes;
  Tag() {
    std::vector<Vec3> corners;
    for (const auto& c : std::vector<std::array<double, 2>>{{3, 3}, {47, 3}, {47, 19}, {3, 19}}) {
      for (int i = 0; i < 48; ++i) {
        const double a = 2 * M_PI * i / 48;
        for (double z : {0.0, 2.5}) {
          corners.push_back({c[0] + 3 * std::cos(a), c[1] + 3 * std::sin(a), z});
        }
      }
    }
    PolygonRings ring = disc(36, 11, 5, 48);
    ring.holes.push_back(disc(36, 11, 3.5, 48).exterior);
    shapes = {{{{14, 5}, {26, 5}, {26, 8}, {17, 8}, {17, 17}, {14, 17}}, {}}, ring};
    Solid tag = Solid::hull(corners) - Solid::extrude(disc(6, 11, 2.5, 48), -1, 3.5);
    for (const PolygonRings& shape : shapes) tag = tag + Solid::extrude(shape, 2.5, 3.7);
    mesh = tag.to_mesh();
  }
};

const Tag& tag() {
  static const Tag t;
  return t;
}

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
  BooleanPaths paths;
  for (auto _ : state) {
    const Solid r = op == 0 ? s.a + s.b : op == 1 ? s.a - s.b : s.a ^ s.b;
    paths = r.boolean_paths();
    benchmark::DoNotOptimize(r.num_triangles());
  }
  state.counters["corefinements"] = static_cast<double>(paths.corefinements);
  state.counters["retries"] = static_cast<double>(paths.retries);
  state.counters["fallbacks"] = static_cast<double>(paths.fallbacks);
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
  BooleanPaths paths;
  for (auto _ : state) {
    const Solid r = Solid::batch_union(relief().solids);
    paths = r.boolean_paths();
    benchmark::DoNotOptimize(r.num_triangles());
  }
  state.counters["corefinements"] = static_cast<double>(paths.corefinements);
  state.counters["retries"] = static_cast<double>(paths.retries);
  state.counters["fallbacks"] = static_cast<double>(paths.fallbacks);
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
  BooleanPaths paths;
  for (auto _ : state) {
    const Solid r = state.range(0) == 0 ? Solid::batch_union(p.standing)
                                        : p.plate - Solid::batch_union(p.drilling);
    paths = r.boolean_paths();
    benchmark::DoNotOptimize(r.num_triangles());
  }
  state.counters["corefinements"] = static_cast<double>(paths.corefinements);
  state.counters["retries"] = static_cast<double>(paths.retries);
  state.counters["fallbacks"] = static_cast<double>(paths.fallbacks);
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

// Argument: 0 cut at the plate's top, 1 cut 2e-15 above it (a sliver of every shape).
void TagSolid(benchmark::State& state) {
  const Tag& t = tag();
  const double cut = 2.5 + (state.range(0) == 0 ? 0.0 : 2e-15);
  BooleanPaths paths;
  for (auto _ : state) {
    std::vector<Solid> parts{Solid::from_mesh(t.mesh).trim_by_plane({0, 0, -1}, -cut)};
    for (const PolygonRings& shape : t.shapes) parts.push_back(Solid::extrude(shape, 2.488, 3.7));
    const Solid r = Solid::batch_union(parts);
    paths = r.boolean_paths();
    benchmark::DoNotOptimize(r.num_triangles());
  }
  state.counters["corefinements"] = static_cast<double>(paths.corefinements);
  state.counters["retries"] = static_cast<double>(paths.retries);
  state.counters["fallbacks"] = static_cast<double>(paths.fallbacks);
}

BENCHMARK(TagSolid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Two square prisms sharing one vertical edge, whose sides carry `range(0)` points each: a
// union only the fallback (our own selection of faces, in a child process) forms.
void TouchingPair(benchmark::State& state) {
  const auto block = [&](double x0, double y0) {
    const int n = static_cast<int>(state.range(0));
    Ring ring;
    for (int side = 0; side < 4; ++side) {
      for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / n;
        const double xs[4] = {x0 + t, x0 + 1, x0 + 1 - t, x0};
        const double ys[4] = {y0, y0 + t, y0 + 1, y0 + 1 - t};
        ring.push_back({xs[side], ys[side]});
      }
    }
    return Solid::extrude(PolygonRings{ring, {}}, 0.0, 1.0);
  };
  const Solid a = block(0, 0), b = block(1, 1);
  BooleanPaths paths;
  for (auto _ : state) {
    const Solid r = a + b;
    paths = r.boolean_paths();
    benchmark::DoNotOptimize(r.num_triangles());
  }
  state.counters["faces"] = static_cast<double>(a.num_triangles() + b.num_triangles());
  state.counters["fallbacks"] = static_cast<double>(paths.fallbacks);
}

BENCHMARK(TouchingPair)->Arg(25)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond);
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
