// What comes in: silence, full-scale noise, DC, impulses and non-numbers on every factory program, and random slider
// settings swept over every program.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/robustness/robustness_support.h"

namespace lumo::robust {
namespace {

constexpr vst::Int32 kBlock = 512;

// Compares exactly with zero, so a tiny residue counts as sound, and so does NaN, which is unequal
// to everything.
bool outputsSilent(Session& session, vst::Int32 frames) {
  for (int c = 0; c < 2; ++c) {
    const auto& out = session.buffers().output(c);
    if (std::any_of(out.begin(), out.begin() + frames, [](float x) { return x != 0.0f; })) return false;
  }
  return true;
}

// The signals run one after another in the same session, so each starts from what the previous one
// left, apart from what selecting the program resets. The program number seeds the noise, which
// makes a failure repeatable.
TEST(InputSignals, FiniteInputGivesFiniteOutputOnEveryProgram) {
  constexpr Signal kSignals[] = {Signal::Silence, Signal::Noise, Signal::DcUp, Signal::DcDown, Signal::Impulses};
  for (int program = 0; program < kFactoryPrograms; ++program) {
    Session session(static_cast<std::uint32_t>(program));
    session.start(44100.0f, kBlock);
    for (Signal signal : kSignals) {
      SCOPED_TRACE(testing::Message() << "program " << program << ", " << signalName(signal));
      session.selectProgram(program);
      for (int b = 0; b < scaledCount(60); ++b) ASSERT_TRUE(session.block(kBlock, signal)) << "block " << b;
    }
  }
}

TEST(InputSignals, NonNumbersAreSurvivedAndTheNextSelectionRecovers) {
  constexpr Signal kSignals[] = {Signal::NotANumber, Signal::PlusInfinity, Signal::MinusInfinity, Signal::NoiseWithNaN};
  for (int program = 0; program < kFactoryPrograms; ++program) {
    Session session(static_cast<std::uint32_t>(program));
    session.start(44100.0f, kBlock);
    for (Signal signal : kSignals) {
      // Selecting the current program again only restarts it; that must be enough too.
      for (bool same : {false, true}) {
        // The last program wraps round: (20 + 1) % 21 = 0.
        const int next = same ? program : (program + 1) % kFactoryPrograms;
        SCOPED_TRACE(testing::Message() << "program " << program << ", " << signalName(signal) << ", then program "
                                        << next);
        session.selectProgram(program);
        // The result is ignored on purpose, since this stretch only has to be survived. Even
        // blocks use the replacing call and odd ones the adding call, so both meet the bad input.
        for (int b = 0; b < scaledCount(20); ++b) session.block(kBlock, signal, b % 2 == 0);
        session.selectProgram(next);
        // Checked from the first block on: a single non-finite sample left over after the
        // selection fails the test.
        for (int b = 0; b < scaledCount(20); ++b) ASSERT_TRUE(session.block(kBlock, Signal::Noise)) << "block " << b;
      }
    }
  }
}

// PitchTrk Whistle+Vib with its filter scaled to nothing at the highest Q grows without bound on loud noise and
// overflows after some seconds; the host hears silence from then on, never infinities, until another selection.
TEST(ParameterSweeps, AnUnstableSettingHandsTheHostSilenceNotNonNumbers) {
  constexpr int kPitchTrackWhistle = 11;
  constexpr int kTremolo = 20;
  for (const bool replacing : {true, false}) {
    SCOPED_TRACE(replacing ? "replacing" : "adding");
    Session session(5);
    session.selectProgram(kPitchTrackWhistle);
    session.start(44100.0f, kBlock);
    vst::AEffect* effect = session.effect();
    const float sliders[] = {0.0f, 1.0f, 0.0f, 1.0f, 0.3f, 1.0f};
    // The sliders are set after the program is selected, so that the selection cannot replace
    // them.
    for (int s = 0; s < 6; ++s) effect->setParameter(effect, s, sliders[s]);
    bool silent = false;
    // 30 * 44100 / 512 gives 2583 blocks, just under 30 seconds of sound. The count is not scaled
    // down, because a shorter run could end before the overflow.
    for (int b = 0; b < 30 * 44100 / kBlock; ++b) {
      ASSERT_TRUE(session.block(kBlock, Signal::Noise, replacing)) << "block " << b;
      // Latches on the first block that is all zeros. The input is noise throughout, so such a
      // block cannot come from a silent input. The loop still runs on, checking that later blocks
      // stay finite.
      silent = silent || outputsSilent(session, kBlock);
    }
    EXPECT_TRUE(silent) << "the setting no longer overflows, so this case shows nothing";
    session.selectProgram(kTremolo);
    for (int b = 0; b < 4; ++b) ASSERT_TRUE(session.block(kBlock, Signal::Noise, replacing));
    // The buffers still hold the last of the four blocks, so this shows that sound has returned.
    EXPECT_FALSE(outputsSilent(session, kBlock));
  }
}

TEST(ParameterSweeps, RandomSlidersOnEveryProgramKeepTheOutputFinite) {
  constexpr float kRates[] = {8000.0f, 44100.0f, 192000.0f};
  for (float rate : kRates) {
    for (int program = 0; program < kFactoryPrograms; ++program) {
      SCOPED_TRACE(testing::Message() << "program " << program << " at " << rate << " Hz");
      // The rates lie further apart than the largest program offset, 20 * 7 = 140, so every pair
      // of rate and program gets its own seed.
      Session session(static_cast<std::uint32_t>(program) * 7 + static_cast<std::uint32_t>(rate));
      session.selectProgram(program);
      session.start(rate, 2048);
      vst::AEffect* effect = session.effect();
      for (int round = 0; round < scaledCount(150); ++round) {
        float set[6];
        for (int s = 0; s < 6; ++s) {
          set[s] = hostValue(session.random());
          effect->setParameter(effect, s, set[s]);
        }
        for (int s = 0; s < 6; ++s) {
          const float value = effect->getParameter(effect, s);
          // Whatever was sent, NaN and infinities included, must read back within 0 to 1. A NaN
          // reading fails both comparisons and so the test.
          ASSERT_TRUE(value >= 0.0f && value <= 1.0f) << "slider " << s << " set to " << set[s] << " reads " << value;
        }
        // Gives 1 to 2048 frames, never an empty block and never more than the size announced to
        // start().
        const auto frames = static_cast<vst::Int32>(1 + session.random()() % 2048);
        ASSERT_TRUE(session.block(frames, Signal::Noise))
            << "round " << round << ", sliders " << set[0] << " " << set[1] << " " << set[2] << " " << set[3] << " "
            << set[4] << " " << set[5];
      }
    }
  }
}

}  // namespace
}  // namespace lumo::robust
