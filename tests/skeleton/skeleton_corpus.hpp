#pragma once
// Outlines of the kind feature extraction hands the skeleton: faceted circles, rounded tags,
// strokes with parallel and antiparallel sides, grid-snapped polygons full of collinear and
// equal-length edges, bitmap letters and the top faces of the shared fixtures. All made by code
// except the fixture faces.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/rings.hpp"
#include "skeleton_cases.hpp"

namespace brilled::skeleton::testing {

// One outline of a corpus family with a name to report it by.
struct NamedPolygon {
  std::string name;
  PolygonRings polygon;
};

// Largest extent of the exterior: the size tolerances are taken relative to.
inline double outline_size(const PolygonRings& polygon) {
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  for (const Point2& p : polygon.exterior) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  return std::max(x1 - x0, y1 - y0);
}

inline Ring transformed(const Ring& ring, double angle, double scale, Point2 offset) {
  const double c = std::cos(angle), s = std::sin(angle);
  Ring out;
  for (const Point2& p : ring) {
    out.push_back({offset.x + scale * (c * p.x - s * p.y), offset.y + scale * (s * p.x + c * p.y)});
  }
  return out;
}

inline PolygonRings transformed(const PolygonRings& polygon, double angle, double scale,
                                Point2 offset) {
  PolygonRings out{transformed(polygon.exterior, angle, scale, offset), {}};
  for (const Ring& hole : polygon.holes)
    out.holes.push_back(transformed(hole, angle, scale, offset));
  return out;
}

// Drops repeated points and points on a straight run, so that every vertex turns.
inline Ring without_collinear(const Ring& ring) {
  Ring out = ring;
  bool changed = true;
  while (changed && out.size() > 3) {
    changed = false;
    for (std::size_t i = 0; i < out.size() && out.size() > 3; ++i) {
      const Point2& a = out[(i + out.size() - 1) % out.size()];
      const Point2& b = out[i];
      const Point2& c = out[(i + 1) % out.size()];
      const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
      if (std::abs(cross) <= 1e-12 * (std::abs(b.x) + std::abs(b.y) + 1.0)) {
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        break;
      }
    }
  }
  return out;
}

// Whether two closed segments share a point (touching counts).
inline bool segments_meet(Point2 a, Point2 b, Point2 c, Point2 d) {
  auto orient = [](Point2 p, Point2 q, Point2 r) {
    const double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    return (v > 0) - (v < 0);
  };
  auto on = [](Point2 p, Point2 q, Point2 r) {  // r on segment pq, given collinear
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
  };
  const int o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
  if (o1 != o2 && o3 != o4) return true;
  return (o1 == 0 && on(a, b, c)) || (o2 == 0 && on(a, b, d)) || (o3 == 0 && on(c, d, a)) ||
         (o4 == 0 && on(c, d, b));
}

// Every ring has 3 points or more, no two edges meet except neighbours at their shared point,
// the exterior winds counter-clockwise and the holes clockwise.
inline bool is_valid_polygon(const PolygonRings& polygon) {
  std::vector<std::pair<Point2, Point2>> edges;
  std::vector<std::pair<std::size_t, std::size_t>> ring_of;  // (ring, size)
  std::vector<const Ring*> rings{&polygon.exterior};
  for (const Ring& hole : polygon.holes) rings.push_back(&hole);
  for (std::size_t r = 0; r < rings.size(); ++r) {
    const Ring& ring = *rings[r];
    if (ring.size() < 3) return false;
    if ((ring_area(ring) > 0) != (r == 0)) return false;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      edges.emplace_back(ring[i], ring[(i + 1) % ring.size()]);
      ring_of.emplace_back(r, ring.size());
    }
  }
  std::size_t start = 0;
  std::vector<std::size_t> first(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (i > 0 && ring_of[i].first != ring_of[i - 1].first) start = i;
    first[i] = start;
  }
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (edges[i].first == edges[i].second) return false;
    for (std::size_t j = i + 1; j < edges.size(); ++j) {
      const bool same_ring = ring_of[i].first == ring_of[j].first;
      const std::size_t n = ring_of[i].second;
      const bool neighbours = same_ring && (j == i + 1 || (i == first[i] && j == first[i] + n - 1));
      if (neighbours) {
        // Neighbours share one point only: no overlap back along the other.
        const Point2 a = edges[i].first, b = edges[i].second, c = edges[j].first,
                     d = edges[j].second;
        const Point2 shared = j == i + 1 ? b : a;
        const Point2 p = j == i + 1 ? a : b;
        const Point2 q = j == i + 1 ? d : c;
        const double cross =
            (p.x - shared.x) * (q.y - shared.y) - (p.y - shared.y) * (q.x - shared.x);
        const double dot =
            (p.x - shared.x) * (q.x - shared.x) + (p.y - shared.y) * (q.y - shared.y);
        if (cross == 0.0 && dot > 0.0) return false;
        (void)c;
        continue;
      }
      if (segments_meet(edges[i].first, edges[i].second, edges[j].first, edges[j].second)) {
        return false;
      }
    }
  }
  return true;
}

// ---- faceted circles ----

inline Ring regular_ring(int n, double phase) {
  Ring ring;
  for (int k = 0; k < n; ++k) {
    const double a = phase + 2.0 * std::numbers::pi * k / n;
    ring.push_back({std::cos(a), std::sin(a)});
  }
  return ring;
}

// Regular n-gons at random rotations, scales and offsets: n = 3 ... 40 twice each, then every
// eighth n up to 96 (CGAL takes long on the many coinciding events of large ones).
inline std::vector<NamedPolygon> regular_polygons() {
  std::mt19937_64 rng(0x9e6a0001u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<NamedPolygon> out;
  for (int n = 3; n <= 96; n += n < 40 ? 1 : 8) {
    for (int copy = 0; copy < 2; ++copy) {
      const double scale = 0.5 + 30.0 * unit(rng);
      const Point2 offset{200.0 * unit(rng) - 100.0, 200.0 * unit(rng) - 100.0};
      PolygonRings p{
          transformed(regular_ring(n, 0.0), 2.0 * std::numbers::pi * unit(rng), scale, offset), {}};
      out.push_back({"regular " + std::to_string(n) + "-gon #" + std::to_string(copy), p});
    }
  }
  return out;
}

// A rectangle of w x h with corners rounded at radius r, each quarter arc in `facets` pieces;
// r = h / 2 gives a stadium (the straight sides meet the arcs, no repeated point).
inline Ring rounded_rectangle(double w, double h, double r, int facets) {
  Ring ring;
  const std::array<Point2, 4> centres{{{w / 2 - r, h / 2 - r},
                                       {-w / 2 + r, h / 2 - r},
                                       {-w / 2 + r, -h / 2 + r},
                                       {w / 2 - r, -h / 2 + r}}};
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k <= facets; ++k) {
      const double a = std::numbers::pi / 2 * (q + static_cast<double>(k) / facets);
      const Point2 p{centres[q].x + r * std::cos(a), centres[q].y + r * std::sin(a)};
      if (!ring.empty() && std::hypot(p.x - ring.back().x, p.y - ring.back().y) < 1e-12) continue;
      ring.push_back(p);
    }
  }
  if (std::hypot(ring.front().x - ring.back().x, ring.front().y - ring.back().y) < 1e-12) {
    ring.pop_back();
  }
  return ring;
}

// Rounded tags (with and without a round hole) and stadiums, full circles of 8 to 64 facets.
inline std::vector<NamedPolygon> rounded_shapes() {
  std::mt19937_64 rng(0x9e6a0002u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<NamedPolygon> out;
  for (int circle : {8, 12, 16, 24, 32, 48, 64}) {
    const int quarter = circle / 4;
    for (int copy = 0; copy < 4; ++copy) {
      const double w = 10.0 + 20.0 * unit(rng), h = 4.0 + 6.0 * unit(rng);
      const double angle = copy % 2 ? 2.0 * std::numbers::pi * unit(rng) : 0.0;
      const Point2 offset{100.0 * unit(rng), 100.0 * unit(rng)};
      const double r = (0.15 + 0.3 * unit(rng)) * h;
      PolygonRings tag{rounded_rectangle(w, h, r, quarter), {}};
      out.push_back({"rounded rectangle " + std::to_string(circle) + " #" + std::to_string(copy),
                     transformed(tag, angle, 1.0, offset)});
      PolygonRings stadium{rounded_rectangle(w, h, h / 2, quarter), {}};
      out.push_back({"stadium " + std::to_string(circle) + " #" + std::to_string(copy),
                     transformed(stadium, angle, 1.0, offset)});
      Ring hole = transformed(regular_ring(circle, 0.1), 0.0, 0.3 * h, {w / 2 - 0.6 * h, 0.0});
      std::reverse(hole.begin(), hole.end());
      PolygonRings holed{rounded_rectangle(w, h, 0.45 * h, quarter), {hole}};
      out.push_back({"tag with hole " + std::to_string(circle) + " #" + std::to_string(copy),
                     transformed(holed, angle, 1.0, offset)});
    }
  }
  return out;
}

// ---- cell outlines ----

// The boundary of the filled cells of a grid, as a polygon with holes per connected part: cell
// (i, j) spans xs[i]..xs[i+1] by ys[j]..ys[j+1]; filled[j][i]. Points on straight runs are kept
// when `keep_collinear`. Cells that touch only at a corner must not occur.
inline std::vector<PolygonRings> cell_outlines(const std::vector<std::vector<bool>>& filled,
                                               const std::vector<double>& xs,
                                               const std::vector<double>& ys, bool keep_collinear) {
  const int ny = static_cast<int>(filled.size());
  const int nx = ny ? static_cast<int>(filled[0].size()) : 0;
  auto at = [&](int i, int j) { return i >= 0 && j >= 0 && i < nx && j < ny && filled[j][i]; };
  // Directed unit boundary edges between lattice corners, interior on the left.
  std::map<std::pair<int, int>, std::pair<int, int>> next;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      if (!at(i, j)) continue;
      if (!at(i, j - 1)) next[{i, j}] = {i + 1, j};
      if (!at(i + 1, j)) next[{i + 1, j}] = {i + 1, j + 1};
      if (!at(i, j + 1)) next[{i + 1, j + 1}] = {i, j + 1};
      if (!at(i - 1, j)) next[{i, j + 1}] = {i, j};
    }
  }
  std::vector<Ring> loops;
  while (!next.empty()) {
    const auto start = next.begin()->first;
    Ring loop;
    auto cur = start;
    do {
      loop.push_back({xs[cur.first], ys[cur.second]});
      const auto found = next.find(cur);
      const auto to = found->second;
      next.erase(found);
      cur = to;
    } while (cur != start);
    loops.push_back(keep_collinear ? loop : without_collinear(loop));
  }
  // A hole is probed at the middle of its first edge: its corners may lie on an exterior.
  return nest_in_smallest(loops, [](const Ring& loop) {
    return Point2{(loop[0].x + loop[1].x) / 2, (loop[0].y + loop[1].y) / 2};
  });
}

inline std::vector<std::vector<bool>> bitmap_of(const std::vector<std::string>& rows_top_down) {
  std::vector<std::vector<bool>> filled;
  for (auto it = rows_top_down.rbegin(); it != rows_top_down.rend(); ++it) {
    std::vector<bool> row;
    for (char c : *it) row.push_back(c == '#');
    filled.push_back(row);
  }
  return filled;
}

// Cell edges where column (row) k is `wide` when marked in the pattern, else `narrow`.
inline std::vector<double> cell_edges(const std::string& pattern, double wide, double narrow) {
  std::vector<double> edges{0.0};
  for (char c : pattern) edges.push_back(edges.back() + (c == 'w' ? wide : narrow));
  return edges;
}

// Bars, L, T, H, E and combs of one stroke width and of two (vertical strokes one width,
// horizontal strokes another), axis-aligned and at random rotations.
inline std::vector<NamedPolygon> stroke_shapes() {
  struct Shape {
    std::string name;
    std::vector<std::string> rows;  // top row first
    std::string columns, lines;     // 'w': stroke width, '.': free length
  };
  const std::vector<Shape> shapes = {
      {"bar", {"#####"}, "wwwww", "w"},
      {"L", {"#..", "#..", "###"}, "w.w", "w.w"},
      {"T", {"###", ".#.", ".#."}, ".w.", "w.."},
      {"H", {"#.#", "###", "#.#"}, "w.w", ".w."},
      {"E", {"###", "#..", "###", "#..", "###"}, "w..", "w.w.w"},
      {"comb", {"#.#.#.#", "#######"}, "w.w.w.w", ".w"},
      {"frame", {"###", "#.#", "###"}, "w.w", "w.w"},
  };
  std::mt19937_64 rng(0x9e6a0003u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<NamedPolygon> out;
  for (const Shape& shape : shapes) {
    for (int variant = 0; variant < 8; ++variant) {
      const double w_v = 0.5 + 2.0 * unit(rng);
      const bool two_widths = variant % 2 == 1;
      const double w_h = two_widths ? w_v * (0.5 + unit(rng)) : w_v;
      // Free lengths: equal to the stroke width, a whole multiple, or any length.
      const double free_len = variant < 4 ? w_v * (1 + variant / 2) : 1.0 + 5.0 * unit(rng);
      const auto xs = cell_edges(shape.columns, w_v, free_len);
      const auto ys = cell_edges(shape.lines, w_h, free_len);
      const auto parts = cell_outlines(bitmap_of(shape.rows), xs, ys, false);
      const double angle = variant >= 6 ? 2.0 * std::numbers::pi * unit(rng) : 0.0;
      const Point2 offset{50.0 * unit(rng), 50.0 * unit(rng)};
      for (const PolygonRings& part : parts) {
        out.push_back(
            {shape.name + " #" + std::to_string(variant), transformed(part, angle, 1.0, offset)});
      }
    }
  }
  return out;
}

// Random polygons with corners on a coarse grid, full of parallel, collinear and equal-length
// edges: random blobs of grid cells (with holes), and star polygons snapped to the grid.
inline std::vector<NamedPolygon> grid_snapped_polygons() {
  std::mt19937_64 rng(0x9e6a0004u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<NamedPolygon> out;
  for (int index = 0; out.size() < 120 && index < 2000; ++index) {
    const int n = 4 + static_cast<int>(unit(rng) * 6);
    std::vector<std::vector<bool>> filled(n, std::vector<bool>(n, false));
    for (auto& row : filled) {
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = unit(rng) < 0.6;
    }
    // Corner-only contacts make pinched outlines: fill one of the two free cells.
    for (int j = 0; j + 1 < n; ++j) {
      for (int i = 0; i + 1 < n; ++i) {
        const bool a = filled[j][i], b = filled[j][i + 1], c = filled[j + 1][i],
                   d = filled[j + 1][i + 1];
        if (a == d && b == c && a != b) {
          if (a)
            filled[j][i + 1] = true;
          else
            filled[j][i] = true;
        }
      }
    }
    bool pinched = false;
    for (int j = 0; j + 1 < n; ++j) {
      for (int i = 0; i + 1 < n; ++i) {
        const bool a = filled[j][i], b = filled[j][i + 1], c = filled[j + 1][i],
                   d = filled[j + 1][i + 1];
        if (a == d && b == c && a != b) pinched = true;
      }
    }
    if (pinched) continue;
    const double cell = 0.5 + unit(rng);
    std::vector<double> xs, ys;
    for (int k = 0; k <= n; ++k) xs.push_back(cell * k), ys.push_back(cell * k);
    const bool keep = index % 3 == 0;
    for (const PolygonRings& part : cell_outlines(filled, xs, ys, keep)) {
      if (out.size() >= 120) break;
      if (is_valid_polygon(part)) out.push_back({"grid blob " + std::to_string(index), part});
    }
  }
  for (int index = 0; out.size() < 240 && index < 5000; ++index) {
    const int n = 5 + static_cast<int>(unit(rng) * 16);
    const double grid = 1.0;
    const double r_max = 4.0 + 8.0 * unit(rng);
    Ring ring;
    for (int k = 0; k < n; ++k) {
      const double a = 2.0 * std::numbers::pi * (k + 0.2 + 0.6 * unit(rng)) / n;
      const double r = r_max * (0.4 + 0.6 * unit(rng));
      const Point2 p{grid * std::round(r * std::cos(a) / grid),
                     grid * std::round(r * std::sin(a) / grid)};
      if (!ring.empty() && p == ring.back()) continue;
      ring.push_back(p);
    }
    while (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
    PolygonRings polygon{ring, {}};
    if (index % 2 == 1) {
      // A square or a diamond hole round the centre, on the same grid.
      const double h = 1.0 + std::floor(unit(rng) * 2);
      polygon.holes.push_back(index % 4 == 1 ? Ring{{-h, -h}, {-h, h}, {h, h}, {h, -h}}
                                             : Ring{{0, -h}, {-h, 0}, {0, h}, {h, 0}});
    }
    if (!is_valid_polygon(polygon)) continue;
    out.push_back({"snapped star " + std::to_string(index), polygon});
  }
  return out;
}

// Bitmap letters O L E H 4 (5 x 7 cells of 0.5 mm) set 25 a row as on the letter plates, each
// letter one outline with its counter; every cell corner on a straight run is kept, as the cells
// of a height field give it.
inline std::vector<NamedPolygon> bitmap_letter_plate(int letters) {
  const std::vector<std::vector<std::string>> glyphs = {
      {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"},
      {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},
      {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},
      {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},
      {"#...#", "#...#", "#...#", "#####", "....#", "....#", "....#"},
  };
  constexpr int per_row = 25, pitch_x = 7, pitch_y = 9, margin = 2;
  std::vector<NamedPolygon> out;
  for (int k = 0; k < letters; ++k) {
    const int x0 = margin + (k % per_row) * pitch_x, y0 = margin + (k / per_row) * pitch_y;
    std::vector<double> xs, ys;
    for (int i = 0; i <= 5; ++i) xs.push_back(0.5 * (x0 + i));
    for (int j = 0; j <= 7; ++j) ys.push_back(0.5 * (y0 + j));
    const bool keep = k % 2 == 0;
    for (const PolygonRings& part :
         cell_outlines(bitmap_of(glyphs[k % glyphs.size()]), xs, ys, keep)) {
      out.push_back({"letter " + std::to_string(k) + (keep ? " with cell corners" : ""), part});
    }
  }
  return out;
}

// The upward faces of an ASCII STL at every height, as polygons with holes from the boundary
// loops of their triangles (the plate's own top among them, with the features' feet as holes).
// Empty when the file cannot be read.
inline std::vector<NamedPolygon> stl_top_faces(const std::string& path, const std::string& label) {
  using Key = std::pair<double, double>;
  std::map<double, std::map<std::pair<Key, Key>, int>> directed_by_z;
  for (const StlFacet& f : ascii_stl_facets(path)) {
    const auto& corners = f.corners;
    if (!(f.normal[2] > 0.99) || corners[0][2] != corners[1][2] || corners[0][2] != corners[2][2])
      continue;
    auto& directed = directed_by_z[corners[0][2]];
    for (int k = 0; k < 3; ++k) {
      const Key a{corners[k][0], corners[k][1]};
      const Key b{corners[(k + 1) % 3][0], corners[(k + 1) % 3][1]};
      if (a == b) continue;
      if (directed.count({b, a})) {
        if (--directed[{b, a}] == 0) directed.erase({b, a});
      } else {
        ++directed[{a, b}];
      }
    }
  }
  std::vector<NamedPolygon> out;
  for (const auto& [z, directed] : directed_by_z) {
    std::multimap<Key, Key> next;
    for (const auto& [edge, uses] : directed) next.emplace(edge.first, edge.second);
    std::vector<Ring> loops = boundary_loops(std::move(next));
    for (Ring& loop : loops) loop = without_collinear(loop);
    const std::vector<PolygonRings> polygons =
        nest_in_smallest(loops, [](const Ring& loop) { return loop[0]; });
    int k = 0;
    for (const PolygonRings& polygon : polygons) {
      out.push_back({label + " z=" + std::to_string(z) + " #" + std::to_string(k++), polygon});
    }
  }
  return out;
}

}  // namespace brilled::skeleton::testing
