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

inline bool acceptsSends(const ProgramRecord& program, int target) {
  return isModuleIndex(target) && program.active[target] == 1;
}

// The host channel that channel m of a left, right or stereo input source reads.
inline int hostChannelOf(std::int16_t sourceType, int m) {
  return sourceType == source::InputLeft ? 0 : sourceType == source::InputRight ? 1 : m;
}

// The host audio an input source reads over the block: the host's own buffers, or the module's block buffer where it
// holds a mono mix or a block processed already.
inline const float* hostAudioOf(const ModularEngine& engine, int l, int m) {
  const std::int16_t type = engine.program->sourceType[l];
  if (engine.moduleMode[l] == ModuleMode::BlockWise || type == source::InputMono)
    return engine.blockBuffers[l][m].get();
  return engine.hostInputs[hostChannelOf(type, m)];
}

inline float receiveAudio(ModularEngine& engine, int l, int m, float x) {
  EngineState& s = *engine.state;
  if (s.hasAudioIn[l][m] != 0) {
    x = engine.inputNorm[l] * (x + s.audioIn[l][m]);
    s.audioIn[l][m] = 0.0f;
  }
  return x;
}

inline float applyGain(ModularEngine& engine, int l, int m, float x) {
  EngineState& s = *engine.state;
  std::int16_t& pending = engine.program->ampPending[l][m];
  if (pending != 0) {
    x = x * s.ampGain[l][m];
    s.ampGain[l][m] = 0.0f;
    pending = 0;
  }
  return x;
}

inline float processorSample(ModularEngine& engine, std::int16_t procType, int l, int m, float x, float& frequency) {
  switch (procType) {
    case proc::EnvelopeFollower:
      return envelopeSample(engine, l, m, x);
    case proc::PitchTracker:
      return pitchTrackerSample(engine, l, m, x, frequency);
    case proc::Offset:
      return offsetSample(engine, l, x);
    case proc::PowerShaper:
      return powerShaperSample(engine, l, m, x);
    case proc::Delay:
      return delaySample(engine, l, m, x);
    case proc::SampleHold:
      return sampleHoldSample(engine, l, m, x);
    case proc::Lowpass:
    case proc::Highpass:
    case proc::Bandpass:
      return filterSample(engine, l, m, x);
    default:
      // Thru; PitchQuantizer and PhaseShaper act inside the oscillator; unassigned codes.
      return x;
  }
}

inline float sendAmount(EngineState& s, const ProgramRecord& program, int l, int m, int k) {
  float a = program.modAmount[l][k];
  if (s.hasAmountMod[l][m][k] != 0) {
    a = a * (1.0f + s.amountMod[l][m][k]);
    s.amountMod[l][m][k] = 0.0f;
  }
  return a;
}

inline float sourceSample(ModularEngine& engine, const ProgramRecord& program, int l, int m, std::uint32_t t) {
  switch (program.sourceType[l]) {
    case source::InputLeft:
    case source::InputRight:
    case source::InputMono:
    case source::InputStereo:
      return hostAudioOf(engine, l, m)[t];
    case source::Sine:
    case source::Triangle:
    case source::Square:
    case source::Saw:
    case source::DelayLfo:
      return oscillatorSample(engine, l, m);
    case source::Noise:
      return noiseSample(engine);
    default:
      // None, and the codes that name no source.
      return 0.0f;
  }
}

inline void combineGain(EngineState& s, ProgramRecord& program, int d, int m, float gain) {
  if (program.ampPending[d][m] == 0) {
    s.ampGain[d][m] = gain;
  } else {
    s.ampGain[d][m] *= gain;
  }
  program.ampPending[d][m] += 1;
}

// frequency is the tracked frequency when the sender is a pitch tracker.
inline void sendSample(ModularEngine& engine, ProgramRecord& program, int l, int m, int k, float a, float x,
                       float frequency) {
  EngineState& s = *engine.state;
  const int d = program.modTarget[l][k];
  if (!acceptsSends(program, d)) return;
  const bool fromTracker = program.procType[l] == proc::PitchTracker;
  switch (program.modDest[l][k]) {
    case send::AmpUnipolar:
      combineGain(s, program, d, m, (a * x + 1.0f) * 0.5f);
      break;
    case send::AmpBipolar:
      combineGain(s, program, d, m, a * x);
      break;
    case send::Audio:
      s.audioIn[d][m] += a * x;
      break;
    case send::Pan:
      s.panMod[d][m] += a * x;
      break;
    case send::OscFreq:
      if (fromTracker) {
        s.oscFreqTracked[d][m] += a * frequency;
        program.trackedOscPending[d][m] += 1;
      } else {
        s.oscFreqMod[d][m] += a * x * program.oscFreq[d];
      }
      break;
    case send::DelayTime:
    case send::DelayTimeAlt:
      if (!fromTracker) {
        s.delayTimeMod[d][m] += a * x;
      } else if (frequency != 0.0f) {
        s.periodDelay[d][m] += a * engine.block.sampleRate / frequency;
      }
      break;
    case send::ShapeAmount:
      s.shapeMod[d][m] += a * x;
      break;
    case send::Exponent:
      s.exponentMod[d][m] += a * x;
      break;
    case send::FilterFreq:
      if (fromTracker) {
        s.filterFreqTracked[d][m] += a * frequency;
        program.trackedFilterPending[d][m] += 1;
      } else {
        s.filterFreqMod[d][m] += a * x * program.filterFreq[d];
      }
      break;
    case send::FilterQ:
      s.filterQMod[d][m] += a * x * program.filterQ[d];
      break;
    case send::SendAmount0:
      s.amountMod[d][m][0] += a * x;
      break;
    case send::SendAmount1:
      s.amountMod[d][m][1] += a * x;
      break;
    default:
      break;
  }
}

inline float panPosition(float panMod, std::int16_t panCount) {
  return std::clamp((panMod / static_cast<float>(panCount) + 1.0f) * 0.5f, 0.0f, 1.0f);
}

inline void outputStage(EngineState& s, const ProgramRecord& program, int l, int m, float x) {
  const float y = x * program.outGain[l][m];
  if (s.panCount[l][m] != 0) {
    const float p = panPosition(s.panMod[l][m], s.panCount[l][m]);
    if (program.outSend[l][0] != 0) s.outBus[0] += y * (1.0f - p);
    if (program.outSend[l][1] != 0) s.outBus[1] += y * p;
  } else if (program.outSend[l][m] != 0) {
    s.outBus[m] += y;
  }
}

inline void runModuleChannel(ModularEngine& engine, ProgramRecord& program, int l, int m, std::uint32_t t) {
  EngineState& s = *engine.state;
  float x = sourceSample(engine, program, l, m, t);
  x = receiveAudio(engine, l, m, x);
  x = applyGain(engine, l, m, x);
  float frequency = 0.0f;
  if (engine.moduleMode[l] != ModuleMode::BlockWise)
    x = processorSample(engine, program.procType[l], l, m, x, frequency);
  for (int k = 0; k < kSendSlots; ++k)
    sendSample(engine, program, l, m, k, sendAmount(s, program, l, m, k), x, frequency);
  outputStage(s, program, l, m, x);
}

}  // namespace lumo::loop
