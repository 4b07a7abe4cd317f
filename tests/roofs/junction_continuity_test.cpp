#include "roofs/junction_continuity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brilled {
namespace {

using Faces = std::vector<std::vector<std::int32_t>>;

struct CollapseCase {
  std::string name;
  std::vector<Vec3> vertices;
  Faces faces;
  double tolerance;
  std::vector<Vec3> want_vertices;
  Faces want_faces;
};

class ShortEvents : public ::testing::TestWithParam<CollapseCase> {};

TEST_P(ShortEvents, MergesAndRenumbers) {
  const CollapseCase& c = GetParam();
  const PolygonFaces input{c.vertices, c.faces};
  const PolygonFaces out = collapse_short_events(input, c.tolerance);
  ASSERT_EQ(out.vertices.size(), c.want_vertices.size());
  for (std::size_t i = 0; i < out.vertices.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_DOUBLE_EQ(out.vertices[i][k], c.want_vertices[i][k]) << "vertex " << i;
    }
  }
  EXPECT_EQ(out.faces, c.want_faces);
  EXPECT_EQ(input.vertices, c.vertices);  // arguments untouched
  EXPECT_EQ(input.faces, c.faces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortEvents,
    ::testing::Values(
        // An outline vertex never merges, however close; nor does one at exactly 1e-9.
        CollapseCase{"outline_vertex_stays",
                     {{0, 0, 0}, {1e-9, 0, 1}, {0, 1, 1e-9}, {1e-9, 1, 1}},
                     {{0, 1, 3, 2}},
                     0.1,
                     {{0, 0, 0}, {1e-9, 0, 1}, {0, 1, 1e-9}, {1e-9, 1, 1}},
                     {{0, 1, 3, 2}}},
        // Length exactly the tolerance collapses; a hair longer does not.
        CollapseCase{
            "exact_tolerance",
            {{0, 0, 0}, {0.5, 0, 1}, {0.75, 0, 1}, {0.5, 1, 1}, {0.75 + 1e-9, 1, 1}, {0, 0.5, 0}},
            {{0, 1, 2, 5}, {0, 3, 4}},
            0.25,
            {{0, 0, 0}, {0.625, 0, 1}, {0.5, 1, 1}, {0.75 + 1e-9, 1, 1}, {0, 0.5, 0}},
            {{0, 1, 4}, {0, 2, 3}}},
        // Only x, y length counts: one position at two heights merges to the mean height.
        CollapseCase{"stacked_heights",
                     {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, 0.2}, {0.5, 0.5, 0.4}},
                     {{0, 1, 2, 3}},
                     1e-7,
                     {{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, 0.3}},
                     {{0, 1, 2}}},
        // A chain a-b-c merges whole, though a and c lie farther apart than the tolerance.
        CollapseCase{"chain",
                     {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 1}, {0.6, 1, 1}, {1.2, 1, 1}},
                     {{0, 1, 2, 5, 4, 3}},
                     0.7,
                     {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0.6, 1, 1}},
                     {{0, 1, 2, 3}}},
        // 5e-8 apart at tolerance 1e-7: the triangle dies, the quad becomes [0, 1, 3].
        CollapseCase{"degenerate_faces",
                     {{0, 0, 0}, {1, 1, 1}, {1 + 5e-8, 1, 1}, {0, 2, 0}},
                     {{0, 1, 2}, {0, 1, 2, 3}},
                     1e-7,
                     {{0, 0, 0}, {1 + 2.5e-8, 1, 1}, {0, 2, 0}},
                     {{0, 1, 2}}},
        // A closing repeat goes; vertices no face uses go.
        CollapseCase{"closed_face",
                     {{0, 0, 0}, {9, 9, 9}, {1, 0, 0}, {0, 1, 0}},
                     {{0, 2, 3, 0}},
                     1e-7,
                     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                     {{0, 1, 2}}},
        // The merged vertex takes the place of its root: edge (7, 3) roots at 7.
        CollapseCase{
            "root_numbering",
            {{0, 0, 0},
             {1, 0, 0},
             {2, 0, 0},
             {5, 5, 1},
             {3, 0, 0},
             {4, 0, 0},
             {5, 0, 0},
             {5, 5 + 1e-8, 1}},
            {{0, 1, 2, 4, 5, 6, 7, 3}},
            1e-7,
            {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {5, 5 + 5e-9, 1}},
            {{0, 1, 2, 3, 4, 5, 6}}},
        CollapseCase{"empty", {}, {}, 0.002, {}, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brilled
