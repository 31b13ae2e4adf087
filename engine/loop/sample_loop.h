// The sample loop: every sample, each active module's channels in module order, then the output mix.
#pragma once

#include <cstdint>

#include "engine/modular_engine.h"

namespace lumo::loop {

void runSampleBySample(ModularEngine& engine, const int (&channels)[kModules], float* const* outputs,
                       std::uint32_t frames, bool replacing);

}  // namespace lumo::loop
