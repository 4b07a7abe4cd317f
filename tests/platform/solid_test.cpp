#include "platform/solid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

// Independent check of written arrays: closed (each undirected edge used twice), consistently
// wound (each directed edge once) and bodies (edge-connected components of triangles).
struct ArrayCheck {
  bool closed = true;
  bool wound = true;
  int bodies = 0;
};

ArrayCheck check_arrays(const Mesh& mesh) {
  ArrayCheck out;
  std::map<std::pair<int, int>, std::vector<int>> directed;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      directed[{mesh.faces[f][k], mesh.faces[f][(k + 1) % 3]}].push_back(static_cast<int>(f));
    }
  }
  std::vector<int> root(mesh.faces.size());
  std::iota(root.begin(), root.end(), 0);
  auto find = [&](int x) {
    while (root[x] != x) x = root[x] = root[root[x]];
    return x;
  };
  for (const auto& [edge, faces] : directed) {
    if (faces.size() != 1) out.wound = false;
    const auto back = directed.find({edge.second, edge.first});
    if (back == directed.end() || back->second.size() + faces.size() != 2) {
      out.closed = false;
      continue;
    }
    root[find(faces[0])] = find(back->second[0]);
  }
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    if (find(static_cast<int>(f)) == static_cast<int>(f)) ++out.bodies;
  }
  return out;
}

// Expects a closed, consistently wound result of `bodies` bodies and volume `volume`, both by
// the facade's record and by the arrays it writes.
void expect_solid(const Solid& solid, double volume, int bodies, const std::string& name) {
  SCOPED_TRACE(name);
  const Mesh mesh = solid.to_mesh();
  const ArrayCheck arrays = check_arrays(mesh);
  EXPECT_TRUE(arrays.closed);
  EXPECT_TRUE(arrays.wound);
  EXPECT_EQ(arrays.bodies, bodies);
  const SolidValidity validity = solid.validity();
  EXPECT_TRUE(validity.closed);
  EXPECT_TRUE(validity.consistently_wound);
  EXPECT_EQ(validity.bodies, bodies);
  EXPECT_EQ(validity.degenerate_faces, 0);
  EXPECT_NEAR(solid.volume(), volume, 1e-9 * std::max(1.0, volume));
  EXPECT_EQ(solid.is_empty(), bodies == 0);
  // Written and read back, the arrays give the same solid.
  const Solid again = Solid::from_mesh(mesh);
  EXPECT_EQ(again.status(), SolidStatus::NoError);
  EXPECT_NEAR(again.volume(), solid.volume(), 1e-12 * std::max(1.0, volume));
}

PolygonRings rect(double x0, double y0, double x1, double y1) {
  return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, {}};
}

Solid box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return Solid::extrude(rect(x0, y0, x1, y1), z0, z1);
}

Mesh cube_mesh() {
  return {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
          {{0, 2, 1},
           {0, 3, 2},
           {4, 5, 6},
           {4, 6, 7},
           {0, 1, 5},
           {0, 5, 4},
           {1, 2, 6},
           {1, 6, 5},
           {2, 3, 7},
           {2, 7, 6},
           {3, 0, 4},
           {3, 4, 7}}};
}

Mesh octahedron_mesh() {
  return {{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
          {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {1, 0, 5}, {2, 1, 5}, {3, 2, 5}, {0, 3, 5}}};
}

double rings_area(const std::vector<PolygonRings>& polygons) {
  auto area = [](const Ring& r) {
    double s = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
      s += r[i].x * r[(i + 1) % r.size()].y - r[(i + 1) % r.size()].x * r[i].y;
    }
    return s / 2;
  };
  double total = 0;
  for (const auto& p : polygons) {
    EXPECT_GT(area(p.exterior), 0.0);
    total += area(p.exterior);
    for (const auto& h : p.holes) {
      EXPECT_LT(area(h), 0.0);
      total += area(h);
    }
  }
  return total;
}

TEST(SolidConversion, StatusOfArrays) {
  const Mesh cube = cube_mesh();
  Mesh open = cube;
  open.faces.pop_back();
  Mesh unshared;
  for (const Tri& t : cube.faces) {
    const auto n = static_cast<std::int32_t>(unshared.vertices.size());
    for (int k = 0; k < 3; ++k) unshared.vertices.push_back(cube.vertices[t[k]]);
    unshared.faces.push_back({n, n + 1, n + 2});
  }
  Mesh not_finite = cube;
  not_finite.vertices[3][1] = std::numeric_limits<double>::quiet_NaN();
  Mesh bad_index = cube;
  bad_index.faces[0][1] = 8;
  Mesh doubled = cube;
  doubled.faces.push_back(cube.faces[0]);
  struct Case {
    const char* name;
    Mesh mesh;
    SolidStatus status;
  };
  const std::vector<Case> cases = {{"cube", cube, SolidStatus::NoError},
                                   {"open", open, SolidStatus::NotManifold},
                                   {"unshared", unshared, SolidStatus::NotManifold},
                                   {"nan", not_finite, SolidStatus::NonFiniteVertex},
                                   {"index", bad_index, SolidStatus::VertexOutOfBounds},
                                   {"doubled", doubled, SolidStatus::NotManifold},
                                   {"none", Mesh{}, SolidStatus::NoError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Solid solid = Solid::from_mesh(c.mesh);
    EXPECT_EQ(solid.status(), c.status);
    if (c.status != SolidStatus::NoError) {
      EXPECT_TRUE(solid.is_empty());
      try {
        solid_from_mesh(c.mesh);
        ADD_FAILURE() << "no error";
      } catch (const RuntimeError& error) {
        EXPECT_EQ(error.message(), "Manifold conversion: " + std::string(to_string(c.status)));
      }
    }
  }
  expect_solid(Solid::from_mesh(cube), 1.0, 1, "cube");
  EXPECT_TRUE(Solid::from_mesh(Mesh{}).is_empty());
}

TEST(SolidConversion, CubesSharingOnlyAVertexIndexAreAccepted) {
  Mesh two = cube_mesh();
  const Mesh second = cube_mesh();
  // The second cube's corner 0 is the first cube's corner 6 (1, 1, 1).
  std::vector<std::int32_t> id(8);
  for (int v = 0; v < 8; ++v) {
    if (v == 0) {
      id[v] = 6;
      continue;
    }
    id[v] = static_cast<std::int32_t>(two.vertices.size());
    const Vec3& p = second.vertices[v];
    two.vertices.push_back({p[0] + 1, p[1] + 1, p[2] + 1});
  }
  for (const Tri& t : second.faces) two.faces.push_back({id[t[0]], id[t[1]], id[t[2]]});
  const Solid solid = Solid::from_mesh(two);
  ASSERT_EQ(solid.status(), SolidStatus::NoError);
  expect_solid(solid, 2.0, 2, "pinched");
  expect_solid(solid.union_with(box(0.5, 0.5, 0.5, 1.5, 1.5, 1.5)), 2.0 + 1.0 - 2 * 0.125, 1,
               "pinched union");
}

// Boxes that share a face, part of a face, an edge or a vertex with the unit cube, or overlap it.
TEST(SolidBoolean, TouchingBoxes) {
  struct Case {
    const char* name;
    Solid other;
    double union_volume;
    int union_bodies;
    double difference_volume;
    double intersection_volume;
  };
  const Solid a = box(0, 0, 0, 1, 1, 1);
  const std::vector<Case> cases = {
      {"face", box(1, 0, 0, 2, 1, 1), 2.0, 1, 1.0, 0.0},
      {"part of a face", box(1, 0.5, 0.25, 2, 1.5, 1), 1.75, 1, 1.0, 0.0},
      {"edge", box(1, 1, 0, 2, 2, 1), 2.0, 2, 1.0, 0.0},
      {"vertex", box(1, 1, 1, 2, 2, 2), 2.0, 2, 1.0, 0.0},
      {"standing on top", box(0.25, 0.25, 1, 0.75, 0.75, 2), 1.25, 1, 1.0, 0.0},
      {"overlap", box(0.5, 0, 0, 1.5, 1, 1), 1.5, 1, 0.5, 0.5},
      {"inside, sharing the floor", box(0.25, 0.25, 0, 0.75, 0.75, 0.5), 1.0, 1, 0.875, 0.125},
      {"apart", box(3, 0, 0, 4, 1, 1), 2.0, 2, 1.0, 0.0},
      {"same", a, 1.0, 1, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    expect_solid(a.union_with(c.other), c.union_volume, c.union_bodies,
                 std::string(c.name) + " union");
    expect_solid(a.difference(c.other), c.difference_volume, c.difference_volume > 0 ? 1 : 0,
                 std::string(c.name) + " difference");
    expect_solid(a.intersection(c.other), c.intersection_volume, c.intersection_volume > 0 ? 1 : 0,
                 std::string(c.name) + " intersection");
  }
}

// Two cubes sharing an edge by index part there, each on its own copies; an open mesh gives
// nothing, and a mesh without such an edge comes back as it was.
TEST(PartedSheets, TouchingBodiesPartAlongTheirSharedEdge) {
  Mesh pair = test::box_mesh({0, 0, 0}, {1, 1, 1});
  append_mesh(pair, test::box_mesh({1, 1, 0}, {2, 2, 1}));
  pair = merge_vertices(pair, 8);
  ASSERT_EQ(mesh_validation(pair).nonmanifold_edges, 1);
  const std::optional<Mesh> parted = parted_sheets(pair);
  ASSERT_TRUE(parted);
  EXPECT_EQ(parted->vertices.size(), 16u);
  EXPECT_EQ(parted->faces.size(), 24u);
  const MeshValidation v = mesh_validation(*parted);
  EXPECT_TRUE(v.watertight && v.winding_consistent);
  EXPECT_EQ(v.body_count, 2);
  Mesh open = test::box_mesh({0, 0, 0}, {1, 1, 1});
  open.faces.pop_back();
  EXPECT_FALSE(parted_sheets(open));
  const Mesh cube = test::box_mesh({0, 0, 0}, {1, 1, 1});
  EXPECT_TRUE(test::same_mesh(*parted_sheets(cube), cube));
}

// Results with split edges (sheets that touch) go on through the fallback and stay exact.
TEST(SolidBoolean, TouchingResultsStayUsable) {
  const Solid pair = box(0, 0, 0, 1, 1, 1) + box(1, 1, 0, 2, 2, 1);
  EXPECT_GE(pair.fallback_count(), 1u);
  const Solid cross = box(0.5, 0.5, 0.25, 1.5, 1.5, 0.75);
  expect_solid(pair - cross, 2.0 - 2 * 0.125, 2, "pair minus cross");
  expect_solid(pair + cross, 2.0 + 0.5 - 2 * 0.125, 1, "pair plus cross");
  expect_solid(pair ^ cross, 2 * 0.125, 2, "pair and cross");
  expect_solid(pair.trim_by_plane({0, 0, 1}, 0.5), 1.0, 2, "pair trimmed");
  expect_solid(pair.translate({0, 0, 1}) + pair, 4.0, 2, "stacked pairs");
}

// Grid boxes touch and share faces, edges and corners in every way; the volumes of union,
// difference and intersection must add up, and every result must be closed and wound.
TEST(SolidBoolean, VolumesAddUpOnGridBoxes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(0, 3);
  auto grid_box = [&] {
    int lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
      lo[i] = coordinate(random);
      hi[i] = coordinate(random);
      if (lo[i] > hi[i]) std::swap(lo[i], hi[i]);
      if (lo[i] == hi[i]) ++hi[i];
    }
    return box(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Solids of up to four boxes, so that inputs too have bodies that touch each other or
    // themselves.
    std::vector<Solid> boxes;
    for (int k = 0; k < 4; ++k) boxes.push_back(grid_box());
    const Solid a = Solid::batch_union(boxes);
    const Solid first = grid_box();
    const Solid b = round % 2 ? first : first + grid_box();
    const Solid u = a + b, d = a - b, i = a ^ b;
    const Solid top = u.trim_by_plane({0, 0, 1}, 1.0), bottom = u.trim_by_plane({0, 0, -1}, -1.0);
    EXPECT_NEAR(top.volume() + bottom.volume(), u.volume(), 1e-9);
    for (const Solid* s : {&a, &b, &u, &d, &i, &top, &bottom}) {
      const ArrayCheck arrays = check_arrays(s->to_mesh());
      EXPECT_TRUE(arrays.closed && arrays.wound);
      EXPECT_EQ(s->validity().degenerate_faces, 0);
    }
    EXPECT_NEAR(u.volume() + i.volume(), a.volume() + b.volume(), 1e-9);
    EXPECT_NEAR(d.volume() + i.volume(), a.volume(), 1e-9);
    EXPECT_NEAR(std::round(u.volume()), u.volume(), 1e-9);
  }
}

TEST(SolidBoolean, EmptyOperands) {
  const Solid a = box(0, 0, 0, 1, 1, 1);
  const Solid empty;
  expect_solid(a + empty, 1.0, 1, "a + empty");
  expect_solid(empty + a, 1.0, 1, "empty + a");
  expect_solid(a - empty, 1.0, 1, "a - empty");
  expect_solid(empty - a, 0.0, 0, "empty - a");
  expect_solid(a ^ empty, 0.0, 0, "a ^ empty");
  expect_solid(Solid::batch_union({}), 0.0, 0, "no solids");
}

// A stepped relief: 200 prisms on one floor, each sharing faces with its neighbours.
TEST(SolidBoolean, UnionOfTwoHundredTouchingPrisms) {
  std::vector<Solid> prisms;
  double volume = 0.0;
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 10; ++j) {
      const double height = 1.0 + 0.25 * (i + j);
      prisms.push_back(box(i, j, 0.0, i + 1, j + 1, height));
      volume += height;
    }
  }
  const Solid relief = Solid::batch_union(prisms);
  expect_solid(relief, volume, 1, "relief");
  EXPECT_EQ(relief.bounding_box().min[2], 0.0);
  EXPECT_EQ(relief.bounding_box().max[2], 1.0 + 0.25 * 28);
}

// Overlapping boxes in a row unite to one long box, however many steps the union takes (a few
// layers for long steps, halves of space for short ones): each corefinement splits the faces it
// meets, and the splits inside a flat face or along a straight edge must not stay.
class BoxesInARow : public testing::TestWithParam<double> {};

TEST_P(BoxesInARow, UniteToOneBoxOfTwelveTriangles) {
  const double step = GetParam();
  std::vector<Solid> boxes;
  for (double x = 0.0; x + 2.0 <= 12.0; x += step) boxes.push_back(box(x, 0, 0, x + 2.0, 1, 1));
  const Solid row = Solid::batch_union(boxes);
  expect_solid(row, 12.0, 1, "row");
  const Mesh mesh = row.to_mesh();
  EXPECT_EQ(mesh.vertices.size(), 8u);
  EXPECT_EQ(mesh.faces.size(), 12u);
}

INSTANTIATE_TEST_SUITE_P(Steps, BoxesInARow, testing::Values(1.0, 0.25));

TEST(SolidBoolean, PlateAndFiftyColumns) {
  const Solid plate = box(0, 0, 0, 10, 5, 1);
  std::vector<Solid> standing, through;
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 5; ++j) {
      standing.push_back(box(i + 0.25, j + 0.25, 1.0, i + 0.75, j + 0.75, 3.0));
      through.push_back(box(i + 0.25, j + 0.25, 0.0, i + 0.75, j + 0.75, 3.0));
    }
  }
  const Solid columns = Solid::batch_union(standing);
  expect_solid(columns, 50 * 0.25 * 2, 50, "columns gathered");
  expect_solid(plate - columns, 50.0, 1, "plate minus standing columns");
  expect_solid(plate + columns, 50.0 + 25.0, 1, "plate with columns");
  const Solid drilled = plate - Solid::batch_union(through);
  expect_solid(drilled, 50.0 - 50 * 0.25, 1, "plate drilled through");
  const auto section = drilled.slice(0.5);
  ASSERT_EQ(section.size(), 1u);
  EXPECT_EQ(section[0].holes.size(), 50u);
  EXPECT_NEAR(rings_area(section), 50.0 - 50 * 0.25, 1e-12);
}

TEST(SolidTrim, PlanesThroughVerticesAndFaces) {
  const Solid cube = Solid::from_mesh(cube_mesh());
  const Solid octahedron = Solid::from_mesh(octahedron_mesh());
  const double r = std::sqrt(0.5);
  struct Case {
    const char* name;
    Solid solid;
    Vec3 normal;
    double offset;
    double volume;
  };
  const std::vector<Case> cases = {
      {"cube diagonal through edges", cube, {r, r, 0}, r, 0.5},
      {"cube other diagonal", cube, {-r, -r, 0}, -r, 0.5},
      {"cube on its bottom face", cube, {0, 0, 1}, 0.0, 1.0},
      {"cube on its top face", cube, {0, 0, 1}, 1.0, 0.0},
      {"cube at a quarter", cube, {0, 0, 1}, 0.25, 0.75},
      {"cube keeping below", cube, {0, 0, -1}, -0.25, 0.25},
      {"octahedron through its equator", octahedron, {0, 0, 1}, 0.0, 2.0 / 3.0},
      {"octahedron through two vertices", octahedron, {1, 0, 0}, 0.0, 2.0 / 3.0},
  };
  for (const Case& c : cases) {
    const Solid trimmed = c.solid.trim_by_plane(c.normal, c.offset);
    expect_solid(trimmed, c.volume, c.volume > 0 ? 1 : 0, c.name);
  }
  EXPECT_EQ(cube.trim_by_plane({0, 0, 1}, 0.25).bounding_box().min[2], 0.25);
  EXPECT_THROW(cube.trim_by_plane({0, 0, 0}, 0.0), RuntimeError);
}

TEST(SolidSlice, SectionsThroughVertices) {
  const Solid octahedron = Solid::from_mesh(octahedron_mesh());
  const auto equator = octahedron.slice(0.0);
  ASSERT_EQ(equator.size(), 1u);
  EXPECT_NEAR(rings_area(equator), 2.0, 1e-15);
  EXPECT_NEAR(rings_area(octahedron.slice(0.5)), 0.5, 1e-15);
  const Solid cube = Solid::from_mesh(cube_mesh());
  EXPECT_NEAR(rings_area(cube.slice(0.0)), 1.0, 1e-15);
  EXPECT_TRUE(cube.slice(1.0).empty());
  EXPECT_TRUE(cube.slice(2.0).empty());
  // Two boxes meeting at an edge give two squares that touch at a corner.
  const Solid pair = box(0, 0, 0, 1, 1, 1) + box(1, 1, 0, 2, 2, 1);
  const auto section = pair.slice(0.5);
  EXPECT_EQ(section.size(), 2u);
  EXPECT_NEAR(rings_area(section), 2.0, 1e-15);
}

TEST(SolidProjection, ShadowWithHole) {
  // A frame (square with a square hole) with a block on it reaching over the hole's edge.
  PolygonRings frame = rect(0, 0, 4, 4);
  frame.holes.push_back({{1, 1}, {3, 1}, {3, 3}, {1, 3}});  // counter-clockwise on purpose
  const Solid solid = Solid::extrude(frame, 0, 1) + box(3.5, 0, 1, 5, 1, 2);
  const auto shadow = solid.project();
  ASSERT_EQ(shadow.size(), 1u);
  EXPECT_EQ(shadow[0].holes.size(), 1u);
  EXPECT_NEAR(rings_area(shadow), 16 - 4 + 1.0, 1e-12);
  EXPECT_TRUE(Solid().project().empty());
}

TEST(SolidProjection, ShadowsOfTopsAboveOneAnother) {
  // A block above another: a side of its top crosses the lower top's side x = 2 in the plan,
  // at a corner of the shadow that is no corner of either block. The corner is the double
  // nearest the crossing (a crossing worked out in doubles lies a unit of the last place off).
  const Point2 a{1.42, 1.98}, b{2.72, 1.86};
  const Solid stacked =
      box(0, 0, 0, 2, 2, 1) + Solid::extrude({{a, b, {2.72, 3}, {1.42, 3}}, {}}, 2, 3);
  const auto shadow = stacked.project();
  ASSERT_EQ(shadow.size(), 1u);
  EXPECT_TRUE(shadow[0].holes.empty());
  const long double t = (2.0L - a.x) / (static_cast<long double>(b.x) - a.x);
  const Point2 crossing{2.0, static_cast<double>(a.y + t * (static_cast<long double>(b.y) - a.y))};
  EXPECT_NE(std::find(shadow[0].exterior.begin(), shadow[0].exterior.end(), crossing),
            shadow[0].exterior.end());
  // The lower top, the upper one (1.404) and less their overlap (0.58 by 0.02 to 0.0735).
  EXPECT_NEAR(rings_area(shadow), 4.0 + 1.404 - 0.0271262, 1e-6);
}

TEST(SolidExtrusion, ExactHeightsAndRegions) {
  PolygonRings framed = rect(0, 0, 3, 3);
  framed.holes.push_back({{1, 1}, {1, 2}, {2, 2}, {2, 1}});
  PolygonRings reversed_framed = framed;
  std::reverse(reversed_framed.exterior.begin(), reversed_framed.exterior.end());
  std::reverse(reversed_framed.holes[0].begin(), reversed_framed.holes[0].end());
  const double z0 = 0.1, z1 = 0.3;  // z1 - z0 is not 0.2 in doubles
  const Solid a = Solid::extrude(framed, z0, z1);
  const Solid b = Solid::extrude(reversed_framed, z0, z1);
  expect_solid(a, 8 * (z1 - z0), 1, "framed");
  expect_solid(b, 8 * (z1 - z0), 1, "framed, rings reversed");
  for (const Vec3& p : a.to_mesh().vertices) EXPECT_TRUE(p[2] == z0 || p[2] == z1);
  // Squares touching at a corner: one vertex shared by two bodies, split.
  expect_solid(Solid::extrude(std::vector<PolygonRings>{rect(0, 0, 1, 1), rect(1, 1, 2, 2)}, 0, 1),
               2.0, 2, "corner");
  // Overlapping squares are united.
  expect_solid(Solid::extrude(std::vector<PolygonRings>{rect(0, 0, 2, 2), rect(1, 1, 3, 3)}, 0, 1),
               7.0, 1, "overlap");
  EXPECT_TRUE(Solid::extrude(rect(0, 0, 1, 1), 1.0, 1.0).is_empty());
  EXPECT_TRUE(Solid::extrude(PolygonRings{{{0, 0}, {1, 1}, {2, 2}}, {}}, 0, 1).is_empty());
}

// The rings of a polygon written as "POLYGON ((x y, ...), (x y, ...))".
PolygonRings rings_of_wkt(const std::string& text) {
  PolygonRings polygon;
  std::size_t at = text.find("((");
  bool first = true;
  while (at != std::string::npos && at < text.size()) {
    const std::size_t open = text.find('(', at + (first ? 1 : 0));
    if (open == std::string::npos) break;
    const std::size_t close = text.find(')', open);
    Ring ring;
    std::istringstream in(text.substr(open + 1, close - open - 1));
    double x = 0, y = 0;
    char comma = 0;
    while (in >> x >> y) {
      ring.push_back({x, y});
      in >> comma;
    }
    (first ? polygon.exterior : polygon.holes.emplace_back()) = ring;
    first = false;
    at = close + 1;
  }
  return polygon;
}

// A column of a downward chamfer (a backing's outline cut by a feature's reach), whose rings
// hold two corners 3e-16 apart: the triangulation's sliver between them folds over its
// neighbour once the prism stands. Such a prism was trusted as built, and the next boolean's
// library crashed on it; it must come without crossing faces and unite as any other.
TEST(SolidExtrusion, CornersAHairApartGiveNoCrossingFaces) {
  std::ifstream in(std::string(BRILLED_TEST_DATA) + "/regress/column_with_near_twin_corners.txt");
  double z0 = 0, z1 = 0;
  in >> z0 >> z1;
  std::string wkt;
  std::getline(in, wkt);
  const PolygonRings rings = rings_of_wkt(wkt);
  ASSERT_EQ(rings.holes.size(), 6u);
  const Solid prism = Solid::extrude(rings, z0, z1);
  const Mesh mesh = prism.to_mesh();
  EXPECT_TRUE(check_arrays(mesh).closed);
  EXPECT_FALSE(self_intersects(mesh));
  const Box3 b = prism.bounding_box();
  const Solid cut = box(0.5 * (b.min[0] + b.max[0]), b.min[1] - 1, b.min[2] - 1, b.max[0] + 1,
                        b.max[1] + 1, b.max[2] + 1);
  EXPECT_TRUE((prism - cut).validity().ok());
}

TEST(SolidShape, HullMirrorWarpTransforms) {
  std::vector<Vec3> points = cube_mesh().vertices;
  points.push_back({0.5, 0.5, 0.5});
  expect_solid(Solid::hull(points), 1.0, 1, "hull");
  EXPECT_TRUE(
      Solid::hull(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}).is_empty());
  EXPECT_THROW(Solid::hull(std::vector<Vec3>{{0, 0, std::nan("")}}), RuntimeError);

  const Solid b = box(1, 0, 0, 2, 1, 3);
  const Solid mirrored = b.mirror({1, 0, 0});
  expect_solid(mirrored, 3.0, 1, "mirror");
  EXPECT_EQ(mirrored.bounding_box().min[0], -2.0);
  EXPECT_EQ(mirrored.bounding_box().max[0], -1.0);
  const Solid below = b.translate({0, 0, -0.5}).mirror({0, 0, 1}).translate({0, 0, 0.5});
  EXPECT_EQ(below.bounding_box().min[2], -2.0);

  const Solid taller = b.warp([](std::vector<Vec3>& v) {
    for (Vec3& p : v) p[2] *= 2;
  });
  expect_solid(taller, 6.0, 1, "warp");
  const Solid flipped = b.warp([](std::vector<Vec3>& v) {
    for (Vec3& p : v) p[2] = -p[2];
  });
  expect_solid(flipped, 3.0, 1, "inverting warp");

  const Solid turned = b.rotate(0, 0, 90);
  expect_solid(turned, 3.0, 1, "rotate");
  EXPECT_EQ(turned.bounding_box().min[0], -1.0);
  EXPECT_EQ(turned.bounding_box().max[1], 2.0);
  expect_solid(b.scale({-1, 2, 1}), 6.0, 1, "negative scale");
}

TEST(SolidShape, SimplifyAndTolerance) {
  // A square whose edges carry extra points: the prism has many coplanar triangles.
  Ring ring;
  for (int i = 0; i < 10; ++i) ring.push_back({i / 10.0, 0});
  for (int i = 0; i < 10; ++i) ring.push_back({1, i / 10.0});
  for (int i = 0; i < 10; ++i) ring.push_back({1 - i / 10.0, 1});
  for (int i = 0; i < 10; ++i) ring.push_back({0, 1 - i / 10.0});
  const Solid dense = Solid::extrude(PolygonRings{ring, {}}, 0, 1);
  const Solid simple = dense.simplify(1e-9);
  expect_solid(simple, 1.0, 1, "simplified");
  EXPECT_LT(simple.num_triangles(), dense.num_triangles() / 4);
  const Solid original = dense.as_original();
  expect_solid(original, 1.0, 1, "as original");
  EXPECT_LT(original.num_triangles(), dense.num_triangles() / 4);

  // A bump of 1e-8 in the middle of the top goes at tolerance 1e-7, not at the default.
  Mesh bumped = cube_mesh();
  bumped.vertices.push_back({0.5, 0.5, 1 + 1e-8});
  bumped.faces[2] = {4, 5, 8};
  bumped.faces[3] = {5, 6, 8};
  bumped.faces.push_back({6, 7, 8});
  bumped.faces.push_back({7, 4, 8});
  const Solid bump = Solid::from_mesh(bumped);
  ASSERT_EQ(bump.status(), SolidStatus::NoError);
  EXPECT_LT(bump.tolerance(), 1e-10);
  EXPECT_EQ(bump.as_original().num_triangles(), 14u);
  const Solid flat = bump.set_tolerance(1e-7);
  EXPECT_EQ(flat.tolerance(), 1e-7);
  EXPECT_EQ(flat.num_triangles(), 12u);
  expect_solid(flat, 1.0, 1, "tolerance");
  EXPECT_EQ(flat.set_tolerance(1e-9).tolerance(), 1e-9);
}

// Points on a sphere of radius r about c: every hull vertex is a corner well off its neighbours'
// planes, so nothing collapses at small tolerances.
Solid sphere(const Vec3& c, double r, int n) {
  std::vector<Vec3> points;
  for (int i = 0; i < n; ++i) {
    const double z = 1.0 - (2.0 * i + 1.0) / n, rho = std::sqrt(1.0 - z * z);
    const double a = 2.399963229728653 * i;
    points.push_back({c[0] + r * rho * std::cos(a), c[1] + r * rho * std::sin(a), c[2] + r * z});
  }
  return Solid::hull(points);
}

TEST(SolidShape, SimplifyWithNothingToCollapse) {
  // A curved surface comes back as it is, at every tolerance below its bends.
  const Solid ball = sphere({0, 0, 0}, 5.0, 400);
  for (const Solid& same : {ball.simplify(1e-7), ball.as_original()}) {
    const Mesh a = same.to_mesh(), b = ball.to_mesh();
    EXPECT_EQ(a.vertices, b.vertices);
    EXPECT_EQ(a.faces, b.faces);
    EXPECT_EQ(same.volume(), ball.volume());
  }
  // A boolean's result comes back with its path counts cleared and still takes part in
  // booleans.
  const Solid pair = ball + sphere({4, 1, 0.5}, 3.0, 300);
  ASSERT_EQ(pair.boolean_paths().corefinements, 1u);
  const Solid plain = pair.simplify(1e-9);
  EXPECT_EQ(plain.boolean_paths().corefinements, 0u);
  EXPECT_NEAR(plain.volume(), pair.volume(), 1e-9 * pair.volume());
  const Solid cut = plain - box(-10, -10, -10, 10, 10, 0);
  EXPECT_TRUE(cut.validity().closed);
  EXPECT_NEAR(cut.volume(), plain.trim_by_plane({0, 0, 1}, 0.0).volume(), 1e-9 * cut.volume());
}

// Collapses never break the surface, however far they may move it: a tetrahedron cannot fold
// flat, a cube and a ball lose vertices yet stay one closed body, and a plate whose top is one
// flat region round many openings keeps its shape.
TEST(SolidShape, SimplifyKeepsOneClosedBody) {
  Mesh tetra{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
             {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}};
  const Solid t = Solid::from_mesh(tetra).simplify(100.0);
  EXPECT_EQ(t.num_triangles(), 4u);
  EXPECT_NEAR(t.volume(), 1.0 / 6.0, 1e-15);
  for (const Solid& s : {Solid::from_mesh(cube_mesh()), sphere({0, 0, 0}, 5.0, 400)}) {
    for (double tolerance : {0.1, 1.0, 100.0}) {
      SCOPED_TRACE(tolerance);
      const Solid r = s.simplify(tolerance);
      const SolidValidity v = r.validity();
      EXPECT_TRUE(v.closed);
      EXPECT_TRUE(v.consistently_wound);
      EXPECT_EQ(v.bodies, 1u);
      EXPECT_GE(r.num_triangles(), 4u);
      EXPECT_GT(r.volume(), 0.0);
    }
  }
  Solid plate = box(0, 0, 0, 40, 40, 2);
  std::vector<Solid> holes;
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j)
      holes.push_back(box(2 + 3 * i, 2 + 3 * j, 1, 3 + 3 * i, 3 + 3 * j, 3));
  const Solid drilled = plate - Solid::batch_union(holes);
  const Solid simple = drilled.simplify(1e-9);
  expect_solid(simple, 40 * 40 * 2 - 144.0, 1, "drilled plate");
  EXPECT_LE(simple.num_triangles(), drilled.num_triangles());
}

// Booleans of boxes and balls at random leave coplanar splits, collinear crossings and long
// thin faces; simplified at any tolerance they stay closed, wound and in as many bodies, and
// their volume moves by no more than the tolerance times the area.
TEST(SolidShape, SimplifiedBooleansStayWithinTheirTolerance) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> at(-3.0, 3.0), size(1.0, 4.0);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const double x = at(random), y = at(random), z = at(random), s = size(random);
    Solid solid = box(x, y, z, x + s, y + 0.5 * s, z + 0.7 * s);
    // The ball overlaps the box.
    solid = solid +
            sphere({x + at(random) / 3, y + at(random) / 3, z + at(random) / 3}, size(random), 200);
    solid = solid - box(at(random), at(random), at(random), 4, 4, 4);
    if (solid.is_empty()) continue;
    const Mesh mesh = solid.to_mesh();
    double area = 0.0;
    for (double a : face_areas(mesh)) area += a;
    const std::size_t bodies = solid.validity().bodies;
    for (double tolerance : {1e-9, 1e-6, 1e-3, 0.1}) {
      SCOPED_TRACE(tolerance);
      const Solid simple = solid.simplify(tolerance);
      const SolidValidity v = simple.validity();
      EXPECT_TRUE(v.closed);
      EXPECT_TRUE(v.consistently_wound);
      EXPECT_EQ(v.bodies, bodies);
      EXPECT_LE(simple.num_triangles(), solid.num_triangles());
      EXPECT_LE(std::abs(simple.volume() - solid.volume()), tolerance * area + 1e-9);
    }
  }
}

// An input whose faces cross (two overlapping cubes in one mesh, as some exports hold them)
// is taken as its union with itself; every operation on it gives what the separate cubes give.
TEST(SolidErrors, InputsThatCrossThemselvesAreTheirOwnUnion) {
  Mesh crossing = cube_mesh();
  for (const Tri& t : cube_mesh().faces) crossing.faces.push_back({t[0] + 8, t[1] + 8, t[2] + 8});
  for (const Vec3& p : cube_mesh().vertices)
    crossing.vertices.push_back({p[0] + 0.5, p[1] + 0.5, p[2]});
  const Solid bad = Solid::from_mesh(crossing);
  ASSERT_EQ(bad.status(), SolidStatus::NoError);
  const Solid cubes = box(0, 0, 0, 1, 1, 1) + box(0.5, 0.5, 0, 1.5, 1.5, 1);
  const Solid other = box(0.25, 0.25, 0.25, 1.25, 1.25, 2);
  expect_solid(bad.union_with(other), (cubes + other).volume(), 1, "union");
  expect_solid(Solid::batch_union(std::vector<Solid>{other, bad, box(5, 5, 5, 6, 6, 6)}),
               (cubes + other).volume() + 1.0, 2, "batch union");
  expect_solid(bad.difference(other), (cubes - other).volume(), 1, "difference");
  expect_solid(bad.trim_by_plane({0, 0, 1}, 0.5), cubes.volume() / 2, 1, "trim");
}

}  // namespace
}  // namespace brilled

namespace brilled {
namespace {

// Solids written as a count, then per solid "vertices faces", the vertex rows and the face rows.
std::vector<Solid> read_solids(const std::string& path) {
  std::ifstream in(path);
  std::size_t count = 0;
  in >> count;
  std::vector<Solid> out;
  for (std::size_t s = 0; s < count && in; ++s) {
    std::size_t n = 0, m = 0;
    in >> n >> m;
    Mesh mesh;
    mesh.vertices.resize(n);
    for (Vec3& v : mesh.vertices) in >> v[0] >> v[1] >> v[2];
    mesh.faces.resize(m);
    for (Tri& t : mesh.faces) in >> t[0] >> t[1] >> t[2];
    out.push_back(Solid::from_mesh(mesh));
  }
  return out;
}

// Groups of solids from soak plates whose batch union once failed; each unites into one closed
// solid that holds more than the largest member and less than all of them (they overlap).
// - A chamfered relief of 14 solids (text, strokes and a ring on a turned plate): the union of
//   all of them exact rounds to faces that cross, and so does one pairwise step however its
//   inputs are snapped; the whole group snapped to a hair's grid unites and rounds cleanly.
// - The 12 solids of a chamfered relief whose balanced tree of unions meets a step that no
//   retry can form (the library stops on it): the tree the other way round pairs other
//   members, and the union is formed.
// - The 10 solids of a chamfered, walled relief (text, dots and an arc at two heights) that
//   neither the exact union, nor the group snapped, nor the tree either way round can form:
//   united body by body, each joining the first it overlaps, they can.
// - The 10 solids of a chamfered relief with FDM walls that none of those ways can form, where
//   any 9 of them unite: the group without its last member, and then that member.
// - The 51 flared tops of a chamfered text on a turned plate, all standing on one floor and
//   overlapping their neighbours: each level of the tree of halves cuts the edges the level
//   below made, and exact as they are the coordinates grow to thousands of bits, where one step
//   took minutes. The halves are settled in doubles once they grow long.
struct GroupCase {
  const char* file;
  std::size_t members;
};

class SolidGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(SolidGroups, UniteIntoOneSolidTheMembersAllow) {
  const std::vector<Solid> members =
      read_solids(std::string(BRILLED_TEST_DATA) + "/regress/" + GetParam().file);
  ASSERT_EQ(members.size(), GetParam().members);
  double largest = 0.0, sum = 0.0;
  for (const Solid& m : members) {
    ASSERT_EQ(m.status(), SolidStatus::NoError);
    largest = std::max(largest, m.volume());
    sum += m.volume();
  }
  const Solid united = Solid::batch_union(members);
  expect_solid(united, united.volume(), 1, GetParam().file);
  EXPECT_GT(united.volume(), largest);
  EXPECT_LT(united.volume(), sum);
}

INSTANTIATE_TEST_SUITE_P(
    Regress, SolidGroups,
    ::testing::Values(GroupCase{"union_rounding_members.txt", 14},
                      GroupCase{"union_whose_tree_step_fails.txt", 12},
                      GroupCase{"union_whose_members_unite_one_by_one.txt", 10},
                      GroupCase{"union_whose_last_member_joins_apart.txt", 10},
                      GroupCase{"union_whose_halves_grow_long_coordinates.txt", 51}));

}  // namespace
}  // namespace brilled

namespace brilled {
namespace {

// A roof and the prisms that cap it at two heights (their union touches itself), from a disc
// with text beside it: the intersection's rounding crosses, and untangling it once gave a
// closed scrap of almost no volume, a feature lost while reported roofed. The intersection
// must be what the union and the differences say it is.
TEST(SolidBoolean, IntersectionAgreesWithTheUnionAndTheDifferences) {
  const std::vector<Solid> pair =
      read_solids(std::string(BRILLED_TEST_DATA) + "/regress/roof_and_height_caps.txt");
  ASSERT_EQ(pair.size(), 2u);
  const Solid& roof = pair[0];
  const Solid& caps = pair[1];
  const double united = (roof + caps).volume();
  const Solid common = roof ^ caps;
  expect_solid(common, roof.volume() + caps.volume() - united, 1, "intersection");
  EXPECT_NEAR((roof - caps).volume(), roof.volume() - common.volume(), 1e-9 * roof.volume());
  EXPECT_NEAR((caps - roof).volume(), caps.volume() - common.volume(), 1e-9 * caps.volume());
}

// A plate and one roof on it (from a soak plate turned on its side) whose union the library
// answered with a scrap of eight faces and no volume, which was taken: a union now never holds
// less than its larger solid, nor more than both; where it cannot be formed it says so.
TEST(SolidBoolean, AUnionNeverLosesTheLargerSolid) {
  const std::vector<Solid> members = read_solids(
      std::string(BRILLED_TEST_DATA) + "/regress/plate_and_roof_union_losing_the_plate.txt");
  ASSERT_EQ(members.size(), 2u);
  for (const Solid& m : members) ASSERT_EQ(m.status(), SolidStatus::NoError);
  const double plate = members[0].volume(), roof = members[1].volume();
  ASSERT_GT(plate, 22000.0);
  const auto holds = [&](const std::function<Solid()>& unite, const char* how) {
    try {
      const Solid united = unite();
      EXPECT_GE(united.volume(), plate * (1.0 - 1e-6)) << how;
      EXPECT_LE(united.volume(), (plate + roof) * (1.0 + 1e-6)) << how;
    } catch (const RuntimeError& error) {
      EXPECT_NE(std::string(error.what()).find("Union of 2 solids failed"), std::string::npos)
          << how << ": " << error.what();
    }
  };
  holds([&] { return Solid::batch_union(members); }, "batch");
  holds([&] { return members[0] + members[1]; }, "pairwise");
}

// A plate turned flat from a tilted file of 7 digits, its faces crossing where a tall bar meets
// its edge: cut through its middle, the library answered with nothing, and before that with a
// box reaching 3 mm below the plate, and both were taken. A cut now keeps something of a solid
// with corners on the kept side, within the solid, or says it cannot.
TEST(SolidTrim, ACutKeepsPartOfTheSolidOrFails) {
  const std::vector<Solid> plate =
      read_solids(std::string(BRILLED_TEST_DATA) + "/regress/turned_plate_crossing_itself.txt");
  ASSERT_EQ(plate.size(), 1u);
  ASSERT_EQ(plate[0].status(), SolidStatus::NoError);
  const Box3 box = plate[0].bounding_box();
  for (const double z : {-2.5, -1.8251264774799347, -1.7357264757156372}) {
    SCOPED_TRACE(z);
    try {
      const Solid below = plate[0].trim_by_plane({0.0, 0.0, -1.0}, -z);
      EXPECT_GT(below.volume(), 0.0);
      EXPECT_LE(below.volume(), plate[0].volume());
      EXPECT_GE(below.bounding_box().min[2], box.min[2] - 1e-6);
      EXPECT_LE(below.bounding_box().max[2], z + 1e-6);
    } catch (const RuntimeError& error) {
      EXPECT_NE(std::string(error.what()).find("Trim of a solid by a plane failed"),
                std::string::npos)
          << error.what();
    }
  }
}

}  // namespace
}  // namespace brilled

namespace brilled {
namespace {

// Pairs of solids from soak plates whose boolean's exact result rounds to faces that cross.
// - A chamfered relief on a tilted plate, a roof and its height caps: the exact result holds
//   slivers about a micron across, next to one another, and snapping the corners to grids only
//   moves the crossings on, since a group of corners a micron across straddles the grid lines.
//   The corners of each group meet at one of them instead.
// - A plate united with three of its walled features, and a fourth: where a wall meets the
//   plate's top, sheets run a few hairs apart, and welding the points within a hair folds their
//   faces over each other, whatever the snaps. The boolean's last try welds within a few
//   roundings only and keeps the sheets apart.
// Each result is a closed solid that the operands allow.
struct SliverCase {
  const char* file;
  char op;  // '+' union, '^' intersection
};

class SolidRoundings : public ::testing::TestWithParam<SliverCase> {};

TEST_P(SolidRoundings, ResultIsAClosedSolidTheOperandsAllow) {
  const std::vector<Solid> pair =
      read_solids(std::string(BRILLED_TEST_DATA) + "/regress/" + GetParam().file);
  ASSERT_EQ(pair.size(), 2u);
  const Solid& a = pair[0];
  const Solid& b = pair[1];
  const Solid result = GetParam().op == '+' ? a + b : a ^ b;
  expect_solid(result, result.volume(), 1, GetParam().file);
  const double small = std::min(a.volume(), b.volume());
  const double large = std::max(a.volume(), b.volume());
  if (GetParam().op == '+') {
    EXPECT_GE(result.volume(), large * (1.0 - 1e-6));
    EXPECT_LE(result.volume(), (a.volume() + b.volume()) * (1.0 + 1e-6));
  } else {
    EXPECT_GT(result.volume(), 0.0);
    EXPECT_LE(result.volume(), small * (1.0 + 1e-6));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Regress, SolidRoundings,
    ::testing::Values(SliverCase{"union_with_slivers_a_micron_across.txt", '+'},
                      SliverCase{"intersection_with_slivers_a_micron_across.txt", '^'},
                      SliverCase{"union_whose_weld_folds_sheets.txt", '+'}));

// A chamfered carving of a soak plate mirrored below its floor (z -> 173.74 - z): its sheets
// run a few roundings apart, and once the mirrored points are rounded, the weld within a hair
// folds their faces over each other, which no repair round mends. Welded within a few roundings,
// as a boolean's last try is, they stay apart.
TEST(SolidTransform, AMirrorWhoseSheetsRunRoundingsApartKeepsThemApart) {
  const std::vector<Solid> carve =
      read_solids(std::string(BRILLED_TEST_DATA) + "/regress/carve_whose_mirror_crosses.txt");
  ASSERT_EQ(carve.size(), 1u);
  const double twice_floor = 173.73999999999998;
  const Solid mirrored = carve[0].transform({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, twice_floor});
  const SolidValidity validity = mirrored.validity();
  EXPECT_TRUE(validity.closed);
  EXPECT_TRUE(validity.consistently_wound);
  EXPECT_EQ(validity.bodies, carve[0].validity().bodies);
  EXPECT_EQ(validity.degenerate_faces, 0);
  EXPECT_NEAR(mirrored.volume(), carve[0].volume(), 1e-9 * carve[0].volume());
  EXPECT_NEAR(mirrored.bounding_box().min[2], twice_floor - carve[0].bounding_box().max[2], 1e-9);
  EXPECT_NEAR(mirrored.bounding_box().max[2], twice_floor - carve[0].bounding_box().min[2], 1e-9);
}

// A disc plate of the soak with a rim along its edge, read in float32: the rim's outer wall
// stands flush with the plate's side, and its corners lie a rounding past the plate's top edge,
// so the slivers between them and that edge fold over the side. Those slivers give their long
// edge to the side, and the plate cut at its top is the 24-sided prism it is.
TEST(SolidTrim, ASourceWithATJunctionSliverPastItsEdgeIsCutAsItsPlate) {
  const std::vector<Solid> model =
      read_solids(std::string(BRILLED_TEST_DATA) + "/regress/plate_with_a_t_junction_sliver.txt");
  ASSERT_EQ(model.size(), 1u);
  const double top = 92.05000305175781;
  const Solid plate = model[0].trim_by_plane({0.0, 0.0, -1.0}, -top);
  expect_solid(plate, plate.volume(), 1, "plate");
  const double radius = 123.1 / 2.0, thickness = 3.14;
  const double prism = 12.0 * radius * radius * std::sin(std::numbers::pi / 12.0) * thickness;
  EXPECT_NEAR(plate.volume(), prism, 1e-5 * prism);
  EXPECT_NEAR(plate.bounding_box().max[2], top, 1e-12);
}

}  // namespace
}  // namespace brilled

namespace brilled {
namespace {}  // namespace
}  // namespace brilled

namespace brilled {
namespace {

// A chamfered roof cut at the walls' top and the columns over its outline, whose upright sides
// stand a rounding apart (a soak plate): the intersection needs snapped inputs. The snap moves
// no coordinate of a face lying across an axis, so the roof's floor stays on its plane, where
// the walls' top meets it face on face; snapped too, it came out 1.4e-11 below.
TEST(SolidBoolean, ASnapKeepsFacesAcrossAnAxisOnTheirPlane) {
  const std::vector<Solid> pair = read_solids(
      std::string(BRILLED_TEST_DATA) + "/regress/roof_and_columns_sides_a_rounding_apart.txt");
  ASSERT_EQ(pair.size(), 2u);
  const double floor = pair[0].bounding_box().min[2];
  const Solid common = pair[0] ^ pair[1];
  expect_solid(common, common.volume(), 1, "intersection");
  EXPECT_NEAR(common.volume(), pair[0].volume(), 1e-6 * pair[0].volume());
  EXPECT_EQ(common.bounding_box().min[2], floor);
  for (const Vec3& p : common.to_mesh().vertices) {
    if (std::abs(p[2] - floor) < 1e-6) {
      EXPECT_EQ(p[2], floor);
    }
  }
}

}  // namespace
}  // namespace brilled
