// sin x for a float x, rounded to the float nearest a sine computed in double to a few double ulps: what
// std::sin(float) answers in a Windows build (float_sine_windows.cpp), where the C library's is x87 code many times
// slower than glibc's. Linux keeps glibc's, which the engine's samples are defined by; the two differ by at most one
// float step, where glibc's is not correctly rounded.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace lumo {

// Up to here the reduction by multiples of pi / 2 keeps the sine as accurate as on [0, 2 pi).
constexpr float kFloatSineReducedRange = 1024.0f;

// x = k pi / 2 + r with |r| <= pi / 4, then sin r or cos r by the quadrant k names, to r^17 and r^16 (the terms left
// out are below 2^-60). Without branches: the quadrant picks the coefficients, and the sine and cosine share one
// form, f + f z p(z) for z = r^2 with f = r or 1, so that the oscillators' scattered calls are not mispredicted.
inline float floatSine(float x) {
  if (!(std::fabs(x) <= kFloatSineReducedRange)) return static_cast<float>(std::sin(static_cast<double>(x)));
  if (x == 0.0f) return x;  // keeps the sign of -0
  constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
  constexpr double kHalfPiHigh = 0x1.921fb544p0;  // 33 bits: k times it is exact, and so is x minus that
  constexpr double kHalfPiLow = 0x1.0b4611a626331p-34;
  constexpr double kRoundingShift = 0x1.8p52;  // adding it rounds to an integer, left in the low mantissa bits
  alignas(64) static constexpr double kTerms[2][8] = {
      {-1.0 / 6, 1.0 / 120, -1.0 / 5040, 1.0 / 362880, -1.0 / 39916800, 1.0 / 6227020800, -1.0 / 1307674368000,
       1.0 / 355687428096000},
      {-1.0 / 2, 1.0 / 24, -1.0 / 720, 1.0 / 40320, -1.0 / 3628800, 1.0 / 479001600, -1.0 / 87178291200,
       1.0 / 20922789888000}};
  const double shifted = static_cast<double>(x) * kTwoOverPi + kRoundingShift;
  const double k = shifted - kRoundingShift;
  const auto quadrant = std::bit_cast<std::uint64_t>(shifted) & 3u;
  const double r = (static_cast<double>(x) - k * kHalfPiHigh) - k * kHalfPiLow;
  const double z = r * r, z2 = z * z, z4 = z2 * z2;
  const double* c = kTerms[quadrant & 1u];
  // Estrin's scheme: a shorter chain of dependent operations than Horner's.
  const double p =
      ((c[0] + z * c[1]) + z2 * (c[2] + z * c[3])) + z4 * ((c[4] + z * c[5]) + z2 * (c[6] + z * c[7]));
  const std::uint64_t odd = 0u - (quadrant & 1u);
  const double f = std::bit_cast<double>((std::bit_cast<std::uint64_t>(r) & ~odd) |
                                         (std::bit_cast<std::uint64_t>(1.0) & odd));
  const double y = f + f * z * p;
  return static_cast<float>(std::bit_cast<double>(std::bit_cast<std::uint64_t>(y) ^ ((quadrant & 2u) << 62)));
}

}  // namespace lumo
