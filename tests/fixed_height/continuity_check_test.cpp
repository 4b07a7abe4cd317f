// The ridge-continuity check on roofs whose ridges are known, against its literal reference.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "fixed_height/junction_continuity.hpp"
#include "fixed_height/ridge_meshes.hpp"
#include "primitives/curve_profiles.hpp"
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

// A ridge that runs on through its site, found among enough other ridges that the candidates
// come from the cells of the vertex grid round the site: cells on both sides of the grid's
// corner once held the same vertices twice, and a ridge was reported disconnected.
struct GridCase {
  const char* name;
  std::vector<std::vector<Point2>> ridges;  // the first carries the site
  PathModel model;
  double parameter;
  double span;
  ContinuityStatus status;
};

void PrintTo(const GridCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<Point2> ridge_between(Point2 a, Point2 b, int points) {
  std::vector<Point2> out;
  for (int k = 0; k < points; ++k) {
    const double t = double(k) / (points - 1);
    out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
  }
  return out;
}

// Short ridges on a lattice over [6, 30]^2 besides the ones a case names: some 200 raised
// vertices, so that a site looks at a few dozen cells of the grid, not at every vertex.
std::vector<std::vector<Point2>> with_lattice(std::vector<std::vector<Point2>> ridges) {
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      const Point2 a{3.0 * i + 6.0, 3.0 * j + 6.5};
      ridges.push_back(ridge_between(a, {a.x + 1.0, a.y}, 3));
    }
  }
  return ridges;
}

class GridWalk : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridWalk, AgreesWithTheLiteralCheck) {
  const GridCase& c = GetParam();
  std::vector<Mesh> strips;
  for (const std::vector<Point2>& ridge : c.ridges) {
    strips.push_back(test::tent_mesh(ridge, 0.4, BASE + 0.5, BASE));
  }
  const Mesh mesh = test::joined(strips);
  const PathModel& m = c.model;
  const Point2 point = m.type == PathType::Line ? Point2{m.start.x + c.parameter * m.direction.x,
                                                         m.start.y + c.parameter * m.direction.y}
                                                : profile_point(m, c.parameter);
  ContinuitySite site = vertex_site(0, m, point, c.parameter);
  site.span = c.span;
  const ContinuityCheck check = checked(mesh, {m}, {site}, BASE + 0.5);
  ASSERT_EQ(check.results.size(), 1u);
  EXPECT_EQ(check.results[0].status, c.status) << json_text(to_json(check.results[0]));
}

std::vector<Point2> diagonal_ridge() {
  std::vector<Point2> out;
  for (int k = 0; k <= 20; ++k) out.push_back({1 + 0.1 * k, 1 + 0.1 * k});
  return out;
}

std::vector<Point2> arc_ridge(Point2 c, double r, double from, double to, int points) {
  std::vector<Point2> out;
  for (int k = 0; k < points; ++k) {
    const double a = from + (to - from) * k / (points - 1);
    out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return out;
}

const double ROOT2 = std::sqrt(2.0);

INSTANTIATE_TEST_SUITE_P(
    CheckMesh, GridWalk,
    ::testing::Values(
        // The smallest input of the fault: three strips, 75 vertices, the site's box walking
        // the cells on both sides of the grid's corner at the origin.
        GridCase{"three_strips_span_1",
                 {diagonal_ridge(), {{4, 0}, {5, 0}}, {{0, 4}, {0, 5}}},
                 line_path({0, 0}, {3, 3}, 0.5),
                 ROOT2 + 0.8,
                 1.0,
                 ContinuityStatus::Pass},
        GridCase{"three_strips_default_span",
                 {diagonal_ridge(), {{4, 0}, {5, 0}}, {{0, 4}, {0, 5}}},
                 line_path({0, 0}, {3, 3}, 0.5),
                 ROOT2 + 0.8,
                 1.25,
                 ContinuityStatus::Pass},
        GridCase{"origin_corner", with_lattice({ridge_between({0, 0.2}, {2.4, 0.2}, 13)}),
                 line_path({-0.5, 0.2}, {2.9, 0.2}, 0.5), 1.7, 1.0, ContinuityStatus::Pass},
        // The ridge's first vertex, the best anchor behind the site, in the cell diagonally
        // next to the grid's corner cell, whose opposite the site's box also reaches.
        GridCase{
            "across_the_origin_corner",
            with_lattice(
                {ridge_between({2.5, 2.5}, {5.5, 5.5}, 31), {{4, 0}, {5, 0}}, {{0, 4}, {0, 5}}}),
            line_path({0, 0}, {5.5, 5.5}, 0.5), 2.5 * ROOT2 + 1.0, 1.0, ContinuityStatus::Pass},
        GridCase{"far_corner", with_lattice({ridge_between({27.5, 31}, {30, 31}, 14)}),
                 line_path({27, 31}, {30.5, 31}, 0.5), 1.9, 1.0, ContinuityStatus::Pass},
        GridCase{"among_the_lattice", with_lattice({ridge_between({15.5, 16.8}, {18.5, 16.8}, 16)}),
                 line_path({15, 16.8}, {19, 16.8}, 0.5), 2.0, 1.25, ContinuityStatus::Pass},
        GridCase{"arc_round_the_corner", with_lattice({arc_ridge({0, 0}, 1.5, 0.05, 1.5, 30)}),
                 circle_path_model({0, 0}, 1.5, 0.5), 0.8, 1.0, ContinuityStatus::Pass},
        GridCase{"broken_ridge",
                 with_lattice({ridge_between({0, 0.2}, {1.1, 0.2}, 6),
                               ridge_between({1.3, 0.2}, {2.4, 0.2}, 6)}),
                 line_path({-0.5, 0.2}, {2.9, 0.2}, 0.5), 1.7, 1.0, ContinuityStatus::Fail}),
    [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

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
