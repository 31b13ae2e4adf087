// The C library's memcpy, memmove, memset and memcmp, replaced in a Windows build as sinf is
// (float_sine_windows.cpp): 64 bytes at a time where the processor has AVX-512, 32 with AVX2, else 16.
#include <atomic>
#include <cstddef>

#include "engine/memory_routines.h"

namespace {

template <std::size_t Width>
[[gnu::always_inline]] inline void* moveWide(void* d, const void* s, std::size_t n) {
  lumo::memory::moveBytes<Width>(d, s, n);
  return d;
}
template <std::size_t Width>
[[gnu::always_inline]] inline void* setWide(void* d, int value, std::size_t n) {
  lumo::memory::setBytes<Width>(d, static_cast<unsigned char>(value), n);
  return d;
}
template <std::size_t Width>
[[gnu::always_inline]] inline int compareWide(const void* a, const void* b, std::size_t n) {
  return lumo::memory::compareBytes<Width>(a, b, n);
}

[[gnu::target("avx2")]] void* move32(void* d, const void* s, std::size_t n) { return moveWide<32>(d, s, n); }
[[gnu::target("avx2")]] void* set32(void* d, int value, std::size_t n) { return setWide<32>(d, value, n); }
[[gnu::target("avx2")]] int compare32(const void* a, const void* b, std::size_t n) { return compareWide<32>(a, b, n); }
[[gnu::target("avx512f")]] void* move64(void* d, const void* s, std::size_t n) { return moveWide<64>(d, s, n); }
[[gnu::target("avx512f")]] void* set64(void* d, int value, std::size_t n) { return setWide<64>(d, value, n); }
[[gnu::target("avx512f")]] int compare64(const void* a, const void* b, std::size_t n) {
  return compareWide<64>(a, b, n);
}

using MoveRoutine = void* (*)(void*, const void*, std::size_t);
using SetRoutine = void* (*)(void*, int, std::size_t);
using CompareRoutine = int (*)(const void*, const void*, std::size_t);

void* chooseThenMove(void* d, const void* s, std::size_t n);
void* chooseThenSet(void* d, int value, std::size_t n);
int chooseThenCompare(const void* a, const void* b, std::size_t n);

// Each call goes through one of these: a load and a jump, which a width looked up on every call (a few percent of a
// light program's block, with the schedule's many short moves) was not. They start at the routines that choose by
// the processor on the first call; constant-initialised, since the C runtime may call these before anything is set
// up, and without a lock or guard: choosing twice stores the same pointers.
std::atomic<MoveRoutine> moveRoutine{chooseThenMove};
std::atomic<SetRoutine> setRoutine{chooseThenSet};
std::atomic<CompareRoutine> compareRoutine{chooseThenCompare};

void choose() {
  __builtin_cpu_init();
  const bool avx512 = __builtin_cpu_supports("avx512f"), avx2 = __builtin_cpu_supports("avx2");
  moveRoutine.store(avx512 ? move64 : avx2 ? move32 : moveWide<16>, std::memory_order_relaxed);
  setRoutine.store(avx512 ? set64 : avx2 ? set32 : setWide<16>, std::memory_order_relaxed);
  compareRoutine.store(avx512 ? compare64 : avx2 ? compare32 : compareWide<16>, std::memory_order_relaxed);
}

void* chooseThenMove(void* d, const void* s, std::size_t n) {
  choose();
  return moveRoutine.load(std::memory_order_relaxed)(d, s, n);
}
void* chooseThenSet(void* d, int value, std::size_t n) {
  choose();
  return setRoutine.load(std::memory_order_relaxed)(d, value, n);
}
int chooseThenCompare(const void* a, const void* b, std::size_t n) {
  choose();
  return compareRoutine.load(std::memory_order_relaxed)(a, b, n);
}

}  // namespace

extern "C" void* memmove(void* destination, const void* source, std::size_t n) {
  return moveRoutine.load(std::memory_order_relaxed)(destination, source, n);
}

extern "C" void* memcpy(void* destination, const void* source, std::size_t n) {
  return moveRoutine.load(std::memory_order_relaxed)(destination, source, n);
}

extern "C" void* memset(void* destination, int value, std::size_t n) {
  return setRoutine.load(std::memory_order_relaxed)(destination, value, n);
}

extern "C" int memcmp(const void* a, const void* b, std::size_t n) {
  return compareRoutine.load(std::memory_order_relaxed)(a, b, n);
}
