// The noise source's own generator: uniform integers 0 to 32767 from a small xorshift, seedable for tests.
#pragma once

#include <cstdint>

namespace lumo {

class NoiseGenerator {
 public:
  explicit NoiseGenerator(std::uint32_t seed = 0x2545F491u) { reseed(seed); }
  void reseed(std::uint32_t seed) { word = seed != 0 ? seed : 0x2545F491u; }
  std::int32_t next() {
    word ^= word << 13;
    word ^= word >> 17;
    word ^= word << 5;
    return static_cast<std::int32_t>(word >> 17);
  }

 private:
  std::uint32_t word;
};

}  // namespace lumo
