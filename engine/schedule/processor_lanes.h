// The lanes of the processors that keep no delay line or time: thru, offset, envelope follower, power shaper and
// the resonant filters.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/envelope_shapers.h"
#include "engine/resonant_filters.h"
#include "engine/schedule/build.h"
#include "engine/schedule/chunk.h"
#include "engine/schedule/lane.h"

// Each lane works on one module channel, in place on the sample buffer it is given. Building a
// lane takes the module's parameters, and for the envelope and the filters also the running state,
// into its own members. The samples then go through the call operator, pass or passTogether, and
// finish writes the state back. Until finish has run, a newly built lane for the same channel
// would start from the old state. alike and copyFrom let one lane take over the result state of
// another that would compute the same.
LUMO_SCHEDULE_BEGIN

// Step 4, the processor, one lane per type.

class ThruLane : public Stateless {
 public:
  static constexpr bool kInterleaved = false;
  [[gnu::always_inline]] ThruLane(Chunk&, int, int, float*, const schedule::ChannelFeeds&) {}
  // Inactive because the samples already in the buffer are the result.
  bool active() const { return false; }
  void operator()(int) const {}
};

// The addend is read once as the lane is built and holds for the whole stretch.
class OffsetLane : public Stateless {
 public:
  static constexpr bool kInterleaved = false;
  [[gnu::always_inline]] OffsetLane(Chunk& chunk, int module, int, float* x, const schedule::ChannelFeeds&)
      : addend_(chunk.program.addend[module]), x_(x) {}
  [[gnu::always_inline]] void operator()(int i) const { x_[i] = x_[i] + addend_; }

 private:
  float addend_;
  float* x_;
};

// Each sample's envelope follows from the one before, so the samples have to go through in order
// and once each.
class EnvelopeLane {
 public:
  static constexpr bool kInterleaved = true;
  [[gnu::always_inline]] EnvelopeLane(Chunk& chunk, int module, int channel, float* x, const schedule::ChannelFeeds&)
      : stored_(chunk.state.envelope[module][channel]),
        decay_(chunk.program.decayCoef[module]),
        norm_(chunk.engine.envelopeNorm[module]),
        knee_(chunk.program.threshold[module]),
        x_(x),
        envelope_(stored_) {}
  bool active() const { return true; }
  // Decay, norm and knee are stored per module, so between two channels of one module only the
  // envelope can differ. The input samples are not compared here.
  bool alike(const EnvelopeLane& other) const { return sameBits(envelope_, other.envelope_); }
  void copyFrom(const EnvelopeLane& other, int, int) { envelope_ = other.envelope_; }
  [[gnu::always_inline]] void operator()(int i) {
    x_[i] = shaper::followEnvelope(envelope_, x_[i], decay_, norm_, knee_);
  }
  void finish(int) { stored_ = envelope_; }

 private:
  float& stored_;
  float decay_;
  float norm_;
  float knee_;
  float* x_;
  // Initialised from stored_, so it has to stay declared after it: members are initialised in
  // declaration order.
  float envelope_;
};

class ShaperLane {
 public:
  // The power law's AVX2 batches in the builds that have AVX2.
  static constexpr bool kAvx2 = LUMO_SCHEDULE_WIDE != 0;

  [[gnu::always_inline]] ShaperLane(Chunk& chunk, int module, int channel, float* x,
                                    const schedule::ChannelFeeds& feeds)
      : exponent_(feeds[Pending::Exponent]),
        power_(std::fabs(static_cast<double>(chunk.program.exponent[module]))),
        odd_(chunk.program.exponent[module] >= 0.0f),
        x_(x),
        exponents_(chunk.scratch.exponents[channel]) {}
  bool active() const { return true; }
  // Without a feed both channels of a module use the same fixed power; a fed exponent may differ
  // from channel to channel.
  bool alike(const ShaperLane& other) const { return !exponent_.fed() && !other.exponent_.fed(); }
  void copyFrom(const ShaperLane&, int, int) {}
  [[gnu::always_inline]] void operator()(int i) const {
    // A fed value is itself an exponent on the fixed power: with power_ 2, a value of 3 gives 8
    // and a value of 0 gives 1.
    const double power = exponent_.fed() ? std::pow(power_, static_cast<double>(exponent_.value(i))) : power_;
    x_[i] = shaper::shapePower(x_[i], power, odd_);
  }
  void pass(int i0, int i1) const {
    // One power fits the whole stretch, so no array of exponents is passed.
    if (!exponent_.fed()) {
      shaper::shapePowers(x_ + i0, i1 - i0, power_, nullptr, odd_, kAvx2);
      return;
    }
    // The scratch array belongs to the channel number, not to the module, so it is filled right
    // before its use and nothing in it may be relied on later.
    for (int i = i0; i < i1; ++i) exponents_[i] = static_cast<double>(exponent_.value(i));
    shaper::shapePowers(x_ + i0, i1 - i0, power_, exponents_ + i0, odd_, kAvx2);
  }
  void finish(int last) { exponent_.leaveConsumed(last); }

 private:
  const FeedView& exponent_;
  double power_;
  bool odd_;
  float* x_;
  double* exponents_;
};

// Coefficients are held between recomputations, so modulation takes effect only at the samples
// where the countdown is due.
template <std::int16_t Type>
class FilterLane {
 public:
  static constexpr bool kInterleaved = true;
  [[gnu::always_inline]] FilterLane(Chunk& chunk, int module, int channel, float* x,
                                    const schedule::ChannelFeeds& feeds)
      : chunk_(chunk),
        module_(module),
        channel_(channel),
        freqMod_(feeds[Pending::FilterFreq]),
        tracked_(feeds[Pending::FilterTracked]),
        qMod_(feeds[Pending::FilterQ]),
        type_(chunk.program.procType[module]),
        frequency_(chunk.program.filterFreq[module]),
        q_(chunk.program.filterQ[module]),
        invSr_(chunk.engine.block.invSr),
        x_(x),
        coefficients_{chunk.engine.coefA1[module][channel], chunk.engine.coefA2[module][channel],
                      chunk.engine.coefB[module][channel], chunk.engine.coefG[module][channel]},
        countdown_(chunk.engine.coefCountdown[module][channel]),
        y1_(chunk.state.filterMem[module][0][channel]),
        y2_(chunk.state.filterMem[module][1][channel]) {}
  bool active() const { return true; }
  bool alike(const FilterLane& other) const {
    const filter::Coefficients& a = coefficients_;
    const filter::Coefficients& b = other.coefficients_;
    // The countdowns must match too, or the two lanes would recompute at different samples. Type,
    // frequency and Q are left out because they are stored per module.
    return !modulated() && !other.modulated() && countdown_ == other.countdown_ && sameBits(a.a1, b.a1) &&
           sameBits(a.a2, b.a2) && sameBits(a.b, b.b) && sameBits(a.g, b.g) && sameBits(y1_, other.y1_) &&
           sameBits(y2_, other.y2_);
  }
  void copyFrom(const FilterLane& other, int, int) {
    coefficients_ = other.coefficients_;
    countdown_ = other.countdown_;
    y1_ = other.y1_;
    y2_ = other.y2_;
  }
  [[gnu::always_inline]] void operator()(int i) {
    // Tested once per sample and before the filter runs, so that new coefficients already apply to
    // this sample. As markRecomputeReads counts it, a countdown of 5 at the start of a chunk is
    // due at sample 5, then every kRecomputeInterval + 1 samples.
    if (filter::recomputeDue(countdown_)) coefficients_ = recomputed(i);
    x_[i] = filter::resonate<Type>(coefficients_, y1_, y2_, x_[i]);
  }
  // Several channels (of one module or of several) in one loop, from local variables, so that their chains of
  // operations overlap. Lanes whose countdowns differ take turns sample by sample instead.
  template <int N>
  static void passTogether(FilterLane* const* lanes, int i0, int i1) {
    for (int n = 1; n < N; ++n) {
      if (lanes[n]->countdown_ != lanes[0]->countdown_) {
        // Each lane keeps its own countdown and state here, so there is nothing to write back
        // before returning.
        for (int i = i0; i < i1; ++i) {
          for (int k = 0; k < N; ++k) (*lanes[k])(i);
        }
        return;
      }
    }
    // One countdown stands for all the lanes: they start equal and step together, so they stay
    // equal.
    std::int32_t countdown = lanes[0]->countdown_;
    filter::Coefficients c[N];
    double y1[N];
    double y2[N];
    float* x[N];
    for (int n = 0; n < N; ++n) {
      c[n] = lanes[n]->coefficients_;
      y1[n] = lanes[n]->y1_;
      y2[n] = lanes[n]->y2_;
      x[n] = lanes[n]->x_;
    }
    for (int i = i0; i < i1; ++i) {
      // Outside the loop over the lanes, since a test per lane would step the shared countdown N
      // times per sample.
      if (filter::recomputeDue(countdown)) recomputeAll(lanes, N, i, c);
      for (int n = 0; n < N; ++n) x[n][i] = filter::resonate<Type>(c[n], y1[n], y2[n], x[n][i]);
    }
    // finish reads the members, so the local state has to return to them.
    for (int n = 0; n < N; ++n) {
      lanes[n]->countdown_ = countdown;
      lanes[n]->coefficients_ = c[n];
      lanes[n]->y1_ = y1[n];
      lanes[n]->y2_ = y2[n];
    }
  }
  // Coefficients and countdown live in the engine, the filter memory in the state; both must carry
  // over, as the next lane may run many samples before its first recomputation.
  void finish(int) {
    ModularEngine& e = chunk_.engine;
    e.coefA1[module_][channel_] = coefficients_.a1;
    e.coefA2[module_][channel_] = coefficients_.a2;
    e.coefB[module_][channel_] = coefficients_.b;
    e.coefG[module_][channel_] = coefficients_.g;
    e.coefCountdown[module_][channel_] = countdown_;
    chunk_.state.filterMem[module_][0][channel_] = y1_;
    chunk_.state.filterMem[module_][1][channel_] = y2_;
    // Dropped on every sample, whether read or not.
    filter::dropFilterModulation(e, module_, channel_);
  }

 private:
  bool modulated() const { return freqMod_.fed() || tracked_.fed() || qMod_.fed(); }

  // What the coefficients are computed from at sample i.
  struct Arguments {
    std::int16_t type;
    float frequency;
    float q;
    float invSr;
    // A match skips the computation, so whatever filter::coefficients takes has to be compared
    // here.
    bool same(const Arguments& other) const {
      return type == other.type && sameBits(frequency, other.frequency) && sameBits(q, other.q) &&
             sameBits(invSr, other.invSr);
    }
    filter::Coefficients coefficients() const { return filter::coefficients(type, frequency, q, invSr); }
  };

  Arguments argumentsAt(int i) const {
    const bool tracked = tracked_.counted(i);
    // A tracked value is read only where one is counted at this sample; otherwise the flag is
    // false and zero is passed.
    const float f =
        filter::centreFrequency(tracked, tracked ? tracked_.value(i) : 0.0f, frequency_, freqMod_.valueOr(i, 0.0f));
    // Q modulation adds to the program's Q: 2.0 with a value of 0.5 gives 2.5.
    return {type_, f, q_ + qMod_.valueOr(i, 0.0f), invSr_};
  }

  [[gnu::noinline]] filter::Coefficients recomputed(int i) const { return argumentsAt(i).coefficients(); }

  // The coefficients of several lanes at sample i; lanes modulated alike (a stereo filter swept by a mono sender)
  // take the first one's rather than computing the same again.
  [[gnu::noinline]] static void recomputeAll(FilterLane* const* lanes, int count, int i, filter::Coefficients* c) {
    const Arguments first = lanes[0]->argumentsAt(i);
    c[0] = first.coefficients();
    // Lanes are compared with the first only, so two later lanes that match each other but not the
    // first each compute their own.
    for (int n = 1; n < count; ++n) {
      const Arguments own = lanes[n]->argumentsAt(i);
      c[n] = own.same(first) ? c[0] : own.coefficients();
    }
  }

  Chunk& chunk_;
  int module_;
  int channel_;
  // The feeds are held by reference and must outlive the lane.
  const FeedView& freqMod_;
  const FeedView& tracked_;
  const FeedView& qMod_;
  std::int16_t type_;
  float frequency_;
  float q_;
  float invSr_;
  float* x_;
  filter::Coefficients coefficients_;
  std::int32_t countdown_;
  double y1_;
  double y2_;
};

LUMO_SCHEDULE_END
