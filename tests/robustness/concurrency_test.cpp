// The host's threads at once: audio blocks on one, program selection, automation, MIDI and state chunks on others.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/robustness/robustness_support.h"

namespace lumo::robust {
namespace {

constexpr vst::Int32 kAnnounced = 512;
// The sizes fit together: a bank is the 44-byte header plus 21 records of 2248 bytes, 44 + 47208 =
// 47252, and a program chunk is the header plus one record, 44 + 2248 = 2292. Change one and the
// others must follow.
constexpr std::size_t kBankSize = 47252;
constexpr std::size_t kProgramSize = 2292;
constexpr std::size_t kHeaderSize = 44;
constexpr std::size_t kRecordSize = 2248;
// These offsets lie in the header: bytes 28 to 33 take one controller number per slider and bytes
// 34 to 39 one channel per slider, so the check byte at 40 comes right after them.
constexpr std::size_t kControllerMap = 28;
constexpr std::size_t kChannelMap = 34;
constexpr std::size_t kCheckByte = 40;
constexpr std::uint8_t kFirstController = 20;

// Blocks of noise on their own thread, as a host's audio thread renders them, until stopped.
class AudioThread {
 public:
  explicit AudioThread(vst::AEffect* effect) : thread([this, effect] { run(effect); }) {}
  ~AudioThread() { stop(); }

  // Clearing the flag ends the loop after the block in progress, and the join waits for it. The
  // joinable check lets a test stop the thread early and the destructor call this again. The count
  // of non-finite blocks is final once this returns.
  void stop() {
    running = false;
    if (thread.joinable()) thread.join();
  }
  // Returns once a block is rendered, so that what follows overlaps running audio even on a loaded machine, where the
  // thread may start late.
  void awaitFirstBlock() const {
    while (rendered.load() == 0) std::this_thread::yield();
  }
  long nonFiniteBlocks() const { return broken.load(); }

 private:
  void run(vst::AEffect* effect) {
    // Sized for the longest block below, 1 + 1023 = 1024 frames. That is twice what the tests
    // announce, so blocks longer than the announced size are rendered too.
    test::StereoBuffers buffers(2 * kAnnounced);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    while (running) {
      const auto frames = static_cast<vst::Int32>(1 + random() % (2 * kAnnounced));
      for (int c = 0; c < 2; ++c) {
        for (vst::Int32 t = 0; t < frames; ++t) buffers.input(c)[t] = noise(random);
      }
      if (random() % 2 == 0) {
        effect->processReplacing(effect, buffers.inputs(), buffers.outputs(), frames);
      } else {
        // process adds to what the output buffers hold, where processReplacing overwrites it.
        // Without the zeros, earlier blocks would pile up here and one non-finite sample would be
        // counted again in later blocks.
        for (int c = 0; c < 2; ++c) std::fill_n(buffers.output(c).begin(), frames, 0.0f);
        effect->process(effect, buffers.inputs(), buffers.outputs(), frames);
      }
      if (firstNonFinite(buffers, frames) >= 0) broken.fetch_add(1);
      rendered.fetch_add(1);
    }
  }

  std::atomic<bool> running{true};
  std::atomic<long> rendered{0};
  std::atomic<long> broken{0};
  // Declared last because members are constructed in order of declaration: the thread starts
  // inside the constructor and uses the atomics above, which must exist by then.
  std::thread thread;
};

TEST(Concurrency, EveryProgramIsSelectedWhileAudioRuns) {
  Session session;
  session.start(44100.0f, kAnnounced);
  AudioThread audio(session.effect());
  audio.awaitFirstBlock();
  int last = 0;
  for (int round = 0; round < scaledCount(100); ++round) {
    for (int program = 0; program < kFactoryPrograms; ++program) {
      // Strides of 8 jump about the bank and the round shifts the start: program 2 in round 1
      // gives 17 modulo the program count. With an odd count a round still visits each program
      // once, as 8 shares no factor with it.
      last = (program * 8 + round) % kFactoryPrograms;
      // A third of the choices go in as MIDI program changes, on a channel that varies with the
      // round, and the rest through effSetProgram. `last` follows both routes, so the final check
      // holds whichever came last.
      if (program % 3 == 0) {
        test::MidiEventList events;
        events.add(static_cast<std::uint8_t>(0xC0 | (round % 16)), static_cast<std::uint8_t>(last), 0);
        session.plugin().dispatch(vst::effProcessEvents, 0, 0, events.events());
      } else {
        session.selectProgram(last);
      }
      std::this_thread::yield();
    }
  }
  audio.stop();
  EXPECT_EQ(audio.nonFiniteBlocks(), 0);
  EXPECT_EQ(session.plugin().dispatch(vst::effGetProgram), last);
}

// Instances share nothing: several living on their own threads at once, created and closed meanwhile, each render
// exactly what one instance alone renders.
TEST(Concurrency, InstancesOnTheirOwnThreadsRenderAsOneAlone) {
  constexpr int kThreads = 4;
  constexpr int kBlocks = 6;
  constexpr vst::Int32 kSize = 700;
  const auto render = [](int program) {
    std::vector<float> rendered;
    // The seed depends on the program alone, so rendering a program again gets the same noise and
    // its output can be compared exactly.
    Session session(static_cast<std::uint32_t>(program));
    session.selectProgram(program);
    session.start(48000.0f, kSize);
    for (int b = 0; b < kBlocks; ++b) {
      session.block(kSize, Signal::Noise);
      for (int c = 0; c < 2; ++c) {
        const auto& out = session.buffers().output(c);
        rendered.insert(rendered.end(), out.begin(), out.begin() + kSize);
      }
    }
    return rendered;
  };
  std::vector<std::vector<float>> alone;
  for (int program = 0; program < kFactoryPrograms; ++program) alone.push_back(render(program));

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    // k is captured by value because the loop changes it while the thread starts. The rest is
    // shared by reference: the threads just read `alone`, and the mismatch count is atomic.
    threads.emplace_back([&, k] {
      for (int round = 0; round < scaledCount(10); ++round) {
        // The threads begin five programs apart, at 0, 5, 10 and 15 modulo the program count. The
        // comparison below is exact, so a single differing sample, or a NaN, counts as a mismatch.
        const int program = (k * 5 + round) % kFactoryPrograms;
        if (render(program) != alone[static_cast<std::size_t>(program)]) mismatches.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// The running state (oscillator phases, pending counters, tracked pitch) of every record is masked out.
std::vector<std::uint8_t> withoutRunningState(std::vector<std::uint8_t> bank) {
  struct Range {
    std::size_t begin;
    std::size_t end;
  };
  // Offsets within a record, end excluded. In record 0 the first range covers chunk bytes 60 to
  // 123, since the records start after the 44-byte header. The fills are not bounds-checked, so
  // the bank must hold all 21 records.
  constexpr Range kRunning[] = {{16, 80}, {564, 660}, {756, 820}};
  bank.at(kCheckByte) = 0;
  for (std::size_t record = 0; record < 21; ++record) {
    for (const Range& range : kRunning) {
      const std::size_t at = kHeaderSize + record * kRecordSize;
      std::fill(bank.begin() + static_cast<long>(at + range.begin), bank.begin() + static_cast<long>(at + range.end),
                0);
    }
  }
  return bank;
}

void expectWellFormed(const std::vector<std::uint8_t>& chunk, bool isPreset) {
  // A failed ASSERT returns from this helper alone and the calling test goes on. Here it keeps the
  // field reads below away from a chunk of the wrong size.
  ASSERT_EQ(chunk.size(), isPreset ? kProgramSize : kBankSize);
  EXPECT_EQ(chunkField(chunk, 0), vst::fourCharCode("Zorv"));
  EXPECT_EQ(chunkField(chunk, 8), 44);
  EXPECT_EQ(chunkField(chunk, 12), isPreset ? 1 : 21);
  const std::int32_t current = chunkField(chunk, 20);
  EXPECT_TRUE(current >= 0 && current < kFactoryPrograms) << current;
}

TEST(Concurrency, AutomationMidiAndChunksWhileAudioRunsKeepTheStateWhole) {
  Session session(3);
  session.start(44100.0f, kAnnounced);
  vst::AEffect* effect = session.effect();

  // Map controllers 20 to 25 to the six sliders through a bank chunk, so MIDI moves them.
  std::vector<std::uint8_t> mapped = session.chunk(false);
  for (std::size_t s = 0; s < 6; ++s) {
    mapped.at(kControllerMap + s) = static_cast<std::uint8_t>(kFirstController + s);
    mapped.at(kChannelMap + s) = static_cast<std::uint8_t>(s);
  }
  ASSERT_TRUE(session.load(mapped, false));

  std::atomic<bool> uiDone{false};
  std::atomic<long> badParameters{0};
  AudioThread audio(effect);
  audio.awaitFirstBlock();
  // From here to the joins nothing may return from the test, since destroying a joinable
  // std::thread terminates the process. Use EXPECT in between; the ASSERT in expectWellFormed
  // leaves just that helper.
  std::thread automation([&] {
    std::mt19937 random(11);
    while (!uiDone) {
      // Indices run from -1 to 6, one beyond the six sliders on either side, and hostValue mixes
      // in NaN, infinities and values outside 0 to 1.
      const auto index = static_cast<vst::Int32>(random() % 8) - 1;
      effect->setParameter(effect, index, hostValue(random));
      const float value = effect->getParameter(effect, static_cast<vst::Int32>(random() % 8) - 1);
      // Written as a negation so that NaN, which fails both comparisons, counts as bad too.
      if (!(value >= 0.0f && value <= 1.0f)) badParameters.fetch_add(1);
    }
  });
  std::thread midi([&] {
    std::mt19937 random(13);
    while (!uiDone) {
      test::MidiEventList events;
      for (int e = 0; e < 4; ++e) {
        const auto channel = static_cast<std::uint8_t>(random() % 16);
        // Controllers 20 to 26 on any of the 16 channels: 26 is one more than the bank maps, so
        // unmapped messages are mixed in.
        events.add(static_cast<std::uint8_t>(0xB0 | channel),
                   static_cast<std::uint8_t>(kFirstController + random() % 7),
                   static_cast<std::uint8_t>(random() % 128));
      }
      if (random() % 8 == 0) events.add(0xC0, static_cast<std::uint8_t>(random() % 26), 0);
      events.add(0x90, 60, 100);
      events.addOther(6);  // sysex
      session.plugin().dispatch(vst::effProcessEvents, 0, 0, events.events());
    }
  });

  std::mt19937 random(17);
  // Both start out as real chunks, so the load cases have something to load before a save case has
  // come up.
  std::vector<std::uint8_t> savedBank = session.chunk(false);
  std::vector<std::uint8_t> savedProgram = session.chunk(true);
  for (int round = 0; round < scaledCount(3000); ++round) {
    switch (random() % 6) {
      case 0:
        savedBank = session.chunk(false);
        expectWellFormed(savedBank, false);
        break;
      case 1:
        savedProgram = session.chunk(true);
        expectWellFormed(savedProgram, true);
        break;
      case 2:
        EXPECT_TRUE(session.load(random() % 2 == 0 ? savedBank : mapped, false));
        break;
      case 3:
        EXPECT_TRUE(session.load(savedProgram, true));
        break;
      case 4:
        session.selectProgram(static_cast<vst::Int32>(random() % kFactoryPrograms));
        break;
      case 5:
        session.plugin().dispatch(vst::effCopyProgram, static_cast<vst::Int32>(random() % kFactoryPrograms));
        break;
    }
    session.plugin().text(vst::effGetParamDisplay, static_cast<vst::Int32>(random() % 6));
    session.plugin().text(vst::effGetProgramName);
    session.plugin().dispatch(vst::effGetTailSize);
  }
  // Set before the joins, as both loops run until they see it. Audio stops last and so overlaps
  // the other threads to their end.
  uiDone = true;
  automation.join();
  midi.join();
  audio.stop();
  EXPECT_EQ(audio.nonFiniteBlocks(), 0);
  EXPECT_EQ(badParameters.load(), 0);

  // Each program prepared at this rate and block size, as a fresh instance prepares what it loads.
  const vst::Int32 final = 9;
  for (int program = 0; program < kFactoryPrograms; ++program) session.selectProgram(program);
  session.selectProgram(final);
  const std::vector<std::uint8_t> bank = session.chunk(false);
  expectWellFormed(bank, false);

  Session fresh(5);
  fresh.start(44100.0f, kAnnounced);
  ASSERT_TRUE(fresh.load(bank, false));
  EXPECT_EQ(fresh.plugin().dispatch(vst::effGetProgram), final);
  for (vst::Int32 s = 0; s < 6; ++s) {
    EXPECT_EQ(fresh.effect()->getParameter(fresh.effect(), s), effect->getParameter(effect, s)) << "slider " << s;
  }
  for (vst::Int32 p = 0; p < kFactoryPrograms; ++p) {
    char here[256] = {};
    char there[256] = {};
    session.plugin().dispatch(vst::effGetProgramNameIndexed, p, 0, here);
    fresh.plugin().dispatch(vst::effGetProgramNameIndexed, p, 0, there);
    EXPECT_STREQ(there, here) << "program " << p;
  }
  const std::vector<std::uint8_t> again = withoutRunningState(fresh.chunk(false));
  const std::vector<std::uint8_t> expected = withoutRunningState(bank);
  ASSERT_EQ(again.size(), expected.size());
  // Compared byte by byte so that a failure tells where: byte 2400 is record 1, offset 108, as
  // 2400 - 44 = 2248 + 108.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(again[i], expected[i]) << "byte " << i << " (record " << (i - kHeaderSize) / kRecordSize << ", offset "
                                     << (i - kHeaderSize) % kRecordSize << ")";
  }
}

}  // namespace
}  // namespace lumo::robust
