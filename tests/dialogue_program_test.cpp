// SPDX-License-Identifier: MIT
// The whole dialogue on a pseudo-terminal: what the screen shows at the end,
// the bytes of Req.MSG, the exit code and the standard output, one row each.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "program_run.h"

namespace velmarot::testing {
namespace {

// Runs the program on a pseudo-terminal with a prepared list and typed keys, and compares what it
// leaves behind with the expected values. The table from Cases goes row by row through RunOnList;
// the tests after it drive a TerminalSession themselves, because they act at a prompt, hold back
// reading, or look at single cells and the scrollback. They write offers.lst first and start the
// session afterwards, since OnList merely names that file. Rows and OfferScreen build the expected
// screens as rows joined by newlines.
std::string Rows(const std::vector<std::string>& rows) {
  std::string all;
  for (const auto& row : rows) all += (all.empty() ? "" : "\n") + row;
  return all;
}

// Entries A, B and C, each with a request line and a size.
const std::string kThree =
    CrLfLines({"Request:    A.ZIP", "Laenge:     1000", "-----", "Request:    B.ZIP",
               "Laenge:     2000", "-----", "Request:    C.ZIP", "Laenge:     3000"});
// Builds the eight rows that stand at a prompt, which is why the cursor below them is on row 8. It
// fits four-digit multiples of 1000, as in kThree: the kB figure is just the first digit of `size`
// with ".0" behind it.
std::string OfferScreen(const std::string& name, const std::string& size, const std::string& total,
                        bool at_end) {
  std::vector<std::string> rows = {kTitle, "", "Request:    " + name, "Laenge:     " + size};
  rows.push_back(at_end ? "" : "-----");
  // A four-digit size gets one more blank, so "1000" reads "Size   :  1.0 kB"; `total` below comes
  // with its padding, as " 0.0".
  rows.push_back("Size   : " + std::string(size.size() == 4 ? " " : "") + size.substr(0, 1) +
                 ".0 kB");
  rows.push_back("Bisher : " + total + " kB");
  rows.push_back(kQuestion);
  return Rows(rows);
}

SessionOptions OnList(const ScratchDir& dir) {
  SessionOptions options;
  options.argv = {ProgramPath(), dir.Path("offers.lst"), dir.path(), "Sysop", "SRV"};
  return options;
}

struct DialogueCase {
  const char* name;
  std::string list;
  // Bytes as the terminal sends them. A special key reaches the program as two keys, the second
  // being its scan code: "\x1b[6~" (Page Down) declines A and then ends the run at B with Q. In
  // "J\x03N" the 0x03 is an ordinary key and declines B.
  std::string keys;
  std::string screen;  // final screen, trailing empty rows dropped
  int cursor_row;      // the cursor's row at the end (column 0)
  std::string body;    // Req.MSG after the header
  int exit_code = 0;
  std::string output = {};  // standard output
};

// The rows fix how an entry is read. Key lines begin with Reque or Laeng in exactly that spelling,
// and the last one of each kind counts, even when its value is empty or cannot be parsed. An entry
// whose size comes out as zero is passed over without a prompt. So in the short-key row "Laenge:"
// skips the first entry, and the single j orders the second, whose later bare "Reque" leaves just
// an empty line in Req.MSG.
std::vector<DialogueCase> Cases() {
  std::vector<std::string> long_entry;
  for (int i = 1; i <= 30; ++i) long_entry.push_back("Zeile " + std::to_string(i));
  long_entry.insert(long_entry.end(), {"Request:    LANG.TXT", "Laenge:     1000"});
  std::vector<std::string> long_shown = {kTitle, ""};
  long_shown.insert(long_shown.end(), long_entry.begin(), long_entry.end());
  long_shown.insert(long_shown.end(), {"", "Size   :  1.0 kB", "Bisher :  0.0 kB", kQuestion});
  // 38 rows are written and the cursor goes to the row below them, so 24 of the window's 25 rows
  // hold text and the top one is "Zeile 13".
  const std::vector<std::string> long_last(long_shown.end() - 24, long_shown.end());

  // Bisher shows the sum of the sizes ordered before the prompt, in thousands with one decimal:
  // 99951 + 1234567 = 1334518 gives 1334.5. In the overflow row B's prompt still shows 1E38 /
  // 1000; the second j takes the sum to 2E38, and the run ends with 205 after B's line was
  // ordered. An empty list leaves the title, a blank row and the empty row of the list's end,
  // hence cursor row 3.
  return {
      {"empty list", "", "", kTitle, 3, ""},
      {"list ending in a separator asks nothing more", CrLfLines({"Info", "-----"}), "", kTitle, 3,
       ""},
      {"last entry without separator is offered and ordered",
       CrLfLines({"Request:    A.ZIP", "Laenge:     1050"}), "j",
       Rows({kTitle, "", "Request:    A.ZIP", "Laenge:     1050", "", "Size   :  1.0 kB",
             "Bisher :  0.0 kB", kQuestion}),
       8, "A.ZIP\r\n"},
      {"keys in another case or after a blank match nothing",
       CrLfLines({"Reque       real", "reque       lower", " Reque      blank", "Laeng       2000",
                  "laeng       9", "-----", "LAENG       5000", " Laeng      5000"}),
       "j", Rows({kTitle, "", "LAENG       5000", " Laeng      5000"}), 5, "real\r\n"},
      {"short key lines give empty text and zero size",
       CrLfLines({"Request:    OLD", "Req", "Laenge:", "-----", "Request:    X.ZIP", "Reque",
                  "Laenge:     1"}),
       "j",
       Rows({kTitle, "", "Request:    X.ZIP", "Reque", "Laenge:     1", "", "Size   :  0.0 kB",
             "Bisher :  0.0 kB", kQuestion}),
       9, "\r\n"},
      {"the last Reque and Laeng lines decide",
       CrLfLines({"Reque       A", "Reque       B", "Laeng       5000", "Laeng       junk", "-----",
                  "Reque       C", "Laeng       junk", "Laeng       3000", "Reque       D"}),
       "j",
       Rows({kTitle, "", "Reque       C", "Laeng       junk", "Laeng       3000", "Reque       D",
             "", "Size   :  3.0 kB", "Bisher :  0.0 kB", kQuestion}),
       10, "D\r\n"},
      {"unparsable sizes are not offered",
       CrLfLines({"Laenge:     12 KB", "-----", "Laenge:     1,5", "-----", "Laenge:     ", "-----",
                  "Laenge:     1500 ", "-----", "Laenge:     \t5", "-----", "Laenge:        7"}),
       "n",
       Rows(
           {kTitle, "", "Laenge:        7", "", "Size   :  0.0 kB", "Bisher :  0.0 kB", kQuestion}),
       7, ""},
      {"a negative size is offered and lowers the total",
       CrLfLines(
           {"Reque       NEG", "Laeng       -1234", "-----", "Reque       POS", "Laeng       500"}),
       "jj",
       Rows({kTitle, "", "Reque       POS", "Laeng       500", "", "Size   :  0.5 kB",
             "Bisher : -1.2 kB", kQuestion}),
       8, "NEG\r\nPOS\r\n"},
      {"Q at the first prompt ends at once", kThree, "q",
       OfferScreen("A.ZIP", "1000", " 0.0", false), 8, ""},
      {"upper-case J orders, other keys decline", kThree, "J\x03N",
       OfferScreen("C.ZIP", "3000", " 1.0", true), 8, "A.ZIP\r\n"},
      {"Page Down declines, its scan code Q ends the next prompt", kThree, "\x1b[6~",
       OfferScreen("B.ZIP", "2000", " 0.0", false), 8, ""},
      {"F1 declines and its scan code ; declines the next", kThree, "\x1bOPj",
       OfferScreen("C.ZIP", "3000", " 0.0", true), 8, "C.ZIP\r\n"},
      {"Alt+F3 declines and its scan code j orders the next", kThree, "\x1b[1;3Rn",
       OfferScreen("C.ZIP", "3000", " 2.0", true), 8, "B.ZIP\r\n"},
      {"Alt+F10 declines and its scan code q ends the next", kThree, "\x1b[21;3~",
       OfferScreen("B.ZIP", "2000", " 0.0", false), 8, ""},
      {"a pending scan code at the end of the list is never read",
       CrLfLines({"Request:    A.ZIP", "Laenge:     1000"}), "\x1b[6~",
       Rows({kTitle, "", "Request:    A.ZIP", "Laenge:     1000", "", "Size   :  1.0 kB",
             "Bisher :  0.0 kB", kQuestion}),
       8, ""},
      {"an entry longer than the screen scrolls", CrLfLines(long_entry), "n", Rows(long_last), 24,
       ""},
      {"totals of 100 kB and more grow the line",
       CrLfLines({"Reque       A", "Laeng       99951", "-----", "Reque       B",
                  "Laeng       1234567", "-----", "Reque       C", "Laeng       1"}),
       "jjn",
       Rows({kTitle, "", "Reque       C", "Laeng       1", "", "Size   :  0.0 kB",
             "Bisher : 1334.5 kB", kQuestion}),
       8, "A\r\nB\r\n"},
      {"an overflowing total ends with 205 and keeps the ordered lines",
       CrLfLines(
           {"Reque       A", "Laeng       1E38", "-----", "Reque       B", "Laeng       1E38"}),
       "jj",
       Rows({kTitle, "", "Reque       B", "Laeng       1E38", "",
             "Size   : 100000000000000000000000000000000000.0 kB",
             "Bisher : 100000000000000000000000000000000000.0 kB", kQuestion}),
       8, "A\r\nB\r\n", 205, "Runtime error 205 at 0004:0001.\r\n"},
      {"list lines keep their bytes: glyphs, no control codes, BEL only rings",
       CrLfLines({"\xc9\xcd\xbb \x84\x94\x81\xe1 \x1b[31mrot\x1b]0;t\x07 \x09tab"}), "",
       Rows({kTitle, "", "╔═╗ äöüß ←[31mrot←]0;t ○tab"}), 4, ""},
      {"SUB ends the list", "Reque       A\r\nLaeng       9\x1a\r\nReque       B\r\n", "j",
       Rows({kTitle, "", "Reque       A", "Laeng       9", "", "Size   :  0.0 kB",
             "Bisher :  0.0 kB", kQuestion}),
       8, "A\r\n"},
  };
}

TEST(Dialogue, RunsEachListToItsEnd) {
  for (const DialogueCase& c : Cases()) {
    ScratchDir dir;
    const RunResult r = RunOnList(dir, c.list, c.keys);
    // A run that hung has no final values to compare, so the whole test stops here; the checks
    // below let later fields and rows still report.
    ASSERT_TRUE(r.finished) << c.name << "\n" << r.screen;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.screen, c.screen) << c.name;
    EXPECT_EQ(r.cursor_row, c.cursor_row) << c.name;
    EXPECT_EQ(r.cursor_column, 0) << c.name;
    EXPECT_EQ(r.message, std::string(kHeader) + c.body) << c.name;
    EXPECT_EQ(r.output, c.output) << c.name;
  }
}

// However the run is cut short at a prompt, the lines ordered so far (still
// in the message file's buffer) reach Req.MSG, and the terminal gets its
// settings back. The break also shows "^C" on the line below the prompt.
TEST(Dialogue, EveryEndKeepsWhatWasOrdered) {
  struct End {
    const char* name;
    std::function<void(TerminalSession&)> act;
    bool is_break = false;
    // False when no terminal is left whose screen and settings could be read.
    bool terminal_stays = true;
  };
  // The break key is the byte 0x1c, Ctrl+\, while 0x03 counts as an ordinary key at the prompt.
  const End ends[] = {
      {"the break key", [](TerminalSession& t) { t.Type("\x1c"); }, true},
      {"SIGINT from outside", [](TerminalSession& t) { t.Signal(SIGINT); }, true},
      {"SIGTERM", [](TerminalSession& t) { t.Signal(SIGTERM); }},
      {"SIGHUP", [](TerminalSession& t) { t.Signal(SIGHUP); }},
      {"terminal hangs up", [](TerminalSession& t) { t.Hangup(); }, false, false},
  };
  for (const End& end : ends) {
    ScratchDir dir;
    dir.Write("offers.lst", kThree);
    TerminalSession s(OnList(dir));
    ASSERT_TRUE(s.WaitForText(kQuestion)) << end.name;
    s.Type("j");
    // A's question can still stand just after the j. Once B.ZIP shows, the next entry is being
    // drawn, so the wait that follows sees B's question and not the old one.
    ASSERT_TRUE(s.WaitForText("B.ZIP")) << end.name;
    ASSERT_TRUE(s.WaitForText(kQuestion)) << end.name;
    end.act(s);
    ASSERT_TRUE(s.WaitForExit()) << end.name;
    EXPECT_EQ(s.ExitCode(), 255) << end.name;
    EXPECT_EQ(dir.Read("Req.MSG"), std::string(kHeader) + "A.ZIP\r\n") << end.name;
    EXPECT_EQ(s.Output(), "") << end.name;
    if (end.terminal_stays) {
      // The total is 1.0 because A's 1000 bytes were ordered before the cut.
      const std::string offer = OfferScreen("B.ZIP", "2000", " 1.0", false);
      EXPECT_EQ(TrimmedScreen(s), end.is_break ? offer + "\n^C" : offer) << end.name;
      EXPECT_EQ(s.CursorRow(), end.is_break ? 9 : 8) << end.name;
      EXPECT_EQ(s.CursorColumn(), 0) << end.name;
      EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings())) << end.name;
    }
  }
}

// Many unsized entries into a terminal whose reader lags: the program goes
// on without waiting for the screens it passes over, then the prompt's screen
// stands exactly as the dialogue draws it, in its colours, cursor below.
TEST(Dialogue, PromptAfterAWalkIntoALaggingTerminalIsExact) {
  ScratchDir dir;
  std::vector<std::string> lines;
  // None of these entries has a size, so the program passes all 20000 without a prompt. Each third
  // line is longer, so text left over from a passed screen would show up in the comparison.
  for (int i = 0; i < 20000; ++i) {
    lines.push_back("Datei " + std::to_string(i) + (i % 3 == 0 ? "   lang beschrieben" : ""));
    lines.push_back("-----");
  }
  lines.insert(lines.end(), {"Request:    A.ZIP", "Laenge:     1000"});
  dir.Write("offers.lst", CrLfLines(lines));
  TerminalSession s(OnList(dir));
  // The program reaches its wait while its output is still unread, and WaitForKeyRead then takes
  // that output in. In the other order the reader would not lag.
  ASSERT_TRUE(s.WaitUntilWaitingUnread()) << "the program never waited";
  ASSERT_TRUE(s.WaitForKeyRead()) << s.Screen();
  EXPECT_EQ(TrimmedScreen(s), OfferScreen("A.ZIP", "1000", " 0.0", true));
  EXPECT_EQ(s.CursorRow(), 8);
  EXPECT_EQ(s.CursorColumn(), 0);
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const Cell cell = s.At(row, column);
      ASSERT_EQ(cell.background, 0) << row << "," << column;
      // A blank shows no foreground, so its colour is left open; its background is checked all the
      // same.
      if (cell.text != " ") {
        ASSERT_EQ(cell.foreground, 14) << row << "," << column;
      }
    }
  }
  s.Type("q");
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitCode(), 0);
}

// At the prompt of an entry longer than the window, the rows that scrolled
// off its top are in the terminal's scrollback, in order, and the screen
// holds the rest: also when the entry follows screens passed over behind a
// terminal whose reader lagged, and when the entry's screen went out whole.
TEST(Dialogue, ALongEntryScrollsIntoTheScrollback) {
  std::vector<std::string> entry;
  for (int i = 1; i <= 60; ++i) entry.push_back("Zeile " + std::to_string(i) + " von 60");
  entry.insert(entry.end(), {"Request:    LANG.TXT", "Laenge:     1000"});
  // The entry's whole output is 2 + 62 + 4 = 68 rows. With the cursor on the row below, 24 of them
  // fit in the window, so the other 44 must be in the scrollback.
  std::vector<std::string> want = {kTitle, ""};
  want.insert(want.end(), entry.begin(), entry.end());
  // The list's end ends the entry: an empty row, then the offer.
  want.insert(want.end(), {"", "Size   :  1.0 kB", "Bisher :  0.0 kB", kQuestion});
  std::vector<std::string> passed;
  for (int i = 0; i < 20000; ++i)
    passed.insert(passed.end(), {"Datei " + std::to_string(i), "-----"});
  const struct {
    const char* name;
    std::vector<std::string> before;  // entries ahead of the long one
    bool lagging;                     // nobody reads until the program waits
  } kCases[] = {
      {"straight", {}, false},
      {"after a short entry", {"Vorher", "-----"}, false},
      {"behind a lagging reader", passed, true},
  };
  for (const auto& c : kCases) {
    ScratchDir dir;
    // The long entry goes last, so its end is also the list's end and `want` fits all three cases.
    std::vector<std::string> lines = c.before;
    lines.insert(lines.end(), entry.begin(), entry.end());
    dir.Write("offers.lst", CrLfLines(lines));
    TerminalSession s(OnList(dir));
    if (c.lagging) {
      ASSERT_TRUE(s.WaitUntilWaitingUnread()) << c.name << ": the program never waited";
    }
    ASSERT_TRUE(s.WaitForKeyRead()) << c.name << "\n" << s.Screen();
    // The scrollback followed by the window from top to bottom gives the rows in the order they
    // were written.
    std::vector<std::string> seen = s.Scrollback();
    for (int row = 0; row < 25; ++row) seen.push_back(s.Row(row));
    while (!seen.empty() && seen.back().empty()) seen.pop_back();
    // The entry's lines are the last ones seen, its title the newest title.
    ASSERT_GE(seen.size(), want.size()) << c.name << "\n" << Rows(seen);
    // Earlier entries may have left rows in front, so just the tail is compared. The size check
    // above keeps the start inside `seen`, and the cast gives the signed offset that iterators
    // take.
    const std::vector<std::string> last(seen.end() - static_cast<long>(want.size()), seen.end());
    EXPECT_EQ(Rows(last), Rows(want)) << c.name;
    EXPECT_EQ(s.CursorRow(), 24) << c.name;
    s.Type("q");
    ASSERT_TRUE(s.WaitForExit()) << c.name;
  }
}

// The one entry has no size, so the program asks nothing and ends on its own; what it left on the
// terminal is then read cell by cell.
TEST(Dialogue, DrawsInLightCyanAndHandsTheShellLightGrey) {
  ScratchDir dir;
  dir.Write("offers.lst", CrLfLines({"Info"}));
  TerminalSession s(OnList(dir));
  ASSERT_TRUE(s.WaitForExit()) << s.Screen();
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_EQ(s.At(0, 32).text, "V");
  EXPECT_EQ(s.At(0, 32).foreground, 14);  // PC 11 is ANSI bright cyan
  EXPECT_EQ(s.At(0, 32).background, 0);
  EXPECT_EQ(s.At(24, 79).background, 0);  // the clear filled the screen
  // Plays the shell's prompt after the program has ended. The title, a blank row, "Info" and the
  // empty row of the list's end fill rows 0 to 3, so it lands at the start of row 4.
  s.WriteAsShell("$ ");
  EXPECT_EQ(s.At(4, 0).text, "$");
  EXPECT_EQ(s.At(4, 0).foreground, -1);  // the terminal's default again
  EXPECT_TRUE(SameSettings(s.Settings(), s.InitialSettings()));
}

}  // namespace
}  // namespace velmarot::testing
