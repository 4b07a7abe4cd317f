#include "engine/convert_command.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/command_line_words.hpp"
#include "engine/messages.hpp"
#include "model/model_convert.hpp"
#include "model/model_files.hpp"
#include "platform/errors.hpp"
#include "support/files.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::write_file;

// The keywords of a model-level call, every field, as one comparable text.
std::string arguments_text(const ConvertArguments& a) {
  // Two calls count as equal when these texts are equal, so a field of ConvertArguments that is
  // not copied here can differ without a test noticing. An optional without a value becomes null,
  // which keeps "not given" apart from a given zero.
  Json j = Json::object();
  j["source"] = a.source.string();
  j["output"] = a.output.string();
  j["normal"] = a.normal ? Json(*a.normal) : Json();
  j["slope_degrees"] = a.slope_degrees;
  j["height_cap"] = a.height_cap;
  j["height_offset"] = a.height_offset;
  j["cap_height"] = a.cap_height ? Json(*a.cap_height) : Json();
  j["exclude_border"] = a.exclude_border;
  j["include_attached"] = a.include_attached;
  j["include_points"] = a.include_points ? Json(*a.include_points) : Json();
  j["roofs_output"] = a.roofs_output ? Json(a.roofs_output->string()) : Json();
  j["fast_junctions"] = a.fast_junctions;
  j["outline"] = to_string(a.outline);
  j["chamfer"] = to_string(a.chamfer);
  j["emboss"] = a.emboss;
  j["pedestal"] = a.pedestal;
  j["floor_point"] = a.floor_point ? Json(*a.floor_point) : Json();
  j["fdm_layer_height"] = a.fdm_layer_height ? Json(*a.fdm_layer_height) : Json();
  j["fdm_line_width"] = a.fdm_line_width ? Json(*a.fdm_line_width) : Json();
  return json_text(j, JsonStyle::Compact);
}

Json minimal_report() {
  return parse_json(R"({"validation": {"watertight": true, "winding_consistent": true,
      "body_count": 1, "boundary_edges": 0, "nonmanifold_edges": 0, "faces": 36,
      "roof_surface": {"status": "PASS"}, "exported_ridge_continuity": {"sites": 0,
      "passed": 0, "failed": 0, "review": 0, "level_join_continuations": 0}},
      "height_mode": "45_degrees", "orientation": {"method": "identity"}, "base_z": 2.0,
      "components": [{"component": 0}]})");
}

// A stand-in conversion: records its keywords and leaves the roofs file a request asks for.
ModelConvert recording(std::vector<std::string>& seen, Json roofs = Json::array()) {
  // The vector is held by reference and must outlive the returned function; the roofs are copied
  // into it. Calls append, so two runs sharing one vector leave two entries, in the order they
  // were made.
  return [&seen, roofs](const ConvertArguments& arguments) {
    seen.push_back(arguments_text(arguments));
    if (arguments.roofs_output) {
      Json file = {{"base_z", 2.0}, {"cad_tolerance", 0.0001}, {"roofs", roofs}};
      write_file(*arguments.roofs_output, json_text(file, JsonStyle::Compact));
    }
    return minimal_report();
  };
}

struct Printed {
  int code = 0;
  std::string out;
  std::string err;
};

// The command line run as the executable runs it, its two streams captured.
Printed command_line(const std::vector<std::string>& argv, const ModelConvert& conversion = {}) {
  RunSettings settings;
  settings.model_convert = conversion;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Printed printed;
  printed.code = engine_main(argv, settings);
  // The captures are process-wide and only one may be open for a stream, so both are closed here
  // before anything is checked, and calls of this function can't be nested. An exception escaping
  // engine_main() would leave them open.
  printed.out = ::testing::internal::GetCapturedStdout();
  printed.err = ::testing::internal::GetCapturedStderr();
  return printed;
}

// A fresh working folder per test, so that relative paths stay the same on every machine.
class ConvertForm : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // For a parameterised test the suite and test names contain slashes, which would turn the name
    // into nested folders; they become underscores. The cast is needed because isalnum() is
    // undefined for negative char values.
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    dir_ = fs::temp_directory_path() / ("brilled_convert_" + std::to_string(::getpid()) + name);
    fs::remove_all(dir_);
    // The tests write to converted/ and models/ by relative name, so both must exist before the
    // test body starts.
    fs::create_directories(dir_ / "converted");
    fs::create_directories(dir_ / "models");
    // The old folder is remembered before the change, for TearDown(). The working folder belongs
    // to the whole process, so tests of this class can't run in parallel threads.
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leave the folder first: once it is deleted, a process still inside it has no valid working
    // folder, and relative paths of the next test would fail.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path previous_;
};

TEST_F(ConvertForm, EveryOptionIsItsRequestKeyWithTheRequestsDefaults) {
  // What `convert plate.stl` means without any option, spelled out as a request: the output named
  // after the model, and the normal pointing up. The first case, with no options and "{}", checks
  // just these defaults.
  const Json base = {{"api", 8},
                     {"source", "plate.stl"},
                     {"output", "plate_converted.stl"},
                     {"normal", {0, 0, 1}}};
  const struct {
    std::vector<std::string> options;
    const char* keys;  // merged over `base`
  } cases[] = {
      {{}, "{}"},
      {{"-o", "converted/p.3mf"}, R"({"output": "converted/p.3mf"})"},
      {{"--normal", "0,-1,0"}, R"({"normal": [0, -1, 0]})"},
      {{"--normal=-0.5,0,0.866"}, R"({"normal": [-0.5, 0, 0.866]})"},
      {{"--slope", "30"}, R"({"slope_degrees": 30})"},
      {{"--cap-from", "base", "--cap-distance", "1.5"},
       R"({"cap_from": "base", "cap_distance": 1.5})"},
      {{"--cap-distance", "0.25"}, R"({"cap_distance": 0.25})"},
      {{"--outline", "base"}, R"({"outline": "base"})"},
      {{"--chamfer", "down"}, R"({"chamfer": "down"})"},
      {{"--emboss"}, R"({"emboss": true})"},
      {{"--pedestal", "0.6"}, R"({"pedestal": 0.6})"},
      {{"--exclude-border", "--include-attached"},
       R"({"exclude_border": true, "include_attached": true})"},
      {{"--point", "1,2,3", "--point", "-4,5.5,6"},
       R"({"include_points": [[1, 2, 3], [-4, 5.5, 6]]})"},
      {{"--floor-point", "0,0,2"}, R"({"floor_point": [0, 0, 2]})"},
      {{"--fdm", "0.2,0.4"}, R"({"fdm": {"layer_height": 0.2, "line_width": 0.4}})"},
      {{"--roofs"}, R"({"roofs": true})"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"convert", "plate.stl"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const std::string name = ::testing::PrintToString(c.options);
    // Keys of the case replace those of the base or are added to them. For "-o converted/p.3mf"
    // the output is replaced and the rest stays; for "--fdm 0.2,0.4" an fdm object with
    // layer_height 0.2 and line_width 0.4 is added.
    Json expected = base;
    expected.update(parse_json(c.keys));

    std::vector<std::string> seen;
    const Printed printed = command_line(argv, recording(seen));
    ASSERT_EQ(printed.code, EXIT_OK) << name << ": " << printed.err;
    write_file("request.json", json_text(expected));
    RunSettings settings;
    settings.model_convert = recording(seen);
    ASSERT_EQ(run("request.json", "result.json", settings), EXIT_OK) << name;
    // Both runs must have reached the conversion exactly once; this also guards the two index
    // accesses that follow.
    ASSERT_EQ(seen.size(), 2u) << name;
    EXPECT_EQ(seen[0], seen[1]) << name;
  }

  // The derived name stays in the model's folder and keeps its extension: models/gear.3mf gives
  // models/gear_converted.3mf, not a file in the working folder. Building the request needs no
  // model on disk.
  ConvertCommand gear;
  gear.model = "models/gear.3mf";
  EXPECT_EQ(convert_request(gear)["output"], "models/gear_converted.3mf");
}

TEST_F(ConvertForm, ARefusedValueGetsItsRulesSentenceAndExitCode) {
  // The rules in the command line's words: the options in place of the request's keys.
  const std::string fdm_form = "--fdm must be two numbers LAYER,LINE (mm)";
  // Several cases sit on a boundary. A slope of 90 is already refused, and so is a pedestal of 5
  // under a cap of 5, as it has to be lower. "--cap-from base" alone is refused because the
  // distance is then 0. "Down" shows that case matters. With "--cap-from middle --cap-distance -1"
  // two rules are broken, and the sentence about --cap-from is the one reported.
  const struct {
    std::vector<std::string> options;
    std::string sentence;
    int code;
  } cases[] = {
      {{"--normal", "0,0,0"}, "--normal must be three numbers X,Y,Z, not all zero", EXIT_REQUEST},
      {{"--normal", "1,0"}, "--normal must be three numbers X,Y,Z, not all zero", EXIT_REQUEST},
      {{"--normal", "nan,0,1"}, "--normal must be three finite numbers", EXIT_REQUEST},
      {{"--floor-point", "1,2"}, "--floor-point must be three numbers X,Y,Z", EXIT_REQUEST},
      {{"--point", "1,2,3", "--point", "1,2"},
       "every --point must be three numbers X,Y,Z",
       EXIT_REQUEST},
      {{"--cap-from", "middle", "--cap-distance", "-1"},
       "--cap-from must be top or base",
       EXIT_REQUEST},
      {{"--cap-distance", "-1"}, "--cap-distance must be zero or more (mm)", EXIT_REQUEST},
      {{"--cap-from", "base"},
       "A cap 0 mm from the base would remove the features; use a positive --cap-distance",
       EXIT_REQUEST},
      {{"--outline", "side"}, "--outline must be top or base", EXIT_REQUEST},
      {{"--chamfer", "Down"}, "--chamfer must be up or down", EXIT_REQUEST},
      {{"--pedestal", "-0.5"}, "--pedestal must be zero or more (mm)", EXIT_REQUEST},
      {{"--pedestal", "5", "--cap-from", "base", "--cap-distance", "5"},
       "The --pedestal must be lower than the cap (--cap-distance with --cap-from base)",
       EXIT_REQUEST},
      {{"--fdm", "0.2"}, fdm_form, EXIT_REQUEST},
      {{"--fdm", "0.2,0.4,0.6"}, fdm_form, EXIT_REQUEST},
      {{"--fdm", "0,0.4"}, "--fdm LAYER,LINE must both be positive (mm)", EXIT_REQUEST},
      {{"--slope", "90"}, "--slope must be strictly between 0 and 90 degrees", EXIT_REQUEST},
      // A text the number conversion cannot read fails as it fails in a request file.
      {{"--slope", "steep"}, "Could not read the text 'steep' as a number.", EXIT_FAILED},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"convert", "plate.stl"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    std::vector<std::string> seen;
    const Printed printed = command_line(argv, recording(seen));
    const std::string name = ::testing::PrintToString(c.options);
    EXPECT_EQ(printed.code, c.code) << name;
    // Only the first line is compared, so further lines may follow the sentence. Without a line
    // break find() gives npos and the whole text is taken.
    EXPECT_EQ(printed.err.substr(0, printed.err.find('\n')), c.sentence) << name;
    EXPECT_TRUE(printed.out.empty()) << name;
    EXPECT_TRUE(seen.empty()) << name << ": a refused request converts nothing";
  }
}

TEST_F(ConvertForm, TheResultFileIsTheRequestFormsAndJsonPrintsIt) {
  // The same records as the request form's expected files, written through the convert form.
  const ModelConvert failing = [](const ConvertArguments&) -> Json {
    // The same failure as a real floor that can't be found. The driver has to turn it into the
    // NO_FEATURES sentence, and into a detail line made of the exception's type and its message.
    throw RuntimeError("Cannot infer backing surface; specify --base-z");
  };
  Printed printed = command_line(
      {"convert", "plate.stl", "-o", "converted/plate.stl", "--result", "result.json"}, failing);
  EXPECT_EQ(printed.code, EXIT_FAILED);
  const fs::path data = fs::path(BRILLED_TEST_DATA) / "engine";
  // Compared as text, not as parsed JSON, so the order of keys, the spacing and the way numbers
  // are written count too.
  EXPECT_EQ(read_file("result.json"), read_file(data / "failure_result.json"));
  const std::string failure = in_command_line_words(NO_FEATURES) +
                              "\nRuntimeError: Cannot infer backing surface; give a point on the "
                              "floor with --floor-point X,Y,Z\n";
  // This run isn't quiet, so other lines may come before the failure and only the end of the text
  // is compared. Without this check a shorter text would make the unsigned subtraction wrap round
  // and substr() throw.
  ASSERT_GE(printed.err.size(), failure.size());
  EXPECT_EQ(printed.err.substr(printed.err.size() - failure.size()), failure)
      << "the sentence, then the detail line, in the command line's words";
  EXPECT_TRUE(printed.out.empty());

  // A closed tetrahedron standing on z 2, the base_z of the report, with its tip at (1, 1, 3). The
  // faces index the vertices and are wound to face outward: for 0, 2, 1 the cross product of the
  // edges (0, 4, 0) and (4, 0, 0) is (0, 0, -16), pointing down, away from the tip.
  Json tetra = {{"component", 0},
                {"operation", "join"},
                {"top_point", {1.0, 1.0, 3.0}},
                {"vertices", {{0.0, 0.0, 2.0}, {4.0, 0.0, 2.0}, {0.0, 4.0, 2.0}, {1.0, 1.0, 3.0}}},
                {"faces", {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}}}};
  std::vector<std::string> seen;
  // The output name carries a non-ASCII letter as UTF-8 bytes, so the record also shows how such a
  // name is written to JSON.
  printed = command_line({"convert", "plate.stl", "-o", "converted/mod\xc3\xa8le.stl", "--roofs",
                          "--result", "result.json", "--json"},
                         recording(seen, {tetra}));
  EXPECT_EQ(printed.code, EXIT_OK) << printed.err;
  EXPECT_EQ(read_file("result.json"), read_file(data / "success_result.json"));
  // With --json standard output is the record exactly as in the file, plus one line break; any
  // summary or progress text mixed into it would make it unreadable for a program.
  EXPECT_EQ(printed.out, read_file("result.json") + "\n");

  printed = command_line({"convert", "plate.stl", "--quiet"}, recording(seen));
  EXPECT_EQ(printed.code, EXIT_OK);
  EXPECT_EQ(printed.out + printed.err, "") << "--quiet prints nothing but errors";
}

TEST_F(ConvertForm, CommandLineErrorsEndWithTwoBeforeAnyWork) {
  // Shared by both loops and looked at once, at the end: none of these command lines may get as
  // far as the conversion.
  std::vector<std::string> seen;
  const std::vector<std::vector<std::string>> usage_errors = {
      {"convert"},
      {"convert", "plate.stl", "--quiet", "--json"},
      {"convert", "plate.stl", "--bogus"},
      {"convert", "plate.stl", "--preview-width", "10", "--preview", "p.png"},
      {"convert", "plate.stl", "--preview-width", "799", "--preview", "p.png"},
      // The picture is written as PNG: a name that says otherwise would mislead.
      {"convert", "plate.stl", "--preview", "p.jpg"},
      {"convert", "plate.stl", "--preview", "picture"},
      {"--request", "r.json", "convert", "plate.stl"},
  };
  for (const auto& argv : usage_errors) {
    const Printed printed = command_line(argv, recording(seen));
    EXPECT_EQ(printed.code, EXIT_REQUEST) << ::testing::PrintToString(argv);
    // rfind() with position 0 can match only at the very start, so the usage text has to be the
    // first thing printed.
    EXPECT_EQ(printed.err.rfind("usage: brilled_engine", 0), 0u) << printed.err;
  }
  // A picture that would replace a file of the run, or lands in no folder.
  for (const char* picture :
       {"plate_converted.stl", "plate_converted.json", "plate.stl", "no/such/folder/p.png"}) {
    // Without -o the run writes plate_converted.stl and its report plate_converted.json, and
    // plate.stl is its source; those are the names the picture may not take.
    const Printed printed =
        command_line({"convert", "plate.stl", "--preview", picture}, recording(seen));
    EXPECT_EQ(printed.code, EXIT_REQUEST) << picture;
  }
  EXPECT_TRUE(seen.empty());
}

TEST(PlainSummary, SaysWhatWasFoundDoneAndWritten) {
  // The facts are filled in by hand, so the wording is tested without a conversion or a clock. The
  // second half changes the same object, so whatever it doesn't set again, such as the model and
  // output names, carries over.
  SummaryFacts facts;
  facts.model = "models/plate.stl";
  facts.output = "models/plate_converted.stl";
  facts.options.normal = {0, 0, 1};
  // With the normal straight up and an identity orientation the face can be named by its height,
  // "at z 2.0". After the change to a tilted normal and a rotation it is named by its normal
  // instead.
  facts.report = {{"base_z", 2.0}, {"orientation", {{"method", "identity"}}}};
  facts.digest = {{"surface", "PASS"}, {"watertight", true}, {"body_count", 1},
                  {"faces", 1352},     {"roofed", 3},        {"features", 3}};
  facts.seconds = 0.46;
  // 1352 faces print as "1 352" and 0.46 s as "0.5 s". All 3 features were roofed, so nothing is
  // said about features left alone, and a surface check of PASS adds no line.
  EXPECT_EQ(summary_lines(facts),
            (std::vector<std::string>{
                "plate.stl: 3 raised features on the face at z 2.0; 3 roofed at 45\u00b0, capped "
                "at their tops.",
                "Wrote models/plate_converted.stl (1 352 faces, watertight, one body) and "
                "models/plate_converted.json in 0.5 s."}));

  facts.options.normal = {0, -0.5, 0.8660254};
  facts.report["orientation"]["method"] = "rotation";
  facts.options.chamfer = Chamfer::Down;
  facts.options.slope_degrees = 37.5;
  facts.options.cap_from = CapFrom::Base;
  facts.options.cap_distance = 1.2;
  facts.options.fdm = FdmOptions{0.2, 0.4};
  // With 1 of 4 features converted the summary has to add "3 left as they were". The keys already
  // present are overwritten; pedestal and fdm_widened are new and bring in their own phrases.
  facts.digest.update(Json{{"roofed", 1},
                           {"features", 4},
                           {"watertight", false},
                           {"body_count", 2},
                           {"faces", 1234567},
                           {"pedestal", 0.2},
                           {"fdm_widened", 2},
                           {"surface", "REVIEW"}});
  // The widened entries supply the feature numbers, so components 0 and 3 become "features 0, 3".
  // The second has no narrowest_width, which must not matter to the summary.
  facts.report["fdm_extrude"] = {
      {"widened", {{{"component", 0}, {"narrowest_width", 0.3}}, {{"component", 3}}}}};
  facts.result = "r.json";
  facts.preview = "p.png";
  // From a minute on, the time is split and rounded: 73.4 s becomes "1 min 13 s".
  facts.seconds = 73.4;
  EXPECT_EQ(summary_lines(facts),
            (std::vector<std::string>{
                "plate.stl: 4 raised features on the face with normal (0, -0.5, 0.866); 1 "
                "chamfered down at 37.5\u00b0, capped 1.2 mm above the face, on a 0.2 mm "
                "pedestal, with one-layer walls for 0.2 mm layers (2 widened to one 0.4 mm line "
                "where narrower: features 0, 3); 3 left as they were.",
                "Wrote models/plate_converted.stl (1 234 567 faces, not watertight, 2 bodies), "
                "models/plate_converted.json, r.json and p.png in 1 min 13 s.",
                "The roof surface check says REVIEW; the report has the details."}));
}

// Real conversions of the fixtures made by another CAD tool.

struct FixtureCase {
  // A file name inside the fixtures folder. Its extension also decides the format of the outputs,
  // and the name becomes part of the test's name.
  const char* model;
  std::vector<std::string> options;
  const char* keys;  // the same options as request keys
};

// Adds the parameter to ConvertForm, so each fixture model gets its own empty working folder as
// well.
class ConvertFixture : public ConvertForm, public ::testing::WithParamInterface<FixtureCase> {};

// The number before `word` in the text ("1 352 faces" gives 1352), or -1.
long figure(const std::string& text, const std::string& word) {
  std::smatch m;
  // The group may contain spaces because the summary separates thousands with them; they are
  // removed before the number is read. The first match in the text counts, and `word` goes into
  // the pattern as it is, so it must not hold characters with a meaning in a regular expression.
  if (!std::regex_search(text, m, std::regex("([0-9][0-9 ]*) " + word))) return -1;
  std::string digits = m[1];
  digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
  return std::stol(digits);
}

// The engine executable run with `argv`, its standard output and error kept apart.
Printed executable(const std::vector<std::string>& argv) {
  // The strings are complete before pointers into them are taken: adding to the vector later could
  // move them and leave the pointers dangling.
  std::vector<std::string> args = {BRILLED_ENGINE};
  args.insert(args.end(), argv.begin(), argv.end());
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  // posix_spawn() finds the end of the arguments by this null pointer.
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child inherits the working folder, so the two files land in the test's folder, and this
  // function is meant for ConvertForm tests. Truncating matters because a test may call it several
  // times and would otherwise read the rest of a longer, earlier output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "stdout.txt",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "stderr.txt",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Printed printed;
  // -1 is no exit code of a finished program; it stands for a child that couldn't be started or
  // was ended by a signal.
  printed.code = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, pointers.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    printed.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid() has returned, when the child has written everything.
  printed.out = read_file("stdout.txt");
  printed.err = read_file("stderr.txt");
  return printed;
}

TEST_P(ConvertFixture, WritesTheRequestFormsModelAndSummarisesItsResult) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  const FixtureCase& c = GetParam();
  const fs::path source = fs::path(test::fixtures_folder()) / c.model;
  const std::string suffix = source.extension().string();

  // The normal is written out because the command line below relies on its default of 0, 0, 1; the
  // case's keys are then merged in, as its options are added there.
  Json request = {{"api", 8},
                  {"source", source.string()},
                  {"output", "converted/request" + suffix},
                  {"normal", {0, 0, 1}}};
  request.update(parse_json(c.keys));
  write_file("request.json", json_text(request));
  // An ASSERT, since without this reference there is nothing to compare. The request's own result
  // file is printed on failure, because it holds the error.
  ASSERT_EQ(executable({"--request", "request.json", "--result", "request_result.json"}).code,
            EXIT_OK)
      << read_file("request_result.json");

  std::vector<std::string> argv = {"convert",  source.string(),  "-o", "converted/cli" + suffix,
                                   "--result", "cli_result.json"};
  argv.insert(argv.end(), c.options.begin(), c.options.end());
  const Printed printed = executable(argv);
  ASSERT_EQ(printed.code, EXIT_OK) << printed.err;

  // The same model: an STL byte for byte; a 3MF package carries fresh UUIDs, so there the same
  // triangles with the same float32 corners and winding, and the same unit.
  const fs::path by_request = "converted/request" + suffix, by_cli = "converted/cli" + suffix;
  EXPECT_TRUE(same_geometry(load(by_cli).mesh, load(by_request).mesh));
  if (suffix == ".3mf") {
    EXPECT_EQ(threemf_unit(by_cli), threemf_unit(by_request));
  } else {
    // A plain comparison inside EXPECT_TRUE, so that a difference doesn't print two whole model
    // files into the log.
    EXPECT_TRUE(read_file(by_cli) == read_file(by_request)) << "the STL files differ";
  }
  EXPECT_TRUE(test::valid_solid(load(by_cli).mesh));

  // The same result record but for the output's name.
  Json cli = parse_json(read_file("cli_result.json"));
  Json reference = parse_json(read_file("request_result.json"));
  // The two runs wrote to different names on purpose, so the output is taken out of both records.
  // Everything left has to be equal, which means no time or other value that changes from run to
  // run may enter the record.
  cli.erase("output");
  reference.erase("output");
  EXPECT_EQ(cli, reference);

  // The summary's figures are the result's.
  const Json& digest = reference["summary"];
  // The singular also matches "raised features", so the check works for one feature and for many.
  EXPECT_EQ(figure(printed.out, "raised feature"), digest["features"].get<long>()) << printed.out;
  std::smatch done;
  ASSERT_TRUE(std::regex_search(printed.out, done,
                                std::regex("; ([0-9][0-9 ]*) (roofed|chamfered|carved)")))
      << printed.out;
  // The whole match is, for instance, "; 3 roofed". Dropping its first two characters leaves "3
  // roofed", from which figure() takes 3, with the verb that was actually found.
  EXPECT_EQ(figure(done.str(0).substr(2), done.str(2)), digest["roofed"].get<long>());
  EXPECT_EQ(figure(printed.out, "faces"), digest["faces"].get<long>()) << printed.out;
  const std::string state = digest["watertight"].get<bool>() ? "watertight" : "not watertight";
  const std::string bodies = digest["body_count"] == 1 ? "one body" : "bodies";
  EXPECT_NE(printed.out.find("faces, " + state + ", " + bodies), std::string::npos) << printed.out;
}

// The warning line of a summary, or empty.
std::string warning_line(const std::string& out) {
  const std::size_t at = out.find("Warning: ");
  // When the warning is the last line without a line break, find() gives npos and the count stays
  // larger than the text, so substr() runs to its end.
  return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// A 60 x 40 x 20 plate tilted 10 degrees about x, with two boxes standing up through its top
// face, each with a flat top: a 10 x 10 one 4 above the highest corner, a 3 x 3 one lower. With
// the default normal the lower top is taken as the floor, and the tilted plate above it is cut
// away.
Mesh tilted_plate() {
  // Ten degrees in radians; acos(-1) is pi.
  const double a = 10.0 * std::acos(-1.0) / 180.0;
  Mesh plate = test::box_mesh({0, 0, 0}, {60, 40, 20});
  // Only the plate is turned, since the boxes are added afterwards and stay upright with level
  // tops.
  for (Vec3& v : plate.vertices) {
    // The braces are evaluated in full before the assignment, so the new z is still computed from
    // the old y. The corner (0, 40, 20) moves to about y 35.9 and z 26.6, the plate's highest
    // point.
    v = {v[0], v[1] * std::cos(a) - v[2] * std::sin(a), v[1] * std::sin(a) + v[2] * std::cos(a)};
  }
  // Both boxes start at z 10, inside the plate, so no gap opens under the sloping surface. The
  // small one ends at z 22, just clear of the plate there (about 20.7 to 21.2) but below its high
  // side, so a cut at 22 takes real material away.
  append_mesh(plate, test::box_mesh({40, 10, 10}, {50, 20, 33}));
  append_mesh(plate, test::box_mesh({10, 2, 10}, {13, 5, 22}));
  return plate;
}

// Cutting the model at the face takes away material that no raised feature accounts for when
// the wrong face is picked: the summary says how much and that another normal may be meant,
// and the picture says it too; on the face the features stand on it says nothing.
TEST_F(ConvertForm, WarnsWhenTheCutAtTheFaceRemovesMaterialNoFeatureAccountsFor) {
  const fs::path text = fs::path(test::fixtures_folder()) / "plate_text.stl";
  write_file("models/tilted.stl", serialize(tilted_plate(), FileKind::Stl));
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    bool warns;
  };
  // The tilted plate is made by code and is tested everywhere; the other cases join only when the
  // fixture file is present. The same text plate is used both ways: silent on the face its letters
  // stand on, warned about when its side is picked.
  std::vector<Case> cases = {{"tilted plate, default normal", {"models/tilted.stl"}, true}};
  if (fs::exists(text)) {
    cases.push_back({"plate_text.stl", {text.string()}, false});
    cases.push_back({"plate_text.stl, normal +x", {text.string(), "--normal", "1,0,0"}, true});
  } else {
    std::cout << "fixture folder missing: only models made by code\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {"convert", "-o", "converted/out.stl"};
    // The model and its options go right after "convert", giving for instance `convert
    // models/tilted.stl -o converted/out.stl`.
    argv.insert(argv.begin() + 1, c.argv.begin(), c.argv.end());
    const Printed printed = executable(argv);
    ASSERT_EQ(printed.code, EXIT_OK) << printed.err;
    const std::string warning = warning_line(printed.out);
    if (!c.warns) {
      EXPECT_EQ(warning, "") << printed.out;
      continue;
    }
    // The report lies beside the output under the same name with .json. It holds the unrounded
    // volumes that the printed figures are checked against.
    const Json e = parse_json(read_file("converted/out.json"))["feature_extraction"];
    const double removed = e["unexplained_raised_volume"], whole = e["source_volume"];
    // More than 1 % of the model must really be gone before the sentence's figures mean anything.
    ASSERT_GT(removed, 0.01 * whole);
    std::smatch m;
    // regex_match() demands the whole line, so changed or added words fail too. The first group is
    // the volume, possibly with spaces between thousands, the second the percentage.
    ASSERT_TRUE(std::regex_match(
        warning, m,
        std::regex(
            "Warning: cutting the model at the face removed ([0-9. ]+) mm\u00b3 \\(([0-9.]+) "
            "% of the model\\) that no raised feature accounts for; if the features stand "
            "on another face, another --normal may be meant.")))
        << warning;
    std::string amount = m[1];
    amount.erase(std::remove(amount.begin(), amount.end(), ' '), amount.end());
    // The tolerances are half a unit of the last printed digit: room for rounding to a whole cubic
    // millimetre here, and to a tenth of a percent below.
    EXPECT_NEAR(std::stod(amount), removed, 0.5);
    EXPECT_NEAR(std::stod(m[2]), 100.0 * removed / whole, 0.05);
  }

  // The picture under the legend.
  if (!fs::exists(text)) return;
  // Run in this process rather than through the executable, because the marks of the picture can
  // be seen only through the `drawn` callback. The PNG itself is not examined.
  ConvertCommand command;
  command.model = text.string();
  command.output = "converted/picture.stl";
  command.normal = "1,0,0";
  command.preview = "converted/picture.png";
  command.quiet = true;
  std::vector<std::string> drawn;
  ConvertSettings settings;
  std::ostringstream out, err;
  // The settings keep only the addresses, so both streams have to live until convert_main() has
  // returned.
  settings.out = &out;
  settings.err = &err;
  settings.drawn = [&](const Preview& picture) {
    for (const drawing::Mark& mark : picture.marks) drawn.push_back(mark.text);
  };
  ASSERT_EQ(convert_main(command, settings), EXIT_OK) << err.str();
  // One mark that begins with the sentence is enough; the rest of its text, with the figures, is
  // already covered by the cases above.
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const std::string& t) {
    return t.rfind("Warning: cutting the model at the face removed", 0) == 0;
  }));
}

// The lines of a summary that start with `start`.
std::vector<std::string> lines_starting(const std::string& out, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream text(out);
  // Lines come back without their line breaks and in the order printed, a last one without a break
  // included. If none begins with `start`, the list is empty.
  for (std::string line; std::getline(text, line);) {
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// A --point that picks no feature is named in the summary with what lies there: the floor (in
// the counter of plate_text.stl's B), a feature left as it was (the rim round a 40 x 40 plate,
// kept as its border), or nothing of the model; a point on a converted feature goes unnamed.
TEST_F(ConvertForm, PointsThatPickNoFeatureAreNamedWithWhatLiesThere) {
  // A 40 x 40 plate 2 thick, with four bars 3 wide and 1 high round its edge and a 10 x 10 block
  // in the middle. Two bars run the full length and the others fit between them, from y 3 to 37,
  // so they touch without overlapping.
  Mesh rim = test::box_mesh({0, 0, 0}, {40, 40, 2});
  for (const auto& [lo, hi] : std::vector<std::pair<Vec3, Vec3>>{{{0, 0, 2}, {40, 3, 3}},
                                                                 {{0, 37, 2}, {40, 40, 3}},
                                                                 {{0, 3, 2}, {3, 37, 3}},
                                                                 {{37, 3, 2}, {40, 37, 3}},
                                                                 {{15, 15, 2}, {25, 25, 3}}}) {
    append_mesh(rim, test::box_mesh(lo, hi));
  }
  write_file("models/rim.stl", serialize(rim, FileKind::Stl));
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> named;
  };
  // Traced on the rim: (1.5, 20, 3) is on top of the left bar, which --exclude-border leaves
  // alone; (20, 20, 3) is on the middle block and picks it, so it goes unnamed; (8, 20, 2) is on
  // the plate between the bar and the block, which starts at x 15; (50, 50, 2) is beyond the 40 x
  // 40 plate.
  std::vector<Case> cases = {
      {"rim kept as the border",
       {"models/rim.stl", "--exclude-border", "--point", "1.5,20,3", "--point", "20,20,3",
        "--point", "8,20,2", "--point", "50,50,2"},
       {"--point 1.5,20,3 picked nothing: it lies on feature 0, which is left as it was.",
        "--point 8,20,2 picked nothing: it lies on the floor, not on a raised feature.",
        "--point 50,50,2 picked nothing: it lies outside the model."}},
  };
  const fs::path text = fs::path(test::fixtures_folder()) / "plate_text.stl";
  if (fs::exists(text)) {
    // The second point picks a feature, so the run has something to convert and succeeds; only the
    // first may be named.
    cases.push_back(
        {"plate_text.stl, a point in a counter",
         {text.string(), "--point", "10,10,3", "--point", "60,10,3"},
         {"--point 10,10,3 picked nothing: it lies on the floor, not on a raised feature."}});
  } else {
    std::cout << "fixture folder missing: only models made by code\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {"convert", "-o", "converted/out.stl"};
    argv.insert(argv.begin() + 1, c.argv.begin(), c.argv.end());
    const Printed printed = executable(argv);
    ASSERT_EQ(printed.code, EXIT_OK) << printed.err;
    // The lists must be equal, so a line for a point that did pick something fails as surely as a
    // missing one, and the lines must follow the order of the options.
    EXPECT_EQ(lines_starting(printed.out, "--point "), c.named) << printed.out;
    // Between what was found and what was written.
    EXPECT_EQ(lines_starting(printed.out, "Wrote ").size(), 1u);
    EXPECT_LT(printed.out.find("--point "), printed.out.find("Wrote "));
  }
}

// In each row the options and the keys have to say the same thing, since the test compares the two
// runs. The rows spread the options over STL and 3MF models; coaster.3mf runs with none, which
// covers the defaults on a real model.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ConvertFixture,
    ::testing::Values(
        FixtureCase{"plate_text.stl", {"--emboss"}, R"({"emboss": true})"},
        FixtureCase{"plate_shapes.stl", {"--chamfer", "down"}, R"({"chamfer": "down"})"},
        FixtureCase{"plate_shapes_binary.stl",
                    {"--slope", "40", "--cap-distance", "0.3"},
                    R"({"slope_degrees": 40, "cap_distance": 0.3})"},
        FixtureCase{"plate_shapes.3mf", {"--outline", "base"}, R"({"outline": "base"})"},
        FixtureCase{"coaster.stl", {"--pedestal", "0.4"}, R"({"pedestal": 0.4})"},
        FixtureCase{"coaster.3mf", {}, "{}"},
        FixtureCase{"thin_plate_small_text.stl",
                    {"--exclude-border", "--roofs"},
                    R"({"exclude_border": true, "roofs": true})"}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
      std::string name = info.param.model;
      // Test names may hold only letters, digits and underscores here, and must be unique. The
      // extension is kept for that reason: plate_shapes.stl and plate_shapes.3mf become
      // plate_shapes_stl and plate_shapes_3mf.
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

}  // namespace
}  // namespace brilled
