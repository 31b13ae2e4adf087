// One module channel's evaluation for one sample, step by step: the source, the audio other modules sent, the gain
// they sent, the processor, the sends and the output stage. The block-wise schedule calls these steps where it can
// and mirrors them where it runs them over many samples at once.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/delay_hold.h"
#include "engine/envelope_shapers.h"
#include "engine/modular_engine.h"
#include "engine/oscillators.h"
#include "engine/pitch_tracker.h"
#include "engine/program_record.h"
#include "engine/resonant_filters.h"

namespace lumo::loop {

// The index is checked first, since the target comes from the record and could otherwise read
// outside active. Senders use the target as an index only after this.
inline bool acceptsSends(const ProgramRecord& program, int target) {
  return isModuleIndex(target) && program.active[target] == 1;
}

// The host channel that a channel of a left, right or stereo input source reads.
inline int hostChannelOf(std::int16_t sourceType, int channel) {
  return sourceType == source::InputLeft ? 0 : sourceType == source::InputRight ? 1 : channel;
}

// The host audio an input source reads over the block: the host's own buffers, or the module's block buffer where it
// holds a mono mix or a block processed already.
inline const float* hostAudioOf(const ModularEngine& engine, int module, int channel) {
  const std::int16_t type = engine.program->sourceType[module];
  if (engine.moduleMode[module] == ModuleMode::BlockWise || type == source::InputMono)
    return engine.blockBuffers[module][channel].get();
  return engine.hostInputs[hostChannelOf(type, channel)];
}

// Averages the source with the sent audio: 0.6 from the source and 0.2 from one sender give 0.5 *
// 0.8 = 0.4. Reading clears the sum, so audio sent after this module has run is taken up at its
// next sample. Without audio senders, x passes unscaled.
inline float receiveAudio(ModularEngine& engine, int module, int channel, float x) {
  EngineState& s = *engine.state;
  if (s.hasAudioIn[module][channel] != 0) {
    x = engine.inputNorm[module] * (x + s.audioIn[module][channel]);
    s.audioIn[module][channel] = 0.0f;
  }
  return x;
}

// The pending count, not the gain's value, tells whether a gain arrived, because 0 is a valid
// gain. Clearing it also makes the next combineGain start afresh.
inline float applyGain(ModularEngine& engine, int module, int channel, float x) {
  EngineState& s = *engine.state;
  std::int16_t& pending = engine.program->ampPending[module][channel];
  if (pending != 0) {
    x = x * s.ampGain[module][channel];
    s.ampGain[module][channel] = 0.0f;
    pending = 0;
  }
  return x;
}

// Only the pitch tracker is handed frequency; the other types leave the caller's value alone, so
// it must be initialised.
inline float processorSample(ModularEngine& engine, std::int16_t procType, int module, int channel, float x,
                             float& frequency) {
  switch (procType) {
    case proc::EnvelopeFollower:
      return envelopeSample(engine, module, channel, x);
    case proc::PitchTracker:
      return pitchTrackerSample(engine, module, channel, x, frequency);
    case proc::Offset:
      return offsetSample(engine, module, x);
    case proc::PowerShaper:
      return powerShaperSample(engine, module, channel, x);
    case proc::Delay:
      return delaySample(engine, module, channel, x);
    case proc::SampleHold:
      return sampleHoldSample(engine, module, channel, x);
    case proc::Lowpass:
    case proc::Highpass:
    case proc::Bandpass:
      return filterSample(engine, module, channel, x);
    default:
      // Thru; PitchQuantizer and PhaseShaper act inside the oscillator; unassigned codes.
      return x;
  }
}

// Modulation scales the stored amount: 0.5 with a modulation of 0.2 gives 0.6, and -1 silences the
// send. The sum is cleared on reading, so this must be called just once per slot and sample.
inline float sendAmount(EngineState& s, const ProgramRecord& program, int module, int channel, int slot) {
  float a = program.modAmount[module][slot];
  if (s.hasAmountMod[module][channel][slot] != 0) {
    a = a * (1.0f + s.amountMod[module][channel][slot]);
    s.amountMod[module][channel][slot] = 0.0f;
  }
  return a;
}

inline float sourceSample(ModularEngine& engine, const ProgramRecord& program, int module, int channel,
                          std::uint32_t t) {
  switch (program.sourceType[module]) {
    case source::InputLeft:
    case source::InputRight:
    case source::InputMono:
    case source::InputStereo:
      return hostAudioOf(engine, module, channel)[t];
    case source::Sine:
    case source::Triangle:
    case source::Square:
    case source::Saw:
    case source::DelayLfo:
      return oscillatorSample(engine, module, channel);
    case source::Noise:
      return noiseSample(engine);
    default:
      // None, and the codes that name no source.
      return 0.0f;
  }
}

// Gains from several senders multiply: 0.5 and 0.4 give 0.2. The first one overwrites, since
// applyGain leaves ampGain at 0 and a product would stay there.
inline void combineGain(EngineState& s, ProgramRecord& program, int target, int channel, float gain) {
  if (program.ampPending[target][channel] == 0) {
    s.ampGain[target][channel] = gain;
  } else {
    s.ampGain[target][channel] *= gain;
  }
  program.ampPending[target][channel] += 1;
}

// frequency is the tracked frequency when the sender is a pitch tracker.
inline void sendSample(ModularEngine& engine, ProgramRecord& program, int module, int channel, int slot, float a,
                       float x, float frequency) {
  EngineState& s = *engine.state;
  const int target = program.modTarget[module][slot];
  if (!acceptsSends(program, target)) return;
  const bool fromTracker = program.procType[module] == proc::PitchTracker;
  switch (program.modDest[module][slot]) {
    case send::AmpUnipolar:
      // Maps a * x from -1..1 to 0..1, so a silent sender gives half gain, not zero.
      combineGain(s, program, target, channel, (a * x + 1.0f) * 0.5f);
      break;
    case send::AmpBipolar:
      // Not remapped, so a silent sender mutes the target and a negative value inverts it.
      combineGain(s, program, target, channel, a * x);
      break;
    case send::Audio:
      s.audioIn[target][channel] += a * x;
      break;
    case send::Pan:
      s.panMod[target][channel] += a * x;
      break;
    case send::OscFreq:
      // A tracker adds the frequency it found; other senders shift in proportion to the target's
      // own: 0.5 * 0.2 at 440 gives 44.
      if (fromTracker) {
        s.oscFreqTracked[target][channel] += a * frequency;
        program.trackedOscPending[target][channel] += 1;
      } else {
        s.oscFreqMod[target][channel] += a * x * program.oscFreq[target];
      }
      break;
    case send::DelayTime:
    case send::DelayTimeAlt:
      if (!fromTracker) {
        s.delayTimeMod[target][channel] += a * x;
      } else if (frequency != 0.0f) {
        // Adds the period in samples, about 109 for 440 Hz at 48000 Hz. A frequency of 0 adds
        // nothing, which avoids dividing by zero.
        s.periodDelay[target][channel] += a * engine.block.sampleRate / frequency;
      }
      break;
    case send::ShapeAmount:
      s.shapeMod[target][channel] += a * x;
      break;
    case send::Exponent:
      s.exponentMod[target][channel] += a * x;
      break;
    case send::FilterFreq:
      if (fromTracker) {
        s.filterFreqTracked[target][channel] += a * frequency;
        program.trackedFilterPending[target][channel] += 1;
      } else {
        s.filterFreqMod[target][channel] += a * x * program.filterFreq[target];
      }
      break;
    case send::FilterQ:
      s.filterQMod[target][channel] += a * x * program.filterQ[target];
      break;
    case send::SendAmount0:
      // The target's own sendAmount takes this up when it next runs.
      s.amountMod[target][channel][0] += a * x;
      break;
    case send::SendAmount1:
      s.amountMod[target][channel][1] += a * x;
      break;
    default:
      break;
  }
}

// Averages the pan senders and maps -1..1 to 0 (all on bus 0) up to 1 (all on bus 1): a sum of 1
// from two senders gives 0.75. panCount must not be 0; outputStage checks it.
inline float panPosition(float panMod, std::int16_t panCount) {
  return std::clamp((panMod / static_cast<float>(panCount) + 1.0f) * 0.5f, 0.0f, 1.0f);
}

// Panning is linear: the two shares add up to y, half each at the centre. A share whose bus is
// switched off is dropped, not moved to the other.
inline void outputStage(EngineState& s, const ProgramRecord& program, int module, int channel, float x) {
  const float y = x * program.outGain[module][channel];
  if (s.panCount[module][channel] != 0) {
    const float p = panPosition(s.panMod[module][channel], s.panCount[module][channel]);
    if (program.outSend[module][0] != 0) s.outBus[0] += y * (1.0f - p);
    if (program.outSend[module][1] != 0) s.outBus[1] += y * p;
  } else if (program.outSend[module][channel] != 0) {
    s.outBus[channel] += y;
  }
}

// The order matters: sent audio joins the source before the gain, so the gain scales both, and the
// processor sees the result. Sends take x before outGain, so lowering a module's output does not
// weaken what it sends.
inline void runModuleChannel(ModularEngine& engine, ProgramRecord& program, int module, int channel, std::uint32_t t) {
  EngineState& s = *engine.state;
  float x = sourceSample(engine, program, module, channel, t);
  x = receiveAudio(engine, module, channel, x);
  x = applyGain(engine, module, channel, x);
  float frequency = 0.0f;
  // A block-wise module's samples come out of its block buffer already processed; running the
  // processor here would apply it twice.
  if (engine.moduleMode[module] != ModuleMode::BlockWise)
    x = processorSample(engine, program.procType[module], module, channel, x, frequency);
  for (int slot = 0; slot < kSendSlots; ++slot)
    sendSample(engine, program, module, channel, slot, sendAmount(s, program, module, channel, slot), x, frequency);
  outputStage(s, program, module, channel, x);
}

}  // namespace lumo::loop
