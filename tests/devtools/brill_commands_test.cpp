// The brill pipeline commands of brilled_dev: the test pipeline on the fixture plate as written
// to file, the roof rebuild and assembly on a model by code, and where the commands may write.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "brill_models.hpp"
#include "devtools/brill_v2.hpp"
#include "devtools/brilled_dev.hpp"
#include "model/model_files.hpp"
#include "platform/section.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

// Outcome of one command run inside the test process. The two streams are kept apart so that a
// refusal can be checked for its error text and for having printed nothing else.
struct DevRun {
  int code = 0;
  std::string out;
  std::string err;
};

DevRun dev(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = brilled_dev(args, out, err);
  return {code, out.str(), err.str()};
}

// Keys come in the object's own iteration order, so comparing the result with a list checks order
// as well as names. The expected lists are not alphabetical, which means Json has to keep the
// order in which the report was written.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// The keys that open a component's entry whichever roof it got. This must stay above STROKE_ENTRY
// and SKELETON_ENTRY: namespace-scope objects in one source file are initialised from top to
// bottom, and both copy it.
const std::vector<std::string> COUNTS{
    "component", "area", "boundary_circles", "boundary_lines", "candidate_count", "method"};

// Appends the roof's own keys to a copy of COUNTS, so a stroke entry has 6 + 3 = 9 keys and a
// skeleton entry 6 + 4 = 10.
std::vector<std::string> entry_keys(const std::vector<std::string>& detail) {
  std::vector<std::string> all = COUNTS;
  all.insert(all.end(), detail.begin(), detail.end());
  return all;
}

const std::vector<std::string> STROKE_ENTRY =
    entry_keys({"strokes", "refitted", "flat_end_repairs"});
const std::vector<std::string> SKELETON_ENTRY =
    entry_keys({"boundary_roof_faces", "skeleton_nodes", "boundary_cleanup_max_error_mm",
                "junction_hierarchy"});

// The fixture plate "BRILL 42", floor at 2: every figure read back from the written files.
TEST(BrillCommands, PipelineRebuildsTheFixturePlate) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  const test::ScratchRoot root("plate_text");
  const DevRun run = dev({"pipeline", "--model", std::string(BRILLED_FIXTURES) + "/plate_text.stl",
                          "--floor", "2", "--root", root.string()});
  ASSERT_EQ(run.code, 0) << run.err;
  // Compared as a whole set, so a stray or temporary file left in the folder fails the test just
  // as a missing one does.
  EXPECT_EQ(
      test::folder_names(root / "outputs"),
      (std::set<std::string>{std::string(OUT), std::string(REPORT), std::string(CENTERLINES_PNG)}));
  EXPECT_TRUE(test::folder_names(root / "work").empty());

  const Json report = parse_json(test::file_text(root / "outputs" / REPORT));
  EXPECT_EQ(keys(report),
            (std::vector<std::string>{"source", "base_z", "restored_xy_translation",
                                      "robust_curve_components", "components", "validation"}));
  // Compared as text, not as a number, to pin the digits the report writes. The next check
  // likewise tells 0.0 from 0.
  EXPECT_EQ(json_text(report["base_z"]), "1.867000103");
  EXPECT_EQ(json_text(report["restored_xy_translation"], JsonStyle::Compact), "[0.0, 0.0]");
  // "BRILL 42" has seven glyphs and the space adds none. Asserted because the printed lines are
  // later read on the same count.
  ASSERT_EQ(report["components"].size(), 7u);
  double total = 0.0;
  for (const Json& entry : report["components"]) {
    total += entry["area"].get<double>();
    const std::vector<std::string> k = keys(entry);
    EXPECT_TRUE(k == STROKE_ENTRY || k == SKELETON_ENTRY) << json_text(entry, JsonStyle::Compact);
  }
  EXPECT_NEAR(total, 244.053, 0.002);

  // One closed, consistently wound body over the plate, roofs to about their strokes' half widths.
  const Mesh mesh = load(root / "outputs" / OUT).mesh;
  ASSERT_TRUE(test::valid_solid(mesh));
  EXPECT_EQ(report["validation"]["faces"], mesh.faces.size());
  const MeshBounds box = bounding_box(mesh);
  EXPECT_NEAR(box.min[0], 0.0, 1e-5);
  EXPECT_NEAR(box.max[0], 70.0, 1e-5);
  EXPECT_NEAR(box.min[1], 0.0, 1e-5);
  EXPECT_NEAR(box.max[1], 24.0, 1e-5);
  // Heights are measured from BASE, not from the --floor value of 2 given on the command line: the
  // written body has its plate top at BASE.
  EXPECT_GE(box.max[2], BASE + 0.95);
  EXPECT_LE(box.max[2], BASE + 1.2);
  // The I, the smallest glyph: a tent of its 2 mm width.
  const std::vector<Polygon> glyphs = polygon_parts(
      extract(load_test_model(std::string(BRILLED_FIXTURES) + "/plate_text.stl", 2.0)).footprint);
  // A reference into glyphs, so that vector must stay unchanged while glyph_i is in use.
  const Polygon& glyph_i = *std::min_element(glyphs.begin(), glyphs.end(),
                                             [](auto& a, auto& b) { return area(a) < area(b); });
  const Bounds ib = bounds(glyph_i);
  double top_i = 0.0;
  for (const Vec3& v : mesh.vertices) {
    // Strict comparisons leave out vertices on the edge of the glyph's box. If none lies inside,
    // top_i stays 0 and the height check below fails.
    if (v[0] > ib.min_x && v[0] < ib.max_x && v[1] > ib.min_y && v[1] < ib.max_y) {
      top_i = std::max(top_i, v[2]);
    }
  }
  EXPECT_NEAR(top_i, BASE + 1.0, 0.05);
  // Just above the floor only the roofs remain, inside the glyphs grown by 0.012.
  const Polygon footprint = unary_union(glyphs);
  // Cut 0.001 above the plate's top, because a cut at BASE itself would lie in that face. The two
  // checks bound the result from both sides: at least 90% of the footprint is roofed, and nothing
  // spreads more than 0.012 beyond it.
  const Polygon cut = section(mesh, BASE + 0.001);
  EXPECT_GT(area(cut), 0.9 * area(footprint));
  EXPECT_TRUE(covered_by(cut, buffer(footprint, 0.012)));

  const Canvas sketch = Canvas::from_png(test::file_text(root / "outputs" / CENTERLINES_PNG));
  // The size is asserted first so that the fixed pixel positions below are known to lie inside the
  // image.
  ASSERT_EQ(sketch.width(), 1800);
  ASSERT_EQ(sketch.height(), 1800);
  EXPECT_EQ(hex_text(sketch.pixel(1364, 720)), "#d6d9de");  // the I
  EXPECT_EQ(hex_text(sketch.pixel(1080, 741)), "#fafafa");  // a counter of the B
  EXPECT_EQ(hex_text(sketch.pixel(720, 1080)), "#fafafa");  // off the plate's glyphs

  std::istringstream printed(run.out);
  std::string line;
  for (int ci = 0; ci < 7; ++ci) {
    std::getline(printed, line);
    // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
    // figures after "solids" are left open.
    EXPECT_EQ(line.rfind("component " + std::to_string(ci) + " solids ", 0), 0u) << line;
  }
  std::getline(printed, line);
  EXPECT_EQ(line.rfind("Before export True 1 degenerate ", 0), 0u) << line;
  // Takes everything from the first brace to the end, so the validation object must be the last
  // thing printed, and no earlier line may contain a brace.
  EXPECT_EQ(run.out.substr(run.out.find('{')), json_text(report["validation"]) + "\n");
}

// One component of a fixture plate named robust: its strokes built as curve solids, whose
// unions of whole tents came apart once the model was rounded as written ("Export validation
// failed"), the retry meant for tightly curled strokes rescuing none of them.
struct RobustCase {
  // Becomes part of both the scratch folder's name and the test's name, so it must be unique and
  // hold only letters, digits and underscores.
  const char* name;
  const char* file;
  const char* floor;
  // Counted from 0, and used both as the --robust argument and as the index into the report's
  // components. For the plate text, 6 is the last of seven.
  int component;
};

// GoogleTest finds this through the parameter's namespace and uses it in messages; without it a
// failing case would be shown as raw bytes.
void PrintTo(const RobustCase& c, std::ostream* os) {
  *os << c.name;
}

class RobustPipeline : public ::testing::TestWithParam<RobustCase> {};

TEST_P(RobustPipeline, WritesOneClosedBody) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  const RobustCase& c = GetParam();
  const test::ScratchRoot root(std::string("robust_") + c.name);
  const DevRun run =
      dev({"pipeline", "--model", std::string(BRILLED_FIXTURES) + "/" + c.file, "--floor", c.floor,
           "--root", root.string(), "--robust", std::to_string(c.component)});
  ASSERT_EQ(run.code, 0) << run.err;
  const Mesh mesh = load(root / "outputs" / OUT).mesh;
  EXPECT_TRUE(is_clean_export(mesh_validation(mesh)));
  EXPECT_TRUE(test::valid_solid(mesh));
  const Json report = parse_json(test::file_text(root / "outputs" / REPORT));
  const Json& robust = report["robust_curve_components"];
  // Looks for the component rather than comparing the whole list, so the report may name other
  // robust components too.
  EXPECT_NE(std::find(robust.begin(), robust.end(), Json(c.component)), robust.end());
  EXPECT_EQ(report["validation"]["body_count"], 1);
  EXPECT_EQ(report["components"][c.component]["method"], TRACED_METHOD);
}

INSTANTIATE_TEST_SUITE_P(BrillCommands, RobustPipeline,
                         ::testing::Values(RobustCase{"shapes_ring", "plate_shapes.stl", "3", 2},
                                           RobustCase{"coaster_c", "coaster.stl", "3", 1},
                                           RobustCase{"text_last_glyph", "plate_text.stl", "2", 6}),
                         [](const ::testing::TestParamInfo<RobustCase>& info) {
                           return std::string(info.param.name);
                         });

// The one-block model written as an STL file with its floor at z = 2.
fs::path block_model(const fs::path& folder) {
  Mesh mesh = test::plate_with_blocks({{8, 9}});
  // Moves the plate's top from BASE to z = 2, where --floor 2 expects it; the block's top, raised
  // by 0.1, lands on 2.1.
  for (Vec3& v : mesh.vertices) v[2] += 2.0 - BASE;
  const fs::path path = folder / "block.stl";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before its path is returned.
  std::ofstream(path, std::ios::binary) << serialize(mesh, FileKind::Stl);
  return path;
}

TEST(BrillCommands, ComponentThenAssembleOnABlock) {
  const test::ScratchRoot root("commands_block");
  const std::string model = block_model(root).string();
  const std::vector<std::string> common{"--model", model, "--floor", "2", "--root", root.string()};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), common.begin(), common.end());
    return dev(args);
  };
  // Has to run before assemble, which joins the roof files left in the work folder.
  const DevRun built = with({"component", "--index", "0"});
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.out.substr(0, 19), "building 0 edges 4\n");
  const DevRun assembled = with({"assemble"});
  ASSERT_EQ(assembled.code, 0) << assembled.err;
  const Mesh mesh = load(root / "work" / "coherent_all.stl").mesh;
  EXPECT_TRUE(test::valid_solid(mesh));
  EXPECT_EQ(assembled.out, "assembled True True 1 " + std::to_string(mesh.faces.size()) + "\n");
  // The 20 x 20 plate gives 400 BASE. The 4 x 2 block becomes a hip roof 1 high: a middle prism of
  // 2 x 2 x 1 / 2 = 2 and two ends that together form a pyramid of 4 / 3, making 10 / 3.
  EXPECT_NEAR(test::signed_volume(mesh), 400 * BASE + 10.0 / 3.0, 1e-3);
  fs::create_directory(root / "sub");
  EXPECT_EQ(with({"assemble", "--output", (root / "sub" / "all.3mf").string()}).code, 0);
  EXPECT_TRUE(fs::exists(root / "sub" / "all.3mf"));

  // The pipeline on the same model: a planar block gets the skeleton roof; the robust list
  // reads as a set.
  const DevRun piped = with({"pipeline", "--robust", "0,0"});
  ASSERT_EQ(piped.code, 0) << piped.err;
  const Json report = parse_json(test::file_text(root / "outputs" / REPORT));
  EXPECT_EQ(json_text(report["robust_curve_components"], JsonStyle::Compact), "[0]");
  EXPECT_EQ(keys(report["components"][0]), SKELETON_ENTRY);
  EXPECT_TRUE(test::valid_solid(load(root / "outputs" / OUT).mesh));
}

struct RefusalCase {
  const char* name;
  // An option given here replaces the common one of the same name, as the loop below adds only
  // those that are absent.
  std::vector<std::string> args;  // before the common options
  int code;
  const char* err;  // the start of the error line
};

TEST(BrillCommands, WriteOnlyIntoRealFoldersBelowTheRoot) {
  const test::ScratchRoot root("commands_refusals");
  const std::string model = block_model(root).string();
  // Three links set up the cases: "linked" is a second name for the work folder, "outputs" in bare
  // leads to this root's real folder, and "away" lies below the root but leads out of it.
  fs::create_symlink(root / "work", root / "linked");
  const test::ScratchRoot bare("commands_bare", false);
  fs::create_symlink(root / "outputs", bare / "outputs");
  fs::create_symlink(bare, root / "away");
  const std::string outputs_model = (root / "outputs" / OUT).string();
  // Puts the model at the very path the pipeline writes to, so that one case reads its own output.
  fs::copy_file(model, outputs_model);
  const std::vector<RefusalCase> cases{
      {"no outputs folder",
       {"pipeline", "--root", (bare / "none").string()},
       1,
       "FileNotFoundError: "},
      {"outputs a link",
       {"pipeline", "--root", bare.string()},
       1,
       "ValueError: The developer folder "},
      {"reading what it writes",
       {"pipeline", "--model", outputs_model},
       1,
       "ValueError: The run would write "},
      {"no index", {"component"}, 2, "brilled_dev: "},
      {"scale 0",
       {"component", "--index", "0", "--scale", "0"},
       1,
       "ValueError: The working frame's scale must be a finite number above 0, not 0.0."},
      {"no work folder",
       {"component", "--index", "0", "--root", bare.string()},
       1,
       "FileNotFoundError: "},
      {"output outside the root",
       {"assemble", "--output", (bare / "all.stl").string()},
       1,
       "ValueError: The output "},
      {"output through a link out of the root",
       {"assemble", "--output", (root / "away" / "all.stl").string()},
       1,
       "ValueError: The output "},
      {"output of another kind",
       {"assemble", "--output", (root / "work" / "all.obj").string()},
       1,
       "ValueError: The output "},
      {"output over a roof file",
       {"assemble", "--output", (root / "linked" / "coherent_0.stl").string()},
       1,
       "ValueError: The assembly would write "},
      {"output into a missing folder",
       {"assemble", "--output", (root / "missing" / "all.stl").string()},
       1,
       "FileNotFoundError: "},
  };
  for (const RefusalCase& c : cases) {
    std::vector<std::string> args = c.args;
    const std::vector<std::string> common{"--model", model,    "--floor",
                                          "2",       "--root", root.string()};
    // Steps over name and value pairs. The case with its own --root, for instance, still receives
    // --model and --floor but not the second --root.
    for (std::size_t k = 0; k < common.size(); k += 2) {
      if (std::find(args.begin(), args.end(), common[k]) == args.end()) {
        args.insert(args.end(), {common[k], common[k + 1]});
      }
    }
    const DevRun run = dev(args);
    EXPECT_EQ(run.code, c.code) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << c.name << ": " << run.err;
    // Empty output shows that the refusal came before any progress was printed.
    EXPECT_TRUE(run.out.empty()) << c.name;
  }
  // The one file here is the model copied in above, so the refused runs added nothing, not even
  // through the links.
  EXPECT_EQ(test::folder_names(root / "outputs"), std::set<std::string>{std::string(OUT)});
  EXPECT_TRUE(test::folder_names(root / "work").empty());
}

}  // namespace
}  // namespace brilled
