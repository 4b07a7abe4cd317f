// The brilled_engine executable: one request per process.

#include <string>
#include <vector>

#include "engine/brilled_engine.hpp"
#include "platform/interrupt.hpp"

int main(int argc, char** argv) {
  brilled::install_interrupt_handlers();
  return brilled::engine_main(std::vector<std::string>(argv + 1, argv + argc));
}
