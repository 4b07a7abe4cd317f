#pragma once
// Checks of finished kernel roofs as written, shared by the roof kernel's tests.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "roofs/brilled_kernel.hpp"

namespace brilled::test {

// The slopes (degrees) every roof kernel case is built at.
inline constexpr double SLOPES[] = {30.0, 45.0, 60.0};

inline double tan_deg(double s) {
  return std::tan(s * std::numbers::pi / 180.0);
}

// The roof as written: one closed, consistently wound body whose footprint is the outline,
// standing 0.05 units below the floor, every sloped face above the floor at the slope.
inline void expect_sound_roof(const RoofResult& r, const Polygon& poly, double base_z, double slope,
                              double slope_tolerance = 1e-5) {
  const double unit = r.stats["characteristic_width"].get<double>();
  const SolidValidity v = r.roof.validity();
  EXPECT_TRUE(v.ok());
  EXPECT_EQ(v.bodies, 1);
  const Polygon footprint = projected_polygon(r.roof);
  EXPECT_LE(area(symmetric_difference(footprint, poly)), 5e-07 * area(poly));
  EXPECT_NEAR(r.roof.bounding_box().min[2], base_z - 0.05 * unit, 1e-7 * unit);
  const Mesh m = r.roof.to_mesh();
  const std::vector<Vec3> normals = face_normals(m);
  const std::vector<double> areas = face_areas(m);
  const std::vector<Vec3> centroids = face_centroids(m);
  const double target = slope * std::numbers::pi / 180.0;
  int sloped = 0;
  for (std::size_t f = 0; f < areas.size(); ++f) {
    if (areas[f] < 1e-4 * unit * unit || centroids[f][2] <= base_z + 1e-9 * unit) continue;
    const double nz = normals[f][2];
    if (nz >= 1.0 - 1e-12 || std::abs(nz) <= 1e-9) continue;  // flat tops and slab walls
    ++sloped;
    EXPECT_NEAR(std::acos(nz), target, slope_tolerance) << "face " << f;
  }
  EXPECT_GT(sloped, 0);
}

// Volume of the roof above the floor plane (the slab below it left out).
inline double volume_above(const Solid& roof, double base_z) {
  return roof.trim_by_plane({0, 0, 1}, base_z).volume();
}

inline double peak(const Solid& roof, double base_z) {
  return roof.bounding_box().max[2] - base_z;
}

}  // namespace brilled::test
