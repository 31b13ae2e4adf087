// One host block: block start, per-block setup, block-wise processing of modules fed only by host audio, then the
// samples, through the sample loop or through a faster path that gives the same samples.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/loop/block_setup.h"
#include "engine/loop/sample_loop.h"
#include "engine/modular_engine.h"

namespace lumo::loop {

// The block through the sample loop alone: the reference every faster path must match.
void processBlock(ModularEngine& engine, float* const* inputs, float* const* outputs, std::uint32_t frames,
                  float sampleRate, bool replacing);

// The block with its samples through fastPath(engine, channels, outputs, frames, replacing) where that renders them
// exactly as the sample loop would and answers true; where it answers false, having changed nothing, through the
// sample loop. Inline, so that each build of a faster path runs the block's preparation with its own instructions.
template <class FastPath>
[[gnu::always_inline]] inline void processBlockWith(ModularEngine& engine, float* const* inputs, float* const* outputs,
                                                    std::uint32_t frames, float sampleRate, bool replacing,
                                                    FastPath&& fastPath) {
  ProgramRecord& record = *engine.program;
  EngineState& s = *engine.state;

  setBlockConstants(engine, sampleRate, frames);
  biasInputs(inputs, frames);
  std::copy_n(inputs, kChannels, engine.hostInputs);
  if (s.clearRequest == 1) {
    s.clearRequest = 0;
    engine.primed = 0;
    std::fill_n(engine.delayMemory.get(), kDelayMemoryFrames, 0.0f);
  }
  const int(&channels)[kModules] = setUpRouting(engine, record);
  setTrackerBounds(engine, record, engine.routingSetup->trackers, sampleRate, frames);
  resetFilterCoefficients(engine);
  preprocessBlock(engine, record, engine.routingSetup->preprocessed, channels, inputs, frames);

  const bool fast = frames > 0 && fastPath(engine, channels, outputs, frames, replacing);
  if (!fast) runSampleBySample(engine, channels, outputs, frames, replacing);
  engine.primed = 1;
}

}  // namespace lumo::loop
