#pragma once
// Checks of what the engine hands on, made apart from the engine's own code: the roofs of a
// result file as a CAD program sews them, and the triangles of a written model as a slicer reads
// them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "platform/mesh.hpp"

namespace brilled::test {

// The edges of one roof of a result's `roofs`, over the loops of its faces, between positions
// (vertices at one position are one corner), both directions together.
struct RoofEdges {
  int shared = 0;  // run by the loops of more than two faces
  int open = 0;    // run by one loop only
};

inline RoofEdges roof_edges(const Json& roof) {
  std::map<std::vector<double>, std::size_t> first_at;
  std::vector<std::size_t> corner;
  for (const Json& v : roof["vertices"])
    corner.push_back(first_at.emplace(v.get<std::vector<double>>(), corner.size()).first->second);
  std::map<std::pair<std::size_t, std::size_t>, int> runs;
  for (const Json& face : roof["faces"]) {
    for (const Json& loop : face["loops"]) {
      for (std::size_t j = 0; j < loop.size(); ++j) {
        const std::size_t a = corner[loop[j].get<std::size_t>()];
        const std::size_t b = corner[loop[(j + 1) % loop.size()].get<std::size_t>()];
        if (a != b) ++runs[{std::min(a, b), std::max(a, b)}];
      }
    }
  }
  RoofEdges out;
  for (const auto& [edge, n] : runs) {
    out.shared += n > 2;
    out.open += n == 1;
  }
  return out;
}

// The triangles of a written model (float32 corners) with an area under 1e-12 mm^2 or a side
// shorter than two float32 steps at its largest |coordinate|.
struct Slivers {
  int tiny = 0;
  int short_sided = 0;
};

inline Slivers written_slivers(const Mesh& mesh) {
  double largest = 0.0;
  for (const Vec3& v : mesh.vertices)
    for (const double c : v) largest = std::max(largest, std::abs(c));
  const float top = static_cast<float>(largest);
  const double step = static_cast<double>(std::nextafter(top, INFINITY)) - top;
  Slivers out;
  for (const Tri& t : mesh.faces) {
    const Vec3 &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
    out.tiny += !(vec_norm(vec_cross(vec_sub(b, a), vec_sub(c, a))) / 2.0 >= 1e-12);
    out.short_sided += std::min({vec_norm(vec_sub(b, a)), vec_norm(vec_sub(c, b)),
                                 vec_norm(vec_sub(a, c))}) < 2.0 * step;
  }
  return out;
}

}  // namespace brilled::test
