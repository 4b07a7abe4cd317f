#pragma once
// The arguments of the model-level conversion: what the engine entry passes for one request.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/mesh.hpp"

namespace brilled {

// Where a feature's outline is taken: at its top faces or at its foot on the floor.
enum class Outline { Top, Base };
// Which way the walls are chamfered: roofs rising from the outline, or slopes running down.
enum class Chamfer { Up, Down };

inline std::string_view to_string(Outline outline) {
  return outline == Outline::Top ? "top" : "base";
}
inline std::string_view to_string(Chamfer chamfer) {
  return chamfer == Chamfer::Up ? "up" : "down";
}

// Keywords of the model-level conversion, with its defaults.
struct ConvertArguments {
  std::filesystem::path source;      // STL or 3MF model to convert
  std::filesystem::path output;      // converted model to write (binary STL or 3MF, by suffix)
  std::optional<Vec3> normal;        // normal of the picked face, turned to +Z
  double slope_degrees = 45.0;       // roof slope from horizontal, degrees
  bool height_cap = true;            // roofs are cut flat
  double height_offset = 0.0;        // without cap_height: cut at each original height plus this
  std::optional<double> cap_height;  // cut this height above the floor (mm)
  bool exclude_border = false;
  bool include_attached = false;
  std::optional<std::vector<Vec3>> include_points;    // pick points of the features to convert
  std::optional<std::filesystem::path> roofs_output;  // where to leave the roofs file
  bool fast_junctions = true;
  Outline outline = Outline::Top;
  Chamfer chamfer = Chamfer::Up;
  bool emboss = false;
  double pedestal = 0.0;                   // mm
  std::optional<Vec3> floor_point;         // a point whose height fixes the floor
  std::optional<double> fdm_layer_height;  // mm
  std::optional<double> fdm_line_width;    // mm
  std::optional<std::int64_t> face;        // a face index of the pick
  std::optional<double> base_z;            // a floor height
  bool preserve_unselected = false;
};

// The model-level conversion as a replaceable call: returns the conversion report.
using ModelConvert = std::function<Json(const ConvertArguments&)>;

}  // namespace brilled
