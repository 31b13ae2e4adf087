// The lanes of what other modules send a module: the audio and gain it receives, the amounts of its own sends.
#pragma once

#include <cstdint>

#include "engine/schedule/build.h"
#include "engine/schedule/chunk.h"
#include "engine/schedule/lane.h"

LUMO_SCHEDULE_BEGIN

// Audio from other modules, normalised with the module's own source, then the gain: loop::receiveAudio and
// loop::applyGain over a stretch.
class ReceiveLane {
 public:
  [[gnu::always_inline]] ReceiveLane(const Chunk& chunk, int module, int, float* x, const schedule::ChannelFeeds& feeds)
      : feeds_(feeds),
        audio_(feeds[Pending::Audio]),
        gain_(feeds[Pending::Gain]),
        silent_(sourceKindOf(chunk.program.sourceType[module]) == SourceKind::Silence),
        norm_(chunk.engine.inputNorm[module]),
        x_(x),
        active_(audio_.fed() || gain_.fed()),
        audioFed_(audio_.fed()),
        gainFed_(gain_.fed()) {
    // The usual own send of audio: a fixed amount times the module's previous sample.
    ownAudio_ = readsOneFixedSend(audio_);
    if (ownAudio_) {
      ownAmount_ = *audio_.own[0].amount;
      ownSamples_ = audio_.own[0].x;
      othersAudio_ = audio_.feed->count > 1;
    }
  }
  bool active() const { return active_; }
  bool alike(const ReceiveLane& other) const { return !active() && !other.active(); }
  void copyFrom(const ReceiveLane&, int, int) {}
  [[gnu::always_inline]] void operator()(int i) const {
    // A module without a source may have left its samples unwritten (see replacesSilence).
    float x = silent_ ? 0.0f : x_[i];
    if (audioFed_) x = norm_ * (x + (ownAudio_ ? ownAudioAt(i) : audio_.value(i)));
    if (gainFed_ && gain_.counts[i] != 0) x = x * gain_.values[i];
    x_[i] = x;
  }
  void pass(int i0, int i1) const {
    float* x = x_;
    if (silent_ && replacesSilence(feeds_)) {
      const float* v = audio_.values;
      for (int i = i0; i < i1; ++i) x[i] = norm_ * (0.0f + v[i]);
    } else if (audio_.fed() && audio_.ownCount == 0) {
      const float* v = audio_.values;
      for (int i = i0; i < i1; ++i) x[i] = norm_ * (x[i] + v[i]);
    } else if (ownAudio_ && !othersAudio_) {
      // One send read from its sender's stream; the chunk's first sample holds what the state left. ownAudioAt
      // written out, so that the loop vectorises: at the first sample it reads the stream's lead and picks the
      // state's value instead, so that its stores stay whole vectors.
      const float first = audio_.values[0];
      const float* own = ownSamples_;
      const float amount = ownAmount_;
      const float norm = norm_;
      for (int i = i0; i < i1; ++i) x[i] = norm * (x[i] + pick(i == 0, first, 0.0f + amount * own[i - 1]));
    } else if (audio_.fed()) {
      for (int i = i0; i < i1; ++i) x[i] = norm_ * (x[i] + audio_.value(i));
    }
    if (gain_.fed()) {
      const float* g = gain_.values;
      const std::int16_t* n = gain_.counts;
      for (int i = i0; i < i1; ++i) x[i] = n[i] != 0 ? x[i] * g[i] : x[i];
    }
  }
  void finish(int last) {
    audio_.leaveConsumed(last);
    gain_.leaveConsumed(last);
  }

 private:
  // FeedView::value for the usual own send. Without other senders the gathered values after the first are zeros,
  // and adding a zero changes no sum that starts from zero.
  [[gnu::always_inline]] float ownAudioAt(int i) const {
    if (i == 0) return audio_.values[0];
    const float own = 0.0f + ownAmount_ * ownSamples_[i - 1];
    return othersAudio_ ? own + audio_.values[i] : own;
  }

  const schedule::ChannelFeeds& feeds_;
  const FeedView& audio_;
  const FeedView& gain_;
  bool silent_;
  float norm_;
  float* x_;
  bool active_;
  bool audioFed_;
  bool gainFed_;
  bool ownAudio_ = false;
  bool othersAudio_ = false;
  float ownAmount_ = 0.0f;
  const float* ownSamples_ = nullptr;
};

// The amounts the module's sends use, where other modules modulate them: loop::sendAmount over a stretch.
class AmountLane {
 public:
  static constexpr bool kInterleaved = false;
  [[gnu::always_inline]] AmountLane(Chunk& chunk, int module, int channel, float*, const schedule::ChannelFeeds& feeds)
      : amount_{&feeds[Pending::Amount0], &feeds[Pending::Amount1]},
        fixed_{chunk.program.modAmount[module][0], chunk.program.modAmount[module][1]},
        out_{chunk.scratch.amount[module][channel][0], chunk.scratch.amount[module][channel][1]},
        active_(amount_[0]->fed() || amount_[1]->fed()) {}
  bool active() const { return active_; }
  bool alike(const AmountLane& other) const { return !active() && !other.active(); }
  void copyFrom(const AmountLane&, int, int) {}
  [[gnu::always_inline]] void operator()(int i) const {
    for (int slot = 0; slot < kSendSlots; ++slot) {
      if (amount_[slot]->fed()) out_[slot][i] = fixed_[slot] * (1.0f + amount_[slot]->value(i));
    }
  }
  void finish(int last) {
    for (const FeedView* amount : amount_) amount->leaveConsumed(last);
  }

 private:
  const FeedView* amount_[kSendSlots];
  float fixed_[kSendSlots];
  float* out_[kSendSlots];
  bool active_;
};

LUMO_SCHEDULE_END
