// memmove, memset and memcmp as a Windows build answers them (memory_routines_windows.cpp), for vectors of Width
// bytes (16: SSE2; 32 and 64: inlined into a function built for AVX2 or AVX-512). Wine's msvcrt moves 16 bytes at a time after a
// byte-wise start and compares 8, and the schedule's block buffers pass through them several times a block.
// A file that includes this must not let GCC turn its loops back into calls of the C library's (CMake sets
// -fno-tree-loop-distribute-patterns for it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo::memory {

// Loads and stores at any address. The vectors go through references, never by value: a 32-byte vector passed by
// value outside an AVX function changes the ABI. (A type's alignment attribute would be lost as a template argument.)
template <std::size_t Bytes>
struct Unaligned {
  typedef std::uint64_t Vector __attribute__((vector_size(Bytes)));
  typedef Vector Loose __attribute__((aligned(1), may_alias));
  [[gnu::always_inline]] static void load(Vector& v, const unsigned char* p) { v = *reinterpret_cast<const Loose*>(p); }
  [[gnu::always_inline]] static void store(unsigned char* p, const Vector& v) { *reinterpret_cast<Loose*>(p) = v; }
};

typedef std::uint64_t LooseWord __attribute__((aligned(1), may_alias));
typedef std::uint32_t LooseHalf __attribute__((aligned(1), may_alias));

[[gnu::always_inline]] inline std::uint64_t loadWord(const unsigned char* p) {
  return *reinterpret_cast<const LooseWord*>(p);
}
[[gnu::always_inline]] inline void storeWord(unsigned char* p, std::uint64_t v) {
  *reinterpret_cast<LooseWord*>(p) = v;
}
[[gnu::always_inline]] inline std::uint32_t loadHalf(const unsigned char* p) {
  return *reinterpret_cast<const LooseHalf*>(p);
}
[[gnu::always_inline]] inline void storeHalf(unsigned char* p, std::uint32_t v) {
  *reinterpret_cast<LooseHalf*>(p) = v;
}

// Up to 2 * Width bytes: everything is loaded before anything is stored, so the regions may overlap.
template <std::size_t Width>
[[gnu::always_inline]] inline void moveShort(unsigned char* d, const unsigned char* s, std::size_t n) {
  using Lanes = Unaligned<Width>;
  if constexpr (Width > 16) {
    if (n <= Width) return moveShort<Width / 2>(d, s, n);
  }
  if (n >= Width) {
    typename Lanes::Vector head, tail;
    Lanes::load(head, s);
    Lanes::load(tail, s + n - Width);
    Lanes::store(d, head);
    Lanes::store(d + n - Width, tail);
  } else if (n >= 8) {
    const std::uint64_t head = loadWord(s), tail = loadWord(s + n - 8);
    storeWord(d, head);
    storeWord(d + n - 8, tail);
  } else if (n >= 4) {
    const std::uint32_t head = loadHalf(s), tail = loadHalf(s + n - 4);
    storeHalf(d, head);
    storeHalf(d + n - 4, tail);
  } else if (n > 0) {
    const unsigned char first = s[0], middle = s[n / 2], last = s[n - 1];
    d[0] = first;
    d[n / 2] = middle;
    d[n - 1] = last;
  }
}

// Four vectors from s + i to d + i, all loaded first.
template <std::size_t Width>
[[gnu::always_inline]] inline void moveFour(unsigned char* d, const unsigned char* s) {
  using Lanes = Unaligned<Width>;
  typename Lanes::Vector a, b, c, e;
  Lanes::load(a, s);
  Lanes::load(b, s + Width);
  Lanes::load(c, s + 2 * Width);
  Lanes::load(e, s + 3 * Width);
  Lanes::store(d, a);
  Lanes::store(d + Width, b);
  Lanes::store(d + 2 * Width, c);
  Lanes::store(d + 3 * Width, e);
}

template <std::size_t Width>
[[gnu::always_inline]] inline void moveOne(unsigned char* d, const unsigned char* s) {
  using Lanes = Unaligned<Width>;
  typename Lanes::Vector a;
  Lanes::load(a, s);
  Lanes::store(d, a);
}

// memmove: the first and last vectors loaded first and stored last, the stores between aligned. The loop runs
// forwards unless the destination starts inside the source, then backwards.
template <std::size_t Width>
[[gnu::always_inline]] inline void moveBytes(void* destination, const void* source, std::size_t n) {
  using Lanes = Unaligned<Width>;
  auto* d = static_cast<unsigned char*>(destination);
  const auto* s = static_cast<const unsigned char*>(source);
  if (n <= 2 * Width) return moveShort<Width>(d, s, n);
  typename Lanes::Vector head, tail;
  Lanes::load(head, s);
  Lanes::load(tail, s + n - Width);
  const auto place = reinterpret_cast<std::uintptr_t>(d);
  if (place - reinterpret_cast<std::uintptr_t>(s) >= n) {
    std::size_t i = Width - (place & (Width - 1));
    for (; i + 4 * Width <= n - Width; i += 4 * Width) moveFour<Width>(d + i, s + i);
    for (; i < n - Width; i += Width) moveOne<Width>(d + i, s + i);
  } else {
    std::size_t end = n - ((place + n) & (Width - 1));  // d + end is aligned; from there on the tail covers
    if (end == n) end -= Width;
    for (; end >= 5 * Width; end -= 4 * Width) moveFour<Width>(d + end - 4 * Width, s + end - 4 * Width);
    for (; end > Width; end -= Width) moveOne<Width>(d + end - Width, s + end - Width);
  }
  Lanes::store(d, head);
  Lanes::store(d + n - Width, tail);
}

// memset: the byte in every lane, the first and last vectors unaligned and those between aligned.
template <std::size_t Width>
[[gnu::always_inline]] inline void setBytes(void* destination, unsigned char value, std::size_t n) {
  using Lanes = Unaligned<Width>;
  auto* d = static_cast<unsigned char*>(destination);
  const std::uint64_t word = value * 0x0101010101010101u;
  if (n < 16) {
    if (n >= 8) {
      storeWord(d, word);
      storeWord(d + n - 8, word);
    } else if (n >= 4) {
      storeHalf(d, static_cast<std::uint32_t>(word));
      storeHalf(d + n - 4, static_cast<std::uint32_t>(word));
    } else if (n > 0) {
      d[0] = value;
      d[n / 2] = value;
      d[n - 1] = value;
    }
    return;
  }
  if constexpr (Width > 16) {
    if (n <= Width) return setBytes<Width / 2>(d, value, n);
  }
  const typename Lanes::Vector fill = typename Lanes::Vector{} + word;
  Lanes::store(d, fill);
  Lanes::store(d + n - Width, fill);
  if (n <= 2 * Width) return;
  for (std::size_t i = Width - (reinterpret_cast<std::uintptr_t>(d) & (Width - 1)); i < n - Width; i += Width) {
    Lanes::store(d + i, fill);
  }
}

// The sign of the first byte (as unsigned) that differs among the n bytes from a and b.
[[gnu::always_inline]] inline int firstDifference(const unsigned char* a, const unsigned char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// Whether the `count` vectors from a and from b differ anywhere.
template <std::size_t Width, int Count>
[[gnu::always_inline]] inline bool vectorsDiffer(const unsigned char* a, const unsigned char* b) {
  using Lanes = Unaligned<Width>;
  typename Lanes::Vector x{}, y, z;
  for (int k = 0; k < Count; ++k) {
    Lanes::load(y, a + k * Width);
    Lanes::load(z, b + k * Width);
    x |= y ^ z;
  }
  std::uint64_t any = 0;
  for (std::size_t k = 0; k < Width / 8; ++k) any |= x[k];
  return any != 0;
}

// memcmp: whole vectors while they agree (four at a time), the last one overlapping; the bytes of the first that
// disagrees decide.
template <std::size_t Width>
[[gnu::always_inline]] inline int compareBytes(const void* first, const void* second, std::size_t n) {
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  if (n < Width) return firstDifference(a, b, n);
  std::size_t i = 0;
  for (; i + 4 * Width <= n; i += 4 * Width) {
    if (vectorsDiffer<Width, 4>(a + i, b + i)) return firstDifference(a + i, b + i, 4 * Width);
  }
  for (; i + Width <= n; i += Width) {
    if (vectorsDiffer<Width, 1>(a + i, b + i)) return firstDifference(a + i, b + i, Width);
  }
  // The bytes before i agree.
  if (i < n && vectorsDiffer<Width, 1>(a + n - Width, b + n - Width)) return firstDifference(a + i, b + i, n - i);
  return 0;
}

}  // namespace lumo::memory
