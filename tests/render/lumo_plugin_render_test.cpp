// lumo-render with the built ZorvexLumo.so: the same samples as the plug-in driven directly, its preset files, and
// the demo over every program.
#include <filesystem>
#include <regex>

#include "tests/render/render_test_support.h"
#include "tests/support/plugin_under_test.h"

namespace lumo::render::test {
namespace {

using LumoPluginRenderTest = RenderTest;

// Compares what lumo-render writes to disk with what the plug-in itself produces. The reference
// for the first test is renderDirectly(), which takes the same input, block size and length
// through an instance in this process; the preset test compares the tool with itself, once
// selecting a program and once loading a saved file. The demo test runs a script and checks the
// files and the printed report. Inputs and results pass between the steps as files in the
// fixture's folder, so each render has to succeed before its output is read.
const std::string kLumo = lumo::test::PluginUnderTest::path();
constexpr int kRate = 44100;

struct Setting {
  int program;
  int parameter;  // -1: none
  float value;
};

// What a host that follows the same steps as lumo-render gets from the plug-in, interleaved stereo.
std::vector<float> renderDirectly(const Setting& setting, const Audio& in, int block, std::size_t totalFrames) {
  // A new instance for each call, so no delay memory or parameter carries over from the previous
  // setting.
  lumo::test::PluginUnderTest plugin;
  EXPECT_TRUE(plugin.ok()) << plugin.error();
  // An ASSERT cannot be used in a function that returns a value. The empty result makes the
  // caller's size check fail instead.
  if (!plugin.ok()) return {};
  // The host has to report the same rate and block size as the opcodes below announce, in case the
  // plug-in asks for them.
  plugin.host().setSampleRate(kRate);
  plugin.host().setBlockSize(block);
  plugin.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
  plugin.dispatch(vst::effSetBlockSize, 0, block);
  plugin.dispatch(vst::effSetProgram, 0, setting.program);
  // Set after the program is selected, so the value acts on that program and not on the one the
  // instance starts with.
  if (setting.parameter >= 0) plugin.setParameter(setting.parameter, setting.value);
  plugin.dispatch(vst::effMainsChanged, 0, 1);
  plugin.dispatch(vst::effStartProcess);
  std::vector<float> channels[4];
  for (auto& channel : channels) channel.resize(static_cast<std::size_t>(block));
  float* inputs[2] = {channels[0].data(), channels[1].data()};
  float* outputs[2] = {channels[2].data(), channels[3].data()};
  std::vector<float> result;
  for (std::size_t position = 0; position < totalFrames; position += static_cast<std::size_t>(block)) {
    // The last block may be short: 7205 frames in blocks of 256 make 28 full blocks and one of 37.
    const std::size_t frames = std::min(static_cast<std::size_t>(block), totalFrames - position);
    for (std::size_t i = 0; i < frames; ++i) {
      // Past the end of the input the plug-in is fed silence. With 5000 input frames, the block at
      // 4864 holds 136 frames of signal and 120 of silence.
      const bool inside = position + i < in.frames();
      inputs[0][i] = inside ? in.at(position + i, 0) : 0.0f;
      inputs[1][i] = inside ? in.at(position + i, 1) : 0.0f;
    }
    plugin.processReplacing(inputs, outputs, static_cast<vst::Int32>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
      result.push_back(outputs[0][i]);
      result.push_back(outputs[1][i]);
    }
  }
  plugin.dispatch(vst::effStopProcess);
  plugin.dispatch(vst::effMainsChanged, 0, 0);
  return result;
}

TEST_F(LumoPluginRenderTest, RenderGivesTheSamplesOfThePluginDrivenDirectly) {
  const Setting settings[] = {{6, -1, 0.0f}, {18, -1, 0.0f}, {20, 0, 0.8f}};
  const Audio in = testSignal(2, 5000, kRate);
  writeAudio(path("in.wav"), in);
  constexpr int kBlock = 256;
  const std::size_t total = in.frames() + 2205;  // tail 0.05 s
  for (const Setting& setting : settings) {
    SCOPED_TRACE("program " + std::to_string(setting.program));
    std::vector<std::string> args = {"-p",           kLumo,          "--program", std::to_string(setting.program),
                                     "--block",      "256",          "--tail",    "0.05",
                                     path("in.wav"), path("out.wav")};
    if (setting.parameter >= 0) {
      // std::to_string writes six decimals, enough for 0.8; a value that needs more would reach
      // the tool rounded and no longer match the direct run.
      args.insert(args.end(), {"--param", std::to_string(setting.parameter) + "=" + std::to_string(setting.value)});
    }
    const ToolRun run = render(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio out = readAudio(path("out.wav"));
    ASSERT_EQ(out.frames(), total);
    const std::vector<float> expected = renderDirectly(setting, in, kBlock, total);
    ASSERT_EQ(out.samples.size(), expected.size());
    // Exact equality on purpose: both routes feed the same blocks to the same plug-in, so no
    // rounding tolerance is needed.
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(out.samples[i], expected[i]) << "sample " << i;
  }
}

TEST_F(LumoPluginRenderTest, PresetFilesCarryThePluginsState) {
  const ToolRun list = render({"-p", kLumo, "--list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  std::smatch version;
  // Takes the version from the tool's own listing, to be compared with the version field of both
  // files below.
  ASSERT_TRUE(std::regex_search(list.out, version, std::regex("id          'Zorv', version (-?[0-9]+)"))) << list.out;
  // Only the file name differs between the two runs, so its extension decides whether one program
  // or the whole bank is saved.
  for (const char* file : {"p.fxp", "b.fxb"}) {
    ASSERT_EQ(render({"-p", kLumo, "--program", "7", "--save", path(file)}).exitCode, 0);
  }

  struct Case {
    const char* file;
    const char* kind;
    std::int32_t count;
    std::size_t chunkAt;
    std::int32_t chunkSize;
  };
  // The chunk sizes agree with a 44-byte header and records of 2248 bytes: 44 + 2248 = 2292 for
  // one program, 44 + 21 * 2248 = 47252 for the bank. The count is parameters for a program and
  // programs for a bank.
  const Case cases[] = {{"p.fxp", "FPCh", 6, 60, 2292}, {"b.fxb", "FBCh", 21, 160, 47252}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<unsigned char> file = readBytes(path(c.file));
    ASSERT_EQ(file.size(), c.chunkAt + static_cast<std::size_t>(c.chunkSize));
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "CcnK");
    // The size field leaves out the first eight bytes: p.fxp has 60 + 2292 = 2352 bytes and stores
    // 2344.
    EXPECT_EQ(bigEndian32(file, 4), static_cast<std::int32_t>(file.size() - 8));
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), c.kind);
    EXPECT_EQ(std::string(file.begin() + 16, file.begin() + 20), "Zorv");
    EXPECT_EQ(bigEndian32(file, 20), std::stoi(version[1]));
    EXPECT_EQ(bigEndian32(file, 24), c.count);
    EXPECT_EQ(bigEndian32(file, c.chunkAt - 4), c.chunkSize);
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(c.chunkAt),
                          file.begin() + static_cast<std::ptrdiff_t>(c.chunkAt) + 4),
              "Zorv");
  }
  // The bank also stores which program was current when it was saved.
  EXPECT_EQ(bigEndian32(readBytes(path("b.fxb")), 28), 7);

  // Loading either file renders as selecting program 7 does.
  writeAudio(path("in.wav"), testSignal(2, 3000, kRate));
  ASSERT_EQ(render({"-p", kLumo, "--program", "7", "--tail", "0.1", path("in.wav"), path("direct.wav")}).exitCode, 0);
  const Audio direct = readAudio(path("direct.wav"));
  for (const char* file : {"p.fxp", "b.fxb"}) {
    SCOPED_TRACE(file);
    const ToolRun run =
        render({"-p", kLumo, "--load", path(file), "--tail", "0.1", path("in.wav"), path("loaded.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readAudio(path("loaded.wav")).samples, direct.samples);
  }
}

TEST_F(LumoPluginRenderTest, DemoRendersEveryProgram) {
  const ToolRun demo = run({"bash", LUMO_DEMO_SCRIPT, "--build", LUMO_BUILD_DIR, "--out", folder.string()});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  std::vector<std::string> renders;
  for (const std::string& name : folderEntries()) {
    // The pattern must match the whole name, which keeps input.wav out of the list.
    if (std::regex_match(name, std::regex("[0-9][0-9](-[A-Za-z0-9+_-]+)?\\.wav"))) renders.push_back(name);
  }
  // Fatal, because the loop below indexes all 21 entries.
  ASSERT_EQ(renders.size(), 21u) << demo.out;
  const Audio input = readAudio(path("input.wav"));
  EXPECT_EQ(input.channels, 2);
  EXPECT_EQ(input.sampleRate, kRate);
  EXPECT_EQ(input.frames(), 4u * kRate);
  for (int program = 0; program < 21; ++program) {
    SCOPED_TRACE(renders[program]);
    // Relies on folderEntries() giving the names in order; the two-digit prefix then makes name
    // order equal program order.
    EXPECT_TRUE(renders[program].starts_with((program < 10 ? "0" : "") + std::to_string(program)));
    const Audio out = readAudio(path(renders[program]));
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.sampleRate, kRate);
    EXPECT_GT(out.frames(), input.frames());
    // Anchored to a line start and followed by two spaces, so program 1 cannot match the line of
    // program 11. The dot does not cross a line break, so all the figures must stand on one line.
    const std::regex line("(^|\\n) *" + std::to_string(program) + "  .* latency -?[0-9]+ samples, tail .*, peak .*\\n");
    EXPECT_TRUE(std::regex_search(demo.out, line)) << demo.out;
  }
}

}  // namespace
}  // namespace lumo::render::test
