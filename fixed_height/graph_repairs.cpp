// Repairs of a raw roof graph along the path models: the continuation-junction merge and the
// event regularisation, with the continuity sites they leave for the check.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "fixed_height/face_indices.hpp"
#include "fixed_height/junction_continuity.hpp"
#include "primitives/curve_profiles.hpp"

namespace brilled {
namespace {

using fixed_height_detail::check_face_indices;

// The comparison with this height is strict, so an outline vertex with rounding noise in z still
// counts as lying on the outline and neither repair moves it.
constexpr double RAISED = 1e-9;

double planar_distance(Point2 a, Point2 b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// Upper end of a line's parameter range: the t that project returns is compared with 0 at the
// start and with this length at the end.
double line_length(const PathModel& m) {
  return std::hypot(m.end.x - m.start.x, m.end.y - m.start.y);
}

Point2 xy(const Vec3& v) {
  return {v[0], v[1]};
}

std::vector<bool> raised_flags(const std::vector<Vec3>& vertices) {
  std::vector<bool> high(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) high[i] = vertices[i][2] > RAISED;
  return high;
}

// Per vertex, the raised vertices a face side joins it to (ascending, no repeats); empty for a
// vertex that is not raised.
std::vector<std::vector<std::int32_t>> raised_neighbours(const PolygonFaces& graph,
                                                         const std::vector<bool>& high) {
  // The size of a finished list is the vertex's degree in the raised graph, and both repairs take
  // a degree of 3 or more as a branching. The flags are indexed without a test, so
  // check_face_indices must have run first.
  std::vector<std::vector<std::int32_t>> out(graph.vertices.size());
  for (const std::vector<std::int32_t>& face : graph.faces) {
    for (std::size_t k = 0; k < face.size(); ++k) {
      const std::int32_t a = face[k], b = face[(k + 1) % face.size()];
      // A face may repeat an index, which would otherwise make a vertex its own neighbour.
      if (a == b || !high[a] || !high[b]) continue;
      out[a].push_back(b);
      out[b].push_back(a);
    }
  }
  // A side shared by two faces was entered once per face; without removing the repeats, a plain
  // ridge vertex between two faces would look like a branching of degree 4.
  for (std::vector<std::int32_t>& list : out) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Continuation-junction merge

struct JunctionAnchor {
  Point2 point;
  // Radius within which raised vertices can belong to this junction; distances are divided by it
  // when junctions compete for a vertex.
  double reach = 0.0;
};

// Whether a model's path runs on through `p`; `rejected` when a line's crossing lies more than
// two half widths beyond one of its ends.
bool continues_through(const PathModel& m, Point2 p, bool& rejected) {
  const double t = project(m, p).second;
  if (m.type == PathType::Circle) return in_domain(m, t);
  const double length = line_length(m), h = m.half_width;
  // With half width 1 and length 10, t = -3 rejects the crossing, t = -1 keeps it but does not run
  // through, and t = 5 runs through. The band around the ends lets a stroke that stops slightly
  // short of or past another still form a junction.
  if (t < -2.0 * h || t > length + 2.0 * h) {
    rejected = true;
    return false;
  }
  return std::min(t, length - t) > 2.0 * h;
}

std::vector<JunctionAnchor> junction_anchors(const std::vector<PathModel>& models,
                                             const PreparedGeometry& outline, bool curve_only) {
  std::vector<JunctionAnchor> anchors;
  for (std::size_t i = 0; i < models.size(); ++i) {
    for (std::size_t j = i + 1; j < models.size(); ++j) {
      const PathModel& a = models[i];
      const PathModel& b = models[j];
      // With curve_only, a pair needs at least one circle to make a junction.
      if (curve_only && a.type == PathType::Line && b.type == PathType::Line) continue;
      for (const Point2 p : intersections(a, b)) {
        bool rejected = false;
        const bool on_a = continues_through(a, p, rejected);
        // A rejection by either path discards the crossing, even if the other path runs straight
        // through it.
        if (rejected) continue;
        const bool on_b = continues_through(b, p, rejected);
        // One path running through is enough, which covers a T. Two paths that both end here form
        // a corner and get no anchor. A crossing exactly on the outline still counts as covered.
        if (rejected || !(on_a || on_b) || !outline.covers(point(p))) continue;
        // Half widths 1 and 2 give a reach of 4.5, and a crossing closer than 0.0225 to a known
        // anchor is then taken as the same junction. Three strokes through one point thus yield
        // one anchor, with the reach of the first pair found.
        const double reach = 1.5 * (a.half_width + b.half_width);
        const bool known = std::any_of(
            anchors.begin(), anchors.end(),
            [&](const JunctionAnchor& q) { return planar_distance(q.point, p) < 0.005 * reach; });
        if (!known) anchors.push_back({p, reach});
      }
    }
  }
  return anchors;
}

// Whether raised vertex v sits on the end of a path that stops at the junction point P.
bool on_path_end(const std::vector<PathModel>& models, Point2 v, Point2 P) {
  for (const PathModel& m : models) {
    const double h = m.half_width;
    if (m.type == PathType::Circle) {
      // Just the span ends lying practically on P count, within 0.02 half widths. A circle without
      // spans has no ends and cannot match.
      std::vector<Point2> ends;
      if (m.has_spans()) {
        for (const AngleSpan& s : *m.spans) {
          for (const double angle : s) {
            const Point2 e = profile_point(m, angle);
            if (planar_distance(e, P) < 0.02 * h) ends.push_back(e);
          }
        }
      }
      if (ends.empty()) continue;
      // The vertex must lie close to the circle itself, and its foot on the circle must be near
      // one of those ends; a vertex near P but off the path does not qualify.
      const Point2 F = project(m, v).first;
      if (planar_distance(v, F) >= 0.3 * h) continue;
      for (const Point2 e : ends) {
        if (planar_distance(e, F) < 1.5 * h) return true;
      }
      continue;
    }
    // A line with neither end within two half widths of P does not stop at this junction, so its
    // ends say nothing about it.
    if (planar_distance(m.start, P) > 2.0 * h && planar_distance(m.end, P) > 2.0 * h) continue;
    const auto [F, t] = project(m, v);
    if (planar_distance(v, F) < 0.15 * h &&
        std::min(std::fabs(t), std::fabs(t - line_length(m))) < h) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Event regularisation

struct Snap {
  // Distance in half widths, so wide and narrow strokes compete fairly: 0.3 from a path of half
  // width 2 scores 0.15 and beats 0.2 from one of half width 1.
  double ratio = 0.0;
  int model = 0;
  Point2 projected;
  double t = 0.0;
};

// Whether a model may attract the raised vertex at p; the snap when it may.
std::optional<Snap> snap_option(const PathModel& m, int k, Point2 p,
                                const PreparedGeometry& outline, const PreparedGeometry& envelope) {
  const auto [projected, t] = project(m, p);
  if (!in_domain(m, t)) return std::nullopt;
  const double h = m.half_width;
  const double distance = planar_distance(projected, p);
  // The negated comparison also turns away a distance that is not a number.
  if (!(distance <= 1.05 * h)) return std::nullopt;
  // Near a line's end, within two half widths, the ridge need not follow the centre path, so
  // vertices there stay where the roof graph put them.
  if (m.type == PathType::Line && !(std::min(t, line_length(m) - t) >= 2.0 * h)) {
    return std::nullopt;
  }
  // A move of zero length is the point itself.
  const Geometry move = projected == p ? point(p) : line_string({p, projected});
  // The envelope is the outline grown by a hair, so a move along or up to the boundary does not
  // fail through rounding, while one that cuts across a notch does.
  if (!envelope.covers(move)) return std::nullopt;
  // The path must also continue on both sides of the target, strictly inside the outline and
  // within the model's domain. On a circle the step becomes an angle: half width 1 and radius 5
  // probe 0.3 radians either way.
  const double step = 1.5 * h;
  for (const double side : {-1.0, 1.0}) {
    const Point2 q = m.type == PathType::Line ? Point2{projected.x + side * step * m.direction.x,
                                                       projected.y + side * step * m.direction.y}
                                              : profile_point(m, t + side * step / m.radius);
    if (!outline.contains(point(q)) || !in_domain(m, project(m, q).second)) return std::nullopt;
  }
  return Snap{distance / h, k, projected, t};
}

// The first model other than k whose path passes through p within tolerance: a genuine
// junction.
bool second_path(const std::vector<PathModel>& models, int k, Point2 p) {
  const PathModel& own = models[k];
  for (std::size_t o = 0; o < models.size(); ++o) {
    // The point was projected onto its own path, so testing that model would succeed every time.
    if (static_cast<int>(o) == k) continue;
    const PathModel& other = models[o];
    const auto [q, t] = project(other, p);
    // Scaled by the narrower stroke, so a wide neighbour does not claim a thin path's vertex;
    // poorly fitted paths widen it, since their crossing is known less exactly. Half widths 1 and
    // 2 with exact fits give 0.15.
    const double tolerance = std::max(0.15 * std::min(own.half_width, other.half_width),
                                      3.0 * (own.fit_error + other.fit_error));
    if (planar_distance(q, p) > tolerance) continue;
    if (other.type != PathType::Line) return true;
    const double h = other.half_width;
    // A small distance to the line's extension is not enough: the parameter must lie on the line
    // or at most two half widths beyond an end.
    if (-2.0 * h <= t && t <= line_length(other) + 2.0 * h) return true;
  }
  return false;
}

}  // namespace

double reference_tolerance(const PathModel& model) {
  // The fixed floor keeps the tolerance above zero when the path is exact and the stroke tiny.
  // Half width 1 with fit error 0.01 gives 0.03, the fit error deciding.
  return std::max({0.015 * model.half_width, 3.0 * model.fit_error, 1e-6});
}

ContinuitySite vertex_site(int index, const PathModel& model, Point2 point, double parameter) {
  return {index,       point, parameter, 2.5 * model.half_width, reference_tolerance(model),
          std::nullopt};
}

ContinuitySite arc_run_site(int index, const PathModel& model, const AngleSpan& run) {
  // For a run from 0 to 1 radian at radius 10, the site sits at 0.5 with span 4.6. One span each
  // way covers 92 percent of the run and leaves a small margin at both ends, where the arc hands
  // over to other strokes.
  const double t = (run[0] + run[1]) / 2.0;
  return {index,
          profile_point(model, t),
          t,
          0.46 * (run[1] - run[0]) * model.radius,
          reference_tolerance(model),
          std::string("finite_arc_run")};
}

PolygonFaces merge_continuation_junctions(const PolygonFaces& graph,
                                          const std::vector<PathModel>& models, const Polygon& poly,
                                          bool curve_only) {
  const std::size_t n = graph.vertices.size();
  // Must come before the flags and neighbour lists, which index by face entries unchecked.
  check_face_indices(graph.faces, n);
  const PreparedGeometry outline(poly);
  const std::vector<JunctionAnchor> anchors = junction_anchors(models, outline, curve_only);
  // On this path the graph keeps its unused vertices and its numbering, as the cleanup at the end
  // is skipped too.
  if (anchors.empty()) return graph;

  const std::vector<bool> high = raised_flags(graph.vertices);
  const std::vector<std::vector<std::int32_t>> adjacency = raised_neighbours(graph, high);

  // The junction owning each raised vertex: least distance relative to reach, below 1.
  std::vector<int> owner(n, -1);
  for (std::size_t v = 0; v < n; ++v) {
    if (!high[v]) continue;
    double best = std::numeric_limits<double>::infinity();
    int chosen = -1;
    for (std::size_t k = 0; k < anchors.size(); ++k) {
      const double q = planar_distance(xy(graph.vertices[v]), anchors[k].point) / anchors[k].reach;
      if (q < best) {
        best = q;
        chosen = static_cast<int>(k);
      }
    }
    if (best < 1.0) owner[v] = chosen;
  }

  std::vector<std::int32_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<std::int32_t>(i);
  std::vector<Vec3> work = graph.vertices;
  // Both flag arrays are shared by all anchors and must be back to zero when an anchor is done, or
  // its vertices would leak into the next one's search.
  std::vector<char> in_remaining(n, 0), is_seed(n, 0);

  for (std::size_t k = 0; k < anchors.size(); ++k) {
    const Point2 P = anchors[k].point;
    std::vector<std::int32_t> near;
    for (std::size_t v = 0; v < n; ++v) {
      if (owner[v] == static_cast<int>(k)) near.push_back(static_cast<std::int32_t>(v));
    }
    bool any_seed = false;
    for (const std::int32_t v : near) {
      // The degree counts every raised neighbour, including those outside this junction's reach,
      // so a branching at the rim of the cluster still counts.
      is_seed[v] = adjacency[v].size() >= 3 || on_path_end(models, xy(graph.vertices[v]), P);
      any_seed = any_seed || is_seed[v];
    }
    if (!any_seed) {
      for (const std::int32_t v : near) is_seed[v] = 0;
      continue;
    }
    // Peel dangling chains that end in no seed, all leaves of a round at once.
    std::vector<std::int32_t> remaining = near;
    for (const std::int32_t v : remaining) in_remaining[v] = 1;
    // A seed is never peeled. In a chain a-b-c with a as the sole seed, c goes first and then b,
    // so the ridge running out along a stroke keeps its vertices; a chain between two seeds
    // survives whole. Each round removes at least one vertex, so the loop ends.
    while (true) {
      std::vector<std::int32_t> leaves;
      for (const std::int32_t v : remaining) {
        if (is_seed[v]) continue;
        int inside = 0;
        for (const std::int32_t w : adjacency[v]) inside += in_remaining[w];
        if (inside <= 1) leaves.push_back(v);
      }
      if (leaves.empty()) break;
      for (const std::int32_t v : leaves) in_remaining[v] = 0;
      std::erase_if(remaining, [&](std::int32_t v) { return !in_remaining[v]; });
    }
    // Each connected group holding a seed collapses onto the junction point.
    for (const std::int32_t start : remaining) {
      if (!in_remaining[start]) continue;
      // Clearing the flag as a vertex is pushed visits it once and also leaves in_remaining at
      // zero for the next anchor.
      std::vector<std::int32_t> group, stack{start};
      in_remaining[start] = 0;
      while (!stack.empty()) {
        const std::int32_t v = stack.back();
        stack.pop_back();
        group.push_back(v);
        for (const std::int32_t w : adjacency[v]) {
          if (in_remaining[w]) {
            in_remaining[w] = 0;
            stack.push_back(w);
          }
        }
      }
      // A closed ring without a seed survives the peeling, as each of its vertices has two
      // neighbours inside; it is left unmerged.
      if (std::none_of(group.begin(), group.end(), [&](std::int32_t v) { return is_seed[v]; })) {
        continue;
      }
      std::sort(group.begin(), group.end());
      // The root is the member closest to P, the lowest index winning a tie because the group is
      // sorted and the comparison strict. It keeps its own height; only x and y move onto P.
      std::int32_t root = group.front();
      double nearest = planar_distance(xy(graph.vertices[root]), P);
      for (const std::int32_t v : group) {
        const double d = planar_distance(xy(graph.vertices[v]), P);
        if (d < nearest) {
          nearest = d;
          root = v;
        }
      }
      // Parents point straight at the root, which is its own parent, so the single lookup in the
      // face rebuild below is enough.
      for (const std::int32_t v : group) parent[v] = root;
      work[root][0] = P.x;
      work[root][1] = P.y;
    }
    for (const std::int32_t v : near) is_seed[v] = 0;
  }

  // Merged corners can repeat within a face. With 2 and 3 merged into 2, face 1-2-3-4 becomes
  // 1-2-4, while face 1-2-3 shrinks to 1-2 and is dropped.
  std::vector<std::vector<std::int32_t>> kept;
  for (const std::vector<std::int32_t>& face : graph.faces) {
    std::vector<std::int32_t> ids;
    for (const std::int32_t i : face) {
      const std::int32_t r = parent[i];
      if (ids.empty() || ids.back() != r) ids.push_back(r);
    }
    // The face is a loop, so a repeat may also straddle its end and start, which the comparison
    // with the previous entry cannot see.
    if (ids.size() > 1 && ids.front() == ids.back()) ids.pop_back();
    if (ids.size() >= 3) kept.push_back(std::move(ids));
  }
  // Holds -1 for an unused vertex, 0 as a mark for a used one, then its new index. Survivors keep
  // their relative order.
  std::vector<std::int32_t> lookup(n, -1);
  for (const std::vector<std::int32_t>& face : kept) {
    for (const std::int32_t i : face) lookup[i] = 0;
  }
  PolygonFaces out;
  for (std::size_t i = 0; i < n; ++i) {
    if (lookup[i] < 0) continue;
    lookup[i] = static_cast<std::int32_t>(out.vertices.size());
    out.vertices.push_back(work[i]);
  }
  for (std::vector<std::int32_t>& face : kept) {
    for (std::int32_t& i : face) i = lookup[i];
  }
  out.faces = std::move(kept);
  return out;
}

RegularizedEvents regularize_events(const PolygonFaces& graph, const std::vector<PathModel>& models,
                                    const Polygon& poly, bool curve_only) {
  const std::size_t n = graph.vertices.size();
  check_face_indices(graph.faces, n);
  BufferOptions round;
  round.quadrant_segments = 8;
  // The envelope serves the moves and the exact outline the path probes in snap_option; the two
  // tests differ in strictness on purpose of the boundary case.
  const PreparedGeometry envelope(buffer(poly, 1e-7, round));
  const PreparedGeometry outline(poly);
  const std::vector<bool> high = raised_flags(graph.vertices);
  const std::vector<std::vector<std::int32_t>> neighbours = raised_neighbours(graph, high);

  // Every vertex is judged at its input position; the moves come after all choices.
  std::vector<std::pair<std::int32_t, Snap>> assignments;
  for (std::size_t i = 0; i < n; ++i) {
    if (!high[i]) continue;
    const Point2 p = xy(graph.vertices[i]);
    std::optional<Snap> best;
    for (std::size_t k = 0; k < models.size(); ++k) {
      if (curve_only && models[k].type != PathType::Circle) continue;
      const std::optional<Snap> option =
          snap_option(models[k], static_cast<int>(k), p, outline, envelope);
      // The strict comparison keeps the earlier model on a tie, so the result depends on the order
      // of models only there.
      if (option && (!best || option->ratio < best->ratio)) best = option;
    }
    if (best) assignments.emplace_back(static_cast<std::int32_t>(i), *best);
  }

  RegularizedEvents out;
  // Vertices are neither added nor removed and heights stay, so the input's faces remain valid for
  // the moved vertices.
  out.vertices = graph.vertices;
  for (const auto& [i, snap] : assignments) {
    out.vertices[i][0] = snap.projected.x;
    out.vertices[i][1] = snap.projected.y;
    // An ordinary ridge vertex is moved but leaves no site; only branchings do.
    if (neighbours[i].size() < 3) continue;
    if (!second_path(models, snap.model, snap.projected)) {
      ++out.counts.proximity_or_unclassified_events;
      continue;
    }
    const PathModel& m = models[snap.model];
    // Several branchings snapped to nearly the same place on one path need one check. The same
    // place on another model's path keeps a site of its own.
    const bool clustered =
        std::any_of(out.sites.begin(), out.sites.end(), [&](const ContinuitySite& s) {
          return s.model == snap.model &&
                 planar_distance(s.point, snap.projected) < 0.5 * m.half_width;
        });
    if (!clustered) out.sites.push_back(vertex_site(snap.model, m, snap.projected, snap.t));
  }
  // These sites do not depend on any vertex having snapped, so a supported arc is checked even
  // where the raw ridge missed it entirely.
  for (std::size_t k = 0; k < models.size(); ++k) {
    if (!models[k].has_spans()) continue;
    for (const AngleSpan& run : *models[k].spans) {
      out.sites.push_back(arc_run_site(static_cast<int>(k), models[k], run));
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Measured on the result rather than on the assignments, so a vertex already on its path is
    // not counted as moved.
    if (planar_distance(xy(out.vertices[i]), xy(graph.vertices[i])) > 1e-8) {
      ++out.counts.moved_events;
    }
  }
  return out;
}

}  // namespace brilled
