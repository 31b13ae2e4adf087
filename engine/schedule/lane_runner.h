// Running a node's lanes over a stretch of samples: each step along each channel, or across the channels where it
// carries state from sample to sample, and two channels whose lanes act alike as one.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "engine/schedule/build.h"
#include "engine/schedule/chunk.h"
#include "engine/schedule/line_lanes.h"
#include "engine/schedule/processor_lanes.h"
#include "engine/schedule/routing_lanes.h"
#include "engine/schedule/source_lanes.h"

LUMO_SCHEDULE_BEGIN

// Runs the lanes of one step over samples [i0, i1): along each channel, or sample by sample across the channels
// when the step carries state from one sample to the next (which lets two channels' recurrences overlap). A step
// is skipped only when no channel's lane is active: a value left from an earlier block can make one channel's lane
// active alone, and an inactive lane run beside it changes nothing.
template <class Lane, std::size_t Channels>
void runStep(std::span<Lane, Channels> lanes, int i0, int i1) {
  if (std::none_of(lanes.begin(), lanes.end(), [](const Lane& lane) { return lane.active(); })) return;
  if constexpr (Channels == 2 && requires(Lane* const* both) { Lane::template passTogether<2>(both, i0, i1); }) {
    Lane* const both[] = {&lanes[0], &lanes[1]};
    Lane::template passTogether<2>(both, i0, i1);
  } else if constexpr (requires { lanes[0].pass(i0, i1); }) {
    for (Lane& lane : lanes) lane.pass(i0, i1);
  } else if constexpr (Lane::kInterleaved) {
    // On copies held in local variables, whose state the compiler keeps in registers.
    Lane first = lanes[0];
    if constexpr (Channels == 2) {
      Lane second = lanes[1];
      for (int i = i0; i < i1; ++i) {
        first(i);
        second(i);
      }
      lanes[1].copyFrom(second, i0, i1);
    } else {
      for (int i = i0; i < i1; ++i) first(i);
    }
    lanes[0].copyFrom(first, i0, i1);
  } else {
    for (Lane& lane : lanes) {
      for (int i = i0; i < i1; ++i) lane(i);
    }
  }
}

// Runs the steps over samples [i0, i1), one after the other.
template <std::size_t Channels, class... Lanes>
void runSteps(int i0, int i1, std::span<Lanes, Channels>... steps) {
  (runStep(steps, i0, i1), ...);
}

template <class Lane>
void runOne(Lane& lane, int i0, int i1) {
  runStep(std::span<Lane, 1>(&lane, 1), i0, i1);
}

// One object for each of the first Channels channels, made by make(channel).
template <int Channels, class Make>
auto perChannel(Make&& make) {
  if constexpr (Channels == 1) {
    return std::array{make(0)};
  } else {
    return std::array{make(0), make(1)};
  }
}

template <class Lane, int Channels>
std::array<Lane, Channels> makeLanes(Chunk& chunk, const Node& node, float* const* x) {
  return perChannel<Channels>(
      [&](int channel) { return Lane(chunk, node.module, channel, x[channel], node.inputs[channel]); });
}

// Whether both channels of a node receive the same audio and gain over samples [i0, i1), bit for bit, without sends
// of their own (a module fed from a mono source, say): their received-audio lanes then act alike.
inline bool receivesAlike(const Node& node, int i0, int i1) {
  const auto count = static_cast<std::size_t>(i1 - i0);
  for (const Pending pending : {Pending::Audio, Pending::Gain}) {
    const FeedView& first = node.inputs[0][pending];
    const FeedView& second = node.inputs[1][pending];
    if (first.fed() != second.fed()) return false;
    if (!first.fed()) continue;
    if (first.ownCount != 0 || second.ownCount != 0 ||
        std::memcmp(first.values + i0, second.values + i0, count * sizeof(float)) != 0) {
      return false;
    }
    if (pending == Pending::Gain &&
        std::memcmp(first.counts + i0, second.counts + i0, count * sizeof(std::int16_t)) != 0) {
      return false;
    }
  }
  return true;
}

// Whether the two lanes of a step are alike; the received audio's are answered by receivesAlike, asked for last.
template <class Lane>
bool alikeButReceiving(const std::array<Lane, 2>& lanes) {
  if constexpr (std::is_same_v<Lane, ReceiveLane>) {
    return true;
  } else {
    return lanes[1].alike(lanes[0]);
  }
}

inline bool receivingAlike(const std::array<ReceiveLane, 2>& lanes, const Node& node, int i0, int i1) {
  return lanes[1].alike(lanes[0]) || receivesAlike(node, i0, i1);
}

// The lanes of one step, one per channel, as a part of ModuleLanes.
template <int Channels, class Lane>
struct StepLanes {
  std::array<Lane, Channels> lanes;
};

// The lanes of every step of a module, each made in place: a copy of lanes just made would load them back in wide
// pieces from the narrow stores that made them, which the processor cannot forward.
template <int Channels, class... Lanes>
struct ModuleLanes : StepLanes<Channels, Lanes>... {
  ModuleLanes(Chunk& chunk, const Node& node, float* const* x)
      : StepLanes<Channels, Lanes>{makeLanes<Lanes, Channels>(chunk, node, x)}... {}
  template <class Lane>
  std::array<Lane, Channels>& of() {
    return static_cast<StepLanes<Channels, Lane>&>(*this).lanes;
  }
};

// Samples [i0, i1) of a module's channels through the step lanes given by type. Two channels whose lanes are alike
// run as one; the second takes the first one's stream and state.
template <int Channels, class... Lanes>
void runLanes(Chunk& chunk, const Node& node, int i0, int i1, float* const* x) {
  ModuleLanes<Channels, Lanes...> steps(chunk, node, x);
  const auto run = [&](auto&... step) {
    if constexpr (Channels == 2) {
      const auto& receive = steps.template of<ReceiveLane>();
      if ((alikeButReceiving(step) && ...) && receivingAlike(receive, node, i0, i1)) {
        runSteps<1>(i0, i1, std::span(step).template first<1>()...);
        std::copy(x[0] + i0, x[0] + i1, x[1] + i0);
        (step[1].copyFrom(step[0], i0, i1), ...);
      } else {
        runSteps<2>(i0, i1, std::span(step)...);
      }
    } else {
      runSteps<1>(i0, i1, std::span(step)...);
    }
    for (std::size_t channel = 0; channel < Channels; ++channel) (step[channel].finish(i1 - 1), ...);
  };
  run(steps.template of<Lanes>()...);
}

// Calls `run` with the lane type of the module's processor.
template <class Run>
void withProcessor(const Chunk& chunk, int module, Run&& run) {
  switch (chunk.program.procType[module]) {
    case proc::EnvelopeFollower:
      return run(std::type_identity<EnvelopeLane>{});
    case proc::PitchTracker:
      return run(std::type_identity<TrackerLane>{});
    case proc::Offset:
      return run(std::type_identity<OffsetLane>{});
    case proc::PowerShaper:
      return run(std::type_identity<ShaperLane>{});
    case proc::Delay:
      return run(std::type_identity<DelayLane>{});
    case proc::SampleHold:
      return run(std::type_identity<HoldLane>{});
    case proc::Lowpass:
      return run(std::type_identity<FilterLane<proc::Lowpass>>{});
    case proc::Highpass:
      return run(std::type_identity<FilterLane<proc::Highpass>>{});
    case proc::Bandpass:
      return run(std::type_identity<FilterLane<proc::Bandpass>>{});
    default:
      // Thru; PitchQuantizer and PhaseShaper act inside the oscillator; unassigned codes.
      return run(std::type_identity<ThruLane>{});
  }
}

// A whole module, or the write half of a split delay line (which writes what it receives into the line and leaves
// the module's stream to the read half).
void runModule(Chunk& chunk, const Node& node, int i0, int i1);
// Two filter modules of the same type over the same samples; their filters run in one loop, so that their chains of
// operations overlap.
void runFilterPair(Chunk& chunk, const Node& first, const Node& second, int i0, int i1);

LUMO_SCHEDULE_END
