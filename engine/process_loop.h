// The two builds of the process loop (process_loop.cpp): one for any x86-64 processor and, where the compiler makes
// it, one for processors with AVX2. Both give the same samples; ModularEngine::process picks one.
#pragma once

#include <cstdint>

#include "engine/modular_engine.h"

namespace lumo {

namespace baseline {
void processBlock(ModularEngine& engine, float* const* inputs, float* const* outputs, std::uint32_t frames,
                  float sampleRate, bool replacing);
}

namespace avx2 {
void processBlock(ModularEngine& engine, float* const* inputs, float* const* outputs, std::uint32_t frames,
                  float sampleRate, bool replacing);
}

// Whether this build holds the AVX2 loop and the processor runs it.
bool avx2LoopAvailable();

}  // namespace lumo
