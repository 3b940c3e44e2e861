#include "services/rounded_size.h"

#include <cstdint>

#include "services/big_natural.h"

namespace velmarot {

RoundedSize RoundBigWhole(bool negative, const BigNatural& whole) {
  // Anything wider than 128 bits lies far beyond the largest magnitude.
  if (whole.BitWidth() > 128) return {SizeValue{}, true};
  return RoundWhole(negative, whole.BitsFrom(0), 0);
}

RoundedSize RoundBigQuotient(bool negative, BigNatural dividend, BigNatural divisor) {
  const int shift = kSizeSignificandBits - (dividend.BitWidth() - divisor.BitWidth());
  if (shift >= 0) {
    dividend.ShiftLeft(shift);
  } else {
    divisor.ShiftLeft(-shift);
  }
  // The quotient lies in (2^39, 2^41). The top bits of the dividend over the
  // top 64 bits of the divisor, rounded up, give it or at most two less.
  const int width = divisor.BitWidth();
  const int low_bits = width > 64 ? width - 64 : 0;
  const Unsigned128 divisor_top = divisor.BitsFrom(low_bits) + (low_bits > 0 ? 1 : 0);
  Unsigned128 floor = dividend.BitsFrom(low_bits) / divisor_top;
  BigNatural product = divisor;
  product.MultiplySmall(static_cast<std::uint64_t>(floor));
  dividend.Subtract(product);
  while (BigNatural::Compare(dividend, divisor) >= 0) {
    dividend.Subtract(divisor);
    ++floor;
  }
  dividend.ShiftLeft(1);  // the remainder, doubled, against the divisor
  return RoundQuotient(negative, floor, BigNatural::Compare(dividend, divisor) >= 0, -shift);
}

}  // namespace velmarot
