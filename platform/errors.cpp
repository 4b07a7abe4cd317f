/*
 * Converts failed file operations into the error classes, by errno or by a caught filesystem
 * exception. Both functions pick the class by error number, with the same choices, and neither
 * returns; a number without its own class becomes a plain OsError.
 */
#include "platform/errors.hpp"

#include <cerrno>
#include <cstring>

namespace brilled {

void throw_os_error(int errno_value, const std::string& what, const std::filesystem::path& path) {
  std::string message = what + " " + path.string() + ": " + std::strerror(errno_value) + ".";
  switch (errno_value) {
    case ENOENT:
      throw FileNotFoundError(std::move(message), path);
    case ENOTDIR:
      throw NotADirectoryError(std::move(message), path);
    case EISDIR:
      throw IsADirectoryError(std::move(message), path);
    case EACCES:
    case EPERM:
      throw PermissionError(std::move(message), path);
    default:
      throw OsError(std::move(message), path);
  }
}

void throw_filesystem_error(const std::filesystem::filesystem_error& error) {
  const std::filesystem::path path = error.path1();
  const std::string message = std::string(error.what()) + ".";
  // The value is compared with errno constants directly, which fits POSIX systems. Only the first
  // path of a two-path operation is carried.
  switch (error.code().value()) {
    case ENOENT:
      throw FileNotFoundError(message, path);
    case ENOTDIR:
      throw NotADirectoryError(message, path);
    case EISDIR:
      throw IsADirectoryError(message, path);
    case EACCES:
    case EPERM:
      throw PermissionError(message, path);
    default:
      throw OsError(message, path);
  }
}

}  // namespace brilled
