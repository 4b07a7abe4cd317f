// The ridge-continuity check of a roof mesh: the peak-height test, the creased peak edges, per
// site the candidate vertices and anchors, the cheapest ridge between them and its measurement.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fixed_height/face_indices.hpp"
#include "fixed_height/junction_continuity.hpp"

namespace brilled {
namespace {

// Starting value for running minima and maxima, and the cost of a vertex that the ridge search has
// not reached.
constexpr double INF = std::numeric_limits<double>::infinity();

double planar_distance(Point2 a, Point2 b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

Point2 xy(const Vec3& v) {
  return {v[0], v[1]};
}

// Gives an edge one key whichever way round a face lists it: (5, 2) and (2, 5) both become 2 in
// the upper half and 5 in the lower. The casts through uint32 keep a sign from spreading into the
// upper half.
std::uint64_t pair_key(std::int32_t a, std::int32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

double line_length(const PathModel& m) {
  return std::hypot(m.end.x - m.start.x, m.end.y - m.start.y);
}

// ---------------------------------------------------------------------------------------------
// Once per call

struct PeakEdge {
  std::int32_t a = 0, b = 0;    // a < b
  std::int32_t f0 = 0, f1 = 0;  // its two faces, in face order
};

// Filled once by prepare and then only read by the sites. `vertices` points into the caller's
// mesh, which must outlive this struct. Normals and areas are indexed by face, `qualified` runs
// parallel to `peak_edges`, and `qualified_keys` holds the same flags by vertex pair, for
// site_row, which knows an edge only by its ends.
struct Prepared {
  const std::vector<Vec3>* vertices = nullptr;
  std::vector<Vec3> normals;
  std::vector<double> areas;
  std::vector<PeakEdge> peak_edges;  // in the order their edges are first met
  std::vector<char> qualified;       // per peak edge
  std::unordered_set<std::uint64_t> qualified_keys;
};

// The mesh's peak edges: edges of exactly two faces whose ends both lie in the peak band.
std::vector<PeakEdge> peak_edges_of(const Mesh& mesh, const std::vector<char>& high) {
  // `count` goes on past two although only the first two faces are stored, so an edge shared by
  // three or more faces can be told apart and left out.
  struct Slot {
    std::int32_t a, b;
    std::int32_t faces[2];
    int count;
  };
  std::vector<Slot> slots;
  std::unordered_map<std::uint64_t, std::size_t> index;
  index.reserve(mesh.faces.size() * 2);
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const Tri& t = mesh.faces[f];
    for (int k = 0; k < 3; ++k) {
      const std::int32_t u = t[k], v = t[(k + 1) % 3];
      // slots.size() is the index the new slot is about to get. Iterating `slots` rather than the
      // hash map later keeps the result in face order, which the candidate order and tie-breaking
      // depend on.
      const auto [it, fresh] = index.try_emplace(pair_key(u, v), slots.size());
      if (fresh) slots.push_back({std::min(u, v), std::max(u, v), {0, 0}, 0});
      // Taken only after the push_back above, which may move the slots.
      Slot& s = slots[it->second];
      if (s.count < 2) s.faces[s.count] = static_cast<std::int32_t>(f);
      ++s.count;
    }
  }
  std::vector<PeakEdge> out;
  for (const Slot& s : slots) {
    if (s.count == 2 && high[s.a] && high[s.b]) out.push_back({s.a, s.b, s.faces[0], s.faces[1]});
  }
  return out;
}

// Steps common to both forms of the check. Returns false with `rows` filled when the peak
// height is missed.
bool prepare(const Mesh& mesh, const std::vector<PathModel>& models,
             const std::vector<ContinuitySite>& sites, double peak_z,
             const ContinuityCheckOptions& options, Prepared& out,
             std::vector<ContinuityCheckRow>& rows) {
  if (mesh.vertices.empty()) {
    throw ValueError("The ridge continuity check needs a mesh with at least one vertex.");
  }
  fixed_height_detail::check_face_indices(mesh.faces, mesh.vertices.size());
  // Done before the height test, so a bad index throws even when the height is missed. frame_of
  // indexes the models without a check of its own and relies on this one.
  for (std::size_t s = 0; s < sites.size(); ++s) {
    if (sites[s].model < 0 || sites[s].model >= static_cast<int>(models.size())) {
      throw RuntimeError("Continuity site " + std::to_string(s) + " names path model " +
                         std::to_string(sites[s].model) + ", but there are only " +
                         std::to_string(models.size()) + " models.");
    }
  }
  double observed = -INF;
  for (const Vec3& v : mesh.vertices) observed = std::max(observed, v[2]);
  // A missed height yields one row per site, in site order, and leaves `out` unfilled, so callers
  // must stop when this returns false.
  if (std::fabs(observed - peak_z) > options.z_tolerance) {
    for (const ContinuitySite& site : sites)
      rows.push_back(ContinuityCheckRow::height_row(site.model));
    return false;
  }
  // The band is centred on the highest vertex found, not on peak_z, so a mesh that is off by less
  // than z_tolerance keeps its peak edges. It is never narrower than 1e-10.
  const double band = std::max(1e-10, 4.0 * float32_spacing(observed));
  std::vector<char> high(mesh.vertices.size());
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    high[i] = std::fabs(mesh.vertices[i][2] - observed) <= band;
  }
  out.vertices = &mesh.vertices;
  out.normals = face_normals(mesh);
  out.areas = face_areas(mesh);
  out.peak_edges = peak_edges_of(mesh, high);
  out.qualified.assign(out.peak_edges.size(), 0);
  // Without level joins every flag stays 0, and an edge beside a flat face larger than tol squared
  // then cannot carry the ridge while creases are required.
  if (options.level_joins && !options.level_joins->is_empty()) {
    const PreparedGeometry envelope(buffer(*options.level_joins, 2.0 * options.z_tolerance));
    for (std::size_t e = 0; e < out.peak_edges.size(); ++e) {
      const Point2 a = xy(mesh.vertices[out.peak_edges[e].a]);
      const Point2 b = xy(mesh.vertices[out.peak_edges[e].b]);
      // Ends that coincide in plan would make a line of no length, so such an edge is tested as a
      // point.
      const Geometry segment = a == b ? point(a) : line_string({a, b});
      // The whole segment must lie in the widened join area; touching or partly crossing it is not
      // enough.
      if (envelope.covers(segment)) {
        out.qualified[e] = 1;
        out.qualified_keys.insert(pair_key(out.peak_edges[e].a, out.peak_edges[e].b));
      }
    }
  }
  return true;
}

// A qualified edge beside a flat face carries the ridge only when its ends and midpoint lie
// within tol of the site's path.
bool join_follows_path(const PathModel& model, Point2 a, Point2 b, double tol) {
  // The ends alone would not do on a curved path. With radius 10, a chord over 60 degrees has both
  // ends on the arc, but its midpoint lies 10 * (1 - cos 30°), about 1.34, inside it.
  const Point2 samples[3] = {a, b, {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}};
  double worst = 0.0;
  for (const Point2 p : samples)
    worst = std::max(worst, planar_distance(p, project(model, p).first));
  return !(worst > tol);
}

// ---------------------------------------------------------------------------------------------
// Per site

struct SiteCandidates {
  // The vectors run parallel, one entry per candidate, and a position in them is the candidate's
  // local index.
  std::vector<std::int32_t> vertex;  // in order of first appearance in the ridge adjacency
  std::vector<double> offset;
  std::vector<double> error;
  // These are mesh vertex indices, not local ones, and may name vertices that failed the candidate
  // test. Readers must go through `local` and skip what it does not hold.
  std::vector<std::vector<std::int32_t>> neighbours;  // accepted ridge neighbours, in order
  std::unordered_map<std::int32_t, std::int32_t> local;
};

// What one site asks for. Offsets along the path are counted from t0. The ridge is measured from
// -span to span, and its anchors are sought at half a span or more on either side. `model` points
// into the caller's list.
struct SiteFrame {
  const PathModel* model = nullptr;
  double span = 0.0, t0 = 0.0, tol = 0.0;
};

// Step 12's candidate test: the offset along the path and the error, when the vertex counts.
bool candidate_of(const SiteFrame& f, Point2 p, double& s, double& error) {
  const PathModel& m = *f.model;
  const auto [q, t] = project(m, p);
  const bool line = m.type == PathType::Line;
  // On a line the parameter is a length, so the offset is a plain difference. Otherwise it is an
  // angle, and the sine and cosine wrap the difference into half a turn either way: with t0 = 3.1
  // and t = -3.1 the raw -6.2 becomes about 0.083, which the radius turns into a length.
  s = line ? t - f.t0 : std::atan2(std::sin(t - f.t0), std::cos(t - f.t0)) * m.radius;
  error = planar_distance(p, q);
  // A line admits vertices along its full length, extended by tol at both ends, however far they
  // are from the site. Other paths admit four spans to either side, within the domain of the path.
  const bool in_range = line ? (-f.tol <= t && t <= line_length(m) + f.tol)
                             : (std::fabs(s) <= 4.0 * f.span && in_domain(m, t, 2.0 * f.tol));
  // candidate_box must enclose whatever passes here, so widening these limits means widening that
  // box as well. Both outputs are written even when the result is false.
  return in_range && error <= 1.5 * m.half_width;
}

// The expected direction of the path between two planar points.
Point2 path_direction(const PathModel& m, Point2 a, Point2 b) {
  if (m.type == PathType::Line) return m.direction;
  // The chord between the two projections is not of unit length, and is zero when both points
  // project to the same place, so the caller has to divide by its length and guard against zero.
  const Point2 pa = project(m, a).first, pb = project(m, b).first;
  return {pb.x - pa.x, pb.y - pa.y};
}

// Length weighted by how badly the edge follows the path: D grows with the distance from it, A
// with the angle to it. An edge whose ends and midpoint are all tol away has D = 1, and one turned
// by 3 degrees has A = 1, so with both it costs three times its length. The cost is never
// negative, which the search in site_row needs, and it is the same in both directions.
double edge_cost(const PathModel& m, Point2 a, Point2 b, double ea, double eb, double tol) {
  const double L = planar_distance(a, b);
  const Point2 mid{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
  const double dev = planar_distance(project(m, mid).first, mid);
  const Point2 d{b.x - a.x, b.y - a.y};
  const Point2 x = path_direction(m, a, b);
  const double xn = std::hypot(x.x, x.y);
  // An edge with no usable length or expected direction counts as perpendicular, which makes A
  // about 365.
  const double gamma = L > 1e-12 && xn > 1e-12 ? std::fabs(d.x * x.x + d.y * x.y) / (L * xn) : 0.0;
  const double s3 = std::sin(3.0 * std::numbers::pi / 180.0);
  // Rounding can lift gamma slightly above 1.
  const double g = std::min(1.0, gamma);
  const double A = std::max(0.0, 1.0 - g * g) / (s3 * s3);
  const double D = std::pow((ea + eb + 2.0 * dev) / (4.0 * tol), 2);
  return L * (1.0 + D + A);
}

// Steps 13 to 18 and the search and measurement of one prepared site.
ContinuityCheckRow site_row(const Prepared& prep, const SiteFrame& f, int model_index,
                            const SiteCandidates& c) {
  const std::vector<Vec3>& V = *prep.vertices;
  const PathModel& model = *f.model;
  const std::size_t n = c.vertex.size();
  // Anchors are the candidates at least half a span before or after the site. The ridge has to run
  // from one side to the other, so a site lacking either side ends here, as does one without
  // candidates.
  std::vector<char> is_left(n), is_right(n);
  bool any_left = false, any_right = false;
  for (std::size_t i = 0; i < n; ++i) {
    is_left[i] = c.offset[i] <= -0.5 * f.span;
    is_right[i] = c.offset[i] >= 0.5 * f.span;
    any_left = any_left || is_left[i];
    any_right = any_right || is_right[i];
  }
  if (!any_left || !any_right) return ContinuityCheckRow::no_anchor_row(model_index);

  // Rates a left anchor against the ideal spot, on the path and exactly one span before the site.
  // With tol 0.1 and span 2, an error of 0.05 at offset -1.5 gives 0.5 + 0.25 = 0.75. right_cost
  // mirrors this at +span.
  auto left_cost = [&](std::size_t i) {
    return c.error[i] / f.tol + std::fabs(c.offset[i] + f.span) / f.span;
  };
  auto right_cost = [&](std::size_t i) {
    return c.error[i] / f.tol + std::fabs(c.offset[i] - f.span) / f.span;
  };

  // Connected pieces of the candidate graph, seeded in candidate order.
  bool found = false;
  double best_total = INF;
  std::size_t best_a = 0, best_b = 0;
  std::vector<char> taken(n, 0);
  std::vector<std::size_t> stack, group;
  // Both anchors are chosen within one connected piece. The cheapest left and right anchors
  // overall might lie in different pieces, with no ridge between them.
  for (std::size_t seed = 0; seed < n; ++seed) {
    if (taken[seed]) continue;
    group.clear();
    stack.assign(1, seed);
    taken[seed] = 1;
    while (!stack.empty()) {
      const std::size_t v = stack.back();
      stack.pop_back();
      group.push_back(v);
      for (const std::int32_t w : c.neighbours[v]) {
        const auto it = c.local.find(w);
        if (it == c.local.end() || taken[it->second]) continue;
        // Marked when stacked rather than when taken off, so a vertex reachable by several edges
        // is stacked once.
        taken[it->second] = 1;
        stack.push_back(static_cast<std::size_t>(it->second));
      }
    }
    // The comparisons below are strict, so among equal costs the earliest candidate wins. Without
    // the sort the winner would depend on the order in which the stack was emptied.
    std::sort(group.begin(), group.end());  // list order
    double lc = INF, rc = INF;
    std::size_t la = 0, rb = 0;
    bool has_l = false, has_r = false;
    for (const std::size_t v : group) {
      if (is_left[v]) {
        has_l = true;
        if (left_cost(v) < lc) lc = left_cost(v), la = v;
      }
      if (is_right[v]) {
        has_r = true;
        if (right_cost(v) < rc) rc = right_cost(v), rb = v;
      }
    }
    if (!has_l || !has_r) continue;
    // On equal totals the piece found first is kept.
    if (!found || lc + rc < best_total) {
      found = true;
      best_total = lc + rc;
      best_a = la;
      best_b = rb;
    }
  }
  if (!found) return ContinuityCheckRow::disconnected_row(model_index);

  // Cheapest ridge from a to b over candidate vertices.
  using Entry = std::pair<double, std::int32_t>;
  // Smallest cost first, and for equal costs the smaller mesh vertex index. Entries hold mesh
  // indices while `costs` and `previous` use local ones.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  std::vector<double> costs(n, INF);
  std::vector<std::int64_t> previous(n, -1);
  const std::int32_t goal = c.vertex[best_b];
  costs[best_a] = 0.0;
  queue.push({0.0, c.vertex[best_a]});
  while (!queue.empty()) {
    const auto [cost, k] = queue.top();
    queue.pop();
    const std::int32_t lk = c.local.at(k);
    // When a vertex gets cheaper, its older entry stays in the queue; this skips such leftovers.
    if (cost != costs[lk]) continue;
    // As no edge cost is negative, the goal's cost is final once it comes off the queue.
    if (k == goal) break;
    for (const std::int32_t q : c.neighbours[lk]) {
      const auto it = c.local.find(q);
      if (it == c.local.end()) continue;
      const std::int32_t lq = it->second;
      const double value =
          cost + edge_cost(model, xy(V[k]), xy(V[q]), c.error[lk], c.error[lq], f.tol);
      if (value < costs[lq]) {
        costs[lq] = value;
        previous[lq] = lk;
        queue.push({value, q});
      }
    }
  }
  // Must come before the walk back, which follows `previous` from the goal and needs an unbroken
  // chain to best_a.
  if (costs[best_b] == INF) return ContinuityCheckRow::disconnected_row(model_index);

  std::vector<std::size_t> path{best_b};
  while (path.back() != best_a) path.push_back(static_cast<std::size_t>(previous[path.back()]));
  std::reverse(path.begin(), path.end());

  // The part of the ridge within the measuring range.
  std::vector<Vec3> measured;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const Vec3& U = V[c.vertex[path[i]]];
    const Vec3& W = V[c.vertex[path[i + 1]]];
    const double lo = c.offset[path[i]], hi = c.offset[path[i + 1]];
    // An edge running across the path has no change of offset to divide by, so it is kept or
    // dropped whole.
    if (std::fabs(hi - lo) < 1e-12) {
      if (std::fabs(lo) <= f.span) {
        measured.push_back(U);
        measured.push_back(W);
      }
      continue;
    }
    // The offset is taken as linear along the edge, giving the fractions where it crosses -span
    // and span. With span 2 and offsets -3 to 1 they are 0.25 and 1.25; after clamping, the last
    // three quarters of the edge are kept.
    double f0 = (-f.span - lo) / (hi - lo), f1 = (f.span - lo) / (hi - lo);
    // The fractions come out reversed where the ridge runs backwards along the path.
    if (f0 > f1) std::swap(f0, f1);
    f0 = std::max(f0, 0.0);
    f1 = std::min(f1, 1.0);
    // An edge wholly outside the range ends with f0 above f1: offsets 3 to 4 with span 2 give 0
    // and -1, and nothing is added.
    if (f0 <= f1) {
      measured.push_back(vec_add(U, vec_scale(vec_sub(W, U), f0)));
      measured.push_back(vec_add(U, vec_scale(vec_sub(W, U), f1)));
    }
  }
  std::vector<Vec3> clipped;
  // Neighbouring edges both add their shared vertex, so points within 1e-12 of the one before are
  // dropped. If no edge reaches the measuring range, the whole path is measured instead, so
  // `clipped` always holds at least one point.
  if (measured.size() >= 2) {
    clipped.push_back(measured[0]);
    for (std::size_t i = 1; i < measured.size(); ++i) {
      if (vec_norm(vec_sub(measured[i], measured[i - 1])) > 1e-12) clipped.push_back(measured[i]);
    }
  } else {
    for (const std::size_t v : path) clipped.push_back(V[c.vertex[v]]);
  }

  // Resampling and tangent error.
  std::vector<double> knots{0.0};
  for (std::size_t i = 1; i < clipped.size(); ++i) {
    knots.push_back(knots.back() + planar_distance(xy(clipped[i - 1]), xy(clipped[i])));
  }
  const double S = knots.back();
  const double step = std::max(4.0 * f.tol, 0.1 * model.half_width);
  // The samples are evenly spaced at no more than `step`: a length of 1 with step 0.3 gives 5
  // samples, 0.25 apart. There are at least two, even for a ridge of zero length.
  const std::size_t count =
      std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(S / step)) + 1);
  auto sample = [&](std::size_t j) -> Point2 {
    // The last sample is set to S itself so that rounding cannot leave it short of the end.
    const double x = j + 1 == count ? S : S * static_cast<double>(j) / (count - 1);
    if (x <= knots.front()) return xy(clipped.front());
    if (x >= knots.back()) return xy(clipped.back());
    // Finds the first knot beyond x, so knots[lo] <= x < knots[hi] and the division below is never
    // by zero, even with repeated knots. The two early returns keep both indices in range.
    const std::size_t hi = std::upper_bound(knots.begin(), knots.end(), x) - knots.begin();
    const std::size_t lo = hi - 1;
    const double r = (x - knots[lo]) / (knots[hi] - knots[lo]);
    return {clipped[lo][0] + r * (clipped[hi][0] - clipped[lo][0]),
            clipped[lo][1] + r * (clipped[hi][1] - clipped[lo][1])};
  };
  double tangent = 0.0;
  Point2 u = sample(0);
  for (std::size_t j = 1; j < count; ++j) {
    const Point2 v = sample(j);
    const Point2 d{v.x - u.x, v.y - u.y};
    const double ell = std::hypot(d.x, d.y);
    Point2 t;
    // A path with a profile is compared with the chord between the two projections, a line with
    // its fixed direction, and a plain arc with the tangent at right angles to the radius through
    // the pair's midpoint.
    if (model.type != PathType::Line && model.profile) {
      const Point2 pu = project(model, u).first, pv = project(model, v).first;
      t = {pv.x - pu.x, pv.y - pu.y};
    } else if (model.type == PathType::Line) {
      t = model.direction;
    } else {
      const Point2 m{(u.x + v.x) / 2.0, (u.y + v.y) / 2.0};
      t = {model.center.y - m.y, m.x - model.center.x};
    }
    const double tn = std::hypot(t.x, t.y);
    // Pairs too short to measure, and pairs without an expected direction, are skipped.
    if (ell >= 1e-10 && tn > 1e-12) {
      // The absolute value ignores the direction of travel, so errors lie between 0 and 90
      // degrees. The clamp keeps rounding from pushing acos out of its domain.
      const double cosine = std::clamp(std::fabs(d.x * t.x + d.y * t.y) / (ell * tn), -1.0, 1.0);
      tangent = std::max(tangent, std::acos(cosine) * 180.0 / std::numbers::pi);
    }
    // Moves on after a skipped pair too, so each comparison is between adjacent samples.
    u = v;
  }

  // Every vertex of the path counts, including those beyond the measuring range, while midpoints
  // are taken from the clipped pieces. The midpoints catch a long edge that cuts across a bend
  // between two well-placed vertices.
  double deviation = 0.0;
  for (const std::size_t v : path) deviation = std::max(deviation, c.error[v]);
  for (std::size_t i = 0; i + 1 < clipped.size(); ++i) {
    const Point2 m{(clipped[i][0] + clipped[i + 1][0]) / 2.0,
                   (clipped[i][1] + clipped[i + 1][1]) / 2.0};
    deviation = std::max(deviation, planar_distance(project(model, m).first, m));
  }
  double low = INF, top = -INF;
  for (const Vec3& p : clipped) {
    low = std::min(low, p[2]);
    top = std::max(top, p[2]);
  }

  ContinuityCheckRow row;
  row.shape = ContinuityRowShape::Measured;
  // Both limits are inclusive and both must hold. The 3 degrees are the same angle at which
  // edge_cost sets its angle penalty to 1.
  row.status =
      deviation <= f.tol && tangent <= 3.0 ? ContinuityStatus::Pass : ContinuityStatus::Fail;
  row.model = model_index;
  row.maximum_xy_deviation = deviation;
  row.xy_tolerance = f.tol;
  row.maximum_tangent_error_degrees = tangent;
  row.tangent_measurement_distance = step;
  row.ridge_height_range = {low, top};
  row.path_vertices = static_cast<int>(path.size());
  // Counts over the whole path, not just its measured part.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    row.qualified_level_join_edges +=
        prep.qualified_keys.count(pair_key(c.vertex[path[i]], c.vertex[path[i + 1]])) > 0;
  }
  return row;
}

SiteFrame frame_of(const std::vector<PathModel>& models, const ContinuitySite& site) {
  return {&models[site.model], site.span, site.parameter, site.reference_tolerance};
}

// ---------------------------------------------------------------------------------------------
// The site-independent edge properties, tested once per call

struct EdgeTraits {
  bool upward = false;  // both faces face up
  bool flat[2] = {false, false};
  bool crease = false;              // two sloped faces that are not coplanar
  // At -1 the comparison with tol squared in carries_ridge can never succeed, so edges without a
  // flat face pass it with no separate case.
  double largest_flat_area = -1.0;  // of its flat faces; -1 without one
};

// check_mesh_reference repeats these thresholds inline, so they have to change in both places. For
// unit normals, flat means a tilt below about 0.008 degrees.
EdgeTraits traits_of(const Prepared& p, const PeakEdge& e) {
  EdgeTraits t;
  const Vec3& n0 = p.normals[e.f0];
  const Vec3& n1 = p.normals[e.f1];
  t.upward = n0[2] > 1e-10 && n1[2] > 1e-10;
  t.flat[0] = n0[2] > 0.99999999;
  t.flat[1] = n1[2] > 0.99999999;
  if (t.flat[0]) t.largest_flat_area = std::max(t.largest_flat_area, p.areas[e.f0]);
  if (t.flat[1]) t.largest_flat_area = std::max(t.largest_flat_area, p.areas[e.f1]);
  t.crease = vec_dot(n0, n1) < 0.9999999999;
  return t;
}

// Whether a peak edge carries the ridge for this site (step 11 from the traits).
bool carries_ridge(const Prepared& p, const EdgeTraits& t, bool qualified, const PeakEdge& e,
                   const SiteFrame& f, bool require_crease) {
  // Without the crease requirement every peak edge counts, including those inside a flat top.
  if (!require_crease) return true;
  if (!t.upward) return false;
  const bool any_flat = t.flat[0] || t.flat[1];
  // A flat face larger than tol squared blocks the edge unless a level join covers it. Smaller
  // slivers do not block: with tol 0.1 the limit is an area of 0.01.
  if (t.largest_flat_area > f.tol * f.tol && !qualified) return false;
  // An edge between two coplanar sloped faces merely divides one plane and is no ridge.
  if (!any_flat && !t.crease) return false;
  if (qualified && any_flat) {
    return join_follows_path(*f.model, xy((*p.vertices)[e.a]), xy((*p.vertices)[e.b]), f.tol);
  }
  return true;
}

// A uniform grid of vertex positions over their bounding box, one list per cell (cells are
// told apart by their row-major index, so no two share a list).
class PointGrid {
 public:
  PointGrid(const std::vector<Vec3>& vertices, std::vector<std::int32_t> ids)
      : ids_(std::move(ids)) {
    // An empty grid keeps its zero size, and visit returns before using it.
    if (ids_.empty()) return;
    double x0 = INF, y0 = INF, x1 = -INF, y1 = -INF;
    for (const std::int32_t i : ids_) {
      x0 = std::min(x0, vertices[i][0]);
      y0 = std::min(y0, vertices[i][1]);
      x1 = std::max(x1, vertices[i][0]);
      y1 = std::max(y1, vertices[i][1]);
    }
    const double w = x1 - x0, h = y1 - y0, count = static_cast<double>(ids_.size());
    // w / cell and h / cell are each at most the count and their product at most the count,
    // so there are at most 3 n + 1 cells for n points.
    cell_ = std::max({std::sqrt(w * h / count), std::max(w, h) / count, 1e-12});
    origin_ = {x0, y0};
    nx_ = cell_x(x1) + 1;
    ny_ = cell_y(y1) + 1;
    first_.assign(static_cast<std::size_t>(nx_ * ny_) + 1, 0);
    // Counts go one slot to the right, so the running sum below turns them into start positions:
    // cells with 2, 0 and 1 members give 0, 2, 2, 3.
    for (const std::int32_t i : ids_) ++first_[cell_of(vertices[i]) + 1];
    for (std::size_t c = 1; c < first_.size(); ++c) first_[c] += first_[c - 1];
    members_.resize(ids_.size());
    // A moving copy of the starts, since first_ itself must stay intact for visit.
    std::vector<std::int32_t> fill(first_.begin(), first_.end() - 1);
    for (const std::int32_t i : ids_) members_[fill[cell_of(vertices[i])]++] = i;
  }

  // The vertices whose position may lie in the box, each once (all of them when the box spans
  // more cells than there are points).
  template <typename F>
  void visit(const Bounds& box, F&& f) const {
    if (ids_.empty()) return;
    const std::int64_t ix0 = cell_x(box.min_x), ix1 = cell_x(box.max_x);
    const std::int64_t iy0 = cell_y(box.min_y), iy1 = cell_y(box.max_y);
    // Computed in double because cell numbers reach 4e15 and their product would overflow 64 bits.
    const double cells = static_cast<double>(ix1 - ix0 + 1) * static_cast<double>(iy1 - iy0 + 1);
    // Handing out every vertex is allowed because the caller applies the exact candidate test
    // itself.
    if (cells > static_cast<double>(ids_.size())) {
      for (const std::int32_t i : ids_) f(i);
      return;
    }
    // Cells outside the grid hold nothing.
    for (std::int64_t ix = std::max<std::int64_t>(ix0, 0); ix <= std::min(ix1, nx_ - 1); ++ix) {
      for (std::int64_t iy = std::max<std::int64_t>(iy0, 0); iy <= std::min(iy1, ny_ - 1); ++iy) {
        const std::size_t c = static_cast<std::size_t>(ix * ny_ + iy);
        for (std::int32_t k = first_[c]; k < first_[c + 1]; ++k) f(members_[k]);
      }
    }
  }

 private:
  std::int64_t cell_x(double x) const {
    // The clamp comes before the cast, as converting a double too large for the integer type is
    // undefined. Infinite box sides thus become ordinary, very distant cells.
    return static_cast<std::int64_t>(std::floor(std::clamp((x - origin_.x) / cell_, -4e15, 4e15)));
  }
  std::int64_t cell_y(double y) const {
    return static_cast<std::int64_t>(std::floor(std::clamp((y - origin_.y) / cell_, -4e15, 4e15)));
  }
  // The cell of one of the grid's own points.
  std::size_t cell_of(const Vec3& v) const {
    const std::int64_t ix = std::clamp<std::int64_t>(cell_x(v[0]), 0, nx_ - 1);
    const std::int64_t iy = std::clamp<std::int64_t>(cell_y(v[1]), 0, ny_ - 1);
    return static_cast<std::size_t>(ix * ny_ + iy);
  }

  std::vector<std::int32_t> ids_;
  std::vector<std::int32_t> first_;    // per cell, where its members start; one more at the end
  std::vector<std::int32_t> members_;  // the ids, cell by cell
  double cell_ = 1.0;
  Point2 origin_;
  std::int64_t nx_ = 0, ny_ = 0;
};

void include(Bounds& b, Point2 p) {
  b.min_x = std::min(b.min_x, p.x);
  b.min_y = std::min(b.min_y, p.y);
  b.max_x = std::max(b.max_x, p.x);
  b.max_y = std::max(b.max_y, p.y);
}

// A box holding every point that can pass the site's candidate test.
Bounds candidate_box(const SiteFrame& f) {
  const PathModel& m = *f.model;
  // The same distance from the path that candidate_of allows.
  const double reach = 1.5 * m.half_width;
  Bounds b{INF, INF, -INF, -INF};
  if (m.type == PathType::Line) {
    const double length = line_length(m);
    include(b, {m.start.x - f.tol * m.direction.x, m.start.y - f.tol * m.direction.y});
    include(b, {m.start.x + (length + f.tol) * m.direction.x,
                m.start.y + (length + f.tol) * m.direction.y});
  } else if (m.profile) {
    // Takes in the whole profile, not just the part near the site, so it may admit more vertices
    // than needed but loses none for being far along the path.
    for (const Point2 p : m.profile->reference_points) include(b, p);
  } else {
    // The angle covered by the four spans that candidate_of allows to either side. From half a
    // turn upwards the box simply takes the full circle.
    const double a = 4.0 * f.span / m.radius;
    const double outer = m.radius + reach, inner = std::max(0.0, m.radius - reach);
    if (!(a < std::numbers::pi)) {
      include(b, {m.center.x - outer, m.center.y - outer});
      include(b, {m.center.x + outer, m.center.y + outer});
    } else {
      auto at = [&](double r, double angle) {
        return Point2{m.center.x + r * std::cos(angle), m.center.y + r * std::sin(angle)};
      };
      for (const double r : {inner, outer}) {
        include(b, at(r, f.t0 - a));
        include(b, at(r, f.t0 + a));
      }
      const double quarter = std::numbers::pi / 2.0;
      // Between its ends the outer arc can bulge past them where it points along an axis, so each
      // quarter turn within range is added. With t0 = 0 and a = 0.5 the ends reach only 0.88 of
      // the outer radius in x, and q = 0 adds the rest.
      for (double q = std::ceil((f.t0 - a) / quarter) * quarter; q <= f.t0 + a; q += quarter) {
        include(b, at(outer, q));
      }
    }
    // The radii already include `reach`, so only a little slack for rounding is added here,
    // whereas the line and profile cases add the full reach below.
    return {b.min_x - reach * 1e-9 - 1e-12, b.min_y - reach * 1e-9 - 1e-12,
            b.max_x + reach * 1e-9 + 1e-12, b.max_y + reach * 1e-9 + 1e-12};
  }
  const double margin = reach * (1.0 + 1e-9) + 1e-12 +
                        1e-12 * std::max({std::fabs(b.min_x), std::fabs(b.max_x),
                                          std::fabs(b.min_y), std::fabs(b.max_y)});
  return {b.min_x - margin, b.min_y - margin, b.max_x + margin, b.max_y + margin};
}

}  // namespace

double ridge_edge_cost(const PathModel& model, Point2 a, Point2 b, double error_a, double error_b,
                       double tol) {
  return edge_cost(model, a, b, error_a, error_b, tol);
}

// The direct form: each site tests every peak edge, builds the adjacency and then filters its
// vertices. check_mesh reaches site_row by a shorter route and has to supply the candidates and
// neighbours in this same order, since ties are settled by it.
ContinuityCheck check_mesh_reference(const Mesh& mesh, const std::vector<PathModel>& models,
                                     const std::vector<ContinuitySite>& sites, double peak_z,
                                     const ContinuityCheckOptions& options) {
  Prepared prep;
  std::vector<ContinuityCheckRow> rows;
  if (!prepare(mesh, models, sites, peak_z, options, prep, rows)) {
    return continuity_check(std::move(rows));
  }
  for (const ContinuitySite& site : sites) {
    const SiteFrame f = frame_of(models, site);
    // The ridge adjacency over every accepted peak edge, keys in order of first appearance.
    std::vector<std::int32_t> keys;
    // The map's own iteration order is unspecified, so `keys` records when each vertex first
    // appeared.
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> adjacency;
    auto link = [&](std::int32_t from, std::int32_t to) {
      auto [it, fresh] = adjacency.try_emplace(from);
      if (fresh) keys.push_back(from);
      it->second.push_back(to);
    };
    for (std::size_t e = 0; e < prep.peak_edges.size(); ++e) {
      const PeakEdge& edge = prep.peak_edges[e];
      if (options.require_crease) {
        const Vec3& n0 = prep.normals[edge.f0];
        const Vec3& n1 = prep.normals[edge.f1];
        if (!(n0[2] > 1e-10 && n1[2] > 1e-10)) continue;
        const bool flat0 = n0[2] > 0.99999999, flat1 = n1[2] > 0.99999999;
        const double tol2 = f.tol * f.tol;
        const bool big =
            (flat0 && prep.areas[edge.f0] > tol2) || (flat1 && prep.areas[edge.f1] > tol2);
        if (big && !prep.qualified[e]) continue;
        if (!flat0 && !flat1 && vec_dot(n0, n1) >= 0.9999999999) continue;
        if (prep.qualified[e] && (flat0 || flat1) &&
            !join_follows_path(*f.model, xy(mesh.vertices[edge.a]), xy(mesh.vertices[edge.b]),
                               f.tol)) {
          continue;
        }
      }
      // The smaller end is linked first; the ranks in check_mesh reproduce exactly this order.
      link(edge.a, edge.b);
      link(edge.b, edge.a);
    }
    SiteCandidates c;
    for (const std::int32_t v : keys) {
      double s = 0.0, error = 0.0;
      if (!candidate_of(f, xy(mesh.vertices[v]), s, error)) continue;
      c.local[v] = static_cast<std::int32_t>(c.vertex.size());
      c.vertex.push_back(v);
      c.offset.push_back(s);
      c.error.push_back(error);
      // The list is copied unfiltered, with neighbours that are not candidates themselves.
      c.neighbours.push_back(adjacency[v]);
    }
    rows.push_back(site_row(prep, f, site.model, c));
  }
  return continuity_check(std::move(rows));
}

// Sorts the work into a part done once, namely edge traits, edges per vertex and a grid of the
// vertices, and a part per site that looks only at vertices near its path. The time per site then
// depends mostly on what lies in its box rather than on the size of the mesh.
ContinuityCheck check_mesh(const Mesh& mesh, const std::vector<PathModel>& models,
                           const std::vector<ContinuitySite>& sites, double peak_z,
                           const ContinuityCheckOptions& options) {
  Prepared prep;
  std::vector<ContinuityCheckRow> rows;
  if (!prepare(mesh, models, sites, peak_z, options, prep, rows)) {
    return continuity_check(std::move(rows));
  }
  const std::size_t edge_count = prep.peak_edges.size();
  std::vector<EdgeTraits> traits(edge_count);
  for (std::size_t e = 0; e < edge_count; ++e) traits[e] = traits_of(prep, prep.peak_edges[e]);

  // Each vertex's peak edges in edge order, for those that some site may accept.
  const std::size_t n = mesh.vertices.size();
  // start[v] to start[v + 1] is the stretch of `incident` that belongs to vertex v, built by
  // counting, summing and filling as in PointGrid.
  std::vector<std::int32_t> start(n + 1, 0);
  // The part of carries_ridge that does not depend on the site. It may let through edges that a
  // site later refuses, but must never drop one that a site would accept.
  auto possible = [&](std::size_t e) {
    const EdgeTraits& t = traits[e];
    return !options.require_crease || (t.upward && (t.flat[0] || t.flat[1] || t.crease));
  };
  for (std::size_t e = 0; e < edge_count; ++e) {
    if (!possible(e)) continue;
    ++start[prep.peak_edges[e].a + 1];
    ++start[prep.peak_edges[e].b + 1];
  }
  for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<std::int32_t> incident(start[n]);
  std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
  std::vector<std::int32_t> pool;
  for (std::size_t e = 0; e < edge_count; ++e) {
    if (!possible(e)) continue;
    for (const std::int32_t v : {prep.peak_edges[e].a, prep.peak_edges[e].b}) {
      // True only at a vertex's first edge, so each vertex enters the pool once.
      if (fill[v] == start[v]) pool.push_back(v);
      incident[fill[v]++] = static_cast<std::int32_t>(e);
    }
  }
  const PointGrid grid(mesh.vertices, std::move(pool));

  for (const ContinuitySite& site : sites) {
    const SiteFrame f = frame_of(models, site);
    // Candidates with the rank of their first appearance in the ridge adjacency: the first
    // accepted edge, the smaller end first.
    struct Found {
      std::int64_t rank;
      std::int32_t vertex;
      double offset, error;
    };
    std::vector<Found> found;
    grid.visit(candidate_box(f), [&](std::int32_t v) {
      double s = 0.0, error = 0.0;
      if (!candidate_of(f, xy(mesh.vertices[v]), s, error)) return;
      // Edges are stored in ascending order, so the first accepted one gives the vertex its lowest
      // rank, and the return keeps it from being added twice. A vertex with no accepted edge is
      // left out.
      for (std::int32_t k = start[v]; k < start[v + 1]; ++k) {
        const std::int32_t e = incident[k];
        const PeakEdge& edge = prep.peak_edges[e];
        if (!carries_ridge(prep, traits[e], prep.qualified[e], edge, f, options.require_crease)) {
          continue;
        }
        // Two ranks per edge, smaller end first: edge 7 gives 14 and 15. No two vertices can share
        // a rank.
        found.push_back({2 * static_cast<std::int64_t>(e) + (edge.a == v ? 0 : 1), v, s, error});
        return;
      }
    });
    // The grid delivers vertices cell by cell; sorting restores the order of first appearance. As
    // the ranks are distinct, an unstable sort is enough.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.rank < b.rank; });
    SiteCandidates c;
    c.local.reserve(found.size());
    for (const Found& x : found) {
      c.local[x.vertex] = static_cast<std::int32_t>(c.vertex.size());
      c.vertex.push_back(x.vertex);
      c.offset.push_back(x.offset);
      c.error.push_back(x.error);
    }
    c.neighbours.resize(c.vertex.size());
    // Running through the edges in ascending order lists the neighbours just as the links in
    // check_mesh_reference do.
    for (std::size_t i = 0; i < c.vertex.size(); ++i) {
      const std::int32_t v = c.vertex[i];
      for (std::int32_t k = start[v]; k < start[v + 1]; ++k) {
        const std::int32_t e = incident[k];
        const PeakEdge& edge = prep.peak_edges[e];
        if (carries_ridge(prep, traits[e], prep.qualified[e], edge, f, options.require_crease)) {
          c.neighbours[i].push_back(edge.a == v ? edge.b : edge.a);
        }
      }
    }
    rows.push_back(site_row(prep, f, site.model, c));
  }
  return continuity_check(std::move(rows));
}

}  // namespace brilled
