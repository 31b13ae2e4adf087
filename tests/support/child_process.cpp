/*
 * Polls a child process until it ends or a limit passes, and turns wait statuses into shell-style
 * exit codes.
 */
#include "tests/support/child_process.h"

#include <sys/wait.h>

#include <thread>

namespace lumo::test {

std::optional<int> awaitExit(pid_t pid, std::chrono::milliseconds limit, const std::function<void()>& between) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    // The child is left running and unreaped; ending it is up to the caller.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    if (between) {
      between();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

int exitCodeOf(int waitStatus) {
  // A child ended by SIGKILL gives 128 + 9 = 137.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

}  // namespace lumo::test
