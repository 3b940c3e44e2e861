// SPDX-License-Identifier: MIT
// Any two members of the value set, a width and a decimal count: the text is
// well formed, and quotients and sums stay canonical members.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "services/size/size_arithmetic.h"
#include "services/size/size_format.h"
#include "size_fuzz_checks.h"

using velmarot::fuzz::Check;

namespace {

// Byte layout per value: flags, five significand bytes, one exponent byte.
velmarot::SizeValue TakeValue(const std::uint8_t*& data, std::size_t& size) {
  // Bytes the input cannot supply stay 0, so even empty input gives a value: positive, with the
  // lowest significand at the lowest exponent.
  std::uint8_t bytes[7] = {};
  for (std::uint8_t& b : bytes) {
    if (size == 0) break;
    b = *data++;
    --size;
  }
  // Tested only after all seven bytes are taken, so the next value starts at the same offset
  // whether or not this one is zero.
  if ((bytes[0] & 2) != 0) return {};
  std::uint64_t bits = 0;
  for (int i = 1; i <= 5; ++i) bits = bits << 8 | bytes[i];
  velmarot::SizeValue v;
  v.negative = (bytes[0] & 1) != 0;
  // The OR keeps the significand at or above kSizeSignificandLow whatever the input bits are, so a
  // value built here is never an accidental zero.
  v.significand = velmarot::kSizeSignificandLow | (bits & (velmarot::kSizeSignificandLow - 1));
  v.exponent = velmarot::kSizeMinExponent +
               bytes[6] % (velmarot::kSizeMaxExponent - velmarot::kSizeMinExponent + 1);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const velmarot::SizeValue a = TakeValue(data, size);
  const velmarot::SizeValue b = TakeValue(data, size);
  // Neither byte is consumed: width runs from 0 to 63 and decimals from 0 to 11, the most that the
  // length limit in CheckFixedPoint allows for.
  const int width = size > 0 ? data[0] % 64 : 0;
  const int decimals = size > 1 ? data[1] % 12 : 1;

  velmarot::fuzz::CheckFixedPoint(velmarot::FormatSize(a, width, decimals).view(), a, width,
                                  decimals);
  velmarot::fuzz::CheckFixedPoint(velmarot::FormatSize(a, 0, decimals).view(), a, 0, decimals);

  if (!velmarot::SizeIsZero(b)) {
    Check(velmarot::fuzz::IsCanonical(velmarot::DivideSize(a, b)), "canonical quotient");
  }
  const std::optional<velmarot::SizeValue> sum = velmarot::AddSize(a, b);
  const std::optional<velmarot::SizeValue> reversed = velmarot::AddSize(b, a);
  // This also guards the comparison below, which reads `reversed` after testing only `sum`.
  Check(sum.has_value() == reversed.has_value(), "overflow either way round");
  if (sum) {
    Check(velmarot::fuzz::IsCanonical(*sum), "canonical sum");
    Check(*sum == *reversed, "addition commutes");
  }
  velmarot::SizeValue negated = a;
  // Zero keeps its sign, because a negative zero is not canonical.
  if (!velmarot::SizeIsZero(a)) negated.negative = !a.negative;
  Check(velmarot::AddSize(a, negated) == velmarot::SizeValue{},
        "opposite values cancel to plain zero");
  return 0;
}
