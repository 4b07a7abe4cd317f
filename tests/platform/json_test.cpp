/*
 * Checks JSON text in both directions: values written out by json_text, and text read into Json by
 * parse_json. The number tests pin the spelling that the writer relies on, down to the last digit.
 * Some reading tests feed the writer's own output back, so the bare words for non-finite numbers
 * must stay readable. Refused text has to raise JsonDecodeError with a message that carries its
 * position. The literal tests cover a separate notation, with its own words for null, booleans and
 * non-finite numbers.
 */
#include "platform/json.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/errors.hpp"

namespace brilled {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

// The cases straddle both switches to exponent form: 0.0001 stays positional while 0.00001 becomes
// 1e-05, and 9999999999999998.0 stays positional while the next step, 1e16, becomes 1e+16. The sum
// 0.1 + 0.2 needs 17 digits to read back as the same double, and 5e-324 is the smallest positive
// one.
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
  // float_literal differs from float_text in its words for non-finite numbers; the exponent form
  // is the same.
  EXPECT_EQ(float_literal(std::nan("")), "nan");
  EXPECT_EQ(float_literal(-inf), "-inf");
  EXPECT_EQ(float_literal(1e-5), "1e-05");
}

// Keys must come out in the order they were inserted, not sorted: "ok" stands before "api". Empty
// containers stay on one line even in the indented form.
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
  // The outermost braces make an array of one element; the inner pairs, each starting with a
  // string, make that element an object.
  value["roofs"] = {{{"component", 0}, {"faces", Json::array()}}};
  EXPECT_EQ(json_text(value, JsonStyle::Compact),
            R"({"base_z": 2.0, "roofs": [{"component": 0, "faces": []}]})");
}

TEST(JsonText, EscapesEverythingOutsideAscii) {
  // e acute, a G clef beyond U+FFFF, control characters, and a byte that is not UTF-8.
  const Json text = std::string("caf\xc3\xa9 \xf0\x9d\x84\x9e \"q\" \\ \n\t\x01\x7f \xff");
  // The clef, U+1D11E, lies beyond four hex digits and so becomes the surrogate pair d834 dd1e.
  // The stray byte 0xFF becomes the lone surrogate 0xDC00 + 0xFF = 0xDCFF, which keeps its value
  // visible. DEL (0x7f) is escaped too, although it is ASCII.
  EXPECT_EQ(json_text(text), R"("caf\u00e9 \ud834\udd1e \"q\" \\ \n\t\u0001\u007f \udcff")");
}

TEST(JsonText, NonFiniteNumbersAreBareWords) {
  // The product overflows to minus infinity.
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
      // Reached only when parse_json returns without throwing. The loop then goes on, so one
      // accepted text does not hide the others.
      ADD_FAILURE() << "accepted " << bad;
    } catch (const JsonDecodeError& error) {
      EXPECT_NE(std::string(error.what()).find("line 1"), std::string::npos) << error.what();
      // The JSON library's own message prefix must not leak into the error text.
      EXPECT_EQ(std::string(error.what()).find("[json.exception"), std::string::npos);
    }
  }
}

// Numbers too large for a double become infinities and numbers too small become zeros that keep
// their sign. 12345678901234567890 exceeds the signed 64-bit range but fits the unsigned one, so
// it stays an integer; the 30-digit number fits neither and becomes a float.
TEST(ParseJson, ReadsWhatTheWriterWritesAndNumbersBeyondRange) {
  const Json value = parse_json(
      "[NaN, Infinity, -Infinity, 1e999, -1e999, 1e-999, -1e-999, 0.5e400, 12345678901234567890,"
      " 123456789012345678901234567890, -9223372036854775808, \"\\u00e9\\ud834\\udd1e\"]");
  ASSERT_EQ(value.size(), 12u);
  EXPECT_TRUE(std::isnan(value[0].get<double>()));
  for (int i : {1, 3, 7}) EXPECT_EQ(value[i].get<double>(), HUGE_VAL) << i;
  for (int i : {2, 4}) EXPECT_EQ(value[i].get<double>(), -HUGE_VAL) << i;
  EXPECT_EQ(value[5].get<double>(), 0.0);
  EXPECT_TRUE(std::signbit(value[6].get<double>()));
  EXPECT_TRUE(value[8].is_number_unsigned());
  EXPECT_TRUE(value[9].is_number_float());
  EXPECT_EQ(value[10].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(value[11].get<std::string>(), "\xc3\xa9\xf0\x9d\x84\x9e");
  // The writer's own text of the non-finite numbers reads back.
  const Json written = {std::nan(""), HUGE_VAL, -HUGE_VAL, 2.5, 7};
  const Json back = parse_json(json_text(written));
  // The texts are compared, not the values, because NaN is unequal to itself.
  EXPECT_EQ(json_text(back), json_text(written));
  // A repeated key keeps its first place and takes the last value.
  const Json repeated = parse_json(R"({"a": 1, "b": 2, "a": 3})");
  EXPECT_EQ(json_text(repeated, JsonStyle::Compact), R"({"a": 3, "b": 2})");
}

TEST(ParseJson, RefusesMalformedTextWithItsPosition) {
  // Columns count from 1 and the char offset from 0, both in characters, not bytes: in the case
  // with e acute, x is at char 4 although it is byte 5. In the two-line case the newline is char
  // 8, so char 14 is column 14 - 8 = 6. A bad escape is reported at its backslash and an
  // unterminated string at its opening quote. In "[1.]" the number ends before the dot, so the dot
  // stands where a delimiter was expected.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"[1, 2", "Expecting ',' delimiter: line 1 column 6 (char 5)"},
      {"{\"a\": 1,\n \"b\" 2}", "Expecting ':' delimiter: line 2 column 6 (char 14)"},
      {"{1: 2}", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {"[nan]", "Expecting value: line 1 column 2 (char 1)"},
      {"[-]", "Expecting value: line 1 column 2 (char 1)"},
      {"01", "Extra data: line 1 column 2 (char 1)"},
      {"\"\xc3\xa9\" x", "Extra data: line 1 column 5 (char 4)"},
      {"\"a\tb\"", "Invalid control character at: line 1 column 3 (char 2)"},
      {"\"\\x\"", "Invalid \\escape: line 1 column 2 (char 1)"},
      {"\"\\u12\"", "Invalid \\uXXXX escape: line 1 column 2 (char 1)"},
      {"\"\\ud800\"", "Unpaired surrogate in \\uXXXX escape: line 1 column 2 (char 1)"},
      {"\"\\udc00\\ud800\"", "Unpaired surrogate in \\uXXXX escape: line 1 column 2 (char 1)"},
      {"\"\xff\"", "Invalid UTF-8 byte: line 1 column 2 (char 1)"},
      {"\"abc", "Unterminated string starting at: line 1 column 1 (char 0)"},
      {"   ", "Expecting value: line 1 column 4 (char 3)"},
      {"[1.]", "Expecting ',' delimiter: line 1 column 3 (char 2)"},
  };
  for (const auto& c : cases) {
    try {
      parse_json(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const JsonDecodeError& error) {
      EXPECT_STREQ(error.what(), c.message) << c.text;
    }
  }
}

TEST(ParseJson, CapsNestingBeforeAnyRecursionCanOverflow) {
  const auto nested = [](int depth, char open, const std::string& inner, char close) {
    return std::string(static_cast<std::size_t>(depth), open) + inner +
           std::string(static_cast<std::size_t>(depth), close);
  };
  // Arrays and objects count alike; the deepest accepted value still writes and quotes.
  const Json deepest = parse_json(nested(MAX_JSON_DEPTH, '[', "", ']'));
  // The value is 512 arrays inside each other, the innermost empty, so its text is 512 opening and
  // 512 closing brackets.
  EXPECT_EQ(literal(deepest).size(), 2u * MAX_JSON_DEPTH);
  std::string objects;
  for (int i = 0; i < MAX_JSON_DEPTH; ++i) objects += "{\"k\": ";
  EXPECT_NO_THROW(parse_json(objects + "1" + std::string(MAX_JSON_DEPTH, '}')));
  // Each text goes past the limit, two of them by a single level. The last one never closes its
  // brackets, so the depth must be checked on the way down: the nesting error has to come before
  // any complaint about the missing end.
  for (const std::string& text :
       {nested(MAX_JSON_DEPTH + 1, '[', "", ']'), nested(100000, '[', "", ']'),
        "{\"api\": " + nested(100000, '[', "", ']') + "}", objects + "{\"k\": [1]}}",
        std::string(100000, '[')}) {
    try {
      parse_json(text);
      ADD_FAILURE() << "accepted nesting of " << text.size() << " characters";
    } catch (const JsonDecodeError& error) {
      EXPECT_THAT(error.what(), ::testing::StartsWith("Nesting deeper than 512 levels: line 1"));
    }
  }
}

// Strings take single quotes unless they contain an apostrophe and no double quote; with both
// kinds inside, single quotes stay and the apostrophe is escaped. The number 7 and the string '7'
// stay distinct, and 8.0 keeps its point.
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
