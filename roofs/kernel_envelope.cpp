// The analytic primitive envelope: the union of the stroke solids of one outline, with wide
// strokes that run into a narrower mitred corner capped under the corner's outer roof planes
// and tiny footprint holes plugged flat.

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/errors.hpp"
#include "roofs/brilled_kernel.hpp"
#include "roofs/brilled_kernel_detail.hpp"

namespace brilled {
namespace kernel {

// Builds one solid from the stroke records in stages that must keep their order. Wide unmitred
// line ends near a narrower mitred corner are first stretched to its tip and logged in the capped
// list. The remaining lines are then built together, while the capped ones are built alone and
// trimmed by two planes taken from the corner's parents. Rings join them in a single union, whose
// projected footprint shows which pinholes to plug. Positions in the record vector serve as ids
// throughout, so records are never erased or reordered.
std::optional<LineEnd> partner_miter_end(const PrimitiveRecord& parent, int partner) {
  for (LineEnd e : {LineEnd::Start, LineEnd::End}) {
    if (parent.miter(e) && parent.miter(e)->partner == partner) return e;
  }
  return std::nullopt;
}

// Accepts either id of the pair, so a caller can pass the same pair for both parents; each one
// matches through the other's id.
std::optional<LineEnd> pair_miter_end(const PrimitiveRecord& parent,
                                      const std::array<int, 2>& parent_ids) {
  for (LineEnd e : {LineEnd::Start, LineEnd::End}) {
    const auto& m = parent.miter(e);
    if (m && (m->partner == parent_ids[0] || m->partner == parent_ids[1])) return e;
  }
  return std::nullopt;
}

// Returns one height per record, in record order. A primitive without a cap gets an infinite
// limit, which leaves its roof height as it is; a roof of 0.5 with a cap of 0.3 gives 0.3.
std::vector<double> primitive_heights_at(const std::vector<PrimitiveRecord>& records,
                                         const std::map<int, double>& cap_heights, Point2 xy) {
  std::vector<double> heights;
  heights.reserve(records.size());
  const Point2 points[1] = {xy};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const double h = roof_height(records[i], points).front();
    const auto cap = cap_heights.find(static_cast<int>(i));
    heights.push_back(std::min(
        h, cap == cap_heights.end() ? std::numeric_limits<double>::infinity() : cap->second));
  }
  return heights;
}

}  // namespace kernel

Json to_json(const SecondaryHeightLimit& row) {
  Json j = Json::object();
  j["primitive"] = row.primitive;
  j["endpoint"] = std::string(to_string(row.endpoint));
  j["parent_pair"] = Json::array({row.parent_pair[0], row.parent_pair[1]});
  j["height"] = row.height;
  j["original_height"] = row.original_height;
  j["treatment"] = row.treatment;
  j["tip"] = Json::array({row.tip.x, row.tip.y});
  return j;
}

namespace {

struct Corner {
  int p0 = 0;
  int p1 = 0;
  Point2 tip;
  double width = 0.0;
};

// The pointer refers into the corner list, which must not grow while an option is held.
struct Option {
  double distance = 0.0;
  LineEnd end = LineEnd::Start;
  const Corner* corner = nullptr;
};

Point2 sub(Point2 a, Point2 b) {
  return {a.x - b.x, a.y - b.y};
}
double dot(Point2 a, Point2 b) {
  return a.x * b.x + a.y * b.y;
}
// Needs a nonzero vector, since a zero length would yield NaN components.
Point2 unit_vector(Point2 v) {
  const double n = std::hypot(v.x, v.y);
  return {v.x / n, v.y / n};
}

// The corner end of a mitred parent; a record set without it is not one that primitive
// construction builds, so the lookup fails loudly.
LineEnd corner_end(int parent_id, std::optional<LineEnd> end) {
  if (!end) {
    throw RuntimeError("Mitred parent line " + std::to_string(parent_id) +
                       " has no mitre end at its corner.");
  }
  return *end;
}

// The unit arm of parent k from its corner end towards its other end.
Point2 arm_of(const PrimitiveRecord& parent, LineEnd corner) {
  return unit_vector(sub(parent.point(other_end(corner)), parent.point(corner)));
}

// Normal of arm k turned towards the other arm.
Point2 inward_normal(Point2 arm, Point2 other_arm) {
  // A quarter turn left, flipped if it faces away from the other arm: arm (1, 0) with other arm
  // (0, -1) gives (0, 1), whose dot product is -1, so the result is (0, -1).
  Point2 n{-arm.y, arm.x};
  if (dot(n, other_arm) < 0.0) n = {-n.x, -n.y};
  return n;
}

bool segment_covered(const Polygon& grown, Point2 a, Point2 b) {
  if (a == b) return covers(grown, point(a));
  return covers(grown, line_string({a, b}));
}

}  // namespace

Envelope envelope(const std::vector<PrimitiveRecord>& records_in, const Polygon& poly) {
  std::vector<PrimitiveRecord> records = records_in;
  const int count = static_cast<int>(records.size());

  std::vector<Corner> corners;
  for (int i = 0; i < count; ++i) {
    if (records[i].type != PrimitiveType::Line) continue;
    for (LineEnd e : {LineEnd::Start, LineEnd::End}) {
      const auto& m = records[i].miter(e);
      // Both parents carry the mitre, so taking it only from the lower id lists the corner once.
      if (m && i < m->partner) corners.push_back({i, m->partner, m->tip_xy, records[i].width});
    }
  }

  Envelope out;
  std::optional<Polygon> grown;
  for (int i = 0; i < count; ++i) {
    PrimitiveRecord& q = records[i];
    // Lines with a mitre never move here, so the corner tips and parent arms read below stay valid
    // while other records are edited.
    if (q.type != PrimitiveType::Line || q.start_miter || q.end_miter) continue;
    const Point2 a = q.start, b = q.end;
    if (a == b) continue;
    const Point2 d = unit_vector(sub(b, a));
    const double w = q.width;
    std::optional<Option> best;
    for (LineEnd e : {LineEnd::Start, LineEnd::End}) {
      if (q.join(e)) continue;
      const Point2 c = q.point(e);
      // Points from the tested end into the line's own body.
      const Point2 incoming = e == LineEnd::Start ? d : Point2{-d.x, -d.y};
      for (const Corner& k : corners) {
        // The corner must be narrower by more than 0.02: for a width of 1.0, a corner of 0.97
        // qualifies and one of 0.99 does not.
        if (k.width >= w - 0.02 || i == k.p0 || i == k.p1) continue;
        const Point2 to_tip = sub(k.tip, c);
        const double distance = std::hypot(to_tip.x, to_tip.y);
        // As d has unit length, the cross product is the tip's sideways distance from the line's
        // axis. A line of width 1 reaches tips up to 1.5 away and 0.08 off axis.
        if (distance > 1.5 * w || std::abs(cross(to_tip, d)) > 0.08 * w) continue;
        // Built only once a candidate passes the cheap tests, then reused. The 0.01 margin lets
        // the link to the tip graze the outline.
        if (!grown) grown = buffer(poly, 0.01);
        if (!segment_covered(*grown, c, k.tip)) continue;
        const PrimitiveRecord& r0 = records[k.p0];
        const PrimitiveRecord& r1 = records[k.p1];
        const Point2 arm0 = arm_of(r0, corner_end(k.p0, kernel::partner_miter_end(r0, k.p1)));
        const Point2 arm1 = arm_of(r1, corner_end(k.p1, kernel::partner_miter_end(r1, k.p0)));
        const double rate = std::min(dot(inward_normal(arm0, arm1), incoming),
                                     dot(inward_normal(arm1, arm0), incoming));
        // Both inward normals must have a positive share along the line, so its body runs into the
        // inside of the corner, where both trimming planes rise.
        if (rate <= 1e-6) continue;
        // The strict comparison keeps the first candidate on a tie.
        if (!best || distance < best->distance) best = Option{distance, e, &k};
      }
    }
    if (!best) continue;
    const Corner& k = *best->corner;
    // Projects the tip onto the axis, so the line changes length but not direction: from a = (0,
    // 0) along (1, 0), a tip at (-0.3, 0.05) moves the end to (-0.3, 0).
    const Point2 moved{a.x + dot(sub(k.tip, a), d) * d.x, a.y + dot(sub(k.tip, a), d) * d.y};
    q.point(best->end) = moved;
    // The capped line is built on its own below, so its join only marks the end as settled.
    q.join(best->end) = JunctionJoin{JoinKind::Search, {k.p0, k.p1}, 0.0, true};
    out.capped.push_back({i,
                          best->end,
                          {k.p0, k.p1},
                          k.width / 2.0,
                          w / 2.0,
                          "continue_parent_outer_roof_planes",
                          moved});
  }

  std::vector<PrimitiveRecord> joined = records;
  for (const SecondaryHeightLimit& row : out.capped) {
    // Marked rather than erased, because mitre partners and parent pairs refer to positions.
    joined[row.primitive].type = PrimitiveType::Excluded;
  }
  std::vector<Solid> solids = build_joined_lines(joined);

  for (const SecondaryHeightLimit& row : out.capped) {
    const PrimitiveRecord& q = records[row.primitive];
    Solid s = line_solid(q.start, q.end, q.width, false, false);
    std::array<Point2, 2> centers, dirs;
    for (int k = 0; k < 2; ++k) {
      const int id = row.parent_pair[k];
      const PrimitiveRecord& parent = records[id];
      const LineEnd e = corner_end(id, kernel::pair_miter_end(parent, row.parent_pair));
      centers[k] = parent.point(e);
      dirs[k] = arm_of(parent, e);
    }
    for (int k = 0; k < 2; ++k) {
      const Point2 v = inward_normal(dirs[k], dirs[1 - k]);
      const double r2 = std::sqrt(2.0);
      // Keeps points with z at most BASE + height + dot(v, p - centre), a 45 degree plane. With
      // height 0.4 the ceiling is 0.4 above BASE on the parent's centreline, 0 at 0.4 outwards and
      // 0.8 at 0.4 inwards.
      s = s.trim_by_plane({v.x / r2, v.y / r2, -1.0 / r2},
                          (dot(v, centers[k]) - BASE - row.height) / r2);
    }
    solids.push_back(s);
  }

  for (const PrimitiveRecord& q : records) {
    if (q.type == PrimitiveType::Circle)
      out.rings.push_back(ring_solid(q.center, q.radius, q.width));
  }
  solids.insert(solids.end(), out.rings.begin(), out.rings.end());
  out.result = Solid::batch_union(solids);

  // A capped line holds its plug to the corner height, else a plug would stand as a pin
  // above the trimmed corner planes.
  std::map<int, double> cap_heights;
  for (const SecondaryHeightLimit& row : out.capped) cap_heights[row.primitive] = row.height;
  std::vector<Solid> plugs;
  out.footprint = projected_polygon(out.result);
  for (const Polygon& part : polygon_parts(out.footprint)) {
    if (part.is_empty()) continue;
    for (const Geometry& ring : interior_rings(part)) {
      const Polygon hole = polygon(ring, std::vector<Geometry>{});
      // Larger holes stay open, as do those reaching outside the outline or over one of its own
      // openings. The limit equals a square of side 0.01.
      if (area(hole) > 1e-4 || !covers(poly, hole)) continue;
      const std::vector<double> heights =
          kernel::primitive_heights_at(records, cap_heights, point_xy(centroid(hole)));
      const double h = heights.empty() ? 0.0 : *std::max_element(heights.begin(), heights.end());
      // The tiny growth makes the plug overlap the surrounding walls instead of merely touching
      // them.
      if (h > 0.0) plugs.push_back(poly_solid(buffer(hole, 1e-6), BASE - SKIRT_DEPTH, BASE + h));
    }
  }
  for (const Solid& plug : plugs) out.result = out.result.union_with(plug);
  // The earlier footprint still has the plugged holes, so it is projected again.
  if (!plugs.empty()) out.footprint = projected_polygon(out.result);
  return out;
}

}  // namespace brilled
