#pragma once
// The conversion driver: one processed STL in (picked face at +Z), the converted STL, its
// report and, when asked, the roofs file out. `convert_once` runs the stages in order: option
// checks, analysis and selection, one roof per converted feature, kept relief, backing,
// assembly, export candidates checked by a binary-STL round trip, the roof-surface audit and
// floor checks, then the files, all staged before any of them is put in place. `convert_main`
// retries an export failure once with hole-contact conditioning.
//
// The roof builders and the candidate check are replaceable through `DriverSettings`, so the
// stages can be exercised without the full roof kernel. User-facing failures carry
// `origin::BUILD_GENERAL`.

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/build_general_v7.hpp"
#include "fixed_height/close_junctions.hpp"
#include "model/model_convert.hpp"
#include "platform/errors.hpp"
#include "platform/json.hpp"
#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/solid.hpp"
#include "primitives/junction_continuity.hpp"
#include "roofs/continuity_records.hpp"

namespace brilled {

// The nudges of a roof builder's recovery attempts, as multiples of the model tolerance.
inline constexpr std::array<double, 3> NUDGE_STEPS = {0.1, 1.0, 10.0};
// Mean width below which a sliver of an outline counts as a slit.
inline constexpr double SLIT_WIDTH = 1e-08;
// How far, in model tolerances, a solid cut off at the backing's edge or at a kept rim stands
// clear of it: cut flush, its cut side would lie within a rounding of the other's faces.
inline constexpr double EDGE_CLEARANCE = 4.0;

// ---------------------------------------------------------------------------------------------
// Arguments

// The arguments of one conversion, with their defaults.
struct ConvertOptions {
  std::filesystem::path source_path;
  std::filesystem::path output;
  std::optional<double> base_z;
  bool fixed_height = false;
  double slope_degrees = 45.0;
  bool height_cap = true;
  double height_offset = 0.0;
  std::optional<double> cap_height;
  bool exclude_border = false;
  std::optional<std::vector<Point2>> include_points;
  bool preserve_unselected = false;
  std::optional<std::filesystem::path> roofs_output;
  std::optional<bool> fast_junctions = true;  // absent leaves the search as it is
  std::string outline = "top";
  bool hole_contact = false;
  bool include_attached = false;
  std::optional<double> fdm_layer_height;
  std::optional<double> fdm_line_width;
  std::string chamfer = "up";
  bool emboss = false;
  double pedestal = 0.0;
};

// The option checks, in order; the first that fails raises its ValueError.
void check_options(const ConvertOptions& options);

// ---------------------------------------------------------------------------------------------
// Replaceable stages

// The arguments a roof builder gets for one upward roof (the builder's named options).
struct RoofRequest {
  int index = 0;
  Polygon poly;  // slit-closed outline
  double base_z = 0.0;
  double slope_degrees = 45.0;
  std::vector<HeightRegion> source_height_regions;
  bool preserve_source_boundary = true;
  bool height_cap = true;
  double height_offset = 0.0;
  std::optional<double> cap_height;
  double tolerance = 0.0;
  bool fast_junctions = true;
  // Fixed ridge-height mode: the shared peak height above base_z; absent in variable height.
  std::optional<double> fixed_peak_height;
};

struct BuiltRoof {
  Solid roof;  // world coordinates, floor on base_z
  Json stats;  // RoofStats: "method" first
};

using RoofBuilder = std::function<BuiltRoof(const RoofRequest& request)>;
// The check of one read-back export candidate: its validation as measured, possibly changed.
using CandidateCheck =
    std::function<MeshValidation(const std::string& precision, const Mesh& reread)>;

// Time spent per stage, in stage order.
using StageTimings = std::vector<std::pair<std::string, double>>;

// The checks of the fixed ridge-height mode on one candidate's roofed view (world frame): the
// ridge continuity check (mesh, models, sites, peak z, height tolerance, accepted flat joins)
// and the level-join qualification (mesh, models, (region, relief height) pairs, footprint,
// peak z, tolerance).
using ContinuityCheckHook = std::function<ContinuityCheck(
    const Mesh&, const std::vector<PathModel>&, const std::vector<ContinuitySite>&, double, double,
    const Polygon&)>;
using LevelJoinHook = std::function<LevelJoins(const Mesh&, const std::vector<PathModel>&,
                                               const std::vector<std::pair<Polygon, double>>&,
                                               const Polygon&, double, double)>;

struct DriverSettings {
  // Empty: the roof kernel with its recovery, or in the fixed ridge-height mode its fixed-peak
  // roof without recovery.
  RoofBuilder roof_builder;
  CandidateCheck candidate_check;  // empty: mesh_validation as measured
  // Fixed ridge-height mode; empty: this build's own checks.
  ContinuityCheckHook check_mesh;
  LevelJoinHook qualified_level_joins;
  // Reads ROOF_DEBUG_DUMP and writes the raw assembled mesh there (developer runs only).
  bool debug_dump = false;
  StageTimings* timings = nullptr;  // filled when given
  // Threads of the roof loop, and of the independent unions of the analysis and the floor
  // checks of the audit; 1 runs everything one after the other on the calling thread. The
  // files and the report do not depend on it.
  int threads = 1;
  std::function<void(const std::string&)> progress;  // empty: standard output, flushed
  // Called once the analysis has found the features: the model as read and their outlines, in
  // feature order (valid only during the call). Empty: nobody watches.
  std::function<void(const Mesh& source, const std::vector<Polygon>& features)> analysed;
};

// The roof loop's thread count: `requested` when given, else the environment's
// BRILLED_THREADS when set, else the machine's cores (at least 1). ValueError when either
// given value is not a whole number from 1 to 1024.
int roof_threads(std::optional<std::string> requested);

// The roof kernel as a roof builder, recovering from a failed first build by nudged outlines.
BuiltRoof kernel_roof(const RoofRequest& request,
                      const std::function<void(const std::string&)>& progress);

// A prism over the outline up to the highest height region (a stand-in roof for tests and
// benchmarks).
BuiltRoof prism_roof(const RoofRequest& request);

// The roof kernel's fixed-peak roof at `request.fixed_peak_height` (required), its source
// boundary kept and its ridges repaired and checked along the stroke paths; no recovery.
BuiltRoof fixed_kernel_roof(const RoofRequest& request);

// The per-feature variants in the driver's own terms (see conversion/roof_variants.hpp).
Polygon slit_closed(const Polygon& poly, double width);
Solid walled_pedestal(const Solid& roof, double base_z, double lift, double sink);
Solid mirrored_below_floor(const Solid& solid, double base_z);

struct DownwardChamfer {
  Solid solid;
  Polygon foot;
  Json stats;  // ChamferDownStats
};
// `tops`: each flat top part with its target height above base_z.
DownwardChamfer downward_chamfer(int index, const std::vector<HeightRegion>& tops, double base_z,
                                 double slope, double step, const Polygon& backing,
                                 double tolerance);

struct FdmWallPass {
  Json report;                    // FdmWallReport, "raised" included
  std::optional<Geometry> added;  // band area added outside the outlines
};
// Joins every roofed feature's roof with its one-layer wall, in place.
FdmWallPass one_layer_walls(std::vector<std::optional<Solid>>& roofs,
                            const std::vector<Polygon>& outlines, const std::vector<bool>& roofed,
                            double base_z, double step, double layer,
                            std::optional<double> line_width, double tolerance,
                            const Polygon& backing, bool on_pedestal);

// ---------------------------------------------------------------------------------------------
// Errors

// No export candidate passed: carries the last validation and every trial; the message is
// their compact JSON {"validation": ..., "export_trials": [...]}.
class ExportFailure : public RuntimeError {
 public:
  ExportFailure(Json validation, Json export_trials);
  const Json& validation() const noexcept { return validation_; }
  const Json& export_trials() const noexcept { return export_trials_; }

 private:
  Json validation_;
  Json export_trials_;
};

// ---------------------------------------------------------------------------------------------
// Entry points

// One conversion; writes the output STL, its report and the roofs file, or nothing.
void convert_once(const ConvertOptions& options, const DriverSettings& settings = {});

// `convert_once`, retried once with hole-contact conditioning after an export failure when
// hole contact was off; `once` replaces convert_once (tests).
void convert_main(
    const ConvertOptions& options, const DriverSettings& settings = {},
    const std::function<void(const ConvertOptions&, const DriverSettings&)>& once = {});

// ---------------------------------------------------------------------------------------------
// Helpers of the stages (pure)

// 4 significant digits, general form, as user sentences write numbers.
std::string short_number(double value);
// The progress line of an upward roof's fit: "None" or "{'missing_fraction': 0.0, ...}".
std::string fit_text(const Json& stats);
// Rounded to `decimals` places, halves to even.
double rounded(double value, int decimals);
Mesh rounded_mesh(const Mesh& mesh, int decimals);
// max(1e-05, 8 x float32 spacing of the highest vertex z).
double minima_tolerance(const Mesh& mesh);
// The report path: the output with suffix ".json".
std::filesystem::path report_path(const std::filesystem::path& output);

// Fixed ridge-height mode: the largest miss of the shared peak height that passes,
// max(1e-07, 1e-06 x target); and whether a candidate's flat roof area that nothing explains,
// as a fraction of its raised roof area, passes (at most 0.0001).
double peak_tolerance(double target);
bool flat_fraction_passes(double unexpected_fraction);

// The upward roof faces of a mesh above base_z + 10 x tolerance (unit normal z above 1e-05)
// and, of them, the flat ones (unit normal z above 0.99999999), by area.
struct FlatRoofFigures {
  double raised_area = 0.0;
  double flat_area = 0.0;
  std::vector<std::size_t> flat_faces;  // in face order
};
FlatRoofFigures flat_roof_figures(const Mesh& mesh, double base_z, double tolerance);

// The read-back figures of one candidate.
struct CandidateResult {
  Mesh reread;
  std::string stl_bytes;
  Json validation;  // ExportValidation (without exported_ridge_continuity)
  bool valid = false;
  std::int64_t slivers = 0;  // `sliver_faces` of the read-back mesh
};
// Float32 rounding, merge, repairs, STL bytes and read-back of one candidate mesh. `fill`, when
// given, works on the rounded mesh before the merge and its record becomes
// "surface_depression_fill".
CandidateResult process_candidate(const std::string& name, const Mesh& mesh,
                                  const CandidateCheck& check,
                                  const std::function<Json(Mesh&)>& fill = {});

// ---------------------------------------------------------------------------------------------
// The model-level hand-off

// The arguments of one conversion for the model-level conversion's profile (absent keys keep
// their defaults).
ConvertOptions convert_options(const std::filesystem::path& source,
                               const std::filesystem::path& output, std::optional<double> base_z,
                               const ConversionProfile& profile);

// The driver the model-level conversion calls: `convert_main` on the mapped options.
ConversionDriver conversion_driver(DriverSettings settings = {});

}  // namespace brilled
