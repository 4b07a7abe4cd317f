// The brill test pipeline with services stood in for: its files, report, checks and retries.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>

#include "brill_models.hpp"
#include "devtools/brill_v2.hpp"
#include "model/model_files.hpp"
#include "primitives/brill_v2.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

// The blocks sit on a pitch of 6 in both directions. Each is 4 long in x and 2 high in y, so
// neighbours are 2 apart in x and 4 in y, and each gives a component of its own.
const std::vector<Point2> SIX{{1, 1}, {7, 1}, {13, 1}, {1, 7}, {7, 7}, {13, 7}};

// A newline at the end of the text adds no empty last entry, so the size is the number of printed
// lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The order of the members is kept, so comparing the result with a list checks the order in which
// they are written as well as their names.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// One straight stroke along the middle of a component's bounding box, as wide as the box is
// high, ending a half width in from either end.
TraceResult one_stroke(const Polygon& poly, int ci, int offset) {
  // For a 4 by 2 block at the origin h is 1 and y is 1, so the stroke runs from (1, 1) to (3, 1)
  // with radius 1 at both ends. The box must be wider than it is high, or the two ends would meet
  // or cross.
  const Bounds b = bounds(poly);
  const double h = (b.max_y - b.min_y) / 2, y = (b.min_y + b.max_y) / 2;
  Stroke s;
  s.component = ci;
  s.points = {{b.min_x + h, y}, {b.max_x - h, y}};
  s.radii = {h, h};
  // Node numbers start at the offset handed in and the next free one is returned, so an offset of
  // 6 gives nodes 6 and 7 and next_node 8. Passing that on keeps the nodes of different components
  // apart.
  s.start_node = offset;
  s.end_node = offset + 1;
  TraceResult r;
  r.strokes = {s};
  r.nodes = {{offset, s.points[0]}, {offset + 1, s.points[1]}};
  r.next_node = offset + 2;
  return r;
}

// The real services on a model made by code, every component traced into one straight stroke
// and swept (no outline counts as a planar symbol).
PipelineServices stand_ins(const TestModel& model) {
  // The model comes from the extract set below and not from this path. The lambda holds its own
  // copy, so the services stay usable after the caller's model is gone. Whatever is not replaced
  // here is the real service, and tests replace more of them on the returned value.
  PipelineServices s = pipeline_services("unused.stl", BASE);
  s.extract = [model] { return model; };
  s.planar_symbol = [](const Polygon&) { return false; };
  s.trace_component = one_stroke;
  return s;
}

// The exported mesh without the face whose centroid lies nearest above the middle of component
// `ci`: an open result whose faulty edges lie on that component.
Mesh without_face_over(const Mesh& mesh, const Polygon& component) {
  const Point2 c = point_xy(centroid(component));
  const std::vector<Vec3> centres = face_centroids(mesh);
  std::size_t best = 0;
  double best_d = 1e300;
  for (std::size_t f = 0; f < centres.size(); ++f) {
    // The plate's own faces have their centroids at BASE or lower. A roof of height 1 has sloping
    // triangles with centroids a third or two thirds above BASE, so this limit leaves just roof
    // faces to choose from.
    if (centres[f][2] < BASE + 0.1) continue;
    // The distance is measured in plan only, so the height of a face has no part in the choice.
    const double d = std::hypot(centres[f][0] - c.x, centres[f][1] - c.y);
    if (d < best_d) {
      best_d = d;
      best = f;
    }
  }
  Mesh out = mesh;
  // Only the face goes and the vertices stay, so the indices of the other faces still hold. The
  // three edges of the lost face are left with one face each, and that is what makes the mesh
  // open.
  out.faces.erase(out.faces.begin() + static_cast<long>(best));
  return out;
}

// The model is extracted once, on first use, and shared by the tests. It is handed out as const
// because a change would carry over into later tests; stand_ins copies it into the services.
const TestModel& six_blocks() {
  static const TestModel model = extract(test::plate_with_blocks(SIX));
  return model;
}

// One full run with component 3 asked for as robust. The printed lines, the folder, the written
// mesh and the report are each checked against the same validation result.
TEST(TestPipeline, PassingRunWritesTheModelItsReportAndSketch) {
  const test::ScratchRoot root("pipeline_pass");
  PipelineServices s = stand_ins(six_blocks());
  // The record is shared by pointer because the service is a copyable function object: a copy made
  // by the pipeline still writes to the list that the test reads.
  auto curved = std::make_shared<std::vector<int>>();
  s.curve_solid = [curved](const Stroke& stroke) {
    curved->push_back(stroke.component);
    return curve_solid(stroke);
  };
  std::ostringstream out;
  const Json validation = test_pipeline(s, root / "outputs", "blocks.stl", {3}, out);
  // Only the robust component goes through curve_solid; the other five are swept.
  EXPECT_EQ(*curved, std::vector<int>{3});
  EXPECT_EQ(
      test::folder_names(root / "outputs"),
      (std::set<std::string>{std::string(OUT), std::string(REPORT), std::string(CENTERLINES_PNG)}));
  const std::vector<std::string> printed = lines(out.str());
  ASSERT_GE(printed.size(), 8u);
  // The prefix of 21 characters ends with the space after the count, so "solids 1 " cannot match a
  // count such as 10.
  for (int ci = 0; ci < 6; ++ci) {
    EXPECT_EQ(printed[ci].substr(0, 21), "component " + std::to_string(ci) + " solids 1 ") << ci;
  }
  EXPECT_EQ(printed[6], "Before export True 1 degenerate 0");
  // From the first brace to the end, the output is exactly the validation that was returned, plus
  // one newline: nothing is printed after it.
  EXPECT_EQ(out.str().substr(out.str().find('{')), json_text(validation) + "\n");

  // The file as written: one closed body, the plate at BASE, six tents 2 long and 1 high, the
  // robust one with a hip pyramid (2/3) at either end.
  const Mesh mesh = load(root / "outputs" / OUT).mesh;
  EXPECT_TRUE(test::valid_solid(mesh));
  // A tent has a triangular section 2 wide and 1 high, of area 1, so a length of 2 gives volume 2.
  // A hip end is a pyramid on a 2 by 1 base with height 1, which gives 2/3, and the two ends of
  // component 3 together give 4/3.
  EXPECT_NEAR(test::signed_volume(mesh), 400 * BASE + 6 * 2.0 + 4.0 / 3.0, 1e-3);
  EXPECT_NEAR(bounding_box(mesh).max[2], BASE + 1, 1e-5);

  const Json report = parse_json(test::file_text(root / "outputs" / REPORT));
  EXPECT_EQ(keys(report),
            (std::vector<std::string>{"source", "base_z", "restored_xy_translation",
                                      "robust_curve_components", "components", "validation"}));
  EXPECT_EQ(report["source"], "blocks.stl");
  EXPECT_EQ(json_text(report["base_z"]), "1.867000103");
  EXPECT_EQ(json_text(report["restored_xy_translation"], JsonStyle::Compact), "[0.0, 0.0]");
  EXPECT_EQ(json_text(report["robust_curve_components"], JsonStyle::Compact), "[3]");
  EXPECT_EQ(report["validation"], validation);
  EXPECT_EQ(keys(validation),
            (std::vector<std::string>{"watertight", "winding_consistent", "body_count",
                                      "boundary_edges", "nonmanifold_edges", "faces", "bounds"}));
  ASSERT_EQ(report["components"].size(), 6u);
  const Json& entry = report["components"][0];
  EXPECT_EQ(keys(entry), (std::vector<std::string>{"component", "area", "boundary_circles",
                                                   "boundary_lines", "candidate_count", "method",
                                                   "strokes", "refitted", "flat_end_repairs"}));
  EXPECT_EQ(entry["method"], TRACED_METHOD);
  EXPECT_EQ(entry["strokes"], 1);
  // This is the outline's area, 4 by 2, and not that of the sloping roof.
  EXPECT_DOUBLE_EQ(entry["area"].get<double>(), 8.0);
}

// The stand_in function alters services that stand_ins has already prepared, and error is the
// start of the expected message, so text that varies, such as the face count, can follow it.
struct FailureCase {
  const char* name;
  std::function<void(PipelineServices&, const TestModel&)> stand_in;
  const char* error;
};

TEST(TestPipeline, FailsOnBadStrokesEmptyRoofsAndSeparateBodies) {
  const std::vector<FailureCase> cases{
      {"an open sweep",
       [](PipelineServices& s, const TestModel&) {
         // Inside the lambda sweep_mesh is the free function, not the service being replaced, so
         // the real sweep runs and then component 3 loses one triangle. The open mesh is refused
         // by stroke number before any union.
         s.sweep_mesh = [](const Stroke& stroke, double z) {
           std::optional<Mesh> mesh = sweep_mesh(stroke, z);
           if (stroke.component == 3) mesh->faces.pop_back();
           return mesh;
         };
       },
       "RuntimeError: Invalid stroke 3"},
      {"a roof above the clip",
       [](PipelineServices& s, const TestModel&) {
         // A lift of 6 takes the roof of height 1 wholly out of the range that the pipeline keeps,
         // so nothing of component 2 is left.
         s.sweep_solid = [](const Stroke& stroke, double z) {
           const Solid solid = sweep_solid(stroke, z);
           return stroke.component == 2 ? solid.translate({0, 0, 6}) : solid;
         };
       },
       "RuntimeError: Empty component 2"},
      {"a floating roof",
       [](PipelineServices& s, const TestModel&) {
         // A lift of 1 stays inside the kept range but parts the roof from the plate. Both bodies
         // are closed, so the edge checks pass and only the body count of 2 gives the fault away.
         s.sweep_solid = [](const Stroke& stroke, double z) {
           const Solid solid = sweep_solid(stroke, z);
           return stroke.component == 1 ? solid.translate({0, 0, 1}) : solid;
         };
       },
       "RuntimeError: Export validation failed: {\"watertight\": true, \"winding_consistent\": "
       "true, \"body_count\": 2, \"boundary_edges\": 0, \"nonmanifold_edges\": 0, \"faces\": "},
  };
  // Each case gets a new folder and new services, so a replaced service does not reach the next
  // case.
  for (const FailureCase& c : cases) {
    const test::ScratchRoot root("pipeline_failure");
    // An earlier run's report and sketch must not stay beside a failed run's model.
    std::ofstream(root / "outputs" / REPORT) << "{}";
    std::ofstream(root / "outputs" / CENTERLINES_PNG) << "old";
    PipelineServices s = stand_ins(six_blocks());
    c.stand_in(s, six_blocks());
    std::ostringstream out;
    const std::string error =
        test::error_text([&] { test_pipeline(s, root / "outputs", "blocks.stl", {}, out); });
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.name << ": " << error;
    const std::set<std::string> left = test::folder_names(root / "outputs");
    EXPECT_FALSE(left.contains(std::string(REPORT))) << c.name;
    EXPECT_FALSE(left.contains(std::string(CENTERLINES_PNG))) << c.name;
  }
}

// Each export drops a roof face over the component `faults[attempt]` (none past the list).
struct Faults {
  // The list is indexed by attempt, and calls goes on counting over the retries within one
  // test_pipeline call.
  std::vector<int> faults;
  int calls = 0;
};

PipelineServices faulty_export(const TestModel& model, std::shared_ptr<Faults> faults) {
  PipelineServices s = stand_ins(model);
  const std::vector<Polygon> parts = polygon_parts(model.footprint);
  // The parts are taken from the same footprint that the pipeline works on, so an index in the
  // list names the same component in both. The counter is read before it is raised: the first
  // export is call 0 and uses the first entry.
  s.export_mesh = [faults, parts](const Solid& solid) {
    const int call = faults->calls++;
    const Mesh mesh = solid.to_mesh();
    if (call >= static_cast<int>(faults->faults.size())) return mesh;
    return without_face_over(mesh, parts[faults->faults[call]]);
  };
  return s;
}

// The list has one entry, so the first export is open over component 1 and the second is whole.
// The run starts with no robust components and must end with component 1 in that set.
TEST(TestPipeline, RetriesWithTheComponentsNearFaultyEdgesBuiltRobustly) {
  const test::ScratchRoot root("pipeline_retry");
  auto faults = std::make_shared<Faults>(Faults{{1}});
  PipelineServices s = faulty_export(six_blocks(), faults);
  auto curved = std::make_shared<std::vector<int>>();
  s.curve_solid = [curved](const Stroke& stroke) {
    curved->push_back(stroke.component);
    return curve_solid(stroke);
  };
  std::ostringstream out;
  const Json validation = test_pipeline(s, root / "outputs", "blocks.stl", {}, out);
  EXPECT_EQ(validation["watertight"], true);
  EXPECT_NE(out.str().find("Retrying tightly curled components with intersecting prisms: [1]\n"),
            std::string::npos);
  EXPECT_EQ(*curved, std::vector<int>{1});  // only on the second run
  const Json report = parse_json(test::file_text(root / "outputs" / REPORT));
  EXPECT_EQ(json_text(report["robust_curve_components"], JsonStyle::Compact), "[1]");
}

TEST(TestPipeline, StopsRetryingOnTheThirdRunOrWhenNothingNewIsNearTheFaults) {
  struct RetryCase {
    const char* name;
    std::vector<int> faults;
    std::set<int> robust;
    std::vector<std::string> retries;
  };
  // In the first case the robust set grows to {1} and then {1, 2}, and the third run fails for
  // good. The fourth entry is there so that a further run would fail as well and show up as an
  // extra retry. In the second case the fault lies on a component that is already robust, so
  // another run would change nothing.
  const std::vector<RetryCase> cases{
      {"faults on three runs", {1, 2, 4, 4}, {}, {"[1]", "[2]"}},
      {"faults near robust components only", {1}, {1}, {}},
  };
  for (const RetryCase& c : cases) {
    const test::ScratchRoot root("pipeline_no_retry");
    auto faults = std::make_shared<Faults>(Faults{c.faults});
    std::ostringstream out;
    const std::string error = test::error_text([&] {
      test_pipeline(faulty_export(six_blocks(), faults), root / "outputs", "blocks.stl", c.robust,
                    out);
    });
    EXPECT_EQ(error.substr(0, 60), "RuntimeError: Export validation failed: {\"watertight\": false")
        << c.name;
    std::vector<std::string> retries;
    for (const std::string& line : lines(out.str())) {
      // Only the component list at the end of the line is kept, for instance "[1]".
      if (line.rfind("Retrying", 0) == 0) retries.push_back(line.substr(line.find('[')));
    }
    EXPECT_EQ(retries, c.retries) << c.name;
    // The exported model stays in the folder although its validation failed.
    EXPECT_TRUE(fs::exists(root / "outputs" / OUT)) << c.name;
  }
}

// Components of area 1000 are traced; above it they are built from primitives and never
// retried; one without strokes gets the cone.
TEST(TestPipeline, TracesUpToAreaThousandAndBuildsLargerOnesFromPrimitives) {
  TestModel model;
  // The plate carries no blocks; the footprint is written by hand so that the areas fall exactly
  // where the test needs them.
  model.source = test::plate_with_blocks({}, 100.0);
  const Polygon exact = polygon(Ring{{5, 5}, {45, 5}, {45, 30}, {5, 30}});
  // The height is 25.000025, so the area is 40 times that, 1000.001, just over the limit. The
  // rectangle before it is 40 by 25, exactly 1000.
  const Polygon above = polygon(Ring{{5, 40}, {45, 40}, {45, 65.000025}, {5, 65.000025}});
  const Polygon bare = polygon(Ring{{60, 5}, {70, 5}, {70, 8}, {60, 8}});
  model.footprint = multi_polygon(std::vector<Geometry>{exact, above, bare});
  ASSERT_EQ(area(exact), 1000.0);
  ASSERT_GT(area(above), 1000.0);
  auto traced = std::make_shared<std::vector<int>>(), built = std::make_shared<std::vector<int>>();
  PipelineServices s = stand_ins(model);
  s.trace_component = [traced](const Polygon& poly, int ci, int offset) {
    traced->push_back(ci);
    TraceResult r = one_stroke(poly, ci, offset);
    // With its strokes removed, component 2 has nothing to sweep and must still come out as one
    // solid.
    if (ci == 2) r.strokes.clear();
    return r;
  };
  s.construct_primitives = [built](const Polygon& poly, const std::vector<OutlineCandidate>&) {
    built->push_back(static_cast<int>(built->size()));
    ConstructedPrimitives p;
    // The solid starts 0.05 below the floor, so it overlaps the plate and joins it as one body.
    p.solids = {poly_solid(poly, BASE - 0.05, BASE + 0.5)};
    p.paths = {{{5, 50}, {45, 50}}};
    return p;
  };
  auto faults = std::make_shared<int>(0);
  s.export_mesh = [faults, above](const Solid& solid) {
    // Only the first export is faulty. If the pipeline retried, the second run would pass and
    // there would be no error at all, so the error expected below shows that there was a single
    // run.
    return ++*faults == 1 ? without_face_over(solid.to_mesh(), above) : solid.to_mesh();
  };
  std::ostringstream out;
  const std::string error = test::error_text([&] {
    // The temporary ScratchRoot lives until the end of the whole call, so its folder is there for
    // as long as the pipeline writes to it.
    test_pipeline(s, test::ScratchRoot("pipeline_areas") / "outputs", "plate.stl", {}, out);
  });
  EXPECT_EQ(*traced, (std::vector<int>{0, 2}));
  EXPECT_EQ(built->size(), 1u);
  EXPECT_EQ(error.substr(0, 60), "RuntimeError: Export validation failed: {\"watertight\": false");
  EXPECT_EQ(out.str().find("Retrying"), std::string::npos);
  EXPECT_NE(out.str().find("component 2 solids 1 "), std::string::npos);
}

TEST(TestPipeline, FaultyEdgesMarkTracedComponentsWithinReach) {
  const std::vector<Polygon> components{polygon(Ring{{-4, 0}, {0, 0}, {0, 2}, {-4, 2}}),
                                        polygon(Ring{{10, 0}, {60, 0}, {60, 30}, {10, 30}})};
  // The right side of the first rectangle is at x = 0, so these points lie 0.004 and 0.005 away:
  // the first is within reach and the second is not.
  EXPECT_EQ(affected_components(components, {{0.004, 1}}), std::vector<int>{0});
  EXPECT_EQ(affected_components(components, {{0.005, 1}}), std::vector<int>{});
  // The point (20, 20) is inside the second rectangle, but that one is 50 by 30, area 1500, so it
  // would not be traced and is left out. The same holds for the point 0.001 from its side.
  EXPECT_EQ(affected_components(components, {{-2, 1}, {20, 20}}), std::vector<int>{0});
  EXPECT_EQ(affected_components(components, {{9.999, 1}}), std::vector<int>{});
  Mesh open = test::box_mesh({0, 0, 0}, {1, 1, 1});
  open.faces.erase(open.faces.begin());  // half of the bottom: three edges of one face
  const std::vector<Point2> mids = faulty_edge_midpoints(open);
  EXPECT_EQ(mids.size(), 3u);
}

// A centroid outside the outline would put the fallback cone off it.
TEST(FallbackCone, StandsOnTheOutlinesInteriorPoint) {
  const Polygon square = polygon(Ring{{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  // The largest circle in the square has radius 2 and the cone is as high as its radius, so its
  // top is at BASE + 2. Its foot is sunk 0.05 into the plate to overlap it.
  const Box3 box = fallback_cone(square).bounding_box();
  EXPECT_NEAR(box.max[2], BASE + 2, 1e-9);
  EXPECT_NEAR(box.min[2], BASE - 0.05, 1e-12);
  // A C whose centroid lies in its mouth: the cone stands on the widest part instead.
  const Polygon c_shape =
      polygon(Ring{{0, 0}, {6, 0}, {6, 1}, {1, 1}, {1, 5}, {6, 5}, {6, 6}, {0, 6}});
  // The C has area 36 - 20 = 16 and its centroid is at x = (108 - 70) / 16 = 2.375, y = 3, which
  // is in the open part.
  ASSERT_FALSE(contains(c_shape, centroid(c_shape)));
  // The cut takes off the sunken foot, so only what stands above the floor is compared with the
  // outline.
  const Solid cone = fallback_cone(c_shape).trim_by_plane({0, 0, 1}, BASE + 0.001);
  const InscribedCircle circle = maximum_inscribed_circle(c_shape, 1e-4);
  EXPECT_NEAR(cone.bounding_box().max[2], BASE + circle.radius, 1e-3);
  // A circle touching both outer sides at a corner and the inner corner (1, 1) satisfies r =
  // sqrt(2) * (1 - r), so r = 2 - sqrt(2), about 0.586. That beats the 0.5 which fits in a
  // straight arm.
  EXPECT_NEAR(circle.radius, 2 - std::sqrt(2.0), 1e-3);  // in a corner of the C
  // The prism reaches well below and above the cone, so any volume left over would be a part that
  // hangs outside the outline.
  const Solid outside = cone.difference(poly_solid(c_shape, BASE - 1, BASE + 10));
  EXPECT_LT(outside.volume(), 1e-6);
}

}  // namespace
}  // namespace brilled
