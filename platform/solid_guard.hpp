#pragma once
// Private to the solid facade: running a library step that cannot be trusted not to crash in
// a child process, so that a crash there becomes a failed step instead of a dead engine.

#include <functional>
#include <optional>
#include <string>

namespace brilled::solid_detail {

// Runs `work` in a forked child and returns the bytes it returned, or nullopt when the child
// crashed, threw or returned nothing. The user's break stops the child at once and raises
// Interrupted here. Calls from several threads take turns. The child shares nothing with this
// process after the fork: `work` must only read memory it was given and return its answer as bytes.
std::optional<std::string> in_child(const std::function<std::string()>& work);

}  // namespace brilled::solid_detail
