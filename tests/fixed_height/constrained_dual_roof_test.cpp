// Terminal path trimming, the chordal-axis seed graph, the dual-graph roof and the fixed dual
// roof, on code-made outlines with hand-worked figures and on the glyphs of a CAD export.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>

#include "fixed_height/constrained_dual_roof.hpp"
#include "fixed_height/junction_continuity.hpp"
#include "platform/triangulation.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/brill_v2.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"
#include "support/outlines.hpp"

namespace brilled {
namespace {

// Corners run counter-clockwise from the lower left, so index 0 is (x0, y0) and index 2 is (x1,
// y1). Expected face and edge indices further down rely on this order.
Polygon rect(double x0, double y0, double x1, double y1) {
  return polygon(Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// The first vertex lies at (c.x + r, c.y) and the ring is not closed by a repeated point. With ccw
// false the angle is negated, so the same points come in clockwise order, as the hole rings here
// use them.
Ring regular(int n, double r, Point2 c = {}, bool ccw = true) {
  Ring ring;
  for (int k = 0; k < n; ++k) {
    // The product with pi comes first, so the division by n is done in floating point; k / n on
    // its own would be 0 for each k.
    const double a = 2 * std::numbers::pi * (ccw ? k : -k) / n;
    ring.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return ring;
}

// The mesh as a binary STL stores it: float32 coordinates, vertices merged again.
Mesh as_written(const Mesh& mesh) {
  // Rounding comes before merging: two vertices that differ in double precision may coincide as
  // float32, and only a merge after the rounding joins them.
  return merge_vertices(float32_rounded(mesh));
}

// ---------------------------------------------------------------------------------------------
// Terminal path trimming

TEST(TrimTerminalPaths, CutsLineEndsBackToThePathTheyRunPast) {
  const Polygon tee = unite(rect(-5.5, -0.5, 5.5, 0.5), rect(-0.5, -0.5, 0.5, 5.5));
  const Polygon cross = unite(rect(-5.5, -0.5, 5.5, 0.5), rect(-0.5, -5.5, 0.5, 5.5));
  const Polygon ell = unite(rect(-0.5, -0.5, 5.5, 0.5), rect(-0.5, -0.5, 0.5, 5.5));
  // The stem starts at y 1.8, inside the band between radii 1.5 and 2.5, so the union is one
  // connected piece and the stem does not reach into the hole.
  const Polygon ring = unite(difference(polygon(regular(128, 2.5)), polygon(regular(128, 1.5))),
                             rect(-0.5, 1.8, 0.5, 6.5));
  const PathModel bar = line_path({-5, 0}, {5, 0}, 0.5);
  const double c10 = std::cos(10 * std::numbers::pi / 180),
               s10 = std::sin(10 * std::numbers::pi / 180);
  // trimmed counts ends over the whole call, while start and end describe only the last model, the
  // one whose ends the cases vary.
  struct Case {
    const char* name;
    Polygon outline;
    std::vector<PathModel> models;
    int trimmed;
    Point2 start, end;  // of the last model's copy
  };
  // An end is cut only when it overruns another path by a little. The T's stem starts 0.3 below
  // the bar's line and moves from (0, -0.3) to (0, 0); the X's arms run 5 past the crossing and
  // stay. On the ring, the stem's start at y 1.8 moves out to the circle of radius 2. When both
  // ends meet the same crossing, cutting them would leave a path of no length: the count is still
  // 2, but the path keeps its ends.
  const std::vector<Case> cases = {
      {"stem into the T's bar", tee, {bar, line_path({0, -0.3}, {0, 5}, 0.5)}, 1, {0, 0}, {0, 5}},
      {"X crossing", cross, {bar, line_path({0, -5}, {0, 5}, 0.5)}, 0, {0, -5}, {0, 5}},
      {"L corner",
       ell,
       {line_path({0, 0}, {5, 0}, 0.5), line_path({0, 0}, {0, 5}, 0.5)},
       0,
       {0, 0},
       {0, 5}},
      {"10 degrees off the bar",
       tee,
       {bar, line_path({0, 0}, {5 * c10, 5 * s10}, 0.5)},
       0,
       {0, 0},
       {5 * c10, 5 * s10}},
      {"both ends on one crossing",
       tee,
       {bar, line_path({0, -0.3}, {0, 0.4}, 0.5)},
       2,
       {0, -0.3},
       {0, 0.4}},
      {"stem into a ring",
       ring,
       {circle_path_model({0, 0}, 2, 0.5), line_path({0, 1.8}, {0, 6}, 0.5)},
       1,
       {0, 2},
       {0, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TrimmedPaths t = trim_terminal_paths(c.outline, c.models);
    EXPECT_EQ(t.trimmed, c.trimmed);
    ASSERT_EQ(t.models.size(), c.models.size());
    // The path that is run past must come back unchanged; trimming acts on the overrunning line
    // only.
    EXPECT_EQ(t.models.front(), c.models.front());
    EXPECT_NEAR(t.models.back().start.x, c.start.x, 1e-12);
    EXPECT_NEAR(t.models.back().start.y, c.start.y, 1e-12);
    EXPECT_NEAR(t.models.back().end.x, c.end.x, 1e-12);
    EXPECT_NEAR(t.models.back().end.y, c.end.y, 1e-12);
  }
}

// ---------------------------------------------------------------------------------------------
// Seed graph and fixed dual roof on hand-worked outlines

TEST(DualSeed, RectangleAndTriangle) {
  ::testing::internal::CaptureStdout();
  // dual_seed reports on standard output, so both calls run between the capture and its reading,
  // and the order of the two lines follows the order of the calls.
  const PolygonFaces seed = dual_seed(rect(0, 0, 10, 1));
  const PolygonFaces single = dual_seed(polygon(Ring{{0, 0}, {4, 0}, {0, 3}}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Dual seed triangulation 4 vertices; valid source True\n"
            "Dual seed triangulation 3 vertices; valid source True\n");
  // Four outline points, one midpoint on the diagonal that splits the rectangle and one centre in
  // each of the two triangles: 4 + 1 + 2 = 7.
  ASSERT_EQ(seed.vertices.size(), 7u);
  // Outline points come first and stand at height 0; seeds follow them. The glyph test relies on
  // the same order.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(seed.vertices[k][2], 0.0);
  // The diagonal's midpoint is half a unit from both long sides, which gives its height of 0.5.
  EXPECT_EQ(seed.vertices[4], (Vec3{5, 0.5, 0.5}));
  // Inradius of a right triangle with legs 10 and 1: (10 + 1 - sqrt(101)) / 2, about 0.475. Both
  // halves of the rectangle have it.
  const double r = (11 - std::sqrt(101.0)) / 2;
  for (int k : {5, 6}) EXPECT_NEAR(seed.vertices[k][2], r, 1e-12);
  // The seed graph is stored as faces, but what counts is the link between the first two indices:
  // midpoint 4 to centre 5 and midpoint 4 to centre 6. The third index is 0 in both.
  EXPECT_EQ(seed.faces, (std::vector<std::vector<std::int32_t>>{{4, 5, 0}, {4, 6, 0}}));
  // A lone triangle has no interior edge, hence no midpoint, no centre and no link.
  EXPECT_EQ(single.vertices.size(), 3u);
  EXPECT_TRUE(single.faces.empty());
}

// A wide plate with four pin holes of 300 sides: most seeds lie hundreds of mean side lengths
// from the nearest side, and each stands at the polygon library's distance to the boundary.
TEST(DualSeed, HeightsFarFromShortSidesAreBoundaryDistances) {
  std::vector<Ring> holes;
  for (const Point2 c : {Point2{-10, -10}, Point2{10, -10}, Point2{-10, 10}, Point2{10, 10}}) {
    holes.push_back(regular(300, 0.5, c, false));
  }
  // The holes' sides are about 0.01 long while the plate is 60 across, so a search for the nearest
  // side that scales its reach by the mean side length is put under strain here.
  const Polygon plate = polygon(Ring{{0, -30}, {30, 0}, {0, 30}, {-30, 0}}, holes);
  ::testing::internal::CaptureStdout();
  const PolygonFaces seed = dual_seed(plate);
  ::testing::internal::GetCapturedStdout();
  const Geometry rim = boundary(orient(plate));
  double highest = 0.0;
  int seeds = 0;
  for (const Vec3& v : seed.vertices) {
    // Outline points are skipped by their exact zero. A seed cannot be lost this way, since its
    // height is floored at 1e-08.
    if (v[2] == 0.0) continue;
    ++seeds;
    highest = std::max(highest, v[2]);
    ASSERT_NEAR(v[2], std::max(1e-08, distance(point({v[0], v[1]}), rim)), 1e-12)
        << v[0] << " " << v[1];
  }
  // 1204 is 4 corners plus 4 times 300 hole points. With 4 holes a triangulation has N + 3 * 4 - 3
  // = 1213 interior edges; triangle centres come on top, so this is a lower bound.
  EXPECT_GE(seeds, 1204 + 3 * 4 - 3);  // a midpoint on every interior edge
  // Makes sure that the loop did meet seeds far from the boundary, without which the comparison
  // above would prove little.
  EXPECT_GT(highest, 5.0);
}

// vertices and faces belong to the processed mesh of the separate stages, volume to the finished
// solid; both are for a roof of height 1.
struct FixedCase {
  const char* name;
  Polygon outline;
  std::size_t vertices, faces;
  double volume;
  Vec3 peak;  // one peak vertex that must be there
};

class FixedDualRoofShapes : public ::testing::TestWithParam<FixedCase> {};

// Runs the stages one by one to count the mesh, then the whole operation on the same outline for
// the solid and its report.
TEST_P(FixedDualRoofShapes, ClosedSolidsOfTheWorkedFigures) {
  const FixedCase& c = GetParam();
  const Polygon oriented = orient(c.outline);
  const Mesh mesh = processed_dual_mesh(closed_dual_mesh(dual_surface(oriented, 1.0)));
  EXPECT_EQ(mesh.vertices.size(), c.vertices);
  EXPECT_EQ(mesh.faces.size(), c.faces);
  // The search compares coordinates exactly, so a peak that is off by one rounding step fails.
  EXPECT_NE(std::find(mesh.vertices.begin(), mesh.vertices.end(), c.peak), mesh.vertices.end());

  ContinuityReport report;
  // A leftover key shows that a successful run replaces the report's contents: it must be gone
  // from the keys below, whose order is checked too.
  report.set("earlier", 1);
  FixedSkeletonOptions options;
  options.continuity_report = &report;
  const Solid roof = fixed_dual_roof(c.outline, 1.0, options);
  EXPECT_NEAR(roof.volume(), c.volume, 1e-9);
  const Mesh written = as_written(roof.to_mesh());
  EXPECT_TRUE(test::valid_solid(written));
  EXPECT_EQ(mesh_validation(written).body_count, 1);
  EXPECT_EQ(report.keys(),
            (std::vector<std::string>{"sites", "passed", "failed", "review", "results", "_sites",
                                      "topology_rebuild", "safely_projected_peak_vertices",
                                      "unclassified_connectors"}));
  EXPECT_EQ(report.value("topology_rebuild"), "source_constrained_ruled_dual");
  // Without path models there is nothing to project a peak onto.
  EXPECT_EQ(report.value("safely_projected_peak_vertices"), 0);
}

// The rectangle's top is four triangles round (5, 0.5), a pyramid of volume 10 / 3; the slab of
// 0.05 below adds 0.5. Four top, four bottom and eight wall triangles make 16. The 3-4-5 triangle
// has its incentre at (1, 1), and its volume is 6 / 3 + 0.05 * 6 = 2.3.
INSTANTIATE_TEST_SUITE_P(
    Worked, FixedDualRoofShapes,
    ::testing::Values(
        FixedCase{"rectangle", rect(0, 0, 10, 1), 10, 16, 10.0 / 3 + 0.5, {5, 0.5, BASE + 1}},
        FixedCase{"triangle", polygon(Ring{{0, 0}, {4, 0}, {0, 3}}), 8, 12, 2.3, {1, 1, BASE + 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FixedDualRoof, PeakOnThePathCountsAsProjected) {
  ContinuityReport report;
  FixedSkeletonOptions options;
  // The path runs along the bar's centre line, through the peak at (5, 0.5), so the peak counts as
  // projected although it already lies on the path.
  options.models = {line_path({0, 0.5}, {10, 0.5}, 0.5)};
  options.continuity_report = &report;
  fixed_dual_roof(rect(0, 0, 10, 1), 1.0, options);
  EXPECT_EQ(report.value("safely_projected_peak_vertices"), 1);
  EXPECT_EQ(report.value("unclassified_connectors"), UNCLASSIFIED_CONNECTORS);
}

TEST(FixedDualRoof, RefusesBadHeightsAndReportsBrokenStages) {
  ContinuityReport report;
  report.set("earlier", 1);
  FixedSkeletonOptions options;
  options.continuity_report = &report;
  // Not-a-number needs its own case, because a plain test for h < 0 is false for it. Height 0 is
  // the lowest accepted value and is tried separately below.
  for (const double h : {-0.05, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(test::error_text([&] { fixed_dual_roof(rect(0, 0, 10, 1), h, options); }),
              "ValueError: A fixed dual roof needs a finite height of at least 0, got " +
                  float_literal(h) + ".");
  }
  // The refusal comes before the report is touched, so the earlier entry survives all four calls.
  EXPECT_EQ(report.keys(), std::vector<std::string>{"earlier"});
  // At height 0 only the slab remains: 10 * 1 * 0.05 = 0.5.
  EXPECT_NEAR(fixed_dual_roof(rect(0, 0, 10, 1), 0.0).volume(), 0.5, 1e-12);  // a slab

  DualSurface surface = dual_surface(orient(rect(0, 0, 10, 1)), 1.0);
  DualSurface folded = surface;
  // Swapping two indices reverses one triangle's winding and moves no point, so the fold check has
  // to see orientation. The untouched surface passes below, which pins the error on the swap.
  std::swap(folded.top[1][1], folded.top[1][2]);
  EXPECT_EQ(test::error_text([&] { check_folds(folded); }),
            "RuntimeError: Constrained dual roof has a folded face");
  EXPECT_NO_THROW(check_folds(surface));

  DualSurface doubled = surface;
  doubled.top.push_back(doubled.top[0]);
  ::testing::internal::CaptureStdout();
  const std::string text =
      test::error_text([&] { processed_dual_mesh(closed_dual_mesh(doubled)); });
  // The diagnosis is printed before the error is thrown, so the capture has to span the throwing
  // call and is read only after error_text has caught it.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // The sound mesh has 16 faces; the repeated one adds a top and a bottom face, making 18 with 54
  // sides. The printed counts agree: 18 edges used twice and 6 used three times give 36 + 18 = 54.
  EXPECT_EQ(text, "RuntimeError: Constrained dual roof is not closed");
  // The repeated face makes each of its three sides an edge of three faces (top and bottom).
  EXPECT_EQ(printed.rfind("Dual mesh closure: raw False processed False edge counts {2: 18, 3: 6} "
                          "vertices 10 10\nNonmanifold dual edges [((1, 2), (10.0, 0.0, " +
                              float_text(BASE) + "), (10.0, 1.0, " + float_text(BASE) + ")), ",
                          0),
            0u)
      << printed;
}

// ---------------------------------------------------------------------------------------------
// Dual-graph roof

// A 30 x 30 plate with nine 32-gon holes of radius 2 on a 10-unit grid.
Polygon holed_plate() {
  std::vector<Ring> holes;
  // i % 3 picks the column and i / 3 the row: i = 5 gives the centre (25, 15). The outline has 4 +
  // 9 * 32 = 292 points, the number the seed message prints.
  for (int i = 0; i < 9; ++i)
    holes.push_back(regular(32, 2, {5.0 + 10 * (i % 3), 5.0 + 10 * (i / 3)}, false));
  return polygon(Ring{{0, 0}, {30, 0}, {30, 30}, {0, 30}}, holes);
}

TEST(GraphDualRoof, HandsTheSeedLinksToTheRidgeGraphRoof) {
  const Polygon plate = holed_plate();
  PolygonFaces given;
  // This builder records what it is handed and returns a plain slab with its top at BASE + h, so
  // the caller has a closed solid to finish with.
  GraphRoofBuilder recording = [&](const Polygon& p, double h, const PolygonFaces& graph,
                                   const std::vector<PathModel>& models) {
    EXPECT_TRUE(equals(p, plate));
    EXPECT_EQ(h, 0.4);
    EXPECT_TRUE(models.empty());
    // The graph arrives by reference and is copied, so that it can be compared after the call has
    // ended.
    given = graph;
    const Solid slab = Solid::extrude(polygon_rings(p), BASE - 0.05, BASE + h);
    return GraphRoof{slab, slab.to_mesh()};
  };
  ContinuityReport report;
  report.set("earlier", 1);
  FixedSkeletonOptions options;
  options.continuity_report = &report;
  ::testing::internal::CaptureStdout();
  graph_dual_roof(plate, 0.4, recording, options);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // The order of the lines shows that paths are trimmed before the seed is built.
  EXPECT_EQ(printed,
            "Source terminal paths trimmed 0\n"
            "Dual seed triangulation 292 vertices; valid source True\n");
  ::testing::internal::CaptureStdout();
  const PolygonFaces seed = dual_seed(plate);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(given.faces, seed.faces);  // no models: every link retained
  EXPECT_EQ(given.vertices, seed.vertices);
  EXPECT_EQ(report.keys(),
            (std::vector<std::string>{"moved_events", "proximity_or_unclassified_events", "sites",
                                      "passed", "failed", "review", "results", "_sites",
                                      "topology_rebuild", "terminal_paths_trimmed",
                                      "unclassified_connectors"}));
  EXPECT_EQ(report.value("topology_rebuild"), "source_constrained_dual_graph");

  // The ridge-graph roof's failures pass through and leave the report as it was.
  for (const char* reason : {"Corrected ridge crosses a source opening",
                             "Constrained triangulation boundary no longer matches the source",
                             "Constrained ridge graph roof is not closed"}) {
    // Taken after the successful run, so the report already holds real entries; an error must
    // neither clear them nor add to them.
    const Json before = report.to_json();
    GraphRoofBuilder failing = [&](const Polygon&, double, const PolygonFaces&,
                                   const std::vector<PathModel>&) -> GraphRoof {
      throw RuntimeError(reason);
    };
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(test::error_text([&] { graph_dual_roof(plate, 0.4, failing, options); }),
              std::string("RuntimeError: ") + reason);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(report.to_json(), before);
  }
  // An empty builder is answered with a readable error instead of the exception of an empty
  // std::function.
  EXPECT_EQ(test::error_text([&] { graph_dual_roof(plate, 0.4, {}, options); }),
            "RuntimeError: The ridge-graph roof is not available in this build.");
}

TEST(GraphDualRoof, LinksThePathsExplainAreDropped) {
  // A bar whose seed links all lie on its centre line: with its model none is left.
  const Polygon bar = rect(0, 0, 10, 1);
  // 99 is a count this outline cannot give, so a builder that is never called does not pass for
  // one that received no links.
  std::size_t links = 99;
  GraphRoofBuilder recording = [&](const Polygon& p, double h, const PolygonFaces& graph,
                                   const std::vector<PathModel>&) {
    links = graph.faces.size();
    const Solid slab = Solid::extrude(polygon_rings(p), BASE - 0.05, BASE + h);
    return GraphRoof{slab, slab.to_mesh()};
  };
  FixedSkeletonOptions options;
  options.models = {line_path({0, 0.5}, {10, 0.5}, 0.5)};
  ::testing::internal::CaptureStdout();
  graph_dual_roof(bar, 0.5, recording, options);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(links, 0u);
  // The new path is at y 0.9, while the midpoint that both links share is at y 0.5, 0.4 away and
  // beyond the 0.3 given to the path. Both links therefore stay.
  options.models = {line_path({0, 0.9}, {10, 0.9}, 0.3)};  // the midpoint link is off it
  ::testing::internal::CaptureStdout();
  graph_dual_roof(bar, 0.5, recording, options);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(links, 2u);
}

// ---------------------------------------------------------------------------------------------
// Glyphs of a CAD export

using Point2Key = std::pair<double, double>;

// N counts outline points with those of the holes, T triangles and E interior edges; T1, T2 and T3
// count triangles with one, two or three interior edges.
struct Census {
  std::size_t N = 0, holes = 0, T = 0, E = 0, T1 = 0, T2 = 0, T3 = 0;
};

// Counts from the platform's triangulation of the outline, independent of the roof code.
Census census(const Polygon& outline) {
  Census c;
  const PolygonRings rings = polygon_rings(orient(outline));
  c.N = rings.exterior.size();
  for (const Ring& h : rings.holes) c.N += h.size();
  c.holes = rings.holes.size();
  const PlanarTriangulation t = triangulate_polygon(rings);
  c.T = t.triangles.size();
  std::map<std::pair<Point2Key, Point2Key>, int> uses;
  // Edges are keyed by coordinates, not by index, so two triangles share an edge even if the
  // triangulation lists a point more than once.
  auto key = [&](int i) { return Point2Key{t.vertices[i].x, t.vertices[i].y}; };
  for (const auto& tri : t.triangles) {
    for (int k = 0; k < 3; ++k) {
      Point2Key a = key(tri[k]), b = key(tri[(k + 1) % 3]);
      // Neighbouring triangles run along their common edge in opposite directions; sorting the
      // ends gives both the same key.
      if (b < a) std::swap(a, b);
      ++uses[{a, b}];
    }
  }
  // An edge of two triangles is interior, an edge of one lies on the outline; the comparison adds
  // 1 or 0.
  for (const auto& [edge, n] : uses) c.E += n == 2;
  for (const auto& tri : t.triangles) {
    // A triangle with no interior edge, as in a three-point outline, falls through to T3 in the
    // choice below but adds 0 there, so it belongs to none of the three classes.
    int interior = 0;
    for (int k = 0; k < 3; ++k) {
      Point2Key a = key(tri[k]), b = key(tri[(k + 1) % 3]);
      if (b < a) std::swap(a, b);
      interior += uses[{a, b}] == 2;
    }
    (interior == 1 ? c.T1 : interior == 2 ? c.T2 : c.T3) += interior > 0;
  }
  return c;
}

std::vector<PathModel> glyph_models(const Polygon& g) {
  const Discovery d = discover(g);
  return path_models(g, construct_primitives(g, d.candidates).records, d.geometry);
}

TEST(DualRoofsOnGlyphs, CountsClosureAndVolumeFollowTheTriangulation) {
  const std::string path = test::fixtures_folder() + "/plate_text.stl";
  // Without the export the test is skipped, not failed.
  if (test::fixtures_folder().empty() || !std::filesystem::exists(path)) {
    GTEST_SKIP() << "fixture missing: " << path;
  }
  const std::vector<Geometry> glyphs = test::fixture_outlines(path);
  ASSERT_EQ(glyphs.size(), 7u);
  std::string verdicts;
  for (const Geometry& g : glyphs) {
    const Census c = census(g);
    SCOPED_TRACE(testing::Message() << "N " << c.N << ", holes " << c.holes);
    // For N points and h holes a triangulation has N + 2h - 2 triangles and N + 3h - 3 interior
    // edges: a rectangle gives 2 and 1.
    EXPECT_EQ(c.T, c.N + 2 * c.holes - 2);
    EXPECT_EQ(c.E, c.N + 3 * c.holes - 3);
    // Follows from the two counts above, as T1 + 2 T2 + 3 T3 = 2 E. The casts matter: with two
    // holes the difference is -2, which would wrap around in unsigned arithmetic.
    EXPECT_EQ(int(c.T1) - int(c.T3), 2 - 2 * int(c.holes));

    ::testing::internal::CaptureStdout();
    const PolygonFaces seed = dual_seed(g);
    ::testing::internal::GetCapturedStdout();
    // Each interior edge gives a midpoint, but only triangles with one or three interior edges
    // give a centre; one with two needs none.
    EXPECT_EQ(seed.vertices.size(), c.N + c.E + c.T1 + c.T3);
    // One link joins midpoint and centre in a T1 triangle, one joins the two midpoints in a T2,
    // and three run from the centre of a T3.
    EXPECT_EQ(seed.faces.size(), c.T1 + c.T2 + 3 * c.T3);
    // Seed heights are the polygon library's distances to the outline's boundary.
    const Geometry rim = boundary(orient(g));
    for (std::size_t v = c.N; v < seed.vertices.size(); ++v) {
      const Vec3& p = seed.vertices[v];
      EXPECT_NEAR(p[2], std::max(1e-08, distance(point({p[0], p[1]}), rim)), 1e-14);
    }

    const Polygon oriented = orient(g);
    const std::vector<PathModel> models = glyph_models(g);
    DualSurface surface = dual_surface(oriented, 1.0);
    // Projection may move peaks, so it comes before the mesh is closed and before the volume is
    // summed, as both must describe the final surface.
    project_peak_vertices(surface, models, oriented);
    const Mesh mesh = processed_dual_mesh(closed_dual_mesh(surface));
    // On the roof T2 triangles do have a centre and T1 triangles do not, unlike in the seed. The
    // factor 2 is for the bottom copy of each top vertex.
    EXPECT_EQ(mesh.vertices.size(), 2 * (c.N + c.E + c.T - c.T1));
    // A T1 triangle is split from its midpoint into 2, a T2 round its centre into 5 and a T3 into
    // 6. These count for top and bottom, and each outline side adds a wall of two triangles.
    EXPECT_EQ(mesh.faces.size(), 2 * (2 * c.T1 + 5 * c.T2 + 6 * c.T3 + c.N));
    // Sums the prisms under the top triangles, projected area times mean corner height, onto the
    // slab of 0.05. Heights in the surface are measured from BASE, so BASE does not appear. The
    // area is signed, so a reversed triangle would lower the sum.
    double volume = 0.05 * area(g);
    for (const Tri& t : surface.top) {
      const Vec3 &a = surface.points[t[0]], &b = surface.points[t[1]], &p = surface.points[t[2]];
      const double xy_area = ((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])) / 2;
      volume += xy_area * (a[2] + b[2] + p[2]) / 3;
    }

    ContinuityReport report;
    FixedSkeletonOptions options;
    options.models = models;
    options.continuity_report = &report;
    const Solid roof = fixed_dual_roof(g, 1.0, options);
    // The tolerance is relative because the glyphs differ in size.
    EXPECT_NEAR(roof.volume(), volume, 1e-9 * volume);
    const Mesh written = as_written(roof.to_mesh());
    EXPECT_TRUE(test::valid_solid(written));
    EXPECT_EQ(mesh_validation(written).body_count, 1);
    if (c.holes == 0 && c.N == 4) {  // I
      EXPECT_EQ(seed.vertices.size(), 7u);
      EXPECT_EQ(seed.faces.size(), 2u);
      EXPECT_EQ(mesh.vertices.size(), 10u);
      EXPECT_EQ(mesh.faces.size(), 16u);
    }
    // Six points give 4 triangles and 3 interior edges, here T1 = 2 and T2 = 2: 6 + 3 + 2 = 11
    // seed vertices, 2 * (6 + 3 + 4 - 2) = 22 mesh vertices and 2 * (4 + 10 + 6) = 40 faces.
    if (c.holes == 0 && c.N == 6) {  // L
      EXPECT_EQ(seed.vertices.size(), 11u);
      EXPECT_EQ(seed.faces.size(), 4u);
      EXPECT_EQ(mesh.vertices.size(), 22u);
      EXPECT_EQ(mesh.faces.size(), 40u);
    }
    // The check in the report is the literal check of the same mesh and sites.
    const ContinuityCheck literal =
        check_mesh_reference(mesh, models, continuity_sites(report.value("_sites")), BASE + 1.0);
    EXPECT_EQ(report.value("results"), to_json(literal)["results"]);
    verdicts += std::to_string(models.size()) + ":" + report.value("sites").dump() + "/" +
                report.value("passed").dump() + "/" + report.value("failed").dump() + "/" +
                report.value("review").dump() + " ";
  }
  // Per glyph, models: sites/passed/failed/review. The two junction sites (where the bowls of B
  // and R meet their stems) fail: the fans of the triangles there do not follow the stem.
  EXPECT_EQ(verdicts, "1:0/0/0/0 4:1/0/1/0 3:1/0/1/0 1:0/0/0/0 2:0/0/0/0 2:0/0/0/0 2:0/0/0/0 ");
}

}  // namespace
}  // namespace brilled

namespace brilled {
namespace {

// ---------------------------------------------------------------------------------------------
// The operations plugged into the skeleton roofs

TEST(FixedRoofServices, SkeletonRoofOfATRepairsAndChecksItsRidges) {
  const Polygon tee = unite(rect(-5.5, -0.5, 5.5, 0.5), rect(-0.5, -0.5, 0.5, 5.5));
  const FixedRoofServices services = fixed_roof_services();
  EXPECT_TRUE(services.merge_continuation_junctions && services.regularize_events &&
              services.check_mesh && services.graph_dual_roof && services.graph_roof);
  // An empty argument leaves the ridge-graph roof unset, so the default call above is what
  // supplies it.
  EXPECT_FALSE(fixed_roof_services({}).graph_roof);
  ContinuityReport report;
  FixedSkeletonOptions options;
  // The stem's path starts exactly on the bar's path, which makes the single junction that the
  // report counts as its one site.
  options.models = {line_path({-5, 0}, {5, 0}, 0.5), line_path({0, 0}, {0, 5}, 0.5)};
  options.continuity_report = &report;
  const Solid roof = fixed_skeleton(tee, 0.5, services, options);
  const Mesh written = as_written(roof.to_mesh());
  EXPECT_TRUE(test::valid_solid(written));
  EXPECT_EQ(mesh_validation(written).body_count, 1);
  EXPECT_NEAR(roof.bounding_box().max[2], BASE + 0.5, 1e-12);
  EXPECT_EQ(report.value("sites"), 1) << report.to_json().dump();
  EXPECT_EQ(report.value("passed"), 1) << report.to_json().dump();

  // The kernel's solvers run the same check, at the height tolerance they are given.
  const BoundarySolvers solvers = continuity_solvers(default_boundary_solvers());
  const std::vector<ContinuitySite> sites = report.take_sites();
  const Mesh mesh = roof.to_mesh();
  // The prescribed peak is set 5e-6 above the real top. That is within 1e-5 but not within 1e-6,
  // so the same mesh and sites pass here and fail in the next call by the tolerance alone.
  EXPECT_EQ(solvers.check_mesh(mesh, options.models, sites, BASE + 0.5 + 5e-6, 1e-5).passed, 1);
  EXPECT_EQ(solvers.check_mesh(mesh, options.models, sites, BASE + 0.5 + 5e-6, 1e-6).failed, 1);
}

// The skeleton roof's fallback and the dual-graph roof run the ridge-graph roof itself.
TEST(FixedRoofServices, RidgeGraphRoofsThroughTheSkeletonRoof) {
  struct Case {
    const char* name;
    Polygon outline;
    std::vector<PathModel> models;
    const char* rebuild;
    int sites;
  };
  // The two outlines take different routes to the ridge-graph roof, told apart by the
  // topology_rebuild entry. The ring has a path model; the plate has none and goes through the
  // dual graph.
  const std::vector<Case> cases = {
      // 144 outline points: past the face triangulation's limit.
      {"ring of 72-gons",
       polygon(regular(72, 2.5), {regular(72, 1.5, {}, false)}),
       {circle_path_model({0, 0}, 2.0, 0.5)},
       "planar_ridge_constraints",
       0},
      {"plate with nine holes", holed_plate(), {}, "source_constrained_dual_graph", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContinuityReport report;
    FixedSkeletonOptions options;
    options.models = c.models;
    options.continuity_report = &report;
    ::testing::internal::CaptureStdout();
    const Solid roof = fixed_skeleton(c.outline, 0.6, fixed_roof_services(), options);
    ::testing::internal::GetCapturedStdout();
    const Mesh written = as_written(roof.to_mesh());
    EXPECT_TRUE(test::valid_solid(written));
    EXPECT_NEAR(roof.bounding_box().max[2], BASE + 0.6, 1e-12);
    // The solid reaches 0.05 below BASE, so the whole height is 0.65 for a roof of 0.6.
    EXPECT_NEAR(roof.bounding_box().min[2], BASE - 0.05, 1e-12);
    EXPECT_EQ(report.value("topology_rebuild"), c.rebuild);
    EXPECT_EQ(report.value("sites"), c.sites) << report.to_json().dump();
    EXPECT_EQ(report.value("failed"), 0) << report.to_json().dump();
  }
}

}  // namespace
}  // namespace brilled
