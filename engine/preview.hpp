#pragma once
// The before-and-after picture of a conversion: the source and the result side by side as
// shaded height maps seen from above (down the picked normal, in the processed frame), the
// features numbered as in the report, those left unconverted outlined in their own colour, and
// a legend. A number goes inside its feature where it fits there, smaller if need be, else
// beside it on free ground with a line to it, else it is left out and the legend lists it; a
// number never covers another feature. The picture is computed as pixels plus marks, so tests
// read where things are drawn as well as the PNG written.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/drawing.hpp"
#include "platform/mesh.hpp"
#include "platform/rings.hpp"

namespace brilled {

inline constexpr int PREVIEW_MIN_WIDTH = 800;   // pixels: two panels and legible text
inline constexpr int PREVIEW_MAX_WIDTH = 8000;  // pixels

// Smallest sizes of the picture's text, in pixels, whatever its width.
inline constexpr double NUMBER_MIN_SIZE = 10.0;  // feature numbers, bold with a halo
inline constexpr double TEXT_MIN_SIZE = 12.0;    // legend lines
inline constexpr double TITLE_MIN_SIZE = 14.0;   // panel titles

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
  std::string options;                // the line naming the request's options; none when empty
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

// A box in pixels of the picture (y down).
struct PixelBox {
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};

// Where a feature's number went on the result's panel.
enum class NumberPlace { Inside, Beside, LeftOut };
struct PlacedNumber {
  int feature = 0;
  NumberPlace place = NumberPlace::LeftOut;
  double size = 0.0;          // pixels; 0 when left out
  PixelBox box;               // the number with its halo
  std::optional<Point2> tip;  // beside: where its line meets the feature's outline
};

struct Preview {
  drawing::Image image;              // the shaded height maps on a white ground
  std::vector<drawing::Mark> marks;  // titles, outlines, numbers and legend, drawn over it
  PreviewPanel before;
  PreviewPanel after;
  std::vector<LegendRow> legend;
  std::vector<PlacedNumber> numbers;  // one per feature with a label point, in feature order
  std::vector<std::string> notes;     // the legend's lines of text below the rows, in order
};

// The picture for `input`: `input.width` pixels wide (ValueError outside 800 to 8000), as high
// as the model's plan and the legend need. ValueError when both meshes are empty. Raises
// Interrupted, within a fraction of a second, once the user asks the process to stop.
Preview preview_picture(const PreviewInput& input);

// Writes the picture as PNG, replacing a file there only once it is whole; OsError naming the
// path when it cannot. An interruption ends the writing and leaves no file behind.
void write_preview(const Preview& preview, const std::filesystem::path& path);

// Feature numbers as short ranges: "0\u20136, 9, 11\u201312".
std::string number_ranges(const std::vector<int>& numbers);

}  // namespace brilled
