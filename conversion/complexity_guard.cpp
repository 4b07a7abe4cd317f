// The complexity guard: refuses a conversion whose most detailed roofed outline has more points
// than a roof can be built for in one piece.

#include <string>

#include "conversion/build_general_v7.hpp"

namespace brilled {
namespace {

// Decimal with a comma between groups of three digits (10,001).
std::string grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

}  // namespace

std::optional<std::string> too_detailed(const SourceAnalysis& x,
                                        const std::optional<std::vector<bool>>& roofed) {
  long long points = 0;
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < x.polygons.size(); ++i) {
    if (roofed && !(i < roofed->size() && (*roofed)[i])) continue;
    // Every ring counted with its closing point.
    const auto count = static_cast<long long>(coordinates(x.polygons[i]).size());
    if (!index || count >= points) {
      points = count;
      index = i;
    }
  }
  if (points <= MAX_OUTLINE_POINTS) return std::nullopt;

  const Polygon& poly = x.polygons[*index];
  const Polygon& floor = x.source_floor;
  const std::size_t holes =
      poly.type() == GeometryType::Polygon && !poly.is_empty() ? interior_rings(poly).size() : 0;
  if (holes > 0 && !floor.is_empty()) {
    const Polygon filled = polygon(exterior_ring(poly), {});
    if (area(difference(floor, filled)) <= 1e-6 * area(floor)) {
      return "The face you picked is the floor of recesses cut into the surface, so the surface "
             "around them is one feature with " +
             std::to_string(holes) + " hole" + (holes == 1 ? "" : "s") + " and " + grouped(points) +
             " outline points, more than this version can chamfer in one piece (" +
             grouped(MAX_OUTLINE_POINTS) +
             "). Chamfering recessed patterns is planned for a later version";
    }
  }
  return "One feature is too detailed to chamfer in one piece: its outline has " + grouped(points) +
         " points, and this version handles up to " + grouped(MAX_OUTLINE_POINTS) +
         ". Select fewer or smaller features, or pick a different face as the base";
}

}  // namespace brilled
