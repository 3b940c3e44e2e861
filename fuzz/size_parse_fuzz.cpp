// SPDX-License-Identifier: MIT
// Any bytes as a size text: the parse must hold its contract, and what it
// accepts must show as a well-formed number that parses again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/size/size_format.h"
#include "services/size/size_parse.h"
#include "services/size/size_value.h"
#include "size_fuzz_checks.h"

using velmarot::fuzz::Check;

// Feeds arbitrary bytes to ParseSize and aborts through Check when a rule is broken. A refused
// text, one with a nonzero position, must give zero and ends the run early. An accepted one is
// parsed again cut to the capacity and with a blank added, then formatted with 0 to 11 decimals
// and as a whole number that must itself parse.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const velmarot::ParsedSize parsed = velmarot::ParseSize(text);
  const std::size_t counted =
      size < velmarot::kSizeTextCapacity ? size : velmarot::kSizeTextCapacity;
  // Positions count from 1, since 0 means accepted: a 3-byte text may report at most 4.
  Check(parsed.position <= counted + 1, "position within the text or one past it");
  Check(velmarot::fuzz::IsCanonical(parsed.value), "canonical value");
  if (parsed.position != 0) {
    Check(velmarot::SizeIsZero(parsed.value), "a refused text gives zero");
    return 0;
  }
  const velmarot::ParsedSize first = velmarot::ParseSize(text.substr(0, counted));
  Check(first.position == 0 && first.value == parsed.value, "only the first 255 characters count");
  // In a text that already fills the capacity the added blank would not be counted, so it could
  // not cause a refusal.
  if (counted < velmarot::kSizeTextCapacity) {
    const std::string longer = std::string(text) + " ";
    Check(velmarot::ParseSize(longer).position == counted + 1, "a trailing blank refuses");
  }
  for (int decimals = 0; decimals <= 11; ++decimals) {
    const velmarot::LineText shown = velmarot::FormatSize(parsed.value, 4, decimals);
    velmarot::fuzz::CheckFixedPoint(shown.view(), parsed.value, 4, decimals);
  }
  const velmarot::LineText whole = velmarot::FormatSize(parsed.value, 0, 0);
  Check(velmarot::ParseSize(whole.view()).position == 0, "a shown whole number parses again");
  return 0;
}
