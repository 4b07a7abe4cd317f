#pragma once
// The engine's command line for people: `brilled_engine convert MODEL [-o OUTPUT] [options]`.
// Each option is one request key under its own name; the options build the same request record
// that a request file holds, and `answer` takes it through the same rules, conversion and
// messages as the add-in's request. The run then prints a plain summary (or the result record),
// shows its progress on standard error, and draws a before-and-after picture when asked.

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/brilled_engine.hpp"
#include "engine/preview.hpp"
#include "engine/progress.hpp"

namespace CLI {
class App;
}

namespace brilled {

inline constexpr int PREVIEW_WIDTH = 1600;  // pixels, the picture's default width

// The convert form's command line. Request values stay the texts typed: the request's own
// number conversion and rules read them.
struct ConvertCommand {
  std::string model;   // the source model
  std::string output;  // empty: <stem>_converted<ext> beside the model
  // Request keys, absent when not given (the request's default applies).
  std::optional<std::string> normal;  // "X,Y,Z"; the request needs one: 0,0,1 when absent
  std::optional<std::string> slope;   // slope_degrees
  std::optional<std::string> cap_from;
  std::optional<std::string> cap_distance;
  std::optional<std::string> outline;
  std::optional<std::string> chamfer;
  bool emboss = false;
  std::optional<std::string> pedestal;
  bool exclude_border = false;
  bool include_attached = false;
  std::vector<std::string> points;         // include_points, one "X,Y,Z" each
  std::optional<std::string> floor_point;  // "X,Y,Z"
  std::optional<std::string> fdm;          // "LAYER,LINE"
  bool roofs = false;
  // What the run writes and says.
  std::string result;   // empty: no result file
  std::string preview;  // empty: no picture
  int preview_width = PREVIEW_WIDTH;
  bool quiet = false;                  // errors only
  bool json = false;                   // the result record instead of the summary
  bool verbose = false;                // the conversion's own progress lines too
  std::optional<std::string> threads;  // roof threads as written; absent: BRILLED_THREADS or cores
};

// The help line of `--threads`, on both forms of the command line.
inline constexpr const char* THREADS_HELP =
    "roofs built at once (default: BRILLED_THREADS, else the machine's cores; 1: one at a time)";

// Declares the `convert` subcommand and its options on `app`, filling `command`.
CLI::App* add_convert_command(CLI::App& app, ConvertCommand& command);

// `<stem>_converted<ext>` in the model's folder.
std::filesystem::path default_output(const std::filesystem::path& model);

// The request record the command stands for: `api`, `source`, `output` and `normal` always,
// every other key only when its option was given. A list value ("X,Y,Z") becomes an array of
// its comma-separated parts, `--fdm` the record {layer_height, line_width} when it has two
// parts (else the array, which the request refuses); a part that reads as a JSON number is
// that number, any other text stays a text for the request's number conversion.
Json convert_request(const ConvertCommand& command);

// The plain summary of a finished run: what was found and done, then what was written.
struct SummaryFacts {
  std::string model;                   // as typed
  std::filesystem::path output;        // as the request names it
  std::optional<std::string> result;   // the result file, when written
  std::optional<std::string> preview;  // the picture, when drawn
  EngineOptions options;
  Json report;                             // the conversion report
  Json digest;                             // the result's `summary`
  double seconds = 0.0;                    // the run's wall time
  std::vector<std::string> missed_points;  // a line per --point that picked no feature
};
std::vector<std::string> summary_lines(const SummaryFacts& facts);

// The warning the summary and the picture give when cutting the model at the face removed more
// than CUT_WARNING_SHARE of its volume that no raised feature accounts for (the report's
// `feature_extraction` figures): how much, and that another normal may be meant. None below
// that share, or when the report has no such figures (a source that is not closed).
inline constexpr double CUT_WARNING_SHARE = 0.01;
std::optional<std::string> cut_warning(const Json& report);

// Where the run's words go. Tests replace the streams, the terminal test and the conversion.
struct ConvertSettings {
  std::ostream* out = nullptr;   // the summary or the result record; null: standard output
  std::ostream* err = nullptr;   // errors and progress; null: standard error
  std::optional<bool> terminal;  // whether `err` is a terminal; absent: ask standard error
  ModelConvert model_convert;    // empty: the engine's own conversion, observed as it runs
  std::function<void(const Preview&)> drawn;  // sees the picture before it is written
  int threads = 1;                            // roof threads of the engine's own conversion
};

// Runs the command: builds the request, answers it, writes the result file when asked, draws
// the picture after a success, and prints the summary. Returns the exit code of the request's
// answer (a picture that cannot be written ends with 2, one that cannot be drawn with 3). An
// interruption escapes after the result file is written.
int convert_main(const ConvertCommand& command, const ConvertSettings& settings = {});

}  // namespace brilled
