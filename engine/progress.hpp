#pragma once
// Progress of one conversion in words, for the convert form. On a terminal it is one line
// rewritten in place ("Roofs 120/419 …"); anywhere else one line per stage, so that logs stay
// readable. The stages come from what the engine sees: its own steps, the driver's start and
// end, and the driver's progress lines (one per roof, in feature order).

#include <iosfwd>
#include <optional>
#include <string>

namespace brilled {

enum class Stage {
  None,
  Reading,     // loading the model and turning the picked face up
  Analysing,   // finding the raised features
  Roofs,       // one roof per converted feature
  Assembling,  // backing, assembly, export candidates, checks, files
  Retrying,    // the whole conversion once more, near a hole in the base
  Finishing,   // the result back in the model's frame, checked and written
  CadRoofs,    // the roofs as planar faces for CAD
  Preview,     // the before-and-after picture
};

class ConversionProgress {
 public:
  // `out` receives the progress; `terminal` says whether it is a terminal.
  ConversionProgress(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
  ConversionProgress(const ConversionProgress&) = delete;
  ConversionProgress& operator=(const ConversionProgress&) = delete;

  // The model being read (its file name is shown).
  void reading(const std::string& model);
  void stage(Stage stage);
  // The number of features the driver's analysis finds; roof lines then show "i/n".
  void features(int count);
  // One progress line of the driver.
  void driver_line(const std::string& line);
  // Clears a terminal line; a no-op elsewhere. Called before anything else is printed.
  void finish();

  Stage current() const { return stage_; }

 private:
  void show();
  std::string text() const;

  std::ostream& out_;
  bool terminal_;
  Stage stage_ = Stage::None;
  std::string model_;
  std::optional<int> total_;
  int roof_ = 0;  // features the roof loop has reached
  bool drawn_ = false;
};

}  // namespace brilled
