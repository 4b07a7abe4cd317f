// Indexed work on a pool of threads: a shared next index under a lock, and the lowest failure.

#include "conversion/worker_pool.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace brilled {

int worker_count(int threads, std::size_t count) {
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)),
                                                std::max<std::size_t>(count, 1)));
}

void for_each_index(int threads, std::size_t count,
                    const std::function<void(int worker, std::size_t i)>& work) {
  const int workers = worker_count(threads, count);
  if (workers == 1) {
    for (std::size_t i = 0; i < count; ++i) work(0, i);
    return;
  }
  std::mutex mutex;
  std::size_t next = 0;
  std::size_t first_failure = count;  // no index at or above it is taken
  std::exception_ptr failure;
  const auto run = [&](int worker) {
    for (;;) {
      std::size_t i = 0;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (next >= first_failure) return;
        i = next++;
      }
      try {
        work(worker, i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (i < first_failure) {
          first_failure = i;
          failure = std::current_exception();
        }
      }
    }
  };
  std::vector<std::thread> pool;
  try {
    for (int t = 1; t < workers; ++t) pool.emplace_back(run, t);
  } catch (...) {
    // No thread to spare: the ones started stop at their next index, and this one is raised.
    {
      const std::lock_guard<std::mutex> lock(mutex);
      first_failure = 0;
    }
    for (std::thread& t : pool) t.join();
    throw;
  }
  run(0);
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace brilled
