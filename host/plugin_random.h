// The plug-in's own pseudo-random generator (range 0 to 32767, seeded from the clock), so the host process's
// global generator is neither reseeded nor drawn from. It serves the chunk check byte and the random sliders,
// both on the host's interface thread.
#pragma once

#include <cstdint>

namespace lumo {

constexpr std::int32_t kRandomMax = 32767;

class PluginRandom {
 public:
  void seedFromClock();
  void seed(std::uint32_t value);
  std::int32_t next();

 private:
  std::uint64_t word = 1;
};

}  // namespace lumo
