// Modules whose steps read what they sent in the sample before: each channel's steps run sample by sample on lanes
// held in local objects, and several such modules of the same kinds run side by side.
#pragma once

#include "engine/schedule/build.h"
#include "engine/schedule/chunk.h"
#include "engine/schedule/lane_runner.h"

LUMO_SCHEDULE_BEGIN

// One channel of a module whose steps read what it sent in the sample before. The received audio and the processor
// run sample by sample, on lanes held in plain local objects, so that their state can stay in registers; the source
// runs before as a pass and the send amounts after, unless the module's own sends reach them too, or every step is
// to run sample by sample (everySample).
template <class Source, class Processor>
class FusedChannel {
 public:
  [[gnu::always_inline]] FusedChannel(Chunk& chunk, const Node& node, int channel, bool everySample = false)
      : source_(chunk, node.module, channel, chunk.scratch.samples(node.module, channel), node.inputs[channel]),
        receive_(chunk, node.module, channel, chunk.scratch.samples(node.module, channel), node.inputs[channel]),
        processor_(chunk, node.module, channel, chunk.scratch.samples(node.module, channel), node.inputs[channel]),
        amounts_(chunk, node.module, channel, chunk.scratch.samples(node.module, channel), node.inputs[channel]) {
    const schedule::ChannelFeeds& in = node.inputs[channel];
    sourceInside_ = everySample || readsOwn(in[Pending::OscFreq]) || readsOwn(in[Pending::OscTracked]) ||
                    readsOwn(in[Pending::Shape]);
    amountsInside_ = everySample;
    for (const Pending pending : {Pending::Audio, Pending::OscFreq, Pending::Shape, Pending::Exponent,
                                  Pending::DelayTime, Pending::FilterFreq, Pending::FilterQ}) {
      for (int o = 0; o < in[pending].ownCount; ++o)
        amountsInside_ = amountsInside_ || in[pending].own[o].amounts != nullptr;
    }
  }
  void before(int i0, int i1) {
    if (!sourceInside_) runOne(source_, i0, i1);
  }
  [[gnu::always_inline]] void operator()(int i) {
    if (sourceInside_) source_(i);
    if (receive_.active()) receive_(i);
    if (processor_.active()) processor_(i);
    if (amountsInside_ && amounts_.active()) amounts_(i);
  }
  void after(int i0, int i1) {
    if (!amountsInside_) runOne(amounts_, i0, i1);
    finish(i1 - 1);
  }
  void finish(int last) {
    source_.finish(last);
    receive_.finish(last);
    processor_.finish(last);
    amounts_.finish(last);
  }

 private:
  Source source_;
  ReceiveLane receive_;
  Processor processor_;
  AmountLane amounts_;
  bool sourceInside_ = false;
  bool amountsInside_ = false;
};

// Runs fused modules of the same kinds of source and processor over samples [i0, i1): all as feedback filters
// when they are, otherwise in pairs.
void runFusedGroup(Chunk& chunk, const Node* const* nodes, int count, int i0, int i1);
// Whether two fused modules run on the same lanes, so that they can run together.
bool fuseTogether(const Chunk& chunk, const Node& a, const Node& b);

LUMO_SCHEDULE_END
