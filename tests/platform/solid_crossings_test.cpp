// Crossing faces found over rounds of a repair: what is recalled from the last round must be what
// a whole search finds.

#include <gtest/gtest.h>

#include <random>

#include "platform/solid_cgal.hpp"

namespace brilled::solid_detail {
namespace {

// Two wavy sheets of n by n squares that cross each other along a curve.
Mesh crossing_sheets(int n) {
  Mesh mesh;
  for (int sheet = 0; sheet < 2; ++sheet) {
    const int base = static_cast<int>(mesh.vertices.size());
    for (int i = 0; i <= n; ++i) {
      for (int j = 0; j <= n; ++j) {
        const double x = i, y = j;
        mesh.vertices.push_back({x, y, sheet == 0 ? 0.1 * ((i + j) % 3) : 0.3 * (x - n / 2.0)});
      }
    }
    const auto at = [&](int i, int j) { return base + i * (n + 1) + j; };
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        mesh.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        mesh.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
  }
  return mesh;
}

TEST(CrossingMemo, RecallsWhatAWholeSearchFinds) {
  Mesh mesh = crossing_sheets(12);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> nudge(-0.4, 0.4);
  CrossingMemo memo;
  bool some_crossing = false;
  for (int round = 0; round < 40; ++round) {
    // Each round moves a few corners, and now and then repeats a face, adds a flat one or drops
    // one, as the rounds of a repair do.
    for (int k = 0; k < 4; ++k) {
      Vec3& v = mesh.vertices[random() % mesh.vertices.size()];
      v[2] += nudge(random);
    }
    if (round % 7 == 3) mesh.faces.push_back(mesh.faces[random() % mesh.faces.size()]);
    if (round % 9 == 4) {
      const Tri t = mesh.faces[random() % mesh.faces.size()];
      mesh.faces.push_back({t[0], t[1], t[1]});
    }
    if (round % 5 == 2) mesh.faces.erase(mesh.faces.begin() + random() % mesh.faces.size());
    std::vector<char> suspect(mesh.faces.size(), 0);
    if (round % 6 != 5) {
      for (char& s : suspect) s = random() % 3 == 0;
    } else {
      suspect.clear();  // every face
    }
    const auto whole = crossing_faces(mesh.vertices, mesh.faces, suspect);
    EXPECT_EQ(memo.crossing_faces(mesh.vertices, mesh.faces, suspect), whole) << "round " << round;
    some_crossing = some_crossing || !whole.empty();
  }
  EXPECT_TRUE(some_crossing);
}

}  // namespace
}  // namespace brilled::solid_detail
