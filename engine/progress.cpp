// Progress of one conversion in words.
#include "engine/progress.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>

namespace brilled {

namespace {

// The feature index that starts a roof line of the driver ("12 skeleton_roof ..."), if any.
std::optional<int> roof_index(const std::string& line) {
  // Nine digits at most keep std::stoi inside the range of int. A tenth digit is not the space the
  // test below asks for, so such a line counts as no roof line; "12 skeleton_roof" gives 12.
  std::size_t digits = 0;
  while (digits < line.size() && digits < 9 &&
         std::isdigit(static_cast<unsigned char>(line[digits]))) {
    ++digits;
  }
  if (digits == 0 || digits >= line.size() || line[digits] != ' ') return std::nullopt;
  return std::stoi(line.substr(0, digits));
}

const char* const RETRY_LINE = "Complex geometry near a hole in the base: resolving";

}  // namespace

void ConversionProgress::reading(const std::string& model) {
  model_ = std::filesystem::path(model).filename().string();
  stage(Stage::Reading);
}

void ConversionProgress::stage(Stage stage) {
  // Repeating the current stage prints nothing, so a caller may announce it more than once.
  if (stage == stage_) return;
  stage_ = stage;
  if (stage == Stage::Roofs) roof_ = 0;
  show();
}

void ConversionProgress::features(int count) {
  total_ = count;
  // Off a terminal the line for the stage is already out, so the count appears there when it is
  // set before the roofs start.
  if (stage_ == Stage::Roofs && terminal_) show();
}

void ConversionProgress::driver_line(const std::string& line) {
  if (line == RETRY_LINE) {
    stage(Stage::Retrying);
    return;
  }
  const std::optional<int> index = roof_index(line);
  if (!index) return;
  const bool entered = stage_ != Stage::Roofs;
  // The stage is set directly, not through stage(), so that the first line drawn already counts
  // this roof: "Roofs 1/419", not "0/419".
  if (entered) {
    stage_ = Stage::Roofs;
    roof_ = 0;
  }
  // Indices start at zero, so index 11 means twelve roofs reached. The maximum keeps the count
  // from running backwards.
  roof_ = std::max(roof_, *index + 1);
  if (entered || terminal_) show();
  // With a total of 12, index 11 completes the count and moves on to Assembling; without a total
  // the stage stays at Roofs.
  if (total_ && roof_ >= *total_) stage(Stage::Assembling);
}

void ConversionProgress::finish() {
  if (terminal_ && drawn_) out_ << "\r\x1b[K" << std::flush;
  drawn_ = false;
}

std::string ConversionProgress::text() const {
  switch (stage_) {
    case Stage::None:
      return "";
    case Stage::Reading:
      return "Reading " + model_;
    case Stage::Analysing:
      return "Finding the raised features";
    case Stage::Roofs:
      if (!terminal_) {
        if (!total_) return "Roofs";
        return "Roofs for " + std::to_string(*total_) + (*total_ == 1 ? " feature" : " features");
      }
      {
        std::string line = "Roofs ";
        line += std::to_string(roof_);
        if (total_) {
          line += '/';
          line += std::to_string(*total_);
        }
        return line;
      }
    case Stage::Assembling:
      return "Assembling, checking and writing the model";
    case Stage::Retrying:
      return "Trying again near a hole in the base";
    case Stage::Finishing:
      return "Checking and writing the result";
    case Stage::CadRoofs:
      return "Preparing the roofs for CAD";
    case Stage::Preview:
      return "Drawing the picture";
  }
  return "";
}

void ConversionProgress::show() {
  if (stage_ == Stage::None) return;
  if (terminal_) {
    // The text starts at the line's left edge and then erases to its end, which removes the tail
    // of a longer earlier text.
    out_ << '\r' << text() << " \u2026\x1b[K" << std::flush;
    drawn_ = true;
  } else {
    out_ << text() << '\n' << std::flush;
  }
}

}  // namespace brilled
