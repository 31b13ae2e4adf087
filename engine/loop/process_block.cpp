#include "engine/loop/process_block.h"

#include <algorithm>

#include "engine/loop/block_setup.h"
#include "engine/loop/sample_loop.h"

namespace lumo::loop {

void processBlock(ModularEngine& engine, float* const* inputs, float* const* outputs, std::uint32_t frames,
                  float sampleRate, bool replacing, FastPath fastPath) {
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
  setTrackerBounds(engine, record, sampleRate, frames);
  fitDelayLines(engine, record);

  int channels[kModules];
  for (int module = 0; module < kModules; ++module) channels[module] = channelsRun(record, module);
  setUpBlock(engine, record, channels);
  preprocessBlock(engine, record, channels, inputs, frames);

  const bool fast = frames > 0 && fastPath != nullptr && fastPath(engine, channels, outputs, frames, replacing);
  if (!fast) runSampleBySample(engine, channels, outputs, frames, replacing);
  engine.primed = 1;
}

}  // namespace lumo::loop
