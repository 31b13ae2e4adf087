// exp and cos of a double as a Windows build answers them (double_maths_windows.cpp), where mingw-w64's are x87
// code several times slower than glibc's and the resonant filters call them for every swept sample. Both stay within
// about 0.6 of a double's last place of the true value, as glibc's do; Linux keeps glibc's. And ldexp, ldexpf and
// frexpf, which the oscillators' phase runs call and whose results are exact, or rounded once, in every library.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace lumo::maths {

// x * 2^k for a k the reductions below can produce, in two steps where 2^k alone is not a normal double.
inline double scaleByPowerOfTwo(double x, int k) {
  const auto power = [](int e) { return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52); };
  if (k > 1023) return x * power(1023) * power(k - 1023);
  if (k < -1022) return x * power(-1022) * power(k + 1022);
  return x * power(k);
}

// The bits of a double or a float: its exponent's field and the sign and mantissa around it.
template <class Real>
struct RealBits {
  using Word = std::conditional_t<sizeof(Real) == 8, std::uint64_t, std::uint32_t>;
  static constexpr int kMantissaBits = std::numeric_limits<Real>::digits - 1;
  static constexpr int kExponentAll = 2 * std::numeric_limits<Real>::max_exponent - 1;  // infinities and NaNs
  static constexpr Word kExponentField = static_cast<Word>(kExponentAll) << kMantissaBits;
  static int exponentOf(Word bits) { return static_cast<int>((bits & kExponentField) >> kMantissaBits); }
  static Real withExponent(Word bits, int e) {
    return std::bit_cast<Real>((bits & ~kExponentField) | (static_cast<Word>(e) << kMantissaBits));
  }
};

// ldexp and ldexpf: x * 2^n rounded once, by the exponent's bits; a result below the normal numbers takes one
// multiplication by 2^-64 from a normal one, which rounds it once. In 32-bit integers for a float, which the 32-bit
// build's C library passes through the x87 as a double.
template <class Real>
inline Real timesPowerOfTwo(Real x, int n) {
  using Bits = RealBits<Real>;
  auto bits = std::bit_cast<typename Bits::Word>(x);
  int exponent = Bits::exponentOf(bits);
  if (exponent == Bits::kExponentAll || x == 0) return x;
  if (exponent == 0) {  // subnormal: made normal first
    bits = std::bit_cast<typename Bits::Word>(static_cast<Real>(x * static_cast<Real>(0x1p64)));
    exponent = Bits::exponentOf(bits) - 64;
  }
  // Clamped so that the sum cannot overflow; beyond these every result is infinite or zero.
  const int target = exponent + (n < -5000 ? -5000 : n > 5000 ? 5000 : n);
  if (target >= Bits::kExponentAll) return x * std::numeric_limits<Real>::infinity();
  if (target >= 1) return Bits::withExponent(bits, target);
  if (target < -62) return x * static_cast<Real>(0);
  return Bits::withExponent(bits, target + 64) * static_cast<Real>(0x1p-64);
}

// frexp and frexpf: x = fraction * 2^exponent with |fraction| in [1/2, 1), by the exponent's bits; zeros, infinities
// and NaNs are their own fraction, with exponent 0.
template <class Real>
inline Real splitIntoFractionAndExponent(Real x, int& exponent) {
  using Bits = RealBits<Real>;
  auto bits = std::bit_cast<typename Bits::Word>(x);
  int field = Bits::exponentOf(bits);
  exponent = 0;
  if (field == Bits::kExponentAll || x == 0) return x;
  if (field == 0) {  // subnormal: made normal first
    bits = std::bit_cast<typename Bits::Word>(static_cast<Real>(x * static_cast<Real>(0x1p64)));
    field = Bits::exponentOf(bits);
    exponent = -64;
  }
  constexpr int kHalfField = std::numeric_limits<Real>::max_exponent - 2;  // the field of 1/2
  exponent += field - kHalfField;
  return Bits::withExponent(bits, kHalfField);
}

// Rounds to the nearest whole number, ties to even, for |x| < 2^51.
inline double nearestWhole(double x) {
  constexpr double kShifter = 0x1.8p52;
  return (x + kShifter) - kShifter;
}

// 2^(j / 32) for j = 0 to 31, each as the nearest double and the remainder's nearest double.
struct PowerOfTwoPart {
  double high, low;
};
inline constexpr PowerOfTwoPart kTwoToThe32nds[32] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
};

// e^x: x = (32 m + j) ln 2 / 32 + r with |r| <= ln 2 / 64 (ln 2 / 32 in two parts, the first exact when multiplied
// by k = 32 m + j), so e^x = 2^m 2^(j / 32) e^r, e^r - 1 by its Taylor series to the 6th power (remainder below
// 2^-58). The table makes the chain of dependent operations short: the filters wait on each result.
inline double exponential(double x) {
  if (!(x > -746.0)) return x != x ? x : 0.0;
  if (x > 710.0) return HUGE_VAL;
  constexpr double k32OverLn2 = 0x1.71547652b82fep+5;
  constexpr double kLn2Over32High = 0x1.62e42fefa0000p-6;
  constexpr double kLn2Over32Low = 0x1.cf79abc9e3b3ap-45;
  constexpr double kRoundingShift = 0x1.8p52;  // adding it rounds to an integer, left in the low mantissa bits
  const double shifted = x * k32OverLn2 + kRoundingShift;
  const double k = shifted - kRoundingShift;
  const auto whole = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(shifted)));
  const double r = (x - k * kLn2Over32High) - k * kLn2Over32Low;
  const double r2 = r * r, r4 = r2 * r2;
  const double p = r + (r2 * (1.0 / 2 + r * (1.0 / 6)) + r4 * ((1.0 / 24 + r * (1.0 / 120)) + r2 * (1.0 / 720)));
  const PowerOfTwoPart& t = kTwoToThe32nds[whole & 31];
  return scaleByPowerOfTwo(t.high + (t.low + t.high * p), whole >> 5);
}

// Beyond this the reduction's first product is no longer exact; cosOutsideReach takes over there.
constexpr double kCosineReach = 0x1p19;

// c[0] + c[1] z + ... + c[8] z^8 in Estrin's scheme.
inline double estrin9(const double (&c)[9], double z) {
  const double z2 = z * z, z4 = z2 * z2;
  const double low = (c[0] + z * c[1]) + z2 * (c[2] + z * c[3]);
  const double high = (c[4] + z * c[5]) + z2 * (c[6] + z * c[7]);
  return low + z4 * (high + z4 * c[8]);
}

// sin r and cos r for r = high + low, |r| <= pi / 4 (low a correction below high's last place): Taylor series
// to the 19th and 20th powers.
inline double reducedSine(double high, double low) {
  const double z = high * high;
  constexpr double s[] = {-1.0 / 6,           1.0 / 120,          -1.0 / 5040,          1.0 / 362880,
                          -1.0 / 39916800,    1.0 / 6227020800,   -1.0 / 1307674368000, 1.0 / 355687428096000,
                          -1.0 / 121645100408832000.0};
  const double p = estrin9(s, z);
  return high + (high * z * p + low * (1.0 - 0.5 * z));
}

inline double reducedCosine(double high, double low) {
  const double z = high * high;
  constexpr double c[] = {1.0 / 24,           -1.0 / 720,          1.0 / 40320,          -1.0 / 3628800,
                          1.0 / 479001600,    -1.0 / 87178291200,  1.0 / 20922789888000, -1.0 / 6402373705728000.0,
                          1.0 / 2432902008176640000.0};
  const double p = estrin9(c, z);
  const double half = 0.5 * z;
  const double w = 1.0 - half;
  return w + (((1.0 - w) - half) + (z * z * p - high * low));
}

// cos x for |x| < kCosineReach: x = k pi / 2 + r, pi / 2 in three parts (the first two exact when multiplied by k),
// r kept as a pair of doubles, then the sine or cosine of r by the quadrant k names.
inline double cosineWithinReach(double x) {
  const double y = std::fabs(x);
  constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
  constexpr double kHalfPi1 = 0x1.921fb54400000p+0;
  constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;
  constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
  const double k = nearestWhole(y * kTwoOverPi);
  const double t = y - k * kHalfPi1;
  const double w = k * kHalfPi2;
  const double high = t - w;
  const double low = ((t - high) - w) - k * kHalfPi3;
  switch (static_cast<std::int64_t>(k) & 3) {
    case 0: return reducedCosine(high, low);
    case 1: return -reducedSine(high, low);
    case 2: return -reducedCosine(high, low);
    default: return reducedSine(high, low);
  }
}

}  // namespace lumo::maths
