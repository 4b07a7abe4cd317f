// Level description and enclosed-floor test of a pick.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "model/orientation.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

const std::string FEWER =
    "Fewer than two flat levels face this direction, so there is no raised relief to convert. "
    "Pick the floor or a feature top on the relief side, not the back of the model.";
const std::string NO_RELIEF = "No relief level above the inferred floor.";

// A 60 x 40 x 3 plate with a small boss of height 1 and a large one of height 2.
Mesh plate() {
  return test::heightfield_solid({0, 10, 14, 30, 50, 60}, {0, 10, 30, 40},
                                 {3, 3, 3, 3, 3,  //
                                  3, 4, 3, 5, 3,  //
                                  3, 3, 3, 3, 3});
}

std::vector<LevelRole> roles(const LevelDescription& d) {
  std::vector<LevelRole> out;
  for (const LevelRow& row : d.levels) out.push_back(*row.role);
  return out;
}

TEST(DescribeLevels, PlateWithReliefAndItsBack) {
  const Mesh m = plate();
  const double snap = tolerances(m).snap_limit;
  const LevelDescription d = describe_levels(m, {0, 0, 1}, snap);
  ASSERT_EQ(d.levels.size(), 3u);
  EXPECT_EQ(d.floor_offset, 3.0);
  EXPECT_EQ(roles(d),
            (std::vector<LevelRole>{LevelRole::Floor, LevelRole::Relief, LevelRole::Relief}));
  EXPECT_EQ(*d.levels[2].height, 2.0);
  EXPECT_TRUE(d.warnings.empty());
  EXPECT_THAT(json_text(to_json(d), JsonStyle::Compact),
              ::testing::StartsWith("{\"levels\": [{\"offset\": 3.0, \"area\": 1920.0, \"height\": "
                                    "0.0, \"role\": \"floor\"}"));

  const LevelDescription back = describe_levels(m, {0, 0, -1}, snap);
  ASSERT_EQ(back.levels.size(), 1u);
  EXPECT_FALSE(back.floor_offset);
  EXPECT_FALSE(back.levels[0].role);
  EXPECT_EQ(back.warnings, std::vector<std::string>{FEWER});
  EXPECT_EQ(describe_levels(m, {1, 1, 0}, snap).warnings, std::vector<std::string>{FEWER});
}

TEST(DescribeLevels, RequestedFloorNearestLevelTiesGoLow) {
  const Mesh m = plate();
  const double snap = tolerances(m).snap_limit;
  const LevelDescription top = describe_levels(m, {0, 0, 1}, snap, 9.0);
  EXPECT_EQ(top.floor_offset, 5.0);
  EXPECT_EQ(roles(top), (std::vector<LevelRole>{LevelRole::BelowFloor, LevelRole::BelowFloor,
                                                LevelRole::Floor}));
  EXPECT_EQ(*top.levels[0].height, -2.0);
  EXPECT_EQ(top.warnings, std::vector<std::string>{NO_RELIEF});
  EXPECT_EQ(describe_levels(m, {0, 0, 1}, snap, 3.5).floor_offset, 3.0);
}

TEST(DescribeLevels, NearlyFloorLevelAndAllLevelsAtTheTop) {
  // A level 5 tolerances above the floor is below floor; levels all within 10 tolerances of
  // the top take the lowest as the floor, with a warning instead of a failure.
  Mesh base = test::heightfield_solid({0, 50, 100}, {0, 100}, {10, 10});
  const double tol = tolerances(base).tolerance;
  Mesh m = test::heightfield_solid({0, 40, 60, 100}, {0, 100}, {10, 10 + 5 * tol, 10});
  append_mesh(m, test::box_mesh({45, 45, 10}, {55, 55, 12}));
  const LevelDescription near = describe_levels(m, {0, 0, 1}, tolerances(m).snap_limit);
  ASSERT_EQ(near.levels.size(), 3u);
  EXPECT_EQ(roles(near),
            (std::vector<LevelRole>{LevelRole::Floor, LevelRole::BelowFloor, LevelRole::Relief}));
  EXPECT_GT(*near.levels[1].height, 0.0);

  const Mesh flat = test::heightfield_solid({0, 40, 60, 100}, {0, 100}, {10, 10 + 5 * tol, 10});
  const LevelDescription top = describe_levels(flat, {0, 0, 1}, tolerances(flat).snap_limit);
  ASSERT_EQ(top.levels.size(), 2u);
  EXPECT_EQ(top.floor_offset, 10.0);
  EXPECT_EQ(top.warnings.size(), 2u);
  EXPECT_EQ(top.warnings[1], NO_RELIEF);
}

std::vector<std::int32_t> faces_where(const Mesh& m,
                                      const std::function<bool(const Vec3&, const Vec3&)>& keep) {
  const std::vector<Vec3> c = face_centroids(m), n = face_normals(m);
  std::vector<std::int32_t> out;
  for (std::size_t f = 0; f < c.size(); ++f) {
    if (keep(c[f], n[f])) out.push_back(static_cast<std::int32_t>(f));
  }
  return out;
}

TEST(EnclosedFloor, FloorsTopsAndSteps) {
  const Mesh m = plate();
  const Vec3 up{0, 0, 1};
  // The plate's top has relief rising from it but drops at the plate's outer edge.
  const auto top =
      faces_where(m, [](const Vec3& c, const Vec3& n) { return n[2] > 0.9 && c[2] == 3; });
  EXPECT_FALSE(enclosed_floor(m, top, up));
  // The floor of a pocket: walls rise on every side.
  const Mesh pocket =
      test::heightfield_solid({0, 5, 15, 20}, {0, 5, 15, 20}, {5, 5, 5, 5, 3, 5, 5, 5, 5});
  const auto floor =
      faces_where(pocket, [](const Vec3& c, const Vec3& n) { return n[2] > 0.9 && c[2] == 3; });
  EXPECT_TRUE(enclosed_floor(pocket, floor, up));
  const auto boss =
      faces_where(m, [](const Vec3& c, const Vec3& n) { return n[2] > 0.9 && c[2] == 5; });
  EXPECT_FALSE(enclosed_floor(m, boss, up));
  EXPECT_FALSE(enclosed_floor(m, {}, up));
  std::vector<std::int32_t> all(m.faces.size());
  std::iota(all.begin(), all.end(), 0);
  EXPECT_FALSE(enclosed_floor(m, all, up));
  // A step: its lower tread has a wall rising on one side and the plate edge dropping on the other.
  const Mesh steps = test::heightfield_solid({0, 10, 20, 30}, {0, 10}, {1, 2, 3});
  const auto tread =
      faces_where(steps, [](const Vec3& c, const Vec3& n) { return n[2] > 0.9 && c[2] == 2; });
  EXPECT_FALSE(enclosed_floor(steps, tread, up));
}

}  // namespace
}  // namespace brilled
