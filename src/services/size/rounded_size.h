// SPDX-License-Identifier: MIT
// RoundedSize: an exact result, a whole number or a quotient times a power of
// two, rounded once to the nearest SizeValue, a tie going away from zero. The
// arithmetic and the parser share it; all but the long division is inline,
// because the common texts and sums pass through it.
#pragma once

#include <cstdint>

#include "services/size/big_natural.h"
#include "services/size/size_value.h"

namespace velmarot {

inline constexpr int kSizeSignificandBits = 40;
inline constexpr Unsigned128 kSizeLargestMagnitude =
    static_cast<Unsigned128>(kSizeSignificandHigh - 1) << kSizeMaxExponent;

struct RoundedSize {
  SizeValue value;        // zero on overflow, and for a magnitude below 2^-128
  bool overflow = false;  // the rounded magnitude is beyond the largest one
};

// `significand` is the rounded 40-bit significand, or 2^40 after a carry.
constexpr RoundedSize FinishRounding(bool negative, std::uint64_t significand, int exponent) {
  if (significand == kSizeSignificandHigh) {
    significand = kSizeSignificandLow;
    ++exponent;
  }
  if (exponent > kSizeMaxExponent) return {SizeValue{}, true};
  if (exponent < kSizeMinExponent) return {};
  return {SizeValue{negative, exponent, significand}, false};
}

// whole * 2^exponent for whole > 0.
constexpr RoundedSize RoundWhole(bool negative, Unsigned128 whole, int exponent) {
  const int width = BitWidth(whole);
  if (width <= kSizeSignificandBits) {
    const int shift = kSizeSignificandBits - width;
    return FinishRounding(negative, static_cast<std::uint64_t>(whole) << shift, exponent - shift);
  }
  const int drop = width - kSizeSignificandBits;
  // A tie goes away from zero, so the first dropped bit decides alone.
  const auto kept_and_next = static_cast<std::uint64_t>(whole >> (drop - 1));
  return FinishRounding(negative, (kept_and_next + 1) >> 1, exponent + drop);
}

// The floor (2^39 <= floor < 2^41) of an exact quotient, times 2^exponent;
// `half` tells whether the remainder is at least half of the divisor.
constexpr RoundedSize RoundQuotient(bool negative, Unsigned128 floor, bool half, int exponent) {
  if (floor >= kSizeSignificandHigh) {
    return FinishRounding(negative, static_cast<std::uint64_t>((floor + 1) >> 1), exponent + 1);
  }
  return FinishRounding(negative, static_cast<std::uint64_t>(floor) + (half ? 1 : 0), exponent);
}

// dividend / divisor * 2^exponent for nonzero dividend and divisor.
constexpr RoundedSize RoundSmallQuotient(bool negative, std::uint64_t dividend,
                                         std::uint64_t divisor, int exponent) {
  const int shift = kSizeSignificandBits - (BitWidth(dividend) - BitWidth(divisor));
  Unsigned128 a = dividend;
  Unsigned128 b = divisor;
  if (shift >= 0) {
    a <<= shift;
  } else {
    b <<= -shift;
  }
  const auto d = static_cast<std::uint64_t>(b);
  const auto remainder = static_cast<std::uint64_t>(a % d);
  return RoundQuotient(negative, a / d, remainder >= d - remainder, exponent - shift);
}

// whole for whole > 0.
constexpr RoundedSize RoundBigWhole(bool negative, const BigNatural& whole) {
  // Anything wider than 128 bits lies far beyond the largest magnitude.
  if (whole.BitWidth() > 128) return {SizeValue{}, true};
  return RoundWhole(negative, whole.BitsFrom(0), 0);
}

// numerator / denominator for nonzero numerator and denominator.
RoundedSize RoundBigQuotient(bool negative, Unsigned128 numerator, const BigNatural& denominator);

}  // namespace velmarot
