// The ridge-graph roof: worked outlines on their straight-skeleton graphs with hand-worked
// volumes and roof planes, the rules of each stage on hand-made states, the checks of a
// replaced triangulator, and the glyphs and shapes of CAD exports.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixed_height/junction_continuity.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/junction_continuity.hpp"
#include "roofs/ridge_graph_roof.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"
#include "support/outlines.hpp"

namespace brilled {
namespace {

using test::error_text;

// The corners run counter-clockwise when x0 < x1 and y0 < y1, and the first is not repeated at the
// end.
Polygon rect(double x0, double y0, double x1, double y1) {
  return polygon(Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// The straight-skeleton roof graph of an outline (z the offset time), short events collapsed.
PolygonFaces skeleton_graph(const Polygon& poly) {
  // Rings are read from the oriented polygon, so the loops get a settled winding whichever way the
  // caller wrote them. The exterior loop goes in first and the holes follow.
  const PolygonRings rings = polygon_rings(orient(poly));
  std::vector<std::vector<Vec3>> loops;
  auto add = [&loops](const Ring& ring) {
    loops.emplace_back();
    for (const Point2& p : ring) loops.back().push_back({p.x, p.y, 0.0});
  };
  add(rings.exterior);
  for (const Ring& hole : rings.holes) add(hole);
  return collapse_short_events(extrude_straight_skeleton(unit_speed_input(loops)), 1e-7);
}

// The mesh as a binary STL stores it: float32 coordinates, vertices merged again.
Mesh as_written(const Mesh& mesh) {
  // Rounding to float32 can make separate vertices equal or shift shared ones, so merging has to
  // come after it; the validity checks then see the connectivity a reader of the file would
  // rebuild.
  return merge_vertices(float32_rounded(mesh));
}

// Every upward face lies on the analytic roof: its corners, edge midpoints and centroid.
::testing::AssertionResult on_analytic_roof(const Mesh& mesh,
                                            const std::function<double(double, double)>& roof) {
  const std::vector<Vec3> normals = face_normals(mesh);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    // Walls and the underside have no upward normal and are skipped; only the top surface is
    // compared with the roof.
    if (normals[f][2] <= 1e-9) continue;
    const Vec3& a = mesh.vertices[mesh.faces[f][0]];
    const Vec3& b = mesh.vertices[mesh.faces[f][1]];
    const Vec3& c = mesh.vertices[mesh.faces[f][2]];
    // Corners alone would miss a triangle laid across a ridge. With the tent over y = 0 to 2, an
    // edge from y = 0 to y = 2 has both ends at height 0 and fits there, but its midpoint is at 0
    // where the roof is at 1.
    const std::vector<std::array<double, 3>> weights = {{1, 0, 0},
                                                        {0, 1, 0},
                                                        {0, 0, 1},
                                                        {0.5, 0.5, 0},
                                                        {0, 0.5, 0.5},
                                                        {0.5, 0, 0.5},
                                                        {1. / 3, 1. / 3, 1. / 3}};
    for (const auto& w : weights) {
      const double x = w[0] * a[0] + w[1] * b[0] + w[2] * c[0];
      const double y = w[0] * a[1] + w[1] * b[1] + w[2] * c[1];
      const double z = w[0] * a[2] + w[1] * b[2] + w[2] * c[2];
      // The comparison is negated so that a NaN height or roof value fails as well; a plain
      // "greater than 1e-9" would let NaN pass.
      if (!(std::abs(z - BASE - roof(x, y)) <= 1e-9)) {
        return ::testing::AssertionFailure()
               << "face " << f << " at (" << x << ", " << y << ") has z - BASE " << z - BASE
               << ", the roof " << roof(x, y);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// Distances

TEST(GraphRoofDistances, IndexedDistancesAreThePolygonLibrarys) {
  // A fixed seed repeats the same segments and query points on each run, so a mismatch can be
  // reproduced.
  std::mt19937_64 rng(20260512);
  std::uniform_real_distribution<double> unit(-10.0, 10.0);
  std::vector<Geometry> parts;
  for (int k = 0; k < 300; ++k) {
    const Point2 a{unit(rng), unit(rng)};
    // Each segment reaches at most 2 in x and in y from its start, short against the 20 x 20
    // field, so the nearest segment changes often between queries.
    parts.push_back(line_string({a, {a.x + unit(rng) / 5, a.y + unit(rng) / 5}}));
  }
  parts.push_back(point({3, 3}));
  parts.push_back(line_string({{-9, -9}, {-8, -9}, {-8, -8}}));
  const Geometry lines = collection(parts);
  const auto indexed = indexed_distance(lines);
  // The square has an opening, so the distance must take hole rings into account as well as the
  // exterior.
  const Polygon ring = polygon(Ring{{-12, -12}, {12, -12}, {12, 12}, {-12, 12}},
                               {Ring{{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}});
  const auto to_ring = outline_distance(ring);
  for (int k = 0; k < 2000; ++k) {
    // The factor 1.3 spreads queries to 13 in each direction, past the square's sides at 12, so
    // points fall outside it, in its body and in its opening.
    const Point2 p{unit(rng) * 1.3, unit(rng) * 1.3};
    // Exact equality is intended: the index may only change how the nearest part is found, not the
    // last bit of the result.
    EXPECT_EQ(indexed(p), distance(point(p), lines));
    EXPECT_EQ(to_ring(p), distance(point(p), boundary(ring)));
  }
  // With no outline there is nothing to measure to, and the distance is infinity rather than zero
  // or an error.
  EXPECT_TRUE(std::isinf(outline_distance(empty_polygon())({0, 0})));
}

// ---------------------------------------------------------------------------------------------
// Worked outlines

struct WorkedCase {
  std::string name;
  Polygon outline;
  std::vector<PathModel> models;
  std::function<double(double, double)> roof;  // height above BASE at h = 1
  std::function<double(double)> volume;        // of the solid at height h
  // The count is twice the top triangles plus two wall triangles per border edge. The plain
  // rectangle has 6 top triangles and 4 border edges: 2 x 6 + 2 x 4 = 20. Extra skeleton or path
  // ends on the ridge add top triangles and raise it.
  std::size_t faces;
};

class GraphRoofWorked : public ::testing::TestWithParam<WorkedCase> {};

// Each outline is checked through the whole pipeline: as a printable mesh, as a solid, by volume
// taken from both, by its bounds, and by the height of its top faces against a closed formula.
TEST_P(GraphRoofWorked, ClosedRoofOnItsPlanes) {
  const WorkedCase& c = GetParam();
  // Two heights separate the parts of the volume: the roof scales with h while the 0.05 slab below
  // it does not. The rectangle gives 10/3 + 0.4 at h = 1 and 5/3 + 0.4 at h = 0.5.
  for (const double h : {1.0, 0.5}) {
    SCOPED_TRACE(h);
    const GraphRoof built = graph_roof(c.outline, h, skeleton_graph(c.outline), c.models);
    EXPECT_TRUE(test::valid_solid(as_written(built.mesh)));
    EXPECT_TRUE(test::valid_solid(built.roof.to_mesh()));
    EXPECT_EQ(built.mesh.faces.size(), c.faces);
    EXPECT_NEAR(built.roof.volume(), c.volume(h), 1e-9);
    EXPECT_NEAR(test::signed_volume(built.mesh), c.volume(h), 1e-9);
    const MeshBounds box = bounding_box(built.mesh);
    // The slab reaches 0.05 below BASE whatever h is, and the ridge stands exactly h above BASE.
    EXPECT_NEAR(box.min[2], BASE - 0.05, 1e-15);
    EXPECT_NEAR(box.max[2], BASE + h, 1e-15);
    EXPECT_TRUE(on_analytic_roof(built.mesh, [&](double x, double y) { return h * c.roof(x, y); }));
  }
}

// Cross-section of a strip from y = 0 to y = 2: slope 1 from both sides, meeting at height 1 on y
// = 1.
double tent(double y) {
  return std::min(y, 2 - y);
}

// Volumes are worked by splitting each roof into a prism under the ridge and a pyramid part at
// each end, plus outline area times 0.05 for the slab. The gable case has a path running past both
// ends of the bar, so no end slopes remain: 4 long times cross-section 1 gives 4h.
INSTANTIATE_TEST_SUITE_P(
    Outlines, GraphRoofWorked,
    ::testing::Values(WorkedCase{"rectangle",
                                 rect(0, 0, 4, 2),
                                 {},
                                 [](double x, double y) {
                                   // The ends slope as steeply as the sides, so the ridge runs
                                   // from x = 1 to x = 3. The prism holds 2 x 1 = 2 and each end 2
                                   // x 1 / 3 = 2/3, together 10/3.
                                   return std::min({tent(y), x, 4 - x});
                                 },
                                 [](double h) { return 10 * h / 3 + 0.4; },
                                 20},
                      WorkedCase{"rectangle_on_its_ridge",
                                 rect(0, 0, 4, 2),
                                 {line_path({1, 1}, {3, 1}, 1.0)},
                                 [](double x, double y) {
                                   // The path equals the ridge the skeleton already has, so roof,
                                   // volume and face count must match the case without a path.
                                   return std::min({tent(y), x, 4 - x});
                                 },
                                 [](double h) { return 10 * h / 3 + 0.4; },
                                 20},
                      WorkedCase{"rectangle_longer_ridge",
                                 rect(0, 0, 4, 2),
                                 {line_path({0.5, 1}, {3.5, 1}, 1.0)},
                                 [](double x, double y) {
                                   // The ridge now starts 0.5 from each end and must still reach
                                   // height 1 there, hence the factor 2. The prism holds 3 and the
                                   // two ends 1/3 each, together 11/3.
                                   return std::min({tent(y), 2 * x, 2 * (4 - x)});
                                 },
                                 [](double h) { return 11 * h / 3 + 0.4; },
                                 28},
                      WorkedCase{"rectangle_gable",
                                 rect(0, 0, 4, 2),
                                 {line_path({-1, 1}, {5, 1}, 1.0)},
                                 [](double, double y) { return tent(y); },
                                 [](double h) { return 4 * h + 0.4; },
                                 28},
                      WorkedCase{"square_ring",
                                 polygon(Ring{{0, 0}, {4, 0}, {4, 4}, {0, 4}},
                                         {Ring{{1, 1}, {1, 3}, {3, 3}, {3, 1}}}),
                                 {},
                                 [](double x, double y) {
                                   // Distance outwards from the opening, taken as the largest of
                                   // the four side offsets so that it also holds beside the
                                   // corners: at (0.5, 0.5) it is 0.5.
                                   const double inner = std::max({1 - x, x - 3, 1 - y, y - 3});
                                   // The frame is 1 wide, so its middle line is only 0.5 from
                                   // either side; doubling brings it to height 1. The average
                                   // height is one half over an area of 12, which gives 6h.
                                   return 2 * std::min({x, 4 - x, y, 4 - y, inner});
                                 },
                                 [](double h) { return 6 * h + 0.6; },
                                 48},
                      WorkedCase{"square_short_ridge",
                                 rect(-1, -1, 1, 1),
                                 {line_path({-0.5, 0}, {0.5, 0}, 1.0)},
                                 [](double x, double y) {
                                   // The ridge is 1 long, so the ends rise over a run of 0.5 with
                                   // slope 2 while the sides keep slope 1. The prism holds 1 and
                                   // each end 1/3, together 5/3.
                                   return std::min(1 - std::abs(y), 2 * (1 - std::abs(x)));
                                 },
                                 // The slab under this 2 x 2 square holds 4 x 0.05.
                                 [](double h) { return 5 * h / 3 + 0.2; },
                                 24}),
    [](const auto& info) { return info.param.name; });

// The skeleton of a square meets in a single point. One raised vertex makes no raised edge, so no
// ridge exists to constrain, and the call must refuse instead of returning a pyramid.
TEST(GraphRoof, ALoneApexIsNoRidge) {
  const Polygon square = rect(-1, -1, 1, 1);
  EXPECT_EQ(error_text([&] { graph_roof(square, 1.0, skeleton_graph(square), {}); }),
            "RuntimeError: Constrained ridge graph roof has no vertex at the peak height");
}

// ---------------------------------------------------------------------------------------------
// Snapping, reference lines and retained edges

PolygonFaces raised_points(const std::vector<Vec3>& vertices,
                           std::vector<std::vector<std::int32_t>> faces = {}) {
  // Leaving out the faces gives vertices that can be snapped or can split a path but that
  // contribute no raised edges.
  return PolygonFaces{vertices, std::move(faces)};
}

TEST(RidgeConstraints, GridAndSnapping) {
  PathModel fine = line_path({-4, 0}, {4, 0}, 0.5), coarse = fine;
  fine.graph_precision = 2e-05;
  coarse.graph_precision = 4e-05;
  // The coarsest precision among the models sets the grid for the whole roof; with no models it
  // falls back to 1e-05.
  EXPECT_EQ(graph_grid({fine, coarse}), 4e-05);
  EXPECT_EQ(graph_grid({line_path({0, 0}, {1, 0}, 0.5)}), 1e-05);
  EXPECT_EQ(graph_grid({}), 1e-05);

  // Half width 0.5 at grid 1e-05: vertices within 5e-05 of the path move onto it.
  const double half = std::ldexp(1.0, -16);  // exactly halfway between the two paths
  // A power of two makes the tie exact: 2^-16 is about 1.53e-05, and both it and its double are
  // stored without rounding. A decimal value could fall a hair nearer one path and hide which one
  // wins a tie.
  const std::vector<Vec3> raw = {
      {0, 3e-05, 1}, {1, 6e-05, 1}, {-4.5, 1e-05, 1}, {2, half, 1}, {3, 3e-05, 0}};
  const std::vector<PathModel> models = {line_path({-4, 0}, {4, 0}, 0.5),
                                         line_path({1.5, 2 * half}, {2.5, 2 * half}, 0.5)};
  const RidgeGraphRoof r = ridge_constraints(rect(-5, -5, 5, 5), 1.0, raised_points(raw), models);
  EXPECT_EQ(r.grid, 1e-05);
  // Tolerance follows the grid at two cells.
  EXPECT_EQ(r.predicate_tolerance, 2e-05);
  const std::vector<Vec3> expected = {{0, 0, 1},         // 3e-05 away: on the path
                                      {1, 6e-05, 1},     // 6e-05 away: stays
                                      {-4.5, 1e-05, 1},  // beyond the path's end
                                      {2, 0, 1},         // equally near both paths: the first
                                      {3, 3e-05, 0}};    // not raised
  EXPECT_EQ(r.vertices, expected);
  // Being high depends on the input height, not on snapping: the second and third vertices stay
  // where they were and still count as high.
  EXPECT_EQ(r.high, (std::vector<bool>{true, true, true, true, false}));
}

TEST(RidgeConstraints, CircleChordsPerSpan) {
  const double pi = std::numbers::pi;
  // Without spans the model keeps the full circle; with them, only the listed angle ranges carry
  // the path.
  auto circle = [](double radius, std::optional<std::vector<AngleSpan>> spans = {}) {
    PathModel m = circle_path_model({0, 0}, radius, 0.25);
    m.spans = std::move(spans);
    return m;
  };
  const Polygon square = rect(-5, -5, 5, 5);
  auto chords = [&](const PathModel& m, const PolygonFaces& graph = {}) {
    return ridge_constraints(square, 1.0, graph, {m}).references;
  };
  // 97 angles on a full turn of radius 1, 136 at radius 3, 25 on a quarter turn.
  EXPECT_EQ(chords(circle(1)).size(), 96u);
  // A full turn counts its start angle again at the end, so the chords number one fewer than the
  // angles: 97 give 96, and 136 give 135 on the larger circle.
  EXPECT_EQ(chords(circle(3)).size(), 135u);
  EXPECT_EQ(chords(circle(1, {{{0.0, pi / 2}}})).size(), 24u);
  // A raised vertex near the path adds its own angle.
  EXPECT_EQ(chords(circle(1), raised_points({{std::cos(0.01), std::sin(0.01), 1}})).size(), 97u);

  // Two spans: the chords of each, none from the end of one to the start of the next.
  const std::vector<Geometry> two = chords(circle(1, {{{0.0, pi / 2}, {pi, 1.5 * pi}}}));
  // Each quarter turn gives 24 chords. A chord joining the end of the first span to the start of
  // the second would make 49.
  EXPECT_EQ(two.size(), 48u);
  for (const Geometry& chord : two) {
    // A quarter turn in 24 steps advances pi/48 per chord, so its length is 2 sin(pi/96), about
    // 0.065; 1e-4 allows for ends moved onto the grid. A chord bridging the gap between the spans
    // would be about 1.41 long.
    EXPECT_LT(length(chord), 2 * std::sin(pi / 96) + 1e-4);
    for (const Point2& q : coordinates(chord)) {
      EXPECT_NEAR(std::hypot(q.x, q.y), 1.0, 1e-05);
      // Scaled by 1e5, a coordinate on the 1e-05 grid is a whole number up to rounding.
      EXPECT_NEAR(q.x * 1e5, std::nearbyint(q.x * 1e5), 1e-6);
    }
  }

  // Chords into an opening are left out, and no shortened piece of them is added.
  const Polygon opening = polygon(Ring{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}},
                                  {Ring{{0.95, -0.05}, {0.95, 0.05}, {1.05, 0.05}, {1.05, -0.05}}});
  const std::vector<Geometry> around = ridge_constraints(opening, 1.0, {}, {circle(1)}).references;
  // The steps are about 0.065 rad, so the chord ends beside angle 0 lie at y of about 0.065 either
  // way, outside the opening's half height of 0.05. Just the two chords meeting at (1, 0) enter
  // it: 96 - 2 = 94.
  EXPECT_EQ(around.size(), 94u);
  const Polygon hole = rect(0.95, -0.05, 1.05, 0.05);
  for (const Geometry& chord : around) EXPECT_FALSE(intersects(chord, hole));
}

TEST(RidgeConstraints, LinePiecesInsideTheOutline) {
  const Polygon bar = rect(0, 0, 4, 2);
  const std::vector<Geometry> through =
      ridge_constraints(bar, 1.0, {}, {line_path({-1, 1}, {5, 1}, 1.0)}).references;
  // The path overshoots the bar by 1 at each end and must come back as one piece cut at the
  // outline; the assertion guards the index access after it.
  ASSERT_EQ(through.size(), 1u);
  EXPECT_TRUE(equals(through[0], line_string({{0, 1}, {4, 1}})));
  // Raised vertices on the path split it; a piece of one grid cell is dropped.
  const std::vector<Geometry> split =
      ridge_constraints(bar, 1.0, raised_points({{1, 1, 1}, {3, 1, 1}}),
                        {line_path({-1, 1}, {5, 1}, 1.0)})
          .references;
  // The raised vertices at x = 1 and x = 3 cut the path into 0 to 1, 1 to 3 and 3 to 4.
  EXPECT_EQ(split.size(), 3u);
  // Only the last 1e-05 of this path lies inside the bar, which is one cell and too short to keep.
  // In the check after it, two cells are enough.
  EXPECT_TRUE(
      ridge_constraints(bar, 1.0, {}, {line_path({-1, 1}, {1e-05, 1}, 1.0)}).references.empty());
  EXPECT_EQ(
      ridge_constraints(bar, 1.0, {}, {line_path({-1, 1}, {2e-05, 1}, 1.0)}).references.size(), 1u);
}

TEST(RidgeConstraints, EdgesAlignedWithAPathAreReplaced) {
  // Half width 1 along the x axis, from x = -1 to x = 3. An edge has to be near this path, beside
  // its length and nearly parallel before the path takes its place.
  const PathModel along_x = line_path({-1, 0}, {3, 0}, 1.0);
  // An edge whose alignment ratio is exactly 0.7 in doubles, then one at 0.71.
  double dy = std::sqrt(0.51);
  while (0.7 / std::hypot(0.7, dy) > 0.7) dy = std::nextafter(dy, 1.0);
  while (0.7 / std::hypot(0.7, dy) < 0.7) dy = std::nextafter(dy, 0.0);
  // The ratio is the absolute dot product over the product of lengths. The starting value has been
  // stepped by single doubles until it hits 0.7 exactly, so the first row shows that the limit
  // itself still keeps the edge.
  ASSERT_EQ(std::abs(0.7 * 1.0 + dy * 0.0) / (std::hypot(0.7, dy) * 1.0), 0.7);
  struct Row {
    const char* name;
    Vec3 a, b;
    std::size_t retained;
  };
  // Each row holds one edge and changes one condition. The last two rows keep nothing for reasons
  // other than the path: an edge of almost no length has no direction, and an edge with one end at
  // height 0 is not a raised edge.
  const std::vector<Row> rows = {
      {"ratio 0.7 stays", {0, 0, 1}, {0.7, dy, 1}, 1},
      {"ratio 0.71 is replaced", {0, 0, 1}, {0.71, std::sqrt(1 - 0.71 * 0.71), 1}, 0},
      {"one end beyond the path", {2.5, 0.5, 1}, {3.5, 0.5, 1}, 1},
      {"too far from the path", {0, 1.2, 1}, {1, 1.2, 1}, 1},
      {"shorter than 1e-10", {1, 0.5, 1}, {1 + 1e-11, 0.5, 1}, 0},
      {"not raised", {0, 0.5, 0}, {1, 0.5, 1}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RidgeGraphRoof r = ridge_constraints(rect(-2, -2, 4, 2), 1.0,
                                               raised_points({row.a, row.b}, {{0, 1}}), {along_x});
    EXPECT_EQ(r.retained.size(), row.retained);
  }
  // Without models every raised edge is retained, and the ridge is those edges.
  const RidgeGraphRoof plain = ridge_constraints(
      rect(-2, -2, 4, 2), 1.0, raised_points({{0, 0, 1}, {1, 0, 1}}, {{0, 1, 0}}), {});
  // The face walks 0-1, 1-0 and 0-0. The two directions count as one edge and the step from a
  // vertex to itself is dropped.
  EXPECT_EQ(plain.edges, (std::vector<Edge>{{0, 1}}));
  EXPECT_TRUE(equals(plain.ridge, line_string({{0, 0}, {1, 0}})));
  // An index past the vertex list is reported with its face rather than read out of range.
  EXPECT_EQ(error_text([&] {
              ridge_constraints(rect(-2, -2, 4, 2), 1.0, raised_points({{0, 0, 1}}, {{0, 3}}), {});
            }),
            "ValueError: Face 0 names vertex 3, but there are only 1 vertices.");
}

TEST(RidgeConstraints, SnappingMustLeaveOnePolygon) {
  // Two unit squares joined by a neck 3e-06 wide, and a square smaller than the grid.
  const Polygon necked = polygon(Ring{{0, 0},
                                      {1, 0},
                                      {1, 1e-06},
                                      {2, 1e-06},
                                      {2, 0},
                                      {3, 0},
                                      {3, 1},
                                      {2, 1},
                                      {2, 4e-06},
                                      {1, 4e-06},
                                      {1, 1},
                                      {0, 1}});
  // The outline is valid as given, so the refusal below comes from snapping: on the 1e-05 grid
  // both sides of the neck, at 1e-06 and 4e-06, round to y = 0 and the two squares come apart.
  ASSERT_TRUE(is_valid(necked));
  for (const Polygon& outline : {necked, rect(0, 0, 5e-06, 5e-06)}) {
    // An empty graph is enough here, and the message also shows that the outline is refused before
    // the absence of a peak is noticed.
    EXPECT_EQ(error_text([&] { graph_roof(outline, 1.0, {}, {}); }),
              "RuntimeError: Snapped outline is not a single polygon");
  }
}

// ---------------------------------------------------------------------------------------------
// Constraint graph

TEST(ConstraintGraph, ShortPeakPiecesMergeAndOpeningsStopTheRidge) {
  RidgeGraphRoof r = ridge_constraints(rect(0, 0, 4, 2), 1.0, {}, {});
  // Pieces of 2 and 4 grid cells at the peak (1.000025 snaps to the even 1.00002).
  r.ridge = multi_line_string({{{1, 1}, {1.000025, 1}}, {{2, 1}, {2.00004, 1}}});
  // The distance index was built from the former ridge, so it has to be rebuilt whenever the ridge
  // is replaced by hand; otherwise heights would be measured to a line that is gone.
  r.ridge_distance = indexed_distance(r.ridge);
  constraint_graph(r);
  // Four corners, one vertex for the merged short piece and two ends of the longer piece. The
  // constraints are the four sides and that longer piece, since the merged one has no length left.
  ASSERT_EQ(r.xy.size(), 7u);
  EXPECT_EQ(r.constraints.size(), 5u);
  int merged = 0;
  for (std::size_t i = 0; i < r.xy.size(); ++i) {
    // The outline corners have y = 0 or 2, so y = 1 picks out the ridge vertices.
    if (r.xy[i].y != 1.0) continue;
    EXPECT_EQ(r.heights[i], 1.0);
    // The short piece spans 1 to 1.00002 after snapping and collapses to its midpoint, 1.00001. It
    // must turn up exactly once.
    merged += std::abs(r.xy[i].x - 1.00001) < 1e-12;
  }
  EXPECT_EQ(merged, 1);
  EXPECT_EQ(r.revised, r.constraints);
  EXPECT_TRUE(r.data.holes.empty());
  EXPECT_EQ(r.data.vertex_attributes, r.heights);

  // A ridge across an opening: the stage refuses it before anything is triangulated.
  const Polygon framed =
      polygon(Ring{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {Ring{{1, 1}, {1, 3}, {3, 3}, {3, 1}}});
  // The opening covers x and y from 1 to 3, so a ridge along y = 2 would run over empty space
  // between x = 1 and x = 3.
  RidgeGraphRoof across = ridge_constraints(framed, 1.0, {}, {});
  across.ridge = line_string({{0.5, 2}, {3.5, 2}});
  across.ridge_distance = indexed_distance(across.ridge);
  EXPECT_EQ(error_text([&] { constraint_graph(across); }),
            "RuntimeError: Corrected ridge crosses a source opening");
  across.ridge = line_string({{0.5, 0.5}, {3.5, 0.5}});  // along the frame: accepted
  across.ridge_distance = indexed_distance(across.ridge);
  constraint_graph(across);
  ASSERT_EQ(across.data.holes.size(), 1u);
  // The hole is passed on as a point, which must lie inside the opening for the triangulator to
  // clear the right region.
  EXPECT_TRUE(contains(rect(1, 1, 3, 3), point(across.data.holes[0])));
}

// ---------------------------------------------------------------------------------------------
// Surface repairs and refinement on hand-made states

// A state holding one surface and nothing along reference lines, with a triangulator
// installed so that the clean-up stays out of the way.
RidgeGraphRoof surface_state(std::vector<Vec3> p, std::vector<Tri> top,
                             std::vector<PathModel> models) {
  // The real first stage fills the remaining fields from a 40 x 40 square, far larger than the
  // surfaces used here, and the fields under test are then overwritten.
  RidgeGraphRoof r = ridge_constraints(rect(-20, -20, 20, 20), 1.0, {}, {});
  r.models = std::move(models);
  // Only the presence of a triangulator matters to the repair steps; this one returns nothing
  // because those tests start from a ready surface and do not triangulate.
  r.triangulator = [](const PlanarGraph&, const Polygon&, double, const Geometry&, double) {
    return PlanarTriangulation{};
  };
  r.primary_distance = indexed_distance(empty_collection());
  r.p = std::move(p);
  r.top = std::move(top);
  return r;
}

TEST(RepairedSurface, FlatPeakTrianglesFitTheirStroke) {
  const double peak = BASE + 1.0;
  const PathModel path = line_path({0, 1}, {10, 1}, 1.0);
  struct Row {
    const char* name;
    Point2 a, b, third;
    double z;  // of the third corner afterwards
  };
  // Height falls evenly from the peak on the path to BASE one half width away: 0.25 off gives BASE
  // + 0.75, 1 off gives BASE, and 1.5 off is held at BASE instead of going below it. Near the
  // line's end, or where another path passes through the corner, the triangle stays at the peak.
  const std::vector<Row> rows = {
      {"a quarter half width off", {4, 1}, {6, 1}, {5, 1.25}, BASE + 0.75},
      {"one half width off", {4, 1}, {6, 1}, {5, 2}, BASE},
      {"beyond the tent", {4, 1}, {6, 1}, {5, 2.5}, BASE},
      {"near the line's end", {0.5, 1}, {2.5, 1}, {1.5, 1.25}, peak},
      {"on a second path", {4, 1}, {6, 1}, {5, 1.25}, peak},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<PathModel> models = {path};
    if (std::string(row.name) == "on a second path")
      models.push_back(line_path({5, 0}, {5, 3}, 1.0));
    RidgeGraphRoof r = surface_state(
        {{row.a.x, row.a.y, peak}, {row.b.x, row.b.y, peak}, {row.third.x, row.third.y, peak}},
        {{0, 1, 2}}, models);
    repaired_surface(r);
    EXPECT_EQ(r.top, (std::vector<Tri>{{0, 1, 2}}));  // no clean-up with a triangulator
    EXPECT_DOUBLE_EQ(r.p[2][2], row.z);
    // The corners on the path are part of the ridge and must keep their height bit for bit.
    EXPECT_EQ(r.p[0][2], peak);
    // A triangle is still marked flat only if its third corner was left at the peak; lowering that
    // corner clears the mark.
    EXPECT_EQ(r.flat, std::vector<bool>{row.z == peak});
  }
}

// No vertex of the surface lies inside an edge of another triangle.
::testing::AssertionResult no_t_junction(const std::vector<Vec3>& p, const std::vector<Tri>& top) {
  // Works in plan only. A vertex sitting inside another triangle's edge would leave a crack once
  // heights differ, which a count of triangles does not show.
  for (const Tri& t : top) {
    for (int k = 0; k < 3; ++k) {
      const Vec3& a = p[t[k]];
      const Vec3& b = p[t[(k + 1) % 3]];
      for (std::size_t v = 0; v < p.size(); ++v) {
        if (static_cast<std::int32_t>(v) == t[k] || static_cast<std::int32_t>(v) == t[(k + 1) % 3])
          continue;
        const double cross = (b[0] - a[0]) * (p[v][1] - a[1]) - (b[1] - a[1]) * (p[v][0] - a[0]);
        const double along = (p[v][0] - a[0]) * (b[0] - a[0]) + (p[v][1] - a[1]) * (b[1] - a[1]);
        const double len2 = (b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]);
        // The cross product is near zero when the vertex is on the edge's line, and the dot
        // product runs from 0 at one end to the squared length at the other. For the edge (0, 0)
        // to (2, 0), the vertex (1, 0) gives 0 and 2 out of 4 and is reported; a duplicate of an
        // end is not.
        if (std::abs(cross) < 1e-12 && along > 1e-12 && along < len2 - 1e-12) {
          return ::testing::AssertionFailure()
                 << "vertex " << v << " inside edge " << t[k] << "-" << t[(k + 1) % 3];
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(RefinedSurface, ChordsAcrossAnArcAreSplitOnce) {
  // Two peak triangles on a circle path of radius 2 share the chord between two path points.
  const double peak = BASE + 1.0;
  const PathModel ring = circle_path_model({0, 0}, 2.0, 0.5);
  const auto on_ring = [](double a) { return Vec3{2 * std::cos(a), 2 * std::sin(a), BASE + 1.0}; };
  // The shared edge 0-1 joins two peak points on the arc, 0.6 rad apart. Its midpoint is at radius
  // 2 cos 0.3, about 1.911, so the straight edge leaves the ridge by about 0.089 and would be a
  // false flat crest.
  RidgeGraphRoof r = surface_state({on_ring(0.0), on_ring(0.6), {1.2, 0.2, BASE}, {2.6, 1.3, BASE}},
                                   {{0, 1, 2}, {0, 3, 1}}, {ring});
  // With the ridge well away, the chord cannot be taken for a genuine ridge edge.
  r.ridge = line_string({{0, 0}, {0, 0.1}});  // far from the chord
  r.ridge_distance = indexed_distance(r.ridge);
  repaired_surface(r);
  EXPECT_EQ(r.false_chords, (std::set<Edge>{{0, 1}}));
  // Each triangle has one corner at BASE, so neither is flat; the chord has to be found by its
  // edge and not by a flat triangle.
  EXPECT_EQ(r.flat, (std::vector<bool>{false, false}));
  refined_surface(r);
  // One midpoint, then one centre per replaced triangle; four triangles for each.
  ASSERT_EQ(r.p.size(), 7u);
  EXPECT_EQ(r.top.size(), 8u);
  EXPECT_NEAR(r.p[4][0], (2 + 2 * std::cos(0.6)) / 2, 1e-15);
  // The midpoint is off the arc but well within the half width of 0.5, so its height lies strictly
  // between the peak and BASE.
  EXPECT_LT(r.p[4][2], peak);
  EXPECT_GT(r.p[4][2], BASE);
  EXPECT_TRUE(no_t_junction(r.p, r.top));
  std::map<Edge, int> uses;
  for (const Tri& t : r.top) {
    // Twice the signed area in plan; a negative or zero value would mean a flipped or collapsed
    // piece.
    EXPECT_GT((r.p[t[1]][0] - r.p[t[0]][0]) * (r.p[t[2]][1] - r.p[t[0]][1]) -
                  (r.p[t[1]][1] - r.p[t[0]][1]) * (r.p[t[2]][0] - r.p[t[0]][0]),
              0.0);  // winding kept
    for (int k = 0; k < 3; ++k)
      ++uses[{std::min(t[k], t[(k + 1) % 3]), std::max(t[k], t[(k + 1) % 3])}];
  }
  EXPECT_EQ(uses.count(Edge{0, 1}), 0u);
  // Each half of the chord is used by two triangles, so both sides took the same midpoint and no
  // crack opened between them.
  EXPECT_EQ(uses[(Edge{0, 4})], 2);
  EXPECT_EQ(uses[(Edge{1, 4})], 2);
}

// ---------------------------------------------------------------------------------------------
// A replaced triangulator

ConstraintTriangulator identity() {
  // Gives the same triangulation as the library's own call, so differences from a roof without a
  // hook come from the hook being present.
  return [](const PlanarGraph& data, const Polygon&, double, const Geometry&, double) {
    return triangulate_planar_graph(data);
  };
}

TEST(GraphRoofHook, IdentityTriangulatorPrintsAndSkipsTheCleanUp) {
  const Polygon bar = rect(0, 0, 4, 2);
  ::testing::internal::CaptureStdout();
  const GraphRoof hooked = graph_roof(bar, 1.0, skeleton_graph(bar), {}, identity());
  // The 6 cells become 20 mesh faces: 6 on top, 6 below and two for each of the 4 sides. The
  // progress lines appear only when a triangulator is supplied.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Constrained cells triangulated 6\nConstrained mesh built 20\n");
  EXPECT_NEAR(hooked.roof.volume(), 10.0 / 3 + 0.4, 1e-9);
  ::testing::internal::CaptureStdout();
  graph_roof(bar, 1.0, skeleton_graph(bar), {});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  // A triangle of raised edges is a flat peak cell that the clean-up collapses.
  const Polygon wide = rect(0, 0, 6, 4);
  // All three corners are at the peak and their joining edges are raised, so the ridge encloses a
  // level triangle instead of being a line.
  const PolygonFaces cell = raised_points({{2, 1.5, 1}, {4, 1.5, 1}, {3, 2.5, 1}}, {{0, 1, 2}});
  for (const bool hook : {true, false}) {
    SCOPED_TRACE(hook);
    RidgeGraphRoof r =
        ridge_constraints(wide, 1.0, cell, {}, hook ? identity() : ConstraintTriangulator{});
    constraint_graph(r);
    ::testing::internal::CaptureStdout();
    // Output is captured here only to keep the hook's progress line out of the test log.
    triangulated_surface(r);
    ::testing::internal::GetCapturedStdout();
    const std::vector<Tri> before = r.top;
    repaired_surface(r);
    // With the hook the triangles must be unchanged; without it the clean-up must have altered
    // them.
    EXPECT_EQ(r.top == before, hook);
  }
}

TEST(GraphRoofHook, ItsAnswerIsChecked) {
  const Polygon bar = rect(0, 0, 4, 2);
  const PolygonFaces graph = skeleton_graph(bar);
  using Edit = std::function<void(PlanarTriangulation&)>;
  // Each edit breaks one property the later stages rely on: indices within range, one attribute
  // per vertex, finite attributes, and vertices left where the constraint graph put them. The move
  // of 1e-3 is 100 grid cells.
  const std::vector<std::pair<const char*, Edit>> broken = {
      {"index 99", [](PlanarTriangulation& t) { t.triangles[0][1] = 99; }},
      {"missing attribute", [](PlanarTriangulation& t) { t.vertex_attributes.pop_back(); }},
      {"NaN attribute", [](PlanarTriangulation& t) { t.vertex_attributes[2] = std::nan(""); }},
      {"moved vertex", [](PlanarTriangulation& t) { t.vertices[1].x += 1e-3; }},
  };
  for (const auto& [name, edit] : broken) {
    SCOPED_TRACE(name);
    // The edit is captured by value, so the stored hook owns its copy.
    const ConstraintTriangulator hook = [edit](const PlanarGraph& data, const Polygon&, double,
                                               const Geometry&, double) {
      PlanarTriangulation t = triangulate_planar_graph(data);
      edit(t);
      return t;
    };
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(error_text([&] { graph_roof(bar, 1.0, graph, {}, hook); }),
              "RuntimeError: Constraint triangulator returned an invalid triangulation");
    // The cell count is printed before the answer is checked, and the mesh line is missing because
    // no mesh gets built.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Constrained cells triangulated 6\n");
  }

  // A border triangle dropped leaves a border off the outline; one repeated, an open solid.
  const auto edge_uses = [](const PlanarTriangulation& t) {
    // Edges are keyed with the smaller index first, so the two triangles beside an edge count
    // towards the same entry.
    std::map<Edge, int> uses;
    for (const auto& tri : t.triangles)
      for (int k = 0; k < 3; ++k)
        ++uses[{std::min(tri[k], tri[(k + 1) % 3]), std::max(tri[k], tri[(k + 1) % 3])}];
    return uses;
  };
  const auto border_sides = [&](const PlanarTriangulation& t, std::size_t f) {
    const auto uses = edge_uses(t);
    int sides = 0;
    for (int k = 0; k < 3; ++k) {
      const auto& tri = t.triangles[f];
      // A side used by a single triangle lies on the border of the triangulation.
      sides +=
          uses.at({std::min(tri[k], tri[(k + 1) % 3]), std::max(tri[k], tri[(k + 1) % 3])}) == 1;
    }
    return sides;
  };
  const ConstraintTriangulator dropping = [&](const PlanarGraph& data, const Polygon&, double,
                                              const Geometry&, double) {
    PlanarTriangulation t = triangulate_planar_graph(data);
    for (std::size_t f = 0; f < t.triangles.size(); ++f) {
      // Removing a triangle with a border side exposes its inner sides as new border, away from
      // the outline. The loop stops after one removal, because the indices after it have shifted.
      if (border_sides(t, f) > 0) {
        t.triangles.erase(t.triangles.begin() + static_cast<long>(f));
        break;
      }
    }
    return t;
  };
  const ConstraintTriangulator doubling = [&](const PlanarGraph& data, const Polygon&, double,
                                              const Geometry&, double) {
    PlanarTriangulation t = triangulate_planar_graph(data);
    for (std::size_t f = 0; f < t.triangles.size(); ++f) {
      // An inner triangle is chosen on purpose: repeating it leaves the border edges counted once,
      // so the outline check passes and the error can only come from the closedness check, where
      // its sides are used too often.
      if (border_sides(t, f) == 0) {
        t.triangles.push_back(t.triangles[f]);
        break;
      }
    }
    return t;
  };
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(error_text([&] { graph_roof(bar, 1.0, graph, {}, dropping); }),
            "RuntimeError: Constrained triangulation boundary no longer matches the source");
  EXPECT_EQ(error_text([&] { graph_roof(bar, 1.0, graph, {}, doubling); }),
            "RuntimeError: Constrained ridge graph roof is not closed");
  // The dropped triangle leaves 5 cells and is refused before meshing. The repeated one makes 7
  // cells and a mesh of 2 x 7 + 8 = 22 faces, and is refused only after that.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Constrained cells triangulated 5\nConstrained cells triangulated 7\n"
            "Constrained mesh built 22\n");
}

TEST(GraphRoof, LeavesItsArgumentsAsTheyWere) {
  const Polygon framed =
      polygon(Ring{{0, 0}, {6, 0}, {6, 6}, {0, 6}}, {Ring{{2, 2}, {2, 4}, {4, 4}, {4, 2}}});
  PathModel ring = circle_path_model({3, 3}, 2.0, 1.0);
  // The arc stops at 4 rad, short of a full turn, so the inputs include a model with spans as well
  // as a line and an opening.
  ring.spans = std::vector<AngleSpan>{{0.0, 4.0}};
  const std::vector<PathModel> models = {ring, line_path({0.5, 1}, {5.5, 1}, 1.0)};
  const PolygonFaces graph = skeleton_graph(framed);
  // Going through text builds a separate polygon, so a change made in place to the original could
  // not show up in the copy too.
  const Polygon poly_copy = from_wkt(wkt(framed));
  const PolygonFaces graph_copy = graph;
  const std::vector<PathModel> models_copy = models;
  const GraphRoof built = graph_roof(framed, 0.8, graph, models);
  EXPECT_TRUE(test::valid_solid(as_written(built.mesh)));
  EXPECT_TRUE(equals_exact(framed, poly_copy, 0.0));
  EXPECT_EQ(graph.vertices, graph_copy.vertices);
  EXPECT_EQ(graph.faces, graph_copy.faces);
  EXPECT_EQ(models, models_copy);
}

// ---------------------------------------------------------------------------------------------
// Glyphs and shapes of CAD exports

std::vector<PathModel> outline_models(const Polygon& g) {
  // The path models come from the outline alone: primitives are fitted to the discovered
  // candidates, and the resulting records are turned into paths.
  const Discovery d = discover(g);
  return path_models(g, construct_primitives(g, d.candidates).records, d.geometry);
}

// The raw graph the fixed-height skeleton roof falls back on: the skeleton with its short
// events collapsed, merged at continuation junctions and regularised onto the paths.
PolygonFaces fallback_graph(const Polygon& oriented, const std::vector<PathModel>& models) {
  const PolygonFaces merged = merge_continuation_junctions(
      collapse_short_events(outline_extrusion(oriented)), models, oriented);
  // Vertices come from the regularised graph but faces from the merged one, so this holds only
  // while regularising moves vertices without adding, removing or reordering them.
  return {regularize_events(merged, models, oriented).vertices, merged.faces};
}

TEST(GraphRoofFixtures, EveryGlyphAndShapeIsClosedWithItsRidgesOnThePaths) {
  const std::string folder = test::fixtures_folder();
  struct Plate {
    const char* name;
    std::size_t outlines, apexes;
  };
  // The coaster's ring and word stand at two levels; the small text has thin strokes.
  const std::vector<Plate> plates = {{"plate_text.stl", 7, 0},
                                     {"plate_shapes.stl", 5, 2},
                                     {"coaster.stl", 5, 0},
                                     {"thin_plate_small_text.stl", 11, 0}};
  for (const Plate& plate : plates) {
    const std::string path = folder + "/" + plate.name;
    // A missing folder or plate skips the whole test at that point, including the plates after it.
    if (folder.empty() || !std::filesystem::exists(path))
      GTEST_SKIP() << "fixture missing: " << path;
    std::size_t outlines = 0, apexes = 0;
    for (const Geometry& g : test::fixture_outlines(path)) {
      SCOPED_TRACE(std::string(plate.name) + " outline " + std::to_string(outlines));
      ++outlines;
      const Polygon oriented = orient(g);
      const std::vector<PathModel> models = outline_models(oriented);
      const PolygonFaces graph = fallback_graph(oriented, models);
      const double h = 0.7;
      // The first stage is run separately to read its ridge, retained edges and grid, against
      // which the finished roof is measured below.
      const RidgeGraphRoof stage = ridge_constraints(oriented, h, graph, models);
      // An outline without a ridge is expected to have no path models either, and is counted so
      // that the number of such outlines stays fixed per plate.
      if (stage.ridge.is_empty()) {
        // A lone apex (the star, the block): no ridge to build on.
        EXPECT_TRUE(models.empty());
        EXPECT_EQ(error_text([&] { graph_roof(oriented, h, graph, models); }),
                  "RuntimeError: Constrained ridge graph roof has no vertex at the peak height");
        ++apexes;
        continue;
      }
      const GraphRoof built = graph_roof(oriented, h, graph, models);
      const Mesh written = as_written(built.mesh);
      EXPECT_TRUE(test::valid_solid(written));
      EXPECT_TRUE(test::valid_solid(built.roof.to_mesh()));

      // Peak vertices lie on a path or on a raised edge that no path replaced.
      const double grid = stage.grid;
      // Edges that a path replaced are not in this collection, so a peak vertex left on one of
      // them has to be near a path to pass.
      const auto retained = indexed_distance(collection(stage.retained));
      int peaks = 0;
      for (const Vec3& v : built.mesh.vertices) {
        // No tolerance is given: rounding must not lift a vertex even slightly above the peak.
        EXPECT_LE(v[2], BASE + h);
        if (std::abs(v[2] - BASE - h) >= 1e-08) continue;
        ++peaks;
        const Point2 xy{v[0], v[1]};
        double nearest = retained(xy);
        for (const PathModel& m : models) {
          const Point2 q = project(m, xy).first;
          nearest = std::min(nearest, std::hypot(q.x - xy.x, q.y - xy.y));
        }
        // Two grid cells cover snapping of the vertex and of the path or edge it belongs to; at
        // the default grid this is 2e-05.
        EXPECT_LE(nearest, 2 * grid) << "peak vertex (" << v[0] << ", " << v[1] << ")";
      }
      // Without this, a roof that never reached the peak would pass the loop with nothing checked.
      EXPECT_GT(peaks, 0);

      // The border of the top surface follows the outline.
      const std::vector<Vec3> normals = face_normals(built.mesh);
      Mesh top;
      // The full vertex list is kept so that the face indices stay valid; the unused vertices do
      // no harm because only edges are read.
      top.vertices = built.mesh.vertices;
      for (std::size_t f = 0; f < built.mesh.faces.size(); ++f) {
        if (normals[f][2] > 1e-9) top.faces.push_back(built.mesh.faces[f]);
      }
      const EdgeUses uses = unique_edges(top);
      std::vector<std::vector<Point2>> border;
      for (std::size_t e = 0; e < uses.edges.size(); ++e) {
        // Within the top surface alone, an edge used once has no neighbour there and therefore
        // belongs to its border.
        if (uses.counts[e] != 1) continue;
        const Vec3& a = top.vertices[uses.edges[e][0]];
        const Vec3& b = top.vertices[uses.edges[e][1]];
        border.push_back({{a[0], a[1]}, {b[0], b[1]}});
      }
      // The Hausdorff distance works both ways, so it catches a stretch of outline the roof fails
      // to cover as well as a stray border edge inside it.
      EXPECT_LE(hausdorff_distance(multi_line_string(border), boundary(g)), 3 * grid);
    }
    // Fixed counts make the test fail if outlines are lost or split on reading, which the checks
    // on each outline would not notice.
    EXPECT_EQ(outlines, plate.outlines) << plate.name;
    EXPECT_EQ(apexes, plate.apexes) << plate.name;
  }
}

}  // namespace
}  // namespace brilled
