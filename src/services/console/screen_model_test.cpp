// SPDX-License-Identifier: MIT
#include "services/console/screen_model.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "services/console/byte_sink.h"
#include "services/console/code_page_437.h"
#include "services/console/screen_writer.h"

namespace velmarot {
namespace {

// Gathers the model's output and holds it to the sink's contract: room of at
// most kMaxReserve asked for at a time. Each room is allocated to its size,
// so that a writer that overruns it is caught (the tests run under ASan).
class Bytes final : public ByteSink {
 public:
  std::string Take() {
    Keep();
    std::string taken;
    taken.swap(text_);
    return taken;
  }
  int rooms() const { return rooms_; }

 private:
  void MakeRoom(std::size_t count) override {
    EXPECT_LE(count, kMaxReserve);
    Keep();
    room_ = std::make_unique<char[]>(count);
    next_ = room_.get();
    limit_ = next_ + count;
    ++rooms_;
  }
  // What was committed in the current room goes to the text.
  void Keep() {
    if (room_ == nullptr) return;
    text_.append(room_.get(), static_cast<std::size_t>(next_ - room_.get()));
    next_ = room_.get();
  }

  int rooms_ = 0;
  std::unique_ptr<char[]> room_;
  std::string text_;
};

constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class Emulator {
 public:
  Emulator(int columns, int rows) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks kCallbacks = [] {
      VTermScreenCallbacks c = {};
      c.sb_pushline = PushLine;
      return c;
    }();
    vterm_screen_set_callbacks(screen_, &kCallbacks, &scrollback_);
    vterm_screen_reset(screen_, 1);
  }
  // The rows that scrolled off the top, oldest first, their glyphs without
  // the blank end.
  const std::vector<std::u32string>& scrollback() const { return scrollback_; }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void Resize(int columns, int rows) { vterm_set_size(vt_, rows, columns); }
  int columns() const {
    int rows = 0, columns = 0;
    vterm_get_size(vt_, &rows, &columns);
    return columns;
  }
  int rows() const {
    int rows = 0, columns = 0;
    vterm_get_size(vt_, &rows, &columns);
    return rows;
  }
  VTermScreenCell Cell(int row, int column) const {
    VTermScreenCell cell = {};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    return cell;
  }
  VTermPos Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

 private:
  static int PushLine(int columns, const VTermScreenCell* cells, void* user) {
    std::u32string row;
    for (int c = 0; c < columns; ++c) row += cells[c].chars[0] == 0 ? U' ' : cells[c].chars[0];
    while (!row.empty() && row.back() == U' ') row.pop_back();
    static_cast<std::vector<std::u32string>*>(user)->push_back(row);
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  std::vector<std::u32string> scrollback_;
};

char32_t GlyphOf(std::uint8_t byte) {
  const std::string_view utf8 = Cp437Glyph(byte);
  const auto lead = static_cast<unsigned char>(utf8[0]);
  const std::size_t n = lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  char32_t cp = n == 1 ? lead : n == 2 ? (lead & 0x1Fu) : (lead & 0x0Fu);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (utf8[k] & 0x3Fu);
  return cp;
}

std::string Where(int row, int column) {
  return " at " + std::to_string(row) + "," + std::to_string(column);
}

// The terminal shows the model's screen clipped at the terminal's edges,
// moved up just so far that the cursor's row shows: every glyph and
// background, the foreground and blink wherever the glyph is not a blank,
// blanks in the current background outside the screen, and the cursor.
// What is wrong with the terminal's cell at row r, column c, or "" when it
// shows the model's.
std::string CellMismatch(const Emulator& vt, const ScreenModel& model, int r, int c, int top) {
  const VTermScreenCell got = vt.Cell(r, c);
  const char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
  if (r + top >= model.rows() || c >= model.columns()) {
    if (shown != U' ') return "outside the screen";
    const bool ours = VTERM_COLOR_IS_INDEXED(&got.bg) &&
                      got.bg.indexed.idx == kAnsi[(model.attribute() >> 4) & 7];
    return ours ? "" : "outside the screen, background";
  }
  const ScreenModel::Cell want = model.At(r + top, c);
  const char32_t glyph = GlyphOf(want.byte);
  const std::string attribute = " for " + std::to_string(int{want.attribute});
  if (shown != glyph) {
    return "glyph " + std::to_string(std::uint32_t{shown}) + " for byte " +
           std::to_string(int{want.byte});
  }
  if (!VTERM_COLOR_IS_INDEXED(&got.bg) || got.bg.indexed.idx != kAnsi[(want.attribute >> 4) & 7]) {
    return "background" + attribute;
  }
  if (glyph == U' ') return "";
  const int fg = want.attribute & 0x0F;
  if (!VTERM_COLOR_IS_INDEXED(&got.fg) || got.fg.indexed.idx != (fg & 8) + kAnsi[fg & 7]) {
    return "foreground" + attribute;
  }
  if ((got.attrs.blink != 0) != ((want.attribute & 0x80) != 0)) return "blink" + attribute;
  return "";
}

testing::AssertionResult Shows(const Emulator& vt, const ScreenModel& model) {
  const int rows = vt.rows();
  const int columns = vt.columns();
  const int top = model.row() >= rows ? model.row() - rows + 1 : 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::string wrong = CellMismatch(vt, model, r, c, top);
      if (!wrong.empty()) return testing::AssertionFailure() << wrong << Where(r, c);
    }
  }
  const VTermPos cursor = vt.Cursor();
  const int want_row = model.row() - top;
  const int want_column = model.column() < columns ? model.column() : columns - 1;
  if (cursor.row != want_row || cursor.col != want_column) {
    return testing::AssertionFailure() << "cursor" << Where(cursor.row, cursor.col) << ", model"
                                       << Where(model.row(), model.column());
  }
  return testing::AssertionSuccess();
}

// A PC text screen kept cell by cell, the plain way, to hold the model's
// cells against.
struct PcScreen {
  int columns, rows, row = 0, column = 0;
  std::vector<ScreenModel::Cell> cells;
  PcScreen(int c, int r)
      : columns(c), rows(r), cells(static_cast<std::size_t>(c * r), {' ', 0x07}) {}
  ScreenModel::Cell& At(int r, int c) {
    return cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                 static_cast<std::size_t>(c)];
  }
  void Clear(std::uint8_t attribute) {
    for (ScreenModel::Cell& cell : cells) cell = {' ', attribute};
    row = column = 0;
  }
  void LineFeed(std::uint8_t attribute) {
    if (row < rows - 1) {
      ++row;
      return;
    }
    cells.erase(cells.begin(), cells.begin() + columns);
    cells.resize(cells.size() + static_cast<std::size_t>(columns), {' ', attribute});
  }
  void Put(std::uint8_t c, std::uint8_t attribute) {
    if (c == 7) return;
    if (c == 8) {
      if (column > 0) --column;
    } else if (c == 10) {
      LineFeed(attribute);
    } else if (c == 13) {
      column = 0;
    } else {
      At(row, column) = {c, attribute};
      if (++column == columns) {
        column = 0;
        LineFeed(attribute);
      }
    }
  }
};

testing::AssertionResult Holds(const ScreenModel& model, PcScreen& pc) {
  if (model.columns() != pc.columns || model.rows() != pc.rows) {
    return testing::AssertionFailure() << "size " << model.columns() << "x" << model.rows();
  }
  if (model.row() != pc.row || model.column() != pc.column) {
    return testing::AssertionFailure() << "cursor" << Where(model.row(), model.column());
  }
  for (int r = 0; r < pc.rows; ++r) {
    for (int c = 0; c < pc.columns; ++c) {
      const ScreenModel::Cell got = model.At(r, c);
      const ScreenModel::Cell want = pc.At(r, c);
      if (got.byte != want.byte || got.attribute != want.attribute) {
        return testing::AssertionFailure()
               << "cell " << int{got.byte} << "/" << int{got.attribute} << Where(r, c);
      }
    }
  }
  return testing::AssertionSuccess();
}

// Up to 131 bytes: control bytes, blanks, letters and any byte at all.
// A list line as the dialogue writes it: letters and runs of blanks, at most
// a row's width, then CR LF.
template <typename Random>
std::string RandomListLine(Random& random, int columns) {
  std::string line(random() % static_cast<unsigned>(columns + 1), ' ');
  for (char& c : line) c = random() % 3 == 0 ? ' ' : static_cast<char>('a' + random() % 26);
  return line + "\r\n";
}

template <typename Random>
std::string RandomPiece(Random& random, int columns) {
  if (random() % 4 == 0) return RandomListLine(random, columns);
  std::string piece(random() % 130, ' ');
  for (char& c : piece) {
    const unsigned kind = random() % 10;
    const char controls[] = {7, 8, 10, 13};
    c = kind == 0  ? controls[random() % 4]
        : kind < 4 ? ' '
        : kind < 8 ? static_cast<char>('a' + random() % 26)
                   : static_cast<char>(random() % 256);
  }
  // Often a line as the dialogue writes it: text, then CR LF.
  if (random() % 3 == 0) piece += "\r\n";
  return piece;
}

// A model, the writer and the terminal it writes to; the model's screen
// stays at its size whatever the terminal's.
struct Drawn {
  Drawn(int columns, int rows, bool erases = true)
      : model(std::make_unique<ScreenModel>(columns, rows)),
        writer(std::make_unique<ScreenWriter>()),
        vt(columns, rows) {
    writer->SetTerminal(columns, rows, erases);
  }
  void Resize(int columns, int rows) {
    writer->SetTerminal(columns, rows, true);
    vt.Resize(columns, rows);
  }
  std::string Send() {
    writer->Send(*model, out);
    std::string bytes = out.Take();
    vt.Feed(bytes);
    return bytes;
  }
  std::unique_ptr<ScreenModel> model;
  std::unique_ptr<ScreenWriter> writer;
  Emulator vt;
  Bytes out;
};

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
TEST(ScreenModel, TerminalShowsThePcScreenAfterEveryPiece) {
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
TEST(ScreenModel, ListLinesOnClearedScreens) {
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

// A list line is stored many bytes at a time while it is printable ASCII; a
// byte that is not, anywhere in it, must still show as its glyph. Every
// such kind of byte at every place of lines of several lengths, each row on
// a fresh screen.
TEST(ScreenModel, ListLinesWithABytePastPrintable) {
  const unsigned char kBytes[] = {0x00, 0x09, 0x1B, 0x1F, 0x7F, 0x80, 0xB3, 0xFF};
  for (const std::size_t length : {9, 16, 17, 33, 41}) {
    for (const unsigned char byte : kBytes) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string line;
        for (std::size_t k = 0; k < length; ++k) line += static_cast<char>('a' + k % 26);
        line[at] = static_cast<char>(byte);
        const std::string piece = line + "\r\n";
        Drawn d(80, 25);
        PcScreen pc(80, 25);
        d.model->Clear(80, 25);
        pc.Clear(d.model->attribute());
        d.model->Show(piece);
        for (char c : piece) pc.Put(static_cast<std::uint8_t>(c), d.model->attribute());
        d.Send();
        const std::string where = "byte " + std::to_string(int{byte}) + " at " +
                                  std::to_string(at) + " of " + std::to_string(length);
        ASSERT_TRUE(Holds(*d.model, pc)) << where;
        ASSERT_TRUE(Shows(d.vt, *d.model)) << where;
      }
    }
  }
}

TEST(ScreenModel, ColourSettings) {
  const struct {
    std::uint8_t foreground, background, attribute;
  } kCases[] = {
      {11, 0, 0x0B}, {7, 0, 0x07}, {15, 8, 0x0F}, {4, 1, 0x14}, {16 + 3, 2, 0xA3}, {0x8B, 0, 0x8B},
  };
  for (const auto& c : kCases) {
    ScreenModel model(80, 25);
    model.SetForeground(c.foreground);
    model.SetBackground(c.background);
    EXPECT_EQ(model.attribute(), c.attribute) << int{c.foreground} << " on " << int{c.background};
  }
}

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

// Entries as the walk shows them, on cleared screens: the writer sends at
// most a third of what whole drawings of the same screens take, nothing for
// a screen that did not change, and only the cursor for one that moved it.
TEST(ScreenModel, OnlyWhatChangedIsSent) {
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
TEST(ScreenModel, ResizeKeepsTheScreenClippedToTheTerminal) {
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

// The rows are a ring: many scrolls later they are still in order, and each
// scrolled-in row has the background of its own time.
TEST(ScreenModel, ScrollingKeepsTheRowsInOrder) {
  Drawn d(12, 4);
  ScreenModel& model = *d.model;
  model.Clear(12, 4);
  for (int line = 0; line < 23; ++line) {
    model.SetBackground(static_cast<std::uint8_t>(line % 8));
    model.Show("Zeile " + std::to_string(line) + "\r\n");
    d.Send();
    ASSERT_TRUE(Shows(d.vt, model)) << "line " << line;
  }
  const char* const kRows[] = {"Zeile 20", "Zeile 21", "Zeile 22", ""};
  for (int r = 0; r < 4; ++r) {
    std::string row;
    for (int c = 0; c < 12; ++c) row += static_cast<char>(model.At(r, c).byte);
    EXPECT_EQ(row, kRows[r] + Blanks(12 - std::string(kRows[r]).size())) << "row " << r;
  }
  EXPECT_EQ(model.At(3, 0).attribute >> 4, 22 % 8) << "scrolled in by the last line feed";
}

// Rows that scroll off the model's top reach the terminal's scrollback in
// order, whether the screen goes out after every line, now and then, or once
// at the end; a new screen's rows follow the last one's, and the rows the
// last screen left on the terminal are written over, not scrolled.
TEST(ScreenModel, ScrolledRowsReachTheScrollback) {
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
TEST(ScreenModel, LargestScreen) {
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
TEST(ScreenModel, TerminalTallerThanTheLargestScreen) {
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
