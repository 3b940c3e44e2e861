// SPDX-License-Identifier: MIT
#include "services/console/code_page_437.h"

#include <gtest/gtest.h>

namespace velmarot {
namespace {

TEST(CodePage437, GlyphsOfControlAndHighBytes) {
  const struct {
    std::uint8_t byte;
    const char* glyph;
  } kCases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x09, "\u25CB"},
      {0x0A, "\u25D9"}, {0x1B, "\u2190"}, {0x20, " "},      {0x41, "A"},
      {0x7E, "~"},      {0x7F, "\u2302"}, {0x84, "\u00E4"}, {0x9B, "\u00A2"},
      {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int{c.byte};
}

// Every byte draws as exactly one character that is no control code, and
// typing that character gives the byte back.
TEST(CodePage437, EveryGlyphIsOnePrintableCharacterAndMapsBack) {
  for (int b = 1; b < 256; ++b) {
    const std::string_view g = Cp437Glyph(static_cast<std::uint8_t>(b));
    ASSERT_FALSE(g.empty()) << b;
    const auto lead = static_cast<unsigned char>(g[0]);
    char32_t cp = lead;
    if (lead >= 0xE0) {
      ASSERT_EQ(g.size(), 3u) << b;
      cp = ((lead & 0x0Fu) << 12) | ((g[1] & 0x3Fu) << 6) | (g[2] & 0x3Fu);
    } else if (lead >= 0xC0) {
      ASSERT_EQ(g.size(), 2u) << b;
      cp = ((lead & 0x1Fu) << 6) | (g[1] & 0x3Fu);
    } else {
      ASSERT_EQ(g.size(), 1u) << b;
    }
    EXPECT_TRUE(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) << b;
    EXPECT_EQ(Cp437FromCodePoint(cp), b) << b;
  }
  EXPECT_EQ(Cp437FromCodePoint(0x20AC), -1);  // the euro sign has no byte
}

}  // namespace
}  // namespace velmarot
