// The digest of the conversion report that the add-in reads.

#include <string>

#include "engine/brilled_engine.hpp"
#include "platform/errors.hpp"

namespace brilled {
namespace {

// Hands back the same reference it was given, so the check can stand inside a lookup. `what`
// serves the error text alone.
const Json& record(const Json& value, const std::string& what) {
  if (!value.is_object()) throw TypeError("The report's " + what + " is not a record.");
  return value;
}

// The result points into `parent`, which must outlive it. A parent that is no object is a
// TypeError, a missing name a KeyError.
const Json& key(const Json& parent, const std::string& name, const std::string& what) {
  const Json& object = record(parent, what);
  const auto it = object.find(name);
  if (it == object.end()) throw KeyError("'" + name + "'");
  return *it;
}

std::size_t length(const Json& value, const std::string& what) {
  if (!value.is_array()) throw TypeError("The report's " + what + " is not a list.");
  return value.size();
}

// Python-like truth of a JSON value: null, false, zero and empty containers are false.
bool present(const Json* value) {
  if (!value || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0.0;
  if (value->is_string()) return !value->get_ref<const std::string&>().empty();
  return !value->empty();
}

// A missing key gives nullptr, while a key holding null gives a pointer to that null; present()
// treats both as absent.
const Json* optional_key(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

Json summary(const Json& report) {
  record(report, "root");
  const Json& validation = key(report, "validation", "root");
  const Json* orientation_value = optional_key(report, "orientation");
  // A local copy, so that a report without an orientation still has an empty object to search. The
  // pointers taken from it below, `final_validation` and `mesh` among them, stay valid until the
  // function returns.
  const Json orientation =
      orientation_value ? record(*orientation_value, "orientation") : Json::object();
  const Json* final_validation = optional_key(orientation, "final_validation");
  // The mesh figures come from the final validation when it has content, otherwise from the main
  // one; an empty object counts as no content. The roof surface status below is read from the main
  // validation in both cases.
  const Json& mesh = present(final_validation) ? *final_validation : validation;
  const Json* selection = optional_key(report, "feature_selection");
  const bool selected = present(selection);

  Json digest = Json::object();
  digest["surface"] = key(key(validation, "roof_surface", "validation"), "status", "roof_surface");
  digest["watertight"] = key(mesh, "watertight", "mesh validation");
  digest["body_count"] = key(mesh, "body_count", "mesh validation");
  digest["faces"] = key(mesh, "faces", "mesh validation");
  digest["height_mode"] = key(report, "height_mode", "root");
  if (selected) {
    const Json& pieces = key(*selection, "pieces", "feature_selection");
    // Called for its check alone: it throws unless the pieces form a list.
    length(pieces, "feature_selection pieces");
    // Three pieces of which two are selected give roofed 2 and features 3.
    std::int64_t roofed = 0;
    for (const Json& piece : pieces) {
      if (present(&key(piece, "selected", "selection piece"))) ++roofed;
    }
    digest["roofed"] = roofed;
    digest["features"] = pieces.size();
  } else {
    // Without a selection every component counts as roofed, so both figures are the same.
    const std::size_t components = length(key(report, "components", "root"), "components");
    digest["roofed"] = components;
    digest["features"] = components;
  }
  const Json* continuity =
      optional_key(record(validation, "validation"), "exported_ridge_continuity");
  // A missing value is written as null, so the reader finds this key in every digest. The same
  // holds for orientation and backing_registration, whereas the keys from fdm_widened on are left
  // out when the report lacks their source.
  digest["continuity"] = continuity ? *continuity : Json(nullptr);
  const Json* method = optional_key(orientation, "method");
  digest["orientation"] = method ? *method : Json(nullptr);
  const Json registration_source =
      present(final_validation) ? record(*final_validation, "final_validation") : Json::object();
  const Json* registration = optional_key(registration_source, "backing_registration");
  digest["backing_registration"] = registration ? *registration : Json(nullptr);
  if (const Json* fdm = optional_key(report, "fdm_extrude")) {
    digest["fdm_widened"] = length(key(*fdm, "widened", "fdm_extrude"), "fdm_extrude widened");
  }
  if (const Json* chamfer = optional_key(report, "chamfer")) {
    digest["chamfer"] = "down";
    digest["chamfer_clipped"] =
        length(key(*chamfer, "clipped_at_base_edge", "chamfer"), "chamfer clipped_at_base_edge");
  }
  if (optional_key(report, "emboss")) digest["emboss"] = true;
  if (const Json* pedestal = optional_key(report, "pedestal")) {
    digest["pedestal"] = key(*pedestal, "height", "pedestal");
  }
  // Sentences about what was handed on differently from what was asked (roofs as triangles).
  if (const Json* notes = optional_key(report, "notes"); present(notes)) {
    // An empty list has already been dropped by present(), so notes in the digest hold at least
    // one entry.
    length(*notes, "notes");
    digest["notes"] = *notes;
  }
  return digest;
}

}  // namespace brilled
