/*
 * Writes JSON values as JSON text or as Python-style literals, and reads JSON text back into
 * values. Both writers walk the value recursively and append to one string; they share the layout
 * of finite numbers but differ in how they quote text and name special values. The reader is a
 * recursive descent over a view of the input with a single position that each parse step moves
 * forward. A failure throws with the line, column and character where it was found, so no partial
 * value is returned.
 */
#include "platform/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "platform/errors.hpp"

namespace brilled {
namespace {

// The mask keeps the output at six characters, which with the terminator fits the buffer.
void append_hex4(std::string& out, unsigned unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", unit & 0xffffu);
  out += buffer;
}

void append_code_point(std::string& out, char32_t cp) {
  if (cp >= 0x10000) {
    const char32_t v = cp - 0x10000;
    append_hex4(out, 0xd800 + (v >> 10));
    append_hex4(out, 0xdc00 + (v & 0x3ff));
  } else {
    append_hex4(out, cp);
  }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is not valid UTF-8.
std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t length = 0;
  char32_t minimum = 0;
  // Lead bytes c0 and c1 are left out because they could only start overlong forms, and f5 upwards
  // would pass U+10FFFF.
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2, cp = b0 & 0x1f, minimum = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3, cp = b0 & 0x0f, minimum = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid; this check must come before the
  // loop reads the following bytes.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  // The minimum rejects overlong forms: e0 80 80 decodes to 0, below 0x800. Encoded surrogates and
  // values past U+10FFFF are refused as well.
  if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return length;
}

// The result is pure ASCII: control characters, DEL and everything from 0x80 up leave as escapes,
// so the output does not depend on how a reader guesses the encoding.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            append_hex4(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = utf8_sequence(text, i, cp);
    if (length == 0) {
      // A byte that is not UTF-8 (a raw file-name byte): kept recoverable as a lone surrogate.
      append_hex4(out, 0xdc00 + c);
      ++i;
    } else {
      append_code_point(out, cp);
      i += length;
    }
  }
  out += '"';
}

void append_newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(2 * depth), ' ');
}

// The depth serves the indentation alone; in the other style the whole value stays on one line.
void write_value(std::string& out, const Json& value, JsonStyle style, int depth) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out += float_text(value.get<double>());
      return;
    case Json::value_t::string:
      append_quoted(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array:
    case Json::value_t::object: {
      const bool is_object = value.is_object();
      // Empty containers are closed at once, so the indented style does not spread them over two
      // lines.
      if (value.empty()) {
        out += is_object ? "{}" : "[]";
        return;
      }
      out += is_object ? '{' : '[';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        // The indented style drops the space after the comma because a line break follows, which
        // would leave trailing blanks.
        if (!first) out += style == JsonStyle::Indented ? "," : ", ";
        first = false;
        if (style == JsonStyle::Indented) append_newline(out, depth + 1);
        if (is_object) {
          append_quoted(out, it.key());
          out += ": ";
        }
        write_value(out, *it, style, depth + 1);
      }
      // The closing bracket goes back to the depth of the container itself, one level left of its
      // members.
      if (style == JsonStyle::Indented) append_newline(out, depth);
      out += is_object ? '}' : ']';
      return;
    }
    default:
      throw ValueError("This value cannot be written as JSON.");
  }
}

// Shortest round-trip digits and decimal exponent of a finite, non-negative double.
void shortest_digits(double value, std::string& digits, int& exponent) {
  char buffer[64];
  // Without a precision argument, to_chars gives the fewest digits that read back as the same
  // double. 1234.5 arrives as 1.2345e+03 and leaves as digits 12345 with exponent 3.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  digits.clear();
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // The copy supplies the terminator that atoi needs, as the view has none; atoi accepts the sign
  // and the leading zero of +03.
  exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Lays out the shortest digits the way Python's repr does, so a float keeps a point or an exponent
// and cannot be mistaken for an integer. The sign comes from the sign bit, which keeps negative
// zero as -0.0.
std::string finite_text(double value) {
  std::string out = std::signbit(value) ? "-" : "";
  std::string digits;
  int exponent = 0;
  shortest_digits(std::fabs(value), digits, exponent);
  // Plain notation covers exponents -4 to 15: 0.0001 stays as it is, while 0.00001 becomes 1e-05
  // and 1 followed by sixteen zeros becomes 1e+16.
  if (exponent < -4 || exponent >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return out + buffer;
  }
  if (exponent < 0) {
    out += "0.";
    // The exponent counts the first digit's place, so one zero fewer is needed: 0.00012 has digits
    // 12 and exponent -4, hence three zeros after the point.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    return out + digits;
  }
  // An exponent of 3 means four digits before the point. 1200 has digits 12 and is padded with two
  // zeros to 1200.0, whereas 12345 is split into 1234.5.
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    return out + digits + std::string(whole - digits.size(), '0') + ".0";
  }
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

void append_literal_text(std::string& out, std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Single quotes are the default. Double quotes are chosen when the text holds a single quote and
  // no double one, which spares the escaping; with both present, the single ones are escaped.
  const char quote = has_single && !has_double ? '"' : '\'';
  out += quote;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (ch == quote || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    } else {
      // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable here, unlike in
      // the JSON writer.
      out += ch;
    }
  }
  out += quote;
}

// Follows the same walk as write_value but with Python's spellings, and on a single line whatever
// the nesting.
void append_literal(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "None";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "True" : "False";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out += float_literal(value.get<double>());
      return;
    case Json::value_t::string:
      append_literal_text(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        append_literal(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        append_literal_text(out, it.key());
        out += ": ";
        append_literal(out, *it);
      }
      out += '}';
      return;
    }
    default:
      // A kind without a literal form is written as None, where the JSON writer throws.
      out += "None";
      return;
  }
}

// A strict JSON reader with the request reader's few extensions: the bare words NaN,
// Infinity and -Infinity, and numbers beyond double range read as infinities (or zero).
// Nesting is capped so that no recursive walk over the value can exhaust the stack.
class JsonReader {
 public:
  // The reader keeps a view, not a copy, so the text must outlive it.
  explicit JsonReader(std::string_view text) : text_(text) {}

  Json document() {
    skip_space();
    Json value = parse_value(0);
    skip_space();
    // Exactly one value is accepted; after it, anything but white space is an error.
    if (pos_ < text_.size()) fail("Extra data", pos_);
    return value;
  }

 private:
  [[noreturn]] void fail(std::string_view what, std::size_t at) const {
    // Lines and columns count characters, not bytes, from 1.
    std::size_t line = 1, column = 1, chars = 0;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
      const auto c = static_cast<unsigned char>(text_[i]);
      // Continuation bytes are skipped so that a multi-byte character counts once.
      if ((c & 0xc0) == 0x80) continue;
      ++chars;
      if (c == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw JsonDecodeError(std::string(what) + ": line " + std::to_string(line) + " column " +
                          std::to_string(column) + " (char " + std::to_string(chars) + ")");
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // The zero returned at the end matches no bracket, comma, quote or digit, so callers can compare
  // without testing for the end first.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  void skip_space() {
    while (!at_end()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // Moves the position on a match alone. What follows the word is not looked at: in nullx the word
  // is taken and the x is left for the caller to reject.
  bool take_word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // The depth is the number of containers around the value. Containers pass on one more, and
  // scalars do not count towards the cap.
  Json parse_value(int depth) {
    if (at_end()) fail("Expecting value", pos_);
    switch (text_[pos_]) {
      case '{':
        return parse_object(depth + 1);
      case '[':
        return parse_array(depth + 1);
      case '"':
        return parse_string();
      case 'n':
        if (take_word("null")) return nullptr;
        break;
      case 't':
        if (take_word("true")) return true;
        break;
      case 'f':
        if (take_word("false")) return false;
        break;
      case 'N':
        if (take_word("NaN")) return std::numeric_limits<double>::quiet_NaN();
        break;
      case 'I':
        if (take_word("Infinity")) return std::numeric_limits<double>::infinity();
        break;
      case '-':
        // Tried before the number, since both begin with a minus sign; a failed match leaves the
        // position in place for parse_number.
        if (take_word("-Infinity")) return -std::numeric_limits<double>::infinity();
        return parse_number();
      default:
        if (text_[pos_] >= '0' && text_[pos_] <= '9') return parse_number();
        break;
    }
    fail("Expecting value", pos_);
  }

  // Called before the opening bracket is consumed, so the error points at the bracket that goes
  // too deep. Nesting of exactly the maximum is still accepted.
  void enter(int depth) const {
    if (depth > MAX_JSON_DEPTH) {
      fail("Nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels", pos_);
    }
  }

  Json parse_array(int depth) {
    enter(depth);
    ++pos_;
    Json array = Json::array();
    skip_space();
    // The empty array is settled before the loop, so a closing bracket after a comma, as in [1,],
    // reaches parse_value and fails.
    if (peek() == ']') {
      ++pos_;
      return array;
    }
    while (true) {
      skip_space();
      array.push_back(parse_value(depth));
      skip_space();
      if (peek() == ']') {
        ++pos_;
        return array;
      }
      if (peek() != ',') fail("Expecting ',' delimiter", pos_);
      ++pos_;
    }
  }

  Json parse_object(int depth) {
    enter(depth);
    ++pos_;
    Json object = Json::object();
    skip_space();
    if (peek() == '}') {
      ++pos_;
      return object;
    }
    // Members go straight onto the ordered map's list; the map's own insertion searches the
    // list, which would make a hostile object of many keys quadratic.
    auto& members = static_cast<Json::object_t::Container&>(*object.get_ptr<Json::object_t*>());
    // Maps each key to its place in the member list. A place stays valid when the list grows and
    // moves its elements, which a pointer would not.
    std::unordered_map<std::string, std::size_t> index;
    while (true) {
      skip_space();
      // The check also refuses a comma before the closing brace, and it protects parse_string,
      // which skips the first character without looking at it.
      if (peek() != '"') fail("Expecting property name enclosed in double quotes", pos_);
      std::string key = parse_string();
      skip_space();
      if (peek() != ':') fail("Expecting ':' delimiter", pos_);
      ++pos_;
      skip_space();
      Json value = parse_value(depth);
      // A repeated key keeps its first place and takes the last value.
      if (const auto [at, fresh] = index.try_emplace(key, members.size()); fresh) {
        // The key may be moved now because try_emplace was given it as an lvalue and copied it
        // into the index. With members a=1, b=2, a=3 the list ends as a=3, b=2.
        members.emplace_back(std::move(key), std::move(value));
      } else {
        members[at->second].second = std::move(value);
      }
      skip_space();
      if (peek() == '}') {
        ++pos_;
        return object;
      }
      if (peek() != ',') fail("Expecting ',' delimiter", pos_);
      ++pos_;
    }
  }

  // Takes the offset of the first digit, just after the backslash and u, so two less points errors
  // at the backslash. The reading position is left alone; parse_escape moves it.
  unsigned hex4(std::size_t at) const {
    if (at + 4 > text_.size()) fail("Invalid \\uXXXX escape", at - 2);
    unsigned value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const char c = text_[i];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail("Invalid \\uXXXX escape", at - 2);
      }
    }
    return value;
  }

  // Expects a code point that is no surrogate and at most U+10FFFF, which parse_escape ensures.
  // U+20AC takes the three-byte branch and gives e2 82 ac.
  static void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }

  // Starts on the opening quote and ends just past the closing one. The start is kept because an
  // unterminated string is reported where it began, not at the end of the text.
  std::string parse_string() {
    const std::size_t start = pos_++;
    std::string out;
    while (true) {
      if (at_end()) fail("Unterminated string starting at", start);
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      // A raw line break or tab inside a string is refused; such characters must be escaped.
      if (c < 0x20) fail("Invalid control character at", pos_);
      if (c == '\\') {
        parse_escape(out);
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      char32_t cp = 0;
      // Valid sequences are copied byte for byte. An invalid one is an error here, although
      // append_quoted would write such a byte as a lone surrogate.
      const std::size_t length = utf8_sequence(text_, pos_, cp);
      if (length == 0) fail("Invalid UTF-8 byte", pos_);
      out.append(text_.substr(pos_, length));
      pos_ += length;
    }
  }

  void parse_escape(std::string& out) {
    const std::size_t at = pos_;
    if (pos_ + 1 >= text_.size()) fail("Unterminated string starting at", at);
    const char e = text_[pos_ + 1];
    pos_ += 2;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
        return;
      case 'b':
        out += '\b';
        return;
      case 'f':
        out += '\f';
        return;
      case 'n':
        out += '\n';
        return;
      case 'r':
        out += '\r';
        return;
      case 't':
        out += '\t';
        return;
      case 'u':
        break;
      default:
        fail("Invalid \\escape", at);
    }
    char32_t cp = hex4(pos_);
    pos_ += 4;
    if (cp >= 0xd800 && cp <= 0xdbff) {
      // Text is kept as UTF-8, which cannot hold half a surrogate pair.
      if (text_.substr(pos_, 2) != "\\u") fail("Unpaired surrogate in \\uXXXX escape", at);
      const char32_t low = hex4(pos_ + 2);
      if (low < 0xdc00 || low > 0xdfff) fail("Unpaired surrogate in \\uXXXX escape", at);
      // Six characters are the second escape as a whole: backslash, u and four digits.
      pos_ += 6;
      // Each half carries ten bits. For d83d and de00 this is 0x10000 + 0xf400 + 0x200, which is
      // U+1F600.
      cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
    } else if (cp >= 0xdc00 && cp <= 0xdfff) {
      fail("Unpaired surrogate in \\uXXXX escape", at);
    }
    append_utf8(out, cp);
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  // Finds the end of the token first and converts it afterwards. A leading zero ends the whole
  // part, so 012 yields 0 and the caller then stumbles over the 12.
  Json parse_number() {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++pos_;
    } else {
      fail("Expecting value", start);
    }
    bool integral = true;
    // The point is taken only with a digit behind it; in 1. it stays unread and the caller reports
    // it as unexpected.
    if (peek() == '.' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) {
      integral = false;
      ++pos_;
      while (is_digit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      // Looks ahead with a separate position, so an e without digits is not consumed and the
      // number ends before it.
      std::size_t p = pos_ + 1;
      if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
      if (p < text_.size() && is_digit(text_[p])) {
        integral = false;
        pos_ = p;
        while (is_digit(peek())) ++pos_;
      }
    }
    const std::string_view token = text_.substr(start, pos_ - start);
    const char* first = token.data();
    const char* last = token.data() + token.size();
    // Whole numbers try the signed 64-bit type, then the unsigned one, then double. So
    // 9223372036854775807 stays signed, 9223372036854775808 becomes unsigned, and anything larger
    // than 64 bits loses exactness as a double.
    if (integral) {
      std::int64_t whole = 0;
      if (const auto r = std::from_chars(first, last, whole);
          r.ec == std::errc() && r.ptr == last) {
        return whole;
      }
      std::uint64_t positive = 0;
      if (const auto r = std::from_chars(first, last, positive);
          r.ec == std::errc() && r.ptr == last) {
        return positive;
      }
    }
    double value = 0.0;
    // On a range error from_chars leaves the value untouched and does not tell overflow from
    // underflow, so the token's magnitude has to decide between infinity and zero.
    const auto r = std::from_chars(first, last, value);
    if (r.ec == std::errc()) return value;
    // Beyond double range: an infinity when the magnitude is huge, else a zero, signed.
    const bool negative = token.front() == '-';
    return out_of_range_magnitude(token) > 0 ? (negative ? -HUGE_VAL : HUGE_VAL)
                                             : (negative ? -0.0 : 0.0);
  }

  // The decimal exponent of the first significant digit of a number token, saturated; a
  // large negative figure for a zero.
  static std::int64_t out_of_range_magnitude(std::string_view token) {
    std::size_t i = token.front() == '-' ? 1 : 0;
    std::int64_t magnitude = std::numeric_limits<std::int32_t>::min();
    std::int64_t whole = 0;
    while (i < token.size() && is_digit(token[i])) {
      if (token[i] != '0' && magnitude == std::numeric_limits<std::int32_t>::min()) {
        magnitude = -whole;  // corrected by the whole-digit count below
      }
      ++whole;
      ++i;
    }
    // Turns the stored place into an exponent: for 250e400 the first digit is at place 0 of 3,
    // giving 2, and the exponent raises the sum to 402, hence an infinity.
    if (magnitude != std::numeric_limits<std::int32_t>::min()) magnitude += whole - 1;
    if (i < token.size() && token[i] == '.') {
      ++i;
      // Places after the point count down from -1 and matter only while no significant digit was
      // found. 0.003e-400 gives -3 and then -403, hence a zero.
      for (std::int64_t place = -1; i < token.size() && is_digit(token[i]); ++i, --place) {
        if (token[i] != '0' && magnitude == std::numeric_limits<std::int32_t>::min()) {
          magnitude = place;
        }
      }
    }
    std::int64_t exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
      ++i;
      const bool minus = i < token.size() && token[i] == '-';
      if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
      for (; i < token.size(); ++i) {
        // The cap stops a long run of exponent digits from overflowing. It is also smaller than
        // the starting magnitude is negative, so a token without significant digits still sums
        // below zero.
        exponent = std::min<std::int64_t>(exponent * 10 + (token[i] - '0'), 1'000'000'000);
      }
      if (minus) exponent = -exponent;
    }
    return magnitude + exponent;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};
}  // namespace

// NaN and the infinities get the same bare words that the reader accepts, so they survive writing
// and reading back.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return finite_text(value);
}

// Differs from float_text in the special values alone, which take Python's lower-case names.
std::string float_literal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return finite_text(value);
}

// Starts at depth 0 and adds no line break at the end; a caller that wants one appends it.
std::string json_text(const Json& value, JsonStyle style) {
  std::string out;
  write_value(out, value, style, 0);
  return out;
}

// The text needs to live only for the duration of this call, because strings are copied into the
// value. Malformed input throws JsonDecodeError.
Json parse_json(std::string_view text) {
  return JsonReader(text).document();
}

std::string literal(const Json& value) {
  std::string out;
  append_literal(out, value);
  return out;
}

}  // namespace brilled
