// The 1e-5 export grid.
#include "surface/rebuild_roofs_v6.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <set>

#include "support/meshes.hpp"
#include "support/stl.hpp"

namespace brilled {
namespace {

TEST(Quantize, RoundsHalvesToEven) {
  struct Case {
    double in, out;
  };
  for (const Case c : {Case{0.015625, 0.01562}, Case{0.046875, 0.04688}, Case{-0.015625, -0.01562},
                       Case{1.000005, 1.0}, Case{0.123456789, 0.12346}}) {
    // The other two corners lie far from the tested point, so nothing merges or is dropped and
    // vertex 0 still holds the rounded value when it is read back.
    Mesh m{{{c.in, 0, 0}, {5, 0, 0}, {0, 5, 0}}, {{0, 1, 2}}};
    ASSERT_EQ(quantize(m).vertices.size(), 3u) << c.in;
    EXPECT_EQ(m.vertices[0][0], c.out) << c.in;
  }
}

TEST(Quantize, MergesAndDropsWhatTheGridMakesRedundant) {
  struct Case {
    const char* name;
    Mesh in;
    Mesh out;
  };
  // Each case isolates one rule. In the first, vertex 2 merges into 1, so old vertices 3 and 4
  // become 2 and 3 and face (2, 4, 3) becomes (1, 3, 2). The sliver shows that a face goes for a
  // repeated index, not for zero area.
  const std::vector<Case> cases{
      // 0.100001 and 0.100004 land on 0.1: the face using both repeats an index and goes.
      {"coinciding vertices",
       {{{0, 0, 0}, {0.100001, 0, 0}, {0.100004, 0, 0}, {0, 1, 0}, {1, 1, 0}},
        {{0, 1, 2}, {0, 1, 3}, {2, 4, 3}}},
       {{{0, 0, 0}, {0.1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}}}},
      {"duplicates in either winding",
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 3, 2}}},
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}}}},
      {"collinear sliver stays",
       {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}},
       {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}}},
      {"unused vertices go, the rest renumbered in order",
       {{{9, 9, 9}, {0, 0, 0}, {8, 8, 8}, {1, 0, 0}, {0, 1, 0}}, {{1, 3, 4}}},
       {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}},
  };
  for (const Case& c : cases) {
    Mesh m = c.in;
    Mesh& back = quantize(m);
    // The call must work in place and return its own argument, which lets callers chain it.
    EXPECT_EQ(&back, &m) << c.name;
    EXPECT_TRUE(test::same_mesh(m, c.out)) << c.name;
  }
}

TEST(Quantize, FixturesStayAndTheBinaryPlateBecomesTheAsciiOne) {
  const std::string folder = test::fixtures_folder();
  if (folder.empty() || !std::filesystem::exists(folder + "/plate_shapes.stl")) {
    GTEST_SKIP() << "fixtures missing: " << folder;
  }
  struct Case {
    const char* file;
    std::size_t vertices, faces;
  };
  // The counts fit closed surfaces without handles: with 3F/2 edges, 538 - 1608 + 1072 = 2 and 320
  // - 954 + 636 = 2.
  for (const Case c : {Case{"plate_text.stl", 538, 1072}, Case{"plate_shapes.stl", 320, 636}}) {
    const Mesh read = test::read_stl(folder + "/" + c.file);
    ASSERT_EQ(read.vertices.size(), c.vertices) << c.file;
    ASSERT_EQ(read.faces.size(), c.faces) << c.file;
    Mesh m = read;
    quantize(m);
    EXPECT_TRUE(test::same_mesh(m, read)) << c.file;
    EXPECT_TRUE(test::valid_solid(m)) << c.file;
  }
  // Binary STL holds 32-bit floats, so 0.1 is read as about 0.1000000015. Rounding to the grid
  // gives the same double as parsing the decimal text, which is why a zero tolerance works here.
  Mesh binary = test::read_stl(folder + "/plate_shapes_binary.stl");
  quantize(binary);
  EXPECT_TRUE(test::same_mesh(binary, test::read_stl(folder + "/plate_shapes.stl")));
}

// The first face of each corner set stays, by a plain ordered set.
Mesh plain_duplicate_removal(const Mesh& mesh) {
  Mesh out{mesh.vertices, {}};
  std::set<Tri> seen;
  for (const Tri& t : mesh.faces) {
    Tri key = t;
    // Sorting only the key makes both windings and every rotation equal, while the face that is
    // kept retains its own corner order.
    std::sort(key.begin(), key.end());
    if (seen.insert(key).second) out.faces.push_back(t);
  }
  return out;
}

TEST(Quantize, RandomSoupsMatchThePlainPassesInTurn) {
  // Points near a coarse lattice (so that the grid merges some), unused ones among them, faces
  // repeated in any corner order, a few with a repeated corner. Few points and many faces give
  // the duplicate pass large buckets too.
  std::mt19937 rng(3);
  // Every nudge is under half a grid step (5e-6) and the lattice values are on the grid, so points
  // of the same lattice site round to the same place.
  const std::array<double, 4> nudge{0.0, 2e-6, 4e-6, -3e-6};
  for (int trial = 0; trial < 40; ++trial) {
    // Even trials have 4 to 12 points, odd ones up to 324 on only 64 lattice sites. Trial 20 has 6
    // points and 190 faces, though 6 points allow just 20 sets of three distinct corners.
    const int points = 4 + trial % 9 * (trial % 2 == 0 ? 1 : 40);
    const int faces = 10 + 30 * (trial % 7);
    std::uniform_int_distribution<int> lattice(0, 3), small(0, 3), vertex(0, points - 1);
    Mesh m;
    for (int i = 0; i < points; ++i) {
      m.vertices.push_back({0.25 * lattice(rng) + nudge[small(rng)], 0.5 * lattice(rng),
                            0.125 * lattice(rng) + nudge[small(rng)]});
    }
    for (int f = 0; f < faces; ++f) {
      if (f > 0 && small(rng) == 0) {
        Tri t = m.faces[std::uniform_int_distribution<int>(0, f - 1)(rng)];
        // The rotation keeps the winding; the swap below reverses it about half the time.
        std::rotate(t.begin(), t.begin() + small(rng) % 3, t.end());
        if (small(rng) < 2) std::swap(t[1], t[2]);
        m.faces.push_back(t);
      } else {
        m.faces.push_back({vertex(rng), vertex(rng), vertex(rng)});
      }
    }
    Mesh rounded = m;
    for (Vec3& v : rounded.vertices) {
      for (double& c : v) c = std::nearbyint(c * 100000.0) / 100000.0;
    }
    // The order matters: merging creates the repeated indices and duplicate faces that the next
    // two passes remove, and only after those removals is it known which vertices are unused.
    const Mesh expected = remove_unused_vertices(
        plain_duplicate_removal(remove_repeated_vertex_faces(merge_vertices(rounded, 5))));
    Mesh q = m;
    quantize(q);
    EXPECT_TRUE(test::same_mesh(q, expected)) << "trial " << trial;
    EXPECT_EQ(q.faces, expected.faces) << "trial " << trial;
    // Run on the raw mesh, this also compares the duplicate pass on faces that still have repeated
    // corners.
    EXPECT_EQ(remove_duplicate_faces(m).faces, plain_duplicate_removal(m).faces)
        << "trial " << trial;
  }
  // Corners that name no vertex: the pass still keeps the first of each set.
  const Mesh loose{{}, {{5, -1, 9}, {9, 5, -1}, {-1, 9, 5}, {1, 2, 3}, {3, 2, 1}, {7, 7, 7}}};
  // The first three faces all sort to (-1, 5, 9), so one stays. (7, 7, 7) stays too, because
  // repeated corners are not this pass's concern.
  EXPECT_EQ(remove_duplicate_faces(loose).faces,
            (std::vector<Tri>{{5, -1, 9}, {1, 2, 3}, {7, 7, 7}}));
}

}  // namespace
}  // namespace brilled
