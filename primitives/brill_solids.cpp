// Conversions to solids, the line and ring solids and the tent height field.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/errors.hpp"
#include "platform/mesh.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled {

// Turns meshes, polygons and centre lines into closed solids, and evaluates the tent roof as a
// plain formula. Straight strokes are hulls: line_solid works out the footprint and tent_hull
// raises the ridge over it. Rings are not convex, so ring_solid indexes its own mesh and hands it
// to solid_mesh, which throws when the conversion reports an error. roof_height describes the same
// 45-degree slopes without building a solid, so a change to the section has to be made in both.
Solid solid_mesh(const Mesh& mesh) {
  Solid s = Solid::from_mesh(mesh);
  if (s.status() != SolidStatus::NoError) {
    throw RuntimeError("Manifold conversion: " + std::string(to_string(s.status())));
  }
  return s;
}

Solid poly_solid(const Polygon& poly, double z0, double z1) {
  if (poly.type() != GeometryType::Polygon) {
    throw ValueError("A polygon prism needs one polygon, not a " +
                     std::string(to_string(poly.type())) + ".");
  }
  if (poly.is_empty()) throw ValueError("A polygon prism needs a non-empty polygon.");
  // Written as a negation so that a NaN height is refused too.
  if (!(z1 > z0)) {
    throw ValueError("A polygon prism needs its top above its bottom, got z0 = " +
                     std::to_string(z0) + " and z1 = " + std::to_string(z1) + ".");
  }
  return Solid::extrude(polygon_rings(orient(poly)), z0, z1);
}

Solid line_solid(Point2 a, Point2 b, double width, bool hip_start, bool hip_end) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::hypot(dx, dy);
  if (len < 1e-7) return Solid();
  const Point2 u{dx / len, dy / len}, n{-u.y, u.x};
  const double h = width / 2.0;
  // A hip moves only the footprint, never the ridge. From (0, 0) to (5, 0) with width 2 and both
  // hips, the footprint runs from x = -1 to 6 while the ridge stays between 0 and 5.
  const Point2 e0 = hip_start ? Point2{a.x - h * u.x, a.y - h * u.y} : a;
  const Point2 e1 = hip_end ? Point2{b.x + h * u.x, b.y + h * u.y} : b;
  const std::array<Point2, 4> corners{
      Point2{e0.x - h * n.x, e0.y - h * n.y}, Point2{e0.x + h * n.x, e0.y + h * n.y},
      Point2{e1.x + h * n.x, e1.y + h * n.y}, Point2{e1.x - h * n.x, e1.y - h * n.y}};
  return tent_hull(corners, a, b, h);
}

// The order of the points does not matter to the hull. Where a ridge end stands over the middle of
// a footprint edge the end face comes out vertical; where it stands further in, a sloping hip
// appears.
Solid tent_hull(const std::array<Point2, 4>& corners, Point2 a, Point2 b, double h) {
  std::vector<Vec3> pts;
  for (const Point2& p : corners) pts.push_back({p.x, p.y, BASE - SKIRT_DEPTH});
  for (const Point2& p : corners) pts.push_back({p.x, p.y, BASE});
  pts.push_back({a.x, a.y, BASE + h});
  pts.push_back({b.x, b.y, BASE + h});
  return Solid::hull(pts);
}

int ring_steps(double radius) {
  // The minimum of 96 holds up to a radius of about 2.14; radius 3 gives 134.6, hence 135 steps.
  return std::max(96, static_cast<int>(std::ceil(2.0 * std::numbers::pi * radius / 0.14)));
}

Solid ring_solid(Point2 c, double r, double width) {
  const double h = width / 2.0;
  const int count = ring_steps(r);
  const std::array<std::array<double, 2>, 5> section = ring_section(r, h);
  Mesh mesh;
  mesh.vertices.reserve(5 * count);
  for (const auto& [radius, z] : section) {
    for (int i = 0; i < count; ++i) {
      const double t = 2.0 * std::numbers::pi * i / count;
      mesh.vertices.push_back({c.x + radius * std::cos(t), c.y + radius * std::sin(t), z});
    }
  }
  mesh.faces.reserve(10 * count);
  for (int j = 0; j < 5; ++j) {
    const int k = (j + 1) % 5;
    for (int i = 0; i < count; ++i) {
      // Wraps the last step back to the first, so the sweep closes on itself and needs no end
      // faces.
      const int i2 = (i + 1) % count;
      mesh.faces.push_back({j * count + i, k * count + i, k * count + i2});
      mesh.faces.push_back({j * count + i, k * count + i2, j * count + i2});
    }
  }
  return solid_mesh(outward_wound(merge_vertices(mesh)));
}

std::vector<double> roof_height(const PrimitiveRecord& q, std::span<const Point2> xy) {
  const double h = q.width / 2.0;
  std::vector<double> out(xy.size());
  if (q.type == PrimitiveType::Circle) {
    for (std::size_t i = 0; i < xy.size(); ++i) {
      const double rho = std::hypot(xy[i].x - q.center.x, xy[i].y - q.center.y);
      out[i] = std::max(0.0, h - std::fabs(rho - q.radius));
    }
    return out;
  }
  const Point2 a = q.start;
  const double dx = q.end.x - a.x, dy = q.end.y - a.y;
  const double len = std::hypot(dx, dy);
  // Coinciding ends have no direction of their own: the stored one shapes the hips.
  const Point2 u = len > 0.0 ? Point2{dx / len, dy / len} : q.direction;
  const Point2 n{-u.y, u.x};
  for (std::size_t i = 0; i < xy.size(); ++i) {
    const double px = xy[i].x - a.x, py = xy[i].y - a.y;
    const double t = px * u.x + py * u.y;
    const double lateral = std::fabs(px * n.x + py * n.y);
    // Distance past the nearer end, and 0 alongside the segment.
    const double over = std::max({0.0, -t, t - len});
    // The lower of side slope and hip slope wins: with h = 1, a point 0.25 past the end and 0.5 to
    // the side gets min(0.5, 0.75) = 0.5.
    out[i] = std::max(0.0, std::min(h - lateral, h - over));
  }
  return out;
}

}  // namespace brilled
