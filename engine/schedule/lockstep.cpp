#include "engine/schedule/lockstep.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "engine/schedule/build.h"
#include "engine/schedule/feeds.h"
#include "engine/schedule/fused_groups.h"
#include "engine/schedule/lane_runner.h"

LUMO_SCHEDULE_BEGIN

namespace {

// The lockstep run. A loop whose rounds advance only a few samples (a delay line read within a few samples of its
// write, modules feeding each other without a delay) pays a round's overhead for each of them; its nodes then take
// the rest of the chunk one sample of all of them at a time, in the sample-by-sample loop's order, each on lanes
// built once.

// A node evaluated one sample at a time.
class SampleStepper {
 public:
  virtual ~SampleStepper() = default;
  virtual void step(int i) = 0;
  virtual void finish(int last) = 0;
};

// A whole module: every step of each channel sample by sample.
template <int Channels, class Source, class Processor>
class ModuleStepper final : public SampleStepper {
 public:
  ModuleStepper(Chunk& chunk, const Node& node)
      : channels_(perChannel<Channels>([&](int channel) { return Channel(chunk, node, channel, true); })) {}
  void step(int i) override {
    for (Channel& channel : channels_) channel(i);
  }
  void finish(int last) override {
    for (Channel& channel : channels_) channel.finish(last);
  }

 private:
  using Channel = FusedChannel<Source, Processor>;

  std::array<Channel, Channels> channels_;
};

// The write half of a split delay line: its source, the received audio and gain, the write.
template <int Channels, class Source>
class LineWriteStepper final : public SampleStepper {
 public:
  LineWriteStepper(Chunk& chunk, const Node& node)
      : x_{chunk.scratch.received[0], chunk.scratch.received[1]},
        source_(makeLanes<Source, Channels>(chunk, node, x_)),
        receive_(makeLanes<ReceiveLane, Channels>(chunk, node, x_)),
        write_(makeLanes<LineWriteLane, Channels>(chunk, node, x_)) {}
  void step(int i) override {
    for (int channel = 0; channel < Channels; ++channel) {
      source_[channel](i);
      if (receive_[channel].active()) receive_[channel](i);
      write_[channel](i);
    }
  }
  void finish(int last) override {
    for (int channel = 0; channel < Channels; ++channel) {
      source_[channel].finish(last);
      receive_[channel].finish(last);
      write_[channel].finish(last);
    }
  }

 private:
  float* x_[kChannels];
  std::array<Source, Channels> source_;
  std::array<ReceiveLane, Channels> receive_;
  std::array<LineWriteLane, Channels> write_;
};

// The read half of a split delay line, from sample i0 on: the delays where they are not known yet, the read and the
// send amounts.
template <int Channels>
class LineReadStepper final : public SampleStepper {
 public:
  LineReadStepper(Chunk& chunk, const Node& node, int i0, bool delaysKnown)
      : times_(perChannel<Channels>(
            [&](int channel) { return TimeInputs(chunk, node.module, channel, node.inputs[channel]); })),
        readers_(perChannel<Channels>([&](int channel) {
          return LineRead(chunk, times_[channel], node.module, channel, i0, chunk.scratch.delays[node.module][channel]);
        })),
        delaysKnown_(delaysKnown),
        amounts_(makeLanes<AmountLane, Channels>(chunk, node, kNoStreams)),
        samples_{chunk.scratch.samples(node.module, 0), chunk.scratch.samples(node.module, 1)},
        delays_{chunk.scratch.delays[node.module][0], chunk.scratch.delays[node.module][1]} {}
  void step(int i) override {
    for (int channel = 0; channel < Channels; ++channel) {
      if (!delaysKnown_ && (times_[channel].counted() || times_[channel].period()))
        times_[channel].delays(i, i + 1, delays_[channel]);
      samples_[channel][i] = readers_[channel].at(i);
      if (amounts_[channel].active()) amounts_[channel](i);
    }
  }
  void finish(int last) override {
    for (int channel = 0; channel < Channels; ++channel) {
      amounts_[channel].finish(last);
      times_[channel].finish(false);
    }
  }

 private:
  static constexpr float* kNoStreams[kChannels] = {};

  std::array<TimeInputs, Channels> times_;
  std::array<LineRead, Channels> readers_;
  bool delaysKnown_;
  std::array<AmountLane, Channels> amounts_;
  float* samples_[kChannels];
  float* delays_[kChannels];
};

// Builds the stepper of a node, from where the node stands, in `storage`; a read half's delays may be known.
SampleStepper* makeStepper(Chunk& chunk, const Node& node, bool delaysKnown, std::byte* storage) {
  const int module = node.module;
  const bool two = chunk.channels[module] == 2;
  SampleStepper* made = nullptr;
  auto place = [&](auto type, auto&&... arguments) {
    using Stepper = typename decltype(type)::type;
    static_assert(sizeof(Stepper) <= schedule::kStepperBytes && alignof(Stepper) <= schedule::kStepperAlignment);
    made = new (storage) Stepper(arguments...);
  };
  if (node.kind == NodeKind::DelayRead) {
    const int i0 = static_cast<int>(node.progress - chunk.start);
    if (two) {
      place(std::type_identity<LineReadStepper<2>>{}, chunk, node, i0, delaysKnown);
    } else {
      place(std::type_identity<LineReadStepper<1>>{}, chunk, node, i0, delaysKnown);
    }
    return made;
  }
  withSource(chunk, module, [&](auto source) {
    using Source = typename decltype(source)::type;
    if (node.kind == NodeKind::DelayWrite) {
      if (two) return place(std::type_identity<LineWriteStepper<2, Source>>{}, chunk, node);
      return place(std::type_identity<LineWriteStepper<1, Source>>{}, chunk, node);
    }
    withProcessor(chunk, module, [&](auto processor) {
      using Processor = typename decltype(processor)::type;
      if (two) return place(std::type_identity<ModuleStepper<2, Source, Processor>>{}, chunk, node);
      place(std::type_identity<ModuleStepper<1, Source, Processor>>{}, chunk, node);
    });
  });
  return made;
}

// What a converted feed gathers after the chunk's first sample: every send is added by the reader itself.
constexpr float kNothingGathered[schedule::kChunkFrames] = {};

// Whether a feed's senders can be read live by its receiver in the lockstep run: plain sums of products (no counts,
// no frequencies), as few as a node's own sends, read from sample 1 on (sample 0 starts from the state).
bool readsLive(const Chunk& chunk, const Feed& feed, const Node& receiver) {
  if (feed.counter != nullptr || feed.count > kSendSlots || receiver.progress == chunk.start) return false;
  for (int q = feed.first; q < feed.first + feed.count; ++q) {
    const Value value = chunk.plan.contributors[q].value;
    if (value != Value::Product && value != Value::Scaled) return false;
  }
  return true;
}

// The receiver's view of a feed read live: its senders become sends of its own, in their adding order. A send of
// the same sample reads one sample further on, as an own send reads the sample before.
void readLive(const Chunk& chunk, const Feed& feed, schedule::FeedView& view) {
  const int channel = feed.channel;
  view.values = kNothingGathered;
  for (int q = feed.first + feed.selfCount; q < feed.first + feed.count; ++q) {
    const Contributor& c = chunk.plan.contributors[q];
    const int ahead = 1 - c.shift;
    view.own[view.ownCount++] = schedule::OwnSend{chunk.samples(c.module, channel) + ahead,
                                                  chunk.amountStreamed(c.module, channel, c.slot)
                                                      ? chunk.scratch.amount[c.module][channel][c.slot] + ahead
                                                      : nullptr,
                                                  &chunk.program.modAmount[c.module][c.slot], c.scale};
  }
}

// Whether every sender of a feed (but the receiver itself) has sent all it sends into the chunk.
bool feedDone(const Chunk& chunk, const Feed& feed) {
  for (int q = feed.first + feed.selfCount; q < feed.first + feed.count; ++q) {
    const Contributor& c = chunk.plan.contributors[q];
    const int producer = chunk.plan.producer[c.module];
    if (producer >= 0 && chunk.plan.nodes[producer].progress + c.shift < chunk.start + chunk.frames) return false;
  }
  return true;
}

// A module and a delay line that feed each other plain audio and nothing else, as a flanger's or a comb filter's
// loop does: the module takes its source and the line's read of the sample before, the line takes the module's
// sample. In the lockstep run the three take one loop over the samples, each step written out for this shape: the
// operations of their lanes, without the lanes' tests and calls. It takes over the loop whatever its delay: cheaper
// than rounds that advance a few dozen samples, and as cheap as longer ones.
class DelayLoop {
 public:
  // Whether the lockstep members form the loop: the module first, then the write and read halves of the line, each
  // on both channels; the read's delays known (its senders done).
  static bool fits(const Chunk& chunk, const Node* const* members, int count) {
    if (count != 3) return false;
    const Node& module = *members[0];
    const Node& write = *members[1];
    const Node& read = *members[2];
    if (module.kind != NodeKind::Module || write.kind != NodeKind::DelayWrite || read.kind != NodeKind::DelayRead ||
        write.module != read.module || chunk.program.procType[module.module] != proc::Thru ||
        chunk.channels[module.module] != kChannels || chunk.channels[write.module] != kChannels) {
      return false;
    }
    const bool delaysKnown = limitOf(chunk.plan, read, chunk.start + chunk.frames) == chunk.start + chunk.frames;
    for (int channel = 0; channel < kChannels; ++channel) {
      const TimeInputs time(chunk, read.module, channel, read.inputs[channel]);
      if (!delaysKnown && (time.counted() || time.period())) return false;
      if (!receivesOnly(chunk, module, channel, chunk.samples(read.module, channel)) ||
          !receivesOnly(chunk, write, channel, chunk.samples(module.module, channel) + 1) ||
          !sendsFixedAmounts(read, channel)) {
        return false;
      }
    }
    return true;
  }

  DelayLoop(const Chunk& chunk, const Node& module, const Node& write, const Node& read, int i0)
      : chunk_(chunk),
        readers_{LineRead(chunk, TimeInputs(chunk, read.module, 0, read.inputs[0]), read.module, 0, i0,
                          chunk.scratch.delays[read.module][0]),
                 LineRead(chunk, TimeInputs(chunk, read.module, 1, read.inputs[1]), read.module, 1, i0,
                          chunk.scratch.delays[read.module][1])} {
    for (int channel = 0; channel < kChannels; ++channel) {
      Channel& c = channel_[channel];
      c.moduleSource = sourceOf(chunk, module.module, channel);
      c.moduleNorm = chunk.engine.inputNorm[module.module];
      c.readAmount = *module.inputs[channel][Pending::Audio].own[0].amount;
      c.moduleSamples = chunk.scratch.samples(module.module, channel);
      c.writeSource = sourceOf(chunk, write.module, channel);
      c.writeNorm = chunk.engine.inputNorm[write.module];
      c.moduleAmount = *write.inputs[channel][Pending::Audio].own[0].amount;
      c.line = chunk.engine.lineStart[write.module][channel];
      c.readSamples = chunk.scratch.samples(read.module, channel);
    }
    sameDelays_ = readers_[0].modulated() &&
                  TimeInputs(chunk, read.module, 0, read.inputs[0])
                      .sameDelaysAs(TimeInputs(chunk, read.module, 1, read.inputs[1]), i0, chunk.frames);
  }

  // Samples [i0, i1) of the three, from the chunk's second sample on (the first starts from what the state holds).
  // Where the line as written before a stretch of samples serves all their reads (a delay of more than a few
  // samples), the stretch is read first and then taken as a block; a shorter delay's reads wait on the writes just
  // before them, sample by sample.
  void run(int i0, int i1) const {
    Channel c[kChannels];
    std::copy_n(channel_, kChannels, c);
    int i = i0;
    while (i < i1) {
      const int end = readAhead(i, i1);
      if (end - i >= kShortestStretch) {
        for (Channel& channel : c) runStretch(channel, i, end);
        i = end;
        continue;
      }
      for (const int stop = std::min(i1, i + kSampleSteps); i < stop; ++i) step(c, i);
    }
  }

 private:
  // A stretch shorter than this is left to the sample steps, and they take this many before the next try.
  static constexpr int kShortestStretch = 4;
  static constexpr int kSampleSteps = 16;

  struct Channel {
    const float* moduleSource;
    float moduleNorm;
    float readAmount;
    float* moduleSamples;
    const float* writeSource;
    float writeNorm;
    float moduleAmount;
    float* line;
    float* readSamples;
  };

  // Whether the audio a node receives on a channel is one fixed send read live from `sender` (sample i - 1 of it at
  // sample i) and nothing else reaches the node: no gain, no send amounts.
  static bool receivesOnly(const Chunk& chunk, const Node& node, int channel, const float* sender) {
    const SourceKind source = sourceKindOf(chunk.program.sourceType[node.module]);
    if (source != SourceKind::Input && source != SourceKind::Silence) return false;
    const FeedView& audio = node.inputs[channel][Pending::Audio];
    if (!audio.fed() || !readsOneFixedSend(audio) || audio.feed->count != 1 || audio.own[0].x != sender) return false;
    for (int p = 0; p < schedule::kPendingKinds; ++p) {
      if (p != static_cast<int>(Pending::Audio) && node.inputs[channel].of[p].fed()) return false;
    }
    return true;
  }

  // Whether no other module modulates the amounts of the read half's sends.
  static bool sendsFixedAmounts(const Node& read, int channel) {
    return !read.inputs[channel][Pending::Amount0].fed() && !read.inputs[channel][Pending::Amount1].fed();
  }

  static constexpr float kSilentSource[schedule::kChunkFrames] = {};

  // A silent source reads zeros, as the lanes add silence.
  static const float* sourceOf(const Chunk& chunk, int module, int channel) {
    if (sourceKindOf(chunk.program.sourceType[module]) == SourceKind::Silence) return kSilentSource;
    return loop::hostAudioOf(chunk.engine, module, channel) + chunk.start;
  }

  // The module's sample i, from its source and the line's read of the sample before (loop::receiveAudio).
  [[gnu::always_inline]] static float moduleSample(const Channel& c, int i) {
    return c.moduleNorm * (c.moduleSource[i] + (0.0f + c.readAmount * c.readSamples[i - 1]));
  }
  // What the line takes at sample i, from its source and the module's sample x (loop::receiveAudio).
  [[gnu::always_inline]] static float lineSample(const Channel& c, int i, float x) {
    return c.writeNorm * (c.writeSource[i] + (0.0f + c.moduleAmount * x));
  }

  // Sample i of the three on both channels, as the sample loop takes it.
  void step(Channel* c, int i) const {
    const std::int64_t write = chunk_.writeAt(chunk_.start + i);
    for (int channel = 0; channel < kChannels; ++channel) {
      const float x = moduleSample(c[channel], i);
      c[channel].moduleSamples[i] = x;
      c[channel].line[write] = lineSample(c[channel], i, x);
      c[channel].readSamples[i] =
          delay::readLinePointwise(c[channel].line, chunk_.mask, write, readers_[channel].delayAt(i));
    }
  }

  // Reads the samples from i on that the line as written before sample i serves, as far as the vector reads take
  // them; answers where they end.
  int readAhead(int i, int i1) const {
    float* const out[kChannels] = {channel_[0].readSamples, channel_[1].readSamples};
    return readChannelsUntil<true>(readers_, out, kChannels, sameDelays_, i, i1, chunk_.start + i);
  }

  // The module and the write of samples [i0, i1) on one channel, whose reads are done.
  void runStretch(const Channel& c, int i0, int i1) const {
    float written[schedule::kChunkFrames];
    for (int i = i0; i < i1; ++i) {
      const float x = moduleSample(c, i);
      c.moduleSamples[i] = x;
      written[i] = lineSample(c, i, x);
    }
    writeLine(c.line, chunk_, written, i0, i1);
  }

  const Chunk& chunk_;
  LineRead readers_[kChannels];
  Channel channel_[kChannels] = {};
  bool sameDelays_ = false;  // both channels read at the same delays: the reads share their positions
};

}  // namespace

int lockstepMembers(const Chunk& chunk, int (&members)[schedule::kMaxNodes]) {
  const Plan& plan = chunk.plan;
  const std::int64_t end = chunk.start + chunk.frames;
  bool kept[schedule::kMaxNodes] = {};
  for (int n = 0; n < plan.nodeCount; ++n) kept[n] = plan.nodes[n].progress < end;
  for (bool changed = true; changed;) {
    changed = false;
    bool waitedFor[schedule::kMaxNodes] = {};
    for (int n = 0; n < plan.nodeCount; ++n) {
      if (!kept[n]) continue;
      const Node& node = plan.nodes[n];
      for (int q = 0; q < node.depCount; ++q) waitedFor[node.deps[q].node] = true;
      if (node.kind == NodeKind::DelayRead) waitedFor[node.partner] = true;
    }
    for (int n = 0; n < plan.nodeCount; ++n) {
      if (kept[n] && !waitedFor[n]) {
        kept[n] = false;
        changed = true;
      }
    }
  }
  int count = 0;
  for (int n = 0; n < plan.nodeCount; ++n) {
    if (kept[n]) members[count++] = n;
  }
  std::sort(members, members + count, [&plan](int a, int b) {
    const Node& na = plan.nodes[a];
    const Node& nb = plan.nodes[b];
    if (na.module != nb.module) return na.module < nb.module;
    return na.kind == NodeKind::DelayWrite && nb.kind != NodeKind::DelayWrite;
  });
  return count;
}

// Each node's feeds from other nodes are read live where they can be; the rest are gathered beforehand when their
// senders are done, or else sample by sample.
void runLockstep(Chunk& chunk, const int* members, int count) {
  Plan& plan = chunk.plan;
  const std::int64_t end = chunk.start + chunk.frames;
  SampleStepper* steppers[schedule::kMaxNodes];
  int perSample[schedule::kMaxNodes][kChannels * schedule::kPendingKinds];
  int perSampleCount[schedule::kMaxNodes] = {};
  // Until the node that stands furthest on (together) is reached, some nodes skip samples they have; from there on
  // all take each.
  std::int64_t first = end;
  std::int64_t together = chunk.start;
  bool gathering = false;
  bool gathersAfterFirst = false;  // a feed that is not read live, gathered sample by sample
  // A feed read live takes the place of its view in the node for the run; the views it replaces are put back after.
  FeedView* replaced[schedule::kMaxFeeds];
  int replacedCount = 0;
  const Node* nodes[schedule::kMaxNodes] = {};
  for (int n = 0; n < count; ++n) {
    Node& node = plan.nodes[members[n]];
    const int from = static_cast<int>(node.gathered - chunk.start);
    const bool sendersDone = limitOf(plan, node, end) == end;
    if (sendersDone) {
      prepareInputs(chunk, node, chunk.frames);
    } else {
      for (int q = 0; q < node.feedCount; ++q) {
        const int f = node.feeds[q];
        const Feed& feed = plan.feeds[f];
        if (feed.live) {
          // Its first sample waits for the sends of that sample, like a feed gathered sample by sample.
          if (from == 0) perSample[n][perSampleCount[n]++] = f;
        } else if (feedDone(chunk, feed)) {
          if (from < chunk.frames) gather(chunk, f, from, chunk.frames);
        } else if (readsLive(chunk, feed, node)) {
          FeedView& view = node.inputs[feed.channel].of[static_cast<int>(feed.pending)];
          chunk.scratch.replacedViews[replacedCount] = view;
          replaced[replacedCount++] = &view;
          readLive(chunk, feed, view);
        } else {
          perSample[n][perSampleCount[n]++] = f;
          gathersAfterFirst = true;
        }
      }
      node.gathered = end;
    }
    steppers[n] = makeStepper(chunk, node, sendersDone, chunk.scratch.steppers[n]);
    nodes[n] = &node;
    first = std::min(first, node.progress);
    together = std::max(together, node.progress);
    gathering = gathering || perSampleCount[n] > 0;
  }
  auto sample = [&](std::int64_t t, auto skipping, auto gathered) {
    const int i = static_cast<int>(t - chunk.start);
    for (int n = 0; n < count; ++n) {
      if constexpr (decltype(skipping)::value) {
        if (plan.nodes[members[n]].progress > t) continue;
      }
      if constexpr (decltype(gathered)::value) {
        for (int q = 0; q < perSampleCount[n]; ++q) gatherFeed(chunk, perSample[n][q], i, i + 1);
      }
      steppers[n]->step(i);
    }
  };
  for (std::int64_t t = first; t < together; ++t) sample(t, std::true_type{}, std::true_type{});
  if (!gathersAfterFirst && DelayLoop::fits(chunk, nodes, count)) {
    std::int64_t t = together;
    // The chunk's first sample gathers what the loop's feeds start from.
    if (t == chunk.start) sample(t++, std::false_type{}, std::true_type{});
    const int i0 = static_cast<int>(t - chunk.start);
    DelayLoop(chunk, *nodes[0], *nodes[1], *nodes[2], i0).run(i0, chunk.frames);
  } else if (gathering) {
    for (std::int64_t t = together; t < end; ++t) sample(t, std::false_type{}, std::true_type{});
  } else {
    for (std::int64_t t = together; t < end; ++t) sample(t, std::false_type{}, std::false_type{});
  }
  for (int n = 0; n < count; ++n) {
    steppers[n]->finish(chunk.frames - 1);
    std::destroy_at(steppers[n]);
    plan.nodes[members[n]].progress = end;
  }
  for (int k = 0; k < replacedCount; ++k) *replaced[k] = chunk.scratch.replacedViews[k];
}

bool formsDelayLoop(const Chunk& chunk, const int* members, int count) {
  if (count != 3) return false;
  const Plan& plan = chunk.plan;
  const Node* nodes[] = {&plan.nodes[members[0]], &plan.nodes[members[1]], &plan.nodes[members[2]]};
  return DelayLoop::fits(chunk, nodes, count);
}

LUMO_SCHEDULE_END
