/*
 * Exercises the engine's own memory: how setBlockSize allocates, keeps, replaces or drops the
 * block buffers, what clear() zeroes, and when process() refuses a block. The fixture gives each
 * test a new engine bound to its own state. fillBuffers writes a pattern that expectBuffers later
 * reads back, so a changed or shared buffer shows as a wrong value. Both cover engine.bufferFrames
 * frames, so before a size is set fillBuffers writes nothing and expectBuffers fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/modular_engine.h"
#include "engine/program_preparation.h"
#include "engine/program_record.h"

namespace lumo {
namespace {

class EngineBuffers : public ::testing::Test {
 protected:
  void fillBuffers(float base) {
    for (int l = 0; l < kModules; ++l) {
      for (int m = 0; m < kChannels; ++m) {
        float* buffer = engine.blockBuffers[l][m].get();
        // Module 2, channel 1, frame 5 gets base + 215. At the same frame no two buffers hold the
        // same value, so one buffer used twice would show the later write.
        for (int t = 0; t < engine.bufferFrames; ++t) buffer[t] = base + static_cast<float>(100 * l + 10 * m + t);
      }
    }
  }

  void expectBuffers(float base) {
    for (int l = 0; l < kModules; ++l) {
      for (int m = 0; m < kChannels; ++m) {
        const float* buffer = engine.blockBuffers[l][m].get();
        // A failed ASSERT leaves just this helper; the test that called it goes on.
        ASSERT_NE(buffer, nullptr);
        for (int t = 0; t < engine.bufferFrames; ++t) {
          ASSERT_EQ(buffer[t], base + static_cast<float>(100 * l + 10 * m + t)) << l << "/" << m << "/" << t;
        }
      }
    }
  }

  int allocatedBuffers() const {
    int count = 0;
    for (const auto& module : engine.blockBuffers) {
      for (const auto& buffer : module) count += buffer != nullptr;
    }
    return count;
  }

  // Declared before the engine, which keeps a pointer to it, so the state is built first and
  // destroyed last.
  EngineState state{};
  ModularEngine engine{&state};
  ProgramRecord record;
};

TEST_F(EngineBuffers, StartsWithMemoryButWithoutBlockBuffersOrProgram) {
  EXPECT_NE(engine.delayMemory, nullptr);
  EXPECT_NE(engine.lagScratch, nullptr);
  EXPECT_EQ(allocatedBuffers(), 0);
  EXPECT_EQ(engine.bufferFrames, 0);
  EXPECT_EQ(engine.program, nullptr);
  EXPECT_EQ(engine.state, &state);
  EXPECT_EQ(engine.primed, 0);
  for (const auto& module : engine.lineStart) {
    for (const float* start : module) EXPECT_EQ(start, nullptr);
  }
}

TEST_F(EngineBuffers, FirstSizeAllocatesSixteenSeparateBuffers) {
  EXPECT_TRUE(engine.setBlockSize(48));
  EXPECT_EQ(engine.bufferFrames, 48);
  EXPECT_EQ(allocatedBuffers(), kModules * kChannels);
  fillBuffers(0.0f);
  expectBuffers(0.0f);  // no two buffers share memory
}

TEST_F(EngineBuffers, SameSizeChangesNothing) {
  ASSERT_TRUE(engine.setBlockSize(32));
  fillBuffers(1.0f);
  const float* first = engine.blockBuffers[0][0].get();
  EXPECT_FALSE(engine.setBlockSize(32));
  EXPECT_EQ(engine.blockBuffers[0][0].get(), first);
  expectBuffers(1.0f);
}

TEST_F(EngineBuffers, NewSizeReallocatesAtThatSize) {
  ASSERT_TRUE(engine.setBlockSize(32));
  EXPECT_TRUE(engine.setBlockSize(96));
  EXPECT_EQ(engine.bufferFrames, 96);
  fillBuffers(2.0f);
  expectBuffers(2.0f);
}

TEST_F(EngineBuffers, SizeThatCannotBeAllocatedLeavesNoBuffersUntilALaterSizeSucceeds) {
  ASSERT_TRUE(engine.setBlockSize(32));
  // True says that the buffers changed, not that the allocation worked: the 32-frame buffers are
  // gone.
  EXPECT_TRUE(engine.setBlockSize(-1));
  EXPECT_EQ(engine.bufferFrames, 0);
  EXPECT_EQ(allocatedBuffers(), 0);
  engine.clear();  // with no buffers, only the delay memory
  // The same size as before the failure still allocates, because bufferFrames went back to 0 and
  // 32 no longer counts as the current size.
  EXPECT_TRUE(engine.setBlockSize(32));
  EXPECT_EQ(allocatedBuffers(), kModules * kChannels);
}

TEST_F(EngineBuffers, ClearBeforeAnySizeZeroesTheDelayMemoryOnly) {
  std::fill_n(engine.delayMemory.get(), kDelayMemoryFrames, 1.5f);
  // A value other than 0 shows that clear() leaves the lag scratch alone.
  std::fill_n(engine.lagScratch.get(), kLagScratchSize, 2.5f);
  engine.clear();
  EXPECT_TRUE(std::all_of(engine.delayMemory.get(), engine.delayMemory.get() + kDelayMemoryFrames,
                          [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::all_of(engine.lagScratch.get(), engine.lagScratch.get() + kLagScratchSize,
                          [](float v) { return v == 2.5f; }));
  EXPECT_EQ(allocatedBuffers(), 0);
}

TEST_F(EngineBuffers, ClearZeroesEveryBlockBufferAndTheDelayMemory) {
  ASSERT_TRUE(engine.setBlockSize(24));
  fillBuffers(3.0f);
  std::fill_n(engine.delayMemory.get(), kDelayMemoryFrames, 1.0f);
  engine.clear();
  for (const auto& module : engine.blockBuffers) {
    for (const auto& buffer : module) {
      EXPECT_TRUE(std::all_of(buffer.get(), buffer.get() + 24, [](float v) { return v == 0.0f; }));
    }
  }
  EXPECT_TRUE(std::all_of(engine.delayMemory.get(), engine.delayMemory.get() + kDelayMemoryFrames,
                          [](float v) { return v == 0.0f; }));
}

TEST_F(EngineBuffers, BlockTheBuffersCannotHoldIsRefusedUntouched) {
  struct Case {
    std::int32_t size;  // 0: no size given yet
    std::uint32_t frames;
  };
  // No buffers yet, one frame more than the buffers hold, and buffers lost to a failed size. The
  // cases share one engine, so the one without a size has to come first.
  const Case cases[] = {{0, 1}, {16, 17}, {-1, 1}};
  initProgram(record, 2, 44100, 0x300, nullptr, nullptr);
  engine.program = &record;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", frames " << c.frames);
    if (c.size != 0) engine.setBlockSize(c.size);
    // Set again for each case, so the checks below show that the refused call neither took the
    // clear request nor primed the engine.
    state.clearRequest = 1;
    engine.primed = 0;
    std::vector<float> in[2] = {std::vector<float>(c.frames, 0.0f), std::vector<float>(c.frames, 0.0f)};
    // The 9s stay only if process() leaves the outputs unwritten; even silence would replace them.
    std::vector<float> out[2] = {std::vector<float>(c.frames, 9.0f), std::vector<float>(c.frames, 9.0f)};
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    engine.process(inputs, outputs, 2, c.frames, 44100.0f, true);
    for (int ch = 0; ch < kChannels; ++ch) {
      EXPECT_TRUE(std::all_of(in[ch].begin(), in[ch].end(), [](float v) { return v == 0.0f; }));
      EXPECT_TRUE(std::all_of(out[ch].begin(), out[ch].end(), [](float v) { return v == 9.0f; }));
    }
    EXPECT_EQ(state.clearRequest, 1);
    EXPECT_EQ(engine.primed, 0);
  }
}

}  // namespace
}  // namespace lumo
