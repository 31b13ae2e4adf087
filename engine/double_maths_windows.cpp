// The C library's exp, cos and ldexp, replaced in a Windows build as sinf is (float_sine_windows.cpp).
#include <cmath>

#include "engine/double_maths.h"

extern "C" double exp(double x) {
  return lumo::maths::exponential(x);
}

extern "C" double cos(double x) {
  if (std::fabs(x) < lumo::maths::kCosineReach) return lumo::maths::cosineWithinReach(x);
  // Rare and far from the audio path: the x87 cosine in extended precision.
  return static_cast<double>(cosl(static_cast<long double>(x)));
}

extern "C" double ldexp(double x, int n) {
  return lumo::maths::timesPowerOfTwo(x, n);
}
