// SPDX-License-Identifier: MIT
// The bytes the program may send to its terminal: CUP (ESC [ r ; c H), CUF
// (ESC [ n C), ED (ESC [ J, ESC [ 2 J), EL (ESC [ K), SGR (ESC [ ... m), DA
// (ESC [ c, the question that paces frames), CR,
// LF, BS, BEL, printable ASCII and UTF-8 encoded glyphs, and CAN after a
// sequence cut off where the terminal's queue was dropped. Finds the first
// byte of a captured stream that is anything else.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmarot::sessionfuzz {

struct ForeignOutput {
  std::size_t offset;  // of the first byte of the offending token
  std::string what;
};

// `gap_from`: from this offset on, the terminal may have dropped a stretch
// of output (a break typed flushes what the terminal still held), so the
// first fault after it is taken for the seam and scanning picks up again at
// the next ESC. std::string_view::npos: no gap.
std::optional<ForeignOutput> FindForeignOutput(std::string_view bytes,
                                               std::size_t gap_from = std::string_view::npos);

// Up to `radius` bytes either side of `offset`, as hexadecimal.
std::string HexAround(std::string_view bytes, std::size_t offset, std::size_t radius = 12);

}  // namespace velmarot::sessionfuzz
