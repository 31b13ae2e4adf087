// Nothing on the audio path may allocate: every global operator new of this process is counted while the built
// plug-in processes blocks, handles events and takes parameter changes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tests/plugin/test_programs.h"
#include "tests/support/plugin_under_test.h"
#include "vst/plugin_loader.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace lumo {
namespace {

// Answers what the plug-in asks without allocating (the recording host of the other tests keeps a log).
vst::IntPtr quietHost(vst::AEffect*, vst::Int32 opcode, vst::Int32, vst::IntPtr, void* ptr, float) {
  switch (opcode) {
    case vst::audioMasterVersion:
      return 2400;
    case vst::audioMasterGetVendorString:
      std::strcpy(static_cast<char*>(ptr), "Ableton");
      return 1;
    default:
      return 0;
  }
}

class Counting {
 public:
  Counting() {
    allocations = 0;
    counting = true;
  }
  ~Counting() { counting = false; }
  long count() const { return allocations.load(); }
};

TEST(AudioPath, AllocatesNothing) {
  std::string error;
  auto library = vst::PluginLibrary::open(test::PluginUnderTest::path(), error);
  ASSERT_TRUE(library) << error;
  std::unique_ptr<vst::HostedEffect> hosted;
  {
    Counting creation;
    hosted = vst::HostedEffect::create(*library, quietHost, error);
    ASSERT_TRUE(hosted) << error;
    ASSERT_GT(creation.count(), 0) << "the counter must see the plug-in's allocations";
  }
  vst::AEffect* effect = hosted->effect();

  // A program with six active sliders, so parameter changes become pending and reach their targets.
  ProgramRecord record = test::delayProgram(300.0f);
  for (int s = 0; s < kSliders; ++s) {
    record.sliderTarget[s][0] = static_cast<std::int16_t>(8 + 30 * 0 + (s % 2 == 0 ? 25 : 13));
    record.targetScale[s][0] = 1.0f;
    record.sliderMax[s] = 100.0f;
  }
  std::vector<std::uint8_t> chunk = test::programChunk(record);
  hosted->dispatch(vst::effSetBlockSize, 0, 256);
  ASSERT_EQ(hosted->dispatch(vst::effSetChunk, 1, static_cast<vst::IntPtr>(chunk.size()), chunk.data()), 1);
  hosted->dispatch(vst::effMainsChanged, 0, 1);

  test::StereoBuffers buffers(1000);
  test::MidiEventList midi;
  midi.add(0xB0, 7, 64);
  midi.add(0xC0, 3, 0);
  midi.add(0x90, 60, 100);
  midi.add(0xC0, 3, 0);
  vst::VstEvents* events = midi.events();

  Counting audio;
  for (int round = 0; round < 4; ++round) {
    for (int s = 0; s < kSliders; ++s) effect->setParameter(effect, s, 0.1f * static_cast<float>(round + s));
    effect->processReplacing(effect, buffers.inputs(), buffers.outputs(), 256);
    effect->process(effect, buffers.inputs(), buffers.outputs(), 200);
    // Longer than the announced block: processed in pieces.
    effect->processReplacing(effect, buffers.inputs(), buffers.outputs(), 1000);
    hosted->dispatch(vst::effProcessEvents, 0, 0, events);
  }
  EXPECT_EQ(audio.count(), 0);
}

}  // namespace
}  // namespace lumo
