// SPDX-License-Identifier: MIT
#include "services/size/big_natural.h"

#include <cstdint>

namespace velmarot {

std::uint64_t BigNatural::DivideShort(const BigNatural& divisor) {
  // The top bits of the dividend over the top 64 bits of the divisor, rounded
  // up, give the quotient or at most two less.
  const int width = divisor.BitWidth();
  const int low_bits = width > 64 ? width - 64 : 0;
  const Unsigned128 divisor_top = divisor.BitsFrom(low_bits) + (low_bits > 0 ? 1 : 0);
  auto quotient = static_cast<std::uint64_t>(BitsFrom(low_bits) / divisor_top);
  BigNatural product = divisor;
  product.MultiplySmall(quotient);
  Subtract(product);
  while (Compare(*this, divisor) >= 0) {
    Subtract(divisor);
    ++quotient;
  }
  return quotient;
}

}  // namespace velmarot
