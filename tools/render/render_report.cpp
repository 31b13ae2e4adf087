/*
 * Turns a finished render's result into text, with warnings going out first, whether or not quiet
 * is set, and the summary after them. Both kinds of line share the label prefix and the decibel
 * conversion. The result is only read, and stdout is flushed even when no summary was printed.
 */
#include "tools/render/render_report.h"

#include <cmath>
#include <cstdio>

namespace lumo::render {
namespace {

double decibels(float magnitude) {
  // Amplitudes take a factor of 20: 0.5 gives about -6.0 dB. Zero would give minus infinity, so
  // printSummary asks only for peaks above 0.
  return 20.0 * std::log10(magnitude);
}

std::string prefix(const std::string& label) {
  return label.empty() ? std::string() : label + ": ";
}

void printSummary(const std::string& label, const RenderResult& result, double sampleRate) {
  const double seconds = static_cast<double>(result.frames) / sampleRate;
  std::printf(
      "%srendered %lld frames (%.3f s at %.0f Hz, tail %.3f s, reported tail %d samples), latency %d samples%s, ",
      prefix(label).c_str(), static_cast<long long>(result.frames), seconds, sampleRate,
      static_cast<double>(result.tailFrames) / sampleRate, result.reportedTail, result.latency,
      result.latencyCompensated ? " (compensated)" : "");
  if (result.peak > 0.0f) {
    std::printf("peak %.4f (%.1f dBFS), ", result.peak, decibels(result.peak));
  } else {
    std::printf("peak 0 (silent), ");
  }
  // A measured time of 0 cannot be divided by. Otherwise 10 s of audio made in 0.5 s prints 20.0x.
  if (result.pluginSeconds > 0.0) {
    std::printf("%.1fx real time\n", seconds / result.pluginSeconds);
  } else {
    std::printf("too fast to measure\n");
  }
}

}  // namespace

void reportRender(const std::string& label, const RenderResult& result, double sampleRate, bool quiet) {
  if (result.unsentEvents > 0) {
    std::fprintf(stderr, "lumo-render: warning: %s%zu MIDI event(s) after the end of the render were not sent\n",
                 prefix(label).c_str(), result.unsentEvents);
  }
  if (result.clippedSamples > 0) {
    // The peak may exceed full scale, so the sign is printed: 1.25 comes out as +1.9 dBFS.
    std::fprintf(stderr,
                 "lumo-render: warning: %sclipped %lld samples; peak %+.1f dBFS (lower it with --gain, or write "
                 "float .wav or .aif)\n",
                 prefix(label).c_str(), static_cast<long long>(result.clippedSamples), decibels(result.peak));
  }
  if (!quiet) printSummary(label, result, sampleRate);
  std::fflush(stdout);
}

}  // namespace lumo::render
