// Failures of lumo-render: one line for stderr and the process exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace lumo::render {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,     // a file, the plug-in or the system failed
  kExitUsage = 2,       // the command line asked for something impossible
  kExitSomeFailed = 3,  // a batch ran to its end, and some of its files failed
};

class RenderError : public std::runtime_error {
 public:
  RenderError(ExitCode code, const std::string& message) : std::runtime_error(message), code(code) {}
  ExitCode exitCode() const { return code; }

 private:
  ExitCode code;
};

[[noreturn]] inline void failUsage(const std::string& message) {
  throw RenderError(kExitUsage, message);
}
[[noreturn]] inline void failRuntime(const std::string& message) {
  throw RenderError(kExitFailure, message);
}

}  // namespace lumo::render
