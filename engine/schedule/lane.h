// What every lane of the schedule shares: a lane is one step of a module's evaluation on one channel.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/program_record.h"
#include "engine/schedule/build.h"
#include "engine/schedule/plan.h"

LUMO_SCHEDULE_BEGIN

// A module's evaluation as steps (source, received audio and gain, processor, send amounts), each a lane per channel
// working in place on that channel's stream x: operator() takes one sample, pass() (where a step has it) a stretch; a
// lane without pass() says by kInterleaved whether it carries state from sample to sample. A lane carries its state in
// plain members, which the loops below keep in registers. A lane that is not active is skipped. alike() tells whether
// channel 1's lane (other) would produce what channel 0's does: same state, nothing received per channel; copyFrom()
// then makes channel 1's state that of channel 0.

enum class SourceKind { Input, Oscillator, Noise, Silence };

// Whether the received-audio pass of a module with no source writes every sample itself: it receives audio without
// sends of its own, which it adds to silence.
inline bool replacesSilence(const schedule::ChannelFeeds& feeds) {
  return feeds[Pending::Audio].fed() && feeds[Pending::Audio].ownCount == 0;
}

inline SourceKind sourceKindOf(std::int16_t type) {
  if (isInputSource(type)) return SourceKind::Input;
  if (isOscillatorSource(type)) return SourceKind::Oscillator;
  return type == source::Noise ? SourceKind::Noise : SourceKind::Silence;
}

inline bool sameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

inline bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Lanes with nothing to keep.
struct Stateless {
  bool active() const { return true; }
  bool alike(const Stateless&) const { return true; }
  void copyFrom(const Stateless&, int, int) {}
  void finish(int) {}
};

// Whether a value is the usual own send: a fixed amount times one stream's sample before.
inline bool readsOneFixedSend(const FeedView& view) {
  return view.ownCount == 1 && view.own[0].amounts == nullptr && view.own[0].scale == nullptr;
}

// a where `takeA`, else b: a select of bits, which a vectorised loop makes without a branch even where computing b
// could trap (the floating-point operations of b then run at every element).
[[gnu::always_inline]] inline float pick(bool takeA, float a, float b) {
  const std::uint32_t mask = 0u - static_cast<std::uint32_t>(takeA);
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & mask) | (std::bit_cast<std::uint32_t>(b) & ~mask));
}

inline bool readsOwn(const FeedView& feed) {
  return feed.ownCount > 0;
}

LUMO_SCHEDULE_END
