#pragma once
// STL files read for tests without the model module: ASCII or binary (by the length rule),
// triangles in file order, vertices merged on the 1e-8 grid.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/mesh.hpp"

namespace brilled::test {

inline Mesh read_stl(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Mesh soup;
  std::uint32_t count = 0;
  if (bytes.size() >= 84) std::memcpy(&count, bytes.data() + 80, 4);
  if (bytes.size() >= 84 && bytes.size() == 84 + 50 * static_cast<std::size_t>(count)) {
    for (std::uint32_t f = 0; f < count; ++f) {
      const char* rec = bytes.data() + 84 + 50 * f + 12;  // past the normal
      for (int k = 0; k < 3; ++k) {
        float xyz[3];
        std::memcpy(xyz, rec + 12 * k, 12);
        soup.vertices.push_back({xyz[0], xyz[1], xyz[2]});
      }
      const auto i = static_cast<std::int32_t>(soup.vertices.size());
      soup.faces.push_back({i - 3, i - 2, i - 1});
    }
    return merge_vertices(soup);
  }
  std::istringstream text(bytes);
  std::string word;
  while (text >> word) {
    if (word != "vertex") continue;
    Vec3 v;
    text >> v[0] >> v[1] >> v[2];
    soup.vertices.push_back(v);
    if (soup.vertices.size() % 3 == 0) {
      const auto i = static_cast<std::int32_t>(soup.vertices.size());
      soup.faces.push_back({i - 3, i - 2, i - 1});
    }
  }
  return merge_vertices(soup);
}

}  // namespace brilled::test
