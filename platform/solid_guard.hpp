#pragma once
// Private to the solid facade: running a library step that cannot be trusted not to crash in
// a child process, so that a crash there becomes a failed step instead of a dead engine.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace brilled::solid_detail {

// Processor seconds a child may spend before it is stopped: many times what the largest step
// seen needed, so that only a step that never ends meets it.
inline constexpr long CHILD_CPU_SECONDS = 60;

// The same for a step over `faces` triangles: two seconds, and one more per 500 faces, at most
// the above. The library's corefinement of a surface touching itself can run without end on a
// few dozen faces (a vertex where the surface touches itself lying on an edge of a face in its
// plane), and every try that meets the budget costs the whole of it; steps seen take well under
// a millisecond per face, so the budget is hundreds of times that.
inline long child_cpu_seconds(std::size_t faces) {
  return std::min<long>(CHILD_CPU_SECONDS, 2 + static_cast<long>(faces / 500));
}

// A child stopped for its processor time on a budget this large (inputs of some 4 000 faces and
// more) ends the boolean: its snapped and clustered tries meet the same slow step and would each
// spend the budget again (twelve tries of 21 s were seen on one union of 10 000 faces), while
// the batch union's other groupings, tried next, unite such inputs in moments. On smaller
// inputs a step that never ends may not come back once snapped, and the tries are cheap.
inline constexpr long CHILD_FINAL_SECONDS = 10;

// What a child process gave: its bytes, or none; `over_budget` when it was stopped for its
// processor time.
struct ChildAnswer {
  std::optional<std::string> bytes;
  bool over_budget = false;
};

// Runs `work` in a forked child and returns the bytes it returned, or none when the child
// crashed, threw, returned nothing or spent more than `cpu_seconds` of processor time (time
// on the processor, not the clock: a loaded machine does not change what a step gives). The
// user's break stops the child at once and raises Interrupted here. Calls from several threads
// take turns. The child shares nothing with this process after the fork: `work` must only read
// memory it was given and return its answer as bytes.
ChildAnswer in_child(const std::function<std::string()>& work,
                     long cpu_seconds = CHILD_CPU_SECONDS);

}  // namespace brilled::solid_detail
