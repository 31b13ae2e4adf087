#include "engine/delay_hold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/loop/process_block.h"
#include "engine/modular_engine.h"
#include "engine/program_preparation.h"
#include "engine/program_record.h"
#include "engine/schedule/builds.h"

namespace lumo {
namespace {

constexpr std::int32_t kLine = 16;
constexpr float kOutside = std::numeric_limits<float>::quiet_NaN();  // marks the memory around the line

// Module 0, channel 0 owns a 16-frame line in the middle of the delay memory; everything around it holds NaN, so a
// read outside the line shows in the output and a write outside it shows in the memory.
class DelayHoldTest : public ::testing::Test {
 protected:
  DelayHoldTest() {
    engine.program = &record;
    float* memory = engine.delayMemory.get();
    std::fill(memory, memory + kDelayMemoryFrames, kOutside);
    line = memory + kLine;
    std::fill(line, line + kLine, 0.0f);
    engine.lineStart[0][0] = line;
    engine.lineLength = kLine;
    engine.lineMask = kLine - 1;
  }

  void advance(std::uint32_t frames) { state.writeIndex = (state.writeIndex + frames) % kLine; }

  float delay(float x) {
    const float y = delaySample(engine, 0, 0, x);
    advance(1);
    return y;
  }

  bool outsideUntouched() const {
    const float* memory = engine.delayMemory.get();
    for (std::int32_t i = 0; i < kDelayMemoryFrames; ++i) {
      if ((i < kLine || i >= 2 * kLine) && !std::isnan(memory[i])) return false;
    }
    return true;
  }

  EngineState state{};
  ProgramRecord record{};
  ModularEngine engine{&state};
  float* line = nullptr;
};

TEST_F(DelayHoldTest, IntegralDelaysReturnStoredSamplesExactly) {
  for (const float time : {0.0f, 1.0f, 5.0f, 15.0f}) {
    SCOPED_TRACE(::testing::Message() << "delay " << time);
    std::fill(line, line + kLine, 0.0f);
    record.timeSamples[0] = time;
    const int d = static_cast<int>(time);
    for (int t = 0; t < 40; ++t) {
      const float input = 0.37f * static_cast<float>(t + 1);
      EXPECT_EQ(delay(input), t >= d ? 0.37f * static_cast<float>(t + 1 - d) : 0.0f) << "sample " << t;
    }
  }
}

TEST_F(DelayHoldTest, FractionalDelaysInterpolateCubically) {
  // A cubic interpolation reproduces a quadratic signal exactly.
  for (const float time : {5.5f, 2.25f, 9.75f}) {
    SCOPED_TRACE(::testing::Message() << "delay " << time);
    record.timeSamples[0] = time;
    for (int t = 0; t < 40; ++t) {
      const float y = delay(static_cast<float>(t * t) * 0.01f);
      if (t >= time + 2) {
        const double expected = (t - time) * (t - time) * 0.01;
        EXPECT_NEAR(y, expected, 1e-4 * (1 + expected)) << "sample " << t;
      }
    }
  }
}

TEST_F(DelayHoldTest, ReadsGiveTheInterpolationOfTheirFourPointsBitForBit) {
  // A read whose points lie side by side takes a vector path; at every write position (points crossing the line's
  // end or not) and at whole and fractional delays it must give interpolate's float exactly.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::uniform_real_distribution<float> delays(0.0f, 12.0f);
  for (int k = 0; k < kLine; ++k) line[k] = value(random);
  for (int n = 0; n < 4000; ++n) {
    const float time = n % 4 == 0 ? std::floor(delays(random)) : delays(random);
    const std::int64_t write = n % kLine;
    const std::int64_t back = delay::pointsBack(time);
    auto point = [&](int k) { return line[(write - back + k) & (kLine - 1)]; };
    const float expected = delay::interpolate(point(0), point(1), point(2), point(3), static_cast<float>(back) - time);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(delay::readLine(line, kLine - 1, write, time)),
              std::bit_cast<std::uint32_t>(expected))
        << "delay " << time << " at write position " << write;
  }
}

TEST_F(DelayHoldTest, DelayBelowOneSampleReadsTheOldestFrame) {
  state.writeIndex = 3;
  line[4] = 1.0f;  // written one line length ago
  record.timeSamples[0] = 0.5f;
  // The oldest frame enters with the fourth Lagrange weight at d = 1.5: 1.5 x 0.5 x (-0.5) / 6.
  EXPECT_NEAR(delaySample(engine, 0, 0, 0.0f), -0.0625, 1e-7);
}

TEST_F(DelayHoldTest, TimeModulationLengthensAndShortensTheDelay) {
  struct Case {
    float time;
    std::int16_t hasRelative;
    float relative;
    std::int16_t hasPeriod;
    float period;
    int expected;
  };
  const Case cases[] = {
      {4.0f, 1, 0.5f, 0, 0.0f, 6}, {4.0f, 1, -1.0f, 0, 0.0f, 0}, {4.0f, 0, 0.5f, 0, 0.0f, 4},
      {4.0f, 0, 0.0f, 1, 3.0f, 7}, {4.0f, 1, 0.5f, 1, 3.0f, 9},  {0.0f, 0, 0.0f, 1, 10.0f, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "time " << c.time << ", relative " << c.hasRelative << "/" << c.relative
                                      << ", period " << c.hasPeriod << "/" << c.period);
    std::fill(line, line + kLine, 0.0f);
    record.timeSamples[0] = c.time;
    state.hasDelayTimeMod[0][0] = c.hasRelative;
    state.hasPeriodDelay[0][0] = c.hasPeriod;
    for (int t = 0; t < 30; ++t) {
      state.delayTimeMod[0][0] = c.relative;
      state.periodDelay[0][0] = c.period;
      const float y = delay(static_cast<float>(t + 1));
      if (t >= c.expected) {
        EXPECT_EQ(y, static_cast<float>(t + 1 - c.expected)) << "sample " << t;
      }
      if (c.hasRelative != 0) {
        EXPECT_EQ(state.delayTimeMod[0][0], 0.0f);
      }
      if (c.hasPeriod != 0) {
        EXPECT_EQ(state.periodDelay[0][0], 0.0f);
      }
    }
  }
}

TEST_F(DelayHoldTest, BlockFormDelaysByTheTimeRoundedUpAcrossTheLineEnd) {
  struct Case {
    float time;
    std::int32_t startWrite;
    int expected;
  };
  const Case cases[] = {
      {2.3f, 0, 3},  {2.3f, 12, 3}, {0.0f, 5, 0},
      {7.0f, 13, 7}, {-4.0f, 9, 0}, {10.0f, 2, 10},  // the longest delay a 16-frame line keeps for 6-frame blocks
  };
  constexpr std::uint32_t kFrames = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "time " << c.time << " from write position " << c.startWrite);
    std::fill(line, line + kLine, 0.0f);
    record.timeSamples[0] = c.time;
    state.writeIndex = c.startWrite;
    int n = 0;
    for (int block = 0; block < 6; ++block) {
      float buffer[kFrames];
      for (float& x : buffer) x = static_cast<float>(++n);
      delayBlock(engine, 0, 0, buffer, kFrames);
      for (std::uint32_t t = 0; t < kFrames; ++t) {
        const int input = block * static_cast<int>(kFrames) + static_cast<int>(t) + 1;
        EXPECT_EQ(buffer[t], input > c.expected ? static_cast<float>(input - c.expected) : 0.0f) << "input " << input;
      }
      advance(kFrames);
    }
  }
  EXPECT_TRUE(outsideUntouched());
}

TEST_F(DelayHoldTest, ReadsAndWritesStayInsideTheLine) {
  // With the line and the input all 1, the interpolation weights sum to 1 for any finite d; a read outside the
  // line would bring in NaN.
  std::fill(line, line + kLine, 1.0f);
  for (const float time : {-3.7f, 0.25f, 17.5f, 40000.25f, 1e9f, -1e9f, 1e10f, -1e10f}) {
    record.timeSamples[0] = time;
    for (int t = 0; t < kLine; ++t) EXPECT_TRUE(std::isfinite(delay(1.0f))) << "time " << time;
  }
  record.timeSamples[0] = std::numeric_limits<float>::quiet_NaN();
  delay(1.0f);

  std::vector<float> block(3 * kLine + 5, 1.0f);
  for (const float time : {3.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
    record.timeSamples[0] = time;
    delayBlock(engine, 0, 0, block.data(), static_cast<std::uint32_t>(block.size()));
    for (const float x : block) EXPECT_EQ(x, 1.0f) << "block time " << time;
  }
  EXPECT_TRUE(outsideUntouched());
}

TEST_F(DelayHoldTest, ModuleWithoutALinePassesItsInput) {
  engine.lineStart[0][0] = nullptr;
  record.timeSamples[0] = 3.0f;
  EXPECT_EQ(delaySample(engine, 0, 0, 0.75f), 0.75f);
  float buffer[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  delayBlock(engine, 0, 0, buffer, 4);
  EXPECT_EQ(buffer[3], 4.0f);
  EXPECT_TRUE(outsideUntouched());
}

TEST_F(DelayHoldTest, SampleHoldKeepsEachValueForItsCountdown) {
  struct Case {
    float time;
    std::int16_t hasRelative;
    float relative;
    std::int16_t hasPeriod;
    float period;
    int run;  // samples each captured value lasts
  };
  const Case cases[] = {
      {3.0f, 0, 0.0f, 0, 0.0f, 4},    {0.0f, 0, 0.0f, 0, 0.0f, 1},  // transparent
      {2.4f, 0, 0.0f, 0, 0.0f, 3},                                  // the countdown runs out below 0.5
      {2.6f, 0, 0.0f, 0, 0.0f, 4},    {2.5f, 0, 0.0f, 0, 0.0f, 4},  // a countdown of exactly 0.5 still holds
      {-2.0f, 0, 0.0f, 0, 0.0f, 1},   {2.0f, 1, 0.5f, 0, 0.0f, 4},  // relative: 2 + 2 x 0.5
      {2.0f, 1, -3.0f, 0, 0.0f, 1},                                 // a negative reload becomes 0
      {100.0f, 0, 0.0f, 1, 5.0f, 6},                                // a tracker's period replaces the time
      {100.0f, 1, 0.5f, 1, 5.0f, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "time " << c.time << ", relative " << c.hasRelative << "/" << c.relative
                                      << ", period " << c.hasPeriod << "/" << c.period);
    record.timeSamples[0] = c.time;
    state.countdown[0][0] = 0.0f;
    state.hasDelayTimeMod[0][0] = c.hasRelative;
    state.hasPeriodDelay[0][0] = c.hasPeriod;
    for (int t = 0; t < 3 * c.run + 1; ++t) {
      state.delayTimeMod[0][0] = c.relative;
      state.periodDelay[0][0] = c.period;
      const float y = sampleHoldSample(engine, 0, 0, static_cast<float>(t + 1));
      ASSERT_EQ(y, static_cast<float>(t / c.run * c.run + 1)) << "sample " << t;
      EXPECT_GE(state.countdown[0][0], -0.5f);  // reloads are never negative
      if (t % c.run != 0) {
        EXPECT_EQ(state.delayTimeMod[0][0], 0.0f);
        EXPECT_EQ(state.periodDelay[0][0], 0.0f);
      }
    }
    if (c.hasRelative != 0 || c.hasPeriod != 0) continue;

    // The block form runs the same countdown, carried from block to block.
    state.countdown[0][0] = 0.0f;
    int n = 0;
    for (int block = 0; block < 4; ++block) {
      float buffer[5];
      for (float& x : buffer) x = static_cast<float>(++n);
      sampleHoldBlock(engine, 0, 0, buffer, 5);
      for (int t = 0; t < 5; ++t) {
        const int index = block * 5 + t;
        EXPECT_EQ(buffer[t], static_cast<float>(index / c.run * c.run + 1)) << "block sample " << index;
      }
    }
  }
}

// The process loop reads a modulated line a vector of samples at a time (as wide as its build allows) where every
// sample of the vector passes the read's checks, and sample by sample where one does not; a stereo delay whose
// channels read at the same delays works out the vector's positions once for both lines. A delay swept by a sine
// across those checks must read what the sample-by-sample loop reads, on every build of the loop.
struct SweptDelay {
  const char* name;
  float time;   // of the delay, in samples
  float depth;  // amount of the sine's time send: the delay swings between time x (1 - depth) and time x (1 + depth)
  float rate;   // of the sine, in Hz
  // How much of the delay's output comes back to it through a second module (none at 0): in such a loop the line is
  // read while it is written.
  float feedback;
};

constexpr SweptDelay kSweeps[] = {
    {"slow chorus sweep", 800.0f, 0.3f, 0.7f, 0.0f},
    {"through zero delay", 6.0f, 1.7f, 3.0f, 0.0f},
    {"past the end of the line", 60000.0f, 0.4f, 0.5f, 0.0f},
    {"beyond any line", 2000.0f, 1e7f, 0.3f, 0.0f},
    {"short loop into frames not yet written", 12.0f, 0.95f, 5.0f, 0.4f},
    {"long loop past the end of the line", 40000.0f, 0.7f, 1.0f, 0.4f},
    // The interpolation weights reach 1e29 here; the faint feedback keeps the loop from overflowing.
    {"loop at delays beyond any line", 12.0f, 4e8f, 2.0f, 1e-30f},
};

constexpr std::uint16_t kOptionWord = 0x300;
constexpr float kRate = 44100.0f;
constexpr std::int32_t kBufferFrames = 512;
constexpr auto kSweepFrames = static_cast<std::size_t>(2 * kRate);

ProgramRecord sweptDelayProgram(const SweptDelay& sweep) {
  ProgramRecord r;
  initProgram(r, kChannels, static_cast<std::int32_t>(kRate), kOptionWord, nullptr, nullptr);
  const auto module = [&r](int l, std::int16_t sourceType, std::int16_t procType, std::int16_t out) {
    r.active[l] = 1;
    r.sourceType[l] = sourceType;
    r.procType[l] = procType;
    for (int c = 0; c < kChannels; ++c) r.outSend[l][c] = out;
    for (int k = 0; k < kSendSlots; ++k) r.modTarget[l][k] = kNoTarget;
  };
  const auto sendTo = [&r](int l, int target, std::int16_t code, float amount) {
    r.modTarget[l][0] = static_cast<std::int16_t>(target);
    r.modDest[l][0] = code;
    r.modAmount[l][0] = amount;
  };
  module(0, source::InputStereo, proc::Delay, 1);
  r.timeSamples[0] = sweep.time;
  module(1, source::Sine, proc::Thru, 0);
  r.oscFreq[1] = sweep.rate;
  sendTo(1, 0, send::DelayTime, sweep.depth);
  if (sweep.feedback != 0.0f) {
    module(2, source::None, proc::Thru, 0);
    sendTo(0, 2, send::Audio, sweep.feedback);
    sendTo(2, 0, send::Audio, 1.0f);
  }
  return r;
}

// Both outputs of two seconds of a tone with noise, in blocks of changing sizes, through one build or the sample loop.
std::vector<float> renderSweep(const SweptDelay& sweep, schedule::BlockProcessor processBlock) {
  auto state = std::make_unique<EngineState>();
  auto engine = std::make_unique<ModularEngine>(state.get());
  ProgramRecord record = sweptDelayProgram(sweep);
  engine->program = &record;
  engine->setBlockSize(kBufferFrames);
  engine->clear();
  std::int32_t integerRate = record.sampleRate;
  prepareRecord(record, state.get(), engine.get(), kOptionWord, kRate, integerRate, kBufferFrames);

  constexpr std::uint32_t kBlocks[] = {512, 37, 1, 300, 128, 511, 64};
  std::vector<float> output(kChannels * kSweepFrames);
  std::vector<float> input[kChannels] = {std::vector<float>(kBufferFrames), std::vector<float>(kBufferFrames)};
  std::uint32_t noise = 12345;
  std::size_t done = 0;
  for (std::size_t b = 0; done < kSweepFrames; ++b) {
    const auto frames =
        static_cast<std::uint32_t>(std::min<std::size_t>(kBlocks[b % std::size(kBlocks)], kSweepFrames - done));
    for (std::uint32_t t = 0; t < frames; ++t) {
      noise = noise * 1664525u + 1013904223u;
      const float tone = std::sin(0.05f * static_cast<float>(done + t));
      input[0][t] = 0.5f * tone + static_cast<float>(noise >> 8) * 0x1p-25f;
      input[1][t] = -0.5f * tone;
    }
    float* inputs[kChannels] = {input[0].data(), input[1].data()};
    float* outputs[kChannels] = {output.data() + done, output.data() + kSweepFrames + done};
    processBlock(*engine, inputs, outputs, frames, kRate, true);
    done += frames;
  }
  return output;
}

TEST(DelayRead, SweptDelayReadsAsTheSampleLoopDoesOnEveryBuild) {
  for (const SweptDelay& sweep : kSweeps) {
    const std::vector<float> expected = renderSweep(sweep, loop::processBlock);
    for (const schedule::Build& build : schedule::availableBuilds()) {
      SCOPED_TRACE(::testing::Message() << sweep.name << ", " << build.name << " build");
      const std::vector<float> output = renderSweep(sweep, build.processBlock);
      const auto differs = std::mismatch(expected.begin(), expected.end(), output.begin(), [](float a, float b) {
                             return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
                           }).first;
      const auto at = static_cast<std::size_t>(differs - expected.begin());
      EXPECT_TRUE(differs == expected.end()) << "output " << at / kSweepFrames << ", sample " << at % kSweepFrames
                                             << ": " << output[at] << " where the sample loop gives " << expected[at];
    }
  }
}

}  // namespace
}  // namespace lumo
