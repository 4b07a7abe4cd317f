#pragma once
// Writes of the model-level conversion that never go through a link placed at the target and
// never leave a half-written file under the target's name: bytes go to a fresh file beside the
// target (created exclusively, links refused) and are renamed over it.

#include <filesystem>
#include <string_view>

namespace brilled {

// Refuses, before any work, a path the run would write where something other than a regular
// file stands: a folder raises IsADirectoryError, a pipe, device or socket OsError "Cannot
// write the file <path>: it is not a regular file." Nothing there, a regular file or a link
// (which the writes below replace, never follow) pass.
void refuse_special_file(const std::filesystem::path& path);

// Writes `bytes` to a new file in the folder of `path` and returns that file's path. Raises
// the OsError kinds naming the path.
std::filesystem::path stage_file(const std::filesystem::path& path, std::string_view bytes);

// Renames `staged` to `path`; a link at `path` is replaced, never followed. Something other
// than a regular file or a link at `path` is refused as by refuse_special_file (and `staged`
// removed), so that a pipe or a device is never replaced.
void commit_file(const std::filesystem::path& staged, const std::filesystem::path& path);

// stage_file then commit_file.
void write_replacing(const std::filesystem::path& path, std::string_view bytes);

// Removes a symbolic link at `path` (never its target); any other file stays.
void remove_link(const std::filesystem::path& path);

// Removes the file at `path` when there is one, ignoring failures (clean-up after an error).
void discard_file(const std::filesystem::path& path) noexcept;

}  // namespace brilled
