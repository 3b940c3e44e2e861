// SizeValue: sizes and totals in bytes, with exactly the value set of the
// 6-byte real format (sign, 40-bit significand, binary exponent 2^-128 up to
// below 2^127). Every operation rounds the exact result once to the nearest
// value, a tie going to the larger magnitude; no heap, no floating point.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/error_place.h"
#include "services/line_text.h"

namespace velmarot {

// The value set in terms of SizeValue's fields: the largest magnitude is
// (2^40 - 1) * 2^87 = (2 - 2^-39) * 2^126, the smallest 2^39 * 2^-167 = 2^-128.
inline constexpr std::int32_t kSizeMinExponent = -167;
inline constexpr std::int32_t kSizeMaxExponent = 87;
inline constexpr std::uint64_t kSizeSignificandLow = std::uint64_t{1} << 39;
inline constexpr std::uint64_t kSizeSignificandHigh = std::uint64_t{1} << 40;  // exclusive

struct SizeValue {
  // Zero is significand 0 (and then negative is false). Otherwise the value
  // is (-1)^negative * significand * 2^exponent with
  // 2^39 <= significand < 2^40 and kSizeMinExponent <= exponent <= kSizeMaxExponent.
  bool negative = false;
  std::int32_t exponent = 0;
  std::uint64_t significand = 0;

  friend constexpr bool operator==(const SizeValue&, const SizeValue&) = default;
};

// A whole number of bytes, rounded once when it needs more than 40 bits.
SizeValue SizeFromWhole(std::int64_t whole);

struct ParsedSize {
  SizeValue value;             // zero when refused
  std::uint16_t position = 0;  // 0 when accepted, else 1 to 256
};
// Reads a size text: blanks, sign, digits with an optional point, an optional
// exponent ("E", sign, decimal digits or "$" and hexadecimal digits), nothing
// after it. Only the first 255 characters count, as for any LineText. A
// refused text gives zero and the 1-based position of the first character
// that breaks the syntax (one past the end when more is required), or, for a
// number beyond the limits, the position of the last character of the digits
// concerned: the mantissa, the exponent, or (scale and value) the whole number.
ParsedSize ParseSize(std::string_view text);

bool SizeIsZero(const SizeValue& value);

// The rounded quotient. `divisor` must not be zero; a quotient beyond the
// largest magnitude (impossible when |divisor| >= 1) gives the largest one.
SizeValue DivideSize(const SizeValue& dividend, const SizeValue& divisor);

// The rounded sum, or false (and *sum untouched) when its rounded magnitude
// is beyond the largest value.
bool TryAddSize(const SizeValue& a, const SizeValue& b, SizeValue* sum);
// The rounded sum; on overflow ends the program with run error 205 at `place`.
SizeValue AddSize(const SizeValue& a, const SizeValue& b, ErrorPlace place);

// Fixed-point text with `decimals` (0 to 11) digits behind the point, blanks
// in front up to `width`; a longer text is given whole. The digits are those
// of the exact binary value: at most 11 significant ones, rounded on the next
// digit (5 or more rounds up), every later place shown as 0.
LineText FormatSize(const SizeValue& value, int width, int decimals);

}  // namespace velmarot
