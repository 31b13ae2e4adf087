// One host block: block start, per-block setup, block-wise processing of modules fed only by host audio, the sample
// loop over the eight modules with the routing of their sends, and the output mix.
//
// The sample loop runs in one of two ways with the same results. Sample by sample, every module channel is
// evaluated in turn and its sends add into the pending values of their targets. Scheduled (block_schedule.h), the
// evaluations run over stretches of samples and each receiver reads what its senders sent from their output
// streams, adding in the order the sample-by-sample loop would have used.
#include "engine/process_loop.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/block_schedule.h"
#include "engine/delay_hold.h"
#include "engine/envelope_shapers.h"
#include "engine/modular_engine.h"
#include "engine/numeric.h"
#include "engine/oscillators.h"
#include "engine/pitch_tracker.h"
#include "engine/program_preparation.h"
#include "engine/resonant_filters.h"

#if defined(LUMO_PROCESS_LOOP_AVX512) || defined(LUMO_PROCESS_LOOP_AVX2)
#include <immintrin.h>
#endif

// Everything below is compiled once for any x86-64 and once more for processors with AVX2 (process_loop_avx2.cpp)
// and with AVX-512 (process_loop_avx512.cpp): wider vectors, the same operations, so the same results (no
// contraction into fused multiply-adds). Only this file's own functions take the target; what the headers above
// define stays compiled for any processor, in every build.
#if defined(LUMO_PROCESS_LOOP_AVX512)
#pragma GCC target("avx2,avx512f,avx512vl,avx512bw,avx512dq,prefer-vector-width=512")
#define LUMO_PROCESS_LOOP_VARIANT avx512
#elif defined(LUMO_PROCESS_LOOP_AVX2)
#pragma GCC target("avx2")
#define LUMO_PROCESS_LOOP_VARIANT avx2
#else
#define LUMO_PROCESS_LOOP_VARIANT baseline
#endif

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

bool isOscillatorSource(std::int16_t type) {
  return (type >= source::Sine && type <= source::Saw) || type == source::DelayLfo;
}

bool isFilter(std::int16_t type) {
  return type == proc::Lowpass || type == proc::Highpass || type == proc::Bandpass;
}

bool consumesTime(std::int16_t type) {
  return type == proc::Delay || type == proc::SampleHold || type == proc::PitchTracker;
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
    std::uint32_t t = 0;
    for (; t + 1 < frames; t += 2) {
      input[t] += kInputBias;
      input[t + 1] += -kInputBias;
    }
    if (t < frames) input[t] += kInputBias;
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

// The host channel that channel m of a left, right or stereo input source reads.
int hostChannelOf(std::int16_t sourceType, int m) {
  return sourceType == source::InputLeft ? 0 : sourceType == source::InputRight ? 1 : m;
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

// The host audio an input source reads over the block: the host's own buffers, or the module's block buffer where it
// holds a mono mix or a block processed already.
const float* hostAudioOf(const ModularEngine& engine, int l, int m) {
  const std::int16_t type = engine.program->sourceType[l];
  if (engine.moduleMode[l] == -1 || type == source::InputMono) return engine.blockBuffers[l][m].get();
  return engine.hostInputs[hostChannelOf(type, m)];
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
    // Other sources read the host's buffers themselves (hostAudioOf).
    const bool blockForm = engine.moduleMode[l] == -1;
    if (blockForm || type == source::InputMono) copyHostAudio(engine, type, l, channels[l], inputs, frames);
    if (!blockForm) continue;
    float* const buffers[kChannels] = {engine.blockBuffers[l][0].get(), engine.blockBuffers[l][1].get()};
    runBlockForm(engine, program.procType[l], l, channels[l], buffers, frames);
  }
}

// Steps of a module channel's evaluation that both loops share: the pending values they read are in the state.

float receiveAudio(ModularEngine& engine, int l, int m, float x) {
  EngineState& s = *engine.state;
  if (s.hasAudioIn[l][m] != 0) {
    x = engine.inputNorm[l] * (x + s.audioIn[l][m]);
    s.audioIn[l][m] = 0.0f;
  }
  return x;
}

float applyGain(ModularEngine& engine, int l, int m, float x) {
  EngineState& s = *engine.state;
  std::int16_t& pending = engine.program->ampPending[l][m];
  if (pending != 0) {
    x = x * s.ampGain[l][m];
    s.ampGain[l][m] = 0.0f;
    pending = 0;
  }
  return x;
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

float sendAmount(EngineState& s, const ProgramRecord& program, int l, int m, int k) {
  float a = program.modAmount[l][k];
  if (s.hasAmountMod[l][m][k] != 0) {
    a = a * (1.0f + s.amountMod[l][m][k]);
    s.amountMod[l][m][k] = 0.0f;
  }
  return a;
}

// The sample-by-sample loop.

float sourceSample(ModularEngine& engine, const ProgramRecord& program, int l, int m, std::uint32_t t) {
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

void combineGain(EngineState& s, ProgramRecord& program, int d, int m, float gain) {
  if (program.ampPending[d][m] == 0) {
    s.ampGain[d][m] = gain;
  } else {
    s.ampGain[d][m] *= gain;
  }
  program.ampPending[d][m] += 1;
}

// frequency is the tracked frequency when the sender is a pitch tracker.
void sendSample(ModularEngine& engine, ProgramRecord& program, int l, int m, int k, float a, float x, float frequency) {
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

float panPosition(float panMod, std::int16_t panCount) {
  return std::clamp((panMod / static_cast<float>(panCount) + 1.0f) * 0.5f, 0.0f, 1.0f);
}

void outputStage(EngineState& s, const ProgramRecord& program, int l, int m, float x) {
  const float y = x * program.outGain[l][m];
  if (s.panCount[l][m] != 0) {
    const float p = panPosition(s.panMod[l][m], s.panCount[l][m]);
    if (program.outSend[l][0] != 0) s.outBus[0] += y * (1.0f - p);
    if (program.outSend[l][1] != 0) s.outBus[1] += y * p;
  } else if (program.outSend[l][m] != 0) {
    s.outBus[m] += y;
  }
}

void runModuleChannel(ModularEngine& engine, ProgramRecord& program, int l, int m, std::uint32_t t) {
  EngineState& s = *engine.state;
  float x = sourceSample(engine, program, l, m, t);
  x = receiveAudio(engine, l, m, x);
  x = applyGain(engine, l, m, x);
  float frequency = 0.0f;
  if (engine.moduleMode[l] != -1) x = processorSample(engine, program.procType[l], l, m, x, frequency);
  for (int k = 0; k < kSendSlots; ++k)
    sendSample(engine, program, l, m, k, sendAmount(s, program, l, m, k), x, frequency);
  outputStage(s, program, l, m, x);
}

void writeOutput(float* const* outputs, std::uint32_t t, int c, float v, bool replacing) {
  if (replacing) {
    outputs[c][t] = v;
  } else {
    outputs[c][t] += v;
  }
}

void runSampleBySample(ModularEngine& engine, const int (&channels)[kModules], float* const* outputs,
                       std::uint32_t frames, bool replacing) {
  ProgramRecord& record = *engine.program;
  EngineState& s = *engine.state;
  for (std::uint32_t t = 0; t < frames; ++t) {
    engine.block.sampleIndex = t;
    for (int l = 0; l < kModules; ++l) {
      if (record.active[l] != 0) {
        for (int m = 0; m < channels[l]; ++m) runModuleChannel(engine, record, l, m, t);
      }
      s.panMod[l][0] = 0.0f;
      s.panMod[l][1] = 0.0f;
    }
    for (int c = 0; c < kChannels; ++c) {
      writeOutput(outputs, t, c, s.busNorm[c] * s.outBus[c], replacing);
      s.outBus[c] = 0.0f;
    }
    s.writeIndex += 1;
    if (s.writeIndex > engine.lineLength - 1) s.writeIndex -= engine.lineLength;
  }
}

// The scheduled loop: its plan.

using schedule::ChannelFeeds;
using schedule::Contributor;
using schedule::Dependency;
using schedule::Feed;
using schedule::FeedView;
using schedule::Node;
using schedule::NodeKind;
using schedule::Pending;
using schedule::Plan;
using schedule::Value;

struct SendRoute {
  Pending pending;
  Value value;
  const float* scale;
};

// What a send slot fills in its target, and whether the target consumes that on every sample it evaluates.
bool routeOf(const ProgramRecord& program, int j, int k, int d, SendRoute& route, bool& consumed) {
  const bool fromTracker = program.procType[j] == proc::PitchTracker;
  const std::int16_t targetSource = program.sourceType[d];
  const std::int16_t targetProc = program.procType[d];
  route.scale = nullptr;
  switch (program.modDest[j][k]) {
    case send::AmpUnipolar:
    case send::AmpBipolar:
      route.pending = Pending::Gain;
      route.value = program.modDest[j][k] == send::AmpUnipolar ? Value::Unipolar : Value::Bipolar;
      consumed = true;
      return true;
    case send::Audio:
    case send::Pan:
    case send::SendAmount0:
    case send::SendAmount1: {
      const std::int16_t code = program.modDest[j][k];
      route.pending = code == send::Audio         ? Pending::Audio
                      : code == send::Pan         ? Pending::Pan
                      : code == send::SendAmount0 ? Pending::Amount0
                                                  : Pending::Amount1;
      route.value = Value::Product;
      consumed = true;
      return true;
    }
    case send::OscFreq:
      route.pending = fromTracker ? Pending::OscTracked : Pending::OscFreq;
      route.value = fromTracker ? Value::Tracked : Value::Scaled;
      route.scale = &program.oscFreq[d];
      consumed = isOscillatorSource(targetSource);
      return true;
    case send::DelayTime:
    case send::DelayTimeAlt:
      route.pending = fromTracker ? Pending::Period : Pending::DelayTime;
      route.value = fromTracker ? Value::Period : Value::Product;
      consumed = consumesTime(targetProc);
      return true;
    case send::ShapeAmount:
      route.pending = Pending::Shape;
      route.value = Value::Product;
      consumed = isOscillatorSource(targetSource) && targetProc == proc::PhaseShaper;
      return true;
    case send::Exponent:
      route.pending = Pending::Exponent;
      route.value = Value::Product;
      consumed = targetProc == proc::PowerShaper;
      return true;
    case send::FilterFreq:
      route.pending = fromTracker ? Pending::FilterTracked : Pending::FilterFreq;
      route.value = fromTracker ? Value::Tracked : Value::Scaled;
      route.scale = &program.filterFreq[d];
      consumed = isFilter(targetProc);
      return true;
    case send::FilterQ:
      route.pending = Pending::FilterQ;
      route.value = Value::Scaled;
      route.scale = &program.filterQ[d];
      consumed = isFilter(targetProc);
      return true;
    default:
      return false;
  }
}

// Pending values whose sends the receiver combines in a way that depends on its own sends of the same sample.
bool needsOwnOrder(Pending pending) {
  switch (pending) {
    case Pending::Gain:
    case Pending::OscTracked:
    case Pending::Period:
    case Pending::FilterTracked:
    case Pending::Amount0:
    case Pending::Amount1:
      return true;
    default:
      return false;
  }
}

void fieldsOf(ModularEngine& engine, Pending pending, int d, int m, float*& field, std::int16_t*& counter) {
  EngineState& s = *engine.state;
  ProgramRecord& program = *engine.program;
  counter = nullptr;
  switch (pending) {
    case Pending::Audio:
      field = &s.audioIn[d][m];
      break;
    case Pending::Gain:
      field = &s.ampGain[d][m];
      counter = &program.ampPending[d][m];
      break;
    case Pending::Pan:
      field = &s.panMod[d][m];
      break;
    case Pending::OscFreq:
      field = &s.oscFreqMod[d][m];
      break;
    case Pending::OscTracked:
      field = &s.oscFreqTracked[d][m];
      counter = &program.trackedOscPending[d][m];
      break;
    case Pending::DelayTime:
      field = &s.delayTimeMod[d][m];
      break;
    case Pending::Period:
      field = &s.periodDelay[d][m];
      break;
    case Pending::Shape:
      field = &s.shapeMod[d][m];
      break;
    case Pending::Exponent:
      field = &s.exponentMod[d][m];
      break;
    case Pending::FilterFreq:
      field = &s.filterFreqMod[d][m];
      break;
    case Pending::FilterTracked:
      field = &s.filterFreqTracked[d][m];
      counter = &program.trackedFilterPending[d][m];
      break;
    case Pending::FilterQ:
      field = &s.filterQMod[d][m];
      break;
    case Pending::Amount0:
      field = &s.amountMod[d][m][0];
      break;
    case Pending::Amount1:
      field = &s.amountMod[d][m][1];
      break;
  }
}

struct RawSend {
  std::int8_t target;
  std::int8_t channel;
  Pending pending;
  Contributor contributor;
};

// The order in which the sample-by-sample loop adds into one pending value: first what was sent in the previous
// sample after the receiver had consumed, by module, then what is sent in the current sample before it consumes.
bool addsBefore(const RawSend& a, const RawSend& b) {
  if (a.contributor.shift != b.contributor.shift) return a.contributor.shift > b.contributor.shift;
  if (a.contributor.module != b.contributor.module) return a.contributor.module < b.contributor.module;
  return a.contributor.slot < b.contributor.slot;
}

bool sameFeed(const RawSend& a, const RawSend& b) {
  return a.target == b.target && a.channel == b.channel && a.pending == b.pending;
}

// The part of a module that consumes a pending value: a split delay reads its time and amounts in its read half and
// runs its source, received audio and gain in its write half; pan is applied by the output mix (-1).
int consumerOf(const Plan& plan, const int (&nodeOf)[kModules], const bool (&split)[kModules], int d, Pending pending) {
  if (pending == Pending::Pan) return -1;
  if (!split[d]) return nodeOf[d];
  const bool readHalf = pending == Pending::DelayTime || pending == Pending::Period || pending == Pending::Amount0 ||
                        pending == Pending::Amount1;
  return readHalf ? nodeOf[d] : plan.nodes[nodeOf[d]].partner;
}

void addDependency(Node& node, int producer, int shift) {
  for (int q = 0; q < node.depCount; ++q) {
    if (node.deps[q].node == producer) {
      node.deps[q].shift = static_cast<std::int8_t>(std::min<int>(node.deps[q].shift, shift));
      return;
    }
  }
  node.deps[node.depCount++] = Dependency{static_cast<std::int8_t>(producer), static_cast<std::int8_t>(shift)};
}

int kindRank(NodeKind kind) {
  return kind == NodeKind::DelayRead ? 0 : kind == NodeKind::Module ? 1 : 2;
}

// Orders the nodes so that producers come before their consumers; nodes in a loop follow each other read halves
// first, then whole modules and write halves in module order.
void orderNodes(Plan& plan) {
  const int count = plan.nodeCount;
  bool reach[schedule::kMaxNodes][schedule::kMaxNodes] = {};
  for (int n = 0; n < count; ++n) {
    for (int q = 0; q < plan.nodes[n].depCount; ++q) reach[plan.nodes[n].deps[q].node][n] = true;
  }
  for (int via = 0; via < count; ++via) {
    for (int a = 0; a < count; ++a) {
      if (!reach[a][via]) continue;
      for (int b = 0; b < count; ++b) reach[a][b] = reach[a][b] || reach[via][b];
    }
  }
  // A node's rank: the number of loops (groups of mutually reachable nodes) it depends on, counted by their first
  // member; a group ranks after everything it is reached from.
  int rank[schedule::kMaxNodes];
  for (int n = 0; n < count; ++n) {
    rank[n] = 0;
    for (int a = 0; a < count; ++a) {
      if (a != n && reach[a][n] && !reach[n][a]) ++rank[n];
    }
  }
  for (int n = 0; n < count; ++n) plan.order[n] = static_cast<std::int8_t>(n);
  std::sort(plan.order, plan.order + count, [&plan, &rank](std::int8_t a, std::int8_t b) {
    if (rank[a] != rank[b]) return rank[a] < rank[b];
    const Node& na = plan.nodes[a];
    const Node& nb = plan.nodes[b];
    if (kindRank(na.kind) != kindRank(nb.kind)) return kindRank(na.kind) < kindRank(nb.kind);
    return na.module < nb.module;
  });
}

bool holdsSomething(float value) {
  return std::bit_cast<std::uint32_t>(value) != 0;
}

// Pending values that module channel (l, m) reads even with no sender: left by an earlier block (or written into the
// state from outside). Where no send fills one, it gets a feed without contributors, which carries the stored value
// into the first sample.
constexpr Pending kLeftoverKinds[] = {Pending::Gain,    Pending::OscFreq,      Pending::OscTracked,
                                      Pending::Shape,   Pending::DelayTime,    Pending::FilterFreq,
                                      Pending::FilterQ, Pending::FilterTracked};

std::uint8_t leftoverBits(const ModularEngine& engine, int l, int m) {
  const ProgramRecord& program = *engine.program;
  const EngineState& s = *engine.state;
  const std::int16_t sourceType = program.sourceType[l];
  const std::int16_t procType = program.procType[l];
  const bool oscillator = isOscillatorSource(sourceType);
  const bool filter = isFilter(procType);
  const bool left[] = {
      program.ampPending[l][m] != 0,
      oscillator && holdsSomething(s.oscFreqMod[l][m]),
      oscillator && program.trackedOscPending[l][m] != 0,
      oscillator && procType == proc::PhaseShaper && holdsSomething(s.shapeMod[l][m]),
      sourceType == source::DelayLfo && holdsSomething(s.delayTimeMod[l][m]),
      filter && holdsSomething(s.filterFreqMod[l][m]),
      filter && holdsSomething(s.filterQMod[l][m]),
      filter && program.trackedFilterPending[l][m] != 0,
  };
  std::uint8_t bits = 0;
  for (std::size_t k = 0; k < std::size(left); ++k) bits = static_cast<std::uint8_t>(bits | (left[k] ? 1u << k : 0u));
  return bits;
}

void addLeftoverFeeds(ModularEngine& engine, const int (&channels)[kModules], Plan& plan, const int (&nodeOf)[kModules],
                      const bool (&split)[kModules]) {
  for (int l = 0; l < kModules; ++l) {
    if (nodeOf[l] < 0) continue;
    for (int m = 0; m < channels[l]; ++m) {
      const std::uint8_t bits = plan.key.leftovers[l][m];
      for (std::size_t k = 0; k < std::size(kLeftoverKinds); ++k) {
        const Pending pending = kLeftoverKinds[k];
        if ((bits & (1u << k)) == 0) continue;
        bool fed = false;
        for (int f = 0; f < plan.feedCount; ++f) {
          const Feed& feed = plan.feeds[f];
          fed = fed || (feed.module == l && feed.channel == m && feed.pending == pending);
        }
        if (fed) continue;
        const int f = plan.feedCount++;
        Feed& feed = plan.feeds[f];
        feed = Feed{
            pending, static_cast<std::int8_t>(l), static_cast<std::int8_t>(m), plan.contributorCount, 0, 0, nullptr,
            nullptr, false};
        fieldsOf(engine, pending, l, m, feed.field, feed.counter);
        Node& node = plan.nodes[consumerOf(plan, nodeOf, split, l, pending)];
        node.feeds[node.feedCount++] = static_cast<std::int8_t>(f);
      }
    }
  }
}

// Points each node's inputs at the gathered values of its feeds and at its own sends.
void resolveInputs(ModularEngine& engine, Plan& plan) {
  ScheduleScratch& scratch = *engine.scratch;
  const ProgramRecord& program = *engine.program;
  for (int n = 0; n < plan.nodeCount; ++n) {
    Node& node = plan.nodes[n];
    node.ownSends = false;
    for (schedule::ChannelFeeds& channel : node.inputs) channel = schedule::ChannelFeeds{};
    for (int q = 0; q < node.feedCount; ++q) {
      const int f = node.feeds[q];
      const Feed& feed = plan.feeds[f];
      const int m = feed.channel;
      schedule::FeedView& view = node.inputs[m].of[static_cast<int>(feed.pending)];
      view.values = scratch.values[f];
      view.counts = scratch.counts[f];
      view.feed = &feed;
      view.ownCount = feed.selfCount;
      node.ownSends = node.ownSends || feed.selfCount > 0;
      for (int o = 0; o < feed.selfCount; ++o) {
        const Contributor& c = plan.contributors[feed.first + o];
        const bool streamed = engine.state->hasAmountMod[c.module][m][c.slot] != 0;
        view.own[o] =
            schedule::OwnSend{scratch.samples[c.module][m], streamed ? scratch.amount[c.module][m][c.slot] : nullptr,
                              &program.modAmount[c.module][c.slot], c.scale};
      }
    }
  }
  // A feed of one plain audio send from another node is read from the sender's stream, as an own send is, by a
  // receiver without sends of its own: that spares a gathering pass in every round. Only the chunk's first sample,
  // which starts from the state, is gathered.
  for (int f = 0; f < plan.feedCount; ++f) plan.feeds[f].live = false;
  for (int n = 0; n < plan.nodeCount; ++n) {
    Node& node = plan.nodes[n];
    if (node.ownSends) continue;
    for (int q = 0; q < node.feedCount; ++q) {
      Feed& feed = plan.feeds[node.feeds[q]];
      if (feed.pending != Pending::Audio || feed.count != 1 || feed.counter != nullptr) continue;
      const int m = feed.channel;
      const Contributor& c = plan.contributors[feed.first];
      if (c.value != Value::Product || plan.producer[c.module] < 0 ||
          engine.state->hasAmountMod[c.module][m][c.slot] != 0) {
        continue;
      }
      schedule::FeedView& view = node.inputs[m].of[static_cast<int>(Pending::Audio)];
      // A send of the same sample reads one sample further on, as an own send reads the sample before.
      view.own[0] = schedule::OwnSend{scratch.samples[c.module][m] + (1 - c.shift), nullptr,
                                      &program.modAmount[c.module][c.slot], nullptr};
      view.ownCount = 1;
      feed.live = true;
    }
  }
}

// The filters that read a plain oscillator's samples, when nothing else does (no output, every send to a filter's
// frequency or Q, which a filter samples only when it recomputes its coefficients); 0 otherwise.
std::uint8_t recomputeReadersOf(const ProgramRecord& program, int l) {
  const std::int16_t type = program.sourceType[l];
  if (program.active[l] == 0 || !isOscillatorSource(type) || type == source::DelayLfo ||
      program.procType[l] != proc::Thru || program.outSend[l][0] != 0 || program.outSend[l][1] != 0) {
    return 0;
  }
  std::uint8_t readers = 0;
  for (int k = 0; k < kSendSlots; ++k) {
    const int d = program.modTarget[l][k];
    const std::int16_t dest = program.modDest[l][k];
    if (dest == send::None || !acceptsSends(program, d)) continue;
    if ((dest != send::FilterFreq && dest != send::FilterQ) || !isFilter(program.procType[d]) || d == l) return 0;
    readers = static_cast<std::uint8_t>(readers | 1u << d);
  }
  return readers;
}

// Builds the plan for the block; false when the program needs the sample-by-sample loop: a send whose value the
// receiver does not consume on every sample (it accumulates), a module sending gain, amounts or tracked values to
// itself, values added to a receiver's own contributions in an order the streams cannot keep, or a pitch tracker
// reporting another module's oscillator.
bool buildPlan(ModularEngine& engine, const int (&channels)[kModules], Plan& plan) {
  const ProgramRecord& program = *engine.program;
  plan.nodeCount = 0;
  plan.feedCount = 0;
  plan.contributorCount = 0;
  plan.noiseChannels = 0;
  plan.lastOscillator = -1;

  RawSend raw[schedule::kMaxContributors];
  int rawCount = 0;
  bool linked[kModules][kModules] = {};
  for (int j = 0; j < kModules; ++j) {
    if (program.active[j] == 0) continue;
    const std::int16_t type = program.sourceType[j];
    if (type == source::DelayLfo && !consumesTime(program.procType[j])) return false;
    if (program.procType[j] == proc::PitchTracker && !isInputSource(type) && type != source::Noise &&
        !isOscillatorSource(type)) {
      return false;
    }
    for (int m = 0; m < channels[j]; ++m) {
      for (int k = 0; k < kSendSlots; ++k) {
        const int d = program.modTarget[j][k];
        if (!acceptsSends(program, d)) continue;
        SendRoute route;
        bool consumed = false;
        if (!routeOf(program, j, k, d, route, consumed)) continue;
        if (!consumed || m >= channels[d]) return false;
        if (j == d && needsOwnOrder(route.pending)) return false;
        const int shift = route.pending == Pending::Pan ? (j > d ? 1 : 0) : (j >= d ? 1 : 0);
        raw[rawCount++] = RawSend{static_cast<std::int8_t>(d), static_cast<std::int8_t>(m), route.pending,
                                  Contributor{static_cast<std::int8_t>(j), static_cast<std::int8_t>(k),
                                              static_cast<std::int8_t>(shift), route.value, route.scale}};
        linked[j][d] = true;
      }
    }
  }
  // In order of receiver, channel, pending value, then adding order; an insertion sort, which needs no memory of
  // its own (the audio path allocates nothing).
  const auto before = [](const RawSend& a, const RawSend& b) {
    if (a.target != b.target) return a.target < b.target;
    if (a.channel != b.channel) return a.channel < b.channel;
    if (a.pending != b.pending) return a.pending < b.pending;
    return addsBefore(a, b);
  };
  for (int q = 1; q < rawCount; ++q) {
    const RawSend moving = raw[q];
    int to = q;
    for (; to > 0 && before(moving, raw[to - 1]); --to) raw[to] = raw[to - 1];
    raw[to] = moving;
  }

  // Delay lines in a loop (through other modules or sending to themselves) are split, so that what they read, which
  // was written well before, is known ahead of what they write.
  for (int via = 0; via < kModules; ++via) {
    for (int a = 0; a < kModules; ++a) {
      if (!linked[a][via]) continue;
      for (int b = 0; b < kModules; ++b) linked[a][b] = linked[a][b] || linked[via][b];
    }
  }
  bool split[kModules] = {};
  for (int l = 0; l < kModules; ++l) {
    split[l] = program.active[l] != 0 && engine.moduleMode[l] != -1 && program.procType[l] == proc::Delay &&
               program.sourceType[l] != source::DelayLfo && engine.lineStart[l][0] != nullptr && linked[l][l];
  }
  for (int q = 0; q < rawCount; ++q) {
    // A split line's read half consumes its time and amounts; a send of its own to those stays sample by sample.
    const RawSend& r = raw[q];
    if (r.contributor.module == r.target && r.pending != Pending::Audio && r.pending != Pending::Gain &&
        r.pending != Pending::Pan) {
      split[r.target] = false;
    }
  }

  int nodeOf[kModules];
  for (int l = 0; l < kModules; ++l) {
    nodeOf[l] = -1;
    plan.producer[l] = -1;
    if (program.active[l] == 0 || engine.moduleMode[l] == -1) continue;
    nodeOf[l] = plan.nodeCount;
    Node& first = plan.nodes[plan.nodeCount++];
    first = Node{};
    first.module = static_cast<std::int8_t>(l);
    first.kind = split[l] ? NodeKind::DelayRead : NodeKind::Module;
    first.partner = -1;
    plan.producer[l] = static_cast<std::int8_t>(nodeOf[l]);
    if (split[l]) {
      Node& write = plan.nodes[plan.nodeCount];
      write = Node{};
      write.module = static_cast<std::int8_t>(l);
      write.kind = NodeKind::DelayWrite;
      write.partner = static_cast<std::int8_t>(nodeOf[l]);
      plan.nodes[nodeOf[l]].partner = plan.nodeCount;
      // The write half stays at most one sample ahead of the read half, so it never overwrites a frame still to be
      // read.
      addDependency(write, nodeOf[l], 1);
      ++plan.nodeCount;
    }
  }

  for (int l = 0; l < kModules; ++l) {
    for (int m = 0; m < kChannels; ++m) plan.panFeed[l][m] = -1;
  }
  for (int q = 0; q < rawCount;) {
    int end = q + 1;
    while (end < rawCount && sameFeed(raw[q], raw[end])) ++end;
    const RawSend& r = raw[q];
    const int d = r.target;
    const int f = plan.feedCount++;
    Feed& feed = plan.feeds[f];
    feed.pending = r.pending;
    feed.module = r.target;
    feed.channel = r.channel;
    feed.first = plan.contributorCount;
    feed.count = static_cast<std::int8_t>(end - q);
    feed.selfCount = 0;
    fieldsOf(engine, r.pending, d, r.channel, feed.field, feed.counter);
    const int consumer = consumerOf(plan, nodeOf, split, d, r.pending);
    for (int i = q; i < end; ++i) {
      const Contributor& c = raw[i].contributor;
      plan.contributors[plan.contributorCount++] = c;
      const int producer = plan.producer[c.module];
      if (producer == consumer && consumer >= 0) {
        ++feed.selfCount;
      } else if (producer >= 0 && consumer >= 0) {
        addDependency(plan.nodes[consumer], producer, c.shift);
      }
    }
    // A receiver's own sends come first; the sum of the others can then be added to them only when it is one value.
    if (feed.selfCount > 0 && feed.count - feed.selfCount > 1) return false;
    if (consumer >= 0) {
      Node& node = plan.nodes[consumer];
      node.feeds[node.feedCount++] = static_cast<std::int8_t>(f);
    } else {
      plan.panFeed[d][r.channel] = static_cast<std::int8_t>(f);
    }
    q = end;
  }
  addLeftoverFeeds(engine, channels, plan, nodeOf, split);
  resolveInputs(engine, plan);
  orderNodes(plan);

  for (int l = 0; l < kModules; ++l) {
    for (int m = 0; m < kChannels; ++m) plan.noiseIndex[l][m] = -1;
    if (program.active[l] == 0) continue;
    if (isOscillatorSource(program.sourceType[l])) plan.lastOscillator = static_cast<std::int8_t>(l);
    if (program.sourceType[l] != source::Noise) continue;
    for (int m = 0; m < channels[l]; ++m) plan.noiseIndex[l][m] = plan.noiseChannels++;
  }
  for (int l = 0; l < kModules; ++l) plan.recomputeReaders[l] = recomputeReadersOf(program, l);
  return true;
}

schedule::PlanKey planKey(const ModularEngine& engine, const int (&channels)[kModules]) {
  const ProgramRecord& program = *engine.program;
  schedule::PlanKey key;
  std::memset(&key, 0, sizeof key);
  key.program = &program;
  key.state = engine.state;
  std::copy_n(program.active, kModules, key.active);
  std::copy_n(program.sourceType, kModules, key.sourceType);
  std::copy_n(program.procType, kModules, key.procType);
  std::copy_n(&program.modTarget[0][0], kModules * kSendSlots, &key.modTarget[0][0]);
  std::copy_n(&program.modDest[0][0], kModules * kSendSlots, &key.modDest[0][0]);
  std::copy_n(&program.outSend[0][0], kModules * kChannels, &key.outSend[0][0]);
  std::copy_n(engine.moduleMode, kModules, key.moduleMode);
  for (int l = 0; l < kModules; ++l) {
    if (program.active[l] == 0) continue;
    for (int m = 0; m < channels[l]; ++m) key.leftovers[l][m] = leftoverBits(engine, l, m);
  }
  return key;
}

// The plan of the current block: the one of the blocks before while the routing stays the same.
const Plan& planFor(ModularEngine& engine, const int (&channels)[kModules]) {
  Plan& plan = engine.scratch->plan;
  const schedule::PlanKey key = planKey(engine, channels);
  if (plan.built && std::memcmp(&key, &plan.key, sizeof key) == 0) return plan;
  plan.key = key;
  plan.built = true;
  plan.scheduled = buildPlan(engine, channels, plan);
  return plan;
}

// The scheduled loop: running the plan over one stretch of at most kChunkFrames samples at a time.

struct Chunk {
  ModularEngine& engine;
  ProgramRecord& program;
  EngineState& state;
  ScheduleScratch& scratch;
  Plan& plan;
  const int (&channels)[kModules];
  std::int64_t start;  // first sample of the chunk within the block
  int frames;
  std::int64_t writeStart;  // writeIndex at the start of the block
  std::int64_t mask;
  float lastOscFreq;

  const float* samples(int l, int m) const {
    return plan.producer[l] < 0 ? engine.blockBuffers[l][m].get() + start : scratch.samples[l][m];
  }
  bool amountStreamed(int l, int m, int k) const { return state.hasAmountMod[l][m][k] != 0; }
  std::int64_t writeAt(std::int64_t t) const { return (writeStart + t) & mask; }
};

struct FixedAmount {
  float a;
  float operator[](int) const { return a; }
};

struct StreamedAmount {
  const float* a;
  float operator[](int k) const { return a[k]; }
};

// Adds `count` consecutive values of one send slot into pending values as the sample-by-sample loop's send would:
// element k takes the sender's sample (or frequency) x[k] and amount a[k] into value[k] and its counter[k]. The
// first sender of a stretch writes them, from a value of zero and a count of zero.
template <bool First, class Amount>
void addSends(Value kind, const float* x, Amount a, float scale, float sampleRate, float* value, std::int16_t* counter,
              int count) {
  auto old = [value](int k) { return First ? 0.0f : value[k]; };
  auto combine = [&](int k, float gain) {
    const std::int16_t n = First ? std::int16_t{0} : counter[k];
    value[k] = n == 0 ? gain : old(k) * gain;
    counter[k] = static_cast<std::int16_t>(n + 1);
  };
  switch (kind) {
    case Value::Product:
      for (int k = 0; k < count; ++k) value[k] = old(k) + a[k] * x[k];
      return;
    case Value::Scaled:
      for (int k = 0; k < count; ++k) value[k] = old(k) + a[k] * x[k] * scale;
      return;
    case Value::Unipolar:
      for (int k = 0; k < count; ++k) combine(k, (a[k] * x[k] + 1.0f) * 0.5f);
      return;
    case Value::Bipolar:
      for (int k = 0; k < count; ++k) combine(k, a[k] * x[k]);
      return;
    case Value::Tracked:
      for (int k = 0; k < count; ++k) {
        value[k] = old(k) + a[k] * x[k];
        counter[k] = static_cast<std::int16_t>((First ? 0 : counter[k]) + 1);
      }
      return;
    case Value::Period:
      for (int k = 0; k < count; ++k) {
        if (x[k] != 0.0f) {
          value[k] = old(k) + a[k] * sampleRate / x[k];
        } else if constexpr (First) {
          value[k] = 0.0f;
        }
      }
      return;
  }
}

// Contributor c's sends of the chunk's samples [from, from + count) on channel m, into value[0..count).
template <bool First = false>
void addContributions(const Chunk& chunk, const Contributor& c, int m, int from, float* value, std::int16_t* counter,
                      int count) {
  const bool byFrequency = c.value == Value::Tracked || c.value == Value::Period;
  const float* x = (byFrequency ? chunk.scratch.frequency[c.module][m] : chunk.samples(c.module, m)) + from;
  const float scale = c.scale != nullptr ? *c.scale : 1.0f;
  const float sampleRate = chunk.engine.block.sampleRate;
  if (chunk.amountStreamed(c.module, m, c.slot)) {
    const StreamedAmount a{chunk.scratch.amount[c.module][m][c.slot] + from};
    addSends<First>(c.value, x, a, scale, sampleRate, value, counter, count);
  } else {
    const FixedAmount a{chunk.program.modAmount[c.module][c.slot]};
    addSends<First>(c.value, x, a, scale, sampleRate, value, counter, count);
  }
}

// The pending values of feed f for samples [i0, i1) of the chunk, without the receiver's own sends: the chunk's
// first sample starts from what the state holds, later ones from zero. Counts are kept for counted values only.
void gather(Chunk& chunk, int f, int i0, int i1) {
  const Feed& feed = chunk.plan.feeds[f];
  float* values = chunk.scratch.values[f];
  std::int16_t* counts = chunk.scratch.counts[f];
  const bool counted = feed.counter != nullptr;
  int from = i0;
  if (i0 == 0) {
    values[0] = *feed.field;
    if (counted) counts[0] = *feed.counter;
    for (int q = feed.first + feed.selfCount; q < feed.first + feed.count; ++q) {
      const Contributor& c = chunk.plan.contributors[q];
      if (c.shift == 0) addContributions(chunk, c, feed.channel, 0, values, counts, 1);
    }
    from = 1;
  }
  if (from >= i1) return;
  const int others = feed.count - feed.selfCount;
  if (others == 0) {
    std::fill(values + from, values + i1, 0.0f);
    if (counted) std::fill(counts + from, counts + i1, std::int16_t{0});
    return;
  }
  // A tracked frequency that no send has counted stays pending (an oscillator consumes only counted ones), so the
  // second sample's sends add to what the first one held. Later samples are always counted: every sender counts.
  if (from == 1 && feed.pending == Pending::OscTracked && counts[0] == 0) {
    values[1] = values[0];
    counts[1] = 0;
    for (int q = feed.first + feed.selfCount; q < feed.first + feed.count; ++q) {
      const Contributor& c = chunk.plan.contributors[q];
      addContributions(chunk, c, feed.channel, 1 - c.shift, values + 1, counts + 1, 1);
    }
    from = 2;
    if (from >= i1) return;
  }
  for (int q = feed.first + feed.selfCount; q < feed.first + feed.count; ++q) {
    const Contributor& c = chunk.plan.contributors[q];
    const int count = i1 - from;
    if (q == feed.first + feed.selfCount) {
      addContributions<true>(chunk, c, feed.channel, from - c.shift, values + from, counts + from, count);
    } else {
      addContributions(chunk, c, feed.channel, from - c.shift, values + from, counts + from, count);
    }
  }
}

// A module's evaluation as steps (source, received audio and gain, processor, send amounts), each a lane per channel
// working in place on that channel's stream x: operator() takes one sample, pass() (where a step has it) a stretch; a
// lane without pass() says by kInterleaved whether it carries state from sample to sample. A lane carries its state in
// plain members, which the loops below keep in registers. A lane that is not active is skipped. alike() tells whether
// channel 1's lane (other) would produce what channel 0's does: same state, nothing received per channel; copyFrom()
// then makes channel 1's state that of channel 0.

enum class SourceKind { Input, Oscillator, Noise, Silence };

// Whether the received-audio pass of a module with no source writes every sample itself: it receives audio without
// sends of its own, which it adds to silence.
bool replacesSilence(const schedule::ChannelFeeds& feeds) {
  return feeds[Pending::Audio].fed() && feeds[Pending::Audio].ownCount == 0;
}

SourceKind sourceKindOf(std::int16_t type) {
  if (isInputSource(type)) return SourceKind::Input;
  if (isOscillatorSource(type)) return SourceKind::Oscillator;
  return type == source::Noise ? SourceKind::Noise : SourceKind::Silence;
}

bool sameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Lanes with nothing to keep.
struct Stateless {
  bool active() const { return true; }
  bool alike(const Stateless&) const { return true; }
  void copyFrom(const Stateless&, int, int) {}
  void finish(int) {}
};

class HostAudioLane : public Stateless {
 public:
  [[gnu::always_inline]] HostAudioLane(const Chunk& chunk, int l, int m, float* x, const schedule::ChannelFeeds&)
      : input_(hostAudioOf(chunk.engine, l, m) + chunk.start),
        // Left, right and mono feed both channels the same samples.
        shared_(chunk.program.sourceType[l] != source::InputStereo),
        x_(x) {}
  bool alike(const HostAudioLane&) const { return shared_; }
  [[gnu::always_inline]] void operator()(int i) const { x_[i] = input_[i]; }
  void pass(int i0, int i1) const { std::copy(input_ + i0, input_ + i1, x_ + i0); }

 private:
  const float* input_;
  bool shared_;
  float* x_;
};

class NoiseLane : public Stateless {
 public:
  static constexpr bool kInterleaved = false;
  [[gnu::always_inline]] NoiseLane(const Chunk& chunk, int l, int m, float* x, const schedule::ChannelFeeds&)
      : noise_(chunk.scratch.noise + chunk.plan.noiseIndex[l][m]), stride_(chunk.plan.noiseChannels), x_(x) {}
  bool alike(const NoiseLane&) const { return false; }
  [[gnu::always_inline]] void operator()(int i) const { x_[i] = noise_[i * stride_]; }

 private:
  const float* noise_;
  int stride_;
  float* x_;
};

class SilenceLane : public Stateless {
 public:
  [[gnu::always_inline]] SilenceLane(const Chunk&, int, int, float* x, const schedule::ChannelFeeds& feeds)
      : x_(x), received_(replacesSilence(feeds)) {}
  [[gnu::always_inline]] void operator()(int i) const { x_[i] = 0.0f; }
  // The received audio's pass writes the samples itself.
  void pass(int i0, int i1) const {
    if (!received_) std::fill(x_ + i0, x_ + i1, 0.0f);
  }

 private:
  float* x_;
  bool received_;
};

// The oscillator also leaves the frequency it reports (for a pitch tracker on the same module) and, as a delay LFO,
// what it adds to the module's delay time.
class OscillatorLane {
 public:
  [[gnu::always_inline]] OscillatorLane(Chunk& chunk, int l, int m, float* x, const schedule::ChannelFeeds& feeds)
      : chunk_(chunk),
        l_(l),
        m_(m),
        freqMod_(feeds[Pending::OscFreq]),
        tracked_(feeds[Pending::OscTracked]),
        shape_(feeds[Pending::Shape]),
        setup_(OscillatorSetup::of(chunk.engine, l)),
        x_(x),
        frequency_(chunk.scratch.frequency[l][m]),
        lfo_(chunk.scratch.lfo[l][m]),
        phase_(chunk.program.oscPhase[l][m]) {}
  bool active() const { return true; }
  bool alike(const OscillatorLane& other) const {
    return !modulated() && !other.modulated() && sameBits(phase_, other.phase_);
  }
  void copyFrom(const OscillatorLane& other, int i0, int i1) {
    phase_ = other.phase_;
    lastFrequency_ = other.lastFrequency_;
    if (other.frequency_ == frequency_) return;
    std::copy(other.frequency_ + i0, other.frequency_ + i1, frequency_ + i0);
    // Only a delay LFO's values are read, by its own module's delay time.
    if (setup_.sourceType == source::DelayLfo) std::copy(other.lfo_ + i0, other.lfo_ + i1, lfo_ + i0);
  }
  [[gnu::always_inline]] void operator()(int i) {
    const bool tracked = tracked_.counted(i);
    float f = oscillatorFrequency(setup_, tracked, freqMod_.valueOr(i, 0.0f), tracked ? tracked_.value(i) : 0.0f);
    const float phase = oscillatorPhase(setup_, f, shape_.valueOr(i, 0.0f), phase_);
    frequency_[i] = f;
    lastFrequency_ = f;
    oscillator::PlainSine sine;
    x_[i] = oscillatorWave(setup_, phase, sine, lfo_[i]);
  }
  void pass(int i0, int i1) {
    const bool plain = !modulated() && setup_.procType != proc::PitchQuantizer &&
                       setup_.procType != proc::PhaseShaper && setup_.procType != proc::PitchTracker;
    if (!plain) {
      for (int i = i0; i < i1; ++i) (*this)(i);
      return;
    }
    withWaveform(setup_.sourceType, [&](auto type) {
      if (chunk_.plan.recomputeReaders[l_] != 0) {
        passPlain<decltype(type)::value>(i0, i1, MarkedSamples{chunk_.scratch.recomputeReads[l_]});
      } else {
        passPlain<decltype(type)::value>(i0, i1, EverySample{});
      }
    });
  }
  void finish(int last) {
    chunk_.program.oscPhase[l_][m_] = phase_;
    freqMod_.leaveConsumed(last);
    tracked_.leaveConsumed(last);
    shape_.leaveConsumed(last);
    if (l_ == chunk_.plan.lastOscillator && m_ == chunk_.channels[l_] - 1) chunk_.lastOscFreq = lastFrequency_;
  }

 private:
  bool modulated() const { return freqMod_.fed() || tracked_.fed() || shape_.fed(); }

  // Puts wave(i) in place of each phase x[i] of [i0, i1).
  struct EverySample {
    template <class Wave>
    void apply(float* x, int i0, int i1, Wave&& wave) const {
      for (int i = i0; i < i1; ++i) x[i] = wave(i);
    }
  };
  // ... or only where marked, zero elsewhere: the phase still advances, but the waveform (a sine, mostly) is spared.
  struct MarkedSamples {
    const std::uint64_t* reads;
    template <class Wave>
    void apply(float* x, int i0, int i1, Wave&& wave) const {
      for (int i = i0; i < i1;) {
        const int word = i >> 6;
        const int end = std::min(i1, (i | 63) + 1);
        // The marks of samples [i, end), taken one by one.
        std::uint64_t marked = reads[word] & (~std::uint64_t{0} << (i & 63));
        if ((end & 63) != 0) marked &= (std::uint64_t{1} << (end & 63)) - 1;
        for (; marked != 0; marked &= marked - 1) {
          const int j = (word << 6) + std::countr_zero(marked);
          std::fill(x + i, x + j, 0.0f);
          x[j] = wave(j);
          i = j + 1;
        }
        std::fill(x + i, x + end, 0.0f);
        i = end;
      }
    }
  };

  // No modulation, quantiser or shaper: one frequency, and the phase advances by the same step every sample.
  template <std::int16_t Type, class Samples>
  void passPlain(int i0, int i1, Samples samples) {
    const OscillatorSetup setup = setup_;
    float f = oscillatorFrequency(setup, false, 0.0f, 0.0f);
    oscillator::PlainSine sine;
    float phase = phase_;
    float* const x = x_;
    float* const lfo = lfo_;
    const float step = setup.phaseStep * f;
    if (phase >= 0.0f && phase < kTwoPi && step > -kTwoPi && step < kTwoPi) {
      oscillator::advancePhases(phase, step, x + i0, i1 - i0);
    } else {
      for (int i = i0; i < i1; ++i) x[i] = oscillatorPhase(setup, f, 0.0f, phase);
    }
    // The phases first, then the waveform at each: the phases then need no chain of additions interleaved with calls.
    // With wide vectors, a plain sine's run is computed many at a time (on SSE2 alone std::sin is faster).
    constexpr bool kManySines =
#if defined(LUMO_PROCESS_LOOP_AVX512) || defined(LUMO_PROCESS_LOOP_AVX2)
        std::is_same_v<Samples, EverySample>;
#else
        false;
#endif
    if constexpr (kManySines && Type == source::Sine) {
      oscillator::sinesOfPhases(x + i0, x + i0, i1 - i0);
    } else if constexpr (kManySines && Type == source::DelayLfo) {
      oscillator::sinesOfPhases(x + i0, lfo + i0, i1 - i0);
      for (int i = i0; i < i1; ++i) lfo[i] *= setup.startPhase;
      std::fill(x + i0, x + i1, 0.0f);
    } else {
      samples.apply(x, i0, i1, [&](int i) { return waveOf<Type>(setup, x[i], sine, lfo[i]); });
    }
    phase_ = phase;
    lastFrequency_ = f;
  }

  Chunk& chunk_;
  int l_;
  int m_;
  const FeedView& freqMod_;
  const FeedView& tracked_;
  const FeedView& shape_;
  OscillatorSetup setup_;
  float* x_;
  float* frequency_;
  float* lfo_;
  float phase_;
  float lastFrequency_ = 0.0f;
};

// Whether a value is the usual own send: a fixed amount times one stream's sample before.
bool readsOneFixedSend(const FeedView& view) {
  return view.ownCount == 1 && view.own[0].amounts == nullptr && view.own[0].scale == nullptr;
}

// Steps 2 and 3: audio from other modules, normalised with the module's own source, then the gain.
class ReceiveLane {
 public:
  [[gnu::always_inline]] ReceiveLane(const Chunk& chunk, int l, int, float* x, const schedule::ChannelFeeds& feeds)
      : feeds_(feeds),
        audio_(feeds[Pending::Audio]),
        gain_(feeds[Pending::Gain]),
        silent_(sourceKindOf(chunk.program.sourceType[l]) == SourceKind::Silence),
        norm_(chunk.engine.inputNorm[l]),
        x_(x),
        active_(audio_.fed() || gain_.fed()),
        audioFed_(audio_.fed()),
        gainFed_(gain_.fed()) {
    // The usual own send of audio: a fixed amount times the module's previous sample.
    ownAudio_ = readsOneFixedSend(audio_);
    if (ownAudio_) {
      ownAmount_ = *audio_.own[0].amount;
      ownSamples_ = audio_.own[0].x;
      othersAudio_ = audio_.feed->count > 1;
    }
  }
  bool active() const { return active_; }
  bool alike(const ReceiveLane& other) const { return !active() && !other.active(); }
  void copyFrom(const ReceiveLane&, int, int) {}
  [[gnu::always_inline]] void operator()(int i) const {
    // A module without a source may have left its samples unwritten (see replacesSilence).
    float x = silent_ ? 0.0f : x_[i];
    if (audioFed_) x = norm_ * (x + (ownAudio_ ? ownAudioAt(i) : audio_.value(i)));
    if (gainFed_ && gain_.counts[i] != 0) x = x * gain_.values[i];
    x_[i] = x;
  }
  void pass(int i0, int i1) const {
    float* x = x_;
    if (silent_ && replacesSilence(feeds_)) {
      const float* v = audio_.values;
      for (int i = i0; i < i1; ++i) x[i] = norm_ * (0.0f + v[i]);
    } else if (audio_.fed() && audio_.ownCount == 0) {
      const float* v = audio_.values;
      for (int i = i0; i < i1; ++i) x[i] = norm_ * (x[i] + v[i]);
    } else if (ownAudio_ && !othersAudio_) {
      // One send read from its sender's stream; the chunk's first sample holds what the state left. ownAudioAt
      // written out past the first sample, so that the loop vectorises.
      int i = i0;
      if (i == 0) {
        x[0] = norm_ * (x[0] + ownAudioAt(0));
        i = 1;
      }
      const float* own = ownSamples_;
      const float amount = ownAmount_;
      for (; i < i1; ++i) x[i] = norm_ * (x[i] + (0.0f + amount * own[i - 1]));
    } else if (audio_.fed()) {
      for (int i = i0; i < i1; ++i) x[i] = norm_ * (x[i] + audio_.value(i));
    }
    if (gain_.fed()) {
      const float* g = gain_.values;
      const std::int16_t* n = gain_.counts;
      for (int i = i0; i < i1; ++i) x[i] = n[i] != 0 ? x[i] * g[i] : x[i];
    }
  }
  void finish(int last) {
    audio_.leaveConsumed(last);
    gain_.leaveConsumed(last);
  }

 private:
  // FeedView::value for the usual own send. Without other senders the gathered values after the first are zeros,
  // and adding a zero changes no sum that starts from zero.
  [[gnu::always_inline]] float ownAudioAt(int i) const {
    if (i == 0) return audio_.values[0];
    const float own = 0.0f + ownAmount_ * ownSamples_[i - 1];
    return othersAudio_ ? own + audio_.values[i] : own;
  }

  const schedule::ChannelFeeds& feeds_;
  const FeedView& audio_;
  const FeedView& gain_;
  bool silent_;
  float norm_;
  float* x_;
  bool active_;
  bool audioFed_;
  bool gainFed_;
  bool ownAudio_ = false;
  bool othersAudio_ = false;
  float ownAmount_ = 0.0f;
  const float* ownSamples_ = nullptr;
};

// Step 4, the processor, one lane per type.

class ThruLane : public Stateless {
 public:
  static constexpr bool kInterleaved = false;
  [[gnu::always_inline]] ThruLane(Chunk&, int, int, float*, const schedule::ChannelFeeds&) {}
  bool active() const { return false; }
  void operator()(int) const {}
};

class OffsetLane : public Stateless {
 public:
  static constexpr bool kInterleaved = false;
  [[gnu::always_inline]] OffsetLane(Chunk& chunk, int l, int, float* x, const schedule::ChannelFeeds&)
      : addend_(chunk.program.addend[l]), x_(x) {}
  [[gnu::always_inline]] void operator()(int i) const { x_[i] = x_[i] + addend_; }

 private:
  float addend_;
  float* x_;
};

class EnvelopeLane {
 public:
  static constexpr bool kInterleaved = true;
  [[gnu::always_inline]] EnvelopeLane(Chunk& chunk, int l, int m, float* x, const schedule::ChannelFeeds&)
      : stored_(chunk.state.envelope[l][m]),
        decay_(chunk.program.decayCoef[l]),
        norm_(chunk.engine.envelopeNorm[l]),
        knee_(chunk.program.threshold[l]),
        x_(x),
        envelope_(stored_) {}
  bool active() const { return true; }
  bool alike(const EnvelopeLane& other) const { return sameBits(envelope_, other.envelope_); }
  void copyFrom(const EnvelopeLane& other, int, int) { envelope_ = other.envelope_; }
  [[gnu::always_inline]] void operator()(int i) {
    x_[i] = shaper::followEnvelope(envelope_, x_[i], decay_, norm_, knee_);
  }
  void finish(int) { stored_ = envelope_; }

 private:
  float& stored_;
  float decay_;
  float norm_;
  float knee_;
  float* x_;
  float envelope_;
};

class ShaperLane {
 public:
  [[gnu::always_inline]] ShaperLane(Chunk& chunk, int l, int m, float* x, const schedule::ChannelFeeds& feeds)
      : exponent_(feeds[Pending::Exponent]),
        power_(std::fabs(static_cast<double>(chunk.program.exponent[l]))),
        odd_(chunk.program.exponent[l] >= 0.0f),
        x_(x),
        exponents_(chunk.scratch.exponents[m]),
        avx2_(chunk.engine.loopBuild != LoopBuild::Baseline) {}
  bool active() const { return true; }
  bool alike(const ShaperLane& other) const { return !exponent_.fed() && !other.exponent_.fed(); }
  void copyFrom(const ShaperLane&, int, int) {}
  [[gnu::always_inline]] void operator()(int i) const {
    const double power = exponent_.fed() ? std::pow(power_, static_cast<double>(exponent_.value(i))) : power_;
    x_[i] = shaper::shapePower(x_[i], power, odd_);
  }
  void pass(int i0, int i1) const {
    if (!exponent_.fed()) {
      shaper::shapePowers(x_ + i0, i1 - i0, power_, nullptr, odd_, avx2_);
      return;
    }
    for (int i = i0; i < i1; ++i) exponents_[i] = static_cast<double>(exponent_.value(i));
    shaper::shapePowers(x_ + i0, i1 - i0, power_, exponents_ + i0, odd_, avx2_);
  }
  void finish(int last) { exponent_.leaveConsumed(last); }

 private:
  const FeedView& exponent_;
  double power_;
  bool odd_;
  float* x_;
  double* exponents_;
  bool avx2_;
};

template <std::int16_t Type>
class FilterLane {
 public:
  static constexpr bool kInterleaved = true;
  [[gnu::always_inline]] FilterLane(Chunk& chunk, int l, int m, float* x, const schedule::ChannelFeeds& feeds)
      : chunk_(chunk),
        l_(l),
        m_(m),
        freqMod_(feeds[Pending::FilterFreq]),
        tracked_(feeds[Pending::FilterTracked]),
        qMod_(feeds[Pending::FilterQ]),
        type_(chunk.program.procType[l]),
        frequency_(chunk.program.filterFreq[l]),
        q_(chunk.program.filterQ[l]),
        invSr_(chunk.engine.block.invSr),
        x_(x),
        coefficients_{chunk.engine.coefA1[l][m], chunk.engine.coefA2[l][m], chunk.engine.coefB[l][m],
                      chunk.engine.coefG[l][m]},
        countdown_(chunk.engine.coefCountdown[l][m]),
        y1_(chunk.state.filterMem[l][0][m]),
        y2_(chunk.state.filterMem[l][1][m]) {}
  bool active() const { return true; }
  bool alike(const FilterLane& other) const {
    const filter::Coefficients& a = coefficients_;
    const filter::Coefficients& b = other.coefficients_;
    return !modulated() && !other.modulated() && countdown_ == other.countdown_ && sameBits(a.a1, b.a1) &&
           sameBits(a.a2, b.a2) && sameBits(a.b, b.b) && sameBits(a.g, b.g) && sameBits(y1_, other.y1_) &&
           sameBits(y2_, other.y2_);
  }
  void copyFrom(const FilterLane& other, int, int) {
    coefficients_ = other.coefficients_;
    countdown_ = other.countdown_;
    y1_ = other.y1_;
    y2_ = other.y2_;
  }
  [[gnu::always_inline]] void operator()(int i) {
    if (filter::recomputeDue(countdown_)) coefficients_ = recomputed(i);
    x_[i] = filter::resonate<Type>(coefficients_, y1_, y2_, x_[i]);
  }
  // Several channels (of one module or of several) in one loop, from local variables, so that their chains of
  // operations overlap. Lanes whose countdowns differ take turns sample by sample instead.
  template <int N>
  static void passTogether(FilterLane* const* lanes, int i0, int i1) {
    for (int n = 1; n < N; ++n) {
      if (lanes[n]->countdown_ != lanes[0]->countdown_) {
        for (int i = i0; i < i1; ++i) {
          for (int k = 0; k < N; ++k) (*lanes[k])(i);
        }
        return;
      }
    }
    std::int32_t countdown = lanes[0]->countdown_;
    filter::Coefficients c[N];
    double y1[N];
    double y2[N];
    float* x[N];
    for (int n = 0; n < N; ++n) {
      c[n] = lanes[n]->coefficients_;
      y1[n] = lanes[n]->y1_;
      y2[n] = lanes[n]->y2_;
      x[n] = lanes[n]->x_;
    }
    for (int i = i0; i < i1; ++i) {
      if (filter::recomputeDue(countdown)) recomputeAll(lanes, N, i, c);
      for (int n = 0; n < N; ++n) x[n][i] = filter::resonate<Type>(c[n], y1[n], y2[n], x[n][i]);
    }
    for (int n = 0; n < N; ++n) {
      lanes[n]->countdown_ = countdown;
      lanes[n]->coefficients_ = c[n];
      lanes[n]->y1_ = y1[n];
      lanes[n]->y2_ = y2[n];
    }
  }
  void finish(int) {
    ModularEngine& e = chunk_.engine;
    e.coefA1[l_][m_] = coefficients_.a1;
    e.coefA2[l_][m_] = coefficients_.a2;
    e.coefB[l_][m_] = coefficients_.b;
    e.coefG[l_][m_] = coefficients_.g;
    e.coefCountdown[l_][m_] = countdown_;
    chunk_.state.filterMem[l_][0][m_] = y1_;
    chunk_.state.filterMem[l_][1][m_] = y2_;
    // Dropped on every sample, whether read or not.
    filter::dropFilterModulation(e, l_, m_);
  }

 private:
  bool modulated() const { return freqMod_.fed() || tracked_.fed() || qMod_.fed(); }

  // What the coefficients are computed from at sample i.
  struct Arguments {
    std::int16_t type;
    float frequency;
    float q;
    float invSr;
    bool same(const Arguments& other) const {
      return type == other.type && sameBits(frequency, other.frequency) && sameBits(q, other.q) &&
             sameBits(invSr, other.invSr);
    }
    filter::Coefficients coefficients() const { return filter::coefficients(type, frequency, q, invSr); }
  };

  Arguments argumentsAt(int i) const {
    const bool tracked = tracked_.counted(i);
    const float f =
        filter::centreFrequency(tracked, tracked ? tracked_.value(i) : 0.0f, frequency_, freqMod_.valueOr(i, 0.0f));
    return {type_, f, q_ + qMod_.valueOr(i, 0.0f), invSr_};
  }

  [[gnu::noinline]] filter::Coefficients recomputed(int i) const { return argumentsAt(i).coefficients(); }

  // The coefficients of several lanes at sample i; lanes modulated alike (a stereo filter swept by a mono sender)
  // take the first one's rather than computing the same again.
  [[gnu::noinline]] static void recomputeAll(FilterLane* const* lanes, int count, int i, filter::Coefficients* c) {
    const Arguments first = lanes[0]->argumentsAt(i);
    c[0] = first.coefficients();
    for (int n = 1; n < count; ++n) {
      const Arguments own = lanes[n]->argumentsAt(i);
      c[n] = own.same(first) ? c[0] : own.coefficients();
    }
  }

  Chunk& chunk_;
  int l_;
  int m_;
  const FeedView& freqMod_;
  const FeedView& tracked_;
  const FeedView& qMod_;
  std::int16_t type_;
  float frequency_;
  float q_;
  float invSr_;
  float* x_;
  filter::Coefficients coefficients_;
  std::int32_t countdown_;
  double y1_;
  double y2_;
};

// The time a delay, sample-and-hold or (by its own delay LFO) pitch tracker reads on one channel, and what it
// leaves consumed.
class TimeInputs {
 public:
  [[gnu::always_inline]] TimeInputs(const Chunk& chunk, int l, int m, const schedule::ChannelFeeds& feeds)
      : state_(chunk.state),
        l_(l),
        m_(m),
        relative_(feeds[Pending::DelayTime]),
        period_(feeds[Pending::Period]),
        lfoSource_(chunk.program.sourceType[l] == source::DelayLfo),
        hasRelative_(chunk.state.hasDelayTimeMod[l][m] != 0),
        hasPeriod_(chunk.state.hasPeriodDelay[l][m] != 0),
        timeSamples_(chunk.program.timeSamples[l]),
        lfo_(chunk.scratch.lfo[l][m]) {}
  float timeSamples() const { return timeSamples_; }
  bool counted() const { return hasRelative_; }
  bool period() const { return hasPeriod_; }
  bool timed() const { return relative_.fed() || lfoSource_; }
  // What the pending relative time holds when the processor reads it: the sends plus the module's own LFO.
  float relative(int i) const { return lfoSource_ ? relative_.valueOr(i, 0.0f) + lfo_[i] : relative_.valueOr(i, 0.0f); }
  float periodValue(int i) const { return period_.valueOr(i, 0.0f); }
  float modulation(int i) const {
    return delay::timeModulation(timeSamples_, hasRelative_, relative(i), hasPeriod_, periodValue(i));
  }
  // The delay, timeSamples plus the modulation, at samples [i0, i1).
  void delays(int i0, int i1, float* out) const {
    const float ts = timeSamples_;
    if (lfoSource_ || relative_.ownCount != 0 || period_.ownCount != 0) {
      for (int i = i0; i < i1; ++i) out[i] = ts + modulation(i);
      return;
    }
    const float* v = relative_.values;
    const float* p = period_.values;
    if (hasRelative_ && hasPeriod_) {
      for (int i = i0; i < i1; ++i) out[i] = ts + (ts * v[i] + p[i]);
    } else if (hasRelative_) {
      for (int i = i0; i < i1; ++i) out[i] = ts + ts * v[i];
    } else {
      for (int i = i0; i < i1; ++i) out[i] = ts + (0.0f + p[i]);
    }
  }
  // Whether delays() gives other's delays at [i0, i1): the same time and the same values read, bit for bit, with
  // none of the module's own sends (whose values come from each channel's own stream).
  bool sameDelaysAs(const TimeInputs& other, int i0, int i1) const {
    const auto count = static_cast<std::size_t>(i1 - i0);
    auto same = [&](const float* a, const float* b) { return std::memcmp(a + i0, b + i0, count * sizeof(float)) == 0; };
    auto sameFeed = [&](const FeedView& a, const FeedView& b) {
      if (a.fed() != b.fed()) return false;
      return !a.fed() || (a.ownCount == 0 && b.ownCount == 0 && same(a.values, b.values));
    };
    return sameBits(timeSamples_, other.timeSamples_) && lfoSource_ == other.lfoSource_ &&
           hasRelative_ == other.hasRelative_ && hasPeriod_ == other.hasPeriod_ &&
           (!hasRelative_ || sameFeed(relative_, other.relative_)) &&
           (!hasPeriod_ || sameFeed(period_, other.period_)) && (!lfoSource_ || same(lfo_, other.lfo_));
  }
  // After the last sample: consumed where a sender counts, and zeroed where the processor dropped them.
  void finish(bool dropped) const {
    if (hasRelative_ || dropped) state_.delayTimeMod[l_][m_] = 0.0f;
    if (hasPeriod_ || dropped) state_.periodDelay[l_][m_] = 0.0f;
  }

 private:
  EngineState& state_;
  int l_;
  int m_;
  const FeedView& relative_;
  const FeedView& period_;
  bool lfoSource_;
  bool hasRelative_;
  bool hasPeriod_;
  float timeSamples_;
  const float* lfo_;
};

// Writes samples [i0, i1) of x into a line at their write positions, in runs between wraps.
void writeLine(float* line, const Chunk& chunk, const float* x, int i0, int i1) {
  int i = i0;
  while (i < i1) {
    const std::int64_t at = chunk.writeAt(chunk.start + i);
    const int run = static_cast<int>(std::min<std::int64_t>(i1 - i, chunk.engine.lineLength - at));
    std::copy(x + i, x + i + run, line + at);
    i += run;
  }
}

// Whether the sample-by-sample loop would read the same four frames at sample t that the line holds now, with the
// writes done up to (not including) sample `written`: each frame's last write before t is done, and the next is not.
bool readable(float delay, std::int64_t t, std::int64_t written, std::int64_t length) {
  const std::int64_t back = delay::pointsBack(delay);
  if (back >= 3 && back < length) return t - (back - 3) < written && written <= t - back + length;
  // The frame k samples back, wrapped into the line; a division only for delays beyond a line's length.
  auto wrapped = [length](std::int64_t k) {
    if (k >= 0 && k < length) return k;
    if (k < 0 && k >= -length) return k + length;
    return ((k % length) + length) % length;
  };
  for (std::int64_t k = back - 3; k <= back; ++k) {
    const std::int64_t age = t - wrapped(k);
    if (age >= written || written > age + length) return false;
  }
  return true;
}

#if defined(LUMO_PROCESS_LOOP_AVX512) || defined(LUMO_PROCESS_LOOP_AVX2)
// The wide form of delay::readLineFour, one vector of samples at a time; the lane arithmetic is written with GCC's
// vector operators, the same operations as the intrinsics, so that one form serves both builds.
#if defined(LUMO_PROCESS_LOOP_AVX512)
constexpr int kWideRead = 16;
using WideFloats = __m512;
#else
constexpr int kWideRead = 8;
using WideFloats = __m256;
#endif
typedef std::int32_t WideInts __attribute__((vector_size(sizeof(WideFloats))));

template <std::size_t... k>
WideInts laneIndices(std::index_sequence<k...>) {
  return WideInts{static_cast<std::int32_t>(k)...};
}

bool anyLane(WideInts lanes) {
#if defined(LUMO_PROCESS_LOOP_AVX512)
  return _mm512_test_epi32_mask(__m512i(lanes), __m512i(lanes)) != 0;
#else
  return _mm256_testz_si256(__m256i(lanes), __m256i(lanes)) == 0;
#endif
}

WideFloats loadLanes(const float* p) {
#if defined(LUMO_PROCESS_LOOP_AVX512)
  return _mm512_loadu_ps(p);
#else
  return _mm256_loadu_ps(p);
#endif
}

// The four interpolation points of every lane, s0 the oldest.
struct LanePoints {
  WideFloats s0;
  WideFloats s1;
  WideFloats s2;
  WideFloats s3;
};

// The points of sample k are the frames at[k] to at[k] + 3. Row k holds those of samples k, 4 + k, ...; transposed
// within each 128-bit lane, the rows become the points in sample order.
[[gnu::always_inline]] inline LanePoints transposedPoints(const float* line, WideInts at) {
#if defined(LUMO_PROCESS_LOOP_AVX512)
  auto row = [&](int k) {
    __m512 points = _mm512_castps128_ps512(_mm_loadu_ps(line + at[k]));
    points = _mm512_insertf32x4(points, _mm_loadu_ps(line + at[4 + k]), 1);
    points = _mm512_insertf32x4(points, _mm_loadu_ps(line + at[8 + k]), 2);
    return _mm512_insertf32x4(points, _mm_loadu_ps(line + at[12 + k]), 3);
  };
  // The zero-masked unpacks with every lane kept: GCC 12 warns about the undefined vector the plain ones pass.
  constexpr __mmask16 kEveryLane = 0xFFFF;
  constexpr __mmask8 kEveryPair = 0xFF;
  const __m512 r0 = row(0);
  const __m512 r1 = row(1);
  const __m512 r2 = row(2);
  const __m512 r3 = row(3);
  const __m512d low01 = _mm512_castps_pd(_mm512_maskz_unpacklo_ps(kEveryLane, r0, r1));
  const __m512d low23 = _mm512_castps_pd(_mm512_maskz_unpacklo_ps(kEveryLane, r2, r3));
  const __m512d high01 = _mm512_castps_pd(_mm512_maskz_unpackhi_ps(kEveryLane, r0, r1));
  const __m512d high23 = _mm512_castps_pd(_mm512_maskz_unpackhi_ps(kEveryLane, r2, r3));
  return {_mm512_castpd_ps(_mm512_maskz_unpacklo_pd(kEveryPair, low01, low23)),
          _mm512_castpd_ps(_mm512_maskz_unpackhi_pd(kEveryPair, low01, low23)),
          _mm512_castpd_ps(_mm512_maskz_unpacklo_pd(kEveryPair, high01, high23)),
          _mm512_castpd_ps(_mm512_maskz_unpackhi_pd(kEveryPair, high01, high23))};
#else
  auto row = [&](int k) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(line + at[k])), _mm_loadu_ps(line + at[4 + k]), 1);
  };
  const __m256 r0 = row(0);
  const __m256 r1 = row(1);
  const __m256 r2 = row(2);
  const __m256 r3 = row(3);
  const __m256d low01 = _mm256_castps_pd(_mm256_unpacklo_ps(r0, r1));
  const __m256d low23 = _mm256_castps_pd(_mm256_unpacklo_ps(r2, r3));
  const __m256d high01 = _mm256_castps_pd(_mm256_unpackhi_ps(r0, r1));
  const __m256d high23 = _mm256_castps_pd(_mm256_unpackhi_ps(r2, r3));
  return {_mm256_castpd_ps(_mm256_unpacklo_pd(low01, low23)), _mm256_castpd_ps(_mm256_unpackhi_pd(low01, low23)),
          _mm256_castpd_ps(_mm256_unpacklo_pd(high01, high23)), _mm256_castpd_ps(_mm256_unpackhi_pd(high01, high23))};
#endif
}

// Where the lanes of a wide read take their points: the oldest frame of each and its weight d = back - delay. They
// depend on the delays and the write position alone, so lines of one length read at the same delays share them.
struct WidePositions {
  WideInts oldest;
  WideFloats d;
};

// The positions of delay::readLineFour for kWideRead consecutive samples, with the same checks; false where a lane
// needs the narrow forms.
[[gnu::always_inline]] inline bool widePositions(std::int32_t mask, std::int32_t write, const float* delays,
                                                 const delay::PointBounds* bounds, WidePositions& at) {
  const WideFloats laneDelay = loadLanes(delays);
  if (anyLane(((laneDelay >= 0.0f) & (laneDelay < 1e9f)) == 0)) return false;
  const WideInts back = __builtin_convertvector(laneDelay, WideInts) + 2;
  const WideInts lane = laneIndices(std::make_index_sequence<kWideRead>{});
  if (bounds != nullptr) {
    // The points lie back - 3 to back samples back.
    const WideInts youngest = bounds->youngest + lane;
    const WideInts newest = back - 3;
    const WideInts tooNew = (newest < 0) | (newest < youngest);
    const WideInts tooOld = (back > bounds->longest) | (back > youngest + bounds->longest);
    if (anyLane(tooNew | tooOld)) return false;
  }
  at.d = __builtin_convertvector(back, WideFloats) - laneDelay;
  at.oldest = (((write + lane) & mask) - back) & mask;
  return !anyLane(at.oldest > mask - 3);
}

// The interpolation of every lane from the line's points at the positions, as in readLineFour.
[[gnu::always_inline]] inline void interpolateWide(const float* line, const WidePositions& at, float* out) {
  const WideInts lane = laneIndices(std::make_index_sequence<kWideRead>{});
  const std::int32_t first = at.oldest[0];
  LanePoints points;
  if (anyLane(at.oldest != first + lane)) {
    points = transposedPoints(line, at.oldest);
  } else {
    // The points of sample k start at first + k: one run of frames serves every lane.
    points = {loadLanes(line + first), loadLanes(line + first + 1), loadLanes(line + first + 2),
              loadLanes(line + first + 3)};
  }
  const WideFloats d = at.d;
  const WideFloats d1 = d - 1.0f;
  const WideFloats d2 = d - 2.0f;
  const WideFloats d3 = d - 3.0f;
  // Term by term, as in readLineFour: within one expression GCC turns the subtraction of t2 into the addition of a
  // product with -0.5.
  const WideFloats t0 = -points.s0 * d1 * d2 * d3 * delay::kSixth;
  const WideFloats t1 = points.s1 * d * d2 * d3 * 0.5f;
  const WideFloats t2 = points.s2 * d * d1 * d3 * 0.5f;
  const WideFloats t3 = points.s3 * d * d1 * d2 * delay::kSixth;
  const WideFloats result = t0 + t1 - t2 + t3;
  std::memcpy(out, &result, sizeof result);
}

// delay::readLineFour for kWideRead consecutive samples.
bool readLineWide(const float* line, std::int32_t mask, std::int32_t write, const float* delays, float* out,
                  const delay::PointBounds* bounds) {
  WidePositions at;
  if (!widePositions(mask, write, delays, bounds, at)) return false;
  interpolateWide(line, at, out);
  return true;
}
#endif

// One channel of a delay line read over a stretch of samples, at a delay per sample or at one fixed delay.
class LineRead {
 public:
  // A modulated line reads its delays from `delays` (see TimeInputs::delays); a fixed one has the same delay at
  // every sample, read at sample i0.
  LineRead(const Chunk& chunk, const TimeInputs& time, int l, int m, int i0, const float* delays)
      : chunk_(chunk),
        line_(chunk.engine.lineStart[l][m]),
        fixed_(!time.counted() && !time.period()),
        fixedDelay_(time.timeSamples() + time.modulation(i0)),
        delays_(delays) {}

  float delayAt(int i) const { return fixed_ ? fixedDelay_ : delays_[i]; }

  // The first sample from i0 on (at most i1) that the line as written up to sample `written` cannot serve.
  int readableUntil(int i0, int i1, std::int64_t written) const {
    const std::int64_t length = chunk_.engine.lineLength;
    const std::int64_t back = delay::pointsBack(fixedDelay_);
    if (fixed_ && back >= 3 && back < length) {
      const std::int64_t first = chunk_.start + i0;
      if (first - back + length < written) return i0;
      return static_cast<int>(std::clamp<std::int64_t>(written + back - 3 - chunk_.start, i0, i1));
    }
    int i = i0;
    while (i < i1 && readable(delayAt(i), chunk_.start + i, written, length)) ++i;
    return i;
  }

  // Whether every sample of [i0, i1) is readable with the stretch itself written beforehand (as a whole delay
  // module does): its points lie between 1 and length - (i1 - i0) samples back.
  bool readableAfterWriting(int i0, int i1) const {
    const std::int64_t length = chunk_.engine.lineLength;
    if (fixed_) return readableUntil(i0, i1, chunk_.start + i1) == i1;
    const auto longest = static_cast<float>(length - (i1 - i0) - 1);
    // Without early exits, so that the test vectorises.
    const float* delays = delays_;
    int outside = 0;
    for (int i = i0; i < i1; ++i) outside |= static_cast<int>(!(delays[i] >= 1.0f) | !(delays[i] < longest));
    return outside == 0 || readableUntil(i0, i1, chunk_.start + i1) == i1;
  }

  void read(float* out, int i0, int i1) const {
    if (fixed_) {
      readFixed(out, i0, i1);
    } else {
      readUntil(out, i0, i1, -1);
    }
  }

  // Whether the delay is read from `delays` sample by sample rather than fixed.
  bool modulated() const { return !fixed_; }
  const float* delays() const { return delays_; }

  // readUntil, and other's readUntil of its line at the same delays into otherOut (which reads as far): where a wide
  // read serves, the lanes' positions are worked out once for both lines.
  template <bool kFoursOnly = false>
  int readBothUntil(const LineRead& other, float* out, float* otherOut, int i0, int i1, std::int64_t written) const {
    int i = i0;
#if defined(LUMO_PROCESS_LOOP_AVX512) || defined(LUMO_PROCESS_LOOP_AVX2)
    const auto mask = static_cast<std::int32_t>(chunk_.mask);
    for (; i + kWideRead <= i1; i += kWideRead) {
      const delay::PointBounds bounds = boundsFrom(i, written);
      WidePositions positions;
      if (widePositions(mask, writeOf(i), delays_ + i, written < 0 ? nullptr : &bounds, positions)) {
        interpolateWide(line_, positions, out + i);
        interpolateWide(other.line_, positions, otherOut + i);
        continue;
      }
      const int end = readUntil<kFoursOnly>(out, i, i + kWideRead, written);
      other.readUntil<kFoursOnly>(otherOut, i, end, written);
      if (end < i + kWideRead) return end;
    }
#endif
    const int end = readUntil<kFoursOnly>(out, i, i1, written);
    other.readUntil<kFoursOnly>(otherOut, i, end, written);
    return end;
  }

  // Sample i, whatever the line holds.
  float at(int i) const {
    return delay::readLine(line_, chunk_.mask, chunk_.writeAt(chunk_.start + i), delayAt(i));
  }

  // Reads samples from i0 on while the line as written up to sample `written` serves them (every sample when
  // `written` is negative); answers where it stopped. kFoursOnly stops a modulated read at the first four samples
  // that the vector reads turn down, rather than going on sample by sample.
  template <bool kFoursOnly = false>
  int readUntil(float* out, int i0, int i1, std::int64_t written) const {
    if (fixed_) {
      const int end = written < 0 ? i1 : readableUntil(i0, i1, written);
      readFixed(out, i0, end);
      return end;
    }
    const std::int64_t length = chunk_.engine.lineLength;
    auto readable = [&](int i) { return written < 0 || lumo::readable(delays_[i], chunk_.start + i, written, length); };
    int i = i0;
#if defined(__SSE2__)
    const auto mask = static_cast<std::int32_t>(chunk_.mask);
#if defined(LUMO_PROCESS_LOOP_AVX512) || defined(LUMO_PROCESS_LOOP_AVX2)
    int narrowUntil = i;  // the end of samples a wide read turned down, which are read four at a time
#endif
    for (; i + 4 <= i1; i += 4) {
      const delay::PointBounds bounds = boundsFrom(i, written);
      const delay::PointBounds* checked = written < 0 ? nullptr : &bounds;
      const std::int32_t write = writeOf(i);
#if defined(LUMO_PROCESS_LOOP_AVX512) || defined(LUMO_PROCESS_LOOP_AVX2)
      if (i >= narrowUntil && i + kWideRead <= i1) {
        if (readLineWide(line_, mask, write, delays_ + i, out + i, checked)) {
          i += kWideRead - 4;
          continue;
        }
        narrowUntil = i + kWideRead;
      }
#endif
      if (delay::readLineFour(line_, mask, write, delays_ + i, out + i, checked)) continue;
      if constexpr (kFoursOnly) return i;
      for (int k = i; k < i + 4; ++k) {
        if (!readable(k)) return k;
        out[k] = at(k);
      }
    }
#endif
    if constexpr (kFoursOnly) return i;
    for (; i < i1; ++i) {
      if (!readable(i)) return i;
      out[i] = at(i);
    }
    return i1;
  }

 private:
  // The line's write position at sample i.
  std::int32_t writeOf(int i) const { return static_cast<std::int32_t>(chunk_.writeAt(chunk_.start + i)); }

  // How far back the points of the samples from i on may lie with the line written up to (not including) sample
  // `written`, for the vector reads' checks.
  delay::PointBounds boundsFrom(int i, std::int64_t written) const {
    const auto late = static_cast<std::int32_t>(written - chunk_.start);  // the first sample not yet written
    return {i - late + 1, static_cast<std::int32_t>(chunk_.engine.lineLength - 1)};
  }

  // One delay: the four points of consecutive samples are consecutive frames, read along the line between wraps.
  void readFixed(float* out, int i0, int i1) const {
    const std::int64_t back = delay::pointsBack(fixedDelay_);
    const float d = static_cast<float>(back) - fixedDelay_;
    const std::int64_t length = chunk_.engine.lineLength;
    int i = i0;
    while (i < i1) {
      const std::int64_t oldest = (chunk_.writeAt(chunk_.start + i) - back) & chunk_.mask;
      const int run = static_cast<int>(std::min<std::int64_t>(i1 - i, length - 3 - oldest));
      if (run <= 0) {
        out[i] = at(i);
        ++i;
        continue;
      }
      const float* p = line_ + oldest;
      float* o = out + i;
      for (int k = 0; k < run; ++k) o[k] = delay::interpolate(p[k], p[k + 1], p[k + 2], p[k + 3], d);
      i += run;
    }
  }

  const Chunk& chunk_;
  const float* line_;
  bool fixed_;
  float fixedDelay_;
  const float* delays_;
};

// Reads each channel's line from i0 on while it serves (see LineRead::readUntil), the second no further than the
// first; channels that read at the same delays share the vector reads' positions. Answers where the reads stopped.
template <bool kFoursOnly = false>
int readChannelsUntil(const LineRead* readers, float* const* out, int channels, bool sameDelays, int i0, int i1,
                      std::int64_t written) {
  if (sameDelays) return readers[0].readBothUntil<kFoursOnly>(readers[1], out[0], out[1], i0, i1, written);
  int end = i1;
  for (int m = 0; m < channels; ++m) end = readers[m].readUntil<kFoursOnly>(out[m], i0, end, written);
  return end;
}

// A whole delay module: when every sample's frames are older than the stretch (or were written within it and are
// still there), the stretch is written into the line first and read after; otherwise sample by sample.
class DelayLane {
 public:
  [[gnu::always_inline]] DelayLane(Chunk& chunk, int l, int m, float* x, const schedule::ChannelFeeds& feeds)
      : chunk_(chunk), l_(l), m_(m), time_(chunk, l, m, feeds), line_(chunk.engine.lineStart[l][m]), x_(x) {}
  bool active() const { return true; }
  bool alike(const DelayLane&) const { return false; }
  void copyFrom(const DelayLane&, int, int) {}
  [[gnu::always_inline]] void operator()(int i) const {
    const std::int64_t write = chunk_.writeAt(chunk_.start + i);
    line_[write] = x_[i];
    x_[i] = delay::readLine(line_, chunk_.mask, write, time_.timeSamples() + time_.modulation(i));
  }
  void pass(int i0, int i1) const { passReading(reader(i0, i1), i0, i1); }
  // Both channels: where they read at the same delays (a stereo module whose time comes from one mono sender),
  // the second takes the first one's delays and the reads share their positions.
  template <int Channels>
  static void passTogether(DelayLane* const* lanes, int i0, int i1) {
    static_assert(Channels == 2);
    const DelayLane& first = *lanes[0];
    const DelayLane& second = *lanes[1];
    const LineRead firstReader = first.reader(i0, i1);
    if (!firstReader.modulated() || !first.time_.sameDelaysAs(second.time_, i0, i1) ||
        !firstReader.readableAfterWriting(i0, i1)) {
      first.passReading(firstReader, i0, i1);
      second.pass(i0, i1);
      return;
    }
    const LineRead secondReader(second.chunk_, second.time_, second.l_, second.m_, i0, firstReader.delays());
    writeLine(first.line_, first.chunk_, first.x_, i0, i1);
    writeLine(second.line_, second.chunk_, second.x_, i0, i1);
    firstReader.readBothUntil(secondReader, first.x_, second.x_, i0, i1, -1);
  }
  void finish(int) { time_.finish(false); }

 private:
  // The read of [i0, i1), with the delays of a modulated line worked out.
  LineRead reader(int i0, int i1) const {
    float* delays = chunk_.scratch.delays[l_][m_];
    if (time_.counted() || time_.period()) time_.delays(i0, i1, delays);
    return LineRead(chunk_, time_, l_, m_, i0, delays);
  }
  void passReading(const LineRead& reader, int i0, int i1) const {
    if (!reader.readableAfterWriting(i0, i1)) {
      for (int i = i0; i < i1; ++i) (*this)(i);
      return;
    }
    writeLine(line_, chunk_, x_, i0, i1);
    reader.read(x_, i0, i1);
  }

  Chunk& chunk_;
  int l_;
  int m_;
  TimeInputs time_;
  float* line_;
  float* x_;
};

class HoldLane {
 public:
  static constexpr bool kInterleaved = true;
  [[gnu::always_inline]] HoldLane(Chunk& chunk, int l, int m, float* x, const schedule::ChannelFeeds& feeds)
      : time_(chunk, l, m, feeds),
        storedCountdown_(chunk.state.countdown[l][m]),
        storedHeld_(chunk.state.heldSample[l][m]),
        x_(x),
        countdown_(storedCountdown_),
        held_(storedHeld_) {}
  bool active() const { return true; }
  bool alike(const HoldLane& other) const {
    return !time_.timed() && !time_.period() && !other.time_.timed() && !other.time_.period() &&
           sameBits(countdown_, other.countdown_) && sameBits(held_, other.held_);
  }
  void copyFrom(const HoldLane& other, int, int) {
    countdown_ = other.countdown_;
    held_ = other.held_;
    dropped_ = other.dropped_;
  }
  [[gnu::always_inline]] void operator()(int i) {
    if (countdown_ < 0.5f) {
      const float modulation = time_.modulation(i);
      delay::captureSample(countdown_, held_, x_[i], time_.period() ? modulation : time_.timeSamples() + modulation);
      return;
    }
    dropped_ = true;
    countdown_ -= 1.0f;
    x_[i] = held_;
  }
  void finish(int) {
    storedCountdown_ = countdown_;
    storedHeld_ = held_;
    time_.finish(dropped_);
  }

 private:
  TimeInputs time_;
  float& storedCountdown_;
  float& storedHeld_;
  float* x_;
  float countdown_;
  float held_;
  bool dropped_ = false;
};

// The pitch tracker: between two analyses it writes its line and holds its frequency; an analysis runs the
// tracker's own form, which reads the pending values (and everything else it needs) from the state.
class TrackerLane {
 public:
  static constexpr bool kInterleaved = true;
  [[gnu::always_inline]] TrackerLane(Chunk& chunk, int l, int m, float* x, const schedule::ChannelFeeds& feeds)
      : chunk_(chunk),
        l_(l),
        m_(m),
        time_(chunk, l, m, feeds),
        oscillator_(isOscillatorSource(chunk.program.sourceType[l])),
        line_(chunk.engine.lineStart[l][m]),
        lastFrame_(chunk.engine.lineLength - 1),
        twoOverSr_(chunk.engine.block.twoOverSr),
        x_(x),
        frequency_(chunk.scratch.frequency[l][m]),
        countdown_(chunk.state.countdown[l][m]),
        tracked_(chunk.program.trackedFreq[l][m]) {}
  bool active() const { return true; }
  bool alike(const TrackerLane&) const { return false; }
  void copyFrom(const TrackerLane& other, int, int) {
    countdown_ = other.countdown_;
    tracked_ = other.tracked_;
    dropped_ = other.dropped_;
  }
  [[gnu::always_inline]] void operator()(int i) {
    if (line_ != nullptr) {
      const std::int64_t t = chunk_.start + i;
      const std::int64_t write = chunk_.writeAt(t);
      line_[write] = x_[i];
      if (write == lastFrame_) chunk_.state.lineFilled[l_][m_] = 1;
      if (countdown_ > 0.0f) {
        countdown_ -= 1.0f;
        dropped_ = true;
      } else {
        analyse(i, t, write);
      }
    }
    frequency_[i] = tracked_;
    x_[i] = tracked_ * twoOverSr_;
  }
  void finish(int) {
    chunk_.state.countdown[l_][m_] = countdown_;
    chunk_.program.trackedFreq[l_][m_] = tracked_;
    if (dropped_) dropTime();
  }

 private:
  // Between analyses the pending time values are dropped every sample.
  void dropTime() {
    chunk_.state.delayTimeMod[l_][m_] = 0.0f;
    chunk_.state.periodDelay[l_][m_] = 0.0f;
  }

  [[gnu::noinline]] void analyse(int i, std::int64_t t, std::int64_t write) {
    ModularEngine& engine = chunk_.engine;
    EngineState& s = chunk_.state;
    engine.block.sampleIndex = static_cast<std::uint32_t>(t);
    s.writeIndex = static_cast<std::int32_t>(write);
    if (dropped_) dropTime();
    if (time_.timed()) s.delayTimeMod[l_][m_] = time_.relative(i);
    if (time_.period()) s.periodDelay[l_][m_] = time_.periodValue(i);
    if (oscillator_) engine.lastOscFreq = frequency_[i];
    tracked_ = tracker::analyse(engine, l_, m_);
    countdown_ = s.countdown[l_][m_];
    dropped_ = false;
  }

  Chunk& chunk_;
  int l_;
  int m_;
  TimeInputs time_;
  bool oscillator_;
  float* line_;
  std::int64_t lastFrame_;
  float twoOverSr_;
  float* x_;
  float* frequency_;
  float countdown_;
  float tracked_;
  bool dropped_ = false;
};

// The write half of a split delay line.
class LineWriteLane : public Stateless {
 public:
  [[gnu::always_inline]] LineWriteLane(Chunk& chunk, int l, int m, float* x, const schedule::ChannelFeeds&)
      : chunk_(chunk), line_(chunk.engine.lineStart[l][m]), x_(x) {}
  bool alike(const LineWriteLane&) const { return false; }
  [[gnu::always_inline]] void operator()(int i) const { line_[chunk_.writeAt(chunk_.start + i)] = x_[i]; }
  void pass(int i0, int i1) const { writeLine(line_, chunk_, x_, i0, i1); }

 private:
  const Chunk& chunk_;
  float* line_;
  const float* x_;
};

// The amounts the module's sends use, where other modules modulate them.
class AmountLane {
 public:
  static constexpr bool kInterleaved = false;
  [[gnu::always_inline]] AmountLane(Chunk& chunk, int l, int m, float*, const schedule::ChannelFeeds& feeds)
      : amount_{&feeds[Pending::Amount0], &feeds[Pending::Amount1]},
        fixed_{chunk.program.modAmount[l][0], chunk.program.modAmount[l][1]},
        out_{chunk.scratch.amount[l][m][0], chunk.scratch.amount[l][m][1]},
        active_(amount_[0]->fed() || amount_[1]->fed()) {}
  bool active() const { return active_; }
  bool alike(const AmountLane& other) const { return !active() && !other.active(); }
  void copyFrom(const AmountLane&, int, int) {}
  [[gnu::always_inline]] void operator()(int i) const {
    for (int k = 0; k < kSendSlots; ++k) {
      if (amount_[k]->fed()) out_[k][i] = fixed_[k] * (1.0f + amount_[k]->value(i));
    }
  }
  void finish(int last) {
    for (const FeedView* amount : amount_) amount->leaveConsumed(last);
  }

 private:
  const FeedView* amount_[kSendSlots];
  float fixed_[kSendSlots];
  float* out_[kSendSlots];
  bool active_;
};

// Runs the lanes of one step over samples [i0, i1): along each channel, or sample by sample across the channels
// when the step carries state from one sample to the next (which lets two channels' recurrences overlap). A step
// is skipped only when no channel's lane is active: a value left from an earlier block can make one channel's lane
// active alone, and an inactive lane run beside it changes nothing.
template <class Lane, std::size_t Channels>
void runStep(std::span<Lane, Channels> lanes, int i0, int i1) {
  if (std::none_of(lanes.begin(), lanes.end(), [](const Lane& lane) { return lane.active(); })) return;
  if constexpr (Channels == 2 && requires(Lane* const* both) { Lane::template passTogether<2>(both, i0, i1); }) {
    Lane* const both[] = {&lanes[0], &lanes[1]};
    Lane::template passTogether<2>(both, i0, i1);
  } else if constexpr (requires { lanes[0].pass(i0, i1); }) {
    for (Lane& lane : lanes) lane.pass(i0, i1);
  } else if constexpr (Lane::kInterleaved) {
    // On copies held in local variables, whose state the compiler keeps in registers.
    Lane first = lanes[0];
    if constexpr (Channels == 2) {
      Lane second = lanes[1];
      for (int i = i0; i < i1; ++i) {
        first(i);
        second(i);
      }
      lanes[1].copyFrom(second, i0, i1);
    } else {
      for (int i = i0; i < i1; ++i) first(i);
    }
    lanes[0].copyFrom(first, i0, i1);
  } else {
    for (Lane& lane : lanes) {
      for (int i = i0; i < i1; ++i) lane(i);
    }
  }
}

// Runs the steps over samples [i0, i1), one after the other.
template <std::size_t Channels, class... Lanes>
void runSteps(int i0, int i1, std::span<Lanes, Channels>... steps) {
  (runStep(steps, i0, i1), ...);
}

template <class Lane>
void runOne(Lane& lane, int i0, int i1) {
  runStep(std::span<Lane, 1>(&lane, 1), i0, i1);
}

bool readsOwn(const FeedView& feed) {
  return feed.ownCount > 0;
}

// One channel of a module whose steps read what it sent in the sample before. The received audio and the processor
// run sample by sample, on lanes held in plain local objects, so that their state can stay in registers; the source
// runs before as a pass and the send amounts after, unless the module's own sends reach them too, or every step is
// to run sample by sample (everySample).
template <class Source, class Processor>
class FusedChannel {
 public:
  [[gnu::always_inline]] FusedChannel(Chunk& chunk, const Node& node, int m, bool everySample = false)
      : source_(chunk, node.module, m, chunk.scratch.samples[node.module][m], node.inputs[m]),
        receive_(chunk, node.module, m, chunk.scratch.samples[node.module][m], node.inputs[m]),
        processor_(chunk, node.module, m, chunk.scratch.samples[node.module][m], node.inputs[m]),
        amounts_(chunk, node.module, m, chunk.scratch.samples[node.module][m], node.inputs[m]) {
    const schedule::ChannelFeeds& in = node.inputs[m];
    sourceInside_ = everySample || readsOwn(in[Pending::OscFreq]) || readsOwn(in[Pending::OscTracked]) ||
                    readsOwn(in[Pending::Shape]);
    amountsInside_ = everySample;
    for (const Pending pending : {Pending::Audio, Pending::OscFreq, Pending::Shape, Pending::Exponent,
                                  Pending::DelayTime, Pending::FilterFreq, Pending::FilterQ}) {
      for (int o = 0; o < in[pending].ownCount; ++o)
        amountsInside_ = amountsInside_ || in[pending].own[o].amounts != nullptr;
    }
  }
  void before(int i0, int i1) {
    if (!sourceInside_) runOne(source_, i0, i1);
  }
  [[gnu::always_inline]] void operator()(int i) {
    if (sourceInside_) source_(i);
    if (receive_.active()) receive_(i);
    if (processor_.active()) processor_(i);
    if (amountsInside_ && amounts_.active()) amounts_(i);
  }
  void after(int i0, int i1) {
    if (!amountsInside_) runOne(amounts_, i0, i1);
    finish(i1 - 1);
  }
  void finish(int last) {
    source_.finish(last);
    receive_.finish(last);
    processor_.finish(last);
    amounts_.finish(last);
  }

 private:
  Source source_;
  ReceiveLane receive_;
  Processor processor_;
  AmountLane amounts_;
  bool sourceInside_ = false;
  bool amountsInside_ = false;
};

template <class... Lanes>
void runFusedLanes(int i0, int i1, Lanes&... lanes) {
  (lanes.before(i0, i1), ...);
  for (int i = i0; i < i1; ++i) (lanes(i), ...);
  (lanes.after(i0, i1), ...);
}

// Runs one or two fused modules of the same kinds of source and processor together, their channels interleaved: a
// module feeding itself is a chain of dependent operations from sample to sample, and the chains of independent
// channels overlap.
template <int Nodes, int Channels, class Source, class Processor>
void runFusedNodes(Chunk& chunk, const Node* const* nodes, int i0, int i1) {
  using Lane = FusedChannel<Source, Processor>;
  if constexpr (Nodes == 1 && Channels == 1) {
    Lane a(chunk, *nodes[0], 0);
    runFusedLanes(i0, i1, a);
  } else if constexpr (Nodes == 1) {
    Lane a(chunk, *nodes[0], 0);
    Lane b(chunk, *nodes[0], 1);
    runFusedLanes(i0, i1, a, b);
  } else if constexpr (Channels == 1) {
    Lane a(chunk, *nodes[0], 0);
    Lane b(chunk, *nodes[1], 0);
    runFusedLanes(i0, i1, a, b);
  } else {
    Lane a(chunk, *nodes[0], 0);
    Lane b(chunk, *nodes[0], 1);
    Lane c(chunk, *nodes[1], 0);
    Lane d(chunk, *nodes[1], 1);
    runFusedLanes(i0, i1, a, b, c, d);
  }
}

// One object for each of the first Channels channels, made by make(m).
template <int Channels, class Make>
auto perChannel(Make&& make) {
  if constexpr (Channels == 1) {
    return std::array{make(0)};
  } else {
    return std::array{make(0), make(1)};
  }
}

template <class Lane, int Channels>
std::array<Lane, Channels> makeLanes(Chunk& chunk, const Node& node, float* const* x) {
  return perChannel<Channels>([&](int m) { return Lane(chunk, node.module, m, x[m], node.inputs[m]); });
}

// Whether both channels of a node receive the same audio and gain over samples [i0, i1), bit for bit, without sends
// of their own (a module fed from a mono source, say): their received-audio lanes then act alike.
bool receivesAlike(const Node& node, int i0, int i1) {
  const auto count = static_cast<std::size_t>(i1 - i0);
  for (const Pending pending : {Pending::Audio, Pending::Gain}) {
    const FeedView& first = node.inputs[0][pending];
    const FeedView& second = node.inputs[1][pending];
    if (first.fed() != second.fed()) return false;
    if (!first.fed()) continue;
    if (first.ownCount != 0 || second.ownCount != 0 ||
        std::memcmp(first.values + i0, second.values + i0, count * sizeof(float)) != 0) {
      return false;
    }
    if (pending == Pending::Gain &&
        std::memcmp(first.counts + i0, second.counts + i0, count * sizeof(std::int16_t)) != 0) {
      return false;
    }
  }
  return true;
}

// Whether the two lanes of a step are alike; the received audio's are answered by receivesAlike, asked for last.
template <class Lane>
bool alikeButReceiving(const std::array<Lane, 2>& lanes) {
  if constexpr (std::is_same_v<Lane, ReceiveLane>) {
    return true;
  } else {
    return lanes[1].alike(lanes[0]);
  }
}

bool receivingAlike(const std::array<ReceiveLane, 2>& lanes, const Node& node, int i0, int i1) {
  return lanes[1].alike(lanes[0]) || receivesAlike(node, i0, i1);
}

// Samples [i0, i1) of a module's channels through the step lanes given by type. Two channels whose lanes are alike
// run as one; the second takes the first one's stream and state.
template <int Channels, class... Lanes>
void runLanes(Chunk& chunk, const Node& node, int i0, int i1, float* const* x) {
  std::tuple<std::array<Lanes, Channels>...> steps{makeLanes<Lanes, Channels>(chunk, node, x)...};
  std::apply(
      [&](auto&... step) {
        if constexpr (Channels == 2) {
          const auto& receive = std::get<std::array<ReceiveLane, 2>>(steps);
          if ((alikeButReceiving(step) && ...) && receivingAlike(receive, node, i0, i1)) {
            runSteps<1>(i0, i1, std::span(step).template first<1>()...);
            std::copy(x[0] + i0, x[0] + i1, x[1] + i0);
            (step[1].copyFrom(step[0], i0, i1), ...);
          } else {
            runSteps<2>(i0, i1, std::span(step)...);
          }
        } else {
          runSteps<1>(i0, i1, std::span(step)...);
        }
        for (std::size_t m = 0; m < Channels; ++m) (step[m].finish(i1 - 1), ...);
      },
      steps);
}

// The lanes of one filter module running beside another's (see runFilterModules), but for its source.
template <int Channels, std::int16_t Type>
struct FilterModuleLanes {
  FilterModuleLanes(Chunk& chunk, const Node& module, int i0, int i1)
      : node(module),
        x{chunk.scratch.samples[module.module][0], chunk.scratch.samples[module.module][1]},
        receive(makeLanes<ReceiveLane, Channels>(chunk, module, x)),
        filter(makeLanes<FilterLane<Type>, Channels>(chunk, module, x)),
        amounts(makeLanes<AmountLane, Channels>(chunk, module, x)) {
    if constexpr (Channels == 2) {
      restAlike = filter[1].alike(filter[0]) && amounts[1].alike(amounts[0]) && receivingAlike(receive, module, i0, i1);
    }
  }

  const Node& node;
  float* x[kChannels];
  std::array<ReceiveLane, Channels> receive;
  std::array<FilterLane<Type>, Channels> filter;
  std::array<AmountLane, Channels> amounts;
  bool restAlike = false;
  bool alike = false;
  int width = Channels;  // the channels that run; with alike lanes the second takes the first one's stream and state
};

// A step on the first `width` of its lanes: the first alone, or all.
template <class Lane, std::size_t Channels>
void runOnChannels(std::array<Lane, Channels>& lanes, int width, int i0, int i1) {
  if (width == 1) {
    runStep(std::span<Lane, 1>(lanes.data(), 1), i0, i1);
  } else if constexpr (Channels == 2) {
    runStep(std::span<Lane, 2>(lanes), i0, i1);
  }
}

// The source step of a module running beside another: on the first channel alone when its lanes and the others
// (restAlike) are alike, then its lanes settled. Answers whether they were.
template <int Channels>
bool runSourceStep(Chunk& chunk, const Node& node, float* const* x, bool restAlike, int i0, int i1) {
  bool alike = false;
  withSource(chunk, node.module, [&](auto type) {
    using Source = typename decltype(type)::type;
    std::array<Source, Channels> source = makeLanes<Source, Channels>(chunk, node, x);
    if constexpr (Channels == 2) alike = restAlike && source[1].alike(source[0]);
    runOnChannels(source, alike ? 1 : Channels, i0, i1);
    if constexpr (Channels == 2) {
      if (alike) source[1].copyFrom(source[0], i0, i1);
    }
    for (Source& lane : source) lane.finish(i1 - 1);
  });
  return alike;
}

// Two filter modules of the same type over the same samples, step by step as runLanes runs each; the filters of both
// run in one loop, so that their chains of operations overlap.
template <int Channels, std::int16_t Type>
void runFilterModules(Chunk& chunk, const Node& first, const Node& second, int i0, int i1) {
  using Lanes = FilterModuleLanes<Channels, Type>;
  Lanes modules[] = {Lanes(chunk, first, i0, i1), Lanes(chunk, second, i0, i1)};
  for (Lanes& m : modules) {
    m.alike = runSourceStep<Channels>(chunk, m.node, m.x, m.restAlike, i0, i1);
    m.width = m.alike ? 1 : Channels;
  }
  for (Lanes& m : modules) runOnChannels(m.receive, m.width, i0, i1);
  FilterLane<Type>* filters[2 * Channels] = {};
  int count = 0;
  for (Lanes& m : modules) {
    for (int c = 0; c < m.width; ++c) filters[count++] = &m.filter[c];
  }
  if constexpr (Channels == 1) {
    FilterLane<Type>::template passTogether<2>(filters, i0, i1);
  } else if (count == 2) {
    FilterLane<Type>::template passTogether<2>(filters, i0, i1);
  } else if (count == 3) {
    FilterLane<Type>::template passTogether<3>(filters, i0, i1);
  } else {
    FilterLane<Type>::template passTogether<4>(filters, i0, i1);
  }
  for (Lanes& m : modules) runOnChannels(m.amounts, m.width, i0, i1);
  for (Lanes& m : modules) {
    if constexpr (Channels == 2) {
      if (m.alike) {
        std::copy(m.x[0] + i0, m.x[0] + i1, m.x[1] + i0);
        m.receive[1].copyFrom(m.receive[0], i0, i1);
        m.filter[1].copyFrom(m.filter[0], i0, i1);
        m.amounts[1].copyFrom(m.amounts[0], i0, i1);
      }
    }
    for (int c = 0; c < Channels; ++c) {
      m.receive[c].finish(i1 - 1);
      m.filter[c].finish(i1 - 1);
      m.amounts[c].finish(i1 - 1);
    }
  }
}

// Calls `run` with the lane type of module l's source.
template <class Run>
void withSource(const Chunk& chunk, int l, Run&& run) {
  switch (sourceKindOf(chunk.program.sourceType[l])) {
    case SourceKind::Input:
      return run(std::type_identity<HostAudioLane>{});
    case SourceKind::Oscillator:
      return run(std::type_identity<OscillatorLane>{});
    case SourceKind::Noise:
      return run(std::type_identity<NoiseLane>{});
    case SourceKind::Silence:
      break;
  }
  return run(std::type_identity<SilenceLane>{});
}

// Calls `run` with the lane type of module l's processor.
template <class Run>
void withProcessor(const Chunk& chunk, int l, Run&& run) {
  switch (chunk.program.procType[l]) {
    case proc::EnvelopeFollower:
      return run(std::type_identity<EnvelopeLane>{});
    case proc::PitchTracker:
      return run(std::type_identity<TrackerLane>{});
    case proc::Offset:
      return run(std::type_identity<OffsetLane>{});
    case proc::PowerShaper:
      return run(std::type_identity<ShaperLane>{});
    case proc::Delay:
      return run(std::type_identity<DelayLane>{});
    case proc::SampleHold:
      return run(std::type_identity<HoldLane>{});
    case proc::Lowpass:
      return run(std::type_identity<FilterLane<proc::Lowpass>>{});
    case proc::Highpass:
      return run(std::type_identity<FilterLane<proc::Highpass>>{});
    case proc::Bandpass:
      return run(std::type_identity<FilterLane<proc::Bandpass>>{});
    default:
      // Thru; PitchQuantizer and PhaseShaper act inside the oscillator; unassigned codes.
      return run(std::type_identity<ThruLane>{});
  }
}

// A whole module, or the write half of a split delay line (which writes what it receives into the line and leaves
// the module's stream to the read half).
void runModule(Chunk& chunk, const Node& node, int i0, int i1) {
  const int l = node.module;
  const bool writeHalf = node.kind == NodeKind::DelayWrite;
  float* const x[kChannels] = {writeHalf ? chunk.scratch.received[0] : chunk.scratch.samples[l][0],
                               writeHalf ? chunk.scratch.received[1] : chunk.scratch.samples[l][1]};
  const bool two = chunk.channels[l] == 2;
  withSource(chunk, l, [&](auto source) {
    using Source = typename decltype(source)::type;
    if (writeHalf) {
      if (two) return runLanes<2, Source, ReceiveLane, LineWriteLane>(chunk, node, i0, i1, x);
      return runLanes<1, Source, ReceiveLane, LineWriteLane>(chunk, node, i0, i1, x);
    }
    withProcessor(chunk, l, [&](auto processor) {
      using Processor = typename decltype(processor)::type;
      if (two) return runLanes<2, Source, ReceiveLane, Processor, AmountLane>(chunk, node, i0, i1, x);
      return runLanes<1, Source, ReceiveLane, Processor, AmountLane>(chunk, node, i0, i1, x);
    });
  });
}

// Module channels that feed their own audio back into a resonant filter: each sample waits for the one before
// through a long chain of dependent operations, so the chains of many such channels run side by side, one sample
// of each in turn, from state kept in arrays.
template <std::int16_t Type>
class FeedbackFilters {
 public:
  static constexpr int kMost = kModules * kChannels;

  // Whether module channel (l, m) of a fused node is one: host audio or nothing as source, a fixed own send of audio
  // (plus at most one other sender), no other own send, no gain, and the countdown of its coefficients at
  // `countdown`.
  static bool fits(const Chunk& chunk, const Node& node, int m, std::int32_t countdown) {
    const int l = node.module;
    const std::int16_t sourceType = chunk.program.sourceType[l];
    const schedule::ChannelFeeds& in = node.inputs[m];
    const FeedView& audio = in[Pending::Audio];
    const bool ownAudio = audio.ownCount == 1 && audio.own[0].amounts == nullptr && audio.own[0].scale == nullptr &&
                          audio.feed->count <= 2;
    bool otherOwn = false;
    for (const FeedView& feed : in.of) otherOwn = otherOwn || (&feed != &audio && feed.ownCount > 0);
    return (isInputSource(sourceType) || sourceType == source::None) && ownAudio && !otherOwn &&
           !in[Pending::Gain].fed() && chunk.engine.coefCountdown[l][m] == countdown;
  }

  void add(Chunk& chunk, const Node& node, int m) {
    const int k = count_++;
    const int l = node.module;
    const schedule::ChannelFeeds& in = node.inputs[m];
    const FeedView& audio = in[Pending::Audio];
    lane_[k] = Lane{&chunk, l, m, &in};
    input_[k] =
        isInputSource(chunk.program.sourceType[l]) ? hostAudioOf(chunk.engine, l, m) + chunk.start : nullptr;
    out_[k] = chunk.scratch.samples[l][m];
    others_[k] = audio.feed->count > 1 ? audio.values : nullptr;
    first_[k] = audio.values[0];
    norm_[k] = chunk.engine.inputNorm[l];
    ownAmount_[k] = *audio.own[0].amount;
    a1_[k] = chunk.engine.coefA1[l][m];
    a2_[k] = chunk.engine.coefA2[l][m];
    b_[k] = chunk.engine.coefB[l][m];
    g_[k] = chunk.engine.coefG[l][m];
    y1_[k] = chunk.state.filterMem[l][0][m];
    y2_[k] = chunk.state.filterMem[l][1][m];
    countdown_ = chunk.engine.coefCountdown[l][m];
  }

  void run(int i0, int i1) {
    int i = i0;
    if (i == 0) {
      if (filter::recomputeDue(countdown_)) recompute(0);
      for (int k = 0; k < count_; ++k) step(k, 0, first_[k]);
      i = 1;
    }
    if (alikeInputs()) {
      runAcross(i, i1);
      return;
    }
    for (; i < i1; ++i) {
      if (filter::recomputeDue(countdown_)) recompute(i);
      for (int k = 0; k < count_; ++k) {
        float audio = 0.0f + ownAmount_[k] * out_[k][i - 1];
        if (others_[k] != nullptr) audio = audio + others_[k][i];
        step(k, i, audio);
      }
    }
  }

  void finish(int last) {
    for (int k = 0; k < count_; ++k) {
      const Lane& lane = lane_[k];
      ModularEngine& e = lane.chunk->engine;
      e.coefA1[lane.l][lane.m] = a1_[k];
      e.coefA2[lane.l][lane.m] = a2_[k];
      e.coefB[lane.l][lane.m] = b_[k];
      e.coefG[lane.l][lane.m] = g_[k];
      e.coefCountdown[lane.l][lane.m] = countdown_;
      lane.chunk->state.filterMem[lane.l][0][lane.m] = y1_[k];
      lane.chunk->state.filterMem[lane.l][1][lane.m] = y2_[k];
      filter::dropFilterModulation(e, lane.l, lane.m);
      (*lane.in)[Pending::Audio].leaveConsumed(last);
    }
  }

 private:
  struct Lane {
    Chunk* chunk;
    int l;
    int m;
    const schedule::ChannelFeeds* in;
  };

  [[gnu::always_inline]] void step(int k, int i, float audio) {
    const float source = input_[k] != nullptr ? input_[k][i] : 0.0f;
    const filter::Coefficients c{a1_[k], a2_[k], b_[k], g_[k]};
    out_[k][i] = filter::resonate<Type>(c, y1_[k], y2_[k], norm_[k] * (source + audio));
  }

  // Every channel with host audio as source, or every one without; none with other senders.
  bool alikeInputs() const {
    for (int k = 0; k < count_; ++k) {
      if (others_[k] != nullptr || (input_[k] != nullptr) != (input_[0] != nullptr)) return false;
    }
    return true;
  }

  // The samples from the second one on when the inputs are alike: the channels side by side, in a loop over lanes
  // that vectorises; the sources are laid out sample by sample beforehand (a vector loaded right after the single
  // stores that fill it waits for them), and each sample's outputs are stored after it.
  void runAcross(int i0, int i1) {
    const int lanes = (count_ + 3) & ~3;
    static constexpr float kNoSource[kMost] = {};
    float (*sources)[kMost] = lane_[0].chunk->scratch.filterSources;
    float previous[kMost] = {};
    float norm[kMost] = {};
    float ownAmount[kMost] = {};
    double a1[kMost] = {};
    double a2[kMost] = {};
    double b[kMost] = {};
    double g[kMost] = {};
    double y1[kMost] = {};
    double y2[kMost] = {};
    auto load = [&] {
      for (int k = 0; k < count_; ++k) {
        a1[k] = a1_[k];
        a2[k] = a2_[k];
        b[k] = b_[k];
        g[k] = g_[k];
      }
    };
    for (int k = 0; k < count_; ++k) {
      previous[k] = out_[k][i0 - 1];
      norm[k] = norm_[k];
      ownAmount[k] = ownAmount_[k];
      y1[k] = y1_[k];
      y2[k] = y2_[k];
    }
    load();
    const bool sourced = input_[0] != nullptr;
    if (sourced) {
      for (int i = i0; i < i1; ++i) {
        for (int k = 0; k < lanes; ++k) sources[i][k] = k < count_ ? input_[k][i] : 0.0f;
      }
    }
    for (int i = i0; i < i1; ++i) {
      if (filter::recomputeDue(countdown_)) {
        recompute(i);
        load();
      }
      const float* source = sourced ? sources[i] : kNoSource;
      for (int k = 0; k < lanes; ++k) {
        const float audio = 0.0f + ownAmount[k] * previous[k];
        const filter::Coefficients c{a1[k], a2[k], b[k], g[k]};
        previous[k] = filter::resonate<Type>(c, y1[k], y2[k], norm[k] * (source[k] + audio));
      }
      for (int k = 0; k < count_; ++k) out_[k][i] = previous[k];
    }
    for (int k = 0; k < count_; ++k) {
      y1_[k] = y1[k];
      y2_[k] = y2[k];
    }
  }

  void recompute(int i) {
    for (int k = 0; k < count_; ++k) {
      const Lane& lane = lane_[k];
      const schedule::ChannelFeeds& in = *lane.in;
      const ProgramRecord& program = lane.chunk->program;
      const bool tracked = in[Pending::FilterTracked].counted(i);
      const float f = filter::centreFrequency(tracked, tracked ? in[Pending::FilterTracked].value(i) : 0.0f,
                                              program.filterFreq[lane.l], in[Pending::FilterFreq].valueOr(i, 0.0f));
      const filter::Coefficients c = filter::coefficients(
          Type, f, program.filterQ[lane.l] + in[Pending::FilterQ].valueOr(i, 0.0f), lane.chunk->engine.block.invSr);
      a1_[k] = c.a1;
      a2_[k] = c.a2;
      b_[k] = c.b;
      g_[k] = c.g;
    }
  }

  int count_ = 0;
  std::int32_t countdown_ = 0;
  Lane lane_[kMost];
  const float* input_[kMost];
  float* out_[kMost];
  const float* others_[kMost];
  float first_[kMost];
  float norm_[kMost];
  float ownAmount_[kMost];
  double a1_[kMost];
  double a2_[kMost];
  double b_[kMost];
  double g_[kMost];
  double y1_[kMost];
  double y2_[kMost];
};

// Runs fused modules of the same kinds of source and processor over samples [i0, i1): all as feedback filters
// when they are, otherwise in pairs.
void runFusedGroup(Chunk& chunk, const Node* const* nodes, int count, int i0, int i1) {
  const int l = nodes[0]->module;
  const int channels = chunk.channels[l];
  bool feedback = false;
  filter::withFilterType(chunk.program.procType[l], [&](auto filterType) {
    using Filters = FeedbackFilters<decltype(filterType)::value>;
    if (!isFilter(chunk.program.procType[l])) return;
    const std::int32_t countdown = chunk.engine.coefCountdown[l][0];
    for (int n = 0; n < count; ++n) {
      for (int m = 0; m < channels; ++m) {
        if (!Filters::fits(chunk, *nodes[n], m, countdown)) return;
      }
    }
    Filters filters;
    for (int n = 0; n < count; ++n) {
      for (int m = 0; m < channels; ++m) filters.add(chunk, *nodes[n], m);
    }
    filters.run(i0, i1);
    filters.finish(i1 - 1);
    for (int n = 0; n < count; ++n) {
      for (int m = 0; m < channels; ++m) {
        AmountLane amounts(chunk, nodes[n]->module, m, nullptr, nodes[n]->inputs[m]);
        runOne(amounts, i0, i1);
        amounts.finish(i1 - 1);
      }
    }
    feedback = true;
  });
  if (feedback) return;
  const bool two = channels == 2;
  for (int n = 0; n < count; n += 2) {
    const int pair = std::min(2, count - n);
    withSource(chunk, l, [&](auto source) {
      using Source = typename decltype(source)::type;
      withProcessor(chunk, l, [&](auto processor) {
        using Processor = typename decltype(processor)::type;
        if (pair == 2 && two) return runFusedNodes<2, 2, Source, Processor>(chunk, nodes + n, i0, i1);
        if (pair == 2) return runFusedNodes<2, 1, Source, Processor>(chunk, nodes + n, i0, i1);
        if (two) return runFusedNodes<1, 2, Source, Processor>(chunk, nodes + n, i0, i1);
        return runFusedNodes<1, 1, Source, Processor>(chunk, nodes + n, i0, i1);
      });
    });
  }
}

// Whether two fused modules run on the same lanes, so that they can run together.
bool fuseTogether(const Chunk& chunk, const Node& a, const Node& b) {
  const ProgramRecord& program = chunk.program;
  return b.ownSends && b.kind == NodeKind::Module &&
         sourceKindOf(program.sourceType[a.module]) == sourceKindOf(program.sourceType[b.module]) &&
         program.procType[a.module] == program.procType[b.module] &&
         chunk.channels[a.module] == chunk.channels[b.module];
}

// The read half of a split delay line; answers how far it got: a sample whose frames the write half has not yet
// written (or has already overwritten) waits.
int runDelayRead(Chunk& chunk, const Node& node, int i0, int i1) {
  const int l = node.module;
  const int channels = chunk.channels[l];
  const TimeInputs times[kChannels] = {TimeInputs(chunk, l, 0, node.inputs[0]),
                                       TimeInputs(chunk, l, 1, node.inputs[1])};
  const std::int64_t written = chunk.plan.nodes[node.partner].progress;
  const LineRead readers[kChannels] = {LineRead(chunk, times[0], l, 0, i0, chunk.scratch.delays[l][0]),
                                       LineRead(chunk, times[1], l, 1, i0, chunk.scratch.delays[l][1])};
  // The second channel reads no further than the first could; what the first read beyond is read again later.
  float* const out[kChannels] = {chunk.scratch.samples[l][0], chunk.scratch.samples[l][1]};
  const bool sameDelays = channels == 2 && readers[0].modulated() && times[0].sameDelaysAs(times[1], i0, i1);
  const int end = readChannelsUntil(readers, out, channels, sameDelays, i0, i1, written);
  if (end == i0) return i0;
  for (int m = 0; m < channels; ++m) {
    AmountLane amounts(chunk, l, m, nullptr, node.inputs[m]);
    runStep(std::span(&amounts, 1), i0, end);
    amounts.finish(end - 1);
    times[m].finish(false);
  }
  return end;
}

// Gathers feed f for samples [i0, i1). A feed read live has only the chunk's first sample gathered: after it, its
// one receiver reads the sender's stream alone (the usual own send, which nothing else reaches), never the values.
void gatherFeed(Chunk& chunk, int f, int i0, int i1) {
  if (!chunk.plan.feeds[f].live) return gather(chunk, f, i0, i1);
  if (i0 == 0) gather(chunk, f, 0, 1);
}

// Runs a node over samples [i0, i1) of the chunk; answers how far it got.
int runNode(Chunk& chunk, const Node& node, int i0, int i1) {
  if (node.kind == NodeKind::DelayRead) return runDelayRead(chunk, node, i0, i1);
  if (node.ownSends) {
    const Node* nodes[] = {&node};
    runFusedGroup(chunk, nodes, 1, i0, i1);
  } else {
    runModule(chunk, node, i0, i1);
  }
  return i1;
}

// Gathers what a node reads for samples it has not had yet, up to i1; the read half of a split line also works out
// its delays for them. What is gathered stays valid until the node consumes it, however few samples it takes.
void prepareInputs(Chunk& chunk, Node& node, int i1) {
  const int from = static_cast<int>(node.gathered - chunk.start);
  if (from >= i1) return;
  for (int q = 0; q < node.feedCount; ++q) gatherFeed(chunk, node.feeds[q], from, i1);
  if (node.kind == NodeKind::DelayRead) {
    for (int m = 0; m < chunk.channels[node.module]; ++m) {
      const TimeInputs time(chunk, node.module, m, node.inputs[m]);
      if (time.counted() || time.period()) time.delays(from, i1, chunk.scratch.delays[node.module][m]);
    }
  }
  node.gathered = chunk.start + i1;
}

// How far a node can go now: the samples whose sends it reads are known.
std::int64_t limitOf(const Plan& plan, const Node& node, std::int64_t end) {
  std::int64_t limit = end;
  for (int q = 0; q < node.depCount; ++q) {
    limit = std::min(limit, plan.nodes[node.deps[q].node].progress + node.deps[q].shift);
  }
  return limit;
}

// The later fused nodes that can run now over the same samples as the node at position o of the order, on the same
// lanes: what each reads is known, so none waits for another. Answers how many were put after the node in `group`.
int fusePartners(Chunk& chunk, int o, std::int64_t limit, Node* (&group)[kModules]) {
  Plan& plan = chunk.plan;
  const Node& node = plan.nodes[plan.order[o]];
  int count = 1;
  for (int p = o + 1; p < plan.nodeCount && count < kModules; ++p) {
    Node& other = plan.nodes[plan.order[p]];
    if (other.progress == node.progress && fuseTogether(chunk, node, other) && limitOf(plan, other, limit) == limit) {
      group[count++] = &other;
    }
  }
  return count;
}

// Whether a node is a filter module that can run beside another: a whole module without own sends.
bool pairsAsFilter(const Chunk& chunk, const Node& node) {
  return node.kind == NodeKind::Module && !node.ownSends && isFilter(chunk.program.procType[node.module]);
}

// A later filter module that can run now beside the one at position o of the order, over the same samples: the same
// kind of filter and the same channels, and what it reads is known. Null when there is none.
Node* filterPartner(Chunk& chunk, int o, std::int64_t limit) {
  Plan& plan = chunk.plan;
  const ProgramRecord& program = chunk.program;
  const Node& node = plan.nodes[plan.order[o]];
  const int l = node.module;
  for (int p = o + 1; p < plan.nodeCount; ++p) {
    Node& other = plan.nodes[plan.order[p]];
    const int k = other.module;
    if (other.progress == node.progress && pairsAsFilter(chunk, other) && program.procType[k] == program.procType[l] &&
        chunk.channels[k] == chunk.channels[l] && limitOf(plan, other, limit) == limit) {
      return &other;
    }
  }
  return nullptr;
}

void runFilterPair(Chunk& chunk, const Node& first, const Node& second, int i0, int i1) {
  const int l = first.module;
  const bool two = chunk.channels[l] == 2;
  filter::withFilterType(chunk.program.procType[l], [&](auto type) {
    constexpr std::int16_t kType = decltype(type)::value;
    if (two) return runFilterModules<2, kType>(chunk, first, second, i0, i1);
    runFilterModules<1, kType>(chunk, first, second, i0, i1);
  });
}

// The lockstep run. A loop whose rounds advance only a few samples (a delay line read within a few samples of its
// write, modules feeding each other without a delay) pays a round's overhead for each of them; its nodes then take
// the rest of the chunk one sample of all of them at a time, in the sample-by-sample loop's order, each on lanes
// built once.

// A node evaluated one sample at a time.
class SampleStepper {
 public:
  virtual ~SampleStepper() = default;
  virtual void step(int i) = 0;
  virtual void finish(int last) = 0;
};

// A whole module: every step of each channel sample by sample.
template <int Channels, class Source, class Processor>
class ModuleStepper final : public SampleStepper {
 public:
  ModuleStepper(Chunk& chunk, const Node& node)
      : channels_(perChannel<Channels>([&](int m) { return Channel(chunk, node, m, true); })) {}
  void step(int i) override {
    for (Channel& channel : channels_) channel(i);
  }
  void finish(int last) override {
    for (Channel& channel : channels_) channel.finish(last);
  }

 private:
  using Channel = FusedChannel<Source, Processor>;

  std::array<Channel, Channels> channels_;
};

// The write half of a split delay line: its source, the received audio and gain, the write.
template <int Channels, class Source>
class LineWriteStepper final : public SampleStepper {
 public:
  LineWriteStepper(Chunk& chunk, const Node& node)
      : x_{chunk.scratch.received[0], chunk.scratch.received[1]},
        source_(makeLanes<Source, Channels>(chunk, node, x_)),
        receive_(makeLanes<ReceiveLane, Channels>(chunk, node, x_)),
        write_(makeLanes<LineWriteLane, Channels>(chunk, node, x_)) {}
  void step(int i) override {
    for (int m = 0; m < Channels; ++m) {
      source_[m](i);
      if (receive_[m].active()) receive_[m](i);
      write_[m](i);
    }
  }
  void finish(int last) override {
    for (int m = 0; m < Channels; ++m) {
      source_[m].finish(last);
      receive_[m].finish(last);
      write_[m].finish(last);
    }
  }

 private:
  float* x_[kChannels];
  std::array<Source, Channels> source_;
  std::array<ReceiveLane, Channels> receive_;
  std::array<LineWriteLane, Channels> write_;
};

// The read half of a split delay line, from sample i0 on: the delays where they are not known yet, the read and the
// send amounts.
template <int Channels>
class LineReadStepper final : public SampleStepper {
 public:
  LineReadStepper(Chunk& chunk, const Node& node, int i0, bool delaysKnown)
      : times_(perChannel<Channels>([&](int m) { return TimeInputs(chunk, node.module, m, node.inputs[m]); })),
        readers_(perChannel<Channels>([&](int m) {
          return LineRead(chunk, times_[m], node.module, m, i0, chunk.scratch.delays[node.module][m]);
        })),
        delaysKnown_(delaysKnown),
        amounts_(makeLanes<AmountLane, Channels>(chunk, node, kNoStreams)),
        samples_{chunk.scratch.samples[node.module][0], chunk.scratch.samples[node.module][1]},
        delays_{chunk.scratch.delays[node.module][0], chunk.scratch.delays[node.module][1]} {}
  void step(int i) override {
    for (int m = 0; m < Channels; ++m) {
      if (!delaysKnown_ && (times_[m].counted() || times_[m].period())) times_[m].delays(i, i + 1, delays_[m]);
      samples_[m][i] = readers_[m].at(i);
      if (amounts_[m].active()) amounts_[m](i);
    }
  }
  void finish(int last) override {
    for (int m = 0; m < Channels; ++m) {
      amounts_[m].finish(last);
      times_[m].finish(false);
    }
  }

 private:
  static constexpr float* kNoStreams[kChannels] = {};

  std::array<TimeInputs, Channels> times_;
  std::array<LineRead, Channels> readers_;
  bool delaysKnown_;
  std::array<AmountLane, Channels> amounts_;
  float* samples_[kChannels];
  float* delays_[kChannels];
};

// Builds the stepper of a node, from where the node stands, in `storage`; a read half's delays may be known.
SampleStepper* makeStepper(Chunk& chunk, const Node& node, bool delaysKnown, std::byte* storage) {
  const int l = node.module;
  const bool two = chunk.channels[l] == 2;
  SampleStepper* made = nullptr;
  auto place = [&](auto type, auto&&... arguments) {
    using Stepper = typename decltype(type)::type;
    static_assert(sizeof(Stepper) <= schedule::kStepperBytes && alignof(Stepper) <= schedule::kStepperAlignment);
    made = new (storage) Stepper(arguments...);
  };
  if (node.kind == NodeKind::DelayRead) {
    const int i0 = static_cast<int>(node.progress - chunk.start);
    if (two) {
      place(std::type_identity<LineReadStepper<2>>{}, chunk, node, i0, delaysKnown);
    } else {
      place(std::type_identity<LineReadStepper<1>>{}, chunk, node, i0, delaysKnown);
    }
    return made;
  }
  withSource(chunk, l, [&](auto source) {
    using Source = typename decltype(source)::type;
    if (node.kind == NodeKind::DelayWrite) {
      if (two) return place(std::type_identity<LineWriteStepper<2, Source>>{}, chunk, node);
      return place(std::type_identity<LineWriteStepper<1, Source>>{}, chunk, node);
    }
    withProcessor(chunk, l, [&](auto processor) {
      using Processor = typename decltype(processor)::type;
      if (two) return place(std::type_identity<ModuleStepper<2, Source, Processor>>{}, chunk, node);
      place(std::type_identity<ModuleStepper<1, Source, Processor>>{}, chunk, node);
    });
  });
  return made;
}

// A round that advances no node further than this leaves its loop to the lockstep run, as does any round when the
// loop left is a DelayLoop.
constexpr std::int64_t kLockstepAdvance = 8;

// The unfinished nodes that an unfinished node waits for (a read half waits for its write half through the line):
// the loops and what they wait for, without the nodes that only wait for them. In the sample-by-sample loop's
// order: by module, a write half before its read half.
int lockstepMembers(const Chunk& chunk, int (&members)[schedule::kMaxNodes]) {
  const Plan& plan = chunk.plan;
  const std::int64_t end = chunk.start + chunk.frames;
  bool kept[schedule::kMaxNodes] = {};
  for (int n = 0; n < plan.nodeCount; ++n) kept[n] = plan.nodes[n].progress < end;
  for (bool changed = true; changed;) {
    changed = false;
    bool waitedFor[schedule::kMaxNodes] = {};
    for (int n = 0; n < plan.nodeCount; ++n) {
      if (!kept[n]) continue;
      const Node& node = plan.nodes[n];
      for (int q = 0; q < node.depCount; ++q) waitedFor[node.deps[q].node] = true;
      if (node.kind == NodeKind::DelayRead) waitedFor[node.partner] = true;
    }
    for (int n = 0; n < plan.nodeCount; ++n) {
      if (kept[n] && !waitedFor[n]) {
        kept[n] = false;
        changed = true;
      }
    }
  }
  int count = 0;
  for (int n = 0; n < plan.nodeCount; ++n) {
    if (kept[n]) members[count++] = n;
  }
  std::sort(members, members + count, [&plan](int a, int b) {
    const Node& na = plan.nodes[a];
    const Node& nb = plan.nodes[b];
    if (na.module != nb.module) return na.module < nb.module;
    return na.kind == NodeKind::DelayWrite && nb.kind != NodeKind::DelayWrite;
  });
  return count;
}

// What a converted feed gathers after the chunk's first sample: every send is added by the reader itself.
constexpr float kNothingGathered[schedule::kChunkFrames] = {};

// Whether a feed's senders can be read live by its receiver in the lockstep run: plain sums of products (no counts,
// no frequencies), as few as a node's own sends, read from sample 1 on (sample 0 starts from the state).
bool readsLive(const Chunk& chunk, const Feed& feed, const Node& receiver) {
  if (feed.counter != nullptr || feed.count > kSendSlots || receiver.progress == chunk.start) return false;
  for (int q = feed.first; q < feed.first + feed.count; ++q) {
    const Value value = chunk.plan.contributors[q].value;
    if (value != Value::Product && value != Value::Scaled) return false;
  }
  return true;
}

// The receiver's view of a feed read live: its senders become sends of its own, in their adding order. A send of
// the same sample reads one sample further on, as an own send reads the sample before.
void readLive(const Chunk& chunk, const Feed& feed, schedule::FeedView& view) {
  const int m = feed.channel;
  view.values = kNothingGathered;
  for (int q = feed.first + feed.selfCount; q < feed.first + feed.count; ++q) {
    const Contributor& c = chunk.plan.contributors[q];
    const int ahead = 1 - c.shift;
    view.own[view.ownCount++] = schedule::OwnSend{
        chunk.samples(c.module, m) + ahead,
        chunk.amountStreamed(c.module, m, c.slot) ? chunk.scratch.amount[c.module][m][c.slot] + ahead : nullptr,
        &chunk.program.modAmount[c.module][c.slot], c.scale};
  }
}

// Whether every sender of a feed (but the receiver itself) has sent all it sends into the chunk.
bool feedDone(const Chunk& chunk, const Feed& feed) {
  for (int q = feed.first + feed.selfCount; q < feed.first + feed.count; ++q) {
    const Contributor& c = chunk.plan.contributors[q];
    const int producer = chunk.plan.producer[c.module];
    if (producer >= 0 && chunk.plan.nodes[producer].progress + c.shift < chunk.start + chunk.frames) return false;
  }
  return true;
}

// A module and a delay line that feed each other plain audio and nothing else, as a flanger's or a comb filter's
// loop does: the module takes its source and the line's read of the sample before, the line takes the module's
// sample. In the lockstep run the three take one loop over the samples, each step written out for this shape: the
// operations of their lanes, without the lanes' tests and calls. It takes over the loop whatever its delay: cheaper
// than rounds that advance a few dozen samples, and as cheap as longer ones.
class DelayLoop {
 public:
  // Whether the lockstep members form the loop: the module first, then the write and read halves of the line, each
  // on both channels; the read's delays known (its senders done).
  static bool fits(const Chunk& chunk, const Node* const* members, int count) {
    if (count != 3) return false;
    const Node& module = *members[0];
    const Node& write = *members[1];
    const Node& read = *members[2];
    if (module.kind != NodeKind::Module || write.kind != NodeKind::DelayWrite || read.kind != NodeKind::DelayRead ||
        write.module != read.module ||
        chunk.program.procType[module.module] != proc::Thru || chunk.channels[module.module] != kChannels ||
        chunk.channels[write.module] != kChannels) {
      return false;
    }
    const bool delaysKnown = limitOf(chunk.plan, read, chunk.start + chunk.frames) == chunk.start + chunk.frames;
    for (int m = 0; m < kChannels; ++m) {
      const TimeInputs time(chunk, read.module, m, read.inputs[m]);
      if (!delaysKnown && (time.counted() || time.period())) return false;
      if (!receivesOnly(chunk, module, m, chunk.samples(read.module, m)) ||
          !receivesOnly(chunk, write, m, chunk.samples(module.module, m) + 1) || !sendsFixedAmounts(read, m)) {
        return false;
      }
    }
    return true;
  }

  DelayLoop(const Chunk& chunk, const Node& module, const Node& write, const Node& read, int i0)
      : chunk_(chunk),
        readers_{LineRead(chunk, TimeInputs(chunk, read.module, 0, read.inputs[0]), read.module, 0, i0,
                          chunk.scratch.delays[read.module][0]),
                 LineRead(chunk, TimeInputs(chunk, read.module, 1, read.inputs[1]), read.module, 1, i0,
                          chunk.scratch.delays[read.module][1])} {
    for (int m = 0; m < kChannels; ++m) {
      Channel& c = channel_[m];
      c.moduleSource = sourceOf(chunk, module.module, m);
      c.moduleNorm = chunk.engine.inputNorm[module.module];
      c.readAmount = *module.inputs[m][Pending::Audio].own[0].amount;
      c.moduleSamples = chunk.scratch.samples[module.module][m];
      c.writeSource = sourceOf(chunk, write.module, m);
      c.writeNorm = chunk.engine.inputNorm[write.module];
      c.moduleAmount = *write.inputs[m][Pending::Audio].own[0].amount;
      c.line = chunk.engine.lineStart[write.module][m];
      c.readSamples = chunk.scratch.samples[read.module][m];
    }
    sameDelays_ = readers_[0].modulated() && TimeInputs(chunk, read.module, 0, read.inputs[0])
                                                 .sameDelaysAs(TimeInputs(chunk, read.module, 1, read.inputs[1]), i0,
                                                               chunk.frames);
  }

  // Samples [i0, i1) of the three, from the chunk's second sample on (the first starts from what the state holds).
  // Where the line as written before a stretch of samples serves all their reads (a delay of more than a few
  // samples), the stretch is read first and then taken as a block; a shorter delay's reads wait on the writes just
  // before them, sample by sample.
  void run(int i0, int i1) const {
    Channel c[kChannels];
    std::copy_n(channel_, kChannels, c);
    int i = i0;
    while (i < i1) {
      const int end = readAhead(i, i1);
      if (end - i >= kShortestStretch) {
        for (Channel& channel : c) runStretch(channel, i, end);
        i = end;
        continue;
      }
      for (const int stop = std::min(i1, i + kSampleSteps); i < stop; ++i) step(c, i);
    }
  }

 private:
  // A stretch shorter than this is left to the sample steps, and they take this many before the next try.
  static constexpr int kShortestStretch = 4;
  static constexpr int kSampleSteps = 16;

  struct Channel {
    const float* moduleSource;
    float moduleNorm;
    float readAmount;
    float* moduleSamples;
    const float* writeSource;
    float writeNorm;
    float moduleAmount;
    float* line;
    float* readSamples;
  };

  // Whether the audio a node receives on channel m is one fixed send read live from `sender` (sample i - 1 of it at
  // sample i) and nothing else reaches the node: no gain, no send amounts.
  static bool receivesOnly(const Chunk& chunk, const Node& node, int m, const float* sender) {
    const SourceKind source = sourceKindOf(chunk.program.sourceType[node.module]);
    if (source != SourceKind::Input && source != SourceKind::Silence) return false;
    const FeedView& audio = node.inputs[m][Pending::Audio];
    if (!audio.fed() || !readsOneFixedSend(audio) || audio.feed->count != 1 || audio.own[0].x != sender) return false;
    for (int p = 0; p < schedule::kPendingKinds; ++p) {
      if (p != static_cast<int>(Pending::Audio) && node.inputs[m].of[p].fed()) return false;
    }
    return true;
  }

  // Whether no other module modulates the amounts of the read half's sends.
  static bool sendsFixedAmounts(const Node& read, int m) {
    return !read.inputs[m][Pending::Amount0].fed() && !read.inputs[m][Pending::Amount1].fed();
  }

  static constexpr float kSilentSource[schedule::kChunkFrames] = {};

  // A silent source reads zeros, as the lanes add silence.
  static const float* sourceOf(const Chunk& chunk, int l, int m) {
    if (sourceKindOf(chunk.program.sourceType[l]) == SourceKind::Silence) return kSilentSource;
    return hostAudioOf(chunk.engine, l, m) + chunk.start;
  }

  // The module's sample i, from its source and the line's read of the sample before.
  [[gnu::always_inline]] static float moduleSample(const Channel& c, int i) {
    return c.moduleNorm * (c.moduleSource[i] + (0.0f + c.readAmount * c.readSamples[i - 1]));
  }
  // What the line takes at sample i, from its source and the module's sample x.
  [[gnu::always_inline]] static float lineSample(const Channel& c, int i, float x) {
    return c.writeNorm * (c.writeSource[i] + (0.0f + c.moduleAmount * x));
  }

  // Sample i of the three on both channels, as the sample loop takes it.
  void step(Channel* c, int i) const {
    const std::int64_t write = chunk_.writeAt(chunk_.start + i);
    for (int m = 0; m < kChannels; ++m) {
      const float x = moduleSample(c[m], i);
      c[m].moduleSamples[i] = x;
      c[m].line[write] = lineSample(c[m], i, x);
      c[m].readSamples[i] = delay::readLinePointwise(c[m].line, chunk_.mask, write, readers_[m].delayAt(i));
    }
  }

  // Reads the samples from i on that the line as written before sample i serves, as far as the vector reads take
  // them; answers where they end.
  int readAhead(int i, int i1) const {
    float* const out[kChannels] = {channel_[0].readSamples, channel_[1].readSamples};
    return readChannelsUntil<true>(readers_, out, kChannels, sameDelays_, i, i1, chunk_.start + i);
  }

  // The module and the write of samples [i0, i1) on one channel, whose reads are done.
  void runStretch(const Channel& c, int i0, int i1) const {
    float written[schedule::kChunkFrames];
    for (int i = i0; i < i1; ++i) {
      const float x = moduleSample(c, i);
      c.moduleSamples[i] = x;
      written[i] = lineSample(c, i, x);
    }
    writeLine(c.line, chunk_, written, i0, i1);
  }

  const Chunk& chunk_;
  LineRead readers_[kChannels];
  Channel channel_[kChannels] = {};
  bool sameDelays_ = false;  // both channels read at the same delays: the reads share their positions
};

// Runs the member nodes, each from where it stands, to the end of the chunk, one sample of all of them at a time.
// Each node's feeds from other nodes are read live where they can be; the rest are gathered beforehand when their
// senders are done, or else sample by sample.
void runLockstep(Chunk& chunk, const int* members, int count) {
  Plan& plan = chunk.plan;
  const std::int64_t end = chunk.start + chunk.frames;
  SampleStepper* steppers[schedule::kMaxNodes];
  int perSample[schedule::kMaxNodes][kChannels * schedule::kPendingKinds];
  int perSampleCount[schedule::kMaxNodes] = {};
  // Until the node that stands furthest on (together) is reached, some nodes skip samples they have; from there on
  // all take each.
  std::int64_t first = end;
  std::int64_t together = chunk.start;
  bool gathering = false;
  bool gathersAfterFirst = false;  // a feed that is not read live, gathered sample by sample
  // A feed read live takes the place of its view in the node for the run; the views it replaces are put back after.
  FeedView* replaced[schedule::kMaxFeeds];
  int replacedCount = 0;
  const Node* nodes[schedule::kMaxNodes] = {};
  for (int n = 0; n < count; ++n) {
    Node& node = plan.nodes[members[n]];
    const int from = static_cast<int>(node.gathered - chunk.start);
    const bool sendersDone = limitOf(plan, node, end) == end;
    if (sendersDone) {
      prepareInputs(chunk, node, chunk.frames);
    } else {
      for (int q = 0; q < node.feedCount; ++q) {
        const int f = node.feeds[q];
        const Feed& feed = plan.feeds[f];
        if (feed.live) {
          // Its first sample waits for the sends of that sample, like a feed gathered sample by sample.
          if (from == 0) perSample[n][perSampleCount[n]++] = f;
        } else if (feedDone(chunk, feed)) {
          if (from < chunk.frames) gather(chunk, f, from, chunk.frames);
        } else if (readsLive(chunk, feed, node)) {
          FeedView& view = node.inputs[feed.channel].of[static_cast<int>(feed.pending)];
          chunk.scratch.replacedViews[replacedCount] = view;
          replaced[replacedCount++] = &view;
          readLive(chunk, feed, view);
        } else {
          perSample[n][perSampleCount[n]++] = f;
          gathersAfterFirst = true;
        }
      }
      node.gathered = end;
    }
    steppers[n] = makeStepper(chunk, node, sendersDone, chunk.scratch.steppers[n]);
    nodes[n] = &node;
    first = std::min(first, node.progress);
    together = std::max(together, node.progress);
    gathering = gathering || perSampleCount[n] > 0;
  }
  auto sample = [&](std::int64_t t, auto skipping, auto gathered) {
    const int i = static_cast<int>(t - chunk.start);
    for (int n = 0; n < count; ++n) {
      if constexpr (decltype(skipping)::value) {
        if (plan.nodes[members[n]].progress > t) continue;
      }
      if constexpr (decltype(gathered)::value) {
        for (int q = 0; q < perSampleCount[n]; ++q) gatherFeed(chunk, perSample[n][q], i, i + 1);
      }
      steppers[n]->step(i);
    }
  };
  for (std::int64_t t = first; t < together; ++t) sample(t, std::true_type{}, std::true_type{});
  if (!gathersAfterFirst && DelayLoop::fits(chunk, nodes, count)) {
    std::int64_t t = together;
    // The chunk's first sample gathers what the loop's feeds start from.
    if (t == chunk.start) sample(t++, std::false_type{}, std::true_type{});
    const int i0 = static_cast<int>(t - chunk.start);
    DelayLoop(chunk, *nodes[0], *nodes[1], *nodes[2], i0).run(i0, chunk.frames);
  } else if (gathering) {
    for (std::int64_t t = together; t < end; ++t) sample(t, std::false_type{}, std::true_type{});
  } else {
    for (std::int64_t t = together; t < end; ++t) sample(t, std::false_type{}, std::false_type{});
  }
  for (int n = 0; n < count; ++n) {
    steppers[n]->finish(chunk.frames - 1);
    std::destroy_at(steppers[n]);
    plan.nodes[members[n]].progress = end;
  }
  for (int k = 0; k < replacedCount; ++k) *replaced[k] = chunk.scratch.replacedViews[k];
}

// Whether the lockstep members form a DelayLoop as they stand, before the lockstep run.
bool formsDelayLoop(const Chunk& chunk, const int* members, int count) {
  if (count != 3) return false;
  const Plan& plan = chunk.plan;
  const Node* nodes[] = {&plan.nodes[members[0]], &plan.nodes[members[1]], &plan.nodes[members[2]]};
  return DelayLoop::fits(chunk, nodes, count);
}

// Runs every node to the end of the chunk: each goes as far as what it consumes is known, in rounds until all are
// done. Every loop between modules passes a send that arrives one sample late, so each round advances.
void runNodes(Chunk& chunk) {
  Plan& plan = chunk.plan;
  const std::int64_t end = chunk.start + chunk.frames;
  for (int n = 0; n < plan.nodeCount; ++n) {
    plan.nodes[n].progress = chunk.start;
    plan.nodes[n].gathered = chunk.start;
  }
  bool pending = true;
  bool mayLoop = true;  // until the loop left is found not to be a DelayLoop
  while (pending) {
    pending = false;
    std::int64_t before[schedule::kMaxNodes];
    for (int n = 0; n < plan.nodeCount; ++n) before[n] = plan.nodes[n].progress;
    for (int o = 0; o < plan.nodeCount; ++o) {
      Node& node = plan.nodes[plan.order[o]];
      const std::int64_t limit = limitOf(plan, node, end);
      if (limit > node.progress) {
        const int i0 = static_cast<int>(node.progress - chunk.start);
        const int i1 = static_cast<int>(limit - chunk.start);
        Node* group[kModules] = {&node};
        int members = 1;
        Node* partner = pairsAsFilter(chunk, node) ? filterPartner(chunk, o, limit) : nullptr;
        if (partner != nullptr) {
          group[members++] = partner;
        } else if (node.ownSends) {
          members = fusePartners(chunk, o, limit, group);
        }
        for (int g = 0; g < members; ++g) prepareInputs(chunk, *group[g], i1);
        if (members > 1) {
          if (partner != nullptr) {
            runFilterPair(chunk, node, *partner, i0, i1);
          } else {
            const Node* nodes[kModules];
            std::copy(group, group + members, nodes);
            runFusedGroup(chunk, nodes, members, i0, i1);
          }
          for (int g = 0; g < members; ++g) group[g]->progress = limit;
        } else {
          node.progress = chunk.start + runNode(chunk, node, i0, i1);
        }
      }
      if (node.progress < end) pending = true;
    }
    if (!pending) break;
    std::int64_t advance = 0;
    for (int n = 0; n < plan.nodeCount; ++n) {
      if (before[n] < end) advance = std::max(advance, plan.nodes[n].progress - before[n]);
    }
    if (advance <= kLockstepAdvance) {
      int members[schedule::kMaxNodes];
      runLockstep(chunk, members, lockstepMembers(chunk, members));
    } else if (mayLoop) {
      int members[schedule::kMaxNodes];
      const int count = lockstepMembers(chunk, members);
      if (formsDelayLoop(chunk, members, count)) {
        runLockstep(chunk, members, count);
      } else {
        mayLoop = false;
      }
    }
  }
}

// The output stage of every module channel and the mix into the host outputs, module by module as the sample loop
// adds them.
void mixOutputs(Chunk& chunk, float* const* outputs, bool replacing) {
  const ProgramRecord& program = chunk.program;
  EngineState& s = chunk.state;
  const int frames = chunk.frames;
  float* bus[kChannels] = {chunk.scratch.bus[0], chunk.scratch.bus[1]};
  // Each bus sample starts from zero (the block's first from what the state holds) and takes the module channels in
  // order; the first one to arrive is added to the start value as it writes the bus.
  const float start[kChannels] = {chunk.start == 0 ? s.outBus[0] : 0.0f, chunk.start == 0 ? s.outBus[1] : 0.0f};
  bool started[kChannels] = {};
  auto add = [&](int c, auto&& value) {
    float* b = bus[c];
    if (started[c]) {
      for (int i = 0; i < frames; ++i) b[i] += value(i);
      return;
    }
    b[0] = start[c] + value(0);
    for (int i = 1; i < frames; ++i) b[i] = 0.0f + value(i);
    started[c] = true;
  };
  for (int l = 0; l < kModules; ++l) {
    if (program.active[l] == 0) continue;
    for (int m = 0; m < chunk.channels[l]; ++m) {
      const float* x = chunk.samples(l, m);
      const float gain = program.outGain[l][m];
      const std::int16_t panCount = s.panCount[l][m];
      if (panCount != 0) {
        const int f = chunk.plan.panFeed[l][m];
        gather(chunk, f, 0, frames);
        // The pan position of each sample, in place of the pan value it comes from.
        float* pan = chunk.scratch.values[f];
        for (int i = 0; i < frames; ++i) pan[i] = panPosition(pan[i], panCount);
        if (program.outSend[l][0] != 0) add(0, [&](int i) { return x[i] * gain * (1.0f - pan[i]); });
        if (program.outSend[l][1] != 0) add(1, [&](int i) { return x[i] * gain * pan[i]; });
        *chunk.plan.feeds[f].field = 0.0f;
      } else if (program.outSend[l][m] != 0) {
        add(m, [&](int i) { return x[i] * gain; });
      }
    }
  }
  for (int c = 0; c < kChannels; ++c) {
    s.outBus[c] = 0.0f;
    float* out = outputs[c] + chunk.start;
    const float norm = s.busNorm[c];
    const float* b = bus[c];
    if (!started[c]) {
      // No module reaches this output: each sample is its start value alone.
      std::fill_n(chunk.scratch.bus[c], frames, 0.0f);
      chunk.scratch.bus[c][0] = start[c];
    }
    if (replacing) {
      for (int i = 0; i < frames; ++i) out[i] = norm * b[i];
    } else {
      for (int i = 0; i < frames; ++i) out[i] += norm * b[i];
    }
  }
}

// After the chunk every pending value holds what the sample-by-sample loop leaves: what the receiver left after its
// last evaluation, plus what was sent after it in the last sample.
// Marks the samples of the chunk that recompute readers read: a send of sample i reaches its filter at sample
// i + shift, and the filters recompute where their countdowns (as the chunk starts) run out. The last sample is
// carried on to the next chunk's first.
void markRecomputeReads(Chunk& chunk) {
  for (int l = 0; l < kModules; ++l) {
    const unsigned readers = chunk.plan.recomputeReaders[l];
    if (readers == 0) continue;
    std::uint64_t* reads = chunk.scratch.recomputeReads[l];
    std::fill_n(reads, schedule::kChunkFrames / 64, std::uint64_t{0});
    const auto mark = [reads](std::int64_t i) { reads[i >> 6] |= std::uint64_t{1} << (i & 63); };
    mark(chunk.frames - 1);
    for (int d = 0; d < kModules; ++d) {
      if ((readers >> d & 1u) == 0) continue;
      const int shift = l >= d ? 1 : 0;
      for (int m = 0; m < kChannels; ++m) {
        const std::int64_t first = std::max(chunk.engine.coefCountdown[d][m], std::int32_t{0});
        for (std::int64_t i = first; i < chunk.frames; i += filter::kRecomputeInterval + 1) {
          if (i >= shift) mark(i - shift);
        }
      }
    }
  }
}

void carryFeeds(Chunk& chunk) {
  const Plan& plan = chunk.plan;
  const int last = chunk.frames - 1;
  for (int f = 0; f < plan.feedCount; ++f) {
    const Feed& feed = plan.feeds[f];
    for (int q = feed.first; q < feed.first + feed.count; ++q) {
      const Contributor& c = plan.contributors[q];
      if (c.shift == 1) addContributions(chunk, c, feed.channel, last, feed.field, feed.counter, 1);
    }
  }
}

// A module processed block-wise has no node, but the sample loop still applies a gain left pending for it (sent under
// an earlier routing, or loaded with the record) to its first sample, the one it sends and outputs.
void applyLeftoverGains(ModularEngine& engine, const int (&channels)[kModules]) {
  for (int l = 0; l < kModules; ++l) {
    if (engine.program->active[l] == 0 || engine.moduleMode[l] != -1) continue;
    for (int m = 0; m < channels[l]; ++m) {
      float& first = engine.blockBuffers[l][m][0];
      first = applyGain(engine, l, m, first);
    }
  }
}

void runScheduled(ModularEngine& engine, const int (&channels)[kModules], float* const* outputs, std::uint32_t frames,
                  bool replacing) {
  ScheduleScratch& scratch = *engine.scratch;
  EngineState& s = *engine.state;
  applyLeftoverGains(engine, channels);
  Chunk chunk{engine,
              *engine.program,
              s,
              scratch,
              scratch.plan,
              channels,
              0,
              0,
              s.writeIndex,
              static_cast<std::uint32_t>(engine.lineMask),
              engine.lastOscFreq};
  for (std::int64_t start = 0; start < frames; start += schedule::kChunkFrames) {
    chunk.start = start;
    chunk.frames = static_cast<int>(std::min<std::int64_t>(schedule::kChunkFrames, frames - start));
    noiseBlock(engine, scratch.noise, chunk.frames * scratch.plan.noiseChannels);
    markRecomputeReads(chunk);
    runNodes(chunk);
    mixOutputs(chunk, outputs, replacing);
    carryFeeds(chunk);
  }
  engine.lastOscFreq = chunk.lastOscFreq;
  engine.block.sampleIndex = frames - 1;
  s.writeIndex = static_cast<std::int32_t>(chunk.writeAt(frames));
  // The sample loop zeroes every module's pan after each sample; only sends after the receiver survive.
  for (int l = 0; l < kModules; ++l) {
    for (int m = 0; m < kChannels; ++m) {
      if (scratch.plan.panFeed[l][m] < 0) s.panMod[l][m] = 0.0f;
    }
  }
}

}  // namespace

namespace LUMO_PROCESS_LOOP_VARIANT {

void processBlock(ModularEngine& engine, float* const* inputs, float* const* outputs, std::uint32_t frames,
                  float sampleRate, bool replacing) {
  ProgramRecord& record = *engine.program;
  EngineState& s = *engine.state;

  setBlockConstants(engine, sampleRate, frames);
  biasInputs(inputs, frames);
  std::copy_n(inputs, kChannels, engine.hostInputs);
  if (s.clearRequest == 1) {
    s.clearRequest = 0;
    engine.primed = 0;
    std::fill_n(engine.delayMemory.get(), kDelayMemoryFrames, 0.0f);
  }
  setTrackerBounds(engine, record, sampleRate, frames);
  fitDelayLines(engine, record);

  int channels[kModules];
  for (int l = 0; l < kModules; ++l) channels[l] = channelsRun(record, l);
  setUpBlock(engine, record, channels);
  preprocessBlock(engine, record, channels, inputs, frames);

  if (frames > 0 && engine.scheduleBlocks && planFor(engine, channels).scheduled) {
    runScheduled(engine, channels, outputs, frames, replacing);
  } else {
    runSampleBySample(engine, channels, outputs, frames, replacing);
  }
  engine.primed = 1;
}

}  // namespace LUMO_PROCESS_LOOP_VARIANT

}  // namespace lumo
