// Path-model domains and the span-end rule.
#include <cmath>
#include <limits>
#include <numbers>

#include "primitives/angles.hpp"
#include "primitives/junction_continuity.hpp"

namespace brilled {

// A line is tested by distance from its start and a circle by angle, so t has to be the parameter
// that project returns. Padding is a length in both cases.
bool in_domain(const PathModel& model, double t, double padding) {
  if (model.type == PathType::Line) {
    const double length = std::hypot(model.end.x - model.start.x, model.end.y - model.start.y);
    return -padding <= t && t <= length + padding;
  }
  if (!model.has_spans()) return true;
  for (const AngleSpan& span : *model.spans) {
    if (in_span(span, t, padding, model.radius)) return true;
  }
  return false;
}

// Cuts each span back by the half-width taken as an angle, unless an anchor near an end sets that
// end instead. With margin 0.1, span 0 to 1 and one anchor at 0.2, the result is 0.2 to 0.9.
std::optional<std::vector<AngleSpan>> trimmed_spans(const PathModel& model,
                                                    const std::vector<double>& anchors) {
  if (!model.has_spans()) return model.spans.value_or(std::vector<AngleSpan>{});
  const double margin = model.half_width / model.radius;
  std::vector<AngleSpan> kept;
  for (const AngleSpan& span : *model.spans) {
    const double start = span[0], end = span[1];
    double new_start = start + margin, new_end = end - margin;
    double best_start = std::numeric_limits<double>::infinity(), best_end = best_start;
    for (double t0 : anchors) {
      const double t = start + wrap_angle(t0 - start);
      if (!(start - 1e-08 <= t && t <= end + 1e-08)) continue;
      // An anchor counts only when it lies less than three margins inside the end, and the nearest
      // one wins.
      if (0.0 <= t - start && t - start < 3.0 * margin && std::fabs(t - start) < best_start) {
        best_start = std::fabs(t - start);
        new_start = t;
      }
      if (0.0 <= end - t && end - t < 3.0 * margin && std::fabs(t - end) < best_end) {
        best_end = std::fabs(t - end);
        new_end = t;
      }
    }
    // A span shorter than its two cuts would come out reversed, so it is dropped.
    if (new_end > new_start) kept.push_back({new_start, new_end});
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace brilled
