// SizeValue: sizes and totals in bytes, with exactly the value set of the
// 6-byte real format (sign, 40-bit significand, binary exponent 2^-128 up to
// below 2^127). Every operation rounds the exact result once to the nearest
// value, a tie going to the larger magnitude.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/error_place.h"
#include "services/line_text.h"

namespace velmarot {

struct SizeValue {
  // Zero is significand 0 (and then negative is false). Otherwise the value
  // is (-1)^negative * significand * 2^exponent with
  // 2^39 <= significand < 2^40.
  bool negative = false;
  std::int32_t exponent = 0;
  std::uint64_t significand = 0;

  friend constexpr bool operator==(const SizeValue&, const SizeValue&) = default;
};

// A whole number of bytes, rounded once when it needs more than 40 bits.
SizeValue SizeFromWhole(std::int64_t whole);

struct ParsedSize {
  SizeValue value;       // zero when refused
  std::uint16_t position = 0;  // 0 when accepted, else 1 to 256
};
ParsedSize ParseSize(std::string_view text);

bool SizeIsZero(const SizeValue& value);

// `divisor` must not be zero.
SizeValue DivideSize(const SizeValue& dividend, const SizeValue& divisor);

// The rounded sum, or false when its magnitude is beyond the largest value.
bool TryAddSize(const SizeValue& a, const SizeValue& b, SizeValue* sum);
// The rounded sum; on overflow ends the program with run error 205 at `place`.
SizeValue AddSize(const SizeValue& a, const SizeValue& b, ErrorPlace place);

// Fixed-point text with `decimals` (0 to 11) digits behind the point, blanks
// in front up to `width`; a longer text is given whole.
LineText FormatSize(const SizeValue& value, int width, int decimals);

}  // namespace velmarot
