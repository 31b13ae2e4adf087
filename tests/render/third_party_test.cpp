// lumo-render hosting VST 2 plug-ins of other makers (Debian's lsp-plugins-vst and dpf-plugins-vst), when installed.
#include <cmath>
#include <filesystem>

#include "tests/render/render_test_support.h"

namespace lumo::render::test {
namespace {

using ThirdPartyTest = RenderTest;

TEST_F(ThirdPartyTest, NeutralDelayCompensatorPassesAudioThrough) {
  const std::string plugin = "/usr/lib/vst/lsp-plugins/comp-delay-stereo.so";
  if (!std::filesystem::exists(plugin)) GTEST_SKIP() << plugin << " is not installed";
  const Audio in = testSignal(2, 3000);
  // The input is kept in memory as well, as the reference for the comparison below.
  writeAudio(path("in.wav"), in);
  // Its defaults: no delay, dry off, wet and output at 0 dB.
  const ToolRun run = render({"-p", plugin, "--block", "300", "--tail", "0", path("in.wav"), path("out.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio out = readAudio(path("out.wav"));
  ASSERT_EQ(out.frames(), in.frames());
  ASSERT_EQ(out.channels, 2);
  // Comparing interleaved samples by index also catches swapped channels or a shift by one frame.
  // The small tolerance allows for rounding in the plug-in's gain stages.
  for (std::size_t i = 0; i < in.samples.size(); ++i) ASSERT_NEAR(out.samples[i], in.samples[i], 1e-6f) << i;
}

TEST_F(ThirdPartyTest, PluginsOfOtherMakersLoadListAndRender) {
  struct Case {
    const char* plugin;
    int outputChannels;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"/usr/lib/vst/PingPongPan-vst.so", 2, {"--param", "0=25u"}},
      {"/usr/lib/vst/lsp-plugins/art-delay-mono.so", 2, {}},                                  // one input, two outputs
      {"/usr/lib/vst/Kars-vst.so", 1, {"--midi", "0:on:57:100", "--midi", "0.1s:off:57:0"}},  // a synth, one output
      {"/usr/lib/vst/MVerb-vst.so", 2, {"--program", "0"}},
  };
  // One mono input of 0.1 seconds at 44100 Hz serves every case; the output file is rewritten each
  // time.
  writeAudio(path("in.wav"), testSignal(1, 4410));
  int found = 0;
  for (const Case& c : cases) {
    if (!std::filesystem::exists(c.plugin)) continue;
    ++found;
    SCOPED_TRACE(c.plugin);
    const ToolRun list = render({"-p", c.plugin, "--list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("\nparameters  "), std::string::npos) << list.out;

    std::vector<std::string> args = {"-p", c.plugin, "--tail", "0.2", path("in.wav"), path("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = render(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio out = readAudio(path("out.wav"));
    EXPECT_EQ(out.channels, c.outputChannels);
    // The tail of 0.2 seconds adds 0.2 * 44100 = 8820 frames to the 4410 of the input, 13230 in
    // all.
    EXPECT_EQ(out.frames(), 4410u + 8820u);
    float peak = 0.0f;
    for (float sample : out.samples) {
      // This has to be checked before the peak, because std::max(peak, NaN) returns peak and would
      // hide the bad sample.
      ASSERT_TRUE(std::isfinite(sample));
      peak = std::max(peak, std::abs(sample));
    }
    EXPECT_GT(peak, 0.01f) << "silent output";
  }
  // The test is skipped only when no plug-in of the table exists; one that is found must pass.
  if (found == 0) GTEST_SKIP() << "no lsp-plugins-vst or dpf-plugins-vst plug-ins installed";
}

}  // namespace
}  // namespace lumo::render::test
