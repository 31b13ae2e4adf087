// The latency and tail the host is told for every factory program, at the factory rate and at another one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/support/plugin_under_test.h"

namespace {

struct ProgramTiming {
  int program;
  double latencySeconds;  // 0: no input-to-output delay
  bool unboundedTail;     // answered to the host as 0; every other program rings for 1.5 s
};

constexpr ProgramTiming kTimings[] = {
    {0, 0.2, false},
    {1, 0.0, false},
    {2, 0.0, true},
    {3, 1014.3 / 44100.0, true},
    {4, 0.0, true},
    {5, 0.0, false},
    {6, 0.0, true},
    {7, 0.0, true},
    {8, 0.0, false},
    {9, 0.0, false},
    {10, 657.09 / 44100.0, false},
    {11, 0.06, true},
    {12, 0.015, true},
    {13, 0.0, true},
    {14, 0.0, false},
    {15, 0.0, false},
    {16, 0.0, false},
    {17, 0.0, true},
    {18, 0.0, false},
    {19, 0.0, true},
    {20, 0.0, false},
};

class FactoryTiming : public ::testing::TestWithParam<float> {};

TEST_P(FactoryTiming, EveryProgramReportsItsLatencyAndTail) {
  const float rate = GetParam();
  lumo::test::PluginUnderTest plugin;
  ASSERT_TRUE(plugin.ok()) << plugin.error();
  plugin.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
  plugin.dispatch(vst::effSetBlockSize, 0, 512);
  plugin.dispatch(vst::effMainsChanged, 0, 1);
  for (const ProgramTiming& timing : kTimings) {
    SCOPED_TRACE(timing.program);
    plugin.dispatch(vst::effSetProgram, 0, timing.program);
    const double expectedDelay = std::floor(rate * timing.latencySeconds);
    // Rescaled delay times are floats: the reported delay may land one sample either side of the exact figure.
    EXPECT_LE(std::abs(plugin.effect()->initialDelay - expectedDelay), rate == 44100.0f ? 0.0 : 1.0);
    const auto tail = plugin.dispatch(vst::effGetTailSize);
    EXPECT_EQ(tail, timing.unboundedTail ? 0 : static_cast<vst::IntPtr>(rate * 1.5));
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, FactoryTiming, ::testing::Values(44100.0f, 48000.0f));

}  // namespace
