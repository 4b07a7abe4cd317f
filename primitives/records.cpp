/*
 * Turns primitive, join and mitre records into JSON and back. Writing goes through the to_json
 * overloads, which leave out joins and mitres that a line end does not have. Reading a list starts
 * at primitive_records, which passes each element to primitive_record and then checks the mitre
 * partners against the finished list; a record read on its own skips that last check. The small
 * readers share one error scheme: KeyError for a required field that is absent and TypeError for a
 * value of the wrong kind, both naming the field.
 */
#include "primitives/records.hpp"

#include <cmath>
#include <string>

#include "platform/errors.hpp"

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
  // Reached only by a value outside the enumerators; it keeps the function from ending without a
  // result.
  return "line";
}

std::string_view to_string(LineEnd end) {
  return end == LineEnd::Start ? "start" : "end";
}

// Only a paired mitre has a name. The empty text for other kinds is not written out, since to_json
// tests the kind first.
std::string_view to_string(JoinKind kind) {
  return kind == JoinKind::PairedMiter ? "paired_miter" : "";
}

// Stores the values as given: the direction is neither normalised nor checked against the ends.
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
  // A paired mitre is written with its type and parents alone. Other joins carry no type key, and
  // join_record reads that absence as the default kind.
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
  // A circle has no ends, so it returns before the line fields. Excluded records take the same
  // path as lines.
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
    // The end name forms the key, giving start_join and end_join; primitive_record builds the same
    // names when reading.
    if (q.join(e)) j[std::string(to_string(e)) + "_join"] = to_json(*q.join(e));
  }
  for (const LineEnd e : {LineEnd::Start, LineEnd::End}) {
    if (q.miter(e)) j[std::string(to_string(e)) + "_miter"] = to_json(*q.miter(e));
  }
  return j;
}

namespace {

std::string kind_name(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number()) return "a number";
  if (value.is_string()) return "a string";
  if (value.is_array()) return "a list";
  return "an object";
}

[[noreturn]] void wrong_kind(std::string_view field, std::string_view wanted, const Json& value) {
  throw TypeError("The field '" + std::string(field) + "' of a primitive record must be " +
                  std::string(wanted) + ", got " + kind_name(value) + ".");
}

// Looks up a required field. The result refers into the object, so the object must outlive it.
const Json& field(const Json& object, std::string_view name) {
  const auto it = object.find(std::string(name));
  if (it == object.end()) {
    throw KeyError("A primitive record lacks the field '" + std::string(name) + "'.");
  }
  return *it;
}

double number_value(const Json& value, std::string_view name) {
  if (!value.is_number()) wrong_kind(name, "a number", value);
  return value.get<double>();
}

double number_field(const Json& object, std::string_view name) {
  return number_value(field(object, name), name);
}

Point2 point_value(const Json& value, std::string_view name) {
  // The order matters: the array test and the size test come before the elements are indexed.
  if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
    wrong_kind(name, "a list of two numbers", value);
  }
  return {value[0].get<double>(), value[1].get<double>()};
}

Point2 point_field(const Json& object, std::string_view name) {
  return point_value(field(object, name), name);
}

// The entry stored under `name` when it is present and holds something (not null, not {}).
const Json* entry(const Json& object, const std::string& name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  if (!it->is_object()) wrong_kind(name, "an object", *it);
  // The pointer leads into the object passed in and is valid only while that object is unchanged.
  return it->empty() ? nullptr : &*it;
}

LineEnd end_value(const Json& value, std::string_view name) {
  if (!value.is_string()) wrong_kind(name, "\"start\" or \"end\"", value);
  const std::string text = value.get<std::string>();
  if (text != "start" && text != "end") wrong_kind(name, "\"start\" or \"end\"", value);
  return text == "start" ? LineEnd::Start : LineEnd::End;
}

// The partner is checked only for being an integer here, as its range depends on the whole list.
// The partner end and the ridge height are optional and otherwise keep their defaults.
CornerMiter miter_record(const Json& j) {
  CornerMiter m;
  const Json& partner = field(j, "partner");
  if (!partner.is_number_integer()) wrong_kind("partner", "an integer", partner);
  m.partner = partner.get<int>();
  if (const auto it = j.find("partner_end"); it != j.end()) {
    m.partner_end = end_value(*it, "partner_end");
  }
  m.tip_xy = point_field(j, "tip_xy");
  m.inner_xy = point_field(j, "inner_xy");
  m.outer_xy = point_field(j, "outer_xy");
  if (const auto it = j.find("ridge_z_mm"); it != j.end()) {
    m.ridge_z_mm = number_value(*it, "ridge_z_mm");
  }
  return m;
}

JunctionJoin join_record(const Json& j) {
  JunctionJoin join;
  if (const auto it = j.find("type"); it != j.end()) {
    if (!it->is_string()) wrong_kind("type", "a string", *it);
    // Any other text leaves the default kind in place and raises no error.
    if (it->get<std::string>() == "paired_miter") join.kind = JoinKind::PairedMiter;
  }
  if (const auto it = j.find("parent_primitives"); it != j.end()) {
    if (!it->is_array()) wrong_kind("parent_primitives", "a list of integers", *it);
    for (const Json& id : *it) {
      if (!id.is_number_integer()) wrong_kind("parent_primitives", "a list of integers", *it);
      join.parent_primitives.push_back(id.get<int>());
    }
  }
  if (const auto it = j.find("full_cross_section_gap_mm"); it != j.end()) {
    join.full_cross_section_gap_mm = number_value(*it, "full_cross_section_gap_mm");
  }
  if (const auto it = j.find("strictly_larger"); it != j.end()) {
    if (!it->is_boolean()) wrong_kind("strictly_larger", "a boolean", *it);
    join.strictly_larger = it->get<bool>();
  }
  return join;
}

}  // namespace

// Reads one record. The type decides which fields are required: a circle needs center, radius and
// width, the others start, end and width.
PrimitiveRecord primitive_record(const Json& object) {
  if (!object.is_object()) {
    throw TypeError("A primitive record must be an object, got " + kind_name(object) + ".");
  }
  const Json& type = field(object, "type");
  if (!type.is_string()) wrong_kind("type", "a string", type);
  const std::string type_text = type.get<std::string>();
  PrimitiveRecord q;
  if (type_text == "circle") {
    q.type = PrimitiveType::Circle;
    q.center = point_field(object, "center");
    q.radius = number_field(object, "radius");
    q.width = number_field(object, "width");
    return q;
  }
  // Every type text other than circle and line becomes Excluded, whatever it says, and must still
  // have the fields of a line.
  q.type = type_text == "line" ? PrimitiveType::Line : PrimitiveType::Excluded;
  q.start = point_field(object, "start");
  q.end = point_field(object, "end");
  q.width = number_field(object, "width");
  const double dx = q.end.x - q.start.x, dy = q.end.y - q.start.y;
  const double len = std::hypot(dx, dy);
  // Direction and support interval are first derived from the ends, so records without those
  // fields still work. Ends (0, 0) and (3, 4) give length 5, direction (0.6, 0.8) and interval 0
  // to 5. Coinciding ends get the default point instead of a division by zero.
  q.direction = len > 0.0 ? Point2{dx / len, dy / len} : Point2{};
  q.support_interval = {0.0, len};
  if (const auto it = object.find("boundary_support"); it != object.end()) {
    q.boundary_support = number_value(*it, "boundary_support");
  }
  if (const auto it = object.find("support_interval"); it != object.end()) {
    // The pair reader for points serves here as well, with x as the lower and y as the upper
    // bound.
    const Point2 lohi = point_value(*it, "support_interval");
    q.support_interval = {lohi.x, lohi.y};
  }
  // A stored direction takes precedence over the derived one. It may differ from the run of the
  // ends, and fully_covered depends on that difference.
  if (const auto it = object.find("direction"); it != object.end()) {
    q.direction = point_value(*it, "direction");
  }
  for (const LineEnd e : {LineEnd::Start, LineEnd::End}) {
    const std::string name(to_string(e));
    if (const Json* j = entry(object, name + "_join")) q.join(e) = join_record(*j);
    if (const Json* m = entry(object, name + "_miter")) q.miter(e) = miter_record(*m);
  }
  return q;
}

std::vector<PrimitiveRecord> primitive_records(const Json& list) {
  if (!list.is_array()) {
    throw TypeError("Primitive records must be a list, got " + kind_name(list) + ".");
  }
  std::vector<PrimitiveRecord> out;
  out.reserve(list.size());
  for (const Json& object : list) out.push_back(primitive_record(object));
  // The partner check needs the full count, because a mitre may name a record that comes later in
  // the list. With three records the valid partners are 0 to 2.
  const auto count = static_cast<int>(out.size());
  for (int i = 0; i < count; ++i) {
    for (const LineEnd e : {LineEnd::Start, LineEnd::End}) {
      const auto& m = out[i].miter(e);
      if (m && (m->partner < 0 || m->partner >= count)) {
        throw ValueError("The " + std::string(to_string(e)) + " mitre of primitive record " +
                         std::to_string(i) + " names partner " + std::to_string(m->partner) +
                         ", which is not a position in a list of " + std::to_string(count) +
                         " records.");
      }
    }
  }
  return out;
}

// Measures the run from start to end along the stored direction. Start (5, 0), end (4, 0) and
// direction (1, 0) give -1: the ends have passed each other and nothing of the line is left.
// Circles and excluded records give false.
bool fully_covered(const PrimitiveRecord& q) {
  if (q.type != PrimitiveType::Line) return false;
  const double along =
      (q.end.x - q.start.x) * q.direction.x + (q.end.y - q.start.y) * q.direction.y;
  // Written as a negated comparison so that a NaN run also counts as covered.
  return !(along > 0.0) || (q.end.x == q.start.x && q.end.y == q.start.y);
}

}  // namespace brilled
