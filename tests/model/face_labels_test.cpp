// Face labels of the feature preview.
#include "model/face_labels.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "model/orientation.hpp"

namespace brilled {
namespace {

Polygon square(double x0, double y0, double x1, double y1) {
  return polygon(Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

constexpr double T = 0.25;  // tolerance: the reach is 1.0

// One face centre and the label it must get: the index of a piece, BORDER or NOT_RAISED. The name
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct LabelCase {
  std::string name;
  Point2 centre;
  std::int32_t label;
};

class Labels : public ::testing::TestWithParam<LabelCase> {};

// Pieces A = [0, 10] x [0, 10] and B = [20, 30] x [0, 10]; band = [0, 30] x [12, 14].
TEST_P(Labels, Precedence) {
  // The order here sets the labels: A is 0 and B is 1.
  const std::vector<Polygon> pieces{square(0, 0, 10, 10), square(20, 0, 30, 10)};
  const Polygon band = square(0, 12, 30, 14);
  const auto labels = label_faces({GetParam().centre}, {true}, pieces, band, T);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0], GetParam().label);
}

// The reach includes its limit: (15, 11) is exactly 1.0 below the band and still gets BORDER. At
// (5, 11) piece and band are both 1.0 away and the piece wins; at (5, 11.5) the band is 0.5 away
// and the piece 1.5, so the band wins. (15, 5) is 5 from either piece and 7 from the band, beyond
// reach of them all.
INSTANTIATE_TEST_SUITE_P(
    Centres, Labels,
    ::testing::Values(LabelCase{"inside_a", {5, 5}, 0}, LabelCase{"inside_b", {25, 5}, 1},
                      LabelCase{"inside_band", {15, 13}, BORDER},
                      LabelCase{"on_piece_outline", {10, 5}, 0},
                      LabelCase{"near_piece", {10.5, 5}, 0},
                      LabelCase{"on_band_outline_far_from_pieces", {15, 12}, BORDER},
                      LabelCase{"band_exactly_at_reach", {15, 11}, BORDER},
                      LabelCase{"band_and_piece_equally_near", {5, 11}, 0},
                      LabelCase{"band_nearer_than_piece", {5, 11.5}, BORDER},
                      LabelCase{"beyond_reach", {15, 5}, NOT_RAISED}),
    [](const auto& info) { return info.param.name; });

TEST(LabelFaces, EmptyInputsAndFacesNotRaised) {
  EXPECT_TRUE(label_faces({}, {}, {square(0, 0, 1, 1)}, empty_polygon(), T).empty());
  // Both centres lie inside the piece, yet a face flagged as not raised never takes its label.
  EXPECT_EQ(label_faces({{0.5, 0.5}, {0.2, 0.2}}, {false, false}, {square(0, 0, 1, 1)},
                        empty_polygon(), T),
            (std::vector<std::int32_t>{NOT_RAISED, NOT_RAISED}));
  EXPECT_EQ(label_faces({{0.5, 0.5}}, {true}, {}, empty_polygon(), T),
            (std::vector<std::int32_t>{NOT_RAISED}));
  // No pieces, a band: inside or within reach of the band is BORDER, the rest not raised.
  EXPECT_EQ(label_faces({{0.5, 0.5}, {1.5, 0.5}, {3, 0.5}}, {true, true, true}, {},
                        square(0, 0, 1, 1), T),
            (std::vector<std::int32_t>{BORDER, BORDER, NOT_RAISED}));
  // Inside a piece and the band at once: the piece.
  EXPECT_EQ(label_faces({{0.5, 0.5}}, {true}, {square(0, 0, 1, 1)}, square(0, 0, 2, 2), T),
            (std::vector<std::int32_t>{0}));
}

TEST(FacesOf, RaisedLimits) {
  // These figures are exact in binary, so the faces placed on a limit really test equality and not
  // rounding.
  const double b = 1.0, t = 0.125;  // 10 t = 1.25
  const auto flat = [](double z) {
    return std::array<Vec3, 3>{Vec3{0, 0, z}, Vec3{1, 0, z}, Vec3{0, 1, z}};
  };
  // Centre exactly b + 10 t: not raised; a wall reaching exactly b - 10 t: raised.
  const std::array<Vec3, 3> wall{Vec3{0, 0, b - 1.25}, Vec3{1, 0, 4.0}, Vec3{0, 0, 4.0}};
  // The limits are 2.25 and -0.25. The first face's centre is at 2.25, which is not enough; the
  // second's, at 2.5, is. The wall's lowest corner is at -0.25 and its centre near 2.58, so it
  // counts as raised.
  const FaceCentres f = faces_of({flat(b + 1.25), flat(b + 1.5), wall, flat(b)}, b, t);
  EXPECT_EQ(f.raised, (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(f.centers[1][2], b + 1.5);
  EXPECT_TRUE(faces_of({}, b, t).centers.empty());
}

TEST(FeatureMapHelpers, Float32SpacingsAndRegionHeights) {
  // At 1 and -1 the spacing is the step away from zero, 2^-23; the step towards zero would be half
  // that. At 0 it is the smallest subnormal float32, 2^-149.
  EXPECT_EQ(
      float32_spacings({-1, 0, 1}),
      (std::vector<double>{std::ldexp(1.0, -23), std::ldexp(1.0, -149), std::ldexp(1.0, -23)}));
  // The regions overlap for x from 5 to 10, and a point there gets both heights, in region order.
  // x = 10 lies on the first region's outline and still counts; x = 15.5 is 0.5 outside the
  // second, far more than 0.01, and gets none.
  const std::vector<Polygon> regions{square(0, 0, 10, 10), square(5, 0, 15, 10)};
  EXPECT_EQ(region_heights_at(regions, {2.0, 3.0}, {7, 5}, 0.01), (std::vector<double>{2.0, 3.0}));
  EXPECT_EQ(region_heights_at(regions, {2.0, 3.0}, {10, 5}, 0.01), (std::vector<double>{2.0, 3.0}));
  EXPECT_EQ(region_heights_at(regions, {2.0, 3.0}, {15.5, 5}, 0.01), std::vector<double>{});
}

}  // namespace
}  // namespace brilled
