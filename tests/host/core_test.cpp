// The format-free core driven as a format adapter drives it, with no VST or LV2 host: a host link that records
// what the core tells it.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "host/field_code.h"
#include "host/machine_core.h"

namespace lumo {
namespace {

// Runs a MachineCore against a host link that answers with a fixed rate and block size and logs
// the calls it receives. The fixture builds a new core for each test, which then feeds it
// parameters, MIDI messages, chunks or audio and checks both the core's getters and the log. Tests
// that need a program of their own rewrite the record in slot 5 in place, then select that slot
// before processing. The log starts filling while the core is being constructed, so a test that
// counts calls must allow for earlier entries.
struct RecordingHost : HostLink {
  float rate = 48000.0f;
  std::int32_t block = 256;
  std::vector<std::pair<std::int32_t, float>> automated;
  std::vector<std::int32_t> latencies;
  int displayRefreshes = 0;

  float hostSampleRate() const override { return rate; }
  std::int32_t hostBlockSize() const override { return block; }
  void automate(std::int32_t slider, float value) override { automated.emplace_back(slider, value); }
  void refreshDisplay() override { ++displayRefreshes; }
  void latencyChanged(std::int32_t samples) override { latencies.push_back(samples); }
};

std::vector<std::uint8_t> bankBytes(MachineCore& core) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(&core.program(0));
  // One read spans the whole bank, so the records must lie back to back from program 0, each
  // kRecordSize bytes long.
  return {first, first + kPrograms * kRecordSize};
}

// Slot 5 becomes module 0 delaying the left input to both outputs, its time on slider 0 (0 to 100 ms).
void selectDelaySliderProgram(MachineCore& core) {
  ProgramRecord& record = core.program(5);
  core.initProgram(record, 2);
  record.procType[0] = proc::Delay;
  record.sliderTarget[0][0] = makeFieldCode(0, FieldTime);
  record.targetScale[0][0] = 1.0f;
  record.sliderMin[0] = 0.0f;
  record.sliderMax[0] = 100.0f;
  // In the units of the slider's range, not 0 to 1: 10 ms at 48000 Hz is the 480 samples set
  // below.
  record.sliderValue[0] = 10.0f;
  record.timeSamples[0] = 480.0f;
  // A fatal assertion leaves only this helper; the calling test carries on after a failure here.
  ASSERT_TRUE(core.selectProgram(5));
}

void runBlock(MachineCore& core, std::int32_t frames) {
  std::vector<float> in(static_cast<std::size_t>(frames), 0.25f);
  std::vector<float> out[2] = {std::vector<float>(in.size()), std::vector<float>(in.size())};
  // Both input channels share one buffer, and the output is dropped: callers want only the side
  // effects of processing a block.
  float* inputs[2] = {in.data(), in.data()};
  float* outputs[2] = {out[0].data(), out[1].data()};
  core.process(inputs, outputs, frames, true);
}

class CoreTest : public ::testing::Test {
 protected:
  // Declared before the core so that it is built first and destroyed last; the core already calls
  // it from its constructor.
  RecordingHost host;
  MachineCore core{host};
};

TEST_F(CoreTest, ConstructionSelectsProgramZeroAndReportsItsLatencyAtTheHostRate) {
  EXPECT_EQ(core.currentProgramIndex(), 0);
  // Stops the test before back() is called on an empty vector.
  ASSERT_FALSE(host.latencies.empty());
  // The first factory program delays its input by 0.2 s.
  EXPECT_EQ(host.latencies.back(), 9600);
  EXPECT_EQ(core.modularEngine()->bufferFrames, 256);
  EXPECT_TRUE(host.automated.empty());
}

TEST_F(CoreTest, OnlyTheWindowsSliderChangesAreAutomated) {
  core.selectProgram(2);
  core.setParameter(1, 0.25f);
  core.handleMidiMessage(0xB0, 7, 64);
  core.setParameterAutomated(3, 0.75f);
  // Four changes went in, but only the setParameterAutomated call may reach the host; a plain
  // setParameter and a controller message stay unreported.
  ASSERT_EQ(host.automated.size(), 1u);
  EXPECT_EQ(host.automated[0], std::make_pair(3, 0.75f));
  EXPECT_FLOAT_EQ(core.getParameter(1), 0.25f);
  EXPECT_FLOAT_EQ(core.getParameter(3), 0.75f);
}

TEST_F(CoreTest, MidiLearnsControllersAndSelectsPrograms) {
  core.selectProgram(2);
  core.toggleLearn(2);
  // The low four bits of the status byte carry the channel, so 0xB3 is a controller change on
  // channel 3, counted from 0.
  core.handleMidiMessage(0xB3, 7, 100);
  EXPECT_EQ(core.mappedController(2), 7);
  EXPECT_EQ(core.mappedChannel(2), 3);
  EXPECT_FALSE(core.learnArmed());
  EXPECT_NEAR(core.getParameter(2), 100.0f / 127.0f, 1e-6);
  // Channel 5 still moves the slider learned on channel 3: the controller number alone decides the
  // match here.
  core.handleMidiMessage(0xB5, 7, 127);
  EXPECT_FLOAT_EQ(core.getParameter(2), 1.0f);

  const int refreshes = host.displayRefreshes;
  core.handleMidiMessage(0xC9, 5, 0);
  EXPECT_EQ(core.currentProgramIndex(), 5);
  EXPECT_EQ(host.displayRefreshes, refreshes + 1);
  // Neither a program change to 30 nor a note-on may move the selection away from 5.
  core.handleMidiMessage(0xC0, 30, 0);
  core.handleMidiMessage(0x90, 60, 100);
  EXPECT_EQ(core.currentProgramIndex(), 5);
}

TEST_F(CoreTest, BankChunkCarriesBankSelectionAndMapToAnotherCore) {
  core.selectProgram(2);
  core.toggleLearn(4);
  core.handleMidiMessage(0xB1, 12, 30);
  core.setProgramName("Renamed");
  void* data = nullptr;
  const std::int32_t size = core.getChunk(&data, false);
  ASSERT_EQ(size, kBankChunkSize);
  const std::vector<std::uint8_t> chunk(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);

  RecordingHost otherHost;
  MachineCore other(otherHost);
  std::vector<std::uint8_t> refused = chunk;
  // One wrong leading byte must make the core refuse the chunk and leave its bank and selection
  // untouched.
  refused[0] = 'X';
  const std::vector<std::uint8_t> before = bankBytes(other);
  EXPECT_EQ(other.setChunk(refused.data(), size, false), 0);
  EXPECT_EQ(bankBytes(other), before);
  EXPECT_EQ(other.currentProgramIndex(), 0);

  ASSERT_EQ(other.setChunk(chunk.data(), size, false), 1);
  EXPECT_EQ(other.currentProgramIndex(), 2);
  EXPECT_EQ(other.mappedController(4), 12);
  EXPECT_EQ(other.mappedChannel(4), 1);
  char name[kMaxTextAnswer];
  other.getProgramName(name);
  EXPECT_STREQ(name, "Renamed");
  for (std::int32_t p = 0; p < kPrograms; ++p) {
    if (p == 2) continue;  // the current program's running state and preparation differ
    EXPECT_EQ(std::memcmp(&other.program(p), &core.program(p), kRecordSize), 0) << p;
  }
}

TEST_F(CoreTest, LatencyFollowsADelaySliderAtTheNextBlock) {
  selectDelaySliderProgram(core);
  EXPECT_EQ(host.latencies.back(), 480);
  host.latencies.clear();

  // Halfway along 0 to 100 ms is 50 ms, or 2400 samples at 48000 Hz. The host hears of it only
  // once a block runs.
  core.setParameter(0, 0.5f);
  EXPECT_TRUE(host.latencies.empty());
  runBlock(core, 64);
  ASSERT_EQ(host.latencies.size(), 1u);
  EXPECT_EQ(host.latencies[0], 2400);

  // A second block with the same delay must not report the latency again.
  runBlock(core, 64);
  EXPECT_EQ(host.latencies.size(), 1u);
}

// Slot 5 passes each input to its own output; a non-number on either channel alone, in the vector part of the block
// or in its last frames, reaches the host as silence, and every other sample as it was.
TEST_F(CoreTest, OnlyTheNonNumberSamplesReachTheHostAsSilence) {
  ProgramRecord& record = core.program(5);
  core.initProgram(record, 2);
  record.sourceType[0] = source::InputStereo;
  ASSERT_TRUE(core.selectProgram(5));
  // Not a multiple of 4 or 8, so frames are left over after whole groups of either size.
  constexpr std::int32_t kFrames = 37;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct NonNumber {
    int channel;
    int frame;
    float value;
  };
  // The last, empty case runs on the same core after the others, so silence carried over from an
  // earlier block would show up.
  const std::vector<NonNumber> blocks[] = {
      {{0, 5, std::numeric_limits<float>::quiet_NaN()}, {0, 36, -kInf}}, {{1, 20, kInf}}, {{1, 34, kInf}}, {}};
  for (const std::vector<NonNumber>& nonNumbers : blocks) {
    std::vector<float> in[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    // The channels differ by 0.01 at every frame and no sample is zero, so swapped channels or a
    // wrongly silenced sample exceed the 1e-6 tolerance.
    for (int channel = 0; channel < 2; ++channel) {
      for (int frame = 0; frame < kFrames; ++frame)
        in[channel][frame] = 0.01f * static_cast<float>(frame + 1 + channel);
    }
    std::vector<float> expected[2] = {in[0], in[1]};
    for (const NonNumber& bad : nonNumbers) {
      in[bad.channel][bad.frame] = bad.value;
      expected[bad.channel][bad.frame] = 0.0f;
    }
    std::vector<float> out[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    core.process(inputs, outputs, kFrames, true);
    for (int channel = 0; channel < 2; ++channel) {
      for (int frame = 0; frame < kFrames; ++frame) {
        EXPECT_NEAR(out[channel][frame], expected[channel][frame], 1e-6f)
            << nonNumbers.size() << " non-numbers, channel " << channel << " frame " << frame;
      }
    }
  }
}

}  // namespace
}  // namespace lumo
