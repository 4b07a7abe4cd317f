/*
 * Splits one roof face, given as a plane ring with a high or low flag per vertex, into triangles.
 * `sloping_triangulation` searches all ways of cutting the ring along its own vertices, bars
 * triangles with three high corners and keeps the cheapest result by a shape cost. `concave_face`
 * runs the same search without that bar, then adds vertices of intermediate height on inner edges
 * between high vertices. Its added heights come from the distances to the face's low and high
 * edges, so it needs at least one of each.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "platform/errors.hpp"
#include "platform/polygons.hpp"
#include "roofs/fixed_roofs.hpp"

namespace brilled {
namespace {

double triangle_area(Point2 a, Point2 b, Point2 c) {
  return std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0;
}

double squared(Point2 a, Point2 b) {
  return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

double segment_distance(Point2 p, Point2 a, Point2 b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // A segment of zero length gives t = 0, which makes the result the distance to its single point.
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

std::vector<std::array<int, 3>> sloping_triangulation(const std::vector<Point2>& xy,
                                                      const std::vector<bool>& high) {
  const int n = static_cast<int>(xy.size());
  if (n < 3 || high.size() != xy.size()) throw RuntimeError("Invalid skeleton face projection");
  const Polygon face = polygon(Ring(xy));
  if (!is_valid(face) || area(face) < 1e-14) {
    throw RuntimeError("Invalid skeleton face projection");
  }
  // The small margin keeps rounding from rejecting triangles whose sides run along the face's own
  // border.
  const PreparedGeometry grown(buffer(face, 1e-10));

  // cost[i][k] of the sub-ring i..k closed by the chord k -> i; NaN marks "impossible".
  const double none = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::vector<double>> cost(n, std::vector<double>(n, none));
  std::vector<std::vector<int>> split(n, std::vector<int>(n, -1));
  // Two neighbouring vertices enclose nothing, so their cost is zero. Only entries with i < k are
  // ever filled.
  for (int i = 0; i + 1 < n; ++i) cost[i][i + 1] = 0.0;
  // Sub-rings are solved from short to long, because each one builds on two shorter ones. For four
  // vertices, 0..2 and 1..3 come first, then 0..3.
  for (int gap = 2; gap < n; ++gap) {
    for (int i = 0; i + gap < n; ++i) {
      const int k = i + gap;
      double best = std::numeric_limits<double>::infinity();
      int choice = -1;
      for (int m = i + 1; m < k; ++m) {
        if (std::isnan(cost[i][m]) || std::isnan(cost[m][k])) continue;
        // Three high corners would make a level triangle at the peak instead of a slope.
        if (high[i] && high[m] && high[k]) continue;
        const double a = triangle_area(xy[i], xy[m], xy[k]);
        if (a < 1e-14) continue;
        if (!grown.covers(polygon(Ring{xy[i], xy[m], xy[k]}))) continue;
        // Squared side lengths over area favour compact triangles. A right triangle with legs 1
        // and 1 costs 4 / 0.5 = 8, while legs 1 and 0.1 cost 2.02 / 0.05 = 40.4.
        const double q =
            (squared(xy[i], xy[m]) + squared(xy[m], xy[k]) + squared(xy[k], xy[i])) / a;
        const double total = cost[i][m] + cost[m][k] + q;
        // The strict comparison keeps the lowest m on a tie, so the result is repeatable.
        if (total < best) {
          best = total;
          choice = m;
        }
      }
      if (choice >= 0) {
        cost[i][k] = best;
        split[i][k] = choice;
      }
    }
  }
  if (std::isnan(cost[0][n - 1])) {
    throw RuntimeError("Fixed-height face needs an interior slope vertex");
  }
  std::vector<std::array<int, 3>> out;
  std::vector<std::pair<int, int>> stack{{0, n - 1}};
  while (!stack.empty()) {  // pre-order: the chord's triangle, then its left, then its right
    const auto [i, k] = stack.back();
    stack.pop_back();
    if (k - i < 2) continue;
    const int m = split[i][k];
    out.push_back({i, m, k});
    // The right part is pushed first so that the left one is popped first. As i < m < k, each
    // triangle keeps the ring's winding.
    stack.push_back({m, k});
    stack.push_back({i, m});
  }
  return out;
}

FaceMesh concave_face(const std::vector<Point2>& xy, const std::vector<bool>& high, double height) {
  const int n = static_cast<int>(xy.size());
  // All flags are passed as low because level triangles are acceptable here: the loop below breaks
  // them up.
  const auto triangles = sloping_triangulation(xy, std::vector<bool>(xy.size(), false));
  std::vector<std::pair<Point2, Point2>> eaves;
  std::vector<std::pair<Point2, Point2>> ridges;
  std::vector<std::pair<int, int>> boundary;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    boundary.emplace_back(std::min(i, j), std::max(i, j));
    // An edge with one low and one high end is neither eave nor ridge and does not affect the
    // added heights.
    if (!high[i] && !high[j]) eaves.emplace_back(xy[i], xy[j]);
    if (high[i] && high[j]) ridges.emplace_back(xy[i], xy[j]);
  }
  if (eaves.empty() || ridges.empty()) {
    throw RuntimeError("Cannot interpolate a concave roof face without eave/ridge support");
  }
  auto nearest = [](Point2 p, const std::vector<std::pair<Point2, Point2>>& segments) {
    double d = std::numeric_limits<double>::infinity();
    for (const auto& [a, b] : segments) d = std::min(d, segment_distance(p, a, b));
    return d;
  };
  auto elevation = [&](Point2 p) {
    const double a = nearest(p, eaves);
    const double b = nearest(p, ridges);
    const double share = a + b > 0 ? a / (a + b) : 0.0;  // on both: the eave's end of the clamp
    // With height 2, a point 1 from the eaves and 3 from the ridges lies at 0.5. For a positive
    // height, the clamp keeps added vertices strictly between eave and peak.
    return height * std::min(0.99999999, std::max(1e-08, share));
  };

  FaceMesh out;
  for (int i = 0; i < n; ++i) out.vertices.push_back({xy[i].x, xy[i].y, high[i] ? height : 0.0});
  std::map<std::pair<int, int>, int> midpoints;
  auto midpoint = [&](int a, int b) {
    const std::pair<int, int> key{std::min(a, b), std::max(a, b)};
    // Two triangles on the same inner edge get the same vertex, which prevents a crack between
    // them. The id is the list's size before the vertex is appended.
    const auto [at, added] = midpoints.try_emplace(key, static_cast<int>(out.vertices.size()));
    if (added) {
      const Point2 q{(xy[a].x + xy[b].x) / 2, (xy[a].y + xy[b].y) / 2};
      out.vertices.push_back({q.x, q.y, elevation(q)});
    }
    return at->second;
  };
  for (const auto& t : triangles) {
    std::vector<int> ring;
    for (int c = 0; c < 3; ++c) {
      const int a = t[c];
      const int b = t[(c + 1) % 3];
      ring.push_back(a);
      const std::pair<int, int> edge{std::min(a, b), std::max(a, b)};
      // Edges of the face's own ring are never split, so its border keeps exactly the given
      // vertices.
      if (high[a] && high[b] &&
          std::find(boundary.begin(), boundary.end(), edge) == boundary.end()) {
        ring.push_back(midpoint(a, b));
      }
    }
    if (ring.size() == 3) {
      out.triangles.push_back(t);
      continue;
    }
    const Point2 c{(xy[t[0]].x + xy[t[1]].x + xy[t[2]].x) / 3,
                   (xy[t[0]].y + xy[t[1]].y + xy[t[2]].y) / 3};
    const int k = static_cast<int>(out.vertices.size());
    out.vertices.push_back({c.x, c.y, elevation(c)});
    // The fan around the centroid follows the ring's winding. One split edge gives four triangles,
    // three split edges give six.
    for (std::size_t r = 0; r < ring.size(); ++r) {
      out.triangles.push_back({ring[r], ring[(r + 1) % ring.size()], k});
    }
  }
  return out;
}

}  // namespace brilled
