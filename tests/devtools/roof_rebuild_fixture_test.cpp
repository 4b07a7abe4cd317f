// The roof rebuild on the shapes plate made by another CAD tool: the skeleton roof and the CGAL
// extrusion of every component as written, the assembly, and the side-line fit and analytic
// envelope of the components' constructed primitives.

#include <gtest/gtest.h>

#include <sstream>

#include "brill_models.hpp"
#include "devtools/rebuild_roofs_v6.hpp"
#include "model/model_files.hpp"
#include "primitives/brill_v2.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

namespace fs = std::filesystem;

const TestModel& shapes() {
  static const TestModel model =
      extract(load_test_model(std::string(BRILLED_FIXTURES) + "/plate_shapes.stl", 3.0));
  return model;
}

double written_volume(const fs::path& work, int ci) {
  const Mesh mesh = load(work / (coherent_stem(ci) + ".stl")).mesh;
  EXPECT_TRUE(test::valid_solid(mesh)) << ci;
  return test::signed_volume(mesh);
}

// The CGAL extrusion and the engine's own skeleton roof are independent: over every cleaned
// outline (the ring's 256 edges included) they give the same roof; the assembly of the roofs
// with the rebuilt plate is one closed body.
TEST(RoofRebuildOnShapesPlate, BothSkeletonsAgreeAndTheRoofsAssemble) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  const test::ScratchRoot root("shapes_rebuild");
  const int count = static_cast<int>(polygon_parts(shapes().footprint).size());
  ASSERT_EQ(count, 5);
  double roofs_above = 0.0;
  for (int ci = 0; ci < count; ++ci) {
    std::ostringstream out;
    const Json cgal =
        component(shapes(), ci, {0.006, 1.0, 0.0, "cgal"}, root / "work", root / "none.json", out);
    const double cgal_volume = written_volume(root / "work", ci);
    const Json skeleton = component(shapes(), ci, {}, root / "work", root / "none.json", out);
    const double skeleton_volume = written_volume(root / "work", ci);
    EXPECT_NEAR(skeleton_volume, cgal_volume, 1e-3 * cgal_volume) << ci;
    EXPECT_EQ(cgal["triangles"], skeleton["triangles"]) << ci;
    EXPECT_LE(skeleton["source_error"].get<double>(), 0.011) << ci;
    const Polygon outline = polygon_parts(shapes().footprint)[ci];
    roofs_above += skeleton_volume - 0.05 * area(outline);
  }
  std::ostringstream out;
  assemble(shapes(), root / "work", root / "work" / "coherent_all.stl", out);
  const Mesh all = load(root / "work" / "coherent_all.stl").mesh;
  EXPECT_TRUE(test::valid_solid(all));
  EXPECT_EQ(out.str(), "assembled True True 1 " + std::to_string(all.faces.size()) + "\n");
  // The plate 80 x 40 x 3 up to BASE and every roof above it (each slab a hair off its outline).
  EXPECT_NEAR(test::signed_volume(all), 3200 * 3.0 + roofs_above, 0.05);
}

// The components' own constructed primitives: their side lines fit the outline within the
// limit, and their envelope is closed.
TEST(RoofRebuildOnShapesPlate, PrimitivesFitTheOutlinesAndCloseTheirEnvelopes) {
  BRILLED_SKIP_WITHOUT_FIXTURES();
  int with_records = 0;
  for (const Polygon& outline : polygon_parts(shapes().footprint)) {
    const ConstructedPrimitives built = construct_primitives(outline, discover(outline).candidates);
    const Polygon fitted = normalize_straight_boundaries(outline, built.records);
    EXPECT_TRUE(is_valid(fitted));
    EXPECT_LE(hausdorff_distance(boundary(outline), boundary(fitted)), 0.021);
    const AnalyticEnvelope envelope = analytic_envelope(built.records, outline);
    if (built.records.empty()) continue;
    ++with_records;
    EXPECT_TRUE(envelope.solid.validity().ok());
    EXPECT_GT(envelope.solid.volume(), 0.0);
  }
  EXPECT_EQ(with_records, 3);
}

}  // namespace
}  // namespace brilled
