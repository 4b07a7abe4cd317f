// Pedestal walls under a finished roof, and the emboss mirror through the floor plane.
#include <algorithm>
#include <cmath>
#include <map>

#include "conversion/roof_variants.hpp"
#include "platform/errors.hpp"
#include "platform/mesh.hpp"
#include "platform/solid.hpp"

namespace brilled {

Solid on_walls(const Solid& roof, double base_z, double lift, double sink) {
  const Solid cut = roof.trim_by_plane({0.0, 0.0, 1.0}, base_z).as_original().simplify(1e-7);
  // The solid's own numbering: sheets that touch keep their vertices apart.
  Mesh mesh = cut.to_mesh();
  std::vector<Vec3>& v = mesh.vertices;
  const std::vector<Tri>& f = mesh.faces;
  const std::size_t n = v.size(), m = f.size();

  // Floor faces point down with all three corners on the floor plane (unlifted coordinates).
  std::vector<bool> bottom(m, false);
  for (std::size_t i = 0; i < m; ++i) {
    const Vec3 &p0 = v[f[i][0]], &p1 = v[f[i][1]], &p2 = v[f[i][2]];
    const double cz = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
    bool on_floor = cz < 0.0;
    for (const Vec3* p : {&p0, &p1, &p2}) on_floor = on_floor && std::abs((*p)[2] - base_z) < 1e-6;
    bottom[i] = on_floor;
  }
  for (Vec3& p : v) p[2] += lift;

  std::vector<bool> shared(n, false), inner(n, false);
  for (std::size_t i = 0; i < m; ++i)
    for (int c : f[i]) (bottom[i] ? inner : shared)[c] = true;

  // The floor ring (floor vertices that roof faces use too) gets a copy that goes down with the
  // floor; the roof keeps the raised original.
  std::vector<std::int32_t> low(n);
  for (std::size_t i = 0; i < n; ++i) low[i] = static_cast<std::int32_t>(i);
  for (std::size_t i = 0; i < n; ++i) {
    if (!inner[i] || !shared[i]) continue;
    low[i] = static_cast<std::int32_t>(v.size());
    v.push_back(v[i]);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (inner[i]) v[low[i]][2] = base_z - sink;

  std::vector<Tri> faces = f;
  for (std::size_t i = 0; i < m; ++i)
    if (bottom[i])
      for (auto& c : faces[i]) c = low[c];

  // Boundary edges of the floor: directed floor edges whose undirected pair occurs once.
  std::vector<std::array<std::int32_t, 2>> edges;
  for (int corner = 0; corner < 3; ++corner)
    for (std::size_t i = 0; i < m; ++i)
      if (bottom[i]) edges.push_back({f[i][corner], f[i][(corner + 1) % 3]});
  std::map<std::pair<std::int32_t, std::int32_t>, int> count;
  for (const auto& e : edges) ++count[{std::min(e[0], e[1]), std::max(e[0], e[1])}];
  std::vector<Tri> second;
  for (const auto& [a, b] : edges) {
    if (count[{std::min(a, b), std::max(a, b)}] != 1) continue;
    faces.push_back({a, b, low[b]});
    second.push_back({a, low[b], low[a]});
  }
  faces.insert(faces.end(), second.begin(), second.end());
  mesh.faces = std::move(faces);
  Solid walled = Solid::from_mesh(mesh);
  if (walled.status() == SolidStatus::NotManifold) {
    // Where parts of the floor touch or nearly touch, walls built edge by edge meet in edges of
    // four faces: the pedestal is then the raised roof united with a prism over its floor.
    std::vector<PolygonRings> floor;
    for (std::size_t i = 0; i < m; ++i) {
      if (!bottom[i]) continue;
      PolygonRings triangle;
      for (const std::int32_t c : f[i]) triangle.exterior.push_back({v[c][0], v[c][1]});
      floor.push_back(std::move(triangle));
    }
    return cut.translate({0.0, 0.0, lift}) + Solid::extrude(floor, base_z - sink, base_z + lift);
  }
  if (walled.status() != SolidStatus::NoError)
    throw RuntimeError("Manifold conversion: " + std::string(to_string(walled.status())));
  return walled;
}

Solid below_floor(const Solid& solid, double base_z) {
  // One affine map (z -> 2 base_z - z) so that each coordinate is rounded once.
  return solid.transform({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 2.0 * base_z});
}

}  // namespace brilled
