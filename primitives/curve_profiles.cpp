// Measured arc profiles and same-source band tests.
#include "primitives/curve_profiles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "platform/errors.hpp"
#include "primitives/angles.hpp"

namespace brilled {
namespace {

// Brings distances that differ only by floating-point noise to one value at ten decimals.
// source_profile uses the result as a map key, so two edges that meet on a ray count as one
// crossing distance.
double round10(double v) {
  return std::nearbyint(v * 1e10) / 1e10;
}

// The returned reference points into the model and lives only as long as its profile stays in
// place.
const SourceProfile& profile_of(const PathModel& model) {
  if (!model.profile) throw KeyError("The path model has no key 'reference_points'.");
  return *model.profile;
}

}  // namespace

int profile_ray_count(double radius) {
  // Radius 1 needs 158 rays and is raised to 180, radius 3 gets 472, and radius 5 would need 786
  // and is cut to 720.
  return std::max(180, std::min(720, static_cast<int>(std::ceil(TWO_PI * radius / 0.04))));
}

SourceProfile source_profile(const Polygon& poly, const PathModel& model) {
  // Parallel arrays: edge i runs from starts[i] to ends[i]. Holes go in beside the exterior
  // because the parity count below needs no knowledge of which ring an edge came from.
  std::vector<Point2> starts, ends;
  for (const PolygonRings& rings : polygons_rings(poly)) {
    std::vector<const Ring*> all{&rings.exterior};
    for (const Ring& h : rings.holes) all.push_back(&h);
    for (const Ring* ring : all) {
      for (std::size_t i = 0; i < ring->size(); ++i) {
        starts.push_back((*ring)[i]);
        // The modulo adds the closing edge. If a ring already repeats its first point, this edge
        // has no length and is skipped later, since both its ends lie on the same side.
        ends.push_back((*ring)[(i + 1) % ring->size()]);
      }
    }
  }
  const Point2 c = model.center;
  const double r = model.radius, h = model.half_width;
  const int count = profile_ray_count(r);
  std::vector<double> angles(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) angles[k] = TWO_PI * k / count + 0.000137;

  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> radii(angles.size(), nan);
  for (std::size_t k = 0; k < angles.size(); ++k) {
    const Point2 u{std::cos(angles[k]), std::sin(angles[k])};
    // Crossings of the ray's whole line, counted where exactly one end of an edge lies strictly
    // left of it; equal distances cancel in pairs (a vertex the boundary only touches).
    std::map<double, int> parity;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const Point2 d{starts[i].x - c.x, starts[i].y - c.y};
      const Point2 q{ends[i].x - c.x, ends[i].y - c.y};
      // The sign of the cross product tells the side of the ray's line. A vertex exactly on the
      // line counts as not left, so a boundary passing through it is counted on just one of its
      // two edges.
      const bool left0 = u.x * d.y - u.y * d.x > 0.0, left1 = u.x * q.y - u.y * q.x > 0.0;
      if (left0 == left1) continue;
      const Point2 e{q.x - d.x, q.y - d.y};
      const double den = u.x * e.y - u.y * e.x;
      // Written as a negation so that a NaN is skipped too, and no division by a nearly zero value
      // follows.
      if (!(std::fabs(den) > 1e-12)) continue;
      // Solves t * u = d + s * e for t, the signed distance from the centre. With u = (1, 0) and
      // an edge from (2, -1) to (2, 1), this gives 4 / 2 = 2. The XOR cancels a second crossing at
      // the same distance.
      parity[round10((d.x * e.y - d.y * e.x) / den)] ^= 1;
    }
    std::vector<double> hits;
    int behind = 0;
    for (const auto& [t, odd] : parity) {
      if (!odd) continue;
      if (t <= 0.0) {
        ++behind;
      } else {
        hits.push_back(t);
      }
    }
    // An odd number of crossings behind means the centre itself lies inside the outline, so the
    // first stretch starts at distance 0. Without this entry the pairs below would describe the
    // gaps instead of the material.
    if (behind % 2 == 1) hits.insert(hits.begin(), 0.0);
    double best = nan, best_key = std::numeric_limits<double>::infinity();
    // The map yields distances in rising order, so each pair is one entry and the exit after it.
    for (std::size_t j = 0; j + 1 < hits.size(); j += 2) {
      const double width = hits[j + 1] - hits[j], mid = (hits[j] + hits[j + 1]) / 2.0;
      // With r = 5 and h = 0.5, hits at 4.6 and 5.5 give width 0.9 and middle 5.05, which passes.
      // The strict comparison keeps the inner stretch on a tie.
      if (std::fabs(mid - r) <= 1.25 * h && 0.5 * h <= width && width <= 2.35 * h &&
          std::fabs(mid - r) < best_key) {
        best = mid;
        best_key = std::fabs(mid - r);
      }
    }
    radii[k] = best;
  }

  std::vector<std::size_t> supported;
  for (std::size_t k = 0; k < radii.size(); ++k) {
    if (std::isfinite(radii[k])) supported.push_back(k);
  }
  if (supported.size() >= 3) {
    // Periodic linear interpolation between the supported rays around each failed one.
    const std::vector<double> measured = radii;
    std::size_t next = 0;  // first supported index at or after k
    for (std::size_t k = 0; k < radii.size(); ++k) {
      if (std::isfinite(measured[k])) continue;
      while (next < supported.size() && supported[next] < k) ++next;
      // Both indices wrap: past the last supported ray the first one follows, and before the first
      // one comes the last.
      const std::size_t after = supported[next % supported.size()];
      const std::size_t before = supported[(next + supported.size() - 1) % supported.size()];
      double a0 = angles[before], a1 = angles[after], a = angles[k];
      // Unwraps the neighbours so that a0 < a < a1. With 180 rays and only ray 0 failed, rays 179
      // and 1 lie 2 degrees to either side, and each contributes half.
      if (a0 > a) a0 -= TWO_PI;
      if (a1 < a) a1 += TWO_PI;
      radii[k] = measured[before] + (measured[after] - measured[before]) * (a - a0) / (a1 - a0);
    }
  } else {
    std::fill(radii.begin(), radii.end(), r);
  }

  SourceProfile out;
  for (std::size_t k = 0; k < angles.size(); ++k) {
    out.reference_angles.push_back(angles[k]);
    out.reference_points.push_back(
        {c.x + radii[k] * std::cos(angles[k]), c.y + radii[k] * std::sin(angles[k])});
  }
  // The closing entry lets profile_point interpolate between the last ray and the first without a
  // special case.
  out.reference_angles.push_back(angles[0] + TWO_PI);
  out.reference_points.push_back(out.reference_points.front());
  return out;
}

const Geometry& profile_geometry(const PathModel& model) {
  // A filled cache is returned without looking at the profile, so code that replaces the profile
  // must also reset the cache. The first call writes to the model although it is const.
  if (!model.profile_geometry_cache) {
    model.profile_geometry_cache = line_string(profile_of(model).reference_points);
  }
  return *model.profile_geometry_cache;
}

Point2 profile_point(const PathModel& model, double angle) {
  if (!model.profile) {
    return {model.center.x + model.radius * std::cos(angle),
            model.center.y + model.radius * std::sin(angle)};
  }
  const std::vector<double>& a = model.profile->reference_angles;
  const std::vector<Point2>& p = model.profile->reference_points;
  const double t = a.front() + wrap_angle(angle - a.front());
  if (t <= a.front()) return p.front();
  if (t >= a.back()) return p.back();
  // The two returns above leave t strictly between the first and last angle, so k is at least 1
  // and a valid index, and a[k - 1] <= t < a[k].
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(a.begin(), a.end(), t) - a.begin());
  const double w = (t - a[k - 1]) / (a[k] - a[k - 1]);
  return {p[k - 1].x + w * (p[k].x - p[k - 1].x), p[k - 1].y + w * (p[k].y - p[k - 1].y)};
}

Point2 profile_tangent(const PathModel& model, Point2 point) {
  const Geometry& line = profile_geometry(model);
  const double s = line_locate_point(line, point);
  const double step = std::max(1e-07, 0.02 * model.half_width);
  const Point2 a = interpolate(line, std::max(0.0, s - step));
  const Point2 b = interpolate(line, std::min(length(line), s + step));
  // Dividing by the chord actually measured keeps unit length where clamping shortened the step at
  // an end of the line.
  const double n = std::max(std::hypot(b.x - a.x, b.y - a.y), 1e-12);
  return {(b.x - a.x) / n, (b.y - a.y) / n};
}

bool same_source_band(const Polygon& poly, const PathModel& a, const PathModel& b) {
  const PreparedGeometry prepared(poly);
  const Geometry rings = boundary(poly);
  auto in_spans = [](const PathModel& m, double t) {
    // Measuring from the span's start handles spans across angle 0: for [6, 6.5], t = 0.1 lies
    // about 0.38 past the start and is inside.
    return !m.has_spans() || std::any_of(m.spans->begin(), m.spans->end(), [&](const AngleSpan& s) {
      return wrap_angle(t - s[0]) <= s[1] - s[0];
    });
  };
  auto fraction = [&](const PathModel& x, const PathModel& y) {
    const double h = std::min(x.half_width, y.half_width);
    int accepted = 0, matched = 0;
    for (int k = 0; k < 120; ++k) {
      const double t = TWO_PI * k / 120.0;
      if (!in_spans(x, t)) continue;
      const Point2 p = profile_point(x, t);
      const Geometry at = point(p);
      if (!prepared.covers(at) || distance(rings, at) < 0.6 * x.half_width) continue;
      ++accepted;
      const Point2 q = nearest_point_on_line(profile_geometry(y), p);
      if (!in_spans(y, std::atan2(q.y - y.center.y, q.x - y.center.x))) continue;
      if (std::hypot(q.x - p.x, q.y - p.y) < 0.12 * h &&
          prepared.covers(p == q ? at : line_string({p, q}))) {
        ++matched;
      }
    }
    // With no accepted sample this yields 0, so the bands count as different.
    return static_cast<double>(matched) / std::max(accepted, 1);
  };
  // One direction is not enough: an arc covering half of a longer one may match fully, while the
  // longer one matches only about half.
  return fraction(a, b) >= 0.8 && fraction(b, a) >= 0.8;
}

}  // namespace brilled
