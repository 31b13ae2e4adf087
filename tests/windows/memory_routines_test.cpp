// memmove, memset and memcmp as a Windows build answers them (engine/memory_routines.h), against glibc's, for every
// vector width: every length up to past four vectors and some longer, every placement within a vector, copies
// overlapping forwards and backwards, and first differences at every place and on either side of 127.
#include "engine/memory_routines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace lumo::memory {
namespace {

// One row per vector width, with plain function pointers so that a single test body can drive each
// template instantiation. The pointers in a row may be called only where its runs() returns true.
struct Routines {
  const char* name;
  void (*move)(void*, const void*, std::size_t);
  void (*set)(void*, unsigned char, std::size_t);
  int (*compare)(const void*, const void*, std::size_t);
  bool (*runs)();
};

// The attribute allows AVX2 instructions in this one function whatever flags the file is built
// with, so calling it on a processor without them would end in an illegal instruction.
[[gnu::target("avx2")]] void move32(void* d, const void* s, std::size_t n) {
  moveBytes<32>(d, s, n);
}
[[gnu::target("avx2")]] void set32(void* d, unsigned char value, std::size_t n) {
  setBytes<32>(d, value, n);
}
[[gnu::target("avx2")]] int compare32(const void* a, const void* b, std::size_t n) {
  return compareBytes<32>(a, b, n);
}
// Only the foundation set is enabled here, and the matching runs() asks for just that set.
[[gnu::target("avx512f")]] void move64(void* d, const void* s, std::size_t n) {
  moveBytes<64>(d, s, n);
}
[[gnu::target("avx512f")]] void set64(void* d, unsigned char value, std::size_t n) {
  setBytes<64>(d, value, n);
}
[[gnu::target("avx512f")]] int compare64(const void* a, const void* b, std::size_t n) {
  return compareBytes<64>(a, b, n);
}

// The 16-byte row needs no wrapper or processor check because SSE2 is part of x86-64 itself.
const Routines kRoutines[] = {
    {"Sse2", moveBytes<16>, setBytes<16>, compareBytes<16>, [] { return true; }},
    {"Avx2", move32, set32, compare32, [] { return __builtin_cpu_supports("avx2") != 0; }},
    {"Avx512", move64, set64, compare64, [] { return __builtin_cpu_supports("avx512f") != 0; }},
};

std::vector<std::size_t> lengths() {
  std::vector<std::size_t> all(300);
  std::iota(all.begin(), all.end(), std::size_t{0});
  // The dense part ends at 299, past four 64-byte vectors (256), so the tests' "n > 300" picks out
  // just these six lengths and steps through them more coarsely to bound the running time.
  for (std::size_t n : {511u, 512u, 1000u, 2048u, 2052u, 4099u}) all.push_back(n);
  return all;
}

// Bytes of every value, none repeating within 251, so that a misplaced byte shows.
std::vector<unsigned char> pattern(std::size_t size, unsigned seed) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + seed) % 251);
  return bytes;
}

class MemoryRoutines : public testing::TestWithParam<Routines> {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the unsupported instructions are
    // never reached and the test is reported as skipped, not passed.
    if (!GetParam().runs()) GTEST_SKIP() << "the processor lacks " << GetParam().name;
  }
};

TEST_P(MemoryRoutines, CopiesAsMemmoveAtEveryLengthAndPlacement) {
  // The furthest byte written is at 63 + 4099 = 4162 of 4392, which leaves room behind it for an
  // overrun to show.
  constexpr std::size_t kRoom = 4200 + 64 * 3;
  for (const std::size_t n : lengths()) {
    for (std::size_t from = 0; from < 64; from += n > 300 ? 7 : 1) {
      // As 5 is odd, stepping from by 1 visits each destination offset once: 0 gives 3, 13 gives
      // 68 % 64 = 4. The distance between the two offsets is always odd, so source and destination
      // are never equally aligned.
      const std::size_t to = (from * 5 + 3) % 64;
      std::vector<unsigned char> ours = pattern(kRoom, 1), theirs = ours;
      const std::vector<unsigned char> source = pattern(kRoom, 2);
      GetParam().move(ours.data() + to, source.data() + from, n);
      std::memmove(theirs.data() + to, source.data() + from, n);
      // Whole buffers are compared, so a stray write before or after the n bytes fails as well as
      // a wrong copy.
      ASSERT_EQ(ours, theirs) << n << " bytes from offset " << from << " to " << to;
    }
  }
}

TEST_P(MemoryRoutines, OverlappingCopiesInBothDirections) {
  for (const std::size_t n : lengths()) {
    for (const int shift : {-130, -65, -33, -17, -8, -3, -1, 1, 2, 5, 16, 31, 64, 97, 129}) {
      std::vector<unsigned char> ours = pattern(n + 400, 3), theirs = ours;
      // With 200 bytes in front, the largest shifts start at 70 and 329, and 329 + n still fits in
      // n + 400. Lengths no greater than the shift's size don't overlap and test the plain copy.
      const std::size_t from = 200, to = static_cast<std::size_t>(200 + shift);
      GetParam().move(ours.data() + to, ours.data() + from, n);
      std::memmove(theirs.data() + to, theirs.data() + from, n);
      ASSERT_EQ(ours, theirs) << n << " bytes shifted by " << shift;
    }
  }
}

TEST_P(MemoryRoutines, SetsAsMemsetAndNoByteAround) {
  for (const std::size_t n : lengths()) {
    for (std::size_t at = 0; at < 64; at += n > 300 ? 9 : 1) {
      std::vector<unsigned char> ours = pattern(n + 128, 4), theirs = ours;
      // The value changes with the offset, 0xA5 at 0 and 0xA4 at 1, and keeps its top bit set
      // throughout.
      const unsigned char value = static_cast<unsigned char>(0xA5 ^ at);
      GetParam().set(ours.data() + at, value, n);
      std::memset(theirs.data() + at, value, n);
      ASSERT_EQ(ours, theirs) << n << " bytes at offset " << at;
    }
  }
}

TEST_P(MemoryRoutines, ComparesAsMemcmpByTheFirstDifferingByteUnsigned) {
  // memcmp promises only the sign of its result, so magnitudes must not be compared.
  const auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const std::size_t n : lengths()) {
    const std::vector<unsigned char> a = pattern(n + 64, 5);
    for (std::size_t offset : {std::size_t{0}, std::size_t{13}}) {
      std::vector<unsigned char> b(a.begin() + static_cast<std::ptrdiff_t>(offset), a.end());
      // The zeros put b's bytes back at a's indices; they lie before the compared range.
      b.insert(b.begin(), offset, 0);
      ASSERT_EQ(GetParam().compare(a.data() + offset, b.data() + offset, n), 0) << n;
      // A difference at each place (every 13th beyond 300), the second byte after it different too.
      for (std::size_t at = 0; at < n; at += at < 300 ? 1 : 13) {
        for (const unsigned char changed : {std::uint8_t{0x00}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
          std::vector<unsigned char> c = b;
          // Without a change here the first difference would lie elsewhere. Pattern bytes stop at
          // 250, so 0xFF is never skipped.
          if (c[offset + at] == changed) continue;
          c[offset + at] = changed;
          // A later difference can point the other way. At place 0 with offset 0, 5 against 0x00
          // is greater, while two bytes on 19 against 83 is less; the first must decide.
          if (at + 2 < n) c[offset + at + 2] ^= 0x40;
          const int ours = GetParam().compare(a.data() + offset, c.data() + offset, n);
          const int theirs = std::memcmp(a.data() + offset, c.data() + offset, n);
          ASSERT_EQ(sign(ours), sign(theirs)) << n << " bytes, differing at " << at;
        }
      }
    }
  }
}

// The name generator puts the row's name in place of an index; GoogleTest needs such names unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Widths, MemoryRoutines, testing::ValuesIn(kRoutines),
                         [](const testing::TestParamInfo<Routines>& info) { return info.param.name; });

}  // namespace
}  // namespace lumo::memory
