#include "conversion/feature_preview.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "model/model_files.hpp"
#include "model/orientation.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

TEST(FeatureMap, PlateShapesShowsItsFiveFeatures) {
  const fs::path model = fs::path(test::fixtures_folder()) / "plate_shapes.3mf";
  if (!fs::exists(model)) GTEST_SKIP() << "no fixture model at " << model;
  const Mesh source = load(model).mesh;
  const FeatureMap map = feature_map(source, {0, 0, 1}, false, {source});

  EXPECT_NEAR(map.base_z, 3.0, 1e-6);
  ASSERT_EQ(map.heights.size(), 3u);  // 0.8, 1.2 and 2.0 above the plate
  EXPECT_FALSE(map.too_detailed);
  const FeatureMapPlan& all = map.all;
  ASSERT_EQ(all.pieces.size(), 5u);
  EXPECT_EQ(all.locked, 0);

  // By height: the bar (40 x 1.6), the block (8 x 8) and three shapes of 1.2.
  std::multimap<double, FeatureMapPiece> by_height;
  for (const FeatureMapPiece& p : all.pieces) by_height.emplace(std::round(p.height * 10) / 10, p);
  ASSERT_EQ(by_height.count(0.8), 1u);
  ASSERT_EQ(by_height.count(1.2), 3u);
  ASSERT_EQ(by_height.count(2.0), 1u);
  const FeatureMapPiece& bar = by_height.find(0.8)->second;
  const FeatureMapPiece& block = by_height.find(2.0)->second;
  EXPECT_NEAR(bar.width, 1.6, 0.02);
  EXPECT_NEAR(bar.area, 64.0, 0.01);
  EXPECT_NEAR(block.width, 8.0, 0.02);
  EXPECT_NEAR(block.area, 64.0, 0.01);
  EXPECT_NEAR(block.point[2], 5.0, 1e-6);  // on the block's top, in the source frame
  bool ring = false;
  for (auto it = by_height.lower_bound(1.2); it != by_height.upper_bound(1.2); ++it) {
    if (std::abs(it->second.area - 122.5) < 1.5) {
      ring = true;
      EXPECT_NEAR(it->second.width, 3.0, 0.05);
    }
  }
  EXPECT_TRUE(ring);

  // Every model face labelled; every piece has faces; the target copy is labelled alike.
  ASSERT_EQ(all.labels.size(), source.faces.size());
  std::vector<int> per_piece(5, 0);
  for (std::int32_t label : all.labels) {
    EXPECT_TRUE(label == NOT_RAISED || (label >= 0 && label < 5)) << label;
    if (label >= 0) ++per_piece[label];
  }
  for (int count : per_piece) EXPECT_GT(count, 0);
  ASSERT_EQ(all.targets.size(), 1u);
  EXPECT_EQ(all.targets[0], all.labels);
  // The plate's own top and bottom are not raised.
  const auto centres = face_centroids(source);
  for (std::size_t f = 0; f < source.faces.size(); ++f) {
    if (centres[f][2] < 3.0 + 1e-6) {
      EXPECT_EQ(all.labels[f], NOT_RAISED) << f;
    }
  }
  EXPECT_EQ(to_json(map)["all"]["pieces"].size(), 5u);
}

// A 24 x 24 plate (top at 3) with a raised frame 2 wide along its edge and a 6 x 6 boss in the
// middle, both 1 high: the frame is a border feature that surrounds the boss.
Mesh framed_plate() {
  const std::vector<double> xs{0, 2, 9, 15, 22, 24};
  std::vector<double> heights;
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 5; ++i) {
      const bool frame = i == 0 || j == 0 || i == 4 || j == 4;
      heights.push_back(frame || (i == 2 && j == 2) ? 4.0 : 3.0);
    }
  }
  return test::heightfield_solid(xs, xs, heights);
}

TEST(FeatureMap, TheBorderOptionsPutTheFrameInTheBand) {
  const Mesh source = framed_plate();
  const FeatureMap map = feature_map(source, {0, 0, 1}, true);
  EXPECT_EQ(map.all.pieces.size(), 2u);
  EXPECT_EQ(map.all.band_area, 0.0);
  ASSERT_EQ(map.border.pieces.size(), 1u);
  EXPECT_NEAR(map.border.pieces[0].width, 6.0, 0.02);
  EXPECT_NEAR(map.border.band_area, 24.0 * 24.0 - 20.0 * 20.0, 0.01);
  for (const FeatureMapPlan* plan : {&map.all, &map.border, &map.attached}) {
    EXPECT_EQ(plan->locked, 0);  // vertical walls: nothing was converted before
    ASSERT_EQ(plan->border_runs.size(), 1u);
    EXPECT_EQ(plan->border_runs[0]["border"], true);
    EXPECT_TRUE(plan->targets.empty());
  }
  // Frame tops are in the band, the boss's top is piece 0, nothing else is raised.
  const auto centres = face_centroids(source);
  for (std::size_t f = 0; f < source.faces.size(); ++f) {
    const Vec3& c = centres[f];
    const bool top = std::abs(c[2] - 4.0) < 1e-9;
    const bool boss = top && c[0] > 9 && c[0] < 15 && c[1] > 9 && c[1] < 15;
    const std::int32_t expected = !top ? NOT_RAISED : boss ? 0 : BORDER;
    if (c[2] > 3.0 && !top) continue;  // walls: their centres lie in reach of both
    EXPECT_EQ(map.border.labels[f], expected) << f;
  }
}

}  // namespace
}  // namespace brilled
