// SPDX-License-Identifier: MIT
// Scanners over list text, eight bytes at a time where the machine allows:
// how much of a text is printable ASCII, which the screen model stores a run
// at a time (each byte its own glyph, one cell). Pure.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmarot {

constexpr bool IsText(char byte) { return byte >= ' ' && byte < '\x7f'; }

namespace byte_scan {
inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHigh = 0x8080808080808080;

// The high bit of the lowest byte of `word` that is not printable ASCII
// (0x20-0x7E), and maybe of bytes above it: a borrow or carry only flags
// bytes above a flagged one, so the lowest flag is exact.
constexpr std::uint64_t NotTextBytes(std::uint64_t word) {
  return (((word - kOnes * ' ') & ~word) | ((word + kOnes) | word)) & kHigh;
}
}  // namespace byte_scan

// The length of the leading printable ASCII of `text`, at most `limit`.
inline std::size_t TextSpan(const char* text, std::size_t limit) {
  std::size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (n + 8 <= limit) {
      std::uint64_t word;
      std::memcpy(&word, text + n, 8);
      const std::uint64_t stops = byte_scan::NotTextBytes(word);
      if (stops != 0) return n + static_cast<std::size_t>(std::countr_zero(stops) / 8);
      n += 8;
    }
  }
  while (n < limit && IsText(text[n])) ++n;
  return n;
}

}  // namespace velmarot
