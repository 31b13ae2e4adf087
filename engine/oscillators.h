// Generated sources: the oscillator waveforms (with the quantiser and phase shaper acting on them), the delay LFO
// and noise. Inline, because the process loop evaluates them once per sample and channel.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/modular_engine.h"
#include "engine/numeric.h"

namespace lumo {

namespace oscillator {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThreeHalfPi = 4.712389f;
constexpr float kTwoOverPi = 0.63661975f;
constexpr float kOneOverPi = 0.31830987f;
constexpr float kEdge = 0.062831856f;
constexpr float kEdgeSlope = 25.0f;
constexpr float kPiMinusEdge = 3.0787609f;
constexpr float kPiPlusEdge = 3.2044246f;
constexpr float kPiPlusTwoEdges = 3.2672563f;
constexpr float kTwoPiMinusEdge = 6.2203536f;
constexpr float kOneOverPiMinusEdge = 0.32480600f;
constexpr float kRoundedEdgesFrom = 20.0f;  // programmed frequency from which Square and Saw get rounded edges

// Beyond this many turns a phase is reduced with fmod first, so the add/subtract loops below run at most twice.
constexpr float kPhaseLoopLimit = 64.0f * kTwoPi;

[[gnu::always_inline]] inline float wrapPhase(float phase) {
  if (!std::isfinite(phase)) return phase;
  if (std::fabs(phase) >= kPhaseLoopLimit) phase = std::fmod(phase, kTwoPi);
  while (phase < 0.0f) phase += kTwoPi;
  while (phase >= kTwoPi) phase -= kTwoPi;
  return phase;
}

// wrapPhase(phase + step) for a phase in [0, 2 pi) and a step in (-2 pi, 2 pi): their sum needs at most one turn
// added or taken away.
[[gnu::always_inline]] inline float advancedPhase(float phase, float step) {
  phase = phase + step;
  if (phase < 0.0f) phase = phase + kTwoPi;
  if (phase >= kTwoPi) phase = phase - kTwoPi;
  return phase;
}

// The phases of `count` samples, each advancedPhase of the one before, from `phase` (left at the last). Within one
// binade the floats are the multiples of one unit u, and adding a step that is not halfway between two of them
// adds the step rounded to u: while the sums stay inside the binade and below 2 pi, sample j is (k + j r) u, with
// no chain of additions. Slow phases (LFOs) spend thousands of samples in a binade; other steps and the phases
// next to 0 take advancedPhase one sample at a time.
[[gnu::always_inline]] inline void advancePhases(float& phase, float step, float* out, int count) {
  constexpr float kLargestRunStep = 1.0f / 256.0f;
  constexpr float kSmallestRunPhase = 1.0f / 256.0f;
  constexpr double kBinadeUnits = 16777216.0;  // 2^24 units from 0 to the binade's top
  const bool runs = step > 0.0f && step < kLargestRunStep;
  int i = 0;
  while (i < count) {
    int n = 0;
    std::int32_t first = 0;
    std::int32_t stride = 0;
    float unit = 0.0f;
    if (runs && phase >= kSmallestRunPhase) {
      int exponent = 0;
      std::frexp(phase, &exponent);  // phase in [2^(exponent - 1), 2^exponent)
      unit = std::ldexp(1.0f, exponent - 24);
      // All exact in double: the phase and the step over a power of two, and the bounds below.
      const double k = static_cast<double>(phase) / unit;
      const double q = static_cast<double>(step) / unit;
      const double r = std::floor(q + 0.5);
      if (r >= 1.0 && q < kBinadeUnits / 4 && q - std::floor(q) != 0.5) {
        // Sample j adds to (k + (j - 1) r) u: the exact sum must not pass the binade's top, the result 2 pi.
        const double top = kBinadeUnits - q;
        const double wrap = static_cast<double>(kTwoPi) / unit;
        const auto fits = [&](int j) { return k + (j - 1) * r <= top && k + j * r < wrap; };
        n = static_cast<int>(std::min({static_cast<double>(count - i), std::floor((top - k) / r) + 1.0,
                                       std::ceil((wrap - k) / r) - 1.0}));
        while (n > 0 && !fits(n)) --n;
        first = static_cast<std::int32_t>(k);
        stride = static_cast<std::int32_t>(r);
      }
    }
    if (n <= 0) {
      phase = advancedPhase(phase, step);
      out[i++] = phase;
      continue;
    }
    std::int32_t units = first;
    for (int j = 0; j < n; ++j) {
      units += stride;
      out[i + j] = static_cast<float>(units) * unit;
    }
    phase = out[i + n - 1];
    i += n;
  }
}

// sin x and cos x in double precision, to about 3e-14 relative, for a float x in [0, 2 pi) or a small x: x is reduced
// by the nearest multiple of pi / 2, and on |r| <= pi / 4 the first Taylor terms left out are below that.
[[gnu::always_inline]] inline void preciseSineCosine(double x, double& sine, double& cosine) {
  constexpr double kTwoOverPiD = 0x1.45f306dc9c883p-1;
  constexpr double kHalfPiHigh = 0x1.921fb544p0;  // 33 bits: k times it is exact, and so is x minus that
  constexpr double kHalfPiLow = 0x1.0b4611a626331p-34;
  constexpr double kRoundingShift = 0x1.8p52;  // adding it rounds to an integer, left in the low mantissa bits
  const double shifted = x * kTwoOverPiD + kRoundingShift;
  const double k = shifted - kRoundingShift;
  const auto quadrant = static_cast<unsigned>(std::bit_cast<std::uint64_t>(shifted) & 3u);
  const double r = (x - k * kHalfPiHigh) - k * kHalfPiLow;
  const double r2 = r * r;
  const double s =
      r + r * r2 *
              (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 + r2 * (-1.0 / 39916800 +
                                                                                           r2 * (1.0 / 6227020800))))));
  const double c =
      1.0 + r2 * (-0.5 + r2 * (1.0 / 24 +
                               r2 * (-1.0 / 720 +
                                     r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800 +
                                                               r2 * (1.0 / 479001600 + r2 * (-1.0 / 87178291200)))))));
  // Quadrant q: sin x = sin r, cos r, -sin r, -cos r and cos x = cos r, -sin r, -cos r, sin r; as selects and sign
  // flips, so that loops over many x vectorise.
  const bool odd = (quadrant & 1u) != 0;
  const std::uint64_t sineSign = static_cast<std::uint64_t>(quadrant & 2u) << 62;
  const std::uint64_t cosineSign = static_cast<std::uint64_t>((quadrant + 1u) & 2u) << 62;
  sine = std::bit_cast<double>(std::bit_cast<std::uint64_t>(odd ? c : s) ^ sineSign);
  cosine = std::bit_cast<double>(std::bit_cast<std::uint64_t>(odd ? s : c) ^ cosineSign);
}

// Whether float(y), y within 3e-14 |y| + kSineError of sin x, may not be what std::sin(float) answers for x. The library's
// single-precision sine is not correctly rounded: where the exact sine lies within 0.061 ulp of the midpoint
// between two floats it may answer the farther one, and within 0.0009 ulp where |sin x| > sin(pi / 4) (computed as
// a cosine there). Those results, with some margin, are left to std::sin. Where std::sin(float) is the engine's own
// (a Windows build: engine/float_sine.h, the nearest float), only those within sixteen times y's error are.
#if defined(LUMO_SINF_ROUNDS_TO_NEAREST)
constexpr bool kSineRoundsToNearest = true;
#else
constexpr bool kSineRoundsToNearest = false;
#endif
constexpr double kSineError = 1e-14;
[[gnu::always_inline]] inline bool sineInDoubt(double y) {
  constexpr double kSineDoubt = 0.07 * 0x1p-23;
  constexpr double kCosineDoubt = 0.0011 * 0x1p-23;
  constexpr double kCosineFrom = 0.7072;  // a little above sin(pi / 4): near it, the larger margin
  const float nearest = static_cast<float>(y);
  const double binade = std::bit_cast<float>(std::bit_cast<std::uint32_t>(nearest) & 0x7f800000u);
  const double margin = kSineRoundsToNearest
                            ? binade * 1e-12 + 16 * kSineError
                            : std::max(binade * (std::fabs(y) > kCosineFrom ? kCosineDoubt : kSineDoubt), kSineError);
  return static_cast<float>(y - margin) != static_cast<float>(y + margin);
}

// For each byte of bits, the places (0 to 7) of its set bits from the lowest up, one per byte of the word from its
// lowest byte; the bytes left over hold 0.
inline constexpr auto kSetBitPlaces = [] {
  std::array<std::uint64_t, 256> places{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    int n = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if ((bits >> k & 1u) != 0) places[bits] |= std::uint64_t{k} << (8 * n++);
    }
  }
  return places;
}();

// out[i] = std::sin(phase[i]), the same floats, for `count` phases (out may be phase). Where 16 phases in [0, 2 pi)
// step evenly by a small d (a plain oscillator's run), sin(x0 + j d) = sin x0 cos jd + cos x0 sin jd takes the precise
// sine and cosine of each run's first phase, all computed first, and a table per step; the rest go to std::sin.
[[gnu::always_inline]] inline void sinesOfPhases(const float* phase, float* out, int count) {
  constexpr int kRun = 16;
  constexpr int kRunsAtOnce = 16;
  constexpr double kLargestStep = 1.0 / 64;
  struct StepTable {
    double step = std::numeric_limits<double>::quiet_NaN();  // none yet
    double offset[kRun];
    double sine[kRun];
    double cosine[kRun];
  } table;
  float firstPhase[kRunsAtOnce] = {};
  double firstSine[kRunsAtOnce];
  double firstCosine[kRunsAtOnce];
  // The block's phases, and the places of those whose sines are left to std::sin, taken after the block so that
  // the runs go on without waiting to learn whether they have any (eight places to spare for a word's writes).
  float blockPhase[kRun * kRunsAtOnce];
  std::uint8_t left[kRun * kRunsAtOnce + 8];
  int i = 0;
  while (count - i >= kRun) {
    const int runs = std::min(kRunsAtOnce, (count - i) / kRun);
    const int blockStart = i;
    int leftCount = 0;
    for (int b = 0; b < runs; ++b) firstPhase[b] = phase[i + b * kRun];
    for (int b = 0; b < kRunsAtOnce; ++b) preciseSineCosine(firstPhase[b], firstSine[b], firstCosine[b]);
    for (int b = 0; b < runs; ++b, i += kRun) {
      const float first = phase[i];
      const double x0 = first;
      const double step = static_cast<double>(phase[i + 1]) - x0;
      if (!(first >= 0.0f && first < kTwoPi && std::fabs(step) <= kLargestStep)) {
        for (int j = i; j < i + kRun; ++j) out[j] = std::sin(phase[j]);
        continue;
      }
      if (step != table.step) {
        table.step = step;
        for (int j = 0; j < kRun; ++j) {
          table.offset[j] = step * j;
          preciseSineCosine(table.offset[j], table.sine[j], table.cosine[j]);
        }
      }
      const double s0 = firstSine[b];
      const double c0 = firstCosine[b];
      float* phases = blockPhase + (i - blockStart);
      std::copy(phase + i, phase + i + kRun, phases);
      std::uint32_t doubtful = 0;
      for (int j = 0; j < kRun; ++j) {
        const double y = s0 * table.cosine[j] + c0 * table.sine[j];
        out[i + j] = static_cast<float>(y);
        doubtful |=
            static_cast<std::uint32_t>((static_cast<double>(phases[j]) != x0 + table.offset[j]) | sineInDoubt(y)) << j;
      }
      // The places of a byte of flags, offset to the run's place in the block (at most 255, so no byte carries).
      for (int k = 0; k < kRun; k += 8) {
        const unsigned bits = doubtful >> k & 0xFFu;
        const std::uint64_t places =
            kSetBitPlaces[bits] + static_cast<std::uint64_t>(i - blockStart + k) * 0x0101010101010101u;
        std::memcpy(left + leftCount, &places, sizeof places);
        leftCount += std::popcount(bits);
      }
    }
    for (int q = 0; q < leftCount; ++q) out[blockStart + left[q]] = std::sin(blockPhase[left[q]]);
  }
  for (; i < count; ++i) out[i] = std::sin(phase[i]);
}

// Snaps f to the grid of quantStep semitones around the programmed frequency (440 Hz when that is not positive).
inline float quantizeFrequency(float f, float programmed, float quantStep) {
  f = std::fabs(f);
  const float base = programmed > 0.0f ? programmed : 440.0f;
  float ratio = f / base;
  if (ratio == 0.0f) ratio = 0.001f;
  const double n = std::log(static_cast<double>(ratio)) * 1.4426950216293335 * (12.0 / static_cast<double>(quantStep));
  const std::int32_t k = n >= 0.0 ? truncToInt32(n + 0.5) : truncToInt32(n - 0.5);
  return base * std::pow(2.0f, quantStep * 0.083333336f * static_cast<float>(k));
}

inline float bendPhase(float phase, float amount) {
  if (phase < kHalfPi) phase = phase + kTwoPi;
  if (amount != 0.0f) {
    const float theta = (phase - kHalfPi) * 0.25f;
    float s;
    if (amount > 0.0f) {
      s = std::sin(theta);
    } else {
      amount = -amount;
      s = std::sin(theta + kThreeHalfPi) + 1.0f;
    }
    const float target =
        static_cast<float>(std::pow(static_cast<double>(s), static_cast<double>(0.12f)) * static_cast<double>(kTwoPi) +
                           static_cast<double>(kHalfPi));
    if (amount == 1.0f) {
      phase = target;
    } else if (amount > 1.0f) {
      phase = amount * target;
    } else {
      phase = phase * (1.0f - amount) + amount * target;
    }
  }
  return wrapPhase(phase);
}

[[gnu::always_inline]] inline float triangle(float phase) {
  if (phase < kHalfPi) return phase * kTwoOverPi;
  if (phase < kPi) return 1.0f - (phase - kHalfPi) * kTwoOverPi;
  if (phase < kThreeHalfPi) return (kPi - phase) * kTwoOverPi;
  return (phase - kThreeHalfPi - kHalfPi) * kTwoOverPi;
}

template <class Sine>
[[gnu::always_inline]] inline float square(float phase, bool roundedEdges, Sine& sine) {
  if (!roundedEdges) return phase < kPi ? 1.0f : -1.0f;
  if (phase < kEdge) return sine(kEdgeSlope * phase);
  if (phase < kPiMinusEdge) return 1.0f;
  if (phase < kPiPlusEdge) return sine(kEdgeSlope * (phase - kPiPlusTwoEdges));
  if (phase < kTwoPiMinusEdge) return -1.0f;
  return sine(kEdgeSlope * (phase - kTwoPi));
}

template <class Sine>
[[gnu::always_inline]] inline float saw(float phase, bool roundedEdges, Sine& sine) {
  if (!roundedEdges) return phase < kPi ? phase * kOneOverPi : (phase - kTwoPi) * kOneOverPi;
  if (phase < kPiMinusEdge) return phase * kOneOverPiMinusEdge;
  if (phase < kPiPlusEdge) return sine(kEdgeSlope * (phase - kPiPlusTwoEdges));
  return -(1.0f - (phase - kPiPlusEdge) * kOneOverPiMinusEdge);
}

struct PlainSine {
  float operator()(float x) const { return std::sin(x); }
};

}  // namespace oscillator

// The settings of an oscillator source that stay fixed over a block.
struct OscillatorSetup {
  std::int16_t sourceType;
  std::int16_t procType;
  float oscFreq;
  float quantStep;
  float shapeAmount;
  float startPhase;
  float phaseStep;

  static OscillatorSetup of(const ModularEngine& engine, int l) {
    const ProgramRecord& record = *engine.program;
    return {record.sourceType[l],  record.procType[l],   record.oscFreq[l],     record.quantStep[l],
            record.shapeAmount[l], record.startPhase[l], engine.block.phaseStep};
  }
};

// The frequency from the pending modulation: a tracked frequency replaces the programmed one.
[[gnu::always_inline]] inline float oscillatorFrequency(const OscillatorSetup& setup, bool tracked, float freqMod,
                                                        float trackedFreq) {
  return tracked ? freqMod + trackedFreq : setup.oscFreq + freqMod;
}

// From the frequency to the phase the waveform reads: quantiser, phase advance and phase shaper. `frequency`
// becomes the frequency the oscillator reports (the quantised one under a PitchQuantizer).
[[gnu::always_inline]] inline float oscillatorPhase(const OscillatorSetup& setup, float& frequency, float shapeMod,
                                                    float& phase) {
  if (setup.procType == proc::PitchQuantizer) {
    frequency = oscillator::quantizeFrequency(frequency, setup.oscFreq, setup.quantStep);
  }
  phase = oscillator::wrapPhase(phase + setup.phaseStep * frequency);
  if (setup.procType != proc::PhaseShaper) return phase;
  return oscillator::bendPhase(phase, setup.shapeAmount * (shapeMod + 1.0f));
}

// The waveform of source type Type at `phase`; DelayLfo answers 0 and puts what it adds to its module's delayTimeMod
// into `lfo`. `sine` computes sin, so a caller may remember values it has computed before.
template <std::int16_t Type, class Sine>
[[gnu::always_inline]] inline float waveOf(const OscillatorSetup& setup, float phase, Sine& sine, float& lfo) {
  const bool roundedEdges = setup.oscFreq >= oscillator::kRoundedEdgesFrom;
  if constexpr (Type == source::Sine) {
    return sine(phase);
  } else if constexpr (Type == source::Triangle) {
    return oscillator::triangle(phase);
  } else if constexpr (Type == source::Square) {
    return oscillator::square(phase, roundedEdges, sine);
  } else if constexpr (Type == source::Saw) {
    return oscillator::saw(phase, roundedEdges, sine);
  } else {
    static_assert(Type == source::DelayLfo);
    lfo = sine(phase) * setup.startPhase;
    return 0.0f;
  }
}

// Calls `run` with the source type of an oscillator as a compile-time constant.
template <class Run>
void withWaveform(std::int16_t sourceType, Run&& run) {
  switch (sourceType) {
    case source::Sine:
      return run(std::integral_constant<std::int16_t, source::Sine>{});
    case source::Triangle:
      return run(std::integral_constant<std::int16_t, source::Triangle>{});
    case source::Square:
      return run(std::integral_constant<std::int16_t, source::Square>{});
    case source::Saw:
      return run(std::integral_constant<std::int16_t, source::Saw>{});
    case source::DelayLfo:
      return run(std::integral_constant<std::int16_t, source::DelayLfo>{});
    default:
      return;
  }
}

template <class Sine>
float oscillatorWave(const OscillatorSetup& setup, float phase, Sine& sine, float& lfo) {
  float x = 0.0f;
  withWaveform(setup.sourceType, [&](auto type) { x = waveOf<decltype(type)::value>(setup, phase, sine, lfo); });
  return x;
}

// Sine, Triangle, Square, Saw and DelayLfo (which feeds its module's delayTimeMod and answers 0). Consumes the
// module channel's pending frequency and shape modulation, advances its phase in the record.
inline float oscillatorSample(ModularEngine& engine, int module, int channel) {
  ProgramRecord& record = *engine.program;
  EngineState& state = *engine.state;
  const int l = module;
  const int m = channel;
  const OscillatorSetup setup = OscillatorSetup::of(engine, l);
  const bool tracked = record.trackedOscPending[l][m] != 0;
  float f = oscillatorFrequency(setup, tracked, state.oscFreqMod[l][m], state.oscFreqTracked[l][m]);
  state.oscFreqMod[l][m] = 0.0f;
  if (tracked) {
    state.oscFreqTracked[l][m] = 0.0f;
    record.trackedOscPending[l][m] = 0;
  }
  const float shapeMod = state.shapeMod[l][m];
  if (setup.procType == proc::PhaseShaper) state.shapeMod[l][m] = 0.0f;
  const float phase = oscillatorPhase(setup, f, shapeMod, record.oscPhase[l][m]);
  engine.lastOscFreq = f;
  oscillator::PlainSine sine;
  float lfo = 0.0f;
  const float x = oscillatorWave(setup, phase, sine, lfo);
  if (setup.sourceType == source::DelayLfo) state.delayTimeMod[l][m] += lfo;
  return x;
}

[[gnu::always_inline]] inline float noiseValue(std::int32_t r) {
  return static_cast<float>(r - 16383) * 6.1038882e-05f;
}

inline float noiseSample(ModularEngine& engine) {
  return noiseValue(engine.noise.next());
}

// noiseSample for `count` samples in a row.
void noiseBlock(ModularEngine& engine, float* out, int count);

}  // namespace lumo
