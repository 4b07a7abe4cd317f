// The junction hierarchy of traced strokes, the ramps that lead minor arms into their major
// stroke on a roof solid, and the hierarchy roof of one small symbol.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <unordered_map>

#include "platform/errors.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/brill_roof_hierarchy.hpp"
#include "skeleton/vector_math.hpp"

namespace brilled {

namespace {

Point2 add(Point2 a, Point2 b) {
  return {a.x + b.x, a.y + b.y};
}
Point2 sub(Point2 a, Point2 b) {
  return {a.x - b.x, a.y - b.y};
}
Point2 mul(Point2 a, double s) {
  return {a.x * s, a.y * s};
}
double dot(Point2 a, Point2 b) {
  return a.x * b.x + a.y * b.y;
}
Point2 unit(Point2 v) {
  const double length = std::hypot(v.x, v.y);
  return {v.x / length, v.y / length};  // NaN for a zero vector, by design of the callers
}
bool finite(Point2 p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}
Json point_json(Point2 p) {
  return Json::array({p.x, p.y});
}

// One end of an open stroke at a node. The stroke field indexes the caller's stroke list, and the
// direction points away from the node into the stroke.
struct Arm {
  int stroke = 0;
  int end = 0;  // 0 or -1
  Point2 direction;
};

Point2 node_point(const Stroke& s, int end) {
  return end == 0 ? s.points.front() : s.points.back();
}
Point2 far_point(const Stroke& s, int end) {
  return end == 0 ? s.points.back() : s.points.front();
}

// The arm's direction: toward the point four positions along, or the far end when closer.
Point2 arm_direction(const Stroke& s, int end) {
  const int n = static_cast<int>(s.points.size());
  if (end == 0) return unit(sub(s.points[std::min(4, n - 1)], s.points[0]));
  // With 9 points the arm runs from index 8 toward index 4. A stroke of one point subtracts the
  // point from itself and yields NaN, which the callers filter out.
  return unit(sub(s.points[std::max(0, n - 5)], s.points[n - 1]));
}

// The explicit test is needed because a floating-point division by zero would quietly give
// infinity or NaN instead of an error.
double length_to_width(const Stroke& s) {
  const double width = s.width();
  if (width == 0.0) throw skeleton::ZeroDivisionError("float division by zero");
  return s.length() / width;
}

// A pair of arms that could form the major stroke. The summed length is stored negated so that
// both keys sort ascending; a and b index the node's arm list, not the strokes.
struct Candidate {
  double angle = 0.0;  // rounded
  double negated_support = 0.0;
  std::size_t a = 0;
  std::size_t b = 0;
};

}  // namespace

double round_tenth(double value) {
  // printf converts the exact binary value and rounds ties to even, which is what decimal
  // rounding of a double means; nearbyint(10 x) / 10 would round 10 x, already inexact.
  if (!std::isfinite(value)) return value;
  // The largest finite double has 309 digits before the point, so sign, point and decimal fit
  // easily.
  char text[512];
  std::snprintf(text, sizeof text, "%.1f", value);
  return std::strtod(text, nullptr);
}

// Groups stroke ends by node, then picks at each node the straightest pair of arms as the major
// stroke and lists the other strokes' arms as minor. Nodes come out in the order they are first
// met, and those without a qualifying pair give no entry.
std::vector<JunctionHierarchyEntry> junction_hierarchy(const std::vector<Stroke>& strokes) {
  std::vector<std::pair<std::int64_t, std::vector<Arm>>> table;
  std::unordered_map<std::int64_t, std::size_t> slot;
  const auto add_arm = [&](std::int64_t node, Arm arm) {
    // The table size is the index the new row will get, so the map and the table agree only if the
    // push follows at once.
    auto [it, fresh] = slot.try_emplace(node, table.size());
    if (fresh) table.push_back({node, {}});
    table[it->second].second.push_back(arm);
  };
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    const Stroke& s = strokes[i];
    if (s.closed || s.points.empty()) continue;
    add_arm(s.start_node, {static_cast<int>(i), 0, arm_direction(s, 0)});
    add_arm(s.end_node, {static_cast<int>(i), -1, arm_direction(s, -1)});
  }

  std::vector<JunctionHierarchyEntry> out;
  for (const auto& [node, arms] : table) {
    if (arms.size() < 3) continue;
    std::vector<Candidate> candidates;
    for (std::size_t a = 0; a < arms.size(); ++a) {
      for (std::size_t b = a + 1; b < arms.size(); ++b) {
        // Two arms that continue each other point in opposite directions, so the dot product is
        // negated: (1,0) and (-1,0) give 1 and an angle of 0. The clamp keeps rounding from
        // pushing acos out of its domain.
        const double c = std::clamp(-dot(arms[a].direction, arms[b].direction), -1.0, 1.0);
        const double angle = std::acos(c) * (180.0 / std::numbers::pi);
        // Written so that NaN directions (coincident points) fail too: NaN must never be sorted.
        if (!(angle <= MAJOR_MAX_DEVIATION_DEGREES)) continue;
        const Stroke& sa = strokes[arms[a].stroke];
        const Stroke& sb = strokes[arms[b].stroke];
        const double ra = length_to_width(sa);
        const double rb = length_to_width(sb);
        // Both strokes must be at least as long as they are wide, which keeps short stubs from
        // becoming major.
        if (!(std::min(ra, rb) >= 1.0)) continue;
        // Rounding lets nearly equal angles tie, so that length decides: 4.26 and 4.31 degrees
        // both become 4.3, and the longer pair wins.
        candidates.push_back({round_tenth(angle), -(sa.length() + sb.length()), a, b});
      }
    }
    if (candidates.empty()) continue;
    // Stable sorting settles full ties by arm order, which keeps the result deterministic.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) {
                       if (x.angle != y.angle) return x.angle < y.angle;
                       return x.negated_support < y.negated_support;
                     });
    const Candidate& best = candidates.front();
    const Arm& arm_a = arms[best.a];
    const Arm& arm_b = arms[best.b];
    const Stroke& sa = strokes[arm_a.stroke];
    const Stroke& sb = strokes[arm_b.stroke];
    JunctionHierarchyEntry entry;
    entry.node = node;
    entry.major_strokes = {arm_a.stroke, arm_b.stroke};
    entry.center = mul(add(node_point(sa, arm_a.end), node_point(sb, arm_b.end)), 0.5);
    // The arms point apart, so subtracting averages the first with the reverse of the second:
    // (1,0) minus (-1,0) gives (1,0) after scaling.
    entry.direction = unit(sub(arm_a.direction, arm_b.direction));
    entry.major_width = std::min(sa.width(), sb.width());
    entry.major_endpoints = {far_point(sa, arm_a.end), far_point(sb, arm_b.end)};
    entry.continuity_error_degrees = best.angle;
    for (const Arm& arm : arms) {
      // The comparison is by stroke, not by arm, so the other end of a major stroke that returns
      // to this node is not minor. The list can therefore be empty.
      if (arm.stroke == arm_a.stroke || arm.stroke == arm_b.stroke) continue;
      const Stroke& s = strokes[arm.stroke];
      entry.minor_arms.push_back({arm.stroke, arm.end, arm.direction, node_point(s, arm.end),
                                  far_point(s, arm.end), s.width(), s.length()});
    }
    out.push_back(std::move(entry));
  }
  return out;
}

Json to_json(const JunctionMinorArm& arm) {
  Json j = Json::object();
  j["stroke"] = arm.stroke;
  j["end"] = arm.end;
  j["direction"] = point_json(arm.direction);
  j["endpoint"] = point_json(arm.endpoint);
  j["far_endpoint"] = point_json(arm.far_endpoint);
  j["width"] = arm.width;
  j["length"] = arm.length;
  return j;
}

Json to_json(const JunctionHierarchyEntry& entry) {
  Json j = Json::object();
  j["node"] = entry.node;
  j["major_strokes"] = Json::array({entry.major_strokes[0], entry.major_strokes[1]});
  j["center"] = point_json(entry.center);
  j["direction"] = point_json(entry.direction);
  j["major_width"] = entry.major_width;
  j["major_endpoints"] =
      Json::array({point_json(entry.major_endpoints[0]), point_json(entry.major_endpoints[1])});
  j["continuity_error_degrees"] = entry.continuity_error_degrees;
  Json arms = Json::array();
  for (const JunctionMinorArm& arm : entry.minor_arms) arms.push_back(to_json(arm));
  j["minor_arms"] = std::move(arms);
  return j;
}

// Starts from the junction's own object, so junction and ramp fields share one flat level.
Json to_json(const HierarchyRampReport& report) {
  Json j = to_json(report.entry);
  j["minor_stroke"] = report.minor_stroke;
  j["minor_original_height"] = report.minor_original_height;
  j["minor_join_height"] = report.minor_join_height;
  j["intentional_flat_top"] = report.intentional_flat_top;
  j["transition_start_distance"] = report.transition_start_distance;
  j["removed_volume_mm3"] = report.removed_volume_mm3;
  return j;
}

Json to_json(const HierarchyRoofStats& stats) {
  Json j = Json::object();
  j["method"] = stats.method;
  const Json skeleton = to_json(stats.skeleton);
  // Skeleton values are copied to the top level, where an equal key replaces one set before and is
  // replaced by one set after.
  for (const auto& [key, value] : skeleton.items()) j[key] = value;
  j["boundary_cleanup_max_error_mm"] = stats.boundary_cleanup_max_error_mm;
  Json reports = Json::array();
  for (const HierarchyRampReport& r : stats.junction_hierarchy) reports.push_back(to_json(r));
  j["junction_hierarchy"] = std::move(reports);
  return j;
}

// Hull of eight points: a rectangle from t0 to t1 along the direction and span to either side,
// with a sloping top from z0 to z1. The bottom at 0.08 under BASE lies below the cut region of
// apply_hierarchy, so the ramp protects the roof's underside there.
Solid ramp_solid(Point2 center, Point2 direction, Point2 normal, double span, double t0, double t1,
                 double z0, double z1) {
  std::vector<Vec3> points;
  const double ts[2] = {t0, t1};
  const double zs[2] = {z0, z1};
  std::vector<std::pair<Point2, double>> floor;
  for (int k = 0; k < 2; ++k) {
    for (double s : {-span, span}) {
      floor.push_back({add(add(center, mul(direction, ts[k])), mul(normal, s)), zs[k]});
    }
  }
  for (const auto& [p, z] : floor) points.push_back({p.x, p.y, BASE - 0.08});
  for (const auto& [p, z] : floor) points.push_back({p.x, p.y, BASE + z});
  return Solid::hull(points);
}

// Cuts the roof along each usable minor arm so that it meets the major stroke no higher than the
// lower of the two ridges. Cuts are applied in sequence, so a reported volume counts only what
// earlier arms had left.
HierarchyRamps apply_hierarchy(const Solid& roof,
                               const std::vector<JunctionHierarchyEntry>& hierarchy) {
  // The major tents of all junctions are gathered before the first cut, so that a ramp at one
  // junction does not cut into the major stroke of another.
  std::vector<Solid> tents;
  for (const JunctionHierarchyEntry& e : hierarchy) {
    tents.push_back(
        line_solid(e.major_endpoints[0], e.major_endpoints[1], e.major_width, false, false));
  }
  const Solid protected_tents = tents.empty() ? Solid() : Solid::batch_union(tents);

  HierarchyRamps out{roof, {}};
  for (const JunctionHierarchyEntry& e : hierarchy) {
    const Point2 origin = e.center;
    const Point2 d = e.direction;
    const Point2 n{-d.y, d.x};
    const double major_h = e.major_width / 2.0;
    for (const JunctionMinorArm& arm : e.minor_arms) {
      const Point2 v = arm.direction;
      // An arm of coincident points has no direction; it cannot be cut along.
      if (!finite(v)) continue;
      const double dot_n = dot(v, n);
      // This is the sine of the angle between arm and major line. Below 0.2, about 11.5 degrees,
      // the arm is nearly parallel, and the divisions below would give very long reaches.
      if (std::fabs(dot_n) < 0.2) continue;
      const double w = arm.width;
      // Slides the endpoint along the arm onto the major centre line. With origin (0,0), n (0,1),
      // v (0.6,0.8) and endpoint (1,0.4), the shift is 0.4 / 0.8 = 0.5 and c is (0.7,0).
      const Point2 c = sub(arm.endpoint, mul(v, dot(sub(arm.endpoint, origin), n) / dot_n));
      const Point2 bn{-v.y, v.x};
      const double minor_h = w / 2.0;
      // Ridge height is taken as half the width, so the cap is the height of the narrower stroke.
      const double cap = std::min(major_h, minor_h);
      const double reach = (major_h + minor_h) / std::fabs(dot_n);
      const double available = std::max(0.001, dot(sub(arm.far_endpoint, c), v));
      // The flat stretch at cap height ends early on a short arm to leave room for the climb. For
      // widths 4 and 6 at a right angle with 10 available, reach is 5, the limit is 10 - 1 - 0.9 =
      // 8.1, and run is 5.
      const double run = std::max(0.0, std::min(reach, available - (minor_h - cap) - 0.15 * w));
      const double extent = reach + minor_h + major_h;
      const double lateral = minor_h + 0.005;
      // The ramp climbs one unit per unit of length, so it regains the minor ridge height at run +
      // (minor_h - cap). In the same example that is 6, and the cut stops at 6.05.
      const double finish = std::min(available, run + (minor_h - cap) + 0.05);
      const double rise = run + minor_h + major_h + 2.0;

      const Point2 back = sub(c, mul(v, 0.001));
      const Point2 front = add(c, mul(v, finish));
      // The small overlaps behind the centre line and beside the stroke keep the cutter's faces
      // from coinciding with those of the roof.
      const Polygon quad =
          polygon(Ring{sub(back, mul(bn, lateral)), add(back, mul(bn, lateral)),
                       add(front, mul(bn, lateral)), sub(front, mul(bn, lateral))});
      const Solid region = poly_solid(quad, BASE - 0.06, BASE + 6.0);
      const Solid main = line_solid(sub(c, mul(d, 3.0 * extent)), add(c, mul(d, 3.0 * extent)),
                                    e.major_width, false, false);
      // The downward normal with a negated offset selects z up to BASE + cap, which flattens the
      // minor tent at the join height.
      const Solid minor = line_solid(c, add(c, mul(v, rise)), w, false, false)
                              .trim_by_plane({0.0, 0.0, -1.0}, -(BASE + cap));
      const Solid ramp =
          ramp_solid(c, v, bn, 2.0 * extent, run, rise, cap, cap + minor_h + major_h + 2.0);
      const Solid envelope = ((main + minor) + ramp) + protected_tents;
      const double before = out.roof.volume();
      // The envelope is what may remain, so only material inside the region and outside the
      // envelope is removed.
      out.roof = out.roof - (region - envelope);

      HierarchyRampReport report;
      report.entry = e;
      report.minor_stroke = arm.stroke;
      report.minor_original_height = minor_h;
      report.minor_join_height = cap;
      // The margin keeps rounding between equal widths from being reported as a flat top.
      report.intentional_flat_top = minor_h > major_h + 1e-5;
      report.transition_start_distance = run;
      report.removed_volume_mm3 = before - out.roof.volume();
      out.reports.push_back(std::move(report));
    }
  }
  return out;
}

// Gives two-point strokes the width of the best matching outline line and returns how many were
// changed. Points stay where they are, and on equal width differences the earlier candidate wins.
int snap_stroke_widths(std::vector<Stroke>& strokes,
                       const std::vector<OutlineCandidate>& candidates) {
  int snapped = 0;
  for (Stroke& s : strokes) {
    if (s.points.size() != 2) continue;
    const Point2 a = s.points[0], b = s.points[1];
    const Point2 d = unit(sub(b, a));
    if (!finite(d)) continue;  // two coincident points have no direction
    const double width = s.width();
    const OutlineCandidate* best = nullptr;
    for (const OutlineCandidate& q : candidates) {
      if (q.kind != CandidateKind::Line) continue;
      if (!(std::fabs(cross(d, q.d)) < SNAP_MAX_SINE)) continue;
      // The farther endpoint decides, so a stroke that merely touches the line at one end does not
      // match.
      const double offset =
          std::max(std::fabs(dot(a, q.n) - q.off), std::fabs(dot(b, q.n) - q.off));
      if (!(offset < SNAP_MAX_OFFSET)) continue;
      const double ratio = width / q.width;
      if (!(ratio > SNAP_MIN_WIDTH_RATIO && ratio < SNAP_MAX_WIDTH_RATIO)) continue;
      if (best == nullptr || std::fabs(q.width - width) < std::fabs(best->width - width)) best = &q;
    }
    if (best == nullptr) continue;
    s.radii = {best->width / 2.0, best->width / 2.0};
    ++snapped;
  }
  return snapped;
}

// The caller's strokes are modified. Snapping must come before the hierarchy, because stroke
// widths decide which pairs qualify as major and how high the ramps join.
HierarchyRoof build(const Polygon& poly, std::vector<Stroke>& strokes) {
  SkeletonRoof roof = skeleton_roof(poly);
  const Discovery discovery = discover(poly);
  snap_stroke_widths(strokes, discovery.candidates);
  const std::vector<JunctionHierarchyEntry> hierarchy = junction_hierarchy(strokes);
  HierarchyRamps ramps = apply_hierarchy(roof.solid, hierarchy);
  HierarchyRoof out;
  out.solid = std::move(ramps.roof);
  out.stats.skeleton = roof.stats;
  out.stats.boundary_cleanup_max_error_mm =
      hausdorff_distance(boundary(poly), boundary(clean_boundary(poly)));
  out.stats.junction_hierarchy = std::move(ramps.reports);
  return out;
}

}  // namespace brilled
