#pragma once
// Polygons for the straight-skeleton tests: random simple polygons with holes, the glyph outlines
// of the text fixture, and conversions to the forms the two skeletons take.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/rings.hpp"
#include "skeleton/algorithm.hpp"

namespace brilled::skeleton::testing {

inline double ring_area(const Ring& ring) {
  double twice = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point2& a = ring[i];
    const Point2& b = ring[(i + 1) % ring.size()];
    twice += a.x * b.y - a.y * b.x;
  }
  return twice / 2.0;
}

// Even-odd test of a point against a ring.
inline bool inside_ring(const Ring& ring, Point2 p) {
  bool in_ring = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const Point2& a = ring[i];
    const Point2& b = ring[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      in_ring = !in_ring;
    }
  }
  return in_ring;
}

// The loops of boundary edges given as start -> end, each walked from the smallest start left
// until it closes or runs out; loops of fewer than three points are dropped.
inline std::vector<Ring> boundary_loops(
    std::multimap<std::pair<double, double>, std::pair<double, double>> next) {
  using Key = std::pair<double, double>;
  std::vector<Ring> loops;
  while (!next.empty()) {
    const Key start = next.begin()->first;
    Ring loop;
    Key cur = start;
    while (true) {
      auto found = next.find(cur);
      if (found == next.end()) break;
      loop.push_back({cur.first, cur.second});
      cur = found->second;
      next.erase(found);
      if (cur == start) break;
    }
    if (loop.size() >= 3) loops.push_back(loop);
  }
  return loops;
}

// The counter-clockwise loops as exteriors, each clockwise loop a hole of the smallest exterior
// around its point `probe(loop)`; a hole with no exterior around it is dropped.
template <class Probe>
std::vector<PolygonRings> nest_in_smallest(const std::vector<Ring>& loops, Probe probe) {
  std::vector<PolygonRings> polygons;
  for (const Ring& loop : loops) {
    if (ring_area(loop) > 0) polygons.push_back({loop, {}});
  }
  for (const Ring& loop : loops) {
    if (ring_area(loop) > 0) continue;
    PolygonRings* owner = nullptr;
    const Point2 p = probe(loop);
    for (PolygonRings& polygon : polygons) {
      if (inside_ring(polygon.exterior, p) &&
          (!owner || ring_area(polygon.exterior) < ring_area(owner->exterior))) {
        owner = &polygon;
      }
    }
    if (owner) owner->holes.push_back(loop);
  }
  return polygons;
}

inline double polygon_area(const PolygonRings& polygon) {
  double area = ring_area(polygon.exterior);
  for (const Ring& hole : polygon.holes) area += ring_area(hole);  // holes are clockwise
  return area;
}

inline PointList point_list(const Ring& ring) {
  PointList points;
  for (const Point2& p : ring) points.emplace_back(p.x, p.y);
  return points;
}

inline std::vector<PointList> point_lists(const std::vector<Ring>& rings) {
  std::vector<PointList> lists;
  for (const Ring& ring : rings) lists.push_back(point_list(ring));
  return lists;
}

// A star-shaped ring around `centre` with `n` vertices at random angles and radii in
// [r_min, r_max]; counter-clockwise, or clockwise when `clockwise`.
inline Ring random_star(std::mt19937_64& rng, Point2 centre, int n, double r_min, double r_max,
                        bool clockwise) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Jittered angles keep neighbouring vertices apart, so the ring stays simple and well shaped.
  const double step = 2.0 * std::numbers::pi / n;
  const double phase = unit(rng) * step;
  Ring ring;
  for (int k = 0; k < n; ++k) {
    const double angle = phase + step * (k + 0.3 + 0.4 * unit(rng));
    const double r = r_min + (r_max - r_min) * unit(rng);
    ring.push_back({centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)});
  }
  if (clockwise) std::reverse(ring.begin(), ring.end());
  return ring;
}

// Random simple polygon `index` of a reproducible series: even indices without holes, odd ones
// with one to three holes that keep clear of each other and of the exterior.
inline PolygonRings random_polygon(int index) {
  std::mt19937_64 rng(0x5eed0000u + static_cast<unsigned>(index));
  std::uniform_int_distribution<int> vertex_count(3, 30);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double scale = 5.0 + 20.0 * unit(rng);
  const Point2 centre{40.0 * unit(rng) - 20.0, 40.0 * unit(rng) - 20.0};
  PolygonRings polygon;
  polygon.exterior = random_star(rng, centre, vertex_count(rng), 0.55 * scale, scale, false);
  if (index % 2 == 1) {
    // Holes stay inside the largest circle around the centre that the exterior leaves free.
    double free_radius = scale;
    const Ring& ext = polygon.exterior;
    for (std::size_t k = 0; k < ext.size(); ++k) {
      const Point2 a = ext[k];
      const Point2 b = ext[(k + 1) % ext.size()];
      const double ex = b.x - a.x, ey = b.y - a.y;
      const double t = std::clamp(
          ((centre.x - a.x) * ex + (centre.y - a.y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
      free_radius =
          std::min(free_radius, std::hypot(a.x + t * ex - centre.x, a.y + t * ey - centre.y));
    }
    const int holes = 1 + static_cast<int>(unit(rng) * 3.0);
    std::vector<std::pair<Point2, double>> placed;
    for (int attempt = 0; attempt < 50 && static_cast<int>(placed.size()) < holes; ++attempt) {
      const double r = (0.1 + 0.15 * unit(rng)) * free_radius;
      const double a = 2.0 * std::numbers::pi * unit(rng);
      const double d = (0.9 * free_radius - r) * std::sqrt(unit(rng));
      const Point2 c{centre.x + d * std::cos(a), centre.y + d * std::sin(a)};
      bool clear = true;
      for (const auto& [other, other_r] : placed) {
        if (std::hypot(c.x - other.x, c.y - other.y) < r + other_r + 0.05 * free_radius) {
          clear = false;
        }
      }
      if (!clear) continue;
      placed.emplace_back(c, r);
      polygon.holes.push_back(
          random_star(rng, c, 3 + static_cast<int>(unit(rng) * 8), 0.5 * r, r, true));
    }
  }
  return polygon;
}

// A facet of an ASCII STL: its normal as written and its three corners.
struct StlFacet {
  std::array<double, 3> normal{};
  std::array<std::array<double, 3>, 3> corners{};
};

// The facets of an ASCII STL that have three corners, in file order. Empty when the file cannot
// be read.
inline std::vector<StlFacet> ascii_stl_facets(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::vector<StlFacet> facets;
  std::string word;
  std::array<double, 3> normal{};
  std::vector<std::array<double, 3>> corners;
  while (in >> word) {
    if (word == "normal") {
      in >> normal[0] >> normal[1] >> normal[2];
      corners.clear();
    } else if (word == "vertex") {
      std::array<double, 3> v{};
      in >> v[0] >> v[1] >> v[2];
      corners.push_back(v);
    } else if (word == "endfacet" && corners.size() == 3) {
      facets.push_back({normal, {corners[0], corners[1], corners[2]}});
    }
  }
  return facets;
}

// The glyph tops of the text fixture (+Z facets at z = 3) as polygons with holes, from the
// boundary loops of their triangles. Empty when the file cannot be read.
inline std::vector<PolygonRings> glyph_polygons(const std::string& path) {
  using Key = std::pair<double, double>;
  std::map<std::pair<Key, Key>, int> directed;  // edge -> uses
  for (const StlFacet& f : ascii_stl_facets(path)) {
    const auto& [nx, ny, nz] = f.normal;
    const auto& corners = f.corners;
    const bool top = std::abs(nx) < 1e-9 && std::abs(ny) < 1e-9 && nz > 0.5 &&
                     std::all_of(corners.begin(), corners.end(),
                                 [](const auto& c) { return std::abs(c[2] - 3.0) < 1e-9; });
    if (!top) continue;
    for (int k = 0; k < 3; ++k) {
      const Key a{corners[k][0], corners[k][1]};
      const Key b{corners[(k + 1) % 3][0], corners[(k + 1) % 3][1]};
      if (directed.count({b, a})) {
        directed.erase({b, a});  // an inner edge, used by two triangles
      } else {
        ++directed[{a, b}];
      }
    }
  }
  std::multimap<Key, Key> next;
  for (const auto& [edge, uses] : directed) next.emplace(edge.first, edge.second);
  const std::vector<Ring> loops = boundary_loops(std::move(next));
  std::vector<PolygonRings> polygons;
  for (const Ring& loop : loops) {
    if (ring_area(loop) > 0) polygons.push_back({loop, {}});
  }
  for (const Ring& loop : loops) {
    if (ring_area(loop) > 0) continue;
    for (PolygonRings& polygon : polygons) {
      if (inside_ring(polygon.exterior, loop[0])) {
        polygon.holes.push_back(loop);
        break;
      }
    }
  }
  std::sort(polygons.begin(), polygons.end(), [](const PolygonRings& a, const PolygonRings& b) {
    return a.exterior[0].x < b.exterior[0].x;
  });
  return polygons;
}

}  // namespace brilled::skeleton::testing
