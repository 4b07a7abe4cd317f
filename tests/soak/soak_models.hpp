#pragma once
// Random plausible plates made by code: a plate (rectangle, disc or rounded rectangle, with
// mounting holes or none) carrying raised features at one to three heights (lettering,
// strokes, polygons convex and concave and with holes, discs, rings, arcs, gears, dots, rims
// along the edge, rings around holes), touching, apart or stacked; the model turned and moved
// at random and written as binary STL, ASCII STL or 3MF, sometimes as two objects; and a valid
// request with options drawn at random. Case i of a seed is the same on every run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "platform/mesh.hpp"
#include "platform/polygons.hpp"

namespace brilled::soak {

enum class PlateShape { Rectangle, Disc, RoundedRectangle };
enum class Tilt { None, ZSpin, AxisTurn, Arbitrary };
enum class ModelFormat { BinaryStl, AsciiStl, ThreeMf };
std::string_view to_string(PlateShape shape);
std::string_view to_string(Tilt tilt);
std::string_view to_string(ModelFormat format);

struct Hole {
  Point2 centre;
  double radius = 0.0;
  int segments = 16;
};

// One raised feature as drawn, before it is clipped to the plate.
struct Feature {
  std::string kind;      // "text", "strokes", "disc", "ring", "rim", ...
  std::string label;     // what was drawn ("text 'Ab3' in Noto Serif, 4.2 mm", ...)
  std::string relation;  // to the feature before it: "apart", "overlapping", "stacked", ...
  int level = 0;         // index into the plate's heights
  Polygon region;
};

// A raised region of the finished plate: one connected piece of the union of all features.
struct RaisedPart {
  double area = 0.0;    // mm^2
  double volume = 0.0;  // mm^3 above the plate's top
  double lowest = 0.0;  // least and greatest feature height over it (mm)
  double highest = 0.0;
  double inscribed_radius = 0.0;  // of the largest circle inside it (mm)
  Polygon region;
};

// The plate in its own frame: the bottom on z = 0, the top on z = thickness, features rising
// from the top.
struct Plate {
  PlateShape shape = PlateShape::Rectangle;
  double width = 0.0;  // along x (mm)
  double depth = 0.0;  // along y (mm)
  double corner_radius = 0.0;
  int segments = 0;  // of a full circle, for discs and rounded corners
  double thickness = 0.0;
  std::vector<Hole> holes;
  std::vector<double> heights;  // of the feature levels (mm)
  std::vector<Feature> features;
  // Derived from the above.
  Polygon outline;              // the plate without its holes
  Polygon region;               // the plate with its holes
  std::vector<Polygon> levels;  // per level: its features united and clipped to the region
  std::vector<RaisedPart> parts;
};

// The request's options; an absent value is left out of the request (the engine's default).
struct RequestOptions {
  Vec3 normal{0.0, 0.0, 1.0};
  std::optional<double> slope_degrees;
  std::optional<std::string> cap_from;
  std::optional<double> cap_distance;
  std::optional<std::string> outline;
  std::optional<std::string> chamfer;
  std::optional<bool> emboss;
  std::optional<double> pedestal;
  std::optional<std::pair<double, double>> fdm;  // layer height, line width (mm)
  std::optional<bool> exclude_border;
  std::optional<bool> include_attached;
  std::optional<std::vector<Vec3>> include_points;
  std::optional<bool> roofs;
  std::string output_suffix = ".stl";

  double slope() const { return slope_degrees.value_or(45.0); }
  bool chamfer_down() const { return chamfer && *chamfer == "down"; }
  bool embossed() const { return emboss.value_or(false); }
  bool cap_from_base() const { return cap_from && *cap_from == "base"; }
};

// What a converted model must hold, split at the plane of the plate's top (z = thickness in
// the plate frame): below it the plate, above it the roofs and whatever relief is kept.
struct Expectations {
  double top = 0.0;           // the plate's top, plate frame (mm)
  double floor_area = 0.0;    // mm^2: the plate's underside, untouched by any option
  double plate_volume = 0.0;  // mm^3 below the top before the conversion
  // The roofs' volume by the straight skeleton of each raised part at the requested slope,
  // capped as asked (at the part's lowest height): what the roofs hold, or an emboss carves.
  double roof_estimate = 0.0;
  double min_raised = 0.0, max_raised = 0.0;  // mm^3 above the top after the conversion
  double min_carved = 0.0, max_carved = 0.0;  // mm^3 taken from below the top (emboss)
  double tolerance = 0.0;                     // on each volume (mm^3)
  // Requests that cannot be honoured as asked, so that a refusal that says so is a right
  // answer: an emboss whose carving reaches the plate's underside (or nearly), and a pedestal
  // (raised to one layer with FDM walls) that is not lower than the shortest feature once
  // capped.
  bool deep_emboss = false;
  bool tall_pedestal = false;
  bool impossible() const { return deep_emboss || tall_pedestal; }
  std::string volume_rule;  // how the ranges were found, for the case's notes
};

struct SoakCase {
  std::uint64_t seed = 0;
  std::size_t index = 0;
  int attempt = 0;                   // draws redone because the model came out unusable
  std::vector<std::string> redraws;  // why each of them was redone
  bool small = false;
  Plate plate;
  RequestOptions options;
  Tilt tilt = Tilt::None;
  Mat3 rotation{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
  Vec3 offset{0.0, 0.0, 0.0};  // source = rotation * plate frame + offset
  ModelFormat format = ModelFormat::BinaryStl;
  int ascii_digits = 9;      // significant digits of an ASCII STL
  bool two_objects = false;  // plate and features as two objects (3MF) or shells (STL)
  double sink = 0.0;         // how deep a separate feature object reaches into the plate (mm)
  Expectations expected;
  std::vector<std::string> families;  // the option and model families the case belongs to
  // The model in the source frame: one mesh, or the plate and the features.
  std::vector<Mesh> objects;
};

// The plate's outline and region, its levels clipped to the region, and its raised parts with
// their figures, from what was drawn.
void derive(Plate& plate);

// What a conversion of the case must keep: the plate below its top, and a raised volume (or,
// embossed, a carved one) between the share of the skeleton roofs' volume and the columns of
// the features grown by a downward chamfer's flare, one-layer walls and a cap from the base
// above a lower feature; whether the emboss cannot be honoured. Needs the derived plate.
Expectations expectations(const SoakCase& c);

// Case `index` of `seed`. `small` keeps to plates of at most 60 mm with few features (the
// short soak). Draws whose model would not be a closed, consistently wound, one-body solid as
// the engine reads it are redone; RuntimeError after too many.
SoakCase make_case(std::uint64_t seed, std::size_t index, bool small = false);

// The model file's name in a case folder ("model.stl" or "model.3mf").
std::string model_name(const SoakCase& c);
// The request of the case as JSON (paths relative to the case folder).
Json request_json(const SoakCase& c);
// What was drawn, in words and figures, for the case folder's notes.
Json case_json(const SoakCase& c);
// The bytes of the model file.
std::string model_bytes(const SoakCase& c);

// Writes the model, "request.json", "case.json" and an empty "out" folder into `folder`
// (created; an earlier folder of that name is replaced).
void write_case(const SoakCase& c, const std::filesystem::path& folder);

// Converts a plate-frame point to the source frame of the case.
Vec3 to_source(const SoakCase& c, const Vec3& p);
// Converts a source-frame point to the plate frame of the case.
Vec3 to_plate(const SoakCase& c, const Vec3& p);

}  // namespace brilled::soak
