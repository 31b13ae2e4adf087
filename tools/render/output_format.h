// What an output file holds: the container its name asks for, the sample format (--bits), TPDF dither at 16 bits
// (unless --no-dither) and a gain applied before writing (--gain).
#pragma once

#include <optional>
#include <string>

namespace lumo::render {

struct SampleOptions {
  std::optional<int> bits;  // 16, 24 or 32 (float); unset: the container's default
  bool dither = true;
  double gainDb = 0.0;
};

struct OutputFormat {
  int libraryFormat = 0;  // libsndfile's container and sample format
  int bits = 32;          // 32: float
  bool dither = false;
  float gain = 1.0f;

  bool integer() const { return bits != 32; }
};

// The output types --type names, which are also the output extensions: wav, flac, aif, aiff.
bool isOutputType(const std::string& type);
// Throws a usage error for a name of no output type or a sample format its container cannot hold.
OutputFormat outputFormatFor(const std::string& path, const SampleOptions& options);

}  // namespace lumo::render
