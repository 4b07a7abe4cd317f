#pragma once
// Steps shared by the two roads of the model-level conversion (not for other modules).

#include <filesystem>
#include <optional>
#include <string>

#include "model/model_convert.hpp"

namespace brilled {

// What the turned road hands to the restore and final checks.
struct ProcessedRoad {
  const Mesh& source;
  Tolerances tolerances;
  const ProcessedFrame& frame;
  const ConvertPaths& paths;
  FileKind output_kind;
  Json files;        // the files record so far
  Json orientation;  // the orientation record up to `coordinate_note`
  std::optional<std::filesystem::path> roofs_output;
};

// Restores the driver's result, checks it and, when every check passes, publishes it; returns
// the extended report. Failed checks leave the failure record and raise RuntimeError.
Json finish_processed_road(ProcessedRoad road);

// Writes the output model (when `output_bytes` is given) and the report, each staged and then
// renamed, and only then maps the processed roofs to `roofs_output` (when given); a mapped
// roofs file is removed again when anything fails after the mapping began.
void publish(const ConvertPaths& paths, const std::optional<std::string>& output_bytes,
             const Json& report, const std::optional<std::filesystem::path>& roofs_output,
             const Mat3& R, const Vec3& pivot);

}  // namespace brilled
