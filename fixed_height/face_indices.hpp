#pragma once
// The index check every graph and mesh operation of this folder makes before it reads a face:
// a face naming a vertex that does not exist would read outside the vertex list.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/errors.hpp"

namespace brilled::fixed_height_detail {

inline void check_face_index(std::size_t face, std::int64_t index, std::size_t vertex_count) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= vertex_count) {
    throw ValueError("Face " + std::to_string(face) + " names vertex " + std::to_string(index) +
                     ", but there are only " + std::to_string(vertex_count) + " vertices.");
  }
}

// Every entry of every face (any container of integer lists) within 0..vertex_count-1.
template <typename Faces>
void check_face_indices(const Faces& faces, std::size_t vertex_count) {
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (const auto i : faces[f]) check_face_index(f, static_cast<std::int64_t>(i), vertex_count);
  }
}

}  // namespace brilled::fixed_height_detail
