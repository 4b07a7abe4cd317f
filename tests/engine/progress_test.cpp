/*
 * Feeds ConversionProgress the events of a conversion and compares its exact output in two forms:
 * one line rewritten in place for a terminal, and one plain line per stage for a log. The first
 * test passes the terminal flag itself and writes to string streams. The second runs engine_main
 * in this process, once with standard error on a pseudo-terminal and twice with it captured, so
 * there the engine has to tell the two apart.
 */
#include "engine/progress.hpp"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/brilled_engine.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

// One conversion's events as the convert form reports them, the driver's lines among them.
void feed(ConversionProgress& progress, bool retry) {
  // Only the last part of the path is shown: the expected text is "Reading plate.stl".
  progress.reading("models/plate.stl");
  progress.stage(Stage::Analysing);
  progress.features(3);
  progress.driver_line("0 filled_boundary_roof None");
  // Lines like this one, not starting with a feature's number, leave no trace in the expected
  // output.
  progress.driver_line("Complex geometry in feature 1: resolving");
  progress.driver_line("1 coherent_boundary_roof {'missing_fraction': 0.0}");
  if (retry) {
    // The count from features(3) isn't given again after the retry, yet the log expects "Roofs for
    // 3 features" a second time, so it must outlast the return to the analysis.
    progress.driver_line("Complex geometry near a hole in the base: resolving");
    progress.stage(Stage::Analysing);
    progress.driver_line("0 filled_boundary_roof None");
  }
  progress.driver_line("2 chamfer_down");
  progress.stage(Stage::Finishing);
  progress.finish();
}

TEST(ConversionProgress, OneLineInPlaceOnATerminalOneLinePerStageElsewhere) {
  std::ostringstream terminal;
  ConversionProgress on_terminal(terminal, true);
  feed(on_terminal, false);
  // Each update starts with a carriage return and ends by clearing to the end of the line, so a
  // shorter text leaves nothing of a longer one behind.
  const std::string more = " \u2026\x1b[K";
  EXPECT_EQ(terminal.str(), "\rReading plate.stl" + more + "\rFinding the raised features" + more +
                                "\rRoofs 1/3" + more + "\rRoofs 2/3" + more + "\rRoofs 3/3" + more +
                                "\rAssembling, checking and writing the model" + more +
                                "\rChecking and writing the result" + more + "\r\x1b[K");

  std::ostringstream log;
  ConversionProgress in_log(log, false);
  feed(in_log, true);
  EXPECT_EQ(log.str(),
            "Reading plate.stl\nFinding the raised features\nRoofs for 3 features\n"
            "Trying again near a hole in the base\nFinding the raised features\n"
            "Roofs for 3 features\nAssembling, checking and writing the model\n"
            "Checking and writing the result\n");

  // Without the analysis's count the line counts alone and stays with the roofs.
  std::ostringstream uncounted;
  ConversionProgress without_total(uncounted, true);
  // The count comes from the feature's number plus one, not from how many lines have arrived:
  // feature 4 alone gives 5.
  without_total.driver_line("4 skeleton_roof None");
  EXPECT_EQ(uncounted.str(), "\rRoofs 5" + more);
  EXPECT_EQ(without_total.current(), Stage::Roofs);
}

// Runs the convert form with standard error on a fresh pseudo-terminal and returns what the
// terminal received; standard output is captured apart.
std::string on_a_terminal(const std::vector<std::string>& argv, int& code) {
  int master = -1, slave = -1;
  // On failure the caller's code is left as it was, -1 in the test below, so its exit code check
  // fails too.
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no pseudo-terminal";
  // Flushed before each switch of the descriptor, so that buffered text goes to the side it was
  // written for.
  std::cerr.flush();
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(slave, STDERR_FILENO);
  ::testing::internal::CaptureStdout();
  // Nothing reads the master side until the engine returns, so its output has to fit in the
  // terminal's buffer.
  code = engine_main(argv);
  ::testing::internal::GetCapturedStdout();
  std::cerr.flush();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(slave);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  std::string received;
  char buffer[4096];
  // The master is non-blocking by now, so once the text is used up read returns an error instead
  // of waiting, and the loop ends.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  ::close(master);
  return received;
}

TEST(ConversionProgress, TheLineInPlaceAppearsOnlyOnATerminal) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  const fs::path dir =
      fs::temp_directory_path() / ("brilled_progress_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string model = (fs::path(test::fixtures_folder()) / "plate_shapes.stl").string();
  const std::string output = (dir / "shapes.stl").string();

  int code = -1;
  const std::string terminal = on_a_terminal({"convert", model, "-o", output}, code);
  EXPECT_EQ(code, EXIT_OK);
  EXPECT_NE(terminal.find("\rRoofs 1/5 \u2026\x1b[K"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("\rRoofs 5/5 \u2026\x1b[K"), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find('\n'), std::string::npos) << "nothing but the one line";
  EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\x1b[K") << "the line is cleared at the end";

  // A number at the start of a line followed by a lower-case word, such as "0
  // filled_boundary_roof". "Roofs for 5 features" doesn't match, as its number isn't at the start.
  const std::regex driver_line("(^|\n)[0-9]+ [a-z_]+");
  for (const bool verbose : {false, true}) {
    std::vector<std::string> argv = {"convert", model, "-o", output};
    if (verbose) argv.push_back("--verbose");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(engine_main(argv), EXIT_OK);
    ::testing::internal::GetCapturedStdout();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find('\r'), std::string::npos) << log;
    // The leading line break means another line must come before this one.
    EXPECT_NE(log.find("\nRoofs for 5 features\n"), std::string::npos) << log;
    // The conversion's own progress lines only when asked for.
    EXPECT_EQ(std::regex_search(log, driver_line), verbose) << log;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brilled
