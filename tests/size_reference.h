// SPDX-License-Identifier: MIT
// The size tests' exact reference: members of the value set, their sums,
// quotients and shown texts worked out on GMP rationals, apart from the code
// under test; and the random members and digits that the tests draw.
// Built into the size tests only.
#pragma once

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "services/size/size_value.h"

namespace velmarot {

inline constexpr SizeValue kLargest{false, kSizeMaxExponent, kSizeSignificandHigh - 1};
inline constexpr SizeValue kSmallest{false, kSizeMinExponent, kSizeSignificandLow};

// The exact value of a member.
mpq_class Exact(const SizeValue& v);
// base^n for any sign of n.
mpq_class Power(int base, int n);
mpz_class Floor(const mpq_class& q);
// A decimal rational such as "-12", "1/1000" or "1099511627777/2".
mpq_class Rational(const std::string& text);

struct Reference {
  bool overflow = false;
  SizeValue value;
};
// Nearest member of the value set, ties to the larger magnitude; a rounded
// magnitude below 2^-128 is zero, one above the largest is an overflow.
Reference RoundExact(const mpq_class& x);

// The fields, so that a failure shows which member came out.
std::string Describe(const SizeValue& v);

// The shown text by the digit rule, computed on exact rationals.
std::string ReferenceText(const SizeValue& v, int width, int decimals);

class RandomSizes : public testing::Test {
 protected:
  std::mt19937_64 rng_{20261222};

  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Uniform(1, 100) <= percent; }

  // Any member, often an edge of a binade, zero now and then.
  SizeValue AnyValue() {
    if (Chance(3)) return {};
    SizeValue v;
    v.negative = Chance(50);
    v.significand = kSizeSignificandLow | (rng_() & (kSizeSignificandLow - 1));
    if (Chance(20)) v.significand = Chance(50) ? kSizeSignificandLow : kSizeSignificandHigh - 1;
    v.exponent = Chance(60) ? Uniform(-70, 10) : Uniform(kSizeMinExponent, kSizeMaxExponent);
    return v;
  }

  std::string Digits(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + Uniform(0, 9));
    return s;
  }
};

}  // namespace velmarot
