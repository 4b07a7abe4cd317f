#pragma once
// Robust non-linear least squares: minimises 1/2 sum_i rho(f_i(x)^2) with the soft-L1 loss
// rho(s) = 2 a^2 (sqrt(1 + s / a^2) - 1), a the loss scale, so that residuals well below `a`
// count quadratically and larger ones about linearly. Levenberg-Marquardt with dense QR; the
// solver writes nothing to the console.

#include <functional>
#include <span>
#include <vector>

namespace brilled {

// Residual i at x (x.size() values); writes d f_i / d x into `gradient` (x.size() values).
using ResidualWithGradient =
    std::function<double(int i, std::span<const double> x, std::span<double> gradient)>;

struct SoftL1Options {
  double loss_scale = 0.01;  // a, in the residuals' units
  int max_iterations = 200;
};

// The last iterate from `start`, whatever stopped the solver (convergence or the iteration
// limit). ValueError for an empty start, a negative residual count or a scale that is not
// positive; RuntimeError when the solver fails (a residual that is not finite, for one).
// Exceptions of `residual` pass through.
std::vector<double> soft_l1_least_squares(std::span<const double> start, int residual_count,
                                          const ResidualWithGradient& residual,
                                          const SoftL1Options& options = {});

}  // namespace brilled
