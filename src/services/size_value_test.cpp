/*
 * Checks parsing, adding, dividing and showing sizes against a second model built on GMP
 * rationals, which shares only the SizeValue type and its exponent limits with the code under
 * test. An input becomes an exact rational, the operation is done without loss, RoundExact rounds
 * the result once, and Describe turns both sides into text for comparison; shown text is compared
 * with ReferenceText instead. Tables pin the limits, ties and refusal positions, some with literal
 * results so that they do not lean on the model. The random tests then sweep wider ranges,
 * building each expectation beside its input, and stop at the first mismatch.
 */
#include "services/size_value.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "dialogue/error_places.h"

namespace velmarot {
namespace {

// ---- An independent exact reference: rationals from big integers. ----

mpq_class Exact(const SizeValue& v) {
  // Shifting a rational multiplies or divides it by a power of two without loss, so q equals the
  // stored value exactly. Zero passes through the same path with significand 0.
  mpq_class q{mpz_class(static_cast<unsigned long>(v.significand))};
  if (v.exponent >= 0) {
    q <<= static_cast<mp_bitcnt_t>(v.exponent);
  } else {
    // The bit count type is unsigned, so the exponent is negated before the cast.
    q >>= static_cast<mp_bitcnt_t>(-v.exponent);
  }
  return v.negative ? mpq_class(-q) : q;
}

// Exact power of a positive base. A negative n gives the reciprocal, so Power(10, -3) is 1/1000,
// already in lowest terms because its numerator is 1.
mpq_class Power(int base, int n) {
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), static_cast<unsigned long>(base),
                static_cast<unsigned long>(n < 0 ? -n : n));
  return n < 0 ? mpq_class(1, p) : mpq_class(p);
}

// Rounds toward minus infinity. The callers here pass only magnitudes, so adding 1/2 first makes
// this a rounding to nearest with ties going up.
mpz_class Floor(const mpq_class& q) {
  mpz_class f;
  mpz_fdiv_q(f.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return f;
}

// An overflow leaves value at zero, so check the flag before trusting a zero. Zero with overflow
// false stands for a true zero as well as for an underflow.
struct Reference {
  bool overflow = false;
  SizeValue value;
};

// Nearest member of the value set, ties to the larger magnitude; a rounded
// magnitude below 2^-128 is zero, one above the largest is an overflow.
Reference RoundExact(const mpq_class& x) {
  // Zero has to leave here: no exponent brings it up to 2^39, so the second loop below would not
  // end.
  if (x == 0) return {};
  const bool negative = x < 0;
  const mpq_class a = abs(x);
  // The difference of the bit lengths is either floor(log2 a) or one more, so this estimate is
  // right or one too high and the loops settle it. For 2/3 both lengths are 2, giving -39; 2/3 *
  // 2^39 is below 2^39, so e drops to -40.
  long e = static_cast<long>(mpz_sizeinbase(a.get_num_mpz_t(), 2)) -
           static_cast<long>(mpz_sizeinbase(a.get_den_mpz_t(), 2)) - 39;
  const mpq_class low = Power(2, 39);
  const mpq_class high = Power(2, 40);
  while (a / Power(2, static_cast<int>(e)) >= high) ++e;
  while (a / Power(2, static_cast<int>(e)) < low) --e;
  // Works on the magnitude, so a tie moves away from zero for either sign. For 2^40 + 1, e is 1
  // and the quotient 2^39 + 1/2 becomes 2^39 + 1, which stands for 2^40 + 2.
  mpz_class sig = Floor(a / Power(2, static_cast<int>(e)) + mpq_class(1, 2));
  // Rounding can carry out of the 40 bits, as with 1099511627775.5, which reaches 2^40. The same
  // value is then written as 2^39 with the exponent one higher, the only form the value set
  // allows.
  if (sig == mpz_class(high)) {
    sig = mpz_class(low);
    ++e;
  }
  // The limits are tested after the carry. A value just below 2^127 may round past the top, and
  // one just below 2^-128 may still round up to the smallest member. An underflow drops the sign,
  // because zero has a single form.
  if (e > kSizeMaxExponent) return {true, {}};
  if (e < kSizeMinExponent) return {};
  return {false, {negative, static_cast<std::int32_t>(e), sig.get_ui()}};
}

// Takes "n" or "n/d". GMP does not reduce a fraction read from text, yet its arithmetic and
// comparisons expect lowest terms, hence the canonicalize call.
mpq_class Rational(const std::string& text) {
  mpq_class q(text, 10);
  q.canonicalize();
  return q;
}

// Each value has exactly one form, so equal text means equal values, and a failed comparison
// prints sign, significand and exponent instead of raw bytes.
std::string Describe(const SizeValue& v) {
  return (v.negative ? "-" : "+") + std::to_string(v.significand) + "*2^" +
         std::to_string(v.exponent);
}

// The shown text by the digit rule, computed on exact rationals.
std::string ReferenceText(const SizeValue& v, int width, int decimals) {
  // The sign is set aside here and put back at the end, so rounding sees only the magnitude and a
  // negative value shown as zero keeps its minus.
  const mpq_class a = abs(Exact(v));
  // Counts steps of 10^-decimals: 123457 with two decimals becomes 1234.57.
  mpz_class units = 0;
  if (a != 0) {
    // First guess at e, where 10^e <= a < 10^(e+1). GMP's decimal length may be one too large, and
    // below 1 the integer part says nothing, so the loops correct the guess in both directions.
    int e = static_cast<int>(mpz_sizeinbase(Floor(a).get_mpz_t(), 10)) - 1;
    if (a < 1) e = -1;
    while (a >= Power(10, e + 1)) ++e;
    while (a < Power(10, e)) --e;
    // The number of significant digits to keep: those down to the last decimal place, but at most
    // 11. For 1234.5678 with two decimals, e is 3 and k is 6.
    const int k = std::min(decimals + e + 1, 11);
    // A negative k means the value is below a tenth of the last place, so units stays 0. With k =
    // 0 the leading digit itself decides: 0.5 without decimals gives t = 5, r = 1 and shows 1.
    if (k >= 0) {
      // Keeps one digit more than needed and cuts off the rest, so that digit alone decides the
      // rounding. In the example t is 1234567 and r becomes 123457.
      const mpz_class t = Floor(a * Power(10, k - e));
      const mpz_class r = (t + 5) / 10;
      // The power is 10^0 unless the cap of 11 applied; then it appends the zeros for the places
      // that are not kept. It is never negative, so Floor only converts a whole rational to an
      // integer.
      units = Floor(mpq_class(r) * Power(10, e + 1 - k + decimals));
    }
  }
  std::string digits = units.get_str();
  // Leaves at least one digit before the point: 5 units with two decimals become "005" and then
  // "0.05".
  if (digits.size() < static_cast<std::size_t>(decimals) + 1) {
    digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  }
  if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
  // The minus goes in before the blanks, so it stands next to the digits and counts toward the
  // width.
  if (v.negative) digits.insert(0, "-");
  if (digits.size() < static_cast<std::size_t>(width)) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  }
  return digits;
}

constexpr SizeValue kLargest{false, kSizeMaxExponent, kSizeSignificandHigh - 1};
constexpr SizeValue kSmallest{false, kSizeMinExponent, kSizeSignificandLow};

// ---- Size texts ----

struct ParseCase {
  std::string text;
  std::string exact;  // the value before rounding, or "" when refused
  // Not read for accepted texts, whose position must be 0.
  int position;       // for refused texts
};

// An empty `exact` selects the refusal checks. Hexadecimal exponents are read as signed 32-bit
// patterns, so "1E$FFFFFFFF" means an exponent of -1. The scale, exponent minus fraction digits,
// is limited even for zero: 11 fraction zeros with E-63 give -74 and pass, while 12 give -75 and
// are refused at character 18.
TEST(ParseSizeTest, TextsGiveTheRoundedValueOrTheRefusalPosition) {
  // 10^38, the highest power of ten in range, as the largest magnitude is about 1.7 * 10^38.
  const std::string ones38 = "1" + std::string(38, '0');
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
      {"1E38", ones38, 0},
      {"1E-39", "0", 0},
      {"1E-63", "0", 0},
      {"0E38", "0", 0},
      {ones38, ones38, 0},
      // Limits: refused at the last character of the digits concerned.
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
      // Leading zeros do not count against the mantissa; long runs of digits
      // end at the right character.
      {std::string(60, '0') + "7", "7", 0},
      {"0." + std::string(30, '0') + "1E31", "1", 0},
      {"1E" + std::string(30, '0') + "5", "100000", 0},
      {"1" + std::string(46, '0') + ":", "", 47},
      {"1E1" + std::string(20, '0') + ":0000000", "", 23},
      {"1E$1" + std::string(20, '0') + "G0000000", "", 24},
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
      // Only the first 255 characters count.
      {std::string(255, ' ') + "5", "", 256},
      {std::string(254, ' ') + "5x", "5", 0},
  };
  for (const ParseCase& c : cases) {
    const ParsedSize got = ParseSize(c.text);
    if (c.exact.empty()) {
      EXPECT_EQ(got.position, c.position) << "text \"" << c.text << "\"";
      EXPECT_TRUE(got.value == SizeValue{}) << "text \"" << c.text << "\"";
    } else {
      const Reference want = RoundExact(Rational(c.exact));
      // Guards the table itself: an overflowing entry would leave a zero in want.value, which is
      // no valid expectation for an accepted text.
      ASSERT_FALSE(want.overflow) << "text \"" << c.text << "\"";
      EXPECT_EQ(got.position, 0) << "text \"" << c.text << "\"";
      EXPECT_EQ(Describe(got.value), Describe(want.value)) << "text \"" << c.text << "\"";
    }
  }
}

// Expected members are given directly, without RoundExact, so an error shared by the model and the
// parser would still show here.
TEST(ParseSizeTest, EdgesLandOnTheExpectedMembers) {
  EXPECT_TRUE(ParseSize("170141183460314489226776631181521715200").value == kLargest);
  EXPECT_TRUE(ParseSize("17014118346039186047923196744870291046E1").value == kLargest);
  EXPECT_TRUE(ParseSize("2.938735877054383E-39").value == kSmallest);
  // Just under the smallest magnitude the result is plain zero, with the minus sign gone.
  EXPECT_TRUE(ParseSize("-2.938735877054382E-39").value == SizeValue{});
  // 2^40 + 1 lies halfway between 2^40 and 2^40 + 2.
  EXPECT_TRUE(ParseSize("1099511627777").value == SizeFromWhole(1099511627778));
  EXPECT_TRUE(ParseSize("1099511627776").value == SizeFromWhole(1099511627776));
  EXPECT_TRUE(ParseSize("-1099511627777").value == SizeFromWhole(-1099511627778));
}

// ---- Shown numbers ----

std::string ShowKiloBytes(std::int64_t bytes) {
  // The characters are copied while the temporary LineText still exists; handing back the view
  // would outlive it.
  return std::string(
      FormatSize(DivideSize(SizeFromWhole(bytes), SizeFromWhole(1000)), 4, 1).view());
}

// Values go through a rounded quotient before they are shown. 123456789012345 bytes keeps 11
// digits of 123456789012.345; the twelfth, 2, rounds down and is shown as 0. Text such as "100.0"
// outgrows the width of 4 and stays whole.
TEST(FormatSizeTest, ByteCountsShowAsKiloBytes) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, " 0.0"},
      {1, " 0.0"},
      {49, " 0.0"},
      {51, " 0.1"},
      {99, " 0.1"},
      {999, " 1.0"},
      {1000, " 1.0"},
      {1250, " 1.3"},
      {1234567, "1234.6"},
      {99949, "99.9"},
      {99951, "100.0"},
      {9999951, "10000.0"},
      {-1, "-0.0"},
      {-1234, "-1.2"},
      {123456789012345, "123456789010.0"},
      {1000000000000000, "1000000000000.0"},
      // Halfway in decimal, not in binary: the 40-bit quotient decides.
      {1050, " 1.0"},
      {150, " 0.2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShowKiloBytes(c.bytes), c.text) << "bytes " << c.bytes;
  }
}

TEST(FormatSizeTest, WidthsAndDecimals) {
  const struct {
    const char* text;
    int width;
    int decimals;
    const char* shown;
  } cases[] = {
      {"1234.5678", 0, 0, "1235"},
      {"1234.5678", 0, 2, "1234.57"},
      {"1234.5678", 12, 3, "    1234.568"},
      {"1234.5678", 0, 11, "1234.56780000000"},
      {"0.5", 0, 0, "1"},
      {"0.4", 3, 0, "  0"},
      {"-0.4", 0, 0, "-0"},
      {"0", 0, 0, "0"},
      {"0", 6, 11, "0.00000000000"},
      {"0.000000000049", 0, 11, "0.00000000005"},
      {"0.000000000044", 0, 11, "0.00000000004"},
      {"0.0000000000049", 0, 11, "0.00000000000"},
      {"9.9999999999", 0, 9, "10.000000000"},
      {"-99.96", 5, 1, "-100.0"},
      {"170141183460314489226776631181521715200", 0, 0, "170141183460000000000000000000000000000"},
      {"1E-38", 0, 11, "0.00000000000"},
  };
  for (const auto& c : cases) {
    // The digits shown are those of the parsed 40-bit value, not of the table text. 1234.5678 with
    // 11 decimals would need 15 significant digits, so the last four places are zeros by rule.
    const SizeValue v = ParseSize(c.text).value;
    EXPECT_EQ(FormatSize(v, c.width, c.decimals).view(), c.shown)
        << c.text << " W=" << c.width << " D=" << c.decimals;
  }
  EXPECT_EQ(FormatSize(kSmallest, 0, 11).view(), "0.00000000000");
}

// ---- Division and addition ----

TEST(DivideSizeTest, QuotientsAreRoundedOnceAndUnderflowToZero) {
  const struct {
    SizeValue dividend;
    SizeValue divisor;
  } cases[] = {
      {SizeFromWhole(1050), SizeFromWhole(1000)},
      {SizeFromWhole(-1), SizeFromWhole(1000)},
      {SizeFromWhole(1099511627775), SizeFromWhole(3)},
      {SizeFromWhole(1), SizeFromWhole(-1099511627775)},
      {kLargest, SizeFromWhole(1000)},
      {kSmallest, SizeFromWhole(2)},
      {SizeValue{false, kSizeMinExponent, kSizeSignificandHigh - 1}, SizeFromWhole(1000)},
  };
  for (const auto& c : cases) {
    // No divisor in the table is below 1 in magnitude, so no quotient overflows and want.value can
    // be compared without looking at the flag.
    const Reference want = RoundExact(Exact(c.dividend) / Exact(c.divisor));
    EXPECT_EQ(Describe(DivideSize(c.dividend, c.divisor)), Describe(want.value))
        << Describe(c.dividend) << " / " << Describe(c.divisor);
  }
  // Half the smallest magnitude is 2^-129, halfway between zero and the smallest member, yet it
  // becomes zero. Ties are decided among 40-bit significands, and an exponent still below the
  // minimum afterwards is an underflow.
  EXPECT_TRUE(DivideSize(kSmallest, SizeFromWhole(2)) == SizeValue{});
  EXPECT_TRUE(DivideSize(SizeFromWhole(-5), SizeFromWhole(1000)).negative);
}

TEST(AddSizeTest, SumsRoundOnceAndOverflowPastTheLargest) {
  // The last unit of the largest magnitude is 2^87 = 2^39 * 2^48.
  const SizeValue half_unit_of_largest{false, kSizeMaxExponent - 40, kSizeSignificandLow};
  // 2^85, a quarter of the last unit, so the sum rounds back to the largest magnitude. Half a
  // unit, 2^86, is a tie that rounds up to 2^127 and overflows.
  const SizeValue quarter_unit_of_largest{false, kSizeMaxExponent - 41, kSizeSignificandLow};
  const SizeValue neg_half_unit{true, kSizeMaxExponent - 40, kSizeSignificandLow};
  const SizeValue neg_largest{true, kSizeMaxExponent, kSizeSignificandHigh - 1};
  // One unit above the smallest, so their difference is 2^-167. That is far below 2^-128 and gives
  // zero although the operands differ.
  const SizeValue next_to_smallest{false, kSizeMinExponent, kSizeSignificandLow + 1};
  const struct {
    const char* name;
    SizeValue a;
    SizeValue b;
    bool overflow;
    SizeValue sum;
  } cases[] = {
      {"whole numbers", SizeFromWhole(123), SizeFromWhole(456), false, SizeFromWhole(579)},
      {"up to 2^40 exact", SizeFromWhole(1099511627775), SizeFromWhole(1), false,
       SizeFromWhole(1099511627776)},
      {"tie beyond 2^40", SizeFromWhole(1099511627776), SizeFromWhole(1), false,
       SizeFromWhole(1099511627778)},
      {"negative tie", SizeFromWhole(-1099511627775), SizeFromWhole(-2), false,
       SizeFromWhole(-1099511627778)},
      {"opposite signs", SizeFromWhole(-77), SizeFromWhole(77), false, SizeValue{}},
      {"opposite largest", kLargest, neg_largest, false, SizeValue{}},
      {"smaller total", SizeFromWhole(100), SizeFromWhole(-300), false, SizeFromWhole(-200)},
      {"below half a unit", kLargest, quarter_unit_of_largest, false, kLargest},
      {"half a unit overflows", kLargest, half_unit_of_largest, true, SizeValue{}},
      {"negative overflow", neg_largest, neg_half_unit, true, SizeValue{}},
      {"largest twice", kLargest, kLargest, true, SizeValue{}},
      {"difference underflows", next_to_smallest,
       SizeValue{true, kSmallest.exponent, kSmallest.significand}, false, SizeValue{}},
      {"far apart", SizeFromWhole(1), kSmallest, false, SizeFromWhole(1)},
      {"zero", SizeValue{}, SizeFromWhole(-9), false, SizeFromWhole(-9)},
  };
  for (const auto& c : cases) {
    // Starts at a non-zero value so that a successful call which writes nothing is noticed, even
    // in rows whose sum is zero.
    SizeValue sum = SizeFromWhole(42);
    EXPECT_EQ(!TryAddSize(c.a, c.b, &sum), c.overflow) << c.name;
    // AddSize may run only for sums that fit, as an overflow would end the whole test program; the
    // death test covers that case in a child process.
    if (!c.overflow) {
      EXPECT_EQ(Describe(sum), Describe(c.sum)) << c.name;
      EXPECT_TRUE(AddSize(c.a, c.b, place::kAddTotal) == c.sum) << c.name;
    }
  }
}

TEST(AddSizeDeathTest, OverflowEndsTheProgramWithRunError205) {
  // The threadsafe style starts the test binary anew for the child instead of continuing from a
  // bare fork, which matters once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(AddSize(kLargest, kLargest, place::kAddTotal), testing::ExitedWithCode(205), "");
}

// ---- Against the exact reference on random inputs ----

class RandomSizes : public testing::Test {
 protected:
  // A fixed seed, and a new fixture for each test, make a failure repeatable with the same
  // standard library. An added or removed draw shifts all the inputs that follow it.
  std::mt19937_64 rng_{20261222};

  // Both ends are included.
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Uniform(1, 100) <= percent; }

  // Yields only values in proper form: zero keeps its default fields, and the others have a full
  // 40-bit significand and an exponent within the limits.
  SizeValue AnyValue() {
    if (Chance(3)) return {};
    SizeValue v;
    v.negative = Chance(50);
    // Setting bit 39 over 39 random low bits keeps the significand within 2^39 to 2^40 - 1.
    v.significand = kSizeSignificandLow | (rng_() & (kSizeSignificandLow - 1));
    // The two ends of the significand range, where carries and borrows happen, would hardly come
    // up by chance.
    if (Chance(20)) v.significand = Chance(50) ? kSizeSignificandLow : kSizeSignificandHigh - 1;
    // The narrower range gives magnitudes from 2^-31 to below 2^50; the full range brings in
    // overflow and underflow.
    v.exponent = Chance(60) ? Uniform(-70, 10) : Uniform(kSizeMinExponent, kSizeMaxExponent);
    return v;
  }

  std::string Digits(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + Uniform(0, 9));
    return s;
  }
};

// Builds a text piece by piece and tracks its meaning alongside, so the expected result does not
// come from reading the text back with the parser.
TEST_F(RandomSizes, ParseSizeMatchesTheExactValue) {
  for (int round = 0; round < 20000; ++round) {
    std::string text(static_cast<std::size_t>(Chance(20) ? Uniform(1, 3) : 0), ' ');
    const bool negative = Chance(40);
    if (negative) {
      text += '-';
    } else if (Chance(20)) {
      text += '+';
    }
    std::string whole = Chance(10) ? std::string(static_cast<std::size_t>(Uniform(1, 5)), '0') : "";
    whole += Digits(Chance(70) ? Uniform(0, 14) : Uniform(0, 42));
    std::string fraction;
    // Without whole digits a point is forced, since a text needs a digit or a point to be
    // accepted; a lone "." reads as zero.
    const bool point = whole.empty() || Chance(50);
    if (point) fraction = Digits(Chance(70) ? Uniform(0, 8) : Uniform(0, 80));
    text += whole;
    if (point) text += '.' + fraction;

    bool exponent_ok = true;
    long exponent = 0;
    if (Chance(60)) {
      text += Chance(50) ? 'E' : 'e';
      const bool exponent_negative = Chance(50);
      if (exponent_negative) {
        text += '-';
      } else if (Chance(20)) {
        text += '+';
      }
      // A big integer, because the hexadecimal form can reach nine digits and the decimal form
      // twelve, past 32 bits.
      mpz_class magnitude;
      if (Chance(20)) {
        // Half the patterns lie just below 2^32 and so stand for exponents from -1 to -71.
        const unsigned long bits = Chance(50)
                                       ? static_cast<unsigned long>(Uniform(0, 70))
                                       : 0xFFFFFFFFUL - static_cast<unsigned long>(Uniform(0, 70));
        char hex[16];
        std::snprintf(hex, sizeof hex, Chance(50) ? "%lX" : "%lx", bits);
        text += '$';
        text += hex;
        if (Chance(3)) text += "0";  // beyond 32 bits
        // Read back from the text so that it includes the appended zero. That digit multiplies by
        // 16: 5 becomes "50", which is 80, while FFFFFFFF becomes too long.
        magnitude = mpz_class(text.substr(text.rfind('$') + 1), 16);
        if (magnitude > 0xFFFFFFFFUL) {
          exponent_ok = false;
        } else {
          const long as_signed = static_cast<long>(
              static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude.get_ui())));
          exponent = exponent_negative ? -as_signed : as_signed;
        }
      } else {
        std::string digits = Chance(10) ? "00" : "";
        // Mostly 0 to 80, on both sides of the limit of 63; the longer runs cross the 32-bit
        // limit.
        digits += Chance(95) ? std::to_string(Uniform(0, 80)) : Digits(Uniform(9, 12));
        text += digits;
        magnitude = mpz_class(digits, 10);
        // The negative side reaches one further, as in a signed 32-bit number. Either branch ends
        // in a refusal for values this large, because of the limit of 63 below.
        if (magnitude > (exponent_negative ? 2147483648UL : 2147483647UL)) {
          exponent_ok = false;
        } else {
          exponent = exponent_negative ? -magnitude.get_si() : magnitude.get_si();
        }
      }
    }

    // GMP refuses an empty string, so a lone point is given the digit 0. The explicit base 10
    // keeps leading zeros from selecting octal.
    const mpz_class m(whole + fraction == "" ? "0" : whole + fraction, 10);
    // Takes the point out of the mantissa: 1.5E3 becomes 15 with scale 2.
    const long scale = exponent - static_cast<long>(fraction.size());
    // Exponent, mantissa and scale have separate limits, and each applies whatever the final value
    // is, so a zero with scale -75 is refused too.
    bool accepted = exponent_ok && exponent >= -63 && exponent <= 63 &&
                    m <= mpz_class("170141183460314489226776631181521715200", 10) && scale >= -74 &&
                    scale <= 38;
    Reference want;
    if (accepted) {
      want = RoundExact((negative ? -1 : 1) * mpq_class(m) * Power(10, static_cast<int>(scale)));
      // Passing the separate limits is not enough: 2E38 has mantissa 2 and scale 38, both allowed,
      // yet the value is beyond the largest magnitude.
      accepted = !want.overflow;
    }
    const ParsedSize got = ParseSize(text);
    ASSERT_EQ(got.position == 0, accepted) << "text \"" << text << "\"";
    if (accepted) {
      ASSERT_EQ(Describe(got.value), Describe(want.value)) << "text \"" << text << "\"";
    } else {
      // Only the bounds of the position are checked here, with one past the end allowed; the exact
      // positions are pinned in the table test.
      ASSERT_LE(got.position, text.size() + 1) << "text \"" << text << "\"";
      ASSERT_TRUE(got.value == SizeValue{}) << "text \"" << text << "\"";
    }
  }
}

TEST_F(RandomSizes, FormatSizeMatchesTheDigitRule) {
  for (int round = 0; round < 20000; ++round) {
    // Half the inputs cover the whole value set, the rest are byte counts within 5 * 10^12 of zero
    // divided by 1000, like the kilobyte figures above.
    const SizeValue v =
        Chance(50)
            ? AnyValue()
            : DivideSize(SizeFromWhole(static_cast<std::int64_t>(rng_() % 10'000'000'000'000ULL) -
                                       5'000'000'000'000LL),
                         SizeFromWhole(1000));
    const int width = Uniform(0, 20);
    const int decimals = Uniform(0, 11);
    ASSERT_EQ(FormatSize(v, width, decimals).view(), ReferenceText(v, width, decimals))
        << Describe(v) << " W=" << width << " D=" << decimals;
  }
}

TEST_F(RandomSizes, DivisionAndAdditionMatchTheExactResult) {
  for (int round = 0; round < 20000; ++round) {
    const SizeValue a = AnyValue();
    SizeValue b = AnyValue();
    // A zero operand must keep exponent 0, so only non-zero pairs are moved together. Gaps up to
    // 45 cover overlapping 40-bit significands and operands just too far apart to matter.
    if (Chance(50) && b.significand != 0 && a.significand != 0) {
      // Near each other, often of opposite sign: cancellation and carries.
      b.exponent = std::clamp(a.exponent + Uniform(-45, 45), kSizeMinExponent, kSizeMaxExponent);
    }
    const Reference sum = RoundExact(Exact(a) + Exact(b));
    SizeValue got;
    ASSERT_EQ(TryAddSize(a, b, &got), !sum.overflow) << Describe(a) << " + " << Describe(b);
    if (!sum.overflow) {
      ASSERT_EQ(Describe(got), Describe(sum.value)) << Describe(a) << " + " << Describe(b);
    }
    // Zero is not allowed as a divisor, and the exact division would fail on it as well.
    if (b.significand == 0) continue;
    const Reference quotient = RoundExact(Exact(a) / Exact(b));
    // Here DivideSize gives the largest magnitude while the reference holds zero, so the two
    // cannot be compared.
    if (quotient.overflow) continue;  // only reachable with |divisor| < 1
    ASSERT_EQ(Describe(DivideSize(a, b)), Describe(quotient.value))
        << Describe(a) << " / " << Describe(b);
  }
}

}  // namespace
}  // namespace velmarot
