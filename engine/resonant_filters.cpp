#include "engine/resonant_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lumo {

namespace {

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
Coefficients coefficients(std::int16_t type, float frequency, float q, float invSr) {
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

float resonate(std::int16_t type, const Coefficients& c, double& y1, double& y2, float x) {
  const double y = c.a1 * y1 - c.a2 * y2 + c.b * x;
  double out;
  switch (type) {
    case proc::Lowpass:
      out = 0.5 * y;
      break;
    case proc::Highpass:
      out = 0.5 * (y - 2.0 * y1 + y2);
      break;
    default:
      out = 2.0 * c.g * (y - y1);
      break;
  }
  y2 = y1;
  y1 = y;
  return static_cast<float>(out);
}

}  // namespace

float filterSample(ModularEngine& engine, int module, int channel, float x) {
  ProgramRecord& record = *engine.program;
  EngineState& state = *engine.state;
  const int l = module;
  const int m = channel;
  const std::int16_t type = record.procType[l];

  if (engine.coefCountdown[l][m] > 0) {
    --engine.coefCountdown[l][m];
  } else {
    const float base = record.trackedFilterPending[l][m] != 0 ? state.filterFreqTracked[l][m] : record.filterFreq[l];
    const Coefficients c = coefficients(type, base + state.filterFreqMod[l][m],
                                        record.filterQ[l] + state.filterQMod[l][m], engine.block.invSr);
    engine.coefA1[l][m] = c.a1;
    engine.coefA2[l][m] = c.a2;
    engine.coefB[l][m] = c.b;
    engine.coefG[l][m] = c.g;
    engine.coefCountdown[l][m] = kRecomputeInterval;
  }

  const Coefficients c{engine.coefA1[l][m], engine.coefA2[l][m], engine.coefB[l][m], engine.coefG[l][m]};
  const float y = resonate(type, c, state.filterMem[l][0][m], state.filterMem[l][1][m], x);

  // Modulation is sampled only at a recomputation; whatever arrived in between is dropped.
  state.filterFreqMod[l][m] = 0.0f;
  state.filterQMod[l][m] = 0.0f;
  state.filterFreqTracked[l][m] = 0.0f;
  record.trackedFilterPending[l][m] = 0;
  return y;
}

void filterBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames) {
  const ProgramRecord& record = *engine.program;
  const std::int16_t type = record.procType[module];
  const Coefficients c = coefficients(type, record.filterFreq[module], record.filterQ[module], engine.block.invSr);
  double y1 = engine.state->filterMem[module][0][channel];
  double y2 = engine.state->filterMem[module][1][channel];
  for (std::uint32_t t = 0; t < frames; ++t) buffer[t] = resonate(type, c, y1, y2, buffer[t]);
  engine.state->filterMem[module][0][channel] = y1;
  engine.state->filterMem[module][1][channel] = y2;
}

}  // namespace lumo
