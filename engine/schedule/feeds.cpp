#include "engine/schedule/feeds.h"

#include <algorithm>
#include <cstdint>

#include "engine/schedule/build.h"
#include "engine/schedule/line_lanes.h"

LUMO_SCHEDULE_BEGIN

namespace {

struct FixedAmount {
  float a;
  float operator[](int) const { return a; }
};

struct StreamedAmount {
  const float* a;
  float operator[](int k) const { return a[k]; }
};

// Adds `count` consecutive values of one send slot into pending values as the sample-by-sample loop's send would:
// element k takes the sender's sample (or frequency) x[k] and amount a[k] into value[k] and its counter[k]. The
// first sender of a stretch writes them, from a value of zero and a count of zero. Mirrors loop::sendSample and
// loop::combineGain.
template <bool First, class Amount>
void addSends(Value kind, const float* x, Amount a, float scale, float sampleRate, float* value, std::int16_t* counter,
              int count) {
  auto old = [value](int k) { return First ? 0.0f : value[k]; };
  auto combine = [&](int k, float gain) {
    const std::int16_t n = First ? std::int16_t{0} : counter[k];
    value[k] = n == 0 ? gain : old(k) * gain;
    counter[k] = static_cast<std::int16_t>(n + 1);
  };
  switch (kind) {
    case Value::Product:
      for (int k = 0; k < count; ++k) value[k] = old(k) + a[k] * x[k];
      return;
    case Value::Scaled:
      for (int k = 0; k < count; ++k) value[k] = old(k) + a[k] * x[k] * scale;
      return;
    case Value::Unipolar:
      for (int k = 0; k < count; ++k) combine(k, (a[k] * x[k] + 1.0f) * 0.5f);
      return;
    case Value::Bipolar:
      for (int k = 0; k < count; ++k) combine(k, a[k] * x[k]);
      return;
    case Value::Tracked:
      for (int k = 0; k < count; ++k) {
        value[k] = old(k) + a[k] * x[k];
        counter[k] = static_cast<std::int16_t>((First ? 0 : counter[k]) + 1);
      }
      return;
    case Value::Period:
      for (int k = 0; k < count; ++k) {
        if (x[k] != 0.0f) {
          value[k] = old(k) + a[k] * sampleRate / x[k];
        } else if constexpr (First) {
          value[k] = 0.0f;
        }
      }
      return;
  }
}

// Contributor c's sends of the chunk's samples [from, from + count) on the channel, into value[0..count).
template <bool First = false>
void addContributions(const Chunk& chunk, const Contributor& c, int channel, int from, float* value,
                      std::int16_t* counter, int count) {
  const bool byFrequency = c.value == Value::Tracked || c.value == Value::Period;
  const float* x = (byFrequency ? chunk.scratch.frequency[c.module][channel] : chunk.samples(c.module, channel)) + from;
  const float scale = c.scale != nullptr ? *c.scale : 1.0f;
  const float sampleRate = chunk.engine.block.sampleRate;
  if (chunk.amountStreamed(c.module, channel, c.slot)) {
    const StreamedAmount a{chunk.scratch.amount[c.module][channel][c.slot] + from};
    addSends<First>(c.value, x, a, scale, sampleRate, value, counter, count);
  } else {
    const FixedAmount a{chunk.program.modAmount[c.module][c.slot]};
    addSends<First>(c.value, x, a, scale, sampleRate, value, counter, count);
  }
}

// One sender's term of a sum (Product or Scaled) at a fixed amount: a x, or a x times the receiver's field.
template <bool Scaled>
struct SumTerm {
  const float* x;
  float a;
  float scale;
  [[gnu::always_inline]] float operator()(int k) const { return Scaled ? a * x[k] * scale : a * x[k]; }
};

// Whether contributor c adds a term of a sum at a fixed amount, which addSumPair takes.
bool sumsAtFixedAmount(const Chunk& chunk, const Contributor& c, int channel) {
  return (c.value == Value::Product || c.value == Value::Scaled) && !chunk.amountStreamed(c.module, channel, c.slot);
}

template <bool First, class A, class B>
void addTerms(A a, B b, float* value, int count) {
  for (int k = 0; k < count; ++k) value[k] = ((First ? 0.0f : value[k]) + a(k)) + b(k);
}

template <bool Scaled>
SumTerm<Scaled> termOf(const Chunk& chunk, const Contributor& c, int channel, int from) {
  return {chunk.samples(c.module, channel) + from, chunk.program.modAmount[c.module][c.slot],
          c.scale != nullptr ? *c.scale : 1.0f};
}

// Two consecutive senders of a sum, both sumsAtFixedAmount, in one pass: each value takes the first sender's term,
// then the second's, as two passes of addContributions would add them.
template <bool First>
void addSumPair(const Chunk& chunk, const Contributor& c, const Contributor& d, int channel, int from, float* value,
                int count) {
  const int cFrom = from - c.shift;
  const int dFrom = from - d.shift;
  const bool cScaled = c.value == Value::Scaled;
  const bool dScaled = d.value == Value::Scaled;
  if (!cScaled && !dScaled) {
    addTerms<First>(termOf<false>(chunk, c, channel, cFrom), termOf<false>(chunk, d, channel, dFrom), value, count);
  } else if (!cScaled) {
    addTerms<First>(termOf<false>(chunk, c, channel, cFrom), termOf<true>(chunk, d, channel, dFrom), value, count);
  } else if (!dScaled) {
    addTerms<First>(termOf<true>(chunk, c, channel, cFrom), termOf<false>(chunk, d, channel, dFrom), value, count);
  } else {
    addTerms<First>(termOf<true>(chunk, c, channel, cFrom), termOf<true>(chunk, d, channel, dFrom), value, count);
  }
}

// The chunk's first sample: what the state holds, plus the sends of that sample.
void gatherFirst(const Chunk& chunk, const Feed& feed, float* values, std::int16_t* counts) {
  values[0] = *feed.field;
  if (feed.counter != nullptr) counts[0] = *feed.counter;
  for (int q = feed.first + feed.shifted; q < feed.first + feed.count; ++q) {
    addContributions(chunk, chunk.plan.contributors[q], feed.channel, 0, values, counts, 1);
  }
}

// Samples [from, i1) after the chunk's first, from zero.
void gatherFrom(const Chunk& chunk, const Feed& feed, float* values, std::int16_t* counts, int from, int i1) {
  const int others = feed.count - feed.selfCount;
  if (others == 0) {
    std::fill(values + from, values + i1, 0.0f);
    if (feed.counter != nullptr) std::fill(counts + from, counts + i1, std::int16_t{0});
    return;
  }
  // A tracked frequency that no send has counted stays pending (an oscillator consumes only counted ones), so the
  // second sample's sends add to what the first one held. Later samples are always counted: every sender counts.
  if (from == 1 && feed.pending == Pending::OscTracked && counts[0] == 0) {
    values[1] = values[0];
    counts[1] = 0;
    for (int q = feed.first + feed.selfCount; q < feed.first + feed.count; ++q) {
      const Contributor& c = chunk.plan.contributors[q];
      addContributions(chunk, c, feed.channel, 1 - c.shift, values + 1, counts + 1, 1);
    }
    from = 2;
    if (from >= i1) return;
  }
  const int count = i1 - from;
  const int channel = feed.channel;
  const int firstOther = feed.first + feed.selfCount;
  const int end = feed.first + feed.count;
  for (int q = firstOther; q < end;) {
    const Contributor& c = chunk.plan.contributors[q];
    const bool first = q == firstOther;
    if (q + 1 < end && sumsAtFixedAmount(chunk, c, channel) &&
        sumsAtFixedAmount(chunk, chunk.plan.contributors[q + 1], channel)) {
      const Contributor& d = chunk.plan.contributors[q + 1];
      if (first) {
        addSumPair<true>(chunk, c, d, channel, from, values + from, count);
      } else {
        addSumPair<false>(chunk, c, d, channel, from, values + from, count);
      }
      q += 2;
      continue;
    }
    if (first) {
      addContributions<true>(chunk, c, channel, from - c.shift, values + from, counts + from, count);
    } else {
      addContributions(chunk, c, channel, from - c.shift, values + from, counts + from, count);
    }
    ++q;
  }
}

}  // namespace

void gather(Chunk& chunk, int f, int i0, int i1) {
  const Feed& feed = chunk.plan.feeds[f];
  float* values = chunk.scratch.values[f];
  std::int16_t* counts = chunk.scratch.counts[f];
  // Where every sender sends in the same sample, the chunk's first sample is gathered from zero with the rest, in one
  // aligned pass, and then again from the state. A tracked frequency's second sample may add to its first.
  const bool firstAfter = i0 == 0 && feed.shifted == 0 && feed.count > 0 && feed.pending != Pending::OscTracked;
  int from = i0;
  if (i0 == 0 && !firstAfter) {
    gatherFirst(chunk, feed, values, counts);
    from = 1;
  }
  if (from < i1) gatherFrom(chunk, feed, values, counts, from, i1);
  if (firstAfter) gatherFirst(chunk, feed, values, counts);
}

void gatherFeed(Chunk& chunk, int f, int i0, int i1) {
  const Feed& feed = chunk.plan.feeds[f];
  if (!feed.live) return gather(chunk, f, i0, i1);
  if (i0 == 0) gatherFirst(chunk, feed, chunk.scratch.values[f], chunk.scratch.counts[f]);
}

void prepareInputs(Chunk& chunk, Node& node, int i1) {
  const int from = static_cast<int>(node.gathered - chunk.start);
  if (from >= i1) return;
  for (int q = 0; q < node.feedCount; ++q) gatherFeed(chunk, node.feeds[q], from, i1);
  if (node.kind == NodeKind::DelayRead) {
    for (int channel = 0; channel < chunk.channels[node.module]; ++channel) {
      const TimeInputs time(chunk, node.module, channel, node.inputs[channel]);
      if (time.counted() || time.period()) time.delays(from, i1, chunk.scratch.delays[node.module][channel]);
    }
  }
  node.gathered = chunk.start + i1;
}

void carryFeeds(Chunk& chunk) {
  const Plan& plan = chunk.plan;
  const int last = chunk.frames - 1;
  for (int k = 0; k < plan.carriedCount; ++k) {
    const Feed& feed = plan.feeds[plan.carried[k]];
    for (int q = feed.first; q < feed.first + feed.shifted; ++q) {
      addContributions(chunk, plan.contributors[q], feed.channel, last, feed.field, feed.counter, 1);
    }
  }
}

LUMO_SCHEDULE_END
