// One host block: block start, per-block setup, block-wise processing of modules fed only by host audio, the sample
// loop over the eight modules with the routing of their sends, and the output mix.
#include <algorithm>
#include <cstdint>

#include "engine/delay_hold.h"
#include "engine/envelope_shapers.h"
#include "engine/modular_engine.h"
#include "engine/numeric.h"
#include "engine/oscillators.h"
#include "engine/pitch_tracker.h"
#include "engine/program_preparation.h"
#include "engine/resonant_filters.h"

namespace lumo {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kInputBias = 1e-15f;

// Channel 0 of an active module always runs; channel 1 only when it feeds an output or the module sends.
int channelsRun(const ProgramRecord& program, int module) {
  const bool second = program.outSend[module][1] != 0 || program.modDest[module][0] != send::None ||
                      program.modDest[module][1] != send::None;
  return second ? 2 : 1;
}

bool acceptsSends(const ProgramRecord& program, int target) {
  return isModuleIndex(target) && program.active[target] == 1;
}

bool isSendTarget(const ProgramRecord& program, int module) {
  for (int j = 0; j < kModules; ++j) {
    if (program.active[j] == 0) continue;
    for (int k = 0; k < kSendSlots; ++k) {
      if (program.modTarget[j][k] == module && program.modDest[j][k] != send::None) return true;
    }
  }
  return false;
}

void setBlockConstants(ModularEngine& engine, float sampleRate, std::uint32_t frames) {
  BlockConstants& block = engine.block;
  block.sampleRate = sampleRate;
  block.invSr = 1.0f / sampleRate;
  block.twoOverSr = 2.0f * block.invSr;
  block.phaseStep = block.invSr * kTwoPi;
  block.frames = frames;
  block.sampleIndex = 0;
}

void biasInputs(float* const* inputs, std::uint32_t frames) {
  for (int c = 0; c < kChannels; ++c) {
    float* input = inputs[c];
    for (std::uint32_t t = 0; t < frames; ++t) input[t] += (t % 2 == 0) ? kInputBias : -kInputBias;
  }
}

void setTrackerBounds(ModularEngine& engine, const ProgramRecord& program, float sampleRate, std::uint32_t frames) {
  engine.trackWindow = std::min(truncToInt32(sampleRate * 0.025), static_cast<std::int32_t>(frames / 2));
  for (int l = 0; l < kModules; ++l) {
    if (program.procType[l] != proc::PitchTracker) continue;
    std::int32_t high = engine.trackWindow;
    if (program.maxLag[l] != 0) high = std::min(program.maxLag[l], engine.trackWindow);
    // One difference sum per searched lag is kept in lagScratch, so lags stay below its size at any rate.
    high = std::min(high, kLagScratchSize);
    std::int64_t low = program.minLag[l];
    if (low == 0) {
      low = truncToInt32(sampleRate * 0.001);
    } else if (low < 5) {
      low = 5;
    } else if (low > high) {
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
  engine.state->writeIndex &= engine.lineMask;
}

void countSenders(ModularEngine& engine, const ProgramRecord& program, int l, int m) {
  EngineState& s = *engine.state;
  if (program.sourceType[l] == source::DelayLfo) s.hasDelayTimeMod[l][m] += 1;
  for (int k = 0; k < kSendSlots; ++k) {
    const int d = program.modTarget[l][k];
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
    for (int c = 0; c < kChannels; ++c) {
      if (program.outSend[l][c] != 0) s.busCount[c] += 1.0f;
    }
  } else if (program.outSend[l][m] != 0) {
    s.busCount[m] += 1.0f;
  }
}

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
  for (int c = 0; c < kChannels; ++c) s.busNorm[c] = s.busCount[c] > 0.0f ? 1.0f / s.busCount[c] : 0.0f;
}

void copyHostAudio(ModularEngine& engine, std::int16_t sourceType, int l, int buffers, const float* const* inputs,
                   std::uint32_t frames) {
  float* const targets[kChannels] = {engine.blockBuffers[l][0].get(), engine.blockBuffers[l][1].get()};
  switch (sourceType) {
    case source::InputLeft:
    case source::InputRight: {
      const float* input = inputs[sourceType == source::InputLeft ? 0 : 1];
      for (int k = 0; k < buffers; ++k) std::copy_n(input, frames, targets[k]);
      break;
    }
    case source::InputMono:
      for (std::uint32_t t = 0; t < frames; ++t) targets[0][t] = (inputs[0][t] + inputs[1][t]) * 0.5f;
      if (buffers == 2) std::copy_n(targets[0], frames, targets[1]);
      break;
    case source::InputStereo:
      for (int k = 0; k < buffers; ++k) std::copy_n(inputs[k], frames, targets[k]);
      break;
    default:
      break;
  }
}

void runBlockForm(ModularEngine& engine, std::int16_t procType, int l, int k, float* buffer, std::uint32_t frames) {
  switch (procType) {
    case proc::EnvelopeFollower:
      envelopeBlock(engine, l, k, buffer, frames);
      break;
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

// Modules fed only by host audio and targeted by no send run their processor once over the whole block.
void preprocessBlock(ModularEngine& engine, const ProgramRecord& program, const int (&channels)[kModules],
                     const float* const* inputs, std::uint32_t frames) {
  for (int l = 0; l < kModules; ++l) {
    engine.moduleMode[l] = 0;
    if (program.active[l] == 0) continue;
    const std::int16_t type = program.sourceType[l];
    if (isSendTarget(program, l)) {
      engine.moduleMode[l] = 1;
    } else if (isInputSource(type) && program.procType[l] != proc::PitchTracker) {
      engine.moduleMode[l] = -1;
    }
    // Nothing to copy or run, and the block buffers need not exist yet.
    if (frames == 0) continue;
    copyHostAudio(engine, type, l, channels[l], inputs, frames);
    if (engine.moduleMode[l] != -1) continue;
    for (int k = 0; k < channels[l]; ++k) {
      runBlockForm(engine, program.procType[l], l, k, engine.blockBuffers[l][k].get(), frames);
    }
  }
}

float sourceSample(ModularEngine& engine, const ProgramRecord& program, int l, int m, std::uint32_t t) {
  switch (program.sourceType[l]) {
    case source::InputLeft:
    case source::InputRight:
    case source::InputMono:
    case source::InputStereo:
      return engine.blockBuffers[l][m][t];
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

float processorSample(ModularEngine& engine, std::int16_t procType, int l, int m, float x, float& frequency) {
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

void combineGain(EngineState& s, ProgramRecord& program, int d, int m, float gain) {
  if (program.ampPending[d][m] == 0) {
    s.ampGain[d][m] = gain;
  } else {
    s.ampGain[d][m] *= gain;
  }
  program.ampPending[d][m] += 1;
}

// frequency is the tracked frequency when the sender is a pitch tracker.
void sendSample(ModularEngine& engine, ProgramRecord& program, int l, int m, int k, float x, float frequency) {
  EngineState& s = *engine.state;
  float a = program.modAmount[l][k];
  if (s.hasAmountMod[l][m][k] != 0) {
    a = a * (1.0f + s.amountMod[l][m][k]);
    s.amountMod[l][m][k] = 0.0f;
  }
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

void outputStage(EngineState& s, const ProgramRecord& program, int l, int m, float x) {
  const float y = x * program.outGain[l][m];
  if (s.panCount[l][m] != 0) {
    const float p = std::clamp((s.panMod[l][m] / static_cast<float>(s.panCount[l][m]) + 1.0f) * 0.5f, 0.0f, 1.0f);
    if (program.outSend[l][0] != 0) s.outBus[0] += y * (1.0f - p);
    if (program.outSend[l][1] != 0) s.outBus[1] += y * p;
  } else if (program.outSend[l][m] != 0) {
    s.outBus[m] += y;
  }
}

void runModuleChannel(ModularEngine& engine, ProgramRecord& program, int l, int m, std::uint32_t t) {
  EngineState& s = *engine.state;
  float x = sourceSample(engine, program, l, m, t);
  if (s.hasAudioIn[l][m] != 0) {
    x = engine.inputNorm[l] * (x + s.audioIn[l][m]);
    s.audioIn[l][m] = 0.0f;
  }
  if (program.ampPending[l][m] != 0) {
    x = x * s.ampGain[l][m];
    s.ampGain[l][m] = 0.0f;
    program.ampPending[l][m] = 0;
  }
  float frequency = 0.0f;
  if (engine.moduleMode[l] != -1) x = processorSample(engine, program.procType[l], l, m, x, frequency);
  for (int k = 0; k < kSendSlots; ++k) sendSample(engine, program, l, m, k, x, frequency);
  outputStage(s, program, l, m, x);
}

}  // namespace

void ModularEngine::process(float* const* inputs, float* const* outputs, std::int32_t /*channels*/,
                            std::uint32_t frames, float sampleRate, bool replacing) {
  if (program == nullptr || state == nullptr || frames > static_cast<std::uint32_t>(bufferFrames)) return;
  ProgramRecord& record = *program;
  EngineState& s = *state;

  setBlockConstants(*this, sampleRate, frames);
  biasInputs(inputs, frames);
  if (s.clearRequest == 1) {
    s.clearRequest = 0;
    primed = 0;
    std::fill_n(delayMemory.get(), kDelayMemoryFrames, 0.0f);
  }
  setTrackerBounds(*this, record, sampleRate, frames);
  fitDelayLines(*this, record);

  int channels[kModules];
  for (int l = 0; l < kModules; ++l) channels[l] = channelsRun(record, l);
  setUpBlock(*this, record, channels);
  preprocessBlock(*this, record, channels, inputs, frames);

  for (std::uint32_t t = 0; t < frames; ++t) {
    block.sampleIndex = t;
    for (int l = 0; l < kModules; ++l) {
      if (record.active[l] != 0) {
        for (int m = 0; m < channels[l]; ++m) runModuleChannel(*this, record, l, m, t);
      }
      s.panMod[l][0] = 0.0f;
      s.panMod[l][1] = 0.0f;
    }
    for (int c = 0; c < kChannels; ++c) {
      const float v = s.busNorm[c] * s.outBus[c];
      if (replacing) {
        outputs[c][t] = v;
      } else {
        outputs[c][t] += v;
      }
      s.outBus[c] = 0.0f;
    }
    s.writeIndex += 1;
    if (s.writeIndex > lineLength - 1) s.writeIndex -= lineLength;
  }
  primed = 1;
}

}  // namespace lumo
