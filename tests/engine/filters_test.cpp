/*
 * Checks the resonant filters in their per-sample form, filterSample, and their in-place block
 * form, filterBlock, against each other and against a response computed from coefficient formulas.
 * A test writes type, frequency and Q into the record and pending modulation into the state; the
 * engine reaches both through pointers and holds the coefficients with a countdown to their next
 * recomputation. Filter memory belongs to a module, so several modules can run side by side on one
 * input and be compared exactly. Pending values are used up by a call, so a test writes them again
 * before the sample that should see them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "engine/modular_engine.h"
#include "engine/program_record.h"
#include "engine/resonant_filters.h"

namespace lumo {
namespace {

constexpr float kSampleRate = 44100.0f;
constexpr double kPi = 3.14159265358979323846;

class FilterTest : public ::testing::Test {
 protected:
  // All modules start as the same 1000 Hz lowpass with Q 2, so a test sets up just the modules it
  // cares about. The sample rate and its reciprocal are filled in together and must agree.
  FilterTest() {
    engine.program = &record;
    engine.block.sampleRate = kSampleRate;
    engine.block.invSr = 1.0f / kSampleRate;
    for (int l = 0; l < kModules; ++l) setFilter(l, proc::Lowpass, 1000.0f, 2.0f);
  }

  void setFilter(int l, std::int16_t type, float frequency, float q) {
    record.procType[l] = type;
    record.filterFreq[l] = frequency;
    record.filterQ[l] = q;
  }

  // A test signal with content across the band.
  static float probe(int t) {
    return static_cast<float>(0.5 * std::sin(0.031 * t) + 0.3 * std::sin(0.71 * t) + 0.2 * std::sin(2.3 * t));
  }

  // Steady-state gain of module l for a sine of an integral frequency, block form: the output is correlated with the
  // probe over one second, a whole number of its periods.
  double gainAt(int l, double frequency) {
    // Half a second lets the start-up transient die away before the measurement, which then spans
    // exactly one second. A frequency that is not a whole number of hertz would leave a partial
    // period in the sum and bend the result.
    const int settle = 22050;
    const int measure = 44100;
    std::vector<float> buffer(settle + measure);
    for (std::size_t t = 0; t < buffer.size(); ++t) {
      buffer[t] = static_cast<float>(std::sin(2 * kPi * frequency * static_cast<double>(t) / kSampleRate));
    }
    // Clears what an earlier measurement left ringing in channel 0, so that successive calls on
    // one module do not depend on each other.
    state.filterMem[l][0][0] = 0.0;
    state.filterMem[l][1][0] = 0.0;
    filterBlock(engine, l, 0, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    std::complex<double> sum = 0.0;
    for (int t = settle; t < settle + measure; ++t) {
      sum += static_cast<double>(buffer[t]) * std::polar(1.0, -2 * kPi * frequency * t / kSampleRate);
    }
    // A sine of amplitude A, correlated with the complex exponential over whole periods, sums to A
    // times measure / 2 in magnitude. Dividing by that half gives the gain directly, since the
    // input amplitude is 1, and the magnitude drops the phase shift.
    return 2.0 * std::abs(sum) / measure;
  }

  // The engine keeps pointers to the state and the record, so both are declared before it and
  // outlive it.
  EngineState state{};
  ProgramRecord record{};
  ModularEngine engine{&state};
};

TEST_F(FilterTest, ConstantInputSettlesToTheDcGain) {
  struct Case {
    std::int16_t type;
    double expected;
  };
  const Case cases[] = {{proc::Lowpass, 0.5}, {proc::Highpass, 0.0}, {proc::Bandpass, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type);
    setFilter(0, c.type, 1000.0f, 2.0f);
    setFilter(1, c.type, 1000.0f, 2.0f);
    std::vector<float> block(44100, 0.8f);
    filterBlock(engine, 1, 0, block.data(), static_cast<std::uint32_t>(block.size()));
    float y = 0.0f;
    for (int t = 0; t < 44100; ++t) y = filterSample(engine, 0, 0, 0.8f);
    EXPECT_NEAR(y, 0.8 * c.expected, 1e-6);
    EXPECT_NEAR(block.back(), 0.8 * c.expected, 1e-6);
  }
}

// Module 0 sits exactly on the floor of 0.01, and modules 1 to 3 must reproduce it bit for bit.
// All five modules take the same number of samples through the three types, so their memories and
// countdowns stay comparable even though nothing is reset in between.
TEST_F(FilterTest, QBelowTheFloorActsAsTheFloorAndFrequencyByItsMagnitude) {
  for (const std::int16_t type : {proc::Lowpass, proc::Highpass, proc::Bandpass}) {
    SCOPED_TRACE(::testing::Message() << "type " << type);
    setFilter(0, type, 3000.0f, 0.01f);
    setFilter(1, type, 3000.0f, 0.0f);
    setFilter(2, type, 3000.0f, -5.0f);
    setFilter(3, type, -3000.0f, 0.01f);
    setFilter(4, type, 3000.0f, 0.02f);
    // Module 4 has Q 0.02, just above the floor, and has to differ at least once. Without it the
    // test would also pass if Q had no effect at all.
    bool floorDiffers = false;
    for (int t = 0; t < 500; ++t) {
      const float x = probe(t);
      const float reference = filterSample(engine, 0, 0, x);
      ASSERT_EQ(filterSample(engine, 1, 0, x), reference) << "Q 0, sample " << t;
      ASSERT_EQ(filterSample(engine, 2, 0, x), reference) << "Q -5, sample " << t;
      ASSERT_EQ(filterSample(engine, 3, 0, x), reference) << "-3000 Hz, sample " << t;
      floorDiffers |= filterSample(engine, 4, 0, x) != reference;
    }
    EXPECT_TRUE(floorDiffers);
  }
}

TEST_F(FilterTest, ModulationCountsOnlyAtTheRecomputationSamples) {
  // Module 0 is modulated only at samples 0, 161, 322 and 483, module 1 at every sample: they must agree. Module 2
  // is modulated only right after each recomputation and must agree with the unmodulated module 3.
  std::vector<double> firstA1;
  // Guards against a pass in which modulation does nothing: modules 0 and 2 start from the same
  // settings, so they can part only if the 3000 Hz sent to module 0 takes effect.
  bool modulationActs = false;
  for (int t = 0; t < 500; ++t) {
    const bool recomputes = t % 161 == 0;
    if (recomputes) state.filterFreqMod[0][0] = 3000.0f;
    state.filterFreqMod[1][0] = 3000.0f;
    // Arrives one sample too late for the recomputation at t = 0, 161, 322 or 483. It must be
    // dropped and not saved up for the next one, or module 2 would drift away from module 3.
    if (t % 161 == 1) state.filterFreqMod[2][0] = 3000.0f;
    state.filterQMod[2][0] = t % 161 == 1 ? 5.0f : 0.0f;
    const float x = probe(t);
    const float y0 = filterSample(engine, 0, 0, x);
    ASSERT_EQ(filterSample(engine, 1, 0, x), y0) << "sample " << t;
    const float y2 = filterSample(engine, 2, 0, x);
    ASSERT_EQ(filterSample(engine, 3, 0, x), y2) << "sample " << t;
    modulationActs |= y0 != y2;

    // Remembers the coefficient as it stands right after a recomputation; the samples up to the
    // next one must still show the same value.
    if (recomputes) firstA1.push_back(engine.coefA1[0][0]);
    EXPECT_EQ(engine.coefA1[0][0], firstA1.back()) << "sample " << t;
    // The countdown reads 160 right after a recomputation and falls to 0 on the last sample of the
    // stretch. At t = 160 it is 0, and at t = 161 it is back at 160.
    EXPECT_EQ(engine.coefCountdown[0][0], 160 - t % 161) << "sample " << t;
    // Pending modulation is cleared at the samples that ignore it too, not just at recomputations.
    for (int l = 0; l < 3; ++l) {
      EXPECT_EQ(state.filterFreqMod[l][0], 0.0f);
      EXPECT_EQ(state.filterQMod[l][0], 0.0f);
    }
  }
  EXPECT_TRUE(modulationActs);
}

TEST_F(FilterTest, TrackedFrequencyReplacesTheProgrammedOne) {
  // Module 0 follows a tracker sending every sample (800 Hz, plus 200 Hz of other modulation) and must sound like
  // module 1 at 1000 Hz. Module 2 receives the tracked value only between recomputations and stays at 5000 Hz.
  setFilter(0, proc::Bandpass, 5000.0f, 4.0f);
  setFilter(1, proc::Bandpass, 1000.0f, 4.0f);
  setFilter(2, proc::Bandpass, 5000.0f, 4.0f);
  setFilter(3, proc::Bandpass, 5000.0f, 4.0f);
  for (int t = 0; t < 400; ++t) {
    record.trackedFilterPending[0][0] = 1;
    state.filterFreqTracked[0][0] = 800.0f;
    state.filterFreqMod[0][0] = 200.0f;
    // Leaves out the samples where the coefficients are computed. The flag and the value must
    // still be cleared at the others, as the expectations below check, while the sound stays that
    // of module 3.
    if (t % 161 != 0) {
      record.trackedFilterPending[2][0] = 1;
      state.filterFreqTracked[2][0] = 800.0f;
    }
    const float x = probe(t);
    ASSERT_EQ(filterSample(engine, 0, 0, x), filterSample(engine, 1, 0, x)) << "sample " << t;
    ASSERT_EQ(filterSample(engine, 2, 0, x), filterSample(engine, 3, 0, x)) << "sample " << t;
    EXPECT_EQ(record.trackedFilterPending[0][0], 0);
    EXPECT_EQ(record.trackedFilterPending[2][0], 0);
    EXPECT_EQ(state.filterFreqTracked[2][0], 0.0f);
  }
}

// Magnitude response of the resonator y = a1 y1 - a2 y2 + b x with each filter's output taps, built from the
// coefficient formulas: an independent check of the sample-by-sample recursion.
double expectedGain(std::int16_t type, double frequency, double q, double probe) {
  // The poles lie at radius exp(-theta / q) and angle 2 theta, so a2 is the squared radius. For
  // 1000 Hz and Q 10, theta is about 0.0712, which gives an angle of 0.142 rad per sample and a
  // radius of about 0.993. The pi used here is the single-precision value written out in double.
  const double theta = std::fabs(frequency / kSampleRate) * 3.1415927410125732;
  q = std::max(q, 0.01);
  const double a1 = 2 * std::exp(-theta / q) * std::cos(2 * theta);
  const double a2 = std::exp(-2 * theta / q);
  const std::complex<double> z1 = std::polar(1.0, -2 * kPi * probe / kSampleRate);  // one sample of delay
  const std::complex<double> denominator = 1.0 - a1 * z1 + a2 * z1 * z1;
  // The lowpass has no zeros and is scaled to 0.5 at frequency 0, where the denominator equals 1 -
  // a1 + a2. The highpass has a double zero there and the bandpass a single one.
  switch (type) {
    case proc::Lowpass:
      return 0.5 * (1 - a1 + a2) / std::abs(denominator);
    case proc::Highpass:
      return 0.5 * std::cos(theta) * std::abs((1.0 - z1) * (1.0 - z1) / denominator);
    default:
      return 2 / q * std::sqrt(1 - a1 + a2) * std::cos(theta) * std::abs((1.0 - z1) / denominator);
  }
}

TEST_F(FilterTest, FrequencyResponseFollowsTheResonator) {
  struct Case {
    std::int16_t type;
    float frequency;
    float q;
  };
  const Case cases[] = {
      {proc::Lowpass, 1000.0f, 10.0f}, {proc::Highpass, 1000.0f, 10.0f}, {proc::Bandpass, 1000.0f, 10.0f},
      {proc::Lowpass, 5000.0f, 0.7f},  {proc::Highpass, 300.0f, 0.7f},   {proc::Bandpass, 12000.0f, 2.0f},
  };
  for (const Case& c : cases) {
    setFilter(0, c.type, c.frequency, c.q);
    for (const double probe : {100.0, 500.0, 1000.0, 2000.0, 8000.0, 15000.0}) {
      SCOPED_TRACE(::testing::Message() << "type " << c.type << " at " << c.frequency << " Hz, Q " << c.q << ", probe "
                                        << probe << " Hz");
      const double expected = expectedGain(c.type, c.frequency, c.q, probe);
      // The tolerance is a thousandth of the expected gain, plus a small absolute part that keeps
      // the check meaningful where the filter lets almost nothing through.
      EXPECT_NEAR(gainAt(0, probe), expected, 1e-3 * expected + 1e-6);
    }
  }
}

// With Q 10 the lowpass reaches about 5 at 1000 Hz but only about 0.67 an octave below, so a
// factor of 3 leaves room on both sides while still catching a misplaced peak.
TEST_F(FilterTest, ResonanceSitsAtTheSetFrequency) {
  for (const std::int16_t type : {proc::Lowpass, proc::Highpass, proc::Bandpass}) {
    SCOPED_TRACE(::testing::Message() << "type " << type);
    setFilter(0, type, 1000.0f, 10.0f);
    const double peak = gainAt(0, 1000.0);
    EXPECT_GT(peak, 3.0 * gainAt(0, 500.0));
    EXPECT_GT(peak, 3.0 * gainAt(0, 2000.0));
  }
  setFilter(0, proc::Bandpass, 1000.0f, 10.0f);
  EXPECT_NEAR(gainAt(0, 1000.0), 2.0, 0.1);  // a narrow bandpass peaks at about 2, whatever f and Q
}

TEST_F(FilterTest, BlockFormMatchesThePerSampleForm) {
  for (const std::int16_t type : {proc::Lowpass, proc::Highpass, proc::Bandpass}) {
    SCOPED_TRACE(::testing::Message() << "type " << type);
    setFilter(0, type, 700.0f, 3.0f);
    setFilter(1, type, 700.0f, 3.0f);
    // Runs on through the three blocks, so the signal has no jump at a block boundary and the
    // memory carried across it is tested as well.
    int n = 0;
    for (int block = 0; block < 3; ++block) {
      // Makes the sample form recompute at the start of the block, as the block form does. Since
      // 300 is not a multiple of 161, the recomputations of the two forms would otherwise fall on
      // different samples.
      engine.coefCountdown[0][0] = 0;  // as every block starts
      std::vector<float> buffer(300);
      for (float& x : buffer) x = probe(n++);
      std::vector<float> expected(buffer.size());
      // Has to run before filterBlock, which overwrites the input in the same buffer.
      for (std::size_t t = 0; t < buffer.size(); ++t) expected[t] = filterSample(engine, 0, 0, buffer[t]);
      filterBlock(engine, 1, 0, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
      ASSERT_EQ(buffer, expected) << "block " << block;
    }
  }
}

}  // namespace
}  // namespace lumo
