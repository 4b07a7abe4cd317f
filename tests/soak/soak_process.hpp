#pragma once
// One child process with a time limit: started without a shell, in a folder of its own, its
// output in a log file; past the limit it gets SIGTERM, and SIGKILL after a grace period.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace brilled::soak {

struct ProcessLimits {
  double timeout = 120.0;     // seconds until SIGTERM
  double grace = 5.0;         // seconds from SIGTERM to SIGKILL
  std::size_t memory_mb = 0;  // address-space limit of the child, 0 for none
  // When set and true, the child is ended as on a timeout (the caller is being stopped).
  const std::atomic<bool>* stop = nullptr;
};

struct ProcessRecord {
  bool timed_out = false;       // still running at the time limit
  bool killed = false;          // still running at the end of the grace period
  bool stopped = false;         // ended early because the caller was stopped
  int exit_code = -1;           // when it exited (127: it could not be started)
  int signal = 0;               // when a signal ended it
  double seconds = 0.0;         // wall clock from start to end
  double answer_seconds = 0.0;  // from SIGTERM to its end, when it timed out
};

// Runs argv[0] (a path, not looked up) with the remaining arguments in `folder`, standard
// output and error appended to `log`, standard input from /dev/null, in a process group of its
// own so that the signals reach its children too. RuntimeError when it cannot be forked.
ProcessRecord run_process(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                          const std::filesystem::path& log, const ProcessLimits& limits);

// "SIGSEGV", "SIGABRT", ... or "signal N".
std::string signal_name(int signal);

}  // namespace brilled::soak
