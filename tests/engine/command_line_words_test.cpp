/*
 * Checks how the add-in's sentences are turned into the words of the `convert` command line. One
 * table pairs a sentence as raised with the text expected on the terminal, and the first two tests
 * work from it: one holds it against in_command_line_words() and the lists behind it, the other
 * holds its right-hand texts against the options `convert` really registers. The last test runs
 * the engine on a model file and shows where the translation stops: standard error carries the
 * translated words, the result file the untranslated ones.
 */
#include "engine/command_line_words.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include "engine/brilled_engine.hpp"
#include "engine/convert_command.hpp"
#include "engine/messages.hpp"
#include "support/files.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

// Every sentence the add-in shows, as it shows it, and what `convert` prints in its place.
// Sentences raised with figures in them are given with sample figures.
const std::map<std::string, std::string>& sentences() {
  // Built once, on the first call, and handed out by reference, so the tests iterate over the same
  // strings. The map is keyed by the add-in's sentence: a sentence entered twice would keep just
  // one of its entries, without any complaint. A pair with two equal sides is a check as well,
  // that the translation leaves that sentence alone.
  static const std::map<std::string, std::string> table = {
      // The fixed sentences of the messages.
      {"No raised features with flat tops were found on this face, so nothing was changed. "
       "Click the flat face the features stand on, the floor around them, then try again.",
       "No raised features with flat tops were found on this face, so nothing was changed. Pick "
       "the flat face the features stand on with --normal X,Y,Z (its outward normal), or a "
       "point on the floor around them with --floor-point X,Y,Z, then try again."},
      {"The features' walls aren't square to the face you picked, so nothing was changed. Pick "
       "the face the features stand on; for drafted (sloped) walls, use Outline: Base.",
       "The features' walls aren't square to the face you picked, so nothing was changed. Pick "
       "the face the features stand on with --normal X,Y,Z; for drafted (sloped) walls, use "
       "--outline base."},
      {CONVERT,
       "This conversion couldn't produce a clean, printable model, so nothing was changed. Try a "
       "slightly different --normal X,Y,Z, fewer or other features with --point X,Y,Z, or "
       "--outline base. If it keeps happening, send the model to " +
           std::string(SUPPORT) + " and we'll look at it."},
      {"The computer ran out of memory for this model, so nothing was changed. Close other "
       "programs, or convert fewer features at a time.",
       "The computer ran out of memory for this model, so nothing was changed. Close other "
       "programs, or convert fewer features at a time (one --point X,Y,Z on each)."},
      {"Windows didn't allow access to that file. Check that it isn't open in another program, "
       "or choose another folder.",
       "Access to that file was refused. Check that it isn't open in another program and that "
       "you may write to its folder, or choose another folder with -o OUTPUT."},
      {NOT_CLOSED, NOT_CLOSED},
      {SEPARATE_BODIES, SEPARATE_BODIES},
      {"That file or folder no longer exists.", "That file or folder no longer exists."},
      {"File not found: /m/plate.stl", "File not found: /m/plate.stl"},
      {"The conversion was stopped before it finished.",
       "The conversion was stopped before it finished."},
      // Sentences of the analysis and the driver, shown as they are raised.
      {"The model has no flat face pointing along the picked direction, so it has no levels to "
       "work from; pick the flat face the features stand on.",
       "The model has no flat face pointing along the picked direction, so it has no levels to "
       "work from; pick the flat face the features stand on with --normal X,Y,Z."},
      {"None of the selected features can be converted on this face; select raised features, or "
       "pick the floor around them",
       "None of the selected features can be converted on this face; pick raised features with "
       "--point X,Y,Z, or a point on the floor around them with --floor-point X,Y,Z"},
      {"One feature is too detailed to chamfer in one piece: its outline has 31 200 points, and "
       "this version handles up to 30 000. Select fewer or smaller features, or pick a different "
       "face as the base",
       "One feature is too detailed to chamfer in one piece: its outline has 31 200 points, and "
       "this version handles up to 30 000. Select fewer or smaller features with --point X,Y,Z, "
       "or pick a different face as the base with --normal X,Y,Z"},
      {"A cap 3 mm below the top would take the shortest selected feature (1 mm tall) down to "
       "the floor; use a smaller distance",
       "A cap 3 mm below the top would take the shortest selected feature (1 mm tall) down to "
       "the floor; use a smaller --cap-distance"},
      {"The emboss would carve 2.4 mm deep into a plate only 2 mm thick and cut through its "
       "back; cap the roofs lower than 2 mm, or emboss a thicker plate",
       "The emboss would carve 2.4 mm deep into a plate only 2 mm thick and cut through its "
       "back; cap the roofs (--cap-from base --cap-distance MM) lower than 2 mm, or emboss a "
       "thicker plate"},
      {"The pedestal (1 mm) must be lower than the shortest selected feature (0.8 mm tall)",
       "The --pedestal (1 mm) must be lower than the shortest selected feature (0.8 mm tall)"},
      {"Feature outlines from the base need a closed (watertight) model",
       "Feature outlines from the base (--outline base) need a closed (watertight) model"},
      {"Output must not overwrite the source", "Output must not overwrite the source"},
      {"Unsupported file type '.obj'; use .stl or .3mf",
       "Unsupported file type '.obj'; use .stl or .3mf"},
      {"Could not read the text 'abc' as a number.", "Could not read the text 'abc' as a number."},
      // The detail line of a floor that cannot be found.
      {"RuntimeError: Cannot infer backing surface; specify --base-z",
       "RuntimeError: Cannot infer backing surface; give a point on the floor with --floor-point "
       "X,Y,Z"},
      // The request's rules that an option can break.
      {"normal must be three numbers, not all zero",
       "--normal must be three numbers X,Y,Z, not all zero"},
      {"normal must be three finite numbers", "--normal must be three finite numbers"},
      {"floor_point must be null or [x, y, z]", "--floor-point must be three numbers X,Y,Z"},
      {"floor_point must be three finite numbers", "--floor-point must be three finite numbers"},
      {"include_points must be null or a non-empty list of [x, y, z]",
       "every --point must be three numbers X,Y,Z"},
      {"include_points must hold only finite numbers",
       "every --point must be three finite numbers"},
      {"cap_from must be 'top' or 'base'", "--cap-from must be top or base"},
      {"cap_distance must be zero or more (mm)", "--cap-distance must be zero or more (mm)"},
      {"A cap 0 mm from the base would remove the features; use a positive distance",
       "A cap 0 mm from the base would remove the features; use a positive --cap-distance"},
      {"outline must be 'top' or 'base'", "--outline must be top or base"},
      {"chamfer must be 'up' or 'down'", "--chamfer must be up or down"},
      {"pedestal must be zero or more (mm)", "--pedestal must be zero or more (mm)"},
      {"The pedestal must be lower than the cap",
       "The --pedestal must be lower than the cap (--cap-distance with --cap-from base)"},
      {R"(fdm must be null or {"layer_height": mm, "line_width": mm})",
       "--fdm must be two numbers LAYER,LINE (mm)"},
      {"fdm layer_height and line_width must be positive (mm)",
       "--fdm LAYER,LINE must both be positive (mm)"},
      {"slope_degrees must be strictly between 0 and 90 degrees",
       "--slope must be strictly between 0 and 90 degrees"},
      {"RequestError: slope_degrees must be strictly between 0 and 90 degrees",
       "RequestError: --slope must be strictly between 0 and 90 degrees"},
  };
  return table;
}

TEST(CommandLineWords, EverySentenceOfTheAddInHasItsCommandLineForm) {
  // The comparison is of the whole text, so what surrounds a replaced phrase has to survive.
  // "RequestError: slope_degrees must be strictly between..." keeps its prefix and becomes
  // "RequestError: --slope must be strictly between...", and the sample figures, such as (1 mm)
  // and (0.8 mm tall) in the pedestal sentence, come out as they went in.
  for (const auto& [addin, command_line] : sentences()) {
    EXPECT_EQ(in_command_line_words(addin), command_line) << addin;
  }
  // The opposite direction: a fixed sentence that is added or reworded in the messages is no
  // longer a key of the table and fails here, until its command-line form has been written down
  // too.
  for (const std::string& sentence : fixed_sentences()) {
    EXPECT_TRUE(sentences().count(sentence))
        << "a sentence of the messages without its command-line form in this table: " << sentence;
  }
  // A row's phrase has to occur somewhere in the add-in's sentences. When a message is reworded
  // and its row is not, the row would silently stop matching; here it fails by name. The search is
  // for a part of a sentence, as a row may cover only a few words of it.
  for (const CommandLineWords& row : command_line_words()) {
    const bool used = std::any_of(sentences().begin(), sentences().end(), [&](const auto& s) {
      return s.first.find(row.addin) != std::string::npos;
    });
    EXPECT_TRUE(used) << "a row that no sentence uses: " << row.addin;
    for (const CommandLineWords& other : command_line_words()) {
      // Rows are told apart by address, not by text, so two rows with the same phrase are still
      // held against each other. A row may contain its own phrase in its replacement, as a change
      // from "pedestal" to "--pedestal" would.
      if (&other == &row) continue;
      // If one row's replacement held another row's phrase, text that was already translated could
      // be translated again, and the outcome would hang on the order of the rows. Keeping the
      // phrases out of each other's replacements makes the order irrelevant in that respect.
      EXPECT_EQ(std::string(other.command_line).find(row.addin), std::string::npos)
          << "the phrase '" << row.addin << "' lies inside the words of '" << other.addin << "'";
    }
  }
}

// The command-line forms name only options `convert` has, and none of the add-in's buttons.
TEST(CommandLineWords, NameOnlyOptionsOfConvertAndNoButtons) {
  // The options are registered as for a real run but nothing is parsed; the app serves only to be
  // asked for names. It owns the subcommand behind the returned pointer, so it has to stay alive
  // through the loop.
  CLI::App app;
  ConvertCommand command;
  CLI::App* convert = add_convert_command(app, command);
  // The second group is the option's name: one or two dashes and a lower-case letter, then letters
  // and dashes. The first group demands the start of the text, white space or an opening bracket
  // before it, so "(one --point X,Y,Z on each)" yields "--point" and "-o OUTPUT" yields "-o",
  // while the dash inside a word like "non-empty" is passed over.
  const std::regex option(R"((^|[\s(])(--?[a-z][a-z-]*))");
  // These are searched with case and punctuation as written. "Outline:" with its colon is the
  // add-in's label, so "--outline base" and "Feature outlines" don't trip it.
  const char* addin_words[] = {"Click",     "Outline:", "side angle", "Windows",
                               "Tessaline", "add-in",   "button"};
  // Only the expected texts of the table are examined here, not the translation's output. The
  // conclusion holds for real output because the first test demands that the two are equal.
  for (const auto& [addin, command_line] : sentences()) {
    for (auto it = std::sregex_iterator(command_line.begin(), command_line.end(), option);
         it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[2];
      // The lookup gives a null pointer for an unknown name instead of throwing, so a renamed
      // option is reported together with the sentence that still mentions it.
      EXPECT_NE(convert->get_option_no_throw(name), nullptr)
          << "convert has no option " << name << ": " << command_line;
    }
    for (const char* word : addin_words) {
      EXPECT_EQ(command_line.find(word), std::string::npos) << word << ": " << command_line;
    }
  }
}

// A real model turned upside down: the terminal has the command line's words, the result file
// the add-in's sentence as it stands.
TEST(CommandLineWords, TheTerminalSpeaksInOptionsAndTheResultFileStaysTheAddIns) {
  // Two folders up from the test data, then into examples. A trailing slash in the macro would
  // cost one of the two steps, since parent_path() would first remove only the empty last part.
  const fs::path plate =
      fs::path(BRILLED_TEST_DATA).parent_path().parent_path() / "examples" / "plate.stl";
  // The process id keeps test processes running side by side out of each other's folder. Removing
  // the folder first clears what an earlier process with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("brilled_words_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path result = dir / "result.json";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The normal points down, at the plate's underside, where no raised features stand. Even with
  // --quiet the error has to be printed, while standard output stays empty.
  const int code = engine_main({"convert", plate.string(), "-o", (dir / "p.stl").string(),
                                "--normal", "0,0,-1", "--quiet", "--result", result.string()});
  // Both streams are collected before the first check, because a failed check prints to standard
  // output and would otherwise end up in the captured text.
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, EXIT_FAILED);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, in_command_line_words(NO_FEATURES) +
                     "\nRuntimeError: Cannot infer backing surface; give a point on the floor "
                     "with --floor-point X,Y,Z\n");
  const Json written = parse_json(test::read_file(result));
  EXPECT_EQ(written["error"], NO_FEATURES);
  // The same detail line as on the terminal, but still with --base-z where standard error says
  // --floor-point: the translation belongs to printing and must not reach the record.
  EXPECT_EQ(written["detail"], "RuntimeError: Cannot infer backing surface; specify --base-z");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brilled
