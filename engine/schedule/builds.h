// The builds of the schedule (build.h): one for any x86-64 processor and, where the compiler makes them, one for
// processors with AVX2 and one for AVX-512. All give the same samples; the engine runs the widest the processor has.
#pragma once

#include <cstdint>
#include <span>

#include "engine/modular_engine.h"

namespace lumo::schedule {

// Each build's entry: a block through loop::processBlockWith, its samples through the schedule where the plan takes
// the program (see buildPlan in plan_builder.cpp) and through the sample loop where it does not.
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

using BlockProcessor = void (*)(ModularEngine& engine, float* const* inputs, float* const* outputs,
                                std::uint32_t frames, float sampleRate, bool replacing);

// One build, by name, and its entry.
struct Build {
  const char* name;
  BlockProcessor processBlock;
};

// The builds this binary holds that the processor runs, the widest last; the baseline always.
std::span<const Build> availableBuilds();

}  // namespace lumo::schedule
