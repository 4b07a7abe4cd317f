// The README as a new user meets it: every command it shows runs as written in a fresh copy of
// the clone, with the engine on the path, and ends with the exit code the README gives it; every
// output it shows has the shape of what the command prints (the same words and lines, numbers
// free).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path ROOT = BRILLED_SOURCE_DIR;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One command the README shows, with what it says the command gives.
struct Shown {
  std::string command;
  int code = 0;
  std::optional<std::vector<std::string>> output;  // standard output, when the README shows it
  int line = 0;                                    // in the README
};

// The commands of the README: the lines of its ```sh blocks (exit code 0), the "$ " lines of its
// ```console blocks with the lines under them (exit code 0, that output), and the commands in
// backquotes of its exit-code table and prose that are followed by their code ("(2", "| 2 |").
std::vector<Shown> shown_commands(const std::vector<std::string>& readme) {
  std::vector<Shown> shown;
  std::string block;  // the info word of the fenced block we are in, "" outside; "-" for none
  const std::regex quoted_with_code(R"re(`([^`]*brilled_engine[^`]*)` \((\d))re");
  const std::regex table_row(R"re(^\| (\d) \|.*\| (.*) \|$)re");
  const std::regex quoted(R"re(`([^`]*brilled_engine[^`]*)`)re");
  for (std::size_t i = 0; i < readme.size(); ++i) {
    const std::string& line = readme[i];
    const int number = static_cast<int>(i + 1);
    if (line.rfind("```", 0) == 0) {
      block = block.empty() ? (line.size() > 3 ? line.substr(3) : "-") : "";
      continue;
    }
    if (block == "sh") {
      if (!line.empty() && line[0] != '#') shown.push_back({line, 0, std::nullopt, number});
    } else if (block == "console") {
      if (line.rfind("$ ", 0) == 0) {
        shown.push_back({line.substr(2), 0, std::vector<std::string>{}, number});
      } else if (!shown.empty() && shown.back().output) {
        shown.back().output->push_back(line);
      }
    } else if (block.empty()) {
      std::smatch row;
      if (std::regex_match(line, row, table_row)) {
        const std::string example = row[2];
        for (auto it = std::sregex_iterator(example.begin(), example.end(), quoted);
             it != std::sregex_iterator(); ++it) {
          shown.push_back({(*it)[1], std::stoi(row[1]), std::nullopt, number});
        }
        continue;
      }
      for (auto it = std::sregex_iterator(line.begin(), line.end(), quoted_with_code);
           it != std::sregex_iterator(); ++it) {
        shown.push_back({(*it)[1], std::stoi((*it)[2]), std::nullopt, number});
      }
    }
  }
  return shown;
}

// The line as a pattern: its words as written, any number where it shows one ("3 726", "0.9").
std::regex shape(const std::string& line) {
  const std::regex number(R"(\d+(?: \d{3})*(?:\.\d+)?)");
  const std::string special = R"(\^$.|?*+()[]{})";
  std::string pattern;
  std::size_t done = 0;
  const auto literal = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      if (special.find(line[k]) != std::string::npos) pattern += '\\';
      pattern += line[k];
    }
  };
  for (auto it = std::sregex_iterator(line.begin(), line.end(), number);
       it != std::sregex_iterator(); ++it) {
    literal(done, it->position());
    pattern += R"(\d+(?: \d{3})*(?:\.\d+)?)";
    done = it->position() + it->length();
  }
  literal(done, line.size());
  return std::regex(pattern);
}

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

// `command` run by the shell in `folder`, as a user types it there.
Ran run(const std::string& command, const fs::path& folder) {
  const std::string script = "cd '" + folder.string() + "' && " + command;
  std::vector<std::string> args = {"/bin/sh", "-c", script};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = (folder.parent_path() / "stdout.txt").string();
  const std::string err = (folder.parent_path() / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  Ran ran;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ran.code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  ran.out = read_file(out);
  ran.err = read_file(err);
  return ran;
}

// A fresh clone's files for the examples: what git tracks of the README and the samples, or,
// outside a checkout, the folder as it is.
void fresh_copy(const fs::path& into) {
  fs::create_directories(into);
  const fs::path list = into.parent_path() / "tracked.txt";
  const std::string ask = "git -C '" + ROOT.string() + "' ls-files README.md examples > '" +
                          list.string() + "' 2>/dev/null";
  std::vector<std::string> files;
  if (std::system(ask.c_str()) == 0) files = lines_of(read_file(list));
  if (files.empty()) {
    files.push_back("README.md");
    for (const auto& entry : fs::directory_iterator(ROOT / "examples")) {
      files.push_back("examples/" + entry.path().filename().string());
    }
  }
  for (const std::string& file : files) {
    fs::create_directories((into / file).parent_path());
    fs::copy(ROOT / file, into / file, fs::copy_options::recursive);
  }
}

TEST(Readme, EveryCommandRunsAsWrittenWithItsExitCodeAndTheShapeOfItsOutput) {
  const std::vector<std::string> readme = lines_of(read_file(ROOT / "README.md"));
  ASSERT_FALSE(readme.empty());
  const std::vector<Shown> shown = shown_commands(readme);
  ASSERT_GE(shown.size(), 10u) << "the README's commands were not found";

  const fs::path base =
      fs::temp_directory_path() / ("brilled_readme_" + std::to_string(::getpid()));
  fs::remove_all(base);
  const fs::path clone = base / "clone";
  fresh_copy(clone);
  const std::string engine_folder = fs::path(BRILLED_ENGINE).parent_path().string();
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (engine_folder + ":" + (path ? path : "")).c_str(), 1);

  for (const Shown& s : shown) {
    const std::string where = "README.md:" + std::to_string(s.line) + ": " + s.command;
    const Ran ran = run(s.command, clone);
    EXPECT_EQ(ran.code, s.code) << where << "\n" << ran.err;
    if (!s.output) continue;
    const std::vector<std::string> printed = lines_of(ran.out);
    EXPECT_EQ(printed.size(), s.output->size()) << where << "\n" << ran.out;
    for (std::size_t k = 0; k < std::min(printed.size(), s.output->size()); ++k) {
      EXPECT_TRUE(std::regex_match(printed[k], shape((*s.output)[k])))
          << where << "\nshown:   " << (*s.output)[k] << "\nprinted: " << printed[k];
    }
  }
  ::setenv("PATH", path ? path : "", 1);
  fs::remove_all(base);
}

}  // namespace
