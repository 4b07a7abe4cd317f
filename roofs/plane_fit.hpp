#pragma once
// The least-squares plane z = a x + b y + c through a set of points, shared by the roof steps
// that interpolate on planar faces or test openings for flatness.

#include <vector>

#include "platform/mesh.hpp"

namespace brilled {

struct PlaneFit {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
  double residual = 0.0;  // largest |a x + b y + c - z| over the points
  double at(double x, double y) const { return a * x + b * y + c; }
};

// Minimum-norm least squares over the points (at least one); a vertical set of points gets
// some plane through them and its residual.
PlaneFit plane_fit(const std::vector<Vec3>& points);

}  // namespace brilled
