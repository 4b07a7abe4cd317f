/*
 * Exercises the step that turns a JSON request into EngineOptions, by direct calls to parse and,
 * for refused requests, also through run with request and result files. Tests start from one valid
 * request and overlay their own keys. They separate three ways to fail: a broken rule raises
 * RequestError with a fixed sentence, unreadable number text raises ValueError, and a value of the
 * wrong kind raises another Error with no origin. The last tests cover the accepted side:
 * defaults, number texts and truth values.
 */
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/brilled_engine.hpp"
#include "platform/errors.hpp"

namespace brilled {
namespace {

// A request that passes every rule; cases patch it with their own keys.
Json base_request() {
  return parse_json(R"({"api": 8, "source": "in.stl", "output": "out.stl", "normal": [0, 0, 1]})");
}

// Values are replaced whole, so a patched normal or fdm discards what the base held. The text must
// be a JSON object.
Json patched(const char* patch) {
  Json request = base_request();
  request.update(parse_json(patch));  // keeps null values, unlike a merge patch
  return request;
}

// One rule and its exact wording. The leading '!' is needed because a patch cannot remove a key
// from the base, which the missing-key rows require.
struct Refusal {
  const char* request;  // a whole request (starting with '!') or a patch of the base request
  const char* text;
};

class RequestRefusal : public ::testing::TestWithParam<Refusal> {};

// Feeds one row through parse and then through run, so the sentence a direct caller gets and the
// one written to the result file cannot drift apart.
TEST_P(RequestRefusal, RaisesItsSentence) {
  const Refusal& c = GetParam();
  const Json request = c.request[0] == '!' ? parse_json(c.request + 1) : patched(c.request);
  try {
    parse(request);
    // This records the failure without leaving the test, so the file half below still runs.
    ADD_FAILURE() << "accepted " << c.request;
  } catch (const RequestError& error) {
    EXPECT_EQ(std::string(error.what()), c.text) << c.request;
    EXPECT_EQ(error.origin(), origin::ENGINE);
  }

  // The same request as a file: refused with the request sentence and exit code 2.
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  // The process id keeps parallel test processes from sharing files. Cases within one process
  // reuse the same two names, which works because they run one after another and remove both files
  // at the end.
  const std::filesystem::path request_file =
      dir / ("brilled_request_" + std::to_string(::getpid()));
  const std::filesystem::path result_file = request_file.string() + ".result";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before run reads it.
  std::ofstream(request_file) << json_text(request);
  RunSettings settings;
  // A request that slipped past parse would end here, and its result would then carry this error
  // instead of the expected RequestError detail.
  settings.model_convert = [](const ConvertArguments&) -> Json {
    throw RuntimeError("The conversion must not be reached.");
  };
  EXPECT_EQ(run(request_file, result_file, settings), EXIT_REQUEST) << c.request;
  std::ifstream in(result_file);
  const Json result = Json::parse(in);
  EXPECT_EQ(result["error"],
            std::string("The add-in and the engine disagree about this request: ") + c.text +
                ". Reinstalling Tessaline should fix this.");
  EXPECT_EQ(result["detail"], std::string("RequestError: ") + c.text);
  std::filesystem::remove(request_file);
  std::filesystem::remove(result_file);
}

// Some rows pin edges rather than plain mistakes. "0000" has four characters, so it fails as a
// list of the wrong length, and -0.0 counts as zero. height_cap is refused for being present, even
// when null, and is named before height_offset although the request gives it second. cap_from is
// judged before cap_distance when both are wrong. A pedestal of 5 under a base cap of 5 is
// refused, so equality is not enough. Slopes of exactly 0 and 90 are excluded too.
INSTANTIATE_TEST_SUITE_P(
    EveryRule, RequestRefusal,
    ::testing::Values(
        Refusal{"!{}", "Unsupported request API None; this engine speaks 8"},
        Refusal{R"({"api": 7})", "Unsupported request API 7; this engine speaks 8"},
        Refusal{R"({"api": "8"})", "Unsupported request API '8'; this engine speaks 8"},
        Refusal{R"({"api": 7.5})", "Unsupported request API 7.5; this engine speaks 8"},
        Refusal{R"({"api": true})", "Unsupported request API True; this engine speaks 8"},
        Refusal{R"(!{"api": 8, "source": "a"})", "Missing 'output'"},
        Refusal{R"(!{"api": 8, "output": "a"})", "Missing 'source'"},
        Refusal{R"(!{"api": 8, "source": "a", "output": "b"})", "Missing 'normal'"},
        Refusal{R"({"normal": [0, 0, -0.0]})", "normal must be three numbers, not all zero"},
        Refusal{R"({"normal": [1, 0]})", "normal must be three numbers, not all zero"},
        Refusal{R"({"normal": "0000"})", "normal must be three numbers, not all zero"},
        Refusal{R"({"normal": [0, 0, "nan"]})", "normal must be three finite numbers"},
        Refusal{R"({"normal": [0, "-inf", 1]})", "normal must be three finite numbers"},
        Refusal{R"({"floor_point": [1, 2]})", "floor_point must be null or [x, y, z]"},
        Refusal{R"({"floor_point": "ab"})", "floor_point must be null or [x, y, z]"},
        Refusal{R"({"floor_point": 5})", "floor_point must be null or [x, y, z]"},
        Refusal{R"({"floor_point": [1, 2, "Infinity"]})",
                "floor_point must be three finite numbers"},
        Refusal{R"({"include_points": []})",
                "include_points must be null or a non-empty list of [x, y, z]"},
        Refusal{R"({"include_points": [[1, 2, 3], [4, 5]]})",
                "include_points must be null or a non-empty list of [x, y, z]"},
        Refusal{R"({"include_points": [[1, 2, "NaN"]]})",
                "include_points must hold only finite numbers"},
        Refusal{R"({"mode": null})",
                "Only variable-height conversion is supported; 'mode' must be 'variable' or "
                "omitted"},
        Refusal{R"({"mode": "fixed"})",
                "Only variable-height conversion is supported; 'mode' must be 'variable' or "
                "omitted"},
        Refusal{R"({"height_cap": null})",
                "height_cap belong to request API 1; use cap_from and cap_distance"},
        Refusal{R"({"height_offset": 1, "height_cap": true})",
                "height_cap, height_offset belong to request API 1; use cap_from and "
                "cap_distance"},
        Refusal{R"({"cap_from": "Top"})", "cap_from must be 'top' or 'base'"},
        Refusal{R"({"cap_from": "middle", "cap_distance": -1})",
                "cap_from must be 'top' or 'base'"},
        Refusal{R"({"cap_distance": "nan"})", "cap_distance must be zero or more (mm)"},
        Refusal{R"({"cap_distance": -0.5})", "cap_distance must be zero or more (mm)"},
        Refusal{R"({"cap_from": "base", "cap_distance": 0})",
                "A cap 0 mm from the base would remove the features; use a positive distance"},
        Refusal{R"({"outline": "middle"})", "outline must be 'top' or 'base'"},
        Refusal{R"({"chamfer": "sideways"})", "chamfer must be 'up' or 'down'"},
        Refusal{R"({"pedestal": -1})", "pedestal must be zero or more (mm)"},
        Refusal{R"({"pedestal": 5, "cap_from": "base", "cap_distance": 5})",
                "The pedestal must be lower than the cap"},
        Refusal{R"({"emboss": 1})", "emboss must be true or false"},
        Refusal{R"({"emboss": "true"})", "emboss must be true or false"},
        Refusal{R"({"fdm": {"layer_height": 0.2}})",
                R"(fdm must be null or {"layer_height": mm, "line_width": mm})"},
        Refusal{R"({"fdm": []})", R"(fdm must be null or {"layer_height": mm, "line_width": mm})"},
        Refusal{R"({"fdm": {"layer_height": "x", "line_width": 0.4}})",
                R"(fdm must be null or {"layer_height": mm, "line_width": mm})"},
        Refusal{R"({"fdm": {"layer_height": 0, "line_width": 0.4}})",
                "fdm layer_height and line_width must be positive (mm)"},
        // Flat, vertical and overhanging slopes, and slopes that are not numbers.
        Refusal{R"({"slope_degrees": 0})",
                "slope_degrees must be strictly between 0 and 90 degrees"},
        Refusal{R"({"slope_degrees": 90})",
                "slope_degrees must be strictly between 0 and 90 degrees"},
        Refusal{R"({"slope_degrees": 95})",
                "slope_degrees must be strictly between 0 and 90 degrees"},
        Refusal{R"({"slope_degrees": -45})",
                "slope_degrees must be strictly between 0 and 90 degrees"},
        Refusal{R"({"slope_degrees": "nan"})",
                "slope_degrees must be strictly between 0 and 90 degrees"},
        Refusal{R"({"slope_degrees": false})",
                "slope_degrees must be strictly between 0 and 90 degrees"}));

TEST(Request, PlainFailuresAreNotRequestErrors) {
  const struct {
    const char* request;
    bool value_error_of_the_entry;  // a text not readable as a number: shown to the user
  } cases[] = {
      {"![]", false},
      {R"({"normal": 5})", false},
      {R"({"normal": [0, "x", 1]})", true},
      {R"({"include_points": [[1, 2, "x"]]})", true},
      {R"({"include_points": 3})", false},
      {R"({"cap_distance": null})", false},
      {R"({"pedestal": [1]})", false},
      {R"({"slope_degrees": null})", false},
      {R"({"source": null})", false},
      {R"({"output": 3})", false},
  };
  // The flag splits the table. The rows with the text "x" where a number belongs must raise
  // ValueError with the engine as origin. The rest are values of the wrong kind, such as null for
  // a number or a list as the whole request, and must leave the origin empty.
  for (const auto& c : cases) {
    const Json request = c.request[0] == '!' ? parse_json(c.request + 1) : patched(c.request);
    // Handlers are tried in order, so the specific types stand before Error, which would otherwise
    // take exceptions derived from it.
    try {
      parse(request);
      ADD_FAILURE() << "accepted " << c.request;
    } catch (const RequestError&) {
      ADD_FAILURE() << "refused as a request error: " << c.request;
    } catch (const ValueError& error) {
      EXPECT_TRUE(c.value_error_of_the_entry) << c.request;
      EXPECT_EQ(error.origin(), origin::ENGINE);
    } catch (const Error& error) {
      EXPECT_FALSE(c.value_error_of_the_entry) << c.request;
      EXPECT_TRUE(error.origin().empty()) << c.request;
    }
  }
}

TEST(Request, ConvertsValuesAndDefaults) {
  const EngineOptions plain = parse(base_request());
  EXPECT_EQ(plain.source, "in.stl");
  EXPECT_EQ(plain.output, "out.stl");
  EXPECT_EQ(plain.normal, (Vec3{0, 0, 1}));
  EXPECT_FALSE(plain.include_points);
  EXPECT_FALSE(plain.floor_point);
  EXPECT_FALSE(plain.fdm);
  EXPECT_EQ(plain.slope_degrees, 45.0);
  EXPECT_EQ(plain.cap_from, CapFrom::Top);
  EXPECT_EQ(plain.cap_distance, 0.0);
  EXPECT_EQ(plain.outline, Outline::Top);
  EXPECT_EQ(plain.chamfer, Chamfer::Up);
  EXPECT_FALSE(plain.emboss || plain.roofs || plain.exclude_border || plain.include_attached);

  // Packs the lenient conversions into one request. api 8.0 equals 8. Number text may have
  // surrounding spaces, an exponent and underscores between digits: " -1_0.5e0 " reads as -10.5. A
  // string stands for the list of its characters, so "012" becomes 0, 1, 2. Booleans count as 1
  // and 0, making ["4", true, false] the point 4, 1, 0. Unknown keys are ignored at the top level
  // and inside fdm.
  const EngineOptions full = parse(patched(R"({
      "api": 8.0, "normal": [0, "0", " -1_0.5e0 "], "floor_point": "012",
      "include_points": [[1, 2, 3], ["4", true, false]], "cap_from": "base",
      "cap_distance": "2.5", "outline": "base", "chamfer": "down", "pedestal": 1,
      "emboss": true, "fdm": {"layer_height": 0.2, "line_width": "0.4", "extra": 1},
      "exclude_border": "false", "include_attached": [0], "slope_degrees": 89.5,
      "roofs": "no", "unknown_key": {}})"));
  EXPECT_EQ(full.normal, (Vec3{0, 0, -10.5}));
  EXPECT_EQ(full.floor_point, (Vec3{0, 1, 2}));
  ASSERT_TRUE(full.include_points);
  EXPECT_EQ(full.include_points->at(1), (Vec3{4, 1, 0}));
  EXPECT_EQ(full.cap_from, CapFrom::Base);
  EXPECT_EQ(full.cap_distance, 2.5);
  EXPECT_EQ(full.outline, Outline::Base);
  EXPECT_EQ(full.chamfer, Chamfer::Down);
  EXPECT_EQ(full.pedestal, 1.0);
  EXPECT_TRUE(full.emboss);
  ASSERT_TRUE(full.fdm);
  EXPECT_EQ(full.fdm->layer_height, 0.2);
  EXPECT_EQ(full.fdm->line_width, 0.4);
  // "false", "no" and [0] turn their flags on, because a non-empty string or list is true whatever
  // it says. emboss is stricter and refuses "true" and 1.
  EXPECT_TRUE(full.exclude_border && full.include_attached && full.roofs);
  EXPECT_EQ(full.slope_degrees, 89.5);
}

TEST(Request, TruthValuesAndNumberTexts) {
  EXPECT_FALSE(parse(patched(R"({"roofs": 0})")).roofs);
  EXPECT_FALSE(parse(patched(R"({"roofs": ""})")).roofs);
  EXPECT_FALSE(parse(patched(R"({"roofs": {}})")).roofs);
  EXPECT_FALSE(parse(patched(R"({"roofs": -0.0})")).roofs);
  EXPECT_TRUE(parse(patched(R"({"roofs": "false"})")).roofs);
  // The all-zero test must look at the components themselves: squaring 1e-300 for a length would
  // underflow to zero and refuse this direction.
  EXPECT_EQ(parse(patched(R"({"normal": [0, 0, 1e-300]})")).normal[2], 1e-300);
  // Infinity passes where "nan" is refused, since it does satisfy zero or more.
  EXPECT_TRUE(std::isinf(parse(patched(R"({"cap_distance": "+Infinity"})")).cap_distance));
  EXPECT_EQ(parse(patched(R"({"slope_degrees": "1_0.5"})")).slope_degrees, 10.5);
  EXPECT_EQ(parse(patched(R"({"cap_distance": "1_000"})")).cap_distance, 1000.0);
  // Underscores must sit singly between digits, and hexadecimal, an unfinished exponent and a lone
  // point are not numbers here. The built string lives until the end of the full expression, so
  // its c_str stays valid during the call.
  for (const char* bad : {R"("1__0")", R"("_1")", R"("1_")", R"("0x10")", R"("1e")", R"(".")"}) {
    EXPECT_THROW(parse(patched((std::string(R"({"slope_degrees": )") + bad + "}").c_str())),
                 ValueError)
        << bad;
  }
  // With a cap from the top the pedestal is not compared with the distance.
  EXPECT_EQ(parse(patched(R"({"pedestal": 5, "cap_distance": 2})")).pedestal, 5.0);
}

}  // namespace
}  // namespace brilled
