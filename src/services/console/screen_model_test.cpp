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
    vterm_screen_reset(screen_, 1);
  }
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
  VTerm* vt_;
  VTermScreen* screen_;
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

// The terminal shows the model's screen clipped at the terminal's edges:
// every glyph and background, the foreground and blink wherever the glyph is
// not a blank, nothing outside the screen, and the cursor clamped.
// What is wrong with the terminal's cell at row r, column c, or "" when it
// shows the model's.
std::string CellMismatch(const Emulator& vt, const ScreenModel& model, int r, int c) {
  const VTermScreenCell got = vt.Cell(r, c);
  const char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
  if (r >= model.rows() || c >= model.columns()) return shown == U' ' ? "" : "outside the screen";
  const ScreenModel::Cell want = model.At(r, c);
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
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::string wrong = CellMismatch(vt, model, r, c);
      if (!wrong.empty()) return testing::AssertionFailure() << wrong << Where(r, c);
    }
  }
  const VTermPos cursor = vt.Cursor();
  const int want_row = model.row() < rows ? model.row() : rows - 1;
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

// Random pieces rich in control bytes, blank runs, colour changes, clears
// and terminal resizes (each followed by a redraw), on small screens: after
// every step the model holds the PC screen and the terminal shows the model.
TEST(ScreenModel, TerminalShowsThePcScreenAfterEveryPiece) {
  const struct { int columns, rows; } kSizes[] = {{1, 1}, {5, 3}, {10, 4}, {80, 25}};
  std::mt19937 engine(20261222);
  auto random = [&] { return static_cast<unsigned>(engine()); };
  for (const auto size : kSizes) {
    const std::string name = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    ScreenModel model(size.columns, size.rows);
    PcScreen pc(size.columns, size.rows);
    Emulator vt(size.columns, size.rows);
    Bytes out;
    model.SetForeground(7);
    model.SetBackground(0);
    model.Clear(out);
    vt.Feed(out.Take());
    pc.Clear(model.attribute());
    for (int step = 0; step < 600; ++step) {
      const std::string where = name + " step " + std::to_string(step);
      const unsigned roll = random() % 40;
      if (roll < 2) {
        model.SetForeground(static_cast<std::uint8_t>(random() % 40));
        model.SetBackground(static_cast<std::uint8_t>(random() % 16));
        continue;
      }
      if (roll == 2) {
        model.Clear(out);
        pc = PcScreen(model.columns(), model.rows());
        pc.Clear(model.attribute());
      } else if (roll == 3) {
        // At least two columns: in a one-column libvterm a CR leaves the
        // pending wrap in force, which no real terminal does.
        const int columns = 2 + static_cast<int>(random() % (size.columns + 2));
        const int rows = 1 + static_cast<int>(random() % (size.rows + 3));
        model.SetTerminalSize(columns, rows);
        vt.Resize(columns, rows);
        model.Redraw(out);
      } else {
        const std::string piece = RandomPiece(random, model.columns());
        model.Show(piece, out);
        for (char c : piece) pc.Put(static_cast<std::uint8_t>(c), model.attribute());
      }
      vt.Feed(out.Take());
      ASSERT_TRUE(Holds(model, pc)) << where;
      ASSERT_TRUE(Shows(vt, model)) << where;
    }
  }
}

// Screens as the walk writes them, a line at a time on cleared screens,
// some rows begun before the line comes, in two colours: the model holds the
// PC screen and the terminal shows it after every line.
TEST(ScreenModel, ListLinesOnClearedScreens) {
  std::mt19937 engine(20261223);
  auto random = [&] { return static_cast<unsigned>(engine()); };
  ScreenModel model(80, 25);
  PcScreen pc(80, 25);
  Emulator vt(80, 25);
  Bytes out;
  for (int screen = 0; screen < 40; ++screen) {
    model.SetForeground(screen % 3 == 0 ? 7 : 11);
    model.SetBackground(screen % 5 == 0 ? 1 : 0);
    model.Clear(out);
    pc.Clear(model.attribute());
    for (int line = 0; line < 30; ++line) {
      std::string piece = line % 7 == 3 ? "ab " : "";
      if (line % 11 == 5) model.SetForeground(static_cast<std::uint8_t>(random() % 16));
      piece += RandomListLine(random, model.columns() - 4);
      model.Show(piece, out);
      for (char c : piece) pc.Put(static_cast<std::uint8_t>(c), model.attribute());
      vt.Feed(out.Take());
      const std::string where =
          "screen " + std::to_string(screen) + " line " + std::to_string(line);
      ASSERT_TRUE(Holds(model, pc)) << where;
      ASSERT_TRUE(Shows(vt, model)) << where;
    }
  }
}

// A list line goes out many bytes at a time while it is printable ASCII; a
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
        ScreenModel model(80, 25);
        PcScreen pc(80, 25);
        Emulator vt(80, 25);
        Bytes out;
        model.Clear(out);
        pc.Clear(model.attribute());
        model.Show(piece, out);
        for (char c : piece) pc.Put(static_cast<std::uint8_t>(c), model.attribute());
        vt.Feed(out.Take());
        const std::string where = "byte " + std::to_string(int{byte}) + " at " +
                                  std::to_string(at) + " of " + std::to_string(length);
        ASSERT_TRUE(Holds(model, pc)) << where;
        ASSERT_TRUE(Shows(vt, model)) << where;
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

// The bytes of one piece shown after a clear in light cyan on black and the
// row's setup pieces, and the screen they leave.
TEST(ScreenModel, BlankRunsOnBlankCellsAreNotWritten) {
  const struct {
    const char* name;
    int columns;
    std::vector<std::string> setup;  // "fg N", "bg N" and "clear" as said, others are shown
    std::string piece;
    std::string bytes;
  } kCases[] = {
      {"title", 80, {}, Blanks(32) + "Velmarot\r\n", "\x1b[32CVelmarot\r\n"},
      {"inner run of 4", 80, {}, "a" + Blanks(4) + "b\r\n", "a    b\r\n"},
      {"inner run of 5", 80, {}, "a" + Blanks(5) + "b\r\n", "a\x1b[5Cb\r\n"},
      {"inner run of 12", 80, {}, "a" + Blanks(12) + "b\r\n", "a\x1b[12Cb\r\n"},
      {"single blanks", 80, {}, "a b c\r\n", "a b c\r\n"},
      {"trailing before CR", 80, {}, "ab" + Blanks(3) + "\r\n", "ab\r\n"},
      {"one trailing before CR", 80, {}, "ab \r\n", "ab\r\n"},
      {"blanks only before CR", 80, {}, Blanks(2) + "\r\n", "\r\n"},
      {"trailing at the piece's end", 80, {}, "ab" + Blanks(3), "ab   "},
      {"long trailing at the piece's end", 80, {}, "ab" + Blanks(6), "ab\x1b[6C"},
      {"trailing before LF", 80, {}, "ab" + Blanks(2) + "\n", "ab  \n"},
      {"reaching the right column", 10, {}, "abc" + Blanks(7) + "x", "abc\r\nx"},
      {"one blank in the right column", 10, {}, "abcdefghi x", "abcdefghi\r\nx"},
      {"on text", 80, {"abcdefghijkl\r"}, Blanks(8) + "X\r\n", Blanks(8) + "X\r\n"},
      {"partly on text", 80, {"abc\r"}, Blanks(10) + "X", "   \x1b[7CX"},
      {"on written blanks", 80, {"a" + Blanks(5) + "b\r"}, Blanks(6) + "Z", " \x1b[5CZ"},
      {"on scrolled-in cells",
       10,
       {"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"},
       Blanks(6) + "X",
       "\x1b[6CX"},
      {"another background", 80, {"bg 1"}, Blanks(8) + "X", "\x1b[0;96;44m" + Blanks(8) + "X"},
      {"another foreground", 80, {"fg 14"}, Blanks(8) + "X", "\x1b[8C\x1b[0;93;40mX"},
      {"on cells erased in another background",
       80,
       {"bg 1", "clear", "bg 0"},
       Blanks(8) + "X",
       "\x1b[0;96;40m" + Blanks(8) + "X"},
      {"BS after blanks", 80, {}, "a" + Blanks(6) + "\bb", "a\x1b[6C\bb"},
      {"a wrap scrolling after blanks left out",
       10,
       {std::string(24, '\n'), "bg 2", "y", "bg 0"},
       Blanks(9) + "z",
       "\x1b[0;96;40m\r\nz"},
  };
  for (const auto& c : kCases) {
    ScreenModel model(c.columns, 25);
    PcScreen pc(c.columns, 25);
    Emulator vt(c.columns, 25);
    Bytes out;
    model.SetForeground(11);
    model.SetBackground(0);
    model.Clear(out);
    pc.Clear(model.attribute());
    auto show = [&](const std::string& piece) {
      model.Show(piece, out);
      for (char ch : piece) pc.Put(static_cast<std::uint8_t>(ch), model.attribute());
    };
    for (const std::string& step : c.setup) {
      if (step.rfind("fg ", 0) == 0) {
        model.SetForeground(static_cast<std::uint8_t>(std::stoi(step.substr(3))));
      } else if (step.rfind("bg ", 0) == 0) {
        model.SetBackground(static_cast<std::uint8_t>(std::stoi(step.substr(3))));
      } else if (step == "clear") {
        model.Clear(out);
        pc.Clear(model.attribute());
      } else {
        show(step);
      }
    }
    vt.Feed(out.Take());
    show(c.piece);
    const std::string bytes = out.Take();
    EXPECT_EQ(bytes, c.bytes) << c.name;
    vt.Feed(bytes);
    EXPECT_TRUE(Holds(model, pc)) << c.name;
    EXPECT_TRUE(Shows(vt, model)) << c.name;
  }
}

TEST(ScreenModel, ClearSendsHomeAndEraseAfterTheRenditionOnce) {
  ScreenModel model(80, 25);
  Bytes out;
  model.SetForeground(11);
  model.SetBackground(0);
  model.Clear(out);
  EXPECT_EQ(out.Take(), "\x1b[0;96;40m\x1b[H\x1b[J");
  model.Clear(out);
  EXPECT_EQ(out.Take(), "\x1b[H\x1b[J") << "cursor at home, rendition known";
  model.ForgetTerminal();
  model.Show(Blanks(6) + "x", out);
  EXPECT_EQ(out.Take(), "\x1b[1;1H\x1b[0;96;40m      x") << "after someone else wrote";
}

// Lines of text in two colours down an 80 x 25 screen, the cursor low.
void StandingScreen(ScreenModel& model, Bytes& out) {
  model.SetForeground(11);
  model.SetBackground(0);
  model.Clear(out);
  model.Show(Blanks(32) + "Velmarot\r\n\r\n", out);
  for (int line = 0; line < 20; ++line) {
    model.SetForeground(line % 3 == 0 ? 14 : 11);
    model.SetBackground(line % 5 == 0 ? 1 : 0);
    std::string text = "Zeile " + std::to_string(line) + Blanks(7) + "Text";
    text += std::string(static_cast<std::size_t>(line * 3), '-') + "\xB0\xDB\x01\r\n";
    model.Show(text, out);
  }
  model.SetForeground(11);
  model.SetBackground(1);
  model.Show("blau", out);
  model.SetBackground(0);
  model.Show("   schwarz\r\n", out);
}

// A screen that stands while the terminal shrinks and grows is redrawn,
// clipped; further output while the sizes differ keeps it so, scrolling
// included; the next clear takes the terminal's size.
TEST(ScreenModel, ResizeKeepsTheScreenClippedToTheTerminal) {
  ScreenModel model(80, 25);
  Emulator vt(80, 25);
  Bytes out;
  StandingScreen(model, out);
  vt.Feed(out.Take());
  ASSERT_TRUE(Shows(vt, model)) << "standing";

  const struct {
    const char* name;
    int columns, rows;     // the terminal's new size; 0: unchanged
    std::string piece;     // shown after the redraw
    int background = 0;    // set before the step
    bool foreign = false;  // someone else writes at the cursor before the piece
  } kSteps[] = {
      {"shrunk to 50 columns, text across the right edge", 50, 25, std::string(70, 'r') + "\r\n"},
      {"shrunk to 10 rows, cursor clamped", 50, 10, ""},
      {"text beyond the rows", 0, 0, "unsichtbar\r\n"},
      {"scrolled while shrunk", 0, 0, "neu\r\nneu\r\nneu\r\n"},
      {"grown to 100 x 30 on blue", 100, 30, "", 1},
      {"written while grown", 0, 0, "abc   def" + Blanks(40) + "xyz\r\n"},
      {"a wrap while grown", 0, 0, std::string(85, 'w') + "\r\n"},
      {"blanks after someone else wrote", 0, 0, Blanks(5) + "x", 0, true},
      {"scrolled while grown", 0, 0, "eins\r\nzwei\r\ndrei\r\nvier\r\n"},
      {"back to 80 x 25", 80, 25, "wieder\r\n"},
  };
  for (const auto& step : kSteps) {
    model.SetBackground(static_cast<std::uint8_t>(step.background));
    if (step.columns != 0) {
      model.SetTerminalSize(step.columns, step.rows);
      vt.Resize(step.columns, step.rows);
      model.Redraw(out);
      EXPECT_EQ(model.columns(), 80) << step.name;
      EXPECT_EQ(model.rows(), 25) << step.name;
    }
    if (step.foreign) {
      model.ForgetTerminal();
      vt.Feed(out.Take() + "\x1b[" + std::to_string(model.row() + 1) + ";" +
              std::to_string(model.column() + 1) + "Hfremd");
    }
    model.Show(step.piece, out);
    vt.Feed(out.Take());
    ASSERT_TRUE(Shows(vt, model)) << step.name;
    if (step.background == 1) {
      // The grown area is cleared in the current background.
      EXPECT_EQ(vt.Cell(0, 90).bg.indexed.idx, kAnsi[1]) << step.name;
      EXPECT_EQ(vt.Cell(28, 5).bg.indexed.idx, kAnsi[1]) << step.name;
    }
  }

  model.SetTerminalSize(60, 20);
  vt.Resize(60, 20);
  model.Clear(out);
  EXPECT_EQ(model.columns(), 60);
  EXPECT_EQ(model.rows(), 20);
  model.Show(Blanks(32) + "Velmarot\r\n", out);
  const std::string bytes = out.Take();
  EXPECT_EQ(bytes.substr(bytes.size() - 15), "\x1b[32CVelmarot\r\n") << "as ever after a clear";
  vt.Feed(bytes);
  EXPECT_TRUE(Shows(vt, model)) << "cleared at the new size";
}

// The rows are a ring: many scrolls later they are still in order, and each
// scrolled-in row has the background of its own time.
TEST(ScreenModel, ScrollingKeepsTheRowsInOrder) {
  ScreenModel model(12, 4);
  Emulator vt(12, 4);
  Bytes out;
  model.Clear(out);
  for (int line = 0; line < 23; ++line) {
    model.SetBackground(static_cast<std::uint8_t>(line % 8));
    model.Show("Zeile " + std::to_string(line) + "\r\n", out);
    vt.Feed(out.Take());
    ASSERT_TRUE(Shows(vt, model)) << "line " << line;
  }
  const char* const kRows[] = {"Zeile 20", "Zeile 21", "Zeile 22", ""};
  for (int r = 0; r < 4; ++r) {
    std::string row;
    for (int c = 0; c < 12; ++c) row += static_cast<char>(model.At(r, c).byte);
    EXPECT_EQ(row, kRows[r] + Blanks(12 - std::string(kRows[r]).size())) << "row " << r;
  }
  EXPECT_EQ(model.At(3, 0).attribute >> 4, 22 % 8) << "scrolled in by the last line feed";
}

// The largest screen, on a terminal larger still: sizes clamp, a piece and a
// redraw far beyond one reservation go out in several, and the terminal
// shows every cell.
TEST(ScreenModel, LargestScreen) {
  ScreenModel model(1000, 1000);
  EXPECT_EQ(model.columns(), ScreenModel::kMaxColumns);
  EXPECT_EQ(model.rows(), ScreenModel::kMaxRows);
  Emulator vt(ScreenModel::kMaxColumns, ScreenModel::kMaxRows);
  Bytes out;
  model.Clear(out);
  std::string piece;
  for (int i = 0; i < ScreenModel::kMaxColumns * 40; ++i) {
    piece += static_cast<char>(i % 7 == 0 ? ' ' : 0xB0 + i % 40);
  }
  for (int round = 0; round < 7; ++round) {
    model.SetForeground(static_cast<std::uint8_t>(9 + round));
    model.Show(piece, out);
  }
  EXPECT_GT(out.rooms(), 7) << "a piece of 60 KB of output in several reservations";
  vt.Feed(out.Take());
  ASSERT_TRUE(Shows(vt, model)) << "after scrolling";
  model.ForgetTerminal();
  model.Redraw(out);
  vt.Feed(out.Take());
  ASSERT_TRUE(Shows(vt, model)) << "redrawn";

  model.SetTerminalSize(2000, 100);
  EXPECT_EQ(model.terminal_columns(), ScreenModel::kMaxColumns);
  vt.Resize(ScreenModel::kMaxColumns, 100);
  model.Redraw(out);
  model.Show("\r\nunten\r\n", out);
  vt.Feed(out.Take());
  EXPECT_TRUE(Shows(vt, model)) << "clipped to 100 rows";
}

// A terminal with more rows than the model keeps does not scroll at the
// model's bottom row, so the screen is drawn again instead.
TEST(ScreenModel, TerminalTallerThanTheLargestScreen) {
  ScreenModel model(40, 300);
  Emulator vt(40, 300);
  Bytes out;
  model.Clear(out);
  for (int line = 0; line < ScreenModel::kMaxRows + 3; ++line) {
    model.Show("Zeile " + std::to_string(line) + "\r\n", out);
  }
  vt.Feed(out.Take());
  EXPECT_TRUE(Shows(vt, model));
  EXPECT_EQ(model.At(0, 6).byte, '4');
}

}  // namespace
}  // namespace velmarot
