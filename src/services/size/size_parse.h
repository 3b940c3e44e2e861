// SPDX-License-Identifier: MIT
// ParseSize: a size text read into a SizeValue, or refused with the place
// where it breaks the syntax or passes a limit. Keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/size/size_value.h"
#include "services/text/line_text.h"

namespace velmarot {

// Only this many characters of a size text are read, as many as a line of
// the program holds.
inline constexpr std::size_t kSizeTextCapacity = LineText::kCapacity;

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

}  // namespace velmarot
