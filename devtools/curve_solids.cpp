// Curved stroke solids: the stroke's per-segment tents, mitred where they meet, built as one
// height field over their footprint; and the self-crossing test of a stroke's width strip.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "devtools/brill_v2.hpp"
#include "platform/errors.hpp"
#include "platform/triangulation.hpp"

namespace brilled {

namespace {

constexpr double CLOSING_REPEAT = 1e-8;  // a closed stroke's last point this near its first
constexpr double SHORTEST_SEGMENT = 1e-7;
// No two vertices of a curve solid lie nearer than this in plan: ten steps of the coarsest grid
// a model is written on (5 decimals), so that no rounding merges two of them.
constexpr double VERTEX_SPACING = 1e-4;
constexpr double GRID_SCALE = 1e4;  // 1 / VERTEX_SPACING, as the polygon library scales
// The grid on which the tents' footprints are united: far below the spacing, so that their
// corners stay on their eave lines.
constexpr double FOOTPRINT_GRID = 1e-9;
// Heights (model units) that agree this well are one height; the tents' planes are worked out
// in doubles.
constexpr double HEIGHT_TIE = 1e-11;
constexpr double INF = std::numeric_limits<double>::infinity();
// A roof triangle whose top stands no farther than this off its flat face is taken as flat.
constexpr double FLAT_TOLERANCE = 1e-4;
// Rounds of crease finding; the fixture strokes need at most three.
constexpr int MAX_ROUNDS = 30;

// One hipped tent: the ridge from `a` along `d` for `length`, its top at h - c(p) above BASE
// where c is the largest of four plane distances (two slopes, two hips); c > h off its
// footprint.
struct Tent {
  Point2 a, d, n;  // start, unit direction, unit left normal
  double length = 0.0;
};

// The half-plane g . p >= c.
struct HalfPlane {
  double gx = 0.0, gy = 0.0, c = 0.0;
  double side(Point2 p) const { return gx * p.x + gy * p.y - c; }
};

// A tent and the half-planes it is kept to.
struct CutTent {
  Tent tent;
  std::vector<HalfPlane> cuts;
};

// Where two consecutive tents of a stroke meet, each keeps to its side of their mitre: the
// vertical plane through the joint that halves the angle between them, so that their slopes
// meet along it at one height, as a swept tent's do. (Whole, each tent's hip stands out past
// its neighbour's slope on the outside of the bend: features a hair high on a finely sampled
// stroke, which no rounding keeps apart.) A turn of more than 170 degrees has no mitre to speak
// of: there both tents stay whole and their hips overlap. A tent whose two mitres cross under
// its own roof (a short segment between sharp turns) stays whole too: cut, it would end in a
// point under the roof, and the tents on either side, which do not meet there, would stand at
// different heights across its mitres.
std::vector<CutTent> mitred(const std::vector<Tent>& tents, bool closed, double h) {
  std::vector<CutTent> out;
  for (const Tent& t : tents) out.push_back({t, {}});
  const std::size_t n = tents.size();
  std::vector<std::optional<HalfPlane>> start(n), end(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!closed && i + 1 == n) break;
    const std::size_t j = (i + 1) % n;
    if (j == i) break;
    const Tent& u = tents[i];
    const Tent& w = tents[j];
    const double sx = u.d.x + w.d.x, sy = u.d.y + w.d.y;
    const double s = std::hypot(sx, sy);
    if (s < 2.0 * std::sin(5.0 * std::numbers::pi / 180.0)) continue;
    const Point2 m{sx / s, sy / s};
    const Point2 joint{u.a.x + u.length * u.d.x, u.a.y + u.length * u.d.y};
    end[i] = HalfPlane{-m.x, -m.y, -(m.x * joint.x + m.y * joint.y)};
    start[j] = HalfPlane{m.x, m.y, m.x * w.a.x + m.y * w.a.y};
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (start[i] && end[i]) {
      // Where the two mitre lines cross, and whether the tent's roof stands there.
      const HalfPlane& p = *start[i];
      const HalfPlane& q = *end[i];
      const double det = p.gx * q.gy - p.gy * q.gx;
      if (std::fabs(det) > 1e-15) {
        const Point2 x{(p.c * q.gy - p.gy * q.c) / det, (p.gx * q.c - p.c * q.gx) / det};
        const Tent& t = tents[i];
        const double along = (x.x - t.a.x) * t.d.x + (x.y - t.a.y) * t.d.y;
        const double across = (x.x - t.a.x) * t.n.x + (x.y - t.a.y) * t.n.y;
        if (std::max({std::fabs(across), -along, along - t.length}) < h) continue;
      }
    }
    if (start[i]) out[i].cuts.push_back(*start[i]);
    if (end[i]) out[i].cuts.push_back(*end[i]);
  }
  return out;
}

// A plane of a tent's top: the height above BASE is `offset` + `gx` x + `gy` y.
struct Plane {
  double offset = 0.0, gx = 0.0, gy = 0.0;
  double at(Point2 p) const { return offset + gx * p.x + gy * p.y; }
};

bool same_plane(const Plane& a, const Plane& b) {
  return std::fabs(a.gx - b.gx) < 1e-12 && std::fabs(a.gy - b.gy) < 1e-12 &&
         std::fabs(a.offset - b.offset) < 1e-9;
}

// Plane k of a tent: 0 left slope, 1 right slope, 2 start hip, 3 end hip.
Plane tent_plane(const Tent& t, int k, double h) {
  // c_k(p) = g . (p - a) - shift, the height h - c_k(p).
  Point2 g{};
  double shift = 0.0;
  switch (k) {
    case 0:
      g = t.n;
      break;
    case 1:
      g = {-t.n.x, -t.n.y};
      break;
    case 2:
      g = {-t.d.x, -t.d.y};
      break;
    default:
      g = t.d;
      shift = t.length;
      break;
  }
  return {h + shift + g.x * t.a.x + g.y * t.a.y, -g.x, -g.y};
}

// How far outside a cut a point may lie and still count as on it (model units).
constexpr double CUT_TIE = 1e-12;

// The top of the union of a stroke's cut tents, through a grid of the tents' footprint boxes.
class TentField {
 public:
  TentField(const std::vector<CutTent>& tents, double h) : h_(h), tents_(tents) {
    Bounds all{INF, INF, -INF, -INF};
    for (const CutTent& t : tents_) {
      boxes_.push_back(footprint_box(t.tent));
      all = {std::min(all.min_x, boxes_.back().min_x), std::min(all.min_y, boxes_.back().min_y),
             std::max(all.max_x, boxes_.back().max_x), std::max(all.max_y, boxes_.back().max_y)};
      std::array<Plane, 4> planes;
      for (int k = 0; k < 4; ++k) planes[k] = tent_plane(t.tent, k, h);
      planes_.push_back(planes);
    }
    origin_ = {all.min_x, all.min_y};
    cell_ = std::max(2.0 * h_, 1e-6);
    nx_ = index(all.max_x, origin_.x) + 1;
    ny_ = index(all.max_y, origin_.y) + 1;
    lists_.resize(static_cast<std::size_t>(nx_ * ny_));
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
      const Bounds& b = boxes_[i];
      for (std::int64_t x = index(b.min_x, origin_.x); x <= index(b.max_x, origin_.x); ++x) {
        for (std::int64_t y = index(b.min_y, origin_.y); y <= index(b.max_y, origin_.y); ++y) {
          lists_[static_cast<std::size_t>(x * ny_ + y)].push_back(static_cast<std::int32_t>(i));
        }
      }
    }
    stamp_.assign(tents_.size(), 0);
  }

  double h() const { return h_; }
  const std::vector<CutTent>& tents() const { return tents_; }
  const Plane& plane(std::int32_t id) const { return planes_[id / 4][id % 4]; }

  // The tents whose footprint box meets the box of the segment pq.
  const std::vector<std::int32_t>& near(Point2 p, Point2 q) const {
    near_.clear();
    ++round_;
    const Bounds b{std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
    const std::int64_t x0 = std::max<std::int64_t>(index(b.min_x, origin_.x), 0);
    const std::int64_t x1 = std::min<std::int64_t>(index(b.max_x, origin_.x), nx_ - 1);
    const std::int64_t y0 = std::max<std::int64_t>(index(b.min_y, origin_.y), 0);
    const std::int64_t y1 = std::min<std::int64_t>(index(b.max_y, origin_.y), ny_ - 1);
    for (std::int64_t x = x0; x <= x1; ++x) {
      for (std::int64_t y = y0; y <= y1; ++y) {
        for (const std::int32_t i : lists_[static_cast<std::size_t>(x * ny_ + y)]) {
          if (stamp_[i] == round_) continue;
          stamp_[i] = round_;
          const Bounds& t = boxes_[i];
          if (t.min_x <= b.max_x && t.max_x >= b.min_x && t.min_y <= b.max_y &&
              t.max_y >= b.min_y) {
            near_.push_back(i);
          }
        }
      }
    }
    return near_;
  }

  // The height of the union's top above BASE at p; -infinity off every cut tent, below 0 on
  // a tent but off its footprint.
  double height(Point2 p) const {
    double best = -INF;
    for (const std::int32_t i : near(p, p)) {
      if (!on_cuts(i, p)) continue;
      double low = INF;
      for (const Plane& pl : planes_[i]) low = std::min(low, pl.at(p));
      best = std::max(best, low);
    }
    return best;
  }

  bool on_cuts(std::int32_t i, Point2 p) const {
    for (const HalfPlane& c : tents_[i].cuts) {
      if (c.side(p) < -CUT_TIE) return false;
    }
    return true;
  }

 private:
  Bounds footprint_box(const Tent& t) const {
    const Point2 b{t.a.x + t.length * t.d.x, t.a.y + t.length * t.d.y};
    const double rx = h_ * (std::fabs(t.d.x) + std::fabs(t.n.x));
    const double ry = h_ * (std::fabs(t.d.y) + std::fabs(t.n.y));
    // Grown by the spacing, for the footprint's corners the grid moved out.
    return {std::min(t.a.x, b.x) - rx - VERTEX_SPACING, std::min(t.a.y, b.y) - ry - VERTEX_SPACING,
            std::max(t.a.x, b.x) + rx + VERTEX_SPACING, std::max(t.a.y, b.y) + ry + VERTEX_SPACING};
  }
  std::int64_t index(double v, double o) const {
    return static_cast<std::int64_t>(std::floor((v - o) / cell_));
  }

  double h_ = 0.0;
  std::vector<CutTent> tents_;
  std::vector<Bounds> boxes_;
  std::vector<std::array<Plane, 4>> planes_;
  Point2 origin_;
  double cell_ = 1.0;
  std::int64_t nx_ = 0, ny_ = 0;
  std::vector<std::vector<std::int32_t>> lists_;
  mutable std::vector<std::int32_t> near_;
  mutable std::vector<std::uint32_t> stamp_;
  mutable std::uint32_t round_ = 0;
};

Point2 lerp(Point2 p, Point2 q, double t) {
  return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
}

// A point of a segment where the top bends: the planes before and after it (ids of
// `TentField::plane`) and its height.
struct Bend {
  Point2 point;
  double height = 0.0;
  std::int32_t before = -1, after = -1;
};

// The top along the segment pq, exactly: `first`, the plane on top at p going towards q (-1
// where no tent holds), and every point where another takes over, found by a kinetic sweep
// over the upper envelope of the tents' tops (each the lowest of its four planes). Bends
// nearer an end than half the spacing count as the end's.
struct Profile {
  std::int32_t first = -1;
  std::vector<Bend> bends;
};

Profile profile(const TentField& field, Point2 p, Point2 q) {
  Profile out;
  const std::vector<std::int32_t>& near = field.near(p, q);
  if (near.empty()) return out;
  // Along the segment, plane (i, k) stands at c0 + c1 t, for t where the tent's cuts hold.
  struct Line {
    double c0, c1;
  };
  std::vector<std::array<Line, 4>> lines(near.size());
  std::vector<std::array<double, 2>> span(near.size());
  const Point2 v{q.x - p.x, q.y - p.y};
  for (std::size_t j = 0; j < near.size(); ++j) {
    for (int k = 0; k < 4; ++k) {
      const Plane& pl = field.plane(4 * near[j] + k);
      const double c0 = pl.at(p);
      lines[j][k] = {c0, pl.at(q) - c0};
    }
    double lo = -INF, hi = INF;
    for (const HalfPlane& c : field.tents()[near[j]].cuts) {
      const double s0 = c.side(p) + CUT_TIE, s1 = c.gx * v.x + c.gy * v.y;
      if (s1 > 0.0) {
        lo = std::max(lo, -s0 / s1);
      } else if (s1 < 0.0) {
        hi = std::min(hi, -s0 / s1);
      } else if (s0 < 0.0) {
        hi = -INF;
      }
    }
    span[j] = {lo, hi};
  }
  auto value = [&](std::size_t j, int k, double t) { return lines[j][k].c0 + lines[j][k].c1 * t; };
  // The plane on top just after t, of the tents whose cuts hold there: of each tent its
  // lowest plane (ties: the one falling fastest), of the tents the highest (ties: the one
  // rising fastest). -1 when no tent holds there.
  const double after = 1e-9;
  auto top_after = [&](double t) {
    std::int64_t best_j = -1;
    int best_k = -1;
    double best_z = -INF, best_r = 0.0;
    for (std::size_t j = 0; j < near.size(); ++j) {
      if (!(span[j][0] <= t + after && span[j][1] >= t + after)) continue;
      int low_k = 0;
      for (int k = 1; k < 4; ++k) {
        const double z = value(j, k, t), zl = value(j, low_k, t);
        if (z < zl - HEIGHT_TIE || (z <= zl + HEIGHT_TIE && lines[j][k].c1 < lines[j][low_k].c1)) {
          low_k = k;
        }
      }
      const double z = value(j, low_k, t), r = lines[j][low_k].c1;
      if (best_k < 0 || z > best_z + HEIGHT_TIE || (z >= best_z - HEIGHT_TIE && r > best_r)) {
        best_j = static_cast<std::int64_t>(j);
        best_k = low_k;
        best_z = z;
        best_r = r;
      }
    }
    return std::pair<std::int64_t, int>{best_j, best_k};
  };
  const double length = std::hypot(v.x, v.y);
  const double start = 0.5 * VERTEX_SPACING / length, end = 1.0 - start;
  double t = 0.0;
  auto [j, k] = top_after(t);
  if (j < 0) {
    // Off the tents at p (an eave corner the grid moved out): from where the first one holds.
    double first = INF;
    for (std::size_t i = 0; i < near.size(); ++i) {
      if (span[i][0] > t && span[i][0] <= span[i][1]) first = std::min(first, span[i][0]);
    }
    if (!(first < 1.0)) return out;
    t = first;
    std::tie(j, k) = top_after(t);
    if (j < 0) return out;
  }
  out.first = 4 * near[j] + k;
  const double rate_tie = HEIGHT_TIE;
  for (int guard = 0; guard < 256; ++guard) {
    const Line cur = lines[j][k];
    double next = std::min(1.0, span[j][1]);
    // The tent's own next plane, where one falls below the current one.
    for (int k2 = 0; k2 < 4; ++k2) {
      if (k2 == k) continue;
      const double d1 = lines[j][k2].c1 - cur.c1;
      if (d1 >= -rate_tie) continue;
      const double tc = t + (value(j, k2, t) - value(j, k, t)) / -d1;
      if (tc > t + 1e-12 && tc < next) next = tc;
    }
    // Another tent rising above: the lowest of its planes exceeds the current one on the
    // interval where all four do and its cuts hold.
    for (std::size_t j2 = 0; j2 < near.size(); ++j2) {
      if (static_cast<std::int64_t>(j2) == j) continue;
      double lo = std::max(t, span[j2][0]), hi = span[j2][1];
      bool possible = true;
      for (int k2 = 0; k2 < 4 && possible; ++k2) {
        const double g0 = value(j2, k2, t) - value(j, k, t);
        const double g1 = lines[j2][k2].c1 - cur.c1;
        if (g1 > rate_tie) {
          lo = std::max(lo, t - g0 / g1);
        } else if (g1 < -rate_tie) {
          hi = std::min(hi, t - g0 / g1);
        } else if (g0 <= HEIGHT_TIE) {
          possible = false;
        }
      }
      if (possible && lo < hi && lo < next && lo > t + 1e-12) next = lo;
    }
    if (next >= end) break;
    const auto [j2, k2] = top_after(next);
    if (j2 < 0) break;  // off the tents again: an eave
    const std::int32_t before = 4 * near[j] + k, after_id = 4 * near[j2] + k2;
    if (next <= start) {
      out.first = after_id;  // a bend at p itself
    } else if (!same_plane(field.plane(before), field.plane(after_id))) {
      const Point2 m = lerp(p, q, next);
      out.bends.push_back({m, value(j2, k2, next), before, after_id});
    }
    j = j2;
    k = k2;
    t = next;
  }
  return out;
}

// The whole crease through a bend: the line where its two planes meet, followed both ways for
// as long as no third plane rises above them and the top stays above BASE (at most `reach`).
Segment2 whole_crease(const TentField& field, const Bend& bend, double reach) {
  const Plane& A = field.plane(bend.before);
  const Plane& B = field.plane(bend.after);
  const double gx = A.gx - B.gx, gy = A.gy - B.gy;
  const double g = std::hypot(gx, gy);
  if (!(g > 1e-9)) return {bend.point, bend.point};
  const Point2 u{-gy / g, gx / g};
  auto ours = [&](std::int32_t id) {
    return same_plane(field.plane(id), A) || same_plane(field.plane(id), B);
  };
  auto follow = [&](Point2 dir) {
    const Point2 from = bend.point;
    const Point2 far{from.x + reach * dir.x, from.y + reach * dir.y};
    double end = 1.0;
    const double z0 = A.at(from), z1 = A.at(far);
    if (z1 < 0.0 && z0 >= 0.0) end = z0 / (z0 - z1);  // down to BASE
    const Profile along = profile(field, from, far);
    if (along.first < 0 || !ours(along.first)) return from;
    for (const Bend& x : along.bends) {
      if (ours(x.before) && ours(x.after)) continue;
      end = std::min(end, std::hypot(x.point.x - from.x, x.point.y - from.y) / reach);
      break;
    }
    return lerp(from, far, end);
  };
  return {follow({-u.x, -u.y}), follow(u)};
}

// The part of a convex ring on the kept side of a half-plane.
Ring cut_ring(const Ring& ring, const HalfPlane& c) {
  Ring out;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const Point2 a = ring[i], b = ring[(i + 1) % ring.size()];
    const double sa = c.side(a), sb = c.side(b);
    if (sa >= 0.0) out.push_back(a);
    if ((sa >= 0.0) != (sb >= 0.0)) out.push_back(lerp(a, b, sa / (sa - sb)));
  }
  return out;
}

// The footprint of the cut tents: the union of their rectangles within their cuts.
Geometry tent_footprint(const TentField& field) {
  const double h = field.h();
  std::vector<Geometry> parts;
  for (const CutTent& c : field.tents()) {
    const Tent& t = c.tent;
    const Point2 b{t.a.x + t.length * t.d.x, t.a.y + t.length * t.d.y};
    const Point2 e0{t.a.x - h * t.d.x, t.a.y - h * t.d.y}, e1{b.x + h * t.d.x, b.y + h * t.d.y};
    const Point2 s{h * t.n.x, h * t.n.y};
    Ring ring{{e0.x - s.x, e0.y - s.y},
              {e1.x - s.x, e1.y - s.y},
              {e1.x + s.x, e1.y + s.y},
              {e0.x + s.x, e0.y + s.y}};
    for (const HalfPlane& cut : c.cuts) ring = cut_ring(ring, cut);
    if (ring.size() >= 3) parts.push_back(polygon(ring));
  }
  // Neighbours share their mitres only up to rounding: a fine grid closes the seams between
  // them; what it leaves narrower than the spacing goes.
  const Geometry joined = unary_union(collection(parts), FOOTPRINT_GRID);
  std::vector<Geometry> kept;
  for (const Geometry& part : polygon_parts(joined)) {
    if (area(part) < VERTEX_SPACING * VERTEX_SPACING) continue;
    std::vector<Geometry> holes;
    for (const Geometry& hole : interior_rings(part)) {
      // A hole too narrow to keep its inner point once the grid is laid over it is filled.
      const Geometry inside = representative_point(polygon(coordinates(hole)));
      if (!inside.is_empty() && distance(inside, hole) >= 2.0 * VERTEX_SPACING) {
        holes.push_back(hole);
      }
    }
    kept.push_back(polygon(exterior_ring(part), holes));
  }
  return orient(kept.size() == 1 ? kept.front() : unary_union(kept));
}

std::uint64_t edge_key(std::int32_t u, std::int32_t w) {
  return (static_cast<std::uint64_t>(std::min(u, w)) << 32) |
         static_cast<std::uint32_t>(std::max(u, w));
}

// A point's cell of the spacing grid.
std::pair<std::int64_t, std::int64_t> grid_cell(Point2 p) {
  return {std::llround(p.x * GRID_SCALE), std::llround(p.y * GRID_SCALE)};
}

// The roof's lines in plan (eaves, ridge, creases) and its lone points, noded together on the
// spacing grid into the graph the roof is triangulated on: every vertex a grid point, so no
// two lie nearer than the spacing, and no line passes nearer than half of it to a vertex it
// does not end at.
struct RoofLines {
  std::vector<Segment2> lines;
  std::vector<Point2> points;
  std::vector<Point2> holes;  // one point inside each hole of the footprint

  PlanarGraph graph() const {
    std::vector<std::vector<Point2>> parts;
    for (const Segment2& s : lines) parts.push_back({s[0], s[1]});
    const Geometry noded = unary_union(multi_line_string(parts), VERTEX_SPACING);
    PlanarGraph out;
    std::map<std::pair<std::int64_t, std::int64_t>, std::int32_t> lookup;
    auto vertex = [&](Point2 p) {
      const auto [it, fresh] =
          lookup.try_emplace(grid_cell(p), static_cast<std::int32_t>(out.vertices.size()));
      if (fresh) {
        const auto [i, j] = it->first;
        // The grid point as the polygon library writes it.
        out.vertices.push_back(
            {static_cast<double>(i) / GRID_SCALE, static_cast<double>(j) / GRID_SCALE});
      }
      return it->second;
    };
    std::set<std::uint64_t> seen;
    for (const Geometry& line : linear_parts(noded)) {
      const std::vector<Point2> c = coordinates(line);
      for (std::size_t k = 0; k + 1 < c.size(); ++k) {
        const std::int32_t u = vertex(c[k]), w = vertex(c[k + 1]);
        if (u != w && seen.insert(edge_key(u, w)).second) out.segments.push_back({u, w});
      }
    }
    for (const Point2& p : points) vertex(p);
    out.holes = holes;
    return out;
  }
};

double cross(Point2 a, Point2 b, Point2 c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The least height of a triangle over its sides.
double least_height(Point2 a, Point2 b, Point2 c) {
  const double longest =
      std::max({std::hypot(b.x - a.x, b.y - a.y), std::hypot(c.x - b.x, c.y - b.y),
                std::hypot(a.x - c.x, a.y - c.y)});
  return longest > 0.0 ? std::fabs(cross(a, b, c)) / longest : 0.0;
}

// The ridge line: the stroke's points without those nearer than VERTEX_SPACING to the one
// kept before them (a closed stroke's last point then joins its first).
std::vector<Point2> ridge_points(const std::vector<Segment2>& segments, bool closed) {
  std::vector<Point2> out;
  for (const Segment2& s : segments) {
    for (const Point2& p : {s[0], s[1]}) {
      if (out.empty() || std::hypot(p.x - out.back().x, p.y - out.back().y) >= VERTEX_SPACING) {
        out.push_back(p);
      }
    }
  }
  if (closed && out.size() > 1 &&
      std::hypot(out.back().x - out.front().x, out.back().y - out.front().y) < VERTEX_SPACING) {
    out.pop_back();
  }
  return out;
}

// A plan graph triangulated, with the top's height at each vertex (0 where the grid moved an
// eave corner off the tents; eaves are set to BASE only in the mesh) and its eave: the sides
// of one triangle.
struct Triangulated {
  PlanarGraph graph;
  PlanarTriangulation t;
  std::vector<double> z;
  std::vector<char> eave;                       // per vertex
  std::unordered_map<std::uint64_t, int> uses;  // triangles per side
  bool eave_edge(std::uint64_t key) const {
    const auto it = uses.find(key);
    return it != uses.end() && it->second == 1;
  }
};

Triangulated triangulated(PlanarGraph graph, const TentField& field) {
  Triangulated out;
  out.t = triangulate_planar_graph(graph);
  out.graph = std::move(graph);
  out.z.resize(out.t.vertices.size());
  for (std::size_t v = 0; v < out.t.vertices.size(); ++v) {
    out.z[v] = field.height(out.t.vertices[v]);
    if (!std::isfinite(out.z[v])) out.z[v] = 0.0;
  }
  for (const auto& tri : out.t.triangles) {
    for (int k = 0; k < 3; ++k) ++out.uses[edge_key(tri[k], tri[(k + 1) % 3])];
  }
  out.eave.assign(out.t.vertices.size(), 0);
  for (const auto& [key, count] : out.uses) {
    if (count != 1) continue;
    out.eave[key >> 32] = 1;
    out.eave[key & 0xffffffffu] = 1;
  }
  return out;
}

// Whether a triangle is too thin to keep its area once rounded to float32.
bool too_thin(const PlanarTriangulation& t, const std::array<std::int32_t, 3>& tri) {
  const Point2 a = t.vertices[tri[0]], b = t.vertices[tri[1]], c = t.vertices[tri[2]];
  const double reach = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y),
                                 std::fabs(c.x), std::fabs(c.y)});
  return least_height(a, b, c) < 4.0 * float32_spacing(reach);
}

// The corner of a triangle opposite its longest side.
std::int32_t thin_corner(const PlanarTriangulation& t, const std::array<std::int32_t, 3>& tri) {
  int k = 0;
  double longest = -1.0;
  for (int i = 0; i < 3; ++i) {
    const Point2 a = t.vertices[tri[i]], b = t.vertices[tri[(i + 1) % 3]];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (length > longest) {
      longest = length;
      k = i;
    }
  }
  return tri[(k + 2) % 3];
}

// The corners that make slivers (three grid points along one line of the graph, an eave, the
// ridge or a crease, all but in line, whose ear the triangulation cuts off) taken out of their
// line where nothing else ends at them: the line moves by less than the sliver's height.
// Triangulated again until none is left.
Triangulated without_slivers(Triangulated top, const TentField& field) {
  for (int pass = 0; pass < 8; ++pass) {
    const PlanarGraph& g = top.graph;
    std::vector<std::vector<std::int32_t>> ends(g.vertices.size());
    for (const auto& s : g.segments) {
      ends[s[0]].push_back(s[1]);
      ends[s[1]].push_back(s[0]);
    }
    std::vector<char> drop(g.vertices.size(), 0);
    bool any = false;
    for (const auto& tri : top.t.triangles) {
      if (!too_thin(top.t, tri)) continue;
      const std::int32_t v = thin_corner(top.t, tri);
      if (static_cast<std::size_t>(v) >= g.vertices.size() || ends[v].size() != 2) continue;
      const std::int32_t u = ends[v][0], w = ends[v][1];
      const auto corner = [&](std::int32_t x) { return x == tri[0] || x == tri[1] || x == tri[2]; };
      if (!corner(u) || !corner(w) || drop[u] || drop[w]) continue;
      drop[v] = 1;
      any = true;
    }
    if (!any) break;
    PlanarGraph kept;
    std::vector<std::int32_t> index(g.vertices.size(), -1);
    for (std::size_t v = 0; v < g.vertices.size(); ++v) {
      if (drop[v]) continue;
      index[v] = static_cast<std::int32_t>(kept.vertices.size());
      kept.vertices.push_back(g.vertices[v]);
    }
    for (const auto& s : g.segments) {
      if (!drop[s[0]] && !drop[s[1]]) kept.segments.push_back({index[s[0]], index[s[1]]});
    }
    for (std::size_t v = 0; v < g.vertices.size(); ++v) {
      if (drop[v]) kept.segments.push_back({index[ends[v][0]], index[ends[v][1]]});
    }
    kept.holes = g.holes;
    top = triangulated(std::move(kept), field);
  }
  return top;
}

// Flips the free longest side of every triangle still too thin to keep its area in float32 (its
// thin corner a lone point or where lines meet), where that leaves both new triangles thicker
// than the thin one.
void flip_slivers(PlanarTriangulation& t, const PlanarGraph& graph) {
  std::set<std::uint64_t> fixed;
  for (const auto& s : graph.segments) fixed.insert(edge_key(s[0], s[1]));
  for (int pass = 0; pass < 4; ++pass) {
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> sides;
    for (std::size_t f = 0; f < t.triangles.size(); ++f) {
      for (int k = 0; k < 3; ++k) {
        sides[edge_key(t.triangles[f][k], t.triangles[f][(k + 1) % 3])].push_back(f);
      }
    }
    bool flipped = false;
    std::vector<char> touched(t.triangles.size(), 0);
    for (std::size_t f = 0; f < t.triangles.size(); ++f) {
      if (touched[f] || !too_thin(t, t.triangles[f])) continue;
      const auto tri = t.triangles[f];
      // Its longest side, from corner k to k + 1, and the corner opposite.
      int k = 0;
      double longest = -1.0;
      for (int i = 0; i < 3; ++i) {
        const Point2 a = t.vertices[tri[i]], b = t.vertices[tri[(i + 1) % 3]];
        if (std::hypot(b.x - a.x, b.y - a.y) > longest) {
          longest = std::hypot(b.x - a.x, b.y - a.y);
          k = i;
        }
      }
      const std::int32_t a = tri[k], b = tri[(k + 1) % 3], v = tri[(k + 2) % 3];
      const std::uint64_t key = edge_key(a, b);
      const auto& across = sides[key];
      if (fixed.contains(key) || across.size() != 2) continue;
      const std::size_t g = across[0] == f ? across[1] : across[0];
      if (touched[g]) continue;
      std::int32_t w = -1;
      for (const std::int32_t x : t.triangles[g]) {
        if (x != a && x != b) w = x;
      }
      const Point2 A = t.vertices[a], B = t.vertices[b], V = t.vertices[v], W = t.vertices[w];
      if (!(cross(V, A, W) > 0.0 && cross(V, W, B) > 0.0)) continue;
      if (std::min(least_height(V, A, W), least_height(V, W, B)) <= least_height(A, B, V)) continue;
      t.triangles[f] = {v, a, w};
      t.triangles[g] = {v, w, b};
      touched[f] = touched[g] = 1;
      flipped = true;
    }
    if (!flipped) break;
  }
}

}  // namespace

std::vector<Segment2> curve_segments(const Stroke& stroke) {
  std::vector<Point2> p = stroke.points;
  if (stroke.closed && p.size() >= 2 &&
      std::hypot(p.back().x - p.front().x, p.back().y - p.front().y) < CLOSING_REPEAT) {
    p.pop_back();
  }
  std::vector<Segment2> segments;
  const std::size_t m = p.size();
  if (stroke.closed) {
    for (std::size_t i = 0; i < m; ++i) segments.push_back({p[i], p[(i + 1) % m]});
  } else {
    for (std::size_t i = 0; i + 1 < m; ++i) segments.push_back({p[i], p[i + 1]});
  }
  return segments;
}

Mesh curve_mesh(const Stroke& stroke) {
  const double h = stroke.width() / 2.0;
  std::vector<Segment2> segments;
  std::vector<Tent> tents;
  for (const Segment2& s : curve_segments(stroke)) {
    const double dx = s[1].x - s[0].x, dy = s[1].y - s[0].y;
    const double length = std::hypot(dx, dy);
    if (length < SHORTEST_SEGMENT) continue;
    segments.push_back(s);
    tents.push_back({s[0], {dx / length, dy / length}, {-dy / length, dx / length}, length});
  }
  if (tents.empty() || !(h > 0.0)) return Mesh{};
  const TentField field(mitred(tents, stroke.closed, h), h);
  double reach = 0.0;  // longer than any crease
  for (const Tent& t : tents) reach = std::max(reach, t.length);
  reach = 2.0 * (reach + 2.0 * h);

  // The plan lines: the footprint's rings (the eaves, at BASE) and the ridge line (at BASE +
  // h); then, round by round, each triangle whose top is not its flat face gets the whole
  // crease through its worst bend (preferring one that runs across it from side to side).
  RoofLines roof;
  for (const PolygonRings& rings : polygons_rings(tent_footprint(field))) {
    auto add_ring = [&](const Ring& ring) {
      for (std::size_t k = 0; k < ring.size(); ++k) {
        roof.lines.push_back({ring[k], ring[(k + 1) % ring.size()]});
      }
    };
    add_ring(rings.exterior);
    for (const Ring& hole : rings.holes) {
      add_ring(hole);
      roof.holes.push_back(point_xy(representative_point(polygon(hole))));
    }
  }
  {
    const std::vector<Point2> ridge = ridge_points(segments, stroke.closed);
    for (std::size_t k = 0; k + 1 < ridge.size(); ++k)
      roof.lines.push_back({ridge[k], ridge[k + 1]});
    if (stroke.closed && ridge.size() > 2) roof.lines.push_back({ridge.back(), ridge.front()});
  }

  Triangulated top;
  std::set<std::pair<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>>>
      creases_known;
  std::set<std::pair<std::int64_t, std::int64_t>> points_known;
  for (int round = 0;; ++round) {
    top = triangulated(roof.graph(), field);
    const PlanarTriangulation& t = top.t;
    const std::vector<double>& z = top.z;
    if (round == MAX_ROUNDS) break;
    std::unordered_map<std::uint64_t, Profile> profiles;
    auto profile_of = [&](std::int32_t u, std::int32_t w) -> const Profile* {
      const std::uint64_t key = edge_key(u, w);
      if (top.eave_edge(key)) return nullptr;
      const auto [it, fresh] = profiles.try_emplace(key);
      if (fresh)
        it->second = profile(field, t.vertices[std::min(u, w)], t.vertices[std::max(u, w)]);
      return &it->second;
    };
    const std::size_t lines_before = roof.lines.size(), points_before = roof.points.size();
    auto add_crease = [&](const Bend& bend) {
      const Segment2 c = whole_crease(field, bend, reach);
      const auto c0 = grid_cell(c[0]), c1 = grid_cell(c[1]);
      const auto key = c0 < c1 ? std::pair{c0, c1} : std::pair{c1, c0};
      if (key.first != key.second && creases_known.insert(key).second) roof.lines.push_back(c);
    };
    for (const auto& tri : t.triangles) {
      const Point2 A = t.vertices[tri[0]], B = t.vertices[tri[1]], C = t.vertices[tri[2]];
      // The flat face through the three corners' heights, at a point.
      const double det = (B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x);
      auto flat = [&](Point2 p) {
        const double u = ((p.x - A.x) * (C.y - A.y) - (p.y - A.y) * (C.x - A.x)) / det;
        const double w = ((B.x - A.x) * (p.y - A.y) - (B.y - A.y) * (p.x - A.x)) / det;
        return z[tri[0]] + u * (z[tri[1]] - z[tri[0]]) + w * (z[tri[2]] - z[tri[0]]);
      };
      const Point2 centre{(A.x + B.x + C.x) / 3.0, (A.y + B.y + C.y) / 3.0};
      // Flat when no side bends off it and the top meets it at its centre too (each tent's
      // top, concave, then stays under it: its own creases end at ridge points).
      std::array<const Profile*, 3> sides{};
      double worst = FLAT_TOLERANCE;
      const Bend* worst_bend = nullptr;
      for (int k = 0; k < 3; ++k) {
        sides[k] = profile_of(tri[k], tri[(k + 1) % 3]);
        if (sides[k] == nullptr) continue;
        for (const Bend& b : sides[k]->bends) {
          const double off = std::fabs(b.height - flat(b.point));
          if (off > worst) {
            worst = off;
            worst_bend = &b;
          }
        }
      }
      if (worst_bend != nullptr) {
        add_crease(*worst_bend);
      } else if (std::fabs(std::max(0.0, field.height(centre)) - flat(centre)) > FLAT_TOLERANCE) {
        // A top rising inside without bending the sides.
        if (points_known.insert(grid_cell(centre)).second) roof.points.push_back(centre);
      }
    }
    if (roof.lines.size() == lines_before && roof.points.size() == points_before) break;
  }

  top = without_slivers(std::move(top), field);
  flip_slivers(top.t, top.graph);
  const PlanarTriangulation& t = top.t;

  // The closed height field: roof triangles, the bottom at BASE - 0.05 under them, and a wall
  // along every eave edge (an edge of one triangle).
  std::vector<std::int32_t> index(t.vertices.size(), -1);
  Mesh mesh;
  for (const auto& tri : t.triangles) {
    for (const std::int32_t v : tri) {
      if (index[v] >= 0) continue;
      index[v] = static_cast<std::int32_t>(mesh.vertices.size());
      const double above = top.eave[v] ? 0.0 : std::max(0.0, top.z[v]);
      mesh.vertices.push_back({t.vertices[v].x, t.vertices[v].y, BASE + above});
    }
  }
  const auto roof_vertices = static_cast<std::int32_t>(mesh.vertices.size());
  for (std::int32_t k = 0; k < roof_vertices; ++k) {
    const Vec3 v = mesh.vertices[k];
    mesh.vertices.push_back({v[0], v[1], BASE - BASE_OVERLAP});
  }
  std::unordered_map<std::uint64_t, int> uses;
  for (const auto& tri : t.triangles) {
    const Tri f{index[tri[0]], index[tri[1]], index[tri[2]]};
    mesh.faces.push_back(f);
    mesh.faces.push_back({f[0] + roof_vertices, f[2] + roof_vertices, f[1] + roof_vertices});
    for (int k = 0; k < 3; ++k) ++uses[edge_key(f[k], f[(k + 1) % 3])];
  }
  for (std::size_t i = 0; i < t.triangles.size(); ++i) {
    const Tri f = mesh.faces[2 * i];
    for (int k = 0; k < 3; ++k) {
      const std::int32_t u = f[k], w = f[(k + 1) % 3];
      if (uses[edge_key(u, w)] != 1) continue;
      mesh.faces.push_back({u, u + roof_vertices, w + roof_vertices});
      mesh.faces.push_back({u, w + roof_vertices, w});
    }
  }
  return mesh;
}

Solid curve_solid(const Stroke& stroke) {
  const Mesh mesh = curve_mesh(stroke);
  if (mesh.faces.empty()) return Solid();
  return solid_from_mesh(mesh);
}

bool strip_self_intersects(const Stroke& stroke) {
  if (stroke.closed) return true;
  const std::vector<Point2>& p = stroke.points;
  const std::size_t m = p.size();
  if (m < 2) {
    throw ValueError("The strip test needs a stroke of at least two points, not " +
                     std::to_string(m) + ".");
  }
  const double half = stroke.width() / 2.0;
  std::vector<Point2> left(m), right(m);
  for (std::size_t i = 0; i < m; ++i) {
    Point2 t;
    if (i == 0) {
      t = {p[1].x - p[0].x, p[1].y - p[0].y};
    } else if (i + 1 == m) {
      t = {p[m - 1].x - p[m - 2].x, p[m - 1].y - p[m - 2].y};
    } else {
      t = {(p[i + 1].x - p[i - 1].x) / 2.0, (p[i + 1].y - p[i - 1].y) / 2.0};
    }
    const double len = std::max(std::hypot(t.x, t.y), 1e-12);
    const Point2 n{-t.y / len, t.x / len};
    left[i] = {p[i].x + n.x * half, p[i].y + n.y * half};
    right[i] = {p[i].x - n.x * half, p[i].y - n.y * half};
  }
  Ring ring = left;
  ring.insert(ring.end(), right.rbegin(), right.rend());
  return !is_valid(polygon(ring));
}

}  // namespace brilled
