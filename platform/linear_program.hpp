#pragma once
// Linear programmes: minimise c . x subject to A x <= b and per-variable bounds, solved by the
// simplex method of GLPK with its terminal output off. No state is kept between calls.

#include <optional>
#include <vector>

namespace brilled {

// One variable's bounds; an absent bound is infinite (a free variable has neither).
struct VariableBounds {
  std::optional<double> lower;
  std::optional<double> upper;
};

struct LinearProgram {
  std::vector<double> objective;                 // c, n entries
  std::vector<std::vector<double>> constraints;  // A, m rows of n entries
  std::vector<double> limits;                    // b, m entries
  std::vector<VariableBounds> bounds;            // n entries; empty: every variable x >= 0
};

struct LinearProgramResult {
  // True when the solver finished and reports an optimal basic solution; `x` and `value` are
  // meaningful only then.
  bool success = false;
  std::vector<double> x;
  double value = 0.0;
};

// Solves the programme. An infeasible or unbounded programme, or a solver stop, gives
// success false (never an exception). ValueError when the sizes of the arrays disagree or a
// coefficient is not finite.
LinearProgramResult solve_linear_program(const LinearProgram& program);

}  // namespace brilled
