#pragma once
// JSON reading (nlohmann's ordered_json keeps key order) and the engine's own writer, which
// produces exactly the text the add-in and the report readers expect: integers stay integers,
// doubles in their shortest round-trip form, NaN and the infinities as bare words, ASCII only.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brilled {

using Json = nlohmann::ordered_json;

enum class JsonStyle {
  Indented,  // two spaces per level, one member per line, "[]" and "{}" inline
  Compact,   // one line, ", " between members and ": " after keys
};

// The JSON text of a value, with no line break at the end. Text outside ASCII is written as
// lower-case \u escapes (surrogate pairs beyond U+FFFF); bytes that are not UTF-8 as \udcXX.
std::string json_text(const Json& value, JsonStyle style = JsonStyle::Indented);

// Deepest nesting of arrays and objects that parse_json accepts.
inline constexpr int MAX_JSON_DEPTH = 512;

// Decodes any JSON value; raises JsonDecodeError with the reader's description and position.
// Beyond strict JSON it reads the bare words NaN, Infinity and -Infinity that json_text
// writes, and numbers beyond double range as signed infinities (or zeros when tiny); nesting
// deeper than MAX_JSON_DEPTH is refused.
Json parse_json(std::string_view text);

// The shortest decimal form of a double that reads back to it: positional with at least one
// decimal from 1e-4 up to 1e16 ("0.0001", "2.0"), exponent form outside ("1e-05", "1e+16"),
// "NaN", "Infinity" and "-Infinity" for the values that are not finite.
std::string float_text(double value);

// The same decimal form with the literal words "nan", "inf" and "-inf".
std::string float_literal(double value);

// A value in the engine's literal notation, used in user sentences that quote request values:
// None, True, False, whole numbers as digits, other numbers as float_literal, texts between
// single quotes (double quotes when the text holds a single quote and no double quote),
// [a, b] and {'k': v}.
std::string literal(const Json& value);

}  // namespace brilled
