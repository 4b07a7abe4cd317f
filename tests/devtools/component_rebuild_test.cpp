// One component's roof rebuilt and written, and the written roofs assembled with the plate.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "brill_models.hpp"
#include "devtools/brill_v2.hpp"
#include "devtools/rebuild_roofs_v6.hpp"
#include "model/model_files.hpp"
#include "primitives/brill_v2.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

// A 45-degree hip roof over 4 x 2 (10/3) on a slab 0.05 deep.
constexpr double BLOCK_ROOF = 10.0 / 3.0 + 0.4;

// Names come back in the order the object iterates. The tests compare them with lists that are not
// alphabetical, so the order in which the report's fields were inserted is checked as well as
// their presence.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// A final newline adds no empty last entry, so text of two terminated lines gives exactly two
// strings.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The mesh file as read back, checked to be one closed body.
Mesh written(const fs::path& path) {
  // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void. After a
  // failure here the caller still goes on with the mesh it gets.
  const Mesh mesh = load(path).mesh;
  EXPECT_TRUE(test::valid_solid(mesh)) << path;
  return mesh;
}

// Extracted on first use and then shared by the tests below, hence const: a test that needs
// another footprint changes a copy.
const TestModel& one_block() {
  static const TestModel model = extract(test::plate_with_blocks({{8, 9}}));
  return model;
}

// Lower left corners of 4 x 2 blocks in two rows of three. The order matters: the tests count on
// index 5 being the block at (13, 7).
const std::vector<Point2> SIX{{1, 1}, {7, 1}, {13, 1}, {1, 7}, {7, 7}, {13, 7}};

TEST(Component, SkeletonRoofInTheModelFrame) {
  const test::ScratchRoot root("component_default");
  std::ostringstream out;
  // No file is put at the report path, so the default method has to manage without the pipeline
  // report.
  const Json report = component(one_block(), 0, {}, root / "work", root / "outputs" / REPORT, out);
  const std::vector<std::string> printed = lines(out.str());
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0], "building 0 edges 4");
  EXPECT_EQ(printed[1], json_text(report, JsonStyle::Compact));
  EXPECT_EQ(keys(report),
            (std::vector<std::string>{"boundary_roof_faces", "skeleton_nodes", "component",
                                      "source_error", "triangles", "watertight"}));
  EXPECT_EQ(report["boundary_roof_faces"], 4);
  // Compared as text, because as a number an integer 0 would pass too; the file has to say 0.0.
  EXPECT_EQ(json_text(report["source_error"]), "0.0");
  EXPECT_EQ(report["watertight"], true);
  // The exact set of names, so a leftover temporary or extra output file fails the test.
  EXPECT_EQ(test::folder_names(root / "work"),
            (std::set<std::string>{"coherent_0.json", "coherent_0.stl"}));
  EXPECT_EQ(test::file_text(root / "work" / "coherent_0.json"), json_text(report));
  const Mesh mesh = written(root / "work" / "coherent_0.stl");
  EXPECT_EQ(report["triangles"], mesh.faces.size());
  // The ridge is 2 long and 1 high: a middle part of 2 x 1 = 2 and two hipped ends making one 2 x
  // 2 pyramid, 4 / 3, give 10 / 3. The slab adds 4 x 2 x 0.05 = 0.4.
  EXPECT_NEAR(test::signed_volume(mesh), BLOCK_ROOF, 1e-3);
  const MeshBounds box = bounding_box(mesh);
  EXPECT_NEAR(box.min[0], 8, 1e-5);
  EXPECT_NEAR(box.max[1], 11, 1e-5);
  EXPECT_NEAR(box.min[2], BASE - 0.05, 1e-5);
  EXPECT_NEAR(box.max[2], BASE + 1, 1e-5);
}

// Scaled by 2 and turned a quarter: the same roof, its skirt half as deep.
TEST(Component, WorkingFrameScaleAndTurnComeBack) {
  const test::ScratchRoot root("component_scaled");
  std::ostringstream out;
  component(one_block(), 0, {0.006, 2.0, 90.0, "boundary"}, root / "work", root / "x.json", out);
  const Mesh mesh = written(root / "work" / "coherent_0.stl");
  const MeshBounds box = bounding_box(mesh);
  // The block is 4 along x and 2 along y, so a quarter turn that was not undone would swap the two
  // extents and show up here.
  EXPECT_NEAR(box.min[0], 8, 1e-5);
  EXPECT_NEAR(box.max[0], 12, 1e-5);
  EXPECT_NEAR(box.min[1], 9, 1e-5);
  EXPECT_NEAR(box.max[1], 11, 1e-5);
  // The skirt is 0.05 deep in the working frame whatever the scale, so dividing by 2 on the way
  // back leaves 0.025. The ridge, 2 high over the doubled block, returns to 1.
  EXPECT_NEAR(box.min[2], BASE - 0.025, 1e-5);
  EXPECT_NEAR(box.max[2], BASE + 1, 1e-5);
  // The thinner skirt holds 4 x 2 x 0.025 = 0.2 in place of 0.4.
  EXPECT_NEAR(test::signed_volume(mesh), 10.0 / 3.0 + 0.2, 1e-3);
}

// The extrusion takes one orientation only; the outline is oriented first, so a clockwise
// footprint builds the same roof: 9 creases (ridge, 4 hips, 4 eaves).
TEST(Component, CgalRoofFromEitherRingOrientation) {
  const Ring block{{8, 9}, {12, 9}, {12, 11}, {8, 11}};
  for (const bool clockwise : {false, true}) {
    TestModel model = one_block();
    model.footprint = polygon(clockwise ? Ring(block.rbegin(), block.rend()) : block);
    const test::ScratchRoot root("component_cgal");
    std::ostringstream out;
    const Json report =
        component(model, 0, {0.006, 1.0, 0.0, "cgal"}, root / "work", root / "missing.json", out);
    EXPECT_EQ(keys(report), (std::vector<std::string>{"method", "roof_edges", "component",
                                                      "source_error", "triangles", "watertight"}));
    EXPECT_EQ(report["method"], "CGAL_coherent_boundary_roof");
    EXPECT_EQ(report["roof_edges"], 9) << clockwise;
    EXPECT_NEAR(test::signed_volume(written(root / "work" / "coherent_0.stl")), BLOCK_ROOF, 1e-3);
  }
}

// The pipeline report of six blocks, component 5 holding its constructed primitives.
Json six_block_report(const TestModel& model) {
  Json components = Json::array();
  const std::vector<Polygon> parts = polygon_parts(model.footprint);
  for (std::size_t ci = 0; ci < parts.size(); ++ci) {
    Json entry = Json::object();
    entry["component"] = ci;
    if (ci == 5) {
      Json records = Json::array();
      // The loop ranges over a member of a temporary, which the language keeps alive until the
      // loop ends. That holds only for direct member access; passing the temporary through a
      // function that returns a reference would leave the loop dangling.
      for (const PrimitiveRecord& q :
           construct_primitives(parts[ci], discover(parts[ci]).candidates).records) {
        records.push_back(to_json(q));
      }
      entry["primitives"] = records;
    }
    // One entry is added per part, even without primitives, so that a position in the array equals
    // the component index. A test below relies on this when it replaces the records at position 5.
    components.push_back(entry);
  }
  Json report = Json::object();
  report["components"] = components;
  return report;
}

TEST(Component, AnalyticMethodsServeComponentFiveFromTheReport) {
  const TestModel model = extract(test::plate_with_blocks(SIX));
  const test::ScratchRoot root("component_analytic");
  // The stream that writes the report is a temporary, so the file is flushed and closed before any
  // run reads it.
  const fs::path report = root / "outputs" / REPORT;
  { std::ofstream(report) << json_text(six_block_report(model)); }
  // Runs one component and returns its report with the volume of the mesh file it wrote. The file
  // is read back through `written`, so every run is also checked to be one closed body.
  const auto run = [&](int ci, const std::string& method, const fs::path& from) {
    std::ostringstream out;
    const Json r = component(model, ci, {0.006, 1.0, 0.0, method}, root / "work", from, out);
    return std::pair{r, test::signed_volume(written(root / "work" / (coherent_stem(ci) + ".stl")))};
  };
  const auto [cgal, cgal_volume] = run(5, "cgal", report);
  const auto [limited, limited_volume] = run(5, "cgal-envelope", report);
  EXPECT_EQ(limited["method"], "coherent_boundary_roof_limited_by_analytic_feature_roofs");
  EXPECT_EQ(keys(limited),
            (std::vector<std::string>{"method", "roof_edges", "secondary_height_limits",
                                      "component", "source_error", "triangles", "watertight"}));
  // With no line to cap the list is empty, but the key must still be there.
  EXPECT_EQ(json_text(limited["secondary_height_limits"]), "[]");
  // Limiting can only take material away, so the plain CGAL roof bounds the volume from above. The
  // lower bound of half catches limits that cut away most of the roof.
  EXPECT_LE(limited_volume, cgal_volume + 1e-6);
  EXPECT_GT(limited_volume, 0.5 * cgal_volume);
  const auto [primitives, primitives_volume] = run(5, "primitives", report);
  EXPECT_EQ(primitives["method"], "analytic_roof_union_without_vertical_outline_clipping");
  EXPECT_GT(primitives_volume, 0.0);
  // Another index: the plain CGAL roof, the report never read.
  const auto [other, other_volume] = run(4, "cgal-envelope", root / "nowhere.json");
  // The report names the method that ran, not the one asked for, which was cgal-envelope.
  EXPECT_EQ(other["method"], "CGAL_coherent_boundary_roof");
  EXPECT_NEAR(other_volume, BLOCK_ROOF, 1e-3);
  // A negative index counts from the end and keeps its sign in the file names.
  run(-1, "primitives", root / "nowhere.json");
  // Index -1 means the same block as 5, yet this run succeeds with no report file: the analytic
  // methods go by the index as given, not by the one it resolves to.
  EXPECT_TRUE(fs::exists(root / "work" / "coherent_-1.json"));
}

// Component 5 of the six blocks ([13, 17] x [7, 9]) given by hand the records of an L of two
// lines 0.6 wide mitred at (16, 8) and of a line 1.2 wide along y = 8 that ends 0.5 short of
// that corner: the wide line is capped, its roof cut flat at the corner's ridge, 0.3.
TEST(Component, EnvelopeCapsAWideLineUnderANarrowerCorner) {
  const TestModel model = extract(test::plate_with_blocks(SIX));
  const test::ScratchRoot root("component_capped");
  // The direction is divided by the length, so the two points must differ.
  auto line = [](Point2 a, Point2 b, double width) {
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    return line_record(a, b, width, len, {0.0, len}, {(b.x - a.x) / len, (b.y - a.y) / len});
  };
  PrimitiveRecord up = line({16, 8.8}, {16, 8}, 0.6), right = line({16, 8}, {16.8, 8}, 0.6);
  // Each mitre names its partner by position in the report's array and by the partner's end that
  // meets it. The mitre line runs diagonally through (16, 8), 0.3 to each side in x and y, and the
  // ridge height is half of the width 0.6.
  up.end_miter = CornerMiter{1, LineEnd::Start, {16, 8}, {16.3, 8.3}, {15.7, 7.7}, BASE + 0.3};
  right.start_miter = CornerMiter{0, LineEnd::End, {16, 8}, {16.3, 8.3}, {15.7, 7.7}, BASE + 0.3};
  Json report = six_block_report(model);
  // The order fixes the indices: the mitres above refer to 0 and 1, and the expected limit below
  // names the wide line as 2.
  report["components"][5]["primitives"] =
      Json::array({to_json(up), to_json(right), to_json(line({13.5, 8}, {15.5, 8}, 1.2))});
  const fs::path report_path = root / "outputs" / REPORT;
  { std::ofstream(report_path) << json_text(report); }

  std::ostringstream out;
  const Json limited =
      component(model, 5, {0.006, 1.0, 0.0, "cgal-envelope"}, root / "work", report_path, out);
  EXPECT_EQ(limited["method"], "coherent_boundary_roof_limited_by_analytic_feature_roofs");
  // Heights here are measured from BASE, unlike the mitre's absolute one: 0.3 at the corner
  // against 1.2 / 2 = 0.6 for the wide line by itself.
  EXPECT_EQ(json_text(limited["secondary_height_limits"], JsonStyle::Compact),
            R"([{"primitive": 2, "endpoint": "end", "parent_pair": [0, 1], "height": 0.3, )"
            R"("original_height": 0.6}])");
  EXPECT_EQ(limited["watertight"], true);
  // Nowhere above the corner's ridge: over the wide line too the block's hip roof (1.0 high
  // there) is cut to 0.3, not to the line's own 0.6.
  const Mesh mesh = written(root / "work" / "coherent_5.stl");
  // Starts below the roof, so if no vertex falls inside the window the comparison fails instead of
  // passing unnoticed.
  double over_line = 0.0;
  for (const Vec3& v : mesh.vertices) {
    if (v[0] > 13.4 && v[0] < 15.6 && std::fabs(v[1] - 8) < 0.6) {
      over_line = std::max(over_line, v[2]);
    }
  }
  EXPECT_NEAR(over_line, BASE + 0.3, 1e-5);
  EXPECT_NEAR(bounding_box(mesh).max[2], BASE + 0.3, 1e-5);
}

struct RefusalCase {
  const char* name;
  int ci;
  ComponentOptions options;
  const char* report;  // the report text, or nullptr for no report file
  const char* error;
};

TEST(Component, RefusesBeforeWritingAnything) {
  const TestModel model = extract(test::plate_with_blocks(SIX));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Valid JSON whose array is too short for index 5. The cases keep bare pointers into this string
  // and the next, so both must outlive the list.
  const std::string three = R"({"components": [{}, {}, {}]})";
  // Here entry 5 exists but lacks its primitives, which has to fail as a missing key and not as a
  // bad index.
  const std::string bare = R"({"components": [{}, {}, {}, {}, {}, {"component": 5}]})";
  const std::vector<RefusalCase> cases{
      {"index 6 of 6",
       6,
       {},
       nullptr,
       "IndexError: Component 6 is not one of the footprint's 6 components."},
      {"index -7 of 6",
       -7,
       {},
       nullptr,
       "IndexError: Component -7 is not one of the footprint's 6 components."},
      {"scale -1",
       0,
       {0.006, -1.0, 0.0, "boundary"},
       nullptr,
       "ValueError: The working frame's scale must be a finite number above 0, not -1.0."},
      {"scale 0",
       0,
       {0.006, 0.0, 0.0, "boundary"},
       nullptr,
       "ValueError: The working frame's scale must be a finite number above 0, not 0.0."},
      {"scale NaN",
       0,
       {0.006, nan, 0.0, "boundary"},
       nullptr,
       "ValueError: The working frame's scale must be a finite number above 0, not NaN."},
      {"no report", 5, {0.006, 1.0, 0.0, "cgal-envelope"}, nullptr, "FileNotFoundError"},
      {"three components", 5, {0.006, 1.0, 0.0, "primitives"}, three.c_str(), "IndexError"},
      {"no primitives", 5, {0.006, 1.0, 0.0, "cgal-envelope"}, bare.c_str(), "KeyError"},
  };
  for (const RefusalCase& c : cases) {
    const test::ScratchRoot root("component_refusal");
    const fs::path report = root / "outputs" / REPORT;
    if (c.report) std::ofstream(report) << c.report;
    std::ostringstream out;
    const std::string error =
        test::error_text([&] { component(model, c.ci, c.options, root / "work", report, out); });
    // Only as much of the message as the case spells out is compared: whole sentences for the
    // index and scale errors, just the type for the report errors.
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.name << ": " << error;
    // Even the line announcing the building must be absent, so the refusal has to come before the
    // first output.
    EXPECT_TRUE(out.str().empty()) << c.name;
    EXPECT_TRUE(test::folder_names(root / "work").empty()) << c.name;
  }
}

TEST(Assemble, UnitesTheRoofsWithTheRebuiltPlate) {
  const test::ScratchRoot root("assemble");
  std::ostringstream ignored, out;
  // The roof must be written first, since assemble picks it up from the work folder.
  component(one_block(), 0, {}, root / "work", root / "none.json", ignored);
  assemble(one_block(), root / "work", root / "work" / "coherent_all.stl", out);
  const Mesh mesh = written(root / "work" / "coherent_all.stl");
  // The last two fields are the body count and the number of triangles in the file as read back.
  EXPECT_EQ(out.str(), "assembled True True 1 " + std::to_string(mesh.faces.size()) + "\n");
  // The slab's 0.4 is not added as in BLOCK_ROOF: it reaches from BASE - 0.05 up to BASE, inside
  // the plate, so the union counts it once.
  EXPECT_NEAR(test::signed_volume(mesh), 400 * BASE + 10.0 / 3.0, 1e-3);
  EXPECT_NEAR(bounding_box(mesh).max[2], BASE + 1, 1e-5);
  // A 3MF output is written and checked the same way.
  std::ostringstream out3mf;
  assemble(one_block(), root / "work", root / "all.3mf", out3mf);
  EXPECT_EQ(out3mf.str(), out.str());
}

TEST(Assemble, FailsWithoutWritingOnBadRoofsAndKeepsAFileThatFailsItsCheck) {
  const test::ScratchRoot root("assemble_failures");
  const fs::path work = root / "work", output = work / "coherent_all.stl";
  std::ostringstream out;
  // The work folder holds no roof yet. The 18 characters are the error type and its colon; the
  // rest of the message is left open.
  EXPECT_EQ(test::error_text([&] { assemble(one_block(), work, output, out); }).substr(0, 18),
            "FileNotFoundError:");
  // The box starts 0.05 below BASE like a real roof, so the one triangle removed next is all that
  // is wrong with it.
  Mesh open = test::box_mesh({8, 9, BASE - 0.05}, {12, 11, BASE + 0.5});
  open.faces.pop_back();
  std::ofstream(work / "coherent_0.stl", std::ios::binary) << serialize(open, FileKind::Stl);
  EXPECT_EQ(test::error_text([&] { assemble(one_block(), work, output, out); }),
            "RuntimeError: Manifold conversion: NotManifold");
  // The failed conversion leaves only the roof put there by the test, with no partial output
  // beside it.
  EXPECT_EQ(test::folder_names(work), std::set<std::string>{"coherent_0.stl"});
  EXPECT_TRUE(out.str().empty());
  // A roof lifted off the plate: two bodies, the file stays.
  std::ofstream(work / "coherent_0.stl", std::ios::binary)
      << serialize(test::box_mesh({8, 9, BASE + 1}, {12, 11, BASE + 2}), FileKind::Stl);
  // Both bodies are closed, so the union itself succeeds and the file is written; the check on the
  // body count fails afterwards. The summary line is therefore already printed, with a count of 2.
  EXPECT_EQ(test::error_text([&] { assemble(one_block(), work, output, out); }),
            "RuntimeError: Serialized STL failed topology checks");
  EXPECT_EQ(out.str().substr(0, 22), "assembled True True 2 ");
  EXPECT_TRUE(fs::exists(output));
  // Two plates cannot take one slab.
  Mesh two = test::plate_with_blocks({{8, 9}});
  // A copy moved 30 along x lies apart from the first plate, so the extracted footprint has two
  // separate polygons.
  Mesh other = two;
  for (Vec3& v : other.vertices) v[0] += 30;
  append_mesh(two, other);
  EXPECT_EQ(test::error_text([&] { assemble(extract(two), work, root / "two.stl", out); }),
            "ValueError: A polygon prism needs one polygon, not a MultiPolygon.");
  EXPECT_FALSE(fs::exists(root / "two.stl"));
}

}  // namespace
}  // namespace brilled
