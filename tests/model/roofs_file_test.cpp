// Restoration of the roofs file into the source frame.
#include <gtest/gtest.h>

#include <filesystem>

#include "model/file_bytes.hpp"
#include "model/orientation.hpp"
#include "platform/errors.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

// Each test passes its own name, because the folder is wiped on entry. Without the wipe, output
// left by an earlier run could satisfy or break the existence checks.
fs::path folder(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / "roofs_file" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

const Mat3 IDENTITY{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
// Multiplying a column vector (x, y, z) gives (-z, y, x). The inverse is the transpose, which
// takes (x, y, z) to (z, y, -x).
const Mat3 QUARTER_Y{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};  // takes +X to +Z

TEST(RestoreRoofs, IdentityKeepsCoordinatesAsFloats) {
  const fs::path dir = folder("identity");
  // The points are written as integers here and must come back as floats (1 becomes 1.0), while
  // the component number and face indices stay integers. The result is compared as text, so number
  // formatting and key order count too.
  const std::string processed =
      "{\"base_z\": 1.867000103, \"cad_tolerance\": 0.0001, \"roofs\": [{\"component\": 0, "
      "\"operation\": \"join\", \"top_point\": [1, 2, 3], \"vertices\": [[0, 0, 2], [1.5, 0, 2], "
      "[0, 1, 2]], \"faces\": [[0, 1, 2]]}]}";
  write_file_bytes(dir / "a.roofs.processed.json", processed);
  restore_roofs(dir / "a.roofs.processed.json", dir / "a.roofs.json", IDENTITY, {0, 0, 0});
  // A successful restore consumes its input.
  EXPECT_FALSE(fs::exists(dir / "a.roofs.processed.json"));
  EXPECT_EQ(read_file_bytes(dir / "a.roofs.json"),
            "{\"base_z\": 1.867000103, \"cad_tolerance\": 0.0001, \"roofs\": [{\"component\": 0, "
            "\"operation\": \"join\", \"top_point\": [1.0, 2.0, 3.0], \"vertices\": [[0.0, 0.0, "
            "2.0], [1.5, 0.0, 2.0], [0.0, 1.0, 2.0]], \"faces\": [[0, 1, 2]]}], \"frame\": "
            "\"source\", \"normal\": [0.0, 0.0, 1.0]}");
}

TEST(RestoreRoofs, QuarterTurnAboutAPivotAndExactRoundTrip) {
  const fs::path dir = folder("quarter");
  const Vec3 pivot{1, 2, 3};
  // Forward-mapped source vertices must come back to within a few units in the last place.
  const std::vector<Vec3> source{{0.1, 0.2, 0.3}, {-7.25, 3.5, 1e-3}, {123.456, -0.001, 9}};
  // This first vertex repeats the top point, whose restored value is exact. It shifts the source
  // points by one, hence the i + 1 below.
  Json vertices = Json::array({Json::array({1.0, 2.0, 4.0})});
  for (const Vec3& p : source) {
    // The forward map is R(p - pivot) + pivot, which the restore has to undo. For example (0.1,
    // 0.2, 0.3) is (-0.9, -1.8, -2.7) from the pivot, turns to (2.7, -1.8, -0.9) and lands at
    // about (3.7, 0.2, 2.1).
    const Vec3 q = vec_add(mat_vec(QUARTER_Y, vec_sub(p, pivot)), pivot);
    vertices.push_back(Json::array({q[0], q[1], q[2]}));
  }
  Json file = Json::object();
  // This sum is not the double nearest 0.3, so it survives the trip through text only if enough
  // digits are written.
  file["base_z"] = 0.1 + 0.2;
  file["cad_tolerance"] = 1e-4;
  file["roofs"] = Json::array({Json::object({{"component", 3},
                                             {"operation", "cut"},
                                             {"top_point", Json::array({1, 2, 4})},
                                             {"vertices", vertices},
                                             {"faces", Json::array({Json::array({0, 1, 2})})}})});
  write_file_bytes(dir / "p.json", json_text(file, JsonStyle::Compact));
  restore_roofs(dir / "p.json", dir / "t.json", QUARTER_Y, pivot);
  const Json out = parse_json(read_file_bytes(dir / "t.json"));
  // The normal is processed +Z turned back to the source frame. It is a direction, so the pivot
  // does not shift it.
  EXPECT_EQ(out["normal"], Json::array({1.0, 0.0, 0.0}));
  EXPECT_EQ(out["frame"], "source");
  EXPECT_EQ(out["base_z"].get<double>(), 0.1 + 0.2);  // bit for bit
  const Json& roof = out["roofs"][0];
  // (1, 2, 4) less the pivot is (0, 0, 1), which turns back to (1, 0, 0). Adding the pivot gives
  // (2, 2, 3).
  EXPECT_EQ(roof["top_point"], Json::array({2.0, 2.0, 3.0}));
  EXPECT_EQ(roof["vertices"][0], Json::array({2.0, 2.0, 3.0}));
  for (std::size_t i = 0; i < source.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      // Doubles near 123.456 are about 1.4e-14 apart, so this allows just under three steps at the
      // largest coordinate.
      EXPECT_NEAR(roof["vertices"][i + 1][k].get<double>(), source[i][k], 4e-14);
    }
  }
  EXPECT_EQ(roof["component"], 3);
  EXPECT_EQ(roof["faces"], Json::array({Json::array({0, 1, 2})}));
  // The input's keys keep their order and the two new ones follow. Sorted keys would put frame and
  // normal before roofs.
  std::vector<std::string> keys;
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"base_z", "cad_tolerance", "roofs", "frame", "normal"}));
}

TEST(RestoreRoofs, EmptyListAndFailuresKeepTheProcessedFile) {
  const fs::path dir = folder("failures");
  // An empty roof list is valid input: the output is written and the input removed as usual.
  write_file_bytes(dir / "empty.json",
                   "{\"base_z\": 0.0, \"cad_tolerance\": 0.0001, \"roofs\": []}");
  restore_roofs(dir / "empty.json", dir / "empty_out.json", IDENTITY, {0, 0, 0});
  EXPECT_EQ(read_file_bytes(dir / "empty_out.json"),
            "{\"base_z\": 0.0, \"cad_tolerance\": 0.0001, \"roofs\": [], \"frame\": \"source\", "
            "\"normal\": [0.0, 0.0, 1.0]}");
  EXPECT_FALSE(fs::exists(dir / "empty.json"));

  write_file_bytes(dir / "no_roofs.json", "{\"base_z\": 0.0}");
  EXPECT_THROW(restore_roofs(dir / "no_roofs.json", dir / "x.json", IDENTITY, {0, 0, 0}), KeyError);
  write_file_bytes(dir / "no_top.json", "{\"roofs\": [{\"vertices\": []}]}");
  EXPECT_THROW(restore_roofs(dir / "no_top.json", dir / "x.json", IDENTITY, {0, 0, 0}), KeyError);
  write_file_bytes(dir / "bad.json", "{\"roofs\": [");
  EXPECT_THROW(restore_roofs(dir / "bad.json", dir / "x.json", IDENTITY, {0, 0, 0}),
               JsonDecodeError);
  EXPECT_TRUE(fs::exists(dir / "no_roofs.json"));
  EXPECT_TRUE(fs::exists(dir / "no_top.json"));
  EXPECT_TRUE(fs::exists(dir / "bad.json"));
  // The failing calls above share this target, so one check shows that none of them left an output
  // behind.
  EXPECT_FALSE(fs::exists(dir / "x.json"));
  EXPECT_THROW(restore_roofs(dir / "missing.json", dir / "x.json", IDENTITY, {0, 0, 0}),
               FileNotFoundError);
  // The input is acceptable here and only the target folder is absent, so the failure comes from
  // writing. The input must survive that as well, which means it may be removed only after the
  // output is written.
  write_file_bytes(dir / "ok.json", "{\"roofs\": []}");
  EXPECT_THROW(restore_roofs(dir / "ok.json", dir / "no_folder" / "x.json", IDENTITY, {0, 0, 0}),
               FileNotFoundError);
  EXPECT_TRUE(fs::exists(dir / "ok.json"));
}

}  // namespace
}  // namespace brilled
