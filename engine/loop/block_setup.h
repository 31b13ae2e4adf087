// The work of a block before its samples: the block's constants, the input bias, the pitch trackers' bounds, the
// delay lines' length and assignment, the per-block sender counts and normalisers, and the block-wise processing of
// modules fed only by host audio. Inline, so that a faster path's build runs it with its own vector instructions
// (see processBlockWith).
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/delay_hold.h"
#include "engine/envelope_shapers.h"
#include "engine/loop/module_step.h"
#include "engine/modular_engine.h"
#include "engine/numeric.h"
#include "engine/program_preparation.h"
#include "engine/program_record.h"
#include "engine/resonant_filters.h"

namespace lumo::loop {

inline constexpr float kInputBias = 1e-15f;

inline bool isSendTarget(const ProgramRecord& program, int module) {
  for (int sender = 0; sender < kModules; ++sender) {
    if (program.active[sender] == 0) continue;
    for (int slot = 0; slot < kSendSlots; ++slot) {
      if (program.modTarget[sender][slot] == module && program.modDest[sender][slot] != send::None) return true;
    }
  }
  return false;
}

inline void countSenders(ModularEngine& engine, const ProgramRecord& program, int module, int channel) {
  EngineState& s = *engine.state;
  if (program.sourceType[module] == source::DelayLfo) s.hasDelayTimeMod[module][channel] += 1;
  for (int slot = 0; slot < kSendSlots; ++slot) {
    const int target = program.modTarget[module][slot];
    if (!acceptsSends(program, target)) continue;
    switch (program.modDest[module][slot]) {
      case send::Audio:
        s.hasAudioIn[target][channel] += 1;
        break;
      case send::Pan:
        s.panCount[target][channel] += 1;
        break;
      case send::DelayTime:
      case send::DelayTimeAlt:
        if (program.procType[module] == proc::PitchTracker) {
          s.hasPeriodDelay[target][channel] += 1;
        } else {
          s.hasDelayTimeMod[target][channel] += 1;
        }
        break;
      case send::Exponent:
        s.hasExponentMod[target][channel] += 1;
        break;
      case send::SendAmount0:
        s.hasAmountMod[target][channel][0] += 1;
        break;
      case send::SendAmount1:
        s.hasAmountMod[target][channel][1] += 1;
        break;
      default:
        break;
    }
  }
  // The pan count as far as it is known at this module: pan senders with a higher index are not counted yet.
  if (s.panCount[module][channel] != 0) {
    for (int output = 0; output < kChannels; ++output) {
      if (program.outSend[module][output] != 0) s.busCount[output] += 1.0f;
    }
  } else if (program.outSend[module][channel] != 0) {
    s.busCount[channel] += 1.0f;
  }
}

inline float inputNormFor(const ProgramRecord& program, int module) {
  const std::int16_t type = program.sourceType[module];
  int inputs = (type == source::None || type == source::DelayLfo) ? 0 : 1;
  for (int sender = 0; sender < kModules; ++sender) {
    if (program.active[sender] == 0) continue;
    for (int slot = 0; slot < kSendSlots; ++slot) {
      if (program.modDest[sender][slot] == send::Audio && program.modTarget[sender][slot] == module) ++inputs;
    }
  }
  return inputs != 0 ? 1.0f / static_cast<float>(inputs) : 0.0f;
}

[[gnu::always_inline]] inline void copyHostAudio(ModularEngine& engine, std::int16_t sourceType, int module,
                                                 int buffers, const float* const* inputs, std::uint32_t frames) {
  if (!isInputSource(sourceType)) return;
  float* const targets[kChannels] = {engine.blockBuffers[module][0].get(), engine.blockBuffers[module][1].get()};
  if (sourceType == source::InputMono) {
    for (std::uint32_t t = 0; t < frames; ++t) targets[0][t] = (inputs[0][t] + inputs[1][t]) * 0.5f;
    if (buffers == 2) std::copy_n(targets[0], frames, targets[1]);
    return;
  }
  for (int channel = 0; channel < buffers; ++channel) {
    std::copy_n(inputs[hostChannelOf(sourceType, channel)], frames, targets[channel]);
  }
}

inline void runBlockForm(ModularEngine& engine, std::int16_t procType, int module, int channels, float* const* buffers,
                         std::uint32_t frames) {
  if (procType == proc::EnvelopeFollower) return envelopeBlock(engine, module, channels, buffers, frames);
  for (int channel = 0; channel < channels; ++channel) {
    float* buffer = buffers[channel];
    switch (procType) {
      case proc::Offset:
        offsetBlock(engine, module, buffer, frames);
        break;
      case proc::PowerShaper:
        powerShaperBlock(engine, module, channel, buffer, frames);
        break;
      case proc::Delay:
        delayBlock(engine, module, channel, buffer, frames);
        break;
      case proc::SampleHold:
        sampleHoldBlock(engine, module, channel, buffer, frames);
        break;
      case proc::Lowpass:
      case proc::Highpass:
      case proc::Bandpass:
        filterBlock(engine, module, channel, buffer, frames);
        break;
      default:
        break;
    }
  }
}

// Channel 0 of an active module always runs; channel 1 only when it feeds an output or the module sends.
inline int channelsRun(const ProgramRecord& program, int module) {
  const bool second = program.outSend[module][1] != 0 || program.modDest[module][0] != send::None ||
                      program.modDest[module][1] != send::None;
  return second ? 2 : 1;
}

[[gnu::always_inline]] inline void setBlockConstants(ModularEngine& engine, float sampleRate, std::uint32_t frames) {
  BlockConstants& block = engine.block;
  block.sampleRate = sampleRate;
  block.invSr = 1.0f / sampleRate;
  block.twoOverSr = 2.0f * block.invSr;
  block.phaseStep = block.invSr * kTwoPi;
  block.frames = frames;
  block.sampleIndex = 0;
}

[[gnu::always_inline]] inline void biasInputs(float* const* inputs, std::uint32_t frames) {
  for (int channel = 0; channel < kChannels; ++channel) {
    float* input = inputs[channel];
    std::uint32_t t = 0;
    for (; t + 1 < frames; t += 2) {
      input[t] += kInputBias;
      input[t + 1] += -kInputBias;
    }
    if (t < frames) input[t] += kInputBias;
  }
}

[[gnu::always_inline]] inline void setTrackerBounds(ModularEngine& engine, const ProgramRecord& program,
                                                    float sampleRate, std::uint32_t frames) {
  engine.trackWindow = std::min(truncToInt32(sampleRate * 0.025), static_cast<std::int32_t>(frames / 2));
  for (int module = 0; module < kModules; ++module) {
    if (program.procType[module] != proc::PitchTracker) continue;
    std::int32_t high = engine.trackWindow;
    if (program.maxLag[module] != 0) high = std::min(program.maxLag[module], engine.trackWindow);
    // One difference sum per searched lag is kept in lagScratch, so lags stay below its size at any rate.
    high = std::min(high, kLagScratchSize);
    std::int64_t low = program.minLag[module];
    if (low == 0) {
      low = truncToInt32(sampleRate * 0.001);
    } else if (low < 5) {
      low = 5;
    } else if (low > high) {
      low = std::int64_t{high} - 10;
    }
    // Lags below 1 are never searched.
    engine.lagLow[module] = static_cast<std::int32_t>(std::max<std::int64_t>(low, 1));
    engine.lagHigh[module] = high;
  }
}

// Preparation leaves lineFrames a power of two whose lines all fit into delayMemory, with lineMask to match. A record
// can still reach the loop in another state (any bytes can arrive in a loaded record, and a record may be attached
// without being prepared), and the delay and tracker reads trust lineStart, lineMask and writeIndex blindly, so a
// length whose lines would leave delayMemory falls back to the one the preparation would choose.
[[gnu::always_inline]] inline void fitDelayLines(ModularEngine& engine, const ProgramRecord& program) {
  const std::int32_t fitting = lineFramesFor(program);
  std::int32_t length = program.lineFrames;
  const bool powerOfTwo = length > 0 && (length & (length - 1)) == 0;
  if (!powerOfTwo || length > fitting) length = fitting;
  engine.lineLength = length;
  engine.lineMask = length - 1;
  engine.state->writeIndex &= engine.lineMask;
}

[[gnu::always_inline]] inline void setUpBlock(ModularEngine& engine, const ProgramRecord& program,
                                              const int (&channels)[kModules]) {
  EngineState& s = *engine.state;
  for (int output = 0; output < kChannels; ++output) s.busCount[output] = 0.0f;
  for (int module = 0; module < kModules; ++module) {
    for (int channel = 0; channel < kChannels; ++channel) {
      s.hasDelayTimeMod[module][channel] = 0;
      s.hasPeriodDelay[module][channel] = 0;
      s.hasAudioIn[module][channel] = 0;
      s.panCount[module][channel] = 0;
      s.hasExponentMod[module][channel] = 0;
      s.hasAmountMod[module][channel][0] = 0;
      s.hasAmountMod[module][channel][1] = 0;
      engine.coefCountdown[module][channel] = 0;
      engine.coefG[module][channel] = 1.0;
      engine.coefA1[module][channel] = 0.0;
      engine.coefA2[module][channel] = 0.0;
      engine.coefB[module][channel] = 0.0;
      engine.lineStart[module][channel] = nullptr;
    }
  }
  int line = -1;
  for (int module = 0; module < kModules; ++module) {
    if (program.active[module] == 0) continue;
    if (program.procType[module] == proc::EnvelopeFollower) {
      const float time = program.timeSamples[module];
      engine.envelopeNorm[module] = time >= 1.0f ? 1.0f / time : 1.0f;
    }
    const bool ownsLines = isDelayType(program.procType[module]);
    for (int channel = 0; channel < kChannels; ++channel) {
      if (channel < channels[module]) countSenders(engine, program, module, channel);
      if (ownsLines) {
        ++line;
        engine.lineStart[module][channel] = engine.delayMemory.get() + line * engine.lineLength;
      }
    }
    engine.inputNorm[module] = inputNormFor(program, module);
  }
  for (int output = 0; output < kChannels; ++output)
    s.busNorm[output] = s.busCount[output] > 0.0f ? 1.0f / s.busCount[output] : 0.0f;
}

// Modules fed only by host audio and targeted by no send run their processor once over the whole block.
[[gnu::always_inline]] inline void preprocessBlock(ModularEngine& engine, const ProgramRecord& program,
                                                   const int (&channels)[kModules], const float* const* inputs,
                                                   std::uint32_t frames) {
  for (int module = 0; module < kModules; ++module) {
    engine.moduleMode[module] = ModuleMode::SampleBySample;
    if (program.active[module] == 0) continue;
    const std::int16_t type = program.sourceType[module];
    if (isSendTarget(program, module)) {
      engine.moduleMode[module] = ModuleMode::SendTarget;
    } else if (isInputSource(type) && program.procType[module] != proc::PitchTracker) {
      engine.moduleMode[module] = ModuleMode::BlockWise;
    }
    // Nothing to copy or run, and the block buffers need not exist yet.
    if (frames == 0) continue;
    // Other sources read the host's buffers themselves (hostAudioOf).
    const bool blockForm = engine.moduleMode[module] == ModuleMode::BlockWise;
    if (blockForm || type == source::InputMono) copyHostAudio(engine, type, module, channels[module], inputs, frames);
    if (!blockForm) continue;
    float* const buffers[kChannels] = {engine.blockBuffers[module][0].get(), engine.blockBuffers[module][1].get()};
    runBlockForm(engine, program.procType[module], module, channels[module], buffers, frames);
  }
}

}  // namespace lumo::loop
