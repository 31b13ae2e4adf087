// The work of a block before its samples: the block's constants, the input bias, the pitch trackers' bounds, the
// delay lines' length and assignment, the per-block sender counts and normalisers, and the block-wise processing of
// modules fed only by host audio. Inline, so that a faster path's build runs it with its own vector instructions
// (see processBlockWith).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/delay_hold.h"
#include "engine/envelope_shapers.h"
#include "engine/loop/module_step.h"
#include "engine/modular_engine.h"
#include "engine/module_set.h"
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

// The bias alternates in sign from frame to frame, starting positive: added as a repeating pattern, it runs in vector
// lanes.
[[gnu::always_inline]] inline void biasInputs(float* const* inputs, std::uint32_t frames) {
  constexpr std::size_t kPattern = 8;
  constexpr float kBiases[kPattern] = {kInputBias, -kInputBias, kInputBias, -kInputBias,
                                       kInputBias, -kInputBias, kInputBias, -kInputBias};
  const std::size_t count = frames;
  for (int channel = 0; channel < kChannels; ++channel) {
    float* input = inputs[channel];
    std::size_t t = 0;
    for (; t + kPattern <= count; t += kPattern) {
      for (std::size_t k = 0; k < kPattern; ++k) input[t + k] += kBiases[k];
    }
    for (; t < count; t += 2) {
      input[t] += kInputBias;
      if (t + 1 < count) input[t + 1] -= kInputBias;
    }
  }
}

// The lag search's bounds of each module in `trackers` (a bit per module), for the block's rate and length.
[[gnu::always_inline]] inline void setTrackerBounds(ModularEngine& engine, const ProgramRecord& program,
                                                    unsigned trackers, float sampleRate, std::uint32_t frames) {
  engine.trackWindow = std::min(truncToInt32(sampleRate * 0.025), static_cast<std::int32_t>(frames / 2));
  eachModuleIn(trackers, [&](int module) {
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
  });
}

// Preparation leaves lineFrames a power of two whose lines all fit into delayMemory, with lineMask to match. A record
// can still reach the loop in another state (any bytes can arrive in a loaded record, and a record may be attached
// without being prepared), and the delay and tracker reads trust lineStart, lineMask and writeIndex blindly, so a
// length whose lines would leave delayMemory falls back to the one the preparation would choose.
inline void fitDelayLines(ModularEngine& engine, const ProgramRecord& program) {
  const std::int32_t fitting = lineFramesFor(program);
  std::int32_t length = program.lineFrames;
  const bool powerOfTwo = length > 0 && (length & (length - 1)) == 0;
  if (!powerOfTwo || length > fitting) length = fitting;
  engine.lineLength = length;
  engine.lineMask = length - 1;
}

// The filters' coefficients are recomputed at every block's first sample.
[[gnu::always_inline]] inline void resetFilterCoefficients(ModularEngine& engine) {
  for (int module = 0; module < kModules; ++module) {
    for (int channel = 0; channel < kChannels; ++channel) {
      engine.coefCountdown[module][channel] = 0;
      engine.coefG[module][channel] = 1.0;
      engine.coefA1[module][channel] = 0.0;
      engine.coefA2[module][channel] = 0.0;
      engine.coefB[module][channel] = 0.0;
    }
  }
}

inline void setUpBlock(ModularEngine& engine, const ProgramRecord& program, const int (&channels)[kModules]) {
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
inline void setModuleModes(ModularEngine& engine, const ProgramRecord& program) {
  for (int module = 0; module < kModules; ++module) {
    engine.moduleMode[module] = ModuleMode::SampleBySample;
    if (program.active[module] == 0) continue;
    if (isSendTarget(program, module)) {
      engine.moduleMode[module] = ModuleMode::SendTarget;
    } else if (isInputSource(program.sourceType[module]) && program.procType[module] != proc::PitchTracker) {
      engine.moduleMode[module] = ModuleMode::BlockWise;
    }
  }
}

// The routing's per-block results (channels run, line length, sender counts, normalisers, line assignment, module
// modes, which modules track pitch and which have work before the samples) and what they are computed from. The
// results are kept apart from the engine and its state, which others may write between blocks, and copied in at every
// block.
struct RoutingSetup {
  bool valid = false;
  // Counts the setups computed afresh, so that what is built on one (the schedule's plan) can tell it still holds.
  std::uint64_t generation = 0;

  const float* delayMemory;
  std::int32_t lineFrames;
  Routing routing;
  float timeSamples[kModules];

  int channels[kModules];
  unsigned trackers;      // a bit per module whose processor is a pitch tracker
  unsigned preprocessed;  // a bit per module with work in preprocessBlock
  std::int32_t lineLength;
  std::int32_t lineMask;
  std::int16_t hasDelayTimeMod[kModules][kChannels];
  std::int16_t hasPeriodDelay[kModules][kChannels];
  std::int16_t hasAudioIn[kModules][kChannels];
  std::int16_t hasAmountMod[kModules][kChannels][kSendSlots];
  float busCount[kChannels];
  float busNorm[kChannels];
  std::int16_t panCount[kModules][kChannels];
  std::int16_t hasExponentMod[kModules][kChannels];
  float envelopeNorm[kModules];
  float* lineStart[kModules][kChannels];
  float inputNorm[kModules];
  ModuleMode moduleMode[kModules];
};

// Calls visit(kept, live) for every input of the routing's setup (live from the record and the engine).
template <class Visit>
[[gnu::always_inline]] inline void eachRoutingInput(RoutingSetup& setup, const ModularEngine& engine,
                                                    const ProgramRecord& program, Visit&& visit) {
  const float* const delayMemory = engine.delayMemory.get();
  visit(setup.delayMemory, delayMemory);
  visit(setup.lineFrames, program.lineFrames);
  eachRoutingField(setup.routing, program, visit);
  visit(setup.timeSamples, program.timeSamples);
}

// Calls copy(kept, live) for every result of the routing's setup that lives in the engine or its state.
template <class Copy>
[[gnu::always_inline]] inline void eachRoutingResult(RoutingSetup& setup, ModularEngine& engine, Copy&& copy) {
  EngineState& s = *engine.state;
  copy(setup.lineLength, engine.lineLength);
  copy(setup.lineMask, engine.lineMask);
  copy(setup.hasDelayTimeMod, s.hasDelayTimeMod);
  copy(setup.hasPeriodDelay, s.hasPeriodDelay);
  copy(setup.hasAudioIn, s.hasAudioIn);
  copy(setup.hasAmountMod, s.hasAmountMod);
  copy(setup.busCount, s.busCount);
  copy(setup.busNorm, s.busNorm);
  copy(setup.panCount, s.panCount);
  copy(setup.hasExponentMod, s.hasExponentMod);
  copy(setup.envelopeNorm, engine.envelopeNorm);
  copy(setup.lineStart, engine.lineStart);
  copy(setup.inputNorm, engine.inputNorm);
  copy(setup.moduleMode, engine.moduleMode);
}

// The bits in which two fields differ, folded into one word: zero exactly where their bytes are the same. Without a
// branch per field, the comparison of all the inputs runs as a few vector instructions.
template <class T>
[[gnu::always_inline]] inline std::uint64_t differingBits(const T& kept, const T& live) {
  static_assert(sizeof(T) % sizeof(std::uint32_t) == 0);
  const auto* a = reinterpret_cast<const unsigned char*>(&kept);
  const auto* b = reinterpret_cast<const unsigned char*>(&live);
  std::uint64_t bits = 0;
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= sizeof(T); at += sizeof(std::uint64_t)) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    bits |= x ^ y;
  }
  if constexpr (sizeof(T) % sizeof(std::uint64_t) != 0) {
    std::uint32_t x;
    std::uint32_t y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    bits |= x ^ y;
  }
  return bits;
}

// The routing's setup computed afresh, and kept with its inputs. Out of line: it runs only when the routing changes,
// and inlined, its addresses would be worked out at every block.
[[gnu::noinline]] inline void computeRoutingSetup(ModularEngine& engine, const ProgramRecord& program) {
  RoutingSetup& setup = *engine.routingSetup;
  for (int module = 0; module < kModules; ++module) setup.channels[module] = channelsRun(program, module);
  fitDelayLines(engine, program);
  setUpBlock(engine, program, setup.channels);
  setModuleModes(engine, program);
  setup.trackers = modulesWith([&](int module) { return program.procType[module] == proc::PitchTracker; });
  setup.preprocessed = modulesWith([&](int module) {
    return program.active[module] != 0 &&
           (engine.moduleMode[module] == ModuleMode::BlockWise || program.sourceType[module] == source::InputMono);
  });
  eachRoutingInput(setup, engine, program,
                   [](auto& kept, const auto& live) { std::memcpy(&kept, &live, sizeof kept); });
  eachRoutingResult(setup, engine, [](auto& kept, const auto& live) { std::memcpy(&kept, &live, sizeof kept); });
  setup.valid = true;
  ++setup.generation;
}

// The routing's setup of the block: computed when an input differs byte for byte from the last block's, else the
// results kept from then. Answers the channels each module runs.
[[gnu::always_inline]] inline const int (&setUpRouting(ModularEngine& engine, const ProgramRecord& program))[kModules] {
  RoutingSetup& setup = *engine.routingSetup;
  std::uint64_t differing = setup.valid ? 0 : 1;
  eachRoutingInput(setup, engine, program,
                   [&differing](const auto& kept, const auto& live) { differing |= differingBits(kept, live); });
  if (differing == 0) {
    eachRoutingResult(setup, engine, [](const auto& kept, auto& live) { std::memcpy(&live, &kept, sizeof kept); });
  } else {
    computeRoutingSetup(engine, program);
  }
  engine.state->writeIndex &= engine.lineMask;
  return setup.channels;
}

// The block-wise modules' processing before the samples, and the copy of the host audio that a mono input reads: for
// the modules in `preprocessed` (a bit per module).
[[gnu::always_inline]] inline void preprocessBlock(ModularEngine& engine, const ProgramRecord& program,
                                                   unsigned preprocessed, const int (&channels)[kModules],
                                                   const float* const* inputs, std::uint32_t frames) {
  // Nothing to copy or run, and the block buffers need not exist yet.
  if (frames == 0) return;
  eachModuleIn(preprocessed, [&](int module) {
    const std::int16_t type = program.sourceType[module];
    // Other sources read the host's buffers themselves (hostAudioOf).
    copyHostAudio(engine, type, module, channels[module], inputs, frames);
    if (engine.moduleMode[module] != ModuleMode::BlockWise) return;
    float* const buffers[kChannels] = {engine.blockBuffers[module][0].get(), engine.blockBuffers[module][1].get()};
    runBlockForm(engine, program.procType[module], module, channels[module], buffers, frames);
  });
}

}  // namespace lumo::loop
