#pragma once
// Shared by the fuzz targets: one input in, and every project error counts as a correct
// refusal. Any other exception escapes to the fuzzer (or to the replay runner) as a finding.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/errors.hpp"
#include "platform/mesh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace brilled::fuzz {

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Runs `read`; a project error is the reader refusing the input, which is correct.
template <class Read>
void refusal_allowed(Read&& read) {
  try {
    read();
  } catch (const Error&) {
  }
}

// A broken promise of a reader that returned normally: reported and stopped on at once.
inline void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
  }
}

// Every face of a mesh a reader returns names vertices it holds, and they are finite.
inline void require_sound(const Mesh& mesh) {
  for (const Tri& t : mesh.faces) {
    for (std::int32_t v : t) {
      require(v >= 0 && static_cast<std::size_t>(v) < mesh.vertices.size(),
              "a face index outside the vertices");
    }
  }
  for (const Vec3& p : mesh.vertices) {
    require(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]),
            "a vertex that is not finite");
  }
}

}  // namespace brilled::fuzz
