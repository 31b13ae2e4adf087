#include "engine/pitch_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumo {

namespace {

constexpr float kNoSum = 2147483648.0f;  // 2^31, above any difference sum of sane input
constexpr float kResetFrequency = 15.0f;
constexpr std::uint32_t kSettleSamples = 4096;  // reports of the first block after a clear are held at 15 Hz
constexpr int kCoarseStep = 4;
constexpr std::int32_t kNoCandidate = -1;

// The module's input history: positions relative to its line, wrapped with the line mask; positions before the start
// of a line that has never been filled read as silence.
struct History {
  const float* line;
  std::int64_t mask;
  bool filled;

  float at(std::int64_t position) const {
    if (position < 0 && !filled) return 0.0f;
    return line[position & mask];
  }
};

// Average magnitude difference between the window ending at the newest sample and the same window lag samples back.
float differenceSum(const History& history, std::int64_t newest, std::int64_t window, std::int64_t lag,
                    std::int64_t step) {
  float sum = 0.0f;
  const std::int64_t start = newest - window;
  for (std::int64_t j = 0; j <= window; j += step) {
    sum += std::fabs(history.at(start + j) - history.at(start + j - lag));
  }
  return sum;
}

// The difference sums of one analysis, four lags side by side, each summed in the order of differenceSum. The
// history the lags below `high` reach is copied once into plain order (and, for the coarse pass, split by position
// modulo four), so the sums read it without wrapping.
class DifferenceSums {
 public:
  DifferenceSums(float* scratch, const History& history, std::int64_t newest, std::int64_t window, std::int32_t high)
      : history_(history), newest_(newest), window_(window), high_(high) {
    const std::int64_t count = window + high;
    plain_ = count <= kTrackHistoryFrames;
    if (!plain_) return;
    // Leading zeros let the unused lanes of a last group of lags read before the copy.
    constexpr int kMargin = 4;
    values_ = scratch + kMargin;
    const std::int64_t first = newest - window - (high - 1);
    for (std::int64_t k = 0; k < count; ++k) values_[k] = history.at(first + k);
    float* split = values_ + count + kMargin;
    const std::int64_t quarter = count / 4 + 1;
    for (int r = 0; r < 4; ++r) {
      split_[r] = split + kMargin;
      for (std::int64_t u = 0; 4 * u + r < count; ++u) split_[r][u] = values_[4 * u + r];
      split += quarter + kMargin;
    }
  }

  // The sums for lags lag, lag + step, ... (count of them, at most four) with the window taken every step samples.
  void sums(std::int32_t lag, int count, int step, float* out) const {
#if defined(__SSE2__)
    if (plain_) {
      const std::int64_t newestIndex = high_ - 1;  // values_ index of the window's first sample
      const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
      __m128 sum = _mm_setzero_ps();
      if (step == 1) {
        const float* a = values_ + newestIndex;
        const float* b = values_ + newestIndex - lag - 3;
        for (std::int64_t j = 0; j <= window_; ++j) {
          sum = _mm_add_ps(sum, _mm_and_ps(_mm_sub_ps(_mm_set1_ps(a[j]), _mm_loadu_ps(b + j)), magnitude));
        }
      } else {
        const std::int64_t index = newestIndex - lag;
        const float* a = values_ + newestIndex;
        const float* b = split_[index & 3] + (index >> 2) - 3;
        for (std::int64_t j = 0, u = 0; j <= window_; j += 4, ++u) {
          sum = _mm_add_ps(sum, _mm_and_ps(_mm_sub_ps(_mm_set1_ps(a[j]), _mm_loadu_ps(b + u)), magnitude));
        }
      }
      alignas(16) float lanes[4];
      _mm_store_ps(lanes, sum);
      for (int q = 0; q < count; ++q) out[q] = lanes[3 - q];
      return;
    }
#endif
    for (int q = 0; q < count; ++q) out[q] = differenceSum(history_, newest_, window_, lag + q * step, step);
  }

 private:
  const History& history_;
  std::int64_t newest_;
  std::int64_t window_;
  std::int32_t high_;
  bool plain_ = false;
  float* values_ = nullptr;
  float* split_[4] = {};
};

// The first entry, newest to oldest, with at most half of the others strictly above it and at most half below. A
// median always qualifies, so when none of the others did the last one does.
template <int N>
std::int32_t median(const std::int32_t (&values)[N]) {
  constexpr int spread = N / 2;
  for (int i = 0; i < N - 1; ++i) {
    int above = 0;
    int below = 0;
    for (int j = 0; j < N; ++j) {
      above += values[j] > values[i] ? 1 : 0;
      below += values[j] < values[i] ? 1 : 0;
    }
    if (above <= spread && below <= spread) return values[i];
  }
  return values[N - 1];
}

template <int N>
std::int32_t pushAndMedian(std::int32_t (&history)[N][kModules][kChannels], int l, int m, std::int32_t value) {
  std::int32_t values[N];
  for (int age = N - 1; age > 0; --age) history[age][l][m] = history[age - 1][l][m];
  history[0][l][m] = value;
  for (int age = 0; age < N; ++age) values[age] = history[age][l][m];
  return median(values);
}

// One analysis of the window: the best lag, or `high` when the lag range is empty.
std::int32_t searchLag(ModularEngine& engine, const History& history, std::int64_t newest, std::int32_t low,
                       std::int32_t high) {
  float* scratch = engine.lagScratch.get();
  const DifferenceSums differences(engine.trackScratch.get(), history, newest, engine.trackWindow, high);

  std::int32_t candidate[3] = {kNoCandidate, kNoCandidate, kNoCandidate};
  float sum[3] = {kNoSum, kNoSum, kNoSum};
  for (std::int32_t group = low; group < high; group += 4 * kCoarseStep) {
    float sums[4];
    const int count = std::min<std::int32_t>(4, (high - group + kCoarseStep - 1) / kCoarseStep);
    differences.sums(group, count, kCoarseStep, sums);
    for (int q = 0; q < count; ++q) {
      const std::int32_t lag = group + q * kCoarseStep;
      const float a = sums[q];
      scratch[lag] = a;
      if (a < sum[0]) {
        candidate[2] = candidate[1];
        sum[2] = sum[1];
        candidate[1] = candidate[0];
        sum[1] = sum[0];
        candidate[0] = lag;
        sum[0] = a;
      } else if (a < sum[1]) {
        candidate[2] = candidate[1];
        sum[2] = sum[1];
        candidate[1] = lag;
        sum[1] = a;
      } else if (a < sum[2]) {
        candidate[2] = lag;
        sum[2] = a;
      }
    }
  }
  if (candidate[0] == kNoCandidate) return high;

  float best = kNoSum;
  std::int32_t found = candidate[0];
  for (const std::int32_t c : candidate) {
    if (c == kNoCandidate) break;
    const std::int32_t end = std::min(c + 3, high);
    for (std::int32_t group = std::max(c - 2, low); group < end; group += 4) {
      float sums[4];
      const int count = std::min<std::int32_t>(4, end - group);
      differences.sums(group, count, 1, sums);
      for (int q = 0; q < count; ++q) {
        const std::int32_t lag = group + q;
        scratch[lag] = sums[q];
        if (sums[q] < best) {
          best = sums[q];
          found = lag;
        }
      }
    }
  }
  return found;
}

// Median of five, median of three, then a 1-2-1 average; answers the frequency in Hz.
float smoothedFrequency(ModularEngine& engine, int l, int m, std::int32_t lag, std::int32_t low, std::int32_t high) {
  EngineState& state = *engine.state;
  const std::int32_t m5 = pushAndMedian(state.lagHistory5, l, m, lag);
  const std::int32_t m3 = pushAndMedian(state.lagHistory3, l, m, m5);
  auto& smooth = state.lagSmooth;
  smooth[2][l][m] = smooth[1][l][m] < low ? high : smooth[1][l][m];
  smooth[1][l][m] = smooth[0][l][m] < low ? high : smooth[0][l][m];
  smooth[0][l][m] = m3;
  const std::int64_t weighted = std::int64_t{smooth[0][l][m]} + 2 * std::int64_t{smooth[1][l][m]} + smooth[2][l][m];
  const float period = static_cast<float>(weighted) * 0.25f;
  return period == 0.0f ? kResetFrequency : engine.block.sampleRate / period;
}

float nextInterval(EngineState& state, float interval, int l, int m) {
  float next;
  if (state.hasPeriodDelay[l][m] != 0) {
    if (state.hasDelayTimeMod[l][m] != 0) {
      next = state.delayTimeMod[l][m] * interval + state.periodDelay[l][m] + interval;
      state.delayTimeMod[l][m] = 0.0f;
    } else {
      next = state.periodDelay[l][m];
    }
    state.periodDelay[l][m] = 0.0f;
  } else {
    float modulation = 0.0f;
    if (state.hasDelayTimeMod[l][m] != 0) {
      modulation = interval * state.delayTimeMod[l][m];
      state.delayTimeMod[l][m] = 0.0f;
    }
    next = interval + modulation;
  }
  return next < 0.0f ? 0.0f : next;
}

}  // namespace

namespace tracker {

float analyse(ModularEngine& engine, int l, int m) {
  const ProgramRecord& record = *engine.program;
  EngineState& state = *engine.state;
  float found;
  const std::int16_t sourceType = record.sourceType[l];
  if (isInputSource(sourceType) || sourceType == source::Noise) {
    // Lags stay inside the scratch and never go below 1, whatever the per-block bounds hold.
    const std::int32_t low = std::max(engine.lagLow[l], 1);
    const std::int32_t high = std::min(engine.lagHigh[l], kLagScratchSize);
    const std::int64_t mask = static_cast<std::uint32_t>(engine.lineMask);
    const History history{engine.lineStart[l][m], mask, state.lineFilled[l][m] != 0};
    const std::int32_t lag = searchLag(engine, history, state.writeIndex, low, high);
    found = smoothedFrequency(engine, l, m, lag, low, high);
    if (engine.primed == 0 && engine.block.sampleIndex < kSettleSamples) found = kResetFrequency;
  } else {
    found = engine.lastOscFreq;
  }
  state.countdown[l][m] = nextInterval(state, record.trackInterval[l], l, m);
  return found;
}

}  // namespace tracker

}  // namespace lumo
