#pragma once
// The model-level conversion: the one call the engine entry makes for a request. It resolves
// and guards the paths, loads the model, picks the frame in which the chosen face looks up,
// runs the conversion driver on the source itself (identity turn, STL at both ends) or on a
// turned copy in `<output stem>_processed_frame`, brings a turned result back into the source
// frame through restore trials and final checks, and only then writes the output model, its
// report and the roofs file. Errors raised here carry origin::ORIENTATION.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/convert_arguments.hpp"
#include "model/model_files.hpp"
#include "model/orientation.hpp"
#include "platform/json.hpp"
#include "platform/mesh.hpp"

namespace brilled {

// ---------------------------------------------------------------------------------------------
// The driver hand-off

// One-layer wall sizes handed on together.
struct FdmProfile {
  double layer_height = 0.0;         // mm, never zero here
  std::optional<double> line_width;  // mm, passed as given (even when absent)
};

// The keyword options handed to the conversion driver. Fields the driver must always see are
// plain; the others reach it only when set (see `to_json`), so that it applies its own default
// (which equals the model-level conversion's default) otherwise.
struct ConversionProfile {
  double slope_degrees = 45.0;
  bool height_cap = true;
  double height_offset = 0.0;
  std::optional<double> cap_height;                                  // always passed, may be null
  std::optional<std::vector<std::array<double, 2>>> include_points;  // processed-frame XY
  bool exclude_border = false;
  bool preserve_unselected = false;
  bool include_attached = false;  // passed only when true
  std::optional<FdmProfile> fdm;  // passed when a non-zero layer height is given
  bool fast_junctions = true;
  Outline outline = Outline::Top;                     // passed when "base"
  Chamfer chamfer = Chamfer::Up;                      // passed when "down"
  bool emboss = false;                                // passed only when true
  double pedestal = 0.0;                              // passed when non-zero
  std::optional<std::filesystem::path> roofs_output;  // the processed roofs path, when asked
};

// The profile as the driver's keyword record, keys in hand-off order, optional ones only when
// they are passed.
Json to_json(const ConversionProfile& profile);

// The driver's entry: converts the STL at `source` into the binary STL `output`, leaves its
// report at `output` with suffix ".json" and, when the profile asks, the roofs file in the
// frame of `source`. Its return value is not used; failures propagate.
using ConversionDriver =
    std::function<void(const std::filesystem::path& source, const std::filesystem::path& output,
                       std::optional<double> base_z, const ConversionProfile& profile)>;

// The profile for `arguments` in the frame (R, pivot): include points are mapped into that
// frame as XY pairs; `processed_roofs` is the path the driver writes roofs to (absent: none).
ConversionProfile conversion_profile(const ConvertArguments& arguments, const Mat3& R,
                                     const Vec3& pivot,
                                     const std::optional<std::filesystem::path>& processed_roofs);

// ---------------------------------------------------------------------------------------------
// Paths of one conversion

struct ConvertPaths {
  std::filesystem::path source;            // resolved
  std::filesystem::path output;            // resolved
  std::filesystem::path report;            // output with suffix ".json"
  std::filesystem::path processed_roofs;   // output with suffix ".roofs.processed.json"
  std::filesystem::path folder;            // <output stem>_processed_frame beside the output
  std::filesystem::path processed_source;  // <source stem>_processed.stl in the folder
  std::filesystem::path processed_output;  // <output stem>.stl in the folder
  std::filesystem::path processed_report;  // <output stem>.json in the folder
  std::filesystem::path failure_record;    // orientation_failure.json in the folder
};
// Absolute paths with links resolved where they exist; reads no file contents.
ConvertPaths convert_paths(const std::filesystem::path& source,
                           const std::filesystem::path& output);

// ---------------------------------------------------------------------------------------------
// The conversion

// Converts `arguments.source` into `arguments.output` through `driver` and returns the report
// written beside the output (the driver's report with `orientation` and `files` added). The
// model's touching or overlapping closed bodies are united first (united_bodies); a model whose
// bodies were united takes the turned road even with the identity turn, and `files` then holds
// the record of its bodies as `source_bodies` (present whenever the model has several bodies).
//
// Refuses, before touching any file, a request whose source is (or is the same file as) any
// path the call would write: ValueError "Output must not overwrite the source"; and a roofs
// path that is the output, its report or the processed roofs file: ValueError "The roofs file
// must be a file of its own, not the output, its report or the processed roofs file." Other value
// errors: an unsupported suffix, no normal and no face, a zero normal, a face index outside
// the mesh, and a model whose bodies stay apart once united (BodyUnion::separate above 1): "The
// model holds <n> separate bodies, apart from one another; the engine converts one body at a
// time.", raised before any file is written. Faces wound wrongly are turned first
// (repaired_winding), and `files` then counts them as `turned_faces`.
// FileNotFoundError "Output directory does not exist: <folder>". A folder, pipe,
// device or socket at a path the call would write (the output, its report, the roofs files,
// the processed-frame files) is refused before the model is loaded (refuse_special_file:
// IsADirectoryError, or OsError "... is not a regular file."). On the turned road
// a failed restore, backing or read-back check leaves `orientation_failure.json` in the
// processed-frame folder, writes nothing at the output and raises RuntimeError naming every
// failed check. Errors of the driver propagate unchanged.
Json convert(const ConvertArguments& arguments, const ConversionDriver& driver);

// `convert` bound to `driver`, in the form the engine entry replaces.
ModelConvert model_level_conversion(ConversionDriver driver);

// A driver for builds without the conversion driver: raises RuntimeError "The conversion
// driver is not available in this build of the engine."
ConversionDriver unavailable_driver();

// ---------------------------------------------------------------------------------------------
// Restore trials and final checks

// One restore candidate as validated: the mesh read back from its binary STL bytes.
struct RestoreCandidate {
  std::string name;                      // "direct" or "float32_cleanup"
  std::optional<CleanupRecord> cleanup;  // the clean-up counts of "float32_cleanup"
  MeshValidation validation;             // of the re-read mesh
  Mesh reread;                           // the mesh read back from `stl_bytes`
  std::string stl_bytes;                 // binary STL, written unchanged for an STL output
  std::int64_t slivers = 0;              // `sliver_faces` of the re-read mesh
};
struct RestoreOutcome {
  RestoreCandidate chosen;  // the accepted candidate, else the last one tried
  Json trials;              // one {restore_candidate, watertight, winding_consistent,
                            // body_count, faces} per candidate tried
  bool accepted = false;
};
// Tries "direct" then "float32_cleanup" on copies of `restored` (source frame) and stops at the
// first whose STL round trip is closed, consistently wound, one body and free of slivers; a
// clean one with slivers is chosen only when the other is not clean.
RestoreOutcome restore_candidates(const Mesh& restored);

// Whether two meshes hold the same distinct vertices and the same triangles (each triangle by
// its corner coordinates, winding kept, starting corner free), compared exactly.
bool same_geometry(const Mesh& a, const Mesh& b);

// ---------------------------------------------------------------------------------------------
// Backing registration

// How the lower part of a result lies on the source's own vertices.
struct BackingRegistration {
  std::int64_t checked_vertices = 0;    // output vertices strictly below the threshold
  std::int64_t matched_vertices = 0;    // of those, within 10 x tolerance of a source vertex
  std::int64_t unmatched_vertices = 0;  // checked minus matched
  double maximum_deviation = 0.0;       // largest matched distance to the source, model units
  double tolerance = 0.0;               // as given
};
// Only `checked_vertices` when nothing was checked.
Json to_json(const BackingRegistration& record);
// Passes when nothing was checked, or something matched and the largest deviation is within
// the tolerance.
bool registration_passes(const BackingRegistration& record);

// Checks the vertices of `saved` (source frame, as it will be written) whose processed z lies
// strictly below base_z - max(40 x step, 0.05 x hmin), step = max(10 x tolerance, 0.001 x
// hmin), hmin the smallest feature height, against the nearest vertex of `source`: a vertex
// within the match radius of one is matched, and deviates by its distance to the nearest of
// that vertex and the faces round the source vertices within the radius. ValueError when
// `feature_heights` is empty or `source` has no vertex while something is checked.
BackingRegistration backing_registration(const Mesh& saved, const Mesh& source, const Mat3& R,
                                         const Vec3& pivot, double base_z,
                                         const std::vector<double>& feature_heights,
                                         double tolerance);

// ---------------------------------------------------------------------------------------------
// Planar region pick

struct PlanarRegion {
  std::vector<std::int32_t> faces;  // ascending, always holding the picked face
  Vec3 normal;                      // area-weighted unit normal of those faces
};
// The faces edge-connected to `face`, parallel to its plane within PARALLEL_DEGREES and with
// every corner within `snap_limit` of it, the plane refitted to the region three times.
// ValueError "Face index <face> is outside the mesh"; ValueError when the region has no area.
PlanarRegion planar_region(const Mesh& mesh, std::int64_t face, double snap_limit);

}  // namespace brilled
