// Library steps run in a child process: answers come back, crashes and steps that never end
// become failed steps.

#include "platform/solid_guard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace brilled::solid_detail {
namespace {

TEST(InChild, AnswersCrashesAndStepsThatNeverEnd) {
  EXPECT_EQ(in_child([] { return std::string("answer"); }), "answer");
  EXPECT_EQ(in_child([] { return std::string(); }), std::nullopt);
  EXPECT_EQ(in_child([]() -> std::string { throw 1; }), std::nullopt);
  EXPECT_EQ(in_child([]() -> std::string {
              std::raise(SIGSEGV);
              return "never";
            }),
            std::nullopt);
  // A step that spins for ever is stopped once it has used its processor time.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(in_child(
                []() -> std::string {
                  volatile unsigned long spin = 0;
                  for (;;) spin = spin + 1;
                },
                1),
            std::nullopt);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
}

}  // namespace
}  // namespace brilled::solid_detail
