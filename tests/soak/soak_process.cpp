// The child process of one conversion.
#include "soak/soak_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/errors.hpp"

namespace brilled::soak {

ProcessRecord run_process(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                          const std::filesystem::path& log, const ProcessLimits& limits) {
  // Everything the child needs is prepared before the fork: between fork and exec it may only
  // make async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string dir = folder.string(), log_path = log.string();
  const rlim_t memory = static_cast<rlim_t>(limits.memory_mb) * 1024 * 1024;

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0)
    throw RuntimeError(std::string("Cannot start a process: ") + std::strerror(errno) + ".");
  if (pid == 0) {
    ::setpgid(0, 0);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    if (memory != 0) {
      const rlimit limit{memory, memory};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so that a signal sent at once reaches the group

  ProcessRecord record;
  const auto seconds_since = [](Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  };
  Clock::time_point term_at{};
  for (;;) {
    // Seen without reaping: while the ended child is not waited for, its process group id
    // cannot be taken by another process, so the group can still be signalled safely.
    siginfo_t info{};
    const int seen = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (seen == 0 && info.si_pid == pid) break;
    if (seen < 0 && errno != EINTR) break;
    const bool stop = limits.stop && limits.stop->load();
    if (!record.timed_out && !record.stopped && (stop || seconds_since(start) > limits.timeout)) {
      record.timed_out = !stop;
      record.stopped = stop;
      term_at = Clock::now();
      ::kill(-pid, SIGTERM);
    } else if ((record.timed_out || record.stopped) && !record.killed &&
               seconds_since(term_at) > limits.grace) {
      record.killed = true;
      ::kill(-pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  record.seconds = seconds_since(start);
  if (record.timed_out || record.stopped) record.answer_seconds = seconds_since(term_at);
  // Whatever the child left running in its group goes with it, then the child is reaped.
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) record.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) record.signal = WTERMSIG(status);
  return record;
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGKILL:
      return "SIGKILL";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace brilled::soak
