// The lanes of the processors that keep time: the delay lines (whole, or split into a read and a write), the
// sample-and-hold and the pitch tracker, and the reads of a line over a stretch of samples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/delay_hold.h"
#include "engine/pitch_tracker.h"
#include "engine/schedule/build.h"
#include "engine/schedule/chunk.h"
#include "engine/schedule/lane.h"
#include "engine/schedule/wide_reads.h"

LUMO_SCHEDULE_BEGIN

// The time a delay, sample-and-hold or (by its own delay LFO) pitch tracker reads on one channel, and what it
// leaves consumed.
class TimeInputs {
 public:
  [[gnu::always_inline]] TimeInputs(const Chunk& chunk, int module, int channel, const schedule::ChannelFeeds& feeds)
      : state_(chunk.state),
        module_(module),
        channel_(channel),
        relative_(feeds[Pending::DelayTime]),
        period_(feeds[Pending::Period]),
        lfoSource_(chunk.program.sourceType[module] == source::DelayLfo),
        hasRelative_(chunk.state.hasDelayTimeMod[module][channel] != 0),
        hasPeriod_(chunk.state.hasPeriodDelay[module][channel] != 0),
        timeSamples_(chunk.program.timeSamples[module]),
        lfo_(chunk.scratch.lfo[module][channel]) {}
  float timeSamples() const { return timeSamples_; }
  bool counted() const { return hasRelative_; }
  bool period() const { return hasPeriod_; }
  bool timed() const { return relative_.fed() || lfoSource_; }
  // What the pending relative time holds when the processor reads it: the sends plus the module's own LFO.
  float relative(int i) const { return lfoSource_ ? relative_.valueOr(i, 0.0f) + lfo_[i] : relative_.valueOr(i, 0.0f); }
  float periodValue(int i) const { return period_.valueOr(i, 0.0f); }
  float modulation(int i) const {
    return delay::timeModulation(timeSamples_, hasRelative_, relative(i), hasPeriod_, periodValue(i));
  }
  // The delay, timeSamples plus the modulation, at samples [i0, i1).
  void delays(int i0, int i1, float* out) const {
    const float ts = timeSamples_;
    if (lfoSource_ || relative_.ownCount != 0 || period_.ownCount != 0) {
      for (int i = i0; i < i1; ++i) out[i] = ts + modulation(i);
      return;
    }
    const float* v = relative_.values;
    const float* p = period_.values;
    if (hasRelative_ && hasPeriod_) {
      for (int i = i0; i < i1; ++i) out[i] = ts + (ts * v[i] + p[i]);
    } else if (hasRelative_) {
      for (int i = i0; i < i1; ++i) out[i] = ts + ts * v[i];
    } else {
      for (int i = i0; i < i1; ++i) out[i] = ts + (0.0f + p[i]);
    }
  }
  // Whether delays() gives other's delays at [i0, i1): the same time and the same values read, bit for bit, with
  // none of the module's own sends (whose values come from each channel's own stream).
  bool sameDelaysAs(const TimeInputs& other, int i0, int i1) const {
    const auto count = static_cast<std::size_t>(i1 - i0);
    auto same = [&](const float* a, const float* b) { return std::memcmp(a + i0, b + i0, count * sizeof(float)) == 0; };
    auto sameFeed = [&](const FeedView& a, const FeedView& b) {
      if (a.fed() != b.fed()) return false;
      return !a.fed() || (a.ownCount == 0 && b.ownCount == 0 && same(a.values, b.values));
    };
    return sameBits(timeSamples_, other.timeSamples_) && lfoSource_ == other.lfoSource_ &&
           hasRelative_ == other.hasRelative_ && hasPeriod_ == other.hasPeriod_ &&
           (!hasRelative_ || sameFeed(relative_, other.relative_)) &&
           (!hasPeriod_ || sameFeed(period_, other.period_)) && (!lfoSource_ || same(lfo_, other.lfo_));
  }
  // After the last sample: consumed where a sender counts, and zeroed where the processor dropped them.
  void finish(bool dropped) const {
    if (hasRelative_ || dropped) state_.delayTimeMod[module_][channel_] = 0.0f;
    if (hasPeriod_ || dropped) state_.periodDelay[module_][channel_] = 0.0f;
  }

 private:
  EngineState& state_;
  int module_;
  int channel_;
  const FeedView& relative_;
  const FeedView& period_;
  bool lfoSource_;
  bool hasRelative_;
  bool hasPeriod_;
  float timeSamples_;
  const float* lfo_;
};

// Writes samples [i0, i1) of x into a line at their write positions, in runs between wraps.
inline void writeLine(float* line, const Chunk& chunk, const float* x, int i0, int i1) {
  int i = i0;
  while (i < i1) {
    const std::int64_t at = chunk.writeAt(chunk.start + i);
    const int run = static_cast<int>(std::min<std::int64_t>(i1 - i, chunk.engine.lineLength - at));
    std::copy(x + i, x + i + run, line + at);
    i += run;
  }
}

// Whether the sample-by-sample loop would read the same four frames at sample t that the line holds now, with the
// writes done up to (not including) sample `written`: each frame's last write before t is done, and the next is not.
inline bool readable(float delay, std::int64_t t, std::int64_t written, std::int64_t length) {
  const std::int64_t back = delay::pointsBack(delay);
  if (back >= 3 && back < length) return t - (back - 3) < written && written <= t - back + length;
  // The frame k samples back, wrapped into the line; a division only for delays beyond a line's length.
  auto wrapped = [length](std::int64_t k) {
    if (k >= 0 && k < length) return k;
    if (k < 0 && k >= -length) return k + length;
    return ((k % length) + length) % length;
  };
  for (std::int64_t k = back - 3; k <= back; ++k) {
    const std::int64_t age = t - wrapped(k);
    if (age >= written || written > age + length) return false;
  }
  return true;
}

// One channel of a delay line read over a stretch of samples, at a delay per sample or at one fixed delay.
class LineRead {
 public:
  // A modulated line reads its delays from `delays` (see TimeInputs::delays); a fixed one has the same delay at
  // every sample, read at sample i0.
  LineRead(const Chunk& chunk, const TimeInputs& time, int module, int channel, int i0, const float* delays)
      : chunk_(chunk),
        line_(chunk.engine.lineStart[module][channel]),
        fixed_(!time.counted() && !time.period()),
        fixedDelay_(time.timeSamples() + time.modulation(i0)),
        delays_(delays) {}

  float delayAt(int i) const { return fixed_ ? fixedDelay_ : delays_[i]; }

  // The first sample from i0 on (at most i1) that the line as written up to sample `written` cannot serve.
  int readableUntil(int i0, int i1, std::int64_t written) const {
    const std::int64_t length = chunk_.engine.lineLength;
    const std::int64_t back = delay::pointsBack(fixedDelay_);
    if (fixed_ && back >= 3 && back < length) {
      const std::int64_t first = chunk_.start + i0;
      if (first - back + length < written) return i0;
      return static_cast<int>(std::clamp<std::int64_t>(written + back - 3 - chunk_.start, i0, i1));
    }
    int i = i0;
    while (i < i1 && readable(delayAt(i), chunk_.start + i, written, length)) ++i;
    return i;
  }

  // Whether every sample of [i0, i1) is readable with the stretch itself written beforehand (as a whole delay
  // module does): its points lie between 1 and length - (i1 - i0) samples back.
  bool readableAfterWriting(int i0, int i1) const {
    const std::int64_t length = chunk_.engine.lineLength;
    if (fixed_) return readableUntil(i0, i1, chunk_.start + i1) == i1;
    const auto longest = static_cast<float>(length - (i1 - i0) - 1);
    // Without early exits, so that the test vectorises.
    const float* delays = delays_;
    int outside = 0;
    for (int i = i0; i < i1; ++i) outside |= static_cast<int>(!(delays[i] >= 1.0f) | !(delays[i] < longest));
    return outside == 0 || readableUntil(i0, i1, chunk_.start + i1) == i1;
  }

  void read(float* out, int i0, int i1) const {
    if (fixed_) {
      readFixed(out, i0, i1);
    } else {
      readUntil(out, i0, i1, -1);
    }
  }

  // Whether the delay is read from `delays` sample by sample rather than fixed.
  bool modulated() const { return !fixed_; }
  const float* delays() const { return delays_; }

  // readUntil, and other's readUntil of its line at the same delays into otherOut (which reads as far): where a wide
  // read serves, the lanes' positions are worked out once for both lines.
  template <bool kFoursOnly = false>
  int readBothUntil(const LineRead& other, float* out, float* otherOut, int i0, int i1, std::int64_t written) const {
    int i = i0;
#if LUMO_SCHEDULE_WIDE
    const auto mask = static_cast<std::int32_t>(chunk_.mask);
    for (; i + kWideRead <= i1; i += kWideRead) {
      const delay::PointBounds bounds = boundsFrom(i, written);
      WidePositions positions;
      if (widePositions(mask, writeOf(i), delays_ + i, written < 0 ? nullptr : &bounds, positions)) {
        interpolateWide(line_, positions, out + i);
        interpolateWide(other.line_, positions, otherOut + i);
        continue;
      }
      const int end = readUntil<kFoursOnly>(out, i, i + kWideRead, written);
      other.readUntil<kFoursOnly>(otherOut, i, end, written);
      if (end < i + kWideRead) return end;
    }
#endif
    const int end = readUntil<kFoursOnly>(out, i, i1, written);
    other.readUntil<kFoursOnly>(otherOut, i, end, written);
    return end;
  }

  // Sample i, whatever the line holds.
  float at(int i) const {
    return delay::readLine(line_, chunk_.mask, chunk_.writeAt(chunk_.start + i), delayAt(i));
  }

  // Reads samples from i0 on while the line as written up to sample `written` serves them (every sample when
  // `written` is negative); answers where it stopped. kFoursOnly stops a modulated read at the first four samples
  // that the vector reads turn down, rather than going on sample by sample.
  template <bool kFoursOnly = false>
  int readUntil(float* out, int i0, int i1, std::int64_t written) const {
    if (fixed_) {
      const int end = written < 0 ? i1 : readableUntil(i0, i1, written);
      readFixed(out, i0, end);
      return end;
    }
    const std::int64_t length = chunk_.engine.lineLength;
    auto serves = [&](int i) { return written < 0 || readable(delays_[i], chunk_.start + i, written, length); };
    int i = i0;
#if defined(__SSE2__)
    const auto mask = static_cast<std::int32_t>(chunk_.mask);
#if LUMO_SCHEDULE_WIDE
    int narrowUntil = i;  // the end of samples a wide read turned down, which are read four at a time
#endif
    for (; i + 4 <= i1; i += 4) {
      const delay::PointBounds bounds = boundsFrom(i, written);
      const delay::PointBounds* checked = written < 0 ? nullptr : &bounds;
      const std::int32_t write = writeOf(i);
#if LUMO_SCHEDULE_WIDE
      if (i >= narrowUntil && i + kWideRead <= i1) {
        if (readLineWide(line_, mask, write, delays_ + i, out + i, checked)) {
          i += kWideRead - 4;
          continue;
        }
        narrowUntil = i + kWideRead;
      }
#endif
      if (delay::readLineFour(line_, mask, write, delays_ + i, out + i, checked)) continue;
      if constexpr (kFoursOnly) return i;
      for (int k = i; k < i + 4; ++k) {
        if (!serves(k)) return k;
        out[k] = at(k);
      }
    }
#endif
    if constexpr (kFoursOnly) return i;
    for (; i < i1; ++i) {
      if (!serves(i)) return i;
      out[i] = at(i);
    }
    return i1;
  }

 private:
  // The line's write position at sample i.
  std::int32_t writeOf(int i) const {
    return static_cast<std::int32_t>(chunk_.writeAt(chunk_.start + i));
  }

  // How far back the points of the samples from i on may lie with the line written up to (not including) sample
  // `written`, for the vector reads' checks.
  delay::PointBounds boundsFrom(int i, std::int64_t written) const {
    const auto late = static_cast<std::int32_t>(written - chunk_.start);  // the first sample not yet written
    return {i - late + 1, static_cast<std::int32_t>(chunk_.engine.lineLength - 1)};
  }

  // One delay: the four points of consecutive samples are consecutive frames, read along the line between wraps.
  void readFixed(float* out, int i0, int i1) const {
    const std::int64_t back = delay::pointsBack(fixedDelay_);
    const float target = static_cast<float>(back) - fixedDelay_;
    const std::int64_t length = chunk_.engine.lineLength;
    int i = i0;
    while (i < i1) {
      const std::int64_t oldest = (chunk_.writeAt(chunk_.start + i) - back) & chunk_.mask;
      const int run = static_cast<int>(std::min<std::int64_t>(i1 - i, length - 3 - oldest));
      if (run <= 0) {
        out[i] = at(i);
        ++i;
        continue;
      }
      const float* p = line_ + oldest;
      float* o = out + i;
      for (int k = 0; k < run; ++k) o[k] = delay::interpolate(p[k], p[k + 1], p[k + 2], p[k + 3], target);
      i += run;
    }
  }

  const Chunk& chunk_;
  const float* line_;
  bool fixed_;
  float fixedDelay_;
  const float* delays_;
};

// Reads each channel's line from i0 on while it serves (see LineRead::readUntil), the second no further than the
// first; channels that read at the same delays share the vector reads' positions. Answers where the reads stopped.
template <bool kFoursOnly = false>
int readChannelsUntil(const LineRead* readers, float* const* out, int channels, bool sameDelays, int i0, int i1,
                      std::int64_t written) {
  if (sameDelays) return readers[0].readBothUntil<kFoursOnly>(readers[1], out[0], out[1], i0, i1, written);
  int end = i1;
  for (int channel = 0; channel < channels; ++channel)
    end = readers[channel].readUntil<kFoursOnly>(out[channel], i0, end, written);
  return end;
}

// A whole delay module: when every sample's frames are older than the stretch (or were written within it and are
// still there), the stretch is written into the line first and read after; otherwise sample by sample.
class DelayLane {
 public:
  [[gnu::always_inline]] DelayLane(Chunk& chunk, int module, int channel, float* x, const schedule::ChannelFeeds& feeds)
      : chunk_(chunk),
        module_(module),
        channel_(channel),
        time_(chunk, module, channel, feeds),
        line_(chunk.engine.lineStart[module][channel]),
        x_(x) {}
  bool active() const { return true; }
  bool alike(const DelayLane&) const { return false; }
  void copyFrom(const DelayLane&, int, int) {}
  [[gnu::always_inline]] void operator()(int i) const {
    const std::int64_t write = chunk_.writeAt(chunk_.start + i);
    line_[write] = x_[i];
    x_[i] = delay::readLine(line_, chunk_.mask, write, time_.timeSamples() + time_.modulation(i));
  }
  void pass(int i0, int i1) const { passReading(reader(i0, i1), i0, i1); }
  // Both channels: where they read at the same delays (a stereo module whose time comes from one mono sender),
  // the second takes the first one's delays and the reads share their positions.
  template <int Channels>
  static void passTogether(DelayLane* const* lanes, int i0, int i1) {
    static_assert(Channels == 2);
    const DelayLane& first = *lanes[0];
    const DelayLane& second = *lanes[1];
    const LineRead firstReader = first.reader(i0, i1);
    if (!firstReader.modulated() || !first.time_.sameDelaysAs(second.time_, i0, i1) ||
        !firstReader.readableAfterWriting(i0, i1)) {
      first.passReading(firstReader, i0, i1);
      second.pass(i0, i1);
      return;
    }
    const LineRead secondReader(second.chunk_, second.time_, second.module_, second.channel_, i0, firstReader.delays());
    writeLine(first.line_, first.chunk_, first.x_, i0, i1);
    writeLine(second.line_, second.chunk_, second.x_, i0, i1);
    firstReader.readBothUntil(secondReader, first.x_, second.x_, i0, i1, -1);
  }
  void finish(int) { time_.finish(false); }

 private:
  // The read of [i0, i1), with the delays of a modulated line worked out.
  LineRead reader(int i0, int i1) const {
    float* delays = chunk_.scratch.delays[module_][channel_];
    if (time_.counted() || time_.period()) time_.delays(i0, i1, delays);
    return LineRead(chunk_, time_, module_, channel_, i0, delays);
  }
  void passReading(const LineRead& reader, int i0, int i1) const {
    if (!reader.readableAfterWriting(i0, i1)) {
      for (int i = i0; i < i1; ++i) (*this)(i);
      return;
    }
    writeLine(line_, chunk_, x_, i0, i1);
    reader.read(x_, i0, i1);
  }

  Chunk& chunk_;
  int module_;
  int channel_;
  TimeInputs time_;
  float* line_;
  float* x_;
};

class HoldLane {
 public:
  static constexpr bool kInterleaved = true;
  [[gnu::always_inline]] HoldLane(Chunk& chunk, int module, int channel, float* x, const schedule::ChannelFeeds& feeds)
      : time_(chunk, module, channel, feeds),
        storedCountdown_(chunk.state.countdown[module][channel]),
        storedHeld_(chunk.state.heldSample[module][channel]),
        x_(x),
        countdown_(storedCountdown_),
        held_(storedHeld_) {}
  bool active() const { return true; }
  bool alike(const HoldLane& other) const {
    return !time_.timed() && !time_.period() && !other.time_.timed() && !other.time_.period() &&
           sameBits(countdown_, other.countdown_) && sameBits(held_, other.held_);
  }
  void copyFrom(const HoldLane& other, int, int) {
    countdown_ = other.countdown_;
    held_ = other.held_;
    dropped_ = other.dropped_;
  }
  [[gnu::always_inline]] void operator()(int i) {
    if (countdown_ < 0.5f) {
      const float modulation = time_.modulation(i);
      delay::captureSample(countdown_, held_, x_[i], time_.period() ? modulation : time_.timeSamples() + modulation);
      return;
    }
    dropped_ = true;
    countdown_ -= 1.0f;
    x_[i] = held_;
  }
  void finish(int) {
    storedCountdown_ = countdown_;
    storedHeld_ = held_;
    time_.finish(dropped_);
  }

 private:
  TimeInputs time_;
  float& storedCountdown_;
  float& storedHeld_;
  float* x_;
  float countdown_;
  float held_;
  bool dropped_ = false;
};

// The pitch tracker: between two analyses it writes its line and holds its frequency; an analysis runs the
// tracker's own form, which reads the pending values (and everything else it needs) from the state.
class TrackerLane {
 public:
  static constexpr bool kInterleaved = true;
  [[gnu::always_inline]] TrackerLane(Chunk& chunk, int module, int channel, float* x,
                                     const schedule::ChannelFeeds& feeds)
      : chunk_(chunk),
        module_(module),
        channel_(channel),
        time_(chunk, module, channel, feeds),
        oscillator_(isOscillatorSource(chunk.program.sourceType[module])),
        line_(chunk.engine.lineStart[module][channel]),
        lastFrame_(chunk.engine.lineLength - 1),
        twoOverSr_(chunk.engine.block.twoOverSr),
        x_(x),
        frequency_(chunk.scratch.frequency[module][channel]),
        countdown_(chunk.state.countdown[module][channel]),
        tracked_(chunk.program.trackedFreq[module][channel]) {}
  bool active() const { return true; }
  bool alike(const TrackerLane&) const { return false; }
  void copyFrom(const TrackerLane& other, int, int) {
    countdown_ = other.countdown_;
    tracked_ = other.tracked_;
    dropped_ = other.dropped_;
  }
  [[gnu::always_inline]] void operator()(int i) {
    if (line_ != nullptr) {
      const std::int64_t t = chunk_.start + i;
      const std::int64_t write = chunk_.writeAt(t);
      line_[write] = x_[i];
      if (write == lastFrame_) chunk_.state.lineFilled[module_][channel_] = 1;
      if (countdown_ > 0.0f) {
        countdown_ -= 1.0f;
        dropped_ = true;
      } else {
        analyse(i, t, write);
      }
    }
    frequency_[i] = tracked_;
    x_[i] = tracked_ * twoOverSr_;
  }
  void finish(int) {
    chunk_.state.countdown[module_][channel_] = countdown_;
    chunk_.program.trackedFreq[module_][channel_] = tracked_;
    if (dropped_) dropTime();
  }

 private:
  // Between analyses the pending time values are dropped every sample.
  void dropTime() {
    chunk_.state.delayTimeMod[module_][channel_] = 0.0f;
    chunk_.state.periodDelay[module_][channel_] = 0.0f;
  }

  [[gnu::noinline]] void analyse(int i, std::int64_t t, std::int64_t write) {
    ModularEngine& engine = chunk_.engine;
    EngineState& s = chunk_.state;
    engine.block.sampleIndex = static_cast<std::uint32_t>(t);
    s.writeIndex = static_cast<std::int32_t>(write);
    if (dropped_) dropTime();
    if (time_.timed()) s.delayTimeMod[module_][channel_] = time_.relative(i);
    if (time_.period()) s.periodDelay[module_][channel_] = time_.periodValue(i);
    if (oscillator_) engine.lastOscFreq = frequency_[i];
    tracked_ = tracker::analyse(engine, module_, channel_);
    countdown_ = s.countdown[module_][channel_];
    dropped_ = false;
  }

  Chunk& chunk_;
  int module_;
  int channel_;
  TimeInputs time_;
  bool oscillator_;
  float* line_;
  std::int64_t lastFrame_;
  float twoOverSr_;
  float* x_;
  float* frequency_;
  float countdown_;
  float tracked_;
  bool dropped_ = false;
};

// The write half of a split delay line.
class LineWriteLane : public Stateless {
 public:
  [[gnu::always_inline]] LineWriteLane(Chunk& chunk, int module, int channel, float* x, const schedule::ChannelFeeds&)
      : chunk_(chunk), line_(chunk.engine.lineStart[module][channel]), x_(x) {}
  bool alike(const LineWriteLane&) const { return false; }
  [[gnu::always_inline]] void operator()(int i) const { line_[chunk_.writeAt(chunk_.start + i)] = x_[i]; }
  void pass(int i0, int i1) const { writeLine(line_, chunk_, x_, i0, i1); }

 private:
  const Chunk& chunk_;
  float* line_;
  const float* x_;
};

LUMO_SCHEDULE_END
