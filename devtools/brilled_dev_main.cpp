// The brilled_dev executable.

#include <iostream>
#include <string>
#include <vector>

#include "devtools/brilled_dev.hpp"

// Passes the arguments after the program name to brilled_dev and returns its exit code.
int main(int argc, char** argv) {
  return brilled::brilled_dev(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                              std::cerr);
}
