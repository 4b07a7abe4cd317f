/*
 * Pins the digest that summary builds from a driver report: which values it copies, which block
 * wins when two could supply one, and the order of its keys. The report helper supplies a valid
 * base and overlays a patch of top-level keys, so a test states just what it changes. Results are
 * compared as compact text, as single values or as a key list, and reports with missing or wrongly
 * typed parts must throw KeyError or TypeError.
 */
#include <gtest/gtest.h>

#include "engine/brilled_engine.hpp"
#include "platform/errors.hpp"

namespace brilled {
namespace {

// The smallest report the driver writes: validation, height mode and components.
Json report(const char* extra = "{}") {
  // The five empty components give the count 5 that the tests expect for roofed and features when
  // nothing is selected.
  Json value = parse_json(R"({
    "validation": {"watertight": true, "winding_consistent": true, "body_count": 1,
                   "boundary_edges": 0, "nonmanifold_edges": 0, "faces": 120,
                   "roof_surface": {"status": "PASS"},
                   "exported_ridge_continuity": {"sites": 0, "passed": 0, "failed": 0,
                                                 "review": 0, "level_join_continuations": 0}},
    "height_mode": "45_degrees",
    "components": [{}, {}, {}, {}, {}]})");
  // The overlay replaces whole top-level values and does not merge inside them, so a patch naming
  // validation would have to carry the complete block.
  value.update(parse_json(extra));
  return value;
}

TEST(Summary, IdentityRecordWithoutFinalValidation) {
  const Json digest = summary(report(R"({"orientation": {"method": "identity"}})"));
  // Comparing text rather than values also pins the key order and the explicit null for
  // backing_registration.
  EXPECT_EQ(json_text(digest, JsonStyle::Compact),
            R"({"surface": "PASS", "watertight": true, "body_count": 1, "faces": 120, )"
            R"("height_mode": "45_degrees", "roofed": 5, "features": 5, )"
            R"("continuity": {"sites": 0, "passed": 0, "failed": 0, "review": 0, )"
            R"("level_join_continuations": 0}, "orientation": "identity", )"
            R"("backing_registration": null})");
}

TEST(Summary, FinalValidationWinsUnlessEmpty) {
  const Json turned = summary(report(R"({"orientation": {"method": "rotation",
      "final_validation": {"watertight": false, "body_count": 2, "faces": 99,
                           "backing_registration": {"checked_vertices": 4}}}})"));
  EXPECT_EQ(turned["watertight"], false);
  EXPECT_EQ(turned["body_count"], 2);
  EXPECT_EQ(turned["faces"], 99);
  EXPECT_EQ(turned["backing_registration"]["checked_vertices"], 4);

  // An empty final_validation object counts as absent, so watertight comes from the base block
  // again.
  const Json empty = summary(report(R"({"orientation": {"method": "rotation",
      "final_validation": {}}})"));
  EXPECT_EQ(empty["watertight"], true);
  EXPECT_TRUE(empty["backing_registration"].is_null());

  const Json none = summary(report());
  EXPECT_TRUE(none["orientation"].is_null());
  EXPECT_TRUE(none["backing_registration"].is_null());
}

TEST(Summary, SelectionCountsSelectedPieces) {
  const Json selected = summary(report(R"({"feature_selection": {"pieces": [
      {"selected": true}, {"selected": false}, {"selected": true}]}})"));
  EXPECT_EQ(selected["roofed"], 2);
  EXPECT_EQ(selected["features"], 3);
  // An empty or null selection falls back to the number of components for both counts.
  for (const char* absent : {R"({"feature_selection": {}})", R"({"feature_selection": null})"}) {
    const Json digest = summary(report(absent));
    EXPECT_EQ(digest["roofed"], 5) << absent;
    EXPECT_EQ(digest["features"], 5) << absent;
  }
}

TEST(Summary, OptionalBlocksInTheirOrder) {
  const Json digest = summary(report(R"({"pedestal": {"height": 0.6}, "emboss": null,
      "chamfer": {"clipped_at_base_edge": [1, 4]}, "fdm_extrude": {"widened": [{}]}})"));
  // The patch lists pedestal first and fdm_extrude last, yet the digest keeps its own sequence.
  // Two values are list lengths: [1, 4] gives chamfer_clipped 2 and [{}] gives fdm_widened 1.
  std::vector<std::string> keys;
  for (auto it = digest.begin(); it != digest.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"surface", "watertight", "body_count", "faces",
                                            "height_mode", "roofed", "features", "continuity",
                                            "orientation", "backing_registration", "fdm_widened",
                                            "chamfer", "chamfer_clipped", "emboss", "pedestal"}));
  EXPECT_EQ(digest["fdm_widened"], 1);
  EXPECT_EQ(digest["chamfer"], "down");
  EXPECT_EQ(digest["chamfer_clipped"], 2);
  // The patch sets emboss to null, so the presence of the key decides this flag, not its value.
  EXPECT_EQ(digest["emboss"], true);
  EXPECT_EQ(digest["pedestal"], 0.6);
}

TEST(Summary, NotesCloseTheDigestWhenThereAreAny) {
  const Json noted = summary(report(R"({"pedestal": {"height": 0.6}, "notes": ["Roof 2 ..."]})"));
  EXPECT_EQ(std::prev(noted.end()).key(), "notes");
  EXPECT_EQ(noted["notes"], parse_json(R"(["Roof 2 ..."])"));
  for (const char* none : {R"({"notes": []})", R"({"notes": null})", "{}"}) {
    EXPECT_FALSE(summary(report(none)).contains("notes")) << none;
  }
  // A bare string is not taken as a single note.
  EXPECT_THROW(summary(report(R"({"notes": "Roof 2 ..."})")), TypeError);
}

TEST(Summary, MissingKeysFail) {
  Json no_validation = report();
  no_validation.erase("validation");
  EXPECT_THROW(summary(no_validation), KeyError);
  Json no_components = report();
  no_components.erase("components");
  EXPECT_THROW(summary(no_components), KeyError);
  EXPECT_THROW(summary(report(R"({"components": 5})")), TypeError);
  // Unlike emboss, chamfer must hold an object: null is a TypeError rather than a set flag.
  EXPECT_THROW(summary(report(R"({"chamfer": null})")), TypeError);
}

}  // namespace
}  // namespace brilled
