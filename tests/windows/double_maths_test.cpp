// exp and cos as a Windows build answers them (engine/double_maths.h), against glibc's, over random doubles of the
// ranges the filters reach and of the whole domain, the ends where results overflow or turn subnormal, and the
// neighbours of the cosine's zeros, where only a reduction kept in two parts stays accurate; ldexp bit for bit.
#include "engine/double_maths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace lumo::maths {
namespace {

// Distance in doubles between two finite results of the same sign, or 0 for two zeros.
std::uint64_t stepsApart(double a, double b) {
  const auto key = [](double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
  };
  const std::int64_t x = key(a), y = key(b);
  return static_cast<std::uint64_t>(x > y ? x - y : y - x);
}

struct Range {
  double low, high;
};

class ExponentialRange : public testing::TestWithParam<Range> {};
class CosineRange : public testing::TestWithParam<Range> {};

TEST_P(ExponentialRange, WithinOneStepOfGlibc) {
  std::mt19937_64 random(25);
  std::uniform_real_distribution<double> pick(GetParam().low, GetParam().high);
  for (int i = 0; i < 1000000; ++i) {
    const double x = pick(random);
    ASSERT_LE(stepsApart(exponential(x), std::exp(x)), 1u) << "exp(" << x << ")";
  }
}

TEST_P(CosineRange, WithinOneStepOfGlibcAndEven) {
  std::mt19937_64 random(25);
  std::uniform_real_distribution<double> pick(GetParam().low, GetParam().high);
  for (int i = 0; i < 1000000; ++i) {
    const double x = pick(random);
    ASSERT_LE(stepsApart(cosineWithinReach(x), std::cos(x)), 1u) << "cos(" << x << ")";
    ASSERT_EQ(cosineWithinReach(-x), cosineWithinReach(x)) << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, ExponentialRange, testing::Values(Range{-60.0, 0.0}, Range{-1e-6, 1e-6}));
INSTANTIATE_TEST_SUITE_P(Domain, ExponentialRange,
                         testing::Values(Range{-745.0, 709.7}, Range{-745.13, -708.0}, Range{700.0, 709.78}));
INSTANTIATE_TEST_SUITE_P(Filters, CosineRange, testing::Values(Range{0.0, 6.3}, Range{-1e-6, 1e-6}));
INSTANTIATE_TEST_SUITE_P(Reach, CosineRange, testing::Values(Range{6.3, 1e4}, Range{1e4, kCosineReach}));

TEST(Exponential, BeyondTheDomainAsGlibc) {
  for (const double x : {-std::numeric_limits<double>::infinity(), -800.0, -745.2, 709.8, 800.0,
                         std::numeric_limits<double>::infinity(), 0.0, -0.0}) {
    EXPECT_EQ(exponential(x), std::exp(x)) << x;
  }
  EXPECT_TRUE(std::isnan(exponential(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Cosine, NearItsZerosWithinOneStepOfGlibc) {
  for (int k = 0; k < 200000; ++k) {
    double x = (k + 0.5) * 3.14159265358979323846;
    if (x >= kCosineReach) break;
    for (int step = 0; step < 4; ++step, x = std::nextafter(x, 0.0)) {
      ASSERT_LE(stepsApart(cosineWithinReach(x), std::cos(x)), 1u) << "cos(" << x << ")";
    }
  }
}

TEST(TimesPowerOfTwo, AsGlibcsLdexpForEveryReachableExponentAndEveryKindOfDouble) {
  std::vector<double> doubles = {1.0, -1.5, 6.283185307179586, 0x1p-1074, -0x1.8p-1070, 0x1.fffffffffffffp-1023,
                                 0x1p-1022, 0x1.fffffffffffffp1023, -0.0};
  // Random bits with the exponent's lowest bit clear: finite doubles of every other binade, subnormals among them.
  std::mt19937_64 random(25);
  for (int i = 0; i < 300; ++i) doubles.push_back(std::bit_cast<double>(random() & 0xFFEFFFFFFFFFFFFFu));
  const auto same = [](double x, int n) {
    return std::bit_cast<std::uint64_t>(timesPowerOfTwo(x, n)) == std::bit_cast<std::uint64_t>(std::ldexp(x, n));
  };
  constexpr int kFar[] = {std::numeric_limits<int>::min(), -100000, -5001, 5001, std::numeric_limits<int>::max()};
  for (const double x : doubles) {
    for (const int n : kFar) EXPECT_TRUE(same(x, n)) << x << " * 2^" << n;
    for (int n = -2200; n <= 2200; ++n) ASSERT_TRUE(same(x, n)) << x << " * 2^" << n;
  }
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(timesPowerOfTwo(kInfinity, -3000), kInfinity);
  EXPECT_EQ(timesPowerOfTwo(-kInfinity, 5), -kInfinity);
  EXPECT_TRUE(std::isnan(timesPowerOfTwo(std::numeric_limits<double>::quiet_NaN(), 3)));
}

}  // namespace
}  // namespace lumo::maths
