// One stretch of at most kChunkFrames samples of a block, and what running the plan over it works on.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/modular_engine.h"
#include "engine/schedule/build.h"
#include "engine/schedule/plan.h"
#include "engine/schedule/scratch.h"

LUMO_SCHEDULE_BEGIN

struct Chunk {
  ModularEngine& engine;
  ProgramRecord& program;
  EngineState& state;
  ScheduleScratch& scratch;
  Plan& plan;
  const int (&channels)[kModules];
  std::int64_t start;  // first sample of the chunk within the block
  int frames;
  std::int64_t writeStart;  // writeIndex at the start of the block
  std::int64_t mask;
  float lastOscFreq;

  const float* samples(int module, int channel) const {
    return plan.producer[module] < 0 ? engine.blockBuffers[module][channel].get() + start
                                     : scratch.samples(module, channel);
  }
  bool amountStreamed(int module, int channel, int slot) const {
    return state.hasAmountMod[module][channel][slot] != 0;
  }
  std::int64_t writeAt(std::int64_t t) const { return (writeStart + t) & mask; }
};

// How far a node can go now: the samples whose sends it reads are known.
inline std::int64_t limitOf(const Plan& plan, const Node& node, std::int64_t end) {
  std::int64_t limit = end;
  for (int q = 0; q < node.depCount; ++q) {
    limit = std::min(limit, plan.nodes[node.deps[q].node].progress + node.deps[q].shift);
  }
  return limit;
}

LUMO_SCHEDULE_END
