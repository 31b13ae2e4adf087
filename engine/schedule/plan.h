// The process loop's block-wise schedule. A module's evaluation can run over many samples at a stretch when the
// values it receives from other modules are known for those samples: senders run first, and what they send is read
// back from their output streams by the receiver, in the order the sample-by-sample loop would have added it. Loops
// between modules advance by as many samples as the delay lines in them allow. Programs whose sends the streams
// cannot replay (see buildPlan in plan_builder.cpp) run sample by sample instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/modular_engine.h"

namespace lumo {

namespace schedule {

constexpr int kChunkFrames = 512;
constexpr int kMaxContributors = kModules * kChannels * kSendSlots;
constexpr int kMaxNodes = 2 * kModules;
// One feed per pending value that sends fill, plus those left from an earlier block (at most four per channel).
constexpr int kMaxFeeds = kMaxContributors + 4 * kModules * kChannels;
constexpr int kPendingKinds = 14;
// Room for the lanes of one node evaluated sample by sample (see runLockstep in lockstep.cpp).
constexpr std::size_t kStepperBytes = 2048;
constexpr std::size_t kStepperAlignment = 64;

// The pending values of a module channel that sends fill.
enum class Pending : std::uint8_t {
  Audio,
  Gain,
  Pan,
  OscFreq,
  OscTracked,
  DelayTime,
  Period,
  Shape,
  Exponent,
  FilterFreq,
  FilterTracked,
  FilterQ,
  Amount0,
  Amount1,
};

// How a send slot turns the sender's sample x, frequency O and amount a into what it adds.
enum class Value : std::uint8_t {
  Product,   // a x
  Scaled,    // a x times a field of the receiver
  Unipolar,  // (a x + 1) / 2, multiplied into the gain
  Bipolar,   // a x, multiplied into the gain
  Tracked,   // a O, counted
  Period,    // a sampleRate / O, nothing when O is 0
};

struct Contributor {
  std::int8_t module;
  std::int8_t slot;
  std::int8_t shift;  // 1: sent in the previous sample (by the receiver itself or a module after it)
  Value value;
  const float* scale;  // the receiver field a Scaled value is multiplied by
};

// One pending value of one module channel with its senders in the order their values are added. Senders that are
// the consuming evaluation itself (always shift 1, always first) are kept apart: they are added sample by sample.
// The senders of shift 1 come before those of shift 0.
struct Feed {
  Pending pending;
  std::int8_t module;
  std::int8_t channel;
  std::int8_t first;
  std::int8_t count;
  std::int8_t selfCount;
  std::int8_t shifted;  // the senders of shift 1, carried into the next chunk's first sample
  float* field;
  std::int16_t* counter;
  bool live;  // its receiver reads its one sender's stream, as it reads an own send (see resolveInputs)
};

// A module's own send of the previous sample, which it adds to what the others sent before consuming.
struct OwnSend {
  const float* x;
  const float* amounts;  // null: the slot's fixed amount
  const float* amount;
  const float* scale;

  [[gnu::always_inline]] float at(int i) const {
    const float a = amounts != nullptr ? amounts[i] : *amount;
    return scale != nullptr ? a * x[i] * *scale : a * x[i];
  }
};

// One pending value as a node reads it: what the others sent, gathered for the chunk, and from the chunk's second
// sample on the node's own sends of the sample before, which come first.
struct FeedView {
  const float* values = nullptr;
  const std::int16_t* counts = nullptr;
  const Feed* feed = nullptr;
  int ownCount = 0;
  OwnSend own[kSendSlots] = {};

  bool fed() const { return values != nullptr; }
  [[gnu::always_inline]] float value(int i) const {
    if (ownCount == 0 || i == 0) return values[i];
    float sum = 0.0f;
    for (int q = 0; q < ownCount; ++q) sum += own[q].at(i - 1);
    return sum + values[i];
  }
  float valueOr(int i, float none) const { return fed() ? value(i) : none; }
  bool counted(int i) const { return fed() && counts[i] != 0; }

  // The state the sample-by-sample loop leaves after consuming the value at sample i.
  void leaveConsumed(int i) const {
    if (!fed()) return;
    const bool keepsValue = (feed->pending == Pending::Gain || feed->pending == Pending::OscTracked) && counts[i] == 0;
    *feed->field = keepsValue ? values[i] : 0.0f;
    if (feed->counter != nullptr) *feed->counter = 0;
  }
};

struct ChannelFeeds {
  FeedView of[kPendingKinds];
  const FeedView& operator[](Pending pending) const { return of[static_cast<int>(pending)]; }
};

// A module channel as the output mix adds it.
struct OutputTap {
  std::int8_t module;
  std::int8_t channel;
};

enum class NodeKind : std::uint8_t {
  Module,      // the whole evaluation of a module
  DelayRead,   // a delay line split in two: the read, the sends and the amounts
  DelayWrite,  // ... and the source, received audio, gain and the write into the line
};

struct Dependency {
  std::int8_t node;
  std::int8_t shift;
};

struct Node {
  NodeKind kind;
  std::int8_t module;
  std::int8_t partner;  // the other half of a split delay line
  std::int8_t feedCount;
  std::int8_t depCount;
  std::int8_t feeds[kChannels * kPendingKinds];
  bool ownSends;  // a feed includes the node's own sends: its steps run sample by sample
  ChannelFeeds inputs[kChannels];
  Dependency deps[kMaxContributors + 1];
  std::int64_t progress;  // samples of the block done
  std::int64_t gathered;  // samples of the block whose pending values are gathered
};

// What a plan is built from: the routing of the program and the pending values left without a sender.
struct PlanKey {
  const ProgramRecord* program;
  const EngineState* state;
  Routing routing;
  ModuleMode moduleMode[kModules];
  std::uint8_t leftovers[kModules][kChannels];  // one bit per kind of leftover feed
};

// Why a program runs sample by sample rather than through the schedule.
enum class Fallback : std::uint8_t {
  None,
  // A send whose value the receiver does not consume on every sample: it accumulates.
  AccumulatingSend,
  // A module sending itself gain, send amounts or tracked values, which it combines with what it sends.
  OrderedSendToItself,
  // Values added to a receiver's own sends from more than one other sender, in an order the streams cannot keep.
  OwnSendAmongOthers,
  // A delay LFO on a module whose processor reads no delay time.
  LfoWithoutTime,
  // A pitch tracker without a source of its own, which reports the oscillator evaluated last in any module.
  TrackerOfAnotherOscillator,
};

struct Plan {
  bool built = false;
  PlanKey key;
  Fallback fallback;
  std::int8_t nodeCount;
  std::int8_t order[kMaxNodes];
  Node nodes[kMaxNodes];
  std::int8_t feedCount;
  Feed feeds[kMaxFeeds];
  std::int8_t contributorCount;
  Contributor contributors[kMaxContributors];
  std::int8_t producer[kModules];  // the node whose samples a module sends and outputs; -1: its block buffers
  std::int8_t panFeed[kModules][kChannels];
  // What each chunk and block does besides the nodes, worked out once: the feeds with senders of the sample before,
  // the module channels that reach the outputs (by pan or by their own send) in the order they are added, the
  // active modules processed block-wise, and the modules with recompute readers (see recomputeReaders), a bit each.
  std::int8_t carriedCount;
  std::int8_t carried[kMaxFeeds];
  std::int8_t tapCount;
  OutputTap taps[kModules * kChannels];
  std::uint16_t pansKept;  // the module channels (a bit each, as panMod lies) whose pan a feed carries past the block
  std::uint8_t blockWiseModules;
  std::uint8_t recomputeModules;
  std::int8_t noiseIndex[kModules][kChannels];
  std::int8_t noiseChannels;
  std::int8_t lastOscillator;  // the module whose oscillator the sample-by-sample loop evaluates last; -1: none
  // Per module, the filters (a bit each) that read its samples only when they recompute their coefficients; 0 when
  // anything else may read them. Such an oscillator need only compute the samples those read.
  std::uint8_t recomputeReaders[kModules];

  bool scheduled() const { return fallback == Fallback::None; }
};

}  // namespace schedule

}  // namespace lumo
