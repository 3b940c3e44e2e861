// SPDX-License-Identifier: MIT
#include "services/size/size_arithmetic.h"

#include <cstdint>
#include <optional>

#include "services/size/big_natural.h"
#include "services/size/rounded_size.h"

namespace velmarot {
namespace {

// From 42 places apart the smaller addend is below half a unit of the larger,
// even where a difference falls into the binade below, so the sum is the
// larger one. Any cut from there up to 87 keeps the aligned sum in 128 bits.
constexpr int kNegligibleDistance = 80;

struct ExactSum {
  bool negative = false;
  Unsigned128 magnitude = 0;  // in units of the smaller addend's exponent
};

// `larger` has the larger exponent, `distance` places above that of `smaller`.
ExactSum AlignedSum(const SizeValue& larger, const SizeValue& smaller, int distance) {
  const Unsigned128 x = static_cast<Unsigned128>(larger.significand) << distance;
  const Unsigned128 y = smaller.significand;
  if (larger.negative == smaller.negative) return {larger.negative, x + y};
  if (x >= y) return {larger.negative, x - y};
  return {smaller.negative, y - x};
}

}  // namespace

SizeValue SizeFromWhole(std::int64_t whole) {
  if (whole == 0) return {};
  const bool negative = whole < 0;
  const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(whole)
                                           : static_cast<std::uint64_t>(whole);
  return RoundWhole(negative, magnitude, 0).value;
}

SizeValue DivideSize(const SizeValue& dividend, const SizeValue& divisor) {
  if (dividend.significand == 0 || divisor.significand == 0) return {};
  const bool negative = dividend.negative != divisor.negative;
  const RoundedSize quotient = RoundSmallQuotient(
      negative, dividend.significand, divisor.significand, dividend.exponent - divisor.exponent);
  if (quotient.overflow) return {negative, kSizeMaxExponent, kSizeSignificandHigh - 1};
  return quotient.value;
}

std::optional<SizeValue> AddSize(const SizeValue& a, const SizeValue& b) {
  if (b.significand == 0) return a;
  if (a.significand == 0) return b;
  const SizeValue& larger = a.exponent >= b.exponent ? a : b;
  const SizeValue& smaller = a.exponent >= b.exponent ? b : a;
  const int distance = larger.exponent - smaller.exponent;
  if (distance > kNegligibleDistance) return larger;
  const ExactSum sum = AlignedSum(larger, smaller, distance);
  if (sum.magnitude == 0) return SizeValue{};
  const RoundedSize rounded = RoundWhole(sum.negative, sum.magnitude, smaller.exponent);
  if (rounded.overflow) return std::nullopt;
  return rounded.value;
}

}  // namespace velmarot
