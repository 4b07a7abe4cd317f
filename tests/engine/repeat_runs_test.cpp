// The engine executable run on real models more than once: the same request gives the same bytes
// with and without address randomisation, a model moved in space gives the same outcome, and the
// user's break ends a long conversion quickly with a result that says so.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/model_files.hpp"
#include "platform/json.hpp"
#include "support/files.hpp"
#include "support/handed_on.hpp"
#include "support/meshes.hpp"

extern char** environ;

namespace brilled {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::write_file;

// The first program on PATH called `name`, or empty.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Starts `argv` in `folder` with its output to files there; returns the process id or -1.
pid_t start(const std::vector<std::string>& argv, const fs::path& folder) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = (folder / "stdout.txt").string(), err = (folder / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The engine resolves the request's relative paths from its working folder.
  const fs::path here = fs::current_path();
  fs::current_path(folder);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, pointers.data(), environ) != 0)
    pid = -1;
  fs::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code of a started process, or -1 when it died by a signal.
int finish(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_engine(const fs::path& folder, bool without_randomisation) {
  std::vector<std::string> argv;
  if (without_randomisation) argv = {on_path("setarch"), "-R"};
  argv.insert(argv.end(), {BRILLED_ENGINE, "--request", "request.json", "--result", "result.json"});
  return finish(start(argv, folder));
}

struct ModelCase {
  const char* name;
  const char* model;
  const char* keys;  // request keys beside api, source, output and normal
};

// Every fixture, and the variants that convert in a few seconds.
const ModelCase MODEL_CASES[] = {
    {"sign_serif", "sign_serif.stl", "{}"},
    {"text_roofs", "plate_text.stl", R"({"roofs": true})"},
    {"text_emboss", "plate_text.stl", R"({"emboss": true})"},
    {"shapes_chamfer_down", "plate_shapes.stl", R"({"chamfer": "down"})"},
    {"shapes_fdm", "plate_shapes.stl", R"({"fdm": {"layer_height": 0.2, "line_width": 0.4}})"},
    {"shapes_binary_slope_cap", "plate_shapes_binary.stl",
     R"({"slope_degrees": 40, "cap_distance": 0.3})"},
    {"shapes_3mf_base", "plate_shapes.3mf", R"({"outline": "base"})"},
    {"coaster_pedestal", "coaster.stl", R"({"pedestal": 0.4})"},
    {"coaster_3mf", "coaster.3mf", "{}"},
    {"thin_text_border_roofs", "thin_plate_small_text.stl",
     R"({"exclude_border": true, "roofs": true})"},
};

// A folder holding the model and a request for it.
fs::path prepared(const std::string& name, const fs::path& model, const std::string& keys) {
  const fs::path folder =
      fs::temp_directory_path() / ("brilled_repeat_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(folder);
  fs::create_directories(folder / "out");
  fs::copy_file(model, folder / model.filename());
  Json request = {{"api", 8},
                  {"source", model.filename().string()},
                  {"output", "out/converted" + model.extension().string()},
                  {"normal", {0, 0, 1}}};
  request.update(parse_json(keys));
  write_file(folder / "request.json", json_text(request));
  return folder;
}

// The bytes a run leaves: result, report and model. A 3MF package carries fresh UUIDs and
// entry times by design, so of a 3MF its unit, vertices (float64, in order) and triangles count.
std::string run_bytes(const fs::path& folder, const std::string& suffix) {
  std::string bytes = read_file(folder / "result.json") + '\0' +
                      read_file(folder / "out" / "converted.json") + '\0';
  const fs::path model = folder / "out" / ("converted" + suffix);
  if (suffix != ".3mf") return bytes + read_file(model);
  if (!fs::exists(model)) return bytes;
  const Mesh mesh = load(model).mesh;
  bytes += threemf_unit(model) + '\0';
  bytes.append(reinterpret_cast<const char*>(mesh.vertices.data()),
               mesh.vertices.size() * sizeof(Vec3));
  bytes.append(reinterpret_cast<const char*>(mesh.faces.data()), mesh.faces.size() * sizeof(Tri));
  return bytes;
}

class SameBytes : public ::testing::TestWithParam<ModelCase> {};

TEST_P(SameBytes, WithAndWithoutAddressRandomisation) {
  if (on_path("setarch").empty()) GTEST_SKIP() << "setarch is not installed";
  const ModelCase& c = GetParam();
  const fs::path model = fs::path(test::fixtures_folder()) / c.model;
  if (!fs::exists(model)) GTEST_SKIP() << model << " is missing";
  const fs::path folder = prepared(c.name, model, c.keys);
  const std::string suffix = model.extension().string();

  const int first = run_engine(folder, true);
  const std::string fixed = run_bytes(folder, suffix);
  const int second = run_engine(folder, false);
  const std::string randomised = run_bytes(folder, suffix);
  EXPECT_EQ(first, 0) << read_file(folder / "result.json");
  EXPECT_EQ(second, first);
  // What was written is a clean solid: closed, wound, one body, no flat or repeated face.
  if (second == 0) {
    const MeshValidation written =
        mesh_validation(load(folder / "out" / ("converted" + suffix)).mesh);
    EXPECT_TRUE(is_clean_export(written))
        << c.name << ": " << written.degenerate_faces << " degenerate, " << written.repeated_faces
        << " repeated faces, " << written.body_count << " bodies";
  }
  // Byte for byte; on a difference, say where rather than print megabytes.
  const auto at = std::mismatch(fixed.begin(), fixed.end(), randomised.begin(), randomised.end());
  EXPECT_TRUE(at.first == fixed.end() && at.second == randomised.end())
      << c.name << ": the runs differ from byte " << (at.first - fixed.begin()) << " of "
      << fixed.size() << " / " << randomised.size();
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SameBytes, ::testing::ValuesIn(MODEL_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A moved copy: the same model moved by (12.35, -7.89, 0.43) mm converts the same way.

struct Outcome {
  int code = -1;
  Json result;
  std::int64_t bodies = 0;
  double volume = 0.0;
};

Outcome outcome_of(const fs::path& folder, const std::string& output) {
  Outcome o;
  o.code = run_engine(folder, false);
  o.result = parse_json(read_file(folder / "result.json"));
  if (o.code == 0) {
    const Mesh mesh = load(folder / output).mesh;
    o.bodies = vertex_components(mesh).count;
    o.volume = test::signed_volume(mesh);
  }
  return o;
}

// The reproducers of earlier faults and the fixtures.
const char* const MOVED_STRESS[] = {
    "difference_self_intersect",
    "emboss_through_plate",
    "export_trials",
    "faces_too_thin",
    "fdm_layer_equals_height",
    "hang_fdm_walls",
    "nef_too_long",
    "restore_topology",
    "roof_outside_mask",
    "segv_chamfer_down_nef",
    "segv_emboss_nef",
    "slow_fdm_exact_union",
    "trim_self_intersect_ascii",
    "two_object_3mf",
    "union_self_intersect_ascii",
    "voronoi_qhull",
};

// These convert alike, into one clean part with the same features, but their roofs round
// differently where the move shifts their outlines' float32 corners: volumes 2e-6 to 3e-4 of
// the whole apart.
const char* const MOVED_STRESS_ROUNDED_APART[] = {
    "abort_zspin",          "cad_not_ready", "heap_corruption_resolving",
    "segv_kept_relief_nef", "segv_pedestal", "segv_roofs_41deg",
};

// This one converts alike into one clean part, but the move changes the model itself: two parts
// of its top overlap by 2e-6 mm² at a corner in the original's float32 grid and only touch
// there in the moved copy's, so its outline is 3 features in one and 4 in the other.
const char* const MOVED_STRESS_PARTED_APART[] = {"manifold_notmanifold"};

struct MovedCase {
  std::string name;
  fs::path folder;                 // holds the model and request.json
  double volume_tolerance = 1e-6;  // of the whole
  bool same_features = true;       // else only the exit and the body count must agree
};

std::vector<MovedCase> moved_cases() {
  std::vector<MovedCase> out;
  for (const char* name : MOVED_STRESS) out.push_back({name, fs::path(BRILLED_STRESS) / name});
  for (const char* name : MOVED_STRESS_ROUNDED_APART)
    out.push_back({name, fs::path(BRILLED_STRESS) / name, 1e-3});
  for (const char* name : MOVED_STRESS_PARTED_APART)
    out.push_back({name, fs::path(BRILLED_STRESS) / name, 1e-3, false});
  for (const ModelCase& c : MODEL_CASES) out.push_back({c.name, {}});
  return out;
}

class MovedCopy : public ::testing::TestWithParam<MovedCase> {};

TEST_P(MovedCopy, GivesTheSameOutcome) {
  const MovedCase& c = GetParam();
  fs::path original;
  if (c.folder.empty()) {
    BRILLED_SKIP_WITHOUT_FIXTURES();
    for (const ModelCase& m : MODEL_CASES) {
      if (c.name == m.name)
        original = prepared(c.name, fs::path(test::fixtures_folder()) / m.model, m.keys);
    }
  } else {
    if (!fs::exists(c.folder)) GTEST_SKIP() << c.folder << " is missing";
    original =
        fs::temp_directory_path() / ("brilled_repeat_" + std::to_string(::getpid()) + "_" + c.name);
    fs::remove_all(original);
    fs::copy(c.folder, original, fs::copy_options::recursive);
    fs::create_directories(original / "out");
  }
  const Json request = parse_json(read_file(original / "request.json"));
  const std::string source = request["source"].get<std::string>();
  const std::string output = request["output"].get<std::string>();
  const fs::path moved = original.string() + "_moved";
  fs::remove_all(moved);
  fs::copy(original, moved, fs::copy_options::recursive);
  // Both written by the same writer, so that only the move tells them apart (an ASCII STL holds
  // more digits than the binary one written here).
  const LoadedModel model = load(original / source);
  const FileKind kind = fs::path(source).extension() == ".3mf" ? FileKind::ThreeMf : FileKind::Stl;
  Mesh shifted = model.mesh;
  for (Vec3& v : shifted.vertices) v = vec_add(v, {12.35, -7.89, 0.43});
  write_file(original / source, serialize(model.mesh, kind, "millimeter"));
  write_file(moved / source, serialize(shifted, kind, "millimeter"));

  const Outcome a = outcome_of(original, output), b = outcome_of(moved, output);
  EXPECT_EQ(b.code, a.code) << c.name << "\n" << json_text(a.result) << "\n" << json_text(b.result);
  if (a.code == 0 && b.code == 0) {
    EXPECT_EQ(b.bodies, a.bodies) << c.name;
    if (c.same_features) {
      EXPECT_EQ(b.result["summary"]["features"], a.result["summary"]["features"]) << c.name;
      EXPECT_NEAR(b.volume, a.volume, c.volume_tolerance * std::abs(a.volume)) << c.name;
    }
  }
  fs::remove_all(original);
  fs::remove_all(moved);
}

INSTANTIATE_TEST_SUITE_P(Models, MovedCopy, ::testing::ValuesIn(moved_cases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// The user's break during a long conversion (the exact booleans of the FDM walls).

// A copy of a case folder (model and request.json) to convert in, without an earlier result,
// with its output folder made.
fs::path working_copy(const fs::path& original, const std::string& kind) {
  const fs::path folder =
      fs::temp_directory_path() /
      ("brilled_" + kind + "_" + std::to_string(::getpid()) + "_" + original.filename().string());
  fs::remove_all(folder);
  fs::copy(original, folder, fs::copy_options::recursive);
  fs::remove(folder / "result.json");
  fs::create_directories(folder / "out");
  return folder;
}

// The model the request in `folder` wrote is a valid solid of one part, without a triangle under
// 1e-12 mm^2 or a side under two float32 steps, and every roof its result hands on is a closed
// surface with no edge of more than two faces.
void expect_one_clean_part(const fs::path& folder) {
  const Json request = parse_json(read_file(folder / "request.json"));
  const Mesh out = load(folder / request["output"].get<std::string>()).mesh;
  EXPECT_TRUE(test::valid_solid(out)) << folder;
  EXPECT_TRUE(one_part(out)) << folder;
  const test::Slivers slivers = test::written_slivers(out);
  EXPECT_EQ(slivers.tiny, 0) << folder;
  EXPECT_EQ(slivers.short_sided, 0) << folder;
  const Json result = parse_json(read_file(folder / "result.json"));
  if (!result.contains("roofs")) return;
  for (const Json& roof : result["roofs"]) {
    const test::RoofEdges edges = test::roof_edges(roof);
    EXPECT_EQ(edges.shared, 0) << folder << " roof " << roof["component"];
    EXPECT_EQ(edges.open, 0) << folder << " roof " << roof["component"];
    EXPECT_EQ(roof["quality"]["closed"], true) << folder << " roof " << roof["component"];
  }
}

// Plates of the random soak that the engine once refused, each with its own request: a
// downward chamfer whose foot the solid's own cut could not give, a tilted plate whose roof
// meets the rim in new corners beside the source's, a tilted plate whose touching sheets the
// turn back laid on one another, a chamfered rim along a plate's edge whose backing holds
// slivers thinner than a micrometre where the rim's corners sit a float32 step off the plate's
// side, and a chamfer at 25 degrees whose flare the audit found over the floor where it meets
// it; an emboss with one-layer walls whose pockets left voids a float32 step thin that the
// rounding closed, and a downward-chamfered emboss whose pocket opened under the unconverted
// letters beside it; a tilted ASCII STL at 6 significant digits whose kept rim's outer side
// leans by a few ten-thousandths, which the audit took for roof outside the tops; and a default
// request whose stroke network's roof came down over a small hole; and an embossed plate whose
// only roof is the skeleton extrusion with a face folded over itself, kept when no other solver
// roofs the outline; a feature picked on a disc plate whose wall stands flush with the plate's
// rim, a corner of its foot a rounding outside the rim, where mending the source moved the rim
// off its own vertices; an emboss at 37 degrees whose roof's foot kept a corner a few thousand
// roundings above the floor; and a tilted ASCII STL with outlines from the base, where the cut
// round the floor split off a piece of a letter's foot with no top; and a tilted plate whose
// letters' downward flares, cut where they graze one another's walls, met in a tangle of
// corners a micrometre apart that no union settled until the roofs were simplified within a
// float32 step, and an emboss whose carvings met so; and a downward chamfer whose unit roof,
// scaled, mirrored and moved step by step, rounded a tiny face into one crossing its neighbour.
// Each now converts into a clean model of one part.
class SoakPlates : public ::testing::TestWithParam<const char*> {};

TEST_P(SoakPlates, ConvertIntoOneCleanPart) {
  const fs::path folder = working_copy(fs::path(BRILLED_TEST_DATA) / "soak" / GetParam(), "soak");
  ASSERT_EQ(run_engine(folder, false), 0) << read_file(folder / "result.json");
  expect_one_clean_part(folder);
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Regress, SoakPlates,
    ::testing::Values("chamfer_foot_cut_stopped", "backing_new_corner_near_rim",
                      "restore_sheets_laid_together", "chamfer_over_backing_slivers",
                      "chamfer_at_a_low_slope", "emboss_walls_void_closed_by_rounding",
                      "emboss_flare_under_kept_letters", "coarse_ascii_walls_leaning",
                      "stroke_hole_doubled_corners", "emboss_roof_only_folded_skeleton",
                      "picked_feature_flush_with_a_disc_rim",
                      "emboss_foot_a_rounding_above_the_floor",
                      "tilted_base_outline_fragment_without_top",
                      "chamfer_flares_grazing_in_a_tangle", "chamfer_flare_crossing_once_moved",
                      "emboss_carvings_grazing_in_a_tangle"));

// Every reproducer of an earlier fault (crashes, hangs, failures, flawed files) converts into a
// clean model of one part, but the two whose emboss is truly deeper than the plate is thick: those
// are refused with the sentence that says so. (Two more were refused that way until slivers of a
// kept rim's sides no longer stood in their carving.)
struct Reproducer {
  const char* name;
  const char* refusal;  // the start of the result's detail, or nullptr: converts
};

class StressReproducers : public ::testing::TestWithParam<Reproducer> {};

TEST_P(StressReproducers, ConvertCleanOrAreRefusedWithTheirSentence) {
  const Reproducer& r = GetParam();
  const fs::path original = fs::path(BRILLED_STRESS) / r.name;
  if (!fs::exists(original)) GTEST_SKIP() << "fixture missing: " << original;
  const fs::path folder = working_copy(original, "stress");
  const int code = run_engine(folder, false);
  const Json result = parse_json(read_file(folder / "result.json"));
  if (r.refusal) {
    EXPECT_EQ(code, 3);
    EXPECT_EQ(result["detail"].get<std::string>().rfind(r.refusal, 0), 0u) << json_text(result);
  } else {
    ASSERT_EQ(code, 0) << json_text(result);
    expect_one_clean_part(folder);
  }
  fs::remove_all(folder);
}

constexpr const char* TOO_DEEP = "ValueError: The emboss would carve";

// Results that looked like success: a roof touching itself handed on with edges of four faces
// (one-layer walls and roofs asked for), and a model written with slivers a float32 step wide.
INSTANTIATE_TEST_SUITE_P(HandedOn, StressReproducers,
                         ::testing::Values(Reproducer{"cad_roof_touching_sheets_fdm", nullptr},
                                           Reproducer{"slivers_one_float32_step", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Fixtures, StressReproducers,
    ::testing::Values(
        Reproducer{"abort_zspin", nullptr}, Reproducer{"cad_not_ready", nullptr},
        Reproducer{"difference_self_intersect", nullptr},
        Reproducer{"emboss_through_plate", TOO_DEEP}, Reproducer{"export_trials", TOO_DEEP},
        Reproducer{"faces_too_thin", nullptr}, Reproducer{"fdm_layer_equals_height", nullptr},
        Reproducer{"hang_fdm_walls", nullptr}, Reproducer{"heap_corruption_resolving", nullptr},
        Reproducer{"manifold_notmanifold", nullptr}, Reproducer{"nef_too_long", nullptr},
        Reproducer{"restore_topology", nullptr}, Reproducer{"roof_outside_mask", nullptr},
        Reproducer{"segv_chamfer_down_nef", nullptr}, Reproducer{"segv_emboss_nef", nullptr},
        Reproducer{"segv_kept_relief_nef", nullptr}, Reproducer{"segv_pedestal", nullptr},
        Reproducer{"segv_roofs_41deg", nullptr}, Reproducer{"slow_fdm_exact_union", nullptr},
        Reproducer{"trim_self_intersect_ascii", nullptr}, Reproducer{"two_object_3mf", nullptr},
        Reproducer{"union_self_intersect_ascii", nullptr}, Reproducer{"voronoi_qhull", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A plate whose roofs, built on several threads, once corrupted memory in a few runs of a
// hundred: geometries the analysis made, and the outlines the roof threads copied from them,
// shared a polygon-library factory whose unlocked count of geometries the threads raced on.
// Twenty runs on eight threads each convert, into the same bytes.
TEST(ThreadedRuns, TwentyRunsOnEightThreadsGiveTheSameBytes) {
  const fs::path original = fs::path(BRILLED_STRESS) / "heap_corruption_threads";
  if (!fs::exists(original)) GTEST_SKIP() << "fixture missing: " << original;
  const fs::path folder = working_copy(original, "threads");
  std::string first;
  for (int run = 0; run < 20; ++run) {
    fs::remove_all(folder / "out");
    fs::create_directories(folder / "out");
    const int code = finish(start({BRILLED_ENGINE, "--request", "request.json", "--result",
                                   "result.json", "--threads", "8"},
                                  folder));
    ASSERT_EQ(code, 0) << "run " << run << ": " << read_file(folder / "stderr.txt");
    const std::string bytes = read_file(folder / "result.json") + '\0' +
                              read_file(folder / "out" / "model_converted.json") + '\0' +
                              read_file(folder / "out" / "model_converted.stl");
    if (run == 0) {
      first = bytes;
      expect_one_clean_part(folder);
    } else {
      ASSERT_EQ(bytes.size(), first.size()) << "run " << run;
      EXPECT_TRUE(bytes == first) << "run " << run << " wrote other bytes";
    }
  }
  fs::remove_all(folder);
}

struct Break {
  int code = -1;
  double seconds = 0.0;  // from the signal to the end of the process
  Json result;
  bool output_written = false;
};

Break break_after(int signal_number, double delay_seconds) {
  const fs::path slow = fs::path(BRILLED_STRESS) / "hang_fdm_walls";
  const fs::path folder =
      fs::temp_directory_path() /
      ("brilled_break_" + std::to_string(::getpid()) + "_" + std::to_string(signal_number));
  fs::remove_all(folder);
  fs::copy(slow, folder, fs::copy_options::recursive);
  fs::create_directories(folder / "out");
  Break b;
  const pid_t pid =
      start({BRILLED_ENGINE, "--request", "request.json", "--result", "result.json"}, folder);
  if (pid < 0) return b;
  std::this_thread::sleep_for(std::chrono::duration<double>(delay_seconds));
  const auto sent = std::chrono::steady_clock::now();
  ::kill(pid, signal_number);
  b.code = finish(pid);
  b.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  if (fs::exists(folder / "result.json")) b.result = parse_json(read_file(folder / "result.json"));
  b.output_written = fs::exists(folder / "out" / "model_converted.stl");
  fs::remove_all(folder);
  return b;
}

// A break that lands in the run: the reproducer takes a few seconds, less on a fast machine,
// so a break that came after the run's end is sent sooner on the next try.
Break break_during_run(int signal_number) {
  Break b;
  for (const double delay : {2.0, 1.0, 0.5, 0.25}) {
    b = break_after(signal_number, delay);
    if (b.code != 0) break;
  }
  return b;
}

TEST(Interruption, TermAndIntEndTheRunWithExitOneAndAResultThatSaysSo) {
  if (!fs::exists(fs::path(BRILLED_STRESS) / "hang_fdm_walls")) GTEST_SKIP();
  for (const int signal_number : {SIGTERM, SIGINT}) {
    const Break b = break_during_run(signal_number);
    ASSERT_EQ(b.code, 1) << "signal " << signal_number;
    ASSERT_TRUE(b.result.is_object()) << "signal " << signal_number << ": no result file";
    EXPECT_EQ(b.result["ok"], false);
    EXPECT_EQ(b.result["error"], "The conversion was stopped before it finished.");
    EXPECT_FALSE(b.output_written);
  }
}

// The break is answered at once wherever it lands: the long exact steps look at the flag
// between their stages. (By hand it takes well under a second; the bound here leaves room for
// a loaded machine.)
TEST(Interruption, AnsweredPromptlyThroughoutTheConversion) {
  if (!fs::exists(fs::path(BRILLED_STRESS) / "hang_fdm_walls")) GTEST_SKIP();
  for (const double delay : {0.5, 2.0, 4.0, 6.0, 8.0}) {
    const Break b = break_after(SIGTERM, delay);
    if (b.code == 0) continue;  // the run ended before the break reached it
    EXPECT_EQ(b.code, 1) << "after " << delay << " s";
    EXPECT_LT(b.seconds, 3.0) << "after " << delay << " s";
    std::printf("break after %.1f s answered in %.2f s\n", delay, b.seconds);
  }
}

// A break is answered at once in the stages without a boolean of solids too: while the analysis
// unites the faces of a large sign, and while the picture is drawn (the widest picture of the
// shipped sample takes seconds). The run ends with exit code 1 and leaves no picture, whole or
// half.
TEST(Interruption, AnsweredAtOnceInTheAnalysisAndThePicture) {
  const fs::path root = fs::path(BRILLED_TEST_DATA).parent_path().parent_path();
  const struct {
    fs::path model;
    const char* stage;  // the progress line after which the break is sent
    bool converted;     // the model is written before the break
  } cases[] = {
      {root / "examples" / "plate.stl", "Drawing the picture", true},
      {fs::path(BRILLED_STRESS).parent_path() / "sign_serif.stl", "Finding the raised features",
       false},
  };
  for (const auto& c : cases) {
    if (!fs::exists(c.model)) {
      std::printf("skipped: %s is missing\n", c.model.c_str());
      continue;
    }
    const fs::path folder =
        fs::temp_directory_path() / ("brilled_break_stage_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(c.model, folder / "model.stl");
    const pid_t pid = start({BRILLED_ENGINE, "convert", "model.stl", "--preview", "model.png",
                             "--preview-width", "8000", "--threads", "1"},
                            folder);
    ASSERT_GT(pid, 0);
    const auto began = std::chrono::steady_clock::now();
    while (read_file(folder / "stderr.txt").find(c.stage) == std::string::npos &&
           std::chrono::steady_clock::now() - began < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    const int code = finish(pid);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(code, 1) << c.stage << ": " << read_file(folder / "stderr.txt");
    EXPECT_LT(seconds, 1.0) << c.stage;
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().string().find("model.png"), std::string::npos)
          << c.stage << ": left behind: " << entry.path();
    }
    EXPECT_EQ(fs::exists(folder / "model_converted.stl"), c.converted) << c.stage;
    fs::remove_all(folder);
  }
}

}  // namespace
}  // namespace brilled
