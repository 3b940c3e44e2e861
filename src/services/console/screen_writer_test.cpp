// SPDX-License-Identifier: MIT
#include "services/console/screen_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "services/console/screen_test_support.h"

namespace velmarot {
namespace {

using screen_test::Blanks;
using screen_test::Bytes;
using screen_test::Drawn;
using screen_test::Emulator;
using screen_test::Holds;
using screen_test::kAnsi;
using screen_test::PcScreen;
using screen_test::RandomListLine;
using screen_test::RandomPiece;
using screen_test::Shows;
using screen_test::Where;

// The emulator shows what a whole drawing of the model on a fresh terminal
// of its size shows: every cell's glyph, colours and blink, and the cursor.
// Right after a Send, which took the model's changes.
testing::AssertionResult SameAsWholeDrawing(const Emulator& vt, ScreenModel& model) {
  Emulator fresh(vt.columns(), vt.rows());
  auto writer = std::make_unique<ScreenWriter>();
  writer->SetTerminal(vt.columns(), vt.rows(), true);
  Bytes out;
  writer->Send(model, out);
  fresh.Feed(out.Take());
  for (int r = 0; r < vt.rows(); ++r) {
    for (int c = 0; c < vt.columns(); ++c) {
      const VTermScreenCell got = vt.Cell(r, c);
      const VTermScreenCell want = fresh.Cell(r, c);
      const bool blank = want.chars[0] == 0 || want.chars[0] == U' ';
      const bool same_glyph =
          got.chars[0] == want.chars[0] || (blank && (got.chars[0] == 0 || got.chars[0] == U' '));
      const bool same_background = got.bg.indexed.idx == want.bg.indexed.idx;
      const bool same_foreground = blank || (got.fg.indexed.idx == want.fg.indexed.idx &&
                                             got.attrs.blink == want.attrs.blink);
      if (!same_glyph || !same_background || !same_foreground) {
        return testing::AssertionFailure() << "not as drawn whole" << Where(r, c);
      }
    }
  }
  if (vt.Cursor().row != fresh.Cursor().row || vt.Cursor().col != fresh.Cursor().col) {
    return testing::AssertionFailure() << "cursor not as drawn whole";
  }
  return testing::AssertionSuccess();
}

// Sends the model of `d` to a terminal whose erases leave the cells as
// they were: the blanks written show the screen just the same.
testing::AssertionResult ShowsWithoutErases(Drawn& d) {
  d.writer->Send(*d.model, d.out);
  std::string bytes = d.out.Take();
  for (const std::string erase : {"\x1b[K", "\x1b[J"}) {
    for (std::size_t at = bytes.find(erase); at != std::string::npos; at = bytes.find(erase)) {
      bytes.erase(at, erase.size());
    }
  }
  d.vt.Feed(bytes);
  return Shows(d.vt, *d.model);
}

// Random pieces rich in control bytes, blank runs, colour changes, clears,
// terminal resizes and foreign output, on small screens, sent to the
// terminal only now and then as when the terminal lags: after every send the
// model holds the PC screen, the terminal shows the model and is what a
// whole drawing gives. A terminal without erase in the background colour,
// whose erases leave cells as they were, is shown the same by blanks.
TEST(ScreenWriter, TerminalShowsThePcScreenAfterEveryPiece) {
  const struct { int columns, rows; } kSizes[] = {{1, 1}, {5, 3}, {10, 4}, {80, 25}};
  std::mt19937 engine(20261222);
  auto random = [&] { return static_cast<unsigned>(engine()); };
  for (const auto size : kSizes) {
    const std::string name = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    Drawn d(size.columns, size.rows);
    Drawn plain(size.columns, size.rows, false);
    plain.vt.Feed("\x1b[45mX\x1b[0m");
    ScreenModel& model = *d.model;
    PcScreen pc(size.columns, size.rows);
    // Every step on both models alike.
    auto both = [&](auto step) {
      step(model);
      step(*plain.model);
    };
    both([](ScreenModel& m) {
      m.SetForeground(7);
      m.SetBackground(0);
      m.Clear(m.columns(), m.rows());
    });
    pc.Clear(model.attribute());
    for (int step = 0; step < 600; ++step) {
      const std::string where = name + " step " + std::to_string(step);
      const unsigned roll = random() % 40;
      if (roll < 2) {
        const auto foreground = static_cast<std::uint8_t>(random() % 40);
        const auto background = static_cast<std::uint8_t>(random() % 16);
        both([&](ScreenModel& m) {
          m.SetForeground(foreground);
          m.SetBackground(background);
        });
      } else if (roll == 2) {
        both([](ScreenModel& m) { m.Clear(m.columns(), m.rows()); });
        pc.Clear(model.attribute());
      } else if (roll == 3) {
        // At least two columns: in a one-column libvterm a CR leaves the
        // pending wrap in force, which no real terminal does.
        d.Resize(2 + static_cast<int>(random() % (size.columns + 2)),
                 1 + static_cast<int>(random() % (size.rows + 3)));
      } else if (roll == 4) {
        d.writer->Forget();
        d.vt.Feed("\x1b[2;1H\x1b[0;43mfremd\r\n");
      } else {
        const std::string piece = RandomPiece(random, model.columns());
        both([&](ScreenModel& m) { m.Show(piece); });
        for (char c : piece) pc.Put(static_cast<std::uint8_t>(c), model.attribute());
      }
      ASSERT_TRUE(Holds(model, pc)) << where;
      if (random() % 3 != 0) continue;  // passed over
      ASSERT_TRUE(ShowsWithoutErases(plain)) << where;
      d.Send();
      ASSERT_TRUE(Shows(d.vt, model)) << where;
      ASSERT_TRUE(SameAsWholeDrawing(d.vt, model)) << where;
    }
  }
}

// Thirty list lines on the model's screen, a colour change now and then,
// some rows begun before the line comes; the model holds the PC screen after
// each, and with `each` the terminal shows it after each line sent.
template <typename Random>
testing::AssertionResult ListLines(Drawn& d, PcScreen& pc, Random& random, bool each) {
  ScreenModel& model = *d.model;
  for (int line = 0; line < 30; ++line) {
    std::string piece = line % 7 == 3 ? "ab " : "";
    if (line % 11 == 5) model.SetForeground(static_cast<std::uint8_t>(random() % 16));
    piece += RandomListLine(random, model.columns() - 4);
    model.Show(piece);
    for (char c : piece) pc.Put(static_cast<std::uint8_t>(c), model.attribute());
    testing::AssertionResult held = Holds(model, pc);
    if (!held) return held << " line " << line;
    if (!each) continue;
    d.Send();
    testing::AssertionResult shown = Shows(d.vt, model);
    if (!shown) return shown << " line " << line;
  }
  return testing::AssertionSuccess();
}

// Screens as the walk writes them, a line at a time on cleared screens,
// some rows begun before the line comes, in two colours: the model holds the
// PC screen, and the terminal shows it after every line sent; screens sent
// only when cleared, or only every ninth, end as exact.
TEST(ScreenWriter, ListLinesOnClearedScreens) {
  const int kEvery[] = {0, 1, 9};  // 0: every line
  for (const int every : kEvery) {
    std::mt19937 engine(20261223);
    auto random = [&] { return static_cast<unsigned>(engine()); };
    Drawn d(80, 25);
    ScreenModel& model = *d.model;
    PcScreen pc(80, 25);
    for (int screen = 0; screen < 40; ++screen) {
      model.SetForeground(screen % 3 == 0 ? 7 : 11);
      model.SetBackground(screen % 5 == 0 ? 1 : 0);
      if (every != 0 && screen % every == 0) d.Send();
      model.Clear(80, 25);
      pc.Clear(model.attribute());
      ASSERT_TRUE(ListLines(d, pc, random, every == 0))
          << "every " << every << " screen " << screen;
    }
    d.Send();
    EXPECT_TRUE(Shows(d.vt, model)) << "every " << every;
    EXPECT_TRUE(SameAsWholeDrawing(d.vt, model)) << "every " << every;
  }
}

// Entries as the walk shows them, on cleared screens: the writer sends at
// most a third of what whole drawings of the same screens take, nothing for
// a screen that did not change, and only the cursor for one that moved it.
TEST(ScreenWriter, OnlyWhatChangedIsSent) {
  Drawn d(80, 25);
  ScreenModel& model = *d.model;
  model.SetForeground(11);
  model.SetBackground(0);
  std::size_t sent = 0;
  std::size_t whole = 0;
  for (int entry = 0; entry < 200; ++entry) {
    model.Clear(80, 25);
    model.Show(Blanks(32) + "Velmarot\r\n\r\n");
    const std::string number = std::to_string(100000 + entry * 37);
    model.Show("Datei: DAT" + number + ".ZIP\r\n");
    model.Show("Reque: DAT" + number + ".ZIP" + Blanks(3) + "Archiv\r\n");
    model.Show(std::string(entry % 3 == 0 ? 40 : 20, '-') + "\r\n");
    sent += d.Send().size();
    d.writer->Forget();
    Bytes out;
    d.writer->Send(model, out);
    whole += out.Take().size();
    ASSERT_TRUE(Shows(d.vt, model)) << "entry " << entry;
  }
  EXPECT_LE(sent * 3, whole) << sent << " bytes sent, " << whole << " drawn whole";
  EXPECT_EQ(d.Send(), "") << "nothing changed";
  model.Show("x\b");
  EXPECT_EQ(d.Send(), "x\r") << "one cell, the cursor back";
  model.Show("\n");
  EXPECT_EQ(d.Send(), "\r\n") << "the cursor alone";
}

// Lines of text in two colours down an 80 x 25 screen, the cursor low.
void StandingScreen(ScreenModel& model) {
  model.SetForeground(11);
  model.SetBackground(0);
  model.Clear(80, 25);
  model.Show(Blanks(32) + "Velmarot\r\n\r\n");
  for (int line = 0; line < 20; ++line) {
    model.SetForeground(line % 3 == 0 ? 14 : 11);
    model.SetBackground(line % 5 == 0 ? 1 : 0);
    std::string text = "Zeile " + std::to_string(line) + Blanks(7) + "Text";
    text += std::string(static_cast<std::size_t>(line * 3), '-') + "\xB0\xDB\x01\r\n";
    model.Show(text);
  }
  model.SetForeground(11);
  model.SetBackground(1);
  model.Show("blau");
  model.SetBackground(0);
  model.Show("   schwarz\r\n");
}

// A screen that stands while the terminal shrinks and grows keeps its size
// and shows through the terminal, clipped, the cursor's row always in view;
// further output while the sizes differ keeps it so, scrolling included.
TEST(ScreenWriter, ResizeKeepsTheScreenClippedToTheTerminal) {
  Drawn d(80, 25);
  ScreenModel& model = *d.model;
  StandingScreen(model);
  d.Send();
  ASSERT_TRUE(Shows(d.vt, model)) << "standing";

  const struct {
    const char* name;
    int columns, rows;     // the terminal's new size; 0: unchanged
    std::string piece;     // shown after the resize
    int background = 0;    // set before the step
    bool foreign = false;  // someone else writes at the cursor before the piece
    // A size the terminal passes through before the new one, unseen by the
    // writer (two resizes read as one).
    int through_columns = 0, through_rows = 0;
  } kSteps[] = {
      {"shrunk to 50 columns, text across the right edge", 50, 25, std::string(70, 'r') + "\r\n"},
      {"shrunk to 10 rows, the cursor's row in view", 50, 10, ""},
      {"text beyond the rows", 0, 0, "sichtbar\r\n"},
      {"scrolled while shrunk", 0, 0, "neu\r\nneu\r\nneu\r\n"},
      {"one row", 30, 1, "Bestellen? (J/N) >"},
      {"grown to 100 x 30 on blue", 100, 30, "", 1},
      {"written while grown", 0, 0, "abc   def" + Blanks(40) + "xyz\r\n"},
      {"a wrap while grown", 0, 0, std::string(85, 'w') + "\r\n"},
      {"blanks after someone else wrote", 0, 0, Blanks(5) + "x", 0, true},
      {"scrolled while grown", 0, 0, "eins\r\nzwei\r\ndrei\r\nvier\r\n"},
      {"back to 80 x 25", 80, 25, "wieder\r\n"},
      {"through 20 x 5 and back, read as 80 x 25", 80, 25, "", 0, false, 20, 5},
  };
  for (const auto& step : kSteps) {
    model.SetBackground(static_cast<std::uint8_t>(step.background));
    if (step.through_columns != 0) d.vt.Resize(step.through_columns, step.through_rows);
    if (step.columns != 0) d.Resize(step.columns, step.rows);
    if (step.foreign) {
      d.writer->Forget();
      d.vt.Feed("\x1b[" + std::to_string(d.vt.Cursor().row + 1) + ";1Hfremd");
    }
    model.Show(step.piece);
    d.Send();
    EXPECT_EQ(model.columns(), 80) << step.name;
    EXPECT_EQ(model.rows(), 25) << step.name;
    ASSERT_TRUE(Shows(d.vt, model)) << step.name;
    ASSERT_TRUE(SameAsWholeDrawing(d.vt, model)) << step.name;
    if (step.background == 1) {
      // Outside the screen, blanks in the current background.
      EXPECT_EQ(d.vt.Cell(0, 90).bg.indexed.idx, kAnsi[1]) << step.name;
      EXPECT_EQ(d.vt.Cell(28, 5).bg.indexed.idx, kAnsi[1]) << step.name;
    }
  }
}

// Rows that scroll off the model's top reach the terminal's scrollback in
// order, whether the screen goes out after every line, now and then, or once
// at the end; a new screen's rows follow the last one's, and the rows the
// last screen left on the terminal are written over, not scrolled.
TEST(ScreenWriter, ScrolledRowsReachTheScrollback) {
  const struct {
    const char* name;
    int every;  // lines between sends
  } kCases[] = {{"every line", 1}, {"every ninth line", 9}, {"at the end", 1000}};
  for (const auto& c : kCases) {
    Drawn d(12, 4);
    ScreenModel& model = *d.model;
    std::vector<std::u32string> want;
    for (const int lines : {23, 9}) {
      model.Clear(12, 4);
      for (int line = 0; line < lines; ++line) {
        const std::string text = "Zeile " + std::to_string(line);
        model.Show(text + "\r\n");
        if (line < lines - 3) want.emplace_back(text.begin(), text.end());
        if (line % c.every == 0) d.Send();
      }
      d.Send();
      ASSERT_TRUE(Shows(d.vt, model)) << c.name;
    }
    EXPECT_EQ(d.vt.scrollback(), want) << c.name;
  }
}

// The largest screen, on a terminal larger still: sizes clamp, a drawing
// far beyond one reservation goes out in several, and the terminal shows
// every cell.
TEST(ScreenWriter, LargestScreen) {
  Drawn d(1000, 1000);
  ScreenModel& model = *d.model;
  EXPECT_EQ(model.columns(), ScreenModel::kMaxColumns);
  EXPECT_EQ(model.rows(), ScreenModel::kMaxRows);
  d.Resize(ScreenModel::kMaxColumns, ScreenModel::kMaxRows);
  model.Clear(1000, 1000);
  std::string piece;
  for (int i = 0; i < ScreenModel::kMaxColumns * 40; ++i) {
    piece += static_cast<char>(i % 7 == 0 ? ' ' : 0xB0 + i % 40);
  }
  for (int round = 0; round < 7; ++round) {
    model.SetForeground(static_cast<std::uint8_t>(9 + round));
    model.Show(piece);
  }
  d.Send();
  EXPECT_GT(d.out.rooms(), 7) << "a drawing of 300 KB in several reservations";
  ASSERT_TRUE(Shows(d.vt, model)) << "after scrolling";
  d.writer->Forget();
  d.Send();
  ASSERT_TRUE(Shows(d.vt, model)) << "drawn whole";

  d.Resize(2000, 100);
  d.vt.Resize(ScreenModel::kMaxColumns, 100);
  model.Show("\r\nunten\r\n");
  d.Send();
  EXPECT_TRUE(Shows(d.vt, model)) << "clipped to 100 rows";
}

// A terminal with more rows than the model keeps shows the screen at its
// top, the rows beyond blank.
TEST(ScreenWriter, TerminalTallerThanTheLargestScreen) {
  Drawn d(40, 300);
  ScreenModel& model = *d.model;
  model.Clear(40, 300);
  for (int line = 0; line < ScreenModel::kMaxRows + 3; ++line) {
    model.Show("Zeile " + std::to_string(line) + "\r\n");
  }
  d.Send();
  EXPECT_TRUE(Shows(d.vt, model));
  EXPECT_EQ(model.At(0, 6).byte, '4');
}

}  // namespace
}  // namespace velmarot
