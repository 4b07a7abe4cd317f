#pragma once
// The records through which the fixed ridge-height roofs state and report ridge continuity:
// the sites where a ridge must run on along its stroke's centre path, the event counts of the
// ridge repair, the verdicts of the continuity check, and the ordered report that the
// fixed-height builders fill in place. Data only: the operations that make and read them live
// with the fixed-height builders. Lengths are in the frame of the path models they refer to.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/rings.hpp"

namespace brilled {

// A place on a path model where the finished roof must show one continuous peak ridge. JSON
// keys in this order: model, point, parameter, span, reference_tolerance, then kind only when
// it is set (vertex sites have no kind key at all).
struct ContinuitySite {
  int model = 0;                     // index into the builder's list of path models
  Point2 point;                      // on the model's centre path
  double parameter = 0.0;            // line: distance from start; circle: polar angle (radians)
  double span = 0.0;                 // half the measuring range along the path (> 0)
  double reference_tolerance = 0.0;  // largest planar deviation that passes (> 0)
  std::optional<std::string> kind;   // "finite_arc_run" on a site in the middle of an arc run
  friend bool operator==(const ContinuitySite&, const ContinuitySite&) = default;
};
Json to_json(const ContinuitySite& site);
Json to_json(const std::vector<ContinuitySite>& sites);
// The record back from its JSON form; ValueError "A continuity site needs <key>." when a key is
// missing or of the wrong type. Unknown keys are ignored.
ContinuitySite continuity_site(const Json& value);
// A list of sites from a JSON array (ValueError for anything else).
std::vector<ContinuitySite> continuity_sites(const Json& value);

// The two counters of the event regularisation; JSON in this key order.
struct EventCounts {
  int moved_events = 0;                      // vertices moved by more than 1e-8 in the plane
  int proximity_or_unclassified_events = 0;  // branching vertices no second path explains
  friend bool operator==(const EventCounts&, const EventCounts&) = default;
};
Json to_json(const EventCounts& counts);

enum class ContinuityStatus { Pass, Fail, Review };
std::string_view to_string(ContinuityStatus status);  // "PASS", "FAIL", "REVIEW"

// The four shapes of a verdict row: each fixes the status, the reason and the key order.
enum class ContinuityRowShape {
  Height,        // FAIL "Exported peak height does not match its prescribed height"
  NoAnchor,      // REVIEW "No two-sided peak anchors"
  Disconnected,  // FAIL "Continuing ridge is disconnected"
  Measured,      // PASS or FAIL with the measured keys
};

// One site's verdict. The measured keys are written only for the measured shape:
// status, model, maximum_xy_deviation, xy_tolerance, maximum_tangent_error_degrees,
// tangent_measurement_distance, ridge_height_range, path_vertices, qualified_level_join_edges.
// The reason rows write status, model, reason (height) or status, reason, model (the others).
struct ContinuityCheckRow {
  ContinuityRowShape shape = ContinuityRowShape::Measured;
  ContinuityStatus status = ContinuityStatus::Pass;
  int model = 0;
  double maximum_xy_deviation = 0.0;           // model units
  double xy_tolerance = 0.0;                   // the site's reference tolerance
  double maximum_tangent_error_degrees = 0.0;  // 0 to 90; 0 when no sample pair was measured
  double tangent_measurement_distance = 0.0;   // the resampling step
  std::array<double, 2> ridge_height_range{};  // lowest and highest z of the clipped ridge
  int path_vertices = 0;
  int qualified_level_join_edges = 0;

  // The reason text of a reason row; empty for a measured row.
  std::string_view reason() const;
  static ContinuityCheckRow height_row(int model);
  static ContinuityCheckRow no_anchor_row(int model);
  static ContinuityCheckRow disconnected_row(int model);
};
Json to_json(const ContinuityCheckRow& row);

// The ridge-continuity check of one roof mesh: one row per site, in site order, and the counts
// of its statuses. JSON keys: sites, passed, failed, review, results.
struct ContinuityCheck {
  int sites = 0;
  int passed = 0;
  int failed = 0;
  int review = 0;
  std::vector<ContinuityCheckRow> results;
};
// The record of these rows with its counts.
ContinuityCheck continuity_check(std::vector<ContinuityCheckRow> rows);
Json to_json(const ContinuityCheck& check);

// An insertion-ordered, string-keyed map: keys stay in the order they were first set, a key
// set again keeps its place, merging sets a record's keys one by one in the record's order.
// The key "_sites" hands the checked sites to the roof kernel, which takes it out again.
class ContinuityReport {
 public:
  ContinuityReport() = default;

  bool empty() const { return entries_.empty(); }
  bool contains(std::string_view key) const;
  std::vector<std::string> keys() const;
  void clear() { entries_ = Json::object(); }

  void set(std::string_view key, Json value);
  // Sets every key of a JSON object, in its order (ValueError for anything but an object).
  void merge(const Json& object);
  void merge(const EventCounts& counts) { merge(brilled::to_json(counts)); }
  void merge(const ContinuityCheck& check) { merge(brilled::to_json(check)); }

  // The value under `key`, or `fallback` when the key is absent.
  Json value(std::string_view key, const Json& fallback = Json()) const;
  // Removes `key` and returns its value, or returns `fallback` when the key is absent.
  Json take(std::string_view key, const Json& fallback = Json());

  // The checked sites under "_sites"; `set_sites` replaces them in place.
  void set_sites(const std::vector<ContinuitySite>& sites) {
    set("_sites", brilled::to_json(sites));
  }
  // Removes "_sites" and returns the sites (none when absent).
  std::vector<ContinuitySite> take_sites();

  // The report as a JSON object in key order.
  const Json& to_json() const { return entries_; }

 private:
  Json entries_ = Json::object();
};

}  // namespace brilled
