/*
 * Tests the engine from request file to result file, with a fake in place of the real model
 * conversion, so no mesh is ever computed. Most tests write request.json, call run with a
 * ModelConvert function and then read back result.json, checking the exit code together with the
 * result's members. The fake gets the ConvertArguments the engine derived from the request and,
 * when a roofs path is among them, writes the roofs file that the engine then reads. What the fake
 * returns, throws, prints or raises selects the path under test. Tests of the command line call
 * engine_main instead and look at its output streams and exit code.
 */
#include "engine/brilled_engine.hpp"

#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/messages.hpp"
#include "platform/errors.hpp"
#include "platform/interrupt.hpp"
#include "support/files.hpp"
#include "support/handed_on.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::write_file;

// A fresh folder per test, entered as the working directory while the test runs, so that the
// relative paths of a request stay the same on every machine.
class EngineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name go into the folder name, so test processes running side
    // by side don't share files.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("brilled_engine_" + std::to_string(::getpid()) + "_" + info->name());
    // A run that was killed leaves its folder behind, and a later process can get the same id, so
    // leftovers are removed before the folder is made.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "converted");
    // Must be read before the next line changes the working directory, because TearDown returns to
    // this path.
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The working directory goes back first, so that the folder isn't deleted while the process
    // still stands in it and the next test starts from a directory that exists.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  // Writes the request, runs it and returns the exit code; the result text is in result().
  int run_request(const std::string& request, const ModelConvert& fake, bool debug = false) {
    // Relative names work here only because SetUp entered the test's folder. A second call in one
    // test overwrites both files, so result() then shows the latest run.
    write_file("request.json", request);
    RunSettings settings;
    settings.model_convert = fake;
    settings.debug = debug;
    return run("request.json", "result.json", settings);
  }
  // Parses the file anew on each call and finds it through dir_, not through the working
  // directory. Tests that check several members keep a copy.
  Json result() const { return parse_json(read_file(dir_ / "result.json")); }

  fs::path dir_;
  fs::path previous_;
};

// Has no "roofs" member, so the conversion gets no roofs path and the result carries no roofs.
const char* REQUEST =
    R"({"api": 8, "source": "plate.stl", "output": "converted/plate.stl", "normal": [0, 0, 1]})";

// Holds enough for the engine to build its summary. The "validation" member is needed:
// DigestFailureKeepsTheOutput erases it and gets a KeyError.
Json minimal_report() {
  return parse_json(R"({"validation": {"watertight": true, "winding_consistent": true,
      "body_count": 1, "boundary_edges": 0, "nonmanifold_edges": 0, "faces": 36,
      "roof_surface": {"status": "PASS"}, "exported_ridge_continuity": {"sites": 0,
      "passed": 0, "failed": 0, "review": 0, "level_join_continuations": 0}},
      "height_mode": "45_degrees", "orientation": {"method": "identity"},
      "components": [{"component": 0}]})");
}

// A closed tetrahedron, wound outward, as the roofs file carries one roof.
Json tetra_entry(int component) {
  Json entry = Json::object();
  entry["component"] = component;
  entry["operation"] = "join";
  entry["top_point"] = {1.0, 1.0, 3.0};
  // The base lies at z = 2, the base_z that fake_with_roofs writes, and the apex at z = 3. Face
  // {0, 2, 1} runs clockwise seen from above, so its normal points down and out of the body.
  entry["vertices"] = {{0.0, 0.0, 2.0}, {4.0, 0.0, 2.0}, {0.0, 4.0, 2.0}, {1.0, 1.0, 3.0}};
  entry["faces"] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
  return entry;
}

// The entries are captured by value, so the returned function can outlive the caller's list. The
// pointer seen is captured as it is, so its target must live until the conversion has run.
ModelConvert fake_with_roofs(Json entries, ConvertArguments* seen = nullptr) {
  return [entries, seen](const ConvertArguments& arguments) {
    if (seen) *seen = arguments;
    // The roofs file is written only when the engine asked for one, at the path the engine chose.
    // This lets the same fake serve requests with and without roofs.
    if (arguments.roofs_output) {
      Json file = Json::object();
      file["base_z"] = 2.0;
      file["cad_tolerance"] = 0.0001;
      file["roofs"] = entries;
      file["frame"] = "source";
      write_file(*arguments.roofs_output, json_text(file, JsonStyle::Compact));
    }
    return minimal_report();
  };
}

TEST(ConversionArguments, CapKeywordFdmAndRoofsPath) {
  EngineOptions options;
  options.source = "a.stl";
  options.output = "models/gear.3mf";
  options.normal = {0, 0, 1};
  ConvertArguments top = conversion_arguments(options);
  EXPECT_EQ(top.height_offset, 0.0);
  // Since -0.0 == 0.0, the comparison above would accept a negative zero. Negating a cap distance
  // of zero would produce one, so the sign is checked separately.
  EXPECT_FALSE(std::signbit(top.height_offset));
  EXPECT_FALSE(top.cap_height);
  EXPECT_FALSE(top.roofs_output);
  EXPECT_FALSE(top.fdm_layer_height || top.fdm_line_width);
  EXPECT_TRUE(top.height_cap && top.fast_junctions);

  options.cap_distance = 2.5;
  // Measured from the top, the distance becomes a negative offset: 2.5 gives -2.5. Measured from
  // the base, as below, 3.0 becomes the cap height itself and the offset stays 0.
  EXPECT_EQ(conversion_arguments(options).height_offset, -2.5);

  options.cap_from = CapFrom::Base;
  options.cap_distance = 3.0;
  options.roofs = true;
  options.fdm = FdmOptions{0.2, 0.4};
  const ConvertArguments base = conversion_arguments(options);
  EXPECT_EQ(base.cap_height, 3.0);
  EXPECT_EQ(base.height_offset, 0.0);
  EXPECT_EQ(base.roofs_output, fs::path("models/gear.roofs.json"));
  EXPECT_EQ(base.fdm_layer_height, 0.2);
  EXPECT_EQ(base.fdm_line_width, 0.4);

  // Only the last extension is replaced: gear.left.3mf keeps "gear.left". A name without an
  // extension gets the suffix appended.
  EXPECT_EQ(roofs_path("gear.stl"), "gear.roofs.json");
  EXPECT_EQ(roofs_path("gear.left.3mf"), "gear.left.roofs.json");
  EXPECT_EQ(roofs_path("dir/gear"), "dir/gear.roofs.json");
}

TEST_F(EngineRun, SuccessResultMatchesTheExpectedFile) {
  const std::string request =
      "{\"api\": 8, \"source\": \"plate.stl\", \"output\": \"converted/mod\xc3\xa8le.stl\", "
      "\"normal\": [0, 0, 1], \"roofs\": true}";
  ASSERT_EQ(run_request(request, fake_with_roofs({tetra_entry(0)})), EXIT_OK);
  // Compares the whole text, so the order of members, the number format, the line breaks and the
  // writing of the non-ASCII letter in the output name are all fixed by the expected file.
  EXPECT_EQ(read_file("result.json"),
            read_file(fs::path(BRILLED_TEST_DATA) / "engine" / "success_result.json"));
  EXPECT_FALSE(fs::exists("converted/mod\xc3\xa8le.roofs.json")) << "roofs file not deleted";
}

TEST_F(EngineRun, FailureResultMatchesTheExpectedFile) {
  const ModelConvert failing = [](const ConvertArguments&) -> Json {
    throw RuntimeError("Cannot infer backing surface; specify --base-z");
  };
  ASSERT_EQ(run_request(REQUEST, failing), EXIT_FAILED);
  EXPECT_EQ(read_file("result.json"),
            read_file(fs::path(BRILLED_TEST_DATA) / "engine" / "failure_result.json"));
}

TEST_F(EngineRun, ExitCodesAndSentences) {
  const std::string disagree = "The add-in and the engine disagree about this request: ";
  const std::string reinstall = ". Reinstalling Tessaline should fix this.";
  const auto ok = fake_with_roofs(Json::array());
  // Text that isn't JSON and an unsupported API number end with EXIT_REQUEST; a readable request
  // whose members have the wrong type, or that isn't valid UTF-8, ends with EXIT_FAILED. The old
  // api case has no other members, which shows that the API number is judged before missing
  // members are.
  const struct {
    const char* name;
    std::string request;
    int code;
    std::string error_prefix;
  } cases[] = {
      {"syntax error", "{", EXIT_REQUEST, disagree},
      {"empty file", "", EXIT_REQUEST, disagree},
      {"old api", R"({"api": 7})", EXIT_REQUEST,
       disagree + "Unsupported request API 7; this engine speaks 8" + reinstall},
      {"not an object", "[1, 2]", EXIT_FAILED, "This conversion couldn't"},
      {"source is a number", R"({"api": 8, "source": 1, "output": "o.stl", "normal": [0, 0, 1]})",
       EXIT_FAILED, "This conversion couldn't"},
      {"unreadable number", R"({"api": 8, "source": "s", "output": "o.stl",
          "normal": [0, 0, 1], "slope_degrees": "steep"})",
       EXIT_FAILED, "Could not read the text 'steep' as a number."},
      {"not UTF-8", "{\"api\": 8, \"source\": \"\xff\"}", EXIT_FAILED, "This conversion couldn't"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_request(c.request, ok), c.code) << c.name;
    const Json r = result();
    EXPECT_EQ(r["ok"], false) << c.name;
    // rfind with start 0 can match only at the beginning, so this tests that the sentence starts
    // with the prefix without searching the rest.
    EXPECT_EQ(r["error"].get<std::string>().rfind(c.error_prefix, 0), 0u)
        << c.name << ": " << r["error"];
    EXPECT_FALSE(r.contains("output")) << c.name;
    EXPECT_TRUE(r.contains("detail")) << c.name;
    // The advice to reinstall belongs to request errors alone. Comparing the tail catches it even
    // where the middle of the sentence depends on the parser's wording.
    if (c.code == EXIT_REQUEST) {
      EXPECT_EQ(r["error"].get<std::string>().substr(r["error"].get<std::string>().size() -
                                                     reinstall.size()),
                reinstall)
          << c.name;
    }
  }
}

TEST_F(EngineRun, HostileNumbersAndNestingAreRefusedByTheirRules) {
  const std::string disagree = "The add-in and the engine disagree about this request: ";
  const std::string reinstall = ". Reinstalling Tessaline should fix this.";
  // Far deeper than the limit of 512, so a parser that recursed once per bracket without a limit
  // could exhaust the stack rather than report an error.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The extra members are spliced in after a complete, valid request, so only they can be the
  // reason for the refusal.
  const auto with = [](const std::string& members) {
    return R"({"api": 8, "source": "s.stl", "output": "o.stl", "normal": [0, 0, 1], )" + members +
           "}";
  };
  // 1e999 overflows a double to infinity and NaN is read as a number, so both get past the parser
  // and the rule of each member has to refuse them. The positions in the nesting messages can be
  // counted: {"api": takes 8 characters with its space, the object is level 1, and the bracket at
  // index 8 is level 2, so level 513 opens at 8 + 511 = 519. With the longer prefix of 59
  // characters it is 59 + 511 = 570. Columns count from 1.
  const struct {
    const char* name;
    std::string request;
    std::string message;
  } cases[] = {
      {"api beyond range", R"({"api": 1e999})",
       "Unsupported request API inf; this engine speaks 8"},
      {"api below range", R"({"api": -1e999})",
       "Unsupported request API -inf; this engine speaks 8"},
      {"normal beyond range",
       R"({"api": 8, "source": "s.stl", "output": "o.stl", "normal": [0, 1e999, 1]})",
       "normal must be three finite numbers"},
      {"include_points beyond range", with(R"("include_points": [[1, 2, -1e999]])"),
       "include_points must hold only finite numbers"},
      {"cap_distance NaN", with(R"("cap_distance": NaN)"),
       "cap_distance must be zero or more (mm)"},
      {"deep under api", R"({"api": )" + deep + "}",
       "Nesting deeper than 512 levels: line 1 column 520 (char 519)"},
      {"deep under normal",
       R"({"api": 8, "source": "s.stl", "output": "o.stl", "normal": )" + deep + "}",
       "Nesting deeper than 512 levels: line 1 column 571 (char 570)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_request(c.request, fake_with_roofs(Json::array())), EXIT_REQUEST) << c.name;
    const Json r = result();
    // The full sentence is compared, so the rule's own message must arrive unchanged between the
    // two fixed parts.
    EXPECT_EQ(r["error"], disagree + c.message + reinstall) << c.name;
    EXPECT_FALSE(r.contains("traceback")) << c.name;
  }
}

TEST_F(EngineRun, ARequestPathThroughAFileIsNoMissingFile) {
  write_file("box.stl", "solid\nendsolid\n");
  RunSettings settings;
  settings.model_convert = fake_with_roofs(Json::array());
  // box.stl is a regular file, so the system reports "not a directory" instead of "no such file".
  // The result must then carry the general sentence, with the precise error kept in detail.
  EXPECT_EQ(run("box.stl/request.json", "result.json", settings), EXIT_REQUEST);
  EXPECT_EQ(result()["error"], CONVERT);
  EXPECT_EQ(result()["detail"].get<std::string>().rfind("NotADirectoryError: ", 0), 0u);
}

TEST_F(EngineRun, FileErrorsExitWithTwo) {
  RunSettings settings;
  settings.model_convert = fake_with_roofs(Json::array());
  EXPECT_EQ(run("missing.json", "result.json", settings), EXIT_REQUEST);
  EXPECT_EQ(result()["error"], "File not found: missing.json");

  const ModelConvert missing_model = [](const ConvertArguments& a) -> Json {
    // The path given to the exception is the one the sentence names, so a file missing inside the
    // conversion reads the same to the user as a missing request.
    throw FileNotFoundError("No such model file.", a.source);
  };
  EXPECT_EQ(run_request(REQUEST, missing_model), EXIT_REQUEST);
  EXPECT_EQ(result()["error"], "File not found: plate.stl");
}

TEST_F(EngineRun, AFileTheEngineWroteThatDoesNotDecodeIsAGeneralFailure) {
  const ModelConvert broken_roofs = [](const ConvertArguments& a) {
    // Cut off in the middle of the array, so decoding fails at the end of the text.
    write_file(*a.roofs_output, "{\"roofs\": [");
    return minimal_report();
  };
  const std::string request =
      R"({"api": 8, "source": "s.stl", "output": "o.stl", "normal": [0, 0, 1], "roofs": 1})";
  // A decoding error in the request gives EXIT_REQUEST, but here the same kind of error comes from
  // a file written during the conversion, so it must not be blamed on the request. The number 1
  // for "roofs" is taken as true.
  EXPECT_EQ(run_request(request, broken_roofs), EXIT_FAILED);
  EXPECT_EQ(result()["detail"].get<std::string>().rfind("JSONDecodeError: ", 0), 0u);
  EXPECT_TRUE(fs::exists("o.roofs.json")) << "an undecodable roofs file stays for inspection";
}

TEST_F(EngineRun, DigestFailureKeepsTheOutput) {
  const ModelConvert no_validation = [](const ConvertArguments&) {
    Json report = minimal_report();
    report.erase("validation");
    return report;
  };
  EXPECT_EQ(run_request(REQUEST, no_validation), EXIT_FAILED);
  const Json r = result();
  // The conversion itself succeeded and only the summary failed, so the result reports the error
  // and still names the output.
  EXPECT_EQ(r["output"], "converted/plate.stl");
  EXPECT_FALSE(r.contains("summary"));
  EXPECT_EQ(r["detail"], "KeyError: 'validation'");
}

TEST_F(EngineRun, DebugBuildAddsTracebackForGeneralFailuresOnly) {
  const ModelConvert failing = [](const ConvertArguments&) -> Json {
    throw RuntimeError("Union failed.");
  };
  EXPECT_EQ(run_request(REQUEST, failing, true), EXIT_FAILED);
  EXPECT_NE(result()["traceback"].get<std::string>().find("RuntimeError: Union failed."),
            std::string::npos);
  // API 1 is refused before the conversion is called. Even with debug set, a request error gets no
  // traceback.
  EXPECT_EQ(run_request(R"({"api": 1})", failing, true), EXIT_REQUEST);
  EXPECT_FALSE(result().contains("traceback"));
}

TEST_F(EngineRun, RoofsAskedButNoneBuiltGiveAnEmptyList) {
  const std::string request =
      R"({"api": 8, "source": "s.stl", "output": "o.stl", "normal": [0, 0, 1], "roofs": true})";
  EXPECT_EQ(run_request(request, fake_with_roofs(Json::array())), EXIT_OK);
  // An empty list means that roofs were asked for and none were built. Without the request, below,
  // the member is absent altogether.
  EXPECT_EQ(result()["roofs"], Json::array());
  EXPECT_FALSE(fs::exists("o.roofs.json"));

  ConvertArguments seen;
  EXPECT_EQ(run_request(REQUEST, fake_with_roofs(Json::array(), &seen)), EXIT_OK);
  EXPECT_FALSE(seen.roofs_output);
  const Json plain = result();
  std::vector<std::string> keys;
  // Json keeps members in the order they were added, which is why "ok" can come before "api" here;
  // the order is part of what is checked.
  for (auto it = plain.begin(); it != plain.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "api", "engine", "output", "summary"}));
}

// A closed box over [lo, hi] as a roofs-file entry, one top corner raised by `twist`.
Json box_entry(int component, const Vec3& lo, const Vec3& hi, double twist = 0.0) {
  // Starts from a tetrahedron entry to take over component, operation and top_point; the vertices
  // and faces are then replaced.
  Json entry = tetra_entry(component);
  entry["vertices"] = Json::array();
  for (int k = 0; k < 8; ++k) {
    // Each bit of k picks low or high on one axis: bit 0 for x, bit 1 for y, bit 2 for z. So k = 5
    // is (hi x, lo y, hi z). The twist lifts only corner 7, which bends the top and leaves the
    // upright walls flat.
    entry["vertices"].push_back({(k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1],
                                 (k & 4) ? hi[2] + (k == 7 ? twist : 0.0) : lo[2]});
  }
  // Two triangles per side in consecutive pairs: bottom, top, low y, high y, low x, high x. The
  // top is split along the diagonal from 4 to 7, so a lifted corner 7 puts its two triangles in
  // different planes.
  entry["faces"] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 7}, {4, 7, 6}, {0, 1, 4}, {1, 5, 4},
                    {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  return entry;
}

TEST_F(EngineRun, RoofsNotReadyForCadFallBackToTheirTrianglesWithANote) {
  // cad_tolerance 1e-4: welding at 1e-5, planarity at most 1e-5.
  Json twisted = box_entry(2, {0, 0, 0}, {100, 100, 1}, 5e-5);  // top: one face, bent 2.5e-5
  Json open = tetra_entry(3);
  open["faces"].erase(3);  // one side missing: the faces do not close up
  Json empty = tetra_entry(4);
  empty["faces"] = Json::array();
  Json huge = tetra_entry(6);  // cross products overflow: normals that are not numbers
  for (auto& v : huge["vertices"]) {
    // The coordinates, up to 4e200, are still finite, but a product of two of them, about 1.6e401,
    // is beyond the largest double of about 1.8e308.
    for (auto& c : v) c = c.get<double>() * 1e200;
  }
  // Two boxes 1e-6 apart: the weld lays the walls of the slit onto each other, which must not
  // leave the roof open.
  Json slit = box_entry(7, {0, 0, 0}, {1, 1, 1});
  const Json right = box_entry(7, {1 + 1e-6, 0, 0}, {2, 1, 1});
  for (const Json& v : right["vertices"]) slit["vertices"].push_back(v);
  for (const Json& f : right["faces"]) {
    // The second box's vertices follow the first box's eight, so its indexes move up by 8: its
    // corner 0 is vertex 8 of the joined entry.
    slit["faces"].push_back({f[0].get<int>() + 8, f[1].get<int>() + 8, f[2].get<int>() + 8});
  }

  // Six coplanar triangles of which two run 1 -> 2 the same way: no boundary to trace (its
  // vertex 1 is vertex 0 once the unused ones are gone).
  Json overlapping = tetra_entry(8);
  overlapping["vertices"] = {{5, 5, 0},     {0, 0, 0}, {1, 0, 0}, {1, 1, 0},    {0, 1, 0},
                             {0.5, 0.5, 0}, {5, 5, 0}, {5, 5, 0}, {0.5, -1, 0}, {-1, 0.5, 0}};
  overlapping["faces"] = {{1, 2, 5}, {1, 2, 3}, {1, 3, 4}, {2, 1, 8}, {1, 4, 9}, {8, 1, 9}};

  // Writes the roofs file through the common fake, whose returned report is dropped, and adds
  // o.json beside o.stl, so that the test can check that the engine puts its notes into that file
  // too.
  const ModelConvert writes_its_report = [&](const ConvertArguments& arguments) {
    fake_with_roofs({tetra_entry(1), twisted, open, empty, huge, slit, overlapping})(arguments);
    write_file("o.json", json_text(minimal_report(), JsonStyle::Indented));
    return minimal_report();
  };
  const std::string request =
      R"({"api": 8, "source": "s.stl", "output": "o.stl", "normal": [0, 0, 1], "roofs": true})";
  ASSERT_EQ(run_request(request, writes_its_report), EXIT_OK) << json_text(result());
  const Json r = result();
  EXPECT_FALSE(fs::exists("o.roofs.json")) << "the roofs file is deleted before the roofs";
  // Result indexes are not component numbers: components 1, 2, 3, 4, 6, 7 and 8 stand at indexes 0
  // to 6, in the order of the file. The notes name the component.
  ASSERT_EQ(r["roofs"].size(), 7u);
  const Json& ready = r["roofs"][0];
  EXPECT_FALSE(ready.contains("faces_kind"));
  EXPECT_EQ(ready["faces"].size(), 4u);

  // The bent top is handed on as the box's twelve triangles, which are ready.
  const Json& bent = r["roofs"][1];
  EXPECT_EQ(bent["faces_kind"], "triangles");
  EXPECT_EQ(bent["faces"].size(), 12u);
  for (const Json& face : bent["faces"]) EXPECT_EQ(face["loops"].size(), 1u);
  // A triangle is planar by nature, so splitting the bent top removes the planarity error, and the
  // box stays closed because the same vertices are still shared.
  EXPECT_EQ(bent["quality"]["closed"], true);
  EXPECT_LE(bent["quality"]["planarity"].get<double>(), 1e-12);

  // The open, empty and overflowing roofs cannot be mended; they are handed on as they are.
  for (int i : {2, 3, 4}) EXPECT_EQ(r["roofs"][i]["faces_kind"], "triangles") << i;
  EXPECT_EQ(r["roofs"][2]["quality"]["closed"], false);
  EXPECT_EQ(r["roofs"][3]["faces"], Json::array());

  // The slit closed by the weld leaves one closed box of six planar faces.
  const Json& closed = r["roofs"][5];
  EXPECT_FALSE(closed.contains("faces_kind"));
  EXPECT_EQ(closed["quality"]["closed"], true);
  EXPECT_EQ(closed["faces"].size(), 6u);

  EXPECT_EQ(r["roofs"][6]["faces_kind"], "triangles");
  EXPECT_EQ(r["roofs"][6]["faces"].size(), 6u);

  const Json& notes = r["summary"]["notes"];
  ASSERT_EQ(notes.size(), 5u) << notes;
  // The shortest edge is the box's height of 1. The text is compared only up to the planarity
  // figure, which depends on rounding.
  EXPECT_EQ(notes[0].get<std::string>().rfind(
                "Roof 2 is handed on as 12 triangle faces: its planar faces are not ready for CAD: "
                "{'shortest_edge': 1.0, 'planarity': ",
                0),
            0u)
      << notes[0];
  EXPECT_NE(notes[1].get<std::string>().find("'closed': False, 'faces': 3}; nor are its "
                                             "triangles: "),
            std::string::npos)
      << notes[1];
  // With no edges the minimum stays at infinity and no edge lacks a partner, so an empty roof
  // counts as closed. It must still be reported as not ready, which the closed flag alone wouldn't
  // show.
  EXPECT_EQ(notes[2],
            "Roof 4 is handed on as 0 triangle faces: its planar faces are not ready for CAD: "
            "{'shortest_edge': inf, 'planarity': 0.0, 'closed': True, 'faces': 0}; nor are its "
            "triangles: {'shortest_edge': inf, 'planarity': 0.0, 'closed': True, 'faces': 0}.");
  EXPECT_EQ(notes[3].get<std::string>().rfind("Roof 6 is handed on as ", 0), 0u) << notes[3];
  EXPECT_EQ(notes[4].get<std::string>().rfind(
                "Roof 8 is handed on as 6 triangle faces: its planar faces are not ready for CAD: "
                "the boundary of a face cannot be traced through vertex 0; nor are its triangles: ",
                0),
            0u)
      << notes[4];
  // The report beside the output says the same.
  EXPECT_EQ(parse_json(read_file("o.json"))["notes"], notes);

  // A roofs file that is malformed still fails the conversion.
  Json bad_index = tetra_entry(5);
  // The tetrahedron has vertices 0 to 3, so index 9 points at nothing. Unlike a roof that merely
  // isn't ready for CAD, such an entry has no triangles to fall back to.
  bad_index["faces"][0][0] = 9;
  EXPECT_EQ(run_request(request, fake_with_roofs({bad_index})), EXIT_FAILED);
}

TEST_F(EngineRun, RoofsTouchingThemselvesAreHandedOnAsClosedBodies) {
  // Two boxes that touch along an upright edge, each on vertices of its own there, as the solid
  // library reads a solid out; and the same with the second box a hair (1e-6, within the
  // welding distance) off the first. Welded as they come, four faces would share that edge.
  std::vector<Json> entries;
  for (const double hair : {0.0, 1e-6}) {
    // The component number is the entry's position, 0 or 1. Only vertices and faces are taken from
    // the other box, so its component number doesn't matter.
    Json touching = box_entry(static_cast<int>(entries.size()), {0, 0, 0}, {1, 1, 1});
    const Json other = box_entry(0, {1 + hair, 1 + hair, 0}, {2, 2, 1});
    for (const Json& v : other["vertices"]) touching["vertices"].push_back(v);
    for (const Json& f : other["faces"])
      touching["faces"].push_back({f[0].get<int>() + 8, f[1].get<int>() + 8, f[2].get<int>() + 8});
    entries.push_back(touching);
  }
  const std::string request =
      R"({"api": 8, "source": "s.stl", "output": "o.stl", "normal": [0, 0, 1], "roofs": true})";
  ASSERT_EQ(run_request(request, fake_with_roofs(entries)), EXIT_OK) << json_text(result());
  const Json r = result();
  ASSERT_EQ(r["roofs"].size(), 2u);
  for (const Json& roof : r["roofs"]) {
    const std::string name = "roof " + roof["component"].dump();
    EXPECT_FALSE(roof.contains("faces_kind")) << name;
    EXPECT_EQ(roof["faces"].size(), 12u) << name;  // two boxes of six planar faces
    EXPECT_EQ(roof["quality"]["closed"], true) << name;
    const test::RoofEdges edges = test::roof_edges(roof);
    EXPECT_EQ(edges.shared, 0) << name;
    EXPECT_EQ(edges.open, 0) << name;
    // Opened by a few float32 steps at most: every corner stays where a box has one.
    for (const Json& v : roof["vertices"]) {
      // Starts above any distance that can occur here, so the first corner replaces it.
      double nearest = 1e9;
      // Both roofs are measured against the first entry, which has no hair. In the second roof the
      // low corners of the second box are off by 1e-6 in x and y, up to about 1.41e-6 in all. That
      // leaves about 0.59e-6 below the limit of 2e-6 for the opening.
      for (const Json& w : entries[0]["vertices"]) {
        double d = 0.0;
        for (int k = 0; k < 3; ++k) d += std::pow(v[k].get<double>() - w[k].get<double>(), 2);
        nearest = std::min(nearest, std::sqrt(d));
      }
      EXPECT_LT(nearest, 2e-6) << name;
    }
  }
  // No note means that the planar faces were accepted and the fallback to triangles wasn't used.
  EXPECT_FALSE(r["summary"].contains("notes")) << r["summary"];
}

TEST_F(EngineRun, ConversionChatterGoesToStandardError) {
  const ModelConvert chatty = [](const ConvertArguments&) -> Json {
    std::cout << "progress line" << std::endl;
    // Unlike std::endl above, printf may leave its line in the C library's buffer. If that buffer
    // were flushed only after standard output is put back, the line would show up in out.
    std::printf("printf line\n");
    throw RuntimeError("stop");
  };
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run_request(REQUEST, chatty);
  // Standard output must work again once run has returned, even though the conversion ended in an
  // exception. The captured text must be this word and nothing more.
  std::cout << "after" << std::flush;
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "after");
  EXPECT_NE(err.find("progress line"), std::string::npos);
  EXPECT_NE(err.find("printf line"), std::string::npos);
}

TEST_F(EngineRun, AnOldResultIsRemovedAndAMissingFolderWritesNothing) {
  // An earlier success lies where the new result goes. If it survived a failed run, a caller would
  // take it for the new answer.
  write_file("result.json", R"({"ok": true})");
  write_file("request.json", "{");
  EXPECT_EQ(engine_main({"--request", "request.json", "--result", "result.json"}), EXIT_REQUEST);
  EXPECT_EQ(result()["ok"], false);

  ::testing::internal::CaptureStderr();
  // There is nowhere to write the result, so the error goes to standard error with exit code 1,
  // and the missing folders are not created.
  EXPECT_EQ(engine_main({"--request", "request.json", "--result", "no/such/dir/result.json"}), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("result"), std::string::npos);
  EXPECT_FALSE(fs::exists("no"));
}

TEST_F(EngineRun, InterruptionWritesTheResultAndExitsWithOne) {
  write_file("request.json", REQUEST);
  EXPECT_EXIT(
      {
        install_interrupt_handlers();
        RunSettings settings;
        settings.model_convert = [](const ConvertArguments&) {
          // The signal is raised on the converting thread, so its handler runs before raise
          // returns. The interruption therefore falls inside the conversion.
          std::raise(SIGINT);
          return minimal_report();
        };
        const int code =
            engine_main({"--request", "request.json", "--result", "result.json"}, settings);
        std::_Exit(code == 1 && fs::exists("result.json") ? 1 : 9);
      },
      ::testing::ExitedWithCode(1), "");
  // EXPECT_EXIT ran its block in a child process, so the signal handlers and the exit stayed
  // there. The result file it wrote remains in the shared folder and is read here by the parent.
  EXPECT_EQ(result()["ok"], false);
}

TEST(CommandLine, VersionAndUsageErrors) {
  ::testing::internal::CaptureStdout();
  // --version wins over a complete request: neither r.json nor the folder x exists, yet the code
  // is 0.
  EXPECT_EQ(engine_main({"--version", "--request", "r.json", "--result", "x/result.json"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\"engine\": \"1.0.3\", \"api\": 8}\n");

  // No options, no result path, and an empty request path: an empty value counts the same as a
  // missing option.
  const std::vector<std::vector<std::string>> usage_errors = {
      {}, {"--request", "r.json"}, {"--request", "", "--result", "x.json"}};
  for (const auto& argv : usage_errors) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(engine_main(argv), EXIT_REQUEST);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("usage: brilled_engine", 0), 0u) << err;
    EXPECT_NE(err.find("\nbrilled_engine: error: --request and --result are required\n"),
              std::string::npos)
        << err;
  }
  // An unknown option and an option without its value have messages of their own, so only the
  // common beginning of the error line is checked.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--request"}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(engine_main(argv), EXIT_REQUEST);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("brilled_engine: error: "),
              std::string::npos);
  }
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(engine_main({"--help"}), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("--request"), std::string::npos);
}

// A thread count that is not a whole number from 1 to 1024 is a command-line error on both
// forms, before any file is read.
TEST(CommandLine, RefusesABadThreadCount) {
  // One value is outside the range and the other isn't a number, each through a different form of
  // the command. The named files don't exist, so reading them first would give another error. The
  // leading newline requires the error to start its own line, and the convert form puts its name
  // in front.
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
      {{"--request", "r.json", "--result", "x/result.json", "--threads", "0"},
       "\nbrilled_engine: error: --threads must be a whole number of threads from 1 to 1024, "
       "not '0'\n"},
      {{"convert", "missing.stl", "--threads", "four"},
       "\nbrilled_engine convert: error: --threads must be a whole number of threads from 1 to "
       "1024, not 'four'\n"},
  };
  for (const auto& [argv, text] : rows) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(engine_main(argv), EXIT_REQUEST);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(text), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace brilled
