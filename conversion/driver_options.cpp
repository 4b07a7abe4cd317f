// Option checks, the retry of an export failure, and the number forms of the driver's texts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "conversion/conversion_driver.hpp"
#include "platform/json.hpp"

namespace brilled {

namespace {

// Does not return, so each check in check_options may rely on the ones before it having held.
void refuse(const char* text) {
  throw ValueError(text, origin::BUILD_GENERAL);
}

// A thread count as written: digits only, 1 to 1024.
int thread_count(const std::string& text, const std::string& name) {
  // The length limit is tested before std::stoi runs, so the conversion cannot overflow. Signs,
  // spaces and empty text give 0, which the range test then refuses; "0008" is accepted as 8.
  const bool digits =
      !text.empty() && text.size() <= 4 &&
      std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  const int value = digits ? std::stoi(text) : 0;
  if (value < 1 || value > 1024)
    throw ValueError(name + " must be a whole number of threads from 1 to 1024, not '" + text +
                     "'");
  return value;
}

}  // namespace

// An explicit request wins over BRILLED_THREADS, which wins over the hardware count. An empty
// variable counts as unset, but an empty request is refused. hardware_concurrency may return 0
// when it cannot tell, hence the floor of 1.
int roof_threads(std::optional<std::string> requested) {
  if (requested) return thread_count(*requested, "--threads");
  if (const char* value = std::getenv("BRILLED_THREADS"); value && *value)
    return thread_count(value, "BRILLED_THREADS");
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Stops at the first rule broken, so the order of the checks decides which message a caller sees
// when several options clash.
void check_options(const ConvertOptions& o) {
  const bool fixed = o.fixed_height;
  if (o.cap_height && (!o.height_cap || o.height_offset != 0.0 || *o.cap_height <= 0.0))
    refuse(
        "cap_height is an absolute cap above the floor: positive, with height_cap on and no "
        "height_offset");
  if (o.chamfer != "up" && o.chamfer != "down") refuse("chamfer must be 'up' or 'down'");
  if (fixed && o.chamfer != "up") refuse("Fixed height supports only chamfer up");
  if (fixed && o.emboss) refuse("Fixed height does not support emboss");
  // Written as a negated comparison so that NaN is refused too: NaN >= 0.0 is false, whereas a
  // test for pedestal < 0.0 would let it by.
  if (!(o.pedestal >= 0.0)) refuse("pedestal must be zero or more");
  if (fixed && o.pedestal != 0.0) refuse("Fixed height does not support a pedestal");
  if (o.pedestal != 0.0 && !o.height_cap) refuse("A pedestal needs the height cap");
  if (fixed && o.outline != "top") refuse("Fixed height supports only top outlines");
  if (o.fdm_layer_height && (fixed || !(*o.fdm_layer_height > 0.0)))
    refuse("fdm_layer_height must be positive, in variable height only");
  if (o.fdm_line_width && !(*o.fdm_line_width > 0.0)) refuse("fdm_line_width must be positive");
  if (fixed && (o.slope_degrees != 45.0 || !o.height_cap || o.height_offset != 0.0 || o.cap_height))
    refuse("--slope-degrees, --no-height-cap and --height-offset apply only to variable height");
  // Non-finite values would otherwise pass the comparisons above and reach the geometry.
  const std::pair<const char*, std::optional<double>> numbers[] = {
      {"base_z", o.base_z},
      {"slope_degrees", o.slope_degrees},
      {"height_offset", o.height_offset},
      {"cap_height", o.cap_height},
      {"pedestal", o.pedestal},
      {"fdm_layer_height", o.fdm_layer_height},
      {"fdm_line_width", o.fdm_line_width},
  };
  // Plain doubles are wrapped as set optionals and so are tested each time; an optional left empty
  // is skipped.
  for (const auto& [name, value] : numbers)
    if (value && !std::isfinite(*value))
      throw ValueError(std::string(name) + " must be a finite number", origin::BUILD_GENERAL);
}

// The base class is built before the members, so the message is made from copies of both records
// before they are moved from.
ExportFailure::ExportFailure(Json validation, Json export_trials)
    : RuntimeError(json_text(Json{{"validation", validation}, {"export_trials", export_trials}},
                             JsonStyle::Compact),
                   origin::BUILD_GENERAL),
      validation_(std::move(validation)),
      export_trials_(std::move(export_trials)) {}

// Runs the conversion through `once`, or convert_once if none is given, and repeats it at most one
// time, with hole_contact on.
void convert_main(const ConvertOptions& options, const DriverSettings& settings,
                  const std::function<void(const ConvertOptions&, const DriverSettings&)>& once) {
  const auto run =
      once ? once : [](const ConvertOptions& o, const DriverSettings& s) { convert_once(o, s); };
  const auto say = [&](const std::string& line) {
    if (settings.progress) {
      settings.progress(line);
    } else {
      std::cout << line << '\n' << std::flush;
    }
  };
  try {
    run(options, settings);
    return;
  } catch (const ExportFailure&) {
    // With hole_contact already on, a retry would repeat the same run, so the failure goes to the
    // caller. Other exception types are not caught here.
    if (options.hole_contact) throw;
  }
  say("Complex geometry near a hole in the base: resolving");
  ConvertOptions retry = options;
  retry.hole_contact = true;
  // Runs outside the handler: a second failure leaves directly, and the "resolved" line is printed
  // only after success.
  run(retry, settings);
  say("Complex geometry near a hole in the base: resolved");
}

// Four significant digits, not four decimals: 12.3456 gives 12.35 and 0.00001234 gives 1.234e-05.
std::string short_number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// Gives the three fit figures in a fixed order, with None for one that is missing or not a number.
// Stats without a primitive_fit object, such as those of prism_roof, give a bare None.
std::string fit_text(const Json& stats) {
  if (!stats.is_object() || !stats.contains("primitive_fit") || !stats["primitive_fit"].is_object())
    return "None";
  const Json& fit = stats["primitive_fit"];
  std::string text = "{";
  const char* keys[] = {"missing_fraction", "extra_fraction", "boundary_error_in_width_units"};
  for (int k = 0; k < 3; ++k) {
    if (k) text += ", ";
    const Json& v = fit.contains(keys[k]) ? fit[keys[k]] : Json();
    text += std::string("'") + keys[k] +
            "': " + (v.is_number() ? float_text(v.get<double>()) : std::string("None"));
  }
  return text + "}";
}

// Under the default rounding mode, ties go to the even neighbour: 0.125 at 2 decimals scales to
// 12.5, rounds to 12 and gives 0.12.
double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::nearbyint(value * scale) / scale;
}

// Only coordinates change; vertices that round to the same place stay separate entries, and the
// faces keep their indices.
Mesh rounded_mesh(const Mesh& mesh, int decimals) {
  Mesh out = mesh;
  for (Vec3& v : out.vertices)
    for (double& c : v) c = rounded(c, decimals);
  return out;
}

// Grows with the height of the mesh, since float32 steps do: near 100 they are about 7.6e-6, so
// eight give 6.1e-5, above the 1e-05 floor.
double minima_tolerance(const Mesh& mesh) {
  double top = -std::numeric_limits<double>::infinity();
  for (const Vec3& v : mesh.vertices) top = std::max(top, v[2]);
  if (mesh.vertices.empty()) return 1e-05;
  return std::max(1e-05, 8.0 * float32_spacing(top));
}

// Only the last extension is replaced: "a.b.3mf" becomes "a.b.json".
std::filesystem::path report_path(const std::filesystem::path& output) {
  std::filesystem::path p = output;
  return p.replace_extension(".json");
}

}  // namespace brilled
