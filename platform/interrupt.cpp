#include "platform/interrupt.hpp"

#include <csignal>

#include "platform/errors.hpp"

namespace brilled {
namespace {

// The one piece of process state: a signal handler can only talk through a flag like this.
volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_signal(int signal_number) {
  if (stop_requested) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  stop_requested = 1;
}

}  // namespace

void install_interrupt_handlers() {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
}

bool interrupted() {
  return stop_requested != 0;
}

void throw_if_interrupted() {
  if (interrupted()) throw Interrupted();
}

}  // namespace brilled
