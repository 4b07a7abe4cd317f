// The conversion driver end to end on code-made plates: option refusals, the export-failure
// retry, the export candidates under injected validity, backing paths, the report, the roofs
// file and the all-or-nothing writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "conversion/conversion_driver.hpp"
#include "conversion/driver_stages.hpp"
#include "engine/brilled_engine.hpp"
#include "model/file_bytes.hpp"
#include "model/model_files.hpp"
#include "platform/section.hpp"
#include "platform/solid.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;
using test::error_text;

// 30 x 20 x 2 plate with an 8 x 8 block 2 tall and a 10 x 4 bar 3 tall.
Mesh two_feature_plate(double thickness = 2.0, double block = 2.0) {
  // Six bounds give five cells a side. The block is x 3..11, y 3..11; the bar is x 15..25, y
  // 8..12. Because the bar starts at y = 8, inside the block's span, the block is split over two
  // rows of the table below. Volume with the default arguments: 1200 for the plate, 64 x 2 = 128
  // for the block, 40 x 3 = 120 for the bar.
  const std::vector<double> xs = {0, 3, 11, 15, 25, 30}, ys = {0, 3, 8, 11, 12, 20};
  const double t = thickness;
  // Rows bottom to top (y), cells left to right (x).
  const std::vector<double> heights = {
      t, t,         t, t,     t,  // y 0..3
      t, t + block, t, t,     t,  // y 3..8
      t, t + block, t, t + 3, t,  // y 8..11
      t, t,         t, t + 3, t,  // y 11..12
      t, t,         t, t,     t,  // y 12..20
  };
  // The table is read row by row, so it must hold one height per cell: 5 x 5 = 25 here. A change
  // to the bounds needs the same change to the rows.
  return test::heightfield_solid(xs, ys, heights);
}

// A scratch folder that lives as long as the object. Hand it on by reference: the destructor
// deletes the folder on disk, so a copy going out of scope would take the files from under the
// test.
class Folder {
 public:
  Folder() {
    // Shared by every Folder of the process, so two that are alive at once get different names;
    // the process id keeps test programs running side by side apart.
    static int counter = 0;
    path_ = fs::path(::testing::TempDir()) /
            ("driver_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Clears what an earlier process with the same id may have left, since the tests compare the
    // folder's full list of names.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // Runs also when a failed ASSERT leaves the test early, so the files go either way.
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // The names of the direct entries, without their path. Sorted, because a directory iterator
  // gives no fixed order and the tests compare the list as a whole.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

// Writes the mesh as the source and points the options at it; the rest stays at the defaults. The
// report lands beside the output as plate_out.json, the name most tests read back.
ConvertOptions plate_options(const Folder& folder, const Mesh& mesh) {
  write_file_bytes(folder / "plate.stl", serialize(mesh, FileKind::Stl));
  ConvertOptions o;
  o.source_path = folder / "plate.stl";
  o.output = folder / "plate_out.stl";
  return o;
}

// Settings without progress output and with prism roofs, whose volumes can be worked out by hand.
// Passing nullptr stores an empty function instead, for a test that wants the driver's own roofs.
DriverSettings quiet(RoofBuilder builder = prism_roof) {
  DriverSettings s;
  s.roof_builder = std::move(builder);
  s.progress = [](const std::string&) {};
  return s;
}

Json read_json(const fs::path& p) {
  return parse_json(read_file_bytes(p));
}

// A unit cube, for a test that needs some closed solid in the list of roofs and does not look at
// its shape.
Solid poly_solid_for_test() {
  return Solid::extrude(polygon_rings(from_wkt("POLYGON ((0 0, 1 0, 1 1, 0 1, 0 0))")), 0.0, 1.0);
}

// --------------------------------------------------------------------------------------------
// Option refusals

TEST(ConversionDriverOptions, EachRefusalHasItsText) {
  // The lambdas below take these by value. The two fail differently for a pedestal: nan is not
  // zero or more and gets that text, while infinity passes that test and is stopped as not finite.
  const double nan = std::nan(""), inf = INFINITY;
  // One change to default options and the exact message it must raise, without the error type in
  // front.
  struct Row {
    std::function<void(ConvertOptions&)> set;
    std::string text;
  };
  // Where a row breaks two rules, its text pins which check comes first: chamfer "x" with pedestal
  // -1 must complain about the chamfer. So reordering the checks in check_options can fail a row
  // even though each check is still there.
  const std::vector<Row> rows = {
      {[](auto& o) { o.cap_height = 0.0; },
       "cap_height is an absolute cap above the floor: positive, with height_cap on and no "
       "height_offset"},
      {[](auto& o) { o.cap_height = 5.0, o.height_offset = -1.0; },
       "cap_height is an absolute cap above the floor: positive, with height_cap on and no "
       "height_offset"},
      {[](auto& o) { o.chamfer = "Down"; }, "chamfer must be 'up' or 'down'"},
      {[](auto& o) { o.chamfer = std::string("x"), o.pedestal = -1; },
       "chamfer must be 'up' or 'down'"},
      {[](auto& o) { o.fixed_height = true, o.chamfer = "down"; },
       "Fixed height supports only chamfer up"},
      {[](auto& o) { o.fixed_height = true, o.emboss = true; },
       "Fixed height does not support emboss"},
      {[](auto& o) { o.pedestal = -0.5; }, "pedestal must be zero or more"},
      {[nan](auto& o) { o.pedestal = nan; }, "pedestal must be zero or more"},
      {[](auto& o) { o.fixed_height = true, o.pedestal = 1; },
       "Fixed height does not support a pedestal"},
      {[](auto& o) { o.pedestal = 0.5, o.height_cap = false; }, "A pedestal needs the height cap"},
      {[](auto& o) { o.fixed_height = true, o.outline = "base"; },
       "Fixed height supports only top outlines"},
      {[](auto& o) { o.fdm_layer_height = 0.0; },
       "fdm_layer_height must be positive, in variable height only"},
      {[](auto& o) { o.fixed_height = true, o.fdm_layer_height = 0.2; },
       "fdm_layer_height must be positive, in variable height only"},
      {[](auto& o) { o.fdm_line_width = -1.0; }, "fdm_line_width must be positive"},
      {[](auto& o) { o.fixed_height = true, o.slope_degrees = 30; },
       "--slope-degrees, --no-height-cap and --height-offset apply only to variable height"},
      {[nan](auto& o) { o.base_z = nan; }, "base_z must be a finite number"},
      {[inf](auto& o) { o.slope_degrees = inf; }, "slope_degrees must be a finite number"},
      {[nan](auto& o) { o.height_offset = nan; }, "height_offset must be a finite number"},
      {[nan](auto& o) { o.cap_height = nan; }, "cap_height must be a finite number"},
      {[inf](auto& o) { o.pedestal = inf; }, "pedestal must be a finite number"},
      {[inf](auto& o) { o.fdm_layer_height = inf; }, "fdm_layer_height must be a finite number"},
      {[inf](auto& o) { o.fdm_line_width = inf; }, "fdm_line_width must be a finite number"},
  };
  // Fresh options for each row, so that a setting of one row cannot cause the refusal expected of
  // the next.
  for (const Row& row : rows) {
    ConvertOptions o;
    row.set(o);
    EXPECT_EQ(error_text([&] { check_options(o); }), "ValueError: " + row.text) << row.text;
  }
  // The counterpart of the refusals. Fixed height with the rest at the defaults must pass, so the
  // default slope, outline and height cap must not count as settings given for variable height. A
  // line width without a layer height passes too.
  ConvertOptions accepted;
  accepted.fixed_height = true;
  EXPECT_EQ(error_text([&] { check_options(accepted); }), "no error");
  accepted = {};
  accepted.fdm_line_width = 0.4;
  EXPECT_EQ(error_text([&] { check_options(accepted); }), "no error");
}

TEST(ConversionDriverOptions, NumberFormsOfTheTexts) {
  // Four significant digits with trailing zeros dropped: 1.23456 gives 1.235, and a small number
  // goes to exponent form with two digits.
  EXPECT_EQ(short_number(2.0), "2");
  EXPECT_EQ(short_number(0.25), "0.25");
  EXPECT_EQ(short_number(1.23456), "1.235");
  EXPECT_EQ(short_number(1e-5), "1e-05");
  // A missing fit and a null one both print None. A fit that is there prints in the form of a
  // Python dict: single quotes, 0.0 with its decimal, 1e-05 with two exponent digits.
  EXPECT_EQ(fit_text(Json{{"method", "m"}}), "None");
  EXPECT_EQ(fit_text(Json{{"method", "m"}, {"primitive_fit", nullptr}}), "None");
  EXPECT_EQ(fit_text(Json{{"primitive_fit",
                           {{"missing_fraction", 0.0},
                            {"extra_fraction", 0.0001},
                            {"boundary_error_in_width_units", 1e-05}}}}),
            "{'missing_fraction': 0.0, 'extra_fraction': 0.0001, "
            "'boundary_error_in_width_units': 1e-05}");
  // 0.125 is exact in binary, so this is a true tie between 0.12 and 0.13; it goes to the even
  // digit.
  EXPECT_EQ(rounded(0.125, 2), 0.12);
  // Just the last extension is replaced, so a name with dots keeps the rest; a name without one
  // gets .json added.
  EXPECT_EQ(report_path("a.b.stl"), fs::path("a.b.json"));
  EXPECT_EQ(report_path("part"), fs::path("part.json"));
  // The expected values are eight float32 steps at the height z, but at least 1e-05. At 20 the
  // step is 2^-19, so 2^-16 = 1.5259e-05; at 100 it is 2^-17, so 2^-14 = 6.1035e-05. At 10 eight
  // steps are 7.6e-06, and the lower limit holds.
  const std::pair<double, double> tolerances[] = {
      {10.0, 1e-05}, {20.0, 1.52587890625e-05}, {100.0, 6.103515625e-05}};
  for (const auto& [z, expected] : tolerances) {
    Mesh m;
    // Two vertices without a face are enough here: the tolerance follows from the coordinates.
    m.vertices = {{0, 0, 0}, {1, 0, z}};
    EXPECT_EQ(minima_tolerance(m), expected) << z;
  }
}

TEST(ConversionDriverOptions, ProfileMapsOntoTheArguments) {
  // An empty profile and no base height must give the driver's defaults, with the optional values
  // left unset rather than zero. Fast junctions are the exception: they are set, and on.
  const ConvertOptions defaults = convert_options("s.stl", "o.stl", std::nullopt, {});
  EXPECT_EQ(defaults.slope_degrees, 45.0);
  EXPECT_TRUE(defaults.height_cap);
  EXPECT_FALSE(defaults.cap_height);
  EXPECT_FALSE(defaults.include_points);
  EXPECT_FALSE(defaults.fdm_layer_height);
  EXPECT_EQ(defaults.outline, "top");
  EXPECT_EQ(defaults.chamfer, "up");
  EXPECT_EQ(defaults.fast_junctions, std::optional<bool>(true));
  EXPECT_FALSE(defaults.hole_contact);
  EXPECT_FALSE(defaults.fixed_height);
  EXPECT_FALSE(defaults.roofs_output);

  // The values differ from the defaults checked above, so a field that is not carried over shows.
  // Neighbouring numbers differ too (layer 0.2, width 0.4), so a swapped pair shows as well.
  ConversionProfile p;
  p.slope_degrees = 30.0;
  p.height_cap = false;
  p.cap_height = 3.0;
  p.include_points = std::vector<std::array<double, 2>>{{1.0, 2.0}};
  p.exclude_border = p.preserve_unselected = p.include_attached = p.emboss = true;
  p.fdm = FdmProfile{0.2, 0.4};
  p.fast_junctions = false;
  p.outline = Outline::Base;
  p.chamfer = Chamfer::Down;
  p.pedestal = 0.5;
  p.roofs_output = "r.json";
  // The enums of the profile arrive as the lower-case texts that check_options compares, "base"
  // and "down".
  const ConvertOptions o = convert_options("s.stl", "o.stl", 2.5, p);
  EXPECT_EQ(o.source_path, fs::path("s.stl"));
  EXPECT_EQ(o.output, fs::path("o.stl"));
  EXPECT_EQ(o.base_z, std::optional<double>(2.5));
  EXPECT_EQ(o.slope_degrees, 30.0);
  EXPECT_FALSE(o.height_cap);
  EXPECT_EQ(o.cap_height, std::optional<double>(3.0));
  ASSERT_TRUE(o.include_points);
  EXPECT_EQ(*o.include_points, (std::vector<Point2>{{1.0, 2.0}}));
  EXPECT_TRUE(o.exclude_border && o.preserve_unselected && o.include_attached && o.emboss);
  EXPECT_EQ(o.fdm_layer_height, std::optional<double>(0.2));
  EXPECT_EQ(o.fdm_line_width, std::optional<double>(0.4));
  EXPECT_EQ(o.fast_junctions, std::optional<bool>(false));
  EXPECT_EQ(o.outline, "base");
  EXPECT_EQ(o.chamfer, "down");
  EXPECT_EQ(o.pedestal, 0.5);
  EXPECT_EQ(o.roofs_output, std::optional<fs::path>("r.json"));
}

// --------------------------------------------------------------------------------------------
// The export-failure retry

TEST(ConversionDriverMain, RetriesOnlyAnExportFailureOnce) {
  // A scripted conversion: what it does on each call (counted from 0), how often it must be
  // called, the progress lines and the error that must come out at the end.
  struct Row {
    std::string name;
    bool hole_contact;
    std::function<void(int call)> behaviour;
    int calls;
    std::vector<std::string> lines;
    std::string error;
  };
  // An export failure without details. Its message is the two parts as JSON, which is why the
  // expected error texts below hold an empty object and an empty list.
  const auto failure = [] { throw ExportFailure(Json::object(), Json::array()); };
  const std::vector<Row> rows = {
      {"retried",
       false,
       [&](int call) {
         // Fails on the first call and passes on the second, so the "resolved" line must follow.
         // That line is owed to a second run that succeeds: in the "failed retry" row it is
         // missing, and the second failure goes out to the caller.
         if (call == 0) failure();
       },
       2,
       {"Complex geometry near a hole in the base: resolving",
        "Complex geometry near a hole in the base: resolved"},
       "no error"},
      {"already hole contact",
       true,
       [&](int) { failure(); },
       1,
       {},
       "RuntimeError: {\"validation\": {}, \"export_trials\": []}"},
      {"other error",
       false,
       [](int) { throw RuntimeError("A roof intrudes into an original floor region"); },
       1,
       {},
       "RuntimeError: A roof intrudes into an original floor region"},
      {"failed retry",
       false,
       [&](int) { failure(); },
       2,
       {"Complex geometry near a hole in the base: resolving"},
       "RuntimeError: {\"validation\": {}, \"export_trials\": []}"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> lines;
    std::vector<bool> hole;
    DriverSettings s;
    s.progress = [&](const std::string& l) { lines.push_back(l); };
    ConvertOptions o;
    o.hole_contact = row.hole_contact;
    const std::string error = error_text([&] {
      // Takes the place of the real conversion, so the test sees the options of each attempt and
      // no geometry is computed.
      convert_main(o, s, [&](const ConvertOptions& given, const DriverSettings&) {
        hole.push_back(given.hole_contact);
        // The call was recorded just before, so the size less one is its number, starting at 0.
        row.behaviour(static_cast<int>(hole.size()) - 1);
      });
    });
    EXPECT_EQ(error, row.error) << row.name;
    EXPECT_EQ(static_cast<int>(hole.size()), row.calls) << row.name;
    EXPECT_EQ(lines, row.lines) << row.name;
    // A second attempt makes sense only with other options: it must run with hole contact on,
    // although the caller's options had it off.
    if (hole.size() == 2) {
      EXPECT_TRUE(hole[1]) << row.name;
    }
  }
}

// --------------------------------------------------------------------------------------------
// End to end with the stand-in roofs

TEST(ConversionDriverEndToEnd, PrismRoofsGiveOneClosedBodyAndOrderedReport) {
  Folder folder;
  ConvertOptions o = plate_options(folder, two_feature_plate());
  o.roofs_output = folder / "roofs.json";
  std::vector<std::string> lines;
  DriverSettings s = quiet();
  s.progress = [&](const std::string& l) { lines.push_back(l); };
  // The analysis is told once, with the model as read and the features the report lists.
  std::vector<std::size_t> told;
  // Called back from inside convert_once. The list of counts proves two things later: its length
  // that there was one call, its entry that the features are as many as the report's components.
  s.analysed = [&](const Mesh& source, const std::vector<Polygon>& features) {
    told.push_back(features.size());
    EXPECT_EQ(source.faces.size(), load(o.source_path).mesh.faces.size());
  };
  convert_once(o, s);

  const Mesh out = load(o.output).mesh;
  EXPECT_TRUE(test::valid_solid(out));
  // Prisms put back what they replace, so the volume is that of the source: 1200 + 128 + 120 =
  // 1448.
  EXPECT_NEAR(test::signed_volume(out), 1200.0 + 128.0 + 120.0, 1e-6);

  const Json report = read_json(folder / "plate_out.json");
  EXPECT_EQ(told, std::vector<std::size_t>{report["components"].size()});
  std::vector<std::string> keys;
  for (const auto& [k, v] : report.items()) keys.push_back(k);
  // The order is part of the check: items() must return the keys as they were inserted, not
  // sorted. A new report block belongs at its place in this list.
  EXPECT_EQ(keys, (std::vector<std::string>{"source", "output", "base_z", "source_feature_heights",
                                            "horizontal_levels", "feature_extraction", "components",
                                            "validation", "backing_repair", "height_mode",
                                            "fixed_height", "variable_profile"}));
  EXPECT_EQ(report["base_z"], 2.0);
  EXPECT_EQ(report["height_mode"], "45_degrees");
  EXPECT_TRUE(report["backing_repair"].is_null());
  EXPECT_TRUE(report["feature_extraction"].contains("unexplained_raised_volume_fraction"));
  const Json& v = report["validation"];
  EXPECT_EQ(v["export_precision"], "rounded_5_decimals");
  EXPECT_EQ(v["roof_surface"]["status"], "PASS");
  // The first candidate passed, so no other was tried.
  EXPECT_EQ(v["export_trials"].size(), 1u);
  EXPECT_EQ(report["components"][0]["component"], 0);
  EXPECT_EQ(report["components"][0]["method"], "prism");
  EXPECT_EQ(lines.size(), 3u);  // two features and the validation line
  // A progress line is the component's number, its method and the text of its fit, None for a
  // prism.
  EXPECT_EQ(lines[0], "0 prism None");

  const Json roofs = read_json(*o.roofs_output);
  EXPECT_EQ(roofs["base_z"], 2.0);
  // The diagonal of the source's box times 1e-5: sqrt(30^2 + 20^2 + 5^2) = 36.40, so 3.640e-4.
  EXPECT_NEAR(roofs["cad_tolerance"].get<double>(), 3.640e-4, 1e-6);
  ASSERT_EQ(roofs["roofs"].size(), 2u);
  std::vector<double> tops;
  for (const Json& r : roofs["roofs"]) {
    EXPECT_EQ(r["operation"], "join");
    tops.push_back(r["top_point"][2].get<double>());
    // Each roof in the file must be a closed solid on its own, built here from nothing but its
    // listed vertices and faces.
    Mesh m;
    for (const Json& p : r["vertices"]) m.vertices.push_back({p[0], p[1], p[2]});
    for (const Json& f : r["faces"]) m.faces.push_back({f[0], f[1], f[2]});
    EXPECT_TRUE(test::valid_solid(m));
  }
  // Sorted, so the test does not depend on the order of the features. The tops are floor plus
  // relief: 2 + 2 and 2 + 3.
  std::sort(tops.begin(), tops.end());
  EXPECT_EQ(tops, (std::vector<double>{4.0, 5.0}));
}

// Validity forced per candidate by a call counter: (F,T), (F,F,T), (F,F,F,T), all false.
TEST(ConversionDriverEndToEnd, CandidatesFollowInjectedValidity) {
  // Entry k of the validity list is the verdict on the k-th candidate checked; candidates beyond
  // the end of the list are turned down. An empty list therefore turns down all of them.
  struct Row {
    std::vector<bool> validity;
    bool open_source;
    std::vector<std::string> trials;
    std::string outcome;  // winner precision, or "failure:<validation precision>"
  };
  // The candidates come in a fixed order and the first valid one ends the search, so each row's
  // trials are a longer run of the same names. The two floor strip candidates are tried for a
  // closed source; with the open one the list ends after the fourth.
  const std::vector<Row> rows = {
      {{false, true}, false, {"rounded_5_decimals", "native_float32"}, "native_float32"},
      {{false, false, true},
       false,
       {"rounded_5_decimals", "native_float32", "rounded_6_decimals"},
       "rounded_6_decimals"},
      {{false, false, false, true},
       false,
       {"rounded_5_decimals", "native_float32", "rounded_6_decimals",
        "float32_after_sub_tolerance_simplification"},
       "float32_after_sub_tolerance_simplification"},
      {{false, false, false, false, true},
       false,
       {"rounded_5_decimals", "native_float32", "rounded_6_decimals",
        "float32_after_sub_tolerance_simplification", "source_floor_strip_float32"},
       "source_floor_strip_float32"},
      {{},
       false,
       {"rounded_5_decimals", "native_float32", "rounded_6_decimals",
        "float32_after_sub_tolerance_simplification", "source_floor_strip_float32",
        "source_floor_strip_rounded5"},
       "failure:source_floor_strip_rounded5"},
      {{},
       true,
       {"rounded_5_decimals", "native_float32", "rounded_6_decimals",
        "float32_after_sub_tolerance_simplification"},
       "failure:float32_after_sub_tolerance_simplification"},
  };
  for (const Row& row : rows) {
    Folder folder;
    Mesh plate = two_feature_plate(0.03);
    if (row.open_source) {
      // One wall triangle of the plate missing: the bottom still matches the backing.
      for (std::size_t f = 0; f < plate.faces.size(); ++f) {
        const auto& t = plate.faces[f];
        // A triangle lies in the x = 0 wall when its three corners do. The first one found is
        // removed and the loop stops, as one is enough to open the mesh.
        bool wall = true;
        for (int k = 0; k < 3; ++k) wall &= plate.vertices[t[k]][0] == 0.0;
        if (wall) {
          plate.faces.erase(plate.faces.begin() + static_cast<long>(f));
          break;
        }
      }
    }
    ConvertOptions o = plate_options(folder, plate);
    DriverSettings s = quiet();
    std::vector<std::string> seen;
    s.candidate_check = [&](const std::string& name, const Mesh& reread) {
      // The real validation runs first and the row can just spoil it, so a candidate that is
      // broken in fact is not passed by a row that says true.
      MeshValidation v = mesh_validation(reread);
      // Taken before the name is added, so it is the index of this candidate.
      const std::size_t k = seen.size();
      seen.push_back(name);
      if (!(k < row.validity.size() && row.validity[k])) v.watertight = false;
      return v;
    };
    std::string outcome;
    try {
      convert_once(o, s);
      const Json report = read_json(folder / "plate_out.json");
      outcome = report["validation"]["export_precision"];
      Json trial_names = Json::array();
      for (const Json& t : report["validation"]["export_trials"])
        trial_names.push_back(t["precision"]);
      EXPECT_EQ(trial_names, Json(row.trials));
      // True when the name starts with this text, which covers both strip candidates, float32 and
      // rounded5.
      if (outcome.rfind("source_floor_strip", 0) == 0) {
        EXPECT_EQ(report["backing_repair"]["method"], "source_lower_mesh_and_measured_floor_strip");
      }
      const Mesh out = load(o.output).mesh;
      EXPECT_TRUE(test::valid_solid(out)) << outcome;
      // Whichever candidate wins, the underside must still lie at z = 0.
      EXPECT_NEAR(bounding_box(out).min[2], 0.0, 1e-6) << outcome;
    } catch (const ExportFailure& e) {
      outcome = "failure:" + e.validation()["export_precision"].get<std::string>();
      // The exception carries one entry per candidate tried, the same trail a successful run puts
      // in its report.
      EXPECT_EQ(e.export_trials().size(), row.trials.size());
      // After a failure the source is the one file left: neither output nor report was written.
      EXPECT_EQ(folder.names(), std::vector<std::string>{"plate.stl"});
    }
    EXPECT_EQ(seen, row.trials);
    EXPECT_EQ(outcome, row.outcome);
  }
}

// A candidate whose sliver lands flat in float32 (M is 1e-7 off A B, the spacing at y = 10 is
// 9.5e-7): it is repaired before its check, and the check counts flat and repeated faces.
TEST(ConversionDriverExport, ACandidateFlatInFloat32IsRepairedAndChecked) {
  // A tetrahedron A B C D with a fifth corner M almost on the edge A B. D's side of that edge is
  // split at M, and the face A B M closes the gap of 1e-7 between them.
  Mesh mesh;
  mesh.vertices = {{0, 10, 0}, {100, 10, 0}, {0, 60, 0}, {30, 40, 50}, {50.25, 10.0000001, 0}};
  enum { A, B, C, D, M };
  mesh.faces = {{A, C, B}, {A, M, D}, {M, B, D}, {B, C, D}, {C, A, D}, {A, B, M}};
  // Makes sure that the input has the fault this test is about: with y rounded to 10, the three
  // corners of A B M lie on one line.
  ASSERT_EQ(mesh_validation(float32_rounded(mesh)).degenerate_faces, 1);
  // An empty check function leaves the verdict to the driver's own validation.
  const CandidateResult r = process_candidate("native_float32", mesh, {});
  EXPECT_TRUE(r.valid) << json_text(r.validation);
  EXPECT_EQ(r.validation["degenerate_faces"], 0);
  EXPECT_EQ(r.validation["repeated_faces"], 0);
  // The bytes meant for the file are read back and checked as well, not just the mesh that the
  // result holds.
  EXPECT_TRUE(is_clean_export(mesh_validation(deserialize(r.stl_bytes, FileKind::Stl))));
  EXPECT_NEAR(test::signed_volume(r.reread), test::signed_volume(mesh), 1e-3);
  // Key order is compared too, since this object goes into the report as it is.
  std::vector<std::string> keys;
  for (const auto& [key, value] : r.validation.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "watertight", "winding_consistent", "body_count", "boundary_edges",
                      "nonmanifold_edges", "faces", "degenerate_faces", "repeated_faces",
                      "export_precision", "removed_zero_volume_fins", "conformed_flat_triangles",
                      "repaired_zero_area_faces", "repaired_slivers", "sliver_faces"}));

  // A check that still finds a flat face rejects the candidate.
  const CandidateResult rejected =
      process_candidate("native_float32", mesh, [](const std::string&, const Mesh& reread) {
        // The mesh itself is repaired and closed; the count of flat faces is forced to 1, so that
        // alone must be what rejects it.
        MeshValidation v = mesh_validation(reread);
        v.degenerate_faces = 1;
        return v;
      });
  EXPECT_FALSE(rejected.valid);
}

// Corners a float32 step or so apart (the spacing at 10 is 9.5e-7) are one point to a reader:
// the needles between them go, and the candidate is written without a sliver. A speck of a
// tetrahedron a float32 step across keeps its slivers (any weld or flip would leave nothing of
// it), and the check counts them.
TEST(ConversionDriverExport, CornersWithinTwoFloat32StepsAreWelded) {
  const Mesh mesh = test::tetra_with_short_side(5e-7);
  // 5e-7 is a little more than half the float32 step at 10 (4.8e-7), so rounding leaves the two
  // corners a step apart instead of joining them. The two faces that share this short side become
  // needles.
  ASSERT_EQ(sliver_faces(float32_rounded(mesh)), 2);
  const CandidateResult r = process_candidate("native_float32", mesh, {});
  EXPECT_TRUE(r.valid) << json_text(r.validation);
  EXPECT_EQ(r.slivers, 0);
  EXPECT_EQ(r.validation["sliver_faces"], 0);
  // One weld removes both needles, so the count of repairs is 1 while two faces go and the four of
  // a plain tetrahedron stay.
  EXPECT_EQ(r.validation["repaired_slivers"], 1);
  EXPECT_EQ(r.reread.faces.size(), 4u);
  EXPECT_NEAR(test::signed_volume(r.reread), test::signed_volume(mesh), 1e-4);

  Mesh speck;
  speck.vertices = {{10, 10, 10}, {10 + 1e-6, 10, 10}, {10, 10 + 1e-6, 10}, {10, 10, 10 + 1e-6}};
  speck.faces = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
  const CandidateResult kept = process_candidate("native_float32", speck, {});
  // Slivers do not make a candidate invalid. They are counted in the result and in the validation,
  // and the file is still good.
  EXPECT_TRUE(kept.valid) << json_text(kept.validation);
  EXPECT_EQ(kept.slivers, 4);
  EXPECT_EQ(kept.validation["sliver_faces"], 4);
  EXPECT_EQ(kept.validation["repaired_slivers"], 0);
}

// A fin thinner than a float32 step, sticking out of a block: rounding brings its two sides
// together, and the block is written without it, closed and in one part.
TEST(ConversionDriverExport, AFinThinnerThanFloat32Goes) {
  // The fin is 2e-7 thick at z = 5, where a float32 step is 4.8e-7: its upper side rounds down
  // onto its lower one. It sticks out of the block from x = 10 to 15.
  const Solid block = Solid::from_mesh(test::box_mesh({0, 0, 0}, {10, 10, 10}));
  const Solid fin = Solid::from_mesh(test::box_mesh({5, 2, 5}, {15, 8, 5 + 2e-7}));
  const Mesh mesh = merge_vertices((block + fin).to_mesh(), 8);
  // The two conditions that make the case: closed and valid in doubles, and broken by rounding
  // alone.
  ASSERT_TRUE(is_valid_solid(mesh_validation(mesh)));
  ASSERT_GT(mesh_validation(merge_vertices(float32_rounded(mesh), 8)).nonmanifold_edges, 0);
  const CandidateResult r = process_candidate("native_float32", mesh, {});
  EXPECT_TRUE(r.valid) << json_text(r.validation);
  EXPECT_GT(r.validation["removed_zero_volume_fins"].get<std::int64_t>(), 0);
  EXPECT_TRUE(one_part(r.reread));
  // The block's 10 x 10 x 10. The part of the fin outside it held 5 x 6 x 2e-7 = 6e-6, far within
  // the margin.
  EXPECT_NEAR(test::signed_volume(r.reread), 1000.0, 1e-4);
}

// Two blocks that touch along an upright edge under a slab that joins them: the solid touches
// itself there, and the file gets a gap a few float32 steps wide instead of an edge of four
// faces. The same where the second block stands a third of a float32 step off the first: apart
// in doubles, the two edges are one once rounded.
TEST(ConversionDriverExport, AnEdgeWhereTheSolidTouchesItselfOpensByAFewSteps) {
  for (const double gap : {0.0, 3e-7}) {
    // The second block is shifted in x and in y, so the two meet along the upright line x = y = 10
    // and share no face.
    const Solid blocks = Solid::from_mesh(test::box_mesh({0, 0, 0}, {10, 10, 10})) +
                         Solid::from_mesh(test::box_mesh({10 + gap, 10 + gap, 0}, {20, 20, 10}));
    const Solid joined = blocks + Solid::from_mesh(test::box_mesh({0, 0, 10}, {20, 20, 12}));
    const Mesh mesh = merge_vertices(joined.to_mesh(), 8);
    // In doubles the touching pair has one edge with four faces and the pair with a gap has none;
    // after rounding both have it, as 10 + 3e-7 falls back to 10.
    ASSERT_EQ(mesh_validation(mesh).nonmanifold_edges, gap == 0.0 ? 1 : 0) << gap;
    ASSERT_GT(mesh_validation(merge_vertices(float32_rounded(mesh), 8)).nonmanifold_edges, 0);
    const CandidateResult r = process_candidate("native_float32", mesh, {});
    EXPECT_TRUE(r.valid) << gap << " " << json_text(r.validation);
    EXPECT_TRUE(one_part(r.reread)) << gap;
    // Two blocks of 1000 and the slab of 20 x 20 x 2 = 800. The gap of 3e-7 takes about 6e-5 off,
    // within the margin.
    EXPECT_NEAR(test::signed_volume(r.reread), 2800.0, 1e-3) << gap;
    // The copies moved by a few float32 steps only.
    for (const Vec3& p : r.reread.vertices) {
      // The distance from each written vertex to the closest one of the input. The repair may add
      // vertices, so there is no index to compare by.
      double nearest = 1e9;
      for (const Vec3& q : mesh.vertices) nearest = std::min(nearest, vec_norm(vec_sub(p, q)));
      EXPECT_LT(nearest, 1e-5) << gap;
    }
  }
}

// A wide boss on a plate thinner than the reach of its roof's foot below the floor: the foot
// stood out of the plate's underside. The written model goes no lower than the source.
TEST(ConversionDriverEndToEnd, ARoofsFootStaysInsideAThinPlate) {
  Folder folder;
  // A plate 80 x 80 and 0.5 thick with one boss 50 wide and 0.3 high in its middle.
  const Mesh plate = test::plate_with_bosses(80, 80, 0.5, 50, 0.3, {{40, 40}});
  ConvertOptions o = plate_options(folder, plate);
  // An empty roof builder: prisms would not show the foot this test is about.
  convert_once(o, quiet(nullptr));
  const Mesh out = load(o.output).mesh;
  EXPECT_TRUE(test::valid_solid(out));
  EXPECT_GE(bounding_box(out).min[2], 0.0);
  // Sloping the boss's sides can just take material away, so more volume than the source would
  // mean that something was added outside it.
  EXPECT_LE(test::signed_volume(out), test::signed_volume(plate) + 1e-6);
}

TEST(ConversionDriverEndToEnd, OpenSourceGetsABackingPrism) {
  Folder folder;
  Mesh plate = two_feature_plate();
  // Drop the two triangles of the plate's x = 0 wall.
  std::vector<Tri> kept;
  // The wall is recognised by its three corners at x = 0. The bottom face stays whole, which is
  // what the backing prism is made from.
  for (const Tri& t : plate.faces) {
    bool wall = true;
    for (int k = 0; k < 3; ++k) wall &= plate.vertices[t[k]][0] == 0.0;
    if (!wall) kept.push_back(t);
  }
  plate.faces = kept;
  ConvertOptions o = plate_options(folder, plate);
  convert_once(o, quiet());
  const Json report = read_json(folder / "plate_out.json");
  EXPECT_EQ(report["backing_repair"]["method"], "original_bottom_face_prism");
  EXPECT_EQ(report["backing_repair"]["original_through_holes"], 0);
  const Mesh out = load(o.output).mesh;
  EXPECT_TRUE(test::valid_solid(out));
  // The full 1448 of the closed plate: the missing wall is back and nothing else has changed.
  EXPECT_NEAR(test::signed_volume(out), 1448.0, 1e-6);
}

// A U-shaped block whose slot is 0.3 µm wide and 6 mm long: floor in the source, narrower than
// the roofs' slit closing (ten tolerances, 0.36 µm here), so the roof closes over it. The
// audit counts the closed slit as the roof's own, not as floor it intrudes on.
TEST(ConversionDriverEndToEnd, ARoofClosesASlitOfFloorInsideItsOutline) {
  Folder folder;
  // Lengths are in mm, so 3e-4 is the 0.3 µm of the slot. The tolerance is the box's diagonal,
  // about 36.3, times 1e-6; ten of them are 3.6e-4, just wider than the slot.
  const double t = 2.0, b = 2.0, w = 3e-4;
  const std::vector<double> xs = {0, 3, 8, 8 + w, 13, 30}, ys = {0, 3, 9, 11, 20};
  const std::vector<double> heights = {
      t, t,     t,     t,     t,  // y 0..3
      t, t + b, t,     t + b, t,  // y 3..9: the slot, open towards y = 3
      t, t + b, t + b, t + b, t,  // y 9..11
      t, t,     t,     t,     t,  // y 11..20
  };
  ConvertOptions o = plate_options(folder, test::heightfield_solid(xs, ys, heights));
  convert_once(o, quiet());
  const Json validation = read_json(folder / "plate_out.json")["validation"];
  // Two areas are measured. The core leaves out floor slits that the roof may close and must be
  // zero; the plain intrusion below still shows the slot, about 6 x 3e-4 = 1.8e-3 mm2, so the slot
  // was really there.
  EXPECT_EQ(validation["source_floor_core_intrusion_area"], 0.0);
  EXPECT_EQ(validation["roof_outside_source_top_area"], 0.0);
  EXPECT_GT(validation["source_floor_intrusion_area"].get<double>(), 0.0);
  const Mesh out = load(o.output).mesh;
  EXPECT_TRUE(test::valid_solid(out));
}

// A thin plate with sloped sides (bottom 26 x 16, top 30 x 20) and the two features, open
// where one feature wall triangle is missing: its bottom does not match the backing, so the
// backing is rebuilt from a capped lower slice.
Mesh open_sloped_plate(double thickness) {
  // The four bottom corners are set in by 2 from the top ones, so each side leans outwards going
  // up and the bottom outline is smaller than the floor's.
  const std::vector<Vec3> hull = {{2, 2, 0},           {28, 2, 0},        {28, 18, 0},
                                  {2, 18, 0},          {0, 0, thickness}, {30, 0, thickness},
                                  {30, 20, thickness}, {0, 20, thickness}};
  const Solid plate = Solid::hull(hull);
  // Both features start at z = 0 and not at the floor. They overlap the plate through its whole
  // thickness, so the union does not depend on faces that just touch.
  const Solid block = Solid::extrude(
      polygon_rings(from_wkt("POLYGON ((3 3, 11 3, 11 11, 3 11, 3 3))")), 0.0, thickness + 2);
  const Solid bar = Solid::extrude(
      polygon_rings(from_wkt("POLYGON ((15 8, 25 8, 25 12, 15 12, 15 8))")), 0.0, thickness + 3);
  Mesh m = merge_vertices((plate + block + bar).to_mesh(), 8);
  const auto normals = face_normals(m);
  const auto centres = face_centroids(m);
  for (std::size_t f = 0; f < m.faces.size(); ++f) {
    // Picks an upright triangle with its centre more than 1 above the floor, which is a feature's
    // wall: the plate's own sides are sloped. The loop must stop after the erase, because the
    // normals and centres are still indexed by the old face numbers.
    if (std::abs(normals[f][2]) < 1e-9 && centres[f][2] > thickness + 1.0) {
      m.faces.erase(m.faces.begin() + static_cast<long>(f));
      break;
    }
  }
  return m;
}

TEST(ConversionDriverEndToEnd, EachBackingPath) {
  struct Row {
    std::string name;
    Mesh source;
    bool preserve;
    std::string method;  // empty: cut at the floor
  };
  // The method follows from the source: a closed one is cut at the floor, or edited in place when
  // the unselected parts must be preserved; an open one with sloped sides needs the lower slice,
  // at either thickness.
  const std::vector<Row> rows = {
      {"closed", two_feature_plate(), false, ""},
      {"closed, in place", two_feature_plate(), true, "in_place_edit"},
      {"open, lower slice", open_sloped_plate(2.0), false, "original_lower_mesh_slice"},
      {"open, thinner than the strip", open_sloped_plate(0.03), false, "original_lower_mesh_slice"},
  };
  for (const Row& row : rows) {
    Folder folder;
    ConvertOptions o = plate_options(folder, row.source);
    o.preserve_unselected = row.preserve;
    convert_once(o, quiet());
    const Json report = read_json(folder / "plate_out.json");
    if (row.method.empty()) {
      EXPECT_TRUE(report["backing_repair"].is_null()) << row.name;
    } else {
      EXPECT_EQ(report["backing_repair"]["method"], row.method) << row.name;
    }
    const Mesh out = load(o.output).mesh;
    EXPECT_TRUE(test::valid_solid(out)) << row.name;
    // However the backing was made, its underside must end at the source's z = 0.
    EXPECT_NEAR(bounding_box(out).min[2], 0.0, 1e-9) << row.name;
  }
}

// --------------------------------------------------------------------------------------------
// Files: all or nothing, and distinct

TEST(ConversionDriverFiles, FailureLeavesTheFolderAsItWas) {
  // A change to the options, which may also prepare the folder, and the start of the error it must
  // lead to.
  struct Row {
    std::string name;
    std::function<void(ConvertOptions&, const Folder&)> set;
    std::string error_start;
  };
  const std::vector<Row> rows = {
      {"roofs in a missing folder",
       [](ConvertOptions& o, const Folder& f) { o.roofs_output = f / "missing" / "roofs.json"; },
       "FileNotFoundError"},
      {"output named like its report",
       [](ConvertOptions& o, const Folder& f) { o.output = f / "x.json"; },
       "ValueError: The source, the output, its report and the roofs file must all be different "
       "files"},
      {"roofs file is the report",
       [](ConvertOptions& o, const Folder& f) { o.roofs_output = f / "plate_out.json"; },
       "ValueError: The source, the output, its report and the roofs file must all be different "
       "files"},
      {"output is the source",
       [](ConvertOptions& o, const Folder& f) { o.output = f / "plate.stl"; },
       "ValueError: The source, the output, its report and the roofs file must all be different "
       "files"},
      {"output is a link to the source",
       [](ConvertOptions& o, const Folder& f) {
         // The link has another name than the source but leads to the same file. Comparing the
         // paths as text would miss it and the output would overwrite the source.
         fs::create_symlink(f / "plate.stl", f / "link.stl");
         o.output = f / "link.stl";
       },
       "ValueError: The source, the output, its report and the roofs file must all be different "
       "files"},
  };
  for (const Row& row : rows) {
    Folder folder;
    ConvertOptions o = plate_options(folder, two_feature_plate());
    row.set(o, folder);
    // Listed after the row has done its setup, so that the link made by the last row counts as
    // having been there.
    const auto before = folder.names();
    const std::string error = error_text([&] { convert_once(o, quiet()); });
    // Compared by its start, since the error for a missing folder goes on with details that the
    // row does not fix.
    EXPECT_EQ(error.substr(0, row.error_start.size()), row.error_start)
        << row.name << ": " << error;
    EXPECT_EQ(folder.names(), before) << row.name;
  }
}

TEST(ConversionDriverFiles, DebugDumpOnlyOnOptInAndNeverOverAFile) {
  Folder folder;
  // The dump's name is relative, so the run must take place inside the scratch folder. The old
  // working directory is put back at the end, before that folder is deleted.
  const fs::path here = fs::current_path();
  fs::current_path(folder.path());
  ConvertOptions o = plate_options(folder, two_feature_plate());
  ::setenv("ROOF_DEBUG_DUMP", "dump", 1);
  convert_once(o, quiet());
  // The environment variable alone does nothing; the settings must allow the dump as well.
  EXPECT_FALSE(fs::exists(folder / "dump.npz"));

  DriverSettings s = quiet();
  s.debug_dump = true;
  convert_once(o, s);
  ASSERT_TRUE(fs::exists(folder / "dump.npz"));
  // An npz file is a zip archive, which stores the names of its entries as plain text, so a search
  // of the bytes finds them.
  const std::string dump = read_file_bytes(folder / "dump.npz");
  EXPECT_NE(dump.find("vertices.npy"), std::string::npos);
  EXPECT_NE(dump.find("faces.npy"), std::string::npos);

  // Any content will do: the next run must leave an existing file as it is, and must not fail
  // because of it.
  write_file_bytes(folder / "dump.npz", "keep");
  convert_once(o, s);
  EXPECT_EQ(read_file_bytes(folder / "dump.npz"), "keep");

  const std::string output_bytes = read_file_bytes(o.output);
  ::setenv("ROOF_DEBUG_DUMP", o.output.c_str(), 1);
  convert_once(o, s);  // a dump named like the output is skipped; the run still passes
  // The first 84 bytes of a binary STL are its header and its face count. Equal ones show that the
  // output is still that model and not an archive.
  EXPECT_EQ(read_file_bytes(o.output).substr(0, 84), output_bytes.substr(0, 84));
  ::unsetenv("ROOF_DEBUG_DUMP");
  fs::current_path(here);
}

// --------------------------------------------------------------------------------------------
// Refusals of the selection stage

TEST(ConversionDriverRefusals, SelectionAndCapTexts) {
  // One change to valid options on the 2 mm block and 3 mm bar, and the whole error expected for
  // it.
  struct Row {
    std::function<void(ConvertOptions&)> set;
    std::string error;
  };
  // The three pedestal rows sit exactly on the limit: 2 against a feature of 2, 1.5 against 2 -
  // 0.5, 1.25 against a cap of 1.25. Equal heights are refused, as no room for a slope would be
  // left above the pedestal.
  const std::vector<Row> rows = {
      {[](auto& o) { o.height_offset = -2.5; },
       "ValueError: A cap 2.5 mm below the top would take the shortest selected feature (2 mm "
       "tall) down to the floor; use a smaller distance"},
      {[](auto& o) {
         // This point lies on the bare floor near the plate's corner, so the selection ends up
         // empty.
         o.include_points = std::vector<Point2>{{29.0, 19.0}};
       },
       "ValueError: None of the selected features can be converted on this face; select raised "
       "features, or pick the floor around them"},
      // Prism roofs stand at their own relief heights, not at the shared ridge height.
      {[](auto& o) { o.fixed_height = true; },
       "RuntimeError: A fixed-height feature did not reach the shared peak: [2.0, 3.0], target "
       "3.0"},
      {[](auto& o) { o.pedestal = 2.0; },
       "ValueError: The pedestal (2 mm) must be lower than the shortest selected feature (2 mm "
       "tall)"},
      {[](auto& o) { o.pedestal = 1.5, o.height_offset = -0.5; },
       "ValueError: The pedestal (1.5 mm) must be lower than the shortest selected feature once "
       "capped (1.5 mm tall)"},
      {[](auto& o) { o.pedestal = 1.25, o.cap_height = 1.25; },
       "ValueError: The pedestal (1.25 mm) must be lower than the cap (1.25 mm tall)"},
  };
  for (const Row& row : rows) {
    Folder folder;
    ConvertOptions o = plate_options(folder, two_feature_plate());
    row.set(o);
    EXPECT_EQ(error_text([&] { convert_once(o, quiet()); }), row.error);
    // These refusals come before anything is written.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"plate.stl"});
  }
}

TEST(ConversionDriverRefusals, ConvertedBeforeNeedsAClosedModel) {
  Folder folder;
  Mesh open = two_feature_plate();
  // One triangle less is enough to make the model open.
  open.faces.pop_back();
  ConvertOptions o = plate_options(folder, open);
  // Turns on the in-place edit, which has no way to rebuild a backing and so needs a closed
  // source. Without this option the same open model would be tried with a rebuilt backing.
  o.preserve_unselected = true;
  EXPECT_EQ(error_text([&] { convert_once(o, quiet()); }),
            "ValueError: This object has been converted before, and converting more of it needs a "
            "closed (watertight) model. Repair it, or undo the earlier conversion first");
}

TEST(ConversionDriverRefusals, CapBelowTheShortestFeature) {
  Folder folder;
  // The block is 1.5 tall here, so a cap 2 below the top would end 0.5 under the floor. The bar of
  // 3 would survive it; the shortest feature decides.
  ConvertOptions o = plate_options(folder, two_feature_plate(2.0, 1.5));
  o.height_offset = -2.0;
  EXPECT_EQ(error_text([&] { convert_once(o, quiet()); }),
            "ValueError: A cap 2 mm below the top would take the shortest selected feature (1.5 "
            "mm tall) down to the floor; use a smaller distance");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"plate.stl"});
}

// --------------------------------------------------------------------------------------------
// Roof-surface audit and floor checks, with stand-in roofs of chosen shapes

// A mushroom over feature 0 (stem 2 x 2, cap 6 x 6 above it, inside the outline): its cap top
// cannot drain to the floor.
BuiltRoof mushroom_roof(const RoofRequest& r) {
  // The other feature gets a normal prism, so what the audit finds comes from this one roof.
  if (r.index != 0) return prism_roof(r);
  const Bounds b = bounds(r.poly);
  const double cx = (b.min_x + b.max_x) / 2, cy = (b.min_y + b.max_y) / 2;
  // A closed ring: the first corner is repeated as the last.
  const auto square = [&](double half) {
    return polygon(Ring{{cx - half, cy - half},
                        {cx + half, cy - half},
                        {cx + half, cy + half},
                        {cx - half, cy + half},
                        {cx - half, cy - half}});
  };
  // The stem goes up to 1.5 and the cap starts at 1.0. The overlap of 0.5 fuses them into one
  // body; the cap ends at 2.0, the block's own height.
  const Solid stem = Solid::extrude(polygon_rings(square(1.0)), r.base_z, r.base_z + 1.5);
  const Solid cap = Solid::extrude(polygon_rings(square(3.0)), r.base_z + 1.0, r.base_z + 2.0);
  return {stem + cap, Json{{"method", "mushroom"}}};
}

// A prism over the outline grown on one side by `reach` beyond it.
RoofBuilder leaking_roof(double reach) {
  // Captured by value, because the returned builder is called long after this function has ended.
  return [reach](const RoofRequest& r) {
    if (r.index != 0) return prism_roof(r);
    const Bounds b = bounds(r.poly);
    // The added strip is 1 high in y and begins 1 inside the outline, so the union is one piece.
    // The area outside the outline is then simply reach x 1.
    const Polygon grown = unite(r.poly, polygon(Ring{{b.max_x - 1, b.min_y},
                                                     {b.max_x + reach, b.min_y},
                                                     {b.max_x + reach, b.min_y + 1},
                                                     {b.max_x - 1, b.min_y + 1},
                                                     {b.max_x - 1, b.min_y}}));
    return BuiltRoof{Solid::extrude(polygon_rings(grown), r.base_z, r.base_z + 2.0),
                     Json{{"method", "leaking"}}};
  };
}

TEST(ConversionDriverAudit, UndrainedRoofIsReviewedNotRefused) {
  Folder folder;
  ConvertOptions o = plate_options(folder, two_feature_plate());
  convert_once(o, quiet(mushroom_roof));
  const Json surface = read_json(folder / "plate_out.json")["validation"]["roof_surface"];
  // A roof that does not drain is marked in the report, and the model is still written; the audit
  // below, for roofs outside the tops, stops the run instead.
  EXPECT_EQ(surface["status"], "REVIEW");
  EXPECT_GT(surface["remaining_undrained_vertices"].get<int>(), 0);
  EXPECT_TRUE(test::valid_solid(load(o.output).mesh));
}

TEST(ConversionDriverAudit, RoofOutsideTheTopsIsRefused) {
  Folder folder;
  ConvertOptions o = plate_options(folder, two_feature_plate());
  const std::string error = error_text([&] { convert_once(o, quiet(leaking_roof(0.5))); });
  const std::string start =
      "RuntimeError: Roof surfaces extend outside the original raised top-face mask: ";
  ASSERT_EQ(error.substr(0, start.size()), start) << error;
  // The number at the end of the message is the area outside: 0.5 x 1.
  EXPECT_NEAR(std::stod(error.substr(start.size())), 0.5, 1e-3);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"plate.stl"});
  // Within the boundary round-off the same roof passes.
  convert_once(o, quiet(leaking_roof(1e-5)));
  // The same strip with a reach of 1e-5 leaves an area of 1e-5 outside, which the audit lets
  // through as rounding.
  EXPECT_TRUE(fs::exists(o.output));
}

// --------------------------------------------------------------------------------------------
// Selection and emboss

TEST(ConversionDriverEndToEnd, PickedFeatureOnlyIsRoofed) {
  Folder folder;
  ConvertOptions o = plate_options(folder, two_feature_plate());
  // A point inside the block, which spans 3..11 in both directions.
  o.include_points = std::vector<Point2>{{7.0, 7.0}};
  convert_once(o, quiet());
  const Json report = read_json(folder / "plate_out.json");
  const Json& rows = report["components"];
  // The feature that was not picked has a row too, with a method that says it was kept.
  ASSERT_EQ(rows.size(), 2u);
  // Finds the kept row without relying on the order of the features; with two rows the other one
  // is 1 - kept.
  int kept = rows[0]["method"] == "original_relief_kept" ? 0 : 1;
  EXPECT_EQ(rows[kept]["method"], "original_relief_kept");
  EXPECT_EQ(rows[1 - kept]["method"], "prism");
  EXPECT_GT(rows[kept]["kept_original_area"].get<double>(), 0.0);
  std::vector<std::string> keys;
  for (const auto& [k, v] : report["feature_selection"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "exclude_border", "include_attached", "attached_to_border", "include_points",
                      "border_runs", "border_area", "kept_original_area", "pieces", "rule",
                      "locked_converted_features", "skipped_continuity_sites"}));
  const Mesh out = load(o.output).mesh;
  EXPECT_TRUE(test::valid_solid(out));
  // The picked block comes back as a prism of its own height and the bar is untouched, so the
  // volume does not change.
  EXPECT_NEAR(test::signed_volume(out), 1448.0, 1e-6);
}

TEST(ConversionDriverEndToEnd, PedestalRaisesEveryRoof) {
  Folder folder;
  ConvertOptions o = plate_options(folder, two_feature_plate());
  o.pedestal = 0.5;
  convert_once(o, quiet());
  const Mesh out = load(o.output).mesh;
  EXPECT_TRUE(test::valid_solid(out));
  // Prisms cut 0.5 lower stand on 0.5 blocks: the same volume as the source.
  EXPECT_NEAR(test::signed_volume(out), 1448.0, 1e-6);
  const Json report = read_json(folder / "plate_out.json");
  EXPECT_EQ(report["pedestal"]["height"], 0.5);
  EXPECT_EQ(report["pedestal"]["requested"], 0.5);
  // The pedestal's block stands between fixed_height and variable_profile, and is present when a
  // pedestal is used. Compared as an array, so the order counts.
  const Json keys =
      Json::array({"source", "output", "base_z", "source_feature_heights", "horizontal_levels",
                   "feature_extraction", "components", "validation", "backing_repair",
                   "height_mode", "fixed_height", "pedestal", "variable_profile"});
  Json got = Json::array();
  for (const auto& [k, v] : report.items()) got.push_back(k);
  EXPECT_EQ(got, keys);
}

// A downward chamfer on a pedestal: the flares start on vertical walls as high as the pedestal
// and keep the features' heights. Above the plate's 1200: per block of a x b and height h, the
// frustum of H = h - 1 with flare H, H (ab + (a + b) H + 4 H^2 / 3), on 1 x its foot. The foot
// is the section one tolerance (diagonal x 1e-6) above the floor, so the walls are that much
// narrower round its perimeter (84 in all); the export rounds to 5 decimals.
TEST(ConversionDriverEndToEnd, ChamferDownOnAPedestal) {
  Folder folder;
  ConvertOptions o = plate_options(folder, two_feature_plate());
  o.chamfer = "down";
  o.pedestal = 1.0;
  convert_once(o, quiet());
  const Mesh out = load(o.output).mesh;
  EXPECT_TRUE(test::valid_solid(out));
  // The top of the bar, 2 + 3: the pedestal is taken out of the features' height and not added to
  // it.
  EXPECT_EQ(bounding_box(out).max[2], 5.0);
  // The block has H = 1 and a foot of 10 x 10 = 100; the bar has H = 2 and a foot of 14 x 8 = 112.
  // The feet end at x = 12 and start at x = 13, so the flares do not overlap and the volumes
  // simply add up.
  const double blocks = (1.0 * (64 + 16 + 4.0 / 3) + 100) + (2.0 * (40 + 28 + 16.0 / 3) + 112);
  // About 3.64e-5. Times the perimeter of 84 that is 3.1e-3, more than the margin of 1e-3 below,
  // so the correction cannot be left out.
  const double tolerance = std::sqrt(30.0 * 30.0 + 20.0 * 20.0 + 5.0 * 5.0) * 1e-6;
  EXPECT_NEAR(test::signed_volume(out), 1200.0 + blocks - 84.0 * tolerance, 1e-3);
  const Json report = read_json(folder / "plate_out.json");
  EXPECT_EQ(report["pedestal"]["height"], 1.0);
  // A 45 degree flare is as wide as it is high: the block's 2 less the pedestal's 1.
  EXPECT_NEAR(report["components"][0]["flare_width"].get<double>(), 1.0, 1e-12);
}

// Downward chamfers and one-layer FDM walls with the per-feature variants: one closed body and
// their report blocks.
TEST(ConversionDriverEndToEnd, ChamferDownAndFdmWalls) {
  // An empty method means that the row does not look at the method or at the chamfer's report
  // entries.
  struct Row {
    std::string name;
    std::function<void(ConvertOptions&)> set;
    std::vector<std::string> blocks;  // report keys between fixed_height and variable_profile
    std::string method;
  };
  const std::vector<Row> rows = {
      {"chamfer down", [](auto& o) { o.chamfer = "down"; }, {"chamfer"}, "chamfer_down"},
      {"base outline", [](auto& o) { o.outline = "base"; }, {"feature_outline"}, ""},
      {"fdm walls", [](auto& o) { o.fdm_layer_height = 0.2; }, {"fdm_extrude"}, ""},
      {"fdm walls on a pedestal",
       [](auto& o) {
         // The pedestal asked for, 0.1, is lower than one layer of 0.2. The walls raise it to a
         // full layer, which the end of the loop checks.
         o.fdm_layer_height = 0.2;
         o.fdm_line_width = 0.4;
         o.pedestal = 0.1;
       },
       {"fdm_extrude", "pedestal"},
       ""},
  };
  for (const Row& row : rows) {
    Folder folder;
    ConvertOptions o = plate_options(folder, two_feature_plate());
    row.set(o);
    // Default settings rather than quiet(), so the roofs are the driver's own and not prisms.
    DriverSettings s;
    s.progress = [](const std::string&) {};
    convert_once(o, s);
    const Mesh out = load(o.output).mesh;
    EXPECT_TRUE(test::valid_solid(out)) << row.name;
    EXPECT_NEAR(bounding_box(out).min[2], 0.0, 1e-9) << row.name;
    const Json report = read_json(folder / "plate_out.json");
    std::vector<std::string> keys;
    bool after = false;
    for (const auto& [k, v] : report.items()) {
      // The order of these three steps keeps both end marks out of the list: stop at
      // variable_profile, collect once past fixed_height, and set the mark after the key has been
      // looked at.
      if (k == "variable_profile") break;
      if (after) keys.push_back(k);
      after |= k == "fixed_height";
    }
    EXPECT_EQ(keys, row.blocks) << row.name;
    if (!row.method.empty()) {
      EXPECT_EQ(report["components"][0]["method"], row.method) << row.name;
      EXPECT_EQ(report["validation"]["roof_surface"]["expected_chamfer_down_valleys"], true);
      EXPECT_EQ(report["chamfer"]["flared_features"], 2);
    }
    if (o.pedestal != 0.0) {
      EXPECT_EQ(report["pedestal"]["height"], 0.2) << row.name;
    }
  }
}

TEST(ConversionDriverEndToEnd, EmbossCarvesTheRoofsIntoTheBase) {
  Folder folder;
  // 5 thick, because the deepest roof goes 3 into the plate and must leave a back.
  ConvertOptions o = plate_options(folder, two_feature_plate(5.0));
  o.emboss = true;
  o.roofs_output = folder / "roofs.json";
  convert_once(o, quiet());
  const Mesh out = load(o.output).mesh;
  EXPECT_TRUE(test::valid_solid(out));
  // The features are gone from the top and their shapes are cut out of the plate: 30 x 20 x 5 =
  // 3000, less 64 x 2 and 40 x 3.
  EXPECT_NEAR(test::signed_volume(out), 3000.0 - 128.0 - 120.0, 1e-6);
  const Json report = read_json(folder / "plate_out.json");
  EXPECT_EQ(report["emboss"]["carved_features"], Json({0, 1}));
  EXPECT_EQ(report["validation"]["roof_surface"]["expected_emboss_pockets"], true);
  const Json roofs = read_json(*o.roofs_output);
  ASSERT_EQ(roofs["roofs"].size(), 2u);
  for (const Json& r : roofs["roofs"]) {
    // The roofs file lists the solids still standing above the floor at z = 5; the operation tells
    // the reader to cut with them instead of joining them.
    EXPECT_EQ(r["operation"], "cut");
    EXPECT_GT(r["top_point"][2].get<double>(), 5.0);
  }
}

// A picked block carved with a downward chamfer: its pocket opens 2 wider than the block at
// the floor, over the whole foot of the dot 1 beside it, which is kept as it was. The dot stands
// on a pillar of the plate, as high as the floor, in the pocket instead of hanging over it.
TEST(ConversionDriverEndToEnd, AnEmbossedFlareLeavesTheKeptFeaturesBesideItStanding) {
  Folder folder;
  // The block is x 10..20, y 5..15 and 2 high; the dot is x 21..22, y 9..11 and 1 high. A flare of
  // 2 reaches x = 22, so the dot's whole foot lies in the pocket.
  const double t = 5.0;
  const Mesh plate = test::heightfield_solid({0, 10, 20, 21, 22, 30}, {0, 5, 9, 11, 15, 20},
                                             {t, t,       t, t,       t,  //
                                              t, t + 2.0, t, t,       t,  //
                                              t, t + 2.0, t, t + 1.0, t,  //
                                              t, t + 2.0, t, t,       t,  //
                                              t, t,       t, t,       t});
  ConvertOptions o = plate_options(folder, plate);
  o.include_points = std::vector<Point2>{{15.0, 10.0}};
  o.chamfer = "down";
  o.emboss = true;
  convert_once(o, quiet());
  const Mesh out = load(o.output).mesh;
  EXPECT_TRUE(test::valid_solid(out));
  EXPECT_TRUE(one_part(out));
  // The dot's top. Had the block been left standing, the highest point would be t + 2.
  EXPECT_EQ(bounding_box(out).max[2], t + 1.0);
  // Under the dot the plate is whole: the section just below the floor holds the dot's foot.
  const Geometry foot = polygon(Ring{{21.0, 9.0}, {22.0, 9.0}, {22.0, 11.0}, {21.0, 11.0}});
  // The dot's foot is 1 x 2. A section half a millimetre below the floor that covers all of it
  // shows the pillar is solid there; a dot left over the open pocket would give 0.
  EXPECT_NEAR(area(intersection(section(out, t - 0.5), foot)), 2.0, 1e-6);
  const Json report = read_json(folder / "plate_out.json");
  EXPECT_EQ(report["emboss"]["carved_features"].size(), 1u);
}

// A 20 x 20 plate with a square ring 3 tall around a 6 x 6 floor cell.
Mesh ring_plate(double thickness) {
  // The ring runs from 5 to 15 with walls 2 wide, around the floor cell 7..13. Carving it right
  // through the plate would cut that middle piece off.
  const std::vector<double> xs = {0, 5, 7, 13, 15, 20}, ys = xs;
  const double t = thickness, r = thickness + 3.0;
  return test::heightfield_solid(xs, ys, {t, t, t, t, t,  //
                                          t, r, r, r, t,  //
                                          t, r, t, r, t,  //
                                          t, r, r, r, t,  //
                                          t, t, t, t, t});
}

// Through the engine: an emboss as deep as the plate is thick is refused with its depth and
// the thickness before the model is assembled, also where it would cut a ring's middle loose.
TEST(ConversionDriverEngine, AnEmbossThroughThePlateIsRefusedWithItsDepthAndThickness) {
  // The limits are tested from both sides: 3 deep into 3 thick is refused, into 3.1 it converts
  // and leaves a back of 0.1.
  const struct {
    const char* name;
    Mesh source;
    const char* error;  // empty: converted
  } rows[] = {
      {"bar deeper than the plate", two_feature_plate(2.0),
       "The emboss would carve 3 mm deep into a plate only 2 mm thick and cut through its back; "
       "cap the roofs lower than 2 mm, or emboss a thicker plate"},
      {"bar as deep as the plate", two_feature_plate(3.0),
       "The emboss would carve 3 mm deep into a plate only 3 mm thick and cut through its back; "
       "cap the roofs lower than 3 mm, or emboss a thicker plate"},
      {"ring whose middle would come loose", ring_plate(2.5),
       "The emboss would carve 3 mm deep into a plate only 2.5 mm thick and cut through its "
       "back; cap the roofs lower than 2.5 mm, or emboss a thicker plate"},
      {"a plate just thicker", two_feature_plate(3.1), ""},
      {"ring on a thicker plate", ring_plate(3.5), ""},
  };
  for (const auto& row : rows) {
    Folder folder;
    write_file_bytes(folder / "plate.stl", serialize(row.source, FileKind::Stl));
    write_file_bytes(folder / "request.json",
                     json_text(Json{{"api", 8},
                                    {"source", (folder / "plate.stl").string()},
                                    {"output", (folder / "out.stl").string()},
                                    {"normal", {0, 0, 1}},
                                    {"emboss", true}}));
    RunSettings settings;
    // The engine's own entry is used, with the quiet driver put in its place behind it, so the
    // refusal is seen as a caller of the engine gets it.
    settings.model_convert = model_level_conversion(conversion_driver(quiet()));
    // The result goes beside the scratch folder and not into it, so that the folder's list of
    // names shows just what the conversion left there. The folder's unique name keeps it apart
    // from other runs.
    const fs::path result =
        folder.path().parent_path() / (folder.path().filename().string() + ".result.json");
    const int code = run(folder / "request.json", result, settings);
    const Json answer = parse_json(read_file_bytes(result));
    // Outside the folder, so the folder's destructor would not remove it. It is deleted as soon as
    // it has been read, before a check can end the test.
    fs::remove(result);
    // True when the text is not empty, that is when the row expects a refusal.
    if (*row.error) {
      EXPECT_EQ(code, 3) << row.name;
      EXPECT_EQ(answer["error"], row.error) << row.name;
      EXPECT_EQ(folder.names(), (std::vector<std::string>{"plate.stl", "request.json"}))
          << row.name;
      continue;
    }
    ASSERT_EQ(code, 0) << row.name << ": " << json_text(answer);
    const Mesh out = load(folder / "out.stl").mesh;
    EXPECT_TRUE(test::valid_solid(out)) << row.name;
    // The pocket must not come out through the underside at z = 0.
    EXPECT_GT(bounding_box(out).min[2], -1e-6) << row.name;
  }
}

// A plate exported as separate bodies converts as the one body they form: the 3MF of two
// objects that the CAD program wrote (plate 20 x 20 x 2, boss 10 x 10 x 1 on its top), and the
// same plate and boss as two shells of one STL, touching or sunk into the plate.
TEST(ConversionDriverEngine, APlateAndABossAsTwoBodiesConvertAsOne) {
  const Mesh plate = test::box_mesh({0, 0, 0}, {20, 20, 2});
  // Two closed shells in one mesh, not united. With the boss starting at 2.0 they touch at the
  // plate's top; at 1.0 it is sunk in by 1. Both end at 3 and so form the same body.
  const auto shells = [&](double boss_bottom) {
    Mesh m = plate;
    append_mesh(m, test::box_mesh({5, 5, boss_bottom}, {15, 15, 3}));
    return serialize(m, FileKind::Stl);
  };
  // The row that uses this file is added just when the file is there; the two rows made in code
  // run in any case.
  const fs::path cad =
      fs::path(test::fixtures_folder()) / "stress" / "two_object_3mf" / "model.3mf";
  struct Row {
    const char* name;
    std::string file;  // under this name
    std::string bytes;
  };
  std::vector<Row> rows = {{"two shells of one STL", "plate.stl", shells(2.0)},
                           {"boss sunk into the plate", "plate.stl", shells(1.0)}};
  if (fs::exists(cad))
    rows.push_back({"two objects of one 3MF", "plate.3mf", read_file_bytes(cad)});
  // No prism builder: the volume below is that of real 45 degree slopes.
  DriverSettings real;
  real.progress = [](const std::string&) {};
  for (const Row& row : rows) {
    Folder folder;
    write_file_bytes(folder / row.file, row.bytes);
    write_file_bytes(folder / "request.json",
                     json_text(Json{{"api", 8},
                                    {"source", (folder / row.file).string()},
                                    {"output", (folder / "out.stl").string()},
                                    {"normal", {0, 0, 1}}}));
    RunSettings settings;
    settings.model_convert = model_level_conversion(conversion_driver(real));
    const fs::path result =
        folder.path().parent_path() / (folder.path().filename().string() + ".result.json");
    ASSERT_EQ(run(folder / "request.json", result, settings), 0)
        << row.name << ": " << read_file_bytes(result);
    const Json answer = parse_json(read_file_bytes(result));
    fs::remove(result);
    EXPECT_EQ(answer["summary"]["roofed"], 1) << row.name;
    const Json report = read_json(folder / "out.json");
    EXPECT_EQ(report["files"]["source_bodies"]["united"], 2) << row.name;
    EXPECT_EQ(report["files"]["source_bodies"]["result_bodies"], 1) << row.name;
    // The driver was handed the union, a copy in the processed-frame folder.
    EXPECT_TRUE(fs::exists(folder / "out_processed_frame" / "plate_processed.stl")) << row.name;
    // As written: one closed body, the plate and the boss roofed at 45 degrees to its top.
    const Mesh out = load(folder / "out.stl").mesh;
    EXPECT_TRUE(test::valid_solid(out)) << row.name;
    // The plate holds 20 x 20 x 2 = 800. The boss is a frustum 1 high, from 10 x 10 to 8 x 8: a
    // third of 100 + 64 and their geometric mean 80, about 81.33.
    EXPECT_NEAR(test::signed_volume(out), 800.0 + (100.0 + 64.0 + 80.0) / 3.0, 1e-3) << row.name;
    EXPECT_NEAR(bounding_box(out).max[2], 3.0, 1e-6) << row.name;
  }
}

// A model of one body takes the same road as before: the driver converts the source itself,
// and the model written is the driver's own, byte for byte.
TEST(ConversionDriverEngine, AModelOfOneBodyIsConvertedAsItIs) {
  Folder folder;
  write_file_bytes(folder / "plate.stl",
                   serialize(test::plate_with_bosses(20, 20, 2, 10, 1, {{10, 10}}), FileKind::Stl));
  ConvertOptions direct;
  direct.source_path = folder / "plate.stl";
  direct.output = folder / "direct.stl";
  // The reference: the same source converted by the driver alone, with the same prism roofs as the
  // run through the engine below.
  convert_once(direct, quiet());
  write_file_bytes(folder / "request.json",
                   json_text(Json{{"api", 8},
                                  {"source", (folder / "plate.stl").string()},
                                  {"output", (folder / "out.stl").string()},
                                  {"normal", {0, 0, 1}}}));
  RunSettings settings;
  settings.model_convert = model_level_conversion(conversion_driver(quiet()));
  const fs::path result =
      folder.path().parent_path() / (folder.path().filename().string() + ".result.json");
  ASSERT_EQ(run(folder / "request.json", result, settings), 0);
  fs::remove(result);
  // Equal bytes, so the engine added no step of its own that touches the geometry; the two checks
  // below say the same of the report and of the folder for processed copies.
  EXPECT_EQ(read_file_bytes(folder / "out.stl"), read_file_bytes(folder / "direct.stl"));
  EXPECT_FALSE(read_json(folder / "out.json")["files"].contains("source_bodies"));
  EXPECT_FALSE(fs::exists(folder / "out_processed_frame"));
}

TEST(ConversionDriverFiles, BaseOutlineOffTheTopsHasNoTopPoint) {
  // Declared before the conversion state, which keeps a pointer to it.
  ConvertOptions o;
  o.outline = "base";
  // Built by hand with the fields this stage is given here, since a full run would not lead to an
  // outline apart from its top face.
  driver::Conversion c;
  c.options = &o;
  c.x.tolerance = 1e-5;
  c.x.heights = {1.0};
  c.x.polygons = {from_wkt("POLYGON ((0 0, 1 0, 1 1, 0 1, 0 0))")};
  // The feature is the unit square at the origin and the raised top lies at 5..6, so they share no
  // point that could serve as the roof's top.
  c.x.top_footprint = from_wkt("POLYGON ((5 5, 6 5, 6 6, 5 6, 5 5))");
  c.roof_solids.push_back({0, "join", poly_solid_for_test()});
  // The run must stop with the feature's number instead of writing a roof without a top point.
  EXPECT_EQ(error_text([&] { driver::roofs_file(c); }),
            "RuntimeError: No top point for feature 0: its base outline does not meet the raised "
            "top faces");
}

// Failures through the engine entry: a refusal of the geometry is exit 3 with the folder as it
// was.
TEST(ConversionDriverEngine, GeometryFailuresExitThreeAndWriteNothing) {
  struct Row {
    std::string name;
    // A function, so that each row's mesh is made when its turn comes.
    std::function<Mesh()> source;
    bool all_invalid;
    std::string detail;
  };
  const std::vector<Row> rows = {
      {"no candidate passes", [] { return two_feature_plate(); }, true,
       "RuntimeError: {\"validation\": {"},
      {"open source without backing",
       [] {
         Mesh m = two_feature_plate();
         std::vector<Tri> kept;
         for (const Tri& t : m.faces) {
           // Drops each triangle with its three corners at z = 0. Without a bottom there is no
           // flat backing to match, and the lower slice is not intact either, so both ways of
           // rebuilding are closed.
           bool bottom = true;
           for (int k = 0; k < 3; ++k) bottom &= m.vertices[t[k]][2] == 0.0;
           if (!bottom) kept.push_back(t);
         }
         m.faces = kept;
         return m;
       },
       false,
       "RuntimeError: Non-watertight source has neither a matching flat backing nor an intact "
       "lower backing slice"},
  };
  for (const Row& row : rows) {
    Folder folder;
    write_file_bytes(folder / "plate.stl", serialize(row.source(), FileKind::Stl));
    write_file_bytes(folder / "request.json",
                     json_text(Json{{"api", 8},
                                    {"source", (folder / "plate.stl").string()},
                                    {"output", (folder / "out.stl").string()},
                                    {"normal", {0, 0, 1}},
                                    {"roofs", true}}));
    DriverSettings s = quiet();
    if (row.all_invalid)
      s.candidate_check = [](const std::string&, const Mesh& m) {
        // The meshes are good; the forced second body alone must turn down each candidate, which
        // ends in the export failure.
        MeshValidation v = mesh_validation(m);
        v.body_count = 2;
        return v;
      };
    RunSettings settings;
    settings.model_convert = model_level_conversion(conversion_driver(s));
    const fs::path result =
        folder.path().parent_path() / (folder.path().filename().string() + ".result.json");
    EXPECT_EQ(run(folder / "request.json", result, settings), 3) << row.name;
    const Json answer = parse_json(read_file_bytes(result));
    EXPECT_EQ(answer["ok"], false) << row.name;
    // Compared by its start: for the export failure, the validation's JSON follows.
    EXPECT_EQ(answer["detail"].get<std::string>().substr(0, row.detail.size()), row.detail);
    // The report and the output are both absent. The result file is not in the list because it was
    // written beside the folder.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"plate.stl", "request.json"})) << row.name;
    fs::remove(result);
  }
}

// --------------------------------------------------------------------------------------------
// The roof kernel

TEST(ConversionDriverKernel, PlateVolumesBySlopeAndPedestal) {
  // Block 8 x 8 capped at 2 (74.667 at 45 degrees), bar 10 x 4 under its ridge (34.667); on a
  // 0.5 pedestal the block caps at 1.5 (64.5) and both stand on 0.5 blocks (32 + 20).
  const std::tuple<double, double, double> rows[] = {
      {45.0, 0.0, 1309.3333333}, {30.0, 0.0, 1269.1635}, {45.0, 0.5, 1351.1666667}};
  // At 30 degrees the slopes move in 1.732 per unit of height. The block, still capped at 2, holds
  // 49.149; the bar's ridge comes at 1.155 and it holds 20.015; with the plate's 1200 that makes
  // 1269.164.
  for (const auto& [slope, pedestal, volume] : rows) {
    Folder folder;
    ConvertOptions o = plate_options(folder, two_feature_plate());
    o.slope_degrees = slope;
    o.pedestal = pedestal;
    // Default settings, as the volumes are those of the driver's own roofs; prisms would give 1448
    // in each row.
    DriverSettings s;
    s.progress = [](const std::string&) {};
    convert_once(o, s);
    const Mesh out = load(o.output).mesh;
    EXPECT_TRUE(test::valid_solid(out));
    EXPECT_NEAR(test::signed_volume(out), volume, 1e-3) << slope;
  }
}

}  // namespace
}  // namespace brilled
