/*
 * Implements unsigned arithmetic on a fixed number of 64-bit limbs, the least significant first.
 * Bits shifted or multiplied past the top limb are lost, and Subtract wraps round unless its
 * operand is no larger than the number itself, which Compare can tell beforehand.
 */
#include "services/big_natural.h"

#include <cstdint>

namespace velmarot {

void BigNatural::ShiftLeft(int places) {
  const int words = places / 64;
  const int bits = places % 64;
  // Runs from the top down because each limb is built from lower ones, which must still hold their
  // old values.
  for (int i = kLimbs - 1; i >= 0; --i) {
    std::uint64_t limb = Limb(i - words) << bits;
    // With bits at 0 this would shift by 64, which is undefined for a 64-bit value.
    if (bits != 0) limb |= Limb(i - words - 1) >> (64 - bits);
    limbs_[i] = limb;
  }
}

void BigNatural::Subtract(const BigNatural& other) {
  std::uint64_t borrow = 0;
  for (int i = 0; i < kLimbs; ++i) {
    const std::uint64_t x = limbs_[i];
    const std::uint64_t y = other.limbs_[i];
    limbs_[i] = x - y - borrow;
    // Equal limbs borrow only when a borrow came in: 5 - 5 - 1 wraps.
    borrow = (x < y || (x == y && borrow != 0)) ? 1 : 0;
  }
}

BigNatural BigNatural::Multiply(const BigNatural& a, const BigNatural& b) {
  BigNatural product;
  for (int i = 0; i < kLimbs; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; i + j < kLimbs; ++j) {
      // Cannot overflow: with m = 2^64 - 1, the largest case m * m + m + m is exactly 2^128 - 1.
      const Unsigned128 part =
          static_cast<Unsigned128>(a.limbs_[i]) * b.limbs_[j] + product.limbs_[i + j] + carry;
      product.limbs_[i + j] = static_cast<std::uint64_t>(part);
      carry = static_cast<std::uint64_t>(part >> 64);
    }
  }
  return product;
}

int BigNatural::Compare(const BigNatural& a, const BigNatural& b) {
  // The highest limb that differs decides, so lower ones are not read.
  for (int i = kLimbs - 1; i >= 0; --i) {
    if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace velmarot
