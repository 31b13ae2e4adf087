// The built plug-in, driven only through its AEffect record, as a host drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tests/plugin/test_programs.h"
#include "tests/support/plugin_under_test.h"

namespace lumo {
namespace {

// Checks the answers, latency, sound and saved state that a host gets from the plug-in. The
// fixture holds one instance with its recording host; tests send it opcodes through dispatch(),
// and some first load a small program with loadProgram() and call resume() before they measure or
// play. Sound tests then pass blocks through processReplacing() or process() and inspect the
// output buffers, while others clear the host's log and count the calls the plug-in made. One
// instance serves a whole test, so later cases run on the state that earlier ones left.
class PluginInterfaceTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can use the effect
  // without checking for it again.
  void SetUp() override { ASSERT_TRUE(plugin.ok()) << plugin.error(); }

  void loadProgram(const ProgramRecord& record) {
    std::vector<std::uint8_t> chunk = test::programChunk(record);
    // Index 1 marks a single program; the bank test below passes 0 for a whole bank. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(plugin.dispatch(vst::effSetChunk, 1, static_cast<vst::IntPtr>(chunk.size()), chunk.data()), 1);
  }

  // Switches off before switching on, so the plug-in sees a full off-to-on change even when it is
  // already running.
  void resume() {
    plugin.dispatch(vst::effMainsChanged, 0, 0);
    plugin.dispatch(vst::effMainsChanged, 0, 1);
  }

  test::PluginUnderTest plugin;
};

TEST_F(PluginInterfaceTest, AnswersWithItsIdentity) {
  const vst::AEffect* effect = plugin.effect();
  EXPECT_EQ(effect->magic, vst::kEffectMagic);
  EXPECT_EQ(effect->uniqueID, vst::fourCharCode("Zorv"));
  EXPECT_EQ(effect->numInputs, 2);
  EXPECT_EQ(effect->numOutputs, 2);
  EXPECT_EQ(effect->numPrograms, 21);
  EXPECT_EQ(effect->numParams, 6);
  EXPECT_EQ(effect->flags,
            vst::effFlagsHasEditor | vst::effFlagsCanMono | vst::effFlagsCanReplacing | vst::effFlagsProgramChunks);
  EXPECT_EQ(plugin.text(vst::effGetEffectName), "Zorvex Lumo");
  EXPECT_EQ(plugin.text(vst::effGetProductString), "Zorvex Lumo");
  EXPECT_EQ(plugin.text(vst::effGetVendorString), "Quendrel Audio, Inc.");
  EXPECT_EQ(plugin.text(vst::effGetErrorText), "good night");
  EXPECT_EQ(plugin.dispatch(vst::effGetVendorVersion), 0x10003);
  EXPECT_EQ(plugin.dispatch(vst::effGetPlugCategory), vst::kPlugCategEffect);
  EXPECT_EQ(plugin.dispatch(vst::effGetVstVersion), 2300);
}

TEST(PluginEntry, RefusesAHostWithoutAVersion) {
  test::HostConfig config;
  config.version = 0;
  test::PluginUnderTest refused(config);
  EXPECT_FALSE(refused.ok());
}

TEST_F(PluginInterfaceTest, CanDoMatchesItsListExactly) {
  struct Case {
    const char* text;
    vst::IntPtr answer;
  };
  // Some refused texts differ from accepted ones only by case, a trailing space or a missing end,
  // so a comparison that ignores case or stops at a prefix fails here.
  const Case cases[] = {
      {"receiveVstEvents", 1},
      {"receiveVstMidiEvent", 1},
      {"plugAsChannelInsert", 1},
      {"plugAsSend", 1},
      {"mixDryWet", 1},
      {"1in2out", 1},
      {"2in2out", 1},
      {"sendVstEvents", -1},
      {"mixdrywet", -1},
      {"ReceiveVstEvents", -1},
      {"2in2out ", -1},
      {"2in", -1},
      {"", -1},
      {"receiveVstTimeInfo", -1},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(plugin.dispatch(vst::effCanDo, 0, 0, text.data()), c.answer) << '"' << c.text << '"';
  }
}

TEST_F(PluginInterfaceTest, PinPropertiesNameBothPairsAndRefuseOtherIndexes) {
  struct Case {
    vst::Int32 opcode;
    vst::Int32 index;
    const char* label;
    const char* shortLabel;
  };
  const Case cases[] = {{vst::effGetInputProperties, 0, "Zorvex input 1", "in 1"},
                        {vst::effGetInputProperties, 1, "Zorvex input 2", "in 2"},
                        {vst::effGetOutputProperties, 0, "Zorvex output 1", "out 1"},
                        {vst::effGetOutputProperties, 1, "Zorvex output 2", "out 2"}};
  for (const Case& c : cases) {
    vst::VstPinProperties properties = {};
    EXPECT_EQ(plugin.dispatch(c.opcode, c.index, 0, &properties), 1);
    EXPECT_STREQ(properties.label, c.label);
    EXPECT_STREQ(properties.shortLabel, c.shortLabel);
    EXPECT_EQ(properties.flags, vst::kVstPinIsActive | vst::kVstPinIsStereo);
  }
  for (vst::Int32 opcode : {vst::effGetInputProperties, vst::effGetOutputProperties}) {
    for (vst::Int32 index : {2, -1}) {
      vst::VstPinProperties properties;
      // The fill pattern shows whether a refused call wrote anything: the first label byte and all
      // four bytes of flags must still be 0x5C.
      std::memset(&properties, 0x5C, sizeof properties);
      EXPECT_EQ(plugin.dispatch(opcode, index, 0, &properties), 0);
      EXPECT_EQ(properties.label[0], 0x5C);
      EXPECT_EQ(properties.flags, 0x5C5C5C5C);
    }
  }
}

TEST_F(PluginInterfaceTest, LatencyAndTailFollowTheRateInUse) {
  loadProgram(test::delayProgram(441.0f));
  struct Case {
    float hostRate;
    vst::Int32 delay;
    vst::IntPtr tail;
  };
  // A 10 ms delay: latency 10 ms, tail at its floor of 1.5 s.
  const Case cases[] = {{0.0f, 441, 66150}, {48000.0f, 480, 72000}, {-1.0f, 441, 66150}};
  // At 48000 Hz the delay becomes 441 * 48000 / 44100 = 480 samples and the tail 1.5 * 48000 =
  // 72000. The rates 0 and -1 must give the 44100 Hz figures; -1 comes after 48000, so keeping the
  // previous rate would fail.
  for (const Case& c : cases) {
    plugin.dispatch(vst::effSetSampleRate, 0, 0, nullptr, c.hostRate);
    resume();
    EXPECT_EQ(plugin.effect()->initialDelay, c.delay) << c.hostRate;
    EXPECT_EQ(plugin.dispatch(vst::effGetTailSize), c.tail) << c.hostRate;
  }
}

TEST_F(PluginInterfaceTest, ResumeAsksForMidi) {
  // Drops the calls logged while the plug-in was created, so the single request counted comes from
  // the off and on pair in resume().
  plugin.host().clear();
  resume();
  EXPECT_EQ(plugin.host().count(vst::audioMasterWantMidi), 1);
}

TEST_F(PluginInterfaceTest, FreshProgramPassesTheLeftInputToBothOutputs) {
  loadProgram(test::freshProgram());
  resume();
  for (bool replacing : {true, false}) {
    test::StereoBuffers buffers(256);
    for (int i = 0; i < buffers.frames(); ++i) {
      buffers.input(0)[i] = std::sin(0.05f * static_cast<float>(i));
      // The right input is a constant that no output may contain, so a leak from it shows at once.
      buffers.input(1)[i] = 0.75f;
      buffers.output(0)[i] = buffers.output(1)[i] = 0.5f;
    }
    if (replacing) {
      plugin.processReplacing(buffers.inputs(), buffers.outputs(), buffers.frames());
    } else {
      plugin.process(buffers.inputs(), buffers.outputs(), buffers.frames());
    }
    // The outputs start at 0.5: replacing must overwrite that value, while adding must keep it
    // under the signal.
    const float base = replacing ? 0.0f : 0.5f;
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < buffers.frames(); ++i) {
        ASSERT_FLOAT_EQ(buffers.output(c)[i], base + buffers.input(0)[i])
            << (replacing ? "replacing " : "adding ") << c << " " << i;
      }
    }
  }
}

// Plays an impulse into a 441-sample delay, runs `between`, and tells whether the echo still comes out.
class DelayMemoryTest : public PluginInterfaceTest {
 protected:
  // The impulse enters at frame 0 and the first block ends at 256, so the echo due at frame 441 is
  // still in the delay memory while `between` runs. If it survives, it appears at frame 441 - 256
  // = 185 of the second block.
  bool echoSurvives(const std::function<void()>& between) {
    test::StereoBuffers impulse(256);
    impulse.input(0)[0] = 1.0f;
    plugin.processReplacing(impulse.inputs(), impulse.outputs(), impulse.frames());
    between();
    test::StereoBuffers after(512);
    plugin.processReplacing(after.inputs(), after.outputs(), after.frames());
    // Compares magnitudes, so an echo with inverted sign counts as well.
    const auto loudest = std::max_element(after.output(0).begin(), after.output(0).end(),
                                          [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    return std::fabs(*loudest) > 0.1f;
  }
};

TEST_F(DelayMemoryTest, ResumeAndBlockSizeChangesClearWhatTheRulesSay) {
  loadProgram(test::delayProgram(441.0f));
  resume();
  // The baseline: without an echo here, the expected losses below would prove nothing.
  EXPECT_TRUE(echoSurvives([] {}));
  EXPECT_FALSE(echoSurvives([this] { resume(); }));
  EXPECT_FALSE(echoSurvives([this] { resume(); })) << "a second resume clears again";
  // The order of these three calls matters. The first expects 1024 to be the size already in use,
  // the second changes it to 512, and the third repeats 512.
  EXPECT_TRUE(echoSurvives([this] { plugin.dispatch(vst::effSetBlockSize, 0, 1024); })) << "same size";
  EXPECT_FALSE(echoSurvives([this] { plugin.dispatch(vst::effSetBlockSize, 0, 512); })) << "new size";
  EXPECT_TRUE(echoSurvives([this] { plugin.dispatch(vst::effSetBlockSize, 0, 512); })) << "same size again";
}

TEST_F(PluginInterfaceTest, OnlyAbletonGetsADisplayRefreshAfterAProgramChange) {
  struct Case {
    std::optional<std::string> vendor;
    int refreshes;
  };
  const Case cases[] = {{"ABLETON", 1}, {"Ableton", 1},        {"aBlEtOn", 1},    {"Ableton Live", 0},
                        {"Ableto", 0},  {"Lumo Test Host", 0}, {std::nullopt, 0}, {"", 0}};
  // The same instance meets a different vendor in each case, so a name remembered from creation
  // would fail. Case is ignored, but the whole name has to match.
  for (const Case& c : cases) {
    plugin.host().setVendorString(c.vendor);
    plugin.host().clear();
    // Two program changes for each case, hence the factor 2 in the expected count.
    plugin.dispatch(vst::effSetProgram, 0, 3);
    plugin.dispatch(vst::effSetProgram, 0, 4);
    EXPECT_EQ(plugin.host().count(vst::audioMasterUpdateDisplay), 2 * c.refreshes) << c.vendor.value_or("(none)");
  }
}

TEST_F(PluginInterfaceTest, ProgramsAreSelectedByHostAndByMidi) {
  plugin.dispatch(vst::effSetProgram, 0, 6);
  EXPECT_EQ(plugin.dispatch(vst::effGetProgram), 6);
  test::MidiEventList events;
  // Status 0xC9 is a program change on the tenth MIDI channel, so selection is not tied to the
  // first one. The note that follows must not disturb it.
  events.add(0xC9, 12, 0);
  events.add(0x90, 60, 100);
  EXPECT_EQ(plugin.dispatch(vst::effProcessEvents, 0, 0, events.events()), 1);
  EXPECT_EQ(plugin.dispatch(vst::effGetProgram), 12);
  test::MidiEventList outOfRange;
  // Programs run from 0 to 20, so 21 is the first number out of range: the event call still
  // answers 1, but program 12 stays selected.
  outOfRange.add(0xC0, 21, 0);
  EXPECT_EQ(plugin.dispatch(vst::effProcessEvents, 0, 0, outOfRange.events()), 1);
  EXPECT_EQ(plugin.dispatch(vst::effGetProgram), 12);
  char name[256] = {};
  EXPECT_EQ(plugin.dispatch(vst::effGetProgramNameIndexed, 21, 0, name), 0);
  EXPECT_EQ(plugin.dispatch(vst::effGetProgramNameIndexed, 20, 0, name), 1);
}

TEST_F(PluginInterfaceTest, ABankChunkMovesItsStateToAnotherInstance) {
  plugin.dispatch(vst::effSetProgram, 0, 8);
  std::string name = "Moved";
  plugin.dispatch(vst::effSetProgramName, 0, 0, name.data());
  void* data = nullptr;
  const vst::IntPtr size = plugin.dispatch(vst::effGetChunk, 0, 0, &data);
  // A fatal check, because the vector below reads exactly this many bytes from the plug-in's
  // pointer.
  ASSERT_EQ(size, 47252);
  const std::vector<std::uint8_t> bank(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);

  test::PluginUnderTest other;
  ASSERT_TRUE(other.ok()) << other.error();
  // The chunk is handed over through a writable pointer, so the second instance gets its own copy
  // of the const bank.
  std::vector<std::uint8_t> copy = bank;
  EXPECT_EQ(other.dispatch(vst::effSetChunk, 0, size, copy.data()), 1);
  EXPECT_EQ(other.dispatch(vst::effGetProgram), 8);
  EXPECT_EQ(other.text(vst::effGetProgramName), "Moved");
}

}  // namespace
}  // namespace lumo
