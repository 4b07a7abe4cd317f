/*
 * Runs the model-level conversion on small meshes made in code, with a fake driver that records
 * its calls and can be told to spoil its result. Requests go down two roads: an STL to STL request
 * with its normal along +Z lets the driver work on the source itself, while a turned or 3MF one
 * goes through a processed-frame folder, is restored, checked and then written. The tests on the
 * Roads fixture look at what the driver was given, what the report says and which names are left
 * in the scratch folder. The tests without a folder call the steps directly: the profile, the
 * restore candidates, the comparison of geometry, the backing registration and the region pick.
 */
#include "model/model_convert.hpp"

#include <sys/stat.h>

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "model/convert_support.hpp"
#include "model/output_files.hpp"
#include "platform/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

using namespace brilled::test;

// TOPOLOGY and BACKING are the two findings of the final check. When both apply they are joined by
// "; ", and KEPT with the folder's path closes the message in either case.
const std::string TOPOLOGY =
    "restored STL failed topology checks after float32 serialization, with and without cleanup";
const std::string BACKING = "restored backing does not coincide with the source backing";
const std::string KEPT = ". Processed-frame result kept in ";

// Plate top at z = 3 and boss tops at 3 + 2 = 5. The tests below compare with these heights
// exactly, and the region pick tells the bosses apart by x = 20, so a change of the sizes here has
// to be carried over there.
Mesh plate() {
  return plate_with_bosses(40.0, 30.0, 3.0, 8.0, 2.0, {{10.0, 10.0}, {28.0, 18.0}});
}

// A turn that puts +Z at an oblique direction.
Mat3 tilt() {
  const double a = 30.0 * std::numbers::pi / 180.0, b = 20.0 * std::numbers::pi / 180.0;
  const Mat3 rx{{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
  const Mat3 rz{{{std::cos(b), -std::sin(b), 0}, {std::sin(b), std::cos(b), 0}, {0, 0, 1}}};
  Mat3 out{};
  // The product rz rx turns about x first and then about z. +Z ends at (sin b sin a, -cos b sin a,
  // cos a), about (0.17, -0.47, 0.87), along no axis. The sums rely on out starting at zero.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) out[i][j] += rz[i][k] * rx[k][j];
    }
  }
  return out;
}

// Every vertex of `a` within `tolerance` of a vertex of `b` and back.
::testing::AssertionResult close_vertex_sets(const Mesh& a, const Mesh& b, double tolerance) {
  // Gives the index of the first vertex of x that has no vertex of y within the tolerance. With an
  // empty y the distance stays at 1e300, so the first vertex of x is reported.
  const auto near = [tolerance](const Mesh& x, const Mesh& y) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < x.vertices.size(); ++i) {
      double best = 1e300;
      for (const Vec3& w : y.vertices) best = std::min(best, vec_norm(vec_sub(x.vertices[i], w)));
      if (best > tolerance) return i;
    }
    return std::nullopt;
  };
  // Both directions are needed: the first alone would accept a result that had lost some of the
  // vertices of b.
  if (auto i = near(a, b)) return ::testing::AssertionFailure() << "vertex " << *i << " of a";
  if (auto i = near(b, a)) return ::testing::AssertionFailure() << "vertex " << *i << " of b";
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// Profile

TEST(ConversionProfile, KeysFollowTheirPresenceRules) {
  const Mat3 I{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // Half a turn about x, taking (x, y, z) to (x, -y, -z).
  const Mat3 down{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  struct Case {
    const char* name;
    ConvertArguments arguments;
    Mat3 R;
    std::optional<fs::path> roofs;
    const char* expected;
  };
  ConvertArguments defaults;
  ConvertArguments everything;
  everything.slope_degrees = 30.0;
  everything.height_offset = -0.5;
  everything.cap_height = 1.5;
  // Under the half turn this becomes (1, -2, -3), and the profile keeps x and y of it: [1.0,
  // -2.0].
  everything.include_points = std::vector<Vec3>{{1.0, 2.0, 3.0}};
  everything.exclude_border = true;
  everything.include_attached = true;
  // The line width stays unset on purpose for the expected text: once a layer height is given both
  // fdm keys appear, the unset one as null.
  everything.fdm_layer_height = 0.2;
  everything.outline = Outline::Base;
  everything.chamfer = Chamfer::Down;
  everything.emboss = true;
  everything.pedestal = 0.4;
  // A layer height of zero counts as none given, and it takes the line width of 0.4 out of the
  // profile with it. The expected text is therefore that of the defaults.
  ConvertArguments zero_layer;
  zero_layer.fdm_layer_height = 0.0;
  zero_layer.fdm_line_width = 0.4;
  const Case cases[] = {
      {"defaults", defaults, I, std::nullopt,
       R"({"slope_degrees": 45.0, "height_cap": true, "height_offset": 0.0, "cap_height": null, )"
       R"("exclude_border": false, "preserve_unselected": false, "fast_junctions": true})"},
      {"everything, turned", everything, down, fs::path("/o/p.roofs.processed.json"),
       R"({"slope_degrees": 30.0, "height_cap": true, "height_offset": -0.5, "cap_height": 1.5, )"
       R"("include_points": [[1.0, -2.0]], "exclude_border": true, "preserve_unselected": false, )"
       R"("include_attached": true, "fdm_layer_height": 0.2, "fdm_line_width": null, )"
       R"("fast_junctions": true, "outline": "base", "chamfer": "down", "emboss": true, )"
       R"("pedestal": 0.4, "roofs_output": "/o/p.roofs.processed.json"})"},
      {"zero layer height", zero_layer, I, std::nullopt,
       R"({"slope_degrees": 45.0, "height_cap": true, "height_offset": 0.0, "cap_height": null, )"
       R"("exclude_border": false, "preserve_unselected": false, "fast_junctions": true})"},
  };
  for (const Case& c : cases) {
    // Compared as text, so a key that moves to another place fails just like a wrong value.
    EXPECT_EQ(json_text(to_json(conversion_profile(c.arguments, c.R, {0, 0, 0}, c.roofs)),
                        JsonStyle::Compact),
              c.expected)
        << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// The two roads with the fake driver

class Roads : public ScratchFolder {
 protected:
  fs::path write_source(const Mesh& mesh, const std::string& name) {
    const fs::path path = dir_ / name;
    // The extension decides the format, so the same helper writes STL and 3MF sources.
    spit(path, serialize(mesh, file_format(path)));
    return path;
  }
  // Output and roofs file are placed in the scratch folder, where listing(dir_) will show them.
  // Pass roofs = false for a call that asks for no roofs file.
  ConvertArguments request(const fs::path& source, const std::string& output, const Vec3& normal,
                           bool roofs = true) {
    ConvertArguments a;
    a.source = source;
    a.output = dir_ / output;
    a.normal = normal;
    if (roofs) a.roofs_output = dir_ / "roofs.json";
    return a;
  }
  // Created for each test, since GoogleTest builds a new fixture object for every test. Within one
  // test the calls of a loop add up in it.
  std::shared_ptr<std::vector<DriverCall>> calls_ = std::make_shared<std::vector<DriverCall>>();
};

TEST_F(Roads, IdentityRoadConvertsTheSourceInPlace) {
  const fs::path source = write_source(plate(), "part.stl");
  // The normal has length 2: it is brought to unit length, still counts as straight up, and is
  // reported as [0, 0, 1].
  ConvertArguments a = request(source, "out.stl", {0, 0, 2});
  a.floor_point = Vec3{5.0, 5.0, 3.0};
  const Json report = convert(a, fake_driver(calls_));

  ASSERT_EQ(calls_->size(), 1u);
  EXPECT_EQ((*calls_)[0].base_z, 3.0);
  // The source is passed on with its links resolved, the output as it was given. The two are
  // therefore compared with differently made paths, which matters where the temporary folder is
  // itself reached through a link.
  EXPECT_EQ((*calls_)[0].source, fs::canonical(source));
  EXPECT_EQ((*calls_)[0].output, dir_ / "out.stl");
  // The driver writes its roofs under an interim name beside the output. The listing below shows
  // that this file is gone once roofs.json has been made from it.
  EXPECT_EQ((*calls_)[0].profile["roofs_output"], (dir_ / "out.roofs.processed.json").string());
  EXPECT_FALSE(fs::exists(dir_ / "out_processed_frame"));
  EXPECT_EQ(listing(dir_),
            (std::set<std::string>{"part.stl", "out.stl", "out.json", "roofs.json"}));

  const Json written = parse_json(slurp(dir_ / "out.json"));
  EXPECT_EQ(written, report);
  const Json& o = report["orientation"];
  // This road has no plane_conditioning and no final_validation, because nothing was turned and
  // nothing had to be restored.
  EXPECT_EQ(keys(o), (std::vector<std::string>{"method", "picked_face", "region_faces", "normal",
                                               "tilt_from_z_degrees", "rotation", "coordinate_note",
                                               "pivot", "processed_frame"}));
  EXPECT_EQ(o["method"], "identity");
  EXPECT_EQ(json_text(o["normal"], JsonStyle::Compact), "[0.0, 0.0, 1.0]");
  EXPECT_EQ(o["tilt_from_z_degrees"], 0.0);
  EXPECT_EQ(o["processed_frame"], "source");
  EXPECT_EQ(json_text(report["files"], JsonStyle::Compact),
            R"j({"source_format": "stl", "output_format": "stl", "source_unit": "none (STL)", )j"
            R"j("output_unit": null, "source_objects": 1})j");
  // The driver's own entries stay at the front.
  EXPECT_EQ(keys(report).front(), "source");
  EXPECT_EQ(report["source"], fs::canonical(source).string());

  const Json roofs = parse_json(slurp(dir_ / "roofs.json"));
  EXPECT_EQ(roofs["frame"], "source");
  EXPECT_EQ(json_text(roofs["normal"], JsonStyle::Compact), "[0.0, 0.0, 1.0]");
  EXPECT_TRUE(valid_solid(load(dir_ / "out.stl").mesh));
}

// One source and output pair with the method the report must name. The turn is applied to the
// plate and to its upward normal alike.
struct TurnedCase {
  const char* name;
  Mat3 turn;  // applied to the plate to make the source
  const char* source_name;
  const char* output_name;
  const char* method;
};

class TurnedRoad : public Roads, public ::testing::WithParamInterface<TurnedCase> {};

TEST_P(TurnedRoad, RestoresChecksAndWritesTheOutput) {
  const TurnedCase& c = GetParam();
  const Mesh model = transformed(plate(), c.turn);
  // Turned with the model, so the request still means the plate's top whatever the position of the
  // source.
  const Vec3 normal = mat_vec(c.turn, Vec3{0, 0, 1});
  const fs::path source = write_source(model, c.source_name);
  const std::string out_stem = fs::path(c.output_name).stem().string();
  const std::string src_stem = fs::path(c.source_name).stem().string();
  const Json report = convert(request(source, c.output_name, normal), fake_driver(calls_));

  const fs::path folder = dir_ / (out_stem + "_processed_frame");
  ASSERT_EQ(calls_->size(), 1u);
  EXPECT_EQ((*calls_)[0].source, folder / (src_stem + "_processed.stl"));
  EXPECT_EQ((*calls_)[0].output, folder / (out_stem + ".stl"));
  // Neither a failure record nor a roofs file belongs in the folder after a run that succeeded.
  EXPECT_EQ(listing(folder), (std::set<std::string>{src_stem + "_processed.stl", out_stem + ".stl",
                                                    out_stem + ".json"}));
  const fs::path output = dir_ / c.output_name;
  EXPECT_EQ(parse_json(slurp(dir_ / (out_stem + ".json"))), report);
  EXPECT_EQ(report["source"], fs::canonical(source).string());
  EXPECT_EQ(report["output"], output.string());

  const Json& o = report["orientation"];
  EXPECT_EQ(keys(o),
            (std::vector<std::string>{"method", "picked_face", "region_faces", "normal",
                                      "tilt_from_z_degrees", "rotation", "coordinate_note", "pivot",
                                      "plane_conditioning", "processed_frame", "processed_source",
                                      "processed_output", "final_validation"}));
  EXPECT_EQ(o["method"], c.method);
  // The key is present for each case, but null where the folder is used for a change of format
  // only and no turn takes place.
  EXPECT_EQ(o["plane_conditioning"].is_null(), std::string(c.method) == "identity");
  EXPECT_EQ(o["processed_frame"], folder.string());
  const Json& fv = o["final_validation"];
  // The result as it came back passed at once, hence a single trial and no cleanup entry.
  EXPECT_EQ(fv["restore_candidate"], "direct");
  EXPECT_FALSE(fv.contains("cleanup"));
  EXPECT_EQ(fv["restore_trials"].size(), 1u);
  // A registration that checked no vertex at all also passes, so a deviation of zero would prove
  // little without this.
  EXPECT_GT(fv["backing_registration"]["checked_vertices"].get<int>(), 0);
  EXPECT_EQ(fv["backing_registration"]["unmatched_vertices"], 0);

  // The written output: closed, one body, and the model it came from.
  const Mesh written = load(output).mesh;
  EXPECT_TRUE(valid_solid(written));
  // Compared with the source as loaded, not with the mesh in memory, because writing an STL has
  // already rounded its coordinates to float32. The tolerance leaves room for the turn there and
  // back.
  EXPECT_TRUE(close_vertex_sets(written, load(source).mesh, 1e-4));
  const Json& files = report["files"];
  // A 3MF is read back and compared with the geometry that passed the checks, and the report
  // records both results. An STL output has no such entry.
  if (file_format(output) == FileKind::ThreeMf) {
    EXPECT_EQ(threemf_unit(output), "millimeter");
    EXPECT_EQ(files["output_matches_validated_geometry"], true);
    EXPECT_EQ(files["output_validation"]["watertight"], true);
  } else {
    EXPECT_FALSE(files.contains("output_validation"));
  }
  // The entry is expected in the STL to 3MF case alone: an STL states no unit, yet the 3MF needs
  // one. The left side tests for the key first, since at() would throw where it is absent.
  EXPECT_EQ(files.contains("output_unit_assumed") && files.at("output_unit_assumed").is_boolean(),
            file_format(output) == FileKind::ThreeMf && file_format(source) == FileKind::Stl);

  // Roofs mapped back: the fake's roof stood on the processed top, so its base lies on the
  // turned plate's top plane in the source frame.
  const Json roofs = parse_json(slurp(dir_ / "roofs.json"));
  EXPECT_FALSE(fs::exists(dir_ / (out_stem + ".roofs.processed.json")));
  EXPECT_EQ(roofs["frame"], "source");
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(roofs["normal"][k].get<double>(), normal[k], 1e-12);
}

// The turn of 1e-9 in "nearly_up" is still a rotation: a normal that close to +Z is not rounded to
// the identity. The last two cases have no turn and take this road because one of their files is a
// 3MF.
INSTANTIATE_TEST_SUITE_P(
    Cases, TurnedRoad,
    ::testing::Values(TurnedCase{"upside_down", Mat3{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
                                 "part.stl", "out.stl", "axis_permutation"},
                      TurnedCase{"oblique", tilt(), "part.stl", "out.stl", "rotation"},
                      TurnedCase{"nearly_up", Mat3{{{1, 0, 0}, {0, 1, -1e-9}, {0, 1e-9, 1}}},
                                 "part.stl", "out.stl", "rotation"},
                      TurnedCase{"stl_to_3mf", Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, "part.stl",
                                 "out.3mf", "identity"},
                      TurnedCase{"3mf_to_stl", Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, "part.3mf",
                                 "out.stl", "identity"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Roads, AThreeMfOutputCarriesTheSourceUnit) {
  const fs::path source = dir_ / "part.3mf";
  spit(source, serialize(plate(), FileKind::ThreeMf, "inch"));
  // No roofs are asked for. As the source states its unit, the files entry has no
  // output_unit_assumed, which the exact text below would show.
  const Json report = convert(request(source, "out.3mf", {0, 0, 1}, false), fake_driver(calls_));
  EXPECT_EQ(threemf_unit(dir_ / "out.3mf"), "inch");
  EXPECT_EQ(json_text(report["files"], JsonStyle::Compact),
            R"({"source_format": "3mf", "output_format": "3mf", "source_unit": "inch", )"
            R"("output_unit": "inch", "source_objects": 1, "output_validation": {"watertight": )"
            R"(true, "winding_consistent": true, "body_count": 1, "boundary_edges": 0, )"
            R"("nonmanifold_edges": 0, "faces": )" +
                std::to_string(plate().faces.size()) +
                R"(, "degenerate_faces": 0, "repeated_faces": 0}, )"
                R"("output_matches_validated_geometry": true})");
}

// Each case ends in an exception carrying the findings, with the processed-frame result kept for a
// look at it.
TEST_F(Roads, AFailedCheckLeavesTheRecordAndWritesNothingAtTheOutput) {
  const fs::path source = write_source(plate(), "part.stl");
  const fs::path folder = dir_ / "out_processed_frame";
  const struct {
    const char* name;
    FakeResult result;
    const char* output;
    std::string text;
  } cases[] = {
      {"open", {true, false}, "out.stl", TOPOLOGY},
      {"shifted", {false, true}, "out.stl", BACKING},
      {"both", {true, true}, "out.stl", TOPOLOGY + "; " + BACKING},
      {"open 3mf", {true, false}, "out.3mf", TOPOLOGY},
  };
  for (const auto& c : cases) {
    // The folder of the case before would otherwise supply the record that is read below.
    fs::remove_all(folder);
    try {
      convert(request(source, c.output, {0, 0, -1}), fake_driver(calls_, c.result));
      // Reached when convert returns normally, which would be an undetected bad result.
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.message(), c.text + KEPT + folder.string()) << c.name;
      EXPECT_EQ(e.origin(), origin::ORIENTATION);
    }
    // No out.stl, out.json or roofs.json, but the driver's interim roofs file stays beside the
    // output after a failure.
    EXPECT_EQ(listing(dir_), (std::set<std::string>{"part.stl", "out_processed_frame",
                                                    "out.roofs.processed.json"}))
        << c.name;
    const Json record = parse_json(slurp(folder / "orientation_failure.json"));
    EXPECT_EQ(keys(record).back(), "files") << c.name;
    EXPECT_TRUE(record.contains("final_validation")) << c.name;
    // The output was not written, so there is nothing that could have been read back.
    EXPECT_FALSE(record["files"].contains("output_validation")) << c.name;
    // With a triangle dropped neither candidate is closed. The clean-up is tried second, and so it
    // is the one named in the record. A model that is only shifted does not need that second
    // trial.
    if (c.result.open) {
      const Json& fv = record["final_validation"];
      EXPECT_EQ(fv["restore_candidate"], "float32_cleanup") << c.name;
      EXPECT_EQ(fv["restore_trials"].size(), 2u) << c.name;
      EXPECT_TRUE(fv.contains("cleanup")) << c.name;
    }
  }
}

// Each case makes the source the same file as one path that the call would write: by name, by a
// symbolic link or by a hard link. The hard link shows that comparing paths as text would not be
// enough. The normals and the 3MF output are chosen so that the road taken does write the path in
// question; -Z leads through the processed-frame folder.
TEST_F(Roads, EveryPathTheCallWritesIsGuardedBeforeAnythingIsTouched) {
  const fs::path folder = dir_ / "out_processed_frame";
  const struct {
    const char* name;
    const char* source;  // relative to the scratch folder
    const char* link;    // made a symbolic link to the source, unless empty
    const char* hard;    // made a hard link to the source, unless empty
    const char* output;
    const char* roofs;
    Vec3 normal;
  } cases[] = {
      {"output is the source", "out.stl", "", "", "out.stl", "", {0, 0, -1}},
      {"output is a hard link", "part.stl", "", "out.stl", "out.stl", "", {0, 0, 1}},
      {"report", "part.stl", "out.json", "", "out.stl", "", {0, 0, 1}},
      {"processed roofs",
       "part.stl",
       "out.roofs.processed.json",
       "",
       "out.stl",
       "r.json",
       {0, 0, 1}},
      {"roofs output", "part.stl", "", "", "out.stl", "part.stl", {0, 0, 1}},
      {"processed copy",
       "part.stl",
       "out_processed_frame/part_processed.stl",
       "",
       "out.stl",
       "",
       {0, 0, -1}},
      {"processed output", "out_processed_frame/out.stl", "", "", "out.stl", "", {0, 0, -1}},
      {"processed report",
       "part.stl",
       "out_processed_frame/out.json",
       "",
       "out.stl",
       "",
       {0, 0, -1}},
      {"failure record",
       "part.stl",
       "out_processed_frame/orientation_failure.json",
       "",
       "out.3mf",
       "",
       {0, 0, 1}},
  };
  const std::string bytes = serialize(plate(), FileKind::Stl);
  for (const auto& c : cases) {
    // The whole scratch folder goes, since links made for one case would change the next.
    fs::remove_all(dir_);
    fs::create_directories(folder);
    // In one case the source lies inside the processed-frame folder, which is why that folder is
    // made first.
    const fs::path source = dir_ / c.source;
    spit(source, bytes);
    // The first character of an empty string is the terminating zero, so this makes a link only
    // where the case names one.
    if (*c.link) fs::create_symlink(source, dir_ / c.link);
    if (*c.hard) fs::create_hard_link(source, dir_ / c.hard);
    // Taken after the links are made and before the call, so that equal listings afterwards mean
    // no name was added or removed.
    const std::set<std::string> before = listing(dir_), inside = listing(folder);
    ConvertArguments a = request(source, c.output, c.normal, false);
    if (*c.roofs) a.roofs_output = dir_ / c.roofs;
    try {
      convert(a, fake_driver(calls_));
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const ValueError& e) {
      EXPECT_EQ(e.message(), "Output must not overwrite the source") << c.name;
    }
    EXPECT_TRUE(calls_->empty()) << c.name;
    // The source is read again in full: writing through one of the links would have changed its
    // bytes while every name stayed the same.
    EXPECT_EQ(slurp(source), bytes) << c.name;
    EXPECT_EQ(listing(dir_), before) << c.name;
    EXPECT_EQ(listing(folder), inside) << c.name;
  }
}

TEST_F(Roads, AFailedRoofsMappingLeavesNoRoofsFile) {
  const fs::path source = write_source(plate(), "part.stl");
  for (const Vec3& normal : {Vec3{0, 0, 1}, Vec3{0, 0, -1}}) {
    // An old file left at this path would look like the result of the failed run, so it has to be
    // gone as well. The loop covers both roads, and the third flag of the fake makes the driver
    // leave out its roofs file.
    spit(dir_ / "roofs.json", "stale");
    EXPECT_THROW(
        convert(request(source, "out.stl", normal), fake_driver(calls_, {false, false, true})),
        FileNotFoundError);
    EXPECT_FALSE(fs::exists(dir_ / "roofs.json"));
    // The model and its report were complete before the roofs were mapped.
    EXPECT_TRUE(valid_solid(load(dir_ / "out.stl").mesh));
    EXPECT_TRUE(parse_json(slurp(dir_ / "out.json")).contains("orientation"));
  }
}

TEST_F(Roads, TheRoofsFileMustNotReplaceTheOutput) {
  const fs::path source = write_source(plate(), "part.stl");
  // The output, its report and the driver's interim roofs file: a roofs path equal to one of them
  // would overwrite a file of the same run.
  for (const char* roofs : {"out.stl", "out.json", "out.roofs.processed.json"}) {
    ConvertArguments a = request(source, "out.stl", {0, 0, 1});
    a.roofs_output = dir_ / roofs;
    EXPECT_THROW(convert(a, fake_driver(calls_)), ValueError) << roofs;
  }
  EXPECT_TRUE(calls_->empty());
}

// The counterpart to the case "processed output" among the guarded paths: the same source and
// output with the normal up. This road writes nothing into the processed-frame folder, so a source
// lying there is not in danger.
TEST_F(Roads, TheIdentityRoadMayReadTheProcessedOutputOfAnEarlierRun) {
  fs::create_directories(dir_ / "out_processed_frame");
  const fs::path source = write_source(plate(), "out_processed_frame/out.stl");
  convert(request(source, "out.stl", {0, 0, 1}), fake_driver(calls_));
  EXPECT_EQ(calls_->size(), 1u);
  EXPECT_TRUE(fs::exists(dir_ / "out.stl"));
}

// The folder may hold links from elsewhere. Opening such a name for writing would change the file
// it points to, so the link itself has to give way to a new regular file.
TEST_F(Roads, LinksInAReusedFolderAreReplacedNotFollowed) {
  const fs::path source = write_source(plate(), "part.stl");
  const fs::path folder = dir_ / "out_processed_frame";
  fs::create_directories(folder);
  fs::create_directories(dir_ / "elsewhere");
  const std::vector<std::string> names{"part_processed.stl", "out.stl", "out.json"};
  for (const std::string& name : names) {
    spit(dir_ / "elsewhere" / name, "keep me");
    fs::create_symlink(dir_ / "elsewhere" / name, folder / name);
  }
  spit(folder / "orientation_failure.json", "{}");  // an earlier failure stays
  convert(request(source, "out.stl", {0, 0, -1}), fake_driver(calls_));
  for (const std::string& name : names) {
    EXPECT_EQ(slurp(dir_ / "elsewhere" / name), "keep me") << name;
    // symlink_status looks at the name itself; a plain status would follow a link and report on
    // its target.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder / name))) << name;
  }
  EXPECT_EQ(slurp(folder / "orientation_failure.json"), "{}");
  EXPECT_TRUE(valid_solid(load(dir_ / "out.stl").mesh));
}

TEST_F(Roads, RefusalsBeforeTheDriver) {
  const fs::path source = write_source(plate(), "part.stl");
  ConvertArguments none = request(source, "out.stl", {0, 0, 1});
  // Neither a face nor a normal is left. far_face below is copied from this one, so that its face
  // index is the only pick it has.
  none.normal.reset();
  ConvertArguments zero = request(source, "out.stl", {0, 0, 0});
  ConvertArguments missing = request(source, "missing/out.stl", {0, 0, 1});
  ConvertArguments obj = request(source, "out.obj", {0, 0, 1});
  ConvertArguments far_face = none;
  far_face.face = 1000000;
  const struct {
    const char* name;
    ConvertArguments arguments;
    std::string text;
  } cases[] = {
      {"no normal", none, "Specify a face index or a normal"},
      {"zero normal", zero,
       "The normal of the picked face must be three finite numbers, not all zero."},
      {"missing folder", missing,
       "Output directory does not exist: " + (dir_ / "missing").string()},
      {"obj output", obj, "Unsupported file type '.obj'; use .stl or .3mf"},
      {"face outside", far_face, "Face index 1000000 is outside the mesh"},
  };
  for (const auto& c : cases) {
    try {
      convert(c.arguments, fake_driver(calls_));
      ADD_FAILURE() << c.name;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.text) << c.name;
    }
  }
  EXPECT_TRUE(calls_->empty());
  // The missing output folder has not been created either, nor has a processed-frame folder.
  EXPECT_EQ(listing(dir_), std::set<std::string>{"part.stl"});
}

// Opening a named pipe for writing waits until someone reads from it, so a conversion that got as
// far as writing would hang. The cases go through each path of both roads, and the refusal has to
// come before the driver runs.
TEST_F(Roads, APipeOrADeviceWhereAFileWillBeWrittenIsRefusedBeforeAnyWork) {
  const fs::path source = write_source(plate(), "part.stl");
  const fs::path folder = dir_ / "out_processed_frame";
  const struct {
    const char* name;
    fs::path special;  // made a pipe or a folder
    char kind;         // 'p' or 'f'
    Vec3 normal;
  } cases[] = {
      {"output", dir_ / "out.stl", 'p', {0, 0, 1}},
      {"report", dir_ / "out.json", 'p', {0, 0, -1}},
      {"roofs file", dir_ / "roofs.json", 'p', {0, 0, 1}},
      {"processed roofs", dir_ / "out.roofs.processed.json", 'p', {0, 0, 1}},
      {"processed copy", folder / "part_processed.stl", 'p', {0, 0, -1}},
      {"processed output", folder / "out.stl", 'p', {0, 0, -1}},
      {"processed report", folder / "out.json", 'p', {0, 0, -1}},
      {"failure record", folder / "orientation_failure.json", 'p', {0, 0, -1}},
      {"output as a folder", dir_ / "out.stl", 'f', {0, 0, 1}},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder);
    // Made for every case, also on the road that does not use it, because some of the special
    // files are placed inside.
    fs::create_directories(folder);
    if (c.kind == 'p') {
      ASSERT_EQ(::mkfifo(c.special.c_str(), 0600), 0) << c.name;
    } else {
      fs::create_directories(c.special);
    }
    try {
      convert(request(source, "out.stl", c.normal), fake_driver(calls_));
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const IsADirectoryError& e) {
      // A folder is reported as IsADirectoryError and a pipe as OsError with its own sentence. The
      // check of the kind in each handler keeps one from passing for the other.
      EXPECT_EQ(c.kind, 'f') << c.name << ": " << e.what();
    } catch (const OsError& e) {
      EXPECT_NE(c.kind, 'f') << c.name;
      EXPECT_NE(e.message().find(": it is not a regular file."), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_TRUE(calls_->empty()) << c.name;
    // Looks at the kind of the file without opening it, which for a pipe could block the test.
    const fs::file_status left = fs::symlink_status(c.special);
    EXPECT_TRUE(c.kind == 'p' ? fs::is_fifo(left) : fs::is_directory(left))
        << c.name << ": the special file was replaced";
    // The next case may need this very name for something else, as out.stl serves first as a pipe
    // and last as a folder.
    fs::remove_all(c.special);
  }
  // The writers refuse on their own as well: a pipe nobody reads never holds a write, and a
  // device is never written to or replaced.
  ASSERT_EQ(::mkfifo((dir_ / "late.json").c_str(), 0600), 0);
  EXPECT_THROW(write_file_bytes(dir_ / "late.json", "{}"), OsError);
  EXPECT_THROW(write_file_bytes("/dev/null", "{}"), OsError);
  EXPECT_THROW(refuse_special_file("/dev/null"), OsError);
  EXPECT_THROW(write_replacing(dir_ / "late.json", "{}"), OsError);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "late.json")));
  // The refused writers have not left a temporary file behind.
  EXPECT_EQ(listing(dir_), (std::set<std::string>{"part.stl", "late.json", "out_processed_frame"}));
}

TEST_F(Roads, AFaceIndexPicksItsPlaneAndAnEmptyRoofsPathAsksForNone) {
  const Mesh model = plate();
  const fs::path source = write_source(model, "part.stl");
  std::int64_t top = -1;
  const auto normals = face_normals(model);
  const auto centres = face_centroids(model);
  for (std::size_t f = 0; f < model.faces.size() && top < 0; ++f) {
    // The mean of three corners at z = 3 is exactly 3, so the comparison needs no tolerance. The
    // boss tops, at 5, are passed over. Should no face fit, top stays -1, an index that convert
    // refuses.
    if (normals[f][2] > 0.99 && centres[f][2] == 3.0) top = static_cast<std::int64_t>(f);
  }
  ConvertArguments a = request(source, "out.stl", {0, 0, 1});
  a.normal.reset();
  a.face = top;
  // A path that is set but empty counts as no request for roofs, so the driver's profile has no
  // roofs_output key.
  a.roofs_output = fs::path();
  const Json report = convert(a, fake_driver(calls_));
  EXPECT_EQ(report["orientation"]["picked_face"], top);
  // One triangle is picked, but the region grows over the plate's top, which the bosses split into
  // many triangles.
  EXPECT_GT(report["orientation"]["region_faces"].get<int>(), 2);
  EXPECT_EQ(report["orientation"]["method"], "identity");
  EXPECT_FALSE((*calls_)[0].profile.contains("roofs_output"));
}

// ---------------------------------------------------------------------------------------------
// Restore trials and read-back comparison

TEST(RestoreCandidates, TheCleanupRescuesADuplicatedTriangle) {
  // The untouched box passes with a single trial, which shows that the second trial further down
  // comes from the extra triangle.
  Mesh box = box_mesh({0, 0, 0}, {2, 3, 4});
  EXPECT_TRUE(restore_candidates(box).accepted);
  EXPECT_EQ(restore_candidates(box).trials.size(), 1u);
  // Each of the three edges of this face now has three faces instead of two, so the direct
  // candidate is no longer watertight.
  box.faces.push_back(box.faces[0]);
  const RestoreOutcome outcome = restore_candidates(box);
  EXPECT_TRUE(outcome.accepted);
  EXPECT_EQ(outcome.chosen.name, "float32_cleanup");
  ASSERT_EQ(outcome.trials.size(), 2u);
  EXPECT_EQ(outcome.trials[0]["restore_candidate"], "direct");
  EXPECT_EQ(outcome.trials[0]["watertight"], false);
  // One of the 13 faces goes, which leaves the box's 12 in the bytes that would be written.
  EXPECT_EQ(outcome.chosen.cleanup->collapsed_faces, 1);
  EXPECT_EQ(deserialize(outcome.chosen.stl_bytes, FileKind::Stl).faces.size(), 12u);
}

// A restored result with corners a float32 step apart: the direct candidate is clean but holds
// slivers, so the clean-up, which welds them, is chosen.
TEST(RestoreCandidates, TheCleanupWeldsCornersAFloat32StepApart) {
  const RestoreOutcome outcome = restore_candidates(test::tetra_with_short_side(5e-7));
  EXPECT_TRUE(outcome.accepted);
  EXPECT_EQ(outcome.chosen.name, "float32_cleanup");
  ASSERT_EQ(outcome.trials.size(), 2u);
  // The direct candidate is closed here, so it is its sliver alone that leads to the second trial.
  EXPECT_EQ(outcome.trials[0]["watertight"], true);
  EXPECT_EQ(outcome.chosen.slivers, 0);
  EXPECT_EQ(outcome.chosen.cleanup->repaired_slivers, 1);
  EXPECT_EQ(outcome.chosen.reread.faces.size(), 4u);
}

TEST(SameGeometry, ComparesVerticesAndTriangles) {
  const Mesh box = box_mesh({0, 0, 0}, {1, 1, 1});
  Mesh renumbered = box;
  // Reversing the 8 vertices moves number i to 7 - i, and the faces are renumbered to match.
  std::reverse(renumbered.vertices.begin(), renumbered.vertices.end());
  for (Tri& t : renumbered.faces) {
    for (auto& i : t) i = 7 - i;
    // Starting a triangle at its next corner, as (0, 1, 2) becoming (1, 2, 0), keeps its winding,
    // so the geometry counts as the same.
    std::rotate(t.begin(), t.begin() + 1, t.end());
  }
  EXPECT_TRUE(same_geometry(box, renumbered));
  Mesh flipped = box;
  // Exchanging two corners turns the face over: the same three points, but the opposite outward
  // side.
  std::swap(flipped.faces[3][1], flipped.faces[3][2]);
  EXPECT_FALSE(same_geometry(box, flipped));
  Mesh moved = box;
  // The smallest double above 1 is on no corner of the box, so even one step of rounding counts as
  // a difference.
  moved.vertices[5][1] = std::nextafter(1.0, 2.0);
  EXPECT_FALSE(same_geometry(box, moved));
  // Same vertex set, different triangles.
  Mesh rewired = box;
  rewired.faces[0] = {0, 3, 1};
  rewired.faces[1] = {0, 2, 3};
  EXPECT_FALSE(same_geometry(box, rewired));
}

// ---------------------------------------------------------------------------------------------
// Backing registration

TEST(BackingRegistration, ThresholdRadiusAndJudgement) {
  const Mat3 I{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // The source has no faces, so distances here are measured to its vertices alone.
  const Mesh source{{{0, 0, 0}, {10, 0, 0}, {0, 10, 4.8}}, {}};
  // tolerance 0.0001, hmin 2, base 5: threshold 4.9, match radius 0.001.
  const auto run = [&](std::vector<Vec3> saved) {
    return backing_registration(Mesh{saved, {}}, source, I, {0, 0, 0}, 5.0, {3.0, 2.0}, 0.0001);
  };
  // A vertex exactly at the threshold of 4.9 is left out like the one above it: only what lies
  // strictly below counts as backing.
  EXPECT_EQ(json_text(to_json(run({{0, 0, 4.9}, {1, 1, 6}}))), "{\n  \"checked_vertices\": 0\n}");
  // With nothing to check there is nothing that contradicts the source, and the registration
  // passes.
  EXPECT_TRUE(registration_passes(run({{0, 0, 4.9}})));

  const BackingRegistration exact = run({{0, 0, 0}, {0, 10, 4.8}});
  EXPECT_EQ(exact.checked_vertices, 2);
  EXPECT_EQ(exact.matched_vertices, 2);
  EXPECT_EQ(exact.maximum_deviation, 0.0);
  EXPECT_TRUE(registration_passes(exact));

  // 0.0005 lies within the match radius of 0.001, so the vertex finds its partner, but the
  // deviation exceeds the tolerance of 0.0001. The radius decides what is compared, the tolerance
  // decides whether it passes.
  const BackingRegistration loose = run({{0.0005, 0, 0}, {3, 3, 0}});
  EXPECT_EQ(loose.matched_vertices, 1);
  EXPECT_EQ(loose.unmatched_vertices, 1);
  EXPECT_FALSE(registration_passes(loose));  // 0.0005 lies beyond the tolerance

  // 0.00005 is within the tolerance, and the unmatched vertex (3, 3, 0) does not fail the
  // registration while another one has matched.
  const BackingRegistration partial = run({{0.00005, 0, 0}, {3, 3, 0}});
  EXPECT_TRUE(registration_passes(partial));
  // Checked but without a single match: this fails although the maximum deviation stays at 0, so
  // that number must not be judged alone.
  const BackingRegistration none = run({{3, 3, 0}});
  EXPECT_EQ(none.matched_vertices, 0);
  EXPECT_EQ(none.maximum_deviation, 0.0);
  EXPECT_FALSE(registration_passes(none));

  // The radius is inclusive: 10 x 0.0625 is exact in binary.
  const BackingRegistration edge =
      backing_registration(Mesh{{{0.625, 0, 0}}, {}}, source, I, {0, 0, 0}, 100.0, {2.0}, 0.0625);
  // 0.625 is exactly ten times the tolerance of 0.0625, a vertex right on the radius.
  EXPECT_EQ(edge.matched_vertices, 1);
  EXPECT_EQ(edge.maximum_deviation, 0.625);
  // Without a feature height there is no smallest one from which to work out the threshold.
  EXPECT_THROW(backing_registration(source, source, I, {0, 0, 0}, 5.0, {}, 0.0001), ValueError);
}

TEST(BackingRegistration, AVertexOnTheSourceSurfaceNearACornerCoincidesWithIt) {
  const Mat3 I{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // The underside of a plate, 4.8 below its base: a roof's foot meeting the rim makes new
  // corners on it, a little way from the source's own.
  const Mesh source{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 4.8}}, {{0, 2, 1}, {0, 1, 3}}};
  const auto run = [&](const Vec3& p) {
    return backing_registration(Mesh{{p}, {}}, source, I, {0, 0, 0}, 5.0, {2.0}, 0.0001);
  };
  // Along the rim, in the underside, and on the wall: on the surface, 0.0005 from the corner.
  for (const Vec3& on : {Vec3{0.0005, 0, 0}, Vec3{0.0003, 0.0004, 0}, Vec3{0.0004, 0, 0.0003}}) {
    const BackingRegistration r = run(on);
    EXPECT_EQ(r.matched_vertices, 1);
    // (0.0003, 0.0004, 0) is 0.0005 from the corner, five times the tolerance, yet it lies in the
    // underside. The deviation is the distance to the surface, not to the nearest vertex.
    EXPECT_LT(r.maximum_deviation, 1e-12);
    EXPECT_TRUE(registration_passes(r));
  }
  // Below the underside or off the wall by as much, it does not coincide.
  for (const Vec3& off : {Vec3{0.0003, 0.0003, -0.0005}, Vec3{0.0003, -0.0005, 0.0003}}) {
    const BackingRegistration r = run(off);
    // The corner is about 0.00066 away, inside the radius of 0.001, so the vertex is matched. It
    // then fails because the surface itself is 0.0005 away.
    EXPECT_EQ(r.matched_vertices, 1);
    EXPECT_NEAR(r.maximum_deviation, 0.0005, 1e-12);
    EXPECT_FALSE(registration_passes(r));
  }
}

// ---------------------------------------------------------------------------------------------
// Planar region pick

TEST(PlanarRegion, TakesTheWholeSplitTopAndNothingBeyondAGap) {
  const Mesh model = plate();
  const auto normals = face_normals(model);
  std::vector<std::int32_t> plate_top, boss_top;
  for (std::size_t f = 0; f < model.faces.size(); ++f) {
    const Tri& t = model.faces[f];
    if (normals[f][2] < 0.999) continue;
    // One corner is enough for the height, since the faces left after the test above are level.
    if (model.vertices[t[0]][2] == 3.0) plate_top.push_back(static_cast<std::int32_t>(f));
    // Faces of the first boss's top (the one around x = 10).
    if (model.vertices[t[0]][2] == 5.0 && model.vertices[t[0]][0] < 20.0) {
      boss_top.push_back(static_cast<std::int32_t>(f));
    }
  }
  ASSERT_GT(plate_top.size(), 8u);  // the top is split into many triangles
  // Starts from a triangle in the middle of the list, so the region has to reach faces with lower
  // and with higher indices.
  const PlanarRegion top = planar_region(model, plate_top[plate_top.size() / 2], 1e-4);
  // plate_top was filled in rising order, so this also asks for the region's faces in that order.
  EXPECT_EQ(top.faces, plate_top);
  EXPECT_EQ(top.normal, (Vec3{0, 0, 1}));
  // The other boss's top lies on the same plane beyond a gap.
  EXPECT_EQ(planar_region(model, boss_top[0], 1e-4).faces, boss_top);

  const auto count = static_cast<std::int64_t>(model.faces.size());
  // The nearest index on either side of the valid range 0 to count - 1.
  for (std::int64_t bad : {std::int64_t{-1}, count}) {
    try {
      planar_region(model, bad, 1e-4);
      ADD_FAILURE() << bad;
    } catch (const ValueError& e) {
      EXPECT_EQ(e.message(), "Face index " + std::to_string(bad) + " is outside the mesh");
    }
  }
}

TEST(PlanarRegion, ALoneFaceKeepsItsOwnNormalAndAFaceWithoutAreaIsRefused) {
  // Face 0 lies flat, face 1 shares its edge 1-2 but rises to 0.5, and face 2 has its three
  // corners on the x axis.
  Mesh m{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5}, {2, 0, 0}},
         {{0, 1, 2}, {1, 3, 2}, {0, 1, 4}}};
  const PlanarRegion lone = planar_region(m, 0, 1e-6);
  // The tilted neighbour across the shared edge is not taken in, so the normal is that of the
  // picked face alone.
  EXPECT_EQ(lone.faces, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(lone.normal, (Vec3{0, 0, 1}));
  try {
    // Without area there is no normal to take as a direction, so the pick is refused with a full
    // sentence.
    planar_region(m, 2, 1e-6);  // collinear corners
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_NE(e.message().find("have no area"), std::string::npos) << e.message();
    EXPECT_EQ(e.message().back(), '.');
  }
}

}  // namespace
}  // namespace brilled
