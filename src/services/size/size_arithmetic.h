// SPDX-License-Identifier: MIT
// The arithmetic of sizes: a whole number made a SizeValue, the quotient and
// the sum, each rounded once to the nearest SizeValue, a tie going away from
// zero. Keeps no state.
#pragma once

#include <cstdint>
#include <optional>

#include "services/size/size_value.h"

namespace velmarot {

// A whole number of bytes, rounded once when it needs more than 40 bits.
SizeValue SizeFromWhole(std::int64_t whole);

// The rounded quotient. `divisor` must not be zero; a quotient beyond the
// largest magnitude (impossible when |divisor| >= 1) gives the largest one.
SizeValue DivideSize(const SizeValue& dividend, const SizeValue& divisor);

// The rounded sum, or nothing when its rounded magnitude is beyond the
// largest one; what an overflow means is the caller's to decide.
std::optional<SizeValue> AddSize(const SizeValue& a, const SizeValue& b);

}  // namespace velmarot
