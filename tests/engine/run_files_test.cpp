#include "engine/run_files.hpp"

#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "engine/brilled_engine.hpp"
#include "support/files.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::write_file;

// A stand-in conversion that writes what a real one writes, over whatever is there: a clash
// that got past the check would show as a file that lost its bytes.
ModelConvert writing(int& calls) {
  return [&calls](const ConvertArguments& arguments) {
    ++calls;
    write_file(arguments.output, "converted model");
    write_file(fs::path(arguments.output).replace_extension(".json"), "{}");
    if (arguments.roofs_output) {
      write_file(*arguments.roofs_output,
                 R"({"base_z": 2.0, "cad_tolerance": 0.0001, "roofs": []})");
    }
    return parse_json(R"({"validation": {"watertight": true, "winding_consistent": true,
        "body_count": 1, "faces": 12, "roof_surface": {"status": "PASS"}},
        "height_mode": "45_degrees", "orientation": {"method": "identity"}, "base_z": 2.0,
        "components": []})");
  };
}

// Every regular file below `folder` with its bytes.
std::map<fs::path, std::string> contents(const fs::path& folder) {
  std::map<fs::path, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) out[entry.path()] = read_file(entry.path());
  }
  return out;
}

struct Clash {
  const char* name;
  std::vector<std::string> argv;  // run in the case's folder
  const char* first;              // the two paths the sentence names, as given
  const char* second;
};

class FileClashes : public ::testing::TestWithParam<Clash> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("brilled_clash_" + std::to_string(::getpid()) + "_" + GetParam().name);
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "m_converted_processed_frame");
    // The model, a request for it, and what earlier runs left, each with bytes of its own.
    write_file(folder_ / "m.stl", "solid m\nendsolid m\n");
    for (const char* name :
         {"m_converted.stl", "m_converted.json", "m_converted.roofs.json", "old.json", "p.png"})
      write_file(folder_ / name, std::string("earlier ") + name);
    const auto request = [&](const char* name, const char* output, bool roofs) {
      Json r = {{"api", 8}, {"source", "m.stl"}, {"output", output}, {"normal", {0, 0, 1}}};
      if (roofs) r["roofs"] = true;
      write_file(folder_ / name, json_text(r));
    };
    request("request.json", "m_converted.stl", false);
    request("r.json", "r.stl", false);               // its output's report is the request
    request("roofs.roofs.json", "roofs.stl", true);  // the request is its roofs file
    request("into.json", "m.stl", false);            // the output is the model
    write_file(folder_ / "refused.json", R"({"api": 7, "source": "m.stl", "output": "o.stl"})");
    fs::create_symlink("m.stl", folder_ / "link.stl");
    fs::create_hard_link(folder_ / "m.stl", folder_ / "hard.stl");
    fs::create_hard_link(folder_ / "m.stl", folder_ / "hard.png");
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  fs::path folder_, previous_;
};

TEST_P(FileClashes, EndWithTwoAndOneSentenceBeforeAnythingIsWritten) {
  const Clash& c = GetParam();
  const auto before = contents(folder_);
  int calls = 0;
  RunSettings settings;
  settings.model_convert = writing(calls);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int code = engine_main(c.argv, settings);
  ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(code, EXIT_REQUEST) << err;
  EXPECT_EQ(calls, 0);
  // One sentence naming both paths, then what was not done.
  const std::size_t end = err.find('\n');
  ASSERT_NE(end, std::string::npos) << err;
  const std::string sentence = err.substr(0, end);
  EXPECT_NE(sentence.find(c.first), std::string::npos) << sentence;
  EXPECT_NE(sentence.find(c.second), std::string::npos) << sentence;
  EXPECT_EQ(err.substr(end + 1), std::string(NOTHING_WRITTEN) + "\n");
  EXPECT_EQ(contents(folder_), before) << "a file changed, appeared or went";
}

INSTANTIATE_TEST_SUITE_P(
    BothForms, FileClashes,
    ::testing::Values(
        // The convert form: the result file, the output, its report, the roofs and the picture
        // against the model and each other.
        Clash{"ResultIsTheModel", {"convert", "m.stl", "--result", "m.stl"}, "(m.stl)", "(m.stl)"},
        Clash{"ResultIsTheModelThroughDot",
              {"convert", "m.stl", "--result", "./m.stl"},
              "(./m.stl)",
              "(m.stl)"},
        Clash{"ResultIsTheOutput",
              {"convert", "m.stl", "--result", "m_converted.stl"},
              "result file (m_converted.stl)",
              "output (m_converted.stl)"},
        Clash{"ResultIsTheReport",
              {"convert", "m.stl", "--result", "m_converted.json"},
              "result file (m_converted.json)",
              "m_converted.json)"},
        Clash{"ResultIsTheRoofsFile",
              {"convert", "m.stl", "--roofs", "--result", "m_converted.roofs.json"},
              "result file (m_converted.roofs.json)",
              "roofs file (m_converted.roofs.json)"},
        Clash{"ResultInTheProcessedFrameFolder",
              {"convert", "m.stl", "--result", "m_converted_processed_frame/r.json"},
              "(m_converted_processed_frame/r.json)",
              "m_converted_processed_frame)"},
        Clash{"OutputIsTheModel",
              {"convert", "m.stl", "-o", "m.stl"},
              "output (m.stl)",
              "model (m.stl)"},
        Clash{"OutputIsTheModelThroughALink",
              {"convert", "m.stl", "-o", "link.stl"},
              "output (link.stl)",
              "model (m.stl)"},
        Clash{"OutputIsTheModelThroughAHardLink",
              {"convert", "m.stl", "-o", "hard.stl"},
              "output (hard.stl)",
              "model (m.stl)"},
        // A picture's name ends in .png (any other is refused by its name before this check),
        // so of the files the conversion names only the model can be one under a .png name.
        Clash{"PictureIsTheModel",
              {"convert", "m.stl", "--preview", "hard.png"},
              "picture (hard.png)",
              "model (m.stl)"},
        Clash{"PictureIsTheOutput",
              {"convert", "m.stl", "-o", "p.png", "--preview", "p.png"},
              "picture (p.png)",
              "output (p.png)"},
        Clash{"PictureIsTheResultFile",
              {"convert", "m.stl", "--result", "p.png", "--preview", "p.png"},
              "picture (p.png)",
              "result file (p.png)"},
        Clash{"PictureInTheProcessedFrameFolder",
              {"convert", "m.stl", "--preview", "m_converted_processed_frame/p.png"},
              "(m_converted_processed_frame/p.png)",
              "m_converted_processed_frame)"},
        // The request form: the result file against the request and what it names, and the
        // request's own files against the request and the model.
        Clash{"RequestResultIsTheRequest",
              {"--request", "request.json", "--result", "request.json"},
              "result file (request.json)",
              "request file (request.json)"},
        Clash{"RequestResultIsTheModel",
              {"--request", "request.json", "--result", "link.stl"},
              "result file (link.stl)",
              "model (m.stl)"},
        Clash{"RequestResultIsTheOutput",
              {"--request", "request.json", "--result", "m_converted.stl"},
              "result file (m_converted.stl)",
              "output (m_converted.stl)"},
        Clash{"RequestResultIsTheReport",
              {"--request", "request.json", "--result", "m_converted.json"},
              "result file (m_converted.json)",
              "m_converted.json)"},
        Clash{"RequestResultInTheProcessedFrameFolder",
              {"--request", "request.json", "--result", "m_converted_processed_frame/r.json"},
              "(m_converted_processed_frame/r.json)",
              "m_converted_processed_frame)"},
        Clash{"RequestReportIsTheRequest",
              {"--request", "r.json", "--result", "old.json"},
              "r.json)",
              "request file (r.json)"},
        Clash{"RequestRoofsFileIsTheRequest",
              {"--request", "roofs.roofs.json", "--result", "old.json"},
              "roofs file (roofs.roofs.json)",
              "request file (roofs.roofs.json)"},
        Clash{"RequestOutputIsTheModel",
              {"--request", "into.json", "--result", "old.json"},
              "output (m.stl)",
              "model (m.stl)"},
        // A request the rules refuse still names its model: the result must not replace it.
        Clash{"RefusedRequestResultIsTheModel",
              {"--request", "refused.json", "--result", "m.stl"},
              "result file (m.stl)",
              "model (m.stl)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files that only share a folder or a stem are files of their own.
TEST(FileClash, DistinctFilesAndFoldersBesideTheFolderPass) {
  RunFiles run = conversion_files("plate.stl", "out/plate_converted.stl", true);
  run.files.push_back({"the result file", "out/plate_converted.result.json", true});
  run.files.push_back({"the picture", "out/plate_converted_processed_frame.png", true});
  EXPECT_EQ(file_clash(run), std::nullopt);
  // The model is only read: a request that names it twice reads it twice.
  run.files.push_back({"the request file", "plate.stl", false});
  EXPECT_EQ(file_clash(run), std::nullopt);
}

}  // namespace
}  // namespace brilled
