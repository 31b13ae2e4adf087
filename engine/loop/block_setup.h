// The work of a block before its samples: the block's constants, the input bias, the pitch trackers' bounds, the
// delay lines' length and assignment, the per-block sender counts and normalisers, and the block-wise processing of
// modules fed only by host audio.
#pragma once

#include <cstdint>

#include "engine/modular_engine.h"
#include "engine/program_record.h"

namespace lumo::loop {

// Channel 0 of an active module always runs; channel 1 only when it feeds an output or the module sends.
int channelsRun(const ProgramRecord& program, int module);
void setBlockConstants(ModularEngine& engine, float sampleRate, std::uint32_t frames);
void biasInputs(float* const* inputs, std::uint32_t frames);
void setTrackerBounds(ModularEngine& engine, const ProgramRecord& program, float sampleRate, std::uint32_t frames);
void fitDelayLines(ModularEngine& engine, const ProgramRecord& program);
void setUpBlock(ModularEngine& engine, const ProgramRecord& program, const int (&channels)[kModules]);
// Modules fed only by host audio and targeted by no send run their processor once over the whole block.
void preprocessBlock(ModularEngine& engine, const ProgramRecord& program, const int (&channels)[kModules],
                     const float* const* inputs, std::uint32_t frames);

}  // namespace lumo::loop
