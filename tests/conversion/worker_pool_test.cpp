// Indexed work on a pool of threads: every index once, on the workers the pool says it runs,
// in order on the calling thread when there is one thread, and the failure of the lowest
// failing index raised whatever the number of threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "conversion/worker_pool.hpp"
#include "support/errors.hpp"

namespace brilled {
namespace {

struct Pool {
  int threads = 1;
  std::size_t count = 0;
  int workers = 1;  // expected worker_count
};

class WorkerPool : public ::testing::TestWithParam<Pool> {};

TEST_P(WorkerPool, CallsEveryIndexOnceOnItsWorkers) {
  const Pool p = GetParam();
  EXPECT_EQ(worker_count(p.threads, p.count), p.workers);
  // One counter per index and one thread id per worker: a worker is one thread throughout.
  std::vector<std::atomic<int>> calls(p.count);
  std::vector<std::set<std::thread::id>> ids(static_cast<std::size_t>(p.workers));
  std::vector<int> bad_workers;
  std::mutex mutex;
  for_each_index(p.threads, p.count, [&](int worker, std::size_t i) {
    ++calls[i];
    const std::lock_guard<std::mutex> lock(mutex);
    if (worker < 0 || worker >= p.workers) {
      bad_workers.push_back(worker);
      return;
    }
    ids[static_cast<std::size_t>(worker)].insert(std::this_thread::get_id());
  });
  for (std::size_t i = 0; i < p.count; ++i)
    EXPECT_EQ(calls[i].load(), 1) << p.threads << " threads, index " << i;
  EXPECT_TRUE(bad_workers.empty()) << p.threads << " threads";
  // Worker 0 is the calling thread (when the others left it any index).
  for (const std::thread::id id : ids[0]) EXPECT_EQ(id, std::this_thread::get_id());
  for (const auto& worker : ids) {
    EXPECT_LE(worker.size(), 1u) << p.threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, WorkerPool,
                         ::testing::Values(Pool{1, 0, 1}, Pool{1, 7, 1}, Pool{0, 7, 1},
                                           Pool{-3, 7, 1}, Pool{3, 0, 1}, Pool{3, 1, 1},
                                           Pool{3, 2, 2}, Pool{3, 100, 3}, Pool{8, 5, 5},
                                           Pool{8, 1000, 8}),
                         [](const auto& info) {
                           const Pool& p = info.param;
                           return (p.threads < 0 ? "minus" + std::to_string(-p.threads)
                                                 : std::to_string(p.threads)) +
                                  "_threads_" + std::to_string(p.count) + "_indices";
                         });

TEST(WorkerPool, RunsInIndexOrderOnOneThread) {
  std::vector<std::size_t> order;
  for_each_index(1, 6, [&](int worker, std::size_t i) {
    EXPECT_EQ(worker, 0);
    order.push_back(i);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

// Indices 37 and 11 fail (37 perhaps first in time); every thread count raises 11's failure,
// and every index below it has run.
TEST(WorkerPool, RaisesTheLowestFailure) {
  for (int threads : {1, 2, 5, 16}) {
    std::vector<std::atomic<int>> calls(60);
    const std::string text = test::error_text([&] {
      for_each_index(threads, calls.size(), [&](int, std::size_t i) {
        ++calls[i];
        if (i == 37) throw RuntimeError("Index 37 failed.");
        if (i == 11) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          throw ValueError("Index 11 failed.");
        }
      });
    });
    EXPECT_EQ(text, "ValueError: Index 11 failed.") << threads << " threads";
    for (std::size_t i = 0; i <= 11; ++i)
      EXPECT_EQ(calls[i].load(), 1) << threads << " threads, index " << i;
    if (threads == 1) {
      EXPECT_EQ(calls[12].load(), 0);
    }
  }
}

}  // namespace
}  // namespace brilled
