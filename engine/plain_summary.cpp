// The plain summary that the convert form prints when a conversion ends.
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/convert_command.hpp"

namespace brilled {

namespace {

// Rounded to `decimals` places without trailing zeros; `keep_one` leaves one decimal on a
// whole number ("2.0").
std::string decimal(double value, int decimals = 3, bool keep_one = false) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  // Zeros are stripped only after a decimal point; otherwise "100" written with no decimals would
  // shrink to "1". "2.500" becomes "2.5", and "2.000" becomes "2." and then "2".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A small negative value such as -0.0001 is printed as "-0.000" and stripped to "-0"; the sign
  // is dropped here.
  if (text == "-0") text = "0";
  if (keep_one && text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Whole numbers with a space between thousands ("1 352").
std::string count(std::int64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::size_t left = digits.size() - i;  // digits from here to the end
    // For 1352, three digits are left at index 1, so the blank goes there: "1 352". The test for
    // the minus sign keeps -135 from becoming "- 135".
    if (i > 0 && left % 3 == 0 && digits[i - 1] != '-') text += ' ';
    text += digits[i];
  }
  return text;
}

std::string plural(std::int64_t n, const std::string& one, const std::string& many) {
  return count(n) + " " + (n == 1 ? one : many);
}

// A missing key or a value that is not a number reads as 0, and a fraction is cut off. The summary
// therefore still prints when the digest lacks a count.
std::int64_t integer(const Json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

std::string duration(double seconds) {
  // Written as a negation so that a value that is not a number becomes 0 as well as a negative
  // one.
  if (!(seconds >= 0.0)) seconds = 0.0;
  if (seconds < 10.0) return decimal(std::round(seconds * 10.0) / 10.0, 1, true) + " s";
  // Rounding comes before the split into minutes, so the seconds part never reads 60: 59.6 becomes
  // 60 and prints "1 min 0 s".
  const auto whole = static_cast<std::int64_t>(std::lround(seconds));
  if (whole < 60) return std::to_string(whole) + " s";
  return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

// "on the face at z 2.0" for an upright model, else the picked normal.
std::string face(const SummaryFacts& f) {
  // The key is tested first because reading an absent key of a constant JSON object is undefined.
  // The conditional makes a temporary, which the reference keeps alive to the end of the function.
  const Json& orientation = f.report.contains("orientation") ? f.report["orientation"] : Json();
  const bool upright = orientation.is_object() && orientation.value("method", "") == "identity";
  if (upright && f.report.contains("base_z") && f.report["base_z"].is_number()) {
    return "on the face at z " + decimal(f.report["base_z"].get<double>(), 3, true);
  }
  const Vec3& n = f.options.normal;
  return "on the face with normal (" + decimal(n[0], 4) + ", " + decimal(n[1], 4) + ", " +
         decimal(n[2], 4) + ")";
}

// ": features 0–3, 7" for the features the one-layer walls widened, as the report lists them.
std::string widened_features(const Json& report) {
  const auto fdm = report.find("fdm_extrude");
  if (fdm == report.end() || !fdm->is_object() || !fdm->contains("widened")) return "";
  std::vector<int> features;
  for (const Json& row : (*fdm)["widened"]) {
    // Rows without an integer `component` are skipped; if none remains, the result is empty and
    // the caller's parenthesis closes right after "narrower".
    if (row.is_object() && row.contains("component") && row["component"].is_number_integer()) {
      features.push_back(row["component"].get<int>());
    }
  }
  if (features.empty()) return "";
  return std::string(features.size() == 1 ? ": feature " : ": features ") + number_ranges(features);
}

std::string treatment(const SummaryFacts& f, std::int64_t roofed) {
  const EngineOptions& o = f.options;
  std::string verb = o.chamfer == Chamfer::Down ? "chamfered down" : "roofed";
  // Embossing replaces the verb chosen above but still tells the chamfer direction apart.
  if (o.emboss)
    verb = o.chamfer == Chamfer::Down ? "chamfered down and carved into the face"
                                      : "carved into the face";
  std::string text = count(roofed) + " " + verb + " at " + decimal(o.slope_degrees) + "\u00b0";
  const std::string their = roofed == 1 ? "its top" : "their tops";
  // The base case is tested first because its distance counts up from the face, so a 0 there must
  // not read as "capped at their tops".
  if (o.cap_from == CapFrom::Base) {
    text += ", capped " + decimal(o.cap_distance) + " mm above the face";
  } else if (o.cap_distance == 0.0) {
    text += ", capped at " + their;
  } else {
    text += ", capped " + decimal(o.cap_distance) + " mm below " + their;
  }
  if (f.digest.contains("pedestal") && f.digest["pedestal"].is_number()) {
    text += ", on a " + decimal(f.digest["pedestal"].get<double>()) + " mm pedestal";
  }
  if (o.fdm) {
    text += ", with one-layer walls for " + decimal(o.fdm->layer_height) + " mm layers";
    const std::int64_t widened = integer(f.digest, "fdm_widened");
    // The count comes from the digest and the feature numbers from the report.
    if (widened > 0) {
      text += " (" + count(widened) + " widened to one " + decimal(o.fdm->line_width) +
              " mm line where narrower" + widened_features(f.report) + ")";
    }
  }
  return text;
}

// Gives "a", "a and b" or "a, b and c"; an empty list gives an empty text.
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

std::optional<std::string> cut_warning(const Json& report) {
  const auto extraction = report.find("feature_extraction");
  if (extraction == report.end() || !extraction->is_object()) return std::nullopt;
  const auto removed = extraction->find("unexplained_raised_volume");
  const auto volume = extraction->find("source_volume");
  if (removed == extraction->end() || volume == extraction->end() || !removed->is_number() ||
      !volume->is_number()) {
    return std::nullopt;
  }
  const double cut = removed->get<double>(), whole = volume->get<double>();
  // The negated comparisons also turn away values that are not numbers, and the first one keeps
  // the division below from dividing by zero.
  if (!(whole > 0.0) || !(cut > CUT_WARNING_SHARE * whole)) return std::nullopt;
  const double share = 100.0 * cut / whole;
  // Small volumes keep up to two decimals, as in "9.25"; from 10 on they are whole numbers, so
  // 1352.4 prints "1 352".
  const std::string amount = cut < 10.0 ? decimal(cut, 2) : count(std::llround(cut));
  return "Warning: cutting the model at the face removed " + amount + " mm\u00b3 (" +
         decimal(share, 1) +
         " % of the model) that no raised feature accounts for; if the features stand on "
         "another face, another --normal may be meant.";
}

// The lines come in a fixed order: what was found and done, the missed points, the files written,
// then the surface result and the cut warning if there are any.
std::vector<std::string> summary_lines(const SummaryFacts& f) {
  const std::int64_t features = integer(f.digest, "features");
  const std::int64_t roofed = integer(f.digest, "roofed");
  std::string found = std::filesystem::path(f.model).filename().string() + ": " +
                      plural(features, "raised feature", "raised features") + " " + face(f) + "; " +
                      treatment(f, roofed);
  // With 5 features and 3 roofed this adds "; 2 left as they were"; when the counts are equal
  // nothing is added.
  if (features > roofed) {
    const std::int64_t kept = features - roofed;
    found += "; " + count(kept) + (kept == 1 ? " left as it was" : " left as they were");
  }
  found += ".";

  // A digest without this entry is reported as not watertight.
  const bool watertight = f.digest.value("watertight", false);
  const std::int64_t bodies = integer(f.digest, "body_count");
  std::vector<std::string> files = {
      f.output.string() + " (" + plural(integer(f.digest, "faces"), "face", "faces") + ", " +
      (watertight ? "watertight" : "not watertight") + ", " +
      (bodies == 1 ? std::string("one body") : plural(bodies, "body", "bodies")) + ")"};
  // `replace_extension` changes the path in place, so it works on a copy: "part.step" gives
  // "part.json" and `f.output` stays as it is.
  files.push_back(std::filesystem::path(f.output).replace_extension(".json").string());
  if (f.result) files.push_back(*f.result);
  if (f.preview) files.push_back(*f.preview);
  std::vector<std::string> lines = {found};
  lines.insert(lines.end(), f.missed_points.begin(), f.missed_points.end());
  lines.push_back("Wrote " + listed(files) + " in " + duration(f.seconds) + ".");
  // A missing entry counts as "PASS" and adds no line.
  const std::string surface = f.digest.value("surface", "PASS");
  if (surface != "PASS") {
    lines.push_back("The roof surface check says " + surface + "; the report has the details.");
  }
  if (auto warning = cut_warning(f.report)) lines.push_back(std::move(*warning));
  return lines;
}

}  // namespace brilled
