// SPDX-License-Identifier: MIT
// The screen reader's own rules, on bytes whose screen is known: what a row
// keeps, what scrolls off, colours as palette indexes, the answers it sends.
#include "screen_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace velmarot::harness {
namespace {

// Cursor positions in the bytes count from 1, so column 5 is index 4 and four cells never written
// come out as spaces before the "x".
TEST(ScreenReader, RowsDropTheirBlankEndWrittenOrNot) {
  const struct {
    const char* name;
    const char* bytes;
    std::string row0;
  } kCases[] = {
      {"nothing written", "", ""},
      {"written blanks at the end", "ab   ", "ab"},
      {"blanks inside are kept", "a  b", "a  b"},
      {"a character beyond the end", "\x1b[1;5Hx", "    x"},
      {"UTF-8 characters", "\xc3\xa4\xe2\x94\x80", "\xc3\xa4\xe2\x94\x80"},
  };
  for (const auto& c : kCases) {
    ScreenReader screen(3, 10);
    screen.Feed(c.bytes);
    EXPECT_EQ(screen.Row(0), c.row0) << c.name;
    // Three rows give three line ends, two of them from the empty rows below.
    EXPECT_EQ(screen.Screen(), c.row0 + "\n\n\n") << c.name;
    EXPECT_EQ(screen.TrimmedScreen(), c.row0) << c.name;
  }
}

TEST(ScreenReader, KeepsTheRowsThatScrollOffUnlessTold) {
  for (const ScrollOff scroll : {ScrollOff::kKept, ScrollOff::kDropped}) {
    ScreenReader screen(2, 10, scroll);
    // On two rows the second and third line ends each scroll, pushing out "one" and then "two  ",
    // whose blanks are dropped as in Row().
    screen.Feed("one\r\ntwo  \r\nthree\r\nfour");
    EXPECT_EQ(screen.TrimmedScreen(), "three\nfour");
    EXPECT_EQ(screen.CursorRow(), 1);
    EXPECT_EQ(screen.CursorColumn(), 4);
    const std::vector<std::string> kept = {"one", "two"};
    EXPECT_EQ(screen.Scrollback(), scroll == ScrollOff::kKept ? kept : std::vector<std::string>{});
  }
}

TEST(ScreenReader, GivesColoursAsPaletteIndexes) {
  ScreenReader screen(2, 10);
  // 33 and 44 are palette entries 3 and 4, and 5 is blink. 93 is the bright range, 8 + 3 = 11. The
  // closing BEL rings once and takes no cell.
  screen.Feed("a\x1b[33;44;5mb\x1b[0;93mc\x1b[0m\x1b[38;2;1;2;3md\x07");
  const Cell plain = screen.At(0, 0);
  EXPECT_EQ(plain.foreground, -1);
  EXPECT_EQ(plain.background, -1);
  EXPECT_FALSE(plain.blink);
  const Cell yellow = screen.At(0, 1);
  EXPECT_EQ(yellow.text, "b");
  EXPECT_EQ(yellow.foreground, 3);
  EXPECT_EQ(yellow.background, 4);
  EXPECT_TRUE(yellow.blink);
  EXPECT_EQ(screen.At(0, 2).foreground, 11) << "the bright yellow";
  EXPECT_EQ(screen.At(0, 3).foreground, -2) << "a direct colour";
  EXPECT_EQ(screen.At(1, 0).text, " ");
  EXPECT_EQ(screen.Bells(), 1);
}

// A device-attributes question is answered to the descriptor named, and
// to nobody before one is.
TEST(ScreenReader, AnswersTheTerminalsQuestionsWhereTold) {
  int fds[2];
  // Non-blocking, so that reading the empty pipe below fails at once instead of hanging the test.
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  ScreenReader screen(2, 10);
  screen.Feed("\x1b[c");
  char answer[64];
  EXPECT_LT(read(fds[0], answer, sizeof answer), 0) << "answered before it was told where";
  screen.AnswerTo(fds[1]);
  // The first answer was dropped, not queued, so the pipe holds this one alone; it is written
  // before Feed() returns.
  screen.Feed("\x1b[c");
  const ssize_t n = read(fds[0], answer, sizeof answer);
  // At least three bytes are needed for the prefix compared next. The attributes between prefix
  // and final "c" are libvterm's choice and are not checked.
  ASSERT_GT(n, 2);
  EXPECT_EQ(std::string(answer, 3), "\x1b[?");
  EXPECT_EQ(answer[n - 1], 'c');
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace velmarot::harness
