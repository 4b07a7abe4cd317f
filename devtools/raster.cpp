// Inside masks by scanline, the exact distance transform and the medial axis.

#include "devtools/raster.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <random>

namespace brilled {

namespace {

// Centres closer than this to a computed crossing are left to the exact containment test.
constexpr double CROSSING_MARGIN = 1e-9;

struct Segment {
  Point2 a;
  Point2 b;
};

std::vector<Segment> ring_segments(const Polygon& poly, std::vector<double>& vertex_ys) {
  std::vector<Geometry> rings{exterior_ring(poly)};
  for (const Geometry& hole : interior_rings(poly)) rings.push_back(hole);
  std::vector<Segment> segments;
  for (const Geometry& ring : rings) {
    const std::vector<Point2> pts = coordinates(ring);  // closed: first point repeated
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) segments.push_back({pts[k], pts[k + 1]});
    for (const Point2& p : pts) vertex_ys.push_back(p.y);
  }
  std::sort(vertex_ys.begin(), vertex_ys.end());
  return segments;
}

// Index of the first value of the ascending `xs` that is greater than `x`.
std::size_t first_above(const std::vector<double>& xs, double x) {
  return static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin());
}
// Index of the first value that is not less than `x`.
std::size_t first_not_below(const std::vector<double>& xs, double x) {
  return static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {  // b > 0
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Offsets of the 8 neighbours in listing order: row offset first, then column offset.
constexpr std::array<std::array<int, 2>, 8> NEIGHBOUR_OFFSETS{
    {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

// Number of 8-connected groups that the set neighbours (bit k for offset k) form within the
// 3 x 3 window without its centre.
constexpr std::array<std::uint8_t, 256> neighbour_groups() {
  std::array<std::uint8_t, 256> table{};
  for (int pattern = 0; pattern < 256; ++pattern) {
    std::array<int, 8> group{-1, -1, -1, -1, -1, -1, -1, -1};
    int groups = 0;
    for (int seed = 0; seed < 8; ++seed) {
      if (!(pattern >> seed & 1) || group[seed] >= 0) continue;
      std::array<int, 8> stack{};
      int top = 0;
      stack[top++] = seed;
      group[seed] = groups;
      while (top > 0) {
        const int k = stack[--top];
        for (int l = 0; l < 8; ++l) {
          if (!(pattern >> l & 1) || group[l] >= 0) continue;
          const int dr = NEIGHBOUR_OFFSETS[k][0] - NEIGHBOUR_OFFSETS[l][0];
          const int dc = NEIGHBOUR_OFFSETS[k][1] - NEIGHBOUR_OFFSETS[l][1];
          if (dr >= -1 && dr <= 1 && dc >= -1 && dc <= 1) {
            group[l] = groups;
            stack[top++] = l;
          }
        }
      }
      ++groups;
    }
    table[pattern] = static_cast<std::uint8_t>(groups);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> NEIGHBOUR_GROUPS = neighbour_groups();

// The set neighbours of (r, c) as a bit pattern in offset order; outside the image is unset.
unsigned neighbour_pattern(const std::vector<std::uint8_t>& image, RasterShape shape, int r,
                           int c) {
  unsigned pattern = 0;
  for (int k = 0; k < 8; ++k) {
    const int rr = r + NEIGHBOUR_OFFSETS[k][0], cc = c + NEIGHBOUR_OFFSETS[k][1];
    if (rr < 0 || cc < 0 || rr >= shape.rows || cc >= shape.columns) continue;
    if (image[static_cast<std::size_t>(rr) * shape.columns + cc]) pattern |= 1u << k;
  }
  return pattern;
}

// Ascending order of distinct 64-bit keys by least-significant-digit radix passes of 16 bits
// (a pass whose digit never changes is skipped).
void radix_sort(std::vector<std::uint64_t>& keys) {
  std::vector<std::uint64_t> buffer(keys.size());
  for (int shift = 0; shift < 64; shift += 16) {
    std::vector<std::size_t> count(65537, 0);
    for (const std::uint64_t k : keys) ++count[((k >> shift) & 0xffff) + 1];
    if (!keys.empty() && count[((keys[0] >> shift) & 0xffff) + 1] == keys.size()) continue;
    for (std::size_t d = 1; d < count.size(); ++d) count[d] += count[d - 1];
    for (const std::uint64_t k : keys) buffer[count[(k >> shift) & 0xffff]++] = k;
    keys.swap(buffer);
  }
}

}  // namespace

std::vector<std::uint8_t> inside_mask(const Polygon& poly, const std::vector<double>& xs,
                                      const std::vector<double>& ys) {
  std::vector<double> vertex_ys;
  const std::vector<Segment> segments = ring_segments(poly, vertex_ys);
  const std::size_t columns = xs.size();
  std::vector<std::uint8_t> mask(columns * ys.size(), 0);
  const PreparedGeometry prepared(poly);
  std::vector<Point2> doubtful;
  std::vector<std::size_t> doubtful_cells;
  std::vector<double> crossings;
  for (std::size_t i = 0; i < ys.size(); ++i) {
    const double y = ys[i];
    std::uint8_t* row = mask.data() + i * columns;
    if (std::binary_search(vertex_ys.begin(), vertex_ys.end(), y)) {
      // A row through a vertex meets the outline where crossings are not clear-cut.
      for (std::size_t j = 0; j < columns; ++j) {
        doubtful.push_back({xs[j], y});
        doubtful_cells.push_back(i * columns + j);
      }
      continue;
    }
    crossings.clear();
    for (const Segment& s : segments) {
      if ((s.a.y < y) != (s.b.y < y)) {
        crossings.push_back(s.a.x + (y - s.a.y) * (s.b.x - s.a.x) / (s.b.y - s.a.y));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      const std::size_t from = first_above(xs, crossings[k]);
      const std::size_t to = first_not_below(xs, crossings[k + 1]);
      for (std::size_t j = from; j < to; ++j) row[j] = 1;
    }
    for (const double c : crossings) {
      const std::size_t from = first_not_below(xs, c - CROSSING_MARGIN);
      const std::size_t to = first_above(xs, c + CROSSING_MARGIN);
      for (std::size_t j = from; j < to; ++j) {
        doubtful.push_back({xs[j], y});
        doubtful_cells.push_back(i * columns + j);
      }
    }
  }
  if (!doubtful.empty()) {
    const std::vector<bool> inside = prepared.contains(doubtful);
    for (std::size_t k = 0; k < doubtful.size(); ++k) mask[doubtful_cells[k]] = inside[k];
  }
  return mask;
}

std::vector<std::uint8_t> contains_mask(const Polygon& poly, const std::vector<double>& xs,
                                        const std::vector<double>& ys) {
  std::vector<Point2> centres;
  centres.reserve(xs.size() * ys.size());
  for (const double y : ys) {
    for (const double x : xs) centres.push_back({x, y});
  }
  exterior_ring(poly);  // the same refusal of anything but one polygon
  const std::vector<bool> inside = PreparedGeometry(poly).contains(centres);
  return std::vector<std::uint8_t>(inside.begin(), inside.end());
}

std::vector<std::int64_t> squared_distance_transform(const std::vector<std::uint8_t>& image,
                                                     RasterShape shape) {
  const int rows = shape.rows, columns = shape.columns;
  const std::int64_t far = static_cast<std::int64_t>(rows) + columns;
  std::vector<std::int64_t> g(image.size());
  // Distance to the nearest unset cell in the same column.
  for (int c = 0; c < columns; ++c) {
    std::int64_t run = far;
    for (int r = 0; r < rows; ++r) {
      const std::size_t k = static_cast<std::size_t>(r) * columns + c;
      run = image[k] ? std::min(far, run + 1) : 0;
      g[k] = run;
    }
    for (int r = rows - 2; r >= 0; --r) {
      const std::size_t k = static_cast<std::size_t>(r) * columns + c;
      g[k] = std::min(g[k], g[k + columns] + 1);
    }
  }
  // Lower envelope of the parabolas (x - u)^2 + g(u)^2 along each row.
  std::vector<std::int64_t> out(image.size());
  std::vector<int> s(columns), t(columns);
  std::vector<std::int64_t> gg(columns);
  for (int r = 0; r < rows; ++r) {
    const std::size_t base = static_cast<std::size_t>(r) * columns;
    for (int u = 0; u < columns; ++u) gg[u] = g[base + u] * g[base + u];
    const auto f = [&](std::int64_t x, int i) { return (x - i) * (x - i) + gg[i]; };
    const auto sep = [&](int i, int u) {
      return floor_div(
          static_cast<std::int64_t>(u) * u - static_cast<std::int64_t>(i) * i + gg[u] - gg[i],
          2 * static_cast<std::int64_t>(u - i));
    };
    int q = 0;
    s[0] = 0;
    t[0] = 0;
    for (int u = 1; u < columns; ++u) {
      while (q >= 0 && f(t[q], s[q]) > f(t[q], u)) --q;
      if (q < 0) {
        q = 0;
        s[0] = u;
      } else {
        const std::int64_t w = 1 + sep(s[q], u);
        if (w < columns) {
          ++q;
          s[q] = u;
          t[q] = static_cast<int>(w);
        }
      }
    }
    for (int u = columns - 1; u >= 0; --u) {
      out[base + u] = f(u, s[q]);
      if (u == t[q]) --q;
    }
  }
  return out;
}

std::vector<std::uint8_t> medial_axis(const std::vector<std::uint8_t>& image,
                                      const std::vector<std::int64_t>& squared_distance,
                                      RasterShape shape, unsigned seed) {
  std::vector<std::size_t> cells;  // set cells, row-major
  for (std::size_t k = 0; k < image.size(); ++k) {
    if (image[k]) cells.push_back(k);
  }
  const std::size_t n = cells.size();
  // Tie-breaks: a random permutation of the set cells.
  std::vector<std::uint32_t> tie(n);
  for (std::size_t k = 0; k < n; ++k) tie[k] = static_cast<std::uint32_t>(k);
  std::mt19937 gen(seed);
  for (std::size_t i = n; i-- > 1;) {
    const std::size_t j = gen() % (i + 1);
    std::swap(tie[i], tie[j]);
  }
  // Cells with more unset cells around them are more like corners and go later.
  std::vector<std::uint8_t> corner(n);
  std::int64_t farthest = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const int r = static_cast<int>(cells[k] / shape.columns);
    const int c = static_cast<int>(cells[k] % shape.columns);
    corner[k] = static_cast<std::uint8_t>(8 - std::popcount(neighbour_pattern(image, shape, r, c)));
    farthest = std::max(farthest, squared_distance[cells[k]]);
  }
  std::vector<std::size_t> order(n);
  if (farthest < (std::int64_t{1} << 27) && n <= 0xffffffffu) {
    std::vector<std::uint64_t> keys(n);
    std::vector<std::uint32_t> by_tie(n);
    for (std::size_t k = 0; k < n; ++k) {
      keys[k] = static_cast<std::uint64_t>(squared_distance[cells[k]]) << 36 |
                static_cast<std::uint64_t>(corner[k]) << 32 | tie[k];
      by_tie[tie[k]] = static_cast<std::uint32_t>(k);
    }
    radix_sort(keys);
    for (std::size_t k = 0; k < n; ++k) order[k] = by_tie[keys[k] & 0xffffffffu];
  } else {
    for (std::size_t k = 0; k < n; ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const std::int64_t da = squared_distance[cells[a]], db = squared_distance[cells[b]];
      if (da != db) return da < db;
      if (corner[a] != corner[b]) return corner[a] < corner[b];
      return tie[a] < tie[b];
    });
  }
  std::vector<std::uint8_t> skeleton = image;
  for (const std::size_t k : order) {
    const int r = static_cast<int>(cells[k] / shape.columns);
    const int c = static_cast<int>(cells[k] % shape.columns);
    const unsigned pattern = neighbour_pattern(skeleton, shape, r, c);
    if (std::popcount(pattern) >= 2 && NEIGHBOUR_GROUPS[pattern] == 1) skeleton[cells[k]] = 0;
  }
  return skeleton;
}

}  // namespace brilled
