// The model side on a model of about one million triangles: a 408 x 408-cell plate with
// 41616 raised bosses, turned so that its top looks along a general direction. Loading,
// turning with conditioning, float32 clean-up, validation and writing should be I/O-bound.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "model/file_bytes.hpp"
#include "model/orientation.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

// Shared by the model writer and the frame benchmarks, so the plate is turned away from z by the
// same direction that is later asked to be made its top.
const Vec3 NORMAL = unit({0.31, -0.52, 0.79});

// A closed grid solid: cell (i, j) rises from 0 to heights(i, j); walls split at every height
// meeting their corners, so there is no T-junction.
Mesh grid_solid(int n, double cell) {
  // Cells outside the grid count as height 0, so the wall loops below close the outer rim without
  // a special case. Bosses sit where both indices are odd: for n = 408 that is 204 x 204 = 41616,
  // and no two of them touch, even at a corner.
  const auto h = [&](int i, int j) {
    if (i < 0 || j < 0 || i >= n || j >= n) return 0.0;
    return (i % 2 == 1 && j % 2 == 1) ? 3.5 : 2.0;
  };
  Mesh m;
  // One vertex per grid corner and height, so tops, bottoms and walls share indices and the mesh
  // closes. The exact comparison of z works because every height is one of the literals 0, 2.0 and
  // 3.5, never a computed value.
  std::map<std::tuple<int, int, double>, std::int32_t> index;
  const auto vertex = [&](int i, int j, double z) {
    auto [it, fresh] = index.try_emplace({i, j, z}, static_cast<std::int32_t>(m.vertices.size()));
    if (fresh) m.vertices.push_back({i * cell, j * cell, z});
    return it->second;
  };
  // The set sorts the heights and drops duplicates, which gives the walls their split points from
  // bottom to top.
  const auto corner_heights = [&](int i, int j) {
    return std::set<double>{0.0, h(i - 1, j - 1), h(i, j - 1), h(i - 1, j), h(i, j)};
  };
  // Fills the wall between corners p and q from lo to hi. The faces look to the right of the walk
  // from p to q, seen from above, so callers choose the order of the corners to face the lower
  // cell.
  const auto wall = [&](int pi, int pj, int qi, int qj, double lo, double hi) {
    std::vector<std::int32_t> p, q;
    for (double z : corner_heights(pi, pj)) {
      if (z >= lo && z <= hi) p.push_back(vertex(pi, pj, z));
    }
    for (double z : corner_heights(qi, qj)) {
      if (z >= lo && z <= hi) q.push_back(vertex(qi, qj, z));
    }
    // Zips the two columns upwards, one triangle per step, advancing the side whose next vertex is
    // lower and q on a tie. With p at 0, 2, 3.5 and q at 0, 3.5 the steps go p, q, p and give
    // three triangles, so the extra vertex at 2 is used.
    std::size_t a = 0, b = 0;
    while (a + 1 < p.size() || b + 1 < q.size()) {
      const bool step_q = a + 1 >= p.size() ||
                          (b + 1 < q.size() && m.vertices[q[b + 1]][2] <= m.vertices[p[a + 1]][2]);
      if (step_q) {
        m.faces.push_back({p[a], q[b], q[b + 1]});
        ++b;
      } else {
        m.faces.push_back({p[a], q[b], p[a + 1]});
        ++a;
      }
    }
  };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const double z = h(i, j);
      const std::int32_t a = vertex(i, j, z), b = vertex(i + 1, j, z), c = vertex(i + 1, j + 1, z),
                         d = vertex(i, j + 1, z);
      m.faces.push_back({a, b, c});
      m.faces.push_back({a, c, d});
      const std::int32_t e = vertex(i, j, 0), f = vertex(i, j + 1, 0), g = vertex(i + 1, j + 1, 0),
                         k = vertex(i + 1, j, 0);
      // Wound opposite to the top, so the bottom faces down.
      m.faces.push_back({e, f, g});
      m.faces.push_back({e, g, k});
    }
  }
  for (int j = 0; j < n; ++j) {
    // Runs to i = n inclusive, as n cells have n + 1 borders; equal heights need no wall.
    for (int i = 0; i <= n; ++i) {
      const double left = h(i - 1, j), right = h(i, j);
      if (left > right) wall(i, j, i, j + 1, right, left);
      if (right > left) wall(i, j + 1, i, j, left, right);
    }
  }
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i < n; ++i) {
      const double below = h(i, j - 1), above = h(i, j);
      if (below > above) wall(i + 1, j, i, j, above, below);
      if (above > below) wall(i, j, i + 1, j, below, above);
    }
  }
  return m;
}

struct Files {
  fs::path stl;
  fs::path threemf;
  std::size_t faces = 0;
};

// Writes the turned model once as binary STL (the 3MF copy is made from it when needed).
const Files& model_files() {
  // Built on the first call and kept for the process. Each benchmark calls this before its timed
  // loop, so building the grid is not measured.
  static const Files files = [] {
    Files f;
    const fs::path dir = fs::temp_directory_path() / "brilled_model_bench";
    fs::create_directories(dir);
    Mesh m = grid_solid(408, 1.0);
    const Mat3 R = alignment(NORMAL).R;
    // The transpose undoes the rotation R, which turns the plate out of its flat position; the
    // shift then moves it off the origin.
    for (Vec3& v : m.vertices) v = vec_add(mat_t_vec(R, v), {-150.0, 40.0, 10.0});
    f.faces = m.faces.size();
    f.stl = dir / "plate.stl";
    f.threemf = dir / "plate.3mf";
    write_file_bytes(f.stl, serialize(m, FileKind::Stl));
    return f;
  }();
  return files;
}

// Call it after the timed loop, when the iteration count is final; the items rate then reads as
// triangles per second.
void report(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes. It is the peak of the whole process, so it never falls
  // from one benchmark to the next.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["triangles"] = static_cast<double>(model_files().faces);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model_files().faces));
}

void BM_LoadBinaryStl(benchmark::State& state) {
  const Files& f = model_files();
  for (auto _ : state) benchmark::DoNotOptimize(load(f.stl));
  report(state);
}

void BM_Load3mf(benchmark::State& state) {
  const Files& f = model_files();
  // Converted outside the loop, so that only reading the 3MF is timed.
  if (!fs::exists(f.threemf)) {
    write_file_bytes(f.threemf, serialize(load(f.stl).mesh, FileKind::ThreeMf, "millimeter"));
  }
  for (auto _ : state) benchmark::DoNotOptimize(load(f.threemf));
  report(state);
}

void BM_ProcessedFrame(benchmark::State& state) {
  const Mesh source = load(model_files().stl).mesh;
  // The snap limit is derived once here and stays out of the timing, unlike in the whole-road
  // benchmark.
  const double snap = tolerances(source).snap_limit;
  for (auto _ : state) benchmark::DoNotOptimize(processed_frame(source, NORMAL, snap));
  report(state);
}

void BM_Float32CleanupAndValidation(benchmark::State& state) {
  const Mesh source = load(model_files().stl).mesh;
  for (auto _ : state) {
    Float32Cleanup out = float32_cleanup(source);
    benchmark::DoNotOptimize(mesh_validation(out.mesh));
  }
  report(state);
}

void BM_WriteBinaryStl(benchmark::State& state) {
  const Mesh source = load(model_files().stl).mesh;
  const fs::path out = model_files().stl.parent_path() / "written.stl";
  // Serialising is timed together with the write, and each run overwrites the same file.
  for (auto _ : state) write_file_bytes(out, serialize(source, FileKind::Stl));
  report(state);
}

// The whole road of the model side: load, turn with conditioning, turn back, clean, validate,
// write.
void BM_LoadProcessWriteStl(benchmark::State& state) {
  const Files& f = model_files();
  const fs::path out = f.stl.parent_path() / "round.stl";
  for (auto _ : state) {
    const Mesh source = load(f.stl).mesh;
    const Tolerances t = tolerances(source);
    ProcessedFrame frame = processed_frame(source, NORMAL, t.snap_limit);
    for (Vec3& v : frame.processed.vertices) {
      // Turns back about the same pivot, so R and pivot must come from this very frame.
      v = vec_add(mat_t_vec(frame.R, vec_sub(v, frame.pivot)), frame.pivot);
    }
    // The mesh is moved to spare a copy of about a million triangles; frame.processed must not be
    // read after this.
    Float32Cleanup clean = float32_cleanup(std::move(frame.processed));
    benchmark::DoNotOptimize(mesh_validation(clean.mesh));
    write_file_bytes(out, serialize(clean.mesh, FileKind::Stl));
  }
  report(state);
}

BENCHMARK(BM_LoadBinaryStl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load3mf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessedFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Float32CleanupAndValidation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBinaryStl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProcessWriteStl)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brilled

BENCHMARK_MAIN();
