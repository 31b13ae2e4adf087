// One host block: block start, per-block setup, block-wise processing of modules fed only by host audio, then the
// samples, through the sample loop or through a faster path that gives the same samples.
#pragma once

#include <cstdint>

#include "engine/modular_engine.h"

namespace lumo::loop {

// Renders the samples of a block that processBlock has set up, exactly as the sample loop would, and answers true;
// or answers false, having changed nothing, where it cannot take the block.
using FastPath = bool (*)(ModularEngine& engine, const int (&channels)[kModules], float* const* outputs,
                          std::uint32_t frames, bool replacing);

// The block through fastPath where it takes it, otherwise (or with fastPath null) through the sample loop.
void processBlock(ModularEngine& engine, float* const* inputs, float* const* outputs, std::uint32_t frames,
                  float sampleRate, bool replacing, FastPath fastPath);

}  // namespace lumo::loop
