#include "engine/envelope_shapers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace lumo {

namespace {

// The power law without pow for most samples: |x|^p = exp(p ln|x|) in double, with a bounded error, decides which
// float pow's result rounds to, unless that result lies near a midpoint between two floats; such samples take pow.
//
// Relative error bounds: approxLog is within 2^-50 of ln, approxExp within 2^-51 of exp (for |y| <= 128). A modulated
// power exp(e ln base) with |e ln base| <= 8 is then within 2^-48 of pow(base, e), and exp(p ln|x|) with |p ln|x||
// <= 128 within 2^-40 of |x| to pow's power; pow itself is within 0.52 double ulp of that. A sample is decided when
// the approximation lies more than 2^16 double ulps (at least 2^-37 relative) from every midpoint.

constexpr double kLn2High = 0x1.62e42feep-1;  // low 21 bits zero: k * kLn2High is exact for the k used here
constexpr double kLn2Low = 0x1.a39ef35793c76p-33;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;
constexpr double kRoundShift = 0x1.8p52;  // adding it rounds a double of magnitude below 2^51 to an integer
constexpr double kLargestExponent = 128.0;
constexpr double kLargestPowerExponent = 8.0;

// The polynomial with the given coefficients, highest degree first, at x.
template <std::size_t N>
[[gnu::always_inline]] inline double horner(double x, const double (&coefficients)[N]) {
  double p = coefficients[0];
  for (std::size_t k = 1; k < N; ++k) p = coefficients[k] + x * p;
  return p;
}

// ln a for a positive finite double a: a = 2^k m with m in [sqrt(1/2), sqrt(2)], ln m = 2 atanh(s) for
// s = (m - 1) / (m + 1), |s| <= 0.1716, ten terms of the series (the rest is below 2^-55 relative).
[[gnu::always_inline]] inline double approxLog(double a) {
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const double biased = std::bit_cast<double>((bits >> 52) | 0x4330000000000000) - 0x1p52;
  double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFF) | 0x3FF0000000000000);
  const bool above = m > kSqrt2;
  m = above ? m * 0.5 : m;
  const double k = biased - (above ? 1022.0 : 1023.0);
  const double f = m - 1.0;
  const double s = f / (2.0 + f);
  const double z = s * s;
  constexpr double kSeries[] = {2.0 / 19.0, 2.0 / 17.0, 2.0 / 15.0, 2.0 / 13.0, 2.0 / 11.0,
                                2.0 / 9.0,  2.0 / 7.0,  2.0 / 5.0,  2.0 / 3.0};
  const double q = horner(z, kSeries);
  const double lnM = s * (2.0 + z * q);
  return k * kLn2High + (k * kLn2Low + lnM);
}

// exp y for |y| <= 128: y = n ln 2 + r with |r| <= 0.35, exp r by its Taylor series to r^13 (the rest is below
// 2^-57 relative), times 2^n built from n's bits.
[[gnu::always_inline]] inline double approxExp(double y) {
  const double shifted = y * kInvLn2 + kRoundShift;
  const double n = shifted - kRoundShift;
  const double r = (y - n * kLn2High) - n * kLn2Low;
  constexpr double kSeries[] = {1.0 / 6227020800.0,
                                1.0 / 479001600.0,
                                1.0 / 39916800.0,
                                1.0 / 3628800.0,
                                1.0 / 362880.0,
                                1.0 / 40320.0,
                                1.0 / 5040.0,
                                1.0 / 720.0,
                                1.0 / 120.0,
                                1.0 / 24.0,
                                1.0 / 6.0,
                                0.5,
                                1.0,
                                1.0};
  const double p = horner(r, kSeries);
  const double scale = std::bit_cast<double>((std::bit_cast<std::uint64_t>(shifted) + 1023) << 52);
  return p * scale;
}

constexpr int kBatch = 64;

// One batch of at most kBatch samples: the decided results into `out`, and for each sample whether pow must decide.
struct PowerBatch {
  const float* x;
  int count;
  double base;
  double lnBase;
  const double* exponents;  // null: the power is the base
  bool oddSymmetry;
  float* out;
  std::int64_t* undecided;
};

// Branch-free, so that it vectorises.
template <bool Modulated>
[[gnu::always_inline]] inline void approximateBatch(const PowerBatch& batch) {
  const float* x = batch.x;
  const std::uint32_t signMask = batch.oddSymmetry ? 0x80000000u : 0u;
  for (int i = 0; i < batch.count; ++i) {
    const auto a = std::fabs(static_cast<double>(x[i]));
    double power = batch.base;
    bool powerInRange = true;
    if constexpr (Modulated) {
      const double t = batch.exponents[i] * batch.lnBase;
      powerInRange = std::fabs(t) <= kLargestPowerExponent;
      power = approxExp(powerInRange ? t : 0.0);
    }
    const bool magnitudeInRange = (a > 0.0) & (a <= 0x1p128);
    const double y = power * approxLog(magnitudeInRange ? a : 1.0);
    const bool exponentInRange = std::fabs(y) <= kLargestExponent;
    const double v = approxExp(exponentInRange ? y : 0.0);
    const auto belowFloat = static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(v) & 0x1FFFFFFF) - 0x10000000;
    const bool nearMidpoint = (belowFloat >= -0x10000) & (belowFloat <= 0x10000);
    const bool clamped = v > 1.0 + 0x1p-30;
    const bool rounded = (v < 1.0 - 0x1p-30) & (v >= 0x1p-126 * (1.0 + 0x1p-30)) & !nearMidpoint;
    const float magnitude = clamped ? 1.0f : static_cast<float>(v);
    const std::uint32_t sign = std::bit_cast<std::uint32_t>(x[i]) & signMask;
    batch.out[i] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) | sign);
    batch.undecided[i] = powerInRange & magnitudeInRange & exponentInRange & (clamped | rounded) ? 0 : 1;
  }
}

void approximateForAnyProcessor(const PowerBatch& batch) {
  if (batch.exponents != nullptr) return approximateBatch<true>(batch);
  approximateBatch<false>(batch);
}

[[gnu::target("avx2")]] void approximateForAvx2(const PowerBatch& batch) {
  if (batch.exponents != nullptr) return approximateBatch<true>(batch);
  approximateBatch<false>(batch);
}

}  // namespace

void shaper::shapePowers(float* x, int count, double base, const double* exponents, bool oddSymmetry, bool avx2) {
  auto exact = [&](int i) {
    x[i] = shapePower(x[i], exponents != nullptr ? std::pow(base, exponents[i]) : base, oddSymmetry);
  };
  if (!(base > 0.0 && base < 0x1p128)) {
    for (int i = 0; i < count; ++i) exact(i);
    return;
  }
  float out[kBatch];
  std::int64_t undecided[kBatch];
  PowerBatch batch{nullptr, 0, base, std::log(base), nullptr, oddSymmetry, out, undecided};
  for (int start = 0; start < count; start += kBatch) {
    batch.x = x + start;
    batch.count = std::min(kBatch, count - start);
    batch.exponents = exponents != nullptr ? exponents + start : nullptr;
    if (avx2) {
      approximateForAvx2(batch);
    } else {
      approximateForAnyProcessor(batch);
    }
    for (int i = 0; i < batch.count; ++i) {
      if (undecided[i] != 0) {
        exact(start + i);
      } else {
        x[start + i] = out[i];
      }
    }
  }
}

namespace {

template <int Channels>
void followEnvelopes(float* envelopes, float* const* buffers, std::uint32_t frames, float decay, float norm,
                     float knee) {
  float envelope[Channels];
  std::copy_n(envelopes, Channels, envelope);
  for (std::uint32_t t = 0; t < frames; ++t) {
    for (int k = 0; k < Channels; ++k) {
      buffers[k][t] = shaper::followEnvelope(envelope[k], buffers[k][t], decay, norm, knee);
    }
  }
  std::copy_n(envelope, Channels, envelopes);
}

}  // namespace

void envelopeBlock(ModularEngine& engine, int module, int channels, float* const* buffers, std::uint32_t frames) {
  const ProgramRecord& record = *engine.program;
  const float decay = record.decayCoef[module];
  const float norm = engine.envelopeNorm[module];
  const float knee = record.threshold[module];
  float* envelopes = engine.state->envelope[module];
  // Each channel is a chain of dependent operations; two chains in one loop overlap.
  if (channels == 2) {
    followEnvelopes<2>(envelopes, buffers, frames, decay, norm, knee);
  } else {
    followEnvelopes<1>(envelopes, buffers, frames, decay, norm, knee);
  }
}

void powerShaperBlock(ModularEngine& engine, int module, int /*channel*/, float* buffer, std::uint32_t frames) {
  const float exponent = engine.program->exponent[module];
  const double power = std::fabs(static_cast<double>(exponent));
  const bool oddSymmetry = exponent >= 0.0f;
  // Compiled once for any processor, as the rest of the block's preparation.
  shaper::shapePowers(buffer, static_cast<int>(frames), power, nullptr, oddSymmetry, false);
}

void offsetBlock(ModularEngine& engine, int module, float* buffer, std::uint32_t frames) {
  const float addend = engine.program->addend[module];
  for (std::uint32_t t = 0; t < frames; ++t) buffer[t] = buffer[t] + addend;
}

}  // namespace lumo
