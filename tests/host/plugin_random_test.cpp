/*
 * Checks the random generator's range, bit coverage and repeatability. Seeds are fixed, so every
 * run draws the same numbers.
 */
#include "host/plugin_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace lumo {
namespace {

std::vector<std::int32_t> draws(PluginRandom& random, int count) {
  std::vector<std::int32_t> values(count);
  for (std::int32_t& value : values) value = random.next();
  return values;
}

TEST(PluginRandom, SpansZeroTo32767) {
  PluginRandom random;
  random.seed(12345);
  // 200000 draws give about six per possible value, enough to come within 50 of both ends.
  const std::vector<std::int32_t> values = draws(random, 200000);
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  EXPECT_GE(*low, 0);
  EXPECT_LE(*high, kRandomMax);
  EXPECT_LT(*low, 50);
  EXPECT_GT(*high, kRandomMax - 50);
  // The low byte feeds the chunk check byte: every bit of it must vary.
  std::int32_t ones = 0;
  std::int32_t zeros = 0;
  for (std::int32_t value : values) {
    // A bit set in ones was 1 in at least one draw, and a bit set in zeros was 0 in at least one;
    // a bit stuck either way is missing from one of them.
    ones |= value;
    zeros |= ~value;
  }
  EXPECT_EQ(ones & kRandomMax, kRandomMax);
  EXPECT_EQ(zeros & kRandomMax, kRandomMax);
}

TEST(PluginRandom, ASeedFixesTheSequence) {
  PluginRandom a;
  PluginRandom b;
  PluginRandom c;
  a.seed(7);
  b.seed(7);
  c.seed(8);
  const std::vector<std::int32_t> first = draws(a, 64);
  EXPECT_EQ(first, draws(b, 64));
  EXPECT_NE(first, draws(c, 64));
}

}  // namespace
}  // namespace lumo
