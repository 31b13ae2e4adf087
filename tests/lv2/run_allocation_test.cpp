// The LV2 run callback allocates nothing: every global operator new of this process is counted while the bundle's
// plug-in runs blocks that change programs by port and by MIDI, move sliders and follow learned controllers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "formats/lv2/lv2_ports.h"
#include "tests/lv2/lv2_test_host.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* countedAllocation(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

// The library's nothrow forms come here too.
void* operator new(std::size_t size) {
  return countedAllocation(size);
}
void* operator new[](std::size_t size) {
  return countedAllocation(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace lumo {
namespace {

using namespace lumo::lv2;

TEST(Lv2Run, AllocatesNothing) {
  constexpr std::uint32_t kFrames = 512;
  test::Lv2Instance plugin;
  plugin.run(kFrames);
  const auto countedRun = [&plugin] {
    plugin.prepareRun(kFrames);
    counting.store(true);
    plugin.runPrepared(kFrames);
    counting.store(false);
  };
  for (std::int32_t p = 0; p < kPrograms; ++p) {
    plugin.setControl(PortProgram, static_cast<float>(p));
    countedRun();
    plugin.setControl(PortFirstSlider + p % kSliders, 0.25f + 0.03f * static_cast<float>(p));
    plugin.sendMidi(0xB0, 7, static_cast<std::uint8_t>(p * 5));
    countedRun();
    plugin.sendMidi(0xC0, static_cast<std::uint8_t>((p + 7) % kPrograms), 0);
    countedRun();
  }
  EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
}  // namespace lumo
