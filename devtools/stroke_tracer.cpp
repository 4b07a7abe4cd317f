// Centre-line resampling and the raster tracer: an outline's inside cells, their medial axis,
// the clusters of end and junction pixels as nodes, and the pixel chains and loops between
// them as strokes.

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>

#include "devtools/brillize_stroke_graph.hpp"
#include "devtools/raster.hpp"
#include "platform/errors.hpp"

namespace brilled {

namespace {

// The margin, in cells, that stroke_raster adds on each side of the outline's box, so the outline
// does not reach the raster's border.
constexpr double PAD_CELLS = 4.0;

// Number of values start + j * GRAPH_RES (j = 0, 1, ...) below `stop`, counted in doubles.
double centre_count(double start, double stop) {
  // A span of 2.5 steps gives 3 (steps 0, 1 and 2), and one of exactly 3 steps also gives 3, as
  // the value at `stop` itself is not counted.
  double k = std::ceil((stop - start) / GRAPH_RES);
  // Written as a negation so that a NaN quotient also ends here with 0.
  if (!(k > 0.0)) return 0.0;
  // The quotient may be off by one step either way; settle it on the values themselves.
  for (int step = 0; step < 4 && k > 0.0 && start + (k - 1.0) * GRAPH_RES >= stop; ++step) k -= 1;
  // The value at index k belongs to the count if it still lies below `stop`. The bound of four
  // steps ends the loop even where GRAPH_RES is too small to change `start` in doubles.
  for (int step = 0; step < 4 && start + k * GRAPH_RES < stop; ++step) k += 1;
  return k;
}

double segment_length(Point2 a, Point2 b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

double polyline_length(const std::vector<Point2>& pts) {
  double total = 0.0;
  for (std::size_t i = 1; i < pts.size(); ++i) total += segment_length(pts[i - 1], pts[i]);
  return total;
}

// The pixel graph of a skeleton: pixels in row-major order with their neighbours in offset
// order (-1 where there is none) and the steps already walked.
struct PixelGraph {
  std::vector<std::size_t> cell;     // raster cell of each pixel
  std::vector<std::int32_t> nbr;     // 8 per pixel
  std::vector<std::uint8_t> walked;  // 8 per pixel, set for both directions of a step
  // Count of the entries in nbr that are not -1, from 0 to 8; trace_mask reads any value but 2 as
  // an end, a junction or a lone pixel.
  std::vector<std::uint8_t> degree;

  // Step d must exist: a neighbour of -1 would turn into a huge index in the second line.
  void walk(std::size_t p, int d) {
    walked[8 * p + d] = 1;
    walked[8 * static_cast<std::size_t>(nbr[8 * p + d]) + (7 - d)] = 1;  // offsets mirror
  }
  // The direction from p to its one neighbour other than `prev`.
  int onward(std::size_t p, std::size_t prev) const {
    for (int d = 0; d < 8; ++d) {
      const std::int32_t q = nbr[8 * p + d];
      if (q >= 0 && static_cast<std::size_t>(q) != prev) return d;
    }
    // Not reached from trace_mask, which asks only at pixels with exactly two neighbours after
    // arriving from one of them.
    return -1;
  }
};

// The order carries two rules. Entries d and 7 - d are opposite, as 1 {-1, 0} and 6 {1, 0}, which
// walk() needs to mark the way back; entries 4 to 7 lead to cells later in row-major order, which
// the cluster links need to take each pair once.
constexpr std::array<std::array<int, 2>, 8> OFFSETS{
    {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

// A first pass numbers the skeleton's cells and keeps the number of each cell in `index`; a second
// looks up the eight cells around each pixel there. Both ends of a step see each other, so the
// graph is symmetric.
PixelGraph pixel_graph(const std::vector<std::uint8_t>& skeleton, RasterShape shape) {
  PixelGraph g;
  std::vector<std::int32_t> index(skeleton.size(), -1);
  for (std::size_t k = 0; k < skeleton.size(); ++k) {
    if (skeleton[k]) {
      index[k] = static_cast<std::int32_t>(g.cell.size());
      g.cell.push_back(k);
    }
  }
  const std::size_t n = g.cell.size();
  g.nbr.assign(8 * n, -1);
  g.walked.assign(8 * n, 0);
  g.degree.assign(n, 0);
  for (std::size_t p = 0; p < n; ++p) {
    // Undoes cell = row * columns + column: with 10 columns, cell 23 is row 2, column 3.
    const int r = static_cast<int>(g.cell[p] / shape.columns);
    const int c = static_cast<int>(g.cell[p] % shape.columns);
    for (int d = 0; d < 8; ++d) {
      const int rr = r + OFFSETS[d][0], cc = c + OFFSETS[d][1];
      // The column needs its own test: left of column 0, the flat index would land on the last
      // cell of the row above and join pixels that do not touch.
      if (rr < 0 || cc < 0 || rr >= shape.rows || cc >= shape.columns) continue;
      const std::int32_t q = index[static_cast<std::size_t>(rr) * shape.columns + cc];
      if (q < 0) continue;
      g.nbr[8 * p + d] = q;
      ++g.degree[p];
    }
  }
  return g;
}

}  // namespace

// Smooths out the pixel staircase, then spaces points evenly by arc length along what remains.
// Fewer than four points come back unchanged, without resampling.
std::vector<Point2> simplify_centerline(const std::vector<Point2>& points, bool /*closed*/) {
  if (points.size() < 4) return points;
  const std::vector<Point2> p = coordinates(simplify(line_string(points), 0.8 * GRAPH_RES));
  std::vector<double> along(p.size(), 0.0);
  for (std::size_t i = 1; i < p.size(); ++i)
    along[i] = along[i - 1] + segment_length(p[i - 1], p[i]);
  const double total = along.back();
  // Rounding up keeps the spacing at or below SAMPLE_STEP: a line of 2.5 steps gets 3 + 1 = 4
  // points, 0.83 steps apart. A line of zero length still gets two points.
  const auto count = static_cast<std::size_t>(std::max(2.0, std::ceil(total / SAMPLE_STEP) + 1.0));
  std::vector<Point2> q(count);
  // Only moves forward, since `at` grows with k. The loop passes over segments of zero length and
  // stops at the last segment, so seg + 1 stays a valid index.
  std::size_t seg = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const double at = static_cast<double>(k) / static_cast<double>(count - 1) * total;
    while (seg + 2 < p.size() && (at > along[seg + 1] || along[seg + 1] == along[seg])) ++seg;
    const double span = along[seg + 1] - along[seg];
    const double t = span > 0.0 ? std::clamp((at - along[seg]) / span, 0.0, 1.0) : 0.0;
    q[k] = {p[seg].x + t * (p[seg + 1].x - p[seg].x), p[seg].y + t * (p[seg + 1].y - p[seg].y)};
  }
  // The ends are copied, not interpolated, so that rounding cannot shift them away from the node
  // positions trace_mask put there.
  q.front() = p.front();
  q.back() = p.back();
  return q;
}

StrokeRaster stroke_raster(const Polygon& poly) {
  const Bounds b = bounds(poly);
  const double pad = GRAPH_RES * PAD_CELLS;
  StrokeRaster raster;
  raster.x0 = b.min_x - pad;
  raster.y0 = b.min_y - pad;
  // The extra GRAPH_RES makes up for the excluded upper end. An outline 10 cells wide runs from -4
  // to below 15 cells, which gives 19 columns, the last at 14, four past the edge.
  const double columns = centre_count(raster.x0, b.max_x + pad + GRAPH_RES);
  const double rows = centre_count(raster.y0, b.max_y + pad + GRAPH_RES);
  // Multiplied and compared as doubles, before the casts to int below, so that a huge outline
  // meets the limit instead of overflowing an int.
  const double cells = columns * rows;
  if (cells > MAX_STROKE_RASTER_CELLS) {
    std::ostringstream text;
    text << "Stroke raster of " << std::fixed << std::setprecision(0) << cells
         << " cells exceeds the limit of " << MAX_STROKE_RASTER_CELLS;
    throw RuntimeError(text.str());
  }
  raster.columns = static_cast<int>(columns);
  raster.rows = static_cast<int>(rows);
  return raster;
}

// Samples the outline at the cell centres and leaves the rest to trace_mask, which needs the same
// raster to turn cells back into coordinates.
TraceResult trace_component(const Polygon& poly, int component_id, int node_offset) {
  const StrokeRaster raster = stroke_raster(poly);
  std::vector<double> xs(raster.columns), ys(raster.rows);
  for (int j = 0; j < raster.columns; ++j) xs[j] = raster.x(j);
  for (int i = 0; i < raster.rows; ++i) ys[i] = raster.y(i);
  return trace_mask(raster, inside_mask(poly, xs, ys), component_id, node_offset);
}

// `inside` holds rows * columns cells in row-major order. Nodes are settled first, then the chains
// between them, and loops last, because the loop pass relies on the chains having marked their
// steps as walked. Node numbers start at node_offset.
TraceResult trace_mask(const StrokeRaster& raster, const std::vector<std::uint8_t>& inside,
                       int component_id, int node_offset) {
  const RasterShape shape{raster.rows, raster.columns};
  const std::vector<std::int64_t> d2 = squared_distance_transform(inside, shape);
  PixelGraph g = pixel_graph(medial_axis(inside, d2, shape), shape);
  const std::size_t n = g.cell.size();
  TraceResult out;
  out.skeleton_pixels = n;

  const auto centre = [&](std::size_t p) {
    return Point2{raster.x(static_cast<int>(g.cell[p] % shape.columns)),
                  raster.y(static_cast<int>(g.cell[p] / shape.columns))};
  };
  // The transform counts in squared cells, so a value of 25 means a radius of 5 * GRAPH_RES.
  const auto radius = [&](std::size_t p) {
    return std::sqrt(static_cast<double>(d2[g.cell[p]])) * GRAPH_RES;
  };

  // Clusters of special pixels (not exactly two neighbours) are the nodes, numbered in
  // row-major order of their first pixels.
  std::vector<std::int32_t> special_index(n, -1);
  std::vector<std::size_t> special;
  for (std::size_t p = 0; p < n; ++p) {
    if (g.degree[p] != 2) {
      special_index[p] = static_cast<std::int32_t>(special.size());
      special.push_back(p);
    }
  }
  std::vector<Edge> links;
  for (const std::size_t p : special) {
    for (int d = 4; d < 8; ++d) {  // the later neighbours: each pair once
      const std::int32_t q = g.nbr[8 * p + d];
      if (q >= 0 && special_index[q] >= 0) links.push_back({special_index[p], special_index[q]});
    }
  }
  const Components clusters =
      connected_components(static_cast<std::int32_t>(special.size()), links);
  // A node stands at the mean of its cluster's pixel centres, which need not be a skeleton pixel
  // itself.
  std::vector<Point2> sums(clusters.count, Point2{0.0, 0.0});
  std::vector<int> sizes(clusters.count, 0);
  for (std::size_t s = 0; s < special.size(); ++s) {
    const Point2 c = centre(special[s]);
    sums[clusters.labels[s]].x += c.x;
    sums[clusters.labels[s]].y += c.y;
    ++sizes[clusters.labels[s]];
  }
  for (std::int32_t k = 0; k < clusters.count; ++k) {
    out.nodes[node_offset + k] = {sums[k].x / sizes[k], sums[k].y / sizes[k]};
  }
  const auto node_of = [&](std::size_t p) {
    return node_offset + clusters.labels[special_index[p]];
  };
  // Loops take their numbers from here, after those of the clusters.
  int next_node = node_offset + clusters.count;

  // The radii follow the pixel path while the points are resampled, so the two lists can differ in
  // length and must not be paired by index.
  const auto stroke_of = [&](const std::vector<std::size_t>& path, std::vector<Point2> line, int a,
                             int b, bool closed) {
    Stroke s;
    s.component = component_id;
    s.points = simplify_centerline(line, closed);
    s.radii.reserve(path.size());
    for (const std::size_t p : path) s.radii.push_back(radius(p));
    s.start_node = a;
    s.end_node = b;
    s.closed = closed;
    return s;
  };

  // Chains from every special pixel along each of its steps not walked yet.
  std::vector<std::size_t> path;
  std::vector<Point2> line;
  for (const std::size_t start : special) {
    for (int d = 0; d < 8; ++d) {
      // walk() marks both directions, so a chain already followed from its other end is not traced
      // again.
      if (g.nbr[8 * start + d] < 0 || g.walked[8 * start + d]) continue;
      path.assign(1, start);
      std::size_t prev = start, cur = static_cast<std::size_t>(g.nbr[8 * start + d]);
      g.walk(start, d);
      while (special_index[cur] < 0) {
        path.push_back(cur);
        const int e = g.onward(cur, prev);
        g.walk(cur, e);
        prev = cur;
        cur = static_cast<std::size_t>(g.nbr[8 * cur + e]);
      }
      path.push_back(cur);
      line.clear();
      for (const std::size_t p : path) line.push_back(centre(p));
      // Measured between pixel centres, before the ends move to their nodes. A dropped branch
      // keeps its steps marked, so no later pass picks it up, and its nodes stay in out.nodes.
      if (polyline_length(line) < MIN_BRANCH_LENGTH) continue;
      const int a = node_of(start), b = node_of(cur);
      // Moves both ends from their pixels to the cluster means, so that strokes meeting in one
      // cluster share a point.
      line.front() = out.nodes.at(a);
      line.back() = out.nodes.at(b);
      out.strokes.push_back(stroke_of(path, line, a, b, false));
    }
  }

  // What is left are loops of two-neighbour pixels; each becomes a closed stroke from its
  // first step in row-major order.
  for (std::size_t start = 0; start < n; ++start) {
    // Special pixels have no unwalked step left here, so each step found belongs to a loop, and
    // following it must lead back to `start`.
    for (int d = 0; d < 8; ++d) {
      const std::int32_t q = g.nbr[8 * start + d];
      if (q < 0 || static_cast<std::size_t>(q) < start || g.walked[8 * start + d]) continue;
      path.assign(1, start);
      std::size_t prev = start, cur = static_cast<std::size_t>(q);
      g.walk(start, d);
      // The path holds `start` once, at the front; sweep_path adds the closing point later.
      while (cur != start) {
        path.push_back(cur);
        const int e = g.onward(cur, prev);
        g.walk(cur, e);
        prev = cur;
        cur = static_cast<std::size_t>(g.nbr[8 * cur + e]);
      }
      line.clear();
      for (const std::size_t p : path) line.push_back(centre(p));
      // A loop has one number for both ends, and that number gets no entry in out.nodes.
      const int id = next_node++;
      out.strokes.push_back(stroke_of(path, line, id, id, true));
    }
  }
  // The caller passes this on as the next node_offset, which keeps node numbers distinct across
  // components.
  out.next_node = next_node;
  return out;
}

}  // namespace brilled
