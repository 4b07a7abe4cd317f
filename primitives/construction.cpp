// Primitive construction: stroke readings of one outline become line and circle records with
// regularised widths, settled junctions and mitres, their solids and drawing paths.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "primitives/brill_v2.hpp"

namespace brilled {
namespace {

// Turns stroke candidates into primitive records, then into solids and drawing paths.
// construct_primitives merges line readings of the same stroke and evens out nearly equal widths,
// then tests arcs for clearance and clips line axes against an inset of the outline. An Outline
// carries the prepared geometry and the cached insets through that loop. Only when the junction
// search and the corner mitres have settled the line ends are the solids built, since both steps
// change the records.
constexpr double MERGE_SINE = 0.002, MERGE_OFFSET = 0.012, MERGE_WIDTH = 0.02;
constexpr double WIDTH_GROUP = 0.02;
constexpr double ARC_SUPPORT_RADII = 2.5;
constexpr double ARC_CLEARANCE_SHARE = 0.85;
// Below 1 because the axis of a stroke lies a full half width from both sides, where a full inset
// would shrink to nothing. For half width 1 this leaves a strip 0.12 wide around the axis.
constexpr double INSET_SHARE = 0.94;
constexpr int INSET_QUADRANT_SEGMENTS = 12;
constexpr double MIN_OVERLAP = 0.15;

// Sorts its own copy; an even count averages the middle two. Needs at least one value, which holds
// for the width groups.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Linear interpolation between order statistics at fraction q of the way.
double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  // With 96 values and q = 0.1 the position is 9.5, halfway between the tenth and eleventh
  // smallest. An empty vector would make the unsigned size wrap.
  const double pos = q * static_cast<double>(v.size() - 1);
  const std::size_t lo = static_cast<std::size_t>(std::floor(pos));
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

// A line joins the first earlier line that agrees in direction, offset and width, and adds only
// its intervals. The earlier one keeps its own direction, offset, width and support, so the order
// of the candidates matters. Arcs pass through unmerged.
std::vector<OutlineCandidate> merged_strokes(const std::vector<OutlineCandidate>& candidates) {
  std::vector<OutlineCandidate> merged;
  for (const OutlineCandidate& q : candidates) {
    if (q.kind == CandidateKind::Line) {
      auto p = std::find_if(merged.begin(), merged.end(), [&](const OutlineCandidate& m) {
        return m.kind == CandidateKind::Line && std::fabs(cross(m.d, q.d)) < MERGE_SINE &&
               std::fabs(m.off - q.off) < MERGE_OFFSET &&
               std::fabs(m.width - q.width) < MERGE_WIDTH;
      });
      if (p != merged.end()) {
        p->intervals.insert(p->intervals.end(), q.intervals.begin(), q.intervals.end());
        continue;
      }
    }
    merged.push_back(q);
  }
  return merged;
}

// Gives strokes of nearly equal width one shared value, the group's median, with lines and arcs
// grouped together. Sorting goes through indices, so the strokes keep their order.
void regularise_widths(std::vector<OutlineCandidate>& merged) {
  std::vector<std::size_t> order(merged.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return merged[a].width < merged[b].width; });
  std::size_t begin = 0;
  while (begin < order.size()) {
    // Widths are compared with the smallest of the group, not with their neighbour, so a group
    // cannot creep: 1.000 and 1.015 both become 1.0075, while 1.025 starts a new group.
    const double first = merged[order[begin]].width;
    std::size_t end = begin + 1;
    while (end < order.size() && merged[order[end]].width - first < WIDTH_GROUP) ++end;
    std::vector<double> widths;
    for (std::size_t i = begin; i < end; ++i) widths.push_back(merged[order[i]].width);
    const double m = median(widths);
    for (std::size_t i = begin; i < end; ++i) merged[order[i]].width = m;
    begin = end;
  }
}

// Holds the polygon by reference, so it must not outlive the caller's polygon.
struct Outline {
  const Polygon& poly;
  PreparedGeometry prepared;
  Geometry rings;
  double extent;
  // Insets already buffered, by half width: lines of one width group share theirs.
  std::vector<std::pair<double, Geometry>> insets;
};

double axis_extent(const Polygon& poly) {
  if (poly.is_empty()) return 100.0;
  const auto b = bounds(poly);
  const double m =
      std::max({std::fabs(b.min_x), std::fabs(b.min_y), std::fabs(b.max_x), std::fabs(b.max_y)});
  // Half length of the axis lines, enough to cross the outline wherever it lies. With a largest
  // coordinate of 80 a point is at most 113.2 from the origin, and the axis reaches 161 both ways.
  return std::max(100.0, 2.0 * m + 1.0);
}

void add_circle_record(const OutlineCandidate& arc, const Outline& outline,
                       std::vector<PrimitiveRecord>& records) {
  // Arcs with little outline behind them are dropped: radius 2 needs a support of at least 5.
  if (arc.support < ARC_SUPPORT_RADII * arc.r) return;
  const std::vector<Point2> samples = circle_path(arc.c, arc.r);
  const std::vector<bool> inside = outline.prepared.contains(samples);
  std::vector<double> clearance(samples.size(), 0.0);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    // The distance to the rings has no sign, so samples outside the outline keep 0 instead of
    // passing as clear.
    if (inside[k]) clearance[k] = distance(point(samples[k]), outline.rings);
  }
  // Looks at the 10th percentile, not the minimum, so a few tight spots do not reject the circle.
  // Width 2 asks for 0.85.
  if (percentile(clearance, 0.1) < ARC_CLEARANCE_SHARE * arc.width / 2.0) return;
  records.push_back(circle_record(arc.c, arc.r, arc.width));
}

void add_line_records(const OutlineCandidate& line, Outline& outline,
                      std::vector<PrimitiveRecord>& records) {
  if (outline.poly.is_empty()) return;
  const double h = line.width / 2.0;
  // The point of the axis nearest the origin. Its position along d is 0, so positions along d can
  // be compared directly with the intervals and turned back into points as mid + a * d.
  const Point2 mid{line.off * line.n.x, line.off * line.n.y};
  const double ext = outline.extent;
  const Geometry axis = line_string({{mid.x - ext * line.d.x, mid.y - ext * line.d.y},
                                     {mid.x + ext * line.d.x, mid.y + ext * line.d.y}});
  auto cached = std::find_if(outline.insets.begin(), outline.insets.end(),
                             [&](const auto& entry) { return entry.first == h; });
  if (cached == outline.insets.end()) {
    BufferOptions inset_options;
    inset_options.join = JoinStyle::Round;
    inset_options.cap = CapStyle::Round;
    inset_options.quadrant_segments = INSET_QUADRANT_SEGMENTS;
    outline.insets.emplace_back(h, buffer(outline.poly, -INSET_SHARE * h, inset_options));
    cached = std::prev(outline.insets.end());
  }
  const Geometry& inset = cached->second;
  if (inset.is_empty()) return;
  // The inset may cut the axis into several pieces, for instance across a hole; each one that
  // passes the overlap test becomes its own record.
  const Geometry pieces = intersection(axis, inset);
  for (const Geometry& piece : linear_parts(pieces)) {
    const std::vector<Point2> pts = coordinates(piece);
    const auto along = [&](Point2 p) { return p.x * line.d.x + p.y * line.d.y; };
    // The direction of a clipped piece is not relied on; its ends are sorted along d.
    const double a = std::min(along(pts.front()), along(pts.back()));
    const double b = std::max(along(pts.front()), along(pts.back()));
    double overlap = 0.0;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& [ilo, ihi] : line.intervals) {
      const double x = std::max(a, ilo), y = std::min(b, ihi);
      // For a piece from 0 to 4 and intervals (-1, 1) and (3, 6) the overlap is 1 + 1 = 2, and lo
      // to hi runs from 0 to 4.
      overlap += std::max(0.0, y - x);
      if (y > x) {
        lo = std::min(lo, x);
        hi = std::max(hi, y);
      }
    }
    // Also drops pieces without any overlap, whose lo and hi are still infinite.
    if (overlap < MIN_OVERLAP) continue;
    records.push_back(line_record({mid.x + a * line.d.x, mid.y + a * line.d.y},
                                  {mid.x + b * line.d.x, mid.y + b * line.d.y}, line.width, overlap,
                                  {lo, hi}, line.d));
  }
}

}  // namespace

std::vector<Point2> circle_path(Point2 c, double r) {
  const int n = std::max(96, static_cast<int>(std::trunc(2.0 * std::numbers::pi * r / 0.14)));
  std::vector<Point2> out(n);
  for (int k = 0; k < n; ++k) {
    // The last angle is set to the full turn directly, and n points make n - 1 steps, so the path
    // ends where it began up to rounding.
    const double t = k == n - 1 ? 2.0 * std::numbers::pi
                                : 2.0 * std::numbers::pi * static_cast<double>(k) / (n - 1);
    out[k] = {c.x + r * std::cos(t), c.y + r * std::sin(t)};
  }
  return out;
}

// Merging comes before the widths are evened out, so a stroke read twice counts once in the
// median.
ConstructedPrimitives construct_primitives(const Polygon& poly,
                                           const std::vector<OutlineCandidate>& candidates,
                                           const ConstructOptions& options) {
  std::vector<OutlineCandidate> merged = merged_strokes(candidates);
  regularise_widths(merged);

  ConstructedPrimitives out;
  std::vector<PrimitiveRecord>& records = out.records;
  if (!merged.empty()) {
    Outline outline{poly, PreparedGeometry(poly), boundary(poly), axis_extent(poly), {}};
    for (const OutlineCandidate& m : merged) {
      if (m.kind == CandidateKind::Arc) {
        add_circle_record(m, outline, records);
      } else {
        add_line_records(m, outline, records);
      }
    }
  }

  // Runs even when there are no records, so a replacement search must accept an empty list.
  options.solve_junctions(records, poly);
  pair_miter_corners(records, poly);

  // Solids come as joined line groups first and circles after them, while paths follow the
  // records, so an index into solids does not match a record or a path.
  out.solids = build_joined_lines(records);
  for (const PrimitiveRecord& q : records) {
    if (q.type == PrimitiveType::Circle)
      out.solids.push_back(ring_solid(q.center, q.radius, q.width));
  }
  for (const PrimitiveRecord& q : records) {
    if (q.type == PrimitiveType::Circle) {
      out.paths.push_back(circle_path(q.center, q.radius));
    } else {
      out.paths.push_back({q.start, q.end});
    }
  }
  return out;
}

}  // namespace brilled
