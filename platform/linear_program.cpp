/*
 * Checks a linear programme's shape and numbers, copies it into a GLPK problem and runs the
 * simplex method on it. The checks come first and throw, so GLPK gets only finite values and
 * arrays of matching size. After them a solve that fails is told through the result alone, which
 * starts as unsuccessful and is filled in once the status is optimal.
 */
#include "platform/linear_program.hpp"

#include <glpk.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/errors.hpp"

namespace brilled {
namespace {

struct ProblemDeleter {
  void operator()(glp_prob* p) const { glp_delete_prob(p); }
};

void require_finite(double v, const char* what) {
  if (!std::isfinite(v)) {
    throw ValueError(std::string("A linear programme needs finite ") + what + ".");
  }
}

// Equal bounds need GLP_FX, as the simplex refuses a double-bounded variable whose lower bound is
// not below its upper one. Bounds 2 and 2 give GLP_FX, 0 and 5 GLP_DB; crossed bounds such as 5
// and 2 give GLP_DB too, and the solve then ends without success.
int bound_kind(const VariableBounds& b) {
  if (b.lower && b.upper) return *b.lower == *b.upper ? GLP_FX : GLP_DB;
  if (b.lower) return GLP_LO;
  if (b.upper) return GLP_UP;
  return GLP_FR;
}

}  // namespace

LinearProgramResult solve_linear_program(const LinearProgram& program) {
  const std::size_t n = program.objective.size();
  const std::size_t m = program.constraints.size();
  if (program.limits.size() != m) {
    throw ValueError("A linear programme needs one limit per constraint row.");
  }
  if (!program.bounds.empty() && program.bounds.size() != n) {
    throw ValueError("A linear programme needs bounds for every variable or none.");
  }
  for (const auto& row : program.constraints) {
    if (row.size() != n) {
      throw ValueError("Every constraint row of a linear programme needs one entry per variable.");
    }
    for (double v : row) require_finite(v, "constraint coefficients");
  }
  for (double v : program.objective) require_finite(v, "objective coefficients");
  for (double v : program.limits) require_finite(v, "limits");
  for (const auto& b : program.bounds) {
    if (b.lower) require_finite(*b.lower, "bounds");
    if (b.upper) require_finite(*b.upper, "bounds");
  }

  LinearProgramResult result;
  // Without variables each row reads 0 <= b: limits 1 and 0 succeed, 1 and -2 fail.
  if (n == 0) {
    result.success = true;
    for (double b : program.limits) result.success = result.success && b >= 0.0;
    return result;
  }

  std::unique_ptr<glp_prob, ProblemDeleter> lp(glp_create_prob());
  glp_set_obj_dir(lp.get(), GLP_MIN);
  glp_add_cols(lp.get(), static_cast<int>(n));
  for (std::size_t j = 0; j < n; ++j) {
    const int col = static_cast<int>(j) + 1;
    glp_set_obj_coef(lp.get(), col, program.objective[j]);
    if (program.bounds.empty()) {
      glp_set_col_bnds(lp.get(), col, GLP_LO, 0.0, 0.0);
    } else {
      const VariableBounds& b = program.bounds[j];
      // An absent bound is passed as 0, which GLPK ignores for the kind chosen.
      glp_set_col_bnds(lp.get(), col, bound_kind(b), b.lower.value_or(0.0), b.upper.value_or(0.0));
    }
  }
  if (m > 0) {
    glp_add_rows(lp.get(), static_cast<int>(m));
    // GLPK's sparse arrays are 1-based; entry 0 is unused.
    std::vector<int> ia(1), ja(1);
    std::vector<double> ar(1);
    for (std::size_t i = 0; i < m; ++i) {
      glp_set_row_bnds(lp.get(), static_cast<int>(i) + 1, GLP_UP, 0.0, program.limits[i]);
      for (std::size_t j = 0; j < n; ++j) {
        if (program.constraints[i][j] == 0.0) continue;
        ia.push_back(static_cast<int>(i) + 1);
        ja.push_back(static_cast<int>(j) + 1);
        ar.push_back(program.constraints[i][j]);
      }
    }
    // The padding entry is not counted: rows {1, 0} and {0, 2} give ar = {0, 1, 2} and a count of
    // 2.
    glp_load_matrix(lp.get(), static_cast<int>(ar.size()) - 1, ia.data(), ja.data(), ar.data());
  }

  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.msg_lev = GLP_MSG_OFF;
  parm.presolve = GLP_OFF;
  const int code = glp_simplex(lp.get(), &parm);
  // Code 0 says only that the simplex ran to its end, which an infeasible or unbounded programme
  // can do too.
  if (code != 0 || glp_get_status(lp.get()) != GLP_OPT) return result;

  result.success = true;
  result.value = glp_get_obj_val(lp.get());
  result.x.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    result.x[j] = glp_get_col_prim(lp.get(), static_cast<int>(j) + 1);
  }
  return result;
}

}  // namespace brilled
