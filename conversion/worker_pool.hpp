#pragma once
// Independent indexed work on a pool of threads, for the stages whose parts do not depend on
// each other: the plan unions of the analysis and the floor checks of the audit. The callers
// keep one result per index and merge them in index order, so that what they make does not
// depend on the number of threads.

#include <cstddef>
#include <functional>

namespace brilled {

// Calls work(worker, i) once for every i in [0, count), on min(threads, count) threads of
// which the calling thread is worker 0; each takes the lowest index not yet taken, so with
// one thread (or threads below 1) the calls run in index order on the calling thread.
// `worker` (0 to threads - 1) picks the inputs copied for that thread. Once a call fails no
// thread takes a higher index, and when every thread has stopped the failure of the lowest
// failing index is raised: the one that the calls in index order would have raised.
void for_each_index(int threads, std::size_t count,
                    const std::function<void(int worker, std::size_t i)>& work);

// The number of workers `for_each_index` runs for `count` indices on `threads` threads.
int worker_count(int threads, std::size_t count);

}  // namespace brilled
