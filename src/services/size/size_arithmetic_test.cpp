// SPDX-License-Identifier: MIT
#include "services/size/size_arithmetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "size_reference.h"

namespace velmarot {
namespace {

// Checks DivideSize and AddSize against results computed exactly and rounded once by RoundExact.
// Fixed tables cover ties, carries, cancellation and both ends of the exponent range, and a random
// test then compares both operations on many pairs. Values are mostly compared through Describe,
// so a failure prints them readably. Overflow is checked as an empty optional for sums; random
// quotients that overflow are left out.
TEST(DivideSizeTest, QuotientsAreRoundedOnceAndUnderflowToZero) {
  const struct {
    SizeValue dividend;
    SizeValue divisor;
  } cases[] = {
      {SizeFromWhole(1050), SizeFromWhole(1000)},
      {SizeFromWhole(-1), SizeFromWhole(1000)},
      {SizeFromWhole(1099511627775), SizeFromWhole(3)},
      {SizeFromWhole(1), SizeFromWhole(-1099511627775)},
      {kLargest, SizeFromWhole(1000)},
      {kSmallest, SizeFromWhole(2)},
      {SizeValue{false, kSizeMinExponent, kSizeSignificandHigh - 1}, SizeFromWhole(1000)},
  };
  for (const auto& c : cases) {
    // The reference rounds only after the exact division, so a second rounding inside DivideSize
    // would show as a difference.
    const Reference want = RoundExact(Exact(c.dividend) / Exact(c.divisor));
    EXPECT_EQ(Describe(DivideSize(c.dividend, c.divisor)), Describe(want.value))
        << Describe(c.dividend) << " / " << Describe(c.divisor);
  }
  // Half of the smallest magnitude needs an exponent below kSizeMinExponent, for which
  // FinishRounding returns zero without reporting overflow.
  EXPECT_TRUE(DivideSize(kSmallest, SizeFromWhole(2)) == SizeValue{});
  EXPECT_TRUE(DivideSize(SizeFromWhole(-5), SizeFromWhole(1000)).negative);
}

// The caller decides what an overflow means: the order prompt ends the
// program there with run error 205.
TEST(AddSizeTest, SumsRoundOnceAndOverflowPastTheLargest) {
  // The last unit of the largest magnitude is 2^87 = 2^39 * 2^48.
  const SizeValue half_unit_of_largest{false, kSizeMaxExponent - 40, kSizeSignificandLow};
  // This is 2^85. At 41 places apart it is still added in full, but the first dropped bit is 0, so
  // the largest value stays. With half a unit, 2^86, that bit is 1: the significand carries to
  // 2^40 and the exponent passes kSizeMaxExponent.
  const SizeValue quarter_unit_of_largest{false, kSizeMaxExponent - 41, kSizeSignificandLow};
  const SizeValue neg_half_unit{true, kSizeMaxExponent - 40, kSizeSignificandLow};
  const SizeValue neg_largest{true, kSizeMaxExponent, kSizeSignificandHigh - 1};
  // Subtracting the smallest value leaves one unit, 1 * 2^kSizeMinExponent. Normalizing it to 40
  // bits lowers the exponent by 39, so the sum is zero and not an overflow.
  const SizeValue next_to_smallest{false, kSizeMinExponent, kSizeSignificandLow + 1};
  const SizeValue neg_smallest{true, kSmallest.exponent, kSmallest.significand};
  // Above 2^40 neighbouring values are 2 apart. 2^40 + 1 = 1099511627777 is therefore a tie and
  // goes away from zero to 1099511627778; the negative tie mirrors it.
  const struct {
    const char* name;
    SizeValue a;
    SizeValue b;
    std::optional<SizeValue> sum;  // nothing on overflow
  } cases[] = {
      {"whole numbers", SizeFromWhole(123), SizeFromWhole(456), SizeFromWhole(579)},
      {"up to 2^40 exact", SizeFromWhole(1099511627775), SizeFromWhole(1),
       SizeFromWhole(1099511627776)},
      {"tie beyond 2^40", SizeFromWhole(1099511627776), SizeFromWhole(1),
       SizeFromWhole(1099511627778)},
      {"negative tie", SizeFromWhole(-1099511627775), SizeFromWhole(-2),
       SizeFromWhole(-1099511627778)},
      {"opposite signs", SizeFromWhole(-77), SizeFromWhole(77), SizeValue{}},
      {"opposite largest", kLargest, neg_largest, SizeValue{}},
      {"smaller total", SizeFromWhole(100), SizeFromWhole(-300), SizeFromWhole(-200)},
      {"below half a unit", kLargest, quarter_unit_of_largest, kLargest},
      {"half a unit overflows", kLargest, half_unit_of_largest, std::nullopt},
      {"negative overflow", neg_largest, neg_half_unit, std::nullopt},
      {"largest twice", kLargest, kLargest, std::nullopt},
      {"difference underflows", next_to_smallest, neg_smallest, SizeValue{}},
      {"far apart", SizeFromWhole(1), kSmallest, SizeFromWhole(1)},
      {"zero", SizeValue{}, SizeFromWhole(-9), SizeFromWhole(-9)},
  };
  for (const auto& c : cases) {
    const std::optional<SizeValue> got = AddSize(c.a, c.b);
    // ASSERT ends the test on a mismatch, so got holds a value wherever it is dereferenced below.
    ASSERT_EQ(got.has_value(), c.sum.has_value()) << c.name;
    if (c.sum) {
      EXPECT_EQ(Describe(*got), Describe(*c.sum)) << c.name;
    }
  }
}

TEST_F(RandomSizes, DivisionAndAdditionMatchTheExactResult) {
  for (int round = 0; round < 20000; ++round) {
    const SizeValue a = AnyValue();
    SizeValue b = AnyValue();
    // Distances up to 45 reach both sides of 42, from where the smaller addend no longer changes
    // the sum; the clamp keeps the exponent valid.
    if (Chance(50) && b.significand != 0 && a.significand != 0) {
      // Near each other, often of opposite sign: cancellation and carries.
      b.exponent = std::clamp(a.exponent + Uniform(-45, 45), kSizeMinExponent, kSizeMaxExponent);
    }
    const Reference sum = RoundExact(Exact(a) + Exact(b));
    const std::optional<SizeValue> got = AddSize(a, b);
    ASSERT_EQ(got.has_value(), !sum.overflow) << Describe(a) << " + " << Describe(b);
    if (got) {
      ASSERT_EQ(Describe(*got), Describe(sum.value)) << Describe(a) << " + " << Describe(b);
    }
    // The skip follows the sum check, so a zero b still tests addition, while the exact division
    // and DivideSize both need a nonzero divisor.
    if (b.significand == 0) continue;
    const Reference quotient = RoundExact(Exact(a) / Exact(b));
    // DivideSize has no way to report overflow and returns the largest magnitude instead, so these
    // cases are not compared with the reference.
    if (quotient.overflow) continue;  // only reachable with |divisor| < 1
    ASSERT_EQ(Describe(DivideSize(a, b)), Describe(quotient.value))
        << Describe(a) << " / " << Describe(b);
  }
}

}  // namespace
}  // namespace velmarot
