// Block sizes from 1 to 8192 frames, a different one on every call and longer ones than announced; sample rates from
// 8 kHz to 384 kHz, and rates a host leaves undefined.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "tests/plugin/test_programs.h"
#include "tests/robustness/robustness_support.h"

namespace lumo::robust {
namespace {

constexpr vst::Int32 kAnnouncedSizes[] = {1, 3, 64, 1000, 4096, kLargestBlock};

// A block size for the next call: mostly up to the announced size, sometimes up to three times beyond it.
vst::Int32 nextBlock(std::mt19937& random, vst::Int32 announced) {
  const vst::Int32 limit = random() % 4 == 0 ? std::min(3 * announced, kBufferFrames) : announced;
  return 1 + static_cast<vst::Int32>(random() % static_cast<std::uint32_t>(limit));
}

TEST(BlockSizes, AnyPartitionOfTheStreamDelaysItExactly) {
  constexpr int kDelay = 1500;
  const int total = scaledCount(60000);
  for (vst::Int32 announced : kAnnouncedSizes) {
    SCOPED_TRACE(announced);
    Session session(static_cast<std::uint32_t>(announced));
    ASSERT_TRUE(session.load(test::programChunk(test::delayProgram(kDelay)), true));
    session.start(44100.0f, announced);

    // Magnitudes far above the input bias of 1e-15, so the bias leaves them as they are.
    std::uniform_real_distribution<float> magnitude(0.05f, 0.95f);
    std::vector<float> input(static_cast<std::size_t>(total));
    for (float& x : input) x = (session.random()() % 2 == 0 ? 1.0f : -1.0f) * magnitude(session.random());
    std::vector<float> output[2];
    for (int done = 0; done < total;) {
      const vst::Int32 frames = std::min(nextBlock(session.random(), announced), total - done);
      for (int c = 0; c < 2; ++c) std::copy_n(input.begin() + done, frames, session.buffers().input(c).begin());
      session.run(frames, session.random()() % 2 == 0);
      for (int c = 0; c < 2; ++c) {
        const auto& out = session.buffers().output(c);
        output[c].insert(output[c].end(), out.begin(), out.begin() + frames);
      }
      done += frames;
    }
    for (int c = 0; c < 2; ++c) {
      for (int t = 0; t < total; ++t) {
        const float expected = t < kDelay ? 0.0f : input[static_cast<std::size_t>(t - kDelay)];
        ASSERT_EQ(output[c][static_cast<std::size_t>(t)], expected) << "channel " << c << " sample " << t;
      }
    }
  }
}

TEST(BlockSizes, EveryProgramTakesADifferentSizeOnEveryCall) {
  for (int program = 0; program < kFactoryPrograms; ++program) {
    SCOPED_TRACE(program);
    const vst::Int32 announced = kAnnouncedSizes[program % std::size(kAnnouncedSizes)];
    Session session(static_cast<std::uint32_t>(program));
    session.selectProgram(program);
    session.start(44100.0f, announced);
    for (int frames = 0; frames < scaledCount(120000);) {
      // Now and then the host announces another size between two blocks, as some do without suspending.
      if (session.random()() % 16 == 0) {
        session.plugin().dispatch(vst::effSetBlockSize, 0, kAnnouncedSizes[session.random()() % 6]);
      }
      const vst::Int32 size = nextBlock(session.random(), kLargestBlock);
      ASSERT_TRUE(session.block(size, Signal::Noise, session.random()() % 2 == 0)) << size << " frames";
      frames += size;
    }
  }
}

// Hosts often hand the same buffers in and out. All input is read before the first output sample is written, so
// processing in place renders what separate buffers get: the block itself when replacing, input plus block when
// adding.
TEST(HostBuffers, ProcessingInPlaceMatchesSeparateBuffers) {
  for (int program = 0; program < kFactoryPrograms; ++program) {
    SCOPED_TRACE(program);
    Session separate(static_cast<std::uint32_t>(program));
    Session inPlace(static_cast<std::uint32_t>(program));
    for (Session* session : {&separate, &inPlace}) {
      session->selectProgram(program);
      session->start(44100.0f, 1024);
    }
    for (int b = 0; b < scaledCount(24); ++b) {
      const bool replacing = b % 3 != 2;
      const auto frames = static_cast<vst::Int32>(1 + separate.random()() % 1500);
      inPlace.random()();
      separate.block(frames, Signal::Noise, replacing);
      inPlace.fill(frames, Signal::Noise);
      float** io = inPlace.buffers().inputs();
      if (replacing) {
        inPlace.plugin().processReplacing(io, io, frames);
      } else {
        inPlace.plugin().process(io, io, frames);
      }
      for (int c = 0; c < 2; ++c) {
        for (vst::Int32 t = 0; t < frames; ++t) {
          const float expected = replacing ? separate.buffers().output(c)[t]
                                           : separate.buffers().input(c)[t] + separate.buffers().output(c)[t];
          ASSERT_EQ(inPlace.buffers().input(c)[t], expected) << "block " << b << " channel " << c << " sample " << t;
        }
      }
    }
  }
}

TEST(SampleRates, EveryProgramRunsAtEveryRate) {
  constexpr float kRates[] = {8000.0f,  11025.0f, 16000.0f, 22050.0f,  32000.0f,  44100.0f,
                              48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f, 384000.0f};
  for (float rate : kRates) {
    for (int program = 0; program < kFactoryPrograms; ++program) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, program " << program);
      Session session(static_cast<std::uint32_t>(program));
      session.selectProgram(program);
      session.start(rate, program % 2 == 0 ? 512 : kLargestBlock);
      EXPECT_GE(session.effect()->initialDelay, 0);
      EXPECT_GE(session.plugin().dispatch(vst::effGetTailSize), 0);
      const vst::Int32 size = program % 2 == 0 ? 512 : kLargestBlock;
      for (int frames = 0; frames < scaledCount(20000); frames += size) {
        ASSERT_TRUE(session.block(size, Signal::Noise));
      }
    }
  }
}

// A rate that is not greater than zero, or no number at all, is replaced by 44100 everywhere: the plug-in then
// renders exactly what it renders at 44100.
TEST(SampleRates, UndefinedRatesRenderAsAt44100) {
  constexpr float kUndefined[] = {0.0f, std::numeric_limits<float>::quiet_NaN(), -48000.0f,
                                  -std::numeric_limits<float>::infinity()};
  constexpr vst::Int32 kSize = 700;
  for (int program = 0; program < kFactoryPrograms; ++program) {
    for (float rate : kUndefined) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, program " << program);
      Session reference(static_cast<std::uint32_t>(program));
      Session undefined(static_cast<std::uint32_t>(program));
      for (Session* session : {&reference, &undefined}) session->selectProgram(program);
      reference.start(44100.0f, kSize);
      undefined.start(rate, kSize);
      EXPECT_EQ(undefined.effect()->initialDelay, reference.effect()->initialDelay);
      EXPECT_EQ(undefined.plugin().dispatch(vst::effGetTailSize), reference.plugin().dispatch(vst::effGetTailSize));
      for (int b = 0; b < scaledCount(8); ++b) {
        reference.block(kSize, Signal::Noise);
        undefined.block(kSize, Signal::Noise);
        for (int c = 0; c < 2; ++c) {
          ASSERT_EQ(undefined.buffers().output(c), reference.buffers().output(c)) << "block " << b << " channel " << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace lumo::robust
