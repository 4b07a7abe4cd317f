// The developer test model (footprint, rebuilt plate) and the sketches drawn over it.

#include <gtest/gtest.h>

#include "brill_models.hpp"
#include "devtools/brill_primitives.hpp"
#include "devtools/brill_v2.hpp"
#include "support/errors.hpp"
#include "support/meshes.hpp"

namespace brilled {
namespace {

const Rgb PLATE_FILL{214, 217, 222}, PATH_BACKGROUND{250, 250, 250}, PATH_INK{20, 121, 184};

TEST(TestModel, FootprintIsTheSectionJustAboveTheFloor) {
  const TestModel model = extract(test::plate_with_blocks({{2, 3}, {10, 3}}));
  const std::vector<Polygon> parts = polygon_parts(model.footprint);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_DOUBLE_EQ(area(parts[0]) + area(parts[1]), 16.0);
  EXPECT_DOUBLE_EQ(model.transform[0][3], 0.0);
  EXPECT_DOUBLE_EQ(model.transform[1][3], 0.0);
  EXPECT_DOUBLE_EQ(model.transform[2][3], BASE + 0.002);
  // A plate whose top lies below the cut has no section there.
  Mesh low = test::box_mesh({0, 0, 0}, {5, 5, BASE});
  EXPECT_EQ(test::error_text([&] { extract(low); }),
            "RuntimeError: No cross section at the requested feature elevation");
}

// Raised features go and the top comes back exactly to BASE.
TEST(TestModel, RebuiltPlateEndsOnTheFloorPlane) {
  const Solid plate = rebuilt_plate(test::plate_with_blocks({{2, 3}, {10, 3}}));
  EXPECT_NEAR(plate.volume(), 400 * BASE, 1e-9);
  EXPECT_DOUBLE_EQ(plate.bounding_box().max[2], BASE);
  EXPECT_TRUE(test::valid_solid(plate.to_mesh()));
  Mesh two = test::box_mesh({0, 0, 0}, {5, 5, BASE});
  append_mesh(two, test::box_mesh({7, 0, 0}, {12, 5, BASE}));
  EXPECT_EQ(test::error_text([&] { rebuilt_plate(two); }),
            "ValueError: A polygon prism needs one polygon, not a MultiPolygon.");
  Mesh open = test::box_mesh({0, 0, 0}, {5, 5, BASE});
  open.faces.pop_back();
  EXPECT_EQ(test::error_text([&] { rebuilt_plate(open); }),
            "RuntimeError: Manifold conversion: NotManifold");
}

TEST(Sketches, MapModelUnitsToPixelsWithTheOriginInTheMiddle) {
  EXPECT_EQ(px({0, 0}), (Point2{900, 900}));
  EXPECT_EQ(px({10, 10}), (Point2{1080, 720}));
  EXPECT_EQ(px({-50, 50}), (Point2{0, 0}));
}

// A frame with a hole and an island in the hole: the island, smaller, is drawn after the frame
// and shows; the hole shows the background.
TEST(Sketches, PathsSketchDrawsLargerPolygonsFirstAndLinesOnTop) {
  const Polygon frame =
      polygon(Ring{{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {Ring{{5, 5}, {5, 15}, {15, 15}, {15, 5}}});
  const Polygon island = polygon(Ring{{8, 8}, {12, 8}, {12, 12}, {8, 12}});
  const Polygon footprint = multi_polygon(std::vector<Geometry>{island, frame});
  const Canvas sketch = paths_sketch(footprint, {{{-10, -10}, {-10, -20}}});
  const auto at = [&](Point2 p) {
    const Point2 q = px(p);
    return sketch.pixel(static_cast<int>(q.x), static_cast<int>(q.y));
  };
  EXPECT_EQ(sketch.width(), 1800);
  EXPECT_EQ(at({2, 2}), PLATE_FILL);
  EXPECT_EQ(at({6, 6}), PATH_BACKGROUND);  // the hole
  EXPECT_EQ(at({10, 10}), PLATE_FILL);     // the island inside it
  EXPECT_EQ(at({-10, -15}), PATH_INK);
  EXPECT_EQ(at({-30, 30}), PATH_BACKGROUND);
  // The other sketch keeps list order: the frame painted after the island covers it.
  Stroke s;
  s.points = {{-10, -10}, {-10, -20}};
  const Canvas strokes = strokes_sketch(footprint, {s});
  const Point2 q = px({10, 10});
  EXPECT_EQ(strokes.pixel(static_cast<int>(q.x), static_cast<int>(q.y)), rgb("white"));
  const Point2 r = px({-10, -15});
  EXPECT_EQ(strokes.pixel(static_cast<int>(r.x), static_cast<int>(r.y)), rgb("#e43e3e"));
}

TEST(Sketches, DrawWritesPngsOnly) {
  const test::ScratchRoot root("sketch", false);
  const Polygon square = polygon(Ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  draw(square, {}, root / "s.png", {});
  const Canvas back = Canvas::from_png(test::file_text(root / "s.png"));
  EXPECT_EQ(back.pixel(909, 891), rgb("#dddddd"));
  EXPECT_EQ(test::error_text([&] { draw(square, {}, root / "s.jpg", {}); }).substr(0, 40),
            "ValueError: Sketches are written as PNG ");
  draw_paths(square, {}, root);
  EXPECT_EQ(Canvas::from_png(test::file_text(root / CENTERLINES_PNG)).pixel(909, 891), PLATE_FILL);
}

}  // namespace
}  // namespace brilled
