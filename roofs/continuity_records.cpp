/*
 * Converts continuity sites, event counts and verdict rows to JSON, and reads sites back with type
 * checks that throw ValueError. Verdict rows come from small factories or arrive already measured;
 * continuity_check tallies them, and a row's shape decides which keys are written and in what
 * order. ContinuityReport holds all its content in one JSON object, so sites put in through
 * set_sites are stored as JSON and parsed again by take_sites, which also removes them.
 */
#include "roofs/continuity_records.hpp"

#include <utility>

#include "platform/errors.hpp"

namespace brilled {
namespace {

// The result refers into `object`, so it must not outlive it. A value that is no object gives the
// same error as a missing key.
const Json& member(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) {
    throw ValueError(std::string("A continuity site needs ") + key + ".");
  }
  return object.at(key);
}

// Integers are accepted and widened, so 3 reads as 3.0. Only the type is checked, not the sign or
// range.
double number(const Json& object, const char* key) {
  const Json& v = member(object, key);
  if (!v.is_number()) throw ValueError(std::string("A continuity site needs ") + key + ".");
  return v.get<double>();
}

}  // namespace

Json to_json(const ContinuitySite& site) {
  Json j = Json::object();
  j["model"] = site.model;
  j["point"] = Json::array({site.point.x, site.point.y});
  j["parameter"] = site.parameter;
  j["span"] = site.span;
  j["reference_tolerance"] = site.reference_tolerance;
  if (site.kind) j["kind"] = *site.kind;
  return j;
}

Json to_json(const std::vector<ContinuitySite>& sites) {
  Json j = Json::array();
  for (const ContinuitySite& s : sites) j.push_back(to_json(s));
  return j;
}

ContinuitySite continuity_site(const Json& value) {
  ContinuitySite site;
  const Json& model = member(value, "model");
  // A float such as 2.0 is refused too, because get<int> would silently cut off a fraction.
  if (!model.is_number_integer()) throw ValueError("A continuity site needs model.");
  site.model = model.get<int>();
  const Json& point = member(value, "point");
  // The size test must come before the indexing, since reading past the end of a const array is
  // undefined.
  if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number()) {
    throw ValueError("A continuity site needs point.");
  }
  site.point = {point[0].get<double>(), point[1].get<double>()};
  site.parameter = number(value, "parameter");
  site.span = number(value, "span");
  site.reference_tolerance = number(value, "reference_tolerance");
  // Unlike the other keys, a missing or non-string kind is no error and leaves the field unset.
  if (value.contains("kind") && value.at("kind").is_string()) {
    site.kind = value.at("kind").get<std::string>();
  }
  return site;
}

std::vector<ContinuitySite> continuity_sites(const Json& value) {
  if (!value.is_array()) throw ValueError("Continuity sites must be a list.");
  std::vector<ContinuitySite> out;
  out.reserve(value.size());
  for (const Json& v : value) out.push_back(continuity_site(v));
  return out;
}

Json to_json(const EventCounts& counts) {
  Json j = Json::object();
  j["moved_events"] = counts.moved_events;
  j["proximity_or_unclassified_events"] = counts.proximity_or_unclassified_events;
  return j;
}

std::string_view to_string(ContinuityStatus status) {
  switch (status) {
    case ContinuityStatus::Pass:
      return "PASS";
    case ContinuityStatus::Fail:
      return "FAIL";
    case ContinuityStatus::Review:
      return "REVIEW";
  }
  // Reached only by a value outside the enumerators; FAIL keeps it from reading as a pass.
  return "FAIL";
}

// The views point at string literals, so they stay valid after the row is gone.
std::string_view ContinuityCheckRow::reason() const {
  switch (shape) {
    case ContinuityRowShape::Height:
      return "Exported peak height does not match its prescribed height";
    case ContinuityRowShape::NoAnchor:
      return "No two-sided peak anchors";
    case ContinuityRowShape::Disconnected:
      return "Continuing ridge is disconnected";
    case ContinuityRowShape::Measured:
      return {};
  }
  return {};
}

// The measured fields keep their zero defaults, which to_json leaves out for this shape.
ContinuityCheckRow ContinuityCheckRow::height_row(int model) {
  ContinuityCheckRow row;
  row.shape = ContinuityRowShape::Height;
  row.status = ContinuityStatus::Fail;
  row.model = model;
  return row;
}

ContinuityCheckRow ContinuityCheckRow::no_anchor_row(int model) {
  ContinuityCheckRow row;
  row.shape = ContinuityRowShape::NoAnchor;
  row.status = ContinuityStatus::Review;
  row.model = model;
  return row;
}

ContinuityCheckRow ContinuityCheckRow::disconnected_row(int model) {
  ContinuityCheckRow row;
  row.shape = ContinuityRowShape::Disconnected;
  row.status = ContinuityStatus::Fail;
  row.model = model;
  return row;
}

Json to_json(const ContinuityCheckRow& row) {
  Json j = Json::object();
  j["status"] = std::string(to_string(row.status));
  // Key order shows in the output, so the reason shapes cannot share one branch; a measured row
  // breaks out to the keys below.
  switch (row.shape) {
    case ContinuityRowShape::Height:
      j["model"] = row.model;
      j["reason"] = std::string(row.reason());
      return j;
    case ContinuityRowShape::NoAnchor:
    case ContinuityRowShape::Disconnected:
      j["reason"] = std::string(row.reason());
      j["model"] = row.model;
      return j;
    case ContinuityRowShape::Measured:
      break;
  }
  j["model"] = row.model;
  j["maximum_xy_deviation"] = row.maximum_xy_deviation;
  j["xy_tolerance"] = row.xy_tolerance;
  j["maximum_tangent_error_degrees"] = row.maximum_tangent_error_degrees;
  j["tangent_measurement_distance"] = row.tangent_measurement_distance;
  j["ridge_height_range"] = Json::array({row.ridge_height_range[0], row.ridge_height_range[1]});
  j["path_vertices"] = row.path_vertices;
  j["qualified_level_join_edges"] = row.qualified_level_join_edges;
  return j;
}

ContinuityCheck continuity_check(std::vector<ContinuityCheckRow> rows) {
  ContinuityCheck check;
  check.sites = static_cast<int>(rows.size());
  for (const ContinuityCheckRow& row : rows) {
    // Each comparison adds 0 or 1, so statuses Pass, Fail, Fail give passed 1, failed 2, review 0
    // and sites 3.
    check.passed += row.status == ContinuityStatus::Pass;
    check.failed += row.status == ContinuityStatus::Fail;
    check.review += row.status == ContinuityStatus::Review;
  }
  // Moved only after the size and the loop have used the rows.
  check.results = std::move(rows);
  return check;
}

Json to_json(const ContinuityCheck& check) {
  Json j = Json::object();
  j["sites"] = check.sites;
  j["passed"] = check.passed;
  j["failed"] = check.failed;
  j["review"] = check.review;
  Json rows = Json::array();
  for (const ContinuityCheckRow& row : check.results) rows.push_back(to_json(row));
  j["results"] = std::move(rows);
  return j;
}

bool ContinuityReport::contains(std::string_view key) const {
  return entries_.contains(std::string(key));
}

std::vector<std::string> ContinuityReport::keys() const {
  std::vector<std::string> out;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) out.push_back(it.key());
  return out;
}

void ContinuityReport::set(std::string_view key, Json value) {
  // The ordered map replaces a present key's value where it stands.
  entries_[std::string(key)] = std::move(value);
}

// Keys already present are overwritten, so merging a second check replaces the counts and results
// of the first.
void ContinuityReport::merge(const Json& object) {
  if (!object.is_object()) throw ValueError("Only a record can be merged into a report.");
  for (auto it = object.begin(); it != object.end(); ++it) set(it.key(), it.value());
}

// Returns a copy, so later changes to the report do not reach it. A stored null comes back as
// null, not as the fallback.
Json ContinuityReport::value(std::string_view key, const Json& fallback) const {
  const auto it = entries_.find(std::string(key));
  return it == entries_.end() ? fallback : *it;
}

Json ContinuityReport::take(std::string_view key, const Json& fallback) {
  const auto it = entries_.find(std::string(key));
  if (it == entries_.end()) return fallback;
  // The value is moved out before the erase, which destroys the entry and invalidates the
  // iterator.
  Json out = std::move(*it);
  entries_.erase(it);
  return out;
}

// A second call finds no key and returns an empty list. The key is removed before parsing, so it
// is gone even when a malformed site throws.
std::vector<ContinuitySite> ContinuityReport::take_sites() {
  return continuity_sites(take("_sites", Json::array()));
}

}  // namespace brilled
