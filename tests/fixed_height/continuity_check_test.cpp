// The ridge-continuity check on roofs whose ridges are known, against its literal reference.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "fixed_height/junction_continuity.hpp"
#include "fixed_height/ridge_meshes.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

const PathModel AXIS = line_path({0, 0}, {10, 0}, 0.5);

ContinuitySite axis_site(double x) {
  return vertex_site(0, AXIS, {x, 0}, x);
}

// Both forms of the check give the same record; the fast one is returned.
ContinuityCheck checked(const Mesh& mesh, const std::vector<PathModel>& models,
                        const std::vector<ContinuitySite>& sites, double peak_z,
                        const ContinuityCheckOptions& options = {}) {
  const ContinuityCheck fast = check_mesh(mesh, models, sites, peak_z, options);
  const ContinuityCheck literal = check_mesh_reference(mesh, models, sites, peak_z, options);
  EXPECT_EQ(json_text(to_json(fast)), json_text(to_json(literal)));
  return fast;
}

TEST(CheckMesh, HipRoofVerdicts) {
  const Mesh roof = test::hip_roof();
  ASSERT_TRUE(test::valid_solid(roof));
  const double peak = BASE + 0.5;

  const ContinuityCheck pass = checked(roof, {AXIS}, {axis_site(5)}, peak);
  ASSERT_EQ(pass.results.size(), 1u);
  const ContinuityCheckRow& row = pass.results[0];
  EXPECT_EQ(row.status, ContinuityStatus::Pass);
  EXPECT_EQ(row.path_vertices, 4);
  EXPECT_EQ(row.maximum_xy_deviation, 0.0);
  EXPECT_EQ(row.maximum_tangent_error_degrees, 0.0);
  EXPECT_EQ(row.tangent_measurement_distance, 0.05);
  EXPECT_EQ(row.xy_tolerance, 0.0075);
  EXPECT_EQ(row.ridge_height_range, (std::array<double, 2>{peak, peak}));
  EXPECT_EQ(row.qualified_level_join_edges, 0);
  EXPECT_EQ(pass.passed, 1);

  Mesh shifted = roof;
  shifted.vertices[22 + 4][1] += 0.015;  // the ridge vertex at x 4.5
  const ContinuityCheck fail = checked(shifted, {AXIS}, {axis_site(5)}, peak);
  EXPECT_EQ(fail.results[0].status, ContinuityStatus::Fail);
  EXPECT_DOUBLE_EQ(fail.results[0].maximum_xy_deviation, 0.015);

  Mesh lowered = roof;
  lowered.vertices[22 + 5][2] -= 1e-3;  // the ridge vertex at x 5.5 leaves the peak band
  const ContinuityCheck broken = checked(lowered, {AXIS}, {axis_site(5)}, peak);
  EXPECT_EQ(
      to_json(broken.results[0]),
      (Json{{"status", "FAIL"}, {"reason", "Continuing ridge is disconnected"}, {"model", 0}}));

  // No ridge a span ahead of a site at x 9.
  const ContinuityCheck end = checked(roof, {AXIS}, {axis_site(9), axis_site(5)}, peak);
  EXPECT_EQ(end.results[0].shape, ContinuityRowShape::NoAnchor);
  EXPECT_EQ(end.review, 1);
  EXPECT_EQ(end.passed, 1);

  // A top 2e-06 above the prescribed peak misses it at the default tolerance only.
  const ContinuityCheck missed = checked(roof, {AXIS}, {axis_site(5), axis_site(3)}, peak - 2e-6);
  EXPECT_EQ(missed.failed, 2);
  EXPECT_EQ(to_json(missed.results[1]),
            (Json{{"status", "FAIL"},
                  {"model", 0},
                  {"reason", "Exported peak height does not match its prescribed height"}}));
  ContinuityCheckOptions loose;
  loose.z_tolerance = 1e-05;
  EXPECT_EQ(checked(roof, {AXIS}, {axis_site(5)}, peak - 2e-6, loose).passed, 1);
  EXPECT_EQ(checked(roof, {AXIS}, {}, peak - 2e-6).sites, 0);

  // A roof flattened at peak height carries no creased ridge; without the crease test every
  // peak edge may carry it, and the cheapest route keeps to the path.
  Mesh flat = roof;
  for (Vec3& v : flat.vertices) v[2] = peak;
  EXPECT_EQ(checked(flat, {AXIS}, {axis_site(5)}, peak).review, 1);
  ContinuityCheckOptions any_edge;
  any_edge.require_crease = false;
  EXPECT_EQ(checked(flat, {AXIS}, {axis_site(5)}, peak, any_edge).passed, 1);
}

TEST(CheckMesh, RingRidgeFollowsItsCircle) {
  std::vector<Point2> ridge;
  for (int k = 0; k < 96; ++k) {
    const double a = 2 * std::numbers::pi * k / 96;
    ridge.push_back({2 * std::cos(a), 2 * std::sin(a)});
  }
  const Mesh ring = test::tent_mesh(ridge, 0.5, BASE + 0.5, BASE, true);
  const PathModel circle = circle_path_model({0, 0}, 2.0, 0.5);
  const ContinuityCheck check =
      checked(ring, {circle}, {vertex_site(0, circle, {2, 0}, 0.0)}, BASE + 0.5);
  const ContinuityCheckRow& row = check.results[0];
  EXPECT_EQ(row.status, ContinuityStatus::Pass);
  EXPECT_EQ(row.path_vertices, 21);
  EXPECT_NEAR(row.maximum_xy_deviation, 2 * (1 - std::cos(std::numbers::pi / 96)), 1e-12);
  EXPECT_NEAR(row.maximum_tangent_error_degrees, 1.16, 0.01);
}

TEST(CheckMesh, PairsProjectingOntoOneProfileCornerAreNotMeasured) {
  // A measured profile with a corner at (2, 0); the ridge runs round it 0.3 outside, so that
  // consecutive samples near the corner all project onto the corner itself.
  PathModel diamond = circle_path_model({0, 0}, 2.0, 0.5);
  const double pi = std::numbers::pi;
  diamond.profile = SourceProfile{{0, pi / 2, pi, 3 * pi / 2, 2 * pi},
                                  {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 0}}};
  const double d = 0.3 / std::sqrt(2.0);
  std::vector<Point2> ridge;
  for (double u = 0.9; u > 0.01; u -= 0.15) ridge.push_back({2 - u + d, -u - d});
  ridge.push_back({2 + 2 * d, 0});
  for (double u = 0.15; u < 0.95; u += 0.15) ridge.push_back({2 - u + d, u + d});
  const Mesh mesh = test::tent_mesh(ridge, 0.4, BASE + 0.5, BASE);
  const ContinuityCheck check =
      checked(mesh, {diamond}, {vertex_site(0, diamond, {2, 0}, 0.0)}, BASE + 0.5);
  const ContinuityCheckRow& row = check.results[0];
  ASSERT_EQ(row.shape, ContinuityRowShape::Measured);
  EXPECT_TRUE(std::isfinite(row.maximum_tangent_error_degrees));
  EXPECT_EQ(json_text(to_json(check)).find("NaN"), std::string::npos);
  EXPECT_EQ(row.status, ContinuityStatus::Fail);  // 0.3 off its path
}

TEST(CheckMesh, EdgeCostWeighsLengthDeviationAndTurn) {
  const Point2 a{1, 1}, b{3, 1};  // length 2, midpoint (2, 1)
  auto through_midpoint = [](double degrees) {
    const double t = degrees * std::numbers::pi / 180;
    return line_path({2 - 5 * std::cos(t), 1 - 5 * std::sin(t)},
                     {2 + 5 * std::cos(t), 1 + 5 * std::sin(t)}, 0.5);
  };
  EXPECT_NEAR(ridge_edge_cost(through_midpoint(0), a, b, 0, 0, 0.01), 2.0, 1e-12);
  EXPECT_NEAR(ridge_edge_cost(through_midpoint(3), a, b, 0, 0, 0.01), 4.0, 1e-9);
  EXPECT_NEAR(ridge_edge_cost(through_midpoint(90), a, b, 0, 0, 0.01), 2 * 366.0898, 1e-3);
  // Errors and twice the midpoint deviation summing to 4 tol add exactly 1.
  EXPECT_NEAR(ridge_edge_cost(through_midpoint(0), a, b, 0.01, 0.03, 0.01), 4.0, 1e-12);
}

TEST(CheckMesh, RefusesMissingModelsAndVertices) {
  const Mesh roof = test::hip_roof();
  ContinuitySite stray = axis_site(5);
  stray.model = 3;
  EXPECT_EQ(test::error_text([&] {
              check_mesh(roof, {AXIS}, {axis_site(5), stray}, BASE + 0.5);
            }),
            "RuntimeError: Continuity site 1 names path model 3, but there are only 1 models.");
  EXPECT_EQ(test::error_text([&] { check_mesh(Mesh{}, {}, {}, 0.0); }),
            "ValueError: The ridge continuity check needs a mesh with at least one vertex.");
  Mesh bad = roof;
  bad.faces.push_back({0, 1, 40});
  EXPECT_EQ(test::error_text([&] { check_mesh_reference(bad, {AXIS}, {}, BASE + 0.5); }),
            "ValueError: Face 60 names vertex 40, but there are only 32 vertices.");
}

}  // namespace
}  // namespace brilled
