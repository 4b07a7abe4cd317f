// Terminal path trimming: line ends cut back to the centre path they run past.
#include <cmath>
#include <limits>

#include "fixed_height/constrained_dual_roof.hpp"
#include "primitives/curve_profiles.hpp"

namespace brilled {

// Cuts are computed from the untouched input models and written to the copies in out, so trimming
// one line never changes where another is cut. Circles are copied through but can still act as the
// path a line is cut back to.
TrimmedPaths trim_terminal_paths(const Polygon& poly, const std::vector<PathModel>& models) {
  TrimmedPaths out{models, 0};
  const PreparedGeometry outline(poly);
  for (std::size_t index = 0; index < models.size(); ++index) {
    const PathModel& model = models[index];
    if (model.type != PathType::Line) continue;
    const double length = std::hypot(model.end.x - model.start.x, model.end.y - model.start.y);
    const double h = model.half_width;
    // Both cuts are parameters along the line, measured from its original start; an end without a
    // candidate keeps its value here.
    double bounds[2] = {0.0, length};
    for (int end = 0; end < 2; ++end) {
      std::vector<double> candidates;
      for (std::size_t k = 0; k < models.size(); ++k) {
        if (k == index) continue;
        const PathModel& parent = models[k];
        const bool parent_line = parent.type == PathType::Line;
        // Lines less than about 11.5 degrees apart, in either direction, run alongside each other,
        // and their crossing says little about where one should stop.
        if (parent_line && std::fabs(model.direction.x * parent.direction.x +
                                     model.direction.y * parent.direction.y) > 0.98) {
          continue;
        }
        for (const Point2 p : intersections(model, parent)) {
          const double t = project(model, p).second;
          const double s = project(parent, p).second;
          // The crossing must lie on the line itself, so an end can be cut back but never
          // extended.
          if (!(0.0 <= t && t <= length)) continue;
          // With half widths 1 and 1.5 the step is 3: on a line of length 10, a crossing at 2 can
          // cut the start, and one at 5 is too far from both ends.
          const double step = 2.0 * std::max(h, parent.half_width);
          if (std::fabs(t - bounds[end]) > step) continue;
          Point2 probes[2];
          if (parent_line) {
            const double parent_length =
                std::hypot(parent.end.x - parent.start.x, parent.end.y - parent.start.y);
            // The parent has to run on for a full step both ways; where it ends too, the two lines
            // form a corner and neither is trimmed against it.
            if (std::min(s, parent_length - s) < step) continue;
            probes[0] = {p.x - step * parent.direction.x, p.y - step * parent.direction.y};
            probes[1] = {p.x + step * parent.direction.x, p.y + step * parent.direction.y};
          } else {
            // On a circle the parameter is an angle, so the step is divided by the radius.
            probes[0] = profile_point(parent, s - step / parent.radius);
            probes[1] = profile_point(parent, s + step / parent.radius);
          }
          bool crossing = true;
          for (const Point2 v : probes) {
            crossing = crossing && in_domain(parent, project(parent, v).second) &&
                       outline.contains(point(v));
          }
          if (crossing) candidates.push_back(t);
        }
      }
      if (candidates.empty()) continue;
      // The crossing closest to the end wins, which removes as little of the line as possible.
      double nearest = candidates.front();
      for (const double t : candidates) {
        if (std::fabs(t - bounds[end]) < std::fabs(nearest - bounds[end])) nearest = t;
      }
      bounds[end] = nearest;
      ++out.trimmed;
    }
    // On a short line both ends may pick the same crossing or cuts that pass each other; the
    // original ends are then kept rather than leaving an empty or reversed line.
    if (bounds[1] - bounds[0] > std::max(1e-05, 0.1 * h)) {
      PathModel& copy = out.models[index];
      copy.start = {model.start.x + bounds[0] * model.direction.x,
                    model.start.y + bounds[0] * model.direction.y};
      copy.end = {model.start.x + bounds[1] * model.direction.x,
                  model.start.y + bounds[1] * model.direction.y};
    }
  }
  return out;
}

}  // namespace brilled
