// Crossing faces found over rounds of a repair: what is recalled from the last round must be what
// a whole search finds.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

void add_triangle(Mesh& mesh, const Vec3& a, const Vec3& b, const Vec3& c) {
  const int v = static_cast<int>(mesh.vertices.size());
  mesh.vertices.insert(mesh.vertices.end(), {a, b, c});
  mesh.faces.push_back({v, v + 1, v + 2});
}

// A plate's grid of n by n squares of the given size at z = 0, from (x, y).
void add_plate(Mesh& mesh, int n, double size, double x0, double y0) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x = x0 + size * i, y = y0 + size * j;
      add_triangle(mesh, {x, y, 0.0}, {x + size, y, 0.0}, {x + size, y + size, 0.0});
      add_triangle(mesh, {x, y, 0.0}, {x + size, y + size, 0.0}, {x, y + size, 0.0});
    }
  }
}

// What the search finds, whole and with suspects, against a check of every pair of faces whose
// boxes meet; `degenerate` is the one degenerate face.
void expect_what_all_pairs_find(const Mesh& mesh, int degenerate) {
  const auto box_of = [&](const Tri& t) {
    std::array<double, 6> b{};
    for (int k = 0; k < 3; ++k) {
      b[k] = std::min({mesh.vertices[t[0]][k], mesh.vertices[t[1]][k], mesh.vertices[t[2]][k]});
      b[k + 3] = std::max({mesh.vertices[t[0]][k], mesh.vertices[t[1]][k], mesh.vertices[t[2]][k]});
    }
    return b;
  };
  const auto pair_crosses = [&](int f, int g) {
    Mesh two;
    for (int v : mesh.faces[f]) two.vertices.push_back(mesh.vertices[v]);
    for (int v : mesh.faces[g]) two.vertices.push_back(mesh.vertices[v]);
    two.faces = {{0, 1, 2}, {3, 4, 5}};
    const auto found = crossing_faces(two.vertices, two.faces, {});
    return std::find(found.begin(), found.end(), std::pair<int, int>(0, 1)) != found.end();
  };
  const int faces = static_cast<int>(mesh.faces.size());
  std::vector<std::array<double, 6>> boxes;
  for (const Tri& t : mesh.faces) boxes.push_back(box_of(t));
  std::vector<std::pair<int, int>> all;
  for (int f = 0; f < faces; ++f) {
    if (f == degenerate) continue;
    for (int g = f + 1; g < faces; ++g) {
      if (g == degenerate) continue;
      bool meet = true;
      for (int k = 0; k < 3 && meet; ++k)
        meet = boxes[f][k] <= boxes[g][k + 3] && boxes[g][k] <= boxes[f][k + 3];
      if (meet && pair_crosses(f, g)) all.emplace_back(f, g);
    }
  }
  ASSERT_GT(all.size(), 50u);
  std::vector<std::pair<int, int>> expected = all;
  expected.emplace_back(degenerate, degenerate);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(crossing_faces(mesh.vertices, mesh.faces, {}), expected);

  std::mt19937 random(3);
  std::vector<char> suspect(faces, 0);
  for (char& s : suspect) s = random() % 5 == 0;
  expected.clear();
  for (const auto& [f, g] : all)
    if (suspect[f] || suspect[g]) expected.emplace_back(f, g);
  if (suspect[degenerate]) expected.emplace_back(degenerate, degenerate);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(crossing_faces(mesh.vertices, mesh.faces, suspect), expected);
}

// A plate's many faces at one height, a sheet through them, and a few faces as large as all of
// them; a degenerate face among them is listed as (f, f) and takes no part in the search.
TEST(CrossingFaces, FindsEveryPairThatACheckOfAllPairsFinds) {
  Mesh mesh;
  add_plate(mesh, 30, 0.5, 0.0, 0.0);
  const int degenerate = static_cast<int>(mesh.faces.size());
  add_triangle(mesh, {3.0, 3.0, 0.0}, {3.0, 3.0, 0.0}, {4.0, 3.0, 0.0});
  const Mesh sheet = crossing_sheets(12);
  for (std::size_t f = sheet.faces.size() / 2; f < sheet.faces.size(); ++f) {
    const Tri& t = sheet.faces[f];
    add_triangle(mesh, sheet.vertices[t[0]], sheet.vertices[t[1]], sheet.vertices[t[2]]);
  }
  add_triangle(mesh, {-1.0, -1.0, 0.0}, {16.0, -1.0, 0.0}, {-1.0, 3.0, 0.0});   // under the plate
  add_triangle(mesh, {2.0, -1.0, -3.0}, {2.5, 16.0, -3.0}, {2.2, 8.0, 4.0});    // upright through
  add_triangle(mesh, {-5.0, -5.0, 9.0}, {20.0, -5.0, 9.0}, {-5.0, 20.0, 9.0});  // above all
  expect_what_all_pairs_find(mesh, degenerate);
}

// Most faces a unit wide and a crowd of faces a hundredth wide close together, as a coarse plate
// with one finely meshed detail: too many small faces for the cells sized by the large.
TEST(CrossingFaces, FindsEveryPairAmongFacesOfVeryDifferentSizes) {
  Mesh mesh;
  add_plate(mesh, 34, 1.0, 0.0, 0.0);
  const int degenerate = static_cast<int>(mesh.faces.size());
  add_triangle(mesh, {3.0, 3.0, 0.0}, {3.0, 3.0, 0.0}, {4.0, 3.0, 0.0});
  for (int i = 0; i < 45; ++i)
    for (int j = 0; j < 45; ++j) {
      const double x = 40.1 + 0.04 * i, y = 0.1 + 0.04 * j;
      add_triangle(mesh, {x, y, 0.0}, {x + 0.01, y, 0.0}, {x, y + 0.01, 0.0});
    }
  add_triangle(mesh, {39.5, 0.0, -1.0}, {39.5, 1.9, -1.0}, {42.0, 1.0, 1.0});  // through the crowd
  add_triangle(mesh, {0.5, 0.5, -1.0}, {30.5, 0.7, 1.0}, {0.5, 0.9, 1.0});     // through the plate
  expect_what_all_pairs_find(mesh, degenerate);
}

// A plane in which the tests below lay their faces: a point (s, t, lift) is o + s a + t b +
// lift n. One plane across z and one tilted, all in halves and quarters, so that the points lie
// in the plane exactly.
struct TestPlane {
  Vec3 o, a, b, n;
  Vec3 at(const Vec3& p) const {
    return vec_add(o, vec_add(vec_scale(a, p[0]), vec_add(vec_scale(b, p[1]), vec_scale(n, p[2]))));
  }
};

const std::vector<TestPlane> TEST_PLANES = {
    {{0.0, 0.0, 2.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
    {{0.25, -0.5, 1.0}, {1.0, 0.0, 0.5}, {0.0, 1.0, 0.25}, {-0.5, -0.25, 1.0}}};

// Two faces across a shared edge cross only when they lie folded flat onto each other: in one
// plane, on one side of the edge. In a plane across an axis and in a tilted one alike.
TEST(CrossingFaces, NeighboursAcrossAnEdgeCrossOnlyWhenFoldedFlat) {
  struct Row {
    const char* name;
    Vec3 far;  // the second face's far corner, in the plane's own (s, t, lift) coordinates
    bool crossing;
  };
  const std::vector<Row> rows = {{"flat, either side", {0.5, -1.0, 0.0}, false},
                                 {"folded flat", {0.25, 0.5, 0.0}, true},
                                 {"folded, lifted off the plane", {0.25, 0.5, 0.25}, false},
                                 {"opened upwards", {0.5, -1.0, 0.75}, false}};
  for (const TestPlane& plane : TEST_PLANES) {
    for (const Row& row : rows) {
      const std::vector<Vec3> v = {plane.at({0.0, 0.0, 0.0}), plane.at({1.0, 0.0, 0.0}),
                                   plane.at({0.5, 1.0, 0.0}), plane.at(row.far)};
      const std::vector<Tri> faces = {{0, 1, 2}, {1, 0, 3}};
      const auto found = crossing_faces(v, faces, {});
      EXPECT_EQ(!found.empty(), row.crossing) << row.name << ", plane " << plane.o[0];
    }
  }
}

// Two faces in one plane sharing a corner cross when one reaches the other beyond that corner,
// a touch included; in a plane across an axis and in a tilted one alike.
TEST(CrossingFaces, FacesSharingACornerCrossWhereOneReachesTheOther) {
  struct Row {
    const char* name;
    std::array<Vec3, 2> far;  // the second face's other corners, in (s, t, lift)
    bool crossing;
  };
  const std::vector<Row> rows = {
      {"apart", {Vec3{-0.5, 0.25, 0.0}, Vec3{-0.25, -0.5, 0.0}}, false},
      {"a corner on the other's side", {Vec3{0.5, 0.5, 0.0}, Vec3{1.0, 1.0, 0.0}}, true},
      {"overlapping", {Vec3{0.25, 0.5, 0.0}, Vec3{0.5, 0.25, 0.0}}, true},
      {"past the other's side", {Vec3{0.75, 0.5, 0.0}, Vec3{1.0, 1.0, 0.0}}, true},
      {"along the other's side, the other way",
       {Vec3{-0.5, 0.0, 0.0}, Vec3{-0.25, -0.5, 0.0}},
       false},
      {"apart, tilted out of the plane", {Vec3{-0.5, 0.25, 0.3}, Vec3{-0.25, -0.5, -0.3}}, false},
      {"through the other", {Vec3{0.25, 0.5, 0.5}, Vec3{0.5, 0.25, -0.5}}, true},
      {"over the other, apart", {Vec3{0.25, 0.5, 0.5}, Vec3{0.5, 0.25, 0.5}}, false}};
  for (const TestPlane& plane : TEST_PLANES) {
    for (const Row& row : rows) {
      const std::vector<Vec3> v = {plane.at({0.0, 0.0, 0.0}), plane.at({1.0, 0.0, 0.0}),
                                   plane.at({0.0, 1.0, 0.0}), plane.at(row.far[0]),
                                   plane.at(row.far[1])};
      const std::vector<Tri> faces = {{0, 1, 2}, {0, 3, 4}};
      const auto found = crossing_faces(v, faces, {});
      EXPECT_EQ(!found.empty(), row.crossing) << row.name << ", plane " << plane.o[0];
    }
  }
}

}  // namespace
}  // namespace brilled::solid_detail
