#include "primitives/records.hpp"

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

bool fully_covered(const PrimitiveRecord& q) {
  if (q.type != PrimitiveType::Line) return false;
  const double along =
      (q.end.x - q.start.x) * q.direction.x + (q.end.y - q.start.y) * q.direction.y;
  return !(along > 0.0) || (q.end.x == q.start.x && q.end.y == q.start.y);
}

}  // namespace brilled
