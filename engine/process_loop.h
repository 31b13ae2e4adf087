// The builds of the process loop (process_loop.cpp): one for any x86-64 processor and, where the compiler makes
// them, one for processors with AVX2 and one for AVX-512. All give the same samples; ModularEngine::process runs the
// one its loopBuild names.
#pragma once

#include <cstdint>
#include <span>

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

namespace avx512 {
void processBlock(ModularEngine& engine, float* const* inputs, float* const* outputs, std::uint32_t frames,
                  float sampleRate, bool replacing);
}

// The builds of the loop this binary holds that the processor runs, the widest last; Baseline always.
std::span<const LoopBuild> availableLoopBuilds();

}  // namespace lumo
