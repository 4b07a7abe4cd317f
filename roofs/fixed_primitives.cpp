/*
 * Builds each line group and circle ring at its natural size, stretches it in z about BASE to the
 * wanted height, and unites the results. A group's top is measured from its mesh, while a ring's
 * factor follows from its width.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/fixed_roofs.hpp"

namespace brilled {
namespace {

// z -> BASE + (z - BASE) x factor; a factor that is not finite and positive would give infinite
// or folded coordinates, so it is refused.
double checked_factor(double factor, const std::string& what) {
  if (!std::isfinite(factor) || !(factor > 0.0)) {
    throw RuntimeError("Fixed-height primitive has no height to stretch: " + what);
  }
  return factor;
}

Solid stretched(const Solid& part, double factor) {
  return part.translate({0.0, 0.0, -BASE}).scale({1.0, 1.0, factor}).translate({0.0, 0.0, BASE});
}

}  // namespace

Solid fixed_primitives(const std::vector<PrimitiveRecord>& records, double height) {
  std::vector<Solid> parts;
  const std::vector<Solid> groups = build_joined_lines(records);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // A group without vertices leaves this at minus infinity, so a positive height gives factor
    // -0; a top at BASE gives infinity. checked_factor refuses both.
    double top = -std::numeric_limits<double>::infinity();
    for (const Vec3& v : groups[g].to_mesh().vertices) top = std::max(top, v[2]);
    const double factor = checked_factor(height / (top - BASE), "line group " + std::to_string(g));
    parts.push_back(stretched(groups[g], factor));
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const PrimitiveRecord& q = records[i];
    if (q.type != PrimitiveType::Circle) continue;
    // Takes the ring's unstretched peak as half its width: width 0.5 and height 1 give factor 4.
    const double factor =
        checked_factor(2.0 * height / q.width, "circle record " + std::to_string(i));
    parts.push_back(stretched(ring_solid(q.center, q.radius, q.width), factor));
  }
  return Solid::batch_union(parts);
}

}  // namespace brilled
