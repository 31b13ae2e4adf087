#include "engine/oscillators.h"

#include <cmath>
#include <cstdint>

#include "engine/numeric.h"

namespace lumo {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThreeHalfPi = 4.712389f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kTwoOverPi = 0.63661975f;
constexpr float kOneOverPi = 0.31830987f;
constexpr float kEdge = 0.062831856f;
constexpr float kEdgeSlope = 25.0f;
constexpr float kPiMinusEdge = 3.0787609f;
constexpr float kPiPlusEdge = 3.2044246f;
constexpr float kPiPlusTwoEdges = 3.2672563f;
constexpr float kTwoPiMinusEdge = 6.2203536f;
constexpr float kOneOverPiMinusEdge = 0.32480600f;
constexpr float kRoundedEdgesFrom = 20.0f;  // programmed frequency from which Square and Saw get rounded edges

// Beyond this many turns a phase is reduced with fmod first, so the add/subtract loops below run at most twice.
constexpr float kPhaseLoopLimit = 64.0f * kTwoPi;

float wrapPhase(float phase) {
  if (!std::isfinite(phase)) return phase;
  if (std::fabs(phase) >= kPhaseLoopLimit) phase = std::fmod(phase, kTwoPi);
  while (phase < 0.0f) phase += kTwoPi;
  while (phase >= kTwoPi) phase -= kTwoPi;
  return phase;
}

// Snaps f to the grid of quantStep semitones around the programmed frequency (440 Hz when that is not positive).
float quantizeFrequency(float f, float programmed, float quantStep) {
  f = std::fabs(f);
  const float base = programmed > 0.0f ? programmed : 440.0f;
  float ratio = f / base;
  if (ratio == 0.0f) ratio = 0.001f;
  const double n = std::log(static_cast<double>(ratio)) * 1.4426950216293335 * (12.0 / static_cast<double>(quantStep));
  const std::int32_t k = n >= 0.0 ? truncToInt32(n + 0.5) : truncToInt32(n - 0.5);
  return base * std::pow(2.0f, quantStep * 0.083333336f * static_cast<float>(k));
}

float bendPhase(float phase, float amount) {
  if (phase < kHalfPi) phase = phase + kTwoPi;
  if (amount != 0.0f) {
    const float theta = (phase - kHalfPi) * 0.25f;
    float s;
    if (amount > 0.0f) {
      s = std::sin(theta);
    } else {
      amount = -amount;
      s = std::sin(theta + kThreeHalfPi) + 1.0f;
    }
    const float target =
        static_cast<float>(std::pow(static_cast<double>(s), static_cast<double>(0.12f)) * static_cast<double>(kTwoPi) +
                           static_cast<double>(kHalfPi));
    if (amount == 1.0f) {
      phase = target;
    } else if (amount > 1.0f) {
      phase = amount * target;
    } else {
      phase = phase * (1.0f - amount) + amount * target;
    }
  }
  return wrapPhase(phase);
}

float edgeSine(float phase) {
  return std::sin(kEdgeSlope * phase);
}

float triangle(float phase) {
  if (phase < kHalfPi) return phase * kTwoOverPi;
  if (phase < kPi) return 1.0f - (phase - kHalfPi) * kTwoOverPi;
  if (phase < kThreeHalfPi) return (kPi - phase) * kTwoOverPi;
  return (phase - kThreeHalfPi - kHalfPi) * kTwoOverPi;
}

float square(float phase, bool roundedEdges) {
  if (!roundedEdges) return phase < kPi ? 1.0f : -1.0f;
  if (phase < kEdge) return edgeSine(phase);
  if (phase < kPiMinusEdge) return 1.0f;
  if (phase < kPiPlusEdge) return edgeSine(phase - kPiPlusTwoEdges);
  if (phase < kTwoPiMinusEdge) return -1.0f;
  return edgeSine(phase - kTwoPi);
}

float saw(float phase, bool roundedEdges) {
  if (!roundedEdges) return phase < kPi ? phase * kOneOverPi : (phase - kTwoPi) * kOneOverPi;
  if (phase < kPiMinusEdge) return phase * kOneOverPiMinusEdge;
  if (phase < kPiPlusEdge) return edgeSine(phase - kPiPlusTwoEdges);
  return -(1.0f - (phase - kPiPlusEdge) * kOneOverPiMinusEdge);
}

}  // namespace

float oscillatorSample(ModularEngine& engine, int module, int channel) {
  ProgramRecord& record = *engine.program;
  EngineState& state = *engine.state;
  const int l = module;
  const int m = channel;

  float f;
  if (record.trackedOscPending[l][m] != 0) {
    f = state.oscFreqMod[l][m] + state.oscFreqTracked[l][m];
    state.oscFreqMod[l][m] = 0.0f;
    state.oscFreqTracked[l][m] = 0.0f;
    record.trackedOscPending[l][m] = 0;
  } else {
    f = record.oscFreq[l] + state.oscFreqMod[l][m];
    state.oscFreqMod[l][m] = 0.0f;
  }
  engine.lastOscFreq = f;

  const std::int16_t processor = record.procType[l];
  if (processor == proc::PitchQuantizer) {
    f = quantizeFrequency(f, record.oscFreq[l], record.quantStep[l]);
    engine.lastOscFreq = f;
  }

  float phase = wrapPhase(record.oscPhase[l][m] + engine.block.phaseStep * f);
  record.oscPhase[l][m] = phase;

  if (processor == proc::PhaseShaper) {
    const float amount = record.shapeAmount[l] * (state.shapeMod[l][m] + 1.0f);
    state.shapeMod[l][m] = 0.0f;
    phase = bendPhase(phase, amount);
  }

  const bool roundedEdges = record.oscFreq[l] >= kRoundedEdgesFrom;
  switch (record.sourceType[l]) {
    case source::Sine:
      return std::sin(phase);
    case source::Triangle:
      return triangle(phase);
    case source::Square:
      return square(phase, roundedEdges);
    case source::Saw:
      return saw(phase, roundedEdges);
    case source::DelayLfo:
      state.delayTimeMod[l][m] += std::sin(phase) * record.startPhase[l];
      return 0.0f;
    default:
      return 0.0f;
  }
}

float noiseSample(ModularEngine& engine) {
  return static_cast<float>(engine.noise.next() - 16383) * 6.1038882e-05f;
}

}  // namespace lumo
