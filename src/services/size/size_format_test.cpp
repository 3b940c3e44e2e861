// SPDX-License-Identifier: MIT
#include "services/size/size_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "services/size/size_arithmetic.h"
#include "services/size/size_parse.h"
#include "size_reference.h"

namespace velmarot {
namespace {

// Checks FormatSize against fixed texts and, on random values, against ReferenceText. One table
// sends byte counts through SizeFromWhole and DivideSize, so the rounding of the quotient shows in
// its texts; the other starts from ParseSize and varies width and decimals. The random test mixes
// arbitrary values with quotients by 1000.
std::string ShowKiloBytes(std::int64_t bytes) {
  // The view points into a temporary SizeText, so its characters are copied before that ends.
  return std::string(
      FormatSize(DivideSize(SizeFromWhole(bytes), SizeFromWhole(1000)), 4, 1).view());
}

TEST(FormatSizeTest, ByteCountsShowAsKiloBytes) {
  // 99951 gives 99.951, whose kept digits 999 carry to 100.0 and outgrow the width of 4.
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
  // Without decimals 0.5 keeps no digit, yet its leading 5 rounds up to 1, while -0.4 leaves -0.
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
    // A refused text would pass as zero here, so each text must be one that ParseSize accepts.
    const SizeValue v = ParseSize(c.text).value;
    EXPECT_EQ(FormatSize(v, c.width, c.decimals).view(), c.shown)
        << c.text << " W=" << c.width << " D=" << c.decimals;
  }
  // The first significant digit of 2^-128 stands at the 39th decimal place, too far down to round
  // the eleven shown.
  EXPECT_EQ(FormatSize(kSmallest, 0, 11).view(), "0.00000000000");
}

TEST_F(RandomSizes, FormatSizeMatchesTheDigitRule) {
  for (int round = 0; round < 20000; ++round) {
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

}  // namespace
}  // namespace velmarot
