// SPDX-License-Identifier: MIT
#include "size_reference.h"

#include <gmpxx.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "services/size/size_value.h"

namespace velmarot {

// Recomputes rounding and text output of SizeValue on GMP rationals, where no step loses
// precision. A value is its significand times a power of two, with the sign kept apart, and this
// conversion is the way from a SizeValue into the exact numbers. RoundExact goes the opposite way,
// and ReferenceText turns the exact magnitude into digits.
mpq_class Exact(const SizeValue& v) {
  mpq_class q{mpz_class(static_cast<unsigned long>(v.significand))};
  if (v.exponent >= 0) {
    q <<= static_cast<mp_bitcnt_t>(v.exponent);
  } else {
    q >>= static_cast<mp_bitcnt_t>(-v.exponent);
  }
  return v.negative ? mpq_class(-q) : q;
}

// GMP's power takes an unsigned exponent, so a negative n gives the reciprocal: 10 and -3 yield
// 1/1000.
mpq_class Power(int base, int n) {
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), static_cast<unsigned long>(base),
                static_cast<unsigned long>(n < 0 ? -n : n));
  return n < 0 ? mpq_class(1, p) : mpq_class(p);
}

// Rounds towards minus infinity, so -1/2 gives -1; GMP's plain division would cut it to 0.
mpz_class Floor(const mpq_class& q) {
  mpz_class f;
  mpz_fdiv_q(f.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return f;
}

mpq_class Rational(const std::string& text) {
  mpq_class q(text, 10);
  // GMP does not reduce a parsed fraction, and its comparisons and arithmetic require the reduced
  // form.
  q.canonicalize();
  return q;
}

Reference RoundExact(const mpq_class& x) {
  if (x == 0) return {};
  const bool negative = x < 0;
  const mpq_class a = abs(x);
  // The bit lengths put a / 2^e between 2^38 and 2^40; the loops then bring it into [2^39, 2^40).
  // For 1 this gives e = -39 and significand 2^39.
  long e = static_cast<long>(mpz_sizeinbase(a.get_num_mpz_t(), 2)) -
           static_cast<long>(mpz_sizeinbase(a.get_den_mpz_t(), 2)) - 39;
  const mpq_class low = Power(2, 39);
  const mpq_class high = Power(2, 40);
  while (a / Power(2, static_cast<int>(e)) >= high) ++e;
  while (a / Power(2, static_cast<int>(e)) < low) --e;
  mpz_class sig = Floor(a / Power(2, static_cast<int>(e)) + mpq_class(1, 2));
  // Rounding can carry out of the range: 2^40 - 1/2 becomes 2^40, stored as 2^39 with e one
  // higher. The range checks come after this because the carry may cross the limit.
  if (sig == mpz_class(high)) {
    sig = mpz_class(low);
    ++e;
  }
  if (e > kSizeMaxExponent) return {true, {}};
  if (e < kSizeMinExponent) return {};
  return {false, {negative, static_cast<std::int32_t>(e), sig.get_ui()}};
}

std::string Describe(const SizeValue& v) {
  return (v.negative ? "-" : "+") + std::to_string(v.significand) + "*2^" +
         std::to_string(v.exponent);
}

// Works in units of the last decimal. For 3/8 with 2 decimals, e = -1 and k = 2, t = 375, r = 38,
// and the text is 0.38.
std::string ReferenceText(const SizeValue& v, int width, int decimals) {
  const mpq_class a = abs(Exact(v));
  mpz_class units = 0;
  if (a != 0) {
    int e = static_cast<int>(mpz_sizeinbase(Floor(a).get_mpz_t(), 10)) - 1;
    if (a < 1) e = -1;
    while (a >= Power(10, e + 1)) ++e;
    while (a < Power(10, e)) --e;
    // Digits to keep, at most 11; t takes one more to round on, and places beyond them become
    // zeros. A negative k means the value is too small to round up to one unit.
    const int k = std::min(decimals + e + 1, 11);
    if (k >= 0) {
      const mpz_class t = Floor(a * Power(10, k - e));
      const mpz_class r = (t + 5) / 10;
      units = Floor(mpq_class(r) * Power(10, e + 1 - k + decimals));
    }
  }
  std::string digits = units.get_str();
  if (digits.size() < static_cast<std::size_t>(decimals) + 1) {
    digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  }
  if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  // The sign follows v even when the digits round to zero, as in -0.00. Width is a minimum and
  // never cuts.
  if (v.negative) digits.insert(0, "-");
  if (digits.size() < static_cast<std::size_t>(width)) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  }
  return digits;
}

}  // namespace velmarot
