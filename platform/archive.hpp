#pragma once
// ZIP archives built in memory, and the NPZ layout of named numeric arrays (an uncompressed
// ZIP of NPY members) that debug dumps are written in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mesh.hpp"

namespace brilled {

enum class ZipCompression { Store, Deflate };

struct ZipEntry {
  std::string name;   // path inside the archive, UTF-8
  std::string bytes;  // member contents
};

// The bytes of a ZIP archive holding `entries` in order, each stored or deflated.
// RuntimeError "Writing the ZIP archive failed (<step>): <reason>." when the library fails.
std::string zip_archive(const std::vector<ZipEntry>& entries, ZipCompression compression);

// An n x 3 array in the NPY 1.0 format: little-endian float64 ("<f8") rows of vertices, or
// unsigned 64-bit ("<u8") rows of triangle indices; C order, header padded to 64 bytes.
std::string npy_rows(const std::vector<Vec3>& rows);
std::string npy_rows(const std::vector<Tri>& rows);

// The NPZ archive of a mesh: members "vertices.npy" (n x 3 float64) and "faces.npy"
// (m x 3 uint64), stored uncompressed.
std::string mesh_npz(const Mesh& mesh);

}  // namespace brilled
