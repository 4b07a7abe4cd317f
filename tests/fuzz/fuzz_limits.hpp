#pragma once
// Read limits of the 3MF targets: the engine's own, with the triangle cap lowered so that a
// legitimate maximal build stays well inside the fuzzer's time and memory budget (the cap
// logic is the same at any figure).

#include "model/model_files.hpp"

namespace brilled::fuzz {

inline ReadLimits read_limits() {
  ReadLimits limits;
  limits.max_triangles = 1'000'000;
  return limits;
}

}  // namespace brilled::fuzz
