/*
 * Runs whole blocks through ModularEngine::process and checks routing, sends, per-block counts,
 * module modes, delay line partitioning and memory bounds. Record, state and engine are tied by
 * pointers: a test writes routing into the record, calls prepare() where derived values such as
 * the line length matter, runs a block and reads the outputs or the state left behind. State
 * survives from block to block, so many table-driven tests start a case with initProgram. Exact
 * comparisons use the inputs as process hands them back. Tests towards the end look instead for
 * sentinel damage and out-of-range positions under random or extreme settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/modular_engine.h"
#include "engine/program_preparation.h"
#include "engine/program_record.h"

namespace lumo {
namespace {

constexpr float kRate = 44100.0f;
constexpr std::uint16_t kOptionWord = 0x300;
constexpr std::uint32_t kFrames = 64;
constexpr std::int32_t kCapacity = 4096;

// Neighbouring samples differ, so an output that is a sample early or late fails the comparison,
// which constant input would hide.
std::vector<float> ramp(float start, float step, std::uint32_t frames = kFrames) {
  std::vector<float> v(frames);
  for (std::uint32_t t = 0; t < frames; ++t) v[t] = start + step * static_cast<float>(t);
  return v;
}

// Values such as 0.5 stay exact through process: the 1e-15 bias it adds to its inputs is lost in
// rounding at that size.
std::vector<float> constant(float value, std::uint32_t frames = kFrames) {
  return std::vector<float>(frames, value);
}

// The in vectors hold the inputs as process left them, bias included, which is what the modules
// read; expected outputs are therefore computed from them and not from the vectors passed to
// run().
struct Io {
  std::vector<float> in[2];
  std::vector<float> out[2];
};

// A fresh program on an engine with room for kCapacity frames: module 0 passes the left input to both outputs.
class ProcessLoop : public ::testing::Test {
 protected:
  ProcessLoop() {
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    engine.program = &record;
    engine.setBlockSize(kCapacity);
    engine.clear();
  }

  // Call it once routing is complete: line length depends on the active delay modules, and eight
  // of them give record.lineFrames 8192.
  void prepare(std::int32_t hostBlock = kFrames) {
    std::int32_t integerRate = 44100;
    prepareRecord(record, &state, &engine, kOptionWord, kRate, integerRate, hostBlock);
  }

  void switchAllOff() { std::fill(std::begin(record.active), std::end(record.active), std::int16_t{0}); }

  // Module m runs source through Thru to the flagged outputs and sends nothing.
  void route(int m, std::int16_t source, std::int16_t toLeft, std::int16_t toRight) {
    record.active[m] = 1;
    record.sourceType[m] = source;
    record.procType[m] = proc::Thru;
    record.outSend[m][0] = toLeft;
    record.outSend[m][1] = toRight;
  }

  void sendFrom(int m, int slot, std::int16_t code, std::int16_t target, float amount) {
    record.modDest[m][slot] = code;
    record.modTarget[m][slot] = target;
    record.modAmount[m][slot] = amount;
  }

  Io run(const std::vector<float>& left, const std::vector<float>& right, bool replacing = true, float previous = 0.0f,
         float rate = kRate) {
    const auto frames = static_cast<std::uint32_t>(left.size());
    // Outputs start at previous, so replacing a block and adding to it give different results.
    Io io{{left, right}, {std::vector<float>(frames, previous), std::vector<float>(frames, previous)}};
    float* inputs[2] = {io.in[0].data(), io.in[1].data()};
    float* outputs[2] = {io.out[0].data(), io.out[1].data()};
    engine.process(inputs, outputs, 2, frames, rate, replacing);
    return io;
  }

  Io runSilence(std::uint32_t frames, float rate = kRate) {
    return run(constant(0.0f, frames), constant(0.0f, frames), true, 0.0f, rate);
  }

  EngineState state{};
  ModularEngine engine{&state};
  ProgramRecord record;
};

TEST_F(ProcessLoop, FreshProgramPassesTheLeftInputToBothOutputs) {
  const Io io = run(ramp(0.01f, 0.01f), ramp(-0.5f, 0.003f));
  for (std::uint32_t t = 0; t < kFrames; ++t) {
    ASSERT_EQ(io.out[0][t], io.in[0][t]) << t;
    ASSERT_EQ(io.out[1][t], io.in[0][t]) << t;
  }
}

TEST_F(ProcessLoop, BlockReplacesOrIsAddedToTheOutputs) {
  struct Case {
    bool moduleRuns;
    bool replacing;
  };
  const Case cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  constexpr float kPrevious = 0.25f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "module runs " << c.moduleRuns << ", replacing " << c.replacing);
    record.active[0] = c.moduleRuns ? 1 : 0;
    // With module 0 off and no replacing, the 0.25 must stay untouched; the right input's 0.7 must
    // not appear at all.
    const Io io = run(ramp(0.1f, 0.01f), constant(0.7f), c.replacing, kPrevious);
    for (int ch = 0; ch < kChannels; ++ch) {
      for (std::uint32_t t = 0; t < kFrames; ++t) {
        const float base = c.replacing ? 0.0f : kPrevious;
        ASSERT_EQ(io.out[ch][t], base + (c.moduleRuns ? io.in[0][t] : 0.0f)) << ch << "/" << t;
      }
    }
  }
}

TEST_F(ProcessLoop, EachOutputIsScaledByTheNumberOfModuleChannelsFeedingIt) {
  // Two modules feed the left output, one channel each, so it is scaled by 1/2. In the stereo case
  // below each output has a single feeder and the samples pass unscaled.
  route(0, source::InputLeft, 1, 0);
  route(1, source::InputRight, 1, 0);
  Io io = run(ramp(0.1f, 0.01f), ramp(0.3f, -0.01f));
  for (std::uint32_t t = 0; t < kFrames; ++t) {
    ASSERT_EQ(io.out[0][t], 0.5f * (io.in[0][t] + io.in[1][t])) << t;
    ASSERT_EQ(io.out[1][t], 0.0f) << t;
  }

  switchAllOff();
  route(0, source::InputStereo, 1, 1);
  io = run(ramp(0.1f, 0.01f), ramp(0.3f, -0.01f));
  EXPECT_EQ(io.out[0], io.in[0]);
  EXPECT_EQ(io.out[1], io.in[1]);
}

// Module 0 consumes its pending gains when a channel runs, and module 1 then sends a new one. A
// running channel therefore ends the block with the 1 from the last sample, while a channel that
// does not run collects all 64. A send code without a target is enough to make the second channel
// run.
TEST_F(ProcessLoop, SecondChannelRunsOnlyWhenItFeedsAnOutputOrTheModuleSends) {
  struct Case {
    std::int16_t toRight;
    std::int16_t slot1Code;  // sent to no module
    bool secondRuns;
  };
  const Case cases[] = {{0, send::None, false}, {1, send::None, true}, {0, send::Audio, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "right " << c.toRight << ", slot 1 code " << c.slot1Code);
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    // A mono source copies its mix into the block buffer of each channel that runs.
    route(0, source::InputMono, 1, c.toRight);
    sendFrom(0, 1, c.slot1Code, kNoTarget, 1.0f);
    // Module 1 sends a gain to both channels of module 0 every sample, after module 0 has run.
    route(1, source::InputRight, 0, 0);
    sendFrom(1, 0, send::AmpBipolar, 0, 1.0f);
    // A value the input ramp does not reach, so an overwritten buffer can be told from an
    // untouched one.
    std::fill_n(engine.blockBuffers[0][1].get(), kFrames, 7.0f);

    run(ramp(0.1f, 0.01f), constant(0.5f));

    EXPECT_EQ(record.ampPending[0][0], 1);
    EXPECT_EQ(record.ampPending[0][1], c.secondRuns ? 1 : static_cast<std::int16_t>(kFrames));
    const bool bufferFilled = engine.blockBuffers[0][1][0] != 7.0f;
    EXPECT_EQ(bufferFilled, c.secondRuns);
  }
}

// An amplitude send of amount 0 makes the receiver's gain 0, so silence shows that the send
// arrived. A module whose active is 2 still plays its input but receives nothing, and targets
// outside 0 to 7 are ignored.
TEST_F(ProcessLoop, SendsReachOnlyModulesWhoseActiveIsExactlyOne) {
  struct Case {
    std::int16_t target;
    std::int16_t targetActive;
    bool silenced;
  };
  const Case cases[] = {{1, 1, true}, {1, 2, false}, {kNoTarget, 1, false}, {-3, 1, false}, {12, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << c.target << ", active " << c.targetActive);
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    route(0, source::InputLeft, 0, 0);
    sendFrom(0, 0, send::AmpBipolar, c.target, 0.0f);
    route(1, source::InputRight, 1, 1);
    record.active[1] = c.targetActive;
    const Io io = run(ramp(0.1f, 0.01f), ramp(0.2f, 0.01f));
    for (std::uint32_t t = 0; t < kFrames; ++t) {
      ASSERT_EQ(io.out[0][t], c.silenced ? 0.0f : io.in[1][t]) << t;
      ASSERT_EQ(io.out[1][t], c.silenced ? 0.0f : io.in[1][t]) << t;
    }
  }
}

// Within a sample the modules run in rising index order: 2 sends before 5 runs, but what 5 sends
// to 2 waits for the next sample.
TEST_F(ProcessLoop, SendToAHigherIndexActsInTheSameSampleAndOtherwiseInTheNext) {
  struct Case {
    int sender;
    int receiver;
    std::uint32_t lag;
  };
  const Case cases[] = {{5, 2, 1}, {2, 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.sender << " to " << c.receiver);
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    switchAllOff();
    route(c.sender, source::InputLeft, 0, 0);
    sendFrom(c.sender, 0, send::Audio, static_cast<std::int16_t>(c.receiver), 1.0f);
    route(c.receiver, source::None, 1, 0);
    std::vector<float> in;
    std::vector<float> out;
    for (float start : {0.1f, 0.9f}) {  // two blocks: the pending audio crosses the block boundary
      const Io io = run(ramp(start, 0.001f), constant(0.0f));
      in.insert(in.end(), io.in[0].begin(), io.in[0].end());
      out.insert(out.end(), io.out[0].begin(), io.out[0].end());
    }
    // With lag 1, out[64] must equal in[63], the value the first block left pending.
    for (std::uint32_t t = 0; t < out.size(); ++t) ASSERT_EQ(out[t], t >= c.lag ? in[t - c.lag] : 0.0f) << t;
  }
}

// Module 2 has three inputs, its own source and two sends, hence the factor 1/3. Sample 0: (0.1 +
// 0.1 + 0.5 x -0.2) / 3 = 0.0333.
TEST_F(ProcessLoop, AudioSendsAreAddedToTheSourceAndNormalisedByTheInputCount) {
  route(0, source::InputLeft, 0, 0);
  sendFrom(0, 0, send::Audio, 2, 1.0f);
  route(1, source::InputRight, 0, 0);
  sendFrom(1, 0, send::Audio, 2, 0.5f);
  route(2, source::InputLeft, 1, 0);
  const Io io = run(ramp(0.1f, 0.01f), ramp(-0.2f, 0.02f));
  EXPECT_FLOAT_EQ(engine.inputNorm[2], 1.0f / 3.0f);
  for (std::uint32_t t = 0; t < kFrames; ++t) {
    const float l = io.in[0][t];
    ASSERT_FLOAT_EQ(io.out[0][t], (l + l + 0.5f * io.in[1][t]) / 3.0f) << t;
  }
}

TEST_F(ProcessLoop, AmplitudeSendsToOneModuleMultiply) {
  struct Case {
    std::int16_t code0;
    float amount0;
    std::int16_t code1;
    float amount1;
  };
  const Case cases[] = {{send::AmpBipolar, 0.5f, send::AmpBipolar, 2.0f},
                        {send::AmpUnipolar, 0.5f, send::AmpBipolar, -1.5f},
                        {send::AmpUnipolar, 1.0f, send::AmpUnipolar, 0.25f}};
  // The unipolar form maps a * x from -1..1 onto 0..1. Second case, sample 0: 0.1 x (0.5 x 0.1 +
  // 1) / 2 x (-1.5 x 0.9) = -0.0709.
  const auto gain = [](std::int16_t code, float a, float x) {
    return code == send::AmpBipolar ? a * x : (a * x + 1.0f) * 0.5f;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "codes " << c.code0 << ", " << c.code1);
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    route(0, source::InputLeft, 0, 0);
    sendFrom(0, 0, c.code0, 2, c.amount0);
    route(1, source::InputRight, 0, 0);
    sendFrom(1, 0, c.code1, 2, c.amount1);
    route(2, source::InputLeft, 1, 0);
    const Io io = run(ramp(0.1f, 0.01f), ramp(0.9f, -0.01f));
    for (std::uint32_t t = 0; t < kFrames; ++t) {
      const float l = io.in[0][t];
      const float r = io.in[1][t];
      ASSERT_FLOAT_EQ(io.out[0][t], l * gain(c.code0, c.amount0, l) * gain(c.code1, c.amount1, r)) << t;
    }
  }
}

// The pan p, 0.5 x amount, splits the sum of both receiver channels, 1.0, into shares (1 - p) / 2
// and (1 + p) / 2, then the output count scales it. With a count of 2, p = 0.5 gives 0.25 / 2 =
// 0.125 and 0.75 / 2 = 0.375; with a count of 1, 0.25 and 0.75. Amount 4 would give p = 2, which
// is limited to 1, leaving 0 and 0.5.
TEST_F(ProcessLoop, PanSharesTheOutputAndCountsOnlyPanSendersKnownSoFar) {
  // Both inputs hold 0.5; the receiver feeds both outputs from both of its channels.
  struct Case {
    int sender;
    int receiver;
    float amount;
    float firstLeft, firstRight;  // sample 0
    float left, right;            // every later sample
  };
  const Case cases[] = {
      // Sender counted before the receiver: each output counts both receiver channels.
      {0, 1, 1.0f, 0.125f, 0.375f, 0.125f, 0.375f},
      // Sender after the receiver: one count per output, and the pan arrives a sample late.
      {1, 0, 1.0f, 0.5f, 0.5f, 0.25f, 0.75f},
      {0, 1, 4.0f, 0.0f, 0.5f, 0.0f, 0.5f},
      {0, 1, -4.0f, 0.5f, 0.0f, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.sender << " to " << c.receiver << ", amount " << c.amount);
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    route(c.receiver, source::InputLeft, 1, 1);
    route(c.sender, source::InputRight, 0, 0);
    sendFrom(c.sender, 0, send::Pan, static_cast<std::int16_t>(c.receiver), c.amount);
    const Io io = run(constant(0.5f), constant(0.5f));
    EXPECT_EQ(io.out[0][0], c.firstLeft);
    EXPECT_EQ(io.out[1][0], c.firstRight);
    for (std::uint32_t t = 1; t < kFrames; ++t) {
      ASSERT_EQ(io.out[0][t], c.left) << t;
      ASSERT_EQ(io.out[1][t], c.right) << t;
    }
  }
}

TEST_F(ProcessLoop, SendAmountScalesTheTargetsSlot) {
  // Senders sit at lower indices than their receivers, so the raised amount already applies at
  // sample 0.
  route(0, source::InputLeft, 0, 0);
  sendFrom(0, 0, send::SendAmount0, 1, 1.0f);
  route(1, source::InputRight, 0, 0);
  sendFrom(1, 0, send::Audio, 2, 2.0f);
  route(2, source::None, 1, 0);
  const Io io = run(constant(0.5f), constant(0.25f));
  // 0.25 sent with 2 × (1 + 0.5).
  for (std::uint32_t t = 0; t < kFrames; ++t) ASSERT_EQ(io.out[0][t], 0.75f) << t;
}

TEST_F(ProcessLoop, ParameterSendsCollectInTheTargetsPendingValues) {
  // Module 1 consumes none of them, so each pending value holds the sum of the block's sends. A pitch tracker sends
  // its frequency to frequency and time codes, and reports 15 Hz in the first block after a reset.
  using R = ProgramRecord;
  struct Case {
    std::int16_t senderProc;
    std::int16_t code;
    // Pointers to members let a table row name the field it expects to grow; a null counter means
    // that neither tracked count may rise for that send.
    float (EngineState::*pending)[kModules][kChannels];
    float perSample;
    std::int16_t (R::*counter)[kModules][kChannels];
  };
  // The tracker rows for time codes expect a period in samples, 44100 / 15 = 2940. Ordinary
  // senders pass sample x amount, scaled by 440 for oscillator frequency and by 40 for filter
  // frequency.
  const Case cases[] = {
      {proc::PitchTracker, send::OscFreq, &EngineState::oscFreqTracked, 15.0f, &R::trackedOscPending},
      {proc::PitchTracker, send::FilterFreq, &EngineState::filterFreqTracked, 15.0f, &R::trackedFilterPending},
      {proc::PitchTracker, send::DelayTime, &EngineState::periodDelay, 2940.0f, nullptr},
      {proc::PitchTracker, send::DelayTimeAlt, &EngineState::periodDelay, 2940.0f, nullptr},
      {proc::Thru, send::OscFreq, &EngineState::oscFreqMod, 0.5f * 440.0f, nullptr},
      {proc::Thru, send::FilterFreq, &EngineState::filterFreqMod, 0.5f * 40.0f, nullptr},
      {proc::Thru, send::FilterQ, &EngineState::filterQMod, 0.5f, nullptr},
      {proc::Thru, send::DelayTime, &EngineState::delayTimeMod, 0.5f, nullptr},
      {proc::Thru, send::ShapeAmount, &EngineState::shapeMod, 0.5f, nullptr},
      {proc::Thru, send::Exponent, &EngineState::exponentMod, 0.5f, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "processor " << c.senderProc << ", code " << c.code);
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    route(0, source::InputLeft, 0, 0);
    record.procType[0] = c.senderProc;
    sendFrom(0, 0, c.code, 1, 1.0f);
    route(1, source::None, 0, 0);
    run(constant(0.5f), constant(0.0f));
    // The sums are exact in float, for example 64 x 2940 = 188160, so plain equality holds.
    EXPECT_EQ((state.*c.pending)[1][0], c.perSample * kFrames);
    if (c.counter != nullptr) {
      EXPECT_EQ((record.*c.counter)[1][0], static_cast<std::int16_t>(kFrames));
    }
    // Adding both counters catches a send counted under the wrong one.
    EXPECT_EQ(record.trackedOscPending[1][0] + record.trackedFilterPending[1][0],
              c.counter != nullptr ? static_cast<int>(kFrames) : 0);
  }
}

// The flags checked on module 3 come from different senders: audio and pan from module 0, period
// and exponent from module 1, slot 1's amount and relative time from module 2. A time send sets
// hasPeriodDelay when it comes from a tracker and hasDelayTimeMod otherwise.
TEST_F(ProcessLoop, PerBlockCountsTakeEverySenderOfTheBlockOnce) {
  route(0, source::InputLeft, 0, 0);
  sendFrom(0, 0, send::Audio, 3, 1.0f);
  sendFrom(0, 1, send::Pan, 3, 1.0f);
  route(1, source::InputLeft, 0, 0);
  record.procType[1] = proc::PitchTracker;
  sendFrom(1, 0, send::DelayTime, 3, 1.0f);
  sendFrom(1, 1, send::Exponent, 3, 1.0f);
  route(2, source::DelayLfo, 1, 0);
  record.procType[2] = proc::Delay;
  sendFrom(2, 0, send::SendAmount1, 3, 1.0f);
  sendFrom(2, 1, send::DelayTimeAlt, 3, 1.0f);
  route(3, source::InputLeft, 1, 1);
  route(4, source::InputLeft, 0, 0);
  record.active[4] = 2;
  route(5, source::InputRight, 0, 0);
  sendFrom(5, 0, send::Audio, 4, 1.0f);
  route(6, source::DelayLfo, 1, 0);  // no sends and no right output: one channel
  prepare();

  runSilence(kFrames);
  // A second block shows that the counts start afresh; carried over, panCount would be 2.
  runSilence(kFrames);

  for (int m = 0; m < kChannels; ++m) {
    SCOPED_TRACE(testing::Message() << "channel " << m);
    EXPECT_EQ(state.hasAudioIn[3][m], 1);
    EXPECT_EQ(state.panCount[3][m], 1);
    EXPECT_EQ(state.hasPeriodDelay[3][m], 1);
    EXPECT_EQ(state.hasDelayTimeMod[3][m], 1);
    EXPECT_EQ(state.hasExponentMod[3][m], 1);
    EXPECT_EQ(state.hasAmountMod[3][m][0], 0);
    EXPECT_EQ(state.hasAmountMod[3][m][1], 1);
    // Module 2 receives no time send; its DelayLfo source sets this flag.
    EXPECT_EQ(state.hasDelayTimeMod[2][m], 1);
    EXPECT_EQ(state.hasAudioIn[4][m], 0);
  }
  EXPECT_EQ(state.hasDelayTimeMod[6][0], 1);
  EXPECT_EQ(state.hasDelayTimeMod[6][1], 0);
  // No audio input at all gives 0 rather than a division by 0.
  EXPECT_EQ(engine.inputNorm[2], 0.0f);
  EXPECT_EQ(engine.inputNorm[3], 0.5f);
  EXPECT_EQ(engine.inputNorm[4], 0.5f);  // the sender counts though its send does not act
  // Module 2 left; module 3 both channels to both outputs (its pan sender counted first); module 6 left.
  EXPECT_EQ(state.busCount[0], 4.0f);
  EXPECT_EQ(state.busCount[1], 2.0f);
  EXPECT_EQ(state.busNorm[0], 0.25f);
  EXPECT_EQ(state.busNorm[1], 0.5f);
}

// Unknown source codes give silence and unknown processor codes pass the input on. The targeted
// rows check this on the per-sample path, while untargeted rows with a host input check the
// block-wise one.
TEST_F(ProcessLoop, UnassignedCodesFallThrough) {
  struct Case {
    std::int16_t source;
    std::int16_t processor;
    bool targeted;  // by a send code that does nothing, so the processor runs per sample
    bool silent;
  };
  const Case cases[] = {
      {2, proc::Thru, false, true},
      {7, proc::Thru, true, true},
      {13, proc::Thru, true, true},
      {99, proc::Thru, true, true},
      {-4, proc::Thru, true, true},
      {source::InputLeft, 2, false, false},
      {source::InputLeft, 6, true, false},
      {source::InputLeft, 10, true, false},
      {source::InputLeft, 99, true, false},
      {source::InputLeft, proc::PitchQuantizer, true, false},
      {source::InputLeft, proc::PhaseShaper, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source << ", processor " << c.processor);
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    route(0, c.source, 1, 1);
    record.procType[0] = c.processor;
    if (c.targeted) {
      route(1, source::InputRight, 0, 0);
      sendFrom(1, 0, 2, 0, 1.0f);
    }
    const Io io = run(ramp(0.1f, 0.01f), ramp(0.5f, 0.01f));
    for (std::uint32_t t = 0; t < kFrames; ++t) ASSERT_EQ(io.out[0][t], c.silent ? 0.0f : io.in[0][t]) << t;
  }
}

// In these rows BlockWise needs an active module with a host input, a processor other than the
// tracker, and no send aimed at it by an active module. A send counts even if its code does
// nothing (code 2) or the module, with active 2, would not receive it; a send from a module that
// is off does not. A module that is off stays SampleBySample.
TEST_F(ProcessLoop, ModulesFedOnlyByHostAudioAreProcessedBlockWise) {
  struct Case {
    std::int16_t source;
    std::int16_t processor;
    std::int16_t active;
    std::int16_t codeFromModule0;
    std::int16_t module0Active;
    ModuleMode mode;
  };
  const Case cases[] = {
      {source::InputLeft, proc::Thru, 1, send::None, 1, ModuleMode::BlockWise},
      {source::InputStereo, proc::Delay, 1, send::None, 1, ModuleMode::BlockWise},
      {source::InputMono, proc::Lowpass, 1, send::Audio, 1, ModuleMode::SendTarget},
      {source::InputLeft, proc::Thru, 1, 2, 1, ModuleMode::SendTarget},
      {source::InputLeft, proc::Thru, 1, send::Audio, 0, ModuleMode::BlockWise},
      {source::InputRight, proc::PitchTracker, 1, send::None, 1, ModuleMode::SampleBySample},
      {source::None, proc::Thru, 1, send::None, 1, ModuleMode::SampleBySample},
      {source::Sine, proc::Delay, 1, send::None, 1, ModuleMode::SampleBySample},
      {source::InputLeft, proc::Thru, 0, send::Audio, 1, ModuleMode::SampleBySample},
      {source::InputLeft, proc::Thru, 2, send::Audio, 1, ModuleMode::SendTarget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source << ", processor " << c.processor << ", active " << c.active
                                    << ", code " << c.codeFromModule0);
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    route(0, source::InputLeft, 1, 1);
    record.active[0] = c.module0Active;
    sendFrom(0, 0, c.codeFromModule0, 1, 1.0f);
    route(1, c.source, 1, 1);
    record.procType[1] = c.processor;
    record.active[1] = c.active;
    prepare();
    runSilence(kFrames);
    EXPECT_EQ(engine.moduleMode[1], c.mode);
  }
}

// Blocks of whole vectors, with frames left over, and of a single frame.
TEST_F(ProcessLoop, InputsComeBackBiasedBySampleParity) {
  for (const std::uint32_t frames : {kFrames, 13u, 1u}) {
    for (std::int16_t moduleActive : {0, 1}) {
      SCOPED_TRACE(testing::Message() << frames << " frames, module 0 active " << moduleActive);
      record.active[0] = moduleActive;
      const Io io = runSilence(frames);
      for (int ch = 0; ch < kChannels; ++ch) {
        for (std::uint32_t t = 0; t < frames; ++t) {
          // The sign pattern restarts with each block: after 13 frames the next block begins with
          // +1e-15 again.
          ASSERT_EQ(io.in[ch][t], t % 2 == 0 ? 1e-15f : -1e-15f) << ch << "/" << t;
          ASSERT_EQ(io.out[ch][t], moduleActive != 0 ? io.in[0][t] : 0.0f) << ch << "/" << t;
        }
      }
    }
  }
}

// With no frames to render, process still carries out per-block work: a clear request is consumed,
// with delay memory zeroed when it was set, and primed becomes 1.
TEST_F(ProcessLoop, EmptyBlockHonoursTheClearRequestAndPrimes) {
  for (std::int16_t request : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "clear request " << request);
    std::fill_n(engine.delayMemory.get(), kDelayMemoryFrames, 3.0f);
    state.clearRequest = request;
    engine.primed = 0;
    runSilence(0);
    EXPECT_EQ(state.clearRequest, 0);
    EXPECT_EQ(engine.primed, 1);
    const float expected = request != 0 ? 0.0f : 3.0f;
    EXPECT_TRUE(std::all_of(engine.delayMemory.get(), engine.delayMemory.get() + kDelayMemoryFrames,
                            [expected](float v) { return v == expected; }));
  }
}

// The window is the smaller of rate / 40 and half the block: 1102 against 2048, or 32 for 64
// frames. A minLag of 0 gives rate / 1000, here 44, 48 or 768. The upper lag stops at the window
// and at the scratch size, and the lower one keeps 10 below it where possible: 32 - 10 = 22, but 8
// - 10 is raised to 1.
TEST_F(ProcessLoop, PitchTrackerBoundsFollowTheRateTheBlockAndTheLags) {
  struct Case {
    float rate;
    std::uint32_t frames;
    std::int32_t minLag, maxLag;
    std::int32_t window, low, high;
  };
  const Case cases[] = {
      {44100.0f, 4096, 0, 0, 1102, 44, 1102},
      {44100.0f, 4096, 40, 200, 1102, 40, 200},
      {44100.0f, 4096, 0, 5000, 1102, 44, 1102},
      {44100.0f, 64, 40, 200, 32, 22, 32},
      {44100.0f, 64, 3, 200, 32, 5, 32},
      {44100.0f, 16, 40, 200, 8, 1, 8},
      {48000.0f, 4096, 0, 0, 1200, 48, 1200},
      {1000.0f, 2, 0, 0, 1, 1, 1},
      // Beyond the scratch: the lags stop below its size.
      {768000.0f, 65536, 0, 0, 19200, 768, kLagScratchSize},
      {768000.0f, 65536, 20000, 0, 19200, kLagScratchSize - 10, kLagScratchSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames, lags " << c.minLag << " to "
                                    << c.maxLag);
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    record.procType[2] = proc::PitchTracker;  // off: bounds are set all the same
    record.minLag[2] = c.minLag;
    record.maxLag[2] = c.maxLag;
    // Module 3 is no tracker, so its bounds must come through the block unchanged.
    engine.lagLow[3] = 12345;
    engine.lagHigh[3] = 12345;
    // 65536 frames would not fit the 4096 the fixture allowed for.
    engine.setBlockSize(static_cast<std::int32_t>(c.frames));
    runSilence(c.frames, c.rate);
    EXPECT_EQ(engine.trackWindow, c.window);
    EXPECT_EQ(engine.lagLow[2], c.low);
    EXPECT_EQ(engine.lagHigh[2], c.high);
    EXPECT_EQ(engine.lagLow[3], 12345);
    EXPECT_EQ(engine.lagHigh[3], 12345);
  }
}

// Times below one sample, 0 and negative ones included, give 1, so the norm stays within 0 to 1
// and there is no division by 0.
TEST_F(ProcessLoop, EnvelopeNormIsTheInverseTimeFromOneSampleUp) {
  struct Case {
    float time;
    float norm;
  };
  const Case cases[] = {{4.0f, 0.25f}, {1.0f, 1.0f}, {0.5f, 1.0f}, {0.0f, 1.0f}, {-3.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "time " << c.time);
    route(1, source::InputLeft, 1, 1);
    record.procType[1] = proc::EnvelopeFollower;
    record.timeSamples[1] = c.time;
    engine.envelopeNorm[1] = -1.0f;
    runSilence(kFrames);
    EXPECT_EQ(engine.envelopeNorm[1], c.norm);
  }
}

// Each active delay or tracker takes two consecutive lines, first channel first, of the largest
// power of two that fits all: one module gives 2 x 65536 = 131072 frames, the whole memory. Three
// active modules need six lines; 131072 / 6 is 21845, so they get 16384 each and 32768 frames stay
// unused.
TEST_F(ProcessLoop, DelayLinesArePartitionedInModuleOrder) {
  struct Case {
    const char* name;
    std::int16_t procType[kModules];
    std::int16_t active[kModules];
    std::int32_t lineLength;
    bool fillsMemory;
  };
  using namespace proc;
  const Case cases[] = {
      {"one delay", {Thru, Thru, Thru, Delay, Thru, Thru, Thru, Thru}, {1, 0, 0, 1, 0, 0, 0, 0}, 65536, true},
      {"eight",
       {Delay, PitchTracker, Delay, PitchTracker, Delay, PitchTracker, Delay, Delay},
       {1, 1, 1, 1, 1, 1, 1, 1},
       8192,
       true},
      {"three of five",
       {Delay, Thru, PitchTracker, Delay, Delay, Thru, Thru, Thru},
       {1, 1, 1, 0, 1, 0, 0, 0},
       16384,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    for (int l = 0; l < kModules; ++l) {
      route(l, source::InputLeft, 1, 1);
      record.procType[l] = c.procType[l];
      record.active[l] = c.active[l];
    }
    prepare();
    runSilence(kFrames);
    ASSERT_EQ(engine.lineLength, c.lineLength);
    const float* memory = engine.delayMemory.get();
    int line = 0;
    for (int l = 0; l < kModules; ++l) {
      const bool owns = c.active[l] != 0 && isDelayType(c.procType[l]);
      for (int m = 0; m < kChannels; ++m) {
        // The line counter advances only for modules that own lines, so an inactive delay leaves
        // no gap.
        EXPECT_EQ(engine.lineStart[l][m], owns ? memory + line++ * c.lineLength : nullptr) << l << "/" << m;
      }
    }
    EXPECT_EQ(line * c.lineLength == kDelayMemoryFrames, c.fillsMemory);
  }
}

// Eight delays have lines of 8192 frames: three blocks write 12288 samples and end at 4096. A
// single delay has 65536 frames and does not wrap. Without a delay the line length is 1 and the
// index stays 0.
TEST_F(ProcessLoop, WriteIndexAdvancesOncePerSampleAndWrapsAtTheLine) {
  struct Case {
    int delays;
    int blocks;
    std::int32_t expected;
  };
  const Case cases[] = {{8, 3, 3 * 4096 - 8192}, {1, 3, 3 * 4096}, {0, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.delays << " delays");
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    for (int l = 0; l < c.delays; ++l) {
      route(l, source::InputLeft, 1, 1);
      record.procType[l] = proc::Delay;
    }
    prepare(kCapacity);
    for (int b = 0; b < c.blocks; ++b) runSilence(kCapacity);
    EXPECT_EQ(state.writeIndex, c.expected);
  }
}

// Every line handed out, every masked position and writeIndex stay inside delayMemory.
void expectLinesInsideDelayMemory(const ModularEngine& engine) {
  // A fatal assertion returns from this helper alone; the caller carries on.
  ASSERT_GE(engine.lineLength, 1);
  EXPECT_EQ(engine.lineMask, engine.lineLength - 1);
  EXPECT_GE(engine.state->writeIndex, 0);
  EXPECT_LT(engine.state->writeIndex, engine.lineLength);
  const float* begin = engine.delayMemory.get();
  for (int l = 0; l < kModules; ++l) {
    for (int m = 0; m < kChannels; ++m) {
      const float* start = engine.lineStart[l][m];
      if (start == nullptr) continue;
      EXPECT_GE(start, begin);
      EXPECT_LE(start + engine.lineLength, begin + kDelayMemoryFrames) << l << "/" << m;
    }
  }
}

// A stored length is kept when it is a power of two and all lines fit: 8 x 8192 stays, although
// 16384 would fit as well. Otherwise the largest fitting one is used: four lines of 65536 exceed
// 131072 frames, so they get 32768. Lengths 0, -4 and 1000 are replaced too, and a writeIndex
// outside the line is brought back inside.
TEST_F(ProcessLoop, LineLengthThatWouldLeaveDelayMemoryFallsBackToTheFittingOne) {
  struct Case {
    int delays;
    std::int32_t lineFrames;
    std::int32_t writeIndex;
    std::int32_t lineLength;
  };
  const Case cases[] = {
      {2, 65536, 0, 32768}, {8, 65536, 100, 8192}, {1, 0, 0, 65536},      {1, -4, 0, 65536},
      {1, 1000, 0, 65536},  {4, 8192, 9000, 8192}, {1, 65536, -7, 65536}, {0, 65536, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.delays << " delays, lineFrames " << c.lineFrames << ", writeIndex "
                                    << c.writeIndex);
    initProgram(record, 2, 44100, kOptionWord, &record, &state);
    switchAllOff();
    for (int l = 0; l < c.delays; ++l) {
      route(l, source::InputLeft, 1, 1);
      record.procType[l] = proc::Delay;
    }
    // The fixture's prepare() is left out here because it would work out lineFrames itself and
    // hide these values.
    record.lineFrames = c.lineFrames;
    state.writeIndex = c.writeIndex;
    // A mask from a longer line; the block must replace it to match the length it settles on.
    engine.lineMask = 131071;
    runSilence(kFrames);
    EXPECT_EQ(engine.lineLength, c.lineLength);
    expectLinesInsideDelayMemory(engine);
  }
}

// Input and output channels with sentinel zones on both sides, to catch any access past the block.
class GuardedBlock {
 public:
  static constexpr std::size_t kGuard = 64;
  // Far outside the -1 to 1 range of the samples and exact in float, so a plain comparison detects
  // a change.
  static constexpr float kSentinel = 123456.0f;

  GuardedBlock(std::uint32_t frames, std::mt19937& random) : frames(frames) {
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int c = 0; c < kChannels; ++c) {
      in[c].assign(frames + 2 * kGuard, kSentinel);
      out[c].assign(frames + 2 * kGuard, kSentinel);
      for (std::uint32_t t = 0; t < frames; ++t) {
        in[c][kGuard + t] = sample(random);
        out[c][kGuard + t] = 0.0f;
      }
      // The pointers lead into this object's own vectors, which are not resized afterwards; a
      // copied GuardedBlock would still point at the original's.
      inputs[c] = in[c].data() + kGuard;
      outputs[c] = out[c].data() + kGuard;
    }
  }

  // Input channels are checked as well, because process also writes to its inputs.
  bool guardsIntact() const {
    for (int c = 0; c < kChannels; ++c) {
      for (const std::vector<float>* channel : {&in[c], &out[c]}) {
        const auto intact = [](float v) { return v == kSentinel; };
        if (!std::all_of(channel->begin(), channel->begin() + kGuard, intact)) return false;
        if (!std::all_of(channel->begin() + static_cast<std::ptrdiff_t>(kGuard + frames), channel->end(), intact)) {
          return false;
        }
      }
    }
    return true;
  }

  float* inputs[kChannels];
  float* outputs[kChannels];

 private:
  std::uint32_t frames;
  std::vector<float> in[kChannels];
  std::vector<float> out[kChannels];
};

void expectBlocksStayInBounds(ModularEngine& engine, std::uint32_t frames, float rate, int blocks,
                              std::mt19937& random) {
  for (int b = 0; b < blocks; ++b) {
    GuardedBlock block(frames, random);
    // Even blocks replace the outputs and odd ones add to them, and both go through the same
    // engine, so later blocks start from what the earlier ones left.
    engine.process(block.inputs, block.outputs, 2, frames, rate, b % 2 == 0);
    EXPECT_TRUE(block.guardsIntact()) << "block " << b;
    expectLinesInsideDelayMemory(engine);
    for (int l = 0; l < kModules; ++l) {
      // Checked by type alone, since trackers that are off get bounds too.
      if (engine.program->procType[l] != proc::PitchTracker) continue;
      EXPECT_GE(engine.lagLow[l], 1);
      EXPECT_LE(engine.lagHigh[l], kLagScratchSize);
    }
  }
}

// Random bytes throughout, with the code fields drawn from their tables (and a few codes that name nothing) so
// that every source, processor and send runs.
ProgramRecord randomRecord(std::mt19937& random) {
  static const std::int16_t kSources[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 99};
  static const std::int16_t kProcessors[] = {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 14, 15, 16, 99};
  static const std::int16_t kSends[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13, 15, 16, 18, 19, 99};
  static const std::int16_t kTargets[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The value 1 appears twice, so about half of the modules can receive sends; the targets above
  // include -1, 8 and 9, which name no module.
  static const std::int16_t kActive[] = {0, 1, 1, 2};
  const auto pick = [&random](const auto& codes) { return codes[random() % std::size(codes)]; };
  ProgramRecord record;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  // Bytes come first and the code fields after, or the values drawn from the tables would be
  // overwritten. Float fields can end up as NaN, infinity or huge values.
  for (std::size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<std::uint8_t>(random());
  for (int m = 0; m < kModules; ++m) {
    record.sourceType[m] = pick(kSources);
    record.procType[m] = pick(kProcessors);
    record.active[m] = pick(kActive);
    for (int k = 0; k < kSendSlots; ++k) {
      record.modDest[m][k] = pick(kSends);
      record.modTarget[m][k] = pick(kTargets);
    }
  }
  return record;
}

// Each combination uses the same four seeds with and without prepareRecord, so process meets the
// same random record once prepared and once raw. The seed in a failure's trace is enough to
// rebuild the record.
TEST(ProcessLoopBounds, AnyRecordStaysInBounds) {
  struct Case {
    float rate;
    std::uint32_t frames;
  };
  // Long blocks only at low rates, where the tracker's window stays short and its searches cheap.
  const Case cases[] = {{8000.0f, 1},    {44100.0f, 7},    {44100.0f, 64},  {48000.0f, 512},
                        {96000.0f, 333}, {768000.0f, 256}, {8000.0f, 16384}};
  for (const Case& c : cases) {
    for (bool prepared : {true, false}) {
      for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames << " frames, prepared " << prepared
                                        << ", seed " << seed);
        std::mt19937 random(seed);
        ProgramRecord record = randomRecord(random);
        EngineState state{};
        ModularEngine engine(&state);
        engine.program = &record;
        engine.setBlockSize(static_cast<std::int32_t>(c.frames));
        engine.clear();
        if (prepared) {
          std::int32_t integerRate = 0;
          prepareRecord(record, &state, &engine, kOptionWord, c.rate, integerRate, static_cast<std::int32_t>(c.frames));
        }
        expectBlocksStayInBounds(engine, c.frames, c.rate, 3, random);
      }
    }
  }
}

// Half the block is 16384 and a fortieth of a second 19200, so the window alone would not hold the
// lags to the scratch size; the bound must come from the scratch.
TEST_F(ProcessLoop, TrackerAtAHighRateWithALongBlockStaysInsideItsScratch) {
  constexpr std::uint32_t kLong = 32768;
  route(0, source::InputStereo, 1, 1);
  record.procType[0] = proc::PitchTracker;
  record.minLag[0] = 0;
  record.maxLag[0] = 0;
  std::int32_t integerRate = 0;
  prepareRecord(record, &state, &engine, kOptionWord, 768000.0f, integerRate, kLong);
  engine.setBlockSize(kLong);
  std::mt19937 random(5);
  expectBlocksStayInBounds(engine, kLong, 768000.0f, 2, random);
  EXPECT_EQ(engine.lagHigh[0], kLagScratchSize);
}

TEST_F(ProcessLoop, BlockDelaysWithAHostBlockLongerThanTheirLines) {
  constexpr std::uint32_t kLong = 16384;  // twice the 8192 frames of each of the sixteen lines
  for (int l = 0; l < kModules; ++l) {
    route(l, source::InputLeft, 1, 1);
    record.procType[l] = proc::Delay;
  }
  prepare(kLong);
  engine.setBlockSize(kLong);
  // Guards the premise: with longer lines a block would not run through each line twice.
  ASSERT_EQ(record.lineFrames, 8192);
  std::mt19937 random(6);
  expectBlocksStayInBounds(engine, kLong, kRate, 2, random);
}

}  // namespace
}  // namespace lumo
