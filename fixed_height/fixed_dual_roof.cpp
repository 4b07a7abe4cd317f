// The fixed dual roof: every triangle of the outline's triangulation fanned up to the peak
// height, the peaks pulled onto the path models, the surface closed into a slab-bottomed solid.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <sstream>

#include "fixed_height/constrained_dual_roof.hpp"
#include "fixed_height/dual_triangles.hpp"
#include "fixed_height/junction_continuity.hpp"
#include "platform/errors.hpp"
#include "platform/json.hpp"
#include "primitives/brill_primitives.hpp"
#include "primitives/brill_v2.hpp"

namespace brilled {
namespace {

using fixed_height_detail::edge_key;

// The underside lies this far below BASE, so the solid keeps a thickness where the top is at
// height 0.
constexpr double SLAB = 0.05;

// Twice the signed area of a triangle in plan, heights ignored: positive when counter-clockwise,
// zero when the corners fall on a line, negative once it has folded over.
double cross(const std::vector<Vec3>& p, const Tri& t) {
  const Vec3& A = p[t[0]];
  const Vec3& B = p[t[1]];
  const Vec3& C = p[t[2]];
  return (B[0] - A[0]) * (C[1] - A[1]) - (B[1] - A[1]) * (C[0] - A[0]);
}

// Every edge used by exactly two faces: the sides bucketed by their lower vertex, each bucket
// sorted by the higher one (linear in the sides for meshes of bounded vertex degree).
bool watertight(const Mesh& mesh) {
  // Without faces the loops below would find nothing to object to, so an empty mesh is refused
  // here.
  if (mesh.faces.empty()) return false;
  const std::size_t n = mesh.vertices.size();
  std::vector<std::int32_t> start(n + 1, 0);
  for (const Tri& t : mesh.faces) {
    // Counts go one slot to the right, so that the running sum turns start[i] into the first
    // position of bucket i and start[i + 1] into its end.
    for (int k = 0; k < 3; ++k) ++start[std::min(t[k], t[(k + 1) % 3]) + 1];
  }
  for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<std::int32_t> high(start[n]);
  // A separate write position per bucket, because `start` is still needed unchanged for the bucket
  // limits.
  std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
  for (const Tri& t : mesh.faces) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = t[k], b = t[(k + 1) % 3];
      high[fill[std::min(a, b)]++] = std::max(a, b);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto first = high.begin() + start[i], last = high.begin() + start[i + 1];
    std::sort(first, last);
    for (auto it = first; it != last; it += 2) {
      // Equal neighbours must come in exact pairs. A sorted bucket 2, 2, 5, 5 passes; 2, 2, 5
      // fails on the lone 5, and 2, 2, 2, 2 fails because the value goes on after its pair.
      if (it + 1 == last || *(it + 1) != *it || (it + 2 != last && *(it + 2) == *it)) return false;
    }
  }
  return true;
}

const char* truth(bool b) {
  return b ? "True" : "False";
}

}  // namespace

// Corners stay at height 0 and each interior edge gets one peak at its midpoint, shared by the two
// triangles beside it, so their faces meet without a gap. Edges with a single triangle are
// collected for the walls.
DualSurface dual_surface(const Polygon& oriented, double height) {
  const fixed_height_detail::OutlineTriangles t = fixed_height_detail::outline_triangles(oriented);
  DualSurface s;
  for (const Point2& p : t.points) s.points.push_back({p.x, p.y, 0.0});
  std::vector<std::int32_t> mids(t.edge_faces.size(), -1);  // peak row per interior edge
  for (std::size_t e = 0; e < t.edge_faces.size(); ++e) {
    const auto& [key, count] = t.edge_faces[e];
    if (count == 1) s.outline_edges.push_back(key);
    if (count != 2) continue;
    const Point2 a = t.points[key[0]], b = t.points[key[1]];
    mids[e] = static_cast<std::int32_t>(s.points.size());
    s.points.push_back({(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, height});
  }
  // `ring` holds the triangle's corners with the peaks slotted in between, still
  // counter-clockwise, so that the faces fanned from it keep that winding.
  std::vector<std::int32_t> ring, peaks;
  for (std::size_t i = 0; i < t.triangles.size(); ++i) {
    const Tri& tri = t.triangles[i];
    ring.clear();
    peaks.clear();
    for (int k = 0; k < 3; ++k) {
      ring.push_back(tri[k]);
      const std::int32_t mid = mids[t.side_edges[i][k]];
      if (mid >= 0) {
        ring.push_back(mid);
        peaks.push_back(mid);
      }
    }
    if (peaks.size() == 1) {
      // The fan must start at the peak, since starting at a corner could give a face whose three
      // points lie on one side. A ring a, m, b, c becomes m, b, c, a and yields (m, b, c) and (m,
      // c, a).
      std::rotate(ring.begin(), std::find(ring.begin(), ring.end(), peaks[0]), ring.end());
      for (std::size_t k = 1; k + 1 < ring.size(); ++k)
        s.top.push_back({ring[0], ring[k], ring[k + 1]});
      continue;
    }
    Point2 centre;
    // With two peaks the centre is halfway between them, which keeps the ridge straight through
    // the triangle. With three, or with none in a lone triangle, it is the incentre.
    if (peaks.size() == 2) {
      centre = {(s.points[peaks[0]][0] + s.points[peaks[1]][0]) / 2.0,
                (s.points[peaks[0]][1] + s.points[peaks[1]][1]) / 2.0};
    } else {
      centre = fixed_height_detail::incentre(t.points[tri[0]], t.points[tri[1]], t.points[tri[2]]);
    }
    const auto c = static_cast<std::int32_t>(s.points.size());
    s.points.push_back({centre.x, centre.y, height});
    for (std::size_t k = 0; k < ring.size(); ++k) {
      s.top.push_back({ring[k], ring[(k + 1) % ring.size()], c});
    }
  }
  return s;
}

// Moves peaks in plan onto nearby paths, one vertex at a time, and returns how many moved. Heights
// and faces do not change, so the incidence lists stay valid throughout, but each vertex is tested
// against the positions its neighbours have by then, which makes the result depend on vertex
// order.
int project_peak_vertices(DualSurface& surface, const std::vector<PathModel>& models,
                          const Polygon& oriented) {
  if (models.empty()) return 0;
  double grid = 1e-05;
  for (const PathModel& m : models) grid = std::max(grid, m.graph_precision.value_or(1e-05));
  std::vector<std::vector<std::int32_t>> incident(surface.points.size());
  for (std::size_t f = 0; f < surface.top.size(); ++f) {
    for (const std::int32_t v : surface.top[f]) incident[v].push_back(static_cast<std::int32_t>(f));
  }
  const PreparedGeometry outline(oriented);
  std::vector<Vec3>& P = surface.points;
  int moved = 0;
  for (std::size_t v = 0; v < P.size(); ++v) {
    // Outline corners are at height 0 and must stay put. With a roof height of 0 the peaks are
    // skipped too, and nothing moves.
    if (!(P[v][2] > 0.0)) continue;
    const Point2 at{P[v][0], P[v][1]};
    std::vector<std::pair<double, Point2>> candidates;
    for (const PathModel& m : models) {
      const auto [q, t] = project(m, at);
      const double d = std::hypot(q.x - at.x, q.y - at.y);
      if (d <= m.half_width && in_domain(m, t) && outline.covers(point(q))) {
        // Ranking is by distance relative to the half width: a path 1 away with half width 2
        // scores 0.5 and is tried before one 0.8 away with half width 1. The stable sort leaves
        // ties in model order.
        candidates.emplace_back(d / std::max(m.half_width, 1e-12), q);
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [ratio, q] : candidates) {
      // The move is made in place so that cross() sees the new position; if a check fails, the old
      // one is put back before the next candidate is tried.
      P[v][0] = q.x;
      P[v][1] = q.y;
      bool ok = true;
      std::vector<std::int32_t> seen;
      for (const std::int32_t f : incident[v]) {
        const Tri& tri = surface.top[f];
        // Each face round the vertex must keep a positive area in plan, and each distinct
        // neighbour must stay more than two grid steps away, which is 0.00002 for the smallest
        // grid.
        if (!(cross(P, tri) > 1e-11)) ok = false;
        for (const std::int32_t w : tri) {
          if (w == static_cast<std::int32_t>(v) ||
              std::find(seen.begin(), seen.end(), w) != seen.end()) {
            continue;
          }
          seen.push_back(w);
          if (!(std::hypot(P[w][0] - q.x, P[w][1] - q.y) > 2.0 * grid)) ok = false;
        }
        if (!ok) break;
      }
      if (ok) {
        ++moved;
        break;
      }
      P[v][0] = at.x;
      P[v][1] = at.y;
    }
  }
  return moved;
}

void check_folds(const DualSurface& surface) {
  for (const Tri& t : surface.top) {
    // Written as a negated comparison so that a NaN area is refused along with zero and negative
    // ones. It covers faces whose vertices were never moved as well.
    if (!(cross(surface.points, t) > 0.0)) {
      throw RuntimeError("Constrained dual roof has a folded face");
    }
  }
}

// Vertex i of the top has its underside copy at i + n. With n = 10 the top face (0, 1, 2) gives
// the bottom face (12, 11, 10), reversed to face down, and the outline edge (0, 1) gives the wall
// (0, 1, 11), (0, 11, 10).
Mesh closed_dual_mesh(const DualSurface& surface) {
  const auto n = static_cast<std::int32_t>(surface.points.size());
  Mesh mesh;
  for (const Vec3& p : surface.points) mesh.vertices.push_back({p[0], p[1], p[2] + BASE});
  for (const Vec3& p : surface.points) mesh.vertices.push_back({p[0], p[1], BASE - SLAB});
  for (const Tri& t : surface.top) mesh.faces.push_back(t);
  for (const Tri& t : surface.top) mesh.faces.push_back({t[2] + n, t[1] + n, t[0] + n});
  // The edge keys are ordered by index, not by the direction of the triangle, so the walls may be
  // wound either way here; processed_dual_mesh passes the mesh through outward_wound afterwards.
  for (const Edge& e : surface.outline_edges) {
    mesh.faces.push_back({e[0], e[1], e[1] + n});
    mesh.faces.push_back({e[0], e[1] + n, e[0] + n});
  }
  return mesh;
}

// Closure is judged on the merged mesh, while the edge counts and coordinates printed on failure
// come from the raw one. At most 12 edges with more than two uses are listed, and then the
// function throws.
Mesh processed_dual_mesh(const Mesh& raw) {
  const Mesh mesh = outward_wound(merge_vertices(raw));
  const bool closed = watertight(mesh);
  if (closed) return mesh;
  const EdgeUses uses = unique_edges(raw);
  std::map<std::int32_t, int> table;
  for (const std::int32_t c : uses.counts) ++table[c];
  std::ostringstream line1;
  line1 << "Dual mesh closure: raw " << truth(watertight(raw)) << " processed " << truth(closed)
        << " edge counts {";
  for (auto it = table.begin(); it != table.end(); ++it) {
    line1 << (it == table.begin() ? "" : ", ") << it->first << ": " << it->second;
  }
  line1 << "} vertices " << raw.vertices.size() << " " << mesh.vertices.size();
  std::cout << line1.str() << std::endl;
  std::ostringstream line2;
  line2 << "Nonmanifold dual edges [";
  int listed = 0;
  auto coordinates = [&](std::int32_t v) {
    const Vec3& p = raw.vertices[v];
    std::ostringstream text;
    text << '(' << float_text(p[0]) << ", " << float_text(p[1]) << ", " << float_text(p[2]) << ')';
    return text.str();
  };
  for (std::size_t e = 0; e < uses.edges.size() && listed < 12; ++e) {
    if (uses.counts[e] <= 2) continue;
    const Edge& edge = uses.edges[e];
    line2 << (listed ? ", " : "") << "((" << edge[0] << ", " << edge[1] << "), "
          << coordinates(edge[0]) << ", " << coordinates(edge[1]) << ")";
    ++listed;
  }
  line2 << "]";
  std::cout << line2.str() << std::endl;
  throw RuntimeError("Constrained dual roof is not closed");
}

Solid fixed_dual_roof(const Polygon& poly, double height, const FixedSkeletonOptions& options) {
  // The negated test also turns away NaN, for which every comparison is false.
  if (!(std::isfinite(height) && height >= 0.0)) {
    throw ValueError("A fixed dual roof needs a finite height of at least 0, got " +
                     float_literal(height) + ".");
  }
  const Polygon oriented = orient(poly);
  DualSurface surface = dual_surface(oriented, height);
  const int moved = project_peak_vertices(surface, options.models, oriented);
  // This has to follow the projection, which changes the plan positions the check reads.
  check_folds(surface);
  const Mesh raw = closed_dual_mesh(surface);
  const Mesh mesh = processed_dual_mesh(raw);
  const Solid solid = solid_mesh(mesh);

  if (options.continuity_report != nullptr) {
    PolygonFaces seed;
    // BASE is taken off again so that the seed heights count from the foot of the roof; the
    // underside then sits at -SLAB.
    for (const Vec3& v : raw.vertices) seed.vertices.push_back({v[0], v[1], v[2] - BASE});
    for (const Tri& t : raw.faces) seed.faces.push_back({t[0], t[1], t[2]});
    const std::vector<ContinuitySite> sites =
        regularize_events(seed, options.models, oriented, options.curve_only).sites;
    const ContinuityCheck check = check_mesh(mesh, options.models, sites, BASE + height);
    // Filled only once everything has been built, so that a failure leaves it as it was.
    ContinuityReport& report = *options.continuity_report;
    report.clear();
    report.merge(check);
    report.set_sites(sites);
    report.set("topology_rebuild", "source_constrained_ruled_dual");
    report.set("safely_projected_peak_vertices", moved);
    report.set("unclassified_connectors", UNCLASSIFIED_CONNECTORS);
  }
  return solid;
}

}  // namespace brilled
