// Arc models of a feature outline and the flat end caps of open arcs.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/least_squares.hpp"
#include "primitives/plane_vectors.hpp"
#include "primitives/tangent_roofs.hpp"

namespace brilled {
namespace {

using namespace plane_vectors;

// numpy's default quantile: linear between order statistics at q (n - 1).
double quantile(std::vector<double> values, double q) {
  // Callers must pass at least one value, since size() - 1 wraps round on an empty vector. With
  // four values and q = 0.95, pos is 2.85, so the result lies 0.85 of the way from values[2] to
  // values[3].
  std::sort(values.begin(), values.end());
  const double pos = q * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  const std::size_t hi = std::min(lo + 1, values.size() - 1);
  const double frac = pos - static_cast<double>(lo);
  return values[lo] + (values[hi] - values[lo]) * frac;
}

// All starts come first, then all ends. A vertex shared by two listed edges appears twice and so
// weighs twice in the fit.
std::vector<Point2> edge_points(const SourceGeometry& data, const std::vector<int>& edges) {
  std::vector<Point2> pts;
  pts.reserve(2 * edges.size());
  for (int e : edges) pts.push_back(data.starts[static_cast<std::size_t>(e)]);
  for (int e : edges) pts.push_back(data.ends[static_cast<std::size_t>(e)]);
  return pts;
}

// Common centre and the two wall radii of a boundary-circle pair, fitted robustly.
std::vector<double> fit_pair(const BoundaryCircle& a, const BoundaryCircle& b,
                             const std::vector<Point2>& pa, const std::vector<Point2>& pb) {
  // The unknowns are centre x, centre y, the radius of a and the radius of b. Sharing one centre
  // is what forces the two walls to be concentric.
  const std::vector<double> start{(a.c.x + b.c.x) / 2.0, (a.c.y + b.c.y) / 2.0, a.r, b.r};
  const int na = static_cast<int>(pa.size());
  auto residual = [&](int i, std::span<const double> v, std::span<double> g) {
    const Point2 p =
        i < na ? pa[static_cast<std::size_t>(i)] : pb[static_cast<std::size_t>(i - na)];
    const double dx = p.x - v[0], dy = p.y - v[1];
    const double d = std::hypot(dx, dy);
    // The direction from the centre is undefined when a point sits on it, so the gradient there is
    // set to zero instead of dividing by zero.
    g[0] = d > 0.0 ? -dx / d : 0.0;
    g[1] = d > 0.0 ? -dy / d : 0.0;
    g[2] = i < na ? -1.0 : 0.0;
    g[3] = i < na ? 0.0 : -1.0;
    return d - (i < na ? v[2] : v[3]);
  };
  return soft_l1_least_squares(start, static_cast<int>(pa.size() + pb.size()), residual,
                               {.loss_scale = 0.01});
}

}  // namespace

Json to_json(const ArcModel& model) {
  Json j = Json::object();
  j["center"] = Json::array({model.center.x, model.center.y});
  j["radius"] = model.radius;
  j["height"] = model.height;
  j["fit_error"] = model.fit_error;
  j["coverage"] = model.coverage;
  j["boundary_support"] = model.boundary_support;
  j["boundary_edges"] = Json::array({model.boundary_edges[0], model.boundary_edges[1]});
  return j;
}

// Tries each pair of circles once, cheapest tests first: the circles' own sizes, then a joint fit,
// then sampling against the outline. Survivors are ranked, and near copies of a better one are
// dropped.
std::vector<ArcModel> arc_models(const Polygon& poly, const SourceGeometry& data,
                                 bool allow_partial) {
  const auto& circles = data.circles;
  std::vector<ArcModel> proposals;
  std::optional<PreparedGeometry> prepared;
  // Distance to the outline's rings, one indexed ring at a time: the same least distance as to
  // the whole boundary, without measuring every segment for every sample.
  std::optional<GeometryTree> rings;
  // Dereferences `rings`, which stays empty until the first pair passes the fit, so it must not be
  // called before the emplace below.
  auto clearance = [&](Point2 p) { return rings->nearest_distance(point(p)); };
  for (std::size_t ia = 0; ia < circles.size(); ++ia) {
    for (std::size_t ib = ia + 1; ib < circles.size(); ++ib) {
      const BoundaryCircle& a = circles[ia];
      const BoundaryCircle& b = circles[ib];
      const double width = std::fabs(a.r - b.r);
      // Written as a negated range so that a NaN width is rejected too.
      if (!(0.16 < width && width < 3.8)) continue;
      if (dist(a.c, b.c) > 0.22 * width) continue;
      if (std::min(a.support / a.r, b.support / b.r) < (allow_partial ? 0.55 : 1.1)) continue;

      const auto pa = edge_points(data, a.edges);
      const auto pb = edge_points(data, b.edges);
      const auto v = fit_pair(a, b, pa, pb);
      const Point2 c{v[0], v[1]};
      // Either circle may be the outer one, so the radii are sorted here. Walls at 4 and 6 give a
      // midline radius r = 5 and a half-width h = 1.
      const double ri = std::min(v[2], v[3]), ro = std::max(v[2], v[3]);
      const double r = (ri + ro) / 2.0, h = (ro - ri) / 2.0;
      if (ri <= 0.0 || h < 0.08) continue;
      std::vector<double> residuals;
      residuals.reserve(pa.size() + pb.size());
      // Each point is measured against its own circle's fitted radius, v[2] or v[3], because ri
      // and ro no longer tell which circle is which.
      for (const Point2& p : pa) residuals.push_back(std::fabs(dist(p, c) - v[2]));
      for (const Point2& p : pb) residuals.push_back(std::fabs(dist(p, c) - v[3]));
      // The 95th percentile lets a few stray points pass without rejecting the pair.
      const double error = residuals.empty() ? 0.0 : quantile(residuals, 0.95);
      if (error > 0.04) continue;

      if (!prepared) {
        prepared.emplace(poly);
        rings.emplace(linear_parts(boundary(poly)));
      }
      std::vector<Point2> unit(180), samples(180);
      for (int k = 0; k < 180; ++k) {
        const double theta = 2.0 * std::numbers::pi * k / 180.0;
        unit[k] = {std::cos(theta), std::sin(theta)};
        samples[k] = {c.x + r * unit[k].x, c.y + r * unit[k].y};
      }
      const std::vector<bool> covered = prepared->covers(samples);
      std::vector<int> supported;
      for (int k = 0; k < 180; ++k) {
        // In a full band the midline is h away from both walls, so a clearance under 0.7 h means
        // an end or a narrowing. The covered test is needed as well, because distance to the rings
        // is also positive outside the polygon.
        if (covered[k] && clearance(samples[k]) > 0.7 * h) supported.push_back(k);
      }
      const double coverage = static_cast<double>(supported.size()) / 180.0;
      // Partial arcs need 12 of the 180 samples (11 / 180 is 0.061), others 45. This also keeps
      // `supported` non-empty for the division below.
      if (coverage < (allow_partial ? 0.065 : 0.25)) continue;
      int near = 0;
      for (int k : supported) {
        const Point2 inner{c.x + ri * unit[k].x, c.y + ri * unit[k].y};
        const Point2 outer{c.x + ro * unit[k].x, c.y + ro * unit[k].y};
        // Taking the larger distance makes a sample count only when both walls lie on the outline
        // there.
        if (std::max(clearance(inner), clearance(outer)) < 0.08) ++near;
      }
      const double fraction = static_cast<double>(near) / static_cast<double>(supported.size());
      if (fraction < 0.35) continue;
      ArcModel m;
      m.center = c;
      m.radius = r;
      m.height = h;
      m.fit_error = error;
      m.coverage = coverage;
      m.boundary_support = fraction;
      m.boundary_edges = {a.edges, b.edges};
      proposals.push_back(std::move(m));
    }
  }
  // Highest coverage times boundary support first, then the smaller fit error; full ties keep pair
  // order. The duplicate pass relies on this order, as the first of two similar models is kept.
  std::stable_sort(proposals.begin(), proposals.end(), [](const ArcModel& p, const ArcModel& q) {
    const double kp = -p.coverage * p.boundary_support, kq = -q.coverage * q.boundary_support;
    if (kp != kq) return kp < kq;
    return p.fit_error < q.fit_error;
  });
  std::vector<ArcModel> result;
  for (ArcModel& q : proposals) {
    const bool duplicate = std::any_of(result.begin(), result.end(), [&](const ArcModel& m) {
      // The thinner band sets the tolerance: half-widths 1 and 0.5 match only with centres within
      // 0.125 and radii within 0.1.
      const double hmin = std::min(q.height, m.height);
      return dist(q.center, m.center) < 0.25 * hmin && std::fabs(q.radius - m.radius) < 0.2 * hmin;
    });
    if (!duplicate) result.push_back(std::move(q));
  }
  return result;
}

// Looks for source edges that run radially across the band, and returns for each the point where
// its line meets the midline circle, with a unit normal pointing into the polygon.
std::vector<EndCap> model_caps(const Polygon& poly, const ArcModel& model,
                               const SourceGeometry& data) {
  const Point2 c = model.center;
  const double r = model.radius, h = model.height;
  std::vector<EndCap> caps;
  std::optional<PreparedGeometry> prepared;
  auto inside = [&](Point2 p) {
    if (!prepared) prepared.emplace(poly);
    return prepared->contains(point(p));
  };
  for (std::size_t i = 0; i < data.starts.size(); ++i) {
    const Point2 a = data.starts[i], b = data.ends[i];
    const double length = dist(a, b);
    if (!(0.35 * h < length && length < 2.6 * h)) continue;
    const Point2 direction{(b.x - a.x) / length, (b.y - a.y) / length};
    const Point2 mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    const Point2 radial{mid.x - c.x, mid.y - c.y};
    const double rlen = std::hypot(radial.x, radial.y);
    if (std::fabs(rlen - r) > 1.05 * h) continue;
    // Within about 16 degrees of radial; the absolute value accepts edges running inward or
    // outward.
    if (std::fabs(direction.x * radial.x / rlen + direction.y * radial.y / rlen) < 0.96) continue;
    const double rho1 = std::min(dist(a, c), dist(b, c));
    const double rho2 = std::max(dist(a, c), dist(b, c));
    if (rho1 < r - 1.12 * h || rho2 > r + 1.12 * h) continue;
    // One end near its wall is enough. With r = 5 and h = 1, an edge from 4.05 to 5.2 passes
    // because its inner end is 0.05 from the wall at 4.
    if (std::min(std::fabs(rho1 - (r - h)), std::fabs(rho2 - (r + h))) > 0.12 * h) continue;
    Point2 normal{-direction.y, direction.x};
    // Captures `normal` by reference, so the second call tests the opposite side after the flip.
    // An edge with neither side inside is skipped.
    auto probe = [&] { return Point2{mid.x + 0.2 * h * normal.x, mid.y + 0.2 * h * normal.y}; };
    if (!inside(probe())) normal = {-normal.x, -normal.y};
    if (!inside(probe())) continue;
    if (std::any_of(caps.begin(), caps.end(),
                    [&](const EndCap& q) { return dist(mid, q.point) < 0.2 * h; })) {
      continue;
    }
    const double along = (mid.x - c.x) * normal.x + (mid.y - c.y) * normal.y;
    // The point of the edge's line nearest the centre. The midline circle crosses that line at
    // `extent` either side: r = 5 and a foot 3 away give 4. If the line misses the circle, the
    // clamp makes both crossings the foot itself.
    const Point2 foot{c.x + normal.x * along, c.y + normal.y * along};
    const Point2 tangent{-normal.y, normal.x};
    const double fc = dist(foot, c);
    const double extent = std::sqrt(std::max(0.0, r * r - fc * fc));
    const Point2 plus{foot.x + extent * tangent.x, foot.y + extent * tangent.y};
    const Point2 minus{foot.x - extent * tangent.x, foot.y - extent * tangent.y};
    // The line crosses the circle twice, on opposite sides of the foot, so the crossing nearer the
    // edge's midpoint is the one at this cap.
    caps.push_back({dist(minus, mid) < dist(plus, mid) ? minus : plus, normal});
  }
  return caps;
}

}  // namespace brilled
