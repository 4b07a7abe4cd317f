// The convert form: its options, the request they build, and the run that answers it.
#include "engine/convert_command.hpp"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "conversion/build_general_v7.hpp"
#include "engine/command_line_words.hpp"
#include "engine/messages.hpp"
#include "engine/preview.hpp"
#include "engine/run_files.hpp"
#include "model/model_files.hpp"
#include "platform/errors.hpp"
#include "platform/polygons.hpp"

namespace brilled {

namespace fs = std::filesystem;

namespace {

// A part that reads as a JSON number is that number; anything else stays its text, for the
// request's own number conversion to accept or refuse.
Json value_of(const std::string& part) {
  // Text that is no JSON at all makes the parse throw, and the empty handler lets it fall through
  // to the last return. Text that parses but is no number goes the same way: "45" becomes the
  // number 45, while "true" and "abc" stay texts, so the request's rules judge them and not this
  // function.
  try {
    Json value = parse_json(part);
    if (value.is_number()) return value;
  } catch (const Error&) {
  }
  return part;
}

// Splits at each comma and keeps empty parts, so the count of parts is one more than the count of
// commas: "0,0,1" gives [0, 0, 1], and "1,,2" gives three parts with a text in the middle. Nothing
// checks the count here; that is left to the request's rules.
Json parts(const std::string& list) {
  Json out = Json::array();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // For the last part `comma` is npos, so the length is a huge number, which `substr` cuts down
    // to the end of the text.
    out.push_back(value_of(list.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// A picture's file name ends in ".png", in any letter case.
bool png_name(const std::string& name) {
  // The standard path rules treat a bare ".png" as a stem without an extension, so that name is
  // refused, while "a.PNG" is accepted.
  const std::string suffix = fs::path(name).extension().string();
  return suffix.size() == 4 && suffix[0] == '.' && std::tolower(suffix[1]) == 'p' &&
         std::tolower(suffix[2]) == 'n' && std::tolower(suffix[3]) == 'g';
}

// Every file the command writes, beside the model it reads.
RunFiles command_files(const ConvertCommand& command, const Json& request) {
  // The output is taken from the request and not from `command.output`, which is empty when the
  // default name applies. The request must therefore come from `convert_request`, which sets that
  // key in every case.
  RunFiles run =
      conversion_files(command.model, request["output"].get<std::string>(), command.roofs);
  if (!command.result.empty()) run.files.push_back({"the result file", command.result, true});
  if (!command.preview.empty()) run.files.push_back({"the picture", command.preview, true});
  return run;
}

// The picture's path is refused before any work when it lies in a folder that does not exist.
std::optional<std::string> preview_problem(const ConvertCommand& command) {
  if (command.preview.empty()) return std::nullopt;
  const fs::path picture = command.preview;
  // A bare name such as "a.png" has an empty parent path; making it absolute first turns that
  // parent into the current folder, which can then be tested.
  const fs::path folder = fs::absolute(picture).parent_path();
  std::error_code ec;
  // The overload with an error code doesn't throw, so a folder that can't be examined gives the
  // same message as one that isn't there.
  if (!fs::is_directory(folder, ec))
    return "The picture's folder does not exist: " + folder.string();
  return std::nullopt;
}

// What the run sees of the driver's work: the processed-frame model it converts and the
// features its analysis found (told by the driver as soon as it has them: the feature count for
// the progress, the outlines for the picture), and the model it writes.
struct DriverWatch {
  // Null in a quiet run, so each use tests it first. The object belongs to `convert_main`, which
  // keeps it alive longer than the conversion.
  ConversionProgress* progress = nullptr;
  bool keep_meshes = false;
  bool keep_source = false;  // the processed-frame model only
  std::optional<Mesh> source;
  std::optional<Mesh> output;
  std::vector<Polygon> features;

  void analysed(const Mesh& mesh, const std::vector<Polygon>& outlines) {
    // Starting from an empty list means a second call replaces the features of the first instead
    // of adding to them. The outlines are copied because they are read again after the driver has
    // returned, for the picture and the missed points.
    features.clear();
    for (const Polygon& outline : outlines) features.push_back(copy(outline));
    if (progress) progress->features(static_cast<int>(features.size()));
    // The mesh is copied only when a picture or a --point will need it, which spares the memory in
    // a plain run.
    if (keep_meshes || keep_source) source = mesh;
  }
};

ConversionDriver watched(ConversionDriver driver, DriverWatch& watch) {
  // The returned driver holds `watch` by reference, so the watch must outlive it. The progress
  // stages are told around the inner call: analysing before it, finishing after the written model
  // has been read back.
  return [driver = std::move(driver), &watch](const fs::path& source, const fs::path& output,
                                              std::optional<double> base_z,
                                              const ConversionProfile& profile) {
    if (watch.progress) watch.progress->stage(Stage::Analysing);
    driver(source, output, base_z, profile);
    if (watch.keep_meshes) {
      try {
        // The model is read back from the file, so the picture shows what was written. A failure
        // here costs only the picture: `output` stays empty and `picture_input` throws on it
        // later.
        watch.output = load(output).mesh;
      } catch (const Interrupted&) {
        // An interruption is passed on, since the handler below would otherwise swallow it and the
        // run would carry on.
        throw;
      } catch (...) {
        watch.output.reset();  // the picture says so; the conversion itself stands
      }
    }
    if (watch.progress) watch.progress->stage(Stage::Finishing);
  };
}

// How each feature of the report ended.
FeatureState feature_state(const Json& report, std::size_t index) {
  // The index is the feature's place in the watch's list, so the report's rows are taken to be in
  // the same order. A report without rows, a short list or a row that is no object counts as
  // roofed.
  const auto components = report.find("components");
  if (components == report.end() || !components->is_array() || index >= components->size()) {
    return FeatureState::Roofed;
  }
  const Json& row = (*components)[index];
  if (!row.is_object()) return FeatureState::Roofed;
  const std::string method = row.value("method", std::string());
  // The method is tested before the rim, so a row that has one of these methods and a kept rim
  // area counts as kept.
  if (method == "original_relief_kept" || method == "already_converted_kept") {
    return FeatureState::Kept;
  }
  if (row.contains("kept_rim_area")) return FeatureState::RimKept;
  return FeatureState::Roofed;
}

// A number as short as it reads exactly enough: "45", "0.25", "1e-05".
std::string option_number(double value) {
  // Ten significant digits hide binary rounding: 0.1 + 0.2 prints as "0.3". The longest such text,
  // with sign, point and a three-digit exponent, is 17 characters, so the buffer has room to
  // spare.
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string option_point(const Vec3& p) {
  return option_number(p[0]) + "," + option_number(p[1]) + "," + option_number(p[2]);
}

// The request's options as the command line writes them: the five that shape every roof always,
// the others when they are on.
std::string options_line(const EngineOptions& o) {
  std::string text =
      "Options: --normal " + option_point(o.normal) + " --slope " + option_number(o.slope_degrees) +
      " --cap-from " + (o.cap_from == CapFrom::Base ? "base" : "top") + " --cap-distance " +
      option_number(o.cap_distance) + " --outline " + std::string(to_string(o.outline)) +
      " --chamfer " + std::string(to_string(o.chamfer));
  // From here on an option is named only when it differs from being off, and each picked point
  // gets its own --point, the form in which the command line takes them.
  if (o.emboss) text += " --emboss";
  if (o.pedestal != 0.0) text += " --pedestal " + option_number(o.pedestal);
  if (o.exclude_border) text += " --exclude-border";
  if (o.include_attached) text += " --include-attached";
  if (o.include_points) {
    for (const Vec3& p : *o.include_points) text += " --point " + option_point(p);
  }
  if (o.floor_point) text += " --floor-point " + option_point(*o.floor_point);
  if (o.fdm) {
    text += " --fdm " + option_number(o.fdm->layer_height) + "," + option_number(o.fdm->line_width);
  }
  if (o.roofs) text += " --roofs";
  return text;
}

// To be called only after a successful answer: the report and the options are read without a test
// for their absence.
PreviewInput picture_input(const ConvertCommand& command, const Answer& answer,
                           const DriverWatch& watch) {
  if (!watch.source || !watch.output) {
    throw RuntimeError("The picture needs the model as converted, which could not be read back.");
  }
  PreviewInput input;
  input.before = *watch.source;
  input.after = *watch.output;
  input.base_z = answer.report->at("base_z").get<double>();
  for (std::size_t i = 0; i < watch.features.size(); ++i) {
    const Polygon& outline = watch.features[i];
    PreviewFeature feature;
    // Numbers start at 0 and are the positions in the watch's list, so they match the "on feature
    // N" of the missed points.
    feature.number = static_cast<int>(i);
    feature.outline = polygons_rings(outline);
    if (!outline.is_empty()) {
      // The label's precision follows the size of the feature, at one hundredth of the square root
      // of its area: an outline of 400 square units gives 0.01 * 20 = 0.2. The lower bound keeps
      // the precision above zero for tiny outlines. An empty outline skips this and keeps the
      // default label.
      feature.label = polylabel(outline, std::max(1e-6, 0.01 * std::sqrt(area(outline))));
    }
    feature.state = feature_state(*answer.report, i);
    input.features.push_back(std::move(feature));
  }
  input.before_title = "Before: " + fs::path(command.model).filename().string();
  input.after_title = "After: " + answer.options->output.filename().string();
  input.options = options_line(*answer.options);
  if (auto warning = cut_warning(*answer.report)) input.warnings.push_back(std::move(*warning));
  input.width = command.preview_width;
  return input;
}

// Whether some face of `mesh` covers the point in plan.
bool over_model(const Mesh& mesh, Point2 p) {
  // Works in XY alone and solves for the point's weights u and v along two edges of each triangle.
  // For corners (0,0), (4,0), (0,4) and the point (1,1), d is 16 and u and v are both 0.25, so the
  // point is covered. Dividing by the signed d makes the winding irrelevant, so faces that look
  // down count too, and points exactly on an edge are inside.
  for (const Tri& t : mesh.faces) {
    const Vec3& a = mesh.vertices[t[0]];
    const Vec3& b = mesh.vertices[t[1]];
    const Vec3& c = mesh.vertices[t[2]];
    const double d = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
    if (d == 0.0) continue;  // a wall, seen edge on
    const double u = ((p.x - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (p.y - a[1])) / d;
    const double v = ((b[0] - a[0]) * (p.y - a[1]) - (p.x - a[0]) * (b[1] - a[1])) / d;
    if (u >= 0.0 && v >= 0.0 && u + v <= 1.0) return true;
  }
  return false;
}

// One line for each --point that picked no feature, saying what lies there: a feature left as
// it was, the floor, or nothing of the model. The points are read where the driver placed them
// (the report's processed-frame XY), against the outlines its analysis found.
std::vector<std::string> missed_points(const ConvertCommand& command, const Json& report,
                                       const DriverWatch& watch) {
  std::vector<std::string> lines;
  const auto selection = report.find("feature_selection");
  // Without the selection record or the source mesh there is nothing to measure against, so no
  // line is given. The mesh is there only if the watch was told to keep it, which `convert_main`
  // does when a --point is given.
  if (selection == report.end() || !selection->is_object() || !watch.source) return lines;
  const Json points = selection->value("include_points", Json::array());
  const double reach = selection_tolerance(*watch.source);
  // The typed texts and the report's points are paired by position, so both must be in the same
  // order. The text is needed for the message, the report's point for the measuring.
  for (std::size_t k = 0; k < command.points.size() && k < points.size(); ++k) {
    const Point2 p{points[k][0].get<double>(), points[k][1].get<double>()};
    const Geometry at = point(p);
    std::optional<std::size_t> kept;
    bool picked = false;
    for (std::size_t i = 0; i < watch.features.size() && !picked; ++i) {
      if (!(distance(watch.features[i], at) < reach)) continue;
      // A kept feature is only remembered, and the search goes on, because a converted feature may
      // also lie within reach; that one settles the point as picked. With several kept features in
      // reach the first is named.
      if (feature_state(report, i) == FeatureState::Kept) {
        if (!kept) kept = i;
      } else {
        picked = true;
      }
    }
    // What remains is sorted from the most specific answer to the least: the kept feature comes
    // before the floor test, since a point on a kept feature is over the model as well.
    if (picked) continue;
    std::string where;
    if (kept) {
      where = "on feature " + std::to_string(*kept) + ", which is left as it was";
    } else if (over_model(*watch.source, p)) {
      where = "on the floor, not on a raised feature";
    } else {
      where = "outside the model";
    }
    lines.push_back("--point " + command.points[k] + " picked nothing: it lies " + where + ".");
  }
  return lines;
}

// The add-in's sentence and detail line in the command line's own words; the result file keeps
// the add-in's.
void print_failure(std::ostream& err, const Json& result, const std::optional<std::string>& rule) {
  // The rule that refused the request comes before the result's own error text. The words are
  // changed on copies, so the record printed by --json keeps the add-in's sentences.
  err << in_command_line_words(rule ? *rule : result.value("error", std::string())) << '\n'
      << in_command_line_words(result.value("detail", std::string())) << '\n'
      << std::flush;
}

}  // namespace

// The parser stores references to the fields of `c` and fills them when the command line is
// parsed, so `c` must stay in place until then. The optional fields remain empty for options not
// given, which is how `convert_request` knows which keys to leave out.
CLI::App* add_convert_command(CLI::App& app, ConvertCommand& c) {
  CLI::App* sub = app.add_subcommand(
      "convert",
      "Converts MODEL: brilled_engine convert MODEL [-o OUTPUT] [options]. Each option sets the "
      "request key named in brackets; one left out keeps the request's default.");
  sub->add_option("MODEL", c.model, "the STL or 3MF model to convert")->required();
  sub->add_option("-o,--output", c.output,
                  "the converted model (default: <stem>_converted<ext> beside MODEL)")
      ->type_name("OUTPUT");
  sub->add_option("--normal", c.normal,
                  "outward normal of the face the features stand on "
                  "[normal; 0,0,1]")
      ->type_name("X,Y,Z");
  sub->add_option("--slope", c.slope, "slope of the roofs [slope_degrees; 45]")
      ->type_name("DEGREES");
  sub->add_option("--cap-from", c.cap_from, "where the cap is measured from [cap_from; top]")
      ->type_name("top|base");
  sub->add_option("--cap-distance", c.cap_distance,
                  "below each top, or above the face from the base [cap_distance; 0]")
      ->type_name("MM");
  sub->add_option("--outline", c.outline, "where each feature's outline is taken [outline; top]")
      ->type_name("top|base");
  sub->add_option("--chamfer", c.chamfer,
                  "roofs rising from the outlines, or slopes running down [chamfer; up]")
      ->type_name("up|down");
  sub->add_flag("--emboss", c.emboss, "carve the roofs into the face instead [emboss]");
  sub->add_option("--pedestal", c.pedestal, "straight wall under every roof [pedestal; 0]")
      ->type_name("MM");
  sub->add_flag("--exclude-border", c.exclude_border,
                "leave the border feature round the others as it is [exclude_border]");
  sub->add_flag("--include-attached", c.include_attached,
                "convert what is attached to the border, keeping its rim [include_attached]");
  // One value per --point: a list option would otherwise go on taking the words after it, and in
  // "--point 1,2,3 part.stl" the model's name would be read as a second point.
  sub->add_option("--point", c.points,
                  "a point on a feature to convert, repeated for more [include_points]")
      ->type_name("X,Y,Z")
      ->allow_extra_args(false);
  sub->add_option("--floor-point", c.floor_point, "a point on the floor [floor_point]")
      ->type_name("X,Y,Z");
  sub->add_option("--fdm", c.fdm, "one-layer walls for this layer height and line width [fdm]")
      ->type_name("LAYER,LINE");
  sub->add_flag("--roofs", c.roofs, "every roof as planar faces in the result file [roofs]");
  sub->add_option("--result", c.result, "write the add-in's result file as well")
      ->type_name("FILE");
  // The check answers with an empty text to accept the name and with a message to refuse it, so a
  // wrong extension stops the run while the command line is being parsed.
  sub->add_option("--preview", c.preview, "draw the source and the result side by side")
      ->type_name("PNG")
      ->check(CLI::Validator(
          [](std::string& name) -> std::string {
            if (png_name(name)) return "";
            return "the picture is written as PNG, so its name must end in .png, not '" + name +
                   "'";
          },
          "PNG"));
  sub->add_option("--preview-width", c.preview_width,
                  "width of the picture (" + std::to_string(PREVIEW_WIDTH) + ")")
      ->type_name("PX")
      ->check(CLI::Range(PREVIEW_MIN_WIDTH, PREVIEW_MAX_WIDTH));
  sub->add_option("--threads", c.threads, THREADS_HELP)->type_name("N");
  CLI::Option* quiet = sub->add_flag("-q,--quiet", c.quiet, "print nothing but errors");
  CLI::Option* json = sub->add_flag("--json", c.json, "print the result record, not the summary");
  CLI::Option* verbose =
      sub->add_flag("-v,--verbose", c.verbose, "print the conversion's own progress lines too");
  // Quiet leaves out what the other two ask for, so the parser refuses the pairs. --json and
  // --verbose may go together, as the record goes to the output stream and the lines to the error
  // stream.
  quiet->excludes(json);
  quiet->excludes(verbose);
  return sub;
}

fs::path default_output(const fs::path& model) {
  // Only the last extension is split off: "parts/a.b.stl" becomes "parts/a.b_converted.stl".
  return model.parent_path() / (model.stem().string() + "_converted" + model.extension().string());
}

Json convert_request(const ConvertCommand& c) {
  Json request = Json::object();
  request["api"] = API;
  request["source"] = c.model;
  request["output"] = c.output.empty() ? default_output(c.model).string() : c.output;
  // The request has no default of its own for this key, so the upward normal is filled in here.
  request["normal"] = parts(c.normal.value_or("0,0,1"));
  if (c.slope) request["slope_degrees"] = value_of(*c.slope);
  if (c.cap_from) request["cap_from"] = *c.cap_from;
  if (c.cap_distance) request["cap_distance"] = value_of(*c.cap_distance);
  if (c.outline) request["outline"] = *c.outline;
  if (c.chamfer) request["chamfer"] = *c.chamfer;
  // Flags are written only when set; false is expressed by the missing key.
  if (c.emboss) request["emboss"] = true;
  if (c.pedestal) request["pedestal"] = value_of(*c.pedestal);
  if (c.exclude_border) request["exclude_border"] = true;
  if (c.include_attached) request["include_attached"] = true;
  if (!c.points.empty()) {
    Json points = Json::array();
    for (const std::string& p : c.points) points.push_back(parts(p));
    request["include_points"] = std::move(points);
  }
  if (c.floor_point) request["floor_point"] = parts(*c.floor_point);
  if (c.fdm) {
    // "0.2,0.4" becomes {"layer_height": 0.2, "line_width": 0.4}. With one part or three the sizes
    // can't be matched to the two keys, so the plain array is passed on.
    const Json sizes = parts(*c.fdm);
    request["fdm"] =
        sizes.size() == 2 ? Json{{"layer_height", sizes[0]}, {"line_width", sizes[1]}} : sizes;
  }
  if (c.roofs) request["roofs"] = true;
  return request;
}

int convert_main(const ConvertCommand& command, const ConvertSettings& settings) {
  std::ostream& out = settings.out ? *settings.out : std::cout;
  std::ostream& err = settings.err ? *settings.err : std::cerr;
  const bool terminal = settings.terminal.value_or(::isatty(STDERR_FILENO) == 1);

  const Json request = convert_request(command);
  // Before anything is removed or written: a clash would destroy the file it names.
  if (const auto clash = file_clash(command_files(command, request))) {
    err << *clash << '\n' << NOTHING_WRITTEN << '\n' << std::flush;
    return EXIT_REQUEST;
  }
  if (const auto problem = preview_problem(command)) {
    err << *problem << '\n' << std::flush;
    return EXIT_REQUEST;
  }

  std::optional<ConversionProgress> progress;
  // Under --verbose the progress is told that it has no terminal, because the driver's lines are
  // then written to the same stream.
  if (!command.quiet) progress.emplace(err, terminal && !command.verbose);
  DriverWatch watch;
  // Points into the optional above, which must not be filled again or emptied while the watch is
  // in use.
  watch.progress = progress ? &*progress : nullptr;
  watch.keep_meshes = !command.preview.empty();
  watch.keep_source = !command.points.empty();

  const auto line = [&](const std::string& text) {
    if (command.verbose) err << text << '\n' << std::flush;
    if (progress) progress->driver_line(text);
  };
  // A conversion given in the settings replaces the whole chain, including the watching. The watch
  // then stays empty: no missed points are reported, and asking for a picture ends in the error of
  // `picture_input`.
  const ModelConvert conversion =
      settings.model_convert
          ? settings.model_convert
          : model_level_conversion(watched(
                engine_driver(line, settings.threads,
                              [&watch](const Mesh& mesh, const std::vector<Polygon>& outlines) {
                                watch.analysed(mesh, outlines);
                              }),
                watch));
  RunSettings run_settings;
  // Wraps either conversion, so the reading stage is shown before it, and the stage for the planar
  // roofs after it when such an output was asked for.
  run_settings.model_convert = [&](const ConvertArguments& arguments) {
    if (progress) progress->reading(command.model);
    Json report = conversion(arguments);
    if (progress && arguments.roofs_output) progress->stage(Stage::CadRoofs);
    return report;
  };

  // A result or a picture left by an earlier run must never pass for this run's.
  for (const std::string& earlier : {command.result, command.preview}) {
    // A failed removal doesn't stop the run. The removal has to come after the clash check, or a
    // result path that names the model would delete the source.
    std::error_code ignored;
    if (!earlier.empty()) fs::remove(earlier, ignored);
  }
  const auto start = std::chrono::steady_clock::now();
  // The name is qualified because the variable being declared already hides the function of the
  // same name here.
  Answer answer = brilled::answer([&] { return request; }, run_settings);
  // Written before the outcome is looked at, so that a refused, failed or interrupted run leaves
  // its record too.
  if (!command.result.empty()) {
    try {
      write_result(command.result, answer.result);
    } catch (...) {
      if (progress) progress->finish();
      throw;  // as the request form: the process ends with 1 and the reason
    }
  }
  if (answer.interrupted) {
    if (progress) progress->finish();
    throw Interrupted();
  }
  // The progress is finished before anything else goes to the error stream, here and on the other
  // ways out. With --json the failure record is also printed, so a reader of the output gets a
  // record either way.
  if (answer.code != EXIT_OK) {
    if (progress) progress->finish();
    print_failure(err, answer.result, answer.refused);
    if (command.json) out << json_text(answer.result, JsonStyle::Indented) << '\n' << std::flush;
    return answer.code;
  }

  if (!command.preview.empty()) {
    if (progress) progress->stage(Stage::Preview);
    try {
      const Preview picture = preview_picture(picture_input(command, answer, watch));
      // The observer sees the picture before it is saved, so it is called even if the writing then
      // fails.
      if (settings.drawn) settings.drawn(picture);
      write_preview(picture, command.preview);
    } catch (const Interrupted&) {
      if (progress) progress->finish();
      throw;
    } catch (...) {
      const Failure failure = describe(std::current_exception());
      if (progress) progress->finish();
      // Trouble with the file is told apart from trouble with the drawing, and each has its own
      // exit code. In both cases the converted model stays on disk and no summary is printed.
      const bool file = failure.kind == Failure::Kind::AccessRefused ||
                        failure.kind == Failure::Kind::NotFound ||
                        failure.kind == Failure::Kind::OtherOs;
      err << "The model was converted, but the picture could not be drawn.\n"
          << detail(failure) << '\n'
          << std::flush;
      return file ? EXIT_REQUEST : EXIT_FAILED;
    }
  }
  if (progress) progress->finish();
  // The time covers the conversion, the result file and the picture, but not the checks made
  // before the clock was started.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (command.json) {
    out << json_text(answer.result, JsonStyle::Indented) << '\n';
  } else if (!command.quiet) {
    SummaryFacts facts;
    facts.model = command.model;
    facts.output = answer.options->output;
    // Both paths are given only when asked for, and both files exist by now: a failed write has
    // already left the function by a throw or a return.
    if (!command.result.empty()) facts.result = command.result;
    if (!command.preview.empty()) facts.preview = command.preview;
    facts.options = *answer.options;
    facts.report = *answer.report;
    facts.digest = answer.result["summary"];
    facts.missed_points = missed_points(command, *answer.report, watch);
    facts.seconds = seconds;
    for (const std::string& text : summary_lines(facts)) out << text << '\n';
  }
  out << std::flush;
  return EXIT_OK;
}

}  // namespace brilled
