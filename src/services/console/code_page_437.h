// SPDX-License-Identifier: MIT
// Code page 437, the PC text screen's character set: the glyph of every byte
// 0-255 as UTF-8 for drawing on a terminal, and the way back from a typed
// Unicode character to its byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmarot {

// The glyph of `byte` as UTF-8 (one to three bytes): the pictures below 32
// and at 127 included (9 is "○", 27 "←"); 0 is a blank. Never a control code.
std::string_view Cp437Glyph(std::uint8_t byte);

// The byte whose glyph is `code_point`, or -1 when code page 437 has none.
// Code points below 128 are ASCII and give themselves.
int Cp437FromCodePoint(char32_t code_point);

}  // namespace velmarot
