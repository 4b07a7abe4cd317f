#pragma once
// The developer command line `brilled_dev <command> [options]`: one subcommand per developer
// pipeline. Each command lives in its own function that adds its options to the command line
// and hands back what it runs; a new command is one more such function in DEV_COMMANDS.

#include <array>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace brilled {

inline constexpr int DEV_EXIT_OK = 0;
inline constexpr int DEV_EXIT_FAILED = 1;  // the run raised an error
inline constexpr int DEV_EXIT_USAGE = 2;   // bad arguments

// What a command does once its options are parsed; it writes its output lines to `out`.
using DevAction = std::function<void(std::ostream& out)>;

// Adds one subcommand to `app`; when the command line names it, `chosen` is set to its run.
using DevCommand = void (*)(CLI::App& app, DevAction& chosen);

// `stroke-graph [--model SRC] [--out-dir OUT_DIR] [--floor z]`: the raster stroke tracer's
// pipeline on a model whose floor lies at z (the base plane's height by default).
void stroke_graph_command(CLI::App& app, DevAction& chosen);

// The brill pipelines. Each takes `--model` (STL or 3MF, "object_id_11.stl" by default),
// `--root` (the developer root, the current folder by default) and `--floor` (the model's
// floor height; the model moves by BASE - floor in z and the outputs keep that frame). They
// write only below the canonical root, into its existing real folders "outputs" and "work".

// `pipeline [--robust 3,5]`: the brill test pipeline, the listed components built robustly.
void pipeline_command(CLI::App& app, DevAction& chosen);

// `component --index ci [--tolerance --scale --angle --method]`: one component's roof rebuilt
// into "work".
void component_command(CLI::App& app, DevAction& chosen);

// `assemble [--output path]`: the rebuilt roofs in "work" united with the plate ("work/
// coherent_all.stl" by default; any other output must lie below the root, .stl or .3mf).
void assemble_command(CLI::App& app, DevAction& chosen);

// Every command, in the order the help lists them.
inline constexpr std::array<DevCommand, 4> DEV_COMMANDS{&stroke_graph_command, &pipeline_command,
                                                        &component_command, &assemble_command};

// Runs the command line `args` (without the program name): 0 when the command ran, 1 when it
// failed ("<Kind>: <text>" on `err`), 2 for bad arguments (the parser's sentence on `err`).
// Help goes to `out` with 0.
int brilled_dev(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace brilled
