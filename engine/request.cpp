// Request validation: the rules a request file must meet, in their fixed order.

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/brilled_engine.hpp"
#include "platform/errors.hpp"

namespace brilled {
namespace {

// Words for the error sentences, article included. The integer, unsigned and floating kinds share
// the default case.
std::string type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a text";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The cast matters because std::tolower is undefined for negative char values, which bytes
    // beyond ASCII can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Digits with single underscores between them; returns false for anything else.
bool take_digits(std::string_view text, std::size_t& i, std::string& out) {
  // Appends the digits to `out` without their underscores and moves `i` past what it took. "1_000"
  // yields 1000; in "1__0" it stops at the first underscore, and parse_decimal then refuses the
  // text because something is left over.
  const std::size_t start = i;
  while (i < text.size()) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      out += text[i++];
    } else if (text[i] == '_' && i > start && i + 1 < text.size() &&
               std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
               std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      ++i;
    } else {
      break;
    }
  }
  return i > start;
}

// A decimal floating-point literal: white space around it, an optional sign, underscores
// between digits, and the words inf, infinity and nan in any letter case.
std::optional<double> parse_decimal(std::string_view raw) {
  std::size_t begin = 0;
  std::size_t end = raw.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(raw[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(raw[end - 1]))) --end;
  std::string_view text = raw.substr(begin, end - begin);
  std::string clean;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean += text[i++];
  // The words are compared with the whole rest of the text, so "inf" followed by anything but
  // white space is no match. At this point `clean` holds the sign or nothing.
  const std::string_view word = text.substr(i);
  if (ascii_iequals(word, "inf") || ascii_iequals(word, "infinity")) {
    return clean == "-" ? -HUGE_VAL : HUGE_VAL;
  }
  if (ascii_iequals(word, "nan")) return clean == "-" ? -std::nan("") : std::nan("");
  const bool whole = take_digits(text, i, clean);
  bool fraction = false;
  if (i < text.size() && text[i] == '.') {
    clean += text[i++];
    fraction = take_digits(text, i, clean);
  }
  // Digits on one side of the point are enough: ".5" and "5." pass, "." does not.
  if (!whole && !fraction) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    clean += text[i++];
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean += text[i++];
    // An exponent mark needs digits after it, so "1e" and "1e+" fail.
    if (!take_digits(text, i, clean)) return std::nullopt;
  }
  // Anything left unread makes the text invalid, such as the unit in "12mm".
  if (i != text.size()) return std::nullopt;
  // The form has been checked by now, so strtod meets no hexadecimal or other notation of its own.
  // A value too large, such as "1e999", becomes infinity, which leaves range checks to the
  // callers.
  return std::strtod(clean.c_str(), nullptr);
}

// Every numeric request value: numbers as doubles, booleans as 1 and 0, texts as decimal
// literals; null, arrays and objects fail.
double number(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_float:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return value.get<double>();
    case Json::value_t::boolean:
      return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (const auto parsed = parse_decimal(text)) return *parsed;
      // A text that is no number is a ValueError, while a value of the wrong kind below is a
      // TypeError; parse() turns both into its own sentence for floor_point and fdm.
      throw ValueError("Could not read the text " + literal(value) + " as a number.",
                       origin::ENGINE);
    }
    default:
      throw TypeError("A number was expected, not " + type_name(value) + ".");
  }
}

// The elements of an array, the characters of a text or the keys of an object.
std::vector<Json> elements(const Json& value) {
  // Because texts and objects are taken apart as well, the text "123" passes through numbers() as
  // 1, 2, 3, just like a list of three.
  std::vector<Json> items;
  if (value.is_array()) {
    items.assign(value.begin(), value.end());
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) items.emplace_back(it.key());
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < text.size();) {
      std::size_t length = 1;
      const auto lead = static_cast<unsigned char>(text[i]);
      // The lead byte of a UTF-8 character tells its length: from 0xf0 four bytes, from 0xe0
      // three, from 0xc0 two, otherwise one.
      if (lead >= 0xf0) {
        length = 4;
      } else if (lead >= 0xe0) {
        length = 3;
      } else if (lead >= 0xc0) {
        length = 2;
      }
      // Keeps a sequence cut off at the end of the text from reaching past it.
      length = std::min(length, text.size() - i);
      items.emplace_back(text.substr(i, length));
      i += length;
    }
  } else {
    throw TypeError("A list was expected, not " + type_name(value) + ".");
  }
  return items;
}

// The first element that fails to convert throws, so no partial list comes back. The count is left
// to the caller, since an empty list passes here.
std::vector<double> numbers(const Json& value) {
  std::vector<double> out;
  for (const Json& item : elements(value)) out.push_back(number(item));
  return out;
}

// A text is true unless it is empty, so "false" and "0" count as true. Lists and objects are true
// when they hold something.
bool truth(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return value.get<std::int64_t>() != 0;
    default:
      // The JSON library's empty() reports false for a text even without characters, hence the
      // separate test.
      return !value.empty() && !(value.is_string() && value.get_ref<const std::string&>().empty());
  }
}

bool all_finite(const std::vector<double>& values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Needs at least three values; parse() checks the size before each call.
Vec3 point(const std::vector<double>& v) {
  return {v[0], v[1], v[2]};
}

const Json* find(const Json& request, const char* key) {
  const auto it = request.find(key);
  return it == request.end() ? nullptr : &*it;
}

// The fallback stands in for a missing key, not for one holding null: a null slope_degrees, for
// example, reaches number() and throws. The value is returned as a copy, so temporaries are fine
// as fallbacks.
Json get(const Json& request, const char* key, Json fallback) {
  const Json* value = find(request, key);
  return value ? *value : fallback;
}

bool is_text(const Json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

// Checks the kind alone; whether the text is empty or the file exists is not looked at here.
std::filesystem::path path_of(const Json& value, const char* key) {
  if (!value.is_string()) {
    throw TypeError(std::string("The request's '") + key + "' must be a text path, not " +
                    type_name(value) + ".");
  }
  return std::filesystem::path(value.get<std::string>());
}

}  // namespace

// The checks run from top to bottom and the first one that fails throws, so their order decides
// which sentence the user sees for a request with several faults. The options are filled in near
// the end, and a failure at any point returns none.
EngineOptions parse(const Json& request) {
  if (!request.is_object()) {
    throw TypeError("The request must be a JSON object, not " + type_name(request) + ".");
  }

  // A missing api becomes null and fails the same test as an unsupported one. The comparison is
  // made as a double, so a whole number written with ".0" is accepted too.
  const Json api = get(request, "api", nullptr);
  if (!api.is_number() || api.get<double>() != API) {
    throw RequestError("Unsupported request API " + literal(api) + "; this engine speaks " +
                       std::to_string(API));
  }

  // Looks for presence alone: a null source passes here and is refused later by path_of().
  for (const char* key : {"source", "output", "normal"}) {
    if (!find(request, key)) throw RequestError(std::string("Missing '") + key + "'");
  }

  const std::vector<double> normal = numbers(request.at("normal"));
  // The size is tested first because the zero test reads three elements. A NaN is not equal to
  // zero and gets through, which is why the finite check follows.
  if (normal.size() != 3 || (normal[0] == 0.0 && normal[1] == 0.0 && normal[2] == 0.0)) {
    throw RequestError("normal must be three numbers, not all zero");
  }
  if (!all_finite(normal)) throw RequestError("normal must be three finite numbers");

  std::optional<Vec3> floor_point;
  if (const Json fp = get(request, "floor_point", nullptr); !fp.is_null()) {
    std::vector<double> values;
    // Unreadable input is turned into an empty list, so it gets the same sentence as a wrong
    // count. The normal and the include points have no such step, and their conversion errors
    // reach the caller as they are.
    try {
      values = numbers(fp);
    } catch (const Error&) {
      values.clear();
    }
    if (values.size() != 3) throw RequestError("floor_point must be null or [x, y, z]");
    if (!all_finite(values)) throw RequestError("floor_point must be three finite numbers");
    floor_point = point(values);
  }

  std::optional<std::vector<Vec3>> include_points;
  if (const Json ip = get(request, "include_points", nullptr); !ip.is_null()) {
    std::vector<std::vector<double>> points;
    for (const Json& item : elements(ip)) points.push_back(numbers(item));
    // An empty list is refused, while null or a missing key leaves the option unset.
    bool well_formed = !points.empty();
    for (const auto& p : points) well_formed = well_formed && p.size() == 3;
    if (!well_formed) {
      throw RequestError("include_points must be null or a non-empty list of [x, y, z]");
    }
    include_points.emplace();
    // The shape of the whole list is settled before this loop, so point() can rely on three values
    // in each entry.
    for (const auto& p : points) {
      if (!all_finite(p)) throw RequestError("include_points must hold only finite numbers");
      include_points->push_back(point(p));
    }
  }

  if (!is_text(get(request, "mode", "variable"), "variable")) {
    throw RequestError(
        "Only variable-height conversion is supported; 'mode' must be 'variable' or omitted");
  }

  std::string old_keys;
  // The names are collected first so that one message covers both: "height_cap, height_offset
  // belong to request API 1".
  for (const char* key : {"height_cap", "height_offset"}) {
    if (find(request, key)) old_keys += (old_keys.empty() ? "" : ", ") + std::string(key);
  }
  if (!old_keys.empty()) {
    throw RequestError(old_keys + " belong to request API 1; use cap_from and cap_distance");
  }

  const Json cap_from = get(request, "cap_from", "top");
  // Converted before cap_from is checked, so an unreadable distance is reported ahead of a wrong
  // cap_from.
  const double cap_distance = number(get(request, "cap_distance", 0.0));
  if (!is_text(cap_from, "top") && !is_text(cap_from, "base")) {
    throw RequestError("cap_from must be 'top' or 'base'");
  }
  // Written as a negated comparison so that NaN fails as well; a plain "less than zero" would let
  // it through. The pedestal and slope tests use the same form.
  if (!(cap_distance >= 0.0)) throw RequestError("cap_distance must be zero or more (mm)");
  const bool from_base = is_text(cap_from, "base");
  // Zero is refused from the base alone; measured from the top it is the default.
  if (from_base && cap_distance == 0.0) {
    throw RequestError(
        "A cap 0 mm from the base would remove the features; use a positive distance");
  }

  const Json outline = get(request, "outline", "top");
  if (!is_text(outline, "top") && !is_text(outline, "base")) {
    throw RequestError("outline must be 'top' or 'base'");
  }
  const Json chamfer = get(request, "chamfer", "up");
  if (!is_text(chamfer, "up") && !is_text(chamfer, "down")) {
    throw RequestError("chamfer must be 'up' or 'down'");
  }

  const double pedestal = number(get(request, "pedestal", 0.0));
  if (!(pedestal >= 0.0)) throw RequestError("pedestal must be zero or more (mm)");
  // The two heights are compared only when the cap is also measured from the base: with a cap at 2
  // mm, a pedestal of 2 is refused and 1.9 is accepted.
  if (pedestal != 0.0 && from_base && pedestal >= cap_distance) {
    throw RequestError("The pedestal must be lower than the cap");
  }

  const Json emboss = get(request, "emboss", false);
  // Stricter than exclude_border, include_attached and roofs, which go through truth() and so take
  // numbers and texts too.
  if (!emboss.is_boolean()) throw RequestError("emboss must be true or false");

  std::optional<FdmOptions> fdm;
  if (const Json value = get(request, "fdm", nullptr); !value.is_null()) {
    FdmOptions record;
    try {
      if (!value.is_object()) throw TypeError("fdm is not an object.");
      // A missing key makes at() throw the JSON library's own exception, while an unreadable
      // number throws an Error. The two handlers below give both the same sentence.
      record.layer_height = number(value.at("layer_height"));
      record.line_width = number(value.at("line_width"));
    } catch (const Error&) {
      throw RequestError(R"(fdm must be null or {"layer_height": mm, "line_width": mm})");
    } catch (const Json::exception&) {
      throw RequestError(R"(fdm must be null or {"layer_height": mm, "line_width": mm})");
    }
    // Both sizes must be above zero; a NaN in either one fails too.
    if (!(record.layer_height > 0.0 && record.line_width > 0.0)) {
      throw RequestError("fdm layer_height and line_width must be positive (mm)");
    }
    fdm = record;
  }

  EngineOptions options;
  options.source = path_of(request.at("source"), "source");
  options.output = path_of(request.at("output"), "output");
  options.normal = point(normal);
  options.include_points = std::move(include_points);
  // The remaining values are converted while the options are being filled, so a bad path or slope
  // is reported after the rules above.
  options.exclude_border = truth(get(request, "exclude_border", false));
  options.include_attached = truth(get(request, "include_attached", false));
  options.slope_degrees = number(get(request, "slope_degrees", 45.0));
  // The roof builders take slopes strictly between flat and vertical; any other slope would
  // only fail later with a sentence that does not say why.
  if (!(options.slope_degrees > 0.0 && options.slope_degrees < 90.0)) {
    throw RequestError("slope_degrees must be strictly between 0 and 90 degrees");
  }
  options.cap_from = from_base ? CapFrom::Base : CapFrom::Top;
  options.cap_distance = cap_distance;
  // The text was limited to two values above, so whatever is not "top" is "base" here; chamfer
  // works the same way.
  options.outline = is_text(outline, "top") ? Outline::Top : Outline::Base;
  options.chamfer = is_text(chamfer, "up") ? Chamfer::Up : Chamfer::Down;
  options.fdm = fdm;
  options.emboss = emboss.get<bool>();
  options.pedestal = pedestal;
  options.roofs = truth(get(request, "roofs", false));
  options.floor_point = floor_point;
  return options;
}

}  // namespace brilled
