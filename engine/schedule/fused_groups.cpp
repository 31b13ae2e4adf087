#include "engine/schedule/fused_groups.h"

#include <algorithm>
#include <cstdint>

#include "engine/schedule/build.h"

LUMO_SCHEDULE_BEGIN

namespace {

template <class... Lanes>
void runFusedLanes(int i0, int i1, Lanes&... lanes) {
  (lanes.before(i0, i1), ...);
  for (int i = i0; i < i1; ++i) (lanes(i), ...);
  (lanes.after(i0, i1), ...);
}

// Runs one or two fused modules of the same kinds of source and processor together, their channels interleaved: a
// module feeding itself is a chain of dependent operations from sample to sample, and the chains of independent
// channels overlap.
template <int Nodes, int Channels, class Source, class Processor>
void runFusedNodes(Chunk& chunk, const Node* const* nodes, int i0, int i1) {
  using Lane = FusedChannel<Source, Processor>;
  if constexpr (Nodes == 1 && Channels == 1) {
    Lane a(chunk, *nodes[0], 0);
    runFusedLanes(i0, i1, a);
  } else if constexpr (Nodes == 1) {
    Lane a(chunk, *nodes[0], 0);
    Lane b(chunk, *nodes[0], 1);
    runFusedLanes(i0, i1, a, b);
  } else if constexpr (Channels == 1) {
    Lane a(chunk, *nodes[0], 0);
    Lane b(chunk, *nodes[1], 0);
    runFusedLanes(i0, i1, a, b);
  } else {
    Lane a(chunk, *nodes[0], 0);
    Lane b(chunk, *nodes[0], 1);
    Lane c(chunk, *nodes[1], 0);
    Lane target(chunk, *nodes[1], 1);
    runFusedLanes(i0, i1, a, b, c, target);
  }
}

// Module channels that feed their own audio back into a resonant filter: each sample waits for the one before
// through a long chain of dependent operations, so the chains of many such channels run side by side, one sample
// of each in turn, from state kept in arrays.
template <std::int16_t Type>
class FeedbackFilters {
 public:
  static constexpr int kMost = kModules * kChannels;

  // Whether a channel of a fused node is one: host audio or nothing as source, a fixed own send of audio
  // (plus at most one other sender), no other own send, no gain, and the countdown of its coefficients at
  // `countdown`.
  static bool fits(const Chunk& chunk, const Node& node, int channel, std::int32_t countdown) {
    const int module = node.module;
    const std::int16_t sourceType = chunk.program.sourceType[module];
    const schedule::ChannelFeeds& in = node.inputs[channel];
    const FeedView& audio = in[Pending::Audio];
    const bool ownAudio = audio.ownCount == 1 && audio.own[0].amounts == nullptr && audio.own[0].scale == nullptr &&
                          audio.feed->count <= 2;
    bool otherOwn = false;
    for (const FeedView& feed : in.of) otherOwn = otherOwn || (&feed != &audio && feed.ownCount > 0);
    return (isInputSource(sourceType) || sourceType == source::None) && ownAudio && !otherOwn &&
           !in[Pending::Gain].fed() && chunk.engine.coefCountdown[module][channel] == countdown;
  }

  void add(Chunk& chunk, const Node& node, int channel) {
    const int k = count_++;
    const int module = node.module;
    const schedule::ChannelFeeds& in = node.inputs[channel];
    const FeedView& audio = in[Pending::Audio];
    lane_[k] = Lane{&chunk, module, channel, &in};
    input_[k] = isInputSource(chunk.program.sourceType[module])
                    ? loop::hostAudioOf(chunk.engine, module, channel) + chunk.start
                    : nullptr;
    out_[k] = chunk.scratch.samples(module, channel);
    others_[k] = audio.feed->count > 1 ? audio.values : nullptr;
    first_[k] = audio.values[0];
    norm_[k] = chunk.engine.inputNorm[module];
    ownAmount_[k] = *audio.own[0].amount;
    a1_[k] = chunk.engine.coefA1[module][channel];
    a2_[k] = chunk.engine.coefA2[module][channel];
    b_[k] = chunk.engine.coefB[module][channel];
    g_[k] = chunk.engine.coefG[module][channel];
    y1_[k] = chunk.state.filterMem[module][0][channel];
    y2_[k] = chunk.state.filterMem[module][1][channel];
    countdown_ = chunk.engine.coefCountdown[module][channel];
  }

  void run(int i0, int i1) {
    int i = i0;
    if (i == 0) {
      if (filter::recomputeDue(countdown_)) recompute(0);
      for (int k = 0; k < count_; ++k) step(k, 0, first_[k]);
      i = 1;
    }
    if (alikeInputs()) {
      runAcross(i, i1);
      return;
    }
    for (; i < i1; ++i) {
      if (filter::recomputeDue(countdown_)) recompute(i);
      for (int k = 0; k < count_; ++k) {
        float audio = 0.0f + ownAmount_[k] * out_[k][i - 1];
        if (others_[k] != nullptr) audio = audio + others_[k][i];
        step(k, i, audio);
      }
    }
  }

  void finish(int last) {
    for (int k = 0; k < count_; ++k) {
      const Lane& lane = lane_[k];
      ModularEngine& e = lane.chunk->engine;
      e.coefA1[lane.module][lane.channel] = a1_[k];
      e.coefA2[lane.module][lane.channel] = a2_[k];
      e.coefB[lane.module][lane.channel] = b_[k];
      e.coefG[lane.module][lane.channel] = g_[k];
      e.coefCountdown[lane.module][lane.channel] = countdown_;
      lane.chunk->state.filterMem[lane.module][0][lane.channel] = y1_[k];
      lane.chunk->state.filterMem[lane.module][1][lane.channel] = y2_[k];
      filter::dropFilterModulation(e, lane.module, lane.channel);
      (*lane.in)[Pending::Audio].leaveConsumed(last);
    }
  }

 private:
  struct Lane {
    Chunk* chunk;
    int module;
    int channel;
    const schedule::ChannelFeeds* in;
  };

  // The received audio (loop::receiveAudio) and the filter of lane k at sample i.
  [[gnu::always_inline]] void step(int k, int i, float audio) {
    const float source = input_[k] != nullptr ? input_[k][i] : 0.0f;
    const filter::Coefficients c{a1_[k], a2_[k], b_[k], g_[k]};
    out_[k][i] = filter::resonate<Type>(c, y1_[k], y2_[k], norm_[k] * (source + audio));
  }

  // Every channel with host audio as source, or every one without; none with other senders.
  bool alikeInputs() const {
    for (int k = 0; k < count_; ++k) {
      if (others_[k] != nullptr || (input_[k] != nullptr) != (input_[0] != nullptr)) return false;
    }
    return true;
  }

  // The samples from the second one on when the inputs are alike: the channels side by side, in a loop over lanes
  // that vectorises; the sources are laid out sample by sample beforehand (a vector loaded right after the single
  // stores that fill it waits for them), and each sample's outputs are stored after it.
  void runAcross(int i0, int i1) {
    const int lanes = (count_ + 3) & ~3;
    static constexpr float kNoSource[kMost] = {};
    float(*sources)[kMost] = lane_[0].chunk->scratch.filterSources;
    float previous[kMost] = {};
    float norm[kMost] = {};
    float ownAmount[kMost] = {};
    double a1[kMost] = {};
    double a2[kMost] = {};
    double b[kMost] = {};
    double g[kMost] = {};
    double y1[kMost] = {};
    double y2[kMost] = {};
    auto load = [&] {
      for (int k = 0; k < count_; ++k) {
        a1[k] = a1_[k];
        a2[k] = a2_[k];
        b[k] = b_[k];
        g[k] = g_[k];
      }
    };
    for (int k = 0; k < count_; ++k) {
      previous[k] = out_[k][i0 - 1];
      norm[k] = norm_[k];
      ownAmount[k] = ownAmount_[k];
      y1[k] = y1_[k];
      y2[k] = y2_[k];
    }
    load();
    const bool sourced = input_[0] != nullptr;
    if (sourced) {
      for (int i = i0; i < i1; ++i) {
        for (int k = 0; k < lanes; ++k) sources[i][k] = k < count_ ? input_[k][i] : 0.0f;
      }
    }
    for (int i = i0; i < i1; ++i) {
      if (filter::recomputeDue(countdown_)) {
        recompute(i);
        load();
      }
      const float* source = sourced ? sources[i] : kNoSource;
      for (int k = 0; k < lanes; ++k) {
        const float audio = 0.0f + ownAmount[k] * previous[k];
        const filter::Coefficients c{a1[k], a2[k], b[k], g[k]};
        previous[k] = filter::resonate<Type>(c, y1[k], y2[k], norm[k] * (source[k] + audio));
      }
      for (int k = 0; k < count_; ++k) out_[k][i] = previous[k];
    }
    for (int k = 0; k < count_; ++k) {
      y1_[k] = y1[k];
      y2_[k] = y2[k];
    }
  }

  void recompute(int i) {
    for (int k = 0; k < count_; ++k) {
      const Lane& lane = lane_[k];
      const schedule::ChannelFeeds& in = *lane.in;
      const ProgramRecord& program = lane.chunk->program;
      const bool tracked = in[Pending::FilterTracked].counted(i);
      const float f =
          filter::centreFrequency(tracked, tracked ? in[Pending::FilterTracked].value(i) : 0.0f,
                                  program.filterFreq[lane.module], in[Pending::FilterFreq].valueOr(i, 0.0f));
      const filter::Coefficients c =
          filter::coefficients(Type, f, program.filterQ[lane.module] + in[Pending::FilterQ].valueOr(i, 0.0f),
                               lane.chunk->engine.block.invSr);
      a1_[k] = c.a1;
      a2_[k] = c.a2;
      b_[k] = c.b;
      g_[k] = c.g;
    }
  }

  int count_ = 0;
  std::int32_t countdown_ = 0;
  Lane lane_[kMost];
  const float* input_[kMost];
  float* out_[kMost];
  const float* others_[kMost];
  float first_[kMost];
  float norm_[kMost];
  float ownAmount_[kMost];
  double a1_[kMost];
  double a2_[kMost];
  double b_[kMost];
  double g_[kMost];
  double y1_[kMost];
  double y2_[kMost];
};

}  // namespace

void runFusedGroup(Chunk& chunk, const Node* const* nodes, int count, int i0, int i1) {
  const int module = nodes[0]->module;
  const int channels = chunk.channels[module];
  bool feedback = false;
  filter::withFilterType(chunk.program.procType[module], [&](auto filterType) {
    using Filters = FeedbackFilters<decltype(filterType)::value>;
    if (!isFilter(chunk.program.procType[module])) return;
    const std::int32_t countdown = chunk.engine.coefCountdown[module][0];
    for (int n = 0; n < count; ++n) {
      for (int channel = 0; channel < channels; ++channel) {
        if (!Filters::fits(chunk, *nodes[n], channel, countdown)) return;
      }
    }
    Filters filters;
    for (int n = 0; n < count; ++n) {
      for (int channel = 0; channel < channels; ++channel) filters.add(chunk, *nodes[n], channel);
    }
    filters.run(i0, i1);
    filters.finish(i1 - 1);
    for (int n = 0; n < count; ++n) {
      for (int channel = 0; channel < channels; ++channel) {
        AmountLane amounts(chunk, nodes[n]->module, channel, nullptr, nodes[n]->inputs[channel]);
        runOne(amounts, i0, i1);
        amounts.finish(i1 - 1);
      }
    }
    feedback = true;
  });
  if (feedback) return;
  const bool two = channels == 2;
  for (int n = 0; n < count; n += 2) {
    const int pair = std::min(2, count - n);
    withSource(chunk, module, [&](auto source) {
      using Source = typename decltype(source)::type;
      withProcessor(chunk, module, [&](auto processor) {
        using Processor = typename decltype(processor)::type;
        if (pair == 2 && two) return runFusedNodes<2, 2, Source, Processor>(chunk, nodes + n, i0, i1);
        if (pair == 2) return runFusedNodes<2, 1, Source, Processor>(chunk, nodes + n, i0, i1);
        if (two) return runFusedNodes<1, 2, Source, Processor>(chunk, nodes + n, i0, i1);
        return runFusedNodes<1, 1, Source, Processor>(chunk, nodes + n, i0, i1);
      });
    });
  }
}

bool fuseTogether(const Chunk& chunk, const Node& a, const Node& b) {
  const ProgramRecord& program = chunk.program;
  return b.ownSends && b.kind == NodeKind::Module &&
         sourceKindOf(program.sourceType[a.module]) == sourceKindOf(program.sourceType[b.module]) &&
         program.procType[a.module] == program.procType[b.module] &&
         chunk.channels[a.module] == chunk.channels[b.module];
}

LUMO_SCHEDULE_END
