// The noise source's own generator: uniform integers 0 to 32767 from a small xorshift, seedable for tests.
#pragma once

#include <cstdint>

namespace lumo {

namespace noise {

constexpr std::uint32_t advanced(std::uint32_t w) {
  w ^= w << 13;
  w ^= w >> 17;
  w ^= w << 5;
  return w;
}

constexpr std::int32_t valueOf(std::uint32_t w) {
  return static_cast<std::int32_t>(w >> 17);
}

constexpr int kStreams = 16;

// What kStreams steps make of each byte value at each byte position.
struct JumpTables {
  std::uint32_t of[4][256];
};

constexpr JumpTables makeJumpTables() {
  JumpTables tables{};
  for (int position = 0; position < 4; ++position) {
    for (std::uint32_t value = 0; value < 256; ++value) {
      std::uint32_t w = value << (8 * position);
      for (int step = 0; step < kStreams; ++step) w = advanced(w);
      tables.of[position][value] = w;
    }
  }
  return tables;
}

inline constexpr JumpTables kJump = makeJumpTables();

// kStreams steps at once: the generator is linear over the bits of its word, so they are the XOR of what they make
// of each byte.
inline std::uint32_t jumped(std::uint32_t w) {
  return kJump.of[0][w & 0xFF] ^ kJump.of[1][(w >> 8) & 0xFF] ^ kJump.of[2][(w >> 16) & 0xFF] ^ kJump.of[3][w >> 24];
}

}  // namespace noise

class NoiseGenerator {
 public:
  explicit NoiseGenerator(std::uint32_t seed = 0x2545F491u) { reseed(seed); }
  void reseed(std::uint32_t seed) { word = seed != 0 ? seed : 0x2545F491u; }
  std::int32_t next() {
    word = noise::advanced(word);
    return noise::valueOf(word);
  }

  // Calls emit(i, value) with the next `count` values of next(), in order. Each value of next() waits for the one
  // before it; here sixteen streams, each a value ahead of the one before, jump sixteen values at a time.
  template <class Emit>
  void generate(int count, Emit&& emit) {
    using noise::kStreams;
    int i = 0;
    if (count >= 2 * kStreams) {
      std::uint32_t streams[kStreams];
      std::uint32_t w = word;
      for (std::uint32_t& stream : streams) stream = w = noise::advanced(w);
      for (;;) {
        for (int j = 0; j < kStreams; ++j) emit(i + j, noise::valueOf(streams[j]));
        i += kStreams;
        if (i + kStreams > count) break;
        for (std::uint32_t& stream : streams) stream = noise::jumped(stream);
      }
      word = streams[kStreams - 1];
    }
    for (; i < count; ++i) emit(i, next());
  }

 private:
  std::uint32_t word;
};

}  // namespace lumo
