// The developer command line and its commands.

#include "devtools/brilled_dev.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>

#include "devtools/brillize_stroke_graph.hpp"
#include "platform/errors.hpp"

namespace brilled {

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
  command->callback([options, &chosen] {
    chosen = [options](std::ostream& out) { run_stroke_graph(*options, out); };
  });
}

int brilled_dev(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app{"Developer pipelines beside the engine.", "brilled_dev"};
  app.require_subcommand(1);
  DevAction chosen;
  for (const DevCommand add : DEV_COMMANDS) add(app, chosen);
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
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
    err << error.kind() << ": " << error.what() << "\n";
    return DEV_EXIT_FAILED;
  } catch (const std::exception& error) {
    err << "Error: " << error.what() << "\n";
    return DEV_EXIT_FAILED;
  }
  return DEV_EXIT_OK;
}

}  // namespace brilled
