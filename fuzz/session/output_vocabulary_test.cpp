// SPDX-License-Identifier: MIT
#include "output_vocabulary.h"

#include <gtest/gtest.h>

#include <string>

namespace velmarot::sessionfuzz {
namespace {

// Runs FindForeignOutput over literal byte strings and compares its verdict, both wording and
// offset, with what each string should give. The first test walks a table in which an empty fault
// means the bytes are accepted; the second cuts a sequence in two and checks that a gap offset
// hides that one fault but not the next. Wording is compared exactly, so a changed message in the
// scanner fails here as well.
TEST(FindForeignOutputTest, AcceptsOnlyTheProgramsVocabulary) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string fault;  // empty: accepted
    // Counts to the first byte of the faulty token, so an ESC after "ab" gives 2.
    std::size_t offset = 0;
  } const cases[] = {
      {"every form the program uses",
       "\x1b[H\x1b[2J\x1b[J\x1b[0;1;36;40m\x1b[m\x1b[12;40H\x1b[5C\x1b[C ok\r\n\b\a"
       "\xe2\x96\x91\xc3\xa4\xe2\x8c\x82",
       ""},
      {"a token cut off by the end of the capture", "ab\x1b[12;", ""},
      {"a UTF-8 glyph cut off by the end", "ab\xe2\x96", ""},
      {"a private mode", "x\x1b[?25l", "control sequence ESC [ ? 2 5 l", 1},
      {"erase to the end of the line", "ab\x1b[K", ""},
      {"the device-attributes question", "ab\x1b[c", ""},
      {"another device-attributes question", "\x1b[>c", "control sequence ESC [ > c"},
      {"erase in line with a number is none of ours", "\x1b[1K", "control sequence ESC [ 1 K"},
      {"a sequence and a glyph cut off where the queue was dropped",
       "\x1b[12;\x18"
       "ab\xe2\x18\x1b[H",
       ""},
      {"erase the scrollback", "\x1b[3J", "control sequence ESC [ 3 J"},
      {"a cursor position with three numbers", "\x1b[1;2;3H", "control sequence ESC [ 1 ; 2 ; 3 H"},
      {"another escape", "ab\x1b(B", "escape sequence ESC (", 2},
      {"an intermediate byte", "\x1b[1 q", "control sequence ESC [ 1 20 (not a final byte)"},
      {"a raw control byte", "ab\x01", "control byte 01", 2},
      {"DEL", "\x7f", "control byte 7F"},
      {"TAB is drawn, not sent", "\t", "control byte 09"},
      {"a lone continuation byte", "\x80", "invalid UTF-8 80"},
      {"an overlong form", "\xc0\x80", "invalid UTF-8 C0"},
      {"a surrogate", "\xed\xa0\x80", "invalid UTF-8 ED A0"},
      {"a lead byte without its continuation", "\xc3x", "invalid UTF-8 C3 x"},
      {"a C1 control as UTF-8", "\xc2\x9b", "C1 control C2 9B"},
  };
  for (const Case& c : cases) {
    const auto found = FindForeignOutput(c.bytes);
    if (c.fault.empty()) {
      // The streamed text is evaluated only when the check fails, and then found holds a value to
      // read.
      EXPECT_FALSE(found.has_value()) << c.name << ": " << found->what;
      continue;
    }
    // ASSERT leaves the test here, since the lines below would read an empty optional.
    ASSERT_TRUE(found.has_value()) << c.name;
    EXPECT_EQ(found->what, c.fault) << c.name;
    EXPECT_EQ(found->offset, c.offset) << c.name;
  }
}

TEST(FindForeignOutputTest, TakesTheFirstFaultAfterAGapForTheSeam) {
  // A CUP cut in two by dropped output, then a real fault.
  const std::string bytes =
      "ab\x1b[1"
      "Velmarot\x1b[0m\x01";
  EXPECT_EQ(FindForeignOutput(bytes)->offset, 2u);
  // Offset 3 lies just behind the ESC of the cut CUP: that fault is passed over, ESC [ 0 m is
  // accepted and 01 is reported next.
  const auto after_gap = FindForeignOutput(bytes, 3);
  ASSERT_TRUE(after_gap.has_value());
  EXPECT_EQ(after_gap->what, "control byte 01");
  EXPECT_EQ(FindForeignOutput(bytes.substr(0, bytes.size() - 1), 3), std::nullopt);
}

}  // namespace
}  // namespace velmarot::sessionfuzz
