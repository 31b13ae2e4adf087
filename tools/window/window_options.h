// The command line of lumo-window.
#pragma once

#include <string>

namespace lumo::window {

struct Options {
  std::string plugin;
  std::string screenshot;
  // Milliseconds after the window opened until the screenshot is taken and lumo-window ends; -1 = run until the
  // window is closed.
  long afterMs = -1;
  bool help = false;
};

constexpr long kDefaultScreenshotDelayMs = 500;

// False with a message in `error` for a command line that cannot be used.
bool parseOptions(int argc, const char* const* argv, const std::string& defaultPlugin, Options& options,
                  std::string& error);

std::string usage(const std::string& defaultPlugin);

}  // namespace lumo::window
