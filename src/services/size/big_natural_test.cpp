// SPDX-License-Identifier: MIT
#include "services/size/big_natural.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace velmarot {
namespace {

// Compares random BigNatural operations with the same arithmetic in GMP. The fixture builds
// operands up to a requested width, Whole turns operands and results into mpz_class through Wide,
// and the test checks them against GMP's own results. Whole reads through BitsFrom, so a mistake
// there can surface in the checks of other operations. Subtract, DivideShort and MultiplySmall run
// only on operands within their limits.
mpz_class Wide(Unsigned128 v) {
  mpz_class high(static_cast<unsigned long>(static_cast<std::uint64_t>(v >> 64)));
  return (high << 64) + static_cast<unsigned long>(static_cast<std::uint64_t>(v));
}

mpz_class Whole(const BigNatural& n) {
  mpz_class whole;
  // The reads start at bits 0, 128 and 256; the last finds a single limb, and places above bit 319
  // read as zero.
  for (int from = 0; from < BigNatural::kBits; from += 128) whole += Wide(n.BitsFrom(from)) << from;
  return whole;
}

class RandomNaturals : public testing::Test {
 protected:
  std::mt19937_64 rng_{20261223};

  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  // Runs of ones across limb borders catch lost carries and borrows.
  Unsigned128 AnyWide() {
    switch (Uniform(0, 3)) {
      case 0:
        return ~Unsigned128{0};
      case 1:
        return Unsigned128{1} << Uniform(0, 127);
      case 2:
        return ~Unsigned128{0} >> Uniform(0, 127);
      default:
        return (static_cast<Unsigned128>(rng_()) << 64) | rng_();
    }
  }
  // A number of at most `width` bits.
  BigNatural AnyNatural(int width) {
    BigNatural n(AnyWide());
    if (Uniform(0, 1) == 0) n = BigNatural::Multiply(n, BigNatural(AnyWide()));
    const int excess = n.BitWidth() - width;
    // A width of 320 would be out of range for KeepBelow, but here width is below n.BitWidth(),
    // which is at most 256 after one product. Width 0 clears the number.
    if (excess > 0) n.KeepBelow(width);
    if (width > 128 && Uniform(0, 1) == 0) n.ShiftLeft(Uniform(0, width - n.BitWidth()));
    return n;
  }
};

TEST_F(RandomNaturals, EveryOperationMatchesGmp) {
  const mpz_class modulus = mpz_class(1) << BigNatural::kBits;
  for (int round = 0; round < 5000; ++round) {
    const BigNatural a = AnyNatural(Uniform(1, BigNatural::kBits));
    // The width of a product is at most the sum of both widths, so b gets only the bits that a
    // leaves; a 320-bit a makes b zero.
    const BigNatural b = AnyNatural(BigNatural::kBits - a.BitWidth());
    const mpz_class x = Whole(a);
    const mpz_class y = Whole(b);
    // mpz_sizeinbase gives 1 for zero, where BitWidth gives 0.
    ASSERT_EQ(a.BitWidth(), x == 0 ? 0 : static_cast<int>(mpz_sizeinbase(x.get_mpz_t(), 2)));
    const int at = Uniform(0, BigNatural::kBits - 1);
    ASSERT_EQ(Wide(a.BitsFrom(at)), (x >> at) % (mpz_class(1) << 128)) << "bits from " << at;
    BigNatural kept = a;
    kept.KeepBelow(at);
    ASSERT_EQ(Whole(kept), x % (mpz_class(1) << at)) << "below " << at;
    BigNatural shifted = a;
    shifted.ShiftLeft(at);
    // ShiftLeft drops bits pushed past bit 319, hence the modulus.
    ASSERT_EQ(Whole(shifted), (x << at) % modulus) << "shifted by " << at;
    ASSERT_EQ(Whole(BigNatural::Multiply(a, b)), x * y);
    const int order = BigNatural::Compare(a, b);
    ASSERT_EQ(order, x < y ? -1 : (x == y ? 0 : 1));
    ASSERT_EQ(BigNatural::Compare(b, a), -order);
    if (order >= 0) {
      BigNatural difference = a;
      difference.Subtract(b);
      ASSERT_EQ(Whole(difference), x - y);
    }
    // With w = b.BitWidth(), a is below 2^(w + 40) and b at least 2^(w - 1), so the quotient stays
    // below 2^41 as DivideShort requires.
    if (y != 0 && a.BitWidth() <= b.BitWidth() + 40) {
      BigNatural remainder = a;
      const std::uint64_t quotient = remainder.DivideShort(b);
      ASSERT_EQ(mpz_class(static_cast<unsigned long>(quotient)), x / y);
      ASSERT_EQ(Whole(remainder), x % y);
    }
    if (a.BitWidth() <= BigNatural::kBits - 64) {
      const std::uint64_t factor = rng_();
      BigNatural product = a;
      product.MultiplySmall(factor);
      ASSERT_EQ(Whole(product), x * mpz_class(static_cast<unsigned long>(factor)));
    }
  }
}

}  // namespace
}  // namespace velmarot
