// exp and cos of a double as a Windows build answers them (double_maths_windows.cpp), where mingw-w64's are x87
// code several times slower than glibc's and the resonant filters call them for every swept sample. Both stay within
// about 0.6 of a double's last place of the true value, as glibc's do; Linux keeps glibc's. And ldexp, which the
// oscillators' phase runs call (through ldexpf) and whose result is exact, or rounded once, in every library.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace lumo::maths {

// x * 2^k for a k the reductions below can produce, in two steps where 2^k alone is not a normal double.
inline double scaleByPowerOfTwo(double x, int k) {
  const auto power = [](int e) { return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52); };
  if (k > 1023) return x * power(1023) * power(k - 1023);
  if (k < -1022) return x * power(-1022) * power(k + 1022);
  return x * power(k);
}

// ldexp: x * 2^n rounded once, by the exponent's bits; a result below the normal doubles takes one multiplication
// by 2^-64 from a normal double, which rounds it once.
inline double timesPowerOfTwo(double x, int n) {
  constexpr std::uint64_t kExponentBits = 0x7FF0000000000000u;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  int exponent = static_cast<int>((bits & kExponentBits) >> 52);
  if (exponent == 0x7FF || x == 0.0) return x;
  if (exponent == 0) {  // subnormal: made normal first
    bits = std::bit_cast<std::uint64_t>(x * 0x1p64);
    exponent = static_cast<int>((bits & kExponentBits) >> 52) - 64;
  }
  // Clamped so that the sum cannot overflow; beyond these every result is infinite or zero.
  const int target = exponent + (n < -5000 ? -5000 : n > 5000 ? 5000 : n);
  if (target >= 0x7FF) return x * HUGE_VAL;
  const auto withExponent = [&](int e) {
    return std::bit_cast<double>((bits & ~kExponentBits) | (static_cast<std::uint64_t>(e) << 52));
  };
  if (target >= 1) return withExponent(target);
  if (target < -62) return x * 0.0;
  return withExponent(target + 64) * 0x1p-64;
}

// Rounds to the nearest whole number, ties to even, for |x| < 2^51.
inline double nearestWhole(double x) {
  constexpr double kShifter = 0x1.8p52;
  return (x + kShifter) - kShifter;
}

// e^x: x = k ln 2 + r with |r| <= ln 2 / 2 (ln 2 in two parts, the first exact when multiplied by k), e^r by its
// Taylor series to the 13th power, whose remainder is below 2^-58.
inline double exponential(double x) {
  if (!(x > -746.0)) return x != x ? x : 0.0;
  if (x > 710.0) return HUGE_VAL;
  constexpr double kLog2e = 0x1.71547652b82fep+0;
  constexpr double kLn2High = 0x1.62e42ff000000p-1;
  constexpr double kLn2Low = -0x1.718432a1b0e26p-35;
  const double k = nearestWhole(x * kLog2e);
  const double r = (x - k * kLn2High) - k * kLn2Low;
  constexpr double c[] = {1.0 / 2,          1.0 / 6,           1.0 / 24,           1.0 / 120,
                          1.0 / 720,        1.0 / 5040,        1.0 / 40320,        1.0 / 362880,
                          1.0 / 3628800,    1.0 / 39916800,    1.0 / 479001600,    1.0 / 6227020800};
  // Estrin's scheme: the same terms in a shorter chain of dependent operations than Horner's.
  const double r2 = r * r, r4 = r2 * r2;
  const double low = (c[0] + r * c[1]) + r2 * (c[2] + r * c[3]);
  const double middle = (c[4] + r * c[5]) + r2 * (c[6] + r * c[7]);
  const double high = (c[8] + r * c[9]) + r2 * (c[10] + r * c[11]);
  const double tail = low + r4 * (middle + r4 * high);
  return scaleByPowerOfTwo(1.0 + (r + r * r * tail), static_cast<int>(k));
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
