// Processors that work in time: the interpolating delay line and sample-and-hold, per sample and block-wise.
#pragma once

#include <cstdint>

#include "engine/modular_engine.h"

namespace lumo {

// A module without a line (lineStart null) passes its samples unchanged.
float delaySample(ModularEngine& engine, int module, int channel, float x);
void delayBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames);
float sampleHoldSample(ModularEngine& engine, int module, int channel, float x);
void sampleHoldBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames);

}  // namespace lumo
