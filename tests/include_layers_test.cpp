// The folders are layers: every include of the sources points from a folder to itself or to one
// below it, and no chain of includes comes back to the file it started from.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Each folder with the folders it stands on directly; those stand on theirs in turn.
const std::map<std::string, std::vector<std::string>> STANDS_ON = {
    {"platform", {}},
    {"skeleton", {"platform"}},
    {"primitives", {"skeleton"}},
    {"surface", {"skeleton"}},
    {"roofs", {"primitives", "surface"}},
    {"fixed_height", {"roofs"}},
    {"model", {"fixed_height"}},
    {"conversion", {"model"}},
    {"engine", {"conversion"}},
    // The developer tools stand beside the conversion, on the model; nothing includes them.
    {"devtools", {"model"}},
};

std::set<std::string> below(const std::string& folder) {
  std::set<std::string> out;
  std::vector<std::string> todo = STANDS_ON.at(folder);
  while (!todo.empty()) {
    const std::string next = todo.back();
    todo.pop_back();
    if (!out.insert(next).second) continue;
    for (const std::string& lower : STANDS_ON.at(next)) todo.push_back(lower);
  }
  return out;
}

struct Include {
  std::string from;  // file, relative to the source root
  int line = 0;
  std::string to;  // file, relative to the source root
};

// The quoted includes of every source file of the layered folders.
std::vector<Include> project_includes(const fs::path& root) {
  const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Include> out;
  for (const auto& [folder, lower] : STANDS_ON) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".hpp" && ext != ".cpp" && ext != ".h")) continue;
      const std::string from = fs::relative(entry.path(), root).generic_string();
      std::ifstream in(entry.path());
      std::string text;
      for (int number = 1; std::getline(in, text); ++number) {
        std::smatch match;
        if (!std::regex_search(text, match, quoted)) continue;
        std::string to = match[1];
        // A name without a folder is a neighbour in the including file's own folder.
        if (to.find('/') == std::string::npos) {
          to = (fs::path(from).parent_path() / to).generic_string();
        }
        out.push_back({from, number, to});
      }
    }
  }
  return out;
}

std::string folder_of(const std::string& file) {
  return file.substr(0, file.find('/'));
}

const fs::path ROOT = BRILLED_SOURCE_DIR;

TEST(IncludeLayers, EveryIncludePointsToItsOwnFolderOrOneBelow) {
  const std::vector<Include> includes = project_includes(ROOT);
  ASSERT_GT(includes.size(), 100u) << "the sources were not found under " << ROOT;
  for (const Include& include : includes) {
    const std::string from = folder_of(include.from);
    const std::string to = folder_of(include.to);
    if (from == to) continue;
    EXPECT_TRUE(STANDS_ON.count(to)) << include.from << ":" << include.line << " includes "
                                     << include.to << ", which lies in no layer";
    if (!STANDS_ON.count(to)) continue;
    EXPECT_TRUE(below(from).count(to)) << include.from << ":" << include.line << " includes "
                                       << include.to << ": " << from << " does not stand on " << to;
  }
}

TEST(IncludeLayers, NoChainOfIncludesReturnsToItsStart) {
  std::map<std::string, std::vector<std::string>> graph;
  for (const Include& include : project_includes(ROOT)) {
    graph[include.from].push_back(include.to);
  }
  // Depth-first search; a file met again while it is still open closes a cycle.
  enum class Mark { Open, Done };
  std::map<std::string, Mark> marks;
  std::vector<std::string> path;
  std::vector<std::string> cycles;
  std::function<void(const std::string&)> visit = [&](const std::string& file) {
    marks[file] = Mark::Open;
    path.push_back(file);
    for (const std::string& next : graph[file]) {
      const auto seen = marks.find(next);
      if (seen == marks.end()) {
        visit(next);
      } else if (seen->second == Mark::Open) {
        std::string cycle;
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) {
          cycle += *it + " -> ";
        }
        cycles.push_back(cycle + next);
      }
    }
    path.pop_back();
    marks[file] = Mark::Done;
  };
  std::vector<std::string> files;
  for (const auto& [file, targets] : graph) files.push_back(file);
  for (const std::string& file : files) {
    if (!marks.count(file)) visit(file);
  }
  EXPECT_TRUE(cycles.empty()) << ::testing::PrintToString(cycles);
}

// The table itself: a folder never stands on itself through others.
TEST(IncludeLayers, TheLayersFormNoCycle) {
  for (const auto& [folder, lower] : STANDS_ON) EXPECT_FALSE(below(folder).count(folder)) << folder;
}

}  // namespace
