#pragma once
// The feature preview: which pieces a conversion would roof under each border option, with a
// label for every face of the model (and of further meshes) naming its piece or why it has
// none. Nothing is written and no argument is changed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"
#include "platform/mesh.hpp"

namespace brilled {

struct FeatureMapPiece {
  Vec3 point;           // label point in the source frame, on the piece's top
  double area = 0.0;    // of the piece polygon, model units squared
  int component = 0;    // feature index of the piece
  double height = 0.0;  // top above base_z; 0.0 when no height region covers the point
  double width = 0.0;   // diameter of the largest circle inside the piece
};

struct FeatureMapPlan {
  std::vector<std::int32_t> labels;                // one per model face, in face order
  std::vector<std::vector<std::int32_t>> targets;  // one label list per target mesh
  std::int64_t locked = 0;                         // number of locked features
  std::vector<FeatureMapPiece> pieces;             // a label >= 0 indexes this list
  double band_area = 0.0;                          // of the kept rim band
  Json border_runs = Json::array();                // the border rows of the border measurement
};

struct FeatureMap {
  double base_z = 0.0;                      // processed frame
  std::vector<double> heights;              // feature heights above base_z
  std::optional<std::string> too_detailed;  // the detail guard's message, when over its limit
  FeatureMapPlan all;                       // no border exclusion
  FeatureMapPlan border;                    // border features excluded
  FeatureMapPlan attached;                  // border excluded, attached parts converted
};

// Keys in the record's order; labels as lists of integers.
Json to_json(const FeatureMap& map);

// The preview for `source` (source frame) turned so that `normal` (any non-zero length) is +Z.
// `edit` locks the features the model already shows converted (only when it is closed);
// `targets` are further source-frame meshes labelled with the same plans; `floor_point` fixes
// the base plane. Failures of the source analysis propagate.
FeatureMap feature_map(const Mesh& source, const Vec3& normal, bool edit = false,
                       const std::vector<Mesh>& targets = {},
                       const std::optional<Vec3>& floor_point = std::nullopt);

}  // namespace brilled
