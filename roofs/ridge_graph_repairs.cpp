// The ridge-graph roof's surface repairs: peak-ear collapse and slope flips at the peak and at
// the eaves, flat peak triangles fitted against the stroke paths, the reference lift, and the
// flat triangles and false chords that the refinement removes.
#include <algorithm>
#include <cmath>

#include "primitives/brill_v2.hpp"
#include "roofs/ridge_graph_roof.hpp"
#include "surface/roof_surface_fast.hpp"

namespace brilled {
namespace {

constexpr double PEAK = 1e-08;

double gap(Point2 a, Point2 b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}

Point2 xy_of(const Vec3& v) {
  return {v[0], v[1]};
}

// With half_width 1 and fit_error 0.01 the limit is max(0.02, 0.03) = 0.03, so a loosely fitted
// path accepts corners from further away.
double support_limit(const PathModel& model) {
  return std::max(0.02 * model.half_width, 3.0 * model.fit_error);
}

// A flat peak triangle with exactly two corners on one stroke's path gets its third corner
// lowered onto that stroke's tent roof, unless the corner lies on another path or the two
// corners sit near a line's end.
void fit_flat_peaks(RidgeGraphRoof& roof) {
  // Heights change during the loop: once a corner is lowered, later triangles using it may no
  // longer be all at the peak and are then skipped. The result therefore depends on triangle
  // order.
  for (const Tri& tri : roof.top) {
    bool all_peak = true;
    for (const std::int32_t v : tri) all_peak &= std::abs(roof.p[v][2] - BASE - roof.height) < PEAK;
    if (!all_peak) continue;
    for (const PathModel& model : roof.models) {
      std::array<double, 3> distances{};
      std::array<bool, 3> supported{};
      int count = 0;
      for (int k = 0; k < 3; ++k) {
        const Point2 v = xy_of(roof.p[tri[k]]);
        distances[k] = gap(project(model, v).first, v);
        supported[k] = distances[k] < support_limit(model);
        count += supported[k];
      }
      if (count != 2) continue;
      // Finds the one unsupported corner: supported corners 0 and 1 give 2, 0 and 2 give 1, and 1
      // and 2 give 0.
      const int k3 = supported[0] ? (supported[1] ? 2 : 1) : 0;
      const std::int32_t third = tri[k3];
      const Point2 v3 = xy_of(roof.p[third]);
      if (third_vertex_on_path(roof.models, v3)) continue;  // a junction with another stroke
      const Point2 a = xy_of(roof.p[tri[(k3 + 1) % 3]]), b = xy_of(roof.p[tri[(k3 + 2) % 3]]);
      const double t = project(model, {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}).second;
      if (model.type == PathType::Line) {
        const double length = gap(model.start, model.end);
        // On a line of length 4 with half_width 0.5, the midpoint of the supported corners must
        // lie between 1 and 3 along it.
        if (std::min(t, length - t) < 2.0 * model.half_width) continue;
      }
      // At height 2 and half_width 0.5, a corner 0.25 from the path drops to BASE + 1; beyond the
      // half width it stops at BASE.
      roof.p[third][2] = BASE + roof.height * std::max(0.0, 1.0 - distances[k3] / model.half_width);
      break;
    }
  }
}

}  // namespace

// Changes the connectivity first, then the heights, and only then marks flat triangles and false
// chords, because those marks depend on the final heights and triangle indices.
void repaired_surface(RidgeGraphRoof& roof) {
  const double tol = roof.predicate_tolerance;
  if (!roof.triangulator) {
    std::vector<std::vector<std::int32_t>> pinned;
    for (const Edge& e : roof.protected_edges) pinned.push_back({e[0], e[1]});
    roof.top = collapse_peak_ears(roof.p, roof.top, pinned, roof.height, BASE).first;
    roof.top = slope_edge_flips(roof.p, roof.top, roof.protected_edges, roof.height, BASE).first;
    std::vector<Vec3> inverted = roof.p;
    // Mirrors the heights so that eaves at BASE become the peak and the same flip routine can work
    // on them. Only the triangles are taken back; roof.p keeps its true heights.
    for (Vec3& v : inverted) v[2] = 2.0 * BASE + roof.height - v[2];
    std::vector<Edge> fixed = roof.protected_edges;
    for (const Edge& e : roof.revised) {
      const Point2 a = xy_of(roof.p[e[0]]), b = xy_of(roof.p[e[1]]);
      // Revised edges whose midpoint lies on the outline are fixed as well, so this pass cannot
      // flip them away.
      if (roof.outline_distance({(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}) <= tol) fixed.push_back(e);
    }
    roof.top = slope_edge_flips(inverted, roof.top, fixed, roof.height, BASE).first;
  }

  fit_flat_peaks(roof);

  // Records the count before refined_surface appends vertices, so that it can tell the old ones
  // from the new.
  roof.original_vertex_count = roof.p.size();
  if (!roof.references.empty()) {
    for (Vec3& v : roof.p) {
      // This runs after the peak fitting, so a lowered corner that lies on a reference line
      // returns to the peak.
      if (roof.primary_distance(xy_of(v)) <= tol) v[2] = BASE + roof.height;
    }
  }

  roof.flat.assign(roof.top.size(), false);
  for (std::size_t f = 0; f < roof.top.size(); ++f) {
    const Tri& t = roof.top[f];
    const Vec3 n =
        vec_cross(vec_sub(roof.p[t[1]], roof.p[t[0]]), vec_sub(roof.p[t[2]], roof.p[t[0]]));
    // Flat means facing up with a slope of at most about 0.00014: a rise of 0.0001 over a run of 1
    // qualifies, 0.0002 does not. A triangle with no area in plan is never flat.
    roof.flat[f] = n[2] > 0.0 && std::hypot(n[0], n[1]) <= std::sqrt(2e-08) * std::abs(n[2]);
  }

  roof.false_chords.clear();
  const double lowest_peak = BASE + roof.height - PEAK;
  for (const Tri& tri : roof.top) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = tri[k], b = tri[(k + 1) % 3];
      if (std::min(roof.p[a][2], roof.p[b][2]) < lowest_peak) continue;
      const Point2 pa = xy_of(roof.p[a]), pb = xy_of(roof.p[b]);
      const Point2 m{(pa.x + pb.x) / 2.0, (pa.y + pb.y) / 2.0};
      if (roof.primary_distance(m) <= tol) continue;
      for (const PathModel& model : roof.models) {
        if (model.type != PathType::Circle) continue;
        const auto [qa, ta] = project(model, pa);
        const auto [qb, tb] = project(model, pb);
        if (!in_domain(model, ta) || !in_domain(model, tb)) continue;
        if (std::max(gap(qa, pa), gap(qb, pb)) > tol) continue;
        // Both ends lie on the path, so a distant midpoint means the chord cuts across the curve.
        // On a plain circle of radius 10, a chord of length 2 misses by about 0.05, well over the
        // limit of 0.001 for half_width 1 and a fine grid.
        if (gap(project(model, m).first, m) > std::max(3.0 * roof.grid, 0.001 * model.half_width)) {
          // The smaller index goes first to match the edge keys that refined_surface looks up.
          roof.false_chords.insert({std::min(a, b), std::max(a, b)});
          break;
        }
      }
    }
  }
}

}  // namespace brilled
