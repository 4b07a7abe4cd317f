// Roof surface minima and depression filling.
#include "surface/roof_surface.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <queue>
#include <random>
#include <string>

#include "support/errors.hpp"
#include "support/meshes.hpp"
#include "support/stl.hpp"

namespace brilled {
namespace {

// An open sheet over the points (i, j), 0 <= i, j < n, at the heights z(i, j); two
// counter-clockwise triangles per cell.
Mesh grid_sheet(int n, const std::function<double(int, int)>& z) {
  Mesh m;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) m.vertices.push_back({double(i), double(j), z(i, j)});
  }
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = 0; i + 1 < n; ++i) {
      const int a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
      m.faces.push_back({a, b, c});
      m.faces.push_back({a, c, d});
    }
  }
  return m;
}

// Border at 0, the ring inside it at 1, the rest (the bowl's bottom) at `bottom`.
Mesh bowl(int n, double bottom) {
  return grid_sheet(n, [n, bottom](int i, int j) {
    const int edge = std::min({i, j, n - 1 - i, n - 1 - j});
    return edge == 0 ? 0.0 : edge == 1 ? 1.0 : bottom;
  });
}

TEST(SurfaceMinima, BowlsAndTheirFill) {
  struct Case {
    const char* name;
    Mesh mesh;
    std::int64_t minima;
    double depth;
    std::int64_t raised;
    double fill;
    double tolerance = 1e-6;
  };
  const std::vector<Case> cases{
      {"one-vertex pit", bowl(5, 0.5), 1, 0.5, 1, 0.5},
      {"flat 2 x 2 bottom", bowl(6, 0.5), 0, 0.0, 4, 0.5},
      {"no bowl", grid_sheet(4, [](int i, int) { return 0.25 * i; }), 0, 0.0, 0, 0.0},
      // Lowest neighbour exactly the tolerance higher: no minimum, lifted but not counted.
      {"pit within tolerance", bowl(5, 0.75), 0, 0.0, 0, 0.0, 0.25},
  };
  for (const Case& c : cases) {
    const double tolerance = c.tolerance;
    const SurfaceMinimaReport r = surface_minima(c.mesh, 0.0, tolerance);
    EXPECT_EQ(r.strict_interior_minima, c.minima) << c.name;
    EXPECT_EQ(r.maximum_bowl_depth, c.depth) << c.name;
    EXPECT_EQ(r.examples.size(), static_cast<std::size_t>(c.minima)) << c.name;
    const Mesh before = c.mesh;
    const auto [filled, stats] = fill_surface_depressions(c.mesh, 0.0, tolerance);
    EXPECT_TRUE(test::same_mesh(c.mesh, before)) << c.name;
    EXPECT_EQ(stats.raised_bowl_vertices, c.raised) << c.name;
    EXPECT_EQ(stats.maximum_fill_height, c.fill) << c.name;
    EXPECT_EQ(filled.faces, c.mesh.faces) << c.name;
    // After the fill nothing is a bowl, and no z went down.
    EXPECT_EQ(surface_minima(filled, 0.0, tolerance).strict_interior_minima, 0) << c.name;
    for (std::size_t v = 0; v < filled.vertices.size(); ++v) {
      EXPECT_GE(filled.vertices[v][2], c.mesh.vertices[v][2]) << c.name << " " << v;
    }
  }
  const SurfaceMinimaReport pit = surface_minima(bowl(5, 0.5), 0.0);
  ASSERT_EQ(pit.examples.size(), 1u);
  EXPECT_EQ(pit.examples[0].point, (Vec3{2, 2, 0.5}));
  EXPECT_EQ(json_text(to_json(pit), JsonStyle::Compact),
            R"({"strict_interior_minima": 1, "maximum_bowl_depth": 0.5, "examples": )"
            R"([{"point": [2.0, 2.0, 0.5], "depth": 0.5}]})");
  const auto [filled, stats] = fill_surface_depressions(bowl(5, 0.5), 0.0);
  EXPECT_EQ(filled.vertices[12][2], 1.0);
  EXPECT_EQ(json_text(to_json(stats), JsonStyle::Compact),
            R"({"raised_bowl_vertices": 1, "maximum_fill_height": 0.5})");
}

TEST(SurfaceMinima, ExamplesAreTheFirstTwentyInSurfaceOrder) {
  // Pits at odd i and j from 3 to 21, each a little deeper than the next, among points at 1.
  const int n = 25;
  const auto z = [](int i, int j) { return 0.5 + 0.01 * (i + 25 * j) / 625.0; };
  const Mesh m = grid_sheet(n, [&](int i, int j) {
    if (std::min({i, j, n - 1 - i, n - 1 - j}) == 0) return 0.0;
    const bool pit = i % 2 == 1 && j % 2 == 1 && i >= 3 && j >= 3 && i <= 21 && j <= 21;
    return pit ? z(i, j) : 1.0;
  });
  const SurfaceMinimaReport r = surface_minima(m, 0.0);
  EXPECT_EQ(r.strict_interior_minima, 100);
  ASSERT_EQ(r.examples.size(), 20u);
  EXPECT_EQ(r.examples[0].point, m.vertices[3 * n + 3]);  // the first pit the faces reach
  EXPECT_EQ(r.maximum_bowl_depth, 1.0 - z(3, 3));
  for (const SurfaceMinimum& e : r.examples) EXPECT_LE(e.depth, r.maximum_bowl_depth);
  EXPECT_LT(r.examples.back().depth, r.examples.front().depth);
}

TEST(DepressionFill, PartsWithoutABaseVertexDoNotDrain) {
  Mesh two = test::box_mesh({0, 0, 0}, {1, 1, 1});
  append_mesh(two, test::box_mesh({3, 0, 1}, {4, 1, 2}));  // floating beside it
  const Mesh before = two;
  EXPECT_EQ(test::error_text([&] { fill_surface_depressions(two, 0.0, 1e-5); }),
            "RuntimeError: Roof component has no source-eave drainage path");
  try {
    fill_surface_depressions(two, 0.0, 1e-5);
    ADD_FAILURE() << "no drainage error";
  } catch (const DrainageError& e) {
    EXPECT_EQ(e.unreached_vertices(), 8);
  }
  EXPECT_TRUE(test::same_mesh(two, before));
  EXPECT_EQ(surface_minima(two, 0.0, 1e-5).strict_interior_minima, 0);

  // A zero-area face is surface: it links a floating triangle down to the base.
  Mesh linked{{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 0}, {0, 0, 0.5}}, {{0, 1, 2}}};
  EXPECT_NE(test::error_text([&] { fill_surface_depressions(linked, 0.0); }), "no error");
  linked.faces.push_back({0, 4, 3});
  EXPECT_EQ(test::error_text([&] { fill_surface_depressions(linked, 0.0); }), "no error");

  // Nearly vertical faces: normal z of -5e-9 still counts as surface, -2e-8 does not.
  for (const auto& [e, surface] : {std::pair{5e-9, true}, std::pair{2e-8, false}}) {
    const Mesh wall{{{0, 0, 1}, {0, 1, 1}, {e, 0, 2}}, {{0, 1, 2}}};
    EXPECT_EQ(surface_adjacency(wall).vertices.size(), surface ? 3u : 0u) << e;
  }
}

TEST(SurfaceAdjacency, RowsInFirstAppearanceOrderWithSelfLinks) {
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{2, 0, 1}, {1, 3, 2}, {3, 3, 0}}};
  const SurfaceAdjacency a = surface_adjacency(m);
  EXPECT_EQ(a.vertices, (std::vector<std::int32_t>{2, 0, 1, 3}));
  EXPECT_EQ(a.offsets, (std::vector<std::int64_t>{0, 3, 6, 9, 13}));
  EXPECT_EQ(a.neighbors, (std::vector<std::int32_t>{1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2, 3}));
  // Vertex 3 is its own neighbour: never a strict minimum.
  Mesh raised = m;
  raised.vertices[3][2] = -1;
  EXPECT_EQ(surface_minima(raised, -5).strict_interior_minima, 0);
}

TEST(SurfaceMinima, FixturePlatesDrainAsTheyAre) {
  const std::string folder = test::fixtures_folder();
  if (folder.empty() || !std::filesystem::exists(folder + "/plate_text.stl")) {
    GTEST_SKIP() << "fixtures missing: " << folder;
  }
  for (const auto& [file, base] : {std::pair{"plate_text.stl", 2.0}, {"plate_shapes.stl", 3.0}}) {
    const Mesh m = test::read_stl(folder + "/" + file);
    ASSERT_TRUE(test::valid_solid(m)) << file;
    const SurfaceMinimaReport r = surface_minima(m, base, 1e-5);
    EXPECT_EQ(r.strict_interior_minima, 0) << file;
    EXPECT_EQ(r.maximum_bowl_depth, 0.0) << file;
    const auto [filled, stats] = fill_surface_depressions(m, base, 1e-5);
    EXPECT_EQ(stats.raised_bowl_vertices, 0) << file;
    EXPECT_EQ(stats.maximum_fill_height, 0.0) << file;
    EXPECT_TRUE(test::same_mesh(filled, m)) << file;
  }
}

// The flood as a binary heap over the sorted adjacency rows, lower z then lower index first,
// and the minima from the same rows: the plain forms that the faster ones must match exactly.
struct PlainFill {
  Mesh mesh;
  DepressionFillStats stats;
  std::int64_t unreached = 0;
};
PlainFill plain_fill(const Mesh& mesh, double base_z, double tolerance) {
  const SurfaceAdjacency adj = surface_adjacency(mesh);
  PlainFill out{mesh, {}, 0};
  std::vector<Vec3>& p = out.mesh.vertices;
  using Entry = std::pair<double, std::int32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  std::vector<bool> visited(p.size(), false);
  std::int64_t reached = 0;
  for (std::int32_t v : adj.vertices) {
    if (p[v][2] > base_z + tolerance) continue;
    heap.emplace(p[v][2], v);
    visited[v] = true;
    ++reached;
  }
  while (!heap.empty()) {
    const std::int32_t v = heap.top().second;
    heap.pop();
    for (std::int64_t k = adj.offsets[v]; k < adj.offsets[v + 1]; ++k) {
      const std::int32_t u = adj.neighbors[k];
      if (visited[u]) continue;
      visited[u] = true;
      ++reached;
      const double level = p[v][2], old = p[u][2];
      if (old <= level && level - old > tolerance) {
        ++out.stats.raised_bowl_vertices;
        out.stats.maximum_fill_height = std::max(out.stats.maximum_fill_height, level - old);
      }
      p[u][2] = std::max(old, level);
      heap.emplace(p[u][2], u);
    }
  }
  out.unreached = static_cast<std::int64_t>(adj.vertices.size()) - reached;
  return out;
}

SurfaceMinimaReport plain_minima(const Mesh& mesh, double base_z, double tolerance) {
  const SurfaceAdjacency adj = surface_adjacency(mesh);
  SurfaceMinimaReport r;
  for (std::int32_t v : adj.vertices) {
    const double z = mesh.vertices[v][2];
    double lowest = std::numeric_limits<double>::infinity();
    for (std::int64_t k = adj.offsets[v]; k < adj.offsets[v + 1]; ++k) {
      lowest = std::min(lowest, mesh.vertices[adj.neighbors[k]][2]);
    }
    if (z <= base_z + tolerance || !(lowest > z + tolerance)) continue;
    ++r.strict_interior_minima;
    r.maximum_bowl_depth = std::max(r.maximum_bowl_depth, lowest - z);
    if (r.examples.size() < 20) r.examples.push_back({mesh.vertices[v], lowest - z});
  }
  return r;
}

TEST(DepressionFill, RandomSheetsMatchTheHeapFlood) {
  // Sheets and fans, heights from a few levels (ties everywhere) or from a continuum, some
  // faces turned over (no longer surface, which can strand parts), a few corners repeated, the
  // base at 0 or -1.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 60; ++trial) {
    const int n = 3 + trial % 13;
    const bool levels = trial % 2 == 0;
    const auto height = [&] { return levels ? 0.25 * std::floor(5 * unit(rng)) : unit(rng) - 0.1; };
    Mesh m = grid_sheet(n, [&](int, int) { return height(); });
    if (trial % 5 == 4) {
      // A fan of 8 n spokes instead: one hub linked to every rim point.
      m = Mesh{{{0, 0, height()}}, {}};
      const int spokes = 8 * n;
      for (int i = 0; i < spokes; ++i) {
        const double a = 2 * M_PI * i / spokes;
        m.vertices.push_back({std::cos(a), std::sin(a), height()});
        m.faces.push_back({0, 1 + i, 1 + (i + 1) % spokes});
      }
    }
    for (Tri& t : m.faces) {
      const double r = unit(rng);
      if (r < 0.08) std::swap(t[1], t[2]);
      if (r > 0.97) t[2] = t[0];
    }
    const double base = trial % 3 == 0 ? -1.0 : 0.0, tolerance = trial % 4 == 0 ? 0.1 : 1e-6;
    const std::string name = "trial " + std::to_string(trial);

    const SurfaceMinimaReport minima = surface_minima(m, base, tolerance);
    const SurfaceMinimaReport expected = plain_minima(m, base, tolerance);
    EXPECT_EQ(json_text(to_json(minima), JsonStyle::Compact),
              json_text(to_json(expected), JsonStyle::Compact))
        << name;

    const PlainFill plain = plain_fill(m, base, tolerance);
    try {
      const auto [filled, stats] = fill_surface_depressions(m, base, tolerance);
      EXPECT_EQ(plain.unreached, 0) << name;
      EXPECT_TRUE(test::same_mesh(filled, plain.mesh)) << name;
      EXPECT_EQ(stats.raised_bowl_vertices, plain.stats.raised_bowl_vertices) << name;
      EXPECT_EQ(stats.maximum_fill_height, plain.stats.maximum_fill_height) << name;
    } catch (const DrainageError& e) {
      EXPECT_EQ(e.unreached_vertices(), plain.unreached) << name;
    }
  }
}

TEST(RoofSurface, FacesNamingMissingVerticesAreRefused) {
  // The bad face comes after a good one, and after a downward one that is no surface.
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}, {0, 1, 7}}};
  const std::string text = "ValueError: Roof surface: a face names vertex 7 of 3.";
  EXPECT_EQ(test::error_text([&] { surface_minima(m, 0.0); }), text);
  EXPECT_EQ(test::error_text([&] { fill_surface_depressions(m, 0.0); }), text);
  EXPECT_EQ(test::error_text([&] { surface_adjacency(m); }), text);
}

}  // namespace
}  // namespace brilled
