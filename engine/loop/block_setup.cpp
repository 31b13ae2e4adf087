/*
 * Gets a block ready before its samples run: works out rates and lag bounds, fits the delay lines
 * into their memory, counts what modules send to each other, and processes a whole block at once
 * where no send can interfere. The results go into the engine and its state, where the per-sample
 * steps read them. Order matters: fitDelayLines sets the line length from which setUpBlock places
 * the lines, and both must precede preprocessBlock, which may run delays. setUpBlock and
 * preprocessBlock must be given the same channel counts, those from channelsRun.
 */
#include "engine/loop/block_setup.h"

#include <algorithm>
#include <cstdint>

#include "engine/delay_hold.h"
#include "engine/envelope_shapers.h"
#include "engine/loop/module_step.h"
#include "engine/numeric.h"
#include "engine/program_preparation.h"
#include "engine/resonant_filters.h"

namespace lumo::loop {

namespace {

constexpr float kInputBias = 1e-15f;

bool isSendTarget(const ProgramRecord& program, int module) {
  for (int j = 0; j < kModules; ++j) {
    if (program.active[j] == 0) continue;
    for (int k = 0; k < kSendSlots; ++k) {
      if (program.modTarget[j][k] == module && program.modDest[j][k] != send::None) return true;
    }
  }
  return false;
}

// Adds what channel m of module l sends to the counts of its targets, on the same channel m, since
// sendSample delivers there. setUpBlock must have zeroed the counts of all modules first.
void countSenders(ModularEngine& engine, const ProgramRecord& program, int l, int m) {
  EngineState& s = *engine.state;
  if (program.sourceType[l] == source::DelayLfo) s.hasDelayTimeMod[l][m] += 1;
  for (int k = 0; k < kSendSlots; ++k) {
    const int d = program.modTarget[l][k];
    // Also the range check: d comes from the record and indexes the arrays below.
    if (!acceptsSends(program, d)) continue;
    switch (program.modDest[l][k]) {
      case send::Audio:
        s.hasAudioIn[d][m] += 1;
        break;
      case send::Pan:
        s.panCount[d][m] += 1;
        break;
      case send::DelayTime:
      case send::DelayTimeAlt:
        if (program.procType[l] == proc::PitchTracker) {
          s.hasPeriodDelay[d][m] += 1;
        } else {
          s.hasDelayTimeMod[d][m] += 1;
        }
        break;
      case send::Exponent:
        s.hasExponentMod[d][m] += 1;
        break;
      case send::SendAmount0:
        s.hasAmountMod[d][m][0] += 1;
        break;
      case send::SendAmount1:
        s.hasAmountMod[d][m][1] += 1;
        break;
      default:
        break;
    }
  }
  // The pan count as far as it is known at this module: pan senders with a higher index are not counted yet.
  if (s.panCount[l][m] != 0) {
    // A panned channel is spread over both buses by outputStage, so it counts once on each bus the
    // module feeds.
    for (int c = 0; c < kChannels; ++c) {
      if (program.outSend[l][c] != 0) s.busCount[c] += 1.0f;
    }
  } else if (program.outSend[l][m] != 0) {
    s.busCount[m] += 1.0f;
  }
}

// The source counts as one input and each audio send slot as one more, so a saw with two audio
// sends gets 1/3. With no input the answer is 0, which avoids a division by zero.
float inputNormFor(const ProgramRecord& program, int l) {
  const std::int16_t type = program.sourceType[l];
  int inputs = (type == source::None || type == source::DelayLfo) ? 0 : 1;
  for (int j = 0; j < kModules; ++j) {
    if (program.active[j] == 0) continue;
    for (int k = 0; k < kSendSlots; ++k) {
      if (program.modDest[j][k] == send::Audio && program.modTarget[j][k] == l) ++inputs;
    }
  }
  return inputs != 0 ? 1.0f / static_cast<float>(inputs) : 0.0f;
}

void copyHostAudio(ModularEngine& engine, std::int16_t sourceType, int l, int buffers, const float* const* inputs,
                   std::uint32_t frames) {
  if (!isInputSource(sourceType)) return;
  float* const targets[kChannels] = {engine.blockBuffers[l][0].get(), engine.blockBuffers[l][1].get()};
  if (sourceType == source::InputMono) {
    for (std::uint32_t t = 0; t < frames; ++t) targets[0][t] = (inputs[0][t] + inputs[1][t]) * 0.5f;
    if (buffers == 2) std::copy_n(targets[0], frames, targets[1]);
    return;
  }
  for (int k = 0; k < buffers; ++k) std::copy_n(inputs[hostChannelOf(sourceType, k)], frames, targets[k]);
}

// Processes the buffers in place. A type without a case leaves the host audio as copied, matching
// the default of processorSample.
void runBlockForm(ModularEngine& engine, std::int16_t procType, int l, int channels, float* const* buffers,
                  std::uint32_t frames) {
  if (procType == proc::EnvelopeFollower) return envelopeBlock(engine, l, channels, buffers, frames);
  for (int k = 0; k < channels; ++k) {
    float* buffer = buffers[k];
    switch (procType) {
      case proc::Offset:
        offsetBlock(engine, l, buffer, frames);
        break;
      case proc::PowerShaper:
        powerShaperBlock(engine, l, k, buffer, frames);
        break;
      case proc::Delay:
        delayBlock(engine, l, k, buffer, frames);
        break;
      case proc::SampleHold:
        sampleHoldBlock(engine, l, k, buffer, frames);
        break;
      case proc::Lowpass:
      case proc::Highpass:
      case proc::Bandpass:
        filterBlock(engine, l, k, buffer, frames);
        break;
      default:
        break;
    }
  }
}

}  // namespace

int channelsRun(const ProgramRecord& program, int module) {
  const bool second = program.outSend[module][1] != 0 || program.modDest[module][0] != send::None ||
                      program.modDest[module][1] != send::None;
  return second ? 2 : 1;
}

void setBlockConstants(ModularEngine& engine, float sampleRate, std::uint32_t frames) {
  BlockConstants& block = engine.block;
  block.sampleRate = sampleRate;
  block.invSr = 1.0f / sampleRate;
  block.twoOverSr = 2.0f * block.invSr;
  // Radians per sample for 1 Hz, about 0.000131 at 48000 Hz; multiplied by a frequency it gives
  // the phase advance.
  block.phaseStep = block.invSr * kTwoPi;
  block.frames = frames;
  block.sampleIndex = 0;
}

// Writes into the given buffers. Each positive bias is followed by a negative one, so an even
// block gains no net offset; an odd one ends on a positive bias.
void biasInputs(float* const* inputs, std::uint32_t frames) {
  for (int c = 0; c < kChannels; ++c) {
    float* input = inputs[c];
    std::uint32_t t = 0;
    for (; t + 1 < frames; t += 2) {
      input[t] += kInputBias;
      input[t + 1] += -kInputBias;
    }
    if (t < frames) input[t] += kInputBias;
  }
}

void setTrackerBounds(ModularEngine& engine, const ProgramRecord& program, float sampleRate, std::uint32_t frames) {
  // 25 ms or half the block, whichever is shorter: at 48000 Hz with 512 frames, 1200 against 256
  // gives 256. As lagHigh never exceeds the window, window plus lag spans no more than the block.
  engine.trackWindow = std::min(truncToInt32(sampleRate * 0.025), static_cast<std::int32_t>(frames / 2));
  for (int l = 0; l < kModules; ++l) {
    if (program.procType[l] != proc::PitchTracker) continue;
    std::int32_t high = engine.trackWindow;
    if (program.maxLag[l] != 0) high = std::min(program.maxLag[l], engine.trackWindow);
    // One difference sum per searched lag is kept in lagScratch, so lags stay below its size at any rate.
    high = std::min(high, kLagScratchSize);
    // 64 bits wide because maxLag comes from the record and may be very negative, where high - 10
    // would overflow 32 bits.
    std::int64_t low = program.minLag[l];
    if (low == 0) {
      low = truncToInt32(sampleRate * 0.001);
    } else if (low < 5) {
      low = 5;
    } else if (low > high) {
      // A minimum above the maximum becomes a narrow range just below it: with high at 256, a
      // minLag of 300 gives 246.
      low = std::int64_t{high} - 10;
    }
    // Lags below 1 are never searched.
    engine.lagLow[l] = static_cast<std::int32_t>(std::max<std::int64_t>(low, 1));
    engine.lagHigh[l] = high;
  }
}

// Preparation leaves lineFrames a power of two whose lines all fit into delayMemory, with lineMask to match. A record
// can still reach the loop in another state (any bytes can arrive in a loaded record, and a record may be attached
// without being prepared), and the delay and tracker reads trust lineStart, lineMask and writeIndex blindly, so a
// length whose lines would leave delayMemory falls back to the one the preparation would choose.
void fitDelayLines(ModularEngine& engine, const ProgramRecord& program) {
  const std::int32_t fitting = lineFramesFor(program);
  std::int32_t length = program.lineFrames;
  const bool powerOfTwo = length > 0 && (length & (length - 1)) == 0;
  if (!powerOfTwo || length > fitting) length = fitting;
  engine.lineLength = length;
  engine.lineMask = length - 1;
  // The index survives from the last block, perhaps from a longer line: 5000 in a line of 4096
  // becomes 904.
  engine.state->writeIndex &= engine.lineMask;
}

// Clears all modules before counting any, because a module's sends add to targets of lower or
// higher index; clearing inside the counting loop would wipe counts already made.
void setUpBlock(ModularEngine& engine, const ProgramRecord& program, const int (&channels)[kModules]) {
  EngineState& s = *engine.state;
  for (int c = 0; c < kChannels; ++c) s.busCount[c] = 0.0f;
  for (int l = 0; l < kModules; ++l) {
    for (int m = 0; m < kChannels; ++m) {
      s.hasDelayTimeMod[l][m] = 0;
      s.hasPeriodDelay[l][m] = 0;
      s.hasAudioIn[l][m] = 0;
      s.panCount[l][m] = 0;
      s.hasExponentMod[l][m] = 0;
      s.hasAmountMod[l][m][0] = 0;
      s.hasAmountMod[l][m][1] = 0;
      engine.coefCountdown[l][m] = 0;
      engine.coefG[l][m] = 1.0;
      engine.coefA1[l][m] = 0.0;
      engine.coefA2[l][m] = 0.0;
      engine.coefB[l][m] = 0.0;
      engine.lineStart[l][m] = nullptr;
    }
  }
  // Lines are numbered over the active delay modules, two each even if channel 1 does not run.
  // With a length of 4096, the first such module gets offsets 0 and 4096, the next 8192 and 12288.
  int line = -1;
  for (int l = 0; l < kModules; ++l) {
    if (program.active[l] == 0) continue;
    if (program.procType[l] == proc::EnvelopeFollower) {
      const float time = program.timeSamples[l];
      engine.envelopeNorm[l] = time >= 1.0f ? 1.0f / time : 1.0f;
    }
    const bool ownsLines = isDelayType(program.procType[l]);
    for (int m = 0; m < kChannels; ++m) {
      if (m < channels[l]) countSenders(engine, program, l, m);
      if (ownsLines) {
        ++line;
        engine.lineStart[l][m] = engine.delayMemory.get() + line * engine.lineLength;
      }
    }
    engine.inputNorm[l] = inputNormFor(program, l);
  }
  // Needs the counts of all modules, so it follows the loop. A bus that nothing feeds gets 0
  // instead of a division by zero.
  for (int c = 0; c < kChannels; ++c) s.busNorm[c] = s.busCount[c] > 0.0f ? 1.0f / s.busCount[c] : 0.0f;
}

void preprocessBlock(ModularEngine& engine, const ProgramRecord& program, const int (&channels)[kModules],
                     const float* const* inputs, std::uint32_t frames) {
  for (int l = 0; l < kModules; ++l) {
    engine.moduleMode[l] = ModuleMode::SampleBySample;
    if (program.active[l] == 0) continue;
    const std::int16_t type = program.sourceType[l];
    // Sends arrive during the samples, after block processing is over, so a target of sends cannot
    // be processed ahead.
    if (isSendTarget(program, l)) {
      engine.moduleMode[l] = ModuleMode::SendTarget;
    } else if (isInputSource(type) && program.procType[l] != proc::PitchTracker) {
      // Pitch trackers stay out because their sends need the frequency that processorSample
      // reports for each sample.
      engine.moduleMode[l] = ModuleMode::BlockWise;
    }
    // Nothing to copy or run, and the block buffers need not exist yet.
    if (frames == 0) continue;
    // Other sources read the host's buffers themselves (hostAudioOf).
    const bool blockForm = engine.moduleMode[l] == ModuleMode::BlockWise;
    // A mono input needs its mix even when run sample by sample, because hostAudioOf reads it from
    // the block buffer.
    if (blockForm || type == source::InputMono) copyHostAudio(engine, type, l, channels[l], inputs, frames);
    if (!blockForm) continue;
    float* const buffers[kChannels] = {engine.blockBuffers[l][0].get(), engine.blockBuffers[l][1].get()};
    runBlockForm(engine, program.procType[l], l, channels[l], buffers, frames);
  }
}

}  // namespace lumo::loop
