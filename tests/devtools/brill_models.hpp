#pragma once
// Developer test models made by code: a plate whose top lies on BASE with blocks raised on it,
// and scratch developer roots.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "primitives/brill_primitives.hpp"
#include "support/meshes.hpp"

namespace brilled::test {

// A size x size plate from z = 0 to BASE with a block of `bw` x `bh` raised `raise` above it at
// each lower-left corner given.
inline Mesh plate_with_blocks(const std::vector<Point2>& corners, double size = 20.0,
                              double bw = 4.0, double bh = 2.0, double raise = 0.1) {
  std::set<double> xs{0.0, size}, ys{0.0, size};
  for (const Point2& c : corners) {
    xs.insert({c.x, c.x + bw});
    ys.insert({c.y, c.y + bh});
  }
  const std::vector<double> xv(xs.begin(), xs.end()), yv(ys.begin(), ys.end());
  std::vector<double> heights;
  for (std::size_t j = 0; j + 1 < yv.size(); ++j) {
    for (std::size_t i = 0; i + 1 < xv.size(); ++i) {
      const double cx = (xv[i] + xv[i + 1]) / 2, cy = (yv[j] + yv[j + 1]) / 2;
      bool raised = false;
      for (const Point2& c : corners) {
        raised |= cx > c.x && cx < c.x + bw && cy > c.y && cy < c.y + bh;
      }
      heights.push_back(raised ? BASE + raise : BASE);
    }
  }
  return heightfield_solid(xv, yv, heights);
}

// A fresh developer root for one test (named by the process, so that runs side by side keep
// apart), with "outputs" and "work" unless told otherwise; removed with all it holds when the
// test is done with it.
class ScratchRoot : public std::filesystem::path {
 public:
  explicit ScratchRoot(const std::string& name, bool folders = true)
      : std::filesystem::path(made(name, folders)) {}
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;
  ~ScratchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(*this, ignored);
  }

 private:
  static std::filesystem::path made(const std::string& name, bool folders) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("brilled_brill_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (folders) {
      std::filesystem::create_directory(dir / "outputs");
      std::filesystem::create_directory(dir / "work");
    }
    return std::filesystem::canonical(dir);
  }
};

// The names in a folder, sorted.
inline std::set<std::string> folder_names(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace brilled::test
