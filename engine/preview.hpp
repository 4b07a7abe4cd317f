#pragma once
// The before-and-after picture of a conversion: the source and the result side by side as
// shaded height maps seen from above (down the picked normal, in the processed frame), the
// features numbered as in the report, those left unconverted outlined in their own colour, and
// a legend. The picture is computed as pixels plus marks, so tests read where things are drawn
// as well as the PNG written.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/drawing.hpp"
#include "platform/mesh.hpp"
#include "platform/rings.hpp"

namespace brilled {

// How a feature ended: roofed, roofed with its rim along the border kept, or left as it was.
enum class FeatureState { Roofed, RimKept, Kept };

struct PreviewFeature {
  int number = 0;                     // the report's feature number
  std::vector<PolygonRings> outline;  // processed-frame XY, model units
  std::optional<Point2> label;        // where its number goes (inside the outline)
  FeatureState state = FeatureState::Roofed;
};

struct PreviewInput {
  Mesh before;          // the source, processed frame (picked face up)
  Mesh after;           // the result, same frame
  double base_z = 0.0;  // height of the face the features stand on
  std::vector<PreviewFeature> features;
  std::string before_title;
  std::string after_title;
  std::vector<std::string> warnings;  // lines under the legend, in the warning colour
  int width = 1600;                   // pixels
};

// Where a panel lies in the picture (pixels) and how model XY maps into it.
struct PreviewPanel {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  double min_x = 0.0;
  double max_y = 0.0;
  double scale = 1.0;  // pixels per model unit
  Point2 pixel(Point2 p) const {
    return {left + (p.x - min_x) * scale, top + (max_y - p.y) * scale};
  }
};

// One row of the legend: its swatch, its words and the features it names.
struct LegendRow {
  FeatureState state = FeatureState::Roofed;
  std::string text;
  std::vector<int> features;
};

struct Preview {
  drawing::Image image;              // the shaded height maps on a white ground
  std::vector<drawing::Mark> marks;  // titles, outlines, numbers and legend, drawn over it
  PreviewPanel before;
  PreviewPanel after;
  std::vector<LegendRow> legend;
};

// The picture for `input`: `input.width` pixels wide (ValueError outside 400 to 8000), as high
// as the model's plan and the legend need. ValueError when both meshes are empty.
Preview preview_picture(const PreviewInput& input);

// Writes the picture as PNG; OsError naming the path when it cannot.
void write_preview(const Preview& preview, const std::filesystem::path& path);

// Feature numbers as short ranges: "0\u20136, 9, 11\u201312".
std::string number_ranges(const std::vector<int>& numbers);

}  // namespace brilled
