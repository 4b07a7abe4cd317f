#pragma once
// The brill test pipeline and the stroke operations it builds on: straightening of traced
// strokes onto the outline's primitives, curved stroke solids as unions of per-segment tents,
// the strip test, the sketch of all centre paths, and the pipeline that rebuilds every raised
// feature of the developer test model as a brill roof, reassembles the model on its rebuilt
// plate, writes it and checks the file. Developer code; the engine never calls it.

#include <array>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devtools/brill_endpoints.hpp"
#include "devtools/brill_primitives.hpp"
#include "devtools/brillize_stroke_graph.hpp"
#include "platform/canvas.hpp"
#include "platform/json.hpp"
#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/solid.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/records.hpp"
#include "roofs/brill_roof_hierarchy.hpp"

namespace brilled {

// ---------------------------------------------------------------------------------------------
// Straightening

enum class RefitKind {
  Line,                  // "line": snapped onto a line candidate's middle line
  Arc,                   // "arc": snapped onto an arc candidate's mid circle
  LineFromStraightCore,  // "line_from_straight_core": a long stroke with a straight middle
};
std::string_view to_string(RefitKind kind);

// One refitted stroke; keys in this order, `core_error_mm` only for a straight core.
struct RefitRecord {
  RefitKind kind = RefitKind::Line;
  double length = 0.0;                  // the stroke's length after the refit
  std::optional<double> core_error_mm;  // largest distance of the middle half from its line
};
Json to_json(const RefitRecord& record);

// The q-quantile (0 to 1) of `values` by linear interpolation between the sorted values; NaN
// for no values.
double quantile(std::vector<double> values, double q);

// `values` filtered by the Gaussian of standard deviation 1 sample, truncated at 4 (the nine
// weights exp(-k^2 / 2), k = -4..4, normalised), the ends extended by repeating the end value.
std::vector<double> gaussian_smoothed(const std::vector<double>& values);

// Refits each stroke of three or more points, in order, and returns one record per stroke
// refitted by the first two rules: (1) the candidate whose width is within (0.7, 1.4) of the
// stroke's and whose 0.75 quantile distance of the middle three fifths of the points is least
// and at most min(0.13, 0.12 w) (the earliest on ties) replaces the points by its centre line:
// the two end points projected onto a line, or samples about 0.1 apart (at least 8) along an
// arc from the first point's angle to the last's; (2) a stroke longer than max(2, 2 w) whose
// middle half lies within 0.02 of its principal line (0.95 quantile) and all of whose points
// lie within 0.6 w of it becomes the segment between its projected end points; (3) any other
// stroke is smoothed (Gaussian, every point moving at most 0.035, the end points not at all).
// Points are replaced, never edited; radii stay, so widths do not change. `poly` is not read.
std::vector<RefitRecord> straighten_small(std::vector<Stroke>& strokes,
                                          const std::vector<OutlineCandidate>& candidates,
                                          const Polygon& poly);

// ---------------------------------------------------------------------------------------------
// Curved stroke solids and the strip test

using Segment2 = std::array<Point2, 2>;

// The segments of the stroke's centre line in order: between consecutive points, and for a
// closed stroke also from its last point back to its first (a last point within 1e-8 of the
// first counts as the first, so no zero-length closing segment is added).
std::vector<Segment2> curve_segments(const Stroke& stroke);

// The brill solid of a curved or bent stroke: one tent of the stroke's width per segment of its
// centre line (segments shorter than 1e-7 add nothing), on BASE with its skirt, each the
// hipped `line_solid` of its segment cut where it meets its neighbour by the mitre that halves
// their angle, so that consecutive tents meet as a swept tent's do (after a turn of more than
// 170 degrees both stay whole, and so does a tent whose two mitres would cross under its roof),
// and united where the stroke comes back on itself. A free end
// keeps its hip, reaching width / 2 past the end point. Built as one height field over the
// tents' footprint: its roof triangles follow the ridge, the eaves and the creases where one
// tent meets another, and every vertex lies on a 1e-4 grid in plan, so the mesh stays closed
// however it is rounded to 5 decimals or to float32; the roof keeps within a few 1e-4 of the
// tents' tops. The empty mesh for a stroke without segments or width.
Mesh curve_mesh(const Stroke& stroke);
// The solid of `curve_mesh`; empty for an empty mesh.
Solid curve_solid(const Stroke& stroke);

// Whether the band of the stroke's width around its centre line crosses or touches itself:
// true for any closed stroke, else whether the ring of the left offsets out and the right
// offsets back (normals of finite-difference tangents) is not a valid polygon. ValueError for
// an open stroke of fewer than two points.
bool strip_self_intersects(const Stroke& stroke);

// ---------------------------------------------------------------------------------------------
// Centre-path sketch

inline constexpr std::string_view CENTERLINES_PNG = "object_id_11_corrected_centerlines.png";

// The footprint's polygons by area, largest first (equal areas in list order), each exterior
// "#d6d9de" and its holes "#fafafa" on "#fafafa", then every path in "#1479b8".
Canvas paths_sketch(const Polygon& footprint, const std::vector<std::vector<Point2>>& paths);

// Writes `paths_sketch` as CENTERLINES_PNG in the folder `outputs` (replacing a file there).
void draw_paths(const Polygon& footprint, const std::vector<std::vector<Point2>>& paths,
                const std::filesystem::path& outputs);

// ---------------------------------------------------------------------------------------------
// Test pipeline

// The reassembled model and its report, in the folder "outputs" under the developer root.
inline constexpr std::string_view OUTPUTS_FOLDER = "outputs";
inline constexpr std::string_view OUT = "object_id_11_brill_endpoints_v5.stl";
inline constexpr std::string_view REPORT = "object_id_11_brill_endpoints_v5.json";

// Components of at most this area (mm^2) are traced; larger ones are built from primitives.
inline constexpr double TRACED_MAX_AREA = 1000.0;
// Written edges used other than twice mark the traced components within this distance.
inline constexpr double FAULT_REACH = 0.005;
// Runs of one call: the first and at most this many retries.
inline constexpr int MAX_PIPELINE_RETRIES = 2;

inline constexpr const char* PRIMITIVES_METHOD = "source_boundary_primitives";
inline constexpr const char* TRACED_METHOD = "graph_with_boundary_constraints";

// Everything the pipeline calls beyond its own steps, so that tests can stand in for any of
// them. `pipeline_services` gives the real ones.
struct PipelineServices {
  std::function<TestModel()> extract;
  std::function<Discovery(const Polygon&)> discover;
  std::function<ConstructedPrimitives(const Polygon&, const std::vector<OutlineCandidate>&)>
      construct_primitives;
  std::function<TraceResult(const Polygon&, int, int)> trace_component;
  std::function<std::vector<RefitRecord>(std::vector<Stroke>&, const std::vector<OutlineCandidate>&,
                                         const Polygon&)>
      straighten_small;
  std::function<bool(const Polygon&)> planar_symbol;
  std::function<HierarchyRoof(const Polygon&, std::vector<Stroke>&)> build;
  std::function<Polygon(const Polygon&)> clean_boundary;
  std::function<FlatEndResolution(std::vector<Stroke>&, const Polygon&)> resolve_flat_ends;
  std::function<std::optional<Mesh>(const Stroke&, double)> sweep_mesh;
  std::function<Solid(const Stroke&, double)> sweep_solid;
  std::function<Solid(const Stroke&)> curve_solid;
  std::function<Solid(const Solid&, const std::vector<FlatEndCap>&, double)> cap_solid;
  // The united model's float64 mesh, as exported.
  std::function<Mesh(const Solid&)> export_mesh;
};

// The real services, the test model read from `model` with its floor at `floor` (moved onto
// BASE) afresh at every run.
PipelineServices pipeline_services(const std::filesystem::path& model, double floor);

// The fallback roof of a component without strokes: a 45-degree cone of 128 facets on BASE,
// its apex as high as its base radius, at the outline's centroid when that lies inside it
// (else at the centre of its largest inscribed circle), as wide as that point's distance to
// the boundary; united with a slab from BASE - 0.05 to BASE + 0.0001 over the outline.
Solid fallback_cone(const Polygon& poly);

// Midpoints (x, y) of the distinct edges of `mesh` used by one face only or by more than two.
std::vector<Point2> faulty_edge_midpoints(const Mesh& mesh);

// The indices of the components of at most TRACED_MAX_AREA that lie nearer than FAULT_REACH
// to one of `midpoints` (inside counts as 0), in component order.
std::vector<int> affected_components(const std::vector<Polygon>& components,
                                     const std::vector<Point2>& midpoints);

// Runs the pipeline: every component of the test model's footprint (in `polygon_parts` order)
// gets a roof clipped to its outline, from BASE - 0.06 to BASE + 5: primitive solids above
// TRACED_MAX_AREA; otherwise from its traced and straightened strokes the skeleton roof of
// `build` when `planar_symbol` holds, else the flat-end resolved strokes swept (or, for the
// components in `robust`, built by `curve_solid`) and capped, or the fallback cone. The roofs
// and the rebuilt plate are united and written as OUT in `outputs`; the file is read back and
// checked. An open result whose faulty edges lie near traced components not yet robust runs
// everything again with them robust, at most MAX_PIPELINE_RETRIES times. A run that passes
// writes REPORT and CENTERLINES_PNG (both are removed when a run starts, so that a failed run
// leaves none beside its OUT) and returns its validation record. Progress lines on `out`.
// `source_text` is what the report names as the model. RuntimeError "Invalid stroke <ci>",
// "Empty component <ci>", "Export validation failed: <record>"; errors of the services and of
// file writes pass through. `outputs` must exist.
Json test_pipeline(const PipelineServices& services, const std::filesystem::path& outputs,
                   std::string_view source_text, const std::set<int>& robust, std::ostream& out,
                   int attempt = 0);

}  // namespace brilled
