// Iteration counts of the long randomised tests, scaled down where a sanitizer slows everything.
#pragma once

#include <algorithm>
#include <cstdlib>

namespace lumo::test {

// count times LUMO_ROBUSTNESS_SCALE (a positive number; 1 when unset), at least 1.
inline int scaledCount(int count) {
  static const double scale = [] {
    const char* text = std::getenv("LUMO_ROBUSTNESS_SCALE");
    const double value = text != nullptr ? std::atof(text) : 1.0;
    return value > 0.0 ? value : 1.0;
  }();
  return std::max(1, static_cast<int>(count * scale));
}

}  // namespace lumo::test
