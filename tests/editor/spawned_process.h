// A program the window tests start (lumo-window, wine): ended with SIGTERM (then SIGKILL) unless it ended already.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace lumo::test {

class SpawnedProcess {
 public:
  // The test's environment, with each NAME=value of `settings` in place of the inherited NAME.
  SpawnedProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& settings);
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  bool running() const { return pid > 0 && status < 0; }
  // Asks it to end (SIGTERM) without waiting.
  void terminate() const;
  // The exit code, or -1 while it runs on past the time given.
  int wait(std::chrono::milliseconds limit);

 private:
  pid_t pid = -1;
  int status = -1;
};

}  // namespace lumo::test
