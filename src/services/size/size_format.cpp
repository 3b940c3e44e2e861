// SPDX-License-Identifier: MIT
#include "services/size/size_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/size/big_natural.h"
#include "services/size/size_value.h"

namespace velmarot {
namespace {

constexpr int kMaxDecimals = 11;
// Significant digits shown at most; every later place shows 0.
constexpr int kShownDigits = 11;
// The integer part of the largest magnitude, about 1.7 x 10^38.
constexpr int kMaxIntegerDigits = 39;
// Ten times a fraction of up to 60 bits still fits in 64 bits, and of up to
// 124 bits in 128; smaller fractions need a BigNatural.
constexpr int kNarrowFractionBits = 60;
constexpr int kWideFractionBits = 124;

// The first significant decimal digits of a value: those that can be shown
// and the one that rounds them; after rounding, those shown.
struct DecimalDigits {
  std::uint8_t digits[kShownDigits + 1] = {};
  int count = 0;
  int exponent = 0;  // E, the power of ten of the first digit

  constexpr bool Full() const { return count == kShownDigits + 1; }
  constexpr void Push(std::uint8_t digit) {
    if (!Full()) digits[count++] = digit;
  }
  // The digit character at the place of 10^power; 0 beyond the digits.
  constexpr char At(int power) const {
    const int index = exponent - power;
    return static_cast<char>('0' + (index >= 0 && index < count ? digits[index] : 0));
  }
};

// The digits of whole > 0, which set the decimal exponent.
constexpr void IntegerDigits(Unsigned128 whole, DecimalDigits& digits) {
  char text[kMaxIntegerDigits];
  int length = 0;
  // 64-bit parts keep the division by ten off 128 bits.
  auto put = [&](std::uint64_t part, int min_digits) {
    char reversed[20];
    int n = 0;
    while (part != 0 || n < min_digits) {
      reversed[n++] = static_cast<char>(part % 10);
      part /= 10;
    }
    while (n > 0) text[length++] = reversed[--n];
  };
  constexpr std::uint64_t kPart = 10'000'000'000'000'000'000ULL;
  if ((whole >> 64) != 0) {
    put(static_cast<std::uint64_t>(whole / kPart), 1);
    put(static_cast<std::uint64_t>(whole % kPart), 19);
  } else {
    put(static_cast<std::uint64_t>(whole), 1);
  }
  digits.exponent = length - 1;
  for (int i = 0; i < length && !digits.Full(); ++i)
    digits.Push(static_cast<std::uint8_t>(text[i]));
}

// The next digit of fraction / 2^bits: the integer part of ten times it,
// whose fractional part stays in `fraction`.
template <typename Whole>
constexpr std::uint8_t TakeNextDigit(Whole& fraction, int bits) {
  fraction *= 10;
  const auto digit = static_cast<std::uint8_t>(fraction >> bits);
  fraction &= (Whole{1} << bits) - 1;
  return digit;
}

std::uint8_t TakeNextDigit(BigNatural& fraction, int bits) {
  fraction.MultiplySmall(10);
  const auto digit = static_cast<std::uint8_t>(fraction.BitsFrom(bits));
  fraction.KeepBelow(bits);
  return digit;
}

// The digits of fraction / 2^bits (0 <= fraction < 2^bits), after the integer
// part's; zeros before the first significant digit only lower the exponent.
template <typename Number>
void FractionDigits(Number fraction, int bits, DecimalDigits& digits) {
  while (!digits.Full() && fraction != Number{}) {
    const std::uint8_t digit = TakeNextDigit(fraction, bits);
    if (digits.count == 0 && digit == 0) {
      --digits.exponent;
    } else {
      digits.Push(digit);
    }
  }
}

// The exact leading digits of |value|; for zero, E is 0 and every digit 0.
DecimalDigits LeadingDigits(const SizeValue& value) {
  DecimalDigits digits;
  const std::uint64_t significand = value.significand;
  const int exponent = value.exponent;
  if (significand == 0) return digits;
  if (exponent >= 0) {
    IntegerDigits(static_cast<Unsigned128>(significand) << exponent, digits);
    return digits;
  }
  const int bits = -exponent;
  const std::uint64_t whole = bits < 64 ? significand >> bits : 0;
  const std::uint64_t fraction =
      bits < 64 ? significand & ((std::uint64_t{1} << bits) - 1) : significand;
  if (whole != 0) {
    IntegerDigits(whole, digits);
  } else {
    digits.exponent = -1;
  }
  if (bits <= kNarrowFractionBits) {
    FractionDigits<std::uint64_t>(fraction, bits, digits);
  } else if (bits <= kWideFractionBits) {
    FractionDigits<Unsigned128>(fraction, bits, digits);
  } else {
    FractionDigits(BigNatural(fraction), bits, digits);
  }
  return digits;
}

// Keeps the K = D + E + 1 digits that the text shows (at most 11, none when
// K is below 0) and adds one when the next digit alone is 5 or more,
// carrying to the left.
void RoundToShown(DecimalDigits& digits, int decimals) {
  const int kept = std::min(decimals + digits.exponent + 1, kShownDigits);
  if (kept < 0) {
    digits.count = 0;
    return;
  }
  digits.count = kept;
  if (digits.digits[kept] < 5) return;
  int j = kept - 1;
  while (j >= 0 && digits.digits[j] == 9) digits.digits[j--] = 0;
  if (j >= 0) {
    ++digits.digits[j];
    return;
  }
  // A carry out of the first digit leaves the single digit 1.
  digits.digits[0] = 1;
  digits.count = 1;
  ++digits.exponent;
}

LineText WriteFixedPoint(bool negative, const DecimalDigits& shown, int width, int decimals) {
  char text[1 + kMaxIntegerDigits + 1 + kMaxDecimals];
  int length = 0;
  if (negative) text[length++] = '-';
  if (shown.exponent >= 0) {
    for (int power = shown.exponent; power >= 0; --power) text[length++] = shown.At(power);
  } else {
    text[length++] = '0';
  }
  if (decimals > 0) {
    text[length++] = '.';
    for (int power = -1; power >= -decimals; --power) text[length++] = shown.At(power);
  }
  LineText out;
  for (int pad = width - length; pad > 0 && out.Append(' '); --pad) {
  }
  out.Append(std::string_view(text, static_cast<std::size_t>(length)));
  return out;
}

}  // namespace

LineText FormatSize(const SizeValue& value, int width, int decimals) {
  decimals = std::clamp(decimals, 0, kMaxDecimals);
  // Worked in place: a copy of the digits stalls on the byte stores just made.
  DecimalDigits digits = LeadingDigits(value);
  RoundToShown(digits, decimals);
  return WriteFixedPoint(value.negative, digits, width, decimals);
}

}  // namespace velmarot
