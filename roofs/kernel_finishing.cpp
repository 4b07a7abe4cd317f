// Operations on finished roof solids: the slope change, the footprint and the float32 check.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "platform/errors.hpp"
#include "primitives/tangent_roofs.hpp"
#include "roofs/brilled_kernel.hpp"

namespace brilled {

namespace {

// Corners this close to the floor (canonical width units) are on it: a foot's corner that the
// roof's booleans left a few thousand roundings above the floor would otherwise make its wall
// "cross" the floor, though scaling it could bend nothing a printer or a float32 file can see.
constexpr double FLOOR_SNAP = 1e-9;

double on_floor(double z) {
  return std::abs(z - BASE) <= FLOOR_SNAP ? BASE : z;
}

}  // namespace

Solid steepen(const Solid& roof, double slope_degrees) {
  const double k = std::tan(slope_degrees * std::numbers::pi / 180.0);
  const Mesh mesh = roof.to_mesh();
  for (const Tri& t : mesh.faces) {
    const double z0 = on_floor(mesh.vertices[t[0]][2]), z1 = on_floor(mesh.vertices[t[1]][2]),
                 z2 = on_floor(mesh.vertices[t[2]][2]);
    // Only the part above the floor would be scaled: such a triangle would bend.
    if (std::min({z0, z1, z2}) < BASE - 1e-12 && std::max({z0, z1, z2}) > BASE + 1e-12) {
      throw RuntimeError("Roof triangles cross the floor plane; cannot change slope exactly");
    }
  }
  return roof.warp([k](std::vector<Vec3>& vertices) {
    for (Vec3& v : vertices) {
      v[2] = on_floor(v[2]);
      if (v[2] > BASE) v[2] = BASE + (v[2] - BASE) * k;
    }
  });
}

Polygon projected_polygon(const Solid& solid) {
  return projected(solid);
}

namespace {

// The side of the line u -> v that p lies on: +1 left, -1 right, 0 exactly on it (p is u or
// v, or the determinant is zero with no rounding in it), 2 when the doubles cannot tell.
int side(Point2 u, Point2 v, Point2 p) {
  if (p == u || p == v) return 0;
  const double left = (v.x - u.x) * (p.y - u.y), right = (v.y - u.y) * (p.x - u.x);
  const double det = left - right;
  const double bound = 3.3306690738754716e-16 * (std::abs(left) + std::abs(right));
  if (det > bound) return 1;
  if (det < -bound) return -1;
  if (det == 0.0 && bound == 0.0) return 0;
  return 2;
}

bool certain(int s) {
  return s == 1 || s == -1;
}

// Whether the segments pq and uv certainly meet in no point but a shared end (or are the same
// segment): false when they may cross, overlap or touch elsewhere, or the doubles cannot tell.
bool apart_or_joined(Point2 p, Point2 q, Point2 u, Point2 v) {
  if (std::max(p.x, q.x) < std::min(u.x, v.x) || std::max(u.x, v.x) < std::min(p.x, q.x) ||
      std::max(p.y, q.y) < std::min(u.y, v.y) || std::max(u.y, v.y) < std::min(p.y, q.y))
    return true;
  if ((p == u && q == v) || (p == v && q == u)) return true;
  const int sp = side(u, v, p), sq = side(u, v, q), su = side(p, q, u), sv = side(p, q, v);
  if (certain(sp) && sp == sq) return true;
  if (certain(su) && su == sv) return true;
  // One shared end, the other ends off each other's line.
  if (p == u || p == v || q == u || q == v) {
    const Point2 shared = (p == u || p == v) ? p : q;
    const Point2 a = shared == p ? q : p, b = shared == u ? v : u;
    const int turn = side(shared, a, b);
    if (certain(turn)) return true;
    // On one line through the shared end, pointing away from each other: the signs of the
    // differences are exact, so is the sign of their dot product.
    return turn == 0 &&
           (a.x - shared.x) * (b.x - shared.x) + (a.y - shared.y) * (b.y - shared.y) < 0.0;
  }
  return false;
}

// Whether p may lie in the closed triangle abc (counter-clockwise): false only when p is
// certainly right of one of its edge lines.
bool maybe_inside(Point2 a, Point2 b, Point2 c, Point2 p) {
  const Point2 corners[3] = {a, b, c};
  for (int e = 0; e < 3; ++e)
    if (side(corners[e], corners[(e + 1) % 3], p) == -1) return false;
  return true;
}

struct Segment {
  Point2 a, b;
};

}  // namespace

bool shadow_within(const Solid& solid, const Polygon& poly) {
  const Mesh mesh = solid.to_mesh();
  if (mesh.faces.empty()) return true;
  if (poly.is_empty()) return false;
  std::vector<Point2> xy;
  xy.reserve(mesh.vertices.size());
  for (const Vec3& v : mesh.vertices) xy.push_back({v[0], v[1]});
  // The edges seen from above, each once.
  std::set<std::pair<std::int32_t, std::int32_t>> seen;
  std::vector<Segment> edges;
  for (const Tri& t : mesh.faces) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t i = std::min(t[k], t[(k + 1) % 3]), j = std::max(t[k], t[(k + 1) % 3]);
      if (xy[i] == xy[j] || !seen.insert({i, j}).second) continue;
      edges.push_back({xy[i], xy[j]});
    }
  }
  // An edge whose ends and middle are covered is covered when it meets the boundary only in
  // shared ends (or runs along a boundary segment): its open pieces cannot change sides.
  std::vector<Segment> boundary;
  const std::vector<PolygonRings> parts = polygons_rings(poly);
  for (const PolygonRings& rings : parts) {
    std::vector<const Ring*> all = {&rings.exterior};
    for (const Ring& h : rings.holes) all.push_back(&h);
    for (const Ring* ring : all)
      for (std::size_t k = 0; k < ring->size(); ++k) {
        const Point2 a = (*ring)[k], b = (*ring)[(k + 1) % ring->size()];
        if (!(a == b)) boundary.push_back({a, b});
      }
  }
  // Edges along the boundary need no middle: they are boundary.
  std::set<std::array<double, 4>> along;
  for (const Segment& b : boundary) {
    along.insert({b.a.x, b.a.y, b.b.x, b.b.y});
    along.insert({b.b.x, b.b.y, b.a.x, b.a.y});
  }
  std::vector<Point2> probes = xy;
  for (const Segment& e : edges)
    if (!along.count({e.a.x, e.a.y, e.b.x, e.b.y}))
      probes.push_back({0.5 * (e.a.x + e.b.x), 0.5 * (e.a.y + e.b.y)});
  {
    const PreparedGeometry region(poly);
    for (const bool covered : region.covers(probes))
      if (!covered) return false;
  }
  std::sort(boundary.begin(), boundary.end(), [](const Segment& s, const Segment& t) {
    return std::min(s.a.x, s.b.x) < std::min(t.a.x, t.b.x);
  });
  double widest = 0.0;
  for (const Segment& s : boundary) widest = std::max(widest, std::abs(s.b.x - s.a.x));
  for (const Segment& e : edges) {
    const double lo = std::min(e.a.x, e.b.x) - widest, hi = std::max(e.a.x, e.b.x);
    auto it =
        std::lower_bound(boundary.begin(), boundary.end(), lo,
                         [](const Segment& s, double x) { return std::min(s.a.x, s.b.x) < x; });
    for (; it != boundary.end() && std::min(it->a.x, it->b.x) <= hi; ++it)
      if (!apart_or_joined(e.a, e.b, it->a, it->b)) return false;
  }
  // Faces whose edges all lie in the region can still span one of its holes whole.
  for (const PolygonRings& rings : parts) {
    for (const Ring& hole : rings.holes) {
      const Point2 inside = point_xy(representative_point(polygon(hole)));
      for (const Tri& t : mesh.faces) {
        Point2 a = xy[t[0]], b = xy[t[1]], c = xy[t[2]];
        const double twice = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (twice == 0.0) continue;  // seen edge-on: its edges were tested above
        if (twice < 0.0) std::swap(b, c);
        if (maybe_inside(a, b, c, inside)) return false;
      }
    }
  }
  return true;
}

bool roof_survives_float32(const Solid& solid, double base_z) {
  const Mesh exported = solid.to_mesh();
  for (const bool rounded : {true, false}) {
    Mesh m = exported;
    for (Vec3& v : m.vertices) {
      for (double& c : v) {
        // Half to even under the default rounding mode.
        if (rounded) c = std::nearbyint(c * 1e5) / 1e5;
        c = float32_round(c);
      }
    }
    m = merge_vertices(m, 8);
    m = remove_repeated_vertex_faces(m);
    m = remove_duplicate_faces(m);
    m = remove_unused_vertices(m);
    // Writing and re-reading a binary STL changes nothing more: the coordinates are float32
    // already and equal vertices were merged above.
    const EdgeUses uses = unique_edges(m);
    bool survives = true;
    for (std::size_t e = 0; e < uses.edges.size() && survives; ++e) {
      if (uses.counts[e] == 2) continue;
      for (std::int32_t i : uses.edges[e]) {
        if (m.vertices[i][2] > base_z + 1e-05) survives = false;
      }
    }
    if (survives) return true;
  }
  return false;
}

}  // namespace brilled
