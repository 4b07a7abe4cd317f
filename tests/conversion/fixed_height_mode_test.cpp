// The driver's fixed ridge-height mode on a code-made plate: the shared peak height and its
// report, the written model, the kept relief, the candidates under injected continuity scores,
// and the failures that end the conversion.
#include <gtest/gtest.h>

#include <filesystem>

#include "conversion/conversion_driver.hpp"
#include "engine/brilled_engine.hpp"
#include "model/file_bytes.hpp"
#include "model/model_files.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;
using test::error_text;

// 30 x 20 x 2 plate with boss A (6 x 2.4, 1.0 tall) at (3, 3) and boss B (8 x 4, 1.5 tall) at
// (15, 8).
Mesh boss_plate() {
  // The six x and six y grid lines bound 5 x 5 cells, and heights holds one value per cell, row by
  // row in y. Moving a grid line also moves the bosses and the areas, volumes and points the tests
  // expect.
  const std::vector<double> xs = {0, 3, 9, 15, 23, 30}, ys = {0, 3, 5.4, 8, 12, 20};
  // Tops are absolute z values: 3.0 and 3.5 over a floor at 2.0 give reliefs of 1.0 and 1.5, both
  // exact in binary, which lets later checks compare heights with EXPECT_EQ.
  const double t = 2.0, a = 3.0, b = 3.5;
  const std::vector<double> heights = {
      t, t, t, t, t,  // y 0..3
      t, a, t, t, t,  // y 3..5.4
      t, t, t, t, t,  // y 5.4..8
      t, t, t, b, t,  // y 8..12
      t, t, t, t, t,  // y 12..20
  };
  return test::heightfield_solid(xs, ys, heights);
}

// Owns one scratch directory for its own lifetime. Paths made from it are dead once it is
// destroyed, so it has to outlive the options and the run that use them.
class Folder {
 public:
  Folder() {
    static int counter = 0;
    // The process id separates test processes running at the same time, and the counter separates
    // folders made within one process.
    path_ = fs::path(::testing::TempDir()) /
            ("fixed_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // A directory left behind under a reused process id would add stray names to the exact
    // listings the tests compare, so it is cleared first.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename());
    // directory_iterator gives entries in an unspecified order; sorting lets callers compare
    // against a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

// Writes the mesh to disk as the source, so the driver reads a real file. Source and output share
// the folder, which is why a conversion that fails is expected to leave just plate.stl there.
ConvertOptions fixed_options(const Folder& folder, const Mesh& mesh) {
  write_file_bytes(folder / "plate.stl", serialize(mesh, FileKind::Stl));
  ConvertOptions o;
  o.source_path = folder / "plate.stl";
  o.output = folder / "plate_out.stl";
  o.fixed_height = true;
  return o;
}

Json read_json(const fs::path& p) {
  return parse_json(read_file_bytes(p));
}

// What one successful run leaves to check: the progress lines in order, the parsed report and the
// mesh read back from the written file.
struct Converted {
  std::vector<std::string> lines;
  Json report;
  Mesh output;
};

// Settings are taken by value because the progress hook is replaced here; a hook the caller set is
// dropped, while its other hooks stay. An exception from convert_once passes through, so failure
// tests call the driver directly instead.
Converted convert(const ConvertOptions& o, DriverSettings s = {}) {
  Converted run;

  s.progress = [&run](const std::string& l) { run.lines.push_back(l); };
  convert_once(o, s);
  // replace_extension changes the path in place, so it works on a copy: plate_out.stl gives
  // plate_out.json while o.output still names the mesh loaded below.
  fs::path report = o.output;
  run.report = read_json(report.replace_extension(".json"));
  run.output = load(o.output).mesh;
  return run;
}

TEST(FixedHeightMode, SharedPeakOfTheWidestFeatureCappedAtTheTallestRelief) {
  Folder folder;
  const ConvertOptions o = fixed_options(folder, boss_plate());
  const Converted run = convert(o);

  const Json& f = run.report["fixed_height"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : f.items()) keys.push_back(k);
  // Compares names and order together. The list is not alphabetical, so it also relies on Json
  // iterating in insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "peak_height_above_base", "peak_z", "determining_component",
                      "natural_component_peak_heights", "original_height_ceiling",
                      "uncapped_natural_maximum", "height_selection", "width_measurement_tolerance",
                      "determining_source_point", "rule", "component_peak_height_range",
                      "maximum_component_peak_error"}));
  // Boss B is the feature whose width centre lies in it.
  const double bx = f["determining_source_point"][0], by = f["determining_source_point"][1];
  EXPECT_TRUE(bx > 15 && bx < 23 && by > 8 && by < 12) << bx << ", " << by;
  const int b = f["determining_component"].get<int>();
  // Works because the plate has exactly two features, numbered 0 and 1.
  const int a = 1 - b;
  // B's half-width of 2.0 would give a 45 degree peak of 2.0, but the tallest original relief is
  // 1.5, so the shared height is min(2.0, 1.5) = 1.5. Added to the floor at 2.0, that puts the
  // peak at z 3.5.
  EXPECT_EQ(f["peak_height_above_base"], 1.5);
  EXPECT_EQ(f["peak_z"], 3.5);
  // Natural heights are half the narrow side at 45 degrees: 2.4 / 2 = 1.2 for A and 4 / 2 = 2.0
  // for B. They are measured to the width tolerance of 1e-4, hence no exact comparison.
  EXPECT_NEAR(f["natural_component_peak_heights"][a].get<double>(), 1.2, 1e-4);
  EXPECT_NEAR(f["natural_component_peak_heights"][b].get<double>(), 2.0, 1e-4);
  EXPECT_EQ(f["original_height_ceiling"], 1.5);
  EXPECT_NEAR(f["uncapped_natural_maximum"].get<double>(), 2.0, 1e-4);
  EXPECT_EQ(f["height_selection"], "source_maximum_inscribed_half_width");
  EXPECT_EQ(f["width_measurement_tolerance"], 0.0001);
  EXPECT_EQ(f["rule"],
            "Widest source half-width at 45 degrees, capped at original relief height; every "
            "interior ridge event uses this height");
  // Both ends of the range must sit at 1.5, so A is raised above its natural 1.2 just as B is
  // lowered from 2.0. The margin is peak_tolerance(1.5), one millionth of the height.
  EXPECT_NEAR(f["component_peak_height_range"][0].get<double>(), 1.5, 1.5e-6);
  EXPECT_NEAR(f["component_peak_height_range"][1].get<double>(), 1.5, 1.5e-6);
  EXPECT_LE(f["maximum_component_peak_error"].get<double>(), 1.5e-6);

  // Stops the test before the indexing below if lines are missing: the height line comes first,
  // then one line per feature in feature order.
  ASSERT_GE(run.lines.size(), 4u);
  EXPECT_EQ(run.lines[0], "Fixed ridge height: 1.5 above base");
  for (int i : {0, 1}) {
    EXPECT_EQ(run.lines[1 + i],
              std::to_string(i) + " " + run.report["components"][i]["method"].get<std::string>());
  }

  EXPECT_TRUE(test::valid_solid(run.output));
  // The plate holds 30 x 20 x 2 = 1200. A hip roof of height h over L x W holds h W (3L - W) / 6:
  // A gives 1.5 x 2.4 x 15.6 / 6 = 9.36 and B gives 1.5 x 4 x 20 / 6 = 20, together 1229.36.
  EXPECT_NEAR(test::signed_volume(run.output), 1229.36, 1e-3);
  EXPECT_EQ(run.report["height_mode"], "fixed");
  EXPECT_FALSE(run.report.contains("variable_profile"));
  const Json& v = run.report["validation"];
  EXPECT_EQ(v["export_trials"][0]["precision"], "native_float32");
  EXPECT_EQ(v["export_precision"], "native_float32");
  EXPECT_NEAR(v["exported_peak_z"].get<double>(), 3.5, 1e-6);
  EXPECT_TRUE(v.contains("surface_depression_fill"));
  EXPECT_EQ(v["unexpected_flat_roof_area_fraction"], 0.0);
  // With no feature kept, the key itself is absent rather than zero.
  EXPECT_FALSE(v.contains("kept_original_flat_area"));
}

TEST(FixedHeightMode, KeptFeatureCountsItsFlatTopAsKept) {
  Folder folder;
  ConvertOptions o = fixed_options(folder, boss_plate());
  // Choosing B by a point inside it leaves A, which holds no point, as original relief.
  o.include_points = std::vector<Point2>{{19, 10}};  // in B
  const Converted run = convert(o);
  const Json& f = run.report["fixed_height"];
  // A kept feature still has its entry, as 0.0, so indices in this list go on matching the feature
  // numbers.
  EXPECT_EQ(f["natural_component_peak_heights"][0], 0.0);  // A, kept
  EXPECT_NEAR(f["natural_component_peak_heights"][1].get<double>(), 2.0, 1e-4);
  EXPECT_EQ(f["determining_component"], 1);
  EXPECT_EQ(run.report["components"][0]["method"], "original_relief_kept");
  // The kept feature gets no line of its own before B's, so B's line, numbered 1, directly follows
  // the height line.
  EXPECT_EQ(run.lines[1], "1 " + run.report["components"][1]["method"].get<std::string>());
  EXPECT_TRUE(test::valid_solid(run.output));
  // A keeps its box of 14.4 x 1.0 and B its roof of 20, so 1200 + 14.4 + 20 = 1234.4.
  EXPECT_NEAR(test::signed_volume(run.output), 1234.4, 1e-3);
  const Json& v = run.report["validation"];
  EXPECT_NEAR(v["kept_original_flat_area"].get<double>(), 14.4, 1e-5);
  EXPECT_NEAR(v["flat_roof_area"].get<double>(), 14.4, 1e-5);
  // Areas are measured on the surface, not in plan. B rises 1.5 over a half-width of 2, so its
  // faces cover 32 x 1.25 = 40; with A's flat 14.4 the raised total is 54.4.
  EXPECT_NEAR(v["flat_roof_area_fraction"].get<double>(), 14.4 / 54.4, 1e-6);
  // A's top counts as flat roof area but is explained as kept, so the unexpected share stays at
  // zero and the candidate remains valid.
  EXPECT_EQ(v["unexpected_flat_roof_area_fraction"], 0.0);
  EXPECT_EQ(run.report["feature_selection"]["skipped_continuity_sites"], 0);
  // The validation keys of the mode, in their places.
  std::vector<std::string> keys;
  for (const auto& [k, value] : v.items()) keys.push_back(k);
  const std::vector<std::string> expected = {"watertight",
                                             "winding_consistent",
                                             "body_count",
                                             "boundary_edges",
                                             "nonmanifold_edges",
                                             "faces",
                                             "degenerate_faces",
                                             "repeated_faces",
                                             "export_precision",
                                             "removed_zero_volume_fins",
                                             "conformed_flat_triangles",
                                             "surface_depression_fill",
                                             "repaired_zero_area_faces",
                                             "repaired_slivers",
                                             "sliver_faces",
                                             "flat_roof_area_fraction",
                                             "qualified_level_joins",
                                             "kept_original_flat_area",
                                             "unexpected_flat_roof_area_fraction",
                                             "exported_ridge_continuity"};
  // The expected names are a prefix: further keys may follow them, but the last two are fixed
  // below. This check also keeps the iterator range and keys.size() - 2 within bounds.
  ASSERT_GE(keys.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + expected.size()), expected);
  EXPECT_EQ(keys[keys.size() - 2], "flat_roof_area");
  EXPECT_EQ(keys.back(), "exported_peak_z");
}

// A roof builder that gives every roof a continuity reference along its long axis.
RoofBuilder with_references() {
  // Keeps the real kernel roof and adds a reference made from the outline's bounding box. For B
  // the axis runs from (15, 10) to (23, 10) with half-width 2 and a site at (19, 10). The axis
  // lies along x, which is the long direction of both bosses.
  return [](const RoofRequest& r) {
    BuiltRoof built = fixed_kernel_roof(r);
    const Bounds b = bounds(r.poly);
    const double y = (b.min_y + b.max_y) / 2;
    const PathModel axis = line_path({b.min_x, y}, {b.max_x, y}, (b.max_y - b.min_y) / 2);
    // The leading 0 indexes this roof's own one-entry models list; the driver has to renumber it
    // when it joins the lists of several roofs.
    const ContinuitySite site{0, {(b.min_x + b.max_x) / 2, y}, 0.0, 1.0, 0.03, std::nullopt};
    // fixed_peak_height is dereferenced unchecked, so this builder needs a request that carries a
    // shared height. Here peak_z comes to 2.0 + 1.5 = 3.5.
    built.stats["continuity_reference"] = {{"models", Json::array({to_json(axis)})},
                                           {"sites", to_json(std::vector<ContinuitySite>{site})},
                                           {"peak_z", r.base_z + *r.fixed_peak_height}};
    return built;
  };
}

TEST(FixedHeightMode, SitesUnderTheKeptReliefAreDropped) {
  // B's roof names a second site inside A, which stays original relief.
  Folder folder;
  ConvertOptions o = fixed_options(folder, boss_plate());
  o.include_points = std::vector<Point2>{{19, 10}};
  DriverSettings s;
  s.roof_builder = [](const RoofRequest& r) {
    BuiltRoof built = with_references()(r);
    Json& sites = built.stats["continuity_reference"]["sites"];
    // A copy, so moving its point leaves the site on B unchanged. The new point (6, 4.2) is the
    // centre of A.
    Json inside_a = sites[0];
    inside_a["point"] = {6.0, 4.2};
    sites.push_back(inside_a);
    return built;
  };
  std::vector<std::size_t> checked;
  // Stands in for the real continuity check: it records how many sites arrive and passes them all,
  // so the first candidate is accepted and no second call follows.
  s.check_mesh = [&](const Mesh&, const std::vector<PathModel>&,
                     const std::vector<ContinuitySite>& sites, double, double, const Polygon&) {
    checked.push_back(sites.size());
    ContinuityCheck check;
    check.sites = check.passed = static_cast<int>(sites.size());
    return check;
  };
  const Converted run = convert(o, s);
  // One call with one site: of the two sites B's roof named, the one inside A was removed before
  // the check, and the report counts it as skipped.
  EXPECT_EQ(checked, std::vector<std::size_t>{1});
  EXPECT_EQ(run.report["feature_selection"]["skipped_continuity_sites"], 1);
  EXPECT_EQ(run.report["validation"]["exported_ridge_continuity"]["sites"], 1);
}

TEST(FixedHeightMode, CandidatesCompeteOnTheirContinuityScores) {
  struct Row {
    std::vector<int> scores;  // failed sites per checked candidate
    std::vector<std::string> trials;
    std::string winner;
  };
  // The rows cover the three outcomes. A later candidate with fewer failures wins and ends the
  // search; equal scores try three candidates and keep the earliest; a first candidate without
  // failures is taken with no further trials.
  const std::vector<Row> rows = {
      {{1, 0}, {"native_float32", "rounded_6_decimals"}, "rounded_6_decimals"},
      {{1, 1, 1}, {"native_float32", "rounded_6_decimals", "rounded_5_decimals"}, "native_float32"},
      {{0}, {"native_float32"}, "native_float32"},
  };
  for (const Row& row : rows) {
    Folder folder;
    const ConvertOptions o = fixed_options(folder, boss_plate());
    DriverSettings s;
    s.roof_builder = with_references();
    // Indexes the scores by call. at() throws if the driver checks more candidates than the row
    // lists, and the comparison after the run catches fewer.
    std::size_t calls = 0;
    s.check_mesh = [&](const Mesh&, const std::vector<PathModel>& models,
                       const std::vector<ContinuitySite>& sites, double peak_z, double z_tolerance,
                       const Polygon&) {
      // The driver merges the references of both roofs into one check: two models and two sites,
      // against one common peak.
      EXPECT_EQ(models.size(), 2u);
      EXPECT_EQ(sites.size(), 2u);
      EXPECT_EQ(sites.at(1).model, 1);  // numbered into the shared list
      EXPECT_EQ(peak_z, 3.5);
      EXPECT_EQ(z_tolerance, 1e-05);
      ContinuityCheck check;
      check.sites = 2;
      check.failed = row.scores.at(calls++);
      check.passed = 2 - check.failed;
      return check;
    };
    const Converted run = convert(o, s);
    const Json& v = run.report["validation"];
    std::vector<std::string> trials;
    for (const Json& t : v["export_trials"]) {
      trials.push_back(t["precision"]);
      EXPECT_EQ(t["mesh_valid"], true);
    }
    EXPECT_EQ(trials, row.trials);
    EXPECT_EQ(v["export_precision"], row.winner);
    EXPECT_EQ(calls, row.scores.size());
    EXPECT_EQ(v["exported_ridge_continuity"]["sites"], 2);
    EXPECT_TRUE(test::valid_solid(run.output));
  }
}

TEST(FixedHeightMode, FlatRoofsMakeEveryCandidateInvalid) {
  // Prisms at the shared height reach it, but their flat tops are unexplained roof area.
  Folder folder;
  const ConvertOptions o = fixed_options(folder, boss_plate());
  DriverSettings s;
  s.progress = [](const std::string&) {};
  s.roof_builder = [](const RoofRequest& r) {
    // The prism top is at the shared height, so the peak check passes and the flat area is what
    // decides.
    return BuiltRoof{
        Solid::extrude(polygon_rings(r.poly), r.base_z, r.base_z + *r.fixed_peak_height),
        Json{{"method", "prism"}}};
  };
  try {
    convert_once(o, s);
    // Reached only when the conversion wrongly succeeds; without it the expectations in the
    // handler would be skipped unnoticed.
    ADD_FAILURE() << "no export failure";
  } catch (const ExportFailure& e) {
    std::vector<std::string> trials;
    for (const Json& t : e.export_trials()) {
      trials.push_back(t["precision"]);
      EXPECT_EQ(t["mesh_valid"], false);
    }
    // No candidate is valid, so the driver works through its whole list, including the fallbacks
    // that the score test above does not reach.
    EXPECT_EQ(trials, (std::vector<std::string>{
                          "native_float32", "rounded_6_decimals", "rounded_5_decimals",
                          "float32_after_sub_tolerance_simplification",
                          "source_floor_strip_float32", "source_floor_strip_rounded5"}));
    const Json& v = e.validation();
    EXPECT_TRUE(v["watertight"].get<bool>());
    // Both roofs are entirely flat and their vertical walls do not count as raised area, so the
    // unexplained share is 46.4 / 46.4 = 1.
    EXPECT_NEAR(v["unexpected_flat_roof_area_fraction"].get<double>(), 1.0, 1e-9);
    EXPECT_FALSE(v.contains("exported_ridge_continuity"));
  }
  // A failed export leaves neither a mesh nor a report beside the source.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"plate.stl"});

  // Flat area accepted as level joins is explained: the first candidate wins.
  int joins = 0;
  // Replaces the search for level joins with one that accepts both tops. Its regions argument
  // holds one entry per roof.
  s.qualified_level_joins = [&](const Mesh&, const std::vector<PathModel>&,
                                const std::vector<std::pair<Polygon, double>>& regions,
                                const Polygon&, double peak_z, double tolerance) {
    ++joins;
    EXPECT_EQ(regions.size(), 2u);
    EXPECT_EQ(peak_z, 3.5);
    EXPECT_DOUBLE_EQ(tolerance, 2e-6 * bounding_box_diagonal(boss_plate()));  // 2 model tolerances
    LevelJoins accepted;
    accepted.report.count = 2;
    // The full area of both tops, 6 x 2.4 + 8 x 4 = 46.4, so nothing remains unexplained. A
    // smaller figure would leave flat area over and reject the candidate.
    accepted.report.area = 46.4;
    return accepted;
  };
  const Converted run = convert(o, s);
  // A single call shows that the first candidate was accepted.
  EXPECT_EQ(joins, 1);
  EXPECT_EQ(run.report["validation"]["export_precision"], "native_float32");
  EXPECT_EQ(run.report["validation"]["qualified_level_joins"]["count"], 2);
  EXPECT_NEAR(run.report["validation"]["unexpected_flat_roof_area_fraction"].get<double>(), 0.0,
              1e-6);
}

TEST(FixedHeightMode, FailuresEndTheConversionWithTheirOwnText) {
  // Builds B, feature 1, at 1.25 while A stays at 1.5. The request is const, so a changed copy
  // goes to the kernel.
  const auto lower_b = [](const RoofRequest& r) {
    RoofRequest lowered = r;
    if (r.index == 1) lowered.fixed_peak_height = 1.25;
    return fixed_kernel_roof(lowered);
  };
  const auto floating_b = [](const RoofRequest& r) {
    if (r.index != 1) return fixed_kernel_roof(r);
    RoofRequest lowered = r;
    // Peak 1.0 lifted by 0.5 ends at the shared 1.5, so the peak check passes and the failure must
    // come from the later test that the roof connects to the plate.
    lowered.fixed_peak_height = 1.0;
    BuiltRoof built = fixed_kernel_roof(lowered);
    built.roof = built.roof.translate({0, 0, 0.5});  // clear of the plate, peak at 1.5
    return built;
  };
  // The return type must be written out: a body that only throws would deduce void, which does not
  // convert to RoofBuilder.
  const auto failing = [](const RoofRequest&) -> BuiltRoof {
    throw RuntimeError("No roof for this outline.");
  };
  const std::vector<std::pair<RoofBuilder, std::string>> rows = {
      {lower_b,
       "RuntimeError: A fixed-height feature did not reach the shared peak: [1.5, 1.25], "
       "target 1.5"},
      {floating_b, "RuntimeError: Roof component has no source-eave drainage path"},
      {failing, "RuntimeError: No roof for this outline."},
  };
  for (const auto& [builder, text] : rows) {
    Folder folder;
    const ConvertOptions o = fixed_options(folder, boss_plate());
    DriverSettings s;
    s.roof_builder = builder;
    std::vector<std::string> lines;
    s.progress = [&](const std::string& l) { lines.push_back(l); };
    // Runs convert_main rather than convert_once, so this covers the outer entry point too: the
    // builder's or driver's error has to come through with its type and text unchanged.
    EXPECT_EQ(error_text([&] { convert_main(o, s); }), text);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"plate.stl"});
    for (const std::string& line : lines)
      EXPECT_EQ(line.find("Complex geometry"), std::string::npos) << line;
  }
}

TEST(FixedHeightMode, PeakAndFlatAreaLimits) {
  // The tolerance is a millionth of the height with a lower limit: 2.0 gives 2e-6, while 0.05
  // would give 5e-8 and is held at 1e-7.
  EXPECT_EQ(peak_tolerance(2.0), 2e-06);
  EXPECT_EQ(peak_tolerance(0.05), 1e-07);
  EXPECT_TRUE(flat_fraction_passes(0.0001));
  // The limit of 0.0001 itself passes and the next value up does not. NaN must fail as well, so
  // the comparison cannot be turned into "not greater than the limit", which NaN would satisfy.
  EXPECT_FALSE(flat_fraction_passes(0.00011));
  EXPECT_FALSE(flat_fraction_passes(std::nan("")));

  // Raised faces stand above the floor band and face up; flat ones are level.
  Mesh m = test::box_mesh({0, 0, 0}, {2, 1, 1});
  // On a 2 x 1 x 1 box the top alone counts: two triangles of area 1. The walls do not face up and
  // the bottom faces down.
  const FlatRoofFigures f = flat_roof_figures(m, 0.0, 1e-3);
  EXPECT_EQ(f.flat_area, 2.0);
  EXPECT_EQ(f.raised_area, 2.0);
  EXPECT_EQ(f.flat_faces.size(), 2u);
  EXPECT_EQ(flat_roof_figures(m, 1.0, 1e-3).raised_area, 0.0);  // the top at the floor
}

TEST(FixedHeightMode, NoRequestSelectsIt) {
  Folder folder;
  write_file_bytes(folder / "plate.stl", serialize(boss_plate(), FileKind::Stl));
  const Json request = {{"api", 8},
                        {"source", (folder / "plate.stl").string()},
                        {"output", (folder / "out.stl").string()},
                        {"normal", {0, 0, 1}},
                        {"mode", "fixed"}};
  write_file_bytes(folder / "request.json", json_text(request));
  // Asking for the mode through a request file ends with code 2 and a result file but no out.stl.
  // The mode is reached through ConvertOptions::fixed_height, as in the tests above.
  EXPECT_EQ(brilled::run(folder / "request.json", folder / "result.json"), 2);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"plate.stl", "request.json", "result.json"}));
}

// ---------------------------------------------------------------------------------------------
// Plates made by another CAD tool

struct FixtureCase {
  // One plate and its expected figures. target is the shared height above the floor after capping,
  // natural the uncapped heights, and the volume limits are exclusive.
  std::string name;
  double target;
  std::vector<double> natural;  // per feature, in feature order
  int determining;              // -1: a tie the report may break either way
  double min_volume, max_volume;
};

class FixedHeightFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixedHeightFixtures, OneClosedBodyWithEveryRidgeAtTheSharedPeak) {
  const FixtureCase& c = GetParam();
  const std::string path = test::fixtures_folder() + "/" + c.name;
  // The plates are outside files, so a machine without them skips the case instead of failing it.
  if (test::fixtures_folder().empty() || !fs::exists(path)) GTEST_SKIP() << "fixture missing";
  Folder folder;
  ConvertOptions o;
  o.source_path = path;
  o.output = folder / "out.stl";
  o.fixed_height = true;
  const Converted run = convert(o);
  const Json& f = run.report["fixed_height"];
  const double base_z = run.report["base_z"];
  EXPECT_EQ(f["peak_height_above_base"], c.target);
  // Compared exactly, so the report must form the peak by this same double addition of floor and
  // height.
  EXPECT_EQ(f["peak_z"], base_z + c.target);
  // Must stop the test on a mismatch, since the loop indexes the report by the expected count.
  ASSERT_EQ(f["natural_component_peak_heights"].size(), c.natural.size());
  for (std::size_t i = 0; i < c.natural.size(); ++i) {
    EXPECT_NEAR(f["natural_component_peak_heights"][i].get<double>(), c.natural[i], 1e-4) << i;
  }
  if (c.determining >= 0) {
    EXPECT_EQ(f["determining_component"], c.determining);
  }
  // Uncapped, this can exceed the target: plate_text has a widest natural height of 1.1523 but a
  // shared height of 1.0.
  EXPECT_NEAR(f["uncapped_natural_maximum"].get<double>(),
              *std::max_element(c.natural.begin(), c.natural.end()), 1e-4);
  EXPECT_LE(f["maximum_component_peak_error"].get<double>(), peak_tolerance(c.target));

  // As written: one closed body whose every local top above the floor is the shared peak.
  const Mesh& out = run.output;
  EXPECT_TRUE(test::valid_solid(out));
  const double volume = test::signed_volume(out);
  EXPECT_GT(volume, c.min_volume);
  EXPECT_LT(volume, c.max_volume);
  const double peak_z = base_z + c.target;
  double top = -INFINITY;
  for (const Vec3& v : out.vertices) top = std::max(top, v[2]);
  // Exact, because the report has to give the peak of the coordinates as written, after any
  // rounding, not the intended height.
  EXPECT_EQ(run.report["validation"]["exported_peak_z"], top);
  EXPECT_NEAR(top, peak_z, 1e-5);
  // For each vertex, the z of its highest neighbour along a mesh edge. Both ends are updated per
  // edge; a closed mesh visits an edge from two faces, which max makes harmless.
  std::vector<double> highest_neighbour(out.vertices.size(), -INFINITY);
  for (const Tri& t : out.faces) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = t[k], b = t[(k + 1) % 3];
      highest_neighbour[a] = std::max(highest_neighbour[a], out.vertices[b][2]);
      highest_neighbour[b] = std::max(highest_neighbour[b], out.vertices[a][2]);
    }
  }
  // One millionth of the source's diagonal, not the output's, with a lower limit for tiny models.
  const double tolerance = std::max(bounding_box_diagonal(load(path).mesh) * 1e-6, 1e-8);
  int tops = 0;
  for (std::size_t v = 0; v < out.vertices.size(); ++v) {
    const double z = out.vertices[v][2];
    // Vertices within ten tolerances of the floor are skipped, as are those with a higher
    // neighbour. The strict comparison keeps vertices level with their highest neighbour, so
    // points along a horizontal ridge are checked too.
    if (z <= base_z + 10 * tolerance || highest_neighbour[v] > z) continue;
    ++tops;
    EXPECT_NEAR(z, peak_z, 1e-5) << "local top at (" << out.vertices[v][0] << ", "
                                 << out.vertices[v][1] << ")";
  }
  // Guards against a loop that found no local top and so checked nothing.
  EXPECT_GT(tops, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Plates, FixedHeightFixtures,
    ::testing::Values(
        // B R I L L 4 2: the 4 is the widest.
        FixtureCase{"plate_text.stl",
                    1.0,
                    {1.1368, 1.1509, 1.0003, 1.0594, 1.0595, 1.1523, 1.1430},
                    5,
                    3360.0,
                    3604.05},
        // Block, L, ring, star, bar: block and star tie at 4.0.
        FixtureCase{"plate_shapes.stl", 2.0, {4.0, 3.5147, 1.4991, 4.0, 0.8}, -1, 9600.0, 10400.0}),
    [](const auto& info) { return info.param.name.substr(0, info.param.name.find('.')); });

}  // namespace
}  // namespace brilled
