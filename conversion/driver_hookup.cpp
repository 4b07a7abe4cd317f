// The conversion driver as the model-level conversion calls it.
#include "conversion/conversion_driver.hpp"

namespace brilled {

// Copies a profile field by field into the options convert_main takes, checking nothing itself.
// Fields not assigned here, such as fixed_height and hole_contact, keep the defaults of
// ConvertOptions.
ConvertOptions convert_options(const std::filesystem::path& source,
                               const std::filesystem::path& output, std::optional<double> base_z,
                               const ConversionProfile& profile) {
  ConvertOptions o;
  o.source_path = source;
  o.output = output;
  o.base_z = base_z;
  o.slope_degrees = profile.slope_degrees;
  o.height_cap = profile.height_cap;
  o.height_offset = profile.height_offset;
  o.cap_height = profile.cap_height;
  o.exclude_border = profile.exclude_border;
  // An absent list stays absent, while a present but empty one becomes an empty vector;
  // kept_relief reports the first as null and the second as [].
  if (profile.include_points) {
    std::vector<Point2> points;
    for (const auto& p : *profile.include_points) points.push_back({p[0], p[1]});
    o.include_points = std::move(points);
  }
  o.preserve_unselected = profile.preserve_unselected;
  o.roofs_output = profile.roofs_output;
  o.fast_junctions = profile.fast_junctions;
  // check_options compares these as plain words ("top", "up", "down"), so to_string has to spell
  // them exactly that way.
  o.outline = std::string(to_string(profile.outline));
  o.include_attached = profile.include_attached;
  if (profile.fdm) {
    o.fdm_layer_height = profile.fdm->layer_height;
    o.fdm_line_width = profile.fdm->line_width;
  }
  o.chamfer = std::string(to_string(profile.chamfer));
  o.emboss = profile.emboss;
  o.pedestal = profile.pedestal;
  return o;
}

// The closure holds its own copy of the settings, so it may outlive the caller's. Whatever
// convert_main throws passes through.
ConversionDriver conversion_driver(DriverSettings settings) {
  return [settings](const std::filesystem::path& source, const std::filesystem::path& output,
                    std::optional<double> base_z, const ConversionProfile& profile) {
    convert_main(convert_options(source, output, base_z, profile), settings);
  };
}

}  // namespace brilled
