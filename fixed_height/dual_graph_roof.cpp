// The chordal-axis seed graph of an outline's triangulation, and the dual-graph roof on it.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <vector>

#include "fixed_height/constrained_dual_roof.hpp"
#include "fixed_height/dual_triangles.hpp"
#include "fixed_height/junction_continuity.hpp"
#include "platform/errors.hpp"
#include "roofs/fixed_roofs.hpp"

namespace brilled {
namespace {

using fixed_height_detail::OutlineTriangles;

// Whether a model's path runs within 1.05 half widths of p at an in-domain parameter.
bool covered(const std::vector<PathModel>& models, Point2 p) {
  for (const PathModel& m : models) {
    const auto [q, u] = project(m, p);
    // Both tests must hold for the same model, so a point close to a path but past its domain does
    // not count. With a half width of 2 the reach is 2.1.
    if (in_domain(m, u) && std::hypot(q.x - p.x, q.y - p.y) <= 1.05 * m.half_width) return true;
  }
  return false;
}

}  // namespace

PolygonFaces dual_seed(const Polygon& poly) {
  const Polygon oriented = orient(poly);
  std::size_t count = 0;
  for (const PolygonRings& rings : polygons_rings(oriented)) {
    count += rings.exterior.size();
    for (const Ring& hole : rings.holes) count += hole.size();
  }
  std::cout << "Dual seed triangulation " << count << " vertices; valid source "
            << (is_valid(oriented) ? "True" : "False") << std::endl;

  const OutlineTriangles t = fixed_height_detail::outline_triangles(oriented);
  PolygonFaces out;
  for (const Point2& p : t.points) out.vertices.push_back({p.x, p.y, 0.0});

  // Seed positions first (midpoints, then incentres as the links reach them), then their
  // heights from the distances to the boundary.
  std::vector<Point2> seeds;
  std::vector<std::int32_t> midpoints(t.edge_faces.size(), -1);  // vertex per interior edge
  const auto N = static_cast<std::int32_t>(t.points.size());
  for (std::size_t e = 0; e < t.edge_faces.size(); ++e) {
    const auto& [key, count] = t.edge_faces[e];
    if (count != 2) continue;
    const Point2 a = t.points[key[0]], b = t.points[key[1]];
    midpoints[e] = N + static_cast<std::int32_t>(seeds.size());
    seeds.push_back({(a.x + b.x) / 2.0, (a.y + b.y) / 2.0});
  }
  std::vector<std::array<std::int32_t, 2>> links;
  std::vector<std::int32_t> mids;
  for (std::size_t i = 0; i < t.triangles.size(); ++i) {
    const Tri& tri = t.triangles[i];
    mids.clear();
    for (int k = 0; k < 3; ++k) {
      if (midpoints[t.side_edges[i][k]] >= 0) mids.push_back(midpoints[t.side_edges[i][k]]);
    }
    if (mids.size() == 2) {
      links.push_back({mids[0], mids[1]});
    } else if (mids.size() == 1 || mids.size() == 3) {
      const std::int32_t centre = N + static_cast<std::int32_t>(seeds.size());
      const Point2 c =
          fixed_height_detail::incentre(t.points[tri[0]], t.points[tri[1]], t.points[tri[2]]);
      seeds.push_back(c);
      for (const std::int32_t m : mids) links.push_back({m, centre});
    }
  }
  // A tree of the sides searched nearest first: a seed far from every side costs no more than
  // one beside a side, however short the sides round it are.
  const std::function<double(Point2)> boundary_distance = outline_distance(oriented);
  for (const Point2& p : seeds) {
    const double d = boundary_distance(p);
    out.vertices.push_back({p.x, p.y, d > 1e-08 ? d : 1e-08});
  }
  for (const auto& [a, b] : links) out.faces.push_back({a, b, 0});
  return out;
}

Solid graph_dual_roof(const Polygon& poly, double height, const GraphRoofBuilder& graph_roof,
                      const FixedSkeletonOptions& options) {
  if (!graph_roof) throw RuntimeError("The ridge-graph roof is not available in this build.");
  const TrimmedPaths trimmed = trim_terminal_paths(poly, options.models);
  const std::vector<PathModel>& models = trimmed.models;
  std::cout << "Source terminal paths trimmed " << trimmed.trimmed << std::endl;

  const PolygonFaces seed = dual_seed(poly);
  const PolygonFaces merged = merge_continuation_junctions(seed, models, poly, options.curve_only);
  // The links in merged.faces are used below to index events.vertices, so the regularised list
  // must keep the vertex numbering of `merged`.
  const RegularizedEvents events = regularize_events(merged, models, poly, options.curve_only);

  // The whole vertex list is carried over even when links are dropped, so the indices in the
  // remaining links stay valid.
  PolygonFaces retained{events.vertices, {}};
  for (const std::vector<std::int32_t>& face : merged.faces) {
    const Vec3& a = events.vertices[face[0]];
    const Vec3& b = events.vertices[face[1]];
    bool supported = true;
    // Five even samples decide, at 0, 2, 4, 6 and 8 on a link 8 long, and each may be covered by a
    // different model. One uncovered sample is enough to retain the whole link; a link covered at
    // all five is left to the path models.
    for (const double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      const Point2 p{(1.0 - t) * a[0] + t * b[0], (1.0 - t) * a[1] + t * b[1]};
      if (!covered(models, p)) {
        supported = false;
        break;
      }
    }
    if (!supported) retained.faces.push_back(face);
  }
  const GraphRoof built = graph_roof(poly, height, retained, models);

  if (options.continuity_report != nullptr) {
    // Checked before the report is touched, so that a failure leaves it as it was.
    const ContinuityCheck check = check_mesh(built.mesh, models, events.sites, BASE + height);
    ContinuityReport& report = *options.continuity_report;
    report.clear();
    report.merge(events.counts);
    report.merge(check);
    report.set_sites(events.sites);
    report.set("topology_rebuild", "source_constrained_dual_graph");
    report.set("terminal_paths_trimmed", trimmed.trimmed);
    report.set("unclassified_connectors", UNCLASSIFIED_CONNECTORS);
  }
  return built.roof;
}

}  // namespace brilled
