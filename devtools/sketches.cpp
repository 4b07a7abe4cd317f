// Raster sketches of footprints with strokes or centre paths over them.

#include <filesystem>

#include <algorithm>

#include "devtools/brill_primitives.hpp"
#include "devtools/brill_v2.hpp"
#include "model/output_files.hpp"
#include "platform/errors.hpp"

namespace brilled {

namespace {

// Keeps the count and order of the points, so a closed ring is still closed in pixels.
std::vector<Point2> pixels(const std::vector<Point2>& points) {
  std::vector<Point2> out;
  out.reserve(points.size());
  for (const Point2& p : points) out.push_back(px(p));
  return out;
}

}  // namespace

// Works like layers of paint: each polygon is filled and its holes repainted in the background
// colour before the next polygon starts, and the lines come last so that no fill can cover them.
Canvas sketch(const std::vector<Polygon>& polygons, const std::vector<std::vector<Point2>>& lines,
              const SketchColours& colours) {
  Canvas canvas(SKETCH_PIXELS, SKETCH_PIXELS, colours.background);
  for (const Polygon& poly : polygons) {
    const PolygonRings rings = polygon_rings(poly);
    canvas.fill_ring(pixels(rings.exterior), colours.fill);
    // A hole is painted over, not cut out, so it also wipes whatever an earlier polygon left
    // there. Callers with nested polygons must pass the outer one first.
    for (const Ring& hole : rings.holes) canvas.fill_ring(pixels(hole), colours.background);
  }
  for (const std::vector<Point2>& line : lines) {
    canvas.polyline(pixels(line), colours.ink, SKETCH_LINE_WIDTH);
  }
  return canvas;
}

Canvas strokes_sketch(const Polygon& poly, const std::vector<Stroke>& strokes) {
  std::vector<std::vector<Point2>> lines;
  for (const Stroke& s : strokes) lines.push_back(s.points);
  return sketch(polygon_parts(poly), lines, {rgb("white"), rgb("#dddddd"), rgb("#e43e3e")});
}

void draw(const Polygon& poly, const std::vector<Stroke>& strokes,
          const std::filesystem::path& output, const std::vector<PrimitiveRecord>& /*primitives*/) {
  // The comparison is case-sensitive, so ".PNG" is refused too. It runs before any drawing, so a
  // refused name leaves no file behind.
  if (output.extension() != ".png") {
    throw ValueError("Sketches are written as PNG images; '" + output.string() +
                     "' does not end in .png.");
  }
  write_replacing(output, strokes_sketch(poly, strokes).png());
}

Canvas paths_sketch(const Polygon& footprint, const std::vector<std::vector<Point2>>& paths) {
  std::vector<Polygon> polygons = polygon_parts(footprint);
  std::vector<double> areas;
  for (const Polygon& p : polygons) areas.push_back(area(p));
  std::vector<std::size_t> order(polygons.size());
  // Indices are sorted instead of polygons, so each area is computed once: areas 2, 9 and 5 give
  // the order 1, 2, 0. Equal areas keep their stored order.
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Largest first, so that an island in a larger polygon's hole is drawn after it.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return areas[a] > areas[b]; });
  std::vector<Polygon> sorted;
  for (const std::size_t k : order) sorted.push_back(polygons[k]);
  return sketch(sorted, paths, {rgb("#fafafa"), rgb("#d6d9de"), rgb("#1479b8")});
}

// Here `outputs` is the folder, unlike the file path that draw takes; the file name is fixed.
void draw_paths(const Polygon& footprint, const std::vector<std::vector<Point2>>& paths,
                const std::filesystem::path& outputs) {
  write_replacing(outputs / CENTERLINES_PNG, paths_sketch(footprint, paths).png());
}

}  // namespace brilled
