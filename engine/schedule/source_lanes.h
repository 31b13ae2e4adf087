// The sources' lanes: host audio, noise, silence and the oscillators.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "engine/loop/module_step.h"
#include "engine/oscillators.h"
#include "engine/schedule/build.h"
#include "engine/schedule/chunk.h"
#include "engine/schedule/lane.h"

LUMO_SCHEDULE_BEGIN

class HostAudioLane : public Stateless {
 public:
  [[gnu::always_inline]] HostAudioLane(const Chunk& chunk, int module, int channel, float* x,
                                       const schedule::ChannelFeeds&)
      : input_(loop::hostAudioOf(chunk.engine, module, channel) + chunk.start),
        // Left, right and mono feed both channels the same samples.
        shared_(chunk.program.sourceType[module] != source::InputStereo),
        x_(x) {}
  bool alike(const HostAudioLane&) const { return shared_; }
  [[gnu::always_inline]] void operator()(int i) const { x_[i] = input_[i]; }
  void pass(int i0, int i1) const { std::copy(input_ + i0, input_ + i1, x_ + i0); }

 private:
  const float* input_;
  bool shared_;
  float* x_;
};

class NoiseLane : public Stateless {
 public:
  static constexpr bool kInterleaved = false;
  [[gnu::always_inline]] NoiseLane(const Chunk& chunk, int module, int channel, float* x, const schedule::ChannelFeeds&)
      : noise_(chunk.scratch.noise + chunk.plan.noiseIndex[module][channel]),
        stride_(chunk.plan.noiseChannels),
        x_(x) {}
  bool alike(const NoiseLane&) const { return false; }
  [[gnu::always_inline]] void operator()(int i) const { x_[i] = noise_[i * stride_]; }

 private:
  const float* noise_;
  int stride_;
  float* x_;
};

// No source, or a code that names none: silence, as loop::sourceSample gives.
class SilenceLane : public Stateless {
 public:
  [[gnu::always_inline]] SilenceLane(const Chunk&, int, int, float* x, const schedule::ChannelFeeds& feeds)
      : x_(x), received_(replacesSilence(feeds)) {}
  [[gnu::always_inline]] void operator()(int i) const { x_[i] = 0.0f; }
  // The received audio's pass writes the samples itself.
  void pass(int i0, int i1) const {
    if (!received_) std::fill(x_ + i0, x_ + i1, 0.0f);
  }

 private:
  float* x_;
  bool received_;
};

// The oscillator also leaves the frequency it reports (for a pitch tracker on the same module) and, as a delay LFO,
// what it adds to the module's delay time.
class OscillatorLane {
 public:
  [[gnu::always_inline]] OscillatorLane(Chunk& chunk, int module, int channel, float* x,
                                        const schedule::ChannelFeeds& feeds)
      : chunk_(chunk),
        module_(module),
        channel_(channel),
        freqMod_(feeds[Pending::OscFreq]),
        tracked_(feeds[Pending::OscTracked]),
        shape_(feeds[Pending::Shape]),
        setup_(OscillatorSetup::of(chunk.engine, module)),
        x_(x),
        frequency_(chunk.scratch.frequency[module][channel]),
        lfo_(chunk.scratch.lfo[module][channel]),
        phase_(chunk.program.oscPhase[module][channel]) {}
  bool active() const { return true; }
  bool alike(const OscillatorLane& other) const {
    return !modulated() && !other.modulated() && sameBits(phase_, other.phase_);
  }
  void copyFrom(const OscillatorLane& other, int i0, int i1) {
    phase_ = other.phase_;
    lastFrequency_ = other.lastFrequency_;
    if (other.frequency_ == frequency_) return;
    std::copy(other.frequency_ + i0, other.frequency_ + i1, frequency_ + i0);
    // Only a delay LFO's values are read, by its own module's delay time.
    if (setup_.sourceType == source::DelayLfo) std::copy(other.lfo_ + i0, other.lfo_ + i1, lfo_ + i0);
  }
  [[gnu::always_inline]] void operator()(int i) {
    const bool tracked = tracked_.counted(i);
    float f = oscillatorFrequency(setup_, tracked, freqMod_.valueOr(i, 0.0f), tracked ? tracked_.value(i) : 0.0f);
    const float phase = oscillatorPhase(setup_, f, shape_.valueOr(i, 0.0f), phase_);
    frequency_[i] = f;
    lastFrequency_ = f;
    oscillator::PlainSine sine;
    x_[i] = oscillatorWave(setup_, phase, sine, lfo_[i]);
  }
  void pass(int i0, int i1) {
    const bool plain = !modulated() && setup_.procType != proc::PitchQuantizer &&
                       setup_.procType != proc::PhaseShaper && setup_.procType != proc::PitchTracker;
    if (!plain) {
      for (int i = i0; i < i1; ++i) (*this)(i);
      return;
    }
    withWaveform(setup_.sourceType, [&](auto type) {
      if (chunk_.plan.recomputeReaders[module_] != 0) {
        passPlain<decltype(type)::value>(i0, i1, MarkedSamples{chunk_.scratch.recomputeReads[module_]});
      } else {
        passPlain<decltype(type)::value>(i0, i1, EverySample{});
      }
    });
  }
  void finish(int last) {
    chunk_.program.oscPhase[module_][channel_] = phase_;
    freqMod_.leaveConsumed(last);
    tracked_.leaveConsumed(last);
    shape_.leaveConsumed(last);
    if (module_ == chunk_.plan.lastOscillator && channel_ == chunk_.channels[module_] - 1)
      chunk_.lastOscFreq = lastFrequency_;
  }

 private:
  bool modulated() const { return freqMod_.fed() || tracked_.fed() || shape_.fed(); }

  // Puts wave(i) in place of each phase x[i] of [i0, i1).
  struct EverySample {
    template <class Wave>
    void apply(float* x, int i0, int i1, Wave&& wave) const {
      for (int i = i0; i < i1; ++i) x[i] = wave(i);
    }
  };
  // ... or only where marked, zero elsewhere: the phase still advances, but the waveform (a sine, mostly) is spared.
  struct MarkedSamples {
    const std::uint64_t* reads;
    template <class Wave>
    void apply(float* x, int i0, int i1, Wave&& wave) const {
      for (int i = i0; i < i1;) {
        const int word = i >> 6;
        const int end = std::min(i1, (i | 63) + 1);
        // The marks of samples [i, end), taken one by one.
        std::uint64_t marked = reads[word] & (~std::uint64_t{0} << (i & 63));
        if ((end & 63) != 0) marked &= (std::uint64_t{1} << (end & 63)) - 1;
        for (; marked != 0; marked &= marked - 1) {
          const int j = (word << 6) + std::countr_zero(marked);
          std::fill(x + i, x + j, 0.0f);
          x[j] = wave(j);
          i = j + 1;
        }
        std::fill(x + i, x + end, 0.0f);
        i = end;
      }
    }
  };

  // No modulation, quantiser or shaper: one frequency, and the phase advances by the same step every sample.
  template <std::int16_t Type, class Samples>
  void passPlain(int i0, int i1, Samples samples) {
    const OscillatorSetup setup = setup_;
    float f = oscillatorFrequency(setup, false, 0.0f, 0.0f);
    oscillator::PlainSine sine;
    float phase = phase_;
    float* const x = x_;
    float* const lfo = lfo_;
    const float step = setup.phaseStep * f;
    if (phase >= 0.0f && phase < kTwoPi && step > -kTwoPi && step < kTwoPi) {
      oscillator::advancePhases(phase, step, x + i0, i1 - i0);
    } else {
      for (int i = i0; i < i1; ++i) x[i] = oscillatorPhase(setup, f, 0.0f, phase);
    }
    // The phases first, then the waveform at each: the phases then need no chain of additions interleaved with calls.
    // With wide vectors, a plain sine's run is computed many at a time (on SSE2 alone std::sin is faster).
    constexpr bool kManySines = LUMO_SCHEDULE_WIDE != 0 && std::is_same_v<Samples, EverySample>;
    if constexpr (kManySines && Type == source::Sine) {
      oscillator::sinesOfPhases(x + i0, x + i0, i1 - i0);
    } else if constexpr (kManySines && Type == source::DelayLfo) {
      oscillator::sinesOfPhases(x + i0, lfo + i0, i1 - i0);
      for (int i = i0; i < i1; ++i) lfo[i] *= setup.startPhase;
      std::fill(x + i0, x + i1, 0.0f);
    } else {
      samples.apply(x, i0, i1, [&](int i) { return waveOf<Type>(setup, x[i], sine, lfo[i]); });
    }
    phase_ = phase;
    lastFrequency_ = f;
  }

  Chunk& chunk_;
  int module_;
  int channel_;
  const FeedView& freqMod_;
  const FeedView& tracked_;
  const FeedView& shape_;
  OscillatorSetup setup_;
  float* x_;
  float* frequency_;
  float* lfo_;
  float phase_;
  float lastFrequency_ = 0.0f;
};

// Calls `run` with the lane type of the module's source.
template <class Run>
void withSource(const Chunk& chunk, int module, Run&& run) {
  switch (sourceKindOf(chunk.program.sourceType[module])) {
    case SourceKind::Input:
      return run(std::type_identity<HostAudioLane>{});
    case SourceKind::Oscillator:
      return run(std::type_identity<OscillatorLane>{});
    case SourceKind::Noise:
      return run(std::type_identity<NoiseLane>{});
    case SourceKind::Silence:
      break;
  }
  return run(std::type_identity<SilenceLane>{});
}

LUMO_SCHEDULE_END
