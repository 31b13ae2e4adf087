// Processors that work in time: the interpolating delay line and sample-and-hold, per sample and block-wise. The
// per-sample forms are inline, because the process loop runs them once per sample and channel.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/modular_engine.h"
#include "engine/numeric.h"

namespace lumo {

namespace delay {

constexpr float kSixth = 0.16666667f;

// Relative modulation (DelayTime sends, the module's DelayLfo) scaled by the time, plus the absolute one from a
// pitch tracker's period.
[[gnu::always_inline]] inline float timeModulation(float timeSamples, bool relative, float relativeValue, bool period,
                                                   float periodValue) {
  float modulation = 0.0f;
  if (relative) modulation = timeSamples * relativeValue;
  if (period) modulation += periodValue;
  return modulation;
}

// The modulation above, taken from the pending values, which are consumed.
inline float consumeTimeModulation(EngineState& state, float timeSamples, int l, int m) {
  const bool relative = state.hasDelayTimeMod[l][m] != 0;
  const bool period = state.hasPeriodDelay[l][m] != 0;
  const float modulation =
      timeModulation(timeSamples, relative, state.delayTimeMod[l][m], period, state.periodDelay[l][m]);
  if (relative) state.delayTimeMod[l][m] = 0.0f;
  if (period) state.periodDelay[l][m] = 0.0f;
  return modulation;
}

// Frames back from the write position to the oldest of the four interpolation points (i + 2 in 64 bits, so a
// saturated i stays representable).
[[gnu::always_inline]] inline std::int64_t pointsBack(float delay) {
  return std::int64_t{truncToInt32(delay)} + 2;
}

// The cubic Lagrange interpolation through the four points s0 (oldest) to s3, at d = back - delay.
[[gnu::always_inline]] inline float interpolate(float s0, float s1, float s2, float s3, float d) {
  return -s0 * (d - 1.0f) * (d - 2.0f) * (d - 3.0f) * kSixth + s1 * d * (d - 2.0f) * (d - 3.0f) * 0.5f -
         s2 * d * (d - 1.0f) * (d - 3.0f) * 0.5f + s3 * d * (d - 1.0f) * (d - 2.0f) * kSixth;
}

#if defined(__SSE2__)
// interpolate with its four terms side by side in the lanes of one vector: each lane multiplies in the order of its
// term (d - 0 is d), and the terms are added in interpolate's order.
[[gnu::always_inline]] inline float interpolateAcross(__m128 points, float d) {
  const __m128 lanes = _mm_set1_ps(d);
  const __m128 first = _mm_sub_ps(lanes, _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f));
  const __m128 second = _mm_sub_ps(lanes, _mm_setr_ps(2.0f, 2.0f, 1.0f, 1.0f));
  const __m128 third = _mm_sub_ps(lanes, _mm_setr_ps(3.0f, 3.0f, 3.0f, 2.0f));
  const __m128 signs = _mm_xor_ps(points, _mm_setr_ps(-0.0f, 0.0f, 0.0f, 0.0f));
  const __m128 terms = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(signs, first), second), third),
                                  _mm_setr_ps(kSixth, 0.5f, 0.5f, kSixth));
  __m128 sum = _mm_add_ss(terms, _mm_shuffle_ps(terms, terms, 1));
  sum = _mm_sub_ss(sum, _mm_movehl_ps(terms, terms));
  sum = _mm_add_ss(sum, _mm_shuffle_ps(terms, terms, 3));
  return _mm_cvtss_f32(sum);
}
#endif

// readLine, its four points loaded one by one. Where the newest were written a few samples before, as in a tight
// feedback loop, this is the faster form: a wide load of them waits until those writes reach the cache.
[[gnu::always_inline]] inline float readLinePointwise(const float* line, std::int64_t mask, std::int64_t write,
                                                      float delay) {
  const std::int64_t back = pointsBack(delay);
  const std::int64_t oldest = write - back;
  return interpolate(line[oldest & mask], line[(oldest + 1) & mask], line[(oldest + 2) & mask],
                     line[(oldest + 3) & mask], static_cast<float>(back) - delay);
}

// The line value `delay` samples before the write position.
[[gnu::always_inline]] inline float readLine(const float* line, std::int64_t mask, std::int64_t write, float delay) {
#if defined(__SSE2__)
  const std::int64_t back = pointsBack(delay);
  const std::int64_t first = (write - back) & mask;
  if (first <= mask - 3) return interpolateAcross(_mm_loadu_ps(line + first), static_cast<float>(back) - delay);
#endif
  return readLinePointwise(line, mask, write, delay);
}

// How many samples back the points of lane k of readLineFour may lie: at least max(0, youngest + k), at most
// min(longest, youngest + k + longest).
struct PointBounds {
  std::int32_t youngest;
  std::int32_t longest;
};

#if defined(__SSE2__)
// readLine for four consecutive samples (write positions write .. write + 3, wrapped), each at its own delay, with
// the very operations of readLine in each lane. False, with nothing read, when a lane needs readLine itself: a delay
// that is negative, huge or NaN, four points that cross the end of the line, or (with `bounds`) points outside them.
inline bool readLineFour(const float* line, std::int32_t mask, std::int32_t write, const float* delays, float* out,
                         const PointBounds* bounds = nullptr) {
  const __m128 delay = _mm_loadu_ps(delays);
  const __m128 inRange = _mm_and_ps(_mm_cmpge_ps(delay, _mm_setzero_ps()), _mm_cmplt_ps(delay, _mm_set1_ps(1e9f)));
  if (_mm_movemask_ps(inRange) != 0xF) return false;
  const __m128i back = _mm_add_epi32(_mm_cvttps_epi32(delay), _mm_set1_epi32(2));
  if (bounds != nullptr) {
    // The points lie back - 3 to back samples back.
    const __m128i youngest = _mm_add_epi32(_mm_set1_epi32(bounds->youngest), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i longest = _mm_set1_epi32(bounds->longest);
    const __m128i newest = _mm_sub_epi32(back, _mm_set1_epi32(3));
    const __m128i tooNew =
        _mm_or_si128(_mm_cmplt_epi32(newest, _mm_setzero_si128()), _mm_cmplt_epi32(newest, youngest));
    const __m128i tooOld =
        _mm_or_si128(_mm_cmpgt_epi32(back, longest), _mm_cmpgt_epi32(back, _mm_add_epi32(youngest, longest)));
    if (_mm_movemask_epi8(_mm_or_si128(tooNew, tooOld)) != 0) return false;
  }
  const __m128 d = _mm_sub_ps(_mm_cvtepi32_ps(back), delay);
  const __m128i positions =
      _mm_and_si128(_mm_add_epi32(_mm_set1_epi32(write), _mm_setr_epi32(0, 1, 2, 3)), _mm_set1_epi32(mask));
  alignas(16) std::int32_t oldest[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(oldest),
                  _mm_and_si128(_mm_sub_epi32(positions, back), _mm_set1_epi32(mask)));
  for (const std::int32_t o : oldest) {
    if (o > mask - 3) return false;
  }
  __m128 s0 = _mm_loadu_ps(line + oldest[0]);
  __m128 s1 = _mm_loadu_ps(line + oldest[1]);
  __m128 s2 = _mm_loadu_ps(line + oldest[2]);
  __m128 s3 = _mm_loadu_ps(line + oldest[3]);
  _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 three = _mm_set1_ps(3.0f);
  const __m128 sixth = _mm_set1_ps(kSixth);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 d1 = _mm_sub_ps(d, one);
  const __m128 d2 = _mm_sub_ps(d, two);
  const __m128 d3 = _mm_sub_ps(d, three);
  const __m128 negated = _mm_xor_ps(s0, _mm_set1_ps(-0.0f));
  const __m128 t0 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(negated, d1), d2), d3), sixth);
  const __m128 t1 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(s1, d), d2), d3), half);
  const __m128 t2 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(s2, d), d1), d3), half);
  const __m128 t3 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(s3, d), d1), d2), sixth);
  _mm_storeu_ps(out, _mm_add_ps(_mm_sub_ps(_mm_add_ps(t0, t1), t2), t3));
  return true;
}
#endif

inline std::int64_t lineMaskOf(const ModularEngine& engine) {
  return static_cast<std::uint32_t>(engine.lineMask);
}

inline void captureSample(float& countdown, float& held, float x, float reload) {
  held = x;
  countdown = reload < 0.0f ? 0.0f : reload;
}

}  // namespace delay

// A module without a line (lineStart null) passes its samples unchanged.
inline float delaySample(ModularEngine& engine, int module, int channel, float x) {
  float* line = engine.lineStart[module][channel];
  if (line == nullptr) return x;
  const std::int64_t mask = delay::lineMaskOf(engine);
  const std::int64_t write = engine.state->writeIndex;
  line[write & mask] = x;
  const float timeSamples = engine.program->timeSamples[module];
  const float time = timeSamples + delay::consumeTimeModulation(*engine.state, timeSamples, module, channel);
  return delay::readLine(line, mask, write, time);
}

inline float sampleHoldSample(ModularEngine& engine, int module, int channel, float x) {
  EngineState& state = *engine.state;
  float& countdown = state.countdown[module][channel];
  float& held = state.heldSample[module][channel];
  if (countdown < 0.5f) {
    const float timeSamples = engine.program->timeSamples[module];
    const float modulation = delay::consumeTimeModulation(state, timeSamples, module, channel);
    delay::captureSample(countdown, held, x,
                         state.hasPeriodDelay[module][channel] != 0 ? modulation : timeSamples + modulation);
    return x;
  }
  state.delayTimeMod[module][channel] = 0.0f;
  state.periodDelay[module][channel] = 0.0f;
  countdown -= 1.0f;
  return held;
}

void delayBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames);
void sampleHoldBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames);

}  // namespace lumo
