#pragma once
// The command line's own words for the sentences the add-in shows: flags where the add-in has
// buttons, and the option that would help. The request form's sentences stay as they are; only
// what `convert` prints on the terminal is put in these words.

#include <span>
#include <string>
#include <string_view>

namespace brilled {

// One phrase of the add-in's sentences (or of a detail line) and its command-line words.
struct CommandLineWords {
  std::string_view addin;
  std::string_view command_line;
};

// Every row, in the order they are applied; no row's phrase lies inside another's words.
std::span<const CommandLineWords> command_line_words();

// `text` with every phrase of the rows replaced by its command-line words; text that holds no
// phrase comes back unchanged.
std::string in_command_line_words(std::string text);

}  // namespace brilled
