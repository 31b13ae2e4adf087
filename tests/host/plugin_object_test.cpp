/*
 * Checks the plugin object as a host meets it, through its own methods and through the AEffect
 * function table, against a fake host and a fake editor that record calls. The fixture gives each
 * test a new plugin, and tests that need a known sound set up slot 5 and select it. A slider
 * change reaches the program record when a block is processed, and a latency changed that way is
 * announced at the next idle call. A record edited by hand needs a new selection, a resume or a
 * direct update call before the derived values are read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/program_preparation.h"
#include "host/field_code.h"
#include "tests/host/host_fixture.h"

namespace lumo {
namespace {

using test::editorCalls;
using test::fakeHost;

class PluginObjectTest : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture, and with it the plugin member, before SetUp runs. The reset
  // therefore also wipes what construction recorded, and a test about construction has to reset
  // first and then build its own plugin.
  void SetUp() override { test::resetDoubles(); }

  // A fresh program (module 0 passing the left input to both outputs) made current in slot 5.
  void selectFreshProgram() {
    plugin->initProgram(plugin->program(5), 2);
    // ASSERT_TRUE leaves only this helper on failure; the calling test goes on.
    ASSERT_TRUE(plugin->selectProgram(5));
  }

  std::unique_ptr<MachinePlugin> plugin = test::makePlugin();
};

// Restates the expected sizing rule independently of the engine. The frames per line shrink as
// delays are added, so the total stays within 65536: two lines of 32768, four of 16384, eight of
// 8192. Without a delay the line is a single frame.
std::int32_t expectedLineFrames(const ProgramRecord& record) {
  int delayModules = 0;
  // A delay type in an inactive module does not count; the condition adds 0 or 1.
  for (int m = 0; m < kModules; ++m) delayModules += record.active[m] != 0 && isDelayType(record.procType[m]);
  if (delayModules == 0) return 1;
  if (delayModules == 1) return 65536;
  if (delayModules == 2) return 32768;
  return delayModules <= 4 ? 16384 : 8192;
}

TEST_F(PluginObjectTest, ConstructionSelectsAndPreparesProgramZero) {
  EXPECT_EQ(plugin->currentProgramIndex(), 0);
  EXPECT_EQ(plugin->getProgram(), 0);
  EXPECT_EQ(&plugin->currentProgram(), &plugin->program(0));
  const ProgramRecord& record = plugin->program(0);
  EXPECT_EQ(record.sampleRate, 44100);
  EXPECT_EQ(record.channelFlags & ~0x7, 0x300);
  EXPECT_EQ(record.lineFrames, expectedLineFrames(record));

  ASSERT_NE(plugin->modularEngine(), nullptr);
  // Addresses are compared, because the engine must work on the plugin's own program and state and
  // not on copies.
  EXPECT_EQ(plugin->modularEngine()->program, &plugin->program(0));
  EXPECT_EQ(plugin->modularEngine()->state, &plugin->engineState());
  EXPECT_EQ(plugin->modularEngine()->bufferFrames, plugin->getBlockSize());

  EXPECT_FALSE(plugin->learnArmed());
  EXPECT_EQ(plugin->learnSlider(), -1);
  for (int s = 0; s < kSliders; ++s) {
    EXPECT_EQ(plugin->mappedController(s), kNoController);
    EXPECT_EQ(plugin->mappedChannel(s), 0);
  }
}

TEST_F(PluginObjectTest, PublishesItsIdentityInTheEffectRecord) {
  const vst::AEffect* effect = plugin->getAeffect();
  EXPECT_EQ(effect->numInputs, 2);
  EXPECT_EQ(effect->numOutputs, 2);
  EXPECT_EQ(effect->numPrograms, 21);
  EXPECT_EQ(effect->numParams, 6);
  EXPECT_EQ(effect->uniqueID, vst::fourCharCode("Zorv"));
  const vst::Int32 expected =
      vst::effFlagsHasEditor | vst::effFlagsCanMono | vst::effFlagsCanReplacing | vst::effFlagsProgramChunks;
  EXPECT_EQ(effect->flags, expected);

  auto withoutEditor = test::makePlugin(false);
  EXPECT_EQ(withoutEditor->getAeffect()->flags & vst::effFlagsHasEditor, 0);
  EXPECT_EQ(withoutEditor->editorLink(), nullptr);
}

TEST_F(PluginObjectTest, EditStyleFollowsTheHostProductString) {
  struct Case {
    std::optional<std::string> product;
    std::int32_t style;
  };
  const Case cases[] = {{"Some Host", kDoubleClickStyle}, {"", 0}, {std::nullopt, 0}};
  for (const Case& c : cases) {
    // The reset comes before the product is set, since it would undo that setting, and both come
    // before construction, which is when the style is passed to the editor.
    test::resetDoubles();
    fakeHost().product = c.product;
    auto subject = test::makePlugin();
    ASSERT_EQ(editorCalls().editStyles.size(), 1u);
    EXPECT_EQ(editorCalls().editStyles[0], c.style) << c.product.value_or("(no answer)");
  }
}

TEST_F(PluginObjectTest, DestructionLeavesTheWindowToTheEffectBase) {
  int destroyed = 0;
  struct CountingEditor : test::FakeEditor {
    CountingEditor(MachinePlugin* plugin, int* counter) : FakeEditor(plugin), counter(counter) {}
    ~CountingEditor() override { ++*counter; }
    int* counter;
  };
  auto* subject = new MachinePlugin(test::fakeHostCallback, nullptr);
  // The pointer is not handed over here: constructing the editor registers it with the plugin, as
  // the next check shows.
  auto* editor = new CountingEditor(subject, &destroyed);
  EXPECT_EQ(subject->getEditor(), editor);
  delete subject;
  // One destruction means the effect base deleted the editor and the plugin's destructor did not
  // delete it as well.
  EXPECT_EQ(destroyed, 1);
}

TEST_F(PluginObjectTest, EntryRefusesHostsWithoutAVersion) {
  EXPECT_EQ(createMachinePlugin(nullptr, nullptr), nullptr);
  fakeHost().version = 0;
  EXPECT_EQ(createMachinePlugin(test::fakeHostCallback, nullptr), nullptr);

  fakeHost().version = 2400;
  vst::AEffect* effect = createMachinePlugin(test::fakeHostCallback, nullptr);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->magic, vst::kEffectMagic);
  EXPECT_EQ(effect->numPrograms, 21);
  // The test holds only the C record, so it closes the plugin through the dispatcher, as a host
  // does.
  effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(PluginObjectTest, SampleRateInUseReplacesRatesThatAreNotPositive) {
  struct Case {
    float host;
    float inUse;
  };
  // NaN fails every comparison, so the rule has to be "use the rate if it is above 0", not
  // "replace it if it is 0 or below". The last case shows that a fractional rate is not rounded.
  const Case cases[] = {{48000.0f, 48000.0f},
                        {0.0f, 44100.0f},
                        {-96000.0f, 44100.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 44100.0f},
                        {22050.5f, 22050.5f}};
  for (const Case& c : cases) {
    // One plugin serves all cases, so the 0 that follows 48000 proves a fall back to 44100 and not
    // to the previous rate.
    plugin->setSampleRate(c.host);
    EXPECT_EQ(plugin->sampleRateInUse(), c.inUse) << c.host;
  }
}

TEST_F(PluginObjectTest, LatencyIsReportedInSamplesAtTheRateInUse) {
  selectFreshProgram();
  // Module 0 becomes a 10 ms delay from the left input to both outputs.
  plugin->currentProgram().procType[0] = proc::Delay;
  plugin->currentProgram().timeSamples[0] = 441.0f;
  // With the host rate at 0 the conversion must use 44100: 441 samples are 0.01 s, and 0.01 s
  // times 44100 gives 441 again. Using the raw rate would give no latency.
  plugin->setSampleRate(0.0f);
  plugin->updateLatency();
  EXPECT_NEAR(plugin->latency(), 0.01, 1e-12);
  EXPECT_EQ(plugin->getAeffect()->initialDelay, 441);
}

TEST_F(PluginObjectTest, ResumePreparesPlaybackAgainEveryTime) {
  selectFreshProgram();
  ModularEngine& engine = *plugin->modularEngine();
  // The second round shows that the clearing is repeated and not done only on the first resume.
  for (int round = 0; round < 2; ++round) {
    // Each value is dirtied so that a resume which skipped it would be noticed.
    plugin->engineState().writeIndex = 17;
    plugin->engineState().clearRequest = 0;
    plugin->currentProgram().oscPhase[0][1] = 2.5f;
    engine.delayMemory[100] = 1.0f;
    engine.blockBuffers[0][0][3] = 1.0f;
    fakeHost().calls.clear();

    plugin->resume();

    EXPECT_EQ(plugin->engineState().writeIndex, 0);
    EXPECT_EQ(plugin->engineState().clearRequest, 1);
    EXPECT_EQ(plugin->currentProgram().oscPhase[0][1], plugin->currentProgram().startPhase[0]);
    EXPECT_EQ(engine.delayMemory[100], 0.0f) << "round " << round;
    EXPECT_EQ(engine.blockBuffers[0][0][3], 0.0f) << "round " << round;
    EXPECT_EQ(fakeHost().count(vst::audioMasterWantMidi), 1);
  }
}

TEST_F(PluginObjectTest, ResumeRescalesTheProgramToANewRate) {
  selectFreshProgram();
  plugin->currentProgram().timeSamples[0] = 441.0f;
  // 441 samples at 44100 are 10 ms, which take 882 samples at 88200.
  plugin->setSampleRate(88200.0f);
  plugin->resume();
  EXPECT_EQ(plugin->currentProgram().sampleRate, 88200);
  EXPECT_FLOAT_EQ(plugin->currentProgram().timeSamples[0], 882.0f);
}

TEST_F(PluginObjectTest, BlockSizeChangeClearsTheEngineOnlyWhenItReallocates) {
  ModularEngine& engine = *plugin->modularEngine();
  // A marker in the delay memory tells the two cases apart: it survives a call with the size
  // already in use and is gone after a real change.
  engine.delayMemory[5] = 1.0f;
  plugin->setBlockSize(plugin->getBlockSize());
  EXPECT_EQ(engine.delayMemory[5], 1.0f);

  plugin->setBlockSize(256);
  EXPECT_EQ(plugin->getBlockSize(), 256);
  // Read through the reference taken at the start, so the engine object itself must outlive the
  // change of its buffers.
  EXPECT_EQ(engine.bufferFrames, 256);
  EXPECT_EQ(engine.delayMemory[5], 0.0f);
}

// Fills both inputs with distinct ramps and both outputs with `outputStart`, with a guard region after each buffer.
struct Block {
  static constexpr int kGuard = 16;
  static constexpr float kGuardValue = 12345.0f;

  Block(int frames, float outputStart) : frames(frames) {
    for (int c = 0; c < 2; ++c) {
      in[c].assign(frames + kGuard, kGuardValue);
      out[c].assign(frames + kGuard, kGuardValue);
      for (int i = 0; i < frames; ++i) {
        // The inputs differ in slope and sign, so at frame 100 they are 0.1 and -0.2 and a swapped
        // or mixed channel shows.
        in[c][i] = (c == 0 ? 0.001f : -0.002f) * static_cast<float>(i % 500);
        out[c][i] = outputStart;
      }
      // Taken only after the vectors have their final size, since assign may move the storage. A
      // copied Block would still point into the original's vectors.
      inputs[c] = in[c].data();
      outputs[c] = out[c].data();
    }
  }

  int frames;
  std::vector<float> in[2];
  std::vector<float> out[2];
  float* inputs[2];
  float* outputs[2];
};

TEST_F(PluginObjectTest, LongHostBlocksRunInPiecesAndNeverWritePastTheBuffers) {
  selectFreshProgram();
  // 200 frames against a block size of 64 need pieces of 64, 64, 64 and 8, so both full pieces and
  // a short last one are run.
  plugin->setBlockSize(64);
  plugin->resume();
  for (bool replacing : {true, false}) {
    // Replacing must wipe the 9, while the accumulating call must add to the 0.25.
    const float start = replacing ? 9.0f : 0.25f;
    Block block(200, start);
    if (replacing) {
      plugin->processReplacing(block.inputs, block.outputs, block.frames);
    } else {
      plugin->process(block.inputs, block.outputs, block.frames);
    }
    const float base = replacing ? 0.0f : start;
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < block.frames; ++i) {
        ASSERT_FLOAT_EQ(block.out[c][i], base + block.in[0][i]) << "channel " << c << " frame " << i;
      }
      for (int i = block.frames; i < block.frames + Block::kGuard; ++i) {
        ASSERT_EQ(block.out[c][i], Block::kGuardValue);
      }
    }
  }
}

TEST_F(PluginObjectTest, WithoutEngineBuffersABlockOnlyAppliesPendingSliders) {
  // The slider has to be in the record before the selection prepares it, so the helper that does
  // both at once is not used.
  plugin->initProgram(plugin->program(5), 2);
  test::makeGainSlider(plugin->program(5), 0);
  ASSERT_TRUE(plugin->selectProgram(5));
  // Zero frames make the engine count as having no buffers.
  plugin->modularEngine()->bufferFrames = 0;
  plugin->setParameter(0, 0.5f);

  Block block(32, 3.0f);
  plugin->processReplacing(block.inputs, block.outputs, block.frames);

  EXPECT_FLOAT_EQ(plugin->currentProgram().outGain[0][0], 0.5f);
  for (int c = 0; c < 2; ++c) {
    // The output is left as it was, not even silenced.
    for (int i = 0; i < block.frames; ++i) ASSERT_EQ(block.out[c][i], 3.0f);
  }
}

TEST_F(PluginObjectTest, ProgramChangeTellsTheWindow) {
  // Construction may already have refreshed the window, so the counts are relative.
  const int before = editorCalls().refreshes;
  ASSERT_TRUE(plugin->selectProgram(3));
  EXPECT_EQ(editorCalls().refreshes, before + 1);
  plugin->afterChunkLoad();
  EXPECT_EQ(editorCalls().refreshes, before + 2);
}

// The host hears of a new latency through ioChanged, but only on a user-interface call: a change on the audio
// thread waits for the next idle call. Program 0 delays by 0.2 s, program 1 not at all, program 2 neither.
TEST_F(PluginObjectTest, LatencyChangesAreAnnouncedFromUserInterfaceCalls) {
  vst::AEffect* effect = plugin->getAeffect();
  const auto dispatch = [effect](vst::Int32 opcode, vst::IntPtr value = 0, void* ptr = nullptr) {
    return effect->dispatcher(effect, opcode, 0, value, ptr, 0.0f);
  };
  const auto announcements = [] { return fakeHost().count(vst::audioMasterIOChanged); };
  EXPECT_EQ(announcements(), 0);
  dispatch(vst::effMainsChanged, 1);
  // Switching on resumes the plugin, but the latency is the one already known, so nothing is
  // announced.
  EXPECT_EQ(announcements(), 0);

  dispatch(vst::effSetProgram, 1);
  EXPECT_EQ(effect->initialDelay, 0);
  EXPECT_EQ(announcements(), 1);
  dispatch(vst::effSetProgram, 2);
  // Both programs have zero latency, so a program change alone is no reason to call the host.
  EXPECT_EQ(announcements(), 1);

  // A MIDI program change on the audio thread.
  vst::VstMidiEvent change{};
  change.type = vst::kVstMidiType;
  change.byteSize = sizeof change;
  // Status 0xC0 is a MIDI program change on the first channel; the data byte after it selects
  // program 0.
  change.midiData[0] = static_cast<char>(0xC0);
  change.midiData[1] = 0;
  vst::VstEvents events{};
  events.numEvents = 1;
  events.events[0] = reinterpret_cast<vst::VstEvent*>(&change);
  dispatch(vst::effProcessEvents, 0, &events);
  // 0.2 s at 44100 is 8820 samples. The record is updated at once, and only the call to the host
  // waits.
  EXPECT_EQ(effect->initialDelay, 8820);
  EXPECT_EQ(announcements(), 1);
  dispatch(vst::effEditIdle);
  EXPECT_EQ(announcements(), 2);
  dispatch(vst::effEditIdle);
  // The first idle call used up the pending announcement.
  EXPECT_EQ(announcements(), 2);
}

TEST_F(PluginObjectTest, AutomatedDelaySliderAnnouncesItsLatencyAtTheNextIdleCall) {
  selectFreshProgram();
  ProgramRecord& record = plugin->currentProgram();
  record.procType[0] = proc::Delay;
  record.timeSamples[0] = 441.0f;
  record.sliderTarget[0][0] = makeFieldCode(0, FieldTime);
  record.targetScale[0][0] = 1.0f;
  record.sliderMax[0] = 100.0f;
  // Selecting the same slot again prepares the record with the edits made above.
  ASSERT_TRUE(plugin->selectProgram(5));
  vst::AEffect* effect = plugin->getAeffect();
  // Flushes any announcement left over from the setup, so that the count below starts clean.
  effect->dispatcher(effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
  const int before = fakeHost().count(vst::audioMasterIOChanged);

  effect->setParameter(effect, 0, 0.5f);
  Block block(32, 0.0f);
  effect->processReplacing(effect, block.inputs, block.outputs, block.frames);
  // Host value 0.5 on a range up to 100 is 50 ms, or 2205 samples. The slider is applied inside
  // the block, which is why the announcement has to wait.
  EXPECT_EQ(effect->initialDelay, 2205);
  EXPECT_EQ(fakeHost().count(vst::audioMasterIOChanged), before);
  effect->dispatcher(effect, vst::effEditIdle, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(fakeHost().count(vst::audioMasterIOChanged), before + 1);
}

}  // namespace
}  // namespace lumo
