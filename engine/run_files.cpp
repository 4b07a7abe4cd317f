/*
 * Gathers the files a run reads and writes, then looks for two entries that are one file on disk
 * or a written file inside a folder the conversion fills. The lists come either from known paths
 * or from a request that may be malformed, and the second way builds on the first. The check only
 * compares paths and reports the first clash as text; it changes nothing on disk.
 */
#include "engine/run_files.hpp"

#include <cctype>

#include "engine/brilled_engine.hpp"
#include "model/model_convert.hpp"
#include "platform/errors.hpp"

namespace brilled {

namespace fs = std::filesystem;

namespace {

// Absolute, with `.`, `..` and the links of the part that exists resolved.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  // The error_code overloads keep a path that cannot be resolved from throwing; the fallbacks then
  // tidy it by its text alone.
  const fs::path absolute = fs::absolute(path, error);
  if (error) return path.lexically_normal();
  const fs::path canonical = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : canonical;
}

bool same_file(const fs::path& a, const fs::path& b) {
  if (resolved(a) == resolved(b)) return true;
  // Two names of one file on disk (a hard link).
  std::error_code error;
  // `equivalent` reports an error when neither file exists, which counts here as no match.
  return fs::equivalent(a, b, error) && !error;
}

// Whether `path` is `folder` or lies somewhere below it.
bool inside(const fs::path& path, const fs::path& folder) {
  // Comparing whole components keeps a sibling apart: `/w/out_2/a.stl` is not inside `/w/out`,
  // although the text begins alike.
  const fs::path p = resolved(path), f = resolved(folder);
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

std::string capitalised(std::string text) {
  // The cast matters because `toupper` is undefined for negative char values, which UTF-8 bytes
  // can give.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::string named(const RunFile& file) {
  return file.name + " (" + file.path.string() + ")";
}

}  // namespace

RunFiles conversion_files(const fs::path& source, const fs::path& output, bool roofs) {
  RunFiles run;
  // The model must stay the first entry: `request_files` erases the front one when the request has
  // no source.
  run.files.push_back({"the model", source, false});
  run.files.push_back({"the output", output, true});
  ConvertPaths paths;
  try {
    paths = convert_paths(source, output);
  } catch (const Error&) {
    // Paths that cannot be resolved: the conversion refuses them before it writes anything.
    return run;
  }
  run.files.push_back({"the output's report", paths.report, true});
  if (roofs) {
    run.files.push_back({"the roofs file", roofs_path(output), true});
    run.files.push_back({"the processed roofs file", paths.processed_roofs, true});
  }
  run.folders.push_back(paths.folder);
  return run;
}

RunFiles request_files(const Json& request) {
  if (!request.is_object()) return {};
  const auto text = [&](const char* key) -> std::optional<fs::path> {
    const auto it = request.find(key);
    if (it == request.end() || !it->is_string() || it->get<std::string>().empty())
      return std::nullopt;
    return fs::path(it->get<std::string>());
  };
  const std::optional<fs::path> source = text("source"), output = text("output");
  if (!output) {
    RunFiles run;
    if (source) run.files.push_back({"the model", *source, false});
    return run;
  }
  const auto roofs = request.find("roofs");
  const bool with_roofs = roofs != request.end() && roofs->is_boolean() && roofs->get<bool>();
  // A request without a model still names its output's files.
  RunFiles run = conversion_files(source.value_or(*output), *output, with_roofs);
  // The output's path stood in for the model, so leaving this entry would make `file_clash` report
  // the output against itself.
  if (!source) run.files.erase(run.files.begin());
  return run;
}

std::optional<std::string> file_clash(const RunFiles& run) {
  const std::vector<RunFile>& files = run.files;
  for (std::size_t j = 0; j < files.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      // Two files that are only read may be the same one.
      if (!files[i].written && !files[j].written) continue;
      if (!same_file(files[i].path, files[j].path)) continue;
      // The sentence opens with a written file, the later one if both are: model `a.stl` and
      // output `./a.stl` give "The output (./a.stl) and the model (a.stl) are one file".
      const RunFile& first = files[j].written ? files[j] : files[i];
      const RunFile& second = files[j].written ? files[i] : files[j];
      return capitalised(named(first)) + " and " + named(second) +
             " are one file: every file the engine writes must be a file of its own.";
    }
  }
  for (const RunFile& file : files) {
    if (!file.written) continue;
    for (const fs::path& folder : run.folders) {
      if (inside(file.path, folder)) {
        return capitalised(named(file)) + " lies in the processed-frame folder (" +
               folder.string() + "), which the conversion fills itself.";
      }
    }
  }
  return std::nullopt;
}

}  // namespace brilled
