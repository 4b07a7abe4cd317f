#pragma once
// Whole-file reads and writes with the error kinds of the file layer (the path in the text).

#include <filesystem>
#include <string>
#include <string_view>

namespace brilled {

// The bytes of the file at `path`. Raises FileNotFoundError, IsADirectoryError,
// PermissionError or OsError naming the path.
std::string read_file_bytes(const std::filesystem::path& path);

// Creates or replaces the file at `path` with `bytes`; the same error kinds. A pipe, device
// or socket at `path` is never opened for writing: OsError "Cannot write the file <path>: it
// is not a regular file.".
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brilled
