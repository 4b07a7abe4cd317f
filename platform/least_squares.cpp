// Ceres behind the soft-L1 least-squares facade.
#include "platform/least_squares.hpp"

#include <ceres/ceres.h>

#include <cmath>
#include <exception>
#include <string>

#include "platform/errors.hpp"

namespace brilled {
namespace {

// One residual over the whole parameter vector: one block per residual, so that the loss is
// applied to each square and not to their sum.
class OneResidual final : public ceres::CostFunction {
 public:
  // The residual function and the error slot are held by reference and must outlive the problem
  // that uses this object.
  OneResidual(int index, int size, const ResidualWithGradient& residual, std::exception_ptr& error)
      : index_(index), size_(size), residual_(residual), error_(error) {
    set_num_residuals(1);
    mutable_parameter_block_sizes()->push_back(size);
  }

  bool Evaluate(double const* const* parameters, double* residuals,
                double** jacobians) const override {
    // After one exception the function is not called again, so the first error is the one kept.
    if (error_) return false;
    try {
      std::vector<double> scratch;
      std::span<double> gradient;
      // Ceres passes no Jacobian when it needs only the value. With one residual the Jacobian is a
      // single row, so the gradient is written straight into it; otherwise scratch takes it, and
      // the function can always write size_ entries.
      if (jacobians != nullptr && jacobians[0] != nullptr) {
        gradient = std::span<double>(jacobians[0], static_cast<std::size_t>(size_));
      } else {
        scratch.assign(static_cast<std::size_t>(size_), 0.0);
        gradient = scratch;
      }
      residuals[0] =
          residual_(index_, std::span<const double>(parameters[0], static_cast<std::size_t>(size_)),
                    gradient);
      return true;
    } catch (...) {
      // The exception is stored instead of passing through Ceres, and false reports the evaluation
      // as failed.
      error_ = std::current_exception();
      return false;
    }
  }

 private:
  int index_;
  int size_;
  const ResidualWithGradient& residual_;
  std::exception_ptr& error_;
};

}  // namespace

std::vector<double> soft_l1_least_squares(std::span<const double> start, int residual_count,
                                          const ResidualWithGradient& residual,
                                          const SoftL1Options& options) {
  if (start.empty()) throw ValueError("A least-squares fit needs at least one parameter.");
  if (residual_count < 0) {
    throw ValueError("A least-squares fit needs a residual count of zero or more, got " +
                     std::to_string(residual_count) + ".");
  }
  // Written as a negated comparison so that NaN is refused too.
  if (!(options.loss_scale > 0.0)) {
    throw ValueError("A least-squares fit needs a positive loss scale.");
  }
  std::vector<double> x(start.begin(), start.end());
  if (residual_count == 0) return x;
  const int size = static_cast<int>(x.size());
  // A start the residuals cannot be evaluated at is refused here, before the solver would log it.
  {
    // Only the residual values are checked; the gradient is discarded. An exception thrown here
    // goes directly to the caller.
    std::vector<double> gradient(x.size());
    for (int i = 0; i < residual_count; ++i) {
      if (!std::isfinite(residual(i, x, gradient))) {
        throw RuntimeError("The least-squares fit failed: residual " + std::to_string(i) +
                           " is not finite at the start.");
      }
    }
  }
  // Declared before the problem, whose cost functions refer to it.
  std::exception_ptr error;
  ceres::Problem problem;
  for (int i = 0; i < residual_count; ++i) {
    // The problem takes ownership of both new objects. All blocks share x.data(), which the solver
    // updates in place, so x must not be resized until it finishes.
    problem.AddResidualBlock(new OneResidual(i, size, residual, error),
                             new ceres::SoftLOneLoss(options.loss_scale), x.data());
  }
  ceres::Solver::Options solver;
  solver.minimizer_type = ceres::TRUST_REGION;
  solver.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
  solver.linear_solver_type = ceres::DENSE_QR;
  solver.function_tolerance = 1e-12;
  solver.gradient_tolerance = 1e-12;
  solver.parameter_tolerance = 1e-12;
  solver.max_num_iterations = options.max_iterations;
  solver.logging_type = ceres::SILENT;
  solver.minimizer_progress_to_stdout = false;
  // One thread means the shared error slot needs no lock and the function is not called
  // concurrently.
  solver.num_threads = 1;
  ceres::Solver::Summary summary;
  ceres::Solve(solver, &problem, &summary);
  // Comes before the status check, so that the caller gets the original exception and not a
  // general solver failure.
  if (error) std::rethrow_exception(error);
  // Running out of iterations is not a FAILURE, so the parameters reached by then are returned
  // without an error.
  if (summary.termination_type == ceres::FAILURE) {
    throw RuntimeError("The least-squares fit failed: " + summary.message + ".");
  }
  return x;
}

}  // namespace brilled
