#pragma once
// A fake conversion driver and a scratch folder for the model-level conversion tests.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/file_bytes.hpp"
#include "model/model_convert.hpp"
#include "platform/json.hpp"

namespace brilled::test {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void spit(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder, links included.
inline std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

inline std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// A fresh folder per test.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ =
        fs::temp_directory_path() / ("brilled_convert_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// What the fake driver does with the model it is given.
struct FakeResult {
  bool open = false;      // drops one triangle: no restore candidate is closed
  bool shifted = false;   // moves the whole model 0.5 along x: the backing no longer registers
  bool no_roofs = false;  // leaves out the roofs file although it was asked for
};

struct DriverCall {
  fs::path source;
  fs::path output;
  std::optional<double> base_z;
  Json profile;
};

// The driver's outputs for a model: the model itself (changed as asked) as the converted
// STL, a report naming the model's top as base_z, and one tetrahedron roof on that top.
inline ConversionDriver fake_driver(std::shared_ptr<std::vector<DriverCall>> calls,
                                    FakeResult result = {}) {
  return [calls, result](const fs::path& source, const fs::path& output,
                         std::optional<double> base_z, const ConversionProfile& profile) {
    calls->push_back({source, output, base_z, to_json(profile)});
    Mesh mesh = load(source).mesh;
    double top = -1e300;
    for (const Vec3& v : mesh.vertices) top = std::max(top, v[2]);
    if (result.open) mesh.faces.pop_back();
    if (result.shifted) {
      for (Vec3& v : mesh.vertices) v[0] += 0.5;
    }
    spit(output, serialize(mesh, FileKind::Stl));
    Json report = Json::object();
    report["source"] = source.string();
    report["output"] = output.string();
    report["base_z"] = top;
    report["source_feature_heights"] = Json::array({1.0});
    report["validation"] = parse_json(
        R"({"watertight": true, "winding_consistent": true, "body_count": 1,
            "boundary_edges": 0, "nonmanifold_edges": 0, "faces": 12,
            "roof_surface": {"status": "PASS"}})");
    report["height_mode"] = "45_degrees";
    report["components"] = Json::array({Json::object({{"component", 0}})});
    fs::path report_path = output;
    report_path.replace_extension(".json");
    spit(report_path, json_text(report));
    if (profile.roofs_output && !result.no_roofs) {
      Json roof = Json::object();
      roof["component"] = 0;
      roof["operation"] = "join";
      roof["top_point"] = {1.0, 1.0, top + 1.0};
      roof["vertices"] = {{0.0, 0.0, top}, {4.0, 0.0, top}, {0.0, 4.0, top}, {1.0, 1.0, top + 1.0}};
      roof["faces"] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
      Json file = Json::object();
      file["base_z"] = top;
      file["cad_tolerance"] = 0.0001;
      file["roofs"] = Json::array({roof});
      spit(*profile.roofs_output, json_text(file, JsonStyle::Compact));
    }
  };
}

}  // namespace brilled::test
