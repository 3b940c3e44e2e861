// SPDX-License-Identifier: MIT
// The console on a real pseudo-terminal, driven by console_probe and read
// back through libvterm: what a user sees, what the terminal is left with.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "terminal_session.h"

namespace velmarot::testing {
namespace {

// Builds the options for one session in which the console probe runs the given steps in order, one
// argument each. Steps that need a wait or a signal in between rely on the probe's "ready" report,
// which the test waits for before it types.
SessionOptions Probe(std::vector<std::string> steps, int rows = 25, int columns = 80) {
  SessionOptions o;
  o.argv = {CONSOLE_PROBE};
  for (std::string& s : steps) o.argv.push_back(std::move(s));
  o.rows = rows;
  o.columns = columns;
  return o;
}

// Runs the probe to its end and checks that it ended well and left the
// terminal's settings as it found them.
void RunToEnd(TerminalSession& s) {
  // The ASSERT macros leave only this helper, so after a failed run the calling test still goes on
  // to its own checks. The message then carries the screen or the error output to show how far the
  // probe came.
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  ASSERT_EQ(s.ExitCode(), 0) << s.Errors();
  EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings()));
}

// One row of the screen table: the window, the steps and what must stand in the window afterwards.
// The cursor position is part of each case, because a wrap or a line end can leave the text right
// and the cursor wrong.
struct ScreenCase {
  const char* name;
  int rows, columns;
  std::vector<std::string> steps;   // after "fg:7 bg:0 clear"
  std::vector<std::string> screen;  // rows from the top; the rest must be empty
  int cursor_row, cursor_column;
};

// Digit i is i mod 10, so a row's first character tells where the text was split. Digits(140) at
// width 132 leaves positions 132 to 139 for the second row, which read "23456789".
std::string Digits(int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + i % 10);
  return digits;
}

// "L<first>" to "L<last>", one a row.
std::vector<std::string> Numbered(int first, int last) {
  std::vector<std::string> rows;
  for (int n = first; n <= last; ++n) rows.push_back("L" + std::to_string(n));
  return rows;
}

// Joins two lists of expected rows. For the wrap on the bottom row, 24 line ends bring the cursor
// to row 24 with L1 on top; 80 digits fill that row and scroll once, so L2 to L24 come first, then
// the full row, then the ten digits left over.
std::vector<std::string> Then(std::vector<std::string> rows, std::vector<std::string> more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// The screen is the window's size at the clear, but 40 x 25 at least; a
// smaller window shows its top left.
const ScreenCase kScreenCases[] = {
    {"long line wraps", 25, 80, {"text:" + Digits(95), "line"}, {Digits(80), Digits(15)}, 2, 0},
    {"a narrow window wraps at its width",
     25,
     40,
     {"text:" + Digits(95), "line"},
     {Digits(40), Digits(40), Digits(15)},
     3,
     0},
    {"a wide window wraps at its width",
     25,
     132,
     {"text:" + Digits(140), "line"},
     {Digits(132), "23456789"},
     2,
     0},
    {"line of exactly the width leaves an empty row",
     25,
     80,
     {"text:" + Digits(80), "line", "text:x", "line"},
     {Digits(80), "", "x"},
     3,
     0},
    {"write into the right column moves on at once",
     25,
     80,
     {"text:" + Digits(80)},
     {Digits(80)},
     1,
     0},
    {"line ends on the bottom row scroll", 25, 80, {"lines:27:L"}, Numbered(4, 27), 24, 0},
    {"wrap on the bottom row scrolls",
     25,
     80,
     {"lines:24:L", "text:" + Digits(90)},
     Then(Numbered(2, 24), {Digits(80), Digits(10)}),
     24,
     10},
    {"a small window shows the top left",
     4,
     10,
     {"text:" + Digits(95), "line"},
     {Digits(10), Digits(10), Digits(10)},
     3,
     0},
    {"BS moves left and erases nothing", 5, 20, {"text:abc\\x08\\x08X"}, {"aXc"}, 0, 2},
    {"BS in the left column stays", 5, 20, {"text:\\x08\\x08Z"}, {"Z"}, 0, 1},
    {"CR keeps the row", 5, 20, {"text:abcdef\\x0dXY"}, {"XYcdef"}, 0, 2},
    {"LF keeps the column", 5, 20, {"text:abc\\x0adef"}, {"abc", "   def"}, 1, 6},
    {"control and high bytes draw their glyphs",
     5,
     20,
     {"text:\\x09\\x1b\\x84\\xc9\\x7f\\x01x\\x00y\\xff!"},
     {"\u25CB\u2190\u00E4\u2554\u2302\u263Ax y\u00A0!"},
     0,
     11},
    {"escape sequences in a text are only drawn",
     5,
     40,
     {"text:\\x1b]0;title\\x07\\x1b[2J\\x1b[31mR\\x9b"
      "5A\\x1b[H"},
     {"\u2190]0;title\u2190[2J\u2190[31mR\u00A25A\u2190[H"},
     0,
     25},
};

// Each case gets a probe and a terminal of its own, so no screen content or attribute carries
// over. In the case with 27 lines on 25 rows, 24 line ends reach the bottom row and the other
// three scroll, which leaves L4 on top, L27 on row 23 and row 24 empty.
TEST(Console, ScreenFollowsThePcRules) {
  for (const ScreenCase& c : kScreenCases) {
    // The clear has to come before the case's steps: it gives the screen model its size from the
    // window, and the two colours before it decide what the blanks look like.
    std::vector<std::string> steps = {"fg:7", "bg:0", "clear"};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    TerminalSession s(Probe(steps, c.rows, c.columns));
    RunToEnd(s);
    // The loop runs over the window's rows and not over the expected list, so text that strays
    // below the last listed row fails as well.
    for (int row = 0; row < c.rows; ++row) {
      const std::string want = row < static_cast<int>(c.screen.size()) ? c.screen[row] : "";
      EXPECT_EQ(s.Row(row), want) << c.name << ", row " << row << "\n" << s.Screen();
    }
    EXPECT_EQ(s.CursorRow(), c.cursor_row) << c.name;
    EXPECT_EQ(s.CursorColumn(), c.cursor_column) << c.name;
  }
}

TEST(Console, BellRingsWithoutTakingACell) {
  TerminalSession s(Probe({"clear", "text:a\\x07b", "line"}));
  RunToEnd(s);
  EXPECT_EQ(s.Row(0), "ab");
  EXPECT_EQ(s.Bells(), 1);
}

TEST(Console, PcColoursBecomeAnsiColours) {
  // PC colours have blue in bit 0 and red in bit 2, ANSI colours the other way round; green and
  // the bright bit keep their places. So 11 (binary 1011) becomes 14 (1110). A background of 9 is
  // first taken mod 8 to 1 and becomes 4. A foreground of 139 keeps its low four bits, 11, and
  // blinks.
  const struct {
    int foreground, background;
    int ansi_foreground, ansi_background;
    bool blink;
  } kCases[] = {
      {11, 0, 14, 0, false}, {7, 0, 7, 0, false},   {1, 4, 4, 1, false},     {3, 6, 6, 3, false},
      {6, 3, 3, 6, false},   {15, 9, 15, 4, false}, {16 + 4, 0, 1, 0, true}, {139, 0, 14, 0, true},
  };
  for (const auto& c : kCases) {
    TerminalSession s(Probe({"fg:" + std::to_string(c.foreground),
                             "bg:" + std::to_string(c.background), "clear", "text:X", "line"}));
    RunToEnd(s);
    const std::string name = std::to_string(c.foreground) + " on " + std::to_string(c.background);
    const Cell x = s.At(0, 0);
    EXPECT_EQ(x.foreground, c.ansi_foreground) << name;
    EXPECT_EQ(x.background, c.ansi_background) << name;
    EXPECT_EQ(x.blink, c.blink) << name;
    // The text touches only the top left cell, so the colour in the middle of the screen can come
    // from the clear alone.
    EXPECT_EQ(s.At(10, 40).background, c.ansi_background) << name << ": clear fills with it";
  }
}

TEST(Console, ScrolledInRowsTakeTheCurrentBackground) {
  TerminalSession s(Probe({"fg:7", "bg:1", "clear", "lines:5:L"}, 3, 10));
  RunToEnd(s);
  for (int column = 0; column < 10; ++column) EXPECT_EQ(s.At(2, column).background, 4) << column;
}

TEST(Console, StartsWithoutClearingAndEndsInTheDefaultRendition) {
  // No step clears here, so the line already on the terminal must survive the start and the end of
  // the console, with the cursor still on the row below it.
  SessionOptions o = Probe({"ready"});
  o.screen_before = "$ velmarot\r\n";
  TerminalSession s(o);
  RunToEnd(s);
  EXPECT_EQ(s.Row(0), "$ velmarot");
  EXPECT_EQ(s.CursorRow(), 1);

  TerminalSession coloured(Probe({"fg:11", "bg:1", "clear", "text:cyan", "line"}));
  RunToEnd(coloured);
  // Written after the probe has ended, so these cells take whatever rendition the console left
  // behind. A colour of -1 is the terminal's default, as opposed to a colour set by number.
  coloured.WriteAsShell("$ ");
  EXPECT_EQ(coloured.Row(1), "$");
  EXPECT_EQ(coloured.At(1, 0).foreground, -1);
  EXPECT_EQ(coloured.At(1, 0).background, -1);
}

TEST(Console, DialogueNeverReachesRedirectedStandardStreams) {
  SessionOptions o = Probe({"clear", "text:shown", "line", "ready", "key"});
  // Standard input is not the terminal here, yet the typed z must still be read. The captured
  // standard output may hold only the probe's own reports, not the text written to the console.
  o.input = SessionOptions::Input::kNull;
  TerminalSession s(o);
  ASSERT_TRUE(s.WaitForOutput("ready")) << s.Errors();
  s.Type("z");
  RunToEnd(s);
  EXPECT_EQ(s.Row(0), "shown");
  EXPECT_EQ(s.Output(), "ready\nkey 122\n");
}

// Keys typed one row at a time; each row's codes as ReadOneKey gives them.
TEST(Console, KeysArriveAsPcCodes) {
  // Some rows hold more than a lookup. In CSI 1;3R the modifier is (3 - 1) & 7 = 2, Alt, which
  // picks 106 from the row of F3. CSI 99~ names no key, so only the x after it is reported. In the
  // over-long row ':' cannot continue an SS3 sequence: the bytes before it are dropped without a
  // key, and ':' itself begins the next one, hence 58 and then 122.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<int> codes;
  } kCases[] = {
      {"letter", "a", {97}},
      {"Enter stays CR", "\r", {13}},
      {"Ctrl+C is a key", "\x03", {3}},
      {"Ctrl+Z is a key", "\x1a", {26}},
      {"Ctrl+Q and Ctrl+S are keys", "\x11\x13", {17, 19}},
      {"Ctrl+V is a key", "\x16", {22}},
      {"Ctrl+O is a key", "\x0f", {15}},
      {"erase character is Backspace", "\x7f", {8}},
      {"Ctrl+H", "\x08", {8}},
      {"F1", "\x1bOP", {0, 59}},
      {"cursor up", "\x1b[A", {0, 72}},
      {"Page Down", "\x1b[6~", {0, 81}},
      {"Alt+F3", "\x1b[1;3R", {0, 106}},
      {"Alt+F10", "\x1b[21;3~", {0, 113}},
      {"Alt+J", "\x1bj", {0, 36}},
      {"a-umlaut in UTF-8", "\xc3\xa4", {132}},
      {"lone ESC", "\x1b", {27}},
      {"unknown sequence gives nothing", "\x1b[99~x", {120}},
      {"type-ahead in order", "xyz", {120, 121, 122}},
      {"st Insert", "\x1b[4h", {0, 82}},
      {"st Delete", "\x1b[P", {0, 83}},
      {"st Shift+Insert", "\x1b[4l", {0, 82}},
      {"st Ctrl+Insert", "\x1b[L", {0, 146}},
      {"st Ctrl+Delete", "\x1b[M", {0, 147}},
      {"st Shift+Delete", "\x1b[2K", {0, 83}},
      {"st Ctrl+End", "\x1b[J", {0, 117}},
      {"st Shift+End", "\x1b[K", {0, 79}},
      {"st Shift+Home", "\x1b[2J", {0, 71}},
      {"Shift+F1 stays F1", "\x1b[1;2P", {0, 84}},
      {"a key split across reads", "\x1b[2|1;3~", {0, 113}},
      {"an over-long sequence split across reads",
       "\x1bO" + std::string(20, '1') + "|" + std::string(14, '1') + ":z",
       {58, 122}},
  };
  // One probe serves all rows, so the decoder's state runs on from row to row: a byte wrongly kept
  // back or left over by one row shows up in the next.
  TerminalSession s(Probe({"ready", "keys"}));
  ASSERT_TRUE(s.WaitForOutput("ready\n")) << s.Errors();
  // The captured output only grows, so the expected text grows with it and is compared whole each
  // time.
  std::string expected = "ready\n";
  for (const auto& c : kCases) {
    for (int code : c.codes) expected += "key " + std::to_string(code) + "\n";
    // A '|' splits the bytes into two writes, read apart within the escape time.
    const std::size_t cut = c.bytes.find('|');
    // The decoder must keep the open sequence between the two reads: 2 and 1;3~ join to CSI 21;3~,
    // Alt+F10. Were the gap longer than the escape time, the first half would be dropped as cut
    // short and the rest would arrive as plain characters.
    if (cut == std::string::npos) {
      s.Type(c.bytes);
    } else {
      s.Type(c.bytes.substr(0, cut));
      usleep(10 * 1000);
      s.Type(c.bytes.substr(cut + 1));
    }
    // The wait looks only at the length, so wrong output ends it too and the comparison below
    // reports it. That one is an ASSERT because a wrong row would make each later comparison fail
    // as well.
    ASSERT_TRUE(s.WaitFor([&] { return s.Output().size() >= expected.size(); }, 10))
        << c.name << ": " << s.Output();
    ASSERT_EQ(s.Output(), expected) << c.name;
  }
  EXPECT_EQ(s.Screen(), std::string(25, '\n')) << "keys are not echoed";
  // The keys step loops without end, so the probe has to be ended from outside.
  s.Signal(SIGTERM);
  ASSERT_TRUE(s.WaitForExit());
}

TEST(Console, KeysTypedWhileNothingReadsComeInOrder) {
  // The typed text is six bytes: q, the four of ESC [ 6 ~, and w. The first read is held back
  // until at least that many wait unread. Three keys need four reads, because Page Down gives 0
  // and then its scan code 81 on the next call.
  TerminalSession s(Probe({"ready", "waitinput:6", "key", "key", "key", "key"}));
  ASSERT_TRUE(s.WaitForOutput("ready"));
  s.Type("q\x1b[6~w");
  RunToEnd(s);
  EXPECT_EQ(s.Output(), "ready\nkey 113\nkey 0\nkey 81\nkey 119\n");
}

// The break at a key read, from the break key and from a SIGINT: "^C" on the
// line below the prompt, the cursor at the start of the next, exit 255, no
// report, keys typed ahead gone, the terminal's settings back.
TEST(Console, BreakAtTheKeyRead) {
  for (const bool from_outside : {false, true}) {
    const char* name = from_outside ? "SIGINT" : "Ctrl+\\";
    // SIGINT is blocked before "ready" is reported, so a break sent at any time after that stays
    // pending until awaitsignal lets it in. It has therefore arrived before the key step starts,
    // and that step must act on it although keys are waiting.
    TerminalSession s(Probe({"holdbreak", "fg:11", "bg:0", "clear", "text:Bestellen? (J/N) >",
                             "line", "ready", "awaitsignal", "key"}));
    ASSERT_TRUE(s.WaitForOutput("ready")) << name;
    // The terminal's answer to the device-attributes question may wait
    // unread beside the keys.
    const int before = s.UnreadInput();
    s.Type("ab");
    // Both keys must be in the terminal's queue before the break is sent; a signal could otherwise
    // overtake them, and the check that type-ahead is discarded would prove nothing.
    ASSERT_TRUE(s.WaitFor([&] { return s.UnreadInput() >= before + 2; })) << name;
    if (from_outside) {
      s.Signal(SIGINT);
    } else {
      s.Type("\x1c");
    }
    ASSERT_TRUE(s.WaitForExit()) << name << "\n" << s.Screen();
    EXPECT_EQ(s.ExitCode(), 255) << name << s.Errors();
    // A read that had returned the waiting a would have been reported as "key 97".
    EXPECT_EQ(s.Output(), "ready\n") << name << ": no key read, no report";
    EXPECT_EQ(s.Row(0), "Bestellen? (J/N) >") << name;
    EXPECT_EQ(s.Row(1), "^C") << name;
    EXPECT_EQ(s.At(1, 0).foreground, 14) << name << ": in the current attribute";
    EXPECT_EQ(s.CursorRow(), 2) << name;
    EXPECT_EQ(s.CursorColumn(), 0) << name;
    EXPECT_EQ(s.UnreadInput(), 0) << name << ": type-ahead discarded";
    EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << name;
  }
}

// The break while a screen is being written acts after the line being
// shown: "^C" on the row below a whole line; a termination ends as well, but
// without "^C".
TEST(Console, BreakOrTerminationDuringOutput) {
  const struct {
    const char* name;
    bool from_the_key;
  } kCases[] = {{"Ctrl+\\", true}, {"SIGTERM", false}};
  for (const auto& c : kCases) {
    TerminalSession s(Probe({"fg:7", "bg:0", "clear", "flood"}));
    // The report comes before the first line, so the test also waits for a line on the screen; the
    // break then falls into running output.
    ASSERT_TRUE(s.WaitForOutput("flooding")) << c.name;
    ASSERT_TRUE(s.WaitForText("flood line ")) << c.name;
    if (c.from_the_key) {
      s.Type("\x1c");
    } else {
      s.Signal(SIGTERM);
    }
    ASSERT_TRUE(s.WaitForExit()) << c.name << "\n" << s.Screen();
    EXPECT_EQ(s.ExitCode(), 255) << c.name;
    EXPECT_EQ(s.ShowsText("^C"), c.from_the_key) << c.name;
    EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << c.name;
    // Only the break writes something of its own at the end; for the signal the last rows are not
    // checked further.
    if (!c.from_the_key) continue;
    const int row = s.CursorRow();
    // The checks below read the two rows above the cursor, so both must exist.
    ASSERT_GE(row, 2) << s.Screen();
    EXPECT_EQ(s.CursorColumn(), 0);
    EXPECT_EQ(s.Row(row), "");
    EXPECT_EQ(s.Row(row - 1), "^C") << s.Screen();
    // A flood line is at most 31 characters, so it stays in the output buffer until EndLine shows
    // it together with its CR LF. The break check runs only after that, and the row above "^C"
    // must be a complete line.
    EXPECT_TRUE(std::regex_match(s.Row(row - 2), std::regex("flood line [0-9]+"))) << s.Screen();
  }
}

// SIGTERM, SIGHUP and a terminal that hangs up end the program like a break
// but without "^C"; a hangup also when SIGHUP is ignored.
TEST(Console, TerminationAndHangupEndWith255) {
  const struct {
    const char* name;
    int signal_number;  // 0: close the terminal
    bool ignore_hangup;
  } kCases[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"hangup", 0, false},
      {"hangup with SIGHUP ignored", 0, true},
  };
  for (const auto& c : kCases) {
    SessionOptions o = Probe({"clear", "text:prompt", "line", "ready", "key"});
    // With SIGHUP ignored no signal tells the console of the hangup; it has to notice it on the
    // terminal itself while it waits for the key.
    o.ignore_hangup = c.ignore_hangup;
    TerminalSession s(o);
    ASSERT_TRUE(s.WaitForOutput("ready")) << c.name;
    if (c.signal_number != 0) {
      s.Signal(c.signal_number);
    } else {
      s.Hangup();
    }
    ASSERT_TRUE(s.WaitForExit()) << c.name;
    EXPECT_EQ(s.ExitCode(), 255) << c.name << " " << s.TermSignal() << s.Errors();
    EXPECT_EQ(s.Output(), "ready\n") << c.name;
    EXPECT_FALSE(s.ShowsText("^C")) << c.name;
    // After a hangup there is no terminal left whose settings could be compared.
    if (c.signal_number != 0) {
      EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << c.name;
    }
  }
}

TEST(Console, StopGivesTheTerminalBackUntilContinued) {
  TerminalSession s(Probe({"clear", "text:before", "line", "ready", "key"}));
  ASSERT_TRUE(s.WaitForOutput("ready"));
  // The settings while the console holds the terminal. They must differ from the initial ones, or
  // the comparisons after the stop and the continue could not tell the two states apart.
  const termios raw = s.Settings();
  ASSERT_FALSE(SameSettings(raw, s.InitialSettings()));
  s.Signal(SIGTSTP);
  ASSERT_TRUE(s.WaitForStop());
  EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings()));
  // The shell writes meanwhile; once continued the screen is ours again.
  s.WriteAsShell("\x1b[44m\x1b[2J\x1b[H[1]+  Stopped\r\n$ fg");
  s.Signal(SIGCONT);
  ASSERT_TRUE(s.WaitFor([&] { return SameSettings(s.Settings(), raw); }, 10));
  // The settings coming back do not yet mean that the screen is drawn. The key read hands the
  // screen on whole before it waits, so once it waits the rows can be checked.
  ASSERT_TRUE(s.WaitForKeyRead());
  EXPECT_EQ(s.Row(0), "before") << s.Screen();
  EXPECT_EQ(s.Row(1), "") << s.Screen();
  // The shell's clear made this cell blue, 4, and no text covers it; it is 0 again only if the
  // blanks are redrawn too.
  EXPECT_EQ(s.At(5, 5).background, 0) << s.Screen();
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorColumn(), 0);
  // The key read that was interrupted by the stop is still the one waiting, and it takes this key.
  s.Type("k");
  RunToEnd(s);
  EXPECT_EQ(s.Output(), "ready\nkey 107\n");
}

TEST(Console, WithoutATerminalEndsWithRunError152) {
  SessionOptions o = Probe({"ready"});
  o.controlling_terminal = false;
  TerminalSession s(o);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitCode(), 152) << s.Errors();
  // The console starts before the first step, so "ready" is missing and the run error's report is
  // all there is.
  EXPECT_EQ(s.Output(), "Runtime error 152 at 0005:0001.\r\n");
}

// The erase character set while the program was stopped is Backspace after
// the continue, and the other of DEL and Ctrl+H keeps its own code.
TEST(Console, TheEraseByteFollowsAChangeWhileStopped) {
  TerminalSession s(Probe({"clear", "text:before", "line", "ready", "key", "key"}));
  ASSERT_TRUE(s.WaitForOutput("ready"));
  // The change below means something only if the erase character was DEL to begin with.
  ASSERT_EQ(s.InitialSettings().c_cc[VERASE], 0x7F);
  s.Signal(SIGTSTP);
  ASSERT_TRUE(s.WaitForStop());
  termios changed = s.Settings();
  changed.c_cc[VERASE] = 0x08;  // stty erase ^H
  s.ChangeSettings(changed);
  s.Signal(SIGCONT);
  // Canonical mode off shows that the console has taken the terminal back. Typed earlier, the
  // bytes would go through the terminal's own line editing, where the new erase character would
  // delete the DEL before it.
  ASSERT_TRUE(s.WaitFor([&] { return (s.Settings().c_lflag & ICANON) == 0; }, 10));
  // With 08 as the erase byte, 7F decodes as Ctrl+Backspace, code 127, and 08 as Backspace, code
  // 8. With the old erase byte both would read as 8.
  s.Type("\x7f\x08");
  // RunToEnd does not fit here, since it compares with the initial settings; the terminal must be
  // left with those changed during the stop.
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0) << s.Errors();
  EXPECT_EQ(s.Output(), "ready\nkey 127\nkey 8\n");
  EXPECT_TRUE(SameSettings(s.Settings(), changed));
}

}  // namespace
}  // namespace velmarot::testing
