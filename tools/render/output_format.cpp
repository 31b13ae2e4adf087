/*
 * Turns an output path and the sample options into an OutputFormat. The lowercased extension is
 * looked up in a fixed table of containers, which also supplies the bit depth when none was asked
 * for and tells whether float samples fit. isOutputType asks the same table, so a type it accepts
 * is also accepted as an extension. No file is opened, so outputFormatFor can be called just for
 * its checks.
 */
#include "tools/render/output_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "tools/render/command_text.h"
#include "tools/render/render_error.h"

namespace lumo::render {
namespace {

struct Container {
  std::string_view type;
  int format;
  int defaultBits;
  bool holdsFloat;
};

// Float WAV and AIFF by default, as a plug-in's output may well exceed full scale; FLAC has integer samples only.
constexpr Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, 32, true},
    {"flac", SF_FORMAT_FLAC, 24, false},
    {"aif", SF_FORMAT_AIFF, 32, true},
    {"aiff", SF_FORMAT_AIFF, 32, true},
};

// The result points into the static table, or is null for no match. Case counts, so callers lower
// it first.
const Container* containerOf(std::string_view type) {
  const auto found = std::find_if(std::begin(kContainers), std::end(kContainers),
                                  [&](const Container& container) { return container.type == type; });
  return found == std::end(kContainers) ? nullptr : found;
}

int sampleFormat(int bits) {
  switch (bits) {
    case 16:
      return SF_FORMAT_PCM_16;
    case 24:
      return SF_FORMAT_PCM_24;
    default:
      return SF_FORMAT_FLOAT;
  }
}

}  // namespace

bool isOutputType(const std::string& type) {
  return containerOf(type) != nullptr;
}

OutputFormat outputFormatFor(const std::string& path, const SampleOptions& options) {
  std::string type = lowerCase(std::filesystem::path(path).extension().string());
  // extension() keeps its dot: ".WAV" ends up as "wav". A name without one stays empty and matches
  // no container.
  if (!type.empty()) type.erase(0, 1);
  const Container* container = containerOf(type);
  if (container == nullptr) failUsage(path + ": unknown output format (use .wav, .flac, .aif or .aiff)");
  OutputFormat format;
  format.bits = options.bits.value_or(container->defaultBits);
  if (format.bits == 32 && !container->holdsFloat) {
    failUsage(path + ": FLAC holds no float samples (use --bits 16 or 24)");
  }
  format.libraryFormat = container->format | sampleFormat(format.bits);
  format.dither = options.dither && format.bits == 16;
  // Decibels to an amplitude factor: 0 dB gives 1, 20 dB gives 10 and -20 dB gives 0.1.
  format.gain = static_cast<float>(std::pow(10.0, options.gainDb / 20.0));
  return format;
}

}  // namespace lumo::render
