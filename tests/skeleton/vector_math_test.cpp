/*
 * Pins the numeric behaviour of the vector, orientation and ray or line types. The tests share no
 * state, and many of their inputs sit just inside or just outside a tolerance, so a change from a
 * strict to an inclusive comparison, or from a per-axis to a length test, shows up as a failure.
 * Optional results stand for no intersection, while a zero divisor or a vector without direction
 * is expected to throw.
 */
#include "skeleton/vector_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brilled::skeleton {
namespace {

using V = Vector2;
using Value = Orientation::Value;

TEST(Vector2Test, EqualityIsPerAxisAndStrict) {
  struct Case {
    V a, b;
    bool equal;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Equality within a tolerance is not transitive: 0 equals 0.000006 and that equals 0.000012, but
  // 0 does not equal 0.000012. The pair (0.000009, 0.000009) is about 0.0000127 away, over the
  // tolerance as a length, yet equal because each axis is compared alone.
  const Case cases[] = {
      {{0, 0}, {0.0000099, -0.0000099}, true}, {{0, 0}, {0.00001, 0}, false},
      {{0, 0}, {0.000009, 0.00001}, false},    {{0, 0}, {0.000006, 0}, true},
      {{0.000006, 0}, {0.000012, 0}, true},    {{0, 0}, {0.000012, 0}, false},
      {{0, 0}, {0.000009, 0.000009}, true},    {{nan, 0}, {nan, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.text() << " vs " << c.b.text();
    // Inequality has to be the exact negation, also for NaN, which is unequal even to itself.
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
}

TEST(Vector2Test, ArithmeticAndFailures) {
  EXPECT_DOUBLE_EQ(V(3, 4).length(), 5.0);
  EXPECT_DOUBLE_EQ(V(3, 4).normalized().x, 0.6);
  EXPECT_DOUBLE_EQ(V(3, 4).normalized().y, 0.8);
  EXPECT_THROW(V(0, 0).normalized(), ZeroDivisionError);
  EXPECT_THROW(V(1, 1) / 0.0, ZeroDivisionError);
  EXPECT_THROW(V(1, 1).floor_div(0.0), ZeroDivisionError);
  // The quotient rounds towards minus infinity: -3.5 / 2 is -1.75 and becomes -2, where truncation
  // would give -1.
  EXPECT_EQ(V(3.5, -3.5).floor_div(2).coords(), std::make_pair(1.0, -2.0));
  // The cross product is the scalar x1 * y2 - y1 * x2, positive when the second vector lies
  // counterclockwise of the first.
  EXPECT_EQ(V(1, 0).cross(V(0, 1)), 1.0);
  EXPECT_EQ(V(0, 1).cross(V(1, 0)), -1.0);
  EXPECT_EQ(V(1, 0).cross(V(-2, 0)), 0.0);
  EXPECT_EQ(V(1, 2).dot(V(3, -4)), -5.0);
  // Negative indices count from the end, so -1 is y and -2 is x.
  EXPECT_EQ(V(1, 2)[-1], 2.0);
  EXPECT_EQ(V(1, 2)[-2], 1.0);
  EXPECT_THROW(V(1, 2)[2], IndexError);
}

TEST(Vector2Test, TextForms) {
  EXPECT_EQ(V(1, -2.5).text(), "Vector2(1.000, -2.500)");
  // A value that rounds to zero keeps its minus sign.
  EXPECT_EQ(V(-0.0004, 2.0005).text(), "Vector2(-0.000, 2.001)");
  EXPECT_EQ(V(0, 0).text(), "Vector2(0.000, 0.000)");
  EXPECT_EQ(V(12345.6789, -0.0005).text(), "Vector2(12345.679, -0.001)");
  // Whole numbers keep a trailing .0. Exponent form starts at 1e16 and below 0.0001, with at least
  // two exponent digits, so 1e15 is still written out.
  const std::pair<double, const char*> reprs[] = {{2.0, "2.0"},       {0.125, "0.125"},
                                                  {1e-05, "1e-05"},   {1e16, "1e+16"},
                                                  {0.0001, "0.0001"}, {123456.0, "123456.0"},
                                                  {-0.5, "-0.5"},     {1.5e-07, "1.5e-07"},
                                                  {0.1, "0.1"},       {1e15, "1000000000000000.0"}};
  for (const auto& [value, text] : reprs) EXPECT_EQ(float_repr(value), text);
}

TEST(OrientationTest, ClassifiesTheSignedAngle) {
  struct Case {
    V vec, wrt;
    double eps;
    Value expected;
  };
  const double tight = TIGHT_COLLINEARITY_EPSILON_DEGS;
  // A slope of 0.004 is about 0.229 degrees and counts as aligned under the tight limit, while
  // 0.0046 is about 0.264 degrees and does not. The pair (1000, 4) shows that length plays no
  // part. With a limit of 0 even exactly parallel vectors get a side: the same direction gives
  // RIGHT, and the opposite one gives LEFT or RIGHT depending on which vector is the reference.
  const Case cases[] = {
      {{0, 1}, {1, 0}, tight, Value::LEFT},          {{0, -1}, {1, 0}, tight, Value::RIGHT},
      {{1, 1}, {1, 0}, tight, Value::LEFT},          {{1, 0.004}, {1, 0}, tight, Value::ALIGNED},
      {{1, 0.004}, {1, 0}, 0.0, Value::LEFT},        {{1, -0.004}, {1, 0}, tight, Value::ALIGNED},
      {{1, -0.004}, {1, 0}, 0.0, Value::RIGHT},      {{1, 0.0046}, {1, 0}, tight, Value::LEFT},
      {{-1, 0.004}, {1, 0}, tight, Value::OPPOSITE}, {{-1, 0.004}, {1, 0}, 0.0, Value::LEFT},
      {{-1, -0.004}, {1, 0}, 0.0, Value::RIGHT},     {{1000, 4}, {1, 0}, tight, Value::ALIGNED},
      {{2, 0}, {1, 0}, 0.0, Value::RIGHT},           {{-1, 0}, {1, 0}, tight, Value::OPPOSITE},
      {{-1, 0}, {1, 0}, 0.0, Value::LEFT},           {{1, 0}, {-1, 0}, 0.0, Value::RIGHT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Orientation::of_vec_with_respect_to(c.vec, c.wrt, c.eps).value(), c.expected)
        << c.vec.text() << " wrt " << c.wrt.text() << " eps " << c.eps;
  }
  EXPECT_THROW(Orientation::of_vec_with_respect_to({0, 0}, {1, 0}), ZeroDivisionError);
  EXPECT_THROW(Orientation::of_vec_with_respect_to({1, 0}, {0, 0}), ZeroDivisionError);
  const auto aligned = Orientation::of_vec_with_respect_to({1, 0}, {1, 0});
  const auto opposite = Orientation::of_vec_with_respect_to({-1, 0}, {1, 0});
  const auto right = Orientation::of_vec_with_respect_to({0, -1}, {1, 0});
  EXPECT_TRUE(aligned.is_left_inclusive());
  // The first flag decides whether ALIGNED counts, the second whether OPPOSITE does; a plain left
  // or right needs neither.
  EXPECT_FALSE(aligned.is_left_inclusive(false));
  EXPECT_FALSE(opposite.is_left_inclusive(true, false));
  EXPECT_FALSE(right.is_left_inclusive());
  EXPECT_TRUE(right.is_right_inclusive(false, false));
  EXPECT_TRUE(aligned.is_collinear() && opposite.is_collinear());
  EXPECT_FALSE(right.is_collinear());
}

TEST(RayLineTest, IntersectionsFollowTheTolerances) {
  // Text rounds to three places, so comparisons through this helper ignore tiny differences; the
  // cases that depend on them use EXPECT_NEAR.
  auto point = [](std::optional<V> p) { return p ? p->text() : std::string("none"); };
  const Ray2 x_axis({0, 0}, {1, 0});
  EXPECT_EQ(point(x_axis.intersection_with_ray(Ray2({1, -1}, {0, 1}))), "Vector2(1.000, 0.000)");
  // The lines cross at (2, 0), but that lies behind the second ray's origin.
  EXPECT_EQ(point(x_axis.intersection_with_ray(Ray2({2, 1}, {0, 1}))), "none");
  // Up to dist_epsilon behind an origin is accepted, unclamped.
  const auto behind = x_axis.intersection_with_ray(Ray2({-0.000005, -1}, {0, 1}));
  ASSERT_TRUE(behind);
  EXPECT_NEAR(behind->x, -0.000005, 1e-15);
  EXPECT_FALSE(x_axis.intersection_with_ray(Ray2({-0.00002, -1}, {0, 1})));
  // For collinear rays pointing the same way the result is the origin that lies further ahead, the
  // first point both rays share: (5, 0) here and (0, 0) in the next case.
  EXPECT_EQ(point(x_axis.intersection_with_ray(Ray2({5, 0}, {1, 0}))), "Vector2(5.000, 0.000)");
  EXPECT_EQ(point(x_axis.intersection_with_ray(Ray2({-5, 0}, {1, 0}))), "Vector2(0.000, 0.000)");
  RayIntersectionOptions no_forward;
  no_forward.allow_forward_collinear = false;
  EXPECT_FALSE(x_axis.intersection_with_ray(Ray2({5, 0}, {1, 0}), no_forward));
  // Collinear rays facing each other give no point, although they overlap.
  EXPECT_FALSE(x_axis.intersection_with_ray(Ray2({5, 0}, {-1, 0})));
  EXPECT_FALSE(x_axis.intersection_with_ray(Ray2({0, 1}, {1, 0})));
  // The origin is 0.001 off the axis, more than the distance tolerance, yet the rays still count
  // as collinear and the point comes back without being moved onto the axis.
  EXPECT_EQ(point(x_axis.intersection_with_ray(Ray2({10, 0.001}, {1, 0}))),
            "Vector2(10.000, 0.001)");
  // Parallel rays with nearly the same origin yield nothing, whereas a shared origin with
  // different directions does yield that point.
  EXPECT_FALSE(x_axis.intersection_with_ray(Ray2({0.000001, 0}, {1, 0})));
  EXPECT_EQ(point(x_axis.intersection_with_ray(Ray2({0, 0}, {0, 1}))), "Vector2(0.000, 0.000)");

  const double a = 0.2 * M_PI / 180.0;
  const V tilted(std::cos(a), std::sin(a));
  // 0.2 degrees apart: rays still cross (|det| > DET_EPSILON), lines count as parallel.
  const auto far = x_axis.intersection_with_ray(Ray2({10, -1}, tilted));
  ASSERT_TRUE(far);
  // The tilted ray has to climb 1 unit at 0.2 degrees, which takes about 286.5 units, so the
  // crossing is near x = 296.5.
  EXPECT_NEAR(far->x, 10.0 + 1.0 / std::tan(a), 1e-6);
  const Line2 line({0, 0}, {1, 0});
  EXPECT_FALSE(line.intersection_with_ray(Ray2({0, 1}, tilted)));
  EXPECT_FALSE(line.intersection_with_line(Line2({0, 1}, tilted)));
  EXPECT_EQ(point(line.intersection_with_ray(Ray2({3, 0}, {1, 1}))), "Vector2(3.000, 0.000)");
  // This ray starts above the line and moves away, so the crossing is behind it.
  EXPECT_FALSE(line.intersection_with_ray(Ray2({3, 0.1}, {1, 1})));
  // Distances are positive to the left of the line's direction and negative to the right.
  EXPECT_EQ(line.signed_distance({0, 1}), 1.0);
  EXPECT_EQ(line.signed_distance({3, -2}), -2.0);
  // The first result is the length travelled along the vector, not the distance to the line: going
  // diagonally from the line to a distance of 1 takes the square root of 2.
  const auto [d, reached] = line.find_point_with_min_distance_along_vector({0, 0}, {1, 1}, 1.0);
  EXPECT_DOUBLE_EQ(d, std::sqrt(2.0));
  EXPECT_TRUE(reached == V(1, 1));
  try {
    // The vector is about 0.06 degrees from the line's direction, so reaching a distance of 1
    // would take some 1000 units; it is refused as parallel.
    line.find_point_with_min_distance_along_vector({0, 0}, {-1, 0.001}, 1.0);
    FAIL() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "The vector and the line direction are parallel; cannot achieve MIN_D.");
  }
  EXPECT_THROW(Ray2({0, 0}, {0, 0}), ZeroDivisionError);
}

}  // namespace
}  // namespace brilled::skeleton
