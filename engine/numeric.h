// Numbers the whole engine shares: 2 pi, and the float-to-integer conversion for every place that truncates.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumo {

// 2 pi as the engine's single-precision phase arithmetic uses it everywhere.
constexpr float kTwoPi = 6.2831855f;

// Toward zero, saturating at the int32 range, NaN to 0, so no record content or modulation can make a conversion
// undefined.
inline std::int32_t truncToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace lumo
