// SPDX-License-Identifier: MIT
#include "services/size/rounded_size.h"

#include <cstdint>

#include "services/size/big_natural.h"

namespace velmarot {

RoundedSize RoundBigQuotient(bool negative, Unsigned128 numerator, const BigNatural& denominator) {
  // Both built here: a copy of a number just stored elsewhere stalls.
  BigNatural dividend(numerator);
  BigNatural divisor = denominator;
  const int shift = kSizeSignificandBits - (dividend.BitWidth() - divisor.BitWidth());
  if (shift >= 0) {
    dividend.ShiftLeft(shift);
  } else {
    divisor.ShiftLeft(-shift);
  }
  // The quotient lies in (2^39, 2^41).
  const std::uint64_t floor = dividend.DivideShort(divisor);
  dividend.ShiftLeft(1);  // the remainder, doubled, against the divisor
  return RoundQuotient(negative, floor, BigNatural::Compare(dividend, divisor) >= 0, -shift);
}

}  // namespace velmarot
