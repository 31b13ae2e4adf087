// Debian's LV2 tools and JACK run as child processes: input through a pipe, output (stdout and stderr together)
// collected while they run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace lumo::test {

class ToolProcess {
 public:
  explicit ToolProcess(const std::vector<std::string>& command);
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  void write(const std::string& text);
  void closeInput();
  // Waits up to `limit` for the end; the exit code, or -1 when it still ran and was killed.
  int finish(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Ends it with SIGTERM, then waits as finish does.
  int stop(std::chrono::milliseconds limit = std::chrono::seconds(10));
  const std::string& output();

 private:
  void drain();

  pid_t pid = -1;
  int input = -1;
  int outputPipe = -1;
  std::string collected;
};

struct ToolRun {
  int exitCode;
  std::string output;
};

ToolRun runTool(const std::vector<std::string>& command);

}  // namespace lumo::test
