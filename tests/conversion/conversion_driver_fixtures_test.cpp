// The engine converts the shared CAD fixtures by request file through the conversion driver:
// one closed body, 45-degree (or requested) slopes above the floor, volumes in range, and the
// turned road agreeing with the identity road.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "engine/brilled_engine.hpp"
#include "engine/messages.hpp"
#include "model/file_bytes.hpp"
#include "model/model_files.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

// What one engine run leaves behind. The code starts at -1, so an object that was never filled
// cannot pass for a success. After a non-zero code, report and output stay empty, so tests assert
// the code before they read either.
struct EngineRun {
  int code = -1;
  Json result;
  Json report;
  Mesh output;
};

// Gives a test an empty folder of its own. The process id keeps test processes running side by
// side apart. Within one process the name must be unique among folders still in use, because a
// second call with the same name deletes the first folder's contents.
fs::path scratch(const std::string& name) {
  const fs::path p = fs::path(::testing::TempDir()) /
                     ("driver_fixture_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

EngineRun convert_file(const fs::path& source, const fs::path& folder, double slope,
                       const Vec3& normal = {0, 0, 1}, const std::string& outline = "top") {
  const fs::path output = folder / ("out_" + std::to_string(static_cast<int>(slope)) + ".stl");
  Json request = {{"api", 8},
                  {"source", source.string()},
                  {"output", output.string()},
                  {"normal", {normal[0], normal[1], normal[2]}},
                  {"slope_degrees", slope},
                  {"outline", outline},
                  {"roofs", true}};
  write_file_bytes(folder / "request.json", json_text(request));
  EngineRun out;
  out.code = brilled::run(folder / "request.json", folder / "result.json");
  // Read before the code is checked, because a failing test prints this result to show why the
  // engine refused.
  out.result = parse_json(read_file_bytes(folder / "result.json"));
  if (out.code != 0) return out;
  // replace_extension changes the path it is called on, so it works on a copy; output must still
  // name the mesh for the load below. The report sits beside it: out_45.stl has out_45.json.
  fs::path report = output;
  out.report = parse_json(read_file_bytes(report.replace_extension(".json")));
  out.output = load(output).mesh;
  return out;
}

// Area figures of the upward and other faces above the floor band.
struct Slopes {
  double bad_faces = 0.0;  // vertical or downward area above the floor
  double sloped = 0.0;     // area of faces that are neither flat nor vertical
  double on_slope = 0.0;   // of it, within 1 degree of the slope
  double flat = 0.0;       // flat upward area above the floor
};

// Sorts face area by the z part of the unit normal, which tells down or vertical, flat and sloped
// apart. The mesh must have its up direction along +Z.
Slopes slopes(const Mesh& mesh, double base_z, double slope) {
  Slopes s;
  const auto normals = face_normals(mesh);
  const auto areas = face_areas(mesh);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    double low = INFINITY;
    for (int k = 0; k < 3; ++k) low = std::min(low, mesh.vertices[mesh.faces[f][k]][2]);
    // The lowest corner decides, so a face that merely touches the floor is left out with the
    // floor itself. With base_z 2.0, a face with corners at 2.0, 2.5 and 2.5 is skipped, while one
    // starting at 2.2 is counted.
    if (low < base_z + 1e-6) continue;
    const double nz = normals[f][2];
    // The small margin counts a vertical wall as vertical even when rounding tips its normal
    // slightly upward.
    if (nz <= 1e-9) {
      s.bad_faces += areas[f];
    } else if (nz > 0.999999) {
      s.flat += areas[f];
    } else {
      s.sloped += areas[f];
      // The angle between the normal and +Z equals the tilt of the face from the horizontal: nz
      // 0.7071 gives 45 degrees, nz 0.8660 gives 30.
      const double degrees = std::acos(std::min(1.0, nz)) * 180.0 / M_PI;
      if (std::abs(degrees - slope) <= 1.0) s.on_slope += areas[f];
    }
  }
  return s;
}

// Raised flat top area of the source above its floor.
double source_tops(const Mesh& mesh, double base_z) {
  const auto normals = face_normals(mesh);
  const auto areas = face_areas(mesh);
  const auto centres = face_centroids(mesh);
  double a = 0.0;
  // A flat face lies at one height, so its centroid gives its level. The 1e-4 margin keeps the
  // floor itself out of the sum.
  for (std::size_t f = 0; f < mesh.faces.size(); ++f)
    if (normals[f][2] > 0.999999 && centres[f][2] > base_z + 1e-4) a += areas[f];
  return a;
}

// Expected figures for one source file. The heights are compared index by index with the report,
// so they must stand in the report's order. Both volume limits are exclusive and must hold for
// each slope tested.
struct Fixture {
  std::string file;
  double base_z;
  std::vector<double> heights;
  int roofed;
  double v_low, v_high;
};

TEST(ConversionDriverFixtures, EngineConvertsEachFixture) {
  const std::string folder = test::fixtures_folder();
  if (folder.empty() || !fs::exists(folder)) GTEST_SKIP() << "fixture folder missing";
  // The STL and 3MF rows of the shapes plate carry the same figures, so the file format must not
  // change the outcome.
  const std::vector<Fixture> rows = {
      {"plate_text.stl", 2.0, {1.0}, 7, 3360.0, 3604.05},
      {"plate_shapes.stl", 3.0, {0.8, 1.2, 2.0}, 5, 9600.0, 10319.35},
      {"plate_shapes.3mf", 3.0, {0.8, 1.2, 2.0}, 5, 9600.0, 10319.35},
  };
  for (const Fixture& row : rows) {
    const fs::path source = fs::path(folder) / row.file;
    // A skip leaves the whole test, so the rows after a missing file do not run either.
    if (!fs::exists(source)) GTEST_SKIP() << "fixture missing: " << source;
    const fs::path work = scratch(row.file);
    const Mesh src = load(source).mesh;
    std::vector<double> volumes;
    // The order matters: volumes[0] belongs to 45 degrees and volumes[1] to 30, and the comparison
    // after the loop relies on it.
    for (double slope : {45.0, 30.0}) {
      const EngineRun run = convert_file(source, work, slope);
      ASSERT_EQ(run.code, 0) << row.file << " " << json_text(run.result);
      EXPECT_TRUE(test::valid_solid(run.output)) << row.file;
      EXPECT_NEAR(run.report["base_z"].get<double>(), row.base_z, 1e-5) << row.file;
      const auto heights = run.report["source_feature_heights"].get<std::vector<double>>();
      // Must be an ASSERT, since the loop below indexes both lists by the same k.
      ASSERT_EQ(heights.size(), row.heights.size()) << row.file;
      for (std::size_t k = 0; k < heights.size(); ++k)
        EXPECT_NEAR(heights[k], row.heights[k], 1e-5) << row.file;
      EXPECT_EQ(run.result["summary"]["roofed"], row.roofed) << row.file;
      ASSERT_EQ(run.result["roofs"].size(), static_cast<std::size_t>(row.roofed)) << row.file;
      // Every roof reaches the add-in as closed planar faces, none as its triangles.
      for (const Json& roof : run.result["roofs"]) {
        EXPECT_FALSE(roof.contains("faces_kind")) << row.file << " roof " << roof["component"];
        EXPECT_EQ(roof["quality"]["closed"], true) << row.file << " roof " << roof["component"];
      }
      EXPECT_FALSE(run.result["summary"].contains("notes")) << row.file;
      const Slopes s = slopes(run.output, row.base_z, slope);
      EXPECT_LE(s.bad_faces, 1e-6) << row.file << " " << slope;
      // Compares areas rather than face counts, so many tiny faces cannot outweigh a large one. Up
      // to one percent of the sloped area may lie off the requested angle.
      EXPECT_GE(s.on_slope, 0.99 * s.sloped) << row.file << " " << slope;
      // Strictly less: if the tops were passed through unroofed, the two areas would be equal and
      // the check would fail.
      EXPECT_LT(s.flat, source_tops(src, row.base_z)) << row.file << " " << slope;
      const double v = test::signed_volume(run.output);
      EXPECT_GT(v, row.v_low) << row.file;
      EXPECT_LT(v, row.v_high) << row.file;
      volumes.push_back(v);
    }
    // A shallower roof over the same outline rises less. Over a half width of 2, 45 degrees climbs
    // 2.0 and 30 degrees about 1.15, so the second volume must be smaller.
    EXPECT_LT(volumes[1], volumes[0]) << row.file;
    fs::remove_all(work);
  }
}

// Downward chamfers of the lettering: the flared letters and the backing unite into one body.
TEST(ConversionDriverFixtures, LetteringChamferedDownGivesOneClosedBody) {
  const std::string folder = test::fixtures_folder();
  const fs::path source = fs::path(folder) / "plate_text.stl";
  // An empty folder would turn source into a bare relative file name, so it is tested first;
  // otherwise a file of that name in the working directory could be picked up.
  if (folder.empty() || !fs::exists(source)) GTEST_SKIP() << "fixture folder missing";
  const fs::path work = scratch("chamfer_down");
  // Built by hand because convert_file always sends a slope, an outline and roofs switched on.
  // Here the slope and outline are left to the engine.
  const Json request = {{"api", 8},
                        {"source", source.string()},
                        {"output", (work / "out.stl").string()},
                        {"normal", {0, 0, 1}},
                        {"chamfer", "down"},
                        {"roofs", false}};
  write_file_bytes(work / "request.json", json_text(request));
  ASSERT_EQ(brilled::run(work / "request.json", work / "result.json"), 0)
      << read_file_bytes(work / "result.json");
  const Json result = parse_json(read_file_bytes(work / "result.json"));
  EXPECT_EQ(result["summary"]["body_count"], 1);
  EXPECT_TRUE(test::valid_solid(load(work / "out.stl").mesh));
  fs::remove_all(work);
}

// Downward chamfers on a pedestal, and with one-layer FDM walls, over the curved coaster, the
// shapes plate (both formats) and the lettering: the walls under each foot and the flares above
// unite with the base into one body that keeps the source's height.
struct WalledChamfer {
  // Goes into both the scratch folder name and the test's name, so it must be unique and hold only
  // letters, digits and underscores.
  std::string name;
  std::string file;
  // Request keys that set this case apart, laid over the common request.
  Json extra;
};

class ChamferedDownOnWalls : public ::testing::TestWithParam<WalledChamfer> {};

TEST_P(ChamferedDownOnWalls, GivesOneClosedBody) {
  const std::string folder = test::fixtures_folder();
  const fs::path source = fs::path(folder) / GetParam().file;
  if (folder.empty() || !fs::exists(source)) GTEST_SKIP() << "fixture missing: " << source;
  const fs::path work = scratch("walls_" + GetParam().name);
  Json request = {{"api", 8},
                  {"source", source.string()},
                  {"output", (work / "out.stl").string()},
                  {"normal", {0, 0, 1}},
                  {"chamfer", "down"},
                  {"roofs", true}};
  // Assignment by key adds a new entry or replaces an existing one, so a case can also override
  // the common values.
  for (const auto& [key, value] : GetParam().extra.items()) request[key] = value;
  write_file_bytes(work / "request.json", json_text(request));
  ASSERT_EQ(brilled::run(work / "request.json", work / "result.json"), 0)
      << read_file_bytes(work / "result.json");
  const Json result = parse_json(read_file_bytes(work / "result.json"));
  EXPECT_EQ(result["summary"]["body_count"], 1);
  const Mesh out = load(work / "out.stl").mesh;
  EXPECT_TRUE(test::valid_solid(out));
  // The top is compared with the source's own, so walls or a pedestal that lifted the features
  // would fail here.
  EXPECT_NEAR(bounding_box(out).max[2], bounding_box(load(source).mesh).max[2], 1e-4);
  fs::remove_all(work);
}

const Json ON_PEDESTAL = {{"pedestal", 0.3}};
// A braced list of pairs that each start with a string becomes a JSON object, so this is one "fdm"
// key holding an object with two numbers.
const Json FDM_WALLS = {{"fdm", {{"layer_height", 0.2}, {"line_width", 0.4}}}};

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ChamferedDownOnWalls,
    ::testing::Values(WalledChamfer{"coaster_pedestal", "coaster.stl", ON_PEDESTAL},
                      WalledChamfer{"shapes_pedestal", "plate_shapes.stl", ON_PEDESTAL},
                      WalledChamfer{"shapes_3mf_pedestal", "plate_shapes.3mf", ON_PEDESTAL},
                      WalledChamfer{"text_fdm", "plate_text.stl", FDM_WALLS},
                      WalledChamfer{"coaster_fdm", "coaster.stl", FDM_WALLS},
                      WalledChamfer{"shapes_fdm", "plate_shapes.stl", FDM_WALLS}),
    [](const auto& info) { return info.param.name; });

// The other fixtures, outlines at the tops and at the base: one closed body each time.
TEST(ConversionDriverFixtures, EveryFixtureConvertsWithBothOutlines) {
  const std::string folder = test::fixtures_folder();
  if (folder.empty() || !fs::exists(folder)) GTEST_SKIP() << "fixture folder missing";
  // The loop variable is a std::string rather than a char pointer so that the names can be joined
  // with + below.
  for (const std::string file : {"coaster.stl", "thin_plate_small_text.stl"}) {
    const fs::path source = fs::path(folder) / file;
    if (!fs::exists(source)) GTEST_SKIP() << "fixture missing: " << source;
    for (const std::string outline : {"top", "base"}) {
      // Each pair of file and outline gets its own folder, because convert_file names its output
      // by slope alone and both outlines would write out_45.stl.
      const fs::path work = scratch(file + "_" + outline);
      const EngineRun run = convert_file(source, work, 45.0, {0, 0, 1}, outline);
      ASSERT_EQ(run.code, 0) << file << " " << outline << " " << json_text(run.result);
      EXPECT_TRUE(test::valid_solid(run.output)) << file << " " << outline;
      EXPECT_GT(run.result["summary"]["roofed"].get<int>(), 0) << file << " " << outline;
      fs::remove_all(work);
    }
  }
}

TEST(ConversionDriverFixtures, TurnedPlateMatchesTheIdentityRun) {
  const std::string folder = test::fixtures_folder();
  const fs::path source = fs::path(folder) / "plate_shapes.stl";
  if (folder.empty() || !fs::exists(source)) GTEST_SKIP() << "fixture folder missing";
  const fs::path work = scratch("turned");
  const EngineRun identity = convert_file(source, work, 45.0);
  ASSERT_EQ(identity.code, 0);
  // The reference volume comes from the mesh in memory; the turned runs below overwrite this run's
  // files in the same folder.
  const double v0 = test::signed_volume(identity.output);
  const Mesh src = load(source).mesh;
  // Rotations about x taking +Z to each normal.
  const std::vector<std::array<Vec3, 3>> turns = {
      {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
      {{{1, 0, 0}, {0, 0.8, -0.6}, {0, 0.6, 0.8}}},
  };
  int k = 0;
  for (const auto& R : turns) {
    // The third column of a rotation is where it sends +Z. The second matrix gives (0, -0.6, 0.8),
    // a unit vector, and that is the normal the request must name for the turned file.
    const Vec3 normal = {R[0][2], R[1][2], R[2][2]};
    const fs::path turned = work / ("turned_" + std::to_string(k++) + ".stl");
    write_file_bytes(turned, serialize(test::transformed(src, R), FileKind::Stl));
    const EngineRun run = convert_file(turned, work, 45.0, normal);
    ASSERT_EQ(run.code, 0) << json_text(run.result);
    // Shows that the engine really took the turned road; without this, the agreement below would
    // prove nothing about it.
    EXPECT_NE(run.result["summary"]["orientation"].get<std::string>(), "identity");
    const Json& registration = run.result["summary"]["backing_registration"];
    ASSERT_TRUE(registration.is_object());
    // Zero unmatched vertices means something only if some were checked, so the count is tested
    // first.
    EXPECT_GT(registration["checked_vertices"].get<int>(), 0);
    EXPECT_EQ(registration["unmatched_vertices"], 0);
    EXPECT_LE(registration["maximum_deviation"].get<double>(),
              registration["tolerance"].get<double>());
    EXPECT_TRUE(test::valid_solid(run.output));
    // Rotation keeps volume, so both runs should agree. The allowance is relative, a thousandth of
    // the identity volume, which is 10 for a volume of 10000.
    EXPECT_NEAR(test::signed_volume(run.output), v0, 1e-3 * v0);
  }
  fs::remove_all(work);
}

// Models from the CAD tool's stress runs with one-layer FDM walls: a bar and a disc exactly one
// layer tall keep their material, with the cap left to the features or set at that layer, and
// a pedestal that the walls would raise to the whole feature is refused with its sentence; a
// rotated arrow whose samples once stopped Qhull converts.
TEST(ConversionDriverFixtures, StressModelsWithFdmWalls) {
  const std::string folder = test::fixtures_folder();
  const fs::path one_layer = fs::path(folder) / "stress" / "fdm_layer_equals_height" / "model.stl";
  const fs::path arrow = fs::path(folder) / "stress" / "voronoi_qhull" / "model.stl";
  if (folder.empty() || !fs::exists(one_layer) || !fs::exists(arrow))
    GTEST_SKIP() << "stress fixtures missing";
  const Json fdm = {{"layer_height", 0.2}, {"line_width", 0.4}};
  const Json arrow_fdm = {{"layer_height", 0.12}, {"line_width", 0.4}};
  struct Case {
    const char* name;
    fs::path source;
    Json extra;
    // Also selects the branch in the loop: exactly 0.0 expects a refusal, any other value a
    // written model.
    double volume;  // of the written model; 0 when refused
  };
  // Plate 30 x 12 x 2, bar 14 x 4 and a 32-gon of radius 3, both 0.2 tall.
  const double plate_and_features = 720.0 + 0.2 * (56.0 + 144.0 * std::sin(std::numbers::pi / 16));
  // The one-layer volumes are exact expectations, while the arrow's figure is only a lower bound.
  const std::vector<Case> cases = {
      {"one layer", one_layer, {{"fdm", fdm}}, plate_and_features},
      {"one layer capped there",
       one_layer,
       {{"fdm", fdm}, {"cap_from", "base"}, {"cap_distance", 0.2}},
       plate_and_features},
      {"one layer on a pedestal", one_layer, {{"fdm", fdm}, {"pedestal", 0.1}}, 0.0},
      {"rotated arrow",
       arrow,
       {{"fdm", arrow_fdm}, {"cap_from", "base"}, {"cap_distance", 4.041}},
       132.0 * 132.0 * 8.9},
  };
  for (const Case& c : cases) {
    // Adds the case name to each failure message, since all cases share the same check lines.
    SCOPED_TRACE(c.name);
    const fs::path work = scratch(std::string("stress_") + c.name);
    Json request = {{"api", 8},
                    {"source", c.source.string()},
                    {"output", (work / "out.stl").string()},
                    {"normal", {0, 0, 1}}};
    for (const auto& [key, value] : c.extra.items()) request[key] = value;
    write_file_bytes(work / "request.json", json_text(request));
    const int code = brilled::run(work / "request.json", work / "result.json");
    // Read before the branch, because a refused request must also leave a result file, with its
    // error sentence in it.
    const Json result = parse_json(read_file_bytes(work / "result.json"));
    if (c.volume == 0.0) {
      EXPECT_NE(code, 0);
      // The whole sentence is compared, so rewording it in the engine breaks this test. It names
      // 0.2 mm although the request asks for 0.1: the raised pedestal is as tall as the feature,
      // and equal height is already refused.
      EXPECT_EQ(result["error"],
                "The pedestal (0.2 mm) must be lower than the shortest selected feature (0.2 mm "
                "tall)");
      continue;
    }
    ASSERT_EQ(code, 0) << json_text(result);
    const Mesh out = load(work / "out.stl").mesh;
    EXPECT_TRUE(test::valid_solid(out));
    EXPECT_EQ(result["summary"]["body_count"], 1);
    if (c.source == one_layer) {
      EXPECT_NEAR(test::signed_volume(out), c.volume, 1e-3);
      // The plate's 2.0 plus the single 0.2 layer, so the walls may not add any height.
      EXPECT_NEAR(bounding_box(out).max[2], 2.2, 1e-5);
    } else {
      EXPECT_GT(test::signed_volume(out), c.volume);
    }
    fs::remove_all(work);
  }
}

// The CAD tool's plate with through holes picked from its underside: the only level below that
// face is a sliver of 3.4e-06 mm2 where a feature's hole overhangs the plate's, which is no
// floor; the request is refused with the sentence for a face without features, as the request
// stands (its slope and pedestal too).
TEST(ConversionDriverFixtures, UndersideWithASliverFloorIsRefused) {
  const std::string folder = test::fixtures_folder();
  const fs::path reproducer = fs::path(folder) / "stress" / "flipped_plate_sliver_floor";
  if (folder.empty() || !fs::exists(reproducer / "request.json"))
    GTEST_SKIP() << "stress fixtures missing";
  const fs::path work = scratch("sliver_floor");
  Json request = parse_json(read_file_bytes(reproducer / "request.json"));
  request["source"] = (reproducer / request["source"].get<std::string>()).string();
  request["output"] = (work / "out.stl").string();
  write_file_bytes(work / "request.json", json_text(request));
  EXPECT_EQ(brilled::run(work / "request.json", work / "result.json"), 3);
  const Json result = parse_json(read_file_bytes(work / "result.json"));
  EXPECT_EQ(result["error"], NO_FEATURES);
  EXPECT_FALSE(fs::exists(work / "out.stl"));
  fs::remove_all(work);
}

// An ASCII STL's text with every facet whose number `picked` accepts written wound the other
// way: its last two vertex lines swapped, as an exporter that mirrors a face writes it.
template <typename Picked>
std::string with_facets_turned(const std::string& text, Picked picked) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::size_t vertex = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("vertex") == std::string::npos) continue;
    if (vertex % 3 == 2 && picked(vertex / 3)) std::swap(lines[i - 1], lines[i]);
    ++vertex;
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// plate_text.stl with one facet, 1, 5 and 10 % of its facets, or all of them wound the wrong
// way converts to the very bytes of the model as exported, and the report counts the faces
// turned.
TEST(ConversionDriverFixtures, FacesWoundTheWrongWayAreTurnedAtLoad) {
  const std::string folder = test::fixtures_folder();
  const fs::path plate = fs::path(folder) / "plate_text.stl";
  if (folder.empty() || !fs::exists(plate)) GTEST_SKIP() << "fixture folder missing";
  const fs::path work = scratch("winding");
  const auto converted = [&](const fs::path& source, const std::string& name) {
    const fs::path output = work / (name + "_out.stl");
    Json request = {{"api", 8},
                    {"source", source.string()},
                    {"output", output.string()},
                    {"normal", {0, 0, 1}}};
    write_file_bytes(work / "request.json", json_text(request));
    EXPECT_EQ(brilled::run(work / "request.json", work / "result.json"), 0) << name;
    return output;
  };
  const std::string text = read_file_bytes(plate);
  const std::string exported = read_file_bytes(converted(plate, "exported"));
  const struct {
    const char* name;
    std::size_t every;  // every n-th facet turned, the 7th among them
    std::int64_t turned;
  } cases[] = {{"one facet", 2000, 1},
               {"1 %", 100, 11},
               {"5 %", 20, 54},
               {"10 %", 10, 107},
               {"inside out", 1, 1072}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = work / "turned.stl";
    write_file_bytes(source, with_facets_turned(text, [&](std::size_t facet) {
                       return facet % c.every == 7 % c.every;
                     }));
    const fs::path output = converted(source, "turned");
    EXPECT_EQ(read_file_bytes(output), exported);
    fs::path report = output;
    EXPECT_EQ(
        parse_json(read_file_bytes(report.replace_extension(".json")))["files"]["turned_faces"],
        c.turned);
  }
  fs::remove_all(work);
}

}  // namespace
}  // namespace brilled
