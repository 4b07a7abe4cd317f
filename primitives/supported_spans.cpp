// Supported arc spans: where an arc's ridge circle lies inside the outline with both walls of
// its band on the outline's boundary.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/errors.hpp"
#include "primitives/junction_continuity.hpp"

namespace brilled {
namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr int MIN_SAMPLES = 720;
constexpr int MAX_SAMPLES = 12000;
constexpr int BISECTION_STEPS = 25;
constexpr int PROBES = 80;  // both ends dropped: 78 probes
constexpr double EVIDENCE_SHARE = 0.35;

}  // namespace

// The step along the ridge aims at 0.12 of the half width. Radius 30 with half width 0.5 gives
// 188.5 / 0.06, so 3142 samples; radius 10 with half width 1 asks for 524 and is raised to 720.
int span_sample_count(double radius, double half_width) {
  // Clamped in double first: a tiny half width would overflow the integer.
  const double raw = std::ceil(TWO_PI * radius / (0.12 * half_width));
  return static_cast<int>(std::clamp(raw, double(MIN_SAMPLES), double(MAX_SAMPLES)));
}

std::vector<AngleSpan> supported_spans(const Polygon& poly, const PathModel& model) {
  const double r = model.radius, h = model.half_width;
  if (!(std::isfinite(r) && r > 0.0 && std::isfinite(h) && h > 0.0)) {
    throw ValueError("Supported spans need a finite, positive radius and half width.");
  }
  const Point2 c = model.center;
  const auto at = [&](double angle, double radius) {
    return Point2{c.x + radius * std::cos(angle), c.y + radius * std::sin(angle)};
  };
  const int count = span_sample_count(r, h);
  const double dt = TWO_PI / count;
  const PreparedGeometry outline(poly);
  std::vector<Point2> ridge(count);
  for (int k = 0; k < count; ++k) ridge[k] = at(k * dt, r);
  const std::vector<bool> mask = outline.covers(ridge);
  // A ridge circle covered at every sample has no place where a span could start or end, so a full
  // ring yields an empty list.
  if (std::all_of(mask.begin(), mask.end(), [](bool b) { return b; })) return {};

  // hi keeps the state named by `entering`, lo the other one.
  const auto transition = [&](double lo, double hi, bool entering) {
    for (int step = 0; step < BISECTION_STEPS; ++step) {
      const double mid = (lo + hi) / 2.0;
      const bool inside = outline.covers(std::vector<Point2>{at(mid, r)})[0];
      (inside == entering ? hi : lo) = mid;
    }
    return (lo + hi) / 2.0;
  };
  const Geometry rings = boundary(poly);
  const double near = std::max(0.15 * h, 0.08);

  std::vector<AngleSpan> spans;
  for (int i = 0; i < count; ++i) {
    // A run starts at a covered sample whose cyclic predecessor is uncovered. A run across angle 0
    // is therefore taken once, from its real beginning, and its end may exceed 2 pi.
    if (!mask[i] || mask[(i - 1 + count) % count]) continue;
    int n = 1;
    while (n < count && mask[(i + n) % count]) ++n;
    double start = transition((i - 1) * dt, i * dt, true);
    double end = transition((i + n - 1) * dt, (i + n) * dt, false);
    if ((end - start) * r < 3.0 * h) continue;
    std::vector<double> supported;
    // The probes are the 78 inner points of 79 equal steps. 28 supported ones pass (0.359), 27 do
    // not (0.346).
    for (int j = 1; j < PROBES - 1; ++j) {
      const double theta = start + j * (end - start) / (PROBES - 1);
      const double inner = distance(point(at(theta, r - h)), rings);
      const double outer = distance(point(at(theta, r + h)), rings);
      // Taking the larger distance demands that both walls lie near the outline's boundary at the
      // same angle.
      if (std::max(inner, outer) < near) supported.push_back(theta);
    }
    if (static_cast<double>(supported.size()) / (PROBES - 2) < EVIDENCE_SHARE) continue;
    // The share test above guarantees a supported probe here. The span shrinks to the supported
    // stretch plus an arc length of 2 h on each side, without growing past the bisected ends.
    start = std::max(start, supported.front() - 2.0 * h / r);
    end = std::min(end, supported.back() + 2.0 * h / r);
    spans.push_back({start, end});
  }
  return spans;
}

}  // namespace brilled
