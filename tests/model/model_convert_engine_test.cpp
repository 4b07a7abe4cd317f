// The engine entry running a request through the real model-level conversion, with a fake
// conversion driver in place of the driver's entry.
#include <gtest/gtest.h>

#include "engine/brilled_engine.hpp"
#include "engine/messages.hpp"
#include "model/convert_support.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

using namespace brilled::test;

// Scratch folder, fixture model and call log shared by the tests below. The model is a 3MF file,
// so the conversion goes through a processed frame folder even though the normal is +Z.
class EngineThroughConvert : public ScratchFolder {
 protected:
  void SetUp() override {
    // The base set-up comes first because dir_ is used further down. GTEST_SKIP returns from here
    // and keeps the test body from running.
    ScratchFolder::SetUp();
    model_ = fs::path(fixtures_folder()) / "plate_shapes.3mf";
    if (!fs::exists(model_)) GTEST_SKIP() << "no fixture model at " << model_;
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
    // Copies the request's keys in after the paths, which depend on the scratch folder. The key
    // api is written twice with the same 8 and keeps its place at the front.
    for (auto it = request.begin(); it != request.end(); ++it) full[it.key()] = it.value();
    spit(dir_ / "request.json", json_text(full));
    RunSettings settings;
    // Just the driver is fake; reading the request, checking the result and writing the files run
    // for real. The fake logs into calls_, which the fixture holds too, so a test can read the log
    // after the run.
    settings.model_convert = model_level_conversion(fake_driver(calls_, result));
    return run(dir_ / "request.json", dir_ / "result.json", settings);
  }
  Json result() const { return parse_json(slurp(dir_ / "result.json")); }

  fs::path model_;
  std::shared_ptr<std::vector<DriverCall>> calls_ = std::make_shared<std::vector<DriverCall>>();
};

// The request's terms turn into profile terms: a cap 0.5 from the top becomes height_offset -0.5,
// the include point (20, 20, 4.2) loses its z, and the base height 3.0 equals the z of the floor
// point. The profile is compared as compact text, so the order of its keys counts as well.
TEST_F(EngineThroughConvert, AThreeMfRequestReachesTheDriverWithItsProfile) {
  ASSERT_EQ(run_request({}), EXIT_OK) << json_text(result());
  ASSERT_EQ(calls_->size(), 1u);
  const DriverCall& call = (*calls_)[0];
  const fs::path folder = dir_ / "converted" / "plate_processed_frame";
  EXPECT_EQ(call.source, folder / "plate_shapes_processed.stl");
  EXPECT_EQ(call.output, folder / "plate.stl");
  EXPECT_EQ(call.base_z, 3.0);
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
  EXPECT_TRUE(valid_solid(load(dir_ / "converted" / "plate.stl").mesh));
}

// The first flag of FakeResult leaves the model open, the second shifts it. In both cases the
// error is the general CONVERT text and the cause stands in detail, which is matched by its start
// alone.
TEST_F(EngineThroughConvert, AFailedFinalCheckExitsWithThree) {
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
    // Clears the folder so that the failure record found below comes from this case.
    fs::remove_all(folder);
    ASSERT_EQ(run_request(c.result), EXIT_FAILED) << c.name;
    const Json r = result();
    EXPECT_EQ(r["ok"], false) << c.name;
    EXPECT_EQ(r["error"], CONVERT) << c.name;
    const std::string detail = r["detail"].get<std::string>();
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

// Bad paths end with EXIT_REQUEST, whereas a failed final check ends with EXIT_FAILED. The detail
// starts with the kind of error, which tells the two cases apart even where the user sees a
// general text.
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
    // A fresh log for each case, so an empty one proves that this run did not reach the driver.
    auto calls = std::make_shared<std::vector<DriverCall>>();
    settings.model_convert = model_level_conversion(fake_driver(calls, {}));
    EXPECT_EQ(run(dir_ / "request.json", dir_ / "result.json", settings), EXIT_REQUEST) << c.name;
    const Json r = parse_json(slurp(dir_ / "result.json"));
    EXPECT_EQ(r["error"], c.error) << c.name;
    EXPECT_EQ(r["detail"].get<std::string>().rfind(c.detail_kind, 0), 0u) << c.name << r["detail"];
    EXPECT_TRUE(calls->empty()) << c.name;
  }
}

}  // namespace brilled
