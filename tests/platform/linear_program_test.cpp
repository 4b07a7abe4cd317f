// Linear programmes: optima of small programmes with known answers, the failure outcomes, and
// the argument checks.

#include "platform/linear_program.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/errors.hpp"

namespace brilled {
namespace {

TEST(LinearProgram, FindsKnownOptimaOverBoundKinds) {
  // max x + y with x + 2y <= 4, 3x + y <= 6, x, y >= 0: optimum at (1.6, 1.2).
  LinearProgram p{{-1.0, -1.0}, {{1.0, 2.0}, {3.0, 1.0}}, {4.0, 6.0}, {}};
  LinearProgramResult r = solve_linear_program(p);
  ASSERT_TRUE(r.success);
  EXPECT_NEAR(r.x[0], 1.6, 1e-12);
  EXPECT_NEAR(r.x[1], 1.2, 1e-12);
  EXPECT_NEAR(r.value, -2.8, 1e-12);

  // A free variable reaches negative values: min x with x >= -3 written as -x <= 3.
  LinearProgram free{{1.0}, {{-1.0}}, {3.0}, {VariableBounds{}}};
  r = solve_linear_program(free);
  ASSERT_TRUE(r.success);
  EXPECT_NEAR(r.x[0], -3.0, 1e-12);

  // Upper and fixed bounds hold without any constraint row.
  LinearProgram boxed{{-1.0, 1.0}, {}, {}, {{0.0, 2.5}, {{4.0}, {4.0}}}};
  r = solve_linear_program(boxed);
  ASSERT_TRUE(r.success);
  EXPECT_NEAR(r.x[0], 2.5, 1e-12);
  EXPECT_NEAR(r.x[1], 4.0, 1e-12);
}

TEST(LinearProgram, ReportsInfeasibleAndUnboundedAsNoSuccess) {
  // x <= -1 with x >= 0.
  EXPECT_FALSE(solve_linear_program({{1.0}, {{1.0}}, {-1.0}, {}}).success);
  // min -x with x free and no limit above.
  EXPECT_FALSE(solve_linear_program({{-1.0}, {{-1.0}}, {0.0}, {VariableBounds{}}}).success);
}

TEST(LinearProgram, RefusesMismatchedOrNonFiniteArrays) {
  using test::error_text;
  EXPECT_EQ(error_text([] {
              solve_linear_program({{1.0}, {{1.0}}, {}, {}});
            }),
            "ValueError: A linear programme needs one limit per constraint row.");
  EXPECT_EQ(error_text([] {
              solve_linear_program({{1.0, 1.0}, {{1.0}}, {1.0}, {}});
            }),
            "ValueError: Every constraint row of a linear programme needs one entry per "
            "variable.");
  EXPECT_EQ(error_text([] {
              solve_linear_program({{1.0}, {{1.0}}, {1.0}, {{}, {}}});
            }),
            "ValueError: A linear programme needs bounds for every variable or none.");
  EXPECT_EQ(error_text([] {
              solve_linear_program({{1.0}, {{NAN}}, {1.0}, {}});
            }),
            "ValueError: A linear programme needs finite constraint coefficients.");
}

}  // namespace
}  // namespace brilled
