// Primitive records read back from their report objects.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json.hpp"
#include "primitives/records.hpp"
#include "support/errors.hpp"

namespace brilled {
namespace {

// Two mitred lines, a searched join on the first line's start, and a ring.
std::vector<PrimitiveRecord> corner_records() {
  // Directions are unit vectors from start to end: (0, 5) to (0, 0) gives (0, -1).
  PrimitiveRecord a = line_record({0, 5}, {0, 0}, 1.0, 4.5, {0.0, 5.0}, {0, -1});
  PrimitiveRecord b = line_record({0, 0}, {5, 0}, 1.0, 4.5, {0.0, 5.0}, {1, 0});
  // Partners are positions in the returned list, so the two mitres must name each other: the end
  // of record 0 meets the start of record 1. Both hold the same three points and the same last
  // value.
  a.end_miter = CornerMiter{1, LineEnd::Start, {0, 0}, {0.5, 0.5}, {-0.5, -0.5}, 2.367000103};
  b.start_miter = CornerMiter{0, LineEnd::End, {0, 0}, {0.5, 0.5}, {-0.5, -0.5}, 2.367000103};
  // The 2 is the ring's position in the list; reordering the returned records would break this and
  // both mitre partners.
  a.start_join = JunctionJoin{JoinKind::Search, {2}, 0.125, false};
  b.start_join = JunctionJoin{JoinKind::PairedMiter, {0}, 0.0, true};
  return {a, b, circle_record({9, 9}, 2.0, 0.8)};
}

// The records pass through JSON text, not just the object form, so a digit lost in printing or
// parsing would break the equality.
TEST(PrimitiveRecordReader, ReadsBackWhatTheReportWrites) {
  Json list = Json::array();
  for (const PrimitiveRecord& q : corner_records()) list.push_back(to_json(q));
  EXPECT_EQ(primitive_records(parse_json(json_text(list))), corner_records());
}

// Covers three ways for an entry to be absent: a null, an empty object, and a key left out
// altogether, as end_join is here.
TEST(PrimitiveRecordReader, FillsOptionalFieldsAndTreatsEmptyEntriesAsAbsent) {
  const PrimitiveRecord q = primitive_record(parse_json(
      R"({"type": "line", "start": [1, 1], "end": [4, 5], "width": 0.5, "start_miter": null,
          "end_miter": {}, "start_join": {}})"));
  EXPECT_EQ(q.type, PrimitiveType::Line);
  // Derived from the end points: (4, 5) - (1, 1) = (3, 4) has length 5, giving direction (0.6,
  // 0.8) and the support interval [0, 5].
  EXPECT_EQ(q.direction, (Point2{0.6, 0.8}));
  EXPECT_EQ(q.support_interval, (std::array<double, 2>{0.0, 5.0}));
  EXPECT_FALSE(q.start_miter || q.end_miter || q.start_join || q.end_join);
  EXPECT_EQ(primitive_record(parse_json(R"({"type": "excluded", "start": [0, 0], "end": [1, 0],
                                          "width": 1})"))
                .type,
            PrimitiveType::Excluded);
}

TEST(PrimitiveRecordReader, NamesWhatIsMissingOrMistyped) {
  // Both fragments come without braces so that cases can append to them. The mitre fragment leaves
  // out outer_xy, which makes it the missing field in its case.
  const std::string line = R"("type": "line", "start": [0, 0], "end": [1, 0], "width": 1)";
  const std::string miter = R"("partner": 1, "tip_xy": [0, 0], "inner_xy": [0, 0])";
  // A missing field gives a KeyError, a wrong kind of value a TypeError. The message names the
  // kind found, not its length, so three coordinates still read "got a list". The partner 1.0 is
  // refused as a non-integer even though that mitre lacks other fields too.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"start": [0, 0]})", "KeyError: A primitive record lacks the field 'type'."},
      {R"({"type": "line", "start": [0, 0], "width": 1})",
       "KeyError: A primitive record lacks the field 'end'."},
      {R"({"type": "circle", "center": [0, 0], "width": 1})",
       "KeyError: A primitive record lacks the field 'radius'."},
      {"{" + line + R"(, "end_miter": {)" + miter + "}}",
       "KeyError: A primitive record lacks the field 'outer_xy'."},
      {R"([1, 2])", "TypeError: A primitive record must be an object, got a list."},
      {R"({"type": "line", "start": [0, 0], "end": [1, 0], "width": "1"})",
       "TypeError: The field 'width' of a primitive record must be a number, got a string."},
      {R"({"type": "line", "start": [0, 0, 0], "end": [1, 0], "width": 1})",
       "TypeError: The field 'start' of a primitive record must be a list of two numbers, got a "
       "list."},
      {"{" + line + R"(, "end_miter": {"partner": 1.0, "tip_xy": [0, 0]}})",
       "TypeError: The field 'partner' of a primitive record must be an integer, got a number."},
      {"{" + line + R"(, "end_miter": [1]})",
       "TypeError: The field 'end_miter' of a primitive record must be an object, got a list."},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(test::error_text([&] { primitive_record(parse_json(text)); }), expected) << text;
  }
  // An empty object is refused, not read as an empty list.
  EXPECT_EQ(test::error_text([] { primitive_records(parse_json("{}")); }),
            "TypeError: Primitive records must be a list, got an object.");
}

TEST(PrimitiveRecordReader, RefusesMitrePartnersOutsideTheList) {
  std::vector<PrimitiveRecord> records = corner_records();
  Json list = Json::array();
  for (const PrimitiveRecord& q : records) list.push_back(to_json(q));
  // With three records the valid partners are 0 to 2, so 3 is the first position past the end.
  list[1]["start_miter"]["partner"] = 3;
  EXPECT_EQ(test::error_text([&] { primitive_records(list); }),
            "ValueError: The start mitre of primitive record 1 names partner 3, which is not a "
            "position in a list of 3 records.");
  // The lower bound is tested on the same entry. Only the first 58 characters are compared, which
  // end inside the word "partner", so the printed form of -1 is left open.
  list[1]["start_miter"]["partner"] = -1;
  EXPECT_EQ(test::error_text([&] { primitive_records(list); }).substr(0, 58),
            "ValueError: The start mitre of primitive record 1 names pa");
}

}  // namespace
}  // namespace brilled
