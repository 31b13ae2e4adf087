#include "engine/delay_hold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/modular_engine.h"
#include "engine/program_record.h"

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

}  // namespace
}  // namespace lumo
