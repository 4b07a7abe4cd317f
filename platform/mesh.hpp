#pragma once
// Index meshes: the working form of every triangle mesh in the engine.

#include <array>
#include <cstdint>
#include <vector>

namespace brilled {

using Vec3 = std::array<double, 3>;
using Tri = std::array<std::int32_t, 3>;

// A triangle mesh: n vertices (model units, z up in the processed frame) and m triangles
// indexing them; a triangle's vertex order is its winding (outward normal by the right hand).
struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<Tri> faces;
};

}  // namespace brilled
