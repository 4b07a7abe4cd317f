// The turned road after the driver's run: the result back in the source frame, restore trials
// through float32 STL, backing registration, the 3MF read-back, and the failure record.
#include <algorithm>
#include <optional>
#include <string>
#include <tuple>

#include "model/convert_steps.hpp"
#include "model/file_bytes.hpp"
#include "model/output_files.hpp"
#include "platform/errors.hpp"

namespace brilled {

namespace {

// These three texts are collected by finish_processed_road and joined into a single error message,
// so each must read as a clause without a closing full stop.
const char* const TOPOLOGY_PROBLEM =
    "restored STL failed topology checks after float32 serialization, with and without cleanup";
const char* const BACKING_PROBLEM = "restored backing does not coincide with the source backing";
const char* const READBACK_PROBLEM = "3MF output did not reproduce the validated geometry";

// Returns a reference into `report`, so the report must outlive its use. A missing key becomes a
// KeyError that names it.
const Json& report_key(const Json& report, const char* key) {
  const auto found = report.find(key);
  if (found == report.end()) {
    throw KeyError(std::string("The conversion report has no key '") + key + "'.",
                   origin::ORIENTATION);
  }
  return *found;
}

double report_number(const Json& report, const char* key) {
  const Json& value = report_key(report, key);
  if (!value.is_number()) {
    throw TypeError(std::string("The conversion report's '") + key + "' is not a number.",
                    origin::ORIENTATION);
  }
  return value.get<double>();
}

// A non-number ends the loop early, which leaves `out` shorter than the array and falls through to
// the TypeError: [1, "a", 3] yields one number against a size of three. An empty array passes and
// gives an empty list.
std::vector<double> report_numbers(const Json& report, const char* key) {
  const Json& value = report_key(report, key);
  std::vector<double> out;
  if (value.is_array()) {
    for (const Json& item : value) {
      if (!item.is_number()) break;
      out.push_back(item.get<double>());
    }
    if (out.size() == value.size()) return out;
  }
  throw TypeError(std::string("The conversion report's '") + key + "' is not a list of numbers.",
                  origin::ORIENTATION);
}

using Corners = std::array<Vec3, 3>;

// A triangle by its corners, rotated to start at its smallest corner so that the winding stays.
Corners canonical_corners(const Mesh& mesh, const Tri& t) {
  // With corners (B, C, A) and A the smallest, `first` is 2 and the rotation gives (A, B, C). The
  // reversed triangle becomes (A, C, B), so a flipped face still compares as different.
  Corners c{mesh.vertices[t[0]], mesh.vertices[t[1]], mesh.vertices[t[2]]};
  const auto first = std::min_element(c.begin(), c.end()) - c.begin();
  std::rotate(c.begin(), c.begin() + first, c.end());
  return c;
}

}  // namespace

// Compares by coordinates, not indices, so the order of vertices and faces does not matter.
// Vertices are compared as a set, with repeats dropped; triangles keep their repeats, so a doubled
// face counts. Equality is exact, with no tolerance.
bool same_geometry(const Mesh& a, const Mesh& b) {
  const auto rows = [](const Mesh& m) {
    std::vector<Vec3> v = m.vertices;
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  const auto triangles = [](const Mesh& m) {
    std::vector<Corners> t;
    t.reserve(m.faces.size());
    for (const Tri& f : m.faces) t.push_back(canonical_corners(m, f));
    std::sort(t.begin(), t.end());
    return t;
  };
  return a.faces.size() == b.faces.size() && rows(a) == rows(b) && triangles(a) == triangles(b);
}

// Tries the mesh as it is, then after float32 clean-up, and judges each by what its STL bytes read
// back as, because rounding to float32 can merge or flatten what was sound in double precision. A
// passing first candidate ends the loop, so `trials` then holds one entry. When neither passes,
// `chosen` is the cleaned one and `accepted` is false.
RestoreOutcome restore_candidates(const Mesh& restored) {
  RestoreOutcome outcome;
  outcome.trials = Json::array();
  // A clean candidate that still holds slivers is taken only when the next one is not clean.
  std::optional<RestoreCandidate> with_slivers;
  for (const char* name : {"direct", "float32_cleanup"}) {
    RestoreCandidate candidate;
    candidate.name = name;
    // Each trial starts from a fresh copy, so the clean-up never works on the result of another
    // trial.
    Mesh mesh = restored;
    if (candidate.name == "float32_cleanup") {
      Float32Cleanup cleaned = float32_cleanup(std::move(mesh));
      mesh = std::move(cleaned.mesh);
      candidate.cleanup = cleaned.record;
    }
    candidate.stl_bytes = serialize(mesh, FileKind::Stl);
    candidate.reread = deserialize(candidate.stl_bytes, FileKind::Stl);
    candidate.validation = mesh_validation(candidate.reread);
    Json trial = Json::object();
    trial["restore_candidate"] = candidate.name;
    trial["watertight"] = candidate.validation.watertight;
    trial["winding_consistent"] = candidate.validation.winding_consistent;
    trial["body_count"] = candidate.validation.body_count;
    trial["faces"] = candidate.validation.faces;
    outcome.trials.push_back(std::move(trial));
    candidate.slivers = sliver_faces(candidate.reread);
    outcome.accepted = is_clean_export(candidate.validation) && one_part(candidate.reread);
    if (outcome.accepted && candidate.slivers > 0) {
      // Copied, not moved, because the candidate is still moved into `chosen` below. Only the
      // first is kept: if direct is clean with 3 slivers and the clean-up is clean with 1, direct
      // is chosen.
      if (!with_slivers) with_slivers = candidate;
      outcome.accepted = false;
    }
    outcome.chosen = std::move(candidate);
    if (outcome.accepted) break;
  }
  if (!outcome.accepted && with_slivers) {
    outcome.chosen = std::move(*with_slivers);
    outcome.accepted = true;
  }
  return outcome;
}

// Takes the driver's result from the processed frame to the published output. Problems found by
// the checks are gathered rather than thrown at once, so the failure record and the message can
// name several together; unreadable input or a bad report key throws directly, before any record
// is written.
Json finish_processed_road(ProcessedRoad road) {
  const ConvertPaths& paths = road.paths;
  const Mat3& R = road.frame.R;
  const Vec3& pivot = road.frame.pivot;
  Json driver_report = parse_json(read_file_bytes(paths.processed_report));
  if (!driver_report.is_object()) {
    throw RuntimeError(
        "The conversion report " + paths.processed_report.string() + " is not a JSON object.",
        origin::ORIENTATION);
  }
  Mesh restored = load(paths.processed_output).mesh;
  // Undoes q = R (p - pivot) + pivot. R is a proper rotation, so its transpose is its inverse.
  for (Vec3& v : restored.vertices) v = vec_add(mat_t_vec(R, vec_sub(v, pivot)), pivot);

  const RestoreOutcome outcome = restore_candidates(restored);
  const RestoreCandidate& chosen = outcome.chosen;
  Json final_validation = to_json(chosen.validation);
  final_validation["sliver_faces"] = chosen.slivers;
  final_validation["restore_candidate"] = chosen.name;
  if (chosen.cleanup) final_validation["cleanup"] = to_json(*chosen.cleanup);
  final_validation["restore_trials"] = outcome.trials;

  // The snap limit is at least the tolerance, so its double decides: with both at 1e-4 the result
  // is 2e-4 + 1e-5 = 2.1e-4.
  const double tolerance =
      std::max(2.0 * road.tolerances.snap_limit, road.tolerances.tolerance) + 1e-05;
  const BackingRegistration registration = backing_registration(
      chosen.reread, road.source, R, pivot, report_number(driver_report, "base_z"),
      report_numbers(driver_report, "source_feature_heights"), tolerance);
  final_validation["backing_registration"] = to_json(registration);

  // Filled before the checks, since both the failure record and the final report are built from
  // it.
  Json& orientation = road.orientation;
  orientation["pivot"] = Json::array({pivot[0], pivot[1], pivot[2]});
  orientation["plane_conditioning"] =
      road.frame.conditioning ? to_json(*road.frame.conditioning) : Json(nullptr);
  orientation["processed_frame"] = paths.folder.string();
  orientation["processed_source"] = paths.processed_source.string();
  orientation["processed_output"] = paths.processed_output.string();
  orientation["final_validation"] = std::move(final_validation);

  std::vector<std::string> problems;
  // Slivers alone do not fail here; their number is only recorded in `final_validation`.
  if (!is_clean_export(chosen.validation) || !one_part(chosen.reread)) {
    problems.emplace_back(TOPOLOGY_PROBLEM);
  }
  if (!registration_passes(registration)) problems.emplace_back(BACKING_PROBLEM);

  std::string output_bytes = chosen.stl_bytes;
  // The 3MF is written from the reread STL mesh, so it carries the very coordinates that were
  // validated. It is skipped once a problem is known, and the STL bytes then go unused.
  if (road.output_kind == FileKind::ThreeMf && problems.empty()) {
    const std::string unit = road.files["output_unit"].get<std::string>();
    output_bytes = serialize(chosen.reread, FileKind::ThreeMf, unit);
    const Mesh back = deserialize(output_bytes, FileKind::ThreeMf);
    const MeshValidation validation = mesh_validation(back);
    const bool matches = same_geometry(back, chosen.reread);
    // Stored before the verdict, so a failed read-back also shows up in the failure record.
    road.files["output_validation"] = to_json(validation);
    road.files["output_matches_validated_geometry"] = matches;
    if (!matches || !is_clean_export(validation)) problems.emplace_back(READBACK_PROBLEM);
  }

  if (!problems.empty()) {
    Json record = orientation;
    record["files"] = road.files;
    // Must come before the throw, which leaves the function without reaching `publish`.
    write_replacing(paths.failure_record, json_text(record, JsonStyle::Indented));
    std::string text;
    for (const std::string& problem : problems) text += (text.empty() ? "" : "; ") + problem;
    throw RuntimeError(text + ". Processed-frame result kept in " + paths.folder.string(),
                       origin::ORIENTATION);
  }

  // The driver's report is the base, and the keys set below replace any of the same name. Its
  // numbers were read earlier, so it can be moved from here.
  Json report = std::move(driver_report);
  report["source"] = paths.source.string();
  report["output"] = paths.output.string();
  report["orientation"] = std::move(orientation);
  report["files"] = road.files;
  publish(paths, output_bytes, report, road.roofs_output, R, pivot);
  return report;
}

}  // namespace brilled
