// The C library's memcpy, memmove, memset and memcmp, replaced in a Windows build as sinf is
// (float_sine_windows.cpp): 32 bytes at a time where the processor has AVX2, else 16.
#include <atomic>
#include <cstddef>

#include "engine/memory_routines.h"

namespace {

// Found on the first call; no lock or guard, since the C runtime may call these before anything is set up.
std::atomic<int> widthKnown{0};

bool hasAvx2() {
  int width = widthKnown.load(std::memory_order_relaxed);
  if (width == 0) {
    __builtin_cpu_init();
    width = __builtin_cpu_supports("avx2") ? 32 : 16;
    widthKnown.store(width, std::memory_order_relaxed);
  }
  return width == 32;
}

[[gnu::target("avx2")]] void moveWide(void* d, const void* s, std::size_t n) {
  lumo::memory::moveBytes<32>(d, s, n);
}
[[gnu::target("avx2")]] void setWide(void* d, unsigned char value, std::size_t n) {
  lumo::memory::setBytes<32>(d, value, n);
}
[[gnu::target("avx2")]] int compareWide(const void* a, const void* b, std::size_t n) {
  return lumo::memory::compareBytes<32>(a, b, n);
}

}  // namespace

extern "C" void* memmove(void* destination, const void* source, std::size_t n) {
  if (hasAvx2()) {
    moveWide(destination, source, n);
  } else {
    lumo::memory::moveBytes<16>(destination, source, n);
  }
  return destination;
}

extern "C" void* memcpy(void* destination, const void* source, std::size_t n) {
  return memmove(destination, source, n);
}

extern "C" void* memset(void* destination, int value, std::size_t n) {
  if (hasAvx2()) {
    setWide(destination, static_cast<unsigned char>(value), n);
  } else {
    lumo::memory::setBytes<16>(destination, static_cast<unsigned char>(value), n);
  }
  return destination;
}

extern "C" int memcmp(const void* a, const void* b, std::size_t n) {
  return hasAvx2() ? compareWide(a, b, n) : lumo::memory::compareBytes<16>(a, b, n);
}
