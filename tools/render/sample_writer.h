// The last step before the output file: the gain, the peak, and for integer formats TPDF dither (16 bits), rounding
// to the nearest step and clipping at full scale, with the clipped samples counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/output_format.h"

namespace lumo::render {

// Triangular noise from -1 to 1 step: the difference of two uniform values. Every render starts from the same seed,
// so a render is repeatable and a file of a batch comes out as it does alone.
class TpdfDither {
 public:
  float next();

 private:
  float uniform();
  std::uint64_t state = 0x7D17'4E8A'1F3C'2B59ULL;
};

class SampleWriter {
 public:
  SampleWriter(const std::string& target, const OutputFormat& format, int channels, int sampleRate);

  // Interleaved frames; the gain is applied in place.
  void write(float* interleaved, std::int64_t frames);
  void commit() { file.commit(); }

  // The largest magnitude written, after the gain and before dither and clipping; NaN is passed over.
  float peak() const { return largest; }
  // Samples an integer format could not hold and that were held at full scale instead.
  std::int64_t clippedSamples() const { return clipped; }

 private:
  void writeIntegers(const float* interleaved, std::int64_t frames);

  AudioWriter file;
  OutputFormat format;
  int channels;
  float largest = 0.0f;
  std::int64_t clipped = 0;
  TpdfDither dither;
  std::vector<std::int32_t> integers;
};

}  // namespace lumo::render
