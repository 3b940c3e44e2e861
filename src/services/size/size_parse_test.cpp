// SPDX-License-Identifier: MIT
#include "services/size/size_parse.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "services/size/size_arithmetic.h"
#include "size_reference.h"

namespace velmarot {
namespace {

// Checks ParseSize against exact rational arithmetic. The table tests give each text with its
// exact value or its refusal position, and ExpectParses rounds that value with RoundExact before
// comparing. The random test draws a text together with its parts, and Expected works out the
// result from the parts, so that the text is not parsed a second time by similar code.
struct ParseCase {
  std::string text;
  std::string exact;  // the value before rounding, or "" when refused
  int position;       // for refused texts
};

// An empty `exact` selects the refusal check, which also requires the value to be zero. A failed
// ASSERT leaves just this helper, so the caller's loop goes on to the next case.
void ExpectParses(const ParseCase& c) {
  const ParsedSize got = ParseSize(c.text);
  if (c.exact.empty()) {
    EXPECT_EQ(got.position, c.position) << "text \"" << c.text << "\"";
    EXPECT_TRUE(got.value == SizeValue{}) << "text \"" << c.text << "\"";
    return;
  }
  const Reference want = RoundExact(Rational(c.exact));
  ASSERT_FALSE(want.overflow) << "text \"" << c.text << "\"";
  EXPECT_EQ(got.position, 0) << "text \"" << c.text << "\"";
  EXPECT_EQ(Describe(got.value), Describe(want.value)) << "text \"" << c.text << "\"";
}

TEST(ParseSizeTest, TextsGiveTheRoundedValueOrTheRefusalPosition) {
  // The lone point counts as a mantissa of zero, while a lone sign is refused one past the end.
  // Hexadecimal exponents are two's complement: $FFFFFFFF is -1, so 1E$FFFFFFFF is 1/10 and a
  // minus before the "$" turns it into 10.
  const ParseCase cases[] = {
      {"123456", "123456", 0},
      {"   123456", "123456", 0},
      {"123456 ", "", 7},
      {"", "", 1},
      {"   ", "", 4},
      {"\t5", "", 1},
      {"+7", "7", 0},
      {"-5", "-5", 0},
      {"1.5E3", "1500", 0},
      {"1500.000", "1500", 0},
      {"5.", "5", 0},
      {".5", "1/2", 0},
      {".", "0", 0},
      {"-.", "0", 0},
      {"-0", "0", 0},
      {"1e$A", "10000000000", 0},
      {"1E-$3", "1/1000", 0},
      {"1E$FFFFFFFF", "1/10", 0},
      {"1E-$FFFFFFFF", "10", 0},
      {"1E0003", "1000", 0},
      {"12abc", "", 3},
      {"1,5", "", 2},
      {"- 5", "", 2},
      {"+", "", 2},
      {"1..5", "", 3},
      {"1E", "", 3},
      {"1E+", "", 4},
      {"1E$", "", 4},
      {"1E$G", "", 4},
      {"1Ex", "", 3},
      {"1E38", "1" + std::string(38, '0'), 0},
      {"1E-39", "0", 0},
      {"1E-63", "0", 0},
      {"0E38", "0", 0},
      {"1" + std::string(38, '0'), "1" + std::string(38, '0'), 0},
  };
  for (const ParseCase& c : cases) ExpectParses(c);
}

TEST(ParseSizeTest, LimitsRefuseAtTheLastCharacterOfTheDigitsConcerned) {
  // The scale is the exponent less the fraction digits, and its limit holds for zero too: eleven
  // zeros behind the point with E-63 give -74, which passes, and twelve give -75. A limit is also
  // reported ahead of a syntax error further on, hence 40 and not 41 for the text ending in "x".
  const ParseCase cases[] = {
      {"2E38", "", 4},
      {"1E39", "", 4},
      {"1E-64", "", 5},
      {"1E64", "", 4},
      {"1E$40", "", 5},
      {"1E2147483648", "", 12},
      {"1E$100000000", "", 12},
      {"0E39", "", 4},
      {"0." + std::string(11, '0') + "E-63", "0", 0},
      {"0." + std::string(12, '0') + "E-63", "", 18},
      {"0.0E-75", "", 7},
      {"1" + std::string(39, '0'), "", 40},
      {"1" + std::string(39, '0') + "x", "", 40},
      {"0." + std::string(74, '0') + "1", "", 77},
  };
  for (const ParseCase& c : cases) ExpectParses(c);
}

// Leading zeros do not count against the mantissa; long runs of digits end at
// the right character.
TEST(ParseSizeTest, LongRunsOfDigitsEndAtTheRightCharacter) {
  // ":" follows "9" and "G" follows "F" in ASCII, so they test the upper bound of the digit
  // checks. The seven zeros behind them fill an eight-byte word; without them the word loop would
  // stop short and the byte loop alone would meet the odd character.
  const ParseCase cases[] = {
      {std::string(60, '0') + "7", "7", 0},
      {"0." + std::string(30, '0') + "1E31", "1", 0},
      {"1E" + std::string(30, '0') + "5", "100000", 0},
      {"1" + std::string(46, '0') + ":", "", 47},
      {"1E1" + std::string(20, '0') + ":0000000", "", 23},
      {"1E$1" + std::string(20, '0') + "G0000000", "", 24},
  };
  for (const ParseCase& c : cases) ExpectParses(c);
}

TEST(ParseSizeTest, ValuesAtTheEdgesAndTiesRoundOnce) {
  // The mantissa is compared with the largest magnitude before rounding, so one more than it is
  // refused although it would round back. With E1 the mantissa is small enough and rounding
  // decides: the tie ends in 464, so the value ending in 460 is accepted and the one ending in 470
  // overflows. The long runs of zeros behind some halves push the mantissa past 64 bits, so the
  // same tie also goes through the big quotient.
  const ParseCase cases[] = {
      // The largest magnitude and what rounds to it; a tie there overflows.
      {"170141183460314489226776631181521715200", "170141183460314489226776631181521715200", 0},
      {"170141183460314489226776631181521715201", "", 39},
      {"17014118346039186047923196744870291046E1", "170141183460391860479231967448702910460", 0},
      {"17014118346039186047923196744870291047E1", "", 40},
      // The smallest magnitude and what rounds up to it.
      {"2.93873587705571876992184134305561419E-39",
       "293873587705571876992184134305561419/1" + std::string(74, '0'), 0},
      {"2.938735877054383E-39", "2938735877054383/1" + std::string(54, '0'), 0},
      {"2.938735877054382E-39", "0", 0},
      // Ties go to the larger magnitude.
      {"1099511627777", "1099511627777", 0},
      {"-1099511627777", "-1099511627777", 0},
      {"1099511627779", "1099511627779", 0},
      {"1.099511627777E12", "1099511627777", 0},
      {"549755813888.5", "1099511627777/2", 0},
      {"-549755813888.50000000000000000000", "-1099511627777/2", 0},
      {"1099511627775.5", "2199023255551/2", 0},
      {"-1099511627775.50000000000000000000", "-2199023255551/2", 0},
  };
  for (const ParseCase& c : cases) ExpectParses(c);
}

TEST(ParseSizeTest, OnlyTheFirst255CharactersCount) {
  // With 255 blanks the digit is cut off and the mantissa is missing at 256; with 254 the "x" is
  // cut off instead and the text is accepted.
  ExpectParses({std::string(255, ' ') + "5", "", 256});
  ExpectParses({std::string(254, ' ') + "5x", "5", 0});
}

// These expectations do not pass through RoundExact, so they would also expose a mistake in it.
TEST(ParseSizeTest, EdgesLandOnTheExpectedMembers) {
  EXPECT_TRUE(ParseSize("170141183460314489226776631181521715200").value == kLargest);
  EXPECT_TRUE(ParseSize("17014118346039186047923196744870291046E1").value == kLargest);
  EXPECT_TRUE(ParseSize("2.938735877054383E-39").value == kSmallest);
  // Equality covers every field, so a negative value that rounds to zero must lose its sign.
  EXPECT_TRUE(ParseSize("-2.938735877054382E-39").value == SizeValue{});
  // 2^40 + 1 lies halfway between 2^40 and 2^40 + 2.
  EXPECT_TRUE(ParseSize("1099511627777").value == SizeFromWhole(1099511627778));
  EXPECT_TRUE(ParseSize("1099511627776").value == SizeFromWhole(1099511627776));
  EXPECT_TRUE(ParseSize("-1099511627777").value == SizeFromWhole(-1099511627778));
}

// Random texts of every part of the syntax, near and beyond every limit.
class RandomSizeTexts : public RandomSizes {
 protected:
  // The digits are kept apart from blanks, sign and exponent for Expected. `exponent_ok` turns
  // false when the exponent digits pass their 32-bit range, and `exponent` then stays 0.
  struct Drawn {
    std::string text;
    bool negative = false;
    std::string whole;     // mantissa digits before the point
    std::string fraction;  // and behind it
    bool exponent_ok = true;
    long exponent = 0;
  };

  void DrawMantissa(Drawn& d) {
    d.text.assign(static_cast<std::size_t>(Chance(20) ? Uniform(1, 3) : 0), ' ');
    d.negative = Chance(40);
    if (d.negative) {
      d.text += '-';
    } else if (Chance(20)) {
      d.text += '+';
    }
    d.whole = Chance(10) ? std::string(static_cast<std::size_t>(Uniform(1, 5)), '0') : "";
    d.whole += Digits(Chance(70) ? Uniform(0, 14) : Uniform(0, 42));
    // Without whole digits a point is forced, since a mantissa with neither would break the
    // syntax, and Expected knows limits only.
    const bool point = d.whole.empty() || Chance(50);
    if (point) d.fraction = Digits(Chance(70) ? Uniform(0, 8) : Uniform(0, 80));
    d.text += d.whole;
    if (point) d.text += '.' + d.fraction;
  }

  void DrawHexExponent(Drawn& d, bool exponent_negative) {
    // Both ranges straddle the exponent limit of 63: small numbers from above zero, and those just
    // under 2^32 as negative ones, 0xFFFFFFFF being -1.
    const unsigned long bits = Chance(50)
                                   ? static_cast<unsigned long>(Uniform(0, 70))
                                   : 0xFFFFFFFFUL - static_cast<unsigned long>(Uniform(0, 70));
    char hex[16];
    std::snprintf(hex, sizeof hex, Chance(50) ? "%lX" : "%lx", bits);
    d.text += '$';
    d.text += hex;
    if (Chance(3)) d.text += "0";  // beyond 32 bits
    // Read back from the text because the extra digit changes the number: "3" becomes "30", which
    // is 48, while eight digits become nine and pass 32 bits.
    const mpz_class magnitude(d.text.substr(d.text.rfind('$') + 1), 16);
    if (magnitude > 0xFFFFFFFFUL) {
      d.exponent_ok = false;
      return;
    }
    const long as_signed = static_cast<long>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude.get_ui())));
    d.exponent = exponent_negative ? -as_signed : as_signed;
  }

  void DrawDecimalExponent(Drawn& d, bool exponent_negative) {
    std::string digits = Chance(10) ? "00" : "";
    digits += Chance(95) ? std::to_string(Uniform(0, 80)) : Digits(Uniform(9, 12));
    d.text += digits;
    // The base is given because mpz_class would otherwise take leading zeros for an octal prefix.
    const mpz_class magnitude(digits, 10);
    if (magnitude > (exponent_negative ? 2147483648UL : 2147483647UL)) {
      d.exponent_ok = false;
      return;
    }
    d.exponent = exponent_negative ? -magnitude.get_si() : magnitude.get_si();
  }

  void DrawExponent(Drawn& d) {
    if (!Chance(60)) return;
    d.text += Chance(50) ? 'E' : 'e';
    const bool exponent_negative = Chance(50);
    if (exponent_negative) {
      d.text += '-';
    } else if (Chance(20)) {
      d.text += '+';
    }
    if (Chance(20)) {
      DrawHexExponent(d, exponent_negative);
    } else {
      DrawDecimalExponent(d, exponent_negative);
    }
  }

  // What the text must give: nothing when a limit refuses it.
  static std::optional<SizeValue> Expected(const Drawn& d) {
    // mpz_class throws on an empty string, which a lone point would give it.
    const mpz_class m(d.whole + d.fraction == "" ? "0" : d.whole + d.fraction, 10);
    const long scale = d.exponent - static_cast<long>(d.fraction.size());
    // The mantissa is tested unrounded and the scale even for zero, as ParseSize does.
    const bool within = d.exponent_ok && d.exponent >= -63 && d.exponent <= 63 &&
                        m <= mpz_class("170141183460314489226776631181521715200", 10) &&
                        scale >= -74 && scale <= 38;
    if (!within) return std::nullopt;
    const Reference want =
        RoundExact((d.negative ? -1 : 1) * mpq_class(m) * Power(10, static_cast<int>(scale)));
    if (want.overflow) return std::nullopt;
    return want.value;
  }
};

TEST_F(RandomSizeTexts, ParseSizeMatchesTheExactValue) {
  for (int round = 0; round < 20000; ++round) {
    Drawn d;
    // The mantissa comes first: it assigns the text, and the exponent is appended to it. Even the
    // longest draw stays well under 255 characters, so Expected can ignore the cut.
    DrawMantissa(d);
    DrawExponent(d);
    const std::optional<SizeValue> want = Expected(d);
    const ParsedSize got = ParseSize(d.text);
    ASSERT_EQ(got.position == 0, want.has_value()) << "text \"" << d.text << "\"";
    if (want) {
      ASSERT_EQ(Describe(got.value), Describe(*want)) << "text \"" << d.text << "\"";
    } else {
      // Only the range of the position is checked here; the tables pin the exact places.
      ASSERT_LE(got.position, d.text.size() + 1) << "text \"" << d.text << "\"";
      ASSERT_TRUE(got.value == SizeValue{}) << "text \"" << d.text << "\"";
    }
  }
}

}  // namespace
}  // namespace velmarot
