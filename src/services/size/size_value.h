// SPDX-License-Identifier: MIT
// SizeValue: sizes and totals in bytes. A sign, a 40-bit significand and a
// binary exponent: magnitudes from 2^-128 to (2 - 2^-39) x 2^126, every whole
// number up to 2^40 exact. Every operation rounds the exact result once to
// the nearest member, a tie going away from zero (size_arithmetic.h); no heap,
// no floating point.
#pragma once

#include <cstdint>

namespace velmarot {

// The value set in terms of SizeValue's fields: the largest magnitude is
// (2^40 - 1) * 2^87 = (2 - 2^-39) * 2^126, the smallest 2^39 * 2^-167 = 2^-128.
inline constexpr std::int32_t kSizeMinExponent = -167;
inline constexpr std::int32_t kSizeMaxExponent = 87;
inline constexpr std::uint64_t kSizeSignificandLow = std::uint64_t{1} << 39;
inline constexpr std::uint64_t kSizeSignificandHigh = std::uint64_t{1} << 40;  // exclusive

struct SizeValue {
  // Zero is significand 0 (and then negative is false and exponent 0).
  // Otherwise the value is (-1)^negative * significand * 2^exponent with
  // 2^39 <= significand < 2^40 and kSizeMinExponent <= exponent <= kSizeMaxExponent.
  bool negative = false;
  std::int32_t exponent = 0;
  std::uint64_t significand = 0;

  friend constexpr bool operator==(const SizeValue&, const SizeValue&) = default;
};

inline bool SizeIsZero(const SizeValue& value) { return value.significand == 0; }

}  // namespace velmarot
