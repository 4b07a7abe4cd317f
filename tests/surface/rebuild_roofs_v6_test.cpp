// The 1e-5 export grid.
#include "surface/rebuild_roofs_v6.hpp"

#include <gtest/gtest.h>

#include <filesystem>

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
  for (const Case c : {Case{"plate_text.stl", 538, 1072}, Case{"plate_shapes.stl", 320, 636}}) {
    const Mesh read = test::read_stl(folder + "/" + c.file);
    ASSERT_EQ(read.vertices.size(), c.vertices) << c.file;
    ASSERT_EQ(read.faces.size(), c.faces) << c.file;
    Mesh m = read;
    quantize(m);
    EXPECT_TRUE(test::same_mesh(m, read)) << c.file;
    EXPECT_TRUE(test::valid_solid(m)) << c.file;
  }
  Mesh binary = test::read_stl(folder + "/plate_shapes_binary.stl");
  quantize(binary);
  EXPECT_TRUE(test::same_mesh(binary, test::read_stl(folder + "/plate_shapes.stl")));
}

}  // namespace
}  // namespace brilled
