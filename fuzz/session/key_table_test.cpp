// SPDX-License-Identifier: MIT
// The key table the fuzzer's model reads keys by: its rows against the PC
// codes the terminal key tables give, the anchor keys first.
#include "key_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmarot::sessionfuzz {
namespace {

// Pins the results of MeaningOf with literal byte strings and the codes expected for them, in four
// tests built as loops over case tables. Finished keys must be known and must not wait, while
// unfinished prefixes must wait and still give the codes that hold once the escape time is over.
// The erase character gets its own test because it changes the result for bytes 08 and 7F. The
// last test runs every write offered by TableWrites back through MeaningOf, so the two cannot
// drift apart.
TEST(KeyTableTest, GivesThePcCodesOfTheKeyTables) {
  struct Case {
    const char* name;
    // A std::string and not a C string, since the NUL case needs a zero byte that counts towards
    // the length.
    std::string bytes;
    // Two values, 0 and a scan code, for a key without a character; one value for a character; an
    // empty list for a sequence that is recognised but gives no key.
    std::vector<std::uint8_t> codes;
  } const cases[] = {
      // The anchor keys.
      {"F1 (xterm)", "\x1bOP", {0, 59}},
      {"F1 (rxvt)", "\x1b[11~", {0, 59}},
      {"F1 (Linux console)", "\x1b[[A", {0, 59}},
      {"Up", "\x1b[A", {0, 72}},
      {"Up under DECCKM", "\x1bOA", {0, 72}},
      {"Page Down", "\x1b[6~", {0, 81}},
      {"Alt+F3 (xterm)", "\x1b[1;3R", {0, 106}},
      {"Alt+F3 (Konsole)", "\x1bO3R", {0, 106}},
      {"Alt+F3 (rxvt, ESC prefix)", "\x1b\x1b[13~", {0, 106}},
      {"Alt+F10", "\x1b[21;3~", {0, 113}},
      // Modifiers: Alt before Ctrl before Shift.
      {"Ctrl+Shift+F5 takes the Ctrl column", "\x1b[15;6~", {0, 98}},
      {"Ctrl+Alt+F5 takes the Alt column", "\x1b[15;7~", {0, 108}},
      {"Meta adds nothing", "\x1b[15;10~", {0, 88}},
      {"Shift+F1 (Konsole)", "\x1bO2P", {0, 84}},
      {"Shift+F3 (rxvt)", "\x1b[25~", {0, 86}},
      {"Shift+F11 (rxvt)", "\x1b[23$", {0, 135}},
      {"Ctrl+F12 with Shift (rxvt)", "\x1b[24@", {0, 138}},
      {"F11", "\x1b[23~", {0, 133}},
      {"Ctrl+Up", "\x1b[1;5A", {0, 141}},
      {"Shift+Up is Up", "\x1b[1;2A", {0, 72}},
      {"Shift+Up (rxvt)", "\x1b[a", {0, 72}},
      {"Ctrl+Left (rxvt)", "\x1bOd", {0, 115}},
      {"Home (rxvt)", "\x1b[7~", {0, 71}},
      {"End (Linux)", "\x1b[4~", {0, 79}},
      {"Ctrl+Delete", "\x1b[3;5~", {0, 147}},
      {"Ctrl+Page Up (rxvt)", "\x1b[5^", {0, 132}},
      {"Alt+Up (rxvt)", "\x1b\x1b[A", {0, 152}},
      {"keypad 5", "\x1b[E", {0, 76}},
      {"keypad 5 (Linux)", "\x1b[G", {0, 76}},
      {"Shift+keypad 5 is the digit", "\x1b[1;2E", {'5'}},
      {"Shift+Tab", "\x1b[Z", {0, 15}},
      {"ESC TAB is Shift+Tab", "\x1b\t", {0, 15}},
      {"Ctrl+Tab (Konsole)", "\x1b[27;5;9~", {0, 148}},
      {"keypad Enter", "\x1bOM", {'\r'}},
      {"keypad 7", "\x1bOw", {'7'}},
      // Alt with a character.
      {"Alt+J", "\x1bj", {0, 36}},
      {"Alt+Shift+Q is Alt+Q", "\x1bQ", {0, 16}},
      {"Ctrl+Alt+A is Alt+A", "\x1b\x01", {0, 30}},
      {"Alt+1", "\x1b\x31", {0, 120}},
      {"Alt+=", "\x1b=", {0, 131}},
      {"Alt+Space is a space", "\x1b ", {' '}},
      {"Alt+Enter", "\x1b\r", {0, 28}},
      {"Alt+j as CSI u", "\x1b[106;3u", {0, 36}},
      // Characters and bytes.
      {"NUL", std::string(1, '\0'), {0, 3}},
      {"Ctrl+J", "\n", {0x0A}},
      {"Enter", "\r", {0x0D}},
      {"a letter", "q", {'q'}},
      {"a character of code page 437", "\xc3\xa4", {0x84}},
      {"a character outside it", "\xe2\x82\xac", {'?'}},
      {"a character of four bytes", "\xf0\x9f\x98\x80", {'?'}},
      {"a byte that starts no character", "\xff", {0xFF}},
      {"a C1 byte is no CSI", "\x9b", {0x9B}},
      // Sequences that name no key.
      {"an unknown tilde number", "\x1b[99~", {}},
      {"a device reply", "\x1b[?1;2c", {}},
      {"a sequence past 32 bytes", "\x1b[" + std::string(40, '1') + "~", {}},
  };
  for (const Case& c : cases) {
    // The erase argument makes no difference here: none of these cases is a lone 08 or 7F, or ESC
    // followed by one of them.
    const KeyMeaning m = MeaningOf(c.bytes, 0x7F);
    // An empty code list alone would not tell a recognised sequence without a key from unknown
    // bytes, for which MeaningOf also returns no codes; known separates the two.
    EXPECT_TRUE(m.known) << c.name;
    EXPECT_FALSE(m.waits) << c.name;
    // Modifier cases check the column choice. ESC [ 15 ; 6 ~ has m = 6, so (6 - 1) & 7 = 5 holds
    // the Ctrl bit and the Shift bit, and Ctrl wins with 98. With m = 10 the mask leaves 1, which
    // is plain Shift and gives 88.
    EXPECT_EQ(m.codes, c.codes) << c.name;
  }
}

TEST(KeyTableTest, BackspaceIsTheEraseCharacter) {
  struct Case {
    const char* name;
    // Set per case, since the same bytes change meaning with it: ESC 08 is scan code 35 with 7F as
    // erase, but 14 with 08 as erase.
    std::uint8_t erase;
    std::string bytes;
    std::vector<std::uint8_t> codes;
  } const cases[] = {
      {"DEL as erase is Backspace", 0x7F, "\x7f", {8}},
      {"then 08 is Ctrl+H", 0x7F, "\b", {8}},
      {"08 as erase is Backspace", 0x08, "\b", {8}},
      {"then DEL is Ctrl+Backspace", 0x08, "\x7f", {0x7F}},
      {"Alt+Backspace", 0x7F, "\x1b\x7f", {0, 14}},
      {"Alt with Ctrl+H is Alt+H", 0x7F, "\x1b\b", {0, 35}},
      {"Alt with 08 as erase is Alt+Backspace", 0x08, "\x1b\b", {0, 14}},
  };
  for (const Case& c : cases) {
    // MeaningOf settles these bytes before it looks into the table, so this loop covers branches
    // that no table row reaches.
    EXPECT_EQ(MeaningOf(c.bytes, c.erase).codes, c.codes) << c.name;
  }
}

TEST(KeyTableTest, APrefixWaitsForTheEscapeTime) {
  struct Case {
    const char* name;
    std::string bytes;
    // What the prefix amounts to when nothing follows it in time: a key of its own, or an empty
    // list where the begun sequence is dropped.
    std::vector<std::uint8_t> codes;
  } const cases[] = {
      {"ESC alone is Escape", "\x1b", {27}},     {"ESC [ is Alt+[", "\x1b[", {0, 0x1A}},
      {"ESC O is Alt+O", "\x1bO", {0, 0x18}},    {"ESC ESC is Alt+Escape", "\x1b\x1b", {0, 1}},
      {"a begun CSI is dropped", "\x1b[1;", {}}, {"a begun Linux F-key is dropped", "\x1b[[", {}},
  };
  for (const Case& c : cases) {
    const KeyMeaning m = MeaningOf(c.bytes, 0x7F);
    // The same bytes may still grow into a longer sequence, as ESC [ does into ESC [ A, so the
    // codes below are provisional until the wait ends.
    EXPECT_TRUE(m.waits) << c.name;
    EXPECT_EQ(m.codes, c.codes) << c.name;
  }
}

TEST(KeyTableTest, EveryRowHasAMeaningForEitherErase) {
  // The list also holds ESC 08 and ESC 7F, which have no table row and are answered by MeaningOf
  // directly.
  for (const std::string& bytes : TableWrites()) {
    // The first byte is left out of the message, which keeps a raw ESC from reaching the terminal
    // that shows the test log. No entry is empty, so substr(1) stays in range; a row of one byte
    // prints as nothing.
    EXPECT_TRUE(MeaningOf(bytes, 0x7F).known) << bytes.substr(1);
    EXPECT_TRUE(MeaningOf(bytes, 0x08).known) << bytes.substr(1);
  }
  // 1C is excluded from the branch for single ASCII bytes and has no row either, so the lookup
  // fails and the default KeyMeaning comes back.
  EXPECT_FALSE(MeaningOf("\x1c", 0x7F).known) << "the break key is no key";
  EXPECT_FALSE(MeaningOf("jj", 0x7F).known) << "two keys in one write";
}

}  // namespace
}  // namespace velmarot::sessionfuzz
