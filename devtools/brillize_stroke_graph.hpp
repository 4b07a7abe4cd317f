#pragma once
// The raster stroke tracer: its settings, the tracing of one outline component into a graph of
// strokes (primitives/stroke.hpp) on a raster medial axis, the 45-degree tents swept along
// traced strokes, and the stand-alone pipeline that traces, sweeps and writes a whole model.
// Developer code: the engine calls none of it; the roof hierarchy reads only the stroke record,
// which therefore lives below the roofs.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/rings.hpp"
#include "platform/solid.hpp"
#include "primitives/stroke.hpp"

namespace brilled {

// ---------------------------------------------------------------------------------------------
// Settings (model units)

// Cell size of the tracer's raster; also the scale from raster distances to half widths.
inline constexpr double GRAPH_RES = 0.045;
// Depth of a swept tent's skirt below its base plane.
inline constexpr double BASE_OVERLAP = 0.05;
// Shortest pixel chain (through cell centres) that becomes a stroke.
inline constexpr double MIN_BRANCH_LENGTH = 0.16;
// Largest spacing of the resampled centre-line points.
inline constexpr double SAMPLE_STEP = 0.12;
// Most raster cells one component may take (a guard against runaway outlines).
inline constexpr double MAX_STROKE_RASTER_CELLS = 4e7;

// The developer test model and the pipeline's output folder and files (names only: the
// developer passes the folders).
inline constexpr std::string_view SRC = "object_id_11.stl";
inline constexpr std::string_view OUT_DIR = "outputs";
inline constexpr std::string_view OUT_STL = "object_id_11_brill_stroke_graph.stl";
inline constexpr std::string_view OUT_JSON = "object_id_11_stroke_graph_report.json";
inline constexpr std::string_view OUT_CSV = "object_id_11_strokes.csv";

// ---------------------------------------------------------------------------------------------
// Stroke centre lines

// A traced pixel chain (points in walking order) as the centre line a stroke stores: fewer
// than 4 points come back unchanged; otherwise Douglas-Peucker at 0.8 x GRAPH_RES, then
// max(2, ceil(L / SAMPLE_STEP) + 1) points evenly spaced along the simplified line of length
// L, the first and last exactly its ends. `closed` does not change the result (a loop is
// resampled as the open line from its first point to its last).
std::vector<Point2> simplify_centerline(const std::vector<Point2>& points, bool closed = false);

// ---------------------------------------------------------------------------------------------
// Tracing

// Node id -> node position (x, y), model units. The node of a loop has no entry.
using StrokeNodeTable = std::map<int, Point2>;

struct TraceResult {
  std::vector<Stroke> strokes;  // chain strokes in walking order, then the loops
  StrokeNodeTable nodes;        // one entry per cluster of end, junction and lone pixels
  int next_node = 0;            // node_offset + clusters + loops
  std::size_t skeleton_pixels = 0;
};

// The square raster of a component: cell centres x0 + j GRAPH_RES and y0 + i GRAPH_RES from
// 4 cells outside the bounding box to just past it on the other side.
struct StrokeRaster {
  double x0 = 0.0;
  double y0 = 0.0;
  int columns = 0;
  int rows = 0;
  double x(int j) const { return x0 + j * GRAPH_RES; }
  double y(int i) const { return y0 + i * GRAPH_RES; }
};

// The raster over `poly`'s bounding box. ValueError "An empty geometry has no bounds." for an
// empty polygon; RuntimeError "Stroke raster of <n> cells exceeds the limit of 40000000" when
// the raster would hold more cells (counted before anything is allocated).
StrokeRaster stroke_raster(const Polygon& poly);

// The stroke graph of one outline component (a polygon with holes, model units): the medial
// axis of its inside cells walked into strokes between clusters of end and junction pixels,
// chains shorter than MIN_BRANCH_LENGTH dropped, loops without ends as closed strokes. Node ids
// start at `node_offset` and follow the clusters in row-major order, then the loops. Errors
// of `stroke_raster`; ValueError for anything but one polygon.
TraceResult trace_component(const Polygon& poly, int component_id, int node_offset);

// The same on a given inside mask of `raster` (rows x columns, row-major, 1 inside; its
// border cells must be outside): the tracer behind `trace_component`, open so that masks made
// another way can be compared.
TraceResult trace_mask(const StrokeRaster& raster, const std::vector<std::uint8_t>& inside,
                       int component_id, int node_offset);

// ---------------------------------------------------------------------------------------------
// Swept tents

// The closed mesh of the stroke's tent: the section (eaves at +-w/2 and base_z, ridge at
// base_z + w/2, skirt to base_z - BASE_OVERLAP, w the stroke's width) at every centre point
// across its tangent (central differences; a loop's seam takes the difference across it),
// ten triangles per segment and square pentagon ends on an open stroke: for n points 5 n
// vertices before merging and 10 (n - 1) + 6 triangles, for a loop 5 n and 10 n. The eaves of
// an end section sit exactly symmetric about the end point once rounded to float32 (a shift
// below a float32 step). Vertices merged on the 1e-8 grid; every closed body wound outward,
// other bodies left as built. Nothing for fewer than two points. The mesh may overlap itself
// where the line bends tighter than w/2.
std::optional<Mesh> sweep_mesh(const Stroke& stroke, double base_z);

// The solid of a mesh with its vertices rounded to float32, unchecked: a mesh that does not
// bound a solid gives an empty solid whose status says why.
Solid as_manifold(const Mesh& mesh);

// The solid of the stroke's tent: `as_manifold` of its sweep, or, when the rounded sweep is
// closed but crosses itself (the inner eave of a tight bend runs backwards), the union of the
// convex hulls of each segment's two rounded sections, the same tent with its twists filled.
// Empty when there is no sweep or it is not closed.
Solid sweep_solid(const Stroke& stroke, double base_z);

// ---------------------------------------------------------------------------------------------
// Stroke-graph pipeline

// The height of the test model's base plane (the brill base plane's value, kept apart).
inline constexpr double STROKE_GRAPH_BASE_Z = 1.867000103;

struct StrokeGraphOptions {
  std::filesystem::path model = SRC;        // STL or 3MF model
  std::filesystem::path out_dir = OUT_DIR;  // made with its parents
  // Height of the model's floor; the model is moved by STROKE_GRAPH_BASE_Z - floor in z so
  // that its floor lies on the base plane, and the outputs keep that frame.
  double floor = STROKE_GRAPH_BASE_Z;
};

// The outline components the pipeline traces: the non-empty polygons of the union (buffered by
// 0) of the section of `source` 0.002 above the base plane; none when the section closes no
// loop. RuntimeError "No cross section at the requested feature elevation" when the plane
// misses the model.
std::vector<Polygon> stroke_components(const Mesh& source);

// Traces every component of `source` (model units, floor on the base plane), ranks the
// strokes by width (ties in tracing order), writes OUT_JSON and OUT_CSV into `out_dir`, unites
// every stroke's tent with the part of the source from 0.02 below the base plane down, and
// writes the result as OUT_STL; returns the summary of the written mesh. `source_text` is
// what the report names as its source. RuntimeError "No valid stroke solids" when no stroke
// gives a solid (report and table written, no mesh), "Manifold conversion: <status>" when
// the source bounds no solid (after the report and table), the errors of
// `stroke_components`; file errors as OsError kinds.
Json stroke_graph(const Mesh& source, std::string_view source_text,
                  const std::filesystem::path& out_dir);

// The whole run: creates the output folder, loads and moves the model, runs `stroke_graph`
// and prints its summary on `out` followed by a line break. Errors pass through.
void run_stroke_graph(const StrokeGraphOptions& options, std::ostream& out);

}  // namespace brilled
