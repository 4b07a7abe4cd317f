/*
 * Runs minimize_bounded on functions whose minimum is known, then on flat, zero-width, cut-short,
 * NaN and invalid input. The table-driven test wraps each function in a recorder, so the
 * evaluation count the result reports and the interval it was given are checked against the calls
 * really made.
 */
#include "platform/minimiser.hpp"

#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/errors.hpp"

namespace brilled {
namespace {

struct Case {
  std::string name;
  std::function<double(double)> f;
  double lower, upper;
  double x;          // the known minimum
  double tolerance;  // how close the result must come to it
  // GoogleTest finds this friend by argument-dependent lookup and prints the name instead of the
  // raw bytes of the struct.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// Known minima. Smooth minima with a non-zero value can only be located to about
// sqrt(eps) in double precision; kinks and zero minima can be located to xatol.
class KnownMinima : public testing::TestWithParam<Case> {};

TEST_P(KnownMinima, FindsTheMinimum) {
  const Case& c = GetParam();
  std::int64_t calls = 0;
  // Starting from the opposite infinities lets the first sample set both extremes.
  double lowest = INFINITY, highest = -INFINITY;
  const auto counted = [&](double x) {
    ++calls;
    lowest = std::min(lowest, x);
    highest = std::max(highest, x);
    return c.f(x);
  };
  const BoundedMinimum m = minimize_bounded(counted, c.lower, c.upper);
  EXPECT_TRUE(m.converged);
  EXPECT_NEAR(m.x, c.x, c.tolerance);
  // Exact equality is meant: fun has to be the value at the returned x itself, not at a nearby
  // sample.
  EXPECT_EQ(m.fun, c.f(m.x));
  EXPECT_EQ(m.evaluations, calls);
  EXPECT_LT(m.evaluations, 200);
  EXPECT_GE(lowest, c.lower);
  EXPECT_LE(highest, c.upper);
}

// The quartic gets a loose tolerance because it is so flat: 1e-3 away from 1.5 it has risen by
// only 1e-12. Row names become test name suffixes, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Minimiser, KnownMinima,
    testing::Values(
        Case{"parabola", [](double x) { return (x - 0.3) * (x - 0.3); }, -1.0, 2.0, 0.3, 1e-10},
        Case{"cos_on_3_4", [](double x) { return std::cos(x); }, 3.0, 4.0, std::numbers::pi, 5e-8},
        // A kink, as the gap of a stroke end under a roof: the 1e-10 tolerance is reached
        // away from 0 too, where a sqrt(eps) relative term would stop near 1e-7.
        Case{"kink_at_7", [](double x) { return std::abs(x - 7.123456789); }, 5.0, 9.0, 7.123456789,
             1e-10},
        Case{"kink_far_out", [](double x) { return 2.0 + std::abs(x - 123.456); }, 100.0, 130.0,
             123.456, 1e-10},
        Case{"minimum_at_lower_bound", [](double x) { return x; }, 1.0, 2.0, 1.0, 1e-10},
        Case{"minimum_at_upper_bound", [](double x) { return -x * x; }, 0.0, 3.0, 3.0, 1e-10},
        Case{"quartic", [](double x) { return std::pow(x - 1.5, 4); }, 0.0, 4.0, 1.5, 1e-3}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Minimiser, FlatFunctionStaysInsideAndConverges) {
  // Every point is a minimum here, so x is only required to lie within the bounds.
  const BoundedMinimum m = minimize_bounded([](double) { return 4.0; }, -2.0, 5.0);
  EXPECT_TRUE(m.converged);
  EXPECT_EQ(m.fun, 4.0);
  EXPECT_GE(m.x, -2.0);
  EXPECT_LE(m.x, 5.0);
}

TEST(Minimiser, DegenerateIntervalEvaluatesOnce) {
  const BoundedMinimum m = minimize_bounded([](double x) { return x * x; }, 2.0, 2.0);
  EXPECT_TRUE(m.converged);
  EXPECT_EQ(m.x, 2.0);
  EXPECT_EQ(m.fun, 4.0);
  EXPECT_EQ(m.evaluations, 1);
}

TEST(Minimiser, OptionsTolerancesAndLimits) {
  const auto f = [](double x) { return std::abs(x - 0.7); };
  const BoundedMinimum coarse = minimize_bounded(f, 0.0, 1.0, {.xatol = 1e-3});
  EXPECT_TRUE(coarse.converged);
  EXPECT_NEAR(coarse.x, 0.7, 1e-3);
  const BoundedMinimum fine = minimize_bounded(f, 0.0, 1.0);
  // Function and interval are the same in both runs, so the looser xatol alone accounts for the
  // saving.
  EXPECT_LT(coarse.evaluations, fine.evaluations);

  // Running out of budget is reported through converged, not thrown, and the limit is used up
  // exactly.
  const BoundedMinimum cut = minimize_bounded(f, 0.0, 1.0, {.max_evaluations = 5});
  EXPECT_FALSE(cut.converged);
  EXPECT_EQ(cut.evaluations, 5);

  // NaN compares false with everything, so no sample can count as lowest.
  const BoundedMinimum nan = minimize_bounded([](double) { return std::nan(""); }, 0.0, 1.0);
  EXPECT_FALSE(nan.converged);
}

TEST(Minimiser, RefusesBadArguments) {
  const auto f = [](double x) { return x; };
  EXPECT_THROW(minimize_bounded(f, 2.0, 1.0), ValueError);
  EXPECT_THROW(minimize_bounded(f, 0.0, INFINITY), ValueError);
  // A plain lower > upper test is false for NaN and would let this bound through.
  EXPECT_THROW(minimize_bounded(f, std::nan(""), 1.0), ValueError);
  EXPECT_THROW(minimize_bounded(f, 0.0, 1.0, {.xatol = 0.0}), ValueError);
  EXPECT_THROW(minimize_bounded(f, 0.0, 1.0, {.xrtol = -1.0}), ValueError);
  EXPECT_THROW(minimize_bounded(f, 0.0, 1.0, {.max_evaluations = 0}), ValueError);
}

}  // namespace
}  // namespace brilled
