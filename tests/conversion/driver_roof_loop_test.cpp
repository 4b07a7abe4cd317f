// The roof loop on a pool of threads: the same files, report, roofs file and progress lines as
// on one thread, on the shared fixtures and their variants; the first failure in feature order
// is the one raised; and the thread count comes from the flag, the environment or the cores.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion_driver.hpp"
#include "model/file_bytes.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

// The process id in the folder name keeps test processes running at once apart, and wiping the
// folder first drops leftovers of an earlier run that had the same id. Within one process each
// caller needs its own name, or it would clear another's files.
fs::path scratch(const std::string& name) {
  const fs::path p =
      fs::path(::testing::TempDir()) / ("roof_loop_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// What one conversion gave: the raw bytes of its three files, and its progress lines in the order
// they were reported.
struct Outcome {
  std::string stl, report, roofs;
  std::vector<std::string> lines;
};

// Options come by value, so one set can serve several runs. The thread count in the file names
// keeps runs of different counts apart in one folder; a second run at the same count writes to the
// same paths, which is why the results are held as bytes in memory.
Outcome converted(ConvertOptions o, const fs::path& folder, int threads, RoofBuilder builder = {}) {
  o.output = folder / ("out_" + std::to_string(threads) + ".stl");
  o.roofs_output = folder / ("out_" + std::to_string(threads) + ".roofs.json");
  Outcome out;
  DriverSettings s;
  s.threads = threads;
  s.roof_builder = std::move(builder);
  // The callback appends to the local result without a lock, so it relies on progress calls not
  // overlapping.
  s.progress = [&out](const std::string& line) { out.lines.push_back(line); };
  convert_once(o, s);
  // Reached only when the conversion succeeds; a failure passes straight to the caller, which the
  // failure test below relies on.
  out.stl = read_file_bytes(o.output);
  out.report = read_file_bytes(report_path(o.output));
  out.roofs = read_file_bytes(*o.roofs_output);
  return out;
}

struct Variant {
  std::string name;
  std::string file;
  // A plain function pointer, so the lambdas in the table can capture nothing; null keeps the
  // default options.
  void (*set)(ConvertOptions&);
};

class ThreadedRoofs : public ::testing::TestWithParam<Variant> {};

TEST_P(ThreadedRoofs, GiveTheFilesOfOneThread) {
  const fs::path source = fs::path(test::fixtures_folder()) / GetParam().file;
  if (!fs::exists(source)) GTEST_SKIP() << "fixture missing: " << source;
  const fs::path folder = scratch(GetParam().name);
  ConvertOptions o;
  o.source_path = source;
  if (GetParam().set) GetParam().set(o);
  const Outcome one = converted(o, folder, 1);
  const Outcome eight = converted(o, folder, 8);
  // The report names its own output file: compare it with the name made alike.
  std::string report = eight.report;
  // In "out_8.stl" the digit sits at offset 4, so it becomes "out_1.stl". The changed text no
  // longer matches the search, which ends the loop.
  for (std::size_t at; (at = report.find("out_8.")) != std::string::npos;) report[at + 4] = '1';
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole files, while the report is
  // compared as text so that its differences show.
  EXPECT_TRUE(one.stl == eight.stl) << GetParam().name << ": the STL files differ";
  EXPECT_EQ(one.report, report) << GetParam().name;
  EXPECT_TRUE(one.roofs == eight.roofs) << GetParam().name << ": the roofs files differ";
  // Order counts as well as wording, and no name is evened out here, so a progress line that held
  // the output file's name would fail.
  EXPECT_EQ(one.lines, eight.lines) << GetParam().name;
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ThreadedRoofs,
    ::testing::Values(Variant{"plate_text", "plate_text.stl", nullptr},
                      Variant{"plate_shapes", "plate_shapes.stl", nullptr},
                      Variant{"coaster", "coaster.stl", nullptr},
                      Variant{"thin_plate_small_text", "thin_plate_small_text.stl", nullptr},
                      Variant{"plate_text_chamfer_down", "plate_text.stl",
                              [](ConvertOptions& o) { o.chamfer = "down"; }},
                      Variant{"plate_shapes_pedestal_slope", "plate_shapes.stl",
                              [](ConvertOptions& o) {
                                o.pedestal = 0.3;
                                o.slope_degrees = 30.0;
                              }},
                      Variant{"plate_text_emboss_base", "plate_text.stl",
                              [](ConvertOptions& o) {
                                o.emboss = true;
                                o.outline = "base";
                              }}),
    [](const auto& info) { return info.param.name; });

// The same request converted again in the same process gives the same bytes: nothing a
// conversion leaves behind (such as how much of an exact number the library has worked out)
// changes how the next one rounds.
TEST(ThreadedRoofs, RepeatedInOneProcessGiveTheSameFiles) {
  const fs::path source = fs::path(test::fixtures_folder()) / "plate_text.stl";
  if (!fs::exists(source)) GTEST_SKIP() << "fixture missing: " << source;
  const fs::path folder = scratch("repeated");
  ConvertOptions o;
  o.source_path = source;
  o.chamfer = "down";
  // One thread throughout, so a difference between runs can't come from how work was shared out.
  const Outcome first = converted(o, folder, 1);
  for (int again = 1; again <= 2; ++again) {
    const Outcome next = converted(o, folder, 1);
    EXPECT_TRUE(next.stl == first.stl) << "conversion " << again + 1 << ": the STL files differ";
    EXPECT_TRUE(next.roofs == first.roofs) << "conversion " << again + 1 << ": the roofs differ";
  }
  fs::remove_all(folder);
}

// Features 2 and 4 fail; every thread count raises feature 2's failure.
TEST(ThreadedRoofs, RaiseTheFirstFailureInFeatureOrder) {
  const fs::path source = fs::path(test::fixtures_folder()) / "plate_text.stl";
  if (!fs::exists(source)) GTEST_SKIP() << "fixture missing: " << source;
  const fs::path folder = scratch("failure");
  ConvertOptions o;
  o.source_path = source;
  // Other features get a real prism roof, so the two chosen failures are the only ones this
  // builder adds.
  const RoofBuilder failing = [](const RoofRequest& r) {
    if (r.index == 2 || r.index == 4)
      throw RuntimeError("Roof " + std::to_string(r.index) + " failed.");
    return prism_roof(r);
  };
  // With several threads feature 4 may fail before feature 2 does, yet the error must still be
  // feature 2's.
  for (int threads : {1, 3, 8}) {
    EXPECT_EQ(test::error_text([&] { converted(o, folder, threads, failing); }),
              "RuntimeError: Roof 2 failed.")
        << threads << " threads";
    EXPECT_FALSE(fs::exists(folder / ("out_" + std::to_string(threads) + ".stl")));
  }
  fs::remove_all(folder);
}

TEST(RoofThreads, ComeFromTheFlagTheEnvironmentOrTheCores) {
  const char* saved = std::getenv("BRILLED_THREADS");
  // Copied because changing the environment may invalidate the pointer from getenv. Afterwards the
  // pointer only tells whether the variable was set at all.
  const std::string kept = saved ? saved : "";
  ::unsetenv("BRILLED_THREADS");
  // hardware_concurrency may return 0 when the count is unknown; the expected result is then 1.
  EXPECT_EQ(roof_threads(std::nullopt),
            std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
  EXPECT_EQ(roof_threads("6"), 6);
  ::setenv("BRILLED_THREADS", "3", 1);
  EXPECT_EQ(roof_threads(std::nullopt), 3);
  // The flag wins over the environment, which still says 3.
  EXPECT_EQ(roof_threads("1"), 1);
  // The values include both sides of the range, 0 and 1025, and text that is only partly a whole
  // number, such as "1.5". A bad flag raises even though the environment holds a usable 3.
  for (const char* bad : {"0", "-2", "two", "1.5", "", "1025", "99999"})
    EXPECT_EQ(test::error_text([&] { roof_threads(std::string(bad)); }),
              std::string("ValueError: --threads must be a whole number of threads from 1 to "
                          "1024, not '") +
                  bad + "'");
  ::setenv("BRILLED_THREADS", "many", 1);
  // Here the message names the variable instead of the flag, as that is where the bad value came
  // from.
  EXPECT_EQ(test::error_text([&] { roof_threads(std::nullopt); }),
            "ValueError: BRILLED_THREADS must be a whole number of threads from 1 to 1024, not "
            "'many'");
  // The environment is shared by the whole process, so later tests must find it as it was,
  // including unset as opposed to empty.
  if (saved)
    ::setenv("BRILLED_THREADS", kept.c_str(), 1);
  else
    ::unsetenv("BRILLED_THREADS");
}

}  // namespace
}  // namespace brilled
