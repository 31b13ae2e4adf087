// The two-pole resonator behind Lowpass, Highpass and Bandpass.
#pragma once

#include <cstdint>

#include "engine/modular_engine.h"

namespace lumo {

// The module's procType chooses the filter: Lowpass, Highpass, any other code the Bandpass.
float filterSample(ModularEngine& engine, int module, int channel, float x);
void filterBlock(ModularEngine& engine, int module, int channel, float* buffer, std::uint32_t frames);

}  // namespace lumo
