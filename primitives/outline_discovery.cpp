// Stroke discovery on an outline: boundary circles from vertex triples, line groups of
// collinear edges, and the pairings of both into stroke candidates.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "primitives/brill_primitives.hpp"
#include "primitives/plane_vectors.hpp"

namespace brilled {
namespace {

constexpr double SIMPLIFY_TOLERANCE = 0.0008;
constexpr double COLLINEAR_LIMIT = 1e-5;
constexpr double MIN_RADIUS = 0.15, MAX_RADIUS = 60.0;
// SAME_CENTRE serves two ends: it merges repeated circles and, in discover, decides which circles
// are concentric enough to bound an arc.
constexpr double SAME_CENTRE = 0.025, SAME_RADIUS = 0.02;
constexpr double ON_CIRCLE = 0.009;
// Circles with close centres survive together only if their radii differ by at least this much, so
// an arc candidate is never thinner than 0.22, although MIN_WIDTH is lower.
constexpr double KEEP_APART = 0.22;
constexpr double MIN_GROUP_EDGE = 0.18;
constexpr double PARALLEL_LIMIT = 0.001, SAME_OFFSET = 0.006;
constexpr double MIN_WIDTH = 0.16, MAX_WIDTH = 3.8;
constexpr double MIN_OVERLAP = 0.1, CLEARANCE_SHARE = 0.45;

using namespace plane_vectors;

// Parallel vectors, numbered across all rings. Circles, line groups and the used flags refer to
// edges by this index.
struct Edges {
  std::vector<Point2> starts, ends;
  std::vector<double> lengths;
};

Edges outline_edges(const std::vector<Ring>& rings) {
  Edges e;
  for (const Ring& ring : rings) {
    const std::size_t k = ring.size();
    for (std::size_t j = 0; j < k; ++j) {
      const Point2 s = ring[j], t = ring[(j + 1) % k];
      e.starts.push_back(s);
      e.ends.push_back(t);
      e.lengths.push_back(dist(s, t));
    }
  }
  return e;
}

// Edges lying on the circle: both ends within 0.009 of it and shorter than min(4, 0.6 r).
std::vector<int> supporting_edges(const Edges& e, Point2 c, double r) {
  std::vector<int> out;
  // An edge that is long for its circle can touch it with both ends by chance without following
  // it. The limit is 1.2 for r = 2 and stays at 4 once r passes about 6.67.
  const double limit = std::min(4.0, 0.6 * r);
  for (std::size_t i = 0; i < e.starts.size(); ++i) {
    if (std::fabs(dist(e.starts[i], c) - r) < ON_CIRCLE &&
        std::fabs(dist(e.ends[i], c) - r) < ON_CIRCLE && e.lengths[i] < limit) {
      out.push_back(static_cast<int>(i));
    }
  }
  return out;
}

double summed_length(const Edges& e, const std::vector<int>& idx) {
  double s = 0.0;
  for (int i : idx) s += e.lengths[i];
  return s;
}

struct Proposal {
  Point2 c;
  double r;
};

std::vector<Proposal> circle_proposals(const std::vector<Ring>& rings) {
  std::vector<Proposal> out;
  for (const Ring& ring : rings) {
    const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(ring.size());
    for (std::ptrdiff_t i = 0; i < k; ++i) {
      // Takes vertices two steps apart, wrapping round the ring. The extra + k is needed because %
      // keeps the minus sign; i = 0 with k = 8 gives 6. In a ring of four, p0 and p2 are the same
      // point, and the cross product below drops the triple.
      const Point2 p0 = ring[((i - 2) % k + k) % k], p1 = ring[i], p2 = ring[(i + 2) % k];
      const Point2 a{p1.x - p0.x, p1.y - p0.y}, b{p2.x - p1.x, p2.y - p1.y};
      if (std::fabs(a.x * b.y - a.y * b.x) < COLLINEAR_LIMIT) continue;
      const std::array<Point2, 3> triple{p0, p1, p2};
      const FittedCircle f = circle_fit(triple);
      if (!(f.radius > MIN_RADIUS && f.radius < MAX_RADIUS)) continue;
      const bool known = std::any_of(out.begin(), out.end(), [&](const Proposal& q) {
        return dist(f.center, q.c) < SAME_CENTRE && std::fabs(f.radius - q.r) < SAME_RADIUS;
      });
      if (!known) out.push_back({f.center, f.radius});
    }
  }
  return out;
}

std::vector<BoundaryCircle> recorded_circles(const Edges& e, const std::vector<Proposal>& props) {
  std::vector<BoundaryCircle> out;
  for (const Proposal& p : props) {
    const std::vector<int> first = supporting_edges(e, p.c, p.r);
    if (first.size() < 4 || summed_length(e, first) < 0.4) continue;
    std::vector<Point2> pts;
    pts.reserve(2 * first.size());
    // The refit uses both ends of each edge, so a vertex between two supporting edges counts
    // twice. The edges are then gathered anew, because the circle may have moved.
    for (int i : first) pts.push_back(e.starts[i]);
    for (int i : first) pts.push_back(e.ends[i]);
    const FittedCircle f = circle_fit(pts);
    std::vector<int> edges = supporting_edges(e, f.center, f.radius);
    const bool known = std::any_of(out.begin(), out.end(), [&](const BoundaryCircle& q) {
      return dist(f.center, q.c) < SAME_CENTRE && std::fabs(f.radius - q.r) < SAME_RADIUS;
    });
    // Checked again here because separate proposals can settle on the same circle after the refit.
    if (known) continue;
    const double support = summed_length(e, edges);
    out.push_back({f.center, f.radius, std::move(edges), support});
  }
  return out;
}

std::vector<BoundaryCircle> kept_circles(std::vector<BoundaryCircle> recorded) {
  // The best supported circle comes first and shadows weaker ones near it; the stable sort keeps
  // discovery order on equal support.
  std::stable_sort(
      recorded.begin(), recorded.end(),
      [](const BoundaryCircle& a, const BoundaryCircle& b) { return a.support > b.support; });
  std::vector<BoundaryCircle> kept;
  for (BoundaryCircle& c : recorded) {
    const bool shadowed = std::any_of(kept.begin(), kept.end(), [&](const BoundaryCircle& k) {
      return dist(c.c, k.c) < KEEP_APART && std::fabs(c.r - k.r) < KEEP_APART;
    });
    if (!shadowed) kept.push_back(std::move(c));
  }
  return kept;
}

std::vector<BoundaryLineGroup> line_groups(const Edges& e, const std::vector<bool>& used) {
  std::vector<BoundaryLineGroup> groups;
  for (std::size_t i = 0; i < e.starts.size(); ++i) {
    const double len = e.lengths[i];
    if (used[i] || len < MIN_GROUP_EDGE) continue;
    Point2 d{(e.ends[i].x - e.starts[i].x) / len, (e.ends[i].y - e.starts[i].y) / len};
    // Gives opposite edges one direction, so that their offsets are measured the same way. An edge
    // from (2, 1) to (0, 1) turns from (-1, 0) to (1, 0) and gets offset 1; unturned it would get
    // -1, and the widths in discover would be wrong.
    if (d.x <= -1e-8 || (std::fabs(d.x) < 1e-8 && d.y < 0.0)) d = {-d.x, -d.y};
    const Point2 n{-d.y, d.x};
    const double off = dot(n, e.starts[i]);
    auto g = std::find_if(groups.begin(), groups.end(), [&](const BoundaryLineGroup& q) {
      return std::fabs(cross(q.d, d)) < PARALLEL_LIMIT && std::fabs(q.off - off) < SAME_OFFSET;
    });
    // A group keeps the direction and offset of its first edge, so it can't drift as edges join,
    // and the first group that fits takes the edge.
    if (g != groups.end()) {
      g->edges.push_back(static_cast<int>(i));
      g->support += len;
    } else {
      groups.push_back({d, n, off, {static_cast<int>(i)}, len});
    }
  }
  return groups;
}

std::array<double, 2> projected(const Edges& e, int i, Point2 d) {
  const double a = dot(e.starts[i], d), b = dot(e.ends[i], d);
  return {std::min(a, b), std::max(a, b)};
}

}  // namespace

Json to_json(const DiscoveryStats& stats) {
  Json j = Json::object();
  j["boundary_circles"] = stats.boundary_circles;
  j["boundary_lines"] = stats.boundary_lines;
  j["candidate_count"] = stats.candidate_count;
  return j;
}

Discovery discover(const Polygon& poly) {
  Discovery out;
  std::vector<Ring> rings;
  // An empty polygon leaves rings empty, and the steps below then yield no candidates and zero
  // counts.
  if (!poly.is_empty()) rings = boundaries(topology_preserving_simplify(poly, SIMPLIFY_TOLERANCE));
  Edges e = outline_edges(rings);

  std::vector<BoundaryCircle> circles = kept_circles(recorded_circles(e, circle_proposals(rings)));
  std::vector<bool> used(e.starts.size(), false);
  for (const BoundaryCircle& c : circles) {
    // Keeps the short chords of a kept circle from being read as straight lines.
    for (int i : c.edges) used[i] = true;
  }
  std::vector<BoundaryLineGroup> lines = line_groups(e, used);

  // Interior and clearance tests use the polygon as given, not the simplified one.
  std::optional<PreparedGeometry> prepared;
  Geometry outline_boundary;
  if (!lines.empty()) {
    prepared.emplace(poly);
    outline_boundary = boundary(poly);
  }
  for (std::size_t ai = 0; ai < lines.size(); ++ai) {
    const BoundaryLineGroup& a = lines[ai];
    for (std::size_t bi = ai + 1; bi < lines.size(); ++bi) {
      const BoundaryLineGroup& b = lines[bi];
      if (std::fabs(cross(a.d, b.d)) > PARALLEL_LIMIT) continue;
      const double width = std::fabs(a.off - b.off);
      if (!(width > MIN_WIDTH && width < MAX_WIDTH)) continue;
      const double mid = (a.off + b.off) / 2.0;
      OutlineCandidate cand;
      cand.kind = CandidateKind::Line;
      cand.d = a.d;
      cand.n = a.n;
      cand.off = mid;
      cand.width = width;
      for (int ea : a.edges) {
        const auto [a0, a1] = projected(e, ea, a.d);
        for (int eb : b.edges) {
          const auto [b0, b1] = projected(e, eb, a.d);
          // Edges at [0, 5] and [3, 9] overlap on [3, 5]. Where they lie apart, y - x is negative
          // and fails the same test.
          const double x = std::max(a0, b0), y = std::min(a1, b1);
          if (y - x < MIN_OVERLAP) continue;
          const double t = (x + y) / 2.0;
          // Tests the middle of the overlap on the centre line. In a clear stroke of width 2 this
          // point is 1 from the outline, and at least 0.9 is asked for. Two edges facing each
          // other across empty space fail the contains test.
          const Geometry p = point({a.d.x * t + a.n.x * mid, a.d.y * t + a.n.y * mid});
          if (!prepared->contains(p)) continue;
          if (distance(p, outline_boundary) < CLEARANCE_SHARE * width) continue;
          cand.intervals.push_back({x, y});
          cand.support += y - x;
        }
      }
      if (!cand.intervals.empty()) out.candidates.push_back(std::move(cand));
    }
  }
  for (std::size_t pi = 0; pi < circles.size(); ++pi) {
    const BoundaryCircle& p = circles[pi];
    for (std::size_t qi = pi + 1; qi < circles.size(); ++qi) {
      const BoundaryCircle& q = circles[qi];
      if (dist(p.c, q.c) > SAME_CENTRE) continue;
      const double width = std::fabs(p.r - q.r);
      if (!(width > MIN_WIDTH && width < MAX_WIDTH)) continue;
      OutlineCandidate cand;
      cand.kind = CandidateKind::Arc;
      cand.c = {(p.c.x + q.c.x) / 2.0, (p.c.y + q.c.y) / 2.0};
      cand.r = (p.r + q.r) / 2.0;
      cand.width = width;
      // An arc is only as well supported as its weaker side; unlike lines, arcs get no interior
      // test here.
      cand.support = std::min(p.support, q.support);
      out.candidates.push_back(std::move(cand));
    }
  }
  // The counts have to be taken before the next statement moves circles and lines out.
  out.stats = {static_cast<int>(circles.size()), static_cast<int>(lines.size()),
               static_cast<int>(out.candidates.size())};
  out.geometry = {std::move(e.starts), std::move(e.ends), std::move(circles), std::move(lines)};
  return out;
}

}  // namespace brilled
