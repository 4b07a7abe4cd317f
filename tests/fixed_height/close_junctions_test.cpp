// Level joins: a flat peak patch between two close ridges accepted and used by the check.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "fixed_height/close_junctions.hpp"
#include "fixed_height/junction_continuity.hpp"
#include "fixed_height/ridge_meshes.hpp"

namespace brilled {
namespace {

// Ridges at peak z 1.0 on y = 0 and y = 1 for x 1..9 with slopes down to y = -0.5 and 1.5 and
// a valley between them, except over [4, 6] x [0, 1], where a flat patch joins them.
Mesh joined_ridges() {
  Mesh m;
  // Vertices are appended without looking for duplicates, so neighbouring triangles are connected
  // only through the index arrays they share.
  auto at = [&m](double x, double y, double z) {
    m.vertices.push_back({x, y, z});
    return static_cast<std::int32_t>(m.vertices.size() - 1);
  };
  // Indexed by x from 1 to 9; slot 0 stays unset and must not be read.
  std::int32_t south[10], north[10], r0[10], r1[10], valley[10];
  for (int x = 1; x <= 9; ++x) {
    south[x] = at(x, -0.5, 0.5);
    north[x] = at(x, 1.5, 0.5);
    r0[x] = at(x, 0, 1.0);
    r1[x] = at(x, 1, 1.0);
    valley[x] = at(x, 0.5, 0.75);
  }
  // The corners of each triangle run counter-clockwise seen from above, so all faces are turned
  // the same way.
  for (int x = 1; x < 9; ++x) {
    test::add_up(m, south[x], south[x + 1], r0[x + 1]);
    test::add_up(m, south[x], r0[x + 1], r0[x]);
    test::add_up(m, north[x], r1[x + 1], north[x + 1]);
    test::add_up(m, north[x], r1[x], r1[x + 1]);
    // The cells from 4 to 5 and from 5 to 6 form the patch, 2 by 1 in plan, hence the area of 2.0
    // the test expects. No face uses valley[5].
    if (x == 4 || x == 5) {
      test::add_up(m, r0[x], r0[x + 1], r1[x + 1]);
      test::add_up(m, r0[x], r1[x + 1], r1[x]);
    } else {
      test::add_up(m, r0[x], r0[x + 1], valley[x + 1]);
      test::add_up(m, r0[x], valley[x + 1], valley[x]);
      test::add_up(m, valley[x], valley[x + 1], r1[x + 1]);
      test::add_up(m, valley[x], r1[x + 1], r1[x]);
    }
  }
  return m;
}

TEST(QualifiedLevelJoins, AcceptsTheFlatJoinAndLetsTheRidgeCrossIt) {
  const Mesh mesh = joined_ridges();
  const std::vector<PathModel> models = {line_path({0, 0}, {10, 0}, 0.5),
                                         line_path({0, 1}, {10, 1}, 0.5)};
  const Polygon footprint = polygon(Ring{{0, -0.5}, {10, -0.5}, {10, 1.5}, {0, 1.5}});
  const std::vector<std::pair<Polygon, double>> regions = {{footprint, 2.0}};
  const LevelJoins joins = qualified_level_joins(mesh, models, regions, footprint, 1.0, 1e-5);
  ASSERT_EQ(joins.report.count, 1);
  const LevelJoinRegion& r = joins.report.regions[0];
  EXPECT_NEAR(r.area, 2.0, 1e-12);
  EXPECT_EQ(r.models, (std::vector<int>{0, 1}));
  EXPECT_NEAR(r.maximum_spacing_ratio, 1 / std::numbers::sqrt2, 1e-12);
  EXPECT_NEAR(area(joins.region), 2.0, 1e-12);
  EXPECT_EQ(to_json(joins.report)["rule"], LEVEL_JOIN_RULE);

  // A lower relief (1 / sqrt(2) < 1) or a footprint that stops short rejects the patch.
  EXPECT_EQ(
      qualified_level_joins(mesh, models, {{footprint, 1.0}}, footprint, 1.0, 1e-5).report.count,
      0);
  // This outline ends at x = 5, halfway along the patch. The patch is then dropped whole, not
  // clipped to the half inside: the area is 0.0 and the region is empty.
  const Polygon short_top = polygon(Ring{{0, -0.5}, {5, -0.5}, {5, 1.5}, {0, 1.5}});
  const LevelJoins none = qualified_level_joins(mesh, models, regions, short_top, 1.0, 1e-5);
  EXPECT_EQ(json_text(to_json(none.report), JsonStyle::Compact),
            std::string("{\"regions\": [], \"count\": 0, \"area\": 0.0, \"rule\": \"") +
                LEVEL_JOIN_RULE + "\"}");
  EXPECT_TRUE(none.region.is_empty());

  // The site sits at x = 5 on the first ridge, midway along the patch, where the surface stays
  // level towards the second ridge instead of falling into the valley.
  const ContinuitySite site = vertex_site(0, models[0], {5, 0}, 5.0);
  ContinuityCheckOptions options;
  options.z_tolerance = 1e-5;
  options.level_joins = joins.region;
  const ContinuityCheck joined = check_mesh(mesh, models, {site}, 1.0, options);
  // Comparing the JSON text holds check_mesh to the reference check in all reported fields, not
  // just in the verdict.
  EXPECT_EQ(json_text(to_json(joined)),
            json_text(to_json(check_mesh_reference(mesh, models, {site}, 1.0, options))));
  EXPECT_EQ(joined.results[0].status, ContinuityStatus::Pass);
  EXPECT_EQ(joined.results[0].qualified_level_join_edges, 2);
  // Without the join region the same mesh and site give a Disconnected row, so the pass above
  // depends on the region and not on the mesh alone.
  options.level_joins.reset();
  EXPECT_EQ(check_mesh(mesh, models, {site}, 1.0, options).results[0].shape,
            ContinuityRowShape::Disconnected);
}

}  // namespace
}  // namespace brilled
