#pragma once
// The engine entry: the command line, the run of one request from the request file to the
// result file and its exit code, the request validation, the conversion call with its roof
// hand-off, and the digest of the conversion report.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/build_flags.hpp"
#include "model/convert_arguments.hpp"
#include "model/model_convert.hpp"
#include "platform/json.hpp"
#include "platform/mesh.hpp"
#include "platform/polygons.hpp"

namespace brilled {

// Version of the request format this engine speaks.
inline constexpr int API = 8;

inline constexpr int EXIT_OK = 0;       // converted; the result file says so
inline constexpr int EXIT_REQUEST = 2;  // refused request, undecodable request, or a file error
inline constexpr int EXIT_FAILED = 3;   // every other failure

enum class CapFrom { Top, Base };

struct FdmOptions {
  double layer_height = 0.0;  // mm
  double line_width = 0.0;    // mm
};

// The validated request, fields in the order the request's rules build them.
struct EngineOptions {
  std::filesystem::path source;
  std::filesystem::path output;
  Vec3 normal{};
  std::optional<std::vector<Vec3>> include_points;
  bool exclude_border = false;
  bool include_attached = false;
  double slope_degrees = 45.0;
  CapFrom cap_from = CapFrom::Top;
  double cap_distance = 0.0;  // mm
  Outline outline = Outline::Top;
  Chamfer chamfer = Chamfer::Up;
  std::optional<FdmOptions> fdm;
  bool emboss = false;
  double pedestal = 0.0;  // mm
  bool roofs = false;
  std::optional<Vec3> floor_point;
};

// Validates a decoded request rule by rule; the first rule broken raises RequestError with its
// sentence. Values that cannot be converted at all raise plain value or type errors.
EngineOptions parse(const Json& request);

// The roofs-file path of a request that asks for roofs: the output with its last suffix
// replaced by ".roofs.json".
std::filesystem::path roofs_path(const std::filesystem::path& output);

// The model-level conversion's arguments for the options (the roofs-file path included when
// roofs are asked for).
ConvertArguments conversion_arguments(const EngineOptions& options);

// Converts the request's model through `model_convert` (standard output sent to standard error
// meanwhile), then reads, deletes and hands on the roofs file as CadRoof records. A roof whose
// planar faces are not ready for CAD is handed on as its triangle faces (its record gains
// "faces_kind": "triangles") and the report gains a sentence under `notes`, also in the report
// file beside the output; such a roof never fails the conversion. Returns the conversion
// report and, when roofs were asked for, the roofs (else none).
// `threads`: the roof loop's threads when the engine's own conversion runs.
std::pair<Json, std::optional<Json>> convert(const EngineOptions& options,
                                             const ModelConvert& model_convert, int threads = 1);

// The small digest of the conversion report that the result file carries under `summary`; the
// report's `notes`, when it has any, close it.
Json summary(const Json& report);

// What a run needs beside its two paths; tests replace the conversion with a fake.
struct RunSettings {
  ModelConvert model_convert;  // empty: the engine's own model-level conversion
  bool debug = DEBUG;
  int threads = 1;  // roof threads of the engine's own conversion (the command line sets them)
};

// The engine's own conversion driver; `progress` receives the driver's progress lines (empty:
// they go to standard output, which the conversion call sends to standard error); `threads`
// builds that many roofs at once, with the same files and report as one; `analysed` is told
// the model and the features' outlines once the analysis has found them.
ConversionDriver engine_driver(
    std::function<void(const std::string&)> progress = {}, int threads = 1,
    std::function<void(const Mesh&, const std::vector<Polygon>&)> analysed = {});

// One request answered: the result record and its exit code, and what the run got to.
struct Answer {
  Json result;
  int code = EXIT_FAILED;
  std::optional<EngineOptions> options;  // once the request passed its rules
  std::optional<Json> report;            // the conversion report, on success
  std::optional<std::string> refused;    // a refused request: the sentence of the rule it broke
  bool interrupted = false;              // the user's break ended the run; `result` says so
};

// The run of one request without its files: `request` yields the decoded request (it may
// fail as reading and decoding a file does; a JsonDecodeError from it is the request's own),
// then the request's rules, the conversion and the digest follow. Every failure becomes the
// result's sentence, detail and exit code; nothing escapes but the interruption, which is
// flagged.
Answer answer(const std::function<Json()>& request, const RunSettings& settings = {});

// Writes the result's JSON text at `path` through a temporary file renamed into place, so that
// a reader never finds half a file. The folder is not created; OsError when it cannot write.
void write_result(const std::filesystem::path& path, const Json& result);

// Runs one request: always leaves a result file at `result_path` and returns the exit code.
// Only a failure to write the result file (OsError) and an interruption escape.
int run(const std::filesystem::path& request_path, const std::filesystem::path& result_path,
        const RunSettings& settings = {});

// The command line (arguments without the program name); returns the exit code.
int engine_main(const std::vector<std::string>& argv, const RunSettings& settings = {});

}  // namespace brilled
