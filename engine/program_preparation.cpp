/*
 * Builds a fresh program record and brings an existing one into the form the engine runs.
 * prepareRecord chains the steps: reset the running state, merge the flags, convert sample counts
 * to the rate in use, then size the delay lines. The rescale has to precede the sizing, because
 * the limit on delay times counts samples at the new rate. initProgram leaves lineFrames at zero,
 * so a fresh record has no line length until sizeDelayMemory runs.
 */
#include "engine/program_preparation.h"

#include <cmath>
#include <cstring>

#include "engine/numeric.h"

namespace lumo {

namespace {

constexpr std::int16_t kTwoChannelLayout = 0x100;
// Flag bits a record keeps through preparation; the others come from the option word. Stored
// 0x0003 with option word 0x0104 gives 0x0103.
constexpr int kCarriedFlagBits = 0x7;

// Inactive modules are left out, so switching one delay-type module on or off can change the line
// length of the others.
int countDelayModules(const ProgramRecord& record) {
  int count = 0;
  for (int m = 0; m < kModules; ++m) {
    if (record.active[m] != 0 && isDelayType(record.procType[m])) ++count;
  }
  return count;
}

}  // namespace

std::int32_t lineFramesFor(const ProgramRecord& record) {
  // Indexed by the number of delay-type modules; 2k lines of these lengths fill at most the whole delay memory.
  constexpr std::int32_t kLineFrames[kModules + 1] = {1, 65536, 32768, 16384, 16384, 8192, 8192, 8192, 8192};
  // Three modules need six lines: at 16384 frames they take 98304, while 32768 would need 196608,
  // more than the 131072 that one, two or four modules fill.
  return kLineFrames[countDelayModules(record)];
}

void initProgram(ProgramRecord& record, std::int32_t /*channels*/, std::int32_t integerSampleRate,
                 std::uint16_t optionWord, ProgramRecord* current, EngineState* state) {
  // Whatever is not set here stays zero: phases, pending counters, slider targets, texts, times.
  std::memset(&record, 0, sizeof record);
  record.formatVersion = kFormatVersion;
  record.sampleRate = integerSampleRate;
  record.channelFlags = static_cast<std::int16_t>(optionWord & ~kCarriedFlagBits);
  for (int m = 0; m < kModules; ++m) {
    record.decayCoef[m] = 0.98f;
    record.appliedFreqUnit[m] = 1;
    record.filterFreq[m] = 40.0f;
    record.filterQ[m] = 1.0f;
    record.oscFreq[m] = 440.0f;
    record.spare1[m] = 9;
    record.spare2[m] = 1.0f;
    record.spare3[m] = 4;
    record.minLag[m] = 40;
    record.trackInterval[m] = static_cast<float>(integerSampleRate * 0.04);
    record.maxLag[m] = 200;
    record.exponent[m] = 40.0f;
    record.procType[m] = proc::Thru;
    record.quantStep[m] = 1.0f;
    record.sourceType[m] = source::InputLeft;
    for (int k = 0; k < kSendSlots; ++k) {
      record.modDest[m][k] = send::None;
      record.modAmount[m][k] = 1.0f;
      record.modTarget[m][k] = static_cast<std::int16_t>((m + 1) % kModules);
    }
    for (int c = 0; c < kChannels; ++c) {
      record.outSend[m][c] = 1;
      record.outGain[m][c] = 1.0f;
    }
  }
  if (state != nullptr) {
    for (int c = 0; c < kChannels; ++c) {
      state->outBus[c] = 0.0f;
      state->busCount[c] = 0.0f;
    }
  }
  record.active[0] = 1;
  // Runs after the record is filled, so if `current` is that same record the reset reads the fresh
  // types and start phases.
  if (current != nullptr) resetRunningState(*current, state);
  record.recordTag = kRecordTag;
}

void resetRunningState(ProgramRecord& current, EngineState* state) {
  if (state == nullptr) return;
  EngineState& s = *state;
  s.clearRequest = 1;
  s.writeIndex = 0;
  for (int m = 0; m < kModules; ++m) {
    // Phases restart in three ways: a Delay driven by DelayLfo goes to zero, a PitchTracker keeps
    // its stored phase, and the other modules take startPhase.
    const bool lfoDelay = current.procType[m] == proc::Delay && current.sourceType[m] == source::DelayLfo;
    for (int c = 0; c < kChannels; ++c) {
      if (lfoDelay) {
        current.oscPhase[m][c] = 0.0f;
      } else if (current.procType[m] != proc::PitchTracker) {
        current.oscPhase[m][c] = current.startPhase[m];
      }
      s.delayTimeMod[m][c] = 0.0f;
      s.audioIn[m][c] = 0.0f;
      s.ampGain[m][c] = 0.0f;
      s.periodDelay[m][c] = 0.0f;
      s.lineFilled[m][c] = 0;
      s.envelope[m][c] = 0.0f;
      s.filterFreqMod[m][c] = 0.0f;
      s.filterFreqTracked[m][c] = 0.0f;
      s.filterQMod[m][c] = 0.0f;
      s.oscFreqMod[m][c] = 0.0f;
      s.panMod[m][c] = 0.0f;
      s.shapeMod[m][c] = 0.0f;
      s.oscFreqTracked[m][c] = 0.0f;
      s.exponentMod[m][c] = 0.0f;
      s.heldSample[m][c] = 0.0f;
      s.countdown[m][c] = 0.0f;
      for (auto& age : s.lagHistory5) age[m][c] = 0;
      for (auto& age : s.lagHistory3) age[m][c] = 0;
      for (auto& age : s.lagSmooth) age[m][c] = 0;
      s.filterMem[m][0][c] = 0.0;
      s.filterMem[m][1][c] = 0.0;
      for (int k = 0; k < kSendSlots; ++k) s.amountMod[m][c][k] = 0.0f;
    }
  }
  for (int c = 0; c < kChannels; ++c) s.outBus[c] = 0.0f;
}

void sizeDelayMemory(ProgramRecord& current, ModularEngine* engine, std::int32_t hostBlockSize) {
  current.lineFrames = lineFramesFor(current);
  // The length is a power of two, so one less is a wrap mask: 16384 gives 16383. With no running
  // delay-type module the length is 1 and the mask 0.
  if (engine != nullptr) engine->lineMask = current.lineFrames - 1;
  // A 65536-frame line with 512-frame host blocks allows 65024 samples.
  const float limit = static_cast<float>(std::int64_t{current.lineFrames} - hostBlockSize);
  for (int m = 0; m < kModules; ++m) {
    if (current.active[m] == 0 || !isDelayType(current.procType[m])) continue;
    if (current.timeSamples[m] > limit) current.timeSamples[m] = limit;
  }
}

void rescaleToSampleRate(ProgramRecord& record, float sampleRateInUse, std::int32_t& integerSampleRate) {
  // The caller's rate is updated even when the early return leaves the record alone. The 0.001
  // lifts a rate a hair under a whole number.
  integerSampleRate = truncToInt32(sampleRateInUse + 0.001);
  if (integerSampleRate == record.sampleRate) return;
  // A stored rate of zero keeps the sample counts as they are; going from 44100 to 88200 doubles
  // them.
  const double ratio =
      record.sampleRate != 0 ? static_cast<double>(integerSampleRate) / static_cast<double>(record.sampleRate) : 1.0;
  record.sampleRate = integerSampleRate;
  for (int m = 0; m < kModules; ++m) {
    record.timeSamples[m] = static_cast<float>(record.timeSamples[m] * ratio);
    record.trackInterval[m] = static_cast<float>(record.trackInterval[m] * ratio);
    record.maxLag[m] = truncToInt32(record.maxLag[m] * ratio);
    record.minLag[m] = truncToInt32(record.minLag[m] * ratio);
    // The envelope integrator halves in timeSamples samples.
    const float time = record.timeSamples[m];
    // A time of 1000 samples gives about 0.99931, whose 1000th power is one half. Zero is caught
    // first because the exponent divides by time.
    record.decayCoef[m] = time == 0.0f ? 0.95f : static_cast<float>(std::pow(2.0, -1.0 / time));
  }
}

void prepareRecord(ProgramRecord& current, EngineState* state, ModularEngine* engine, std::uint16_t optionWord,
                   float sampleRateInUse, std::int32_t& integerSampleRate, std::int32_t hostBlockSize) {
  resetRunningState(current, state);
  // Taken before the merge overwrites the flags: the layout test below must see how the record was
  // stored, not the option word's bits.
  const std::int16_t stored = current.channelFlags;
  current.channelFlags = static_cast<std::int16_t>((stored & kCarriedFlagBits) | (optionWord & ~kCarriedFlagBits));
  rescaleToSampleRate(current, sampleRateInUse, integerSampleRate);
  sizeDelayMemory(current, engine, hostBlockSize);
  // A program laid out for one channel: the left input now feeds each module channel from its own input, and the
  // second output follows the first.
  if ((stored & kTwoChannelLayout) == 0) {
    for (int m = 0; m < kModules; ++m) {
      if (current.active[m] == 0) continue;
      if (current.sourceType[m] == source::InputLeft) current.sourceType[m] = source::InputStereo;
      if (current.outSend[m][0] == 1) {
        current.outSend[m][1] = 1;
        current.outGain[m][1] = current.outGain[m][0];
      } else {
        current.outSend[m][1] = 0;
      }
    }
  }
  for (float& step : current.quantStep) {
    if (step == 0.0f) step = 0.05f;
  }
}

}  // namespace lumo
