// The add-in's phrases and their command-line words, one row each.
#include "engine/command_line_words.hpp"

namespace brilled {

namespace {

// A new user sentence that names a button, a click or a setting of the add-in gets its row
// here: the phrase as the add-in shows it, then the same advice in the options of `convert`.
constexpr CommandLineWords ROWS[] = {
    // The failure sentences of the messages.
    {"Click the flat face the features stand on, the floor around them, then try again.",
     "Pick the flat face the features stand on with --normal X,Y,Z (its outward normal), or a "
     "point on the floor around them with --floor-point X,Y,Z, then try again."},
    {"Pick the face the features stand on; for drafted (sloped) walls, use Outline: Base.",
     "Pick the face the features stand on with --normal X,Y,Z; for drafted (sloped) walls, use "
     "--outline base."},
    {"Try a slightly different side angle, a different selection, or Outline: Base.",
     "Try a slightly different --normal X,Y,Z, fewer or other features with --point X,Y,Z, or "
     "--outline base."},
    {"or convert fewer features at a time.",
     "or convert fewer features at a time (one --point X,Y,Z on each)."},
    {"Windows didn't allow access to that file. Check that it isn't open in another program, or "
     "choose another folder.",
     "Access to that file was refused. Check that it isn't open in another program and that you "
     "may write to its folder, or choose another folder with -o OUTPUT."},
    // Sentences of the analysis and the driver, shown as they are raised.
    {"; pick the flat face the features stand on.",
     "; pick the flat face the features stand on with --normal X,Y,Z."},
    {"; select raised features, or pick the floor around them",
     "; pick raised features with --point X,Y,Z, or a point on the floor around them with "
     "--floor-point X,Y,Z"},
    {"Select fewer or smaller features, or pick a different face as the base",
     "Select fewer or smaller features with --point X,Y,Z, or pick a different face as the base "
     "with --normal X,Y,Z"},
    {"down to the floor; use a smaller distance",
     "down to the floor; use a smaller --cap-distance"},
    {"; cap the roofs lower than ",
     "; cap the roofs (--cap-from base --cap-distance MM) lower than "},
    {"The pedestal (", "The --pedestal ("},
    {"Feature outlines from the base need", "Feature outlines from the base (--outline base) need"},
    // The detail line of a floor that cannot be found names an option of another tool.
    {"specify --base-z", "give a point on the floor with --floor-point X,Y,Z"},
    // The request's rules name its keys; the command line has an option for each.
    {"normal must be three numbers, not all zero",
     "--normal must be three numbers X,Y,Z, not all zero"},
    {"normal must be three finite numbers", "--normal must be three finite numbers"},
    {"floor_point must be null or [x, y, z]", "--floor-point must be three numbers X,Y,Z"},
    {"floor_point must be three finite numbers", "--floor-point must be three finite numbers"},
    {"include_points must be null or a non-empty list of [x, y, z]",
     "every --point must be three numbers X,Y,Z"},
    {"include_points must hold only finite numbers", "every --point must be three finite numbers"},
    {"cap_from must be 'top' or 'base'", "--cap-from must be top or base"},
    {"cap_distance must be zero or more (mm)", "--cap-distance must be zero or more (mm)"},
    {"would remove the features; use a positive distance",
     "would remove the features; use a positive --cap-distance"},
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
};

}  // namespace

std::span<const CommandLineWords> command_line_words() {
  return ROWS;
}

std::string in_command_line_words(std::string text) {
  for (const CommandLineWords& row : ROWS) {
    for (std::size_t at = text.find(row.addin); at != std::string::npos;
         at = text.find(row.addin, at + row.command_line.size())) {
      text.replace(at, row.addin.size(), row.command_line);
    }
  }
  return text;
}

}  // namespace brilled
