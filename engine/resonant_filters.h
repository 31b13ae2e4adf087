// The two-pole resonator behind Lowpass, Highpass and Bandpass. The per-sample form is inline, because the process
// loop runs it once per sample and channel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "engine/modular_engine.h"

namespace lumo {

namespace filter {

constexpr double kPi = 3.1415927410125732;  // the single-precision pi
constexpr float kLowestQ = 0.01f;
constexpr std::int32_t kRecomputeInterval = 160;  // samples kept between two coefficient computations

struct Coefficients {
  double a1;
  double a2;
  double b;
  double g;
};

// Lowpass and Highpass by their codes; any other code is taken as Bandpass.
inline Coefficients coefficients(std::int16_t type, float frequency, float q, float invSr) {
  const float w = std::fabs(frequency * invSr);
  if (q < kLowestQ) q = kLowestQ;
  const double theta = w * kPi;
  Coefficients c;
  c.a1 = 2.0 * std::exp(-theta / q) * std::cos(2.0 * theta);
  c.a2 = std::exp(-2.0 * theta / q);
  c.g = 1.0;
  switch (type) {
    case proc::Lowpass:
      c.b = 1.0 - c.a1 + c.a2;
      break;
    case proc::Highpass:
      c.b = std::cos(theta);
      break;
    default:
      c.b = std::sqrt(std::max(0.0, 1.0 - c.a1 + c.a2)) * std::cos(theta);
      c.g = 1.0 / q;
      break;
  }
  return c;
}

// One resonator step of filter type Type (Lowpass, Highpass, anything else the Bandpass).
template <std::int16_t Type>
[[gnu::always_inline]] inline float resonate(const Coefficients& c, double& y1, double& y2, float x) {
  const double y = c.a1 * y1 - c.a2 * y2 + c.b * x;
  double out;
  if constexpr (Type == proc::Lowpass) {
    out = 0.5 * y;
  } else if constexpr (Type == proc::Highpass) {
    out = 0.5 * (y - 2.0 * y1 + y2);
  } else {
    out = 2.0 * c.g * (y - y1);
  }
  y2 = y1;
  y1 = y;
  return static_cast<float>(out);
}

// Calls `run` with the filter type as a compile-time constant.
template <class Run>
void withFilterType(std::int16_t type, Run&& run) {
  switch (type) {
    case proc::Lowpass:
      return run(std::integral_constant<std::int16_t, proc::Lowpass>{});
    case proc::Highpass:
      return run(std::integral_constant<std::int16_t, proc::Highpass>{});
    default:
      return run(std::integral_constant<std::int16_t, proc::Bandpass>{});
  }
}

[[gnu::always_inline]] inline float resonate(std::int16_t type, const Coefficients& c, double& y1, double& y2,
                                             float x) {
  float out = 0.0f;
  withFilterType(type, [&](auto filterType) { out = resonate<decltype(filterType)::value>(c, y1, y2, x); });
  return out;
}

// Counts down to the next recomputation of the coefficients; true when it is due (the countdown then restarts).
[[gnu::always_inline]] inline bool recomputeDue(std::int32_t& countdown) {
  if (countdown > 0) {
    --countdown;
    return false;
  }
  countdown = kRecomputeInterval;
  return true;
}

// The centre frequency at a recomputation: a tracked frequency replaces the programmed one.
[[gnu::always_inline]] inline float centreFrequency(bool tracked, float trackedFreq, float programmed, float freqMod) {
  return (tracked ? trackedFreq : programmed) + freqMod;
}

// The per-sample coefficient countdown: recomputes from the pending modulation when it has run out.
inline void refreshCoefficients(ModularEngine& engine, int l, int m) {
  if (!recomputeDue(engine.coefCountdown[l][m])) return;
  const ProgramRecord& record = *engine.program;
  const EngineState& state = *engine.state;
  const float f = centreFrequency(record.trackedFilterPending[l][m] != 0, state.filterFreqTracked[l][m],
                                  record.filterFreq[l], state.filterFreqMod[l][m]);
  const Coefficients c =
      coefficients(record.procType[l], f, record.filterQ[l] + state.filterQMod[l][m], engine.block.invSr);
  engine.coefA1[l][m] = c.a1;
  engine.coefA2[l][m] = c.a2;
  engine.coefB[l][m] = c.b;
  engine.coefG[l][m] = c.g;
}

// Modulation is sampled only at a recomputation; whatever arrived in between is dropped.
inline void dropFilterModulation(ModularEngine& engine, int l, int m) {
  EngineState& state = *engine.state;
  state.filterFreqMod[l][m] = 0.0f;
  state.filterQMod[l][m] = 0.0f;
  state.filterFreqTracked[l][m] = 0.0f;
  engine.program->trackedFilterPending[l][m] = 0;
}

}  // namespace filter

// The module's procType chooses the filter: Lowpass, Highpass, any other code the Bandpass.
inline float filterSample(ModularEngine& engine, int module, int channel, float x) {
  const int l = module;
  const int m = channel;
  filter::refreshCoefficients(engine, l, m);
  const filter::Coefficients c{engine.coefA1[l][m], engine.coefA2[l][m], engine.coefB[l][m], engine.coefG[l][m]};
  EngineState& state = *engine.state;
  const float y =
      filter::resonate(engine.program->procType[l], c, state.filterMem[l][0][m], state.filterMem[l][1][m], x);
  filter::dropFilterModulation(engine, l, m);
  return y;
}

void filterBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames);

}  // namespace lumo
