// SPDX-License-Identifier: MIT
#include "services/console/screen_test_support.h"

#include <string_view>

#include "services/console/code_page_437.h"

namespace velmarot::screen_test {
namespace {

// Decodes the first code point of the glyph's UTF-8; three bytes are enough, as code page 437 has
// no glyph past U+FFFF. For 0xB3 the bytes E2 94 82 give n = 3 and cp 0x2, then 0x94, then 0x2502.
char32_t GlyphOf(std::uint8_t byte) {
  const std::string_view utf8 = Cp437Glyph(byte);
  const auto lead = static_cast<unsigned char>(utf8[0]);
  const std::size_t n = lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  char32_t cp = n == 1 ? lead : n == 2 ? (lead & 0x1Fu) : (lead & 0x0Fu);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (utf8[k] & 0x3Fu);
  return cp;
}

// What is wrong with the terminal's cell at row r, column c, or "" when it
// shows the model's.
std::string CellMismatch(const Emulator& vt, const ScreenModel& model, int r, int c, int top) {
  const VTermScreenCell got = vt.Cell(r, c);
  // libvterm reports a cell with nothing written in it as 0, so an erased cell and a written space
  // count as the same blank.
  const char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
  if (r + top >= model.rows() || c >= model.columns()) {
    if (shown != U' ') return "outside the screen";
    // The mask with 7 leaves out the blink bit: attribute 0x14 has background 1, which is index 4
    // in ANSI order.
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
  // A blank shows neither foreground nor blink, so the writer may send it in whatever foreground
  // is in force; its background was compared above.
  if (glyph == U' ') return "";
  const int fg = want.attribute & 0x0F;
  // Bit 3 picks the bright half of the palette and stays outside the table: foreground 11 is 8 +
  // kAnsi[3] = 14.
  if (!VTERM_COLOR_IS_INDEXED(&got.fg) || got.fg.indexed.idx != (fg & 8) + kAnsi[fg & 7]) {
    return "foreground" + attribute;
  }
  if ((got.attrs.blink != 0) != ((want.attribute & 0x80) != 0)) return "blink" + attribute;
  return "";
}

}  // namespace

std::string Where(int row, int column) {
  return " at " + std::to_string(row) + "," + std::to_string(column);
}

testing::AssertionResult Shows(const Emulator& vt, const ScreenModel& model) {
  const int rows = vt.rows();
  const int columns = vt.columns();
  // With the model's cursor on row 24 and a terminal of 10 rows, top is 15 and the cursor belongs
  // on terminal row 9.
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

testing::AssertionResult Holds(const ScreenModel& model, PcScreen& pc) {
  // Sizes come first, since the loops below index the model by the PC screen's bounds.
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
      // Attributes are compared whole, even under blanks, so a wrong foreground that Shows would
      // let pass fails here.
      if (got.byte != want.byte || got.attribute != want.attribute) {
        return testing::AssertionFailure()
               << "cell " << int{got.byte} << "/" << int{got.attribute} << Where(r, c);
      }
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace velmarot::screen_test
