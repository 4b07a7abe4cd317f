#include "primitives/records.hpp"

#include <string>

namespace brilled {

std::string_view to_string(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::Line:
      return "line";
    case PrimitiveType::Circle:
      return "circle";
    case PrimitiveType::Excluded:
      return "excluded";
  }
  return "line";
}

std::string_view to_string(LineEnd end) {
  return end == LineEnd::Start ? "start" : "end";
}

std::string_view to_string(JoinKind kind) {
  return kind == JoinKind::PairedMiter ? "paired_miter" : "";
}

PrimitiveRecord line_record(Point2 start, Point2 end, double width, double boundary_support,
                            std::array<double, 2> support_interval, Point2 direction) {
  PrimitiveRecord q;
  q.type = PrimitiveType::Line;
  q.start = start;
  q.end = end;
  q.width = width;
  q.boundary_support = boundary_support;
  q.support_interval = support_interval;
  q.direction = direction;
  return q;
}

PrimitiveRecord circle_record(Point2 center, double radius, double width) {
  PrimitiveRecord q;
  q.type = PrimitiveType::Circle;
  q.center = center;
  q.radius = radius;
  q.width = width;
  return q;
}

namespace {
Json xy(Point2 p) {
  return Json::array({p.x, p.y});
}
}  // namespace

Json to_json(const JunctionJoin& join) {
  Json j = Json::object();
  if (join.kind == JoinKind::PairedMiter) {
    j["type"] = to_string(join.kind);
    j["parent_primitives"] = join.parent_primitives;
    return j;
  }
  j["parent_primitives"] = join.parent_primitives;
  j["full_cross_section_gap_mm"] = join.full_cross_section_gap_mm;
  j["strictly_larger"] = join.strictly_larger;
  return j;
}

Json to_json(const CornerMiter& miter) {
  Json j = Json::object();
  j["partner"] = miter.partner;
  j["partner_end"] = to_string(miter.partner_end);
  j["tip_xy"] = xy(miter.tip_xy);
  j["inner_xy"] = xy(miter.inner_xy);
  j["outer_xy"] = xy(miter.outer_xy);
  j["ridge_z_mm"] = miter.ridge_z_mm;
  return j;
}

Json to_json(const PrimitiveRecord& q) {
  Json j = Json::object();
  j["type"] = to_string(q.type);
  if (q.type == PrimitiveType::Circle) {
    j["center"] = xy(q.center);
    j["radius"] = q.radius;
    j["width"] = q.width;
    return j;
  }
  j["start"] = xy(q.start);
  j["end"] = xy(q.end);
  j["width"] = q.width;
  j["boundary_support"] = q.boundary_support;
  j["support_interval"] = Json::array({q.support_interval[0], q.support_interval[1]});
  j["direction"] = xy(q.direction);
  for (const LineEnd e : {LineEnd::Start, LineEnd::End}) {
    if (q.join(e)) j[std::string(to_string(e)) + "_join"] = to_json(*q.join(e));
  }
  for (const LineEnd e : {LineEnd::Start, LineEnd::End}) {
    if (q.miter(e)) j[std::string(to_string(e)) + "_miter"] = to_json(*q.miter(e));
  }
  return j;
}

bool fully_covered(const PrimitiveRecord& q) {
  if (q.type != PrimitiveType::Line) return false;
  const double along =
      (q.end.x - q.start.x) * q.direction.x + (q.end.y - q.start.y) * q.direction.y;
  return !(along > 0.0) || (q.end.x == q.start.x && q.end.y == q.start.y);
}

}  // namespace brilled
