// The stroke-graph pipeline and the developer command line that runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "devtools/brill_endpoints.hpp"
#include "devtools/brilled_dev.hpp"
#include "glyphs.hpp"
#include "platform/errors.hpp"
#include "platform/solid.hpp"
#include "primitives/brill_primitives.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"
#include "support/stl.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

// A fresh empty folder for one test.
fs::path scratch_folder(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("brilled_stroke_graph_" + name);
  // The path depends on the name alone, so files of an earlier run may still be there and would
  // upset the checks that an output does not exist. Each test needs a name of its own, or tests
  // running side by side would empty each other's folders.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Binary mode keeps the table's \r\n line ends as they are on every platform. A file that cannot
// be opened reads as an empty string.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The keys come in the object's own order, so comparing them with the lists below checks the order
// of the fields as well as their names.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

const std::vector<std::string> REPORT_KEYS{"source",
                                           "base_z_mm",
                                           "original_max_z_mm",
                                           "original_feature_height_mm",
                                           "graph_resolution_mm",
                                           "component_count",
                                           "stroke_count",
                                           "junction_count",
                                           "rule",
                                           "strokes",
                                           "junctions"};
// The first eight are also the columns of the strokes table, in the same order; the two end
// heights and the centerline are in the report only.
const std::vector<std::string> ROW_KEYS{"rank",
                                        "component",
                                        "start_node",
                                        "end_node",
                                        "closed",
                                        "length_mm",
                                        "width_mm",
                                        "ridge_height_above_base_mm",
                                        "start_height_mm",
                                        "end_height_mm",
                                        "centerline_points"};
const std::vector<std::string> SUMMARY_KEYS{
    "output",     "report", "strokes",        "junctions",         "faces",
    "watertight", "bodies", "boundary_edges", "nonmanifold_edges", "max_z"};
const std::string CSV_HEADER =
    "rank,component,start_node,end_node,closed,length_mm,width_mm,ridge_height_above_base_mm\r\n";

// A plate 5 x 3 with its top on the base plane and a bar [1, 4] x [1, 2.08] raised 0.6 on it.
Mesh plate_with_bar(double floor = STROKE_GRAPH_BASE_Z) {
  // Four grid lines each way make 3 x 3 cells, and index 4 is the middle one, x from 1 to 4 and y
  // from 1 to 2.08. The other eight cells stay at the floor.
  const std::vector<double> xs{0, 1, 4, 5}, ys{0, 1, 2.08, 3};
  std::vector<double> heights(9, floor);
  heights[4] = floor + 0.6;
  return test::heightfield_solid(xs, ys, heights);
}

// The report, the strokes table and the summary agree with each other and with the rules of
// ranking and junctions; returns the report.
Json checked_outputs(const fs::path& dir, const Json& summary) {
  // Everything is read back from the files, so what is checked is what a user of the folder would
  // get. The checks here are EXPECT ones because a gtest ASSERT cannot be used in a function that
  // returns a value.
  const Json report = parse_json(file_text(dir / OUT_JSON));
  EXPECT_EQ(keys(report), REPORT_KEYS);
  EXPECT_EQ(keys(summary), SUMMARY_KEYS);
  EXPECT_EQ(report["base_z_mm"].get<double>(), STROKE_GRAPH_BASE_Z);
  EXPECT_EQ(report["graph_resolution_mm"].get<double>(), GRAPH_RES);
  // Compared without a tolerance: the numbers in the report must carry enough digits to read back
  // as the same doubles.
  EXPECT_EQ(report["original_feature_height_mm"].get<double>(),
            report["original_max_z_mm"].get<double>() - STROKE_GRAPH_BASE_Z);
  const Json& rows = report["strokes"];
  EXPECT_EQ(report["stroke_count"], rows.size());
  EXPECT_EQ(summary["strokes"], rows.size());
  EXPECT_EQ(report["junction_count"], report["junctions"].size());
  double highest = 0.0;
  // The expected table is built from the report's rows and later compared as one string, so the
  // two files must agree in each value, in the row order and in the line ends.
  std::string table = CSV_HEADER;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Json& row = rows[k];
    EXPECT_EQ(keys(row), ROW_KEYS) << k;
    EXPECT_EQ(row["rank"], k + 1);
    const double width = row["width_mm"].get<double>();
    // A roof rises at 45 degrees from both sides of its stroke, so its ridge stands half a width
    // high: 0.54 for a width of 1.08.
    EXPECT_EQ(row["ridge_height_above_base_mm"].get<double>(), width / 2) << k;
    EXPECT_EQ(row["start_height_mm"], row["ridge_height_above_base_mm"]) << k;
    EXPECT_EQ(row["end_height_mm"], row["ridge_height_above_base_mm"]) << k;
    // Ranks run from the widest stroke to the narrowest, and strokes of equal width follow their
    // component numbers.
    if (k > 0) {
      const double wider = rows[k - 1]["width_mm"].get<double>();
      EXPECT_LE(width, wider) << k;
      if (width == wider) {
        EXPECT_LE(rows[k - 1]["component"], row["component"]) << k;
      }
    }
    highest = std::max(highest, width / 2);
    table += std::to_string(row["rank"].get<int>()) + "," +
             std::to_string(row["component"].get<int>()) + "," +
             std::to_string(row["start_node"].get<int>()) + "," +
             std::to_string(row["end_node"].get<int>()) + "," +
             (row["closed"].get<bool>() ? "True" : "False") + "," +
             float_text(row["length_mm"].get<double>()) + "," + float_text(width) + "," +
             float_text(width / 2) + "\r\n";
  }
  EXPECT_EQ(file_text(dir / OUT_CSV), table);
  for (const Json& j : report["junctions"]) {
    // Ranks ascend within a junction, so the first belongs to its widest stroke, and that stroke
    // sets the ceiling. Ranks count from 1, hence the - 1 when one is used as a row index.
    const std::vector<int> ranks = j["stroke_ranks"].get<std::vector<int>>();
    EXPECT_GE(ranks.size(), 2u);
    EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end()));
    EXPECT_EQ(j["ceiling_rank"], ranks.front());
    EXPECT_EQ(j["ceiling_height_mm"].get<double>(),
              rows[ranks.front() - 1]["width_mm"].get<double>() / 2);
    EXPECT_EQ(j["xy"].size(), 2u);
  }
  // The mesh as written.
  const Mesh written = test::read_stl((dir / OUT_STL).string());
  EXPECT_TRUE(test::valid_solid(written));
  EXPECT_EQ(summary["watertight"], true);
  EXPECT_EQ(summary["bodies"], 1);
  EXPECT_EQ(summary["boundary_edges"], 0);
  EXPECT_EQ(summary["nonmanifold_edges"], 0);
  EXPECT_EQ(summary["faces"], written.faces.size());
  // The highest ridge sets the top of the whole mesh, so nothing of the model's own raised
  // features may stand above it.
  EXPECT_NEAR(summary["max_z"].get<double>(), STROKE_GRAPH_BASE_Z + highest, 1e-6);
  EXPECT_NEAR(bounding_box(written).max[2], STROKE_GRAPH_BASE_Z + highest, 1e-6);
  EXPECT_GT(test::signed_volume(written), 0.0);
  return report;
}

TEST(StrokeGraph, PlateWithABar) {
  const fs::path dir = scratch_folder("bar");
  const Json summary = stroke_graph(plate_with_bar(), "plate.stl", dir);
  const Json report = checked_outputs(dir, summary);
  EXPECT_EQ(report["source"], "plate.stl");
  EXPECT_EQ(report["component_count"], 1);
  EXPECT_EQ(report["stroke_count"], 5);  // the bar between its two forks and four leaves
  ASSERT_EQ(report["junction_count"], 2);
  EXPECT_EQ(report["strokes"][0]["width_mm"].get<double>(), 1.08);
  // At each fork the bar meets two leaves, which makes three ranks. The bar is the widest stroke,
  // so it is rank 1 at both forks and gives the ceiling of 1.08 / 2 = 0.54.
  for (const Json& j : report["junctions"]) {
    EXPECT_EQ(j["stroke_ranks"].size(), 3u);
    EXPECT_EQ(j["ceiling_rank"], 1);
    EXPECT_EQ(j["ceiling_height_mm"].get<double>(), 0.54);
  }
  const Mesh written = test::read_stl((dir / OUT_STL).string());
  const MeshBounds box = bounding_box(written);
  // The plate itself is carried into the output at its full length and with its bottom still at 0.
  // The bar was raised 0.6, but the top checked above is only 0.54 over the base plane, the height
  // of its roof.
  EXPECT_NEAR(box.min[0], 0.0, 1e-6);
  EXPECT_NEAR(box.max[0], 5.0, 1e-6);
  EXPECT_NEAR(box.min[2], 0.0, 1e-6);
}

// A plate 8 x 4 with its top on the base plane, a bar [1, 4] x [1, 2.08] and a ring of radii
// 0.7 and 1.5 about (6, 2), both raised 0.6 on it.
Mesh plate_with_bar_and_ring() {
  Ring outer, inner;
  // The last angle stops one step short of a full turn, so the first vertex is not repeated. The
  // ring reaches from x = 4.5 to 7.5, which leaves a gap of 0.5 to the bar and makes two
  // components.
  for (int k = 0; k < 96; ++k) {
    const double a = 2 * std::numbers::pi * k / 96;
    outer.push_back({6 + 1.5 * std::cos(a), 2 + 1.5 * std::sin(a)});
    inner.push_back({6 + 0.7 * std::cos(a), 2 + 0.7 * std::sin(a)});
  }
  const double z = STROKE_GRAPH_BASE_Z;
  // All three solids start at z = 0 and so overlap through the whole plate. Standing the bar and
  // the ring on the plate's top would leave them touching it in a face only.
  const Solid plate = Solid::extrude(PolygonRings{{{0, 0}, {8, 0}, {8, 4}, {0, 4}}, {}}, 0, z);
  const Solid bar =
      Solid::extrude(PolygonRings{{{1, 1}, {4, 1}, {4, 2.08}, {1, 2.08}}, {}}, 0, z + 0.6);
  const Solid ring = Solid::extrude(PolygonRings{outer, {inner}}, 0, z + 0.6);
  return plate.union_with(bar).union_with(ring).to_mesh();
}

// A loop among the strokes: the ring traces into one closed stroke whose two ends are one node
// of its own, listed in the table as closed and at no junction, and swept into a closed tent
// that the union keeps with the bar's.
TEST(StrokeGraph, RingTracesIntoALoop) {
  const fs::path dir = scratch_folder("ring");
  const Json summary = stroke_graph(plate_with_bar_and_ring(), "ring.stl", dir);
  const Json report = checked_outputs(dir, summary);
  EXPECT_EQ(report["component_count"], 2);
  std::vector<Json> loops;
  for (const Json& row : report["strokes"]) {
    if (row["closed"].get<bool>()) loops.push_back(row);
  }
  ASSERT_EQ(loops.size(), 1u);
  const Json& loop = loops.front();
  EXPECT_EQ(loop["start_node"], loop["end_node"]);
  // The band is 1.5 - 0.7 = 0.8 wide and its middle circle has radius 1.1, about 6.91 round. The
  // tolerances leave room for a centerline traced on a raster.
  EXPECT_NEAR(loop["width_mm"].get<double>(), 0.8, 0.1);
  EXPECT_NEAR(loop["length_mm"].get<double>(), 2 * std::numbers::pi * 1.1, 0.3);
  EXPECT_EQ(report["junction_count"], 2);  // the bar's forks only
  for (const Json& j : report["junctions"]) EXPECT_NE(j["node"], loop["start_node"]);
  // The ring's tent stands over the ring, up to half its width.
  const Mesh written = test::read_stl((dir / OUT_STL).string());
  // The overall top belongs to the wider bar, so the ring's height needs a look of its own. A
  // radius of 1.6 about (6, 2) takes in the ring, which ends at 1.5, and leaves out the bar, whose
  // nearest point is 2 away.
  double ring_top = 0.0;
  for (const Vec3& v : written.vertices) {
    if (std::hypot(v[0] - 6, v[1] - 2) < 1.6) ring_top = std::max(ring_top, v[2]);
  }
  EXPECT_NEAR(ring_top, STROKE_GRAPH_BASE_Z + loop["width_mm"].get<double>() / 2, 1e-5);
}

TEST(StrokeGraph, FixturePlateThroughTheCommandLine) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  const fs::path dir = scratch_folder("plate_text");
  const fs::path model = fs::path(BRILLED_FIXTURES) / "plate_text.stl";
  std::ostringstream out, err;
  // Neither folder of out/deeper exists yet, so the command has to create both. The floor of 2 is
  // the height of the plate's top in the model, which the command brings to the base plane.
  ASSERT_EQ(brilled_dev({"stroke-graph", "--model", model.string(), "--out-dir",
                         (dir / "out" / "deeper").string(), "--floor", "2"},
                        out, err),
            DEV_EXIT_OK)
      << err.str();
  ASSERT_FALSE(out.str().empty());
  EXPECT_EQ(out.str().back(), '\n');
  // The whole of standard output is parsed, so the command may print nothing there besides the
  // summary.
  const Json summary = parse_json(out.str());
  const Json report = checked_outputs(dir / "out" / "deeper", summary);
  EXPECT_EQ(report["source"], model.string());
  EXPECT_EQ(report["component_count"], 7);
  EXPECT_NEAR(report["original_feature_height_mm"].get<double>(), 1.0, 1e-9);
  EXPECT_EQ(summary["output"], (dir / "out" / "deeper" / OUT_STL).string());
  const Mesh written = test::read_stl((dir / "out" / "deeper" / OUT_STL).string());
  const MeshBounds box = bounding_box(written);
  EXPECT_NEAR(box.min[0], 0.0, 1e-4);
  EXPECT_NEAR(box.max[0], 70.0, 1e-4);
  EXPECT_NEAR(box.max[1], 24.0, 1e-4);
  // The two Ls are the same glyph: their strokes tie in width and rank by component.
  int tied = 0;
  // Tied strokes are neighbours in the ranking, so comparing each row with the one before finds
  // them. At least one tie between components must exist, or the tie rule in checked_outputs would
  // go untried on this plate.
  const Json& rows = report["strokes"];
  for (std::size_t k = 1; k < rows.size(); ++k) {
    if (rows[k]["width_mm"] == rows[k - 1]["width_mm"] &&
        rows[k]["component"] != rows[k - 1]["component"]) {
      ++tied;
    }
  }
  EXPECT_GT(tied, 0);
}

TEST(StrokeGraph, NoStrokeSolidsAfterTheReport) {
  // A box without one wall: its section closes no loop, so the footprint has no polygon.
  Mesh open = test::box_mesh({0, 0, 0}, {5, 5, 3});
  // Removes the triangles at indices 4 and 5, the two that make up one wall, and so relies on the
  // order in which box_mesh lists its faces.
  open.faces.erase(open.faces.begin() + 4, open.faces.begin() + 6);
  const fs::path dir = scratch_folder("empty");
  EXPECT_EQ(test::error_text([&] { stroke_graph(open, "open.stl", dir); }),
            "RuntimeError: No valid stroke solids");
  // The report and the table are written before the solids are built, so both are there after the
  // error, complete but without rows; the mesh file is not.
  const Json report = parse_json(file_text(dir / OUT_JSON));
  EXPECT_EQ(keys(report), REPORT_KEYS);
  EXPECT_EQ(report["component_count"], 0);
  EXPECT_TRUE(report["strokes"].empty());
  EXPECT_TRUE(report["junctions"].empty());
  EXPECT_EQ(file_text(dir / OUT_CSV), CSV_HEADER);
  EXPECT_FALSE(fs::exists(dir / OUT_STL));
}

TEST(StrokeGraph, Refusals) {
  const fs::path dir = scratch_folder("refusals");
  // The plane misses a plate lying below the base plane.
  EXPECT_EQ(test::error_text([&] { stroke_graph(plate_with_bar(1.0), "low.stl", dir); }),
            "RuntimeError: No cross section at the requested feature elevation");
  // A plate without its bottom traces, but bounds no solid to carry the roofs.
  Mesh bottomless = plate_with_bar();
  // Keeps each triangle with a corner off z = 0. Nothing of this plate lies below 0, so the three
  // heights add up to 0 only for a triangle of the bottom; wall triangles reach up to the plate's
  // top and stay.
  std::vector<Tri> faces;
  for (const Tri& t : bottomless.faces) {
    if (bottomless.vertices[t[0]][2] + bottomless.vertices[t[1]][2] +
            bottomless.vertices[t[2]][2] !=
        0.0) {
      faces.push_back(t);
    }
  }
  bottomless.faces = faces;
  EXPECT_EQ(test::error_text([&] { stroke_graph(bottomless, "open.stl", dir); }),
            "RuntimeError: Manifold conversion: NotManifold");
  // The section is taken above the missing bottom, so the trace finds the same five strokes as on
  // the whole plate. The failure comes only when the plate is turned into a solid, after the
  // report and before the mesh file.
  EXPECT_EQ(parse_json(file_text(dir / OUT_JSON))["stroke_count"], 5);
  EXPECT_FALSE(fs::exists(dir / OUT_STL));
}

TEST(StrokeGraphCommand, ArgumentsAndFileErrors) {
  const fs::path dir = scratch_folder("command");
  // Runs the command in-process and returns its exit code. The error text is replaced on each call
  // that asks for it, so the checks on err concern the latest such call.
  const auto run = [](const std::vector<std::string>& args, std::string* err_text = nullptr) {
    std::ostringstream out, err;
    const int code = brilled_dev(args, out, err);
    if (err_text) *err_text = err.str();
    return code;
  };
  std::string err;
  EXPECT_EQ(run({"stroke-graph", "--model", (dir / "missing.stl").string(), "--out-dir",
                 (dir / "out").string()},
                &err),
            DEV_EXIT_FAILED);
  // With a start position of 0, rfind can match only at the beginning, so this checks that the
  // message starts with the name of the error.
  EXPECT_EQ(err.rfind("FileNotFoundError: ", 0), 0u) << err;
  EXPECT_TRUE(fs::is_directory(dir / "out"));  // the folder comes first

  // An output folder that is a file.
  std::ofstream(dir / "taken") << "x";
  StrokeGraphOptions options;
  options.model = dir / "missing.stl";
  options.out_dir = dir / "taken";
  std::ostringstream ignored;
  // The same failure is tried twice: called directly it is an exception, while through the command
  // it becomes an exit code and a line of error text. The model is missing too, but the folder is
  // dealt with first, so its error is the one reported.
  EXPECT_THROW(run_stroke_graph(options, ignored), OsError);
  EXPECT_EQ(run({"stroke-graph", "--model", (dir / "missing.stl").string(), "--out-dir",
                 (dir / "taken").string()},
                &err),
            DEV_EXIT_FAILED);
  EXPECT_EQ(err.rfind("NotADirectoryError: ", 0), 0u) << err;

  // The outputs never replace the model they read.
  std::ofstream(dir / OUT_STL) << "solid x\nendsolid x\n";
  EXPECT_EQ(
      run({"stroke-graph", "--model", (dir / OUT_STL).string(), "--out-dir", dir.string()}, &err),
      DEV_EXIT_FAILED);
  EXPECT_EQ(err.rfind("ValueError: The stroke graph would overwrite its own model", 0), 0u) << err;

  // Arguments that cannot be understood give the usage code: no command at all, a floor that is
  // not a number, an unknown option. Asking for help counts as success.
  EXPECT_EQ(run({}), DEV_EXIT_USAGE);
  EXPECT_EQ(run({"stroke-graph", "--floor", "high"}), DEV_EXIT_USAGE);
  EXPECT_EQ(run({"stroke-graph", "--colour", "red"}), DEV_EXIT_USAGE);
  EXPECT_EQ(run({"--help"}), DEV_EXIT_OK);
}

// Each glyph of the fixture plate, traced, repaired at its flat ends and swept on the base
// plane.
class FixtureGlyph : public ::testing::TestWithParam<int> {
 protected:
  static std::vector<Polygon> glyphs() {
    // Sorting by the left edge turns an index into a place in the text, whatever order the
    // pipeline returns. The test parameter and the table of expected repairs both rely on it.
    std::vector<Polygon> g = test::fixture_glyphs("plate_text.stl", 2.0);
    std::sort(g.begin(), g.end(),
              [](const Polygon& a, const Polygon& b) { return bounds(a).min_x < bounds(b).min_x; });
    return g;  // B, R, I, L, L, 4, 2
  }
};

TEST_P(FixtureGlyph, TracesRepairsAndSweepsIntoValidSolids) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  const std::vector<Polygon> all = glyphs();
  ASSERT_EQ(all.size(), 7u);
  const Polygon& glyph = all[GetParam()];
  // The vector has to stay alive and keep its size to the end of the test: the repair moves stroke
  // ends in place, and the resolved strokes point into it.
  std::vector<Stroke> strokes = trace_component(glyph, GetParam(), 0).strokes;
  ASSERT_FALSE(strokes.empty());
  const FlatEndResolution resolved = resolve_flat_ends(strokes, glyph);
  // B has no flat end; R one (its stem's foot); I, the Ls and 2 two each; 4 none.
  const std::size_t repairs[] = {0, 1, 2, 2, 2, 0, 2};
  EXPECT_EQ(resolved.reports.size(), repairs[GetParam()]);
  for (const FlatEndReport& r : resolved.reports) {
    // The report's index refers to the full list of strokes, corner leaves included, not to the
    // shorter resolved list. An end of 0 means the stroke's first point, otherwise its last, and
    // that point must now lie exactly on the cap's terminal.
    const Stroke& s = strokes[r.stroke];
    EXPECT_EQ(r.cap.end == 0 ? s.points.front() : s.points.back(), r.cap.terminal);
  }
  for (const ResolvedStroke& r : resolved.resolved) {
    EXPECT_FALSE(r.stroke->closed) << r.index;
    // Each stroke is checked twice, first as the bare swept mesh and then as a solid with its caps
    // applied. A stroke with no flat end has an empty cap list and still goes through both.
    const std::optional<Mesh> mesh = sweep_mesh(*r.stroke, BASE);
    ASSERT_TRUE(mesh) << r.index;
    const MeshValidation v = mesh_validation(*mesh);
    EXPECT_TRUE(v.watertight && v.winding_consistent) << r.index;
    const Solid solid = cap_solid(sweep_solid(*r.stroke, BASE), r.caps, BASE);
    EXPECT_TRUE(solid.validity().ok()) << r.index;
    EXPECT_FALSE(solid.is_empty()) << r.index;
  }
}

// The range excludes its end, so the parameters are 0 to 6, one for each glyph and each entry of
// the repairs table.
INSTANTIATE_TEST_SUITE_P(PlateText, FixtureGlyph, ::testing::Range(0, 7));

TEST(FixtureGlyphs, TheTwoLsMatchUpToTheirOffset) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  std::vector<Polygon> g = test::fixture_glyphs("plate_text.stl", 2.0);
  std::sort(g.begin(), g.end(),
            [](const Polygon& a, const Polygon& b) { return bounds(a).min_x < bounds(b).min_x; });
  // The lower left corners of the two bounding boxes give the shift from the first L to the
  // second.
  const double dx = bounds(g[4]).min_x - bounds(g[3]).min_x;
  const double dy = bounds(g[4]).min_y - bounds(g[3]).min_y;
  const TraceResult a = trace_component(g[3], 3, 0), b = trace_component(g[4], 4, 0);
  ASSERT_EQ(a.strokes.size(), b.strokes.size());
  for (std::size_t i = 0; i < a.strokes.size(); ++i) {
    ASSERT_EQ(a.strokes[i].points.size(), b.strokes[i].points.size()) << i;
    // Radii do not depend on where the glyph lies, so they must be equal to the last bit. Points
    // get a tolerance, since adding the offset rounds.
    EXPECT_EQ(a.strokes[i].radii, b.strokes[i].radii) << i;
    for (std::size_t k = 0; k < a.strokes[i].points.size(); ++k) {
      EXPECT_NEAR(a.strokes[i].points[k].x + dx, b.strokes[i].points[k].x, 1e-9) << i;
      EXPECT_NEAR(a.strokes[i].points[k].y + dy, b.strokes[i].points[k].y, 1e-9) << i;
    }
  }
}

}  // namespace
}  // namespace brilled
