// Unions of parts standing on a plate's floor, their skirts reaching into it: the parts that
// stand apart join without a boolean, the others go to the boolean, and every case gives the
// solid the batch union gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/model_files.hpp"
#include "platform/solid.hpp"
#include "platform/triangulation.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

constexpr double FLOOR = 2.0;

// A square pyramid of half-width `half` over (x, y) on a vertical skirt from `FLOOR - 0.2`.
Solid roof(double x, double y, double half, double floor = FLOOR) {
  std::vector<Vec3> points;
  for (const double z : {floor - 0.2, floor})
    for (const double dx : {-half, half})
      for (const double dy : {-half, half}) points.push_back({x + dx, y + dy, z});
  points.push_back({x, y, floor + half});
  return Solid::hull(points);
}

Solid plate() {
  return Solid::from_mesh(test::box_mesh({0, 0, 0}, {40, 30, FLOOR}));
}

// The prism over `polygon` from z0 to z1 with its walls split at `mid`, as a roof's skirt meets
// its slopes: every wall face lies on one side of that height.
Solid skirted_prism(const PolygonRings& polygon, double z0, double mid, double z1) {
  Mesh m;
  std::vector<Ring> rings{polygon.exterior};
  rings.insert(rings.end(), polygon.holes.begin(), polygon.holes.end());
  const PlanarTriangulation cap = triangulate_polygon(polygon);
  const auto n = static_cast<std::int32_t>(cap.vertices.size());
  for (const double z : {z0, mid, z1})
    for (const Point2& p : cap.vertices) m.vertices.push_back({p.x, p.y, z});
  for (const auto& t : cap.triangles) {
    m.faces.push_back({t[0], t[2], t[1]});                          // bottom, facing down
    m.faces.push_back({t[0] + 2 * n, t[1] + 2 * n, t[2] + 2 * n});  // top
  }
  std::int32_t first = 0;
  for (const Ring& r : rings) {
    const auto size = static_cast<std::int32_t>(r.size());
    // Rings keep their orientation (exterior counter-clockwise, holes clockwise): the walls
    // face out on each.
    for (std::int32_t k = 0; k < size; ++k) {
      const std::int32_t a = first + k, b = first + (k + 1) % size;
      for (int band = 0; band < 2; ++band) {
        const std::int32_t lo = band * n, hi = (band + 1) * n;
        m.faces.push_back({a + lo, b + lo, b + hi});
        m.faces.push_back({a + lo, b + hi, a + hi});
      }
    }
    first += size;
  }
  return Solid::from_mesh(m);
}

struct Case {
  std::string name;
  Solid base;
  std::vector<Solid> parts;
  // Whether a part does not stand apart on the floor and meets the rest; not known for the
  // fixtures (a rim at the plate's edge meets its sides).
  std::optional<bool> needs_boolean;
  double floor = FLOOR;
};

std::vector<Case> code_cases() {
  const Solid holed = plate() - Solid::from_mesh(test::box_mesh({18, 13, -1}, {22, 17, 3}));
  const Solid bossed = Solid::from_mesh(test::plate_with_bosses(40, 30, FLOOR, 4.0, 1.0, {{8, 8}}));
  return {
      {"roofs standing apart", plate(), {roof(10, 10, 3), roof(20, 15, 3), roof(30, 20, 3)}, false},
      {"a roof whose box meets the plate's side", plate(), {roof(3, 3, 3), roof(20, 15, 3)}, true},
      {"roofs that overlap", plate(), {roof(10, 10, 3), roof(13, 11, 3)}, true},
      {"roofs whose feet share a corner", plate(), {roof(10, 10, 3), roof(16, 16, 3)}, true},
      {"a roof over a hole through the plate", holed, {roof(20, 15, 1.5), roof(8, 8, 2)}, true},
      {"a roof beside a boss", bossed, {roof(11, 8, 1.5), roof(30, 20, 3)}, true},
      {"a roof far from a boss", bossed, {roof(30, 20, 3)}, false},
      {"a block standing on the floor without a skirt",
       plate(),
       {Solid::from_mesh(test::box_mesh({5, 5, FLOOR}, {8, 8, 3})), roof(20, 15, 3)},
       false},
      {"a block sunk into the floor and another on it sharing its corner",
       plate(),
       {Solid::from_mesh(test::box_mesh({5, 5, 1}, {8, 8, 3})),
        Solid::from_mesh(test::box_mesh({8, 8, FLOOR}, {10, 10, 3}))},
       true},
      {"a block above the floor",
       plate(),
       {Solid::from_mesh(test::box_mesh({5, 5, 2.5}, {8, 8, 3})), roof(20, 15, 3)},
       true},
  };
}

// The fixture's plate cut at its floor, and prisms over the sections of its features standing
// on that floor on skirts.
std::vector<Case> fixture_cases() {
  const std::string folder = test::fixtures_folder();
  std::vector<Case> out;
  if (folder.empty() || !std::filesystem::exists(folder + "/plate_text.stl")) return out;
  const struct {
    const char* file;
    double floor;
    std::optional<bool> needs_boolean;
  } files[] = {{"plate_text.stl", 2.0, false},
               {"coaster.stl", 3.0, std::nullopt},
               {"thin_plate_small_text.stl", 1.2, false}};
  for (const auto& f : files) {
    const Solid whole = Solid::from_mesh(load(folder + "/" + f.file).mesh);
    Case c{f.file, whole.trim_by_plane({0, 0, -1}, -f.floor), {}, f.needs_boolean, f.floor};
    for (const PolygonRings& p : whole.slice(f.floor + 1e-3))
      c.parts.push_back(skirted_prism(p, f.floor - 0.3, f.floor, f.floor + 0.4));
    out.push_back(std::move(c));
  }
  return out;
}

void expect_as_batch_union(const Case& c) {
  SCOPED_TRACE(c.name);
  std::vector<Solid> all = {c.base};
  all.insert(all.end(), c.parts.begin(), c.parts.end());
  const Solid expected = Solid::batch_union(all);
  const Solid joined = Solid::union_on_floor(c.base, c.parts, c.floor);
  const SolidValidity v = joined.validity();
  EXPECT_TRUE(v.ok());
  EXPECT_EQ(v.bodies, expected.validity().bodies);
  EXPECT_NEAR(joined.volume(), expected.volume(), 1e-9 * expected.volume());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(joined.bounding_box().min[i], expected.bounding_box().min[i]);
    EXPECT_EQ(joined.bounding_box().max[i], expected.bounding_box().max[i]);
  }
  // Bodies that touch along an edge count as crossing there, in both.
  EXPECT_EQ(self_intersects(joined.to_mesh()), self_intersects(expected.to_mesh()));
  const std::size_t booleans = joined.boolean_paths().corefinements;
  std::size_t before = c.base.boolean_paths().corefinements;
  for (const Solid& p : c.parts) before += p.boolean_paths().corefinements;
  if (!c.needs_boolean) return;
  if (*c.needs_boolean) {
    EXPECT_GT(booleans, before) << "a part that does not stand apart joined without a boolean";
  } else {
    EXPECT_EQ(booleans, before) << "a part went to the boolean";
  }
}

TEST(SolidFloorUnion, PartsOnPlatesMadeByCode) {
  for (const Case& c : code_cases()) expect_as_batch_union(c);
}

TEST(SolidFloorUnion, SkirtedFeaturesOnPlatesMadeByAnotherCadTool) {
  const std::vector<Case> cases = fixture_cases();
  if (cases.empty()) GTEST_SKIP() << "shared fixtures not found";
  for (const Case& c : cases) expect_as_batch_union(c);
}

}  // namespace
}  // namespace brilled
