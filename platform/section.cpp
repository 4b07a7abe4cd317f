#include "platform/section.hpp"

#include <algorithm>

#include "platform/errors.hpp"
#include "platform/solid.hpp"

namespace brilled {

Polygon section(const Mesh& mesh, double z) {
  const bool cut = std::any_of(mesh.faces.begin(), mesh.faces.end(), [&](const Tri& t) {
    const double a = mesh.vertices[t[0]][2], b = mesh.vertices[t[1]][2], c = mesh.vertices[t[2]][2];
    return std::min({a, b, c}) <= z && z <= std::max({a, b, c});
  });
  if (!cut) throw RuntimeError("No cross section at the requested feature elevation");
  std::vector<Geometry> pieces;
  for (const PolygonRings& rings : solid_from_mesh(mesh).slice(z)) {
    pieces.push_back(polygon(rings));
  }
  return pieces.empty() ? empty_polygon() : unary_union(pieces);
}

}  // namespace brilled
