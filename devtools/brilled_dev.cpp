// The developer command line and its commands.

#include "devtools/brilled_dev.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>
#include <regex>
#include <set>

#include "devtools/brill_v2.hpp"
#include "devtools/brillize_stroke_graph.hpp"
#include "devtools/developer_paths.hpp"
#include "devtools/rebuild_roofs_v6.hpp"
#include "platform/errors.hpp"

namespace brilled {

namespace {

// What every brill pipeline command takes.
struct BrillOptions {
  std::filesystem::path model = std::string(SRC);
  std::filesystem::path root = ".";
  // With this default the loaded model is not shifted, since loading moves it by BASE - floor.
  double floor = BASE;
};

// The parser keeps references to the fields of options and writes them during parsing, so the
// object must outlive this call; the callers hold it in a shared pointer for that reason.
void add_brill_options(CLI::App* command, BrillOptions& options) {
  command->add_option("--model", options.model, "STL or 3MF test model")->capture_default_str();
  command->add_option("--root", options.root, "developer root holding outputs/ and work/")
      ->capture_default_str();
  command->add_option("--floor", options.floor, "height of the model's floor")
      ->capture_default_str();
}

struct PipelineCommand {
  BrillOptions brill;
  std::vector<int> robust;
};

struct ComponentCommand {
  BrillOptions brill;
  // The default is not used from the command line, where --index is required.
  int index = 0;
  ComponentOptions options;
};

struct AssembleCommand {
  BrillOptions brill;
  // Empty means that no --output was given; run_assemble then puts coherent_all.stl into the work
  // folder.
  std::filesystem::path output;
};

// The overwrite check has to come before test_pipeline, which removes an existing report and
// sketch as soon as a run starts. The list of robust components becomes a set, so repeated indices
// count once.
void run_pipeline(const PipelineCommand& c, std::ostream& out) {
  const std::filesystem::path root = developer_root(c.brill.root);
  const std::filesystem::path outputs = developer_folder(root, OUTPUTS_FOLDER);
  refuse_overwriting_inputs({outputs / OUT, outputs / REPORT, outputs / CENTERLINES_PNG},
                            {c.brill.model});
  test_pipeline(pipeline_services(c.brill.model, c.brill.floor), outputs, c.brill.model.string(),
                std::set<int>(c.robust.begin(), c.robust.end()), out);
}

void run_component(const ComponentCommand& c, std::ostream& out) {
  // Written as a negated condition so that NaN is refused along with infinity, zero and negative
  // scales, before any folder is resolved or model read.
  if (!(std::isfinite(c.options.scale) && c.options.scale > 0.0)) {
    throw ValueError("The working frame's scale must be a finite number above 0, not " +
                     float_text(c.options.scale) + ".");
  }
  const std::filesystem::path root = developer_root(c.brill.root);
  const std::filesystem::path work = developer_folder(root, WORK_FOLDER);
  const std::filesystem::path report = root / OUTPUTS_FOLDER / REPORT;
  const std::string stem = coherent_stem(c.index);
  // The pipeline's report counts as an input here, because component receives its path along with
  // the model; neither may be one of the two files named after the stem.
  refuse_overwriting_inputs({work / (stem + ".stl"), work / (stem + ".json")},
                            {c.brill.model, report});
  const TestModel model = extract(load_test_model(c.brill.model, c.brill.floor));
  component(model, c.index, c.options, work, report, out);
}

// Settles and checks the output path before the model is loaded, so that a bad choice fails early
// and no input is replaced.
void run_assemble(const AssembleCommand& c, std::ostream& out) {
  const std::filesystem::path root = developer_root(c.brill.root);
  const std::filesystem::path work = developer_folder(root, WORK_FOLDER);
  const std::filesystem::path output =
      c.output.empty() ? work / "coherent_all.stl" : model_output_below(root, c.output);
  // The assembly reads every "coherent_<ci>.stl" in work besides the model.
  static const std::regex ROOF_FILE("coherent_-?[0-9]+\\.stl");
  // The whole file name must match: coherent_3.stl and coherent_-1.stl in the work folder are
  // refused, while the default coherent_all.stl passes because "all" is not a number. The same
  // names in another folder are accepted.
  if (output.parent_path() == work && std::regex_match(output.filename().string(), ROOF_FILE)) {
    throw ValueError("The assembly would write " + output.string() +
                     ", a roof file it reads; choose another output.");
  }
  refuse_overwriting_inputs({output}, {c.brill.model});
  assemble(extract(load_test_model(c.brill.model, c.brill.floor)), work, output, out);
}

}  // namespace

// Registers the subcommand but runs nothing. The options live in a shared pointer because parsing
// fills them after this function has returned, and chosen is captured by reference, so it must
// outlive the parse.
void stroke_graph_command(CLI::App& app, DevAction& chosen) {
  auto options = std::make_shared<StrokeGraphOptions>();
  CLI::App* command = app.add_subcommand(
      "stroke-graph",
      "Trace the model's outline above its floor into strokes, sweep them as "
      "45-degree tents and write the roofed model, its report and stroke table.");
  command->add_option("--model", options->model, "STL or 3MF model")->capture_default_str();
  command->add_option("--out-dir", options->out_dir, "output folder, made with its parents")
      ->capture_default_str();
  command->add_option("--floor", options->floor, "height of the model's floor")
      ->capture_default_str();
  // Parsing triggers the outer callback, which only stores the action. The inner lambda holds its
  // own copy of the pointer, keeping the parsed options alive until the action runs.
  command->callback([options, &chosen] {
    chosen = [options](std::ostream& out) { run_stroke_graph(*options, out); };
  });
}

void pipeline_command(CLI::App& app, DevAction& chosen) {
  auto c = std::make_shared<PipelineCommand>();
  CLI::App* command = app.add_subcommand(
      "pipeline",
      "Rebuild every raised feature of the test model as a brill roof, reassemble the model on "
      "its rebuilt plate, check the written file and write its report and centre-line sketch.");
  add_brill_options(command, c->brill);
  // The delimiter lets one argument carry several indices: "3,7" gives 3 and 7.
  command->add_option("--robust", c->robust, "components built from per-segment solids")
      ->delimiter(',');
  command->callback([c, &chosen] { chosen = [c](std::ostream& out) { run_pipeline(*c, out); }; });
}

void component_command(CLI::App& app, DevAction& chosen) {
  auto c = std::make_shared<ComponentCommand>();
  CLI::App* command = app.add_subcommand(
      "component", "Rebuild the roof of one component of the test model into work/.");
  add_brill_options(command, c->brill);
  command->add_option("--index", c->index, "component index (negative: from the end)")->required();
  command->add_option("--tolerance", c->options.tolerance, "outline simplification")
      ->capture_default_str();
  command->add_option("--scale", c->options.scale, "working frame scale (> 0)")
      ->capture_default_str();
  command->add_option("--angle", c->options.angle, "working frame rotation, degrees")
      ->capture_default_str();
  command->add_option("--method", c->options.method, "boundary, cgal, cgal-envelope or primitives")
      ->capture_default_str();
  command->callback([c, &chosen] { chosen = [c](std::ostream& out) { run_component(*c, out); }; });
}

// Follows the same pattern as the other commands: parsing stores the action, and brilled_dev runs
// it later.
void assemble_command(CLI::App& app, DevAction& chosen) {
  auto c = std::make_shared<AssembleCommand>();
  CLI::App* command = app.add_subcommand(
      "assemble", "Unite the rebuilt roofs in work/ with the test model's rebuilt plate.");
  add_brill_options(command, c->brill);
  // Shows no default in the help, because the fallback path depends on the root and is worked out
  // in run_assemble.
  command->add_option("--output", c->output, "result file below the root (.stl or .3mf)");
  command->callback([c, &chosen] { chosen = [c](std::ostream& out) { run_assemble(*c, out); }; });
}

// Works in two stages, parsing and then running the stored action, so that a mistake on the
// command line returns DEV_EXIT_USAGE and an exception from the command's own work returns
// DEV_EXIT_FAILED.
int brilled_dev(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app{"Developer pipelines beside the engine.", "brilled_dev"};
  // chosen stays empty until a subcommand's callback fills it, so parsing must insist on exactly
  // one subcommand before chosen is called.
  app.require_subcommand(1);
  DevAction chosen;
  for (const DevCommand add : DEV_COMMANDS) add(app, chosen);
  // CLI11 takes a vector of arguments from its back, so the order is turned round: component
  // --index 3 is passed as 3, --index, component.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Help requests are exceptions derived from ParseError in CLI11; their handlers must stay
    // ahead of the general one, or asking for help would be reported as a usage error.
    out << app.help();
    return DEV_EXIT_OK;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return DEV_EXIT_OK;
  } catch (const CLI::ParseError& error) {
    err << "brilled_dev: " << error.what() << "\n";
    return DEV_EXIT_USAGE;
  }
  try {
    chosen(out);
  } catch (const Error& error) {
    // Caught ahead of std::exception so that the message starts with the error's own kind instead
    // of the plain "Error".
    err << error.kind() << ": " << error.what() << "\n";
    return DEV_EXIT_FAILED;
  } catch (const std::exception& error) {
    err << "Error: " << error.what() << "\n";
    return DEV_EXIT_FAILED;
  }
  return DEV_EXIT_OK;
}

}  // namespace brilled
