#pragma once
// The developer test model and its sketches: the model's plate with the footprint of its
// raised features cut just above the floor plane, the plate rebuilt without them, and raster
// sketches of a footprint with strokes or centre paths drawn over it. Developer code shared by
// the brill test pipeline, the per-component roof rebuild and the assembly; the engine never
// calls it.

#include <array>
#include <filesystem>
#include <vector>

#include "devtools/brillize_stroke_graph.hpp"
#include "platform/canvas.hpp"
#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/solid.hpp"
#include "primitives/records.hpp"

namespace brilled {

// ---------------------------------------------------------------------------------------------
// Test model

// The footprint is cut this far above the floor plane BASE.
inline constexpr double FOOTPRINT_ABOVE = 0.002;
// The plate keeps everything from this far below the floor plane down ...
inline constexpr double PLATE_TRIM_BELOW = 0.02;
// ... its outline is read this far below it ...
inline constexpr double PLATE_SECTION_BELOW = 0.01;
// ... and a slab over that outline from this far below it up to the floor plane closes it.
inline constexpr double PLATE_SLAB_BELOW = 0.04;

// Row-major 4 x 4 map from a section's own planar frame (x, y, 0, 1) to model coordinates.
using PlanarTransform = std::array<std::array<double, 4>, 4>;

struct TestModel {
  Mesh source;                // closed model, floor at BASE, vertices merged
  Polygon footprint;          // union of the section above the floor, model XY
  PlanarTransform transform;  // the section's planar frame to model coordinates
};

// The model file at `path` (STL or 3MF, vertices merged) moved by BASE - `floor` in z, so that
// its floor lies on BASE. Errors of the model reader (FileNotFoundError for a missing file).
Mesh load_test_model(const std::filesystem::path& path, double floor);

// The test model of a loaded mesh whose floor lies at BASE: the footprint is the union of the
// section at BASE + FOOTPRINT_ABOVE. The section's planar frame is model XY itself, so the
// transform is the identity but for its z translation and the footprint needs no mapping.
// RuntimeError "No cross section at the requested feature elevation" when the plane misses
// the model.
TestModel extract(const Mesh& source);

// The plate of the test model without its raised features: the model's solid below
// BASE - PLATE_TRIM_BELOW united with the prism from BASE - PLATE_SLAB_BELOW to BASE over the
// union of its section at BASE - PLATE_SECTION_BELOW, so that its top lies exactly on BASE.
// RuntimeError "Manifold conversion: <status>" when the model bounds no solid; the ValueError
// of `poly_solid` when that section is not one polygon (empty, or several plates).
Solid rebuilt_plate(const Mesh& source);

// ---------------------------------------------------------------------------------------------
// Sketches: 1800 x 1800 pixels, 18 pixels per model unit, the model origin at the centre and
// +y up, so that the square from -50 to +50 in x and y is what shows.

inline constexpr int SKETCH_PIXELS = 1800;
inline constexpr double SKETCH_PIXELS_PER_UNIT = 18.0;
inline constexpr double SKETCH_LINE_WIDTH = 2.0;

// The pixel position of a model point, unrounded: (900 + 18 x, 900 - 18 y).
inline Point2 px(Point2 p) {
  return {900.0 + SKETCH_PIXELS_PER_UNIT * p.x, 900.0 - SKETCH_PIXELS_PER_UNIT * p.y};
}

// The footprint's polygons in the given order, each exterior filled with `fill` and then its
// holes with `background`, on a fresh sketch of `background`; then every line drawn in `ink`,
// 2 pixels wide, in order.
struct SketchColours {
  Rgb background;
  Rgb fill;
  Rgb ink;
};
Canvas sketch(const std::vector<Polygon>& polygons, const std::vector<std::vector<Point2>>& lines,
              const SketchColours& colours);

// The sketch of a footprint with the centre lines of strokes over it: white, polygons
// "#dddddd" in `polygon_parts` order, lines "#e43e3e".
Canvas strokes_sketch(const Polygon& poly, const std::vector<Stroke>& strokes);

// Writes `strokes_sketch` as the PNG file `output` (replacing a file there); `primitives` are
// accepted and not drawn. ValueError for a suffix other than ".png"; file errors as OsError
// kinds.
void draw(const Polygon& poly, const std::vector<Stroke>& strokes,
          const std::filesystem::path& output, const std::vector<PrimitiveRecord>& primitives);

}  // namespace brilled
