// sin x for a float x, rounded to the float nearest a sine accurate to about 3e-14, from the oscillators' own
// preciseSineCosine: what std::sin(float) answers in a Windows build (float_sine_windows.cpp), where the C library's
// is x87 code many times slower than glibc's. Linux keeps glibc's, which the engine's samples are defined by; the
// two differ by at most one float step, where glibc's is not correctly rounded.
#pragma once

#include <cmath>

#include "engine/oscillators.h"

namespace lumo {

// Up to here the reduction by multiples of pi / 2 keeps the sine as accurate as on [0, 2 pi).
constexpr float kFloatSineReducedRange = 1024.0f;

inline float floatSine(float x) {
  if (!(std::fabs(x) <= kFloatSineReducedRange)) return static_cast<float>(std::sin(static_cast<double>(x)));
  if (x == 0.0f) return x;  // keeps the sign of -0
  double sine, cosine;
  oscillator::preciseSineCosine(x, sine, cosine);
  return static_cast<float>(sine);
}

}  // namespace lumo
