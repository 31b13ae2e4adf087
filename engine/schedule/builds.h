// The builds of the schedule (build.h): one for any x86-64 processor and, where the compiler makes them, one for
// processors with AVX2 and one for AVX-512. All give the same samples; the engine runs the widest the processor has.
#pragma once

#include <cstdint>
#include <span>

#include "engine/loop/process_block.h"
#include "engine/modular_engine.h"

namespace lumo::schedule {

// Each build's entry, a loop::FastPath: the block through the schedule, or false where the program needs the sample
// loop (see buildPlan in plan_builder.cpp).
namespace baseline {
bool runBlock(ModularEngine& engine, const int (&channels)[kModules], float* const* outputs, std::uint32_t frames,
              bool replacing);
}

namespace avx2 {
bool runBlock(ModularEngine& engine, const int (&channels)[kModules], float* const* outputs, std::uint32_t frames,
              bool replacing);
}

namespace avx512 {
bool runBlock(ModularEngine& engine, const int (&channels)[kModules], float* const* outputs, std::uint32_t frames,
              bool replacing);
}

// One build, by name, and its entry.
struct Build {
  const char* name;
  loop::FastPath runBlock;
};

// The builds this binary holds that the processor runs, the widest last; the baseline always.
std::span<const Build> availableBuilds();

}  // namespace lumo::schedule
