/*
 * Fits z over the points as a linear function of x and y by SVD least squares on centred
 * coordinates, then measures the largest vertical miss.
 */
#include "roofs/plane_fit.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace brilled {

PlaneFit plane_fit(const std::vector<Vec3>& points) {
  const auto n = static_cast<Eigen::Index>(points.size());
  // Centred columns keep the fit accurate far from the origin.
  double mx = 0.0;
  double my = 0.0;
  for (const Vec3& p : points) {
    mx += p[0];
    my += p[1];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  Eigen::MatrixXd a(n, 3);
  Eigen::VectorXd z(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    a(i, 0) = points[i][0] - mx;
    a(i, 1) = points[i][1] - my;
    a(i, 2) = 1.0;
    z(i) = points[i][2];
  }
  const Eigen::Vector3d s = a.jacobiSvd(Eigen::ComputeThinU | Eigen::ComputeThinV).solve(z);
  // The solved constant is the height at the mean point, so the slopes times the means come off
  // it: (1, 0, 1) and (3, 0, 3) solve to 1, 0, 2 and c = 2 - 1 x 2 = 0.
  PlaneFit fit{s(0), s(1), s(2) - s(0) * mx - s(1) * my, 0.0};
  for (Eigen::Index i = 0; i < n; ++i) {
    const double r = std::abs(s(0) * a(i, 0) + s(1) * a(i, 1) + s(2) - z(i));
    fit.residual = std::max(fit.residual, r);
  }
  return fit;
}

}  // namespace brilled
