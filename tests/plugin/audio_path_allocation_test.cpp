// Nothing on the audio path may allocate: the built plug-in's allocations are counted while it processes blocks,
// handles events and takes parameter changes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/plugin/allocation_count.h"
#include "tests/plugin/test_programs.h"
#include "tests/support/plugin_under_test.h"
#include "vst/plugin_loader.h"

namespace lumo {
namespace {

// Answers what the plug-in asks without allocating (the recording host of the other tests keeps a log).
vst::IntPtr quietHost(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void* ptr, float) {
  switch (opcode) {
    case vst::audioMasterVersion:
      return 2400;
    case vst::audioMasterGetVendorString:
      std::strcpy(static_cast<char*>(ptr), "Ableton");
      return 1;
    default:
      return 0;
  }
}

// The built plug-in, created through its entry point while the counter confirms that it sees the plug-in's own
// allocations.
class AudioPath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library = vst::PluginLibrary::open(test::PluginUnderTest::path(), error);
    ASSERT_TRUE(library) << error;
    ASSERT_TRUE(test::watchAllocations(library->path(), error)) << error;
    test::AllocationCount creation;
    hosted = vst::HostedEffect::create(*library, quietHost, error);
    ASSERT_TRUE(hosted) << error;
    ASSERT_GT(creation.count(), 0) << "the counter must see the plug-in's allocations";
    effect = hosted->effect();
  }

  std::unique_ptr<vst::PluginLibrary> library;
  std::unique_ptr<vst::HostedEffect> hosted;
  vst::AEffect* effect = nullptr;
};

TEST_F(AudioPath, AllocatesNothing) {
  // A program with six active sliders, so parameter changes become pending and reach their targets.
  ProgramRecord record = test::delayProgram(300.0f);
  for (int s = 0; s < kSliders; ++s) {
    record.sliderTarget[s][0] = static_cast<std::int16_t>(8 + 30 * 0 + (s % 2 == 0 ? 25 : 13));
    record.targetScale[s][0] = 1.0f;
    record.sliderMax[s] = 100.0f;
  }
  std::vector<std::uint8_t> chunk = test::programChunk(record);
  hosted->dispatch(vst::effSetBlockSize, 0, 256);
  ASSERT_EQ(hosted->dispatch(vst::effSetChunk, 1, static_cast<vst::IntPtr>(chunk.size()), chunk.data()), 1);
  hosted->dispatch(vst::effMainsChanged, 0, 1);

  test::StereoBuffers buffers(1000);
  test::MidiEventList midi;
  midi.add(0xB0, 7, 64);
  midi.add(0xC0, 3, 0);
  midi.add(0x90, 60, 100);
  midi.add(0xC0, 3, 0);
  vst::VstEvents* events = midi.events();

  test::AllocationCount audio;
  for (int round = 0; round < 4; ++round) {
    for (int s = 0; s < kSliders; ++s) effect->setParameter(effect, s, 0.1f * static_cast<float>(round + s));
    effect->processReplacing(effect, buffers.inputs(), buffers.outputs(), 256);
    effect->process(effect, buffers.inputs(), buffers.outputs(), 200);
    // Longer than the announced block: processed in pieces.
    effect->processReplacing(effect, buffers.inputs(), buffers.outputs(), 1000);
    hosted->dispatch(vst::effProcessEvents, 0, 0, events);
  }
  EXPECT_EQ(audio.count(), 0);
}

// Every factory program, selected by a MIDI program change (a new program is prepared, the current one restarted)
// and played with its own sliders moved by the host and by mapped controllers.
TEST_F(AudioPath, EveryFactoryProgramIsSelectedByMidiAndPlayedWithoutAllocating) {
  constexpr int kFirstController = 20;
  hosted->dispatch(vst::effSetBlockSize, 0, 512);
  void* data = nullptr;
  const vst::IntPtr size = hosted->dispatch(vst::effGetChunk, 0, 0, &data);
  ASSERT_EQ(size, 47252);
  std::vector<std::uint8_t> bank(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  for (int s = 0; s < kSliders; ++s) bank[28 + s] = static_cast<std::uint8_t>(kFirstController + s);
  ASSERT_EQ(hosted->dispatch(vst::effSetChunk, 0, size, bank.data()), 1);
  hosted->dispatch(vst::effMainsChanged, 0, 1);

  test::StereoBuffers buffers(1500);
  for (int c = 0; c < 2; ++c) {
    for (int t = 0; t < buffers.frames(); ++t) buffers.input(c)[t] = t % 50 == 0 ? 0.9f : -0.1f;
  }
  std::vector<test::MidiEventList> changes(kPrograms);
  std::vector<vst::VstEvents*> events;
  for (int p = 0; p < kPrograms; ++p) {
    changes[p].add(static_cast<std::uint8_t>(0xC0 | (p % 16)), static_cast<std::uint8_t>(p), 0);
    for (int s = 0; s < kSliders; ++s) {
      changes[p].add(0xB0, static_cast<std::uint8_t>(kFirstController + s), static_cast<std::uint8_t>(p * 6 + s));
    }
    events.push_back(changes[p].events());
  }

  for (int p = 0; p < kPrograms; ++p) {
    test::AllocationCount audio;
    for (int round = 0; round < 2; ++round) {
      // Once a change to another program, once a restart of the same one.
      hosted->dispatch(vst::effProcessEvents, 0, 0, events[p]);
      for (int s = 0; s < kSliders; ++s) effect->setParameter(effect, s, 0.04f * static_cast<float>(p + s + round));
      effect->processReplacing(effect, buffers.inputs(), buffers.outputs(), 512);
      effect->process(effect, buffers.inputs(), buffers.outputs(), 100);
      effect->processReplacing(effect, buffers.inputs(), buffers.outputs(), 1500);
    }
    EXPECT_EQ(audio.count(), 0) << "program " << p;
    EXPECT_EQ(hosted->dispatch(vst::effGetProgram), p);
  }
}

}  // namespace
}  // namespace lumo
