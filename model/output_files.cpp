/*
 * Stages bytes in a uniquely named sibling of the target, then renames that file over the target,
 * so the target's name shows either its earlier content or the complete new bytes. write_replacing
 * runs both steps in one go. A caller that runs them apart owns the path returned by stage_file
 * until it passes it to commit_file or discard_file. Once the staged file exists, a failed write,
 * close or rename removes it before throwing, and the error names the target instead of the hidden
 * staged name.
 */
#include "model/output_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include "platform/errors.hpp"

namespace brilled {

namespace fs = std::filesystem;

namespace {

// A name beside `path` that no earlier run left behind: O_EXCL below refuses a clash anyway.
fs::path staging_name(const fs::path& path, unsigned attempt) {
  // The name stays in the target's folder because rename cannot cross file systems. For
  // "part.stl", process 4120 and tag 77 it is ".part.stl.4120.77.partial".
  static std::random_device device;
  const unsigned tag = device() ^ (attempt * 2654435761u);
  std::string name(1, '.');
  name += path.filename().string();
  name += '.';
  name += std::to_string(::getpid());
  name += '.';
  name += std::to_string(tag);
  name += ".partial";
  return path.parent_path() / name;
}

}  // namespace

void refuse_special_file(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  // A path whose status cannot be read passes as well; the write that follows meets the problem
  // and reports it.
  if (error || !fs::exists(status) || fs::is_regular_file(status) || fs::is_symlink(status)) {
    return;
  }
  if (fs::is_directory(status)) throw_os_error(EISDIR, "Cannot write the file", path);
  throw OsError("Cannot write the file " + path.string() + ": it is not a regular file.", path);
}

fs::path stage_file(const fs::path& path, std::string_view bytes) {
  for (unsigned attempt = 0;; ++attempt) {
    const fs::path staged = staging_name(path, attempt);
    const int fd =
        ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Only a name clash is retried, with a new tag each time: attempts 0 to 15 may go round
      // again, and a clash on attempt 16 throws.
      if (errno == EEXIST && attempt < 16) continue;
      throw_os_error(errno, "Cannot write the file", path);
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked, so each pass resumes at `done`. Empty `bytes` skip
    // the loop and stage an empty file.
    while (done < bytes.size()) {
      const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        // Saved first, since close and the removal may overwrite errno.
        const int e = errno;
        ::close(fd);
        discard_file(staged);
        throw_os_error(e, "Cannot write the file", path);
      }
      done += static_cast<std::size_t>(wrote);
    }
    // close can be the first call to report a failed write, so the file counts as complete only
    // after it succeeds.
    if (::close(fd) != 0) {
      const int e = errno;
      discard_file(staged);
      throw_os_error(e, "Cannot write the file", path);
    }
    return staged;
  }
}

void commit_file(const fs::path& staged, const fs::path& path) {
  try {
    refuse_special_file(path);
  } catch (...) {
    discard_file(staged);
    throw;
  }
  if (std::rename(staged.c_str(), path.c_str()) != 0) {
    const int e = errno;
    discard_file(staged);
    throw_os_error(e, "Cannot write the file", path);
  }
}

void write_replacing(const fs::path& path, std::string_view bytes) {
  commit_file(stage_file(path, bytes), path);
}

void remove_link(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(path, error))) return;
  if (::unlink(path.c_str()) != 0) throw_os_error(errno, "Cannot remove the link", path);
}

void discard_file(const fs::path& path) noexcept {
  std::error_code error;
  fs::remove(path, error);
}

}  // namespace brilled
