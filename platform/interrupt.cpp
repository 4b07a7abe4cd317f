#include "platform/interrupt.hpp"

#include <atomic>
#include <csignal>

#include "platform/errors.hpp"

namespace brilled {
namespace {

// The one piece of process state: a signal handler can only talk through a flag like this. The
// roof threads read it too, so it is a lock-free atomic, which a handler may also set.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_signal(int signal_number) {
  if (stop_requested) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  stop_requested = true;
}

}  // namespace

void install_interrupt_handlers() {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
}

bool interrupted() {
  return stop_requested;
}

void throw_if_interrupted() {
  if (interrupted()) throw Interrupted();
}

}  // namespace brilled
