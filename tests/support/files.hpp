#pragma once
// Whole files read and written as bytes, for tests that drive the executables.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brilled::test {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace brilled::test
