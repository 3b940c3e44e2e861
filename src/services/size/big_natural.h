// SPDX-License-Identifier: MIT
// BigNatural: an unsigned whole number of 320 bits held in place, enough for
// the exact scaling of a size number by the powers of ten from 10^-74 to 10^38
// and for the decimal digits of its smallest fractions. Nothing here allocates.
// The short operations are inline, because the loops of the parser and the
// formatter run through them.
#pragma once

#include <bit>
#include <cstdint>

namespace velmarot {

__extension__ typedef unsigned __int128 Unsigned128;  // NOLINT(modernize-use-using)

constexpr int BitWidth(std::uint64_t value) { return static_cast<int>(std::bit_width(value)); }
constexpr int BitWidth(Unsigned128 value) {
  const auto high = static_cast<std::uint64_t>(value >> 64);
  return high != 0 ? 64 + BitWidth(high) : BitWidth(static_cast<std::uint64_t>(value));
}

class BigNatural {
 public:
  // The widest number the size code builds, 10^74 times a quotient below
  // 2^41, has 287 bits.
  static constexpr int kLimbs = 5;
  static constexpr int kBits = 64 * kLimbs;

  constexpr BigNatural() = default;
  constexpr explicit BigNatural(Unsigned128 value) {
    limbs_[0] = static_cast<std::uint64_t>(value);
    limbs_[1] = static_cast<std::uint64_t>(value >> 64);
  }

  // The number of bits up to the highest one set; 0 for zero.
  constexpr int BitWidth() const {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (limbs_[i] != 0) return 64 * i + velmarot::BitWidth(limbs_[i]);
    }
    return 0;
  }
  // The 128 bits from bit `from` (0 to kBits - 1) upwards.
  constexpr Unsigned128 BitsFrom(int from) const {
    const int words = from / 64;
    const int bits = from % 64;
    std::uint64_t low = Limb(words) >> bits;
    std::uint64_t high = Limb(words + 1) >> bits;
    if (bits != 0) {
      low |= Limb(words + 1) << (64 - bits);
      high |= Limb(words + 2) << (64 - bits);
    }
    return (static_cast<Unsigned128>(high) << 64) | low;
  }
  // Clears every bit from bit `from` (0 to kBits - 1) upwards.
  constexpr void KeepBelow(int from) {
    const int words = from / 64;
    limbs_[words] &= (std::uint64_t{1} << (from % 64)) - 1;
    for (int i = words + 1; i < kLimbs; ++i) limbs_[i] = 0;
  }
  // Shifts in place by 0 to kBits - 1 places; the caller knows that it fits.
  constexpr void ShiftLeft(int places) {
    const int words = places / 64;
    const int bits = places % 64;
    for (int i = kLimbs - 1; i >= 0; --i) {
      std::uint64_t limb = Limb(i - words) << bits;
      if (bits != 0) limb |= Limb(i - words - 1) >> (64 - bits);
      limbs_[i] = limb;
    }
  }
  // Multiplies in place; the caller knows that the product fits.
  constexpr void MultiplySmall(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (std::uint64_t& limb : limbs_) {
      const Unsigned128 product = static_cast<Unsigned128>(limb) * factor + carry;
      limb = static_cast<std::uint64_t>(product);
      carry = static_cast<std::uint64_t>(product >> 64);
    }
  }
  // Subtracts in place; requires *this >= other.
  constexpr void Subtract(const BigNatural& other) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const std::uint64_t x = limbs_[i];
      const std::uint64_t y = other.limbs_[i];
      limbs_[i] = x - y - borrow;
      borrow = (x < y || (x == y && borrow != 0)) ? 1 : 0;
    }
  }
  // Divides in place by a nonzero `divisor` for a quotient below 2^41:
  // gives the quotient and keeps the remainder.
  std::uint64_t DivideShort(const BigNatural& divisor);

  // The product; the caller knows that it fits.
  static constexpr BigNatural Multiply(const BigNatural& a, const BigNatural& b) {
    BigNatural product;
    for (int i = 0; i < kLimbs; ++i) {
      std::uint64_t carry = 0;
      for (int j = 0; i + j < kLimbs; ++j) {
        const Unsigned128 part =
            static_cast<Unsigned128>(a.limbs_[i]) * b.limbs_[j] + product.limbs_[i + j] + carry;
        product.limbs_[i + j] = static_cast<std::uint64_t>(part);
        carry = static_cast<std::uint64_t>(part >> 64);
      }
    }
    return product;
  }
  // -1, 0 or 1 as a is below, equal to or above b.
  static constexpr int Compare(const BigNatural& a, const BigNatural& b) {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

  friend constexpr bool operator==(const BigNatural&, const BigNatural&) = default;

 private:
  // Limbs beyond either end read as zero.
  constexpr std::uint64_t Limb(int i) const { return i >= 0 && i < kLimbs ? limbs_[i] : 0; }

  std::uint64_t limbs_[kLimbs] = {};  // least significant first
};

}  // namespace velmarot
