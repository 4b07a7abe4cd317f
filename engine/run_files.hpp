#pragma once
// The files one run reads and writes, checked against each other before any work: a file the
// engine writes must be a file of its own, never the model, the request or another file it
// writes, and never inside the processed-frame folder that the conversion fills itself.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace brilled {

// One file of a run as the person who named it calls it ("the model", "the result file").
struct RunFile {
  std::string name;
  std::filesystem::path path;  // as given; relative paths are taken from the working folder
  bool written = true;         // false for the files the run only reads
};

// The files of one run, and the folders that none of its written files may lie in.
struct RunFiles {
  std::vector<RunFile> files;
  std::vector<std::filesystem::path> folders;  // the processed-frame folder of the output
};

// The files of a conversion of `source` into `output`: the model (read), the output and its
// report, and with `roofs` the roofs file and the processed roofs file beside the output; the
// folder is the output's processed-frame folder, `<output stem>_processed_frame` beside it.
RunFiles conversion_files(const std::filesystem::path& source, const std::filesystem::path& output,
                          bool roofs);

// The same for a request record as far as it names them: its `source`, `output` and `roofs`
// keys where they have the right types, so that a request the rules will refuse is checked
// too. Nothing is named where the request is not a record.
RunFiles request_files(const Json& request);

// The first clash among the files, as one sentence that names both paths: a written file that
// is the same file as an earlier one (by its resolved path, or for files that exist by device
// and inode, so that links and `./` do not hide it), or a written file that is, or lies inside,
// one of the folders. Nothing when every written file is one of its own.
std::optional<std::string> file_clash(const RunFiles& run);

// What the engine says after a clash, on standard error, below the clash's sentence.
inline constexpr const char* NOTHING_WRITTEN =
    "Nothing was written, not even the result file, so that no file of the run is lost.";

}  // namespace brilled
