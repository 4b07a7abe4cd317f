#pragma once
// The stroke records of one outline: straight lines with a width and full rings, with the
// per-end entries that the junction search and the corner mitre pairing write. In a list of
// records a record's position is its id; `partner` and `parent_primitives` hold such ids.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/json.hpp"
#include "platform/rings.hpp"
#include "platform/solid.hpp"

namespace brilled {

// "line" and "circle" are built by primitive construction; "excluded" is a placeholder a
// caller passes to keep a line's position while leaving it out of an operation.
enum class PrimitiveType { Line, Circle, Excluded };
std::string_view to_string(PrimitiveType type);

enum class LineEnd { Start, End };
std::string_view to_string(LineEnd end);  // "start" or "end"
inline LineEnd other_end(LineEnd end) {
  return end == LineEnd::Start ? LineEnd::End : LineEnd::Start;
}

// The search form carries no `type`; the paired form is "paired_miter".
enum class JoinKind { Search, PairedMiter };
std::string_view to_string(JoinKind kind);  // "" for the search form, "paired_miter"

// How a line end meets its neighbours.
struct JunctionJoin {
  JoinKind kind = JoinKind::Search;
  // Ids of the records whose roof covers the end (search form), or the mitre partner alone.
  std::vector<int> parent_primitives;
  // Search form only: largest excess of the line's tent over the parents' roofs (units).
  double full_cross_section_gap_mm = 0.0;
  // Search form only: every parent is wider than this line by more than 0.02.
  bool strictly_larger = true;
  friend bool operator==(const JunctionJoin&, const JunctionJoin&) = default;
};

// A shared mitre across the corner where two lines of one width meet.
struct CornerMiter {
  int partner = -1;                      // id of the other line of the pair
  LineEnd partner_end = LineEnd::Start;  // the partner's end at this corner
  Point2 tip_xy;                         // intersection of the two centre lines
  Point2 inner_xy;                       // eave crossing between the two arms
  Point2 outer_xy;                       // eave crossing on the convex side
  double ridge_z_mm = 0.0;               // BASE + own width / 2
  friend bool operator==(const CornerMiter&, const CornerMiter&) = default;
};

// One stroke primitive. A line uses `start` .. `direction`, a circle `center`, `radius` and
// `width`; the fields of the other type stay at their defaults.
struct PrimitiveRecord {
  PrimitiveType type = PrimitiveType::Line;
  Point2 start;                              // line: first end of the ridge segment
  Point2 end;                                // line: second end, ahead of `start` as built
  double width = 0.0;                        // stroke or ring width (units), > 0
  double boundary_support = 0.0;             // line: outline evidence along the segment as built
  std::array<double, 2> support_interval{};  // line: [lo, hi] positions along `direction`
  Point2 direction;                          // line: unit direction of the centre line
  Point2 center;                             // circle: centre
  double radius = 0.0;                       // circle: ridge (mid) radius
  std::optional<JunctionJoin> start_join;
  std::optional<JunctionJoin> end_join;
  std::optional<CornerMiter> start_miter;
  std::optional<CornerMiter> end_miter;

  Point2& point(LineEnd e) { return e == LineEnd::Start ? start : end; }
  const Point2& point(LineEnd e) const { return e == LineEnd::Start ? start : end; }
  std::optional<JunctionJoin>& join(LineEnd e) {
    return e == LineEnd::Start ? start_join : end_join;
  }
  const std::optional<JunctionJoin>& join(LineEnd e) const {
    return e == LineEnd::Start ? start_join : end_join;
  }
  std::optional<CornerMiter>& miter(LineEnd e) {
    return e == LineEnd::Start ? start_miter : end_miter;
  }
  const std::optional<CornerMiter>& miter(LineEnd e) const {
    return e == LineEnd::Start ? start_miter : end_miter;
  }
  friend bool operator==(const PrimitiveRecord&, const PrimitiveRecord&) = default;
};

PrimitiveRecord line_record(Point2 start, Point2 end, double width, double boundary_support,
                            std::array<double, 2> support_interval, Point2 direction);
PrimitiveRecord circle_record(Point2 center, double radius, double width);

// The record as its report object: the fields of its type in their order, then the joins and
// mitres present (start before end); points as [x, y].
Json to_json(const PrimitiveRecord& q);
Json to_json(const JunctionJoin& join);
Json to_json(const CornerMiter& miter);

// The record of one report object as `to_json` writes it (points as [x, y]). Required: "type";
// for a line "start", "end" and "width", for a circle "center", "radius" and "width"; of a mitre
// "partner", "tip_xy", "inner_xy" and "outer_xy". Every other field takes its default when
// absent ("direction" the unit vector from start to end, "support_interval" [0, length]). A
// "type" other than "line" or "circle" reads as Excluded; a mitre or join that is null or an
// empty object counts as absent. KeyError naming a missing field, TypeError for a value of the
// wrong kind (a record that is not an object, a point that is not two numbers, a partner that
// is not an integer).
PrimitiveRecord primitive_record(const Json& object);

// The records of a report list, ids = positions. TypeError when `list` is not an array, the
// errors of `primitive_record`, and ValueError for a mitre partner that is not a position in
// the list.
std::vector<PrimitiveRecord> primitive_records(const Json& list);

// A line whose ends the junction search has moved onto or past each other: its whole
// cross-section lies under its parents, so it keeps its record but gets no solid.
bool fully_covered(const PrimitiveRecord& q);

// What primitive construction returns: the joined line solids then one ring solid per circle,
// one drawing path per record (n x 2 points), and the records.
struct ConstructedPrimitives {
  std::vector<Solid> solids;
  std::vector<std::vector<Point2>> paths;
  std::vector<PrimitiveRecord> records;
};

}  // namespace brilled
