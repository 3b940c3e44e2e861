// SPDX-License-Identifier: MIT
// Checks shared by the size number fuzz targets: a failed check reports what
// broke on stderr and aborts, which both libFuzzer and the corpus replay see.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "services/size/size_value.h"

namespace velmarot::fuzz {

inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "size fuzz check failed: %s\n", what);
  std::abort();
}

// A member of the value set in its one canonical form.
inline bool IsCanonical(const SizeValue& v) {
  if (v.significand == 0) return !v.negative && v.exponent == 0;
  return v.significand >= kSizeSignificandLow && v.significand < kSizeSignificandHigh &&
         v.exponent >= kSizeMinExponent && v.exponent <= kSizeMaxExponent;
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Blanks up to `width`, "-" exactly for negative values, an integer part
// without leading zeros, and then "." and exactly `decimals` digits.
inline void CheckFixedPoint(std::string_view text, const SizeValue& v, int width, int decimals) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::string_view core = text.substr(i);
  Check(i == 0 || text.size() == static_cast<std::size_t>(width), "padding only up to the width");
  // Sign, the 39 integer digits of the largest magnitude, point, 11 decimals.
  Check(core.size() <= 1 + 39 + 1 + 11, "length of the number");
  std::size_t j = 0;
  const bool minus = j < core.size() && core[j] == '-';
  if (minus) ++j;
  Check(minus == v.negative, "minus sign exactly for negative values");
  const std::size_t integer_start = j;
  while (j < core.size() && IsDigit(core[j])) ++j;
  const std::size_t integer_digits = j - integer_start;
  Check(integer_digits >= 1, "an integer part");
  Check(integer_digits == 1 || core[integer_start] != '0', "no leading zeros");
  if (decimals > 0) {
    Check(j < core.size() && core[j] == '.', "a point before the decimals");
    ++j;
    const std::size_t decimal_start = j;
    while (j < core.size() && IsDigit(core[j])) ++j;
    Check(j - decimal_start == static_cast<std::size_t>(decimals), "exactly D decimals");
  }
  Check(j == core.size(), "nothing after the number");
}

}  // namespace velmarot::fuzz
