#pragma once
// The developer roof rebuild: outline edges fitted onto the side lines of straight strokes,
// the roof of one component of the developer test model rebuilt and written on its own (as a
// skeleton roof, a CGAL straight-skeleton extrusion, that extrusion limited by the analytic
// envelope of the component's stroke primitives, or the union of those primitives), and the
// assembly of the written roofs with the rebuilt plate. Developer code; the engine only uses
// the export grid `quantize` of the surface module of the same name.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "devtools/brill_primitives.hpp"
#include "platform/json.hpp"
#include "platform/mesh.hpp"
#include "platform/polygons.hpp"
#include "platform/solid.hpp"
#include "primitives/records.hpp"

namespace brilled {

// ---------------------------------------------------------------------------------------------
// Small utilities

// The vertices of a closed ring (its last point repeating the first) without the repeat, each
// as {x, y, 0}: the point form of the straight-skeleton extrusion.
std::vector<Vec3> xyz(const std::vector<Point2>& ring);

// Edges of one polygon: over its exterior and then its holes, each ring's stored point count
// less its closing repeat. ValueError when `polygon` is not one polygon.
int outline_edge_count(const Polygon& polygon);

// Whether the record carries a corner mitre at its start or at its end.
bool has_corner_miter(const PrimitiveRecord& q);

// A candidate meeting of a line end with a mitred corner: its distance first, then the end,
// the corner tip, the corner's width and the corner's two line ids.
struct EnvelopeOption {
  double distance = 0.0;
  LineEnd end = LineEnd::Start;
  Point2 tip;
  double corner_width = 0.0;
  int p0 = 0;
  int p1 = 0;
};
// The key options are ranked by: their distance.
inline double option_key(const EnvelopeOption& option) {
  return option.distance;
}
// The option of least key; the first collected among equal keys. Nothing for no options.
std::optional<EnvelopeOption> nearest_option(const std::vector<EnvelopeOption>& options);

// ---------------------------------------------------------------------------------------------
// Straight boundary normalisation

// The outline with every edge that runs along a side line of a line record (the lines w / 2 to
// either side of its centre line, right side first) moved onto it: edges at least 0.18 long,
// parallel to the record within |cos| 0.99995, both ends nearer than 0.012 to the side line
// and the midpoint strictly within one width beyond the record's ends (the nearest side line
// wins, the first on ties). Each vertex with a snapped edge goes to the crossing of its two
// edge lines (or onto the snapped line when they are parallel within 0.001) when that moves it
// less than 0.02. The result is simplified by 1e-5 keeping its topology. RuntimeError
// "Canonical side-plane fit changed source topology or exceeded tolerance" when it is not
// valid or its boundary lies more than 0.021 from the source boundary. Records other than
// lines, and lines whose ends coincide, are ignored.
Polygon normalize_straight_boundaries(const Polygon& poly,
                                      const std::vector<PrimitiveRecord>& records);

// ---------------------------------------------------------------------------------------------
// Analytic envelope

// One line whose roof was cut flat at a narrower mitred corner; keys in this order.
struct SecondaryHeightLimit {
  int primitive = 0;                 // id of the capped line
  LineEnd endpoint = LineEnd::End;   // the end moved onto the corner's tip
  std::array<int, 2> parent_pair{};  // the corner's two line ids, ascending
  double height = 0.0;               // corner width / 2, above BASE
  double original_height = 0.0;      // the line's own width / 2
  friend bool operator==(const SecondaryHeightLimit&, const SecondaryHeightLimit&) = default;
};
Json to_json(const SecondaryHeightLimit& row);

struct AnalyticEnvelope {
  Solid solid;
  std::vector<SecondaryHeightLimit> capped;
};

// The line from `start` to `end` with vertical gable ends, cut flat at BASE + `height`.
Solid capped_line_solid(Point2 start, Point2 end, double width, double height);

// The union of the brill solids of `records` (ids = positions): the strips of mitre-joined
// line groups, each capped line on its own (cut flat at its corner's ridge height) and one ring
// solid per circle. A capped line has no mitre and an end without a join whose nearest corner
// of two lines narrower by more than 0.02 lies within 1.5 widths of it and 0.08 widths of its
// axis along a segment that `poly` grown by 0.01 covers; that end moves to the tip's foot on
// the axis. Lines whose ends coincide are never capped, nor is a line whose moved end would
// leave it under 1e-7 long or turn it round. The records are not changed. Errors of the
// builders pass through.
AnalyticEnvelope analytic_envelope(const std::vector<PrimitiveRecord>& records,
                                   const Polygon& poly);

// ---------------------------------------------------------------------------------------------
// Per-component roof rebuild and assembly

inline constexpr std::string_view WORK_FOLDER = "work";
// The component index that the two analytic methods serve.
inline constexpr int ANALYTIC_COMPONENT = 5;

struct ComponentOptions {
  double tolerance = 0.006;         // simplification of the cleaned outline
  double scale = 1.0;               // working frame of the skeleton roof: finite and > 0
  double angle = 0.0;               // degrees, counter-clockwise
  std::string method = "boundary";  // "cgal", "cgal-envelope", "primitives" or anything else
};

// "coherent_<ci>" (the minus sign kept for a negative index).
std::string coherent_stem(int ci);

// Rebuilds the roof of component `ci` (counted from the end when negative) of the test model's
// footprint and writes "coherent_<ci>.stl" and "coherent_<ci>.json" into `work`; prints
// "building <ci> edges <n>" and the report as one line. The methods: "cgal" (and
// "cgal-envelope" for another index than 5) extrude the oriented, cleaned outline's straight
// skeleton onto a slab; "cgal-envelope" on 5 intersects that with the analytic envelope of the
// primitives REPORT (the file at `report`) holds for component 5, united with its ring solids;
// "primitives" on 5 unites those primitives' solids; anything else builds the skeleton roof in
// the working frame scaled by `scale` and turned by `angle`. The roof is simplified by 0.005,
// meshed and quantised. Before anything is written or printed: IndexError for `ci` outside
// the footprint, ValueError for a scale that is not finite and positive; for the analytic
// cases the FileNotFoundError of a missing REPORT, IndexError for a component past its list,
// KeyError for a component without "primitives". Errors of the builders pass through. A mesh
// written before a later step fails stays beside no report (the old report is removed first).
Json component(const TestModel& model, int ci, const ComponentOptions& options,
               const std::filesystem::path& work, const std::filesystem::path& report,
               std::ostream& out);

// Unites the rebuilt plate of the test model with the roof files "coherent_<ci>.stl" in
// `work` of every component index of its footprint, quantises the result, writes it as
// `output` (STL or 3MF by suffix), reads it back and prints "assembled <watertight>
// <consistent> <bodies> <faces>". RuntimeError "Serialized STL failed topology checks" when
// the written file is not one closed, consistently wound body (the file stays). Nothing is
// written on the other failures: the FileNotFoundError of a missing roof file, the
// "Manifold conversion: <status>" of an open one, the errors of `rebuilt_plate`.
void assemble(const TestModel& model, const std::filesystem::path& work,
              const std::filesystem::path& output, std::ostream& out);

}  // namespace brilled
