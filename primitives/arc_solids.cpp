// Finite arc solids with their cap cuts, footprints, and the flat bridges between ridges.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include "platform/errors.hpp"
#include "primitives/angles.hpp"
#include "primitives/brill_v2.hpp"
#include "primitives/plane_vectors.hpp"
#include "primitives/tangent_roofs.hpp"

namespace brilled {
namespace {

using namespace plane_vectors;

// Builds solids for curved strokes, either full rings or arcs between two caps, and the flat
// pieces that bridge two ridges. For an open arc, finite_arc_solid finds which way round the
// circle the stroke runs, sweeps the roof section along it and cuts both ends to a 45-degree
// slope. It also stores the ridge polyline in the ArcModel, and curved_flat_connector stands its
// rows on the ridges of two such models, so these must be set before bridging. Hand-indexed meshes
// pass through processed_solid, while the simpler convex pieces are plain hulls.
std::vector<double> linspace(double a, double b, int n) {
  std::vector<double> out(static_cast<std::size_t>(n));
  // One sample has no step; the division below would be by zero.
  if (n == 1) {
    out[0] = a;
    return out;
  }
  const double step = (b - a) / (n - 1);
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = a + i * step;
  // Assigned outright, because a + (n - 1) * step can miss b by a rounding error.
  out.back() = b;
  return out;
}

// Coincident vertices merged, then every face turned outward, then converted.
Solid processed_solid(const Mesh& mesh) {
  // The builders here do not keep one winding throughout, so this step has to come before
  // solid_mesh, which rejects what Manifold cannot close.
  return solid_mesh(outward_wound(merge_vertices(mesh)));
}

// Where a cap line meets the ridge circle, nearer to the cap point.
double cap_angle(Point2 c, double r, const EndCap& cap) {
  const Point2 n = cap.inward;
  // Signed distance from the centre to the cap line, measured along the inward normal, which must
  // have unit length for foot to lie on the line.
  const double along = (cap.point.x - c.x) * n.x + (cap.point.y - c.y) * n.y;
  const Point2 foot{c.x + along * n.x, c.y + along * n.y};
  const Point2 t{-n.y, n.x};
  const double fc = dist(foot, c);
  // Half the chord that the cap line cuts from the circle: r = 5 and fc = 3 give 4. A line that
  // misses the circle is clamped to 0, so both crossings fall on foot and the angle simply points
  // towards the line.
  const double extent = std::sqrt(std::max(0.0, r * r - fc * fc));
  const Point2 plus{foot.x + extent * t.x, foot.y + extent * t.y};
  const Point2 minus{foot.x - extent * t.x, foot.y - extent * t.y};
  const Point2 q = dist(minus, cap.point) < dist(plus, cap.point) ? minus : plus;
  return std::atan2(q.y - c.y, q.x - c.x);
}

}  // namespace

// Hull of two rectangles whose half sizes grow by the height itself, so the side walls lean
// outward at 45 degrees. With n_extent = 1 and height = 2 the half size along n is 1 at BASE and 3
// at BASE + 2. n and t should be perpendicular unit vectors.
Solid local_frustum(Point2 center, Point2 n, Point2 t, double n_extent, double t_extent,
                    double height) {
  std::vector<Vec3> pts;
  for (double z : {0.0, height}) {
    for (auto [sn, st] : {std::pair{-1.0, -1.0}, {-1.0, 1.0}, {1.0, 1.0}, {1.0, -1.0}}) {
      const double a = sn * (n_extent + z), b = st * (t_extent + z);
      pts.push_back({center.x + a * n.x + b * t.x, center.y + a * n.y + b * t.y, BASE + z});
    }
  }
  return Solid::hull(pts);
}

// The projection may come as several polygons, so they are united into one footprint; no polygons
// at all give the empty polygon.
Polygon projected(const Solid& solid) {
  std::vector<Geometry> parts;
  for (const PolygonRings& rings : solid.project()) parts.push_back(polygon(rings));
  if (parts.empty()) return empty_polygon();
  return unary_union(parts);
}

Mesh open_arc_mesh(Point2 c, double r, double h, double start, double span) {
  // Segments are at most 0.06 long on the ridge circle and number at least 12; the extra one turns
  // segments into angles. r = 2 and span = 1 give 33.3, so 34 segments and 35 angles.
  const int count = std::max(12, static_cast<int>(std::ceil(span * r / 0.06))) + 1;
  const std::vector<double> thetas = linspace(start, start + span, count);
  const std::array<std::array<double, 2>, 5> section = ring_section(r, h);
  Mesh mesh;
  // Vertices are stored corner by corner: corner k at angle i has index k * count + i, which the
  // face loops below rely on.
  for (const auto& [radius, z] : section) {
    for (double theta : thetas) {
      mesh.vertices.push_back({c.x + radius * std::cos(theta), c.y + radius * std::sin(theta), z});
    }
  }
  for (int k = 0; k < 5; ++k) {
    const int k2 = (k + 1) % 5;
    // Stops one short of count instead of wrapping round, since the arc is open; the two ends are
    // closed separately.
    for (int i = 0; i + 1 < count; ++i) {
      mesh.faces.push_back({k * count + i, k2 * count + i, k2 * count + i + 1});
      mesh.faces.push_back({k * count + i, k2 * count + i + 1, k * count + i + 1});
    }
  }
  // The section is a convex pentagon, so a fan from its inner eave fills it. Both ends use the
  // same vertex order, which leaves one of them facing inward until processed_solid turns it.
  for (int e : {0, count - 1}) {
    mesh.faces.push_back({e, count + e, 2 * count + e});
    mesh.faces.push_back({e, 2 * count + e, 3 * count + e});
    mesh.faces.push_back({e, 3 * count + e, 4 * count + e});
  }
  return mesh;
}

// Takes no caps for a full ring or exactly two for an open arc, and throws ValueError for any
// other number. Besides returning the solid it replaces the model's ridge, before the cap cuts, so
// the stored polyline still runs to the full ends of the arc.
Solid finite_arc_solid(const Polygon& poly, ArcModel& model, const std::vector<EndCap>& caps) {
  const Point2 c = model.center;
  const double r = model.radius, h = model.height;
  if (caps.empty()) {
    // The same step count as in ring_solid, so the stored ridge points lie on the ridge vertices
    // of the ring.
    const int count = ring_steps(r);
    std::vector<Point2> ridge;
    ridge.reserve(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
      const double theta = TWO_PI * i / count;
      ridge.push_back({c.x + r * std::cos(theta), c.y + r * std::sin(theta)});
    }
    ridge.push_back(ridge.front());  // closed, so that crossings near angle 0 are found
    model.set_ridge(std::move(ridge));
    // h is the half width here, while ring_solid takes the whole width.
    return ring_solid(c, r, 2.0 * h);
  }
  if (caps.size() != 2) throw ValueError("An open arc needs two supported source endcaps");

  const std::array<double, 2> angles{cap_angle(c, r, caps[0]), cap_angle(c, r, caps[1])};
  const PreparedGeometry prepared(poly);
  // The score of -1 loses to any real one. Tuples compare in order, so equal scores are settled by
  // the longer span.
  std::tuple<double, double, double> best{-1.0, 0.0, 0.0};
  // Two caps bound two arcs, one on either side of the circle, and their angles do not tell which
  // one is the stroke. Both orders are tried and the coverage by the polygon decides.
  for (auto [a, b] : {std::pair{angles[0], angles[1]}, std::pair{angles[1], angles[0]}}) {
    const double span = wrap_angle(b - a);
    std::vector<Point2> tests;
    // Leaves out the outer 1 percent at either end, where samples sit so close to the caps that a
    // slight offset could put them outside.
    for (double theta : linspace(a + 0.01 * span, a + 0.99 * span, 90)) {
      tests.push_back({c.x + r * std::cos(theta), c.y + r * std::sin(theta)});
    }
    const auto covered = prepared.covers(tests);
    const double score =
        static_cast<double>(std::count(covered.begin(), covered.end(), true)) / 90.0;
    best = std::max(best, std::tuple{score, span, a});
  }
  const auto [score, span, start] = best;
  // Of the 90 samples at least 88 must be covered: 88 / 90 is 0.978, but 87 / 90 is 0.967 and is
  // refused.
  if (score < 0.97) throw ValueError("No supported continuous arc between the source caps");

  // Must stay the same formula as in open_arc_mesh, so that the ridge polyline and the ridge
  // vertices of the mesh share their angles.
  const int count = std::max(12, static_cast<int>(std::ceil(span * r / 0.06))) + 1;
  std::vector<Point2> ridge;
  for (double theta : linspace(start, start + span, count)) {
    ridge.push_back({c.x + r * std::cos(theta), c.y + r * std::sin(theta)});
  }
  model.set_ridge(std::move(ridge));
  Solid solid = processed_solid(open_arc_mesh(c, r, h, start, span));

  const double root = std::sqrt(2.0);
  for (const EndCap& cap : caps) {
    const Point2 p = cap.point, n = cap.inward;
    // The plane holds the points whose height above BASE equals their distance inward from the
    // cap: 0 at the cap point, 0.5 at half a unit inside. The ridge therefore regains its full
    // height h at a distance h from the cap.
    const Solid limited = solid.trim_by_plane({n.x / root, n.y / root, -1.0 / root},
                                              (p.x * n.x + p.y * n.y - BASE) / root);
    // Confines the cut to the neighbourhood of this cap, as the plane is endless and could also
    // slice the arc where it curves back. At BASE the region reaches from 0.2 h outside the cap to
    // h inside and 1.1 h to both sides. It starts at BASE, so the skirt below is not cut.
    const Solid region = local_frustum({p.x + 0.4 * h * n.x, p.y + 0.4 * h * n.y}, {-n.y, n.x}, n,
                                       1.1 * h, 0.6 * h, 4.0 * h);
    // What is subtracted is the part of the region outside the trimmed solid, so the arc changes
    // only inside the region.
    solid = solid.difference(region.difference(limited));
  }
  return solid;
}

// The top at BASE + h spans exactly p1 to p2 and half_length to both sides along t; the foot at
// BASE is h wider all round, giving 45-degree slopes. Ends 3 apart with h = 1 and half_length = 2
// have a 3 by 4 top and a 5 by 6 foot.
Solid flat_connector(Point2 p1, Point2 p2, Point2 t, double h, double half_length) {
  const double len = dist(p1, p2);
  // Coinciding ends give no direction to divide out for n.
  if (len < 1e-09) return Solid();
  const Point2 n{(p2.x - p1.x) / len, (p2.y - p1.y) / len};
  std::vector<Vec3> pts;
  for (double z : {0.0, h}) {
    const double expansion = h - z;
    for (auto [p, sign] : {std::pair{p1, -1.0}, std::pair{p2, 1.0}}) {
      for (double along : {-1.0, 1.0}) {
        const double a = sign * expansion, b = along * (half_length + expansion);
        pts.push_back({p.x + a * n.x + b * t.x, p.y + a * n.y + b * t.y, BASE + z});
      }
    }
  }
  return Solid::hull(pts);
}

std::vector<double> bridge_knots(double end, double flat_length, std::span<const double> along) {
  // The count is truncated, so rows can be slightly more than 0.04 apart: end = 0.51 gives 25
  // intervals of 0.0408.
  const int intervals = std::max(16, static_cast<int>(2.0 * end / 0.04));
  std::vector<double> knots = linspace(-end, end, intervals + 1);
  // The roof starts to fall at these two positions, and a row on each keeps the crease sharp.
  knots.push_back(-flat_length);
  knots.push_back(flat_length);
  for (double y : along) {
    // Rows at the ridge vertices let the bridge bend exactly where the polylines do.
    if (-end < y && y < end) knots.push_back(y);
  }
  std::sort(knots.begin(), knots.end());
  knots.erase(std::unique(knots.begin(), knots.end()), knots.end());
  // Rows a hair apart would weld into repeated-index triangles on the 1e-8 vertex grid.
  std::vector<double> kept;
  for (double y : knots) {
    // Measured from the last kept row, not the previous knot, so a run of tiny steps cannot slip
    // through.
    if (kept.empty() || y - kept.back() >= 1e-7) kept.push_back(y);
  }
  return kept;
}

// Lofts a bridge between two curved ridges in a frame with x along n and y along t. Each row at
// constant y runs from ridge a, expected on the low x side, to ridge b, and consecutive rows are
// joined into a closed tube. Returns the empty solid when fewer than two rows are usable.
Solid curved_flat_connector(const ArcModel& a, const ArcModel& b, Point2 origin, Point2 n, Point2 t,
                            double height, double flat_length) {
  const double end = flat_length + height;
  auto local = [&](const std::vector<Point2>& ridge) {
    std::vector<Point2> out;
    out.reserve(ridge.size());
    for (const Point2& p : ridge) {
      const double dx = p.x - origin.x, dy = p.y - origin.y;
      out.push_back({dx * n.x + dy * n.y, dx * t.x + dy * t.y});
    }
    return out;
  };
  const std::vector<Point2> ra = local(a.ridge()), rb = local(b.ridge());
  std::vector<double> along;
  for (const Point2& p : ra) along.push_back(p.y);
  for (const Point2& p : rb) along.push_back(p.y);
  // A crossing at a ridge vertex keeps the vertex index, so that the row can stand on the
  // vertex itself instead of a point a rounding error away from it.
  struct Crossing {
    double x;
    std::ptrdiff_t vertex;  // -1 between vertices
  };
  auto crossings = [](const std::vector<Point2>& ridge, double y) {
    std::vector<Crossing> xs;
    for (std::size_t i = 0; i + 1 < ridge.size(); ++i) {
      const Point2 p = ridge[i], q = ridge[i + 1];
      // A segment parallel to the row would divide by almost zero; its neighbours supply the
      // crossings at its ends.
      if (std::fabs(q.y - p.y) < 1e-12) continue;
      const double alpha = (y - p.y) / (q.y - p.y);
      // The slack keeps a row through a vertex from falling between two segments. Such a row may
      // be reported twice, which does no harm as only an extreme crossing is used.
      if (-1e-09 <= alpha && alpha <= 1.000000001) {
        const auto at = static_cast<std::ptrdiff_t>(i);
        // Exact comparison works because knots taken from the ridges are unchanged copies of the
        // vertex y, which makes alpha exactly 0 or 1 there.
        xs.push_back({p.x + alpha * (q.x - p.x), alpha == 0.0 ? at : alpha == 1.0 ? at + 1 : -1});
      }
    }
    return xs;
  };
  auto by_x = [](const Crossing& u, const Crossing& v) { return u.x < v.x; };
  Mesh mesh;
  for (double y : bridge_knots(end, flat_length, along)) {
    const auto xa = crossings(ra, y);
    if (xa.empty()) continue;
    const auto xb = crossings(rb, y);
    if (xb.empty()) continue;
    // A ridge can cross the row several times; the crossings that face each other are the largest
    // x on a and the smallest on b.
    const Crossing ca = *std::max_element(xa.begin(), xa.end(), by_x);
    const Crossing cb = *std::min_element(xb.begin(), xb.end(), by_x);
    const double x0 = ca.x, x1 = cb.x;
    if (x1 - x0 < 1e-08) continue;
    // Flat in the middle, then falling at 45 degrees: with flat_length = 2 and height = 1, y = 1.5
    // gives 1, y = 2.5 gives 0.5 and y = 3 gives 0.
    const double z = std::max(0.0, std::min(height, end - std::fabs(y)));
    auto placed = [&](const Crossing& c, const std::vector<Point2>& ridge) {
      if (c.vertex >= 0) return ridge[static_cast<std::size_t>(c.vertex)];
      return Point2{origin.x + c.x * n.x + y * t.x, origin.y + c.x * n.y + y * t.y};
    };
    const Point2 pa = placed(ca, a.ridge()), pb = placed(cb, b.ridge());
    mesh.vertices.push_back({pa.x, pa.y, BASE + z});
    mesh.vertices.push_back({pb.x, pb.y, BASE + z});
    // The underside lies a little below BASE, so even the outermost rows, where z is 0, keep some
    // thickness.
    mesh.vertices.push_back({pb.x, pb.y, BASE - 0.01});
    mesh.vertices.push_back({pa.x, pa.y, BASE - 0.01});
  }
  // Only rows that were kept count here, four vertices each.
  const int rows = static_cast<int>(mesh.vertices.size() / 4);
  if (rows < 2) return Solid();
  for (int i = 0; i + 1 < rows; ++i) {
    for (int k = 0; k < 4; ++k) {
      const int k2 = (k + 1) % 4;
      mesh.faces.push_back({4 * i + k, 4 * i + k2, 4 * (i + 1) + k2});
      mesh.faces.push_back({4 * i + k, 4 * (i + 1) + k2, 4 * (i + 1) + k});
    }
  }
  const int off = 4 * (rows - 1);
  mesh.faces.push_back({0, 1, 2});
  mesh.faces.push_back({0, 2, 3});
  mesh.faces.push_back({off, off + 2, off + 1});
  mesh.faces.push_back({off, off + 3, off + 2});
  return processed_solid(mesh);
}

}  // namespace brilled
