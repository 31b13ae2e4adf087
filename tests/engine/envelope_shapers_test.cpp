#include "engine/envelope_shapers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/modular_engine.h"
#include "engine/program_record.h"
#include "tests/support/case_scale.h"

namespace lumo {
namespace {

class EnvelopeShaperTest : public ::testing::Test {
 protected:
  EnvelopeShaperTest() { engine.program = &record; }

  // The follower of module 0 with the half-life the preparation and the per-block setup derive from timeSamples.
  void setHalfLife(float timeSamples) {
    record.timeSamples[0] = timeSamples;
    record.decayCoef[0] = static_cast<float>(std::pow(0.5, 1.0 / timeSamples));
    engine.envelopeNorm[0] = 1.0f / timeSamples;
  }

  EngineState state{};
  ProgramRecord record{};
  ModularEngine engine{&state};
};

TEST_F(EnvelopeShaperTest, FollowerGivesMinusOneOnSilence) {
  for (const float knee : {0.0f, 0.5f}) {
    setHalfLife(500.0f);
    record.threshold[0] = knee;
    state.envelope[0][0] = 0.0f;
    for (int t = 0; t < 100; ++t) ASSERT_EQ(envelopeSample(engine, 0, 0, 0.0f), -1.0f) << "knee " << knee;
  }
}

TEST_F(EnvelopeShaperTest, FollowerApproachesItsCeilingOnFullScale) {
  // |x| = 1 fills the integrator towards 1 / (1 - decayCoef), about 1.44 timeSamples, so h nears 1.44.
  const float timeSamples = 1000.0f;
  setHalfLife(timeSamples);
  float y = 0.0f;
  for (int t = 0; t < 40000; ++t) y = envelopeSample(engine, 0, 0, t % 2 == 0 ? 1.0f : -1.0f);
  const double ceiling = 1.0 / (1.0 - record.decayCoef[0]) / timeSamples;
  EXPECT_NEAR(y, 2.0 * ceiling - 1.0, 1e-3);
  EXPECT_NEAR(y, 1.89, 0.01);

  // Then silence decays towards -1, by half of the level every half-life.
  for (int t = 0; t < 1000; ++t) y = envelopeSample(engine, 0, 0, 0.0f);
  EXPECT_NEAR(y, ceiling - 1.0, 2e-3);
}

TEST_F(EnvelopeShaperTest, FollowerExpandsBelowItsKnee) {
  struct Case {
    float knee;
    float x;
    float decay;
    float start;  // integrator before the sample
    double expected;
  };
  const Case cases[] = {
      {0.0f, 0.25f, 0.0f, 0.0f, -0.5},                            // no knee
      {0.5f, 0.25f, 0.0f, 0.0f, 2 * 0.5 * std::pow(0.5, 4) - 1},  // h = 0.25 pushed to 0.5 x (0.25 / 0.5)^4
      {0.5f, -0.25f, 0.0f, 0.0f, 2 * 0.5 * std::pow(0.5, 4) - 1},
      {0.5f, 0.75f, 0.0f, 0.0f, 0.5},                              // above the knee
      {0.5f, 0.25f, 1.0f, -0.5f, 2 * 0.5 * std::pow(0.5, 4) - 1},  // h = -0.25 lies within the knee
      {0.5f, 0.25f, 1.0f, -1.0f, -2.5},                            // h = -0.75 lies outside it
  };
  engine.envelopeNorm[0] = 1.0f;
  for (const Case& c : cases) {
    record.threshold[0] = c.knee;
    record.decayCoef[0] = c.decay;
    state.envelope[0][0] = c.start;
    EXPECT_NEAR(envelopeSample(engine, 0, 0, c.x), c.expected, 1e-6)
        << "knee " << c.knee << ", x " << c.x << ", from " << c.start;
  }
}

TEST_F(EnvelopeShaperTest, BlockFormsMatchThePerSampleForms) {
  setHalfLife(37.0f);
  record.threshold[0] = 0.3f;
  record.exponent[0] = -2.5f;
  record.addend[0] = 0.5f;
  std::vector<float> input(500);
  for (std::size_t t = 0; t < input.size(); ++t) input[t] = static_cast<float>(1.3 * std::sin(0.05 * t));

  // The envelope's two channels run together; the second takes the input backwards.
  std::vector<float> envelope = input;
  std::vector<float> envelopeRight(input.rbegin(), input.rend());
  float* const envelopes[] = {envelope.data(), envelopeRight.data()};
  std::vector<float> power = input;
  std::vector<float> offset = input;
  state.envelope[0][1] = 0.25f;
  envelopeBlock(engine, 0, 2, envelopes, static_cast<std::uint32_t>(envelope.size()));
  powerShaperBlock(engine, 0, 1, power.data(), static_cast<std::uint32_t>(power.size()));
  offsetBlock(engine, 0, offset.data(), static_cast<std::uint32_t>(offset.size()));
  const float leftEnd = state.envelope[0][0];
  const float rightEnd = state.envelope[0][1];
  state.envelope[0][0] = 0.0f;
  state.envelope[0][1] = 0.25f;
  for (std::size_t t = 0; t < input.size(); ++t) {
    ASSERT_EQ(envelope[t], envelopeSample(engine, 0, 0, input[t])) << "sample " << t;
    ASSERT_EQ(envelopeRight[t], envelopeSample(engine, 0, 1, input[input.size() - 1 - t])) << "sample " << t;
    ASSERT_EQ(power[t], powerShaperSample(engine, 0, 0, input[t])) << "sample " << t;
    ASSERT_EQ(offset[t], offsetSample(engine, 0, input[t])) << "sample " << t;
  }
  EXPECT_EQ(state.envelope[0][0], leftEnd);
  EXPECT_EQ(state.envelope[0][1], rightEnd);
}

TEST_F(EnvelopeShaperTest, PowerLawKeepsItsSymmetryAndLimits) {
  struct Case {
    float exponent;
    float x;
    double expected;
  };
  const Case cases[] = {
      {1.0f, 0.5f, 0.5},
      {1.0f, -0.5f, -0.5},
      {1.0f, 1.5f, 1.0},
      {1.0f, -1.5f, -1.0},
      {0.1f, 0.5f, std::pow(0.5, 0.1f)},
      {0.1f, -0.5f, -std::pow(0.5, 0.1f)},  // odd: nearly square
      {-2.0f, 0.5f, 0.25},
      {-2.0f, -0.5f, 0.25},
      {-2.0f, -1.5f, 1.0},  // even: full-wave rectified, squared
      {0.0f, 0.3f, 1.0},
      {0.0f, -0.3f, -1.0},
      {0.0f, 0.0f, 0.0},
      {-2.0f, 0.0f, 0.0},
      {3.0f, 1e-20f, 0.0},
  };
  for (const Case& c : cases) {
    record.exponent[0] = c.exponent;
    EXPECT_NEAR(powerShaperSample(engine, 0, 0, c.x), c.expected, 1e-7) << "exponent " << c.exponent << ", x " << c.x;
  }
}

TEST_F(EnvelopeShaperTest, ExponentModulationRaisesTheExponentToItsPower) {
  struct Case {
    std::int16_t hasModulation;
    float modulation;
    double expected;  // for x = 0.5 and exponent -4
  };
  const Case cases[] = {
      {1, 1.0f, std::pow(0.5, 4)},
      {1, 0.0f, 0.5},                   // |exponent|^0 = 1: no shaping
      {1, -1.0f, std::pow(0.5, 0.25)},  // 1 / |exponent|
      {1, 0.5f, std::pow(0.5, 2)},
      {0, 0.5f, std::pow(0.5, 4)},  // without a counted sender the pending value is not read
  };
  record.exponent[0] = -4.0f;
  for (const Case& c : cases) {
    state.hasExponentMod[0][0] = c.hasModulation;
    for (const float x : {0.5f, -0.5f}) {  // the exponent is negative: even symmetry
      state.exponentMod[0][0] = c.modulation;
      EXPECT_NEAR(powerShaperSample(engine, 0, 0, x), c.expected, 1e-7) << "modulation " << c.modulation << ", x " << x;
      if (c.hasModulation != 0) {
        EXPECT_EQ(state.exponentMod[0][0], 0.0f);
      }
    }
  }
}

TEST_F(EnvelopeShaperTest, OffsetShiftsWithoutLimiting) {
  record.addend[0] = 0.5f;
  EXPECT_EQ(offsetSample(engine, 0, 0.8f), 1.3f);
  EXPECT_EQ(offsetSample(engine, 0, -0.25f), 0.25f);
}

// The square-root path for the power 0.5 must round to the float pow gives, over every binade and at its edges.
TEST(PowerShaperSquareRoot, GivesTheSameFloatsAsPow) {
  std::vector<float> samples = {0x1p-149f, 0x1p-126f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 0x1.fffffep127f};
  std::uint32_t bits = 12345;
  for (int i = 0; i < 200000; ++i) {
    bits = bits * 1664525u + 1013904223u;
    // Any float in (0, 1]: above 1 both are limited to 1.
    samples.push_back(std::bit_cast<float>((bits >> 1) % 0x3F800000u + 1u));
  }
  for (const float x : samples) {
    for (const float sign : {1.0f, -1.0f}) {
      const float expected = sign * static_cast<float>(std::min(std::pow(static_cast<double>(x), 0.5), 1.0));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(shaper::shapePower(sign * x, 0.5, true)),
                std::bit_cast<std::uint32_t>(expected))
          << sign * x;
    }
  }
}

// The batch form decides most samples without pow; every sample must still be the float the sample form gives, for
// fixed and modulated powers, over the whole float range, at the clamp and where the exact result is a midpoint
// between two floats (squares of 13-bit values).
TEST(PowerShaperBatch, GivesTheSameFloatsAsTheSampleForm) {
  std::vector<float> samples = {0.0f,     -0.0f,     0x1p-149f, 0x1p-126f,       1.0f,           -1.0f, 0x1.fffffep127f,
                                INFINITY, -INFINITY, NAN,       1.0f - 0x1p-24f, 1.0f + 0x1p-23f};
  for (int n = 1; n < 4096; ++n) samples.push_back((1.0f + static_cast<float>(n) * 0x1p-12f) * 0.125f);
  std::uint32_t bits = 2024;
  auto next = [&bits] { return bits = bits * 1664525u + 1013904223u; };
  for (int i = 0; i < test::scaledCount(60000); ++i) samples.push_back(std::bit_cast<float>(next()));  // NaNs too
  for (int i = 0; i < test::scaledCount(200000); ++i) {
    // Mostly audio levels: magnitudes from 2^-24 to 2.
    const float magnitude =
        std::ldexp(1.0f + static_cast<float>(next() >> 9) * 0x1p-23f, -static_cast<int>(next() % 25));
    samples.push_back(next() % 2 == 0 ? magnitude : -magnitude);
  }
  std::vector<double> exponents(samples.size());
  for (std::size_t i = 0; i < exponents.size(); ++i) {
    // Float exponents as an envelope sends them, with a few beyond any useful range.
    exponents[i] =
        i % 997 == 0 ? std::bit_cast<float>(next()) : (static_cast<float>(next() % 20001) - 10000.0f) / 2000.0f;
  }
  std::vector<bool> builds = {false};
  if (__builtin_cpu_supports("avx2")) builds.push_back(true);
  for (const bool avx2 : builds) {
    for (const double base : {0.0, 1e-3, 0.5, 1.0, 1.4, 2.0, 4.0, 40.0, 1e300}) {
      for (const bool odd : {true, false}) {
        for (const bool modulated : {false, true}) {
          std::vector<float> batch = samples;
          shaper::shapePowers(batch.data(), static_cast<int>(batch.size()), base,
                              modulated ? exponents.data() : nullptr, odd, avx2);
          for (std::size_t i = 0; i < samples.size(); ++i) {
            const double power = modulated ? std::pow(base, exponents[i]) : base;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(batch[i]),
                      std::bit_cast<std::uint32_t>(shaper::shapePower(samples[i], power, odd)))
                << "x " << samples[i] << " base " << base << " exponent " << exponents[i] << " modulated " << modulated
                << " odd " << odd << " AVX2 " << avx2;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace lumo
