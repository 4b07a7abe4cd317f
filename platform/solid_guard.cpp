#include "platform/solid_guard.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/errors.hpp"
#include "platform/interrupt.hpp"

namespace brilled::solid_detail {

namespace {

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ChildAnswer in_child(const std::function<std::string()>& work, long cpu_seconds) {
  // One child at a time. The roof loop may run several threads; a child forked by one of them
  // would otherwise inherit another call's open pipe end and keep that call waiting for its
  // end of file until this child exits. Nothing else is locked across the fork: the child runs
  // only `work` on memory it was given, and glibc's fork keeps malloc usable in the child.
  static std::mutex one_child;
  const std::lock_guard<std::mutex> lock(one_child);
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return {};
  }
  if (child == 0) {
    // The child: answer through the pipe and leave without running anything of the parent's.
    ::close(ends[0]);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // A step of the library that never ends (seen retriangulating one face of a few hundred
    // points for many minutes) ends the child, not the conversion.
    const rlim_t seconds = static_cast<rlim_t>(std::max(cpu_seconds, 1L));
    const rlimit budget{seconds, seconds + 1};
    ::setrlimit(RLIMIT_CPU, &budget);
    // A child stopped for its budget or by a crash leaves no core file in the user's folder.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    int code = 1;
    try {
      const std::string answer = work();
      code = !answer.empty() && write_all(ends[1], answer) ? 0 : 1;
    } catch (...) {
      code = 1;
    }
    ::close(ends[1]);
    ::_exit(code);
  }
  ::close(ends[1]);
  std::string bytes;
  char buffer[1 << 16];
  bool stopped = false;
  for (;;) {
    if (interrupted()) {
      stopped = true;
      break;
    }
    pollfd wait{ends[0], POLLIN, 0};
    const int ready = ::poll(&wait, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  if (stopped) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (stopped) throw Interrupted();
  // Past the soft limit the kernel sends SIGXCPU, past the hard one SIGKILL.
  if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
    return {std::nullopt, true};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.empty()) return {};
  return {std::move(bytes), false};
}

}  // namespace brilled::solid_detail
