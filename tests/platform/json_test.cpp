#include "platform/json.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/errors.hpp"

namespace brilled {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

TEST(FloatText, ShortestRoundTripInPositionalOrExponentForm) {
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {1.0, "1.0"},
      {2.5, "2.5"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-4, "0.0001"},
      {0.00012, "0.00012"},
      {1e-5, "1e-05"},
      {1.5e-5, "1.5e-05"},
      {5e-324, "5e-324"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {1e22, "1e+22"},
      {-0.0, "-0.0"},
      {-3.25, "-3.25"},
      {1.867000103, "1.867000103"},
      {std::nan(""), "NaN"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_text(c.value), c.text) << "value " << c.text;
  }
  EXPECT_EQ(float_literal(std::nan("")), "nan");
  EXPECT_EQ(float_literal(-inf), "-inf");
  EXPECT_EQ(float_literal(1e-5), "1e-05");
}

TEST(JsonText, IndentedFormMatchesTheResultFileLayout) {
  Json value = Json::object();
  value["ok"] = true;
  value["api"] = 8;
  value["none"] = nullptr;
  value["empty_list"] = Json::array();
  value["empty_record"] = Json::object();
  value["nested"] = {{"x", 1.0}, {"list", {1, 2.5, "t"}}};
  EXPECT_EQ(json_text(value),
            "{\n"
            "  \"ok\": true,\n"
            "  \"api\": 8,\n"
            "  \"none\": null,\n"
            "  \"empty_list\": [],\n"
            "  \"empty_record\": {},\n"
            "  \"nested\": {\n"
            "    \"x\": 1.0,\n"
            "    \"list\": [\n"
            "      1,\n"
            "      2.5,\n"
            "      \"t\"\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(JsonText, CompactFormUsesSpacedSeparators) {
  Json value = Json::object();
  value["base_z"] = 2.0;
  value["roofs"] = {{{"component", 0}, {"faces", Json::array()}}};
  EXPECT_EQ(json_text(value, JsonStyle::Compact),
            R"({"base_z": 2.0, "roofs": [{"component": 0, "faces": []}]})");
}

TEST(JsonText, EscapesEverythingOutsideAscii) {
  // e acute, a G clef beyond U+FFFF, control characters, and a byte that is not UTF-8.
  const Json text = std::string("caf\xc3\xa9 \xf0\x9d\x84\x9e \"q\" \\ \n\t\x01\x7f \xff");
  EXPECT_EQ(json_text(text), R"("caf\u00e9 \ud834\udd1e \"q\" \\ \n\t\u0001\u007f \udcff")");
}

TEST(JsonText, NonFiniteNumbersAreBareWords) {
  const Json values = {std::nan(""), std::numeric_limits<double>::infinity(), -1e300 * 1e300};
  EXPECT_EQ(json_text(values, JsonStyle::Compact), "[NaN, Infinity, -Infinity]");
}

TEST(ParseJson, KeepsKeyOrderAndReportsSyntaxErrors) {
  const Json value = parse_json(R"({"b": 1, "a": [1.0, "x"]})");
  EXPECT_EQ(value.begin().key(), "b");
  EXPECT_TRUE(value["a"][0].is_number_float());
  EXPECT_TRUE(value["b"].is_number_integer());
  for (const char* bad : {"{", "", "[1,]", "{\"a\" 1}"}) {
    try {
      parse_json(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const JsonDecodeError& error) {
      EXPECT_NE(std::string(error.what()).find("line 1"), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).find("[json.exception"), std::string::npos);
    }
  }
}

TEST(Literal, WritesRequestValuesInTheEngineNotation) {
  const struct {
    Json value;
    const char* text;
  } cases[] = {
      {nullptr, "None"},
      {true, "True"},
      {false, "False"},
      {7, "7"},
      {7.5, "7.5"},
      {8.0, "8.0"},
      {1e-5, "1e-05"},
      {1e20, "1e+20"},
      {"7", "'7'"},
      {"it's", "\"it's\""},
      {"say \"it's\"", "'say \"it\\'s\"'"},
      {Json::array({"a", 1, nullptr}), "['a', 1, None]"},
      {Json::object({{"k", 2.0}}), "{'k': 2.0}"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(literal(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace brilled
