// Library steps run in a child process: answers come back, crashes and steps that never end
// become failed steps.

#include "platform/solid_guard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace brilled::solid_detail {
namespace {

TEST(InChild, AnswersCrashesAndStepsThatNeverEnd) {
  EXPECT_EQ(in_child([] { return std::string("answer"); }).bytes, "answer");
  const auto failed = [](const ChildAnswer& a) { return !a.bytes && !a.over_budget; };
  EXPECT_TRUE(failed(in_child([] { return std::string(); })));
  EXPECT_TRUE(failed(in_child([]() -> std::string { throw 1; })));
  EXPECT_TRUE(failed(in_child([]() -> std::string {
    std::raise(SIGSEGV);
    return "never";
  })));
  // A step that spins for ever is stopped once it has used its processor time, and says so.
  const auto start = std::chrono::steady_clock::now();
  const ChildAnswer spun = in_child(
      []() -> std::string {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      },
      1);
  EXPECT_EQ(spun.bytes, std::nullopt);
  EXPECT_TRUE(spun.over_budget);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
}

}  // namespace
}  // namespace brilled::solid_detail
