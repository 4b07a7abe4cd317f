// Tents swept along traced strokes: the pentagon section at every centre point, the mesh
// between consecutive sections, and the solid of it.

#include <cmath>

#include "devtools/brillize_stroke_graph.hpp"

namespace brilled {

namespace {

// An offset q close to `o` such that c + q and c - q are both float32 values, c itself rounded
// to float32: the eaves of an end section then lie exactly symmetric about the end point in
// float32, so that end faces meeting at one node share its vertical line exactly.
double symmetric_offset(double c, double o) {
  const double c32 = float32_round(c);
  for (double step = float32_spacing(std::fabs(c32) + std::fabs(o)); step < 1.0; step *= 2.0) {
    const double q = std::nearbyint(o / step) * step;
    if (float32_round(c32 + q) == c32 + q && float32_round(c32 - q) == c32 - q) return q;
  }
  return o;
}

// The five section corners of every centre point (left eave, ridge, right eave, right and
// left skirt foot), block by block as the mesh stores them: vertex b n + k is corner b of
// point k.
std::vector<Vec3> section_vertices(const std::vector<Point2>& p, bool closed, double half,
                                   double base_z) {
  const std::size_t n = p.size();
  std::vector<Point2> tangent(n);
  tangent[0] = {p[1].x - p[0].x, p[1].y - p[0].y};
  tangent[n - 1] = {p[n - 1].x - p[n - 2].x, p[n - 1].y - p[n - 2].y};
  for (std::size_t k = 1; k + 1 < n; ++k)
    tangent[k] = {p[k + 1].x - p[k - 1].x, p[k + 1].y - p[k - 1].y};
  if (closed && n >= 4) {
    // The seam: the first point and its appended copy both look across it, so that their
    // sections coincide and the loop closes.
    tangent[0] = {p[1].x - p[n - 2].x, p[1].y - p[n - 2].y};
    tangent[n - 1] = tangent[0];
  }
  const double z0 = base_z - BASE_OVERLAP, zr = base_z + half;
  std::vector<Vec3> v(5 * n);
  for (std::size_t k = 0; k < n; ++k) {
    const double len = std::max(std::hypot(tangent[k].x, tangent[k].y), 1e-12);
    double nx = -tangent[k].y / len * half, ny = tangent[k].x / len * half;
    Point2 left{p[k].x + nx, p[k].y + ny}, right{p[k].x - nx, p[k].y - ny};
    if (!closed && (k == 0 || k + 1 == n)) {
      // The end faces of strokes that meet at a node all hold the node's vertical line once
      // rounded to float32; otherwise their slight tilts leave slivers that pinch the union.
      nx = symmetric_offset(p[k].x, nx);
      ny = symmetric_offset(p[k].y, ny);
      const double cx = float32_round(p[k].x), cy = float32_round(p[k].y);
      left = {cx + nx, cy + ny};
      right = {cx - nx, cy - ny};
    }
    v[k] = {left.x, left.y, base_z};
    v[n + k] = {p[k].x, p[k].y, zr};
    v[2 * n + k] = {right.x, right.y, base_z};
    v[3 * n + k] = {left.x, left.y, z0};
    v[4 * n + k] = {right.x, right.y, z0};
  }
  return v;
}

// The centre points a sweep runs through: a loop gets its first point again at the end.
std::vector<Point2> sweep_path(const Stroke& stroke) {
  std::vector<Point2> p = stroke.points;
  if (stroke.closed) p.push_back(p.front());
  return p;
}

// The mesh with every closed body (faces joined through edges used exactly twice) wound
// outward, and every other body as it was.
Mesh closed_bodies_outward(const Mesh& mesh) {
  const Mesh wound = outward_wound(mesh);
  const EdgeUses uses = unique_edges(mesh);
  const std::size_t m = mesh.faces.size();
  std::vector<std::vector<std::int32_t>> edge_faces(uses.edges.size());
  for (std::size_t s = 0; s < uses.side_edge.size(); ++s) {
    edge_faces[uses.side_edge[s]].push_back(static_cast<std::int32_t>(s / 3));
  }
  std::vector<Edge> links;
  for (const auto& faces : edge_faces) {
    if (faces.size() == 2 && faces[0] != faces[1]) links.push_back({faces[0], faces[1]});
  }
  const Components bodies = connected_components(static_cast<std::int32_t>(m), links);
  std::vector<std::uint8_t> open(bodies.count, 0);
  for (std::size_t s = 0; s < uses.side_edge.size(); ++s) {
    if (uses.counts[uses.side_edge[s]] != 2) open[bodies.labels[s / 3]] = 1;
  }
  Mesh out = mesh;
  for (std::size_t f = 0; f < m; ++f) {
    if (!open[bodies.labels[f]]) out.faces[f] = wound.faces[f];
  }
  return out;
}

}  // namespace

std::optional<Mesh> sweep_mesh(const Stroke& stroke, double base_z) {
  if (stroke.points.size() < 2) return std::nullopt;
  const std::vector<Point2> p = sweep_path(stroke);
  const auto n = static_cast<std::int32_t>(p.size());
  Mesh mesh;
  mesh.vertices = section_vertices(p, stroke.closed, 0.5 * stroke.width(), base_z);
  mesh.faces.reserve(10 * (n - 1) + 6);
  for (std::int32_t i = 0; i + 1 < n; ++i) {
    const std::int32_t j = i + 1;
    mesh.faces.insert(mesh.faces.end(), {{i, j, n + j},
                                         {i, n + j, n + i},  // left slope
                                         {n + i, n + j, 2 * n + j},
                                         {n + i, 2 * n + j, 2 * n + i},  // right slope
                                         {3 * n + i, 4 * n + j, 3 * n + j},
                                         {3 * n + i, 4 * n + i, 4 * n + j},  // bottom
                                         {i, 3 * n + j, j},
                                         {i, 3 * n + i, 3 * n + j},  // left skirt
                                         {2 * n + i, 2 * n + j, 4 * n + j},
                                         {2 * n + i, 4 * n + j, 4 * n + i}});  // right skirt
  }
  if (!stroke.closed) {
    const std::int32_t e = n - 1;
    mesh.faces.insert(mesh.faces.end(), {{0, n, 3 * n},
                                         {n, 4 * n, 3 * n},
                                         {n, 2 * n, 4 * n},
                                         {e, 3 * n + e, n + e},
                                         {n + e, 3 * n + e, 4 * n + e},
                                         {n + e, 4 * n + e, 2 * n + e}});
  }
  // Non-finite vertices go with their faces; coincident ones become one.
  std::vector<std::int32_t> keep(mesh.vertices.size(), 1);
  bool all_finite = true;
  for (std::size_t k = 0; k < mesh.vertices.size(); ++k) {
    const Vec3& v = mesh.vertices[k];
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
      keep[k] = 0;
      all_finite = false;
    }
  }
  if (!all_finite) {
    std::vector<Tri> faces;
    for (const Tri& t : mesh.faces) {
      if (keep[t[0]] && keep[t[1]] && keep[t[2]]) faces.push_back(t);
    }
    mesh.faces = std::move(faces);
  }
  return closed_bodies_outward(merge_vertices(mesh));
}

Solid as_manifold(const Mesh& mesh) {
  return Solid::from_mesh(float32_rounded(mesh));
}

Solid sweep_solid(const Stroke& stroke, double base_z) {
  const std::optional<Mesh> mesh = sweep_mesh(stroke, base_z);
  if (!mesh) return Solid();
  const Mesh rounded = float32_rounded(*mesh);
  if (!mesh_validation(rounded).watertight || !self_intersects(rounded)) {
    return Solid::from_mesh(rounded);
  }
  const std::vector<Point2> p = sweep_path(stroke);
  const std::vector<Vec3> v =
      float32_rounded(Mesh{section_vertices(p, stroke.closed, 0.5 * stroke.width(), base_z), {}})
          .vertices;
  const std::size_t n = p.size();
  std::vector<Solid> hulls;
  hulls.reserve(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::vector<Vec3> corners;
    for (std::size_t b = 0; b < 5; ++b) {
      corners.push_back(v[b * n + i]);
      corners.push_back(v[b * n + i + 1]);
    }
    const Solid hull = Solid::hull(corners);
    if (!hull.is_empty()) hulls.push_back(hull);
  }
  return Solid::batch_union(hulls);
}

}  // namespace brilled
