/*
 * Feeds pitchTrackerSample one sample at a time and checks the path from a history line to a
 * reported frequency: a coarse and a fine lag search, medians over past results, smoothing, and a
 * countdown that spaces the analyses. The fixture's run() moves the write position and sample
 * index between calls, so a test can preset EngineState, run a sample and read back what the
 * analysis left there. Setting countdown to 0 forces an analysis at the next sample, which several
 * tests use. A plainly written search gives reference results for random input, and the final test
 * goes through engine.process instead.
 */
#include "engine/pitch_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/modular_engine.h"
#include "engine/numeric.h"
#include "engine/oscillators.h"
#include "engine/program_preparation.h"
#include "engine/program_record.h"

namespace lumo {
namespace {

constexpr float kSampleRate = 44100.0f;
constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kLineFrames = 65536;

// A sine whose period is exactly `period` samples, so a lag of one period matches exactly.
float periodicSine(int t, int period) {
  // The phase is reduced by t % period before the sine is taken, so t = 3 and t = 103 with period
  // 100 compute the same float. Taking the sine of the unreduced phase would leave rounding
  // differences, and a lag of one period would no longer sum to exactly 0.
  return static_cast<float>(std::sin(2 * kPi * (t % period) / period));
}

// Module 0, channel 0 tracks with the per-block bounds the process loop sets for minLag 40, maxLag 200 and a host
// block of `frames` samples; run() advances the write position and the sample index as the loop does.
class PitchTrackerTest : public ::testing::Test {
 protected:
  PitchTrackerTest() {
    engine.program = &record;
    std::fill(engine.delayMemory.get(), engine.delayMemory.get() + kDelayMemoryFrames, 0.0f);
    engine.lineStart[0][0] = engine.delayMemory.get();
    engine.lineLength = kLineFrames;
    engine.lineMask = kLineFrames - 1;
    engine.primed = 1;
    record.procType[0] = proc::PitchTracker;
    record.sourceType[0] = source::InputLeft;
    // 1764 samples are 40 ms at 44100 Hz. The analysis sample reloads the countdown and the next
    // 1764 samples take it down to 0, so analyses fall on samples 0, 1765, 3530 and so on.
    record.trackInterval[0] = 1764.0f;
    startBlocks(4096);
    engine.lagLow[0] = 40;
    // The upper bound is exclusive: 200 itself is not tried, so a 100-sample period has no
    // competitor at twice its length.
    engine.lagHigh[0] = 200;
  }

  void startBlocks(std::uint32_t frames) {
    engine.block.sampleRate = kSampleRate;
    engine.block.invSr = 1.0f / kSampleRate;
    engine.block.twoOverSr = 2.0f * engine.block.invSr;
    engine.block.frames = frames;
    engine.block.sampleIndex = 0;
    // A fortieth of a second, 1102 samples at 44100 Hz, but at most half a block. The 4096 and
    // 8192 frames used here both leave it at 1102.
    engine.trackWindow =
        std::min(static_cast<std::int32_t>(kSampleRate * 0.025f), static_cast<std::int32_t>(frames / 2));
  }

  float run(float x) {
    float frequency = 0.0f;
    output = pitchTrackerSample(engine, 0, 0, x, frequency);
    // The tracker stores x at the current writeIndex, so the position moves on after the call.
    // From lineLength - 1 it wraps to 0.
    if (++state.writeIndex > engine.lineLength - 1) state.writeIndex -= engine.lineLength;
    // The end of a block also ends the 15 Hz start that primed = 0 asks for.
    if (++engine.block.sampleIndex == engine.block.frames) {
      engine.block.sampleIndex = 0;
      engine.primed = 1;
    }
    return frequency;
  }

  EngineState state{};
  ProgramRecord record{};
  ModularEngine engine{&state};
  float output = 0.0f;
};

TEST_F(PitchTrackerTest, SettlesOnThePeriodOfASine) {
  struct Case {
    double frequency;
    int period;
  };
  const Case cases[] = {{441.0, 100}, {300.0, 147}, {225.0, 196}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frequency << " Hz");
    float frequency = 0.0f;
    // 22050 samples hold 13 analyses, enough to push the previous case's lags out of the
    // five-entry and three-entry histories. 147 lies between the coarse lags 144 and 148, so that
    // case depends on the fine search.
    for (int t = 0; t < 22050; ++t) frequency = run(periodicSine(t, c.period));
    EXPECT_FLOAT_EQ(frequency, static_cast<float>(c.frequency));
    EXPECT_FLOAT_EQ(output, static_cast<float>(c.frequency * 2 / kSampleRate));
    for (int age = 0; age < 3; ++age) EXPECT_EQ(state.lagSmooth[age][0][0], c.period);
  }
}

TEST_F(PitchTrackerTest, ReportsFifteenHertzWithinTheFirstBlockAfterAClear) {
  engine.primed = 0;
  startBlocks(8192);
  int firstReal = -1;
  for (int t = 0; t < 8192 && firstReal < 0; ++t) {
    const float frequency = run(periodicSine(t, 100));
    if (t < 4096) {
      ASSERT_EQ(frequency, 15.0f) << "sample " << t;
    } else if (frequency != 15.0f) {
      firstReal = t;
      EXPECT_EQ(state.countdown[0][0], record.trackInterval[0]);  // a fresh analysis, not a held value
    }
  }
  // Also fails if no analysis was ever reported, since firstReal is then still -1. Sample 4096
  // itself must still give 15 Hz.
  EXPECT_GT(firstReal, 4096);
}

TEST_F(PitchTrackerTest, OscillatorSourceReportsTheOscillatorFrequency) {
  engine.primed = 0;  // the 15 Hz start applies to analyses only
  engine.block.phaseStep = engine.block.invSr * kTwoPi;
  record.sourceType[0] = source::Sine;
  record.oscFreq[0] = 300.0f;
  for (int t = 0; t < 2000; ++t) {
    if (t == 1) record.oscFreq[0] = 500.0f;  // held until the next analysis
    const float frequency = run(oscillatorSample(engine, 0, 0));
    // Sample 0 reads 300 Hz and loads 1764; samples 1 to 1764 count down and hold it; sample 1765
    // is the first to read the 500 Hz set at sample 1.
    ASSERT_EQ(frequency, t <= static_cast<int>(record.trackInterval[0]) ? 300.0f : 500.0f) << "sample " << t;
  }
  EXPECT_FLOAT_EQ(output, 500.0f * engine.block.twoOverSr);
  EXPECT_EQ(state.lagHistory5[0][0][0], 0);  // nothing was analysed
}

TEST_F(PitchTrackerTest, IntervalToTheNextAnalysisFollowsItsModulation) {
  struct Case {
    std::int16_t hasPeriod;
    float period;
    std::int16_t hasRelative;
    float relative;
    float expected;
  };
  // A period alone replaces the interval (30), a relative value alone scales it (100 x 1.5 = 150),
  // and together they give 100 x 1.5 + 30 = 180. Negative results stop at 0, as in 100 x (1 - 2).
  const Case cases[] = {
      {0, 0.0f, 0, 0.0f, 100.0f},  {0, 0.0f, 1, 0.5f, 150.0f}, {1, 30.0f, 0, 0.0f, 30.0f},
      {1, 30.0f, 1, 0.5f, 180.0f}, {0, 0.0f, 1, -2.0f, 0.0f},  {1, -30.0f, 0, 0.0f, 0.0f},
  };
  record.sourceType[0] = source::Sine;  // no search needed to reach the reload
  record.trackInterval[0] = 100.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "period " << c.hasPeriod << "/" << c.period << ", relative " << c.hasRelative
                                      << "/" << c.relative);
    state.countdown[0][0] = 0.0f;
    state.hasPeriodDelay[0][0] = c.hasPeriod;
    state.periodDelay[0][0] = c.period;
    state.hasDelayTimeMod[0][0] = c.hasRelative;
    state.delayTimeMod[0][0] = c.relative;
    run(0.0f);
    EXPECT_EQ(state.countdown[0][0], c.expected);
    EXPECT_EQ(state.periodDelay[0][0], 0.0f);
    EXPECT_EQ(state.delayTimeMod[0][0], 0.0f);
    // With the countdown at 0 the next sample would reload again instead of counting down.
    if (c.expected < 1.0f) continue;
    // Between analyses pending values are dropped whether or not a sender was counted.
    state.periodDelay[0][0] = 7.0f;
    state.delayTimeMod[0][0] = 7.0f;
    run(0.0f);
    EXPECT_EQ(state.countdown[0][0], c.expected - 1.0f);
    EXPECT_EQ(state.periodDelay[0][0], 0.0f);
    EXPECT_EQ(state.delayTimeMod[0][0], 0.0f);
  }
}

TEST_F(PitchTrackerTest, SearchBoundsAndCandidateEdgeCases) {
  struct Case {
    const char* what;
    std::int32_t lagLow;
    std::int32_t lagHigh;
    int period;  // 0: constant input
    std::int32_t expected;
  };
  // For 40 to 44 the coarse pass, in steps of 4, tries lag 40 alone; the fine pass then covers 40
  // to 42 and finds 42. With bounds -20 to 10 the search starts at 1 and still reaches 5.
  const Case cases[] = {
      {"equal sums rank the smaller lag first", 40, 200, 0, 40},
      {"a single coarse candidate is refined", 40, 44, 42, 42},
      {"an empty range (a one-frame block) gives lagHigh", 1, 0, 100, 0},
      {"lags below 1 are never searched", -20, 10, 5, 5},
      {"lags beyond the scratch are not searched", 1, kLagScratchSize + 1000, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(engine.delayMemory.get(), engine.delayMemory.get() + kLineFrames, 0.0f);
    state.writeIndex = 0;
    state.countdown[0][0] = 0.0f;
    engine.lagLow[0] = c.lagLow;
    engine.lagHigh[0] = c.lagHigh;
    // The last of the three analyses falls on sample 3530, when window and lag reach back to
    // sample 2228 at the earliest for lags up to 200, so those cases see signal throughout.
    for (int t = 0; t < 3600; ++t) run(c.period == 0 ? 0.5f : periodicSine(t, c.period));
    EXPECT_EQ(state.lagHistory5[0][0][0], c.expected);
  }
}

// The lag search written out plainly from its definition: history s(p), difference sums, the three best coarse lags
// by a stable sort, then the best single lag around them.
struct ReferenceSearch {
  const float* line;
  int length;
  bool filled;
  int newest;
  int window;

  float s(int p) const {
    if (p >= length) return line[p - length];
    if (p >= 0) return line[p];
    // Positions before the start continue at the end of a filled line and are silence otherwise.
    // One wrap is enough because the test's window and lag reach back at most 299 + 249 frames in
    // a line of 1024.
    return filled ? line[p + length] : 0.0f;
  }

  float sum(int lag, int step) const {
    float a = 0.0f;
    for (int j = 0; j <= window; j += step) a += std::fabs(s(newest - window + j) - s(newest - window + j - lag));
    return a;
  }

  // Bounds 40 to 200 give 40 coarse lags, 40 to 196, compared on every fourth sample. The three
  // lowest sums are then refined within two lags on either side, using every sample; an empty
  // range returns high unchanged.
  int lag(int low, int high) const {
    low = std::max(low, 1);
    std::vector<std::pair<float, int>> coarse;
    for (int t = low; t < high; t += 4) coarse.emplace_back(sum(t, 4), t);
    if (coarse.empty()) return high;
    std::stable_sort(coarse.begin(), coarse.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    float best = 2147483648.0f;
    int found = coarse[0].second;
    for (std::size_t k = 0; k < std::min<std::size_t>(3, coarse.size()); ++k) {
      const int c = coarse[k].second;
      for (int t = std::max(c - 2, low); t < std::min(c + 3, high); ++t) {
        const float a = sum(t, 1);
        // Strictly smaller, so on a tie the lag met first stays, and neighbourhoods are visited in
        // coarse rank order.
        if (a < best) {
          best = a;
          found = t;
        }
      }
    }
    return found;
  }
};

TEST_F(PitchTrackerTest, SearchFindsTheLagItsDefinitionGives) {
  // Noise through a 1024-frame line, so analyses see an unfilled line (whose stale frames must read as silence), a
  // filled one and windows across its end; bounds and window change at every analysis.
  constexpr int kShortLine = 1024;
  engine.lineLength = kShortLine;
  engine.lineMask = kShortLine - 1;
  record.trackInterval[0] = 37.0f;
  std::uint32_t seed = 1;
  const auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  // Stale frames that differ from silence: reading one before the line has filled would change the
  // sums.
  for (int p = 0; p < kShortLine; ++p) engine.lineStart[0][0][p] = 0.5f;
  int analyses = 0;
  for (int t = 0; t < 6000; ++t) {
    const float x = static_cast<float>(next(2001) - 1000) * 0.001f;
    if (state.countdown[0][0] > 0.0f) {
      run(x);
      continue;
    }
    engine.trackWindow = next(300);
    engine.lagLow[0] = next(100) - 5;
    engine.lagHigh[0] = engine.lagLow[0] - 3 + next(160);
    const int newest = state.writeIndex;
    run(x);
    const ReferenceSearch reference{engine.lineStart[0][0], kShortLine, state.lineFilled[0][0] != 0, newest,
                                    engine.trackWindow};
    ASSERT_EQ(state.lagHistory5[0][0][0], reference.lag(engine.lagLow[0], engine.lagHigh[0]))
        << "sample " << t << ", window " << engine.trackWindow << ", lags " << engine.lagLow[0] << " to "
        << engine.lagHigh[0];
    ++analyses;
  }
  EXPECT_GT(analyses, 150);
}

TEST_F(PitchTrackerTest, MediansAndSmoothingTurnLagsIntoAPeriod) {
  // The line holds a settled 100-sample period, so the analysis finds lag 100; the histories before it are preset.
  struct Case {
    std::int32_t older5[4];
    std::int32_t older3[2];
    std::int32_t olderSmooth[2];  // ages 0 and 1 before the shift
    std::int32_t median5;
    std::int32_t median3;
    std::int32_t smooth1;
    std::int32_t smooth2;
  };
  // Fourth row: the new lag 100 joins 150, 160, 170 and 60, median 150; that joins 120 and 130,
  // median 130. The older smoothed values 39 and 40 move up an age, where 39 lies below lagLow and
  // becomes 200 while 40 stays. The period is (130 + 2 x 200 + 40) / 4 = 142.5 samples.
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0}, {0, 0}, 0, 0, 200, 200},  // fresh state: zeros below lagLow become lagHigh
      {{100, 100, 0, 0}, {100, 0}, {100, 100}, 100, 100, 100, 100},
      {{120, 80, 130, 90}, {120, 80}, {150, 30}, 100, 100, 150, 200},
      {{150, 160, 170, 60}, {120, 130}, {39, 40}, 150, 130, 200, 40},
      {{160, 160, 160, 50}, {170, 90}, {150, 10}, 160, 160, 150, 200},
      {{150, 160, 50, 60}, {120, 130}, {70, 80}, 100, 120, 70, 80},
  };
  float* line = engine.lineStart[0][0];
  for (int p = 0; p < kLineFrames; ++p) line[p] = periodicSine(p, 100);
  state.lineFilled[0][0] = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "expecting medians " << c.median5 << ", " << c.median3);
    // The analysis shifts each history by one age, so the value wanted at age 1 is stored at age
    // 0.
    for (int age = 1; age < 5; ++age) state.lagHistory5[age - 1][0][0] = c.older5[age - 1];
    for (int age = 1; age < 3; ++age) state.lagHistory3[age - 1][0][0] = c.older3[age - 1];
    state.lagSmooth[0][0][0] = c.olderSmooth[0];
    state.lagSmooth[1][0][0] = c.olderSmooth[1];
    state.writeIndex = 5000;
    state.countdown[0][0] = 0.0f;
    const float frequency = run(periodicSine(5000, 100));
    EXPECT_EQ(state.lagHistory5[0][0][0], 100);
    EXPECT_EQ(state.lagHistory3[0][0][0], c.median5);
    EXPECT_EQ(state.lagSmooth[0][0][0], c.median3);
    EXPECT_EQ(state.lagSmooth[1][0][0], c.smooth1);
    EXPECT_EQ(state.lagSmooth[2][0][0], c.smooth2);
    const float period = static_cast<float>(c.median3 + 2 * c.smooth1 + c.smooth2) * 0.25f;
    EXPECT_EQ(frequency, kSampleRate / period);
  }
}

TEST_F(PitchTrackerTest, OnlyInputAndNoiseSourcesAreAnalysed) {
  struct Case {
    std::int16_t type;
    bool analysed;
  };
  const Case cases[] = {
      {source::InputLeft, true},
      {source::InputRight, true},
      {source::InputMono, true},
      {source::InputStereo, true},
      {source::Noise, true},
      {source::Sine, false},
      {source::Saw, false},
      {source::DelayLfo, false},
      {source::None, false},
      {2, false},
      {13, false},
  };
  // What a source that is not analysed reports, codes 2 and 13 included.
  engine.lastOscFreq = 123.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "source " << c.type);
    record.sourceType[0] = c.type;
    state.countdown[0][0] = 0.0f;
    state.lagHistory5[0][0][0] = 0;
    const float frequency = run(0.0f);
    EXPECT_EQ(frequency == 123.0f, !c.analysed);
    EXPECT_EQ(state.lagHistory5[0][0][0], c.analysed ? 40 : 0);  // silence: every sum is 0 and lagLow wins
  }
}

TEST_F(PitchTrackerTest, HistoryLongerThanTheLineWrapsInsideIt) {
  // A 16-frame line amid NaN: the window and lags reach far beyond it, and every read must wrap into it.
  constexpr std::int32_t kShortLine = 16;
  float* memory = engine.delayMemory.get();
  std::fill(memory, memory + kDelayMemoryFrames, std::numeric_limits<float>::quiet_NaN());
  // A NaN read from outside the line would turn its lag's sum into NaN.
  std::fill(memory + kShortLine, memory + 2 * kShortLine, 0.0f);
  engine.lineStart[0][0] = memory + kShortLine;
  engine.lineLength = kShortLine;
  engine.lineMask = kShortLine - 1;
  for (int t = 0; t < 4000; ++t) {
    run(periodicSine(t, 8));
    if (state.countdown[0][0] == record.trackInterval[0]) {
      for (std::int32_t lag = 40; lag < 200; lag += 4) ASSERT_TRUE(std::isfinite(engine.lagScratch[lag])) << lag;
    }
  }
  EXPECT_EQ(state.lineFilled[0][0], 1);
  for (std::int32_t i = 0; i < kDelayMemoryFrames; ++i) {
    if (i < kShortLine || i >= 2 * kShortLine) {
      ASSERT_TRUE(std::isnan(memory[i])) << "frame " << i;
    }
  }
}

TEST_F(PitchTrackerTest, ModuleWithoutALineHoldsItsLastFrequency) {
  engine.lineStart[0][0] = nullptr;
  record.trackedFreq[0][0] = 220.0f;
  EXPECT_EQ(run(0.3f), 220.0f);
  EXPECT_FLOAT_EQ(output, 220.0f * engine.block.twoOverSr);
}

TEST(PitchTrackerThroughTheLoop, ReportsFifteenHertzAfterAResetThenThePitch) {
  // A running tracker fed 441 Hz from the left input, its output sample (frequency x 2 / rate) on both outputs.
  constexpr std::uint32_t kFrames = 512;
  EngineState state{};
  ProgramRecord record{};
  ModularEngine engine(&state);
  initProgram(record, kChannels, 44100, 0x300, nullptr, nullptr);
  record.procType[0] = proc::PitchTracker;
  engine.program = &record;
  engine.setBlockSize(kFrames);
  engine.clear();
  sizeDelayMemory(record, &engine, kFrames);
  resetRunningState(record, &state);

  std::vector<float> input[kChannels] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
  std::vector<float> output[kChannels] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
  float* inputs[kChannels] = {input[0].data(), input[1].data()};
  float* outputs[kChannels] = {output[0].data(), output[1].data()};
  const float twoOverSr = 2.0f * (1.0f / kSampleRate);
  int t = 0;
  // Blocks of 512 frames cut the window to 256 samples, still more than two of the 100-sample
  // periods.
  for (int block = 0; block < 40; ++block) {
    for (std::uint32_t k = 0; k < kFrames; ++k) input[0][k] = periodicSine(t++, 100);
    engine.process(inputs, outputs, kChannels, kFrames, kSampleRate, true);
    if (block == 0) {
      for (std::uint32_t k = 0; k < kFrames; ++k) ASSERT_FLOAT_EQ(output[0][k], 15.0f * twoOverSr) << k;
    }
  }
  EXPECT_FLOAT_EQ(output[0].back(), 441.0f * twoOverSr);
  EXPECT_FLOAT_EQ(output[1].back(), 441.0f * twoOverSr);
  EXPECT_FLOAT_EQ(record.trackedFreq[0][0], 441.0f);
}

}  // namespace
}  // namespace lumo
