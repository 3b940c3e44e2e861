/*
 * Checks the screen model by playing its output into a terminal emulator and comparing the result
 * with a simple cell-by-cell screen. Each random piece goes both ways: through the model, whose
 * bytes are fed to libvterm, and straight into the reference screen. After each clear or piece,
 * the cursors of all three and the cells of the two screens must agree. A separate table test
 * covers how colours are packed into the attribute byte.
 */
#include "services/screen_model.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>
#include <vector>

#include "services/code_page_437.h"

namespace velmarot {
namespace {

// A PC text screen kept cell by cell, the plain way, to hold the model's
// terminal output against.
struct PcScreen {
  struct Cell {
    std::uint8_t byte = ' ';
    std::uint8_t attribute = 0x07;
    bool written = false;  // false: blank from a clear or a scroll
  };
  int columns, rows, row = 0, column = 0;
  std::vector<Cell> cells;
  PcScreen(int c, int r) : columns(c), rows(r), cells(static_cast<std::size_t>(c * r)) {}
  Cell& At(int r, int c) { return cells[static_cast<std::size_t>(r) * columns + c]; }
  void Clear(std::uint8_t attribute) {
    for (Cell& cell : cells) cell = {' ', attribute, false};
    row = column = 0;
  }
  // Keeps the column, as a bare LF does. On the bottom row the top row is dropped and a blank one
  // in the current attribute added, so the cell count stays rows times columns.
  void LineFeed(std::uint8_t attribute) {
    if (row < rows - 1) {
      ++row;
      return;
    }
    cells.erase(cells.begin(), cells.begin() + columns);
    cells.resize(cells.size() + static_cast<std::size_t>(columns), {' ', attribute, false});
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
      At(row, column) = {c, attribute, true};
      // Wraps as soon as the last column is filled: on a 5-column screen, a character put in
      // column 4 leaves the cursor at column 0 of the next row, scrolling if there is none.
      if (++column == columns) {
        column = 0;
        LineFeed(attribute);
      }
    }
  }
};

// From PC colour number to ANSI number, kept apart from the model's own table so that a mistake
// there shows up as a difference.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Owns the VTerm and frees it; the screen is obtained from it and must not be used afterwards.
class Emulator {
 public:
  // vterm_new takes rows before columns, the reverse of this constructor.
  Emulator(int columns, int rows) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void Feed(const char* bytes, std::size_t n) { vterm_input_write(vt_, bytes, n); }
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

// Expects well-formed sequences of one to three bytes, with no check. E2 96 88 gives 2, then 0x96,
// then 0x2588.
std::u32string Decode(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t cp = n == 1 ? lead : n == 2 ? (lead & 0x1Fu) : (lead & 0x0Fu);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3Fu);
    out += cp;
    i += n;
  }
  return out;
}

// A failed ASSERT leaves this function but not its caller, so the caller has to ask for fatal
// failures itself.
void ExpectSame(PcScreen& pc, const Emulator& vt, const ScreenModel& model,
                const std::string& step) {
  ASSERT_EQ(model.row(), pc.row) << step;
  ASSERT_EQ(model.column(), pc.column) << step;
  const VTermPos cursor = vt.Cursor();
  ASSERT_EQ(cursor.row, pc.row) << step;
  ASSERT_EQ(cursor.col, pc.column) << step;
  for (int r = 0; r < pc.rows; ++r) {
    for (int c = 0; c < pc.columns; ++c) {
      const PcScreen::Cell& want = pc.At(r, c);
      const VTermScreenCell got = vt.Cell(r, c);
      const std::string where = step + " at " + std::to_string(r) + "," + std::to_string(c);
      const std::u32string glyph = Decode(Cp437Glyph(want.byte));
      // The emulator reports an erased cell as character 0, which looks the same as a space.
      const char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
      ASSERT_EQ(shown, glyph[0]) << where << " byte " << int{want.byte};
      ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&got.bg)) << where;
      ASSERT_EQ(got.bg.indexed.idx, kAnsi[(want.attribute >> 4) & 7]) << where;
      // A blank from a clear or scroll shows only its background, so its foreground and blink are
      // not compared.
      if (!want.written) continue;
      const int fg = want.attribute & 0x0F;
      ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&got.fg)) << where;
      // Bright colours are indexes 8 to 15: PC colour 12 is 8 + kAnsi[4] = 9, which the model
      // sends as 91.
      ASSERT_EQ(got.fg.indexed.idx, (fg & 8) + kAnsi[fg & 7]) << where;
      ASSERT_EQ(got.attrs.blink != 0, (want.attribute & 0x80) != 0) << where;
    }
  }
}

// Random pieces rich in control bytes, colour changes and clears, on small
// screens: after every step the terminal shows the PC screen and both
// cursors agree.
TEST(ScreenModel, TerminalShowsThePcScreenAfterEveryPiece) {
  // On the 1 by 1 screen every glyph both wraps and scrolls.
  const struct { int columns, rows; } kSizes[] = {{1, 1}, {5, 3}, {10, 4}, {80, 25}};
  // The fixed seed makes a failing step repeatable.
  std::mt19937 engine(20261222);
  auto random = [&] { return static_cast<unsigned>(engine()); };
  for (const auto size : kSizes) {
    ScreenModel model(size.columns, size.rows);
    PcScreen pc(size.columns, size.rows);
    Emulator vt(size.columns, size.rows);
    // Pieces have at most 129 characters, so one buffer is enough for every step.
    char out[ScreenModel::MaxBytesFor(130)];
    model.SetForeground(7);
    model.SetBackground(0);
    vt.Feed(out, model.Clear(out));
    pc.Clear(model.attribute());
    for (int step = 0; step < 400; ++step) {
      const std::string name = std::to_string(size.columns) + "x" + std::to_string(size.rows) +
                               " step " + std::to_string(step);
      const unsigned roll = random() % 20;
      if (roll == 0) {
        model.SetForeground(static_cast<std::uint8_t>(random() % 40));
        model.SetBackground(static_cast<std::uint8_t>(random() % 16));
        // Colour changes send nothing, so there is nothing to compare yet; the next output has to
        // carry the new rendition.
        continue;
      }
      if (roll == 1) {
        vt.Feed(out, model.Clear(out));
        pc.Clear(model.attribute());
      } else {
        std::string piece(random() % 130, ' ');
        for (char& c : piece) {
          const unsigned kind = random() % 8;
          const char controls[] = {7, 8, 10, 13};
          // One character in eight is drawn from the four control bytes, which would otherwise be
          // rare among 256 values.
          c = kind == 0 ? controls[random() % 4] : static_cast<char>(random() % 256);
        }
        vt.Feed(out, model.Show(piece, out));
        for (char c : piece) pc.Put(static_cast<std::uint8_t>(c), model.attribute());
      }
      ExpectSame(pc, vt, model, name);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

// For 19 on 2, the low four bits give 3, blink adds 0x80 and the background 0x20, together 0xA3.
// Background 8 wraps to 0, so 15 on 8 is 0x0F.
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

}  // namespace
}  // namespace velmarot
