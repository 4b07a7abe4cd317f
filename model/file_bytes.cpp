#include "model/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/errors.hpp"

namespace brilled {

std::string read_file_bytes(const std::filesystem::path& path) {
  // Not blocking: a named pipe must not hold the run until some writer appears.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw_os_error(errno, "Cannot open the file", path);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int e = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw_os_error(e, "Cannot read the file", path);
  }
  // A pipe or a device (such as a link to /dev/zero) may never end.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw OsError("Cannot read the file " + path.string() + ": it is not a regular file.", path);
  }
  // One byte more than the stated size, so that the end shows without a second full buffer.
  std::string data(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1, '\0');
  std::size_t done = 0;
  while (true) {
    if (done == data.size()) data.resize(2 * data.size());
    const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      throw_os_error(e, "Cannot read the file", path);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  data.resize(done);
  return data;
}

void write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  // Not blocking and not truncating until the file is known to be a regular one: a named pipe
  // without a reader would hold the run, and a device must never be written to.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    if (errno == ENXIO) {  // a pipe that nobody reads
      throw OsError("Cannot write the file " + path.string() + ": it is not a regular file.", path);
    }
    throw_os_error(errno, "Cannot write the file", path);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int e = errno;
    ::close(fd);
    throw_os_error(e, "Cannot write the file", path);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw OsError("Cannot write the file " + path.string() + ": it is not a regular file.", path);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (::ftruncate(fd, 0) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(fd);
    throw_os_error(e, "Cannot write the file", path);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      throw_os_error(e, "Cannot write the file", path);
    }
    done += static_cast<std::size_t>(put);
  }
  if (::close(fd) != 0) throw_os_error(errno, "Cannot write the file", path);
}

}  // namespace brilled
