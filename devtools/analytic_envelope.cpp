// The analytic envelope of one outline's stroke primitives: mitre-joined line strips, lines
// capped flat under a narrower mitred corner next to their end, and ring solids.

#include <cmath>
#include <optional>

#include "devtools/rebuild_roofs_v6.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled {

namespace {

constexpr double NARROWER_BY = 0.02;      // a corner caps only lines wider by more than this
constexpr double REACH_WIDTHS = 1.5;      // tip within this many widths of the end
constexpr double OFF_AXIS_WIDTHS = 0.08;  // and this near the line's axis
constexpr double COVER_GROWTH = 0.01;     // the end-to-tip segment lies in the outline grown so
constexpr double MIN_LINE = 1e-7;         // a moved end must leave at least this much line

struct Corner {
  int p0 = 0;
  int p1 = 0;
  Point2 tip;
  double width = 0.0;
};

double dot(Point2 a, Point2 b) {
  return a.x * b.x + a.y * b.y;
}

Point2 minus(Point2 a, Point2 b) {
  return {a.x - b.x, a.y - b.y};
}

// Each mitred corner once, from the line of the lower id, start before end.
std::vector<Corner> mitred_corners(const std::vector<PrimitiveRecord>& records) {
  std::vector<Corner> corners;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const PrimitiveRecord& q = records[i];
    if (q.type != PrimitiveType::Line) continue;
    for (const LineEnd e : {LineEnd::Start, LineEnd::End}) {
      const auto& m = q.miter(e);
      if (m && static_cast<int>(i) < m->partner) {
        corners.push_back({static_cast<int>(i), m->partner, m->tip_xy, q.width});
      }
    }
  }
  return corners;
}

// The foot of `tip` on the axis through `a` along `d`.
Point2 foot(Point2 a, Point2 d, Point2 tip) {
  const double t = dot(minus(tip, a), d);
  return {a.x + d.x * t, a.y + d.y * t};
}

}  // namespace

Json to_json(const SecondaryHeightLimit& row) {
  Json j = Json::object();
  j["primitive"] = row.primitive;
  j["endpoint"] = std::string(to_string(row.endpoint));
  j["parent_pair"] = Json::array({row.parent_pair[0], row.parent_pair[1]});
  j["height"] = row.height;
  j["original_height"] = row.original_height;
  return j;
}

std::optional<EnvelopeOption> nearest_option(const std::vector<EnvelopeOption>& options) {
  std::optional<EnvelopeOption> best;
  for (const EnvelopeOption& o : options) {
    if (!best || option_key(o) < option_key(*best)) best = o;
  }
  return best;
}

Solid capped_line_solid(Point2 start, Point2 end, double width, double height) {
  return line_solid(start, end, width, false, false)
      .trim_by_plane({0.0, 0.0, -1.0}, -(BASE + height));
}

AnalyticEnvelope analytic_envelope(const std::vector<PrimitiveRecord>& records,
                                   const Polygon& poly) {
  std::vector<PrimitiveRecord> work = records;
  const std::vector<Corner> corners = mitred_corners(work);
  std::optional<Geometry> grown;  // built on first use
  AnalyticEnvelope out;
  for (std::size_t i = 0; i < work.size(); ++i) {
    PrimitiveRecord& q = work[i];
    if (q.type != PrimitiveType::Line || has_corner_miter(q)) continue;
    const Point2 a = q.start, b = q.end;
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (!(length > 0.0)) continue;  // no axis to move along
    const Point2 d{(b.x - a.x) / length, (b.y - a.y) / length};
    const int id = static_cast<int>(i);
    std::vector<EnvelopeOption> options;
    for (const LineEnd e : {LineEnd::Start, LineEnd::End}) {
      if (q.join(e)) continue;
      const Point2 c = q.point(e);
      for (const Corner& corner : corners) {
        if (corner.width >= q.width - NARROWER_BY || id == corner.p0 || id == corner.p1) continue;
        const Point2 to_tip = minus(corner.tip, c);
        const double reach = std::hypot(to_tip.x, to_tip.y);
        if (reach > REACH_WIDTHS * q.width ||
            std::fabs(cross(to_tip, d)) > OFF_AXIS_WIDTHS * q.width) {
          continue;
        }
        // The moved end must leave a line running the same way.
        const Point2 moved = foot(a, d, corner.tip);
        const double kept = e == LineEnd::End ? dot(minus(moved, a), d) : dot(minus(b, moved), d);
        if (!(kept >= MIN_LINE)) continue;
        if (!grown) grown = buffer(poly, COVER_GROWTH);
        const Geometry segment = reach > 0.0 ? line_string({c, corner.tip}) : point(c);
        if (!covers(*grown, segment)) continue;
        options.push_back({reach, e, corner.tip, corner.width, corner.p0, corner.p1});
      }
    }
    const std::optional<EnvelopeOption> best = nearest_option(options);
    if (!best) continue;
    q.point(best->end) = foot(a, d, best->tip);
    out.capped.push_back(
        {id, best->end, {best->p0, best->p1}, best->corner_width / 2.0, q.width / 2.0});
  }

  std::vector<PrimitiveRecord> joined = work;
  for (const SecondaryHeightLimit& row : out.capped) {
    joined[row.primitive].type = PrimitiveType::Excluded;
  }
  std::vector<Solid> solids = build_joined_lines(joined);
  for (const SecondaryHeightLimit& row : out.capped) {
    const PrimitiveRecord& q = work[row.primitive];
    solids.push_back(capped_line_solid(q.start, q.end, q.width, row.height));
  }
  for (const PrimitiveRecord& q : work) {
    if (q.type == PrimitiveType::Circle) solids.push_back(ring_solid(q.center, q.radius, q.width));
  }
  out.solid = Solid::batch_union(solids);
  return out;
}

}  // namespace brilled
