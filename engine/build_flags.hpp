#pragma once
// Settings fixed when the engine is built; nothing reads them from a file or the environment.

#include <string_view>

namespace brilled {

inline constexpr std::string_view VERSION = "1.0.3";
// When true, a result for a general failure also carries a `traceback` text.
inline constexpr bool DEBUG = false;

}  // namespace brilled
