// The sine a Windows build answers for std::sin(float) (engine/float_sine.h), against glibc's, the one the Linux
// samples come from, over every float in [0, 2 pi]: the phases of the oscillators and the delay LFO, and the
// arguments of the rounded edges and the phase shaper, whose negative ones the oddness covers.
#include "engine/float_sine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace lumo {
namespace {

struct Tally {
  std::uint32_t fartherThanOneStep = 0;
  std::uint32_t unlikeGlibc = 0;
  std::uint32_t unlikeNearest = 0;  // the float nearest glibc's double sine
  std::uint32_t notOdd = 0;
  float firstFar = 0.0f;
};

Tally compare(std::uint32_t from, std::uint32_t to) {
  Tally tally;
  for (std::uint32_t bits = from; bits < to; ++bits) {
    const float x = std::bit_cast<float>(bits);
    const float ours = floatSine(x);
    const float glibc = std::sin(x);
    if (ours != glibc) {
      ++tally.unlikeGlibc;
      if (std::nextafter(ours, glibc) != glibc && tally.fartherThanOneStep++ == 0) tally.firstFar = x;
    }
    tally.unlikeNearest += ours != static_cast<float>(std::sin(static_cast<double>(x)));
    // Every 64th float, the negative side.
    tally.notOdd += (bits & 63u) == 0 && floatSine(-x) != -ours;
  }
  return tally;
}

TEST(FloatSine, WithinOneStepOfGlibcAndAlmostAlwaysTheNearestFloat) {
  const std::uint32_t end = std::bit_cast<std::uint32_t>(6.2831855f) + 1;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      tallies[t] = compare(static_cast<std::uint32_t>(std::uint64_t{end} * t / threads),
                           static_cast<std::uint32_t>(std::uint64_t{end} * (t + 1) / threads));
    });
  }
  for (std::thread& worker : workers) worker.join();
  Tally total;
  for (const Tally& tally : tallies) {
    if (tally.fartherThanOneStep > 0 && total.fartherThanOneStep == 0) total.firstFar = tally.firstFar;
    total.fartherThanOneStep += tally.fartherThanOneStep;
    total.unlikeGlibc += tally.unlikeGlibc;
    total.unlikeNearest += tally.unlikeNearest;
    total.notOdd += tally.notOdd;
  }
  EXPECT_EQ(total.fartherThanOneStep, 0u) << "first at x = " << total.firstFar;
  EXPECT_EQ(total.notOdd, 0u);
  // glibc's sinf is not correctly rounded: about one float in a thousand of this range differs by a step.
  EXPECT_LT(total.unlikeGlibc, end / 500);
  // Ours only where the sine lies within about 1e-6 of a step of the middle between two floats.
  EXPECT_LE(total.unlikeNearest, 16u);
  std::printf("of %u floats: %u unlike glibc's sinf, %u unlike the float nearest its double sine\n", end,
              total.unlikeGlibc, total.unlikeNearest);
}

TEST(FloatSine, BeyondTheReducedRangeAndAtTheEdgesOfTheNumbers) {
  for (const float x : {1024.0f, 1e6f, -3e7f, 1e38f}) {
    EXPECT_EQ(floatSine(x), static_cast<float>(std::sin(static_cast<double>(x)))) << x;
  }
  EXPECT_TRUE(std::isnan(floatSine(std::nanf(""))));
  EXPECT_TRUE(std::isnan(floatSine(INFINITY)));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(floatSine(-0.0f)), std::bit_cast<std::uint32_t>(-0.0f));
  EXPECT_EQ(floatSine(1e-30f), 1e-30f);
}

}  // namespace
}  // namespace lumo
