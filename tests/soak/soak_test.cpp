// The soak's own parts: the checks catch each fault of a written model, the verdicts follow the
// exit, the result and the checks, the child process is timed and ended, and every drawn
// plate is a closed solid of one body whose volume the expected range holds.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <numbers>
#include <tuple>

#include "engine/messages.hpp"
#include "model/model_files.hpp"
#include "platform/errors.hpp"
#include "soak/soak_checks.hpp"
#include "soak/soak_models.hpp"
#include "soak/soak_process.hpp"
#include "support/meshes.hpp"

namespace brilled::soak {
namespace {

using test::box_mesh;

Polygon disc_region() {
  Ring ring;
  for (int i = 0; i < 32; ++i)
    ring.push_back({10.0 + 4.0 * std::cos(2 * std::numbers::pi * i / 32),
                    10.0 + 4.0 * std::sin(2 * std::numbers::pi * i / 32)});
  return polygon(ring);
}

Mesh two_boxes() {
  Mesh m = box_mesh({0, 0, 0}, {1, 1, 1});
  append_mesh(m, box_mesh({3, 0, 0}, {4, 2, 1}));
  return m;
}

struct FigureCase {
  const char* name;
  Mesh mesh;
  SurfaceFigures expected;
};

TEST(SurfaceFigures, CountEachFaultOfAWrittenModel) {
  Mesh open = box_mesh({0, 0, 0}, {2, 1, 1});
  open.faces.pop_back();
  Mesh flipped = box_mesh({0, 0, 0}, {2, 1, 1});
  std::swap(flipped.faces[0][1], flipped.faces[0][2]);
  Mesh repeated = box_mesh({0, 0, 0}, {2, 1, 1});
  repeated.faces.push_back(repeated.faces[3]);
  // A zero-area face closing the T-junction where the front's vertex 8 splits the bottom's edge
  // from vertex 0 to 1: closed and consistently wound, one face degenerate.
  Mesh sliver = box_mesh({0, 0, 0}, {2, 1, 1});
  sliver.vertices.push_back({1, 0, 0});
  sliver.faces[4] = {0, 8, 4};
  sliver.faces.push_back({8, 1, 4});
  sliver.faces.push_back({0, 1, 8});
  const FigureCase cases[] = {
      {"closed box", box_mesh({0, 0, 0}, {2, 1, 1}), {12, 8, 0, 0, 0, 1, 0, 0, 2.0}},
      {"face missing", open, {11, 8, 3, 0, 0, 1, 0, 0, 0.0}},
      {"face flipped", flipped, {12, 8, 0, 0, 3, 1, 0, 0, 0.0}},
      {"face repeated", repeated, {13, 8, 0, 3, 0, 1, 0, 1, 0.0}},
      {"zero-area face", sliver, {14, 9, 0, 0, 0, 1, 1, 0, 2.0}},
      {"two bodies", two_boxes(), {24, 16, 0, 0, 0, 2, 0, 0, 3.0}},
  };
  for (const FigureCase& c : cases) {
    const SurfaceFigures s = surface_figures(c.mesh);
    EXPECT_EQ(s.faces, c.expected.faces) << c.name;
    EXPECT_EQ(s.vertices, c.expected.vertices) << c.name;
    EXPECT_EQ(s.open_edges, c.expected.open_edges) << c.name;
    EXPECT_EQ(s.overused_edges, c.expected.overused_edges) << c.name;
    EXPECT_EQ(s.misoriented_edges, c.expected.misoriented_edges) << c.name;
    EXPECT_EQ(s.bodies, c.expected.bodies) << c.name;
    EXPECT_EQ(s.degenerate_faces, c.expected.degenerate_faces) << c.name;
    EXPECT_EQ(s.repeated_faces, c.expected.repeated_faces) << c.name;
    if (c.expected.volume != 0.0) {
      EXPECT_NEAR(s.volume, c.expected.volume, 1e-12) << c.name;
    }
  }
}

// Slivers as a slicer would read them: a face of 5e-13 mm^2 with sides of half a unit, and the
// two needles on a side a float32 step long (9.5e-7 at 10; two steps are the limit).
TEST(SurfaceFigures, CountSliversOfAWrittenModel) {
  Mesh needle = box_mesh({0, 0, 0}, {10, 1, 1});
  needle.vertices.push_back({5, 1e-13, 0});
  needle.faces[4] = {0, 8, 4};
  needle.faces.push_back({8, 1, 4});
  needle.faces.push_back({0, 1, 8});
  Mesh steps = box_mesh({0, 0, 0}, {10, 1, 1});
  steps.vertices.push_back({10, 1, 1 - 9.5367431640625e-07});  // 8 on the edge 3 7, under 7
  steps.faces[11] = {3, 8, 5};
  steps.faces.push_back({8, 7, 5});
  steps.faces[7] = {3, 6, 8};
  steps.faces.push_back({8, 6, 7});
  for (const auto& [name, mesh, tiny, short_sided] :
       {std::tuple{"closed box", box_mesh({0, 0, 0}, {10, 1, 1}), 0, 0},
        std::tuple{"needle", needle, 1, 0}, std::tuple{"side a float32 step long", steps, 0, 2}}) {
    const SurfaceFigures s = surface_figures(mesh);
    EXPECT_EQ(s.open_edges + s.overused_edges + s.misoriented_edges, 0) << name;
    EXPECT_EQ(s.tiny_faces, tiny) << name;
    EXPECT_EQ(s.short_sided_faces, short_sided) << name;
  }
}

// The roofs of a result, as a CAD program sews them: a box of six faces is closed; without a
// face it is open; two boxes that touch along an upright edge, each on vertices of its own,
// share it among four faces.
TEST(RoofFigures, OpenAndSharedEdgesBetweenPositions) {
  const Json loops = parse_json(
      R"([[0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5]])");
  const auto box = [&](const Vec3& lo, std::size_t offset, std::size_t faces) {
    Json roof = {{"vertices", Json::array()}, {"faces", Json::array()}};
    for (const Vec3& v : box_mesh(lo, vec_add(lo, {1, 1, 1})).vertices)
      roof["vertices"].push_back({v[0], v[1], v[2]});
    for (std::size_t f = 0; f < faces; ++f) {
      Json loop = Json::array();
      for (const Json& i : loops[f]) loop.push_back(i.get<std::size_t>() + offset);
      roof["faces"].push_back({{"normal", {0, 0, 1}}, {"loops", {loop}}});
    }
    return roof;
  };
  Json touching = box({0, 0, 0}, 0, 6);
  const Json other = box({1, 1, 0}, 8, 6);
  for (const Json& v : other["vertices"]) touching["vertices"].push_back(v);
  for (const Json& f : other["faces"]) touching["faces"].push_back(f);
  const Json result = {{"ok", true},
                       {"roofs", {box({0, 0, 0}, 0, 6), box({0, 0, 0}, 0, 5), touching}}};
  std::vector<RoofFigures> figures;
  const std::vector<std::string> failed = failed_roof_checks(result, figures);
  ASSERT_EQ(figures.size(), 3u);
  EXPECT_EQ(figures[0].open_edges + figures[0].shared_edges, 0);
  EXPECT_EQ(figures[1].open_edges, 4);
  EXPECT_EQ(figures[2].shared_edges, 1);
  EXPECT_EQ(figures[2].faces, 12);
  EXPECT_EQ(failed,
            (std::vector<std::string>{"roof 1 handed on not closed: 4 open edges",
                                      "roof 2 handed on with 1 edge of more than two faces"}));
  EXPECT_TRUE(failed_roof_checks(Json{{"ok", true}}, figures).empty());
  EXPECT_TRUE(figures.empty());
}

TEST(WrittenModel, BinaryStlCornersMergeByExactPositionOnly) {
  const Mesh box = box_mesh({-1, 0, 0}, {1, 1, 1});
  const std::string exact = serialize(box, FileKind::Stl);
  const SurfaceFigures closed = surface_figures(binary_stl_mesh(exact));
  EXPECT_EQ(closed.vertices, 8);
  EXPECT_EQ(closed.open_edges, 0);
  // One corner of one triangle a float32 step away: a crack that a merge on a grid would hide.
  std::string cracked = exact;
  float x = 0.0f;
  std::memcpy(&x, cracked.data() + 84 + 12, 4);
  x = std::nextafter(x, 10.0f);
  std::memcpy(cracked.data() + 84 + 12, &x, 4);
  const SurfaceFigures open = surface_figures(binary_stl_mesh(cracked));
  EXPECT_EQ(open.vertices, 9);
  EXPECT_EQ(open.open_edges, 4);
  // Half the faces with -0 where the others have +0: one position.
  Mesh signed_zero = box_mesh({0, 0, 0}, {1, 1, 1});
  Mesh negative = signed_zero;
  for (Vec3& v : negative.vertices)
    for (double& c : v)
      if (c == 0.0) c = -0.0;
  Mesh mixed = signed_zero;
  mixed.faces.resize(6);
  Mesh rest = negative;
  rest.faces.erase(rest.faces.begin(), rest.faces.begin() + 6);
  append_mesh(mixed, rest);
  EXPECT_EQ(surface_figures(binary_stl_mesh(serialize(mixed, FileKind::Stl))).open_edges, 0);
  EXPECT_THROW(binary_stl_mesh(exact.substr(0, exact.size() - 1)), ValueError);
}

TEST(WrittenModel, MeasuresSplitTheVolumeAtThePlatesTop) {
  // A 4 x 2 x 1 plate with a 1 x 1 x 2 boss, in a frame turned and moved: the file's points
  // are (x, y, z) -> (-y, x, z) + (10, 20, 30).
  Mesh model = box_mesh({0, 0, 0}, {4, 2, 1});
  append_mesh(model, box_mesh({1, 0.5, 1}, {2, 1.5, 3}));
  for (Vec3& v : model.vertices) v = {10 - v[1], 20 + v[0], 30 + v[2]};
  const auto to_plate = [](const Vec3& p) { return Vec3{p[1] - 20, 10 - p[0], p[2] - 30}; };
  const Measures m = measures(model, to_plate, 1.0, 1e-6);
  EXPECT_NEAR(m.below_top, 8.0, 1e-12);
  EXPECT_NEAR(m.above_top, 2.0, 1e-12);
  EXPECT_NEAR(m.underside, 8.0, 1e-12);
  // Seen from a frame in which the plate stands on its side, nothing faces down on z = 0.
  const auto sideways = [&](const Vec3& p) {
    const Vec3 q = to_plate(p);
    return Vec3{q[0], q[2], -q[1]};
  };
  EXPECT_EQ(measures(model, sideways, 1.0, 1e-6).underside, 0.0);

  Expectations e;
  e.floor_area = 8.0;
  e.plate_volume = 8.0;
  e.min_raised = 1.5;
  e.max_raised = 2.5;
  e.tolerance = 1e-6;
  const SurfaceFigures figures = surface_figures(box_mesh({0, 0, 0}, {1, 1, 1}));
  EXPECT_TRUE(failed_checks(figures, m, e).empty());
  // A boss lost, a plate carved where nothing should be, an underside with a hole.
  e.min_raised = 2.5;
  Measures hollow = m;
  hollow.below_top = 7.5;
  hollow.underside = 7.75;
  const std::vector<std::string> failed = failed_checks(figures, hollow, e);
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[0],
            "below the plate's top 7.5 mm^3 of 8 are left (0.5 carved, expected 0 to 0)");
  EXPECT_EQ(failed[1], "above the plate's top 2 mm^3 stand, expected 2.5 to 2.5");
  EXPECT_EQ(failed[2], "the plate's underside has 7.75 mm^2 of 8");
}

struct JudgeCase {
  const char* name;
  ProcessRecord run;
  std::optional<Json> result;
  std::vector<std::string> failed;
  bool deep;
  Outcome outcome;
  bool expected;
};

Json failure(int, const std::string& sentence) {
  return {{"ok", false}, {"error", sentence}, {"detail", "RuntimeError: why"}};
}

TEST(Judge, OutcomesFollowExitResultAndChecks) {
  const Json ok = {{"ok", true}, {"output", "out/model_converted.stl"}};
  const std::string depth = "The emboss is 3 mm deep, but the plate is only 2 mm thick.";
  ProcessRecord exit0, exit1, exit2, exit3, hung, crashed;
  exit0.exit_code = 0;
  exit1.exit_code = 1;
  exit2.exit_code = 2;
  exit3.exit_code = 3;
  hung.timed_out = true;
  crashed.signal = 11;
  const JudgeCase cases[] = {
      {"converted and checked", exit0, ok, {}, false, Outcome::Clean, false},
      {"converted, a check fails", exit0, ok, {"2 bodies"}, false, Outcome::Flawed, false},
      {"exit 0 without ok", exit0, failure(0, CONVERT), {}, false, Outcome::Flawed, false},
      {"deep emboss converted anyway", exit0, ok, {"holes"}, true, Outcome::Flawed, false},
      {"request refused",
       exit2,
       failure(2, "The add-in and the engine disagree"),
       {},
       false,
       Outcome::Refused,
       false},
      {"generic failure", exit3, failure(3, CONVERT), {}, false, Outcome::Failed, false},
      {"no features on a plate with features",
       exit3,
       failure(3, NO_FEATURES),
       {},
       false,
       Outcome::Failed,
       false},
      {"not closed on a closed plate",
       exit3,
       failure(3, NOT_CLOSED),
       {},
       true,
       Outcome::Failed,
       false},
      {"a sentence of its own", exit3, failure(3, depth), {}, false, Outcome::Refused, false},
      {"deep emboss refused", exit3, failure(3, depth), {}, true, Outcome::Refused, true},
      {"interrupted", exit1, failure(1, "Interrupted"), {}, false, Outcome::Failed, false},
      {"no result file", exit3, std::nullopt, {}, false, Outcome::NoResult, false},
      {"hung", hung, std::nullopt, {}, false, Outcome::Hang, false},
      {"hung, result left", hung, ok, {}, false, Outcome::Hang, false},
      {"crashed", crashed, std::nullopt, {}, false, Outcome::Crash, false},
  };
  for (const JudgeCase& c : cases) {
    bool asked = false;
    const Verdict v = judge(
        c.run, c.result,
        [&] {
          asked = true;
          return c.failed;
        },
        c.deep);
    EXPECT_EQ(v.outcome, c.outcome) << c.name << ": " << v.detail;
    EXPECT_EQ(v.expected, c.expected) << c.name;
    const bool said_ok = c.result && c.result->value("ok", false);
    EXPECT_EQ(asked, c.run.exit_code == 0 && !c.run.timed_out && c.run.signal == 0 && said_ok)
        << c.name;
  }
}

class ChildProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) / "soak_child";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  ProcessRecord run(const std::string& script, double timeout = 30.0) {
    ProcessLimits limits;
    limits.timeout = timeout;
    limits.grace = 0.3;
    return run_process({"/bin/sh", "-c", script}, folder_, folder_ / "log.txt", limits);
  }
  std::string log() const {
    std::ifstream in(folder_ / "log.txt");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path folder_;
};

TEST_F(ChildProcess, ExitsCrashesAndHangsAreToldApart) {
  const ProcessRecord done = run("pwd; echo said >&2; exit 3");
  EXPECT_EQ(done.exit_code, 3);
  EXPECT_FALSE(done.timed_out);
  EXPECT_EQ(log(), std::filesystem::canonical(folder_).string() + "\nsaid\n");
  const ProcessRecord crashed = run("kill -SEGV $$");
  EXPECT_EQ(crashed.signal, SIGSEGV);
  EXPECT_EQ(signal_name(crashed.signal), "SIGSEGV");
  const ProcessRecord answered = run("sleep 20", 0.2);
  EXPECT_TRUE(answered.timed_out);
  EXPECT_FALSE(answered.killed);
  EXPECT_LT(answered.seconds, 5.0);
  // Ignoring SIGTERM (its sleep inherits that) only earns the grace period.
  const ProcessRecord deaf = run("trap '' TERM; sleep 20; exit 0", 0.2);
  EXPECT_TRUE(deaf.timed_out);
  EXPECT_TRUE(deaf.killed);
  EXPECT_EQ(deaf.signal, SIGKILL);
  EXPECT_LT(deaf.seconds, 5.0);
  ProcessLimits limits;
  EXPECT_EQ(run_process({"/no/such/program"}, folder_, folder_ / "log.txt", limits).exit_code, 127);
}

// A 20 x 20 x 2 plate with one disc of radius 4 (a 32-gon) of the given height.
SoakCase disc_plate(double height, const RequestOptions& options) {
  SoakCase c;
  c.plate.width = c.plate.depth = 20.0;
  c.plate.thickness = 2.0;
  c.plate.heights = {height};
  c.plate.features.push_back({"disc", "disc", "apart", 0, disc_region()});
  c.options = options;
  derive(c.plate);
  return c;
}

TEST(Expectations, RangesFollowTheRequest) {
  const double n = 32, inradius = 4.0 * std::cos(std::numbers::pi / n);
  const double disc_area = n * inradius * inradius * std::tan(std::numbers::pi / n);
  // The skeleton roof of a regular polygon is a pyramid: capped at 3 above the floor it holds
  // the integral of the inward offsets' areas up to 3.
  const auto pyramid = [&](double cap) {
    return n * std::tan(std::numbers::pi / n) *
           (std::pow(inradius, 3) - std::pow(inradius - cap, 3)) / 3.0;
  };
  const Expectations plain = expectations(disc_plate(3.0, {}));
  EXPECT_NEAR(plain.plate_volume, 800.0, 1e-9);
  EXPECT_LE(plain.roof_estimate, pyramid(3.0));
  EXPECT_GE(plain.roof_estimate, 0.9 * pyramid(3.0));
  EXPECT_DOUBLE_EQ(plain.min_raised, 0.5 * plain.roof_estimate);
  EXPECT_NEAR(plain.max_raised, 3.0 * disc_area, 1e-9);
  EXPECT_EQ(plain.max_carved, 0.0);
  EXPECT_FALSE(plain.deep_emboss);

  RequestOptions down;
  down.chamfer = "down";
  // The flare reaches 3 mm out at 45 degrees: a disc of radius about 7.
  EXPECT_NEAR(expectations(disc_plate(3.0, down)).max_raised, 3.0 * std::numbers::pi * 49.0, 2.0);
  RequestOptions base;
  base.cap_from = "base";
  base.cap_distance = 5.0;
  EXPECT_NEAR(expectations(disc_plate(3.0, base)).max_raised, 5.0 * disc_area, 1e-9);
  // A disc a quarter tall, capped 5 above the floor: its roof would hold more than the disc
  // itself, which is all a request that picks points may keep of it.
  const Expectations all = expectations(disc_plate(0.25, base));
  EXPECT_DOUBLE_EQ(all.min_raised, 0.5 * all.roof_estimate);
  RequestOptions picked = base;
  picked.include_points = std::vector<Vec3>{{10.0, 10.0, 2.25}};
  const Expectations some = expectations(disc_plate(0.25, picked));
  EXPECT_LT(some.min_raised, all.min_raised);
  EXPECT_NEAR(some.min_raised, 0.25 * disc_area, 1e-9);

  RequestOptions emboss;
  emboss.emboss = true;
  const Expectations shallow = expectations(disc_plate(1.0, emboss));
  EXPECT_FALSE(shallow.deep_emboss);
  EXPECT_EQ(shallow.max_raised, 0.0);
  EXPECT_DOUBLE_EQ(shallow.min_carved, 0.5 * shallow.roof_estimate);
  EXPECT_NEAR(shallow.max_carved, disc_area, 1e-9);
  // A roof 3 tall carved into a plate 2 thick reaches its underside.
  const Expectations deep = expectations(disc_plate(3.0, emboss));
  EXPECT_TRUE(deep.deep_emboss);
  EXPECT_EQ(deep.min_carved, 0.0);
  EXPECT_NEAR(deep.max_carved, 2.0 * disc_area, 1e-9);
  RequestOptions walls = emboss;
  walls.fdm = std::pair{0.2, 0.4};
  walls.pedestal = 0.1;
  EXPECT_FALSE(expectations(disc_plate(1.0, walls)).impossible());
  // With FDM walls a pedestal is at least one layer tall: under features one layer tall it
  // cannot stand lower than them.
  EXPECT_TRUE(expectations(disc_plate(0.2, walls)).tall_pedestal);
  walls.fdm.reset();
  EXPECT_FALSE(expectations(disc_plate(0.2, walls)).impossible());
}

// Every drawn plate, read back as the engine reads it, is closed and one body, holds the
// plate's underside whole, and (unconverted, not embossed) lies within its own expected range;
// a case drawn twice is the same. Seed 1 index 172 is an ASCII STL of six digits far from the
// origin, whose rounding alone moves the plate's volume by more than the export's rounding.
TEST(DrawnPlates, AreClosedOneBodyAndWithinTheirExpectedRange) {
  std::size_t two_objects = 0, texts = 0;
  for (const auto& [seed, index, small] :
       std::vector<std::tuple<std::uint64_t, std::size_t, bool>>{{7, 0, true},
                                                                 {7, 1, true},
                                                                 {7, 2, true},
                                                                 {3, 5, false},
                                                                 {3, 11, false},
                                                                 {11, 4, false},
                                                                 {11, 9, false},
                                                                 {5, 2, false},
                                                                 {1, 172, false}}) {
    const SoakCase c = make_case(seed, index, small);
    const std::string name = "seed " + std::to_string(seed) + " index " + std::to_string(index);
    const std::string bytes = model_bytes(c);
    const SoakCase again = make_case(seed, index, small);
    ASSERT_EQ(again.objects.size(), c.objects.size()) << name;
    for (std::size_t o = 0; o < c.objects.size(); ++o) {
      EXPECT_EQ(again.objects[o].vertices, c.objects[o].vertices) << name;
      EXPECT_EQ(again.objects[o].faces, c.objects[o].faces) << name;
    }
    EXPECT_EQ(json_text(request_json(again)), json_text(request_json(c))) << name;
    for (const Feature& f : c.plate.features) texts += f.kind == "text" ? 1 : 0;
    if (c.two_objects) {
      ++two_objects;
      continue;
    }
    const Mesh mesh = c.format == ModelFormat::BinaryStl
                          ? binary_stl_mesh(bytes)
                          : deserialize(bytes, c.format == ModelFormat::ThreeMf ? FileKind::ThreeMf
                                                                                : FileKind::Stl);
    const SurfaceFigures s = surface_figures(mesh);
    EXPECT_EQ(s.open_edges + s.overused_edges + s.misoriented_edges, 0) << name;
    EXPECT_EQ(s.bodies, 1) << name;
    double features = 0.0;
    for (const RaisedPart& part : c.plate.parts) features += part.volume;
    const Measures m = measures(
        mesh, [&](const Vec3& p) { return to_plate(c, p); }, c.expected.top, 1e-3);
    const double tolerance = 1e-6 * (c.expected.plate_volume + features) + c.expected.tolerance;
    EXPECT_NEAR(m.below_top, c.expected.plate_volume, tolerance) << name;
    EXPECT_NEAR(m.above_top, features, tolerance) << name;
    EXPECT_NEAR(m.underside, c.expected.floor_area, 1e-4 * c.expected.floor_area) << name;
    // Unconverted, the features hold more than their roofs.
    EXPECT_GE(features, c.expected.roof_estimate) << name;
    EXPECT_GT(c.expected.roof_estimate, 0.0) << name;
    // Not embossed, the drawn model itself passes every check of a converted one.
    if (!c.options.embossed()) {
      for (const std::string& f : failed_checks(s, m, c.expected))
        ADD_FAILURE() << name << ": " << f;
    }
  }
  EXPECT_GT(texts, 0u);
}

// Plates whose only raised part is a rim with lettering drawn on it (4/1306), a bar within it
// (4/1346), or features that fell off the plate (5/908): with the border left out nothing would
// be left to convert, so the draw does not leave it out.
TEST(DrawnPlates, LeaveTheBorderInWhereNothingReachesBeyondTheRim) {
  for (const auto& [seed, index] :
       std::vector<std::pair<std::uint64_t, std::size_t>>{{4, 1306}, {4, 1346}, {5, 908}}) {
    const SoakCase c = make_case(seed, index, false);
    ASSERT_EQ(c.plate.parts.size(), 1u) << seed << "/" << index;
    EXPECT_FALSE(c.options.exclude_border.value_or(false)) << seed << "/" << index;
  }
}

}  // namespace
}  // namespace brilled::soak
