// What comes in: silence, full-scale noise, DC, impulses and non-numbers on every factory program, and random slider
// settings swept over every program.
#include <gtest/gtest.h>

#include "tests/robustness/robustness_support.h"

namespace lumo::robust {
namespace {

constexpr vst::Int32 kBlock = 512;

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
        const int next = same ? program : (program + 1) % kFactoryPrograms;
        SCOPED_TRACE(testing::Message() << "program " << program << ", " << signalName(signal) << ", then program "
                                        << next);
        session.selectProgram(program);
        for (int b = 0; b < scaledCount(20); ++b) session.block(kBlock, signal, b % 2 == 0);
        session.selectProgram(next);
        for (int b = 0; b < scaledCount(20); ++b) ASSERT_TRUE(session.block(kBlock, Signal::Noise)) << "block " << b;
      }
    }
  }
}

TEST(ParameterSweeps, RandomSlidersOnEveryProgramKeepTheOutputFinite) {
  constexpr float kRates[] = {8000.0f, 44100.0f, 192000.0f};
  for (float rate : kRates) {
    for (int program = 0; program < kFactoryPrograms; ++program) {
      SCOPED_TRACE(testing::Message() << "program " << program << " at " << rate << " Hz");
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
          ASSERT_TRUE(value >= 0.0f && value <= 1.0f) << "slider " << s << " set to " << set[s] << " reads " << value;
        }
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
