// The scheduled loop: the plan run over each chunk of the block, node by node as far as what each consumes is
// known, then the output mix.
#include <algorithm>
#include <cstdint>

#include "engine/loop/module_step.h"
#include "engine/loop/process_block.h"
#include "engine/module_set.h"
#include "engine/noise_generator.h"
#include "engine/schedule/build.h"
#include "engine/schedule/builds.h"
#include "engine/schedule/chunk.h"
#include "engine/schedule/feeds.h"
#include "engine/schedule/fused_groups.h"
#include "engine/schedule/lane_runner.h"
#include "engine/schedule/lockstep.h"
#include "engine/schedule/plan_builder.h"

LUMO_SCHEDULE_BEGIN

namespace {

// The read half of a split delay line; answers how far it got: a sample whose frames the write half has not yet
// written (or has already overwritten) waits.
int runDelayRead(Chunk& chunk, const Node& node, int i0, int i1) {
  const int module = node.module;
  const int channels = chunk.channels[module];
  const TimeInputs times[kChannels] = {TimeInputs(chunk, module, 0, node.inputs[0]),
                                       TimeInputs(chunk, module, 1, node.inputs[1])};
  const std::int64_t written = chunk.plan.nodes[node.partner].progress;
  const LineRead readers[kChannels] = {LineRead(chunk, times[0], module, 0, i0, chunk.scratch.delays[module][0]),
                                       LineRead(chunk, times[1], module, 1, i0, chunk.scratch.delays[module][1])};
  // The second channel reads no further than the first could; what the first read beyond is read again later.
  float* const out[kChannels] = {chunk.scratch.samples(module, 0), chunk.scratch.samples(module, 1)};
  const bool sameDelays = channels == 2 && readers[0].modulated() && times[0].sameDelaysAs(times[1], i0, i1);
  const int end = readChannelsUntil(readers, out, channels, sameDelays, i0, i1, written);
  if (end == i0) return i0;
  for (int channel = 0; channel < channels; ++channel) {
    AmountLane amounts(chunk, module, channel, nullptr, node.inputs[channel]);
    runStep(std::span(&amounts, 1), i0, end);
    amounts.finish(end - 1);
    times[channel].finish(false);
  }
  return end;
}

// Runs a node over samples [i0, i1) of the chunk; answers how far it got.
int runNode(Chunk& chunk, const Node& node, int i0, int i1) {
  if (node.kind == NodeKind::DelayRead) return runDelayRead(chunk, node, i0, i1);
  if (node.ownSends) {
    const Node* nodes[] = {&node};
    runFusedGroup(chunk, nodes, 1, i0, i1);
  } else {
    runModule(chunk, node, i0, i1);
  }
  return i1;
}

// The later fused nodes that can run now over the same samples as the node at position o of the order, on the same
// lanes: what each reads is known, so none waits for another. Answers how many were put after the node in `group`.
int fusePartners(Chunk& chunk, int o, std::int64_t limit, Node* (&group)[kModules]) {
  Plan& plan = chunk.plan;
  const Node& node = plan.nodes[plan.order[o]];
  int count = 1;
  for (int p = o + 1; p < plan.nodeCount && count < kModules; ++p) {
    Node& other = plan.nodes[plan.order[p]];
    if (other.progress == node.progress && fuseTogether(chunk, node, other) && limitOf(plan, other, limit) == limit) {
      group[count++] = &other;
    }
  }
  return count;
}

// Whether a node is a filter module that can run beside another: a whole module without own sends.
bool pairsAsFilter(const Chunk& chunk, const Node& node) {
  return node.kind == NodeKind::Module && !node.ownSends && isFilter(chunk.program.procType[node.module]);
}

// A later filter module that can run now beside the one at position o of the order, over the same samples: the same
// kind of filter and the same channels, and what it reads is known. Null when there is none.
Node* filterPartner(Chunk& chunk, int o, std::int64_t limit) {
  Plan& plan = chunk.plan;
  const ProgramRecord& program = chunk.program;
  const Node& node = plan.nodes[plan.order[o]];
  const int module = node.module;
  for (int p = o + 1; p < plan.nodeCount; ++p) {
    Node& other = plan.nodes[plan.order[p]];
    const int k = other.module;
    if (other.progress == node.progress && pairsAsFilter(chunk, other) &&
        program.procType[k] == program.procType[module] && chunk.channels[k] == chunk.channels[module] &&
        limitOf(plan, other, limit) == limit) {
      return &other;
    }
  }
  return nullptr;
}

// Runs the node at position o of the order up to limit, together with the later nodes that can run beside it.
void advanceNode(Chunk& chunk, int o, std::int64_t limit) {
  Node& node = chunk.plan.nodes[chunk.plan.order[o]];
  const int i0 = static_cast<int>(node.progress - chunk.start);
  const int i1 = static_cast<int>(limit - chunk.start);
  Node* group[kModules];
  group[0] = &node;
  int members = 1;
  Node* partner = pairsAsFilter(chunk, node) ? filterPartner(chunk, o, limit) : nullptr;
  if (partner != nullptr) {
    group[members++] = partner;
  } else if (node.ownSends) {
    members = fusePartners(chunk, o, limit, group);
  }
  for (int g = 0; g < members; ++g) prepareInputs(chunk, *group[g], i1);
  if (members == 1) {
    node.progress = chunk.start + runNode(chunk, node, i0, i1);
    return;
  }
  if (partner != nullptr) {
    runFilterPair(chunk, node, *partner, i0, i1);
  } else {
    const Node* nodes[kModules];
    std::copy(group, group + members, nodes);
    runFusedGroup(chunk, nodes, members, i0, i1);
  }
  for (int g = 0; g < members; ++g) group[g]->progress = limit;
}

// Runs every node to the end of the chunk: each goes as far as what it consumes is known, in rounds until all are
// done. Every loop between modules passes a send that arrives one sample late, so each round advances.
void runNodes(Chunk& chunk) {
  Plan& plan = chunk.plan;
  const std::int64_t end = chunk.start + chunk.frames;
  std::int64_t before[schedule::kMaxNodes];  // each node's progress as the round starts
  for (int n = 0; n < plan.nodeCount; ++n) {
    plan.nodes[n].progress = chunk.start;
    plan.nodes[n].gathered = chunk.start;
    before[n] = chunk.start;
  }
  bool mayLoop = true;  // until the loop left is found not to be a DelayLoop
  for (;;) {
    bool pending = false;
    for (int o = 0; o < plan.nodeCount; ++o) {
      const Node& node = plan.nodes[plan.order[o]];
      const std::int64_t limit = limitOf(plan, node, end);
      if (limit > node.progress) advanceNode(chunk, o, limit);
      pending = pending || node.progress < end;
    }
    if (!pending) return;
    std::int64_t advance = 0;
    for (int n = 0; n < plan.nodeCount; ++n) {
      if (before[n] < end) advance = std::max(advance, plan.nodes[n].progress - before[n]);
    }
    if (advance <= kLockstepAdvance) {
      int members[schedule::kMaxNodes];
      runLockstep(chunk, members, lockstepMembers(chunk, members));
    } else if (mayLoop) {
      int members[schedule::kMaxNodes];
      const int count = lockstepMembers(chunk, members);
      if (formsDelayLoop(chunk, members, count)) {
        runLockstep(chunk, members, count);
      } else {
        mayLoop = false;
      }
    }
    for (int n = 0; n < plan.nodeCount; ++n) before[n] = plan.nodes[n].progress;
  }
}

// The output stage of every module channel and the mix into the host outputs, module by module as the sample loop
// adds them: loop::outputStage and the sample loop's output write over the chunk.
void mixOutputs(Chunk& chunk, float* const* outputs, bool replacing) {
  const ProgramRecord& program = chunk.program;
  EngineState& s = chunk.state;
  const int frames = chunk.frames;
  float* bus[kChannels] = {chunk.scratch.bus[0], chunk.scratch.bus[1]};
  // Each bus sample starts from zero (the block's first from what the state holds) and takes the module channels in
  // order; the first one to arrive is added to the start value as it writes the bus.
  const float start[kChannels] = {chunk.start == 0 ? s.outBus[0] : 0.0f, chunk.start == 0 ? s.outBus[1] : 0.0f};
  bool started[kChannels] = {};
  auto add = [&](int output, auto&& value) {
    float* b = bus[output];
    if (started[output]) {
      for (int i = 0; i < frames; ++i) b[i] += value(i);
      return;
    }
    // In whole vectors, the first sample from the start value.
    const float first = start[output];
    for (int i = 0; i < frames; ++i) b[i] = (i == 0 ? first : 0.0f) + value(i);
    started[output] = true;
  };
  for (int t = 0; t < chunk.plan.tapCount; ++t) {
    const int module = chunk.plan.taps[t].module;
    const int channel = chunk.plan.taps[t].channel;
    const float* x = chunk.samples(module, channel);
    const float gain = program.outGain[module][channel];
    const std::int16_t panCount = s.panCount[module][channel];
    if (panCount != 0) {
      const int f = chunk.plan.panFeed[module][channel];
      gather(chunk, f, 0, frames);
      // The pan position of each sample, in place of the pan value it comes from.
      float* pan = chunk.scratch.values[f];
      for (int i = 0; i < frames; ++i) pan[i] = loop::panPosition(pan[i], panCount);
      if (program.outSend[module][0] != 0) add(0, [&](int i) { return x[i] * gain * (1.0f - pan[i]); });
      if (program.outSend[module][1] != 0) add(1, [&](int i) { return x[i] * gain * pan[i]; });
      *chunk.plan.feeds[f].field = 0.0f;
    } else if (program.outSend[module][channel] != 0) {
      add(channel, [&](int i) { return x[i] * gain; });
    }
  }
  for (int output = 0; output < kChannels; ++output) {
    s.outBus[output] = 0.0f;
    float* out = outputs[output] + chunk.start;
    const float norm = s.busNorm[output];
    const float* b = bus[output];
    if (!started[output]) {
      // No module reaches this output: each sample is its start value alone.
      std::fill_n(chunk.scratch.bus[output], frames, 0.0f);
      chunk.scratch.bus[output][0] = start[output];
    }
    if (replacing) {
      for (int i = 0; i < frames; ++i) out[i] = norm * b[i];
    } else {
      for (int i = 0; i < frames; ++i) out[i] += norm * b[i];
    }
  }
}

// Marks the samples of the chunk that recompute readers read: a send of sample i reaches its filter at sample
// i + shift, and the filters recompute where their countdowns (as the chunk starts) run out. The last sample is
// carried on to the next chunk's first.
void markRecomputeReads(Chunk& chunk) {
  eachModuleIn(chunk.plan.recomputeModules, [&chunk](int module) {
    const unsigned readers = chunk.plan.recomputeReaders[module];
    std::uint64_t* reads = chunk.scratch.recomputeReads[module];
    std::fill_n(reads, schedule::kChunkFrames / 64, std::uint64_t{0});
    const auto mark = [reads](std::int64_t i) { reads[i >> 6] |= std::uint64_t{1} << (i & 63); };
    mark(chunk.frames - 1);
    for (int target = 0; target < kModules; ++target) {
      if ((readers >> target & 1u) == 0) continue;
      const int shift = module >= target ? 1 : 0;
      for (int channel = 0; channel < kChannels; ++channel) {
        const std::int64_t first = std::max(chunk.engine.coefCountdown[target][channel], std::int32_t{0});
        for (std::int64_t i = first; i < chunk.frames; i += filter::kRecomputeInterval + 1) {
          if (i >= shift) mark(i - shift);
        }
      }
    }
  });
}

// A module processed block-wise has no node, but the sample loop still applies a gain left pending for it (sent under
// an earlier routing, or loaded with the record) to its first sample, the one it sends and outputs.
void applyLeftoverGains(ModularEngine& engine, const int (&channels)[kModules]) {
  eachModuleIn(engine.scratch->plan.blockWiseModules, [&](int module) {
    for (int channel = 0; channel < channels[module]; ++channel) {
      float& first = engine.blockBuffers[module][channel][0];
      first = loop::applyGain(engine, module, channel, first);
    }
  });
}

void runScheduled(ModularEngine& engine, const int (&channels)[kModules], float* const* outputs, std::uint32_t frames,
                  bool replacing) {
  ScheduleScratch& scratch = *engine.scratch;
  EngineState& s = *engine.state;
  applyLeftoverGains(engine, channels);
  Chunk chunk{engine,
              *engine.program,
              s,
              scratch,
              scratch.plan,
              channels,
              0,
              0,
              s.writeIndex,
              static_cast<std::uint32_t>(engine.lineMask),
              engine.lastOscFreq};
  for (std::int64_t start = 0; start < frames; start += schedule::kChunkFrames) {
    chunk.start = start;
    chunk.frames = static_cast<int>(std::min<std::int64_t>(schedule::kChunkFrames, frames - start));
    if (scratch.plan.noiseChannels > 0) noiseBlock(engine, scratch.noise, chunk.frames * scratch.plan.noiseChannels);
    markRecomputeReads(chunk);
    runNodes(chunk);
    mixOutputs(chunk, outputs, replacing);
    carryFeeds(chunk);
  }
  engine.lastOscFreq = chunk.lastOscFreq;
  engine.block.sampleIndex = frames - 1;
  s.writeIndex = static_cast<std::int32_t>(chunk.writeAt(frames));
  // The sample loop zeroes every module's pan after each sample; only sends after the receiver survive.
  float* const pans = &s.panMod[0][0];
  const unsigned kept = scratch.plan.pansKept;
  for (int k = 0; k < kModules * kChannels; ++k) pans[k] = (kept >> k & 1u) != 0 ? pans[k] : 0.0f;
}

}  // namespace

void processBlock(ModularEngine& engine, float* const* inputs, float* const* outputs, std::uint32_t frames,
                  float sampleRate, bool replacing) {
  loop::processBlockWith(engine, inputs, outputs, frames, sampleRate, replacing,
                         [](ModularEngine& blockEngine, const int(&channels)[kModules], float* const* blockOutputs,
                            std::uint32_t blockFrames, bool blockReplacing) {
                           if (!planFor(blockEngine, channels).scheduled()) return false;
                           runScheduled(blockEngine, channels, blockOutputs, blockFrames, blockReplacing);
                           return true;
                         });
}

LUMO_SCHEDULE_END
