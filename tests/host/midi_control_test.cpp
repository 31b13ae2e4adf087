/*
 * Feeds MIDI to the plug-in both directly, through handleController, and as host event blocks,
 * through processEvents, and checks controller learning, the slider map and program changes. The
 * learning tests arm a slider with toggleLearn, send a controller that then becomes its mapping,
 * and read back the map, the learn state and the slider values. Data bytes arrive as 0..127 and
 * reach the sliders through the same 0..1 range the host uses. The host and window doubles are
 * process-wide, so the fixture resets them before it builds a plug-in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "tests/host/host_fixture.h"

namespace lumo {
namespace {

using test::editorCalls;

// Slot 5 holds a fresh program whose six sliders each drive an output gain over 0..100, and is current.
class MidiControlTest : public ::testing::Test {
 protected:
  // The order matters: the doubles are reset first because building the plug-in already uses them,
  // and the gain sliders go in after initProgram, which fills the record afresh. Selecting slot 5
  // comes last, since moving to another slot is what prepares the record and makes the sliders
  // active.
  void SetUp() override {
    test::resetDoubles();
    plugin = test::makePlugin();
    plugin->initProgram(plugin->program(5), 2);
    for (int s = 0; s < kSliders; ++s) test::makeGainSlider(plugin->program(5), s);
    ASSERT_TRUE(plugin->selectProgram(5));
  }

  float sliderValue(int s) { return plugin->currentProgram().sliderValue[s]; }

  // A slider without a mapping reads as kNoController on channel 0, so those two arguments assert
  // that nothing was learned.
  void expectMap(int s, int controller, int channel) {
    EXPECT_EQ(plugin->mappedController(s), controller) << "slider " << s;
    EXPECT_EQ(plugin->mappedChannel(s), channel) << "slider " << s;
  }

  std::unique_ptr<MachinePlugin> plugin;
};

// A VstEvents block over the given events, laid out as hosts do (one pointer per event).
class EventBlock {
 public:
  // The bytes are stored unmasked, so a test can send data bytes with the top bit set.
  void midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0) {
    vst::VstMidiEvent event = {};
    event.type = vst::kVstMidiType;
    event.byteSize = sizeof event;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    list.push_back(event);
  }
  // Carries the bytes of a program change to 3 under a foreign event type. A handler that ignored
  // the type would select program 3, which shows because slot 5 is current.
  void other(vst::Int32 type) {
    vst::VstMidiEvent event = {};
    event.type = type;
    event.midiData[0] = static_cast<char>(0xC0);
    event.midiData[1] = 3;
    list.push_back(event);
  }
  // The block and its event pointers refer to this object's vectors, so it holds only until the
  // next call that changes them. Storage is made of pointer-sized words for alignment: two for the
  // header and one per event, so three events ask for 5 words. The lower bound keeps an empty
  // block at least as large as the declared struct.
  vst::VstEvents* events() {
    storage.assign(std::max<std::size_t>(2 + list.size(), sizeof(vst::VstEvents) / sizeof(vst::IntPtr)), 0);
    auto* block = reinterpret_cast<vst::VstEvents*>(storage.data());
    block->numEvents = static_cast<vst::Int32>(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) block->events[i] = reinterpret_cast<vst::VstEvent*>(&list[i]);
    return block;
  }

 private:
  std::vector<vst::VstMidiEvent> list;
  std::vector<vst::IntPtr> storage;
};

TEST_F(MidiControlTest, LearnStateFollowsItsTransitions) {
  struct Step {
    const char* what;
    std::function<void(MachinePlugin&)> act;
    bool armed;
    std::int32_t slider;
  };
  // The steps run in order on one plug-in and each starts from the state the previous one left, so
  // inserting or moving a step changes what the later ones expect. An armed state with slider -1
  // is valid: learning is on, but no slider has been picked.
  const Step steps[] = {
      {"toggle 2 arms", [](MachinePlugin& p) { p.toggleLearn(2); }, true, 2},
      {"toggle 2 again disarms", [](MachinePlugin& p) { p.toggleLearn(2); }, false, -1},
      {"toggle 1 arms", [](MachinePlugin& p) { p.toggleLearn(1); }, true, 1},
      {"toggle 4 moves the arm", [](MachinePlugin& p) { p.toggleLearn(4); }, true, 4},
      {"toggle 6 is ignored", [](MachinePlugin& p) { p.toggleLearn(6); }, true, 4},
      {"toggle -1 is ignored", [](MachinePlugin& p) { p.toggleLearn(-1); }, true, 4},
      {"learn on while armed keeps the slider", [](MachinePlugin& p) { p.setLearnMode(true); }, true, 4},
      {"learn off", [](MachinePlugin& p) { p.setLearnMode(false); }, false, -1},
      {"learn on from idle arms no slider", [](MachinePlugin& p) { p.setLearnMode(true); }, true, -1},
      {"forget with no slider only disarms", [](MachinePlugin& p) { p.forgetLearned(); }, false, -1},
      {"forget while idle", [](MachinePlugin& p) { p.forgetLearned(); }, false, -1},
      {"controller on no slider",
       [](MachinePlugin& p) {
         p.setLearnMode(true);
         p.handleController(0, 9, 1);
       },
       false, -1},
  };
  for (const Step& step : steps) {
    step.act(*plugin);
    EXPECT_EQ(plugin->learnArmed(), step.armed) << step.what;
    EXPECT_EQ(plugin->learnSlider(), step.slider) << step.what;
  }
  // Controller 9 arrived while learning was armed without a slider; it ended the learning but may
  // not have left a mapping anywhere.
  for (int s = 0; s < kSliders; ++s) expectMap(s, kNoController, 0);
}

// The controller that completes the learning is also applied: 100 of 127 is about 0.787 for the
// host, which on a linear 0..100 slider gives about 78.74.
TEST_F(MidiControlTest, LearningMapsTheControllerAndMovesTheSliderAtOnce) {
  plugin->toggleLearn(2);
  plugin->handleController(3, 7, 100);
  expectMap(2, 7, 3);
  EXPECT_FALSE(plugin->learnArmed());
  EXPECT_NEAR(plugin->getParameter(2), 100.0f / 127.0f, 1e-6);
  EXPECT_NEAR(sliderValue(2), 100.0f * 100.0f / 127.0f, 1e-4);
  for (int s : {0, 1, 3, 4, 5}) {
    EXPECT_EQ(sliderValue(s), 0.0f) << s;
    expectMap(s, kNoController, 0);
  }

  // The channel is recorded but plays no part in matching.
  plugin->handleController(5, 7, 127);
  // Channel 5 differs from the learned channel 3, yet the slider follows to its maximum, and the
  // stored channel stays 3.
  EXPECT_EQ(sliderValue(2), 100.0f);
  expectMap(2, 7, 3);
}

TEST_F(MidiControlTest, OneControllerCanDriveSeveralSliders) {
  plugin->toggleLearn(2);
  plugin->handleController(0, 7, 10);
  plugin->toggleLearn(4);
  // Slider 2 is still mapped to controller 7 while slider 4 learns it, so this one message moves
  // both. Slider 2 goes from about 7.87 to 100, and its own mapping is kept.
  plugin->handleController(1, 7, 127);
  expectMap(2, 7, 0);
  expectMap(4, 7, 1);
  EXPECT_EQ(sliderValue(2), 100.0f);
  EXPECT_EQ(sliderValue(4), 100.0f);
}

TEST_F(MidiControlTest, Controller123IsNeverLearnedNorFollowed) {
  plugin->toggleLearn(1);
  // Emptied so that the final check concerns only what controller 123 causes.
  editorCalls().parameters.clear();
  plugin->handleController(0, kNoController, 100);
  EXPECT_TRUE(plugin->learnArmed());
  EXPECT_EQ(plugin->learnSlider(), 1);
  // Every slider is unmapped, that is mapped to 123, and none of them moves.
  for (int s = 0; s < kSliders; ++s) EXPECT_EQ(sliderValue(s), 0.0f);
  EXPECT_TRUE(editorCalls().parameters.empty());
}

TEST_F(MidiControlTest, ForgettingUnmapsTheArmedSlider) {
  plugin->toggleLearn(3);
  plugin->handleController(2, 20, 0);
  // The first controller ended the learning, so slider 3 has to be armed again; with no slider
  // armed, forgetLearned would leave the mapping in place.
  plugin->toggleLearn(3);
  plugin->forgetLearned();
  expectMap(3, kNoController, 0);
  EXPECT_FALSE(plugin->learnArmed());
  EXPECT_EQ(plugin->learnSlider(), -1);
}

TEST_F(MidiControlTest, ControllerValuesScaleOntoTheHostRange) {
  struct Case {
    std::int32_t value;
    float host;
  };
  const Case cases[] = {{0, 0.0f}, {64, 64.0f / 127.0f}, {127, 1.0f}};
  plugin->toggleLearn(0);
  plugin->handleController(0, 1, 0);
  for (const Case& c : cases) {
    plugin->handleController(0, 1, c.value);
    EXPECT_NEAR(plugin->getParameter(0), c.host, 1e-6) << c.value;
  }
  // The ends are compared exactly: 127 and 0 must land on the slider's own limits without rounding
  // error.
  plugin->handleController(0, 1, 127);
  EXPECT_EQ(sliderValue(0), plugin->currentProgram().sliderMax[0]);
  plugin->handleController(0, 1, 0);
  EXPECT_EQ(sliderValue(0), plugin->currentProgram().sliderMin[0]);
}

TEST_F(MidiControlTest, ControlChangeEventsReachTheControllerHandler) {
  plugin->toggleLearn(2);
  EventBlock block;
  // Data bytes are read without their top bit.
  block.midi(0xB3, 0x87, 0xE4);
  // 0xB3 is a control change on channel 3; 0x87 without its top bit is controller 7 and 0xE4 is
  // value 100.
  EXPECT_EQ(plugin->processEvents(block.events()), 1);
  expectMap(2, 7, 3);
  EXPECT_NEAR(plugin->getParameter(2), 100.0f / 127.0f, 1e-6);
}

TEST_F(MidiControlTest, ProgramChangesSelectProgramsOfTheBank) {
  struct Case {
    std::uint8_t status;
    std::uint8_t program;
    std::int32_t selected;
  };
  // The cases share one plug-in. Programs 30 and 127 lie outside slots 0..20, so the selection
  // stays at 5 from the case before, while 0x85 loses its top bit and selects 5.
  const Case cases[] = {{0xCA, 5, 5}, {0xC0, 30, 5}, {0xC3, 20, 20}, {0xC0, 0x85, 5}, {0xCF, 127, 5}, {0xC0, 0, 0}};
  for (const Case& c : cases) {
    EventBlock block;
    block.midi(c.status, c.program);
    EXPECT_EQ(plugin->processEvents(block.events()), 1);
    EXPECT_EQ(plugin->currentProgramIndex(), c.selected) << int(c.status) << " " << int(c.program);
    EXPECT_EQ(plugin->getProgram(), c.selected);
  }
}

TEST_F(MidiControlTest, OtherMessagesAndEventsAreIgnored) {
  // With learning armed, a message wrongly taken for a control change would be mapped to slider 1
  // and end the learning.
  plugin->toggleLearn(1);
  EventBlock block;
  block.midi(0x90, 7, 100);  // note on
  block.midi(0xE0, 7, 100);  // pitch bend
  block.other(vst::kVstSysExType);
  EXPECT_EQ(plugin->processEvents(block.events()), 1);
  EXPECT_EQ(plugin->currentProgramIndex(), 5);
  EXPECT_TRUE(plugin->learnArmed());
  for (int s = 0; s < kSliders; ++s) {
    expectMap(s, kNoController, 0);
    EXPECT_EQ(sliderValue(s), 0.0f);
  }
  EventBlock empty;
  EXPECT_EQ(plugin->processEvents(empty.events()), 1);
}

}  // namespace
}  // namespace lumo
