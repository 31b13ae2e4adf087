#include "engine/envelope_shapers.h"

#include <cmath>
#include <cstdint>

namespace lumo {

void envelopeBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames) {
  const ProgramRecord& record = *engine.program;
  const float decay = record.decayCoef[module];
  const float norm = engine.envelopeNorm[module];
  const float knee = record.threshold[module];
  float envelope = engine.state->envelope[module][channel];
  for (std::uint32_t t = 0; t < frames; ++t) buffer[t] = shaper::followEnvelope(envelope, buffer[t], decay, norm, knee);
  engine.state->envelope[module][channel] = envelope;
}

void powerShaperBlock(ModularEngine& engine, int module, int /*channel*/, float* buffer, std::uint32_t frames) {
  const float exponent = engine.program->exponent[module];
  const double power = std::fabs(static_cast<double>(exponent));
  const bool oddSymmetry = exponent >= 0.0f;
  for (std::uint32_t t = 0; t < frames; ++t) buffer[t] = shaper::shapePower(buffer[t], power, oddSymmetry);
}

void offsetBlock(ModularEngine& engine, int module, float* buffer, std::uint32_t frames) {
  const float addend = engine.program->addend[module];
  for (std::uint32_t t = 0; t < frames; ++t) buffer[t] = buffer[t] + addend;
}

}  // namespace lumo
