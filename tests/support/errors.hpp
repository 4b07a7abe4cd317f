#pragma once
// The error a call raises, as one comparable text.

#include <string>

#include "platform/errors.hpp"

namespace brilled::test {

// "<kind>: <text>" of the engine error that `f` raises, or "no error".
template <typename F>
std::string error_text(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return std::string(e.kind()) + ": " + e.what();
  }
  return "no error";
}

}  // namespace brilled::test
