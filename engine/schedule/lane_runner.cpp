#include "engine/schedule/lane_runner.h"

#include <array>
#include <cstdint>

#include "engine/schedule/build.h"

LUMO_SCHEDULE_BEGIN

namespace {

// The lanes of one filter module running beside another's (see runFilterModules), but for its source.
template <int Channels, std::int16_t Type>
struct FilterModuleLanes {
  FilterModuleLanes(Chunk& chunk, const Node& module, int i0, int i1)
      : node(module),
        x{chunk.scratch.samples(module.module, 0), chunk.scratch.samples(module.module, 1)},
        receive(makeLanes<ReceiveLane, Channels>(chunk, module, x)),
        filter(makeLanes<FilterLane<Type>, Channels>(chunk, module, x)),
        amounts(makeLanes<AmountLane, Channels>(chunk, module, x)) {
    if constexpr (Channels == 2) {
      restAlike = filter[1].alike(filter[0]) && amounts[1].alike(amounts[0]) && receivingAlike(receive, module, i0, i1);
    }
  }

  const Node& node;
  float* x[kChannels];
  std::array<ReceiveLane, Channels> receive;
  std::array<FilterLane<Type>, Channels> filter;
  std::array<AmountLane, Channels> amounts;
  bool restAlike = false;
  bool alike = false;
  int width = Channels;  // the channels that run; with alike lanes the second takes the first one's stream and state
};

// A step on the first `width` of its lanes: the first alone, or all.
template <class Lane, std::size_t Channels>
void runOnChannels(std::array<Lane, Channels>& lanes, int width, int i0, int i1) {
  if (width == 1) {
    runStep(std::span<Lane, 1>(lanes.data(), 1), i0, i1);
  } else if constexpr (Channels == 2) {
    runStep(std::span<Lane, 2>(lanes), i0, i1);
  }
}

// The source step of a module running beside another: on the first channel alone when its lanes and the others
// (restAlike) are alike, then its lanes settled. Answers whether they were.
template <int Channels>
bool runSourceStep(Chunk& chunk, const Node& node, float* const* x, bool restAlike, int i0, int i1) {
  bool alike = false;
  withSource(chunk, node.module, [&](auto type) {
    using Source = typename decltype(type)::type;
    std::array<Source, Channels> source = makeLanes<Source, Channels>(chunk, node, x);
    if constexpr (Channels == 2) alike = restAlike && source[1].alike(source[0]);
    runOnChannels(source, alike ? 1 : Channels, i0, i1);
    if constexpr (Channels == 2) {
      if (alike) source[1].copyFrom(source[0], i0, i1);
    }
    for (Source& lane : source) lane.finish(i1 - 1);
  });
  return alike;
}

// Two filter modules of the same type over the same samples, step by step as runLanes runs each; the filters of both
// run in one loop, so that their chains of operations overlap.
template <int Channels, std::int16_t Type>
void runFilterModules(Chunk& chunk, const Node& first, const Node& second, int i0, int i1) {
  using Lanes = FilterModuleLanes<Channels, Type>;
  Lanes modules[] = {Lanes(chunk, first, i0, i1), Lanes(chunk, second, i0, i1)};
  for (Lanes& lanes : modules) {
    lanes.alike = runSourceStep<Channels>(chunk, lanes.node, lanes.x, lanes.restAlike, i0, i1);
    lanes.width = lanes.alike ? 1 : Channels;
  }
  for (Lanes& lanes : modules) runOnChannels(lanes.receive, lanes.width, i0, i1);
  FilterLane<Type>* filters[2 * Channels] = {};
  int count = 0;
  for (Lanes& lanes : modules) {
    for (int channel = 0; channel < lanes.width; ++channel) filters[count++] = &lanes.filter[channel];
  }
  if constexpr (Channels == 1) {
    FilterLane<Type>::template passTogether<2>(filters, i0, i1);
  } else if (count == 2) {
    FilterLane<Type>::template passTogether<2>(filters, i0, i1);
  } else if (count == 3) {
    FilterLane<Type>::template passTogether<3>(filters, i0, i1);
  } else {
    FilterLane<Type>::template passTogether<4>(filters, i0, i1);
  }
  for (Lanes& lanes : modules) runOnChannels(lanes.amounts, lanes.width, i0, i1);
  for (Lanes& lanes : modules) {
    if constexpr (Channels == 2) {
      if (lanes.alike) {
        std::copy(lanes.x[0] + i0, lanes.x[0] + i1, lanes.x[1] + i0);
        lanes.receive[1].copyFrom(lanes.receive[0], i0, i1);
        lanes.filter[1].copyFrom(lanes.filter[0], i0, i1);
        lanes.amounts[1].copyFrom(lanes.amounts[0], i0, i1);
      }
    }
    for (int channel = 0; channel < Channels; ++channel) {
      lanes.receive[channel].finish(i1 - 1);
      lanes.filter[channel].finish(i1 - 1);
      lanes.amounts[channel].finish(i1 - 1);
    }
  }
}

}  // namespace

void runModule(Chunk& chunk, const Node& node, int i0, int i1) {
  const int module = node.module;
  const bool writeHalf = node.kind == NodeKind::DelayWrite;
  float* const x[kChannels] = {writeHalf ? chunk.scratch.received[0] : chunk.scratch.samples(module, 0),
                               writeHalf ? chunk.scratch.received[1] : chunk.scratch.samples(module, 1)};
  const bool two = chunk.channels[module] == 2;
  withSource(chunk, module, [&](auto source) {
    using Source = typename decltype(source)::type;
    if (writeHalf) {
      if (two) return runLanes<2, Source, ReceiveLane, LineWriteLane>(chunk, node, i0, i1, x);
      return runLanes<1, Source, ReceiveLane, LineWriteLane>(chunk, node, i0, i1, x);
    }
    withProcessor(chunk, module, [&](auto processor) {
      using Processor = typename decltype(processor)::type;
      if (two) return runLanes<2, Source, ReceiveLane, Processor, AmountLane>(chunk, node, i0, i1, x);
      return runLanes<1, Source, ReceiveLane, Processor, AmountLane>(chunk, node, i0, i1, x);
    });
  });
}

void runFilterPair(Chunk& chunk, const Node& first, const Node& second, int i0, int i1) {
  const int module = first.module;
  const bool two = chunk.channels[module] == 2;
  filter::withFilterType(chunk.program.procType[module], [&](auto type) {
    constexpr std::int16_t kType = decltype(type)::value;
    if (two) return runFilterModules<2, kType>(chunk, first, second, i0, i1);
    runFilterModules<1, kType>(chunk, first, second, i0, i1);
  });
}

LUMO_SCHEDULE_END
