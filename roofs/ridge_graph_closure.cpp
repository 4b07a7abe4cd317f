// The ridge-graph roof's last stages: flat triangles and false chords refined, the border
// checked against the outline, the surface closed down to BASE - 0.05; and the roof itself.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>

#include "platform/errors.hpp"
#include "primitives/brill_v2.hpp"
#include "roofs/ridge_graph_roof.hpp"
#include "roofs/segment_index.hpp"

namespace brilled {
namespace {

constexpr double BOTTOM = 0.05;

Point2 xy_of(const Vec3& v) {
  return {v[0], v[1]};
}

Point2 middle(const Vec3& a, const Vec3& b) {
  return {(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0};
}

// Puts the smaller index first, so the two triangles beside an edge find it under one key
// whichever way they walk it: (7, 3) and (3, 7) both give (3, 7).
Edge key(std::int32_t a, std::int32_t b) {
  return {std::min(a, b), std::max(a, b)};
}

// The distinct triangle edges with their use counts, in lexicographic order.
std::map<Edge, int> edge_counts(const std::vector<Tri>& top) {
  std::map<Edge, int> counts;
  for (const Tri& t : top) {
    for (int k = 0; k < 3; ++k) ++counts[key(t[k], t[(k + 1) % 3])];
  }
  return counts;
}

}  // namespace

// Splits the marked edges at shared midpoints and fans every affected triangle around its
// centroid. It relies on the flat flags, false chords and vertex count left by repaired_surface,
// and the flags must still match roof.top index for index.
void refined_surface(RidgeGraphRoof& roof) {
  const bool any_flat = std::find(roof.flat.begin(), roof.flat.end(), true) != roof.flat.end();
  if (any_flat || !roof.false_chords.empty()) {
    const auto height_at = [&roof](Point2 m) {
      return BASE + surface_height(m, roof.outline_distance, roof.height, roof.ridge_distance);
    };
    // New vertices go into a copy because the old corners are still read from roof.p below;
    // appending keeps every existing index valid.
    std::vector<Vec3> points = roof.p;
    std::map<Edge, std::int32_t> split;
    const auto add_midpoint = [&](const Edge& e) {
      const Point2 m = middle(roof.p[e[0]], roof.p[e[1]]);
      split[e] = static_cast<std::int32_t>(points.size());
      points.push_back({m.x, m.y, height_at(m)});
    };
    for (const Edge& e : roof.false_chords) add_midpoint(e);
    for (std::size_t f = 0; f < roof.top.size(); ++f) {
      if (!roof.flat[f]) continue;
      const Tri& t = roof.top[f];
      for (int k = 0; k < 3; ++k) {
        const Edge e = key(t[k], t[(k + 1) % 3]);
        if (roof.primary_distance(middle(roof.p[e[0]], roof.p[e[1]])) < roof.predicate_tolerance) {
          continue;  // an edge on a reference line stays whole
        }
        // An edge already split, as a false chord or by the flat triangle across it, keeps its
        // first midpoint, so both neighbours meet at one vertex.
        if (!split.count(e)) add_midpoint(e);
      }
    }
    std::vector<Tri> refined;
    std::vector<std::int32_t> ring;
    for (std::size_t f = 0; f < roof.top.size(); ++f) {
      const Tri& t = roof.top[f];
      ring.clear();
      for (int k = 0; k < 3; ++k) {
        ring.push_back(t[k]);
        const auto it = split.find(key(t[k], t[(k + 1) % 3]));
        if (it != split.end()) ring.push_back(it->second);
      }
      // A triangle that is not flat is still fanned when one of its edges was split; kept whole,
      // it would have a neighbour's midpoint on an undivided side and the surface would be open
      // there.
      if (ring.size() == 3 && !roof.flat[f]) {
        refined.push_back(t);
        continue;
      }
      const Point2 c{(roof.p[t[0]][0] + roof.p[t[1]][0] + roof.p[t[2]][0]) / 3.0,
                     (roof.p[t[0]][1] + roof.p[t[1]][1] + roof.p[t[2]][1]) / 3.0};
      const auto center = static_cast<std::int32_t>(points.size());
      points.push_back({c.x, c.y, height_at(c)});
      // The ring holds 3 to 6 vertices and gives one triangle per side: a single split edge makes
      // 4 triangles, three make 6. Following the ring's order keeps the original winding.
      for (std::size_t k = 0; k < ring.size(); ++k) {
        refined.push_back({ring[k], ring[(k + 1) % ring.size()], center});
      }
    }
    roof.p = std::move(points);
    roof.top = std::move(refined);
  }

  if (!roof.references.empty()) {
    // Only vertices that existed before the refinement are set to the peak; the midpoints and
    // centroids appended after them keep their interpolated heights.
    for (std::size_t i = 0; i < roof.original_vertex_count; ++i) {
      if (roof.primary_distance(xy_of(roof.p[i])) <= roof.predicate_tolerance) {
        roof.p[i][2] = BASE + roof.height;
      }
    }
  }
}

GraphRoof closed_ridge_roof(const RidgeGraphRoof& roof) {
  std::vector<Edge> border;
  // An edge used by one triangle lies on the rim of the surface; interior edges are shared by two.
  for (const auto& [e, count] : edge_counts(roof.top)) {
    if (count == 1) border.push_back(e);
  }
  // The discrete Hausdorff distance between the border and the outline's rings: each one's
  // vertices measured to the other's segments, both ways.
  std::vector<roofs_detail::Segment> sides;
  // Without any border the distance starts at infinity, so the check below refuses the surface.
  double apart = border.empty() ? std::numeric_limits<double>::infinity() : 0.0;
  for (const Edge& e : border) {
    sides.push_back({xy_of(roof.p[e[0]]), xy_of(roof.p[e[1]])});
    for (const Point2& v : sides.back()) apart = std::max(apart, roof.outline_distance(v));
  }
  const roofs_detail::SegmentIndex curve(std::move(sides));
  for (const PolygonRings& rings : polygons_rings(roof.poly)) {
    for (const Point2& v : rings.exterior) apart = std::max(apart, curve.distance(v));
    for (const Ring& hole : rings.holes)
      for (const Point2& v : hole) apart = std::max(apart, curve.distance(v));
  }
  // With a grid of 1e-05 the two curves may lie up to 3e-05 apart, which leaves room for snapping.
  if (!(apart <= 3.0 * roof.grid)) {
    throw RuntimeError("Constrained triangulation boundary no longer matches the source");
  }

  // Top vertex i has its underside twin at index i + n, which the floor and wall faces below
  // depend on.
  const auto n = static_cast<std::int32_t>(roof.p.size());
  Mesh raw;
  raw.vertices = roof.p;
  for (const Vec3& v : roof.p) raw.vertices.push_back({v[0], v[1], BASE - BOTTOM});
  raw.faces = roof.top;
  // The corners are taken in reverse so that the floor faces away from the top.
  for (const Tri& t : roof.top) raw.faces.push_back({t[2] + n, t[1] + n, t[0] + n});
  // Each border edge gets a wall of two triangles. The edge keys have lost their direction, so a
  // wall may face either way until outward_wound runs.
  for (const Edge& e : border) {
    raw.faces.push_back({e[0], e[1], e[1] + n});
    raw.faces.push_back({e[0], e[1] + n, e[0] + n});
  }
  // Coincident vertices merged (unused ones go with them), the winding made outward.
  Mesh mesh = merge_vertices(raw, 8);
  if (roof.triangulator) {
    std::cout << "Constrained mesh built " << mesh.faces.size() << std::endl;
  }
  // The watertight test comes after this step so that it judges the very mesh that is returned.
  mesh = outward_wound(remove_unused_vertices(mesh));
  if (!mesh_validation(mesh).watertight) {
    throw RuntimeError("Constrained ridge graph roof is not closed");
  }
  // A peak with no ridge through it (a lone apex) would leave a flat slab behind.
  const bool peaked = std::any_of(mesh.vertices.begin(), mesh.vertices.end(), [&](const Vec3& v) {
    return std::abs(v[2] - BASE - roof.height) < 1e-08;
  });
  if (!peaked) throw RuntimeError("Constrained ridge graph roof has no vertex at the peak height");
  return {solid_mesh(mesh), mesh};
}

// The order is fixed, since each stage reads what earlier ones stored in the roof. Errors thrown
// by a stage pass straight to the caller.
GraphRoof graph_roof(const Polygon& poly, double height, const PolygonFaces& graph,
                     const std::vector<PathModel>& models,
                     const ConstraintTriangulator& triangulator) {
  RidgeGraphRoof roof = ridge_constraints(poly, height, graph, models, triangulator);
  constraint_graph(roof);
  triangulated_surface(roof);
  repaired_surface(roof);
  refined_surface(roof);
  return closed_ridge_roof(roof);
}

// The returned function passes no triangulator, so callers who need their own must use graph_roof
// directly.
GraphRoofBuilder graph_roof_builder() {
  return
      [](const Polygon& poly, double height, const PolygonFaces& graph,
         const std::vector<PathModel>& models) { return graph_roof(poly, height, graph, models); };
}

}  // namespace brilled
