// The C library's memcpy, memmove, memset and memcmp, replaced in a Windows build as sinf is
// (float_sine_windows.cpp): 64 bytes at a time where the processor has AVX-512, 32 with AVX2, else 16.
#include <atomic>
#include <cstddef>

#include "engine/memory_routines.h"

namespace {

// Found on the first call; no lock or guard, since the C runtime may call these before anything is set up.
std::atomic<int> widthKnown{0};

int vectorWidth() {
  int width = widthKnown.load(std::memory_order_relaxed);
  if (width == 0) {
    __builtin_cpu_init();
    width = __builtin_cpu_supports("avx512f") ? 64 : __builtin_cpu_supports("avx2") ? 32 : 16;
    widthKnown.store(width, std::memory_order_relaxed);
  }
  return width;
}

[[gnu::target("avx2")]] void move32(void* d, const void* s, std::size_t n) {
  lumo::memory::moveBytes<32>(d, s, n);
}
[[gnu::target("avx2")]] void set32(void* d, unsigned char value, std::size_t n) {
  lumo::memory::setBytes<32>(d, value, n);
}
[[gnu::target("avx2")]] int compare32(const void* a, const void* b, std::size_t n) {
  return lumo::memory::compareBytes<32>(a, b, n);
}
[[gnu::target("avx512f")]] void move64(void* d, const void* s, std::size_t n) {
  lumo::memory::moveBytes<64>(d, s, n);
}
[[gnu::target("avx512f")]] void set64(void* d, unsigned char value, std::size_t n) {
  lumo::memory::setBytes<64>(d, value, n);
}
[[gnu::target("avx512f")]] int compare64(const void* a, const void* b, std::size_t n) {
  return lumo::memory::compareBytes<64>(a, b, n);
}

}  // namespace

extern "C" void* memmove(void* destination, const void* source, std::size_t n) {
  switch (vectorWidth()) {
    case 64: move64(destination, source, n); break;
    case 32: move32(destination, source, n); break;
    default: lumo::memory::moveBytes<16>(destination, source, n); break;
  }
  return destination;
}

extern "C" void* memcpy(void* destination, const void* source, std::size_t n) {
  return memmove(destination, source, n);
}

extern "C" void* memset(void* destination, int value, std::size_t n) {
  const auto byte = static_cast<unsigned char>(value);
  switch (vectorWidth()) {
    case 64: set64(destination, byte, n); break;
    case 32: set32(destination, byte, n); break;
    default: lumo::memory::setBytes<16>(destination, byte, n); break;
  }
  return destination;
}

extern "C" int memcmp(const void* a, const void* b, std::size_t n) {
  switch (vectorWidth()) {
    case 64: return compare64(a, b, n);
    case 32: return compare32(a, b, n);
    default: return lumo::memory::compareBytes<16>(a, b, n);
  }
}
