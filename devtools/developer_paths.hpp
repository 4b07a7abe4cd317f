#pragma once
// Where the developer pipelines may write: only into existing real folders below one canonical
// developer root, by fixed names, and never over a file the same call reads.

#include <filesystem>
#include <string_view>
#include <vector>

namespace brilled {

// The canonical form of the developer root. FileNotFoundError when it does not exist,
// NotADirectoryError when it is not a folder.
std::filesystem::path developer_root(const std::filesystem::path& root);

// The folder `name` under the canonical `root`: FileNotFoundError when it does not exist (the
// pipelines create no folders), ValueError when it is a link or not a folder.
std::filesystem::path developer_folder(const std::filesystem::path& root, std::string_view name);

// A file the caller names, resolved below the canonical `root`: its folder must exist and
// resolve below the root (links followed), the name itself is kept (a link there is replaced
// on writing, never followed). ValueError for a path outside the root, for a suffix other
// than `.stl` or `.3mf`, or for an empty name; FileNotFoundError for a missing folder.
std::filesystem::path model_output_below(const std::filesystem::path& root,
                                         const std::filesystem::path& output);

// ValueError when one of `writes` names the same file as one of `reads` (by path after
// resolving links, or as the same existing file).
void refuse_overwriting_inputs(const std::vector<std::filesystem::path>& writes,
                               const std::vector<std::filesystem::path>& reads);

// Removes the file (or link) at `path` when there is one; the OsError kinds when that fails.
void remove_if_present(const std::filesystem::path& path);

}  // namespace brilled
