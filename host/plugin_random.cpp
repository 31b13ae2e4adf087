#include "host/plugin_random.h"

#include <chrono>

namespace lumo {

namespace {

constexpr std::uint64_t kMultiplier = 6364136223846793005ull;
constexpr std::uint64_t kIncrement = 1442695040888963407ull;

}  // namespace

void PluginRandom::seedFromClock() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  seed(static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

void PluginRandom::seed(std::uint32_t value) {
  word = value;
  next();
}

std::int32_t PluginRandom::next() {
  word = word * kMultiplier + kIncrement;
  // The high bits of a power-of-two LCG are the well-mixed ones.
  return static_cast<std::int32_t>((word >> 33) & kRandomMax);
}

}  // namespace lumo
