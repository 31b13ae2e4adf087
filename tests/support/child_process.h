// Waiting for a child process with a time limit, and its exit status as a shell reports it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

namespace lumo::test {

// Waits up to `limit` for the child to end and answers its wait status, or nothing while it still runs (it is left
// running). Between looks it calls `between`, which should take a few milliseconds (draining the child's output, say),
// or else sleeps that long.
std::optional<int> awaitExit(pid_t pid, std::chrono::milliseconds limit, const std::function<void()>& between = {});

// The exit code of a wait status, or 128 + the signal that ended the process.
int exitCodeOf(int waitStatus);

}  // namespace lumo::test
