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

constexpr std::array<std::uint8_t, 256> bit_counts() {
  std::array<std::uint8_t, 256> table{};
  for (int p = 0; p < 256; ++p)
    table[p] = static_cast<std::uint8_t>(std::popcount(static_cast<unsigned>(p)));
  return table;
}
constexpr std::array<std::uint8_t, 256> BIT_COUNT = bit_counts();

// A cell goes when two or more set neighbours form one group in its window.
constexpr std::array<std::uint8_t, 256> removable() {
  std::array<std::uint8_t, 256> table{};
  for (int p = 0; p < 256; ++p) table[p] = BIT_COUNT[p] >= 2 && NEIGHBOUR_GROUPS[p] == 1;
  return table;
}
constexpr std::array<std::uint8_t, 256> REMOVABLE = removable();

struct Cell {
  int r = 0;
  int c = 0;
};

// A boolean image of one bit per cell with a border of unset cells (a row above and below,
// at least a cell left and right), rows padded to whole bytes.
class BitRaster {
 public:
  BitRaster(const std::vector<std::uint8_t>& image, RasterShape shape)
      : stride_((static_cast<std::size_t>(shape.columns) + 2 + 7) / 8 + 2),
        bits_(stride_ * (static_cast<std::size_t>(shape.rows) + 2), 0) {
    for (int r = 0; r < shape.rows; ++r) {
      for (int c = 0; c < shape.columns; ++c) {
        if (image[static_cast<std::size_t>(r) * shape.columns + c]) set(r, c);
      }
    }
  }
  // The set neighbours of (r, c) in offset order (bit k for offset k).
  unsigned pattern(int r, int c) const {
    const unsigned above = triple(r - 1, c), here = triple(r, c), below = triple(r + 1, c);
    return (above & 7u) | (here & 1u) << 3 | (here & 4u) << 2 | (below & 7u) << 5;
  }
  void clear(int r, int c) {
    const std::size_t bit = position(r, c);
    bits_[bit >> 3] &= static_cast<std::uint8_t>(~(1u << (bit & 7)));
  }
  std::vector<std::uint8_t> image(RasterShape shape) const {
    std::vector<std::uint8_t> out(shape.cells());
    for (int r = 0; r < shape.rows; ++r) {
      for (int c = 0; c < shape.columns; ++c) {
        const std::size_t bit = position(r, c);
        out[static_cast<std::size_t>(r) * shape.columns + c] = bits_[bit >> 3] >> (bit & 7) & 1;
      }
    }
    return out;
  }

 private:
  // Bit index of cell (r, c); row -1 and column -1 exist.
  std::size_t position(int r, int c) const {
    return (static_cast<std::size_t>(r + 1) * stride_) * 8 + static_cast<std::size_t>(c + 1);
  }
  void set(int r, int c) {
    const std::size_t bit = position(r, c);
    bits_[bit >> 3] |= static_cast<std::uint8_t>(1u << (bit & 7));
  }
  // Cells (r, c - 1), (r, c), (r, c + 1) as bits 0, 1, 2.
  unsigned triple(int r, int c) const {
    const std::size_t bit = position(r, c - 1);
    const unsigned two = bits_[bit >> 3] | static_cast<unsigned>(bits_[(bit >> 3) + 1]) << 8;
    return two >> (bit & 7) & 7u;
  }
  std::size_t stride_;  // bytes per row
  std::vector<std::uint8_t> bits_;
};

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
  std::vector<std::int64_t> g(image.size());  // reused for the result
  // Distance to the nearest unset cell in the same column, swept a whole row at a time.
  for (int r = 0; r < rows; ++r) {
    const std::size_t base = static_cast<std::size_t>(r) * columns;
    for (int c = 0; c < columns; ++c) {
      const std::int64_t above = r > 0 ? g[base - columns + c] : far;
      g[base + c] = image[base + c] ? std::min(far, above + 1) : 0;
    }
  }
  for (int r = rows - 2; r >= 0; --r) {
    const std::size_t base = static_cast<std::size_t>(r) * columns;
    for (int c = 0; c < columns; ++c)
      g[base + c] = std::min(g[base + c], g[base + columns + c] + 1);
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
  // The working skeleton one bit per cell, each row padded by a cell on both sides and the
  // image by a row above and below, so that every 3 x 3 window reads without bounds checks;
  // a whole large raster then stays in the processor's cache while cells are visited in
  // distance order all over it.
  const BitRaster start(image, shape);
  BitRaster skeleton = start;
  std::vector<std::uint32_t> tie;  // a random permutation of the set cells (row-major)
  for (std::size_t k = 0; k < image.size(); ++k) {
    if (image[k]) tie.push_back(static_cast<std::uint32_t>(tie.size()));
  }
  const std::size_t n = tie.size();
  std::mt19937 gen(seed);
  for (std::size_t i = n; i-- > 1;) {
    const std::size_t j = gen() % (i + 1);
    std::swap(tie[i], tie[j]);
  }
  // The set cells in tie-break order, each with its sort key: distance, then corner score
  // (unset cells in the original window: the more like a corner, the later).
  struct Visit {
    std::uint64_t key;
    std::uint32_t r;
    std::uint32_t c;
  };
  std::vector<Visit> by_tie(n);
  std::uint64_t largest = 0;
  std::size_t k = 0;
  for (int r = 0; r < shape.rows; ++r) {
    for (int c = 0; c < shape.columns; ++c) {
      const std::size_t cell = static_cast<std::size_t>(r) * shape.columns + c;
      if (!image[cell]) continue;
      const unsigned corner = 8 - BIT_COUNT[start.pattern(r, c)];
      const std::uint64_t key = static_cast<std::uint64_t>(squared_distance[cell]) * 9 + corner;
      by_tie[tie[k++]] = {key, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)};
      largest = std::max(largest, key);
    }
  }
  std::vector<Cell> order(n);
  if (largest < 16 * static_cast<std::uint64_t>(n) + 4096) {
    // A counting sort over the keys, filled in tie-break order.
    std::vector<std::uint32_t> next(largest + 2, 0);
    for (const Visit& v : by_tie) ++next[v.key + 1];
    for (std::size_t b = 1; b < next.size(); ++b) next[b] += next[b - 1];
    for (const Visit& v : by_tie) {
      order[next[v.key]++] = {static_cast<int>(v.r), static_cast<int>(v.c)};
    }
  } else {
    std::stable_sort(by_tie.begin(), by_tie.end(),
                     [](const Visit& a, const Visit& b) { return a.key < b.key; });
    for (std::size_t i = 0; i < n; ++i)
      order[i] = {static_cast<int>(by_tie[i].r), static_cast<int>(by_tie[i].c)};
  }
  for (const Cell& cell : order) {
    if (REMOVABLE[skeleton.pattern(cell.r, cell.c)]) skeleton.clear(cell.r, cell.c);
  }
  return skeleton.image(shape);
}

}  // namespace brilled
