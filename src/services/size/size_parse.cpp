// SPDX-License-Identifier: MIT
#include "services/size/size_parse.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "services/size/big_natural.h"
#include "services/size/rounded_size.h"
#include "services/size/size_value.h"

namespace velmarot {
namespace {

// The limits of a size text; passing any of them refuses it. The mantissa M
// must not pass kSizeLargestMagnitude either.
constexpr std::int64_t kExponentLimit = 63;  // on |X|, however it is written
constexpr int kMinScale = -74;               // on S = X - F
constexpr int kMaxScale = 38;
// Decimal exponent digits stay within the 32-bit signed range, hexadecimal
// ones within 32 bits.
constexpr std::uint64_t kDecimalExponentLimit = (std::uint64_t{1} << 31) - 1;
constexpr std::uint64_t kNegativeDecimalExponentLimit = std::uint64_t{1} << 31;
constexpr std::uint64_t kHexExponentLimit = 0xFFFF'FFFF;

// Significant decimal digits that always fit in 64 bits.
constexpr int kDigitsIn64Bits = 19;

constexpr std::array<std::uint64_t, kDigitsIn64Bits + 1> kPowersOfTen = [] {
  std::array<std::uint64_t, kDigitsIn64Bits + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

constexpr std::array<BigNatural, -kMinScale + 1> kBigPowersOfTen = [] {
  std::array<BigNatural, -kMinScale + 1> powers{};
  powers[0] = BigNatural(1);
  for (std::size_t i = 1; i < powers.size(); ++i) {
    powers[i] = powers[i - 1];
    powers[i].MultiplySmall(10);
  }
  return powers;
}();

// ---- Characters ----

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of each hexadecimal digit, -1 for every other byte.
constexpr std::array<std::int8_t, 256> kDigitValues = [] {
  std::array<std::int8_t, 256> values{};
  for (auto& value : values) value = -1;
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::int8_t d = 0; d < 16; ++d) {
    const auto upper = static_cast<unsigned char>(kDigits[d]);
    values[upper] = d;
    if (d >= 10) values[upper | 0x20U] = d;  // the lower-case letter
  }
  return values;
}();

constexpr int DigitValue(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

// Long runs of blanks, of zeros or of digits that no longer matter are
// passed eight bytes at a time, so that no text takes long, however it is
// padded.
std::size_t SkipRepeats(std::string_view text, std::size_t at, char c) {
  if (at >= text.size() || text[at] != c) return at;  // most texts have no run
  const std::uint64_t eight = 0x0101'0101'0101'0101U * static_cast<unsigned char>(c);
  while (at + 8 <= text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    if (word != eight) break;
    at += 8;
  }
  while (at < text.size() && text[at] == c) ++at;
  return at;
}

std::size_t SkipDecimalDigits(std::string_view text, std::size_t at) {
  while (at + 8 <= text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    // Every byte is 0x30 to 0x39: its high half is 3 before and after adding 6.
    const std::uint64_t high = word & 0xF0F0'F0F0'F0F0'F0F0U;
    const std::uint64_t shifted = ((word + 0x0606'0606'0606'0606U) & 0xF0F0'F0F0'F0F0'F0F0U) >> 4;
    if ((high | shifted) != 0x3333'3333'3333'3333U) break;
    at += 8;
  }
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

std::size_t SkipHexDigits(std::string_view text, std::size_t at) {
  while (at + 8 <= text.size()) {
    int any = 0;  // negative once any of the eight is no digit
    for (std::size_t k = 0; k < 8; ++k) any |= DigitValue(text[at + k]);
    if (any < 0) break;
    at += 8;
  }
  while (at < text.size() && DigitValue(text[at]) >= 0) ++at;
  return at;
}

// The text and the place, from 0, of the next character to read.
struct SizeReader {
  std::string_view chars;
  std::size_t at = 0;

  bool AtEnd() const { return at >= chars.size(); }
  bool Take(char c) {
    if (AtEnd() || chars[at] != c) return false;
    ++at;
    return true;
  }
  // Takes the next character when it is `a` or `b` and gives it; else 0.
  char TakeEither(char a, char b) {
    if (AtEnd() || (chars[at] != a && chars[at] != b)) return 0;
    return chars[at++];
  }
};

// How the reading of a part of the text ended, and so where a refusal points.
enum class Reading : std::uint8_t {
  kDone,         // the part is read
  kBroken,       // the next character breaks the syntax, or more is required
  kBeyondLimit,  // a limit refuses the digits just read
};

// ---- The mantissa ----

// M as it is read. The first 19 significant digits gather in 64 bits, which
// keeps the common texts off 128-bit arithmetic; once M is past the largest
// magnitude, later digits no longer count.
struct MantissaDigits {
  std::uint64_t small = 0;
  int small_digits = 0;
  Unsigned128 wide = 0;
  bool is_wide = false;
  bool too_big = false;

  bool IsZero() const { return !is_wide && small == 0; }
  Unsigned128 Value() const { return is_wide ? wide : small; }
  void Take(unsigned digit) {
    if (!is_wide && small_digits < kDigitsIn64Bits) {
      small = small * 10 + digit;
      if (small != 0) ++small_digits;
      return;
    }
    if (!is_wide) {
      wide = small;
      is_wide = true;
    }
    if (too_big) return;
    if (wide > kSizeLargestMagnitude / 10) {
      too_big = true;
      return;
    }
    wide = wide * 10 + digit;
    if (wide > kSizeLargestMagnitude) too_big = true;
  }
};

struct Mantissa {
  Unsigned128 m = 0;        // every digit, the point left out
  int fraction_digits = 0;  // F, the digits behind the point
  // kBroken without a digit or the point, kBeyondLimit for M beyond the
  // largest magnitude.
  Reading reading = Reading::kDone;
};

// Reads a run of digits into `digits` and gives its length. Inlined by force:
// a call keeps M in memory, which costs the common texts a fifth.
[[gnu::always_inline]] inline int ReadDigitRun(SizeReader& text, MantissaDigits& digits) {
  const std::size_t from = text.at;
  // Zeros before the first significant digit leave M alone.
  if (digits.IsZero()) text.at = SkipRepeats(text.chars, text.at, '0');
  while (!text.AtEnd() && IsDigit(text.chars[text.at])) {
    digits.Take(static_cast<unsigned>(text.chars[text.at++] - '0'));
    if (digits.too_big) {
      text.at = SkipDecimalDigits(text.chars, text.at);
      break;
    }
  }
  return static_cast<int>(text.at - from);
}

// Digits, then optionally the point and more digits.
Mantissa ReadMantissa(SizeReader& text) {
  MantissaDigits digits;
  Mantissa read;
  const bool whole_digits = ReadDigitRun(text, digits) > 0;
  const bool point = text.Take('.');
  if (point) read.fraction_digits = ReadDigitRun(text, digits);
  read.m = digits.Value();
  if (!whole_digits && !point) {
    read.reading = Reading::kBroken;
  } else if (digits.too_big) {
    read.reading = Reading::kBeyondLimit;
  }
  return read;
}

// ---- The exponent ----

struct Radix {
  int base;
  std::uint64_t limit;                                 // on the digits' magnitude
  std::size_t (*skip)(std::string_view, std::size_t);  // passes a run of its digits
};
constexpr Radix kDecimal{10, kDecimalExponentLimit, SkipDecimalDigits};
constexpr Radix kNegativeDecimal{10, kNegativeDecimalExponentLimit, SkipDecimalDigits};
constexpr Radix kHexadecimal{16, kHexExponentLimit, SkipHexDigits};

struct Exponent {
  std::int64_t x = 0;  // X, 0 without an exponent
  // kBroken for "E" without a digit after it, kBeyondLimit for digits beyond
  // 32 bits or X beyond the exponent limit.
  Reading reading = Reading::kDone;
};

// Reads the digits of `radix`; nothing once they pass its limit, and then
// the rest of them is passed over.
std::optional<std::uint64_t> ReadWhole(SizeReader& text, const Radix& radix) {
  text.at = SkipRepeats(text.chars, text.at, '0');
  std::uint64_t magnitude = 0;
  for (; !text.AtEnd(); ++text.at) {
    const int digit = DigitValue(text.chars[text.at]);
    if (digit < 0 || digit >= radix.base) break;
    magnitude =
        magnitude * static_cast<std::uint64_t>(radix.base) + static_cast<std::uint64_t>(digit);
    if (magnitude > radix.limit) {
      text.at = radix.skip(text.chars, text.at + 1);
      return std::nullopt;
    }
  }
  return magnitude;
}

// "E" or "e", a sign, and decimal digits or "$" and hexadecimal digits.
Exponent ReadExponent(SizeReader& text) {
  Exponent read;
  if (text.TakeEither('E', 'e') == 0) return read;
  const bool negative = text.TakeEither('+', '-') == '-';
  const bool hexadecimal = text.Take('$');
  const Radix& radix = hexadecimal ? kHexadecimal : negative ? kNegativeDecimal : kDecimal;
  const std::size_t digits_start = text.at;
  const std::optional<std::uint64_t> magnitude = ReadWhole(text, radix);
  if (text.at == digits_start) {
    read.reading = Reading::kBroken;
  } else if (!magnitude) {
    read.reading = Reading::kBeyondLimit;
  } else {
    // The hexadecimal digits are a 32-bit two's-complement number, and the
    // sign applies to that.
    read.x = hexadecimal ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*magnitude))
                         : static_cast<std::int64_t>(*magnitude);
    if (negative) read.x = -read.x;
    if (read.x < -kExponentLimit || read.x > kExponentLimit) read.reading = Reading::kBeyondLimit;
  }
  return read;
}

// ---- The rounding ----

// m * 10^scale, rounded and signed; m > 0, kMinScale <= scale <= kMaxScale.
RoundedSize ScaleDecimal(bool negative, Unsigned128 m, int scale) {
  const bool m_small = (m >> 64) == 0;
  if (scale >= 0) {
    const auto k = static_cast<std::size_t>(scale);
    if (m_small && k < kPowersOfTen.size()) return RoundWhole(negative, m * kPowersOfTen[k], 0);
    return RoundBigWhole(negative, BigNatural::Multiply(BigNatural(m), kBigPowersOfTen[k]));
  }
  const auto k = static_cast<std::size_t>(-scale);
  if (m_small && k < kPowersOfTen.size()) {
    return RoundSmallQuotient(negative, static_cast<std::uint64_t>(m), kPowersOfTen[k], 0);
  }
  return RoundBigQuotient(negative, m, kBigPowersOfTen[k]);
}

// S = X - F, or nothing beyond the scale limits (also where M is 0).
std::optional<int> ScaleOf(const Mantissa& mantissa, const Exponent& exponent) {
  const std::int64_t scale = exponent.x - mantissa.fraction_digits;
  if (scale < kMinScale || scale > kMaxScale) return std::nullopt;
  return static_cast<int>(scale);
}

// M * 10^S, rounded and signed; an overflow is beyond the value limit.
RoundedSize RoundMantissa(bool negative, const Mantissa& mantissa, int scale) {
  if (mantissa.m == 0) return {};
  return ScaleDecimal(negative, mantissa.m, scale);
}

// The position, from 1, of the character that breaks the syntax (one past
// the end when more is required), or of the last one that a limit refuses.
ParsedSize Refuse(const SizeReader& text, Reading reading) {
  const std::size_t position = reading == Reading::kBroken ? text.at + 1 : text.at;
  return {SizeValue{}, static_cast<std::uint16_t>(position)};
}

ParsedSize Accept(const SizeValue& value) {
  // Field by field: a copy of the whole struct stalls on the stores just made.
  ParsedSize accepted;
  accepted.value.negative = value.negative;
  accepted.value.exponent = value.exponent;
  accepted.value.significand = value.significand;
  return accepted;
}

}  // namespace

ParsedSize ParseSize(std::string_view text) {
  SizeReader reader{text.substr(0, kSizeTextCapacity)};
  reader.at = SkipRepeats(reader.chars, 0, ' ');
  const bool negative = reader.TakeEither('+', '-') == '-';
  const Mantissa mantissa = ReadMantissa(reader);
  if (mantissa.reading != Reading::kDone) return Refuse(reader, mantissa.reading);
  const Exponent exponent = ReadExponent(reader);
  if (exponent.reading != Reading::kDone) return Refuse(reader, exponent.reading);
  const std::optional<int> scale = ScaleOf(mantissa, exponent);
  if (!scale) return Refuse(reader, Reading::kBeyondLimit);
  // Built in place, never copied whole: see Accept.
  const RoundedSize rounded = RoundMantissa(negative, mantissa, *scale);
  if (rounded.overflow) return Refuse(reader, Reading::kBeyondLimit);
  if (!reader.AtEnd()) return Refuse(reader, Reading::kBroken);
  return Accept(rounded.value);
}

}  // namespace velmarot
