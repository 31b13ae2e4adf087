/*
 * Reads the command line in one pass from left to right, stopping at the first error or at a help
 * request, and fills in defaults only after the loop. That way options and the plug-in path may
 * come in any order. On failure the error text is set and the options may be partly filled.
 */
#include "tools/window/window_options.h"

#include <cerrno>
#include <cstdlib>

namespace lumo::window {

bool parseOptions(int argc, const char* const* argv, const std::string& defaultPlugin, Options& options,
                  std::string& error) {
  options = Options{};
  bool afterGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      // Returns at once, so later arguments are not checked and the default plug-in is not filled
      // in.
      options.help = true;
      return true;
    }
    if (argument == "--screenshot" || argument == "--after") {
      if (i + 1 >= argc) {
        error = argument + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like: "--screenshot --help" names a file
      // "--help".
      const std::string value = argv[++i];
      if (argument == "--screenshot") {
        options.screenshot = value;
        continue;
      }
      char* end = nullptr;
      errno = 0;
      const long ms = std::strtol(value.c_str(), &end, 10);
      // For "250ms" the end pointer stops at the m, so it is refused. An empty value would pass
      // that test and needs its own; errno is cleared beforehand so that it shows an out-of-range
      // number.
      if (value.empty() || *end != '\0' || errno != 0 || ms < 0) {
        error = "--after needs a number of milliseconds, not \"" + value + "\"";
        return false;
      }
      options.afterMs = ms;
      afterGiven = true;
      continue;
    }
    if (!argument.empty() && argument[0] == '-') {
      error = "unknown option " + argument;
      return false;
    }
    if (!options.plugin.empty()) {
      error = "only one plug-in can be opened";
      return false;
    }
    options.plugin = argument;
  }
  if (options.plugin.empty()) options.plugin = defaultPlugin;
  // An explicit --after wins, even --after 0, wherever it stands. Without either option, afterMs
  // keeps its initial value.
  if (!options.screenshot.empty() && !afterGiven) options.afterMs = kDefaultScreenshotDelayMs;
  return true;
}

// The default path and delay are inserted from the values in use, while the exit codes are plain
// text.
std::string usage(const std::string& defaultPlugin) {
  return "usage: lumo-window [PLUGIN.so] [--screenshot FILE.png] [--after MS]\n"
         "\n"
         "Opens the window of a VST 2 plug-in in a window of its own (X11) and keeps it running until the window\n"
         "is closed. Keys typed into the window go to the plug-in.\n"
         "\n"
         "  PLUGIN.so          the plug-in to open (default: " +
         defaultPlugin +
         ")\n"
         "  --screenshot FILE  write the window as a PNG image, then end\n"
         "  --after MS         wait MS milliseconds after opening before the screenshot (default " +
         std::to_string(kDefaultScreenshotDelayMs) +
         "),\n"
         "                     or, without --screenshot, before ending\n"
         "  --help             this text\n"
         "\n"
         "Exit codes: 0 done, 1 bad command line, 2 plug-in cannot be loaded, 3 plug-in has no editor,\n"
         "4 no X display, 5 the plug-in refused to open its editor, 6 the screenshot cannot be written.\n";
}

}  // namespace lumo::window
