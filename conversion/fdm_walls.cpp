// Centre lines of the stretches of an outline narrower than an extrusion line, and the
// one-layer walls that an FDM print of the converted features stands on.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "conversion/roof_variants.hpp"
#include "platform/voronoi.hpp"
#include "primitives/brill_primitives.hpp"
#include "roofs/brilled_kernel.hpp"

namespace brilled {

namespace {

std::string shortest(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

double round12(double v) {
  return std::nearbyint(v * 1e12) / 1e12;
}

// ---------------------------------------------------------------------------------------------
// Boundary samples that can take part in a narrow stretch
//
// The boundary is sampled as densification by `spacing` gives it: each edge divided evenly.
// A ridge of the samples' Voronoi diagram that is kept (ends closer than width / 2 to their
// generators p and q, seen under at least 2 asin(0.9)) has both generators within `width` of
// boundary off their own straight stretch: on one straight stretch the samples between p and q
// would lie inside the ridge's empty circle, and consecutive ones cannot share a circle with a
// third sample of the same line. Such samples are "near a bend". The diagram of the samples
// within 2 widths of a bend holds every kept ridge unchanged (each lies within width / 2 of its
// generators, whose neighbourhood is complete), and of its own ridges those with a generator
// near a bend are ridges of the whole diagram too. So long straight sides, whose samples pair
// up four on a circle and make Qhull slow, cost only their ends.

// A straight stretch of one ring: consecutive edges within `flat` of the chord from its first
// to its last vertex, walked forward along it.
struct Run {
  Point2 a, b;  // chord
  Point2 dir;   // unit chord direction (any unit vector for a zero chord)
  double length = 0.0;
  std::vector<std::pair<double, double>> near_bend;  // chord positions within width of a bend
  std::vector<std::pair<double, double>> taken;      // ... within 2 widths: sampled
};

struct Edge {
  Point2 a, b;
  std::size_t run = 0;
};

double dot(Point2 u, Point2 v) {
  return u.x * v.x + u.y * v.y;
}

Point2 minus(Point2 u, Point2 v) {
  return {u.x - v.x, u.y - v.y};
}

double line_offset(Point2 a, Point2 dir, Point2 p) {
  return std::abs(dir.x * (p.y - a.y) - dir.y * (p.x - a.x));
}

// Splits one ring into runs, starting at a vertex where it bends (anywhere when it never
// does); appends them to `runs` and the ring's edges to `edges`. Zero-length edges are left
// out: their one sample is the next edge's first. A run grows while its next vertex keeps every
// vertex within `flat` of the chord: the chord's direction must stay in the cone of directions
// from the first vertex that pass that close to each vertex so far.
void ring_runs(const Ring& ring, double flat, std::vector<Run>& runs, std::vector<Edge>& edges) {
  std::vector<Point2> v;
  for (const Point2& p : ring)
    if (v.empty() || !(p == v.back())) v.push_back(p);
  while (v.size() > 1 && v.front() == v.back()) v.pop_back();
  const std::size_t n = v.size();
  if (n < 2) return;
  const auto bends_at = [&](std::size_t i) {
    const Point2 prev = v[(i + n - 1) % n], next = v[(i + 1) % n];
    const Point2 d = minus(next, prev);
    const double len = std::hypot(d.x, d.y);
    return len == 0.0 || line_offset(prev, {d.x / len, d.y / len}, v[i]) > flat ||
           dot(minus(v[i], prev), minus(next, v[i])) <= 0.0;
  };
  std::size_t start = 0;
  while (start < n && !bends_at(start)) ++start;
  if (start == n) start = 0;

  std::vector<Point2> chain;  // vertices of the run being grown
  Point2 first_dir;           // direction of its first edge
  double low = 0.0, high = 0.0;
  const auto close_run = [&]() {
    Run r;
    r.a = chain.front();
    r.b = chain.back();
    const Point2 d = minus(r.b, r.a);
    r.length = std::hypot(d.x, d.y);
    r.dir = r.length > 0.0 ? Point2{d.x / r.length, d.y / r.length} : Point2{1.0, 0.0};
    runs.push_back(r);
    for (std::size_t k = 0; k + 1 < chain.size(); ++k)
      edges.push_back({chain[k], chain[k + 1], runs.size() - 1});
  };
  const auto begin_run = [&](Point2 a, Point2 b) {
    chain = {a, b};
    const Point2 d = minus(b, a);
    const double len = std::hypot(d.x, d.y);
    first_dir = {d.x / len, d.y / len};
    const double half = std::asin(std::min(1.0, flat / len));
    low = -half;
    high = half;
  };
  for (std::size_t k = 0; k < n; ++k) {
    const Point2 a = v[(start + k) % n], b = v[(start + k + 1) % n];
    if (chain.empty()) {
      begin_run(a, b);
      continue;
    }
    const Point2 d = minus(b, chain.front());
    const double len = std::hypot(d.x, d.y);
    const double angle = std::atan2(first_dir.x * d.y - first_dir.y * d.x, dot(first_dir, d));
    if (len > 0.0 && dot(minus(b, a), d) > 0.0 && angle >= low && angle <= high) {
      chain.push_back(b);
      const double half = std::asin(std::min(1.0, flat / len));
      low = std::max(low, angle - half);
      high = std::min(high, angle + half);
    } else {
      close_run();
      begin_run(a, b);
    }
  }
  close_run();
}

// The chord positions u of run `r` whose point a + u dir lies closer than `reach` to the segment
// c-d: the run's line through the capsule round c-d, an interval (convex capsule).
std::optional<std::pair<double, double>> within_reach(const Run& r, Point2 c, Point2 d,
                                                      double reach) {
  double lo = INFINITY, hi = -INFINITY;
  const auto take = [&](double u0, double u1) {
    if (u0 <= u1) {
      lo = std::min(lo, u0);
      hi = std::max(hi, u1);
    }
  };
  for (const Point2 end : {c, d}) {
    const Point2 w = minus(r.a, end);
    const double half_b = dot(w, r.dir), cterm = dot(w, w) - reach * reach;
    const double disc = half_b * half_b - cterm;
    if (disc > 0.0) take(-half_b - std::sqrt(disc), -half_b + std::sqrt(disc));
  }
  const Point2 e = minus(d, c);
  const double len = std::hypot(e.x, e.y);
  if (len > 0.0) {
    const Point2 along = {e.x / len, e.y / len}, across = {-along.y, along.x};
    // 0 <= t0 + u t1 <= len and -reach < h0 + u h1 < reach
    const double t0 = dot(minus(r.a, c), along), t1 = dot(r.dir, along);
    const double h0 = dot(minus(r.a, c), across), h1 = dot(r.dir, across);
    double u0 = -INFINITY, u1 = INFINITY;
    const auto clamp_by = [&](double k0, double k1, double low, double high) {
      if (k1 == 0.0) {
        if (k0 < low || k0 > high) u0 = INFINITY;
        return;
      }
      double a = (low - k0) / k1, b = (high - k0) / k1;
      if (a > b) std::swap(a, b);
      u0 = std::max(u0, a);
      u1 = std::min(u1, b);
    };
    clamp_by(t0, t1, 0.0, len);
    clamp_by(h0, h1, -reach, reach);
    take(u0, u1);
  }
  if (!(lo <= hi)) return std::nullopt;
  return std::pair{lo, hi};
}

// Sorted, overlapping intervals joined.
void join(std::vector<std::pair<double, double>>& spans) {
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<double, double>> out;
  for (const auto& s : spans) {
    if (!out.empty() && s.first <= out.back().second)
      out.back().second = std::max(out.back().second, s.second);
    else
      out.push_back(s);
  }
  spans = std::move(out);
}

bool inside(const std::vector<std::pair<double, double>>& spans, double u) {
  const auto it = std::upper_bound(spans.begin(), spans.end(), u,
                                   [](double x, const auto& span) { return x < span.first; });
  return it != spans.begin() && u <= std::prev(it)->second;
}

struct Samples {
  std::vector<Point2> points;   // rounded to 12 decimals, unique, sorted
  std::vector<bool> near_bend;  // per point
  bool enough = false;          // the whole boundary has at least 4 distinct samples
};

// The samples within two widths of a bend, each flagged when it lies within one width.
Samples bend_samples(const Polygon& poly, double width, double spacing) {
  std::vector<Run> runs;
  std::vector<Edge> edges;
  double scale = 0.0;
  const std::vector<PolygonRings> parts = polygons_rings(poly);
  for (const PolygonRings& part : parts) {
    for (const Point2& p : part.exterior) scale = std::max({scale, std::abs(p.x), std::abs(p.y)});
  }
  // Vertices this close to a chord count as on it: above float32 rounding of the model's
  // coordinates, below any detail the samples resolve.
  const double flat = std::min(1e-3 * spacing, 1e-6 * scale);
  for (const PolygonRings& part : parts) {
    ring_runs(part.exterior, flat, runs, edges);
    for (const Ring& hole : part.holes) ring_runs(hole, flat, runs, edges);
  }
  const double margin = 4.0 * flat + 1e-9 * scale;
  const double bend = width + margin, take = 2.0 * width + 2.0 * margin;

  // Pairs of runs whose boxes, grown by the reach, meet: a sweep along x.
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  for (const Run& r : runs)
    boxes.push_back({std::min(r.a.x, r.b.x) - take, std::min(r.a.y, r.b.y) - take,
                     std::max(r.a.x, r.b.x) + take, std::max(r.a.y, r.b.y) + take});
  std::vector<std::size_t> order(runs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    return boxes[i].x0 != boxes[j].x0 ? boxes[i].x0 < boxes[j].x0 : i < j;
  });
  std::vector<std::size_t> open;
  for (std::size_t i : order) {
    std::erase_if(open, [&](std::size_t j) { return boxes[j].x1 < boxes[i].x0; });
    for (std::size_t j : open) {
      if (boxes[j].y1 < boxes[i].y0 || boxes[i].y1 < boxes[j].y0) continue;
      for (const auto& [from, to] : {std::pair{i, j}, std::pair{j, i}}) {
        Run& r = runs[from];
        if (const auto s = within_reach(r, runs[to].a, runs[to].b, bend)) r.near_bend.push_back(*s);
        if (const auto s = within_reach(r, runs[to].a, runs[to].b, take)) r.taken.push_back(*s);
      }
    }
    open.push_back(i);
  }
  for (Run& r : runs) {
    join(r.near_bend);
    join(r.taken);
  }

  // Each edge divided evenly into ceil(length / spacing) parts (one part when not longer), as
  // densification does; only the samples whose chord position is taken are made.
  std::vector<std::pair<Point2, bool>> found;
  std::int64_t total = 0;
  for (const Edge& e : edges) {
    const Run& r = runs[e.run];
    const double dx = e.b.x - e.a.x, dy = e.b.y - e.a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    const double parts_real = len > spacing ? std::ceil(len / spacing) : 1.0;
    const auto parts = static_cast<std::int64_t>(parts_real);
    total += parts;
    if (r.taken.empty()) continue;
    const double part = len / parts_real;
    const auto sample = [&](std::int64_t j) -> Point2 {
      if (j == 0) return e.a;
      const double fraction = (static_cast<double>(j) * part) / len;
      return {e.a.x + fraction * dx, e.a.y + fraction * dy};
    };
    const double ua = dot(minus(e.a, r.a), r.dir), ub = dot(minus(e.b, r.a), r.dir);
    for (const auto& [lo, hi] : r.taken) {
      std::int64_t j0 = 0, j1 = parts - 1;
      if (ub > ua) {
        const double per = (ub - ua) / parts_real;
        j0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((lo - ua) / per)) - 1);
        j1 = std::min<std::int64_t>(parts - 1,
                                    static_cast<std::int64_t>(std::ceil((hi - ua) / per)) + 1);
      }
      for (std::int64_t j = j0; j <= j1; ++j) {
        const Point2 p = sample(j);
        const double u = dot(minus(p, r.a), r.dir);
        if (!inside(r.taken, u)) continue;
        found.push_back({{round12(p.x), round12(p.y)}, inside(r.near_bend, u)});
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first.x != b.first.x ? a.first.x < b.first.x : a.first.y < b.first.y;
  });
  // Samples closer than `flat` are one: two ring vertices a rounding apart (a sliver edge left
  // where outlines met) have a bisector whose direction is all rounding. Kept apart, they give
  // the centre line branches of its own, and a joggled diagram's vertices on that bisector
  // come out far more than a joggle off.
  Samples out;
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> cells;
  const auto cell = [&](double v) {
    return flat > 0.0 ? static_cast<std::int64_t>(std::floor(v / flat))
                      : std::bit_cast<std::int64_t>(v);
  };
  for (const auto& [p, flag] : found) {
    const std::int64_t cx = cell(p.x), cy = cell(p.y);
    std::optional<std::size_t> same;
    for (std::int64_t i = cx - 1; i <= cx + 1 && !same; ++i)
      for (std::int64_t j = cy - 1; j <= cy + 1 && !same; ++j) {
        const auto it = cells.find({i, j});
        if (it == cells.end()) continue;
        for (std::size_t k : it->second) {
          const Point2& q = out.points[k];
          if (std::hypot(q.x - p.x, q.y - p.y) <= flat) {
            same = k;
            break;
          }
        }
      }
    if (same) {
      if (flag) out.near_bend[*same] = true;
      continue;
    }
    cells[{cx, cy}].push_back(out.points.size());
    out.points.push_back(p);
    out.near_bend.push_back(flag);
  }
  out.enough = total >= 4;
  return out;
}

// Groups of samples linked by steps shorter than `link`, each listed in ascending index order,
// groups ordered by their first sample. A grid of cells `link` / 2 wide holds the samples; two
// samples of one cell are always linked.
std::vector<std::vector<std::size_t>> clusters(const std::vector<Point2>& points, double link) {
  const double cell = link / 2.0;
  const auto key = [&](Point2 p) {
    return std::pair{static_cast<std::int64_t>(std::floor(p.x / cell)),
                     static_cast<std::int64_t>(std::floor(p.y / cell))};
  };
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> grid;
  for (std::size_t i = 0; i < points.size(); ++i) grid[key(points[i])].push_back(i);
  std::vector<std::size_t> parent(points.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  const auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  const auto unite = [&](std::size_t i, std::size_t j) {
    i = root(i);
    j = root(j);
    if (i != j) parent[std::max(i, j)] = std::min(i, j);
  };
  for (const auto& [at, members] : grid) {
    for (std::size_t k = 1; k < members.size(); ++k) unite(members[0], members[k]);
    for (std::int64_t dx = -2; dx <= 2; ++dx)
      for (std::int64_t dy = -2; dy <= 2; ++dy) {
        if (dx == 0 && dy == 0) continue;
        const auto other = grid.find({at.first + dx, at.second + dy});
        if (other == grid.end() || root(other->second[0]) == root(members[0])) continue;
        for (std::size_t i : members) {
          bool linked = false;
          for (std::size_t j : other->second) {
            const Point2 d = minus(points[i], points[j]);
            if (std::hypot(d.x, d.y) < link) {
              unite(i, j);
              linked = true;
              break;
            }
          }
          if (linked) break;
        }
      }
  }
  std::map<std::size_t, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < points.size(); ++i) groups[root(i)].push_back(i);
  std::vector<std::vector<std::size_t>> out;
  for (auto& [first, members] : groups) out.push_back(std::move(members));
  return out;
}

// The polyline without the vertices that lie within `flat` of the chord between the vertices
// kept round them: each chord keeps its direction in the cone of directions from its start that
// pass that close to every vertex it replaces. One pass, unlike a Douglas-Peucker split.
std::vector<Point2> straightened(const std::vector<Point2>& line, double flat) {
  if (line.size() < 3) return line;
  std::vector<Point2> out = {line[0]};
  std::size_t k = 1;
  while (k < line.size()) {
    const Point2 from = out.back();
    Point2 first_dir{};
    double low = -INFINITY, high = INFINITY;
    std::size_t end = k;  // the last vertex the chord from `from` may reach
    for (std::size_t j = k; j < line.size(); ++j) {
      const Point2 d = minus(line[j], from);
      const double len = std::hypot(d.x, d.y);
      if (len == 0.0) continue;
      if (!std::isfinite(low)) first_dir = {d.x / len, d.y / len};
      const double angle = std::atan2(first_dir.x * d.y - first_dir.y * d.x, dot(first_dir, d));
      if (std::isfinite(low) && (angle < low || angle > high)) break;
      end = j;
      const double half = std::asin(std::min(1.0, flat / len));
      low = std::max(std::isfinite(low) ? low : -INFINITY, angle - half);
      high = std::min(high, angle + half);
    }
    out.push_back(line[end]);
    k = end + 1;
  }
  return out;
}

// Whether a, b, c and d lie on one circle as far as the in-circle determinant evaluated in
// doubles can tell: its value within the bound of its own rounding error.
bool cocircular(Point2 a, Point2 b, Point2 c, Point2 d) {
  const double adx = a.x - d.x, ady = a.y - d.y, bdx = b.x - d.x, bdy = b.y - d.y;
  const double cdx = c.x - d.x, cdy = c.y - d.y;
  const double alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy;
  const double clift = cdx * cdx + cdy * cdy;
  const double det = alift * (bdx * cdy - cdx * bdy) + blift * (cdx * ady - adx * cdy) +
                     clift * (adx * bdy - bdx * ady);
  const double permanent = (std::abs(bdx * cdy) + std::abs(cdx * bdy)) * alift +
                           (std::abs(cdx * ady) + std::abs(adx * cdy)) * blift +
                           (std::abs(adx * bdy) + std::abs(bdx * ady)) * clift;
  constexpr double eps = 0x1p-53;
  return std::abs(det) <= (10.0 + 96.0 * eps) * eps * permanent;
}

// Whether the points lie on one line, within 1e-12 of their extent.
bool collinear(const std::vector<Point2>& points) {
  std::size_t far = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    if (std::hypot(points[i].x - points[0].x, points[i].y - points[0].y) >
        std::hypot(points[far].x - points[0].x, points[far].y - points[0].y))
      far = i;
  const Point2 d = minus(points[far], points[0]);
  const double len = std::hypot(d.x, d.y);
  if (len == 0.0) return true;
  const Point2 dir = {d.x / len, d.y / len};
  for (const Point2& p : points)
    if (line_offset(points[0], dir, p) > 1e-12 * len) return false;
  return true;
}

// The walls' outline, cut to the backing where it reaches past it by no more than a sliver: a
// downward chamfer cut off at the plate's edge has a foot that follows that edge to a rounding,
// and walls standing a rounding outside the plate's side would meet it in slivers that cross
// once rounded. Cut, their sides lie on the plate's edges as the roof's own cut sides do.
Geometry on_backing(const Geometry& outline, const Polygon& backing, double tolerance) {
  if (backing.is_empty() || within(outline, backing)) return outline;
  const Geometry outside = difference(outline, backing);
  if (area(outside) > tolerance * length(outline)) return outline;
  return intersection(outline, backing);
}

// The prism over the parts of `region` larger than `small`, as one solid: the parts lie apart
// or touch at corners, and uniting their prisms one by one would meet every top face with its
// neighbours' in one plane, which costs corefinement minutes on a lettered outline.
Solid parts_prism(const Geometry& region, double small, double z0, double z1) {
  std::vector<PolygonRings> parts;
  for (const Geometry& part : polygon_parts(region))
    if (area(part) > small) parts.push_back(polygon_rings(orient(part)));
  return Solid::extrude(parts, z0, z1);
}

}  // namespace

std::optional<NarrowStretches> narrow_centreline(const Polygon& poly, double width) {
  if (!(width > 0.0) || !std::isfinite(width))
    throw ValueError(
        "The FDM line width must be a positive number of millimetres, not " + shortest(width),
        origin::BUILD_GENERAL);
  const double spacing = width / 20.0;
  const Samples samples = bend_samples(poly, width, spacing);
  const std::vector<Point2>& points = samples.points;
  if (!samples.enough || points.size() < 4) return std::nullopt;

  // Narrow, and between opposite sides of the stretch (generators seen under at least
  // 2 asin(0.9) from each end); a ridge of a partial diagram counts only with a generator near a
  // bend. The containment test, the costly one, runs on these only.
  struct Candidate {
    Point2 a, b;
    double clearance;
  };
  std::vector<Candidate> candidates;
  std::vector<Point2> ends;
  // Samples more than a width apart never meet in a kept ridge, so each group of samples
  // linked by shorter steps gets its own diagram: its joggle then follows its own size, not the
  // outline's.
  for (const std::vector<std::size_t>& group : clusters(points, width)) {
    if (group.size() < 3) continue;
    std::vector<Point2> local;
    for (std::size_t i : group) local.push_back(points[i]);
    if (collinear(local)) continue;  // no Voronoi vertex at all
    // Straight sides sampled alike put samples four on a circle: joggled, Qhull builds them as
    // fast as any others, and the diagram is checked against the samples as given; a joggle of
    // up to 1e-3 spacings moves no kept ridge by more than a small part of the tolerance. A
    // vertex of four samples on one circle comes apart into two joined by a ridge that the
    // samples as given do not have (its generators and the two third ones lie on one circle),
    // and four samples all but on one circle give a ridge shorter than rounding or the joggle
    // can tell from none (1e-9 of the group's extent). Such a ridge is one vertex, not a
    // stretch: it is left out and its ends are joined.
    const VoronoiDiagram diagram = voronoi(local, {.joggle = true, .max_joggle = 1e-3 * spacing});
    std::vector<std::array<int, 3>> third(diagram.vertices.size(), {-1, -1, -1});
    for (std::size_t r = 0; r < diagram.ridge_vertices.size(); ++r)
      for (int v : diagram.ridge_vertices[r]) {
        if (v < 0) continue;
        for (int g : diagram.ridge_generators[r]) {
          std::array<int, 3>& t = third[v];
          if (t[0] == g || t[1] == g || t[2] == g) continue;
          for (int& slot : t)
            if (slot < 0) {
              slot = g;
              break;
            }
        }
      }
    const auto other = [&](int v, int p, int q) {
      for (int g : third[v])
        if (g >= 0 && g != p && g != q) return g;
      return -1;
    };
    // Vertices joined by such ridges are one vertex: the first of them stands for all, so the
    // kept ridges still meet end to end.
    std::vector<int> same(diagram.vertices.size());
    for (std::size_t v = 0; v < same.size(); ++v) same[v] = static_cast<int>(v);
    const auto root = [&](int v) {
      while (same[v] != v) v = same[v] = same[same[v]];
      return v;
    };
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Point2& p : local) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    const double shortest_ridge = 1e-9 * std::max(x1 - x0, y1 - y0);
    std::vector<bool> split(diagram.ridge_vertices.size(), false);
    for (std::size_t r = 0; r < diagram.ridge_vertices.size(); ++r) {
      const auto [va, vb] = diagram.ridge_vertices[r];
      if (std::min(va, vb) < 0) continue;
      const auto [lp, lq] = diagram.ridge_generators[r];
      const int ta = other(va, lp, lq), tb = other(vb, lp, lq);
      const Point2 ea = diagram.vertices[va], eb = diagram.vertices[vb];
      if (!(std::hypot(ea.x - eb.x, ea.y - eb.y) <= shortest_ridge) &&
          (ta < 0 || tb < 0 ||
           !cocircular(points[group[lp]], points[group[lq]], points[group[ta]], points[group[tb]])))
        continue;
      split[r] = true;
      const int a = root(va), b = root(vb);
      same[std::max(a, b)] = std::min(a, b);
    }
    for (std::size_t r = 0; r < diagram.ridge_vertices.size(); ++r) {
      const auto [va, vb] = diagram.ridge_vertices[r];
      if (std::min(va, vb) < 0 || split[r]) continue;
      const auto [lp, lq] = diagram.ridge_generators[r];
      const std::size_t gp = group[lp];
      const std::size_t gq = group[lq];
      if (!samples.near_bend[gp] && !samples.near_bend[gq]) continue;
      const Point2 a = diagram.vertices[root(va)], b = diagram.vertices[root(vb)];
      const Point2 p = points[gp];
      const Point2 q = points[gq];
      const double ra = std::hypot(a.x - p.x, a.y - p.y);
      const double rb = std::hypot(b.x - p.x, b.y - p.y);
      const double apart = std::hypot(p.x - q.x, p.y - q.y);
      const double reach = std::max(ra, rb);
      if (!(reach < width / 2.0) || !(apart >= 1.8 * reach)) continue;
      candidates.push_back({a, b, std::min(ra, rb)});
      ends.push_back(a);
      ends.push_back(b);
    }
  }
  if (candidates.empty()) return std::nullopt;
  // The point locator indexes the outline by y, so a long flat outline is tested with x and y
  // swapped (an exact reflection that keeps every containment).
  const Geometry grown = buffer(poly, spacing);
  const Bounds box = bounds(grown);
  const bool swap = box.max_x - box.min_x > box.max_y - box.min_y;
  if (swap)
    for (Point2& e : ends) e = {e.y, e.x};
  const PreparedGeometry near(swap ? affine_transform(grown, {0.0, 1.0, 1.0, 0.0, 0.0, 0.0})
                                   : grown);
  const std::vector<bool> inside = near.contains(ends);

  std::vector<std::vector<Point2>> kept;
  double narrowest = 0.0;
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    if (!inside[2 * j] || !inside[2 * j + 1]) continue;
    const Candidate& c = candidates[j];
    narrowest = kept.empty() ? c.clearance : std::min(narrowest, c.clearance);
    kept.push_back({c.a, c.b});  // candidates keep the unswapped ends
  }
  if (kept.empty()) return std::nullopt;
  // The joggle leaves ridges along a straight stretch a few joggles off one line; vertices that
  // close to it are dropped, so the band round the lines has no more corners than the stretch.
  std::vector<std::vector<Point2>> lines;
  for (const Geometry& part : linear_parts(line_merge(multi_line_string(kept))))
    lines.push_back(straightened(coordinates(part), 1e-6 * spacing));
  return NarrowStretches{lines.size() == 1 ? line_string(lines[0]) : multi_line_string(lines),
                         2.0 * narrowest};
}

FdmWalls fdm_walls(std::vector<std::optional<Solid>>& roofs, const std::vector<Polygon>& polygons,
                   const std::vector<bool>& roofed, double base_z, double step, double layer,
                   std::optional<double> line_width, double tolerance, const Polygon& backing,
                   bool on_pedestal) {
  if (roofs.size() != polygons.size() || roofed.size() != polygons.size())
    throw ValueError("FDM walls need one roof, one outline and one flag per feature; got " +
                         std::to_string(roofs.size()) + ", " + std::to_string(polygons.size()) +
                         " and " + std::to_string(roofed.size()),
                     origin::BUILD_GENERAL);
  const double small = tolerance * tolerance;
  const double wall_top = base_z + layer;
  Json widened = Json::array();
  Json raised = Json::object();
  std::vector<Geometry> added;
  std::int64_t walls = 0;
  for (bool r : roofed) walls += r ? 1 : 0;

  for (std::size_t i = 0; i < polygons.size(); ++i) {
    if (!roofed[i] || !roofs[i]) continue;
    const Mesh mesh = roofs[i]->to_mesh();
    if (mesh.vertices.empty()) continue;  // a roof without material is no roof
    double top = -INFINITY;
    for (const Vec3& p : mesh.vertices) top = std::max(top, p[2]);
    if (top < wall_top - tolerance) raised[std::to_string(i)] = wall_top - top;

    const Polygon& poly = polygons[i];
    Geometry outline = poly;
    std::optional<Geometry> band;
    if (line_width && *line_width != 0.0) {
      if (const auto stretches = narrow_centreline(poly, *line_width)) {
        band = intersection(buffer(stretches->lines, *line_width / 2.0), backing);
        outline = unite(poly, *band);
        const Geometry extra = difference(outline, poly);
        const double extra_area = area(extra);
        if (extra_area > small) {
          added.push_back(extra);
          widened.push_back({{"component", static_cast<std::int64_t>(i)},
                             {"narrowest_width", stretches->narrowest},
                             {"added_area", extra_area}});
        }
      }
    }
    std::vector<Solid> pieces;
    if (on_pedestal) {
      if (!band || band->is_empty()) continue;
      pieces.push_back(*roofs[i]);
      pieces.push_back(parts_prism(*band, small, base_z - 10.0 * step, wall_top));
      roofs[i] = Solid::batch_union(pieces);
      continue;
    }
    // The walls fill the outline up to one layer above the floor, so of the roof only what
    // stands above them is added, clipped to the outline. Roof vertices within the tolerance of
    // the walls' top are moved onto it first: a roof one layer tall (its top measured a few ulps
    // off) would otherwise leave a sliver above the walls. The walls reach down to the roof's
    // own foot (no deeper than the clip), so the roof's foot needs no union of its own: joining
    // it to the walls' foot, face on face, costs the exact union minutes on a lettered outline.
    // Joining the roof's sides to the walls' sides instead would meet its foot edges where the
    // walls stand on them (a downward chamfer's outline is its own section, rounded), and those
    // crossings round to slivers that cross each other.
    const Box3 box = roofs[i]->bounding_box();
    const double foot = std::clamp(box.min[2], base_z - 20.0 * step, base_z - 10.0 * step);
    if (top > wall_top + tolerance) {
      const auto clip = [&] { return parts_prism(poly, 0.0, base_z - 20.0 * step, top + 1.0); };
      const bool near_top =
          std::any_of(mesh.vertices.begin(), mesh.vertices.end(), [&](const Vec3& p) {
            return p[2] != wall_top && std::abs(p[2] - wall_top) <= tolerance;
          });
      const Solid flush = !near_top ? *roofs[i] : roofs[i]->warp([&](std::vector<Vec3>& points) {
        for (Vec3& p : points)
          if (std::abs(p[2] - wall_top) <= tolerance) p[2] = wall_top;
      });
      // A roof whose shadow lies within the outline (a downward chamfer's foot is its own
      // section, so its upright sides stand a rounding off the outline's) needs no clip: cutting
      // those sides by the outline's faces leaves slivers a rounding wide that cross once rounded.
      const Solid above = flush.trim_by_plane({0.0, 0.0, 1.0}, wall_top);
      pieces.push_back(shadow_within(above, buffer(poly, tolerance)) ? above : above ^ clip());
    }
    pieces.push_back(parts_prism(on_backing(outline, backing, tolerance), small, foot, wall_top));
    roofs[i] = Solid::batch_union(pieces);
  }

  FdmWalls out;
  out.report = {{"layer_height", layer},
                {"line_width", line_width ? Json(*line_width) : Json(nullptr)},
                {"walls", walls},
                {"widened", widened},
                {"raised", raised},
                {"rule",
                 "Every roof is joined with a wall up to one layer above the floor: its feature "
                 "outline, plus a band one line wide centred on every stretch narrower than a "
                 "line; the roof above that layer is unchanged"}};
  if (!added.empty()) out.added = unary_union(added);
  return out;
}

}  // namespace brilled
