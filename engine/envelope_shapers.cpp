#include "engine/envelope_shapers.h"

#include <cmath>
#include <cstdint>

namespace lumo {

namespace {

// Signed power law limited to [-1, 1]; odd symmetry keeps the sign of negative samples, even folds them up.
float shapePower(float x, double power, bool oddSymmetry) {
  double y;
  if (x > 0.0f) {
    y = std::pow(static_cast<double>(x), power);
  } else if (x < 0.0f) {
    y = std::pow(-static_cast<double>(x), power);
    if (oddSymmetry) y = -y;
  } else {
    return x;
  }
  if (y > 1.0) return 1.0f;
  if (y < -1.0) return -1.0f;
  return static_cast<float>(y);
}

}  // namespace

float envelopeSample(ModularEngine& engine, int module, int channel, float x) {
  const ProgramRecord& record = *engine.program;
  float& envelope = engine.state->envelope[module][channel];
  envelope = record.decayCoef[module] * envelope + std::fabs(x);
  float h = envelope * engine.envelopeNorm[module];
  const float knee = record.threshold[module];
  if (std::fabs(h) < knee) h = knee * std::pow(h / knee, 4.0f);
  return 2.0f * h - 1.0f;
}

void envelopeBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames) {
  for (std::uint32_t t = 0; t < frames; ++t) buffer[t] = envelopeSample(engine, module, channel, buffer[t]);
}

float powerShaperSample(ModularEngine& engine, int module, int channel, float x) {
  const float exponent = engine.program->exponent[module];
  double power = std::fabs(static_cast<double>(exponent));
  if (engine.state->hasExponentMod[module][channel] != 0) {
    float& modulation = engine.state->exponentMod[module][channel];
    power = std::pow(power, static_cast<double>(modulation));
    modulation = 0.0f;
  }
  return shapePower(x, power, exponent >= 0.0f);
}

void powerShaperBlock(ModularEngine& engine, int module, int /*channel*/, float* buffer, std::uint32_t frames) {
  const float exponent = engine.program->exponent[module];
  const double power = std::fabs(static_cast<double>(exponent));
  const bool oddSymmetry = exponent >= 0.0f;
  for (std::uint32_t t = 0; t < frames; ++t) buffer[t] = shapePower(buffer[t], power, oddSymmetry);
}

float offsetSample(ModularEngine& engine, int module, float x) {
  return x + engine.program->addend[module];
}

void offsetBlock(ModularEngine& engine, int module, float* buffer, std::uint32_t frames) {
  const float addend = engine.program->addend[module];
  for (std::uint32_t t = 0; t < frames; ++t) buffer[t] = buffer[t] + addend;
}

}  // namespace lumo
