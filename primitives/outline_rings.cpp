// Outline rings, the algebraic circle fit and candidate kind names.
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/errors.hpp"
#include "primitives/brill_primitives.hpp"

namespace brilled {

std::string_view to_string(CandidateKind kind) {
  return kind == CandidateKind::Arc ? "arc" : "line";
}

std::vector<Ring> boundaries(const Polygon& poly) {
  if (poly.type() != GeometryType::Polygon) {
    throw ValueError("Outline rings need a single polygon, not a " +
                     std::string(to_string(poly.type())) + ".");
  }
  PolygonRings rings = polygon_rings(poly);
  std::vector<Ring> out;
  out.reserve(1 + rings.holes.size());
  out.push_back(std::move(rings.exterior));
  for (Ring& h : rings.holes) out.push_back(std::move(h));
  return out;
}

FittedCircle circle_fit(std::span<const Point2> points) {
  const Eigen::Index n = static_cast<Eigen::Index>(points.size());
  if (n == 0) return {};
  Point2 origin;
  for (const Point2& p : points) {
    origin.x += p.x;
    origin.y += p.y;
  }
  origin.x /= static_cast<double>(n);
  origin.y /= static_cast<double>(n);
  Eigen::MatrixXd a(n, 3);
  Eigen::VectorXd b(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    const double qx = points[i].x - origin.x, qy = points[i].y - origin.y;
    a(i, 0) = 2.0 * qx;
    a(i, 1) = 2.0 * qy;
    a(i, 2) = 1.0;
    b(i) = qx * qx + qy * qy;
  }
  // Least squares through the SVD; singular values below eps * max(n, 3) * the largest count
  // as zero, which gives the least-norm solution for collinear or too few points.
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
  svd.setThreshold(std::numeric_limits<double>::epsilon() *
                   static_cast<double>(std::max<Eigen::Index>(n, 3)));
  const Eigen::VectorXd c = svd.solve(b);
  FittedCircle out;
  out.center = {origin.x + c(0), origin.y + c(1)};
  out.radius = std::sqrt(std::max(0.0, c(2) + c(0) * c(0) + c(1) * c(1)));
  return out;
}

}  // namespace brilled
