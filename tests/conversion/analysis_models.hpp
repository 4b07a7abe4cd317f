#pragma once
// Models for the analysis and selection tests: plates whose raised relief is drawn as a
// character map, and a plate with a boss whose walls are drafted.

#include <array>
#include <string>
#include <vector>

#include "conversion/plan_geometry.hpp"
#include "support/meshes.hpp"

namespace brilled::test {

// A plate from z = 0 to `floor` with relief drawn row by row (the first row at the largest y):
// '.' is the floor, a digit d a column of height d x `unit` above it. Cells are `cell` wide.
inline Mesh relief_plate(const std::vector<std::string>& rows, double cell, double floor,
                         double unit = 1.0) {
  const std::size_t nx = rows.front().size(), ny = rows.size();
  std::vector<double> xs, ys, heights;
  for (std::size_t i = 0; i <= nx; ++i) xs.push_back(static_cast<double>(i) * cell);
  for (std::size_t j = 0; j <= ny; ++j) ys.push_back(static_cast<double>(j) * cell);
  for (std::size_t j = 0; j < ny; ++j) {
    const std::string& row = rows[ny - 1 - j];
    for (std::size_t i = 0; i < nx; ++i) {
      const char c = row[i];
      heights.push_back(c == '.' ? floor : floor + (c - '0') * unit);
    }
  }
  return heightfield_solid(xs, ys, heights);
}

// A closed plate [0, size]^2 x [0, plate] with a boss whose walls may be drafted: its foot is
// the rectangle `foot` (x0, y0, x1, y1) on the plate top, its flat top the rectangle `top` at
// z = top_z.
inline Mesh drafted_boss_plate(double size, double plate, const std::array<double, 4>& foot,
                               const std::array<double, 4>& top, double top_z) {
  Mesh m;
  const auto rect = [&](const std::array<double, 4>& r, double z) {
    const auto base = static_cast<std::int32_t>(m.vertices.size());
    m.vertices.push_back({r[0], r[1], z});
    m.vertices.push_back({r[2], r[1], z});
    m.vertices.push_back({r[2], r[3], z});
    m.vertices.push_back({r[0], r[3], z});
    return std::array<std::int32_t, 4>{base, base + 1, base + 2, base + 3};
  };
  const auto b = rect({0, 0, size, size}, 0), o = rect({0, 0, size, size}, plate),
             f = rect(foot, plate), t = rect(top, top_z);
  // Band between two counter-clockwise rings, facing the side the winding gives.
  const auto band = [&](const std::array<std::int32_t, 4>& lo,
                        const std::array<std::int32_t, 4>& hi) {
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      m.faces.push_back({lo[i], lo[j], hi[j]});
      m.faces.push_back({lo[i], hi[j], hi[i]});
    }
  };
  m.faces.push_back({b[0], b[2], b[1]});
  m.faces.push_back({b[0], b[3], b[2]});
  band(b, o);  // plate sides
  band(o, f);  // plate top around the foot
  band(f, t);  // drafted walls
  m.faces.push_back({t[0], t[1], t[2]});
  m.faces.push_back({t[0], t[2], t[3]});
  return m;
}

inline Polygon square_poly(double x0, double y0, double x1, double y1) {
  return polygon(Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

}  // namespace brilled::test
