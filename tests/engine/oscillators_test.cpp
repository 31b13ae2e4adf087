/*
 * Checks oscillatorSample and the batch helpers for phases, sines and noise against simpler
 * references. The fixture tests put their inputs into the record and state of module 0, take a
 * sample, then read back the returned value, the phase stored in the record and the pending slots.
 * The call uses up pending frequency and shape modulation, so a test must write them again before
 * the next sample that needs them. The batch helpers run over whole arrays instead and must equal,
 * value for value, a loop of wrapPhase, std::sin or a second generator started from the same seed.
 */
#include "engine/oscillators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "engine/modular_engine.h"
#include "engine/noise_generator.h"
#include "engine/numeric.h"
#include "engine/program_record.h"

namespace lumo {
namespace {

constexpr float kSampleRate = 44100.0f;
constexpr double kPi = 3.14159265358979323846;
// Half the width of a rounded edge, about 0.063 rad. The square climbs as a quarter sine from 0 at
// phase 0 to 1 at kEdge, so halfway there it gives sin(pi / 4).
constexpr double kEdge = kPi / 50.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class OscillatorTest : public ::testing::Test {
 protected:
  // The engine reads the record through a pointer, so a test may change the record after
  // construction and the next sample sees it. The block values are normally derived from the
  // sample rate and have to agree with each other: phaseStep is the phase in radians that 1 Hz
  // adds per sample, so 441 Hz adds 2 pi / 100.
  OscillatorTest() {
    engine.program = &record;
    engine.block.sampleRate = kSampleRate;
    engine.block.invSr = 1.0f / kSampleRate;
    engine.block.twoOverSr = 2.0f * engine.block.invSr;
    engine.block.phaseStep = engine.block.invSr * kTwoPi;
    record.sourceType[0] = source::Sine;
    record.procType[0] = proc::Thru;
    record.quantStep[0] = 1.0f;
  }

  // One sample of module 0 with the phase held: the pending modulation cancels the programmed frequency, which still
  // chooses between hard and rounded edges.
  float sampleAtPhase(std::int16_t type, float programmed, float phase) {
    record.sourceType[0] = type;
    record.oscFreq[0] = programmed;
    record.oscPhase[0][0] = phase;
    // The modulation is spent by the call, so it is set on every use. The sum is exactly 0 and the
    // phase does not move. This would not hold with the pitch quantizer selected, since that turns
    // an incoming 0 Hz into a small positive frequency.
    state.oscFreqMod[0][0] = -programmed;
    return oscillatorSample(engine, 0, 0);
  }

  EngineState state{};
  ProgramRecord record{};
  ModularEngine engine{&state};
};

TEST_F(OscillatorTest, WaveformsFollowTheirPhase) {
  struct Case {
    std::int16_t type;
    float programmed;
    double phase;
    double expected;
  };
  // Around 20 Hz the saw changes its slope as well as its edge: the rounded form already reaches 1
  // at pi - kEdge, so at pi / 2 it gives 0.5 / 0.98 = 0.510, where the hard form gives 0.5.
  const Case cases[] = {
      {source::Sine, 440.0f, 1.0, std::sin(1.0)},
      {source::Sine, 440.0f, 4.0, std::sin(4.0)},
      {source::Triangle, 440.0f, 0.0, 0.0},
      {source::Triangle, 440.0f, kPi / 4, 0.5},
      {source::Triangle, 440.0f, kPi / 2, 1.0},
      {source::Triangle, 440.0f, 3 * kPi / 4, 0.5},
      {source::Triangle, 440.0f, kPi, 0.0},
      {source::Triangle, 440.0f, 5 * kPi / 4, -0.5},
      {source::Triangle, 440.0f, 3 * kPi / 2, -1.0},
      {source::Triangle, 440.0f, 7 * kPi / 4, -0.5},
      // Hard edges below 20 Hz, half-sine edges of width 2e from 20 Hz on.
      {source::Square, 19.9f, kEdge / 2, 1.0},
      {source::Square, 20.0f, kEdge / 2, std::sin(kPi / 4)},
      {source::Square, 20.0f, kEdge + 0.005, 1.0},
      {source::Square, 19.9f, kPi - kEdge / 2, 1.0},
      {source::Square, 20.0f, kPi - kEdge / 2, std::sin(-5 * kPi / 4)},
      {source::Square, 20.0f, kPi, 0.0},
      {source::Square, 19.9f, kPi, -1.0},
      {source::Square, 19.9f, kPi + 0.01, -1.0},
      {source::Square, 20.0f, 3 * kPi / 2, -1.0},
      {source::Square, 20.0f, 2 * kPi - kEdge / 2, std::sin(-kPi / 4)},
      {source::Saw, 19.9f, kPi / 2, 0.5},
      {source::Saw, 19.9f, kPi + 0.01, (kPi + 0.01 - 2 * kPi) / kPi},
      {source::Saw, 19.9f, 3 * kPi / 2, -0.5},
      {source::Saw, 20.0f, kPi / 2, (kPi / 2) / (kPi - kEdge)},
      {source::Saw, 20.0f, kPi, 0.0},
      {source::Saw, 20.0f, 3 * kPi / 2, -(kPi / 2) / (kPi - kEdge)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " at " << c.programmed << " Hz, phase " << c.phase);
    // Casting the phase to float moves it by up to 2.4e-7 near 2 pi. A rounded square edge has a
    // slope of up to pi / (2 kEdge) = 25, which magnifies that error, hence a tolerance well above
    // float precision.
    EXPECT_NEAR(sampleAtPhase(c.type, c.programmed, static_cast<float>(c.phase)), c.expected, 5e-6);
  }
}

TEST_F(OscillatorTest, PhaseAdvancesAndWrapsIntoOneTurn) {
  struct Case {
    float start;
    float frequency;
    double expected;
  };
  // Radians per sample for 1 Hz. From 6.25, 441 Hz adds 0.0628 and passes 2 pi, leaving 0.0296.
  // Three times the sample rate is three whole turns and changes nothing, while -2.5 times is
  // equivalent to half a turn forwards.
  const double step = 2 * kPi / kSampleRate;
  const Case cases[] = {
      {1.0f, 0.0f, 1.0},  // frequency 0 holds the phase
      {0.1f, 441.0f, 0.1 + 441 * step},
      {6.25f, 441.0f, 6.25 + 441 * step - 2 * kPi},
      {0.01f, -441.0f, 0.01 - 441 * step + 2 * kPi},
      {1.0f, 3 * kSampleRate, 1.0},
      {1.0f, -2.5f * kSampleRate, 1.0 + kPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << ", " << c.frequency << " Hz");
    record.oscFreq[0] = c.frequency;
    record.oscPhase[0][0] = c.start;
    const float y = oscillatorSample(engine, 0, 0);
    EXPECT_NEAR(record.oscPhase[0][0], c.expected, 2e-5);
    // The sample is taken from the phase after the step, not from the one stored before the call.
    EXPECT_NEAR(y, std::sin(c.expected), 2e-5);
  }
}

// The runs of advancePhases against one wrapPhase(phase + step) per sample, in stretches of varying length (as the
// process loop calls it), over several turns: steps of LFOs and audio, a step halfway between the units of a binade,
// a step too small to move a large phase, starts next to 0, a binade's top and 2 pi.
TEST(PhaseRunsTest, GiveTheFloatsOfOneAdditionAtATime) {
  struct Case {
    float start;
    float step;
  };
  const float lfo = kTwoPi / kSampleRate;
  // Float rounding decides these cases. A unit in [4, 8) is 2^-21, so the halfway step is 1.5
  // units and ties go to the even neighbour: from an odd unit the phase first moves by 1 unit,
  // then by 2 each time, never by 1.5. The case that lands on 2 pi starts 1790 units below it and
  // steps by 179, arriving after exactly ten additions.
  std::vector<Case> cases = {
      {0.0f, 0.6f * lfo},
      {3.141593f, 0.2f * lfo},
      {1.0f, 0.03f * lfo},
      {std::nextafter(4.0f, 0.0f), 2.0f * lfo},
      {std::nextafter(kTwoPi, 0.0f), 0.4f * lfo},
      {4.5f + std::ldexp(1.0f, -21), std::ldexp(1.5f, -21)},  // halfway between the units of [4, 8)
      {5.0f, std::ldexp(1.0f, -23)},  // a quarter unit of [4, 8): the phase stays there
      {kTwoPi - std::ldexp(1790.0f, -21), std::ldexp(179.0f, -21)},  // lands on 2 pi itself
      {std::nextafter(4.0f, 0.0f), std::ldexp(1.75f, -22)},  // passes 4 by less than a unit of [2, 4)
      {0.1f, std::nextafter(1.0f / 256.0f, 0.0f)},
      {0.1f, 1.0f / 256.0f},
      {2.0f, 440.0f * lfo},
      {2.0f, -0.6f * lfo},
      {std::ldexp(1.0f, -9), 1e-7f},
  };
  std::uint32_t seed = 12345;
  // The top 24 bits of the seed fit a float exactly, so the result lies in [0, 1) and never rounds
  // up to 1. The fixed seed makes every run use the same cases and stretch lengths.
  const auto uniform = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  // Steps are spread evenly by exponent, from 1e-7 to about 0.004 rad. Braced initialisers are
  // evaluated left to right, so the start always takes the first draw and the step the second.
  for (int n = 0; n < 40; ++n) cases.push_back({kTwoPi * uniform(), std::pow(10.0f, -7.0f + 4.6f * uniform())});

  constexpr int kSamples = 150000;
  std::vector<float> runs(kSamples);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << ", step " << c.step);
    float phase = c.start;
    for (int i = 0; i < kSamples;) {
      // Between 1 and 600 samples, cut to what is left. A count of at least 1 keeps the loop
      // moving and makes runs[i - 1] below valid.
      const int count = std::min(1 + static_cast<int>(600 * uniform()), kSamples - i);
      oscillator::advancePhases(phase, c.step, runs.data() + i, count);
      i += count;
      // The phase is carried by reference from one stretch to the next and ends equal to the last
      // value written. The start itself is not written: runs[0] is already one step on.
      ASSERT_EQ(phase, runs[i - 1]);
    }
    float expected = c.start;
    for (int i = 0; i < kSamples; ++i) {
      // Each addition starts from the previously rounded phase, so rounding errors build up as
      // they do in the engine's loop. Computing start + i * step would give other floats.
      expected = oscillator::wrapPhase(expected + c.step);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(runs[i]), std::bit_cast<std::uint32_t>(expected)) << "sample " << i;
    }
  }
}

// The sines of many phases at once must be std::sin's floats, bit for bit, wherever they come from.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// Comparing bits tells -0 from 0 and lets a NaN match an identical NaN, neither of which == on
// floats does.
std::uint32_t bitsOf(float x) {
  return std::bit_cast<std::uint32_t>(x);
}

TEST(SinesOfPhasesTest, GiveStdSinForEveryFloatOfOneTurn) {
  // Consecutive floats step evenly within a binade, so every float of [0, 2 pi) takes the fast path once, except
  // where a block of them crosses a binade. (Under the sanitizers, which check memory and not arithmetic, every
  // 64th block.)
  constexpr std::uint32_t kBlock = 4096;
  // The bit patterns of non-negative floats are ordered like their values, so counting integers
  // from 0 up to this one visits each float of [0, 2 pi) once, roughly 1.09 billion of them.
  const std::uint32_t end = bitsOf(kTwoPi);
  const std::uint32_t blockStride = kSanitized ? 64 * kBlock : kBlock;
  // hardware_concurrency may return 0 when the count is unknown; at least one worker must run or
  // nothing would be compared.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  // One slot per worker in both vectors, so the workers write without a lock. They only count; the
  // expectations run on the main thread after the joins.
  std::vector<std::uint64_t> mismatches(threads);
  std::vector<float> firstMismatch(threads, 0.0f);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    // The index is captured by value because the loop changes t while the worker runs. The rest is
    // captured by reference and outlives the workers, which are joined below.
    workers.emplace_back([&, t] {
      std::vector<float> phases(kBlock);
      std::vector<float> sines(kBlock);
      // Workers take blocks in turn: with four threads, worker 1 gets blocks 1, 5, 9 and so on. No
      // block is shared or left out. The 64-bit counter cannot wrap around when the last stride
      // passes the end.
      for (std::uint64_t first = std::uint64_t{t} * blockStride; first < end;
           first += std::uint64_t{threads} * blockStride) {
        const int count = static_cast<int>(std::min<std::uint64_t>(kBlock, end - first));
        for (int i = 0; i < count; ++i) phases[i] = std::bit_cast<float>(static_cast<std::uint32_t>(first + i));
        oscillator::sinesOfPhases(phases.data(), sines.data(), count);
        for (int i = 0; i < count; ++i) {
          if (bitsOf(sines[i]) == bitsOf(std::sin(phases[i]))) continue;
          if (mismatches[t]++ == 0) firstMismatch[t] = phases[i];
        }
      }
    });
  }
  // Joining comes before the counters are read, and destroying a thread that is still joinable
  // would terminate the program.
  for (std::thread& worker : workers) worker.join();
  for (unsigned t = 0; t < threads; ++t) {
    EXPECT_EQ(mismatches[t], 0u) << "first at phase " << std::hexfloat << firstMismatch[t];
  }
}

TEST(SinesOfPhasesTest, GiveStdSinForOscillatorRunsAndAnyOtherPhases) {
  const float lfo = kTwoPi / kSampleRate;
  std::vector<float> phases;
  for (const float step : {0.0f, 0.4f * lfo, 2.0f * lfo, 0.7f * lfo, -0.6f * lfo, 440.0f * lfo, 1e-7f, 1.0f / 256.0f}) {
    float phase = 0.1f;
    for (int block = 0; block < 300; ++block) {
      const std::size_t at = phases.size();
      // The vector grows before its data pointer is taken, since resizing may move the storage.
      phases.resize(at + 512);
      oscillator::advancePhases(phase, step, phases.data() + at, 512);
    }
  }
  // Phases no oscillator hands over, among runs that step evenly.
  for (const float odd : {-0.0f, -1e-30f, -1.0f, kTwoPi, 7.0f, 1e6f, kInf, -kInf, kNaN, 1e-40f}) {
    // Each odd value sits once in a short group and once in the middle of a longer, nearly even
    // run, so a batch that judges a run by its neighbours must still notice it.
    phases.insert(phases.end(), {0.5f, 0.50001f, 0.50002f, odd, 0.50004f});
    for (int i = 0; i < 16; ++i) phases.push_back(i == 7 ? odd : 3.0f + static_cast<float>(i) * 1e-6f);
  }
  std::vector<float> sines(phases.size());
  oscillator::sinesOfPhases(phases.data(), sines.data(), static_cast<int>(phases.size()));
  // A copy, because this call overwrites its own input and the original phases are needed for the
  // expected sines.
  std::vector<float> inPlace = phases;
  oscillator::sinesOfPhases(inPlace.data(), inPlace.data(), static_cast<int>(inPlace.size()));
  for (std::size_t i = 0; i < phases.size(); ++i) {
    const std::uint32_t expected = bitsOf(std::sin(phases[i]));
    ASSERT_EQ(bitsOf(sines[i]), expected) << "phase " << std::hexfloat << phases[i] << " at " << std::dec << i;
    ASSERT_EQ(bitsOf(inPlace[i]), expected) << "in place, phase " << std::hexfloat << phases[i];
  }
}

TEST_F(OscillatorTest, NegativeFrequencyRunsBackwards) {
  record.oscFreq[0] = -1000.0f;
  record.oscPhase[0][0] = 0.5f;
  float previous = record.oscPhase[0][0];
  int wraps = 0;
  for (int t = 0; t < 200; ++t) {
    oscillatorSample(engine, 0, 0);
    const float phase = record.oscPhase[0][0];
    ASSERT_GE(phase, 0.0f);
    ASSERT_LT(phase, kTwoPi);
    // Running backwards, the phase falls by 0.142 rad per sample, so it can only rise when it
    // wraps from below 0 to just under 2 pi.
    if (phase > previous) ++wraps;
    previous = phase;
  }
  EXPECT_EQ(wraps, 5);  // 4.54 turns backwards from 0.5 rad pass phase 0 five times
}

TEST_F(OscillatorTest, HugeAndNonFinitePhasesTerminate) {
  struct Case {
    float start;
    float frequency;
    float shapeAmount;  // 0: no phase shaper
    bool finitePhase;   // the stored phase ends in [0, 2pi); otherwise it stays non-finite
    bool boundedSample;
  };
  // Repeated subtraction of 2 pi could not bring these phases back: at 1e30 it changes nothing,
  // and at 3e7 floats are 2 apart. With amount 3e38, the target phase of at least pi / 2 is
  // multiplied beyond the largest float, yet the stored phase stays in range because bending does
  // not touch it.
  const Case cases[] = {
      {1e30f, 440.0f, 0.0f, true, true},  {-1e30f, 0.0f, 0.0f, true, true},  {3e7f, 0.0f, 0.0f, true, true},
      {1.0f, 1e30f, 0.0f, true, true},    {1.0f, -3e38f, 0.0f, true, true},  {kNaN, 440.0f, 0.0f, false, false},
      {kInf, 440.0f, 0.0f, false, false}, {-kInf, 0.0f, 0.0f, false, false}, {1.0f, kInf, 0.0f, false, false},
      {1.0f, kNaN, 0.0f, false, false},   {3.0f, 0.0f, 1e30f, true, true},   {3.0f, 0.0f, -1e30f, true, true},
      {3.0f, 0.0f, 3e38f, true, false},  // the bent phase overflows to infinity and is left so
      {3.0f, 0.0f, kInf, true, false},    {3.0f, 0.0f, kNaN, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << ", " << c.frequency << " Hz, amount " << c.shapeAmount);
    // A NaN amount compares unequal to 0 and so selects the phase shaper as well.
    record.procType[0] = c.shapeAmount != 0.0f ? proc::PhaseShaper : proc::Thru;
    record.shapeAmount[0] = c.shapeAmount;
    record.oscFreq[0] = c.frequency;
    record.oscPhase[0][0] = c.start;
    const float y = oscillatorSample(engine, 0, 0);
    const float phase = record.oscPhase[0][0];
    if (c.finitePhase) {
      EXPECT_GE(phase, 0.0f);
      EXPECT_LT(phase, kTwoPi);
    } else {
      EXPECT_FALSE(std::isfinite(phase));
    }
    if (c.boundedSample) {
      // A NaN sample fails this comparison too, so it also proves the sample is a number.
      EXPECT_LE(std::fabs(y), 1.0f);
    }
  }
}

TEST_F(OscillatorTest, PitchTrackerFrequencyReplacesProgrammedOne) {
  record.oscFreq[0] = 5000.0f;
  record.trackedOscPending[0][0] = 2;
  state.oscFreqTracked[0][0] = 300.0f;
  state.oscFreqMod[0][0] = 10.0f;
  oscillatorSample(engine, 0, 0);
  // The tracked 300 Hz takes the place of the programmed 5000 Hz, and the modulation is added on
  // top: 310 Hz.
  EXPECT_EQ(engine.lastOscFreq, 310.0f);
  EXPECT_NEAR(record.oscPhase[0][0], 310 * 2 * kPi / kSampleRate, 1e-6);
  EXPECT_EQ(record.trackedOscPending[0][0], 0);
  EXPECT_EQ(state.oscFreqTracked[0][0], 0.0f);
  EXPECT_EQ(state.oscFreqMod[0][0], 0.0f);

  // One sample clears the pending count from 2 straight to 0, so without a new tracked value the
  // programmed frequency is back in use: 5000 + 10.
  state.oscFreqMod[0][0] = 10.0f;
  oscillatorSample(engine, 0, 0);
  EXPECT_EQ(engine.lastOscFreq, 5010.0f);
  EXPECT_EQ(state.oscFreqMod[0][0], 0.0f);
}

TEST_F(OscillatorTest, QuantizerRoundsToTheStepGridAroundItsBase) {
  struct Case {
    float programmed;
    float incoming;
    float step;
    double expected;
  };
  const double semitone = std::pow(2.0, 1.0 / 12);
  // The distance from the base is measured in steps, rounded, and turned back into a frequency.
  // 500 Hz lies 2.21 semitones above 440, which is 1.11 steps of two; rounded to one step it gives
  // 493.9 Hz.
  const Case cases[] = {
      {440.0f, 450.0f, 1.0f, 440.0},                        // 0.39 semitones rounds to 0
      {440.0f, 460.0f, 1.0f, 440.0 * semitone},             // 0.77 rounds to 1
      {440.0f, 451.6f, 1.0f, 440.0},                        // 0.45 rounds to 0
      {440.0f, 454.1f, 1.0f, 440.0 * semitone},             // 0.55 rounds to 1
      {440.0f, 429.0f, 1.0f, 440.0},                        // -0.44 rounds to 0
      {440.0f, 427.0f, 1.0f, 440.0 / semitone},             // -0.52 rounds away from zero
      {440.0f, -460.0f, 1.0f, 440.0 * semitone},            // the magnitude is quantised
      {440.0f, 500.0f, 2.0f, 440.0 * semitone * semitone},  // 1.11 steps of two semitones
      {0.0f, 460.0f, 1.0f, 440.0 * semitone},               // a base that is not positive becomes 440
      {-100.0f, 460.0f, 1.0f, 440.0 * semitone},
      {440.0f, 0.0f, 1.0f, 440.0 / 1024.0},  // ratio 0 is taken as 0.001: -119.6 semitones
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.incoming << " Hz around " << c.programmed << ", step " << c.step);
    record.procType[0] = proc::PitchQuantizer;
    record.oscFreq[0] = c.programmed;
    record.quantStep[0] = c.step;
    record.oscPhase[0][0] = 0.0f;
    // Sent as a difference so that programmed plus modulation equals the incoming frequency, even
    // where the programmed value is not usable as a base.
    state.oscFreqMod[0][0] = c.incoming - c.programmed;
    oscillatorSample(engine, 0, 0);
    EXPECT_NEAR(engine.lastOscFreq, c.expected, c.expected * 1e-6);
    EXPECT_NEAR(record.oscPhase[0][0], c.expected * 2 * kPi / kSampleRate, 1e-6);
  }
}

// Reference of the bent phase, in double from the same single-precision constants.
double bentPhase(double phase, double amount) {
  const double halfPi = 1.5707964f;
  const double twoPi = kTwoPi;
  // Lifting phases below pi / 2 by a turn puts phase - pi / 2 in [0, 2 pi), so theta covers [0, pi
  // / 2) and s rises from 0 towards 1 for either sign of the amount.
  if (phase < halfPi) phase += twoPi;
  const double theta = (phase - halfPi) * 0.25;
  const double s = amount > 0 ? std::sin(theta) : 1.0 - std::cos(theta);
  const double a = std::fabs(amount);
  const double target = std::pow(s, 0.12) * twoPi + halfPi;
  // Up to 1 the amount blends the plain phase with the target; above 1 it scales the target. For
  // phase pi and amount 1, theta is pi / 8, s is 0.383, the target is 7.17, and the fold into one
  // turn leaves 0.887.
  const double bent = a == 1 ? target : a > 1 ? a * target : phase * (1 - a) + a * target;
  return std::fmod(bent, twoPi);
}

TEST_F(OscillatorTest, PhaseShaperBendsTheWaveformButNotTheStoredPhase) {
  struct Case {
    float amount;
    float modulation;
  };
  const Case cases[] = {{1.0f, 0.0f}, {-1.0f, 0.0f}, {0.5f, 0.0f}, {-0.5f, 0.0f}, {2.0f, 0.0f}, {0.5f, 1.0f}};
  const float phases[] = {0.3f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
  record.procType[0] = proc::PhaseShaper;
  for (const Case& c : cases) {
    for (const float phase : phases) {
      SCOPED_TRACE(::testing::Message() << "amount " << c.amount << " x (1 + " << c.modulation << ") at " << phase);
      record.shapeAmount[0] = c.amount;
      // Modulation scales the amount instead of adding to it: 0.5 with modulation 1 acts as 1.0.
      // It is cleared by each sample and therefore set again for every phase.
      state.shapeMod[0][0] = c.modulation;
      const float y = sampleAtPhase(source::Sine, 440.0f, phase);
      EXPECT_NEAR(y, std::sin(bentPhase(phase, c.amount * (1.0 + c.modulation))), 1e-4);
      EXPECT_EQ(record.oscPhase[0][0], phase);
      EXPECT_EQ(state.shapeMod[0][0], 0.0f);
    }
  }
}

TEST_F(OscillatorTest, PhaseShaperAtAmountZeroLeavesTheWaveform) {
  for (int i = 0; i < 64; ++i) {
    // 64 steps of 0.098 reach 6.174, just short of a full turn.
    const float phase = static_cast<float>(i) * 0.098f;
    SCOPED_TRACE(::testing::Message() << "phase " << phase);
    for (const std::int16_t type : {source::Sine, source::Triangle, source::Saw}) {
      record.procType[0] = proc::Thru;
      const float plain = sampleAtPhase(type, 440.0f, phase);
      record.procType[0] = proc::PhaseShaper;
      record.shapeAmount[0] = 0.0f;
      EXPECT_NEAR(sampleAtPhase(type, 440.0f, phase), plain, 1e-6);
    }
  }
}

TEST_F(OscillatorTest, DelayLfoDrivesItsOwnDelayTimeAndIsSilent) {
  record.startPhase[0] = 0.3f;  // the LFO depth
  state.delayTimeMod[0][0] = 0.25f;
  EXPECT_EQ(sampleAtPhase(source::DelayLfo, 2.0f, static_cast<float>(kPi / 2)), 0.0f);
  // The sine at pi / 2 is 1, so the LFO adds its depth 0.3 to the 0.25 already pending. It
  // accumulates with other modulation and does not replace it.
  EXPECT_NEAR(state.delayTimeMod[0][0], 0.55, 1e-7);
}

TEST(NoiseTest, CoversTheWholeRangeAndRepeatsWithItsSeed) {
  NoiseGenerator generator(12345);
  // The extremes start at the opposite ends of the range, so both must be reached by drawn values.
  // About a million draws over 32768 values give each one some 32 chances.
  std::int32_t lowest = 32767;
  std::int32_t highest = 0;
  for (int i = 0; i < (1 << 20); ++i) {
    const std::int32_t r = generator.next();
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
  }
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, 32767);

  EngineState state{};
  ModularEngine engine(&state);
  engine.noise.reseed(777);
  NoiseGenerator reference(777);
  for (int i = 0; i < 1000; ++i) {
    const std::int32_t r = reference.next();
    // Both generators share a seed and advance one value per sample. The scale is centred on
    // 16383, so 0 gives -1, while 32767 gives slightly more than 1.
    ASSERT_NEAR(noiseSample(engine), (r - 16383) / 16383.0, 1e-7);
  }
}

// Blocks of every length around the sixteen streams' steps give next()'s values in order and leave the generator
// where next() would have: the following values go on alike.
TEST(NoiseTest, BlocksGiveTheValuesOfNextInOrder) {
  NoiseGenerator blocks(4242);
  NoiseGenerator reference(4242);
  // One element more than the largest block, so that values[count] exists as a guard even for
  // 4999.
  std::vector<std::int32_t> values(5000);
  for (const int count : {0, 1, 15, 31, 32, 33, 47, 48, 49, 100, 3072, 4999}) {
    SCOPED_TRACE(count);
    // The generator's values lie in 0 to 32767, so -1 marks both a value left unwritten and a
    // write past the block.
    std::fill(values.begin(), values.end(), -1);
    blocks.generate(count, [&](int i, std::int32_t r) { values[static_cast<std::size_t>(i)] = r; });
    for (int i = 0; i < count; ++i) ASSERT_EQ(values[static_cast<std::size_t>(i)], reference.next()) << "value " << i;
    EXPECT_EQ(values[static_cast<std::size_t>(count)], -1) << "written past the block";
    // This draws one value from each generator, keeping them in step, and makes the next block
    // start at a shifted position in the sequence.
    ASSERT_EQ(blocks.next(), reference.next());
  }

  EngineState state{};
  ModularEngine engine(&state);
  engine.noise.reseed(99);
  NoiseGenerator samples(99);
  std::vector<float> block(700);
  noiseBlock(engine, block.data(), static_cast<int>(block.size()));
  for (const float x : block) ASSERT_EQ(x, noiseValue(samples.next()));
}

}  // namespace
}  // namespace lumo
