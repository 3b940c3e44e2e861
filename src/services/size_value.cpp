#include "services/size_value.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "services/program_end.h"

namespace velmarot {
namespace {

__extension__ typedef unsigned __int128 U128;  // NOLINT(modernize-use-using)
using U64 = std::uint64_t;

constexpr int kBits = 40;
constexpr U64 kLow = kSizeSignificandLow;
constexpr U64 kHigh = kSizeSignificandHigh;
constexpr U128 kLargest = static_cast<U128>(kHigh - 1) << kSizeMaxExponent;
constexpr std::size_t kMaxText = LineText::kCapacity;

constexpr int BitWidth(U64 v) { return static_cast<int>(std::bit_width(v)); }

constexpr int BitWidth(U128 v) {
  const U64 hi = static_cast<U64>(v >> 64);
  return hi != 0 ? 64 + BitWidth(hi) : BitWidth(static_cast<U64>(v));
}

// A fixed-size unsigned integer for the exact scaling by powers of ten:
// 10^74 shifted by the 40 bits of a quotient still fits in 320 bits.
struct Big {
  static constexpr int kLimbs = 6;
  U64 limb[kLimbs] = {};  // least significant first

  static constexpr Big From(U128 v) {
    Big b;
    b.limb[0] = static_cast<U64>(v);
    b.limb[1] = static_cast<U64>(v >> 64);
    return b;
  }
  constexpr int BitWidth() const {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (limb[i] != 0) return 64 * i + velmarot::BitWidth(limb[i]);
    }
    return 0;
  }
  constexpr bool IsZero() const { return BitWidth() == 0; }
  constexpr U64 At(int i) const { return i >= 0 && i < kLimbs ? limb[i] : 0; }
  constexpr void ShiftLeft(int n) {
    const int words = n / 64;
    const int bits = n % 64;
    for (int i = kLimbs - 1; i >= 0; --i) {
      U64 v = At(i - words) << bits;
      if (bits != 0) v |= At(i - words - 1) >> (64 - bits);
      limb[i] = v;
    }
  }
  // The 128 bits from bit `n` upwards.
  constexpr U128 BitsFrom(int n) const {
    const int words = n / 64;
    const int bits = n % 64;
    U64 lo = At(words) >> bits;
    U64 hi = At(words + 1) >> bits;
    if (bits != 0) {
      lo |= At(words + 1) << (64 - bits);
      hi |= At(words + 2) << (64 - bits);
    }
    return (static_cast<U128>(hi) << 64) | lo;
  }
  // Clears every bit from bit `n` upwards.
  constexpr void KeepBelow(int n) {
    const int words = n / 64;
    const int bits = n % 64;
    for (int i = words; i < kLimbs; ++i) {
      if (i == words) {
        limb[i] &= (U64{1} << bits) - 1;
      } else {
        limb[i] = 0;
      }
    }
  }
  constexpr void MulSmall(U64 m) {
    U64 carry = 0;
    for (U64& l : limb) {
      const U128 p = static_cast<U128>(l) * m + carry;
      l = static_cast<U64>(p);
      carry = static_cast<U64>(p >> 64);
    }
  }
  // Both factors are small enough that the product fits.
  static constexpr Big Mul(const Big& a, const Big& b) {
    Big r;
    for (int i = 0; i < kLimbs; ++i) {
      U64 carry = 0;
      for (int j = 0; i + j < kLimbs; ++j) {
        const U128 p = static_cast<U128>(a.limb[i]) * b.limb[j] + r.limb[i + j] + carry;
        r.limb[i + j] = static_cast<U64>(p);
        carry = static_cast<U64>(p >> 64);
      }
    }
    return r;
  }
  static constexpr int Compare(const Big& a, const Big& b) {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    }
    return 0;
  }
  // Requires *this >= b.
  constexpr void Subtract(const Big& b) {
    U64 borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const U64 x = limb[i];
      const U64 y = b.limb[i];
      const U64 d = x - y - borrow;
      borrow = (x < y || (x == y && borrow != 0)) ? 1 : 0;
      limb[i] = d;
    }
  }
};

constexpr int kMaxScale = 38;
constexpr int kMinScale = -74;

constexpr std::array<U64, 20> kPow10 = [] {
  std::array<U64, 20> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

constexpr std::array<Big, 75> kPow10Big = [] {
  std::array<Big, 75> p{};
  p[0] = Big::From(1);
  for (std::size_t i = 1; i < p.size(); ++i) {
    p[i] = p[i - 1];
    p[i].MulSmall(10);
  }
  return p;
}();

struct Rounded {
  SizeValue value;
  bool overflow = false;
};

// `significand` is the rounded 40-bit significand, or 2^40 after a carry.
constexpr Rounded Finish(bool negative, U64 significand, int exponent) {
  if (significand == kHigh) {
    significand = kLow;
    ++exponent;
  }
  if (exponent > kSizeMaxExponent) return {SizeValue{}, true};
  if (exponent < kSizeMinExponent) return {};
  return {SizeValue{negative, exponent, significand}, false};
}

// m * 2^exponent for m > 0.
constexpr Rounded RoundInteger(bool negative, U128 m, int exponent) {
  const int width = BitWidth(m);
  if (width <= kBits) {
    return Finish(negative, static_cast<U64>(m) << (kBits - width), exponent - (kBits - width));
  }
  const int drop = width - kBits;
  // A tie goes to the larger magnitude, so the first dropped bit decides alone.
  const U64 top = static_cast<U64>(m >> (drop - 1));
  return Finish(negative, (top + 1) >> 1, exponent + drop);
}

// The floor q (2^39 <= q < 2^41) of an exact quotient times 2^-exponent;
// `half` tells whether the remainder is at least half of the divisor.
constexpr Rounded RoundQuotient(bool negative, U128 q, bool half, int exponent) {
  if (q >= kHigh) return Finish(negative, static_cast<U64>((q + 1) >> 1), exponent + 1);
  return Finish(negative, static_cast<U64>(q) + (half ? 1 : 0), exponent);
}

// n / d * 2^exponent for nonzero 64-bit n and d.
constexpr Rounded RoundSmallQuotient(bool negative, U64 n, U64 d, int exponent) {
  const int shift = kBits - (BitWidth(n) - BitWidth(d));
  U128 a = n;
  U128 b = d;
  if (shift >= 0) {
    a <<= shift;
  } else {
    b <<= -shift;
  }
  const U64 divisor = static_cast<U64>(b);
  const U128 q = a / divisor;
  const U64 r = static_cast<U64>(a % divisor);
  return RoundQuotient(negative, q, r >= divisor - r, exponent - shift);
}

constexpr Rounded RoundBigInteger(bool negative, const Big& n) {
  // Anything wider than 128 bits lies far beyond the largest magnitude.
  if (n.BitWidth() > 128) return {SizeValue{}, true};
  return RoundInteger(negative, n.BitsFrom(0), 0);
}

// n / d for nonzero n and d.
constexpr Rounded RoundBigQuotient(bool negative, Big a, Big b) {
  const int shift = kBits - (a.BitWidth() - b.BitWidth());
  if (shift >= 0) {
    a.ShiftLeft(shift);
  } else {
    b.ShiftLeft(-shift);
  }
  // a / b lies in (2^39, 2^41). Dividing the top bits by the top 64 bits of b
  // rounded up gives the quotient or at most two less.
  const int low_bits = b.BitWidth() > 64 ? b.BitWidth() - 64 : 0;
  const U128 b_top = b.BitsFrom(low_bits) + (low_bits > 0 ? 1 : 0);
  U128 q = a.BitsFrom(low_bits) / b_top;
  Big product = b;
  product.MulSmall(static_cast<U64>(q));
  a.Subtract(product);
  while (Big::Compare(a, b) >= 0) {
    a.Subtract(b);
    ++q;
  }
  a.ShiftLeft(1);
  return RoundQuotient(negative, q, Big::Compare(a, b) >= 0, -shift);
}

// m * 10^scale, m > 0, -74 <= scale <= 38.
constexpr Rounded ScaleDecimal(bool negative, U128 m, int scale) {
  const bool m_small = (m >> 64) == 0;
  if (scale >= 0) {
    if (m_small && scale < static_cast<int>(kPow10.size())) {
      return RoundInteger(negative, m * kPow10[static_cast<std::size_t>(scale)], 0);
    }
    return RoundBigInteger(negative,
                           Big::Mul(Big::From(m), kPow10Big[static_cast<std::size_t>(scale)]));
  }
  const auto k = static_cast<std::size_t>(-scale);
  if (m_small && k < kPow10.size()) {
    return RoundSmallQuotient(negative, static_cast<U64>(m), kPow10[k], 0);
  }
  return RoundBigQuotient(negative, Big::From(m), kPow10Big[k]);
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of each hexadecimal digit, -1 for every other byte.
constexpr std::array<std::int8_t, 256> kHexValue = [] {
  std::array<std::int8_t, 256> v{};
  for (auto& x : v) x = -1;
  constexpr char kDigitsOf[] = "0123456789ABCDEF";
  for (std::int8_t d = 0; d < 16; ++d) {
    const auto upper = static_cast<unsigned char>(kDigitsOf[d]);
    v[upper] = d;
    if (d >= 10) v[upper | 0x20U] = d;  // the lower-case letter
  }
  return v;
}();

constexpr int HexValue(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

// Long runs of zeros or of digits that no longer matter are skipped eight
// bytes at a time, so that no text takes long, however it is padded.
std::size_t SkipZeros(std::string_view text, std::size_t i) {
  constexpr U64 kZeros = 0x3030'3030'3030'3030U;
  while (i + 8 <= text.size()) {
    U64 word = 0;
    std::memcpy(&word, text.data() + i, 8);
    if (word != kZeros) break;
    i += 8;
  }
  while (i < text.size() && text[i] == '0') ++i;
  return i;
}

std::size_t SkipDigits(std::string_view text, std::size_t i) {
  while (i + 8 <= text.size()) {
    U64 word = 0;
    std::memcpy(&word, text.data() + i, 8);
    // Every byte is 0x30 to 0x39: its high half is 3 before and after adding 6.
    const U64 high = word & 0xF0F0'F0F0'F0F0'F0F0U;
    const U64 shifted = ((word + 0x0606'0606'0606'0606U) & 0xF0F0'F0F0'F0F0'F0F0U) >> 4;
    if ((high | shifted) != 0x3333'3333'3333'3333U) break;
    i += 8;
  }
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i;
}

std::size_t SkipHexDigits(std::string_view text, std::size_t i) {
  while (i + 8 <= text.size()) {
    int any = 0;  // negative once any of the eight is no digit
    for (std::size_t k = 0; k < 8; ++k) any |= HexValue(text[i + k]);
    if (any < 0) break;
    i += 8;
  }
  while (i < text.size() && HexValue(text[i]) >= 0) ++i;
  return i;
}

constexpr ParsedSize Refuse(std::size_t position) {
  return {SizeValue{}, static_cast<std::uint16_t>(position)};
}

// Collects the first twelve significant decimal digits of a value: eleven
// to show and the one that rounds them.
constexpr int kDigits = 12;
struct DigitSink {
  std::uint8_t digit[kDigits] = {};
  int count = 0;
  int exponent = 0;  // decimal exponent of the first digit
  constexpr bool Full() const { return count == kDigits; }
  constexpr void Push(std::uint8_t d) {
    if (count < kDigits) digit[count++] = d;
  }
};

constexpr void IntegerDigits(U128 v, DigitSink& sink) {
  char text[40];
  int length = 0;
  auto put = [&](U64 part, int min_digits) {
    char rev[20];
    int n = 0;
    while (part != 0 || n < min_digits) {
      rev[n++] = static_cast<char>(part % 10);
      part /= 10;
    }
    while (n > 0) text[length++] = rev[--n];
  };
  constexpr U64 kChunk = 10'000'000'000'000'000'000ULL;
  if ((v >> 64) != 0) {
    put(static_cast<U64>(v / kChunk), 1);
    put(static_cast<U64>(v % kChunk), 19);
  } else {
    put(static_cast<U64>(v), 1);
  }
  sink.exponent = length - 1;
  for (int i = 0; i < length && !sink.Full(); ++i) sink.Push(static_cast<std::uint8_t>(text[i]));
}

// Digits of f / 2^bits (0 <= f < 2^bits), after the integer part's; zeros
// before the first significant digit only lower the decimal exponent.
template <typename T>
constexpr void FractionDigits(T f, int bits, DigitSink& sink) {
  const T mask = (T{1} << bits) - 1;
  while (!sink.Full() && f != 0) {
    f *= 10;
    const auto d = static_cast<std::uint8_t>(f >> bits);
    f &= mask;
    if (sink.count == 0 && d == 0) {
      --sink.exponent;
    } else {
      sink.Push(d);
    }
  }
}

constexpr void BigFractionDigits(U64 f, int bits, DigitSink& sink) {
  Big n = Big::From(f);
  while (!sink.Full() && !n.IsZero()) {
    n.MulSmall(10);
    const auto d = static_cast<std::uint8_t>(n.BitsFrom(bits));
    n.KeepBelow(bits);
    if (sink.count == 0 && d == 0) {
      --sink.exponent;
    } else {
      sink.Push(d);
    }
  }
}

// The exact leading digits of significand * 2^exponent (nonzero).
constexpr void LeadingDigits(U64 significand, int exponent, DigitSink& sink) {
  if (exponent >= 0) {
    IntegerDigits(static_cast<U128>(significand) << exponent, sink);
    return;
  }
  const int bits = -exponent;
  const U64 whole = bits < 64 ? significand >> bits : 0;
  const U64 fraction = bits < 64 ? significand & ((U64{1} << bits) - 1) : significand;
  if (whole != 0) {
    IntegerDigits(whole, sink);
  } else {
    sink.exponent = -1;
  }
  if (bits <= 60) {
    FractionDigits<U64>(fraction, bits, sink);
  } else if (bits <= 124) {
    FractionDigits<U128>(fraction, bits, sink);
  } else {
    BigFractionDigits(fraction, bits, sink);
  }
}

}  // namespace

SizeValue SizeFromWhole(std::int64_t whole) {
  if (whole == 0) return {};
  const bool negative = whole < 0;
  const U64 magnitude = negative ? U64{0} - static_cast<U64>(whole) : static_cast<U64>(whole);
  return RoundInteger(negative, magnitude, 0).value;
}

ParsedSize ParseSize(std::string_view text) {
  if (text.size() > kMaxText) text = text.substr(0, kMaxText);
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  // The first 19 significant digits gather in 64 bits, which keeps the
  // common texts off 128-bit arithmetic.
  U64 small = 0;
  int small_digits = 0;
  U128 wide = 0;
  bool is_wide = false;
  bool too_big = false;
  int fraction_digits = 0;
  auto take = [&](char c) {
    const auto d = static_cast<unsigned>(c - '0');
    if (!is_wide) {
      if (small_digits < 19) {
        small = small * 10 + d;
        if (small != 0) ++small_digits;
        return;
      }
      wide = small;
      is_wide = true;
    }
    if (too_big) return;
    if (wide > kLargest / 10) {
      too_big = true;
      return;
    }
    wide = wide * 10 + d;
    if (wide > kLargest) too_big = true;
  };

  // Zeros before the first significant digit leave M alone; digits after M
  // grew too big only need passing over.
  auto read_digits = [&] {
    const std::size_t from = i;
    if (small == 0 && !is_wide) i = SkipZeros(text, i);
    while (i < n && IsDigit(text[i])) {
      take(text[i++]);
      if (too_big) {
        i = SkipDigits(text, i);
        break;
      }
    }
    return static_cast<int>(i - from);
  };
  const std::size_t mantissa_start = i;
  read_digits();
  if (i < n && text[i] == '.') {
    ++i;
    fraction_digits = read_digits();
  } else if (i == mantissa_start) {
    return Refuse(i + 1);
  }
  if (too_big) return Refuse(i);

  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    bool out_of_range = false;
    if (i < n && text[i] == '$') {
      ++i;
      const std::size_t digits_start = i;
      i = SkipZeros(text, i);
      U64 bits = 0;
      for (; i < n; ++i) {
        const int digit = HexValue(text[i]);
        if (digit < 0) break;
        bits = bits * 16 + static_cast<U64>(digit);
        if (bits > 0xFFFF'FFFFU) {
          out_of_range = true;
          i = SkipHexDigits(text, i + 1);
          break;
        }
      }
      if (i == digits_start) return Refuse(i + 1);
      exponent = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
    } else {
      const std::size_t digits_start = i;
      const U64 limit = exponent_negative ? U64{1} << 31 : (U64{1} << 31) - 1;
      i = SkipZeros(text, i);
      U64 digits = 0;
      for (; i < n && IsDigit(text[i]); ++i) {
        digits = digits * 10 + static_cast<U64>(text[i] - '0');
        if (digits > limit) {
          out_of_range = true;
          i = SkipDigits(text, i + 1);
          break;
        }
      }
      if (i == digits_start) return Refuse(i + 1);
      exponent = static_cast<std::int64_t>(digits);
    }
    if (exponent_negative) exponent = -exponent;
    if (out_of_range || exponent < -63 || exponent > 63) return Refuse(i);
  }

  const std::int64_t scale = exponent - fraction_digits;
  if (scale < kMinScale || scale > kMaxScale) return Refuse(i);
  const U128 m = is_wide ? wide : small;
  Rounded rounded;
  if (m != 0) {
    rounded = ScaleDecimal(negative, m, static_cast<int>(scale));
    if (rounded.overflow) return Refuse(i);
  }
  if (i < n) return Refuse(i + 1);
  // Field by field: a copy of the whole struct stalls on the stores just made.
  ParsedSize accepted;
  accepted.value.negative = rounded.value.negative;
  accepted.value.exponent = rounded.value.exponent;
  accepted.value.significand = rounded.value.significand;
  return accepted;
}

bool SizeIsZero(const SizeValue& value) { return value.significand == 0; }

SizeValue DivideSize(const SizeValue& dividend, const SizeValue& divisor) {
  if (dividend.significand == 0 || divisor.significand == 0) return {};
  const bool negative = dividend.negative != divisor.negative;
  const Rounded q = RoundSmallQuotient(negative, dividend.significand, divisor.significand,
                                       dividend.exponent - divisor.exponent);
  if (q.overflow) return {negative, kSizeMaxExponent, kHigh - 1};
  return q.value;
}

bool TryAddSize(const SizeValue& a, const SizeValue& b, SizeValue* sum) {
  if (b.significand == 0) {
    *sum = a;
    return true;
  }
  if (a.significand == 0) {
    *sum = b;
    return true;
  }
  const SizeValue& big = a.exponent >= b.exponent ? a : b;
  const SizeValue& little = a.exponent >= b.exponent ? b : a;
  const int distance = big.exponent - little.exponent;
  // Beyond 41 places the smaller one is below half a unit of the larger,
  // even where a difference falls into the binade below.
  if (distance > 80) {
    *sum = big;
    return true;
  }
  const U128 x = static_cast<U128>(big.significand) << distance;
  const U128 y = little.significand;
  U128 exact = 0;
  bool negative = big.negative;
  if (big.negative == little.negative) {
    exact = x + y;
  } else if (x >= y) {
    exact = x - y;
  } else {
    exact = y - x;
    negative = little.negative;
  }
  if (exact == 0) {
    *sum = SizeValue{};
    return true;
  }
  const Rounded r = RoundInteger(negative, exact, little.exponent);
  if (r.overflow) return false;
  *sum = r.value;
  return true;
}

SizeValue AddSize(const SizeValue& a, const SizeValue& b, ErrorPlace place) {
  SizeValue sum;
  if (!TryAddSize(a, b, &sum)) RunErrorExit(205, place);
  return sum;
}

LineText FormatSize(const SizeValue& value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 11) decimals = 11;
  DigitSink sink;
  if (value.significand != 0) LeadingDigits(value.significand, value.exponent, sink);
  int e = sink.exponent;

  // Rounding on the next digit alone, not on all that follow it.
  int k = decimals + e + 1;
  if (k > kDigits - 1) k = kDigits - 1;
  std::uint8_t kept[kDigits] = {};
  int kept_count = 0;
  if (k >= 0) {
    for (int j = 0; j < k; ++j) kept[j] = sink.digit[j];
    kept_count = k;
    if (sink.digit[k] >= 5) {
      int j = k - 1;
      while (j >= 0 && kept[j] == 9) kept[j--] = 0;
      if (j >= 0) {
        ++kept[j];
      } else {
        kept[0] = 1;
        kept_count = 1;
        ++e;
      }
    }
  }

  auto digit_at = [&](int power) {
    const int index = e - power;
    return static_cast<char>('0' + (index >= 0 && index < kept_count ? kept[index] : 0));
  };
  char text[64];
  int length = 0;
  if (value.negative) text[length++] = '-';
  if (e >= 0) {
    for (int p = e; p >= 0; --p) text[length++] = digit_at(p);
  } else {
    text[length++] = '0';
  }
  if (decimals > 0) {
    text[length++] = '.';
    for (int p = -1; p >= -decimals; --p) text[length++] = digit_at(p);
  }

  LineText out;
  for (int pad = width - length; pad > 0 && out.Append(' '); --pad) {
  }
  out.Append(std::string_view(text, static_cast<std::size_t>(length)));
  return out;
}

}  // namespace velmarot
