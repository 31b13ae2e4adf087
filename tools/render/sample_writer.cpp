#include "tools/render/sample_writer.h"

#include <algorithm>
#include <cmath>

#include "tools/render/render_error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumo::render {
namespace {

// The largest magnitude among the samples and `peak`; NaN is passed over as std::max passes it over. Independent
// lanes spare each comparison the wait for the one before; the largest value comes out the same in any order.
float peakOf(const float* samples, std::int64_t count, float peak) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  // maxps(x, kept) answers kept where x is NaN, as std::max(kept, x) does; written out, as the compiler leaves the
  // loop scalar.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 lanes[4] = {_mm_set1_ps(peak), _mm_set1_ps(peak), _mm_set1_ps(peak), _mm_set1_ps(peak)};
  for (; i + 16 <= count; i += 16) {
    for (int k = 0; k < 4; ++k) {
      lanes[k] = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples + i + 4 * k), magnitude), lanes[k]);
    }
  }
  alignas(16) float kept[16];
  for (int k = 0; k < 4; ++k) _mm_store_ps(kept + 4 * k, lanes[k]);
  for (float lane : kept) peak = std::max(peak, lane);
#endif
  for (; i < count; ++i) peak = std::max(peak, std::abs(samples[i]));
  return peak;
}

// Adding and taking away 1.5 x 2^52 leaves a double rounded to the nearest integer, ties to even (as the library
// rounds its own float conversions), for any magnitude below 2^51, with no call into the maths library.
constexpr double kRounder = 6755399441055744.0;

}  // namespace

float TpdfDither::uniform() {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  // The high bits of a power-of-two LCG are the well-mixed ones.
  return static_cast<float>(state >> 40) * 0x1p-24f;
}

float TpdfDither::next() {
  return uniform() - uniform();
}

SampleWriter::SampleWriter(const std::string& target, const OutputFormat& format, int channels, int sampleRate)
    : file(target, format.libraryFormat, channels, sampleRate), format(format), channels(channels) {}

void SampleWriter::write(float* interleaved, std::int64_t frames) {
  const std::int64_t count = frames * channels;
  if (format.gain != 1.0f) {
    for (std::int64_t i = 0; i < count; ++i) interleaved[i] *= format.gain;
  }
  largest = peakOf(interleaved, count, largest);
  if (format.integer()) {
    writeIntegers(interleaved, frames);
  } else {
    file.write(interleaved, frames);
  }
}

void SampleWriter::writeIntegers(const float* interleaved, std::int64_t frames) {
  const std::size_t count = static_cast<std::size_t>(frames * channels);
  integers.resize(std::max(integers.size(), count));
  // Full scale is 2^(bits - 1) steps; the top step is one short of it. Clamping first keeps the rounding in range.
  const double steps = std::ldexp(1.0, format.bits - 1);
  const double top = steps - 1.0;
  const int shift = 32 - format.bits;
  for (std::size_t i = 0; i < count; ++i) {
    const float sample = interleaved[i];
    if (std::isnan(sample)) {
      failRuntime("cannot write " + file.target() +
                  ": the plug-in's output holds NaN samples, which this format cannot store (.wav and .aif can)");
    }
    double scaled = static_cast<double>(sample) * steps;
    if (format.dither) scaled += static_cast<double>(dither.next());
    double rounded = (std::clamp(scaled, -steps - 1.0, top + 1.0) + kRounder) - kRounder;
    if (rounded > top || rounded < -steps) {
      rounded = std::clamp(rounded, -steps, top);
      ++clipped;
    }
    integers[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded)) << shift);
  }
  file.write(integers.data(), frames);
}

}  // namespace lumo::render
