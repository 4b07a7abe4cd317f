// The model-level conversion: paths and their guard, the profile for the driver, the choice of
// road, the identity road, and the turned road up to the driver's run.
#include "model/model_convert.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

#include "model/bodies.hpp"
#include "model/convert_steps.hpp"
#include "model/file_bytes.hpp"
#include "model/output_files.hpp"
#include "platform/errors.hpp"

namespace brilled {

namespace fs = std::filesystem;

namespace {

// Passed to publish with a zero pivot on the identity road, so the roofs file keeps its
// coordinates and gains just its frame and normal entries.
constexpr Mat3 IDENTITY{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};

// The path need not exist: links are resolved along the part that does, and the rest is normalized
// as text. Outputs not yet created can therefore be compared with the source.
fs::path resolved(const fs::path& path) {
  try {
    return fs::weakly_canonical(fs::absolute(path));
  } catch (const fs::filesystem_error& error) {
    throw_filesystem_error(error);
  }
}

// Replaces just the last extension, so part.v2.stl with .json becomes part.v2.json.
fs::path with_suffix(fs::path path, const char* suffix) {
  path.replace_extension(suffix);
  return path;
}

// The same file by name once links are resolved, or the same file on disk (a hard link).
bool same_file(const fs::path& a, const fs::path& b) {
  // The name test comes first because it also works for files that do not exist yet, where the
  // on-disk test reports an error and counts as different.
  if (resolved(a) == resolved(b)) return true;
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// Refuses before anything is written when any path the call writes would replace the source.
void refuse_overwrite(const fs::path& source, const std::vector<fs::path>& written) {
  for (const fs::path& path : written) {
    if (same_file(source, path)) {
      throw ValueError("Output must not overwrite the source", origin::ORIENTATION);
    }
  }
}

// An empty path counts as not given, the same as an absent one.
bool given(const std::optional<fs::path>& path) {
  return path && !path->empty();
}

Json vec_json(const Vec3& v) {
  return Json::array({v[0], v[1], v[2]});
}

// STL carries no unit, so a 3MF written from STL is labelled millimeter and flagged with
// output_unit_assumed. An STL output gets a null unit whatever the source said.
Json files_record(FileKind source_kind, FileKind output_kind,
                  const std::optional<std::string>& source_unit,
                  const std::optional<std::int64_t>& objects) {
  Json files = Json::object();
  files["source_format"] = std::string(to_string(source_kind));
  files["output_format"] = std::string(to_string(output_kind));
  files["source_unit"] = source_unit ? *source_unit : std::string("none (STL)");
  if (output_kind == FileKind::ThreeMf) {
    files["output_unit"] = source_unit ? *source_unit : std::string("millimeter");
  } else {
    files["output_unit"] = nullptr;
  }
  files["source_objects"] = objects.value_or(1);
  if (output_kind == FileKind::ThreeMf && !source_unit) files["output_unit_assumed"] = true;
  return files;
}

Json read_report(const fs::path& path) {
  Json report = parse_json(read_file_bytes(path));
  if (!report.is_object()) {
    throw RuntimeError("The conversion report " + path.string() + " is not a JSON object.",
                       origin::ORIENTATION);
  }
  return report;
}

// Creates one level only, so the output folder must already exist, which convert checks earlier. A
// folder left by a previous run is accepted and reused.
void make_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directory(folder, error);
  if (error) throw_os_error(error.value(), "Cannot create the processed-frame folder", folder);
  if (!fs::is_directory(folder, error)) {
    throw_os_error(ENOTDIR, "The processed-frame folder is not a folder", folder);
  }
}

}  // namespace

Json to_json(const ConversionProfile& p) {
  Json out = Json::object();
  out["slope_degrees"] = p.slope_degrees;
  out["height_cap"] = p.height_cap;
  out["height_offset"] = p.height_offset;
  out["cap_height"] = p.cap_height ? Json(*p.cap_height) : Json(nullptr);
  // A list that is given but empty still writes its key, as an empty array, which differs from no
  // list at all.
  if (p.include_points) {
    Json points = Json::array();
    for (const auto& xy : *p.include_points) points.push_back(Json::array({xy[0], xy[1]}));
    out["include_points"] = std::move(points);
  }
  out["exclude_border"] = p.exclude_border;
  out["preserve_unselected"] = p.preserve_unselected;
  if (p.include_attached) out["include_attached"] = true;
  // Both keys appear together; a missing line width is written as null rather than left out.
  if (p.fdm) {
    out["fdm_layer_height"] = p.fdm->layer_height;
    out["fdm_line_width"] = p.fdm->line_width ? Json(*p.fdm->line_width) : Json(nullptr);
  }
  out["fast_junctions"] = p.fast_junctions;
  if (p.outline != Outline::Top) out["outline"] = std::string(to_string(p.outline));
  if (p.chamfer != Chamfer::Up) out["chamfer"] = std::string(to_string(p.chamfer));
  if (p.emboss) out["emboss"] = true;
  if (p.pedestal != 0.0) out["pedestal"] = p.pedestal;
  if (p.roofs_output) out["roofs_output"] = p.roofs_output->string();
  return out;
}

ConversionProfile conversion_profile(const ConvertArguments& a, const Mat3& R, const Vec3& pivot,
                                     const std::optional<fs::path>& processed_roofs) {
  ConversionProfile p;
  p.slope_degrees = a.slope_degrees;
  p.height_cap = a.height_cap;
  p.height_offset = a.height_offset;
  p.cap_height = a.cap_height;
  // The points must go through the same R and pivot as the mesh, or they would select the wrong
  // places on the turned model.
  if (a.include_points) p.include_points = to_processed(*a.include_points, R, pivot);
  p.exclude_border = a.exclude_border;
  p.preserve_unselected = a.preserve_unselected;
  p.include_attached = a.include_attached;
  // A layer height of 0 means the same as none, and the line width is then dropped too: height 0
  // with width 0.4 yields no FDM profile.
  if (a.fdm_layer_height && *a.fdm_layer_height != 0.0) {
    p.fdm = FdmProfile{*a.fdm_layer_height, a.fdm_line_width};
  }
  p.fast_junctions = a.fast_junctions;
  p.outline = a.outline;
  p.chamfer = a.chamfer;
  p.emboss = a.emboss;
  p.pedestal = a.pedestal;
  p.roofs_output = processed_roofs;
  return p;
}

// For source ring.stl and output out.3mf, the report is out.json and the folder
// out_processed_frame holds ring_processed.stl, out.stl and out.json. The processed output is STL
// even for a 3MF result, and it shares its stem with the processed report because the driver
// derives the report's name from its output.
ConvertPaths convert_paths(const fs::path& source, const fs::path& output) {
  ConvertPaths p;
  p.source = resolved(source);
  p.output = resolved(output);
  p.report = with_suffix(p.output, ".json");
  p.processed_roofs = with_suffix(p.output, ".roofs.processed.json");
  const std::string stem = p.output.stem().string();
  p.folder = p.output.parent_path() / (stem + "_processed_frame");
  p.processed_source = p.folder / (p.source.stem().string() + "_processed.stl");
  p.processed_output = p.folder / (stem + ".stl");
  p.processed_report = p.folder / (stem + ".json");
  p.failure_record = p.folder / "orientation_failure.json";
  return p;
}

// Puts the results in place in two stages: the model and report are both staged before either is
// committed, so a failed staging leaves the existing files alone. The roofs file follows once both
// are committed. Absent output bytes mean the driver has already written the model itself.
void publish(const ConvertPaths& paths, const std::optional<std::string>& output_bytes,
             const Json& report, const std::optional<fs::path>& roofs_output, const Mat3& R,
             const Vec3& pivot) {
  fs::path staged_output, staged_report;
  try {
    if (output_bytes) staged_output = stage_file(paths.output, *output_bytes);
    staged_report = stage_file(paths.report, json_text(report, JsonStyle::Indented));
    if (output_bytes) commit_file(staged_output, paths.output);
    // Once committed, the staged name is cleared so that a failing report commit does not make the
    // handler discard it. A non-empty name in the handler means a file still pending.
    staged_output.clear();
    commit_file(staged_report, paths.report);
  } catch (...) {
    if (!staged_output.empty()) discard_file(staged_output);
    if (!staged_report.empty()) discard_file(staged_report);
    throw;
  }
  if (!roofs_output) return;
  try {
    // Runs after the model and report are in place, so a failure here removes the roofs target and
    // propagates, but does not undo those two.
    restore_roofs(paths.processed_roofs, *roofs_output, R, pivot);
  } catch (...) {
    // A roofs file that outlived a failure must never pass for this run's.
    discard_file(*roofs_output);
    throw;
  }
}

// Checks paths first, then loads and repairs the mesh, picks the normal and its turn, and takes
// one of two roads. The identity road runs the driver on the source file and extends its report;
// the turned road runs it on a processed copy and leaves the way back to finish_processed_road.
Json convert(const ConvertArguments& arguments, const ConversionDriver& driver) {
  const ConvertPaths paths = convert_paths(arguments.source, arguments.output);
  const FileKind source_kind = file_format(paths.source);
  const FileKind output_kind = file_format(paths.output);
  const std::optional<fs::path> roofs_output =
      given(arguments.roofs_output) ? std::optional<fs::path>(resolved(*arguments.roofs_output))
                                    : std::nullopt;
  // The roofs paths join the list only when roofs are asked for, so a source that happens to bear
  // the processed roofs name is otherwise no conflict.
  std::vector<fs::path> written{paths.output, paths.report};
  if (roofs_output) {
    written.push_back(paths.processed_roofs);
    written.push_back(*roofs_output);
  }
  refuse_overwrite(paths.source, written);
  if (roofs_output &&
      (same_file(*roofs_output, paths.output) || same_file(*roofs_output, paths.report) ||
       same_file(*roofs_output, paths.processed_roofs))) {
    throw ValueError(
        "The roofs file must be a file of its own, not the output, its report or the "
        "processed roofs file.",
        origin::ORIENTATION);
  }
  const fs::path output_folder = paths.output.parent_path();
  if (std::error_code error; !fs::is_directory(output_folder, error)) {
    throw FileNotFoundError("Output directory does not exist: " + output_folder.string(),
                            output_folder, origin::ORIENTATION);
  }
  // A pipe or a device where a file will be written is refused before any work, on either
  // road (the processed-frame files too, though only the turned road writes them).
  for (const fs::path& path : written) refuse_special_file(path);
  for (const fs::path& path : {paths.processed_source, paths.processed_output,
                               paths.processed_report, paths.failure_record}) {
    refuse_special_file(path);
  }

  const LoadedModel model = load(paths.source);
  // Faces wound against their neighbours, and shells wound inside out, are turned first; the
  // driver turns the same faces when it reads the source file itself.
  const WindingRepair wound = repaired_winding(model.mesh);
  // A reference, not a copy: it points into wound or model, so both must live as long as it is
  // used. The same holds for source below.
  const Mesh& loaded = wound.changed() ? wound.mesh : model.mesh;
  const Tolerances tol = tolerances(loaded);
  // Bodies exported apart but touching or overlapping are analysed as the one body they form.
  const BodyUnion bodies = united_bodies(loaded, tol.tolerance);
  const Mesh& source = bodies.changed() ? bodies.mesh : loaded;
  // Bodies that stay apart would come out as apart again, which no export may be.
  if (bodies.separate > 1) {
    throw ValueError("The model holds " + std::to_string(bodies.separate) +
                         " separate bodies, apart from one another; the engine converts one body "
                         "at a time.",
                     origin::ORIENTATION);
  }
  const std::optional<std::string> source_unit =
      source_kind == FileKind::ThreeMf ? std::optional<std::string>(threemf_unit(paths.source))
                                       : std::nullopt;
  Json files = files_record(source_kind, output_kind, source_unit, model.objects);
  if (wound.changed()) files["turned_faces"] = wound.turned_faces;
  if (bodies.bodies > 1) files["source_bodies"] = to_json(bodies);

  Vec3 picked{};
  Json region_faces = nullptr;
  // A normal takes precedence when a face is given too. The report then still names the picked
  // face but has null region_faces, because no region was grown.
  if (arguments.normal) {
    picked = *arguments.normal;
  } else if (arguments.face) {
    // Face indices name the faces of the file as loaded (turning keeps their order), before any
    // union.
    const PlanarRegion region = planar_region(loaded, *arguments.face, tol.snap_limit);
    picked = region.normal;
    region_faces = region.faces.size();
  } else {
    throw ValueError("Specify a face index or a normal", origin::ORIENTATION);
  }
  // The finite test is needed beside the zero test: a NaN component makes the length NaN, which
  // does not equal 0 and would slip through into the rotation.
  if (!(std::isfinite(picked[0]) && std::isfinite(picked[1]) && std::isfinite(picked[2])) ||
      vec_norm(picked) == 0.0) {
    throw ValueError("The normal of the picked face must be three finite numbers, not all zero.",
                     origin::ORIENTATION);
  }
  const Vec3 n = unit(picked);
  const Alignment aligned = alignment(n);
  Vec3 pivot{0.0, 0.0, 0.0};
  // Must match the pivot processed_frame derives from the same mesh and normal; a mismatch would
  // shift the include points against the processed model.
  if (aligned.method == AlignmentMethod::Rotation) {
    const MeshBounds box = bounding_box(source);
    pivot = vec_scale(vec_add(box.min, box.max), 0.5);
  }
  const ConversionProfile profile = conversion_profile(
      arguments, aligned.R, pivot,
      roofs_output ? std::optional<fs::path>(paths.processed_roofs) : std::nullopt);

  Json orientation = Json::object();
  orientation["method"] = std::string(to_string(aligned.method));
  orientation["picked_face"] = arguments.face ? Json(*arguments.face) : Json(nullptr);
  orientation["region_faces"] = arguments.normal ? Json(nullptr) : region_faces;
  orientation["normal"] = vec_json(n);
  // Rounding can leave the dot product a hair above 1, where acos returns NaN; the clamp turns
  // that into a tilt of 0.
  orientation["tilt_from_z_degrees"] =
      std::acos(std::clamp(vec_dot(n, Z), -1.0, 1.0)) * 180.0 / std::numbers::pi;
  orientation["rotation"] =
      Json::array({vec_json(aligned.R[0]), vec_json(aligned.R[1]), vec_json(aligned.R[2])});
  orientation["coordinate_note"] = "base_z, levels and validation are in the processed (+Z) frame";

  std::optional<double> base_z = arguments.base_z;
  const bool identity = aligned.method == AlignmentMethod::Identity;
  // A floor point overrides a given base_z. With the identity turn its z can be used as it stands;
  // on the turned road the value is set again through processed_z.
  if (arguments.floor_point && identity) base_z = (*arguments.floor_point)[2];

  // The driver reads the source file itself on the identity road, so a model whose bodies
  // were united takes the turned road (with the identity turn), which hands it the union.
  if (identity && source_kind == FileKind::Stl && output_kind == FileKind::Stl &&
      !bodies.changed()) {
    driver(paths.source, paths.output, base_z, profile);
    // The driver has left its report at the final path. It is read back, extended with the
    // orientation and files entries, and published over itself, with no model bytes to write.
    Json report = read_report(paths.report);
    orientation["pivot"] = Json::array({0.0, 0.0, 0.0});
    orientation["processed_frame"] = "source";
    report["orientation"] = std::move(orientation);
    report["files"] = files;
    publish(paths, std::nullopt, report, roofs_output, IDENTITY, Vec3{0.0, 0.0, 0.0});
    return report;
  }

  // These paths are guarded here because the identity road does not write them. A source picked
  // from an earlier run's folder, such as out_processed_frame/out.stl for output out.stl, is
  // caught before it is replaced.
  refuse_overwrite(paths.source, {paths.processed_source, paths.processed_output,
                                  paths.processed_report, paths.failure_record});
  make_folder(paths.folder);
  const ProcessedFrame frame = processed_frame(source, n, tol.snap_limit);
  // The floor point takes the same turn as the mesh but not the conditioning, so its height is
  // that of the plain rotation. Without one, base_z is passed on as given, already a
  // processed-frame height.
  if (arguments.floor_point) base_z = processed_z(*arguments.floor_point, frame.R, frame.pivot);
  write_replacing(paths.processed_source, serialize(frame.processed, FileKind::Stl));
  // The driver writes these two itself: a link left there must not carry its writes elsewhere.
  remove_link(paths.processed_output);
  remove_link(paths.processed_report);
  // Works entirely inside the processed folder; the final output path stays untouched until the
  // result has been brought back.
  driver(paths.processed_source, paths.processed_output, base_z, profile);
  return finish_processed_road(
      {source, tol, frame, paths, output_kind, files, std::move(orientation), roofs_output});
}

// The error comes when the driver is called, not when it is created, so bad paths, models and
// normals are still reported by convert first.
ConversionDriver unavailable_driver() {
  return [](const fs::path&, const fs::path&, std::optional<double>, const ConversionProfile&) {
    throw RuntimeError("The conversion driver is not available in this build of the engine.");
  };
}

// The returned callable owns its driver and hands the same one to each conversion, so a driver
// with state of its own keeps it between calls.
ModelConvert model_level_conversion(ConversionDriver driver) {
  return [driver = std::move(driver)](const ConvertArguments& arguments) {
    return convert(arguments, driver);
  };
}

}  // namespace brilled
