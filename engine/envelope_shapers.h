// Nearly memoryless processors: envelope follower, signed power law and offset, per sample and block-wise. The
// per-sample forms are inline, because the process loop runs them once per sample and channel.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/modular_engine.h"

namespace lumo {

namespace shaper {

// m^power for the magnitude m of a float sample. For the power 0.5 the square root rounds to the same float as pow
// does: the square root of a float lies at least one double ulp away from every midpoint between two floats, and pow
// is within 0.52 ulp of the exact value.
[[gnu::always_inline]] inline double powerOfMagnitude(double m, double power) {
  return power == 0.5 ? std::sqrt(m) : std::pow(m, power);
}

// Signed power law limited to [-1, 1]; odd symmetry keeps the sign of negative samples, even folds them up.
[[gnu::always_inline]] inline float shapePower(float x, double power, bool oddSymmetry) {
  double y;
  if (x > 0.0f) {
    y = powerOfMagnitude(static_cast<double>(x), power);
  } else if (x < 0.0f) {
    y = powerOfMagnitude(-static_cast<double>(x), power);
    if (oddSymmetry) y = -y;
  } else {
    return x;
  }
  if (y > 1.0) return 1.0f;
  if (y < -1.0) return -1.0f;
  return static_cast<float>(y);
}

// shapePower for `count` samples in place, at the power `base` or, with `exponents`, at pow(base, exponents[i]) for
// sample i; the same floats as shapePower, faster (see envelope_shapers.cpp). `avx2` (only on a processor that has
// it) runs the approximation built for AVX2.
void shapePowers(float* x, int count, double base, const double* exponents, bool oddSymmetry, bool avx2);

// One step of the envelope follower's leaky integrator, with the expansion below the knee; silence gives -1.
[[gnu::always_inline]] inline float followEnvelope(float& envelope, float x, float decay, float norm, float knee) {
  envelope = decay * envelope + std::fabs(x);
  float h = envelope * norm;
  if (std::fabs(h) < knee) h = knee * std::pow(h / knee, 4.0f);
  return 2.0f * h - 1.0f;
}

}  // namespace shaper

inline float envelopeSample(ModularEngine& engine, int module, int channel, float x) {
  const ProgramRecord& record = *engine.program;
  return shaper::followEnvelope(engine.state->envelope[module][channel], x, record.decayCoef[module],
                                engine.envelopeNorm[module], record.threshold[module]);
}

inline float powerShaperSample(ModularEngine& engine, int module, int channel, float x) {
  const float exponent = engine.program->exponent[module];
  double power = std::fabs(static_cast<double>(exponent));
  if (engine.state->hasExponentMod[module][channel] != 0) {
    float& modulation = engine.state->exponentMod[module][channel];
    power = std::pow(power, static_cast<double>(modulation));
    modulation = 0.0f;
  }
  return shaper::shapePower(x, power, exponent >= 0.0f);
}

inline float offsetSample(ModularEngine& engine, int module, float x) {
  return x + engine.program->addend[module];
}

// The first `channels` channels of a module over a block, one buffer each.
void envelopeBlock(ModularEngine& engine, int module, int channels, float* const* buffers, std::uint32_t frames);
void powerShaperBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames);
void offsetBlock(ModularEngine& engine, int module, float* buffer, std::uint32_t frames);

}  // namespace lumo
