// The engine entry running a request through the real model-level conversion, with a fake
// conversion driver in place of the driver's entry.
#include <gtest/gtest.h>

#include "engine/brilled_engine.hpp"
#include "engine/messages.hpp"
#include "model/convert_support.hpp"
#include "platform/archive.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

using namespace brilled::test;

// The engine entry is reached through files alone: run_request writes request.json, the engine
// answers in result.json, and result() parses that. calls_ is shared with the driver's closure,
// which holds its own copy of the pointer, so the calls it records can still be read here after
// the run has ended.
class EngineThroughConvert : public ScratchFolder {
 protected:
  void SetUp() override {
    // The base class sets dir_, so it has to run before anything below builds a path from it.
    ScratchFolder::SetUp();
    model_ = fs::path(fixtures_folder()) / "plate_shapes.3mf";
    // A skip in SetUp leaves the test body out, while TearDown still removes the scratch folder.
    if (!fs::exists(model_)) GTEST_SKIP() << "no fixture model at " << model_;
    // The output folder must exist beforehand: a request whose output folder is missing is
    // refused, as the path tests further down show.
    fs::create_directories(dir_ / "converted");
  }
  int run_request(FakeResult result) {
    const Json request = parse_json(R"({"api": 8, "normal": [0, 0, 1], "slope_degrees": 40,
        "cap_from": "top", "cap_distance": 0.5, "include_points": [[20, 20, 4.2]],
        "outline": "base", "fdm": {"layer_height": 0.2, "line_width": 0.45},
        "roofs": true, "floor_point": [1, 1, 3]})");
    Json full = Json::object();
    full["api"] = 8;
    full["source"] = model_.string();
    full["output"] = (dir_ / "converted" / "plate.stl").string();
    // Laid over the three entries above. "api" stands in both objects with the same value 8, so
    // the order of the two steps does not matter for it.
    for (auto it = request.begin(); it != request.end(); ++it) full[it.key()] = it.value();
    spit(dir_ / "request.json", json_text(full));
    RunSettings settings;
    settings.model_convert = model_level_conversion(fake_driver(calls_, result));
    return run(dir_ / "request.json", dir_ / "result.json", settings);
  }
  Json result() const { return parse_json(slurp(dir_ / "result.json")); }

  fs::path model_;
  std::shared_ptr<std::vector<DriverCall>> calls_ = std::make_shared<std::vector<DriverCall>>();
};

TEST_F(EngineThroughConvert, AThreeMfRequestReachesTheDriverWithItsProfile) {
  // The source is a 3MF and the driver is handed an STL, so this request takes the road through
  // the processed-frame folder although its normal is already +Z and the orientation is reported
  // as identity.
  ASSERT_EQ(run_request({}), EXIT_OK) << json_text(result());
  ASSERT_EQ(calls_->size(), 1u);
  const DriverCall& call = (*calls_)[0];
  const fs::path folder = dir_ / "converted" / "plate_processed_frame";
  EXPECT_EQ(call.source, folder / "plate_shapes_processed.stl");
  EXPECT_EQ(call.output, folder / "plate.stl");
  // The height of floor_point [1, 1, 3] along the normal.
  EXPECT_EQ(call.base_z, 3.0);
  // How the request's fields arrive: cap_distance 0.5 from the top becomes height_offset -0.5 and
  // leaves cap_height null, the point (20, 20, 4.2) loses its height, and fdm is split into two
  // keys. The interim roofs file lies beside the output, not in the processed-frame folder.
  // Comparing text fixes the order of the keys as well.
  EXPECT_EQ(json_text(call.profile, JsonStyle::Compact),
            R"({"slope_degrees": 40.0, "height_cap": true, "height_offset": -0.5, )"
            R"("cap_height": null, "include_points": [[20.0, 20.0]], "exclude_border": false, )"
            R"("preserve_unselected": false, "fdm_layer_height": 0.2, "fdm_line_width": 0.45, )"
            R"("fast_junctions": true, "outline": "base", "roofs_output": ")" +
                (dir_ / "converted" / "plate.roofs.processed.json").string() + R"("})");
  const Json r = result();
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["summary"]["orientation"], "identity");
  EXPECT_EQ(r["summary"]["backing_registration"]["unmatched_vertices"], 0);
  EXPECT_EQ(r["roofs"].size(), 1u);
  // The engine took the roofs file over; the model and its report stay.
  EXPECT_EQ(listing(dir_ / "converted"),
            (std::set<std::string>{"plate.stl", "plate.json", "plate_processed_frame"}));
  // Read back from disk, so it is the written file that is checked and not a mesh still in memory.
  EXPECT_TRUE(valid_solid(load(dir_ / "converted" / "plate.stl").mesh));
}

TEST_F(EngineThroughConvert, AFailedFinalCheckExitsWithThree) {
  // Each FakeResult gives open and shifted in that order; no_roofs keeps its default, so the roofs
  // file is written in both cases.
  const struct {
    const char* name;
    FakeResult result;
    const char* detail;
  } cases[] = {
      {"open", {true, false}, "RuntimeError: restored STL failed topology checks"},
      {"shifted", {false, true}, "RuntimeError: restored backing does not coincide"},
  };
  const fs::path folder = dir_ / "converted" / "plate_processed_frame";
  for (const auto& c : cases) {
    // Without this the failure record of the first case would satisfy the check for one in the
    // second.
    fs::remove_all(folder);
    ASSERT_EQ(run_request(c.result), EXIT_FAILED) << c.name;
    const Json r = result();
    EXPECT_EQ(r["ok"], false) << c.name;
    EXPECT_EQ(r["error"], CONVERT) << c.name;
    const std::string detail = r["detail"].get<std::string>();
    // rfind with start 0 can match only at the beginning, so this is a prefix test; the text goes
    // on after the prefix, and the whole detail is printed on a mismatch.
    EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << detail;
    EXPECT_TRUE(fs::exists(folder / "orientation_failure.json")) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "converted" / "plate.stl")) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "converted" / "plate.json")) << c.name;
  }
}

}  // namespace
// Path failures through the real conversion: the user is told which folder is missing, and a
// path that runs through a file is no missing file.
class EnginePathErrors : public ScratchFolder {};

TEST_F(EnginePathErrors, NameTheMissingFolderAndNoMissingFileForAFileAsFolder) {
  spit(dir_ / "box.stl", serialize(box_mesh({0, 0, 0}, {10, 10, 2}), FileKind::Stl));
  const struct {
    const char* name;
    fs::path source, output;
    std::string error;
    const char* detail_kind;
  } cases[] = {
      {"output folder missing", dir_ / "box.stl", dir_ / "missing" / "out.stl",
       "File not found: " + (dir_ / "missing").string(), "FileNotFoundError: "},
      {"source through a file", dir_ / "box.stl" / "x.stl", dir_ / "out.stl", CONVERT,
       "NotADirectoryError: "},
  };
  for (const auto& c : cases) {
    Json request = Json::object();
    request["api"] = 8;
    request["source"] = c.source.string();
    request["output"] = c.output.string();
    request["normal"] = {0, 0, 1};
    spit(dir_ / "request.json", json_text(request));
    RunSettings settings;
    // A new list for each case, so that an empty one speaks for this case alone.
    auto calls = std::make_shared<std::vector<DriverCall>>();
    settings.model_convert = model_level_conversion(fake_driver(calls, {}));
    EXPECT_EQ(run(dir_ / "request.json", dir_ / "result.json", settings), EXIT_REQUEST) << c.name;
    const Json r = parse_json(slurp(dir_ / "result.json"));
    EXPECT_EQ(r["error"], c.error) << c.name;
    EXPECT_EQ(r["detail"].get<std::string>().rfind(c.detail_kind, 0), 0u) << c.name << r["detail"];
    EXPECT_TRUE(calls->empty()) << c.name;
  }
}

// A 3MF package whose build places each mesh as an object of its own.
std::string objects_3mf(const std::vector<Mesh>& meshes) {
  std::string resources, build;
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    // Object ids in 3MF are positive, so mesh 0 gets id 1; the build item below refers to the same
    // id.
    const std::string id = std::to_string(i + 1);
    resources += "<object id=\"" + id + "\" type=\"model\"><mesh><vertices>";
    for (const Vec3& v : meshes[i].vertices) {
      // std::to_string would round a coordinate to six decimals, hence the number text of the JSON
      // writer.
      resources += "<vertex x=\"" + json_text(Json(v[0])) + "\" y=\"" + json_text(Json(v[1])) +
                   "\" z=\"" + json_text(Json(v[2])) + "\"/>";
    }
    resources += "</vertices><triangles>";
    for (const Tri& t : meshes[i].faces) {
      resources += "<triangle v1=\"" + std::to_string(t[0]) + "\" v2=\"" + std::to_string(t[1]) +
                   "\" v3=\"" + std::to_string(t[2]) + "\"/>";
    }
    resources += "</triangles></mesh></object>";
    // The item has no transform: an object stands where its vertices put it, so the gap between
    // two bodies comes from the meshes passed in.
    build += "<item objectid=\"" + id + "\"/>";
  }
  const std::string model =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><model unit=\"millimeter\" "
      "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\"><resources>" +
      resources + "</resources><build>" + build + "</build></model>";
  // The package finds its model through this relationship. The target starts with a slash, the
  // name of the archive entry does not.
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
      "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>";
  return zip_archive({{"3D/3dmodel.model", model}, {"_rels/.rels", rels}}, ZipCompression::Deflate);
}

// Takes the mesh by value, so the caller's one stays as it was and can be moved again by another
// distance.
Mesh moved(Mesh mesh, double dy) {
  for (Vec3& v : mesh.vertices) v[1] += dy;
  return mesh;
}

// Name tags side by side in one STL (the CAD tool's plate_text.stl twice, and plates made by
// code three times), and a 3MF of two plates as objects of their own, are refused before the
// driver runs, with or without a point picking a feature: the sentence names how many bodies
// stay apart and what to do, and the detail is one plain line. A boss exported as an object of
// its own on its plate is united with it and goes on to the driver.
TEST_F(EnginePathErrors, ModelsOfBodiesApartAreRefusedBeforeTheWork) {
  // 20 deep in y, so moving a copy by 30 leaves a gap of 10 and by 25 a gap of 5: the bodies do
  // not touch.
  const Mesh tag = plate_with_bosses(30, 20, 2, 4, 1, {{8, 10}, {20, 10}});
  const std::string two =
      "The model holds 2 separate bodies, apart from one another; the engine "
      "converts one body at a time.";
  struct Case {
    std::string name;
    fs::path source;
    Json points;        // include_points, or null
    std::string count;  // of bodies apart; empty: converted
  };
  std::vector<Case> cases;
  Mesh tags = tag;
  append_mesh(tags, moved(tag, 30));
  append_mesh(tags, moved(tag, 60));
  spit(dir_ / "three_tags.stl", serialize(tags, FileKind::Stl));
  cases.push_back({"three tags made by code", dir_ / "three_tags.stl", nullptr, "3"});
  spit(dir_ / "two_plates.3mf", objects_3mf({tag, moved(tag, 25)}));
  cases.push_back({"two plates as 3MF objects", dir_ / "two_plates.3mf", nullptr, "2"});
  // The point lies on top of the boss at (8, 10) of the first plate, at height 2 + 1 = 3. Picking
  // a feature on one body does not make the other acceptable.
  cases.push_back({"two plates, a point on one", dir_ / "two_plates.3mf",
                   Json::array({Json::array({8, 10, 3})}), "2"});
  // Its underside at z = 2 lies on the plate's top, so the two objects touch and count as one
  // body.
  Mesh boss = box_mesh({12, 6, 2}, {16, 14, 3});
  spit(dir_ / "plate_and_boss.3mf", objects_3mf({box_mesh({0, 0, 0}, {30, 20, 2}), boss}));
  cases.push_back({"a boss of its own on its plate", dir_ / "plate_and_boss.3mf", nullptr, ""});
  const fs::path text = fs::path(fixtures_folder()) / "plate_text.stl";
  if (fs::exists(text)) {
    Mesh name_tags = load(text).mesh;
    // moved works on its own copy, made before append_mesh changes name_tags, so the mesh is
    // doubled once and not read while it grows.
    append_mesh(name_tags, moved(name_tags, 30));
    spit(dir_ / "two_name_tags.stl", serialize(name_tags, FileKind::Stl));
    cases.push_back({"two name tags of the CAD tool", dir_ / "two_name_tags.stl", nullptr, "2"});
    cases.push_back({"two name tags, a point on a letter", dir_ / "two_name_tags.stl",
                     Json::array({Json::array({60.9, 10.8, 3})}), "2"});
  } else {
    std::cout << "fixture folder missing: only models made by code\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The boss case writes out.stl; left in place, it would fail the check of a later refused case
    // that nothing stands there.
    fs::remove(dir_ / "out.stl");
    Json request = Json::object();
    request["api"] = 8;
    request["source"] = c.source.string();
    request["output"] = (dir_ / "out.stl").string();
    request["normal"] = {0, 0, 1};
    if (!c.points.is_null()) request["include_points"] = c.points;
    spit(dir_ / "request.json", json_text(request));
    RunSettings settings;
    auto calls = std::make_shared<std::vector<DriverCall>>();
    settings.model_convert = model_level_conversion(fake_driver(calls, {}));
    const int code = run(dir_ / "request.json", dir_ / "result.json", settings);
    const Json r = parse_json(slurp(dir_ / "result.json"));
    if (c.count.empty()) {
      EXPECT_EQ(code, EXIT_OK) << r;
      EXPECT_EQ(calls->size(), 1u);
      continue;
    }
    EXPECT_EQ(code, EXIT_FAILED);
    std::string sentence = SEPARATE_BODIES;
    // The three characters replaced are the placeholder {n} itself.
    sentence.replace(sentence.find("{n}"), 3, c.count);
    EXPECT_EQ(r["error"], sentence);
    std::string detail = two;
    // The first '2' in the sentence is the number of bodies, so for three tags this turns "holds
    // 2" into "holds 3".
    detail.replace(detail.find('2'), 1, c.count);
    EXPECT_EQ(r["detail"], "ValueError: " + detail);
    EXPECT_TRUE(calls->empty());
    EXPECT_FALSE(fs::exists(dir_ / "out.stl"));
  }
}

}  // namespace brilled
