// lumo-bench-plugin: the speed of every program of a VST 2 plug-in through its binary interface, as real-time factors
// (seconds of audio per second inside processReplacing), over the signal the Windows renders are compared on. Built
// for Linux and for Windows, so that the DLLs under Wine and the Linux library are measured the same way.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/windows/program_renders.h"

namespace {

constexpr const char* kHelp = R"(Usage: lumo-bench-plugin [--repeat N] [PLUGIN]

Renders every program of the VST 2 plug-in PLUGIN (default: the one this build made) over a fixed 3 s stereo
signal (44100 Hz, blocks of 512), N times (default 10), and prints for each program the best real-time factor:
seconds of audio per second spent inside processReplacing, its calls timed 16 blocks at a time (so that a slow
clock is not counted as the plug-in). The last line is the geometric mean over the programs.

Options:
  --repeat N  renders of each program, 1 to 1000 (default 10)
  -h, --help  print this text

Exit status: 0 done; 1 the plug-in failed to load; 2 usage error.
)";

}  // namespace

// Renders all programs once per round and keeps the shortest time of each, since a disturbance
// from the rest of the machine can only make a round slower.
int main(int argc, char** argv) {
  int repeat = 10;
  std::string plugin;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--repeat" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), repeat);
      // The number has to use up the whole argument: "10x" stops at the x and is refused, as are
      // an empty value and one too large for an int.
      if (error != std::errc() || end != value.data() + value.size() || repeat < 1 || repeat > 1000) {
        std::fputs("lumo-bench-plugin: --repeat takes a whole number from 1 to 1000\n", stderr);
        return 2;
      }
    } else if (arg.starts_with("-") || !plugin.empty()) {
      // Reached by an unknown option, by a second plug-in path, and by --repeat as the last
      // argument with no value after it.
      std::fprintf(stderr, "lumo-bench-plugin: unexpected %s (see --help)\n", argv[i]);
      return 2;
    } else {
      plugin = arg;
    }
  }
  if (plugin.empty()) plugin = LUMO_BUILT_PLUGIN;
  std::vector<lumo::test::ProgramRender> best;
  for (int round = 0; round < repeat; ++round) {
    std::fprintf(stderr, "\rround %d of %d", round + 1, repeat);
    std::string error;
    std::vector<lumo::test::ProgramRender> renders = lumo::test::renderPrograms(plugin, error);
    if (renders.empty()) {
      std::fprintf(stderr, "\nlumo-bench-plugin: %s\n", error.c_str());
      return 1;
    }
    // The first round supplies the names and samples; later rounds only lower the times. The loop
    // below indexes both lists alike, so each round has to return the same programs in the same
    // order.
    if (best.empty()) best = renders;
    for (std::size_t p = 0; p < renders.size(); ++p) {
      best[p].processSeconds = std::min(best[p].processSeconds, renders[p].processSeconds);
    }
  }
  std::fputs("\n", stderr);
  double logSum = 0.0;
  for (std::size_t p = 0; p < best.size(); ++p) {
    // The samples hold two channels, so half their count is the frames: 264600 samples are 132300
    // frames, or 3 s at 44100 Hz.
    const double audioSeconds = static_cast<double>(best[p].samples.size() / 2) / lumo::test::kSampleRate;
    const double factor = audioSeconds / best[p].processSeconds;
    // Summing logarithms gives the geometric mean at the end: factors of 100 and 400 average to
    // 200, not 250.
    logSum += std::log(factor);
    std::printf("program %2zu %-24s %8.0fx real time\n", p, best[p].name.c_str(), factor);
  }
  std::printf("geometric mean             %8.0fx real time\n", std::exp(logSum / static_cast<double>(best.size())));
  return 0;
}
