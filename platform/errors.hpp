#pragma once
// The error kinds of the engine. Every failure is one of these exceptions, whose text is a
// whole sentence. Each error also carries its origin: the module whose own code raised it.
// Only value errors raised in the code of the engine entry, the model-file module and the
// conversion driver may be shown to a user unchanged; every other text reaches the detail
// line only.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brilled {

// Origins that mark a value error's text as written for users.
namespace origin {
inline constexpr std::string_view ENGINE = "brilled_engine";
inline constexpr std::string_view ORIENTATION = "orientation";
inline constexpr std::string_view BUILD_GENERAL = "build_general_v7";
}  // namespace origin

// Base of every engine error: a message and the module that raised it ("" when unknown).
class Error : public std::exception {
 public:
  explicit Error(std::string message, std::string_view origin = {})
      : message_(std::move(message)), origin_(origin) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  const std::string& origin() const noexcept { return origin_; }
  // The class name written in the detail line ("ValueError: ...").
  virtual std::string_view kind() const noexcept = 0;

 private:
  std::string message_;
  std::string origin_;
};

// Invalid input or options.
class ValueError : public Error {
 public:
  using Error::Error;
  std::string_view kind() const noexcept override { return "ValueError"; }
};

// A request the engine refuses; always raised by the engine entry.
class RequestError : public ValueError {
 public:
  explicit RequestError(std::string message) : ValueError(std::move(message), origin::ENGINE) {}
  std::string_view kind() const noexcept override { return "RequestError"; }
};

// JSON text that does not decode; the message is the reader's description with its position.
class JsonDecodeError : public ValueError {
 public:
  using ValueError::ValueError;
  std::string_view kind() const noexcept override { return "JSONDecodeError"; }
};

// Geometry that cannot be built, or any other failure of an operation.
class RuntimeError : public Error {
 public:
  using Error::Error;
  std::string_view kind() const noexcept override { return "RuntimeError"; }
};

// A record lacks a key the caller needs; the message names the key.
class KeyError : public Error {
 public:
  using Error::Error;
  std::string_view kind() const noexcept override { return "KeyError"; }
};

// A value of the wrong type where a record, list, text or number was needed.
class TypeError : public Error {
 public:
  using Error::Error;
  std::string_view kind() const noexcept override { return "TypeError"; }
};

// A position outside a list (a component index past the footprint's polygons, a report
// entry that does not exist).
class IndexError : public Error {
 public:
  using Error::Error;
  std::string_view kind() const noexcept override { return "IndexError"; }
};

// An operating-system or file-system failure, with the path concerned when there is one.
class OsError : public Error {
 public:
  OsError(std::string message, std::optional<std::filesystem::path> path = std::nullopt,
          std::string_view origin = {})
      : Error(std::move(message), origin), path_(std::move(path)) {}
  const std::optional<std::filesystem::path>& path() const noexcept { return path_; }
  std::string_view kind() const noexcept override { return "OSError"; }

 private:
  std::optional<std::filesystem::path> path_;
};

class FileNotFoundError : public OsError {
 public:
  using OsError::OsError;
  std::string_view kind() const noexcept override { return "FileNotFoundError"; }
};

// A folder found where a file was expected.
class IsADirectoryError : public OsError {
 public:
  using OsError::OsError;
  std::string_view kind() const noexcept override { return "IsADirectoryError"; }
};

// A path that runs through a file as if it were a folder ("box.stl/x.stl"): not a missing file.
class NotADirectoryError : public OsError {
 public:
  using OsError::OsError;
  std::string_view kind() const noexcept override { return "NotADirectoryError"; }
};

class PermissionError : public OsError {
 public:
  using OsError::OsError;
  std::string_view kind() const noexcept override { return "PermissionError"; }
};

class MemoryError : public Error {
 public:
  using Error::Error;
  std::string_view kind() const noexcept override { return "MemoryError"; }
};

// The user's break (SIGINT or SIGTERM) noticed at a safe point.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "Interrupted by the user."; }
};

// Turns a failed file operation's errno into the matching error kind, naming the path.
[[noreturn]] void throw_os_error(int errno_value, const std::string& what,
                                 const std::filesystem::path& path);

// Maps a std::filesystem failure to the matching error kind.
[[noreturn]] void throw_filesystem_error(const std::filesystem::filesystem_error& error);

}  // namespace brilled
