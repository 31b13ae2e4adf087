/*
 * Checks how a program record is given its defaults, reset for a new start, fitted to the delay
 * memory and moved to another sample rate, and how prepareRecord combines such steps. Values kept
 * with the program live in the record, along with the oscillator phases, while signal histories
 * and per-block counts live in EngineState. Several tests first fill memory with a nonzero pattern
 * or keep a copy, so that both written and untouched fields show up. Passing a null state or
 * engine is allowed and limits a step to what remains.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/modular_engine.h"
#include "engine/program_preparation.h"
#include "engine/program_record.h"

namespace lumo {
namespace {

constexpr std::uint16_t kOptionWord = 0x300;

// Passes neither a current program nor a state, so only the new record is written and nothing
// running is reset.
ProgramRecord freshRecord(std::int32_t rate = 44100) {
  ProgramRecord record;
  initProgram(record, 2, rate, kOptionWord, nullptr, nullptr);
  return record;
}

// Compares the whole record, so a change to any field is noticed without naming it. It is stricter
// than comparing values: 0.0 and -0.0 count as different.
bool sameBytes(const ProgramRecord& a, const ProgramRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(FreshProgram, IsModuleZeroPassingTheLeftInputToBothOutputs) {
  ProgramRecord record;
  // The pattern makes a field that initProgram leaves unwritten differ from its expected default.
  std::memset(&record, 0xAB, sizeof record);
  initProgram(record, 2, 48000, 0x307, nullptr, nullptr);
  EXPECT_EQ(record.formatVersion, 6);
  EXPECT_EQ(record.recordTag, 314159265);
  EXPECT_EQ(record.sampleRate, 48000);
  // The low bits of the 0x307 passed in are not taken over into the record.
  EXPECT_EQ(record.channelFlags, 0x300);
  EXPECT_EQ(record.lineFrames, 0);
  for (int m = 0; m < kModules; ++m) {
    SCOPED_TRACE(testing::Message() << "module " << m);
    EXPECT_EQ(record.active[m], m == 0 ? 1 : 0);
    EXPECT_EQ(record.sourceType[m], source::InputLeft);
    EXPECT_EQ(record.procType[m], proc::Thru);
    EXPECT_EQ(record.trackInterval[m], 1920.0f);
    EXPECT_EQ(record.minLag[m], 40);
    EXPECT_EQ(record.maxLag[m], 200);
    EXPECT_EQ(record.decayCoef[m], 0.98f);
    EXPECT_EQ(record.oscFreq[m], 440.0f);
    EXPECT_EQ(record.filterFreq[m], 40.0f);
    EXPECT_EQ(record.filterQ[m], 1.0f);
    EXPECT_EQ(record.exponent[m], 40.0f);
    EXPECT_EQ(record.quantStep[m], 1.0f);
    EXPECT_EQ(record.appliedFreqUnit[m], 1);
    EXPECT_EQ(record.spare1[m], 9);
    EXPECT_EQ(record.spare2[m], 1.0f);
    EXPECT_EQ(record.spare3[m], 4);
    EXPECT_EQ(record.timeSamples[m], 0.0f);
    EXPECT_EQ(record.freqUnit[m], 0);
    for (int j = 0; j < 2; ++j) {
      // Each module points to the next one and module 7 wraps round to 0, but with send::None as
      // destination nothing is sent yet.
      EXPECT_EQ(record.modTarget[m][j], (m + 1) % 8);
      EXPECT_EQ(record.modDest[m][j], send::None);
      EXPECT_EQ(record.modAmount[m][j], 1.0f);
      EXPECT_EQ(record.outSend[m][j], 1);
      EXPECT_EQ(record.outGain[m][j], 1.0f);
      EXPECT_EQ(record.oscPhase[m][j], 0.0f);
      EXPECT_EQ(record.trackedOscPending[m][j], 0);
    }
  }
  for (const auto& targets : record.sliderTarget) {
    for (std::int16_t target : targets) EXPECT_EQ(target, 0);
  }
  const char* texts[] = {record.description, record.programName, record.collectionTag, record.sliderName[5]};
  for (const char* text : texts) EXPECT_EQ(text[0], 0);
  EXPECT_EQ(record.sliderValue[2], 0.0f);
}

TEST(FreshProgram, ResetsTheCurrentProgramOnlyWhenAStateExists) {
  ProgramRecord current = freshRecord();
  // A start phase that differs from the running phase makes a reset visible: it would copy 2.0
  // into oscPhase.
  current.startPhase[1] = 2.0f;
  const ProgramRecord before = current;
  ProgramRecord slot;
  initProgram(slot, 2, 44100, kOptionWord, &current, nullptr);
  EXPECT_TRUE(sameBytes(current, before));

  EngineState state;
  std::memset(&state, 0x11, sizeof state);
  initProgram(slot, 2, 44100, kOptionWord, &current, &state);
  EXPECT_EQ(current.oscPhase[1][0], 2.0f);
  EXPECT_EQ(state.clearRequest, 1);
  EXPECT_EQ(state.outBus[1], 0.0f);
  // The bus counts are cleared by initProgram itself; resetRunningState alone leaves them as they
  // were.
  EXPECT_EQ(state.busCount[0], 0.0f);
  EXPECT_EQ(state.busCount[1], 0.0f);
}

TEST(ResetRunningState, PhasesStartAgainExceptATrackersAndADelayLfosOfADelay) {
  struct Case {
    std::int16_t procType;
    std::int16_t sourceType;
    float phase;
  };
  // The running phase begins at 3.0 and the start phase is 1.25, so each outcome can be told
  // apart: 1.25 is a restart, 3.0 an untouched tracker, and 0 the delay driven by its own
  // DelayLfo. The same source on a lowpass restarts normally, so both types decide together.
  const Case cases[] = {
      {proc::Thru, source::Sine, 1.25f},        {proc::Delay, source::InputLeft, 1.25f},
      {proc::Delay, source::DelayLfo, 0.0f},    {proc::Lowpass, source::DelayLfo, 1.25f},
      {proc::PitchTracker, source::Sine, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "processor " << c.procType << ", source " << c.sourceType);
    ProgramRecord record = freshRecord();
    record.procType[4] = c.procType;
    record.sourceType[4] = c.sourceType;
    record.startPhase[4] = 1.25f;
    record.oscPhase[4][0] = 3.0f;
    record.oscPhase[4][1] = 3.0f;
    EngineState state{};
    resetRunningState(record, &state);
    EXPECT_EQ(record.oscPhase[4][0], c.phase);
    EXPECT_EQ(record.oscPhase[4][1], c.phase);
  }
}

TEST(ResetRunningState, ClearsTheRunningStateButNotThePerBlockCounts) {
  ProgramRecord record = freshRecord();
  EngineState state;
  // Bytes of 0x11 make every float and integer nonzero, so a 0 afterwards must have been written
  // by the reset. The copy taken next records what the counts held.
  std::memset(&state, 0x11, sizeof state);
  EngineState counts = state;
  resetRunningState(record, &state);

  EXPECT_EQ(state.clearRequest, 1);
  EXPECT_EQ(state.writeIndex, 0);
  using Field = float(EngineState::*)[kModules][kChannels];
  // Pointers to members let one loop check all the float fields that share the module-by-channel
  // layout. A new running field of that layout has to be added here to be covered.
  const Field cleared[] = {&EngineState::delayTimeMod,      &EngineState::audioIn,
                           &EngineState::ampGain,           &EngineState::periodDelay,
                           &EngineState::envelope,          &EngineState::filterFreqMod,
                           &EngineState::filterFreqTracked, &EngineState::filterQMod,
                           &EngineState::oscFreqMod,        &EngineState::panMod,
                           &EngineState::shapeMod,          &EngineState::oscFreqTracked,
                           &EngineState::exponentMod,       &EngineState::heldSample,
                           &EngineState::countdown};
  for (int m = 0; m < kModules; ++m) {
    for (int c = 0; c < kChannels; ++c) {
      SCOPED_TRACE(testing::Message() << "module " << m << ", channel " << c);
      for (Field field : cleared) EXPECT_EQ((state.*field)[m][c], 0.0f);
      EXPECT_EQ(state.lineFilled[m][c], 0);
      for (const auto& age : state.lagHistory5) EXPECT_EQ(age[m][c], 0);
      for (const auto& age : state.lagHistory3) EXPECT_EQ(age[m][c], 0);
      for (const auto& age : state.lagSmooth) EXPECT_EQ(age[m][c], 0);
      EXPECT_EQ(state.filterMem[m][0][c], 0.0);
      EXPECT_EQ(state.filterMem[m][1][c], 0.0);
      EXPECT_EQ(state.amountMod[m][c][0], 0.0f);
      EXPECT_EQ(state.amountMod[m][c][1], 0.0f);
      // The counts, unlike the pending values they belong to, must keep the pattern.
      EXPECT_EQ(state.hasAudioIn[m][c], counts.hasAudioIn[m][c]);
      EXPECT_EQ(state.panCount[m][c], counts.panCount[m][c]);
      EXPECT_EQ(state.hasDelayTimeMod[m][c], counts.hasDelayTimeMod[m][c]);
      EXPECT_EQ(state.hasAmountMod[m][c][1], counts.hasAmountMod[m][c][1]);
    }
  }
  EXPECT_EQ(state.outBus[0], 0.0f);
  EXPECT_EQ(state.outBus[1], 0.0f);
  EXPECT_EQ(std::memcmp(state.busCount, counts.busCount, sizeof state.busCount), 0);
  EXPECT_EQ(std::memcmp(state.busNorm, counts.busNorm, sizeof state.busNorm), 0);
}

TEST(ResetRunningState, DoesNothingWithoutAState) {
  ProgramRecord record = freshRecord();
  // With start phase 1.0 and running phase 0 a reset would alter the record, so equal bytes prove
  // that even the record is left alone when the state is null.
  record.startPhase[0] = 1.0f;
  const ProgramRecord before = record;
  resetRunningState(record, nullptr);
  EXPECT_TRUE(sameBytes(record, before));
}

TEST(SizeDelayMemory, LineLengthFollowsTheRunningDelayTypeModules) {
  struct Case {
    const char* name;
    std::int16_t procType[kModules];
    std::int16_t active[kModules];
    std::int32_t lineFrames;
  };
  using namespace proc;
  constexpr std::int16_t T = Thru, D = Delay, P = PitchTracker;
  // 65536 frames are shared among running Delay and PitchTracker modules, with the number of
  // modules rounded up to a power of two: three give 65536 / 4 = 16384 and five give 65536 / 8 =
  // 8192. Any nonzero active value counts as running, as the 2 in the "three" row shows. Without
  // such a module the length is 1, which makes the mask 0.
  const Case cases[] = {
      {"none", {T, T, T, T, T, T, T, T}, {1, 1, 0, 0, 0, 0, 0, 0}, 1},
      {"one", {T, D, T, T, T, T, T, T}, {1, 1, 0, 0, 0, 0, 0, 0}, 65536},
      {"one and one off", {D, T, T, T, T, T, P, T}, {1, 0, 0, 0, 0, 0, 0, 0}, 65536},
      {"two", {D, P, T, T, T, T, T, T}, {1, 1, 0, 0, 0, 0, 0, 0}, 32768},
      {"three", {D, P, D, T, T, T, T, T}, {1, 1, 2, 0, 0, 0, 0, 0}, 16384},
      {"four", {D, D, D, D, T, T, T, T}, {1, 1, 1, 1, 1, 0, 0, 0}, 16384},
      {"five", {D, D, D, D, P, T, T, T}, {1, 1, 1, 1, 1, 0, 0, 0}, 8192},
      {"eight", {D, P, D, P, D, P, D, P}, {1, 1, 1, 1, 1, 1, 1, 1}, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRecord record = freshRecord();
    std::copy(std::begin(c.procType), std::end(c.procType), record.procType);
    std::copy(std::begin(c.active), std::end(c.active), record.active);
    EXPECT_EQ(lineFramesFor(record), c.lineFrames);
    // A null engine still gets the length stored in the record; with an engine, the mask is set
    // too.
    sizeDelayMemory(record, nullptr, 512);
    EXPECT_EQ(record.lineFrames, c.lineFrames);
    EngineState state{};
    ModularEngine engine(&state);
    // Cleared so that the second call has to store the length again.
    record.lineFrames = 0;
    sizeDelayMemory(record, &engine, 512);
    EXPECT_EQ(record.lineFrames, c.lineFrames);
    // Length - 1 is a valid wrap mask only because the lengths are powers of two.
    EXPECT_EQ(engine.lineMask, c.lineFrames - 1);
  }
}

TEST(SizeDelayMemory, RunningDelayTimesAreLimitedToTheLineLessTheHostBlock) {
  ProgramRecord record = freshRecord();
  const std::int16_t procTypes[] = {proc::Delay, proc::Delay, proc::PitchTracker, proc::Delay,
                                    proc::Delay, proc::Thru,  proc::Thru,         proc::Thru};
  const std::int16_t active[] = {1, 1, 1, 1, 0, 1, 0, 0};
  // Four running delay-type modules give lines of 16384 frames, so the limit is 16384 - 512 =
  // 15872. It cuts 20000, 30000 and 15872.5 but leaves 15000. Module 4 is off and module 5 is a
  // running Thru, so both keep 20000.
  const float times[] = {20000.0f, 15000.0f, 30000.0f, 15872.5f, 20000.0f, 20000.0f, 0.0f, 0.0f};
  const float limited[] = {15872.0f, 15000.0f, 15872.0f, 15872.0f, 20000.0f, 20000.0f, 0.0f, 0.0f};
  std::copy(std::begin(procTypes), std::end(procTypes), record.procType);
  std::copy(std::begin(active), std::end(active), record.active);
  std::copy(std::begin(times), std::end(times), record.timeSamples);
  sizeDelayMemory(record, nullptr, 512);
  ASSERT_EQ(record.lineFrames, 16384);
  for (int m = 0; m < kModules; ++m) EXPECT_EQ(record.timeSamples[m], limited[m]) << "module " << m;
}

TEST(RescaleToSampleRate, ScalesTheSampleCountsFromTheRecordsRate) {
  ProgramRecord record = freshRecord(48000);
  record.timeSamples[0] = 4800.0f;
  record.timeSamples[1] = 0.0f;
  std::int32_t integerRate = 0;
  // The ratio is 44100 / 48000 = 0.91875, which takes 4800 to 4410 and the interval of 1920 to
  // 1764. Lags are cut to whole samples, not rounded.
  rescaleToSampleRate(record, 44100.0f, integerRate);
  EXPECT_EQ(integerRate, 44100);
  EXPECT_EQ(record.sampleRate, 44100);
  EXPECT_FLOAT_EQ(record.timeSamples[0], 4410.0f);
  for (int m = 0; m < kModules; ++m) {
    SCOPED_TRACE(testing::Message() << "module " << m);
    EXPECT_FLOAT_EQ(record.trackInterval[m], 1764.0f);
    EXPECT_EQ(record.minLag[m], 36);   // 36.75
    EXPECT_EQ(record.maxLag[m], 183);  // 183.75
    // The decay coefficient is derived anew from the scaled time, so that the level halves over
    // 4410 samples. A time of 0 has no such value and gets 0.95, which also differs from the fresh
    // 0.98.
    const float expected = m == 0 ? static_cast<float>(std::pow(2.0, -1.0 / 4410.0)) : 0.95f;
    EXPECT_FLOAT_EQ(record.decayCoef[m], expected);
  }
}

TEST(RescaleToSampleRate, StopsAtTheSameRateAndTakesARateOfZeroAsEqualScaling) {
  ProgramRecord record = freshRecord(44100);
  record.timeSamples[2] = 100.0f;
  // Neither the fresh default nor the value derived from 100 samples, so a recalculation at an
  // unchanged rate would show. The integer rate is still handed back in that case.
  record.decayCoef[2] = 0.5f;
  const ProgramRecord before = record;
  std::int32_t integerRate = 0;
  rescaleToSampleRate(record, 44100.0f, integerRate);
  EXPECT_EQ(integerRate, 44100);
  EXPECT_TRUE(sameBytes(record, before));

  // A stored rate of 0 cannot form a ratio, so the sample counts stay as they are, yet the new
  // rate is stored and the decay coefficient is derived as 2^(-1/100).
  record.sampleRate = 0;
  rescaleToSampleRate(record, 100.9995f, integerRate);  // the rate in use is rounded up by 0.001 first
  EXPECT_EQ(integerRate, 101);
  EXPECT_EQ(record.sampleRate, 101);
  EXPECT_EQ(record.timeSamples[2], 100.0f);
  EXPECT_EQ(record.minLag[2], 40);
  EXPECT_FLOAT_EQ(record.decayCoef[2], static_cast<float>(std::pow(2.0, -0.01)));
}

// A record in need of every step: stored at 48 kHz for one channel, a delay too long for its line, a zero step.
ProgramRecord recordNeedingPreparation() {
  ProgramRecord record = freshRecord(48000);
  // Bit 0x100 is clear, which marks the one-channel layout that preparation spreads over both
  // channels.
  record.channelFlags = 0x0005;
  record.outGain[0][0] = 0.7f;
  record.outGain[0][1] = 0.2f;
  record.outSend[0][1] = 0;
  record.active[1] = 1;
  record.procType[1] = proc::Delay;
  record.timeSamples[1] = 80000.0f;  // 73500 at 44.1 kHz
  record.quantStep[2] = 0.0f;
  record.quantStep[3] = 2.0f;
  record.sourceType[3] = source::Sine;
  record.startPhase[3] = 1.0f;
  return record;
}

TEST(PrepareRecord, AppliesEveryStepOnce) {
  ProgramRecord record = recordNeedingPreparation();
  EngineState state{};
  ModularEngine engine(&state);
  std::int32_t integerRate = 0;
  prepareRecord(record, &state, &engine, kOptionWord, 44100.0f, integerRate, 512);
  EXPECT_EQ(state.clearRequest, 1);
  EXPECT_EQ(record.channelFlags, 0x305);
  EXPECT_EQ(record.sampleRate, 44100);
  EXPECT_EQ(integerRate, 44100);
  EXPECT_EQ(record.lineFrames, 65536);
  EXPECT_EQ(engine.lineMask, 65535);
  // The time is rescaled before it is limited: 80000 becomes 73500 and is then cut to 65024.
  // Limiting first and scaling afterwards would end at about 59741.
  EXPECT_EQ(record.timeSamples[1], 65536.0f - 512.0f);
  EXPECT_EQ(record.quantStep[2], 0.05f);
  EXPECT_EQ(record.quantStep[3], 2.0f);
  EXPECT_EQ(record.sourceType[0], source::InputStereo);
  EXPECT_EQ(record.outSend[0][1], 1);
  EXPECT_EQ(record.outGain[0][1], 0.7f);

  const ProgramRecord once = record;
  // The first call left a reset request behind; clearing it shows that each preparation asks for a
  // new one.
  state.clearRequest = 0;
  prepareRecord(record, &state, &engine, kOptionWord, 44100.0f, integerRate, 512);
  // A second pass changes nothing because the rate now matches, the delay already fits, the zero
  // step is replaced and the layout bit is set, which keeps the gains from being spread again.
  EXPECT_TRUE(sameBytes(record, once));
  EXPECT_EQ(state.clearRequest, 1);
}

TEST(PrepareRecord, OneChannelLayoutIsSpreadOverBothChannelsOfRunningModules) {
  struct Module {
    std::int16_t active;
    std::int16_t source;
    std::int16_t outSend[2];
  };
  struct Result {
    std::int16_t source;
    std::int16_t outSend1;
    float outGain1;
  };
  const Module modules[] = {
      {1, source::InputLeft, {1, 0}},
      {1, source::InputRight, {0, 1}},
      {1, source::InputLeft, {2, 0}},
      {0, source::InputLeft, {1, 0}},
  };
  // Spreading turns a running left input into stereo but leaves a right input as it is. Channel 1
  // sends only where channel 0's send is exactly 1, and only then takes over its gain of 0.6; with
  // 0 or 2 its send becomes 0 and the gain stays 0.3. The inactive fourth module is untouched.
  const Result oneChannel[] = {
      {source::InputStereo, 1, 0.6f},
      {source::InputRight, 0, 0.3f},
      {source::InputStereo, 0, 0.3f},
      {source::InputLeft, 0, 0.3f},
  };
  // 0x0006 lacks bit 0x100 and is spread, while 0x01A6 has it and keeps its layout. Both end as
  // 0x306: the low digit 6 is kept, 0xA0 is dropped and 0x300 comes from the option word.
  for (std::int16_t flags : {std::int16_t{0x0006}, std::int16_t{0x01A6}}) {
    SCOPED_TRACE(testing::Message() << "channel flags " << flags);
    ProgramRecord record = freshRecord();
    record.channelFlags = flags;
    for (int m = 0; m < 4; ++m) {
      record.active[m] = modules[m].active;
      record.sourceType[m] = modules[m].source;
      record.outSend[m][0] = modules[m].outSend[0];
      record.outSend[m][1] = modules[m].outSend[1];
      record.outGain[m][0] = 0.6f;
      record.outGain[m][1] = 0.3f;
    }
    std::int32_t integerRate = 0;
    prepareRecord(record, nullptr, nullptr, kOptionWord, 44100.0f, integerRate, 512);
    EXPECT_EQ(record.channelFlags, 0x306);
    const bool spread = (flags & 0x100) == 0;
    for (int m = 0; m < 4; ++m) {
      SCOPED_TRACE(testing::Message() << "module " << m);
      EXPECT_EQ(record.sourceType[m], spread ? oneChannel[m].source : modules[m].source);
      EXPECT_EQ(record.outSend[m][1], spread ? oneChannel[m].outSend1 : modules[m].outSend[1]);
      EXPECT_EQ(record.outGain[m][1], spread ? oneChannel[m].outGain1 : 0.3f);
    }
  }
}

}  // namespace
}  // namespace lumo
